/*
 * Exercises the platform layer against the running system: page memory, a semaphore, suspended
 * threads, the processor count, file calls and the tick clock. The memory tests follow one order,
 * reserve, commit, touch, decommit, release, and touch a page only while it is committed. The
 * thread tests hand an atomic counter to the new thread and read it back to learn whether the
 * thread has run. The affinity test uses the Linux scheduler calls directly and compares their
 * mask with the layer's own count.
 */
#include "platform/Platform.h"
#include "tests/TestTmp.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(PlatformMemory, AlignedReservationCommitsAndDecommits)
{
    constexpr std::size_t kMB = 1u << 20;
    void* p = plat::reserveAligned(kMB, kMB);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kMB, 0u);
    ASSERT_TRUE(plat::commit(p, plat::kPageSize));
    auto* bytes = static_cast<unsigned char*>(p);
    EXPECT_EQ(bytes[0], 0);
    // A nonzero fill, so that stale contents cannot pass for a fresh page in the check after the
    // second commit.
    std::memset(bytes, 0xAB, plat::kPageSize);
    plat::decommit(p, plat::kPageSize);
    ASSERT_TRUE(plat::commit(p, plat::kPageSize));
    EXPECT_EQ(bytes[100], 0) << "a decommitted page comes back zero-filled";
    plat::release(p, kMB);
}

TEST(PlatformMemory, DecommittedPagesComeBackZeroedWhileTheirNeighboursKeepTheirData)
{
    // More decommits than the deferred list holds, so both the cancelled and
    // the really dropped paths are taken.
    constexpr std::size_t kPages = 600;
    void* p = plat::reserveAligned(kPages * plat::kPageSize, 1u << 20);
    ASSERT_NE(p, nullptr);
    auto* bytes = static_cast<unsigned char*>(p);
    ASSERT_TRUE(plat::commit(p, kPages * plat::kPageSize));
    std::memset(bytes, 0x5A, kPages * plat::kPageSize);
    // Every other page goes in a call of its own: 300 single-page ranges, no two of them adjacent.
    for (std::size_t i = 0; i < kPages; i += 2)
        plat::decommit(bytes + i * plat::kPageSize, plat::kPageSize);
    for (std::size_t i = 0; i < kPages; i += 2)
        ASSERT_TRUE(plat::commit(bytes + i * plat::kPageSize, plat::kPageSize));
    for (std::size_t i = 0; i < kPages; ++i) {
        const unsigned char want = (i % 2 == 0) ? 0 : 0x5A;
        // The first and last byte of each page are read, so a range that is off at either end
        // shows up in a neighbour.
        ASSERT_EQ(bytes[i * plat::kPageSize], want) << "page " << i;
        ASSERT_EQ(bytes[i * plat::kPageSize + plat::kPageSize - 1], want) << "page " << i;
    }
    // A range decommitted in one piece and recommitted in part.
    plat::decommit(bytes, 8 * plat::kPageSize);
    // Page 2 comes back alone while pages 0, 1 and 3 to 7 stay decommitted; the commit of all
    // eight below then also covers a page that is already committed.
    ASSERT_TRUE(plat::commit(bytes + 2 * plat::kPageSize, plat::kPageSize));
    EXPECT_EQ(bytes[2 * plat::kPageSize + 7], 0);
    ASSERT_TRUE(plat::commit(bytes, 8 * plat::kPageSize));
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i * plat::kPageSize + 3], 0) << "page " << i;
    plat::release(p, kPages * plat::kPageSize);
}

TEST(PlatformMemory, ReserveAtRefusesAnOccupiedRange)
{
    void* p = plat::reserve(1u << 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plat::reserveAt(p, 1u << 16), nullptr);
    plat::release(p, 1u << 16);
}

TEST(PlatformSemaphore, CountNeverPassesItsMaximum)
{
    plat::Semaphore sem(0, 1);
    EXPECT_FALSE(sem.wait(0));
    EXPECT_TRUE(sem.release());
    // The count goes from 0 to 1 with the first release; the second is refused and leaves it at 1.
    // One wait takes it back to 0, so the last wait runs out its 10 ms.
    EXPECT_FALSE(sem.release());
    EXPECT_EQ(sem.count(), 1);
    EXPECT_TRUE(sem.wait(0));
    EXPECT_FALSE(sem.wait(10));
}

TEST(PlatformThread, SuspendedThreadRunsOnlyAfterResume)
{
    std::atomic<int> ran{0};
    plat::Thread t;
    ASSERT_TRUE(t.createSuspended([](void* a) { static_cast<std::atomic<int>*>(a)->store(1); }, &ran));
    // Gives a thread that wrongly started at once the time to store its 1.
    plat::sleepMs(20);
    EXPECT_EQ(ran.load(), 0);
    ASSERT_TRUE(t.resume());
    t.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST(PlatformThread, DestroyingANeverResumedThreadDoesNotHang)
{
    std::atomic<int> ran{0};
    {
        plat::Thread t;
        ASSERT_TRUE(t.createSuspended([](void* a) { static_cast<std::atomic<int>*>(a)->store(1); }, &ran));
    }
    // Leaving the block without a resume still runs the thread to its end. The counter is declared
    // outside the block so that it outlives the thread.
    EXPECT_EQ(ran.load(), 1);
}

// The count is that of the processors the thread may run on: a thread bound
// to one processor (as taskset would bind the program) counts one, while
// the others keep their own count.
TEST(PlatformThread, ProcessorCountFollowsTheAffinityMask)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(plat::processorCount(), CPU_COUNT(&allowed));
    int first = 0;
    // Processor 0 may lie outside the mask: with processors 2 and 3 allowed, this stops at 2.
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
        ++first;
    ASSERT_LT(first, CPU_SETSIZE);

    int boundCount = 0;
    bool bound = false;
    std::thread worker([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // Process id 0 means the calling thread, so the binding ends with the worker.
        bound = ::sched_setaffinity(0, sizeof one, &one) == 0;
        boundCount = plat::processorCount();
    });
    worker.join();
    ASSERT_TRUE(bound);
    EXPECT_EQ(boundCount, 1);
    // A count remembered from the bound worker would give 1 here on a machine with more processors
    // allowed.
    EXPECT_EQ(plat::processorCount(), CPU_COUNT(&allowed));
}

TEST(PlatformFile, WriteReadAndErrors)
{
    const char* dir = qvTestTmp();
    const std::string path = std::string(dir ? dir : "/tmp") + "/platform_file_test.bin";
    plat::FileHandle w = plat::openFile(path.c_str(), plat::FileMode::Write);
    ASSERT_NE(w, plat::kNoFile);
    EXPECT_EQ(plat::writeFile(w, "hello", 5), 5);
    EXPECT_TRUE(plat::closeFile(w));
    EXPECT_EQ(plat::fileSizeOf(path.c_str()), 5);
    plat::FileHandle r = plat::openFile(path.c_str(), plat::FileMode::Read);
    ASSERT_NE(r, plat::kNoFile);
    char buf[8] = {};
    EXPECT_EQ(plat::readFile(r, buf, sizeof buf), 5);
    // At the end of the file a read returns 0, not an error.
    EXPECT_EQ(plat::readFile(r, buf, sizeof buf), 0);
    EXPECT_STREQ(std::string(buf, 5).c_str(), "hello");
    plat::closeFile(r);
    EXPECT_TRUE(plat::removeFile(path.c_str()));
    EXPECT_EQ(plat::openFile(path.c_str(), plat::FileMode::Read), plat::kNoFile);
    // A plain POSIX open for reading accepts a directory, so the refusal has to come from
    // openFile.
    EXPECT_EQ(plat::openFile("/", plat::FileMode::Read), plat::kNoFile);

    // On Linux this device fails every write as if the disk were full; where it cannot be opened,
    // the check is skipped.
    plat::FileHandle full = plat::openFile("/dev/full", plat::FileMode::Write);
    if (full != plat::kNoFile) {
        EXPECT_LT(plat::writeFile(full, "x", 1), 1);
        plat::closeFile(full);
    }
}

TEST(PlatformClock, TicksAdvance)
{
    const auto a = plat::ticks();
    plat::sleepMs(5);
    const auto b = plat::ticks();
    EXPECT_GE(plat::secondsBetween(a, b), 0.004);
}

}  // namespace
