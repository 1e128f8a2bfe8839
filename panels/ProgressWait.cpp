#include "panels/ProgressWait.h"

#include <cstdint>
#include <utility>

#include "panels/WProgress.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "session/DocumentCore.h"

namespace {

// How long the wait sleeps between two looks at the worker. A command's time
// in the log is the time until the wait sees the worker idle, so the look
// must come soon after the task ends: a 100 ms pause would make every short
// command read "0.10 sec".
constexpr int kPollSliceMs = 2;

WaitClock& waitClock()
{
    static WaitClock clock{&plat::ticks, &plat::sleepMs};
    return clock;
}

}  // namespace

WaitClock setWaitClock(WaitClock clock)
{
    WaitClock previous = waitClock();
    waitClock() = std::move(clock);
    return previous;
}

double waitWithProgress(QWidget* parent, JobWorker* worker, ProgressRecord* progress, double delaySeconds)
{
    const WaitClock& clock = waitClock();
    const std::int64_t start = clock.now();
    // The dialog comes only for a task still running after the delay; a task
    // that ends before it is seen within one slice.
    const double delay = delaySeconds > 0.0 ? delaySeconds : 0.0;
    while (!worker->isIdle() && plat::secondsBetween(start, clock.now()) < delay)
        clock.pause(kPollSliceMs);
    if (!worker->isIdle()) {
        std::int64_t stopwatch[2] = {start, start};
        WProgress dialog(parent, worker, progress, stopwatch);
        dialog.exec();
    }
    return plat::secondsBetween(start, clock.now());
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
    if (!(x > 0.0))
        x = 0.0;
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
