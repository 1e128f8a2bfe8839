/*
 * Checks the path of an import message from report to printed text. A sink stamps each report with
 * its registry index and appends an entry to a log, with an argument object when the report
 * carries values; the template filler later puts that argument into the message text. The tests
 * read entries back in the order they were reported, through the capped reporter as well, and
 * finally move a child log's entries to its parent. That last test compares live counts of block
 * pools shared by the whole process, so it measures differences from a starting value.
 */
#include "formats/MessageLog.h"
#include "formats/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

// A null argument is allowed and leaves the template's markers as they stand.
std::string fill(const char* templateText, const MessageArgument* argument)
{
    RefString out;
    fillMessageTemplate(templateText, argument, out);
    return str(out);
}

TEST(MessageText, PlaceholdersAreFilledFromTheArgument)
{
    NumberPairArgument numbers(1073741823, -5);
    TextArgument text;
    // E9 would open a three-byte UTF-8 sequence, but a space follows, so the byte is taken as
    // Latin-1 and comes out as C3 A9.
    ASSERT_TRUE(text.text.fromCString("caf\xE9 %2"));  // Latin-1 byte, and a marker in the argument
    // A name written as UTF-8 keeps its characters; the stray bytes beside
    // it (a lone continuation byte, a cut sequence) read as Latin-1.
    TextArgument utf8;
    // Valid sequences and stray bytes are told apart within one string: C3 A9 and E2 82 AC pass
    // unchanged, the lone 80 becomes C2 80, and the cut E2 82 becomes C3 A2 C2 82, one character
    // for each byte.
    ASSERT_TRUE(utf8.text.fromCString("caf\xC3\xA9 \xE2\x82\xAC \x80 \xE2\x82"));
    WideTextArgument wide;
    ASSERT_TRUE(wide.text.fromUtf16(u"C:\\m\u00F6bel\\\U0001F600.obj"));
    // An element name with a marker of its own, and the records read of
    // those declared.
    TextAndNumbersArgument records;
    ASSERT_TRUE(records.text.fromCString("vert%3ex"));
    records.value1 = 120;
    records.value2 = 500;

    // The expected path is split into two literals after \xB6 because a hex escape takes in all
    // hex digits that follow, and the "be" of "bel" would be read as part of it.
    struct Case {
        const char* templateText;
        const MessageArgument* argument;
        const char* expected;
    } cases[] = {
        {"the number of triangles can not exceed %1 (%2 found)", &numbers,
         "the number of triangles can not exceed 1073741823 (-5 found)"},
        {"limit %1", &numbers, "limit 1073741823"},  // %2 missing: value2 not shown
        {"%2 then %1 and %1", &numbers, "-5 then 1073741823 and 1073741823"},
        {"invalid token %1", &text, "invalid token caf\xC3\xA9 %2"},  // inserted text is not rescanned
        {"cannot open input file: %1", &wide,
         "cannot open input file: C:\\m\xC3\xB6"
         "bel\\\xF0\x9F\x98\x80.obj"},
        {"%1 and %2", &text, "caf\xC3\xA9 %2 and %2"},  // a text fills %1 only
        {"node '%1'", &utf8, "node 'caf\xC3\xA9 \xE2\x82\xAC \xC2\x80 \xC3\xA2\xC2\x82'"},
        {"no placeholder", &numbers, "no placeholder"},
        {"keeps %1 without argument", nullptr, "keeps %1 without argument"},
        {"100%", nullptr, "100%"},
        {"%10 is not %1", &numbers, "%10 is not 1073741823"},
        {"element '%1': %2 of %3 records read", &records, "element 'vert%3ex': 120 of 500 records read"},
        {"%3 before %1", &records, "500 before vert%3ex"},
        {"%1 %2 %3", &numbers, "1073741823 -5 %3"},  // a pair has no third value
        {"%3 %1", &text, "%3 caf\xC3\xA9 %2"},
        {"%30 is not %3", &records, "%30 is not 500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fill(c.templateText, c.argument), c.expected) << c.templateText;
}

TEST(MessageText, UnpairedSurrogateInAPathPrintsAsReplacement)
{
    WideTextArgument wide;
    const char16_t bad[] = {u'x', char16_t(0xD800), u'y', 0};
    ASSERT_TRUE(wide.text.fromUtf16(bad));
    EXPECT_EQ(fill("%1", &wide), "x\xEF\xBF\xBDy");
}

TEST(MessageLogSink, StampsIdsAndCopiesArguments)
{
    MessageLog log;
    MessageLogSink sink(log, 3);
    EXPECT_TRUE(sink.isEmpty());
    {
        // The string is changed before the log is read, so an entry that merely kept the pointer
        // could not still show "keyword".
        std::string transient = "keyword";
        sink.reportText(7, 12, 4, transient.c_str(), 2);
        transient.assign("overwritten");
    }
    sink.reportNumbers(11, 0, 10, 20);
    sink.report(1, 5);
    sink.reportWideText(0, 0, 0, u"a.obj");
    {
        std::string element = "vertex";
        sink.reportTextAndNumbers(18, 0, element.c_str(), 120, 500);
        element.assign("overwritten");
    }
    EXPECT_FALSE(sink.isEmpty());
    // The walk below dereferences five entries in a row without null checks, so a shorter log has
    // to stop the test here.
    ASSERT_EQ(log.size(), 5u);

    const MessageEntry* e = log.first();
    // The registry index sits in the upper 16 bits and the message index in the lower: 3 * 65536 +
    // 7 = 196615.
    EXPECT_EQ(e->id, (3u << 16) | 7u);
    EXPECT_EQ(e->registryIndex(), 3);
    EXPECT_EQ(e->messageIndex(), 7);
    EXPECT_EQ(e->line, 12);
    EXPECT_EQ(e->column, 4);
    EXPECT_EQ(e->kind, 2);
    ASSERT_NE(e->argument, nullptr);
    ASSERT_EQ(e->argument->kind(), MessageArgument::kText);
    EXPECT_EQ(str(static_cast<const TextArgument*>(e->argument)->text), "keyword") << "the text is copied";

    e = log.next(e);
    ASSERT_EQ(e->argument->kind(), MessageArgument::kNumberPair);
    EXPECT_EQ(static_cast<const NumberPairArgument*>(e->argument)->value2, 20);
    EXPECT_EQ(e->column, 0);
    e = log.next(e);
    EXPECT_EQ(e->argument, nullptr);
    EXPECT_EQ(e->line, 5);
    e = log.next(e);
    EXPECT_EQ(e->argument->kind(), MessageArgument::kWideText);
    e = log.next(e);
    EXPECT_EQ(e->id, (3u << 16) | 18u);
    EXPECT_EQ(e->column, 0);
    ASSERT_EQ(e->argument->kind(), MessageArgument::kTextAndNumbers);
    const auto* records = static_cast<const TextAndNumbersArgument*>(e->argument);
    EXPECT_EQ(str(records->text), "vertex") << "the text is copied";
    EXPECT_EQ(records->value1, 120);
    EXPECT_EQ(records->value2, 500);
    EXPECT_EQ(log.next(e), nullptr);

    // An entry appended directly bypasses the stamping: it keeps the unfilled id, not registry
    // index 3.
    MessageEntry* blank = sink.appendEntry();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->id, MessageEntry::kUnfilledId);
    EXPECT_EQ(blank->argument, nullptr);
}

TEST(MessageLog, ReporterThroughALogKeepsTenOfEachIndex)
{
    MessageLog log;
    MessageLogSink sink(log, 1);
    MessageReporter reporter(&sink, 21);
    for (int line = 1; line <= 30; ++line) {
        reporter.reportText(5, line, 0, "f");
        if (line % 2 == 0)
            reporter.report(6, line);
    }
    int fives = 0, sixes = 0;
    for (const MessageEntry* e = log.first(); e; e = log.next(e)) {
        if (e->messageIndex() == 5) {
            ++fives;
            EXPECT_LE(e->line, 10);
        }
        if (e->messageIndex() == 6)
            ++sixes;
    }
    EXPECT_EQ(fives, 10);
    EXPECT_EQ(sixes, 10);
}

TEST(MessageLog, ClearAndHandOverReleaseOrMoveEverything)
{
    FixedBlockPool& entries = staticPoolOf<MessageEntry>();
    FixedBlockPool& texts = staticPoolOf<TextArgument>();
    // Other tests may have left blocks in these pools, so only the change from here on counts.
    const std::int32_t entriesBefore = entries.live();
    const std::int32_t textsBefore = texts.live();

    MessageLog parent;
    MessageLogSink parentSink(parent, 1);
    parentSink.report(0, 1);
    {
        // The child is destroyed at the end of this block, before the parent is read; the entries
        // and their texts must belong to the parent by then.
        MessageLog child;
        child.parent = &parent;
        MessageLogSink childSink(child, 2);
        childSink.reportText(3, 4, 0, "first");
        childSink.reportText(4, 5, 0, "second");
        child.handToParent();
        EXPECT_TRUE(child.isEmpty());
    }
    ASSERT_EQ(parent.size(), 3u);
    std::vector<std::uint32_t> ids;
    for (const MessageEntry* e = parent.first(); e; e = parent.next(e))
        ids.push_back(e->id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{(1u << 16) | 0, (2u << 16) | 3, (2u << 16) | 4}))
        << "the child's entries follow the parent's own and keep their registry index";
    // The two texts are still live after the child is gone: they were neither freed with it nor
    // left uncounted.
    EXPECT_EQ(texts.live(), textsBefore + 2);

    parent.clear();
    EXPECT_TRUE(parent.isEmpty());
    EXPECT_EQ(entries.live(), entriesBefore);
    EXPECT_EQ(texts.live(), textsBefore);
}

}  // namespace
