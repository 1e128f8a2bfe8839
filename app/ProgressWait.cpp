/*
 * Waits for the document's worker and returns the elapsed seconds, with a progress dialog only
 * when the work outlasts a short delay. runWorkerTask clears the progress record, posts the task
 * and leaves the waiting to waitWithProgress; when the post is refused, it runs the task on the
 * calling thread with no dialog. formatElapsedTime turns a number of seconds into text.
 */
#include "app/ProgressWait.h"

#include <cstdint>

#include "app/WProgress.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "session/DocumentCore.h"

double waitWithProgress(QWidget* parent, JobWorker* worker, ProgressRecord* progress, double delaySeconds)
{
    const std::int64_t start = plat::ticks();
    const unsigned limitMs = delaySeconds > 0.0 ? unsigned(delaySeconds * 1000.0) : 0u;
    // Tested at 0, 100, 200, ... ms up to the delay.
    for (unsigned elapsedMs = 0;; elapsedMs += 100) {
        if (worker->isIdle() || elapsedMs >= limitMs)
            break;
        plat::sleepMs(100);
    }
    if (!worker->isIdle()) {
        std::int64_t stopwatch[2] = {start, start};
        WProgress dialog(parent, worker, progress, stopwatch);
        dialog.exec();
    }
    return plat::secondsBetween(start, plat::ticks());
}

double runWorkerTask(QWidget* parent, DocumentCore& document, WorkerTask& task, double delaySeconds)
{
    document.progress.reset();
    if (document.worker.post(&task))
        return waitWithProgress(parent, &document.worker, &document.progress, delaySeconds);
    const std::int64_t start = plat::ticks();
    task.run();
    return plat::secondsBetween(start, plat::ticks());
}

QString formatElapsedTime(double x)
{
    // Written as a negation so that NaN, which fails the comparison, becomes 0 as a negative value
    // does.
    if (!(x > 0.0))
        x = 0.0;
    // With x = 3725.5, s is 3725, h is 1, m is 62 - 60 = 2 and sec is 5 + 0.5, which gives
    // 1:02:05.50.
    const long long s = (long long)x;
    const long long h = s / 3600;
    const long long m = s / 60 - 60 * h;
    const double sec = double(s % 60) + (x - double(s));
    if (h == 0 && m == 0)
        return QStringLiteral("%1 sec").arg(sec, 0, 'f', 2);
    QString text;
    if (h != 0)
        text = QStringLiteral("%1:").arg(h);
    text += QStringLiteral("%1:").arg(m, h != 0 ? 2 : 0, 10, QLatin1Char('0'));
    text += QStringLiteral("%1").arg(sec, 5, 'f', 2, QLatin1Char('0'));
    return text;
}
