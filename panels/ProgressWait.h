// How the GUI thread waits for a task on the Document's worker.
//
// Every long command follows one flow:
//
//   GLUpdateGuard guard(glWidget);            // painting off until the end
//   BuildHierarchyTask task(*document);       // on this stack
//   const double t = runWorkerTask(this, *document, task);  // reset, post, wait
//   log(tr("...: done in %1").arg(formatElapsedTime(t)));
//
// The wait looks at the worker every few milliseconds for delaySeconds; a
// task that ends within that time opens no dialog, and the time returned is
// the task's own to within a few milliseconds. Otherwise the modal WProgress
// dialog shows the progress record until the worker is idle; its Abort
// button asks the running pass to stop. The wait always returns with the worker idle, so
// the next post always finds the worker free.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class JobWorker;
class ProgressRecord;
class QWidget;
class WorkerTask;
struct DocumentCore;

// Where the wait reads the time (performance-counter ticks, see
// plat::ticks) and how it sleeps between two looks at the worker. The
// program uses the platform's clock; a test puts in a clock of its own to
// make the logged times exact.
struct WaitClock {
    std::function<std::int64_t()> now;
    std::function<void(int milliseconds)> pause;
};
// Makes clock the wait's clock (GUI thread, no wait running); returns the
// one it replaces.
WaitClock setWaitClock(WaitClock clock);

// Returns when the worker has neither a job nor is running one; the result is
// the seconds since the call. parent is the progress dialog's parent.
double waitWithProgress(QWidget* parent, JobWorker* worker, ProgressRecord* progress, double delaySeconds);

// Steps 3 to 5 of the flow above: resets the document's progress record,
// posts task to its worker and waits for it. A worker that refuses the job
// (it could not start its thread) has the task run on this thread instead,
// so the command still happens. Returns the seconds the task took.
double runWorkerTask(QWidget* parent, DocumentCore& document, WorkerTask& task, double delaySeconds = 0.3);

// The elapsed time at the end of a command's log line: "3.25 sec" under a
// minute, "1:05.50" under an hour, "1:02:05.25" above (seconds with two
// decimals, never the locale's decimal separator). Negative times read as 0.
QString formatElapsedTime(double seconds);
