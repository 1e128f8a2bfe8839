// Work run in a bounded child process: its output comes back, and a child
// that fails, runs too long or grows too large is stopped and named so.
#include "platform/ChildProcess.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool collect(void* context, const void* bytes, std::size_t count)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), count);
    return true;
}

int writeAMegabyteAndAWord(void*, int output)
{
    const std::string block(1 << 20, 'x');
    return plat::writeToParent(output, block.data(), block.size()) && plat::writeToParent(output, "done", 4) ? 0 : 1;
}

int failWithThree(void*, int output)
{
    plat::writeToParent(output, "partial", 7);
    return 3;
}

int crash(void*, int) { std::abort(); }

int neverEnd(void*, int)
{
    for (;;)
        plat::sleepMs(10);
}

int spinForever(void*, int)
{
    volatile unsigned turns = 0;
    for (;;)
        turns = turns + 1u;
}

// Waits a second without using the processor, then answers.
int waitThenAnswer(void*, int output)
{
    for (int i = 0; i < 100; ++i)
        plat::sleepMs(10);
    return plat::writeToParent(output, "done", 4) ? 0 : 1;
}

// Touches ever more memory, a megabyte at a time, and never frees it.
int growForever(void*, int)
{
    for (;;) {
        char* block = static_cast<char*>(std::malloc(1 << 20));
        if (block == nullptr)
            return 9;
        std::memset(block, 1, 1 << 20);
    }
}

TEST(ChildProcess, TheWorkRunsApartAndItsOutputComesBackWhole)
{
    std::string received;
    const plat::ChildLimits limits{600.0, std::uint64_t(8) << 30};
    EXPECT_EQ(plat::runInChild(writeAMegabyteAndAWord, nullptr, limits, collect, &received),
              plat::ChildOutcome::Finished);
    ASSERT_EQ(received.size(), (std::size_t(1) << 20) + 4);
    EXPECT_EQ(received.substr(received.size() - 4), "done");
}

TEST(ChildProcess, AChildThatFailsOrDiesIsNamedFailed)
{
    const plat::ChildLimits limits{600.0, std::uint64_t(8) << 30};
    std::string received;
    EXPECT_EQ(plat::runInChild(failWithThree, nullptr, limits, collect, &received), plat::ChildOutcome::Failed);
    EXPECT_EQ(received, "partial");
    EXPECT_EQ(plat::runInChild(crash, nullptr, limits, collect, &received), plat::ChildOutcome::Failed);
}

TEST(ChildProcess, AChildPastItsBoundsIsStopped)
{
    std::string received;
    const plat::ChildLimits shortTime{0.2, std::uint64_t(8) << 30, 600.0};
    EXPECT_EQ(plat::runInChild(spinForever, nullptr, shortTime, collect, &received), plat::ChildOutcome::TimedOut);
    // A child that waits for ever uses no processor time: the wall clock
    // stops it.
    const plat::ChildLimits shortWait{600.0, std::uint64_t(8) << 30, 0.2};
    EXPECT_EQ(plat::runInChild(neverEnd, nullptr, shortWait, collect, &received), plat::ChildOutcome::TimedOut);
    const plat::ChildLimits smallMemory{600.0, std::uint64_t(64) << 20};
    EXPECT_EQ(plat::runInChild(growForever, nullptr, smallMemory, collect, &received), plat::ChildOutcome::OutOfMemory);
}

// The time bound counts the child's processor time, not the hours of a
// loaded machine: a child that waits longer than its bound, without working,
// still ends.
TEST(ChildProcess, TimeSpentWaitingIsNotCountedAgainstTheBound)
{
    std::string received;
    const plat::ChildLimits limits{0.5, std::uint64_t(8) << 30, 600.0};
    EXPECT_EQ(plat::runInChild(waitThenAnswer, nullptr, limits, collect, &received), plat::ChildOutcome::Finished);
    EXPECT_EQ(received, "done");
}

}  // namespace
