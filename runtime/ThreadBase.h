// The program's thread object: an abstract run() started on a thread of its
// own, and the scoped holder of a critical section.
#pragma once

#include "platform/Platform.h"

// Enters a critical section for its lifetime; a null section is ignored.
class ScopedLock {
public:
    explicit ScopedLock(plat::CriticalSection* section) : section_(section)
    {
        if (section_ != nullptr)
            section_->enter();
    }
    ~ScopedLock()
    {
        if (section_ != nullptr)
            section_->leave();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    plat::CriticalSection* section_;
};

// A thread whose body is run(). start() creates it; a self-deleting object
// destroys itself on its own thread when run() returns, any other object is
// joined by its destructor.
//
// A derived class whose run() uses the derived members must make run() return
// and call join() in its own destructor: by the time ~ThreadBase runs those
// members are gone.
class ThreadBase {
public:
    explicit ThreadBase(bool selfDelete);
    // Unless self-deleting, waits without limit for the thread to end.
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Creates the thread and lets it run. priority -1 asks for below-normal,
    // +1 for above-normal, anything else for normal priority. False, with
    // nothing changed, when the thread cannot be created; a second start of
    // an object that already has a thread is refused the same way.
    bool start(int priority);
    // Waits without limit for the thread to end; returns at once when the
    // object was never started. Must not be called from the thread itself.
    void join();
    // True from a successful start() until run() has returned.
    bool isRunning() const;
    // True once start() has succeeded (the thread may have ended since).
    bool hasThread() const;

    // Fault injection for tests: the next count calls of start() in the
    // process fail as if the system could not create a thread.
    static void failNextStartsForTesting(int count);

protected:
    virtual void run() = 0;

private:
    static void threadEntry(void* self);

    plat::Thread* thread_ = nullptr;      // null until started
    mutable plat::CriticalSection lock_;  // guards starting and running_
    bool selfDelete_;
    bool running_ = false;
    bool joining_ = false;  // another thread waits in join()
};
