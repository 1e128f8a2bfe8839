// The application's single background worker: one thread that runs one
// posted job at a time while the GUI thread polls isIdle() and shows progress.
#pragma once

#include "platform/Platform.h"
#include "runtime/ThreadBase.h"

// A job for the JobWorker. run() performs the whole task on the worker
// thread; the task takes the engine lock itself. The poster owns the object
// and keeps it alive until JobWorker::isIdle() is true again.
class WorkerTask {
public:
    virtual void run() = 0;
    virtual ~WorkerTask() = default;
};

// One job slot guarded by the worker lock, and a semaphore capped at 1 that
// wakes the thread:
// - a job posted while another runs is dropped;
// - a second post before the thread has taken the first replaces it, so only
//   the later job runs (the second release finds the count already at 1);
// - the worker is idle when no job runs and none waits.
// The worker lock is held only for field updates, never while a job runs.
// Final: the thread starts in the constructor, so no derived part may be
// built around a running thread.
class JobWorker final : public ThreadBase {
public:
    // Starts the worker thread and returns once it is waiting for work (so
    // that a process forked right after, as the trial read of an exchange
    // file is, never copies the thread in the middle of its start-up, when
    // it may hold a lock of the runtime's). When it cannot be created,
    // hasThread() is false and every post is refused.
    JobWorker();
    // Stops the thread: a running job finishes first, a job posted but not
    // yet taken is discarded without running.
    ~JobWorker() override;

    // The destructor's work, for owners that must see the thread gone before
    // they free what a job could touch (the engine). Waits for a running job
    // to finish; afterwards every post is refused. A second call returns at
    // once.
    void stop();

    // The name the worker thread carries in process listings.
    static constexpr const char* kThreadName = "qv-worker";

    // Offers job (not null) to the worker. True when it was put in the slot
    // (replacing a job that was not taken yet); false when it was dropped
    // because a job is running, or refused because the worker has no thread.
    // A refused or dropped job leaves isIdle() unchanged.
    bool post(WorkerTask* job);
    // No job is running and none is waiting.
    bool isIdle() const;

private:
    // Tests hold the worker lock to keep the thread from taking a job.
    friend class JobWorkerProbe;

    void run() override;
    // Sets stop and wakes the thread, which then ends without taking a job
    // that is still waiting. The destructor's first step.
    void requestStop();

    // Guards job_, busy_ and stop_. Recursive, so its holder may still post.
    mutable plat::CriticalSection workerLock_;
    plat::Semaphore semaphore_{0, 1};
    plat::Semaphore ready_{0, 1};  // released once by the thread before its first wait
    WorkerTask* job_ = nullptr;    // the posted job, until it has run
    bool stop_ = false;
    bool busy_ = false;
    bool started_ = false;  // written by the constructor only
};
