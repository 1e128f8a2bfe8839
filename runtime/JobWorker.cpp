#include "runtime/JobWorker.h"

#include <cassert>

JobWorker::JobWorker() : ThreadBase(false)
{
    started_ = start(0);
    if (started_)
        ready_.wait();
}

JobWorker::~JobWorker() { stop(); }

void JobWorker::stop()
{
    requestStop();
    join();
}

void JobWorker::requestStop()
{
    ScopedLock hold(&workerLock_);
    stop_ = true;
    // When a post already raised the count to 1 this release fails, which is
    // fine: the thread wakes on that count and checks stop before the job.
    semaphore_.release();
}

bool JobWorker::post(WorkerTask* job)
{
    assert(job != nullptr);
    // Without a thread nothing would ever take the job, and a poster waiting
    // for isIdle() would wait for ever.
    if (!started_ || job == nullptr)
        return false;
    ScopedLock hold(&workerLock_);
    if (busy_ || stop_)
        return false;
    job_ = job;
    semaphore_.release();
    return true;
}

bool JobWorker::isIdle() const
{
    ScopedLock hold(&workerLock_);
    return !busy_ && job_ == nullptr;
}

void JobWorker::run()
{
    plat::setCurrentThreadName(kThreadName);
    ready_.release();
    for (;;) {
        semaphore_.wait();
        WorkerTask* job;
        {
            ScopedLock hold(&workerLock_);
            // Stop is looked at before the job, so a pending job is discarded.
            if (stop_)
                return;
            job = job_;
            if (job == nullptr)
                continue;
            busy_ = true;
        }
        job->run();
        {
            ScopedLock hold(&workerLock_);
            job_ = nullptr;
            busy_ = false;
        }
    }
}
