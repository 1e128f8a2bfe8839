/*
 * Checks the limit that a reporter puts in front of a message sink, using a sink that only notes
 * index and line. The reporter's return value tells whether a report was forwarded, while its own
 * count also includes the dropped ones. Resetting starts the counts afresh, and a reporter without
 * a sink neither forwards nor counts.
 */
#include "formats/MessageSink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Records what reaches it, so the cap can be checked without a log.
class RecordingSink final : public MessageSink {
public:
    struct Report {
        std::uint16_t index;
        std::int32_t line;
    };
    void reportWideText(std::uint16_t index, std::int32_t line, std::int32_t, const char16_t*, std::int32_t) override
    {
        reports.push_back({index, line});
    }
    void reportText(std::uint16_t index, std::int32_t line, std::int32_t, const char*, std::int32_t) override
    {
        reports.push_back({index, line});
    }
    void reportNumbers(std::uint16_t index, std::int32_t line, std::int32_t, std::int32_t, std::int32_t) override
    {
        reports.push_back({index, line});
    }
    void reportTextAndNumbers(std::uint16_t index, std::int32_t line, const char*, std::int32_t, std::int32_t,
                              std::int32_t) override
    {
        reports.push_back({index, line});
    }
    void report(std::uint16_t index, std::int32_t line, std::int32_t) override { reports.push_back({index, line}); }
    bool isEmpty() const override { return reports.empty(); }
    // The reporter is exercised only through the report forms here, so there is no entry to hand
    // out.
    MessageEntry* appendEntry() override { return nullptr; }

    int countOf(std::uint16_t index) const
    {
        int n = 0;
        for (const Report& r : reports)
            n += (r.index == index);
        return n;
    }
    std::vector<Report> reports;
};

TEST(MessageReporter, EachIndexReachesTheSinkAtMostTenTimes)
{
    RecordingSink sink;
    MessageReporter reporter(&sink, 5);
    // Index 2 is reported 25 times through all five report forms, index 4
    // three times in between: the cap of one must not touch the other.
    for (int i = 1; i <= 25; ++i) {
        bool forwarded = false;
        // The first ten rounds use each form twice, so the limit is reached only if all five share
        // one count for the index.
        switch (i % 5) {
        case 0: forwarded = reporter.report(2, i); break;
        case 1: forwarded = reporter.reportText(2, i, 0, "tok"); break;
        case 2: forwarded = reporter.reportNumbers(2, i, 1, 2); break;
        case 3: forwarded = reporter.reportTextAndNumbers(2, i, "vertex", 3, 4); break;
        default: forwarded = reporter.reportWideText(2, i, 0, u"p"); break;
        }
        EXPECT_EQ(forwarded, i <= 10) << "report " << i;
        // True for i = 8, 16 and 24. The last two come after index 2 has used up its ten and must
        // still get through.
        if (i % 8 == 0)
            reporter.report(4, 1000 + i);
    }
    EXPECT_EQ(sink.countOf(2), 10);
    EXPECT_EQ(sink.countOf(4), 3);
    // Ten forwarded plus fifteen dropped.
    EXPECT_EQ(reporter.count(2), 25u) << "later reports are still counted";
    // The ten forwarded are the first ten, in order.
    int expectedLine = 1;
    for (const auto& r : sink.reports)
        if (r.index == 2) {
            // The macro evaluates its arguments once, so the increment is safe inside it.
            EXPECT_EQ(r.line, expectedLine++);
        }

    // Index 2 stood at 25 and was blocked; without the reset this next report would return false.
    reporter.reset();
    EXPECT_TRUE(reporter.report(2, 99)) << "a new import starts counting from zero";
}

TEST(MessageReporter, WithoutSinkNothingIsCounted)
{
    // With no sink the count stays at 0, unlike reports dropped by the limit, which are counted.
    MessageReporter reporter(nullptr, 3);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(reporter.report(1, i));
    EXPECT_EQ(reporter.count(1), 0u);
}

}  // namespace
