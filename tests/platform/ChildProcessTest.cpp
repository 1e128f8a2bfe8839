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

int crash(void*, int)
{
    std::abort();
}

int neverEnd(void*, int)
{
    for (;;) plat::sleepMs(10);
}

// Touches ever more memory, a megabyte at a time, and never frees it.
int growForever(void*, int)
{
    for (;;) {
        char* block = static_cast<char*>(std::malloc(1 << 20));
        if (block == nullptr) return 9;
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
    const plat::ChildLimits shortTime{0.2, std::uint64_t(8) << 30};
    EXPECT_EQ(plat::runInChild(neverEnd, nullptr, shortTime, collect, &received), plat::ChildOutcome::TimedOut);
    const plat::ChildLimits smallMemory{600.0, std::uint64_t(64) << 20};
    EXPECT_EQ(plat::runInChild(growForever, nullptr, smallMemory, collect, &received),
              plat::ChildOutcome::OutOfMemory);
}

}  // namespace
