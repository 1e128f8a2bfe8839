/*
 * Runs jobs on real worker threads and checks when a post is accepted, replaced, refused or
 * discarded, and what stopping and destruction wait for. The test thread posts a GatedTask, whose
 * atomics report from the worker side when the job started and how often it ran, and polls that
 * state through waitFor. A closed gate pins a job in the running state, while JobWorkerProbe pins
 * it in the pending state, so both are reached without relying on timing. The later tests exercise
 * ThreadBase directly: starting once, failing to start and deleting itself.
 */
#include "runtime/JobWorker.h"
#include "runtime/ThreadBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Holds the worker lock so the thread cannot take a job in between two calls.
class JobWorkerProbe {
public:
    // The tests call post, isIdle and requestStop on the thread that holds this lock, so those
    // calls must not block on it there.
    static void freeze(JobWorker& worker) { worker.workerLock_.enter(); }
    static void thaw(JobWorker& worker) { worker.workerLock_.leave(); }
    static void requestStop(JobWorker& worker) { worker.requestStop(); }
};

namespace {

// Polls cond every millisecond until it holds or a minute has passed on the
// clock: a loaded machine may leave the worker unscheduled for seconds.
template <class Cond>
bool waitFor(Cond cond)
{
    // Ticks divided by the tick frequency are seconds, so the deadline lies 60 seconds ahead
    // whatever the clock's resolution.
    const std::int64_t deadline = plat::ticks() + 60 * plat::tickFrequency();
    while (plat::ticks() < deadline) {
        if (cond())
            return true;
        plat::sleepMs(1);
    }
    // One last look, since the condition may have come true during the final sleep.
    return cond();
}

// Counts its runs; optionally holds the worker until the test opens its gate.
class GatedTask : public WorkerTask {
public:
    explicit GatedTask(bool gated = false) : gated_(gated) {}
    void run() override
    {
        // Set before the gate, so a test that sees it knows the job has been taken and is no
        // longer pending.
        started.store(true);
        if (gated_)
            gate.wait();
        // Counted after the gate: a held job still shows 0 runs.
        runs.fetch_add(1);
    }
    plat::Semaphore gate{0, 1};
    std::atomic<bool> started{false};
    std::atomic<int> runs{0};

private:
    bool gated_;
};

TEST(JobWorker, RunsAPostedJobAndBecomesIdleAgain)
{
    JobWorker worker;
    ASSERT_TRUE(worker.hasThread());
    EXPECT_TRUE(worker.isIdle());
    GatedTask task;
    EXPECT_TRUE(worker.post(&task));
    // Idle means that run() has returned, so the count below is final. The wait also keeps the
    // task alive long enough: it is declared after the worker and therefore destroyed before it.
    ASSERT_TRUE(waitFor([&] { return worker.isIdle(); }));
    EXPECT_EQ(task.runs.load(), 1);
    // The worker serves one job after another.
    GatedTask second;
    EXPECT_TRUE(worker.post(&second));
    ASSERT_TRUE(waitFor([&] { return worker.isIdle(); }));
    EXPECT_EQ(second.runs.load(), 1);
    EXPECT_EQ(task.runs.load(), 1);
}

TEST(JobWorker, SecondPostBeforeTheFirstIsTakenReplacesIt)
{
    JobWorker worker;
    GatedTask first, second;
    // Without the lock the worker could take the first job before the second post, which would
    // then be refused instead of replacing it.
    JobWorkerProbe::freeze(worker);
    EXPECT_TRUE(worker.post(&first));
    EXPECT_FALSE(worker.isIdle()) << "a pending job makes the worker busy for the poster";
    EXPECT_TRUE(worker.post(&second));
    JobWorkerProbe::thaw(worker);
    ASSERT_TRUE(waitFor([&] { return worker.isIdle(); }));
    EXPECT_EQ(first.runs.load(), 0);
    EXPECT_EQ(second.runs.load(), 1);
}

TEST(JobWorker, PostWhileBusyIsDroppedAndIdleWaitsForTheRunningJob)
{
    JobWorker worker;
    GatedTask running(true), late;
    ASSERT_TRUE(worker.post(&running));
    // Posting before the job has started would replace it, as in the test above; the refusal below
    // needs a job that is already running.
    ASSERT_TRUE(waitFor([&] { return running.started.load(); }));
    EXPECT_FALSE(worker.post(&late));
    EXPECT_FALSE(worker.isIdle());
    // Gives a worker that reports idle too early time to do so. A slow machine cannot make this
    // check fail, because the gate is still closed.
    plat::sleepMs(20);
    EXPECT_FALSE(worker.isIdle()) << "idle only once the running job has returned";
    running.gate.release();
    ASSERT_TRUE(waitFor([&] { return worker.isIdle(); }));
    EXPECT_EQ(running.runs.load(), 1);
    EXPECT_EQ(late.runs.load(), 0);
}

TEST(JobWorker, DestructionWaitsForTheRunningJob)
{
    // Declared before the worker, so it outlives the thread that runs it.
    GatedTask running(true);
    auto worker = std::make_unique<JobWorker>();
    ASSERT_TRUE(worker->post(&running));
    ASSERT_TRUE(waitFor([&] { return running.started.load(); }));
    std::atomic<bool> destroyed{false};
    // Destruction needs a thread of its own: it blocks until the gate opens, and this thread is
    // the one that opens it.
    std::thread destroyer([&] {
        worker.reset();
        destroyed.store(true);
    });
    plat::sleepMs(30);
    EXPECT_FALSE(destroyed.load()) << "the destructor must not return while the job runs";
    running.gate.release();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(running.runs.load(), 1);
}

TEST(JobWorker, DestructionDiscardsAPendingJob)
{
    GatedTask pending;
    auto worker = std::make_unique<JobWorker>();
    // Keeps the job pending until the stop request is in place; otherwise the worker might run it
    // first.
    JobWorkerProbe::freeze(*worker);
    ASSERT_TRUE(worker->post(&pending));
    JobWorkerProbe::requestStop(*worker);
    EXPECT_FALSE(worker->post(&pending)) << "a stopping worker takes no job";
    // The lock has to be released before the destructor waits for the thread, which may need it to
    // see the stop request.
    JobWorkerProbe::thaw(*worker);
    worker.reset();
    EXPECT_EQ(pending.runs.load(), 0);
}

TEST(JobWorker, StopWaitsForTheRunningJobThenRefusesPosts)
{
    JobWorker worker;
    GatedTask running(true), late;
    ASSERT_TRUE(worker.post(&running));
    ASSERT_TRUE(waitFor([&] { return running.started.load(); }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        worker.stop();
        stopped.store(true);
    });
    plat::sleepMs(30);
    EXPECT_FALSE(stopped.load()) << "stop must not return while the job runs";
    running.gate.release();
    stopper.join();
    EXPECT_EQ(running.runs.load(), 1);
    EXPECT_FALSE(worker.isRunning()) << "the thread has ended";
    EXPECT_FALSE(worker.post(&late));
    EXPECT_TRUE(worker.isIdle());
    worker.stop();  // a second stop returns at once
    EXPECT_EQ(late.runs.load(), 0);
}

TEST(JobWorker, WithoutAThreadPostsAreRefusedAndItStaysIdle)
{
    // Armed before the worker is made, because its constructor is what starts the thread.
    ThreadBase::failNextStartsForTesting(1);
    JobWorker worker;
    EXPECT_FALSE(worker.hasThread());
    GatedTask task;
    EXPECT_FALSE(worker.post(&task));
    EXPECT_TRUE(worker.isIdle()) << "a poster waiting for idle must not wait for ever";
    EXPECT_EQ(task.runs.load(), 0);
}

// The names of this process's threads, from /proc/self/task.
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread may end between the listing and the read; its name then cannot be read and is
        // skipped.
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

// A process forked right after the worker is made (the trial read of an
// exchange file) must not copy a thread that is still starting: the worker
// is made only once its thread has named itself and is about to wait.
TEST(JobWorker, ItsThreadHasStartedWhenTheConstructorReturns)
{
    // A constructor that returned too early could still pass by luck, so the race is tried 20
    // times.
    for (int round = 0; round < 20; ++round) {
        JobWorker worker;
        ASSERT_TRUE(worker.hasThread());
        const std::vector<std::string> names = threadNames();
        // Linux keeps at most 15 characters in comm, so a longer kThreadName would never match.
        EXPECT_NE(std::find(names.begin(), names.end(), JobWorker::kThreadName), names.end()) << "round " << round;
    }
}

// Reports through pointers to counters outside the object, which stay readable after a
// self-deleting thread has destroyed it.
class CountingThread : public ThreadBase {
public:
    CountingThread(bool selfDelete, std::atomic<int>* runs, std::atomic<bool>* destroyed)
        : ThreadBase(selfDelete), runs_(runs), destroyed_(destroyed)
    {}
    ~CountingThread() override
    {
        if (destroyed_ != nullptr)
            destroyed_->store(true);
    }

protected:
    void run() override { runs_->fetch_add(1); }

private:
    std::atomic<int>* runs_;
    std::atomic<bool>* destroyed_;
};

TEST(ThreadBase, JoinWithoutStartReturnsAndStartRunsOnce)
{
    std::atomic<int> runs{0};
    CountingThread thread(false, &runs, nullptr);
    thread.join();
    EXPECT_FALSE(thread.hasThread());
    ASSERT_TRUE(thread.start(0));
    EXPECT_FALSE(thread.start(0)) << "an object owns one thread";
    thread.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(thread.isRunning());
}

TEST(ThreadBase, FailedStartChangesNothing)
{
    std::atomic<int> runs{0};
    CountingThread thread(false, &runs, nullptr);
    ThreadBase::failNextStartsForTesting(1);
    EXPECT_FALSE(thread.start(0));
    EXPECT_FALSE(thread.hasThread());
    EXPECT_FALSE(thread.isRunning());
    // The injected failure covered one start, and the failed attempt did not use up the object's
    // single start.
    ASSERT_TRUE(thread.start(-1));
    thread.join();
    EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadBase, SelfDeletingThreadDestroysItself)
{
    std::atomic<int> runs{0};
    std::atomic<bool> destroyed{false};
    // From a successful start on, the object belongs to its own thread: the test neither deletes
    // it nor touches the pointer again.
    auto* thread = new CountingThread(true, &runs, &destroyed);
    ASSERT_TRUE(thread->start(1));
    EXPECT_TRUE(waitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
