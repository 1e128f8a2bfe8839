// AbortPoll: the abort request read by the work done, once per quantum of
// work or at a progress point, and held once found.
#include "runtime/AbortPoll.h"

#include <gtest/gtest.h>

TEST(AbortPoll, ReadsTheRequestOncePerQuantumOfWork)
{
    ProgressRecord record;
    AbortPoll poll(&record);
    record.requestAbort();
    // Less than a quantum of work reads nothing, however it is split.
    EXPECT_FALSE(poll.spend(AbortPoll::kQuantum - 2));
    EXPECT_FALSE(poll.spend(1));
    EXPECT_FALSE(record.aborted());
    // The unit that completes the quantum reads the request.
    EXPECT_TRUE(poll.spend(1));
    EXPECT_TRUE(record.aborted());
    EXPECT_TRUE(poll.stopped());
    // Once stopped, every call answers so.
    EXPECT_TRUE(poll.spend(0));
    EXPECT_TRUE(poll.check());
}

TEST(AbortPoll, OneExpensiveItemReadsAtOnce)
{
    ProgressRecord record;
    AbortPoll poll(&record);
    EXPECT_FALSE(poll.spend(10 * AbortPoll::kQuantum));  // read, nothing asked yet
    record.requestAbort();
    EXPECT_FALSE(poll.spend(AbortPoll::kQuantum - 1));
    EXPECT_TRUE(poll.spend(10 * AbortPoll::kQuantum));
    EXPECT_TRUE(record.aborted());
}

TEST(AbortPoll, ACheckReadsNowAndStartsANewQuantum)
{
    ProgressRecord record;
    AbortPoll poll(&record);
    EXPECT_FALSE(poll.spend(AbortPoll::kQuantum - 1));
    EXPECT_FALSE(poll.check());
    record.requestAbort();
    EXPECT_FALSE(poll.spend(AbortPoll::kQuantum - 1)) << "the check began a new quantum";
    EXPECT_TRUE(poll.check());
    EXPECT_TRUE(record.aborted());

    AbortPoll none(nullptr);
    EXPECT_FALSE(none.spend(100 * AbortPoll::kQuantum));
    EXPECT_FALSE(none.check());
}
