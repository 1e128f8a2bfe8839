#include "runtime/ThreadBase.h"

#include <atomic>
#include <cassert>
#include <new>

namespace {

std::atomic<int> g_failingStarts{0};

// Consumes one injected failure, if any is left.
bool takeInjectedFailure()
{
    int left = g_failingStarts.load();
    while (left > 0) {
        if (g_failingStarts.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

plat::ThreadPriority priorityFor(int priority)
{
    if (priority == -1)
        return plat::ThreadPriority::BelowNormal;
    if (priority == 1)
        return plat::ThreadPriority::AboveNormal;
    return plat::ThreadPriority::Normal;
}

}  // namespace

ThreadBase::ThreadBase(bool selfDelete) : selfDelete_(selfDelete) {}

ThreadBase::~ThreadBase()
{
    if (thread_ == nullptr)
        return;
    // A self-deleting object is destroyed on its own thread, which detached
    // itself before getting here; nothing is left to wait for.
    if (!selfDelete_)
        thread_->join();
    delete thread_;
    thread_ = nullptr;
}

bool ThreadBase::start(int priority)
{
    ScopedLock hold(&lock_);
    if (thread_ != nullptr || takeInjectedFailure())
        return false;
    auto* thread = new (std::nothrow) plat::Thread;
    if (thread == nullptr)
        return false;
    if (!thread->createSuspended(&ThreadBase::threadEntry, this)) {
        delete thread;
        return false;
    }
    // Published before the thread runs, so run() and a self-delete see it.
    thread_ = thread;
    running_ = true;
    thread_->setPriority(priorityFor(priority));
    thread_->resume();
    return true;
}

void ThreadBase::join()
{
    plat::Thread* thread;
    {
        ScopedLock hold(&lock_);
        thread = thread_;
    }
    if (thread == nullptr)
        return;
    assert(!selfDelete_ && "a self-deleting thread cannot be joined");
    joining_ = true;
    thread->join();
    joining_ = false;
}

bool ThreadBase::isRunning() const
{
    ScopedLock hold(&lock_);
    return running_;
}

bool ThreadBase::hasThread() const
{
    ScopedLock hold(&lock_);
    return thread_ != nullptr;
}

void ThreadBase::failNextStartsForTesting(int count) { g_failingStarts.store(count < 0 ? 0 : count); }

void ThreadBase::threadEntry(void* self)
{
    auto* object = static_cast<ThreadBase*>(self);
    object->run();
    bool selfDelete;
    {
        ScopedLock hold(&object->lock_);
        object->running_ = false;
        selfDelete = object->selfDelete_;
        // start() has returned by now (it holds the lock until after resume),
        // so thread_ is set. A self-deleting thread is never joined.
        if (selfDelete)
            object->thread_->detach();
    }
    if (selfDelete)
        delete object;
}
