// The progress record: field protocol, display rules and its lock.
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Gives the group line a reader would show. The static formatter works on the snapshot, a copy, so
// the record itself is not consulted while the text is built, and returning std::string makes
// EXPECT_EQ compare contents instead of pointers.
std::string group(const ProgressRecord& r)
{
    char line[128];
    ProgressRecord::groupLine(r.snapshot(), line, sizeof line);
    return line;
}

std::string step(const ProgressRecord& r)
{
    char line[128];
    ProgressRecord::stepLine(r.snapshot(), line, sizeof line);
    return line;
}

TEST(ProgressRecord, DisplayRulesFallBackInOrder)
{
    ProgressRecord r;
    // A fresh record has no text, format or count, so both lines come from the fixed fallback
    // texts.
    EXPECT_EQ(group(r), "Processing...");
    EXPECT_EQ(step(r), "Initializing...");

    r.setGroupFormat("Simplifying mesh %u of %u");
    EXPECT_EQ(group(r), "Processing...") << "a format without a count is not used";
    // Setting the text also drops the format given before it, which is why the same format is set
    // again below. A writer has to give the text first, then format, count and index.
    r.setGroupText("Building hierarchy...");
    EXPECT_EQ(group(r), "Building hierarchy...");
    r.setGroupFormat("Simplifying mesh %u of %u");
    EXPECT_EQ(group(r), "Building hierarchy...") << "count 0: the text shows";
    // The count decides between text and format: at 0 the text showed, and with 7 the format is
    // filled with index 3, then count 7.
    r.setGroupCount(7);
    r.setGroupIndex(3);
    EXPECT_EQ(group(r), "Simplifying mesh 3 of 7") << "the format wins while the count is not 0";

    r.beginTask(fourCharTag("MBVA"), "Analyzing boundaries");
    EXPECT_EQ(step(r), "Analyzing boundaries");
    r.setTaskFormat("%s: %u of %u done");
    EXPECT_EQ(step(r), "Analyzing boundaries") << "maximum 0: the text alone, busy bar";
    // beginTask left the maximum at 0, which kept the format unused. With 500 set, the format
    // receives the task text, the value and the maximum in that order, so a task format must take
    // one string and two unsigned numbers.
    r.setMaximum(500);
    r.setValue(128);
    EXPECT_EQ(step(r), "Analyzing boundaries: 128 of 500 done");
    r.setTaskFormat("%s: %u kB of %u kB done");
    EXPECT_EQ(step(r), "Analyzing boundaries: 128 kB of 500 kB done");

    char tiny[8];
    // The result counts the characters written, without the terminator: 8 bytes hold 7 characters
    // and the NUL, although the full line is longer.
    EXPECT_EQ(ProgressRecord::stepLine(r.snapshot(), tiny, sizeof tiny), 7u);
    EXPECT_STREQ(tiny, "Analyzi") << "a short buffer gets a truncated, terminated line";
}

TEST(ProgressRecord, TaskAndGroupCallsSetExactlyTheirFields)
{
    ProgressRecord r;
    r.beginTask(fourCharTag("ABCD"), "first");
    r.setTaskFormat("%s: %u of %u done");
    r.setMaximum(10);
    r.setValue(4);
    r.setAbortable(true);
    ProgressRecord::Snapshot s = r.snapshot();
    // The first character goes into the highest byte: 'A' is 0x41 and 'D', the last, is 0x44 in
    // the lowest. The tag therefore reads left to right in hexadecimal.
    EXPECT_EQ(s.stepTag, 0x41424344u);
    EXPECT_TRUE(s.abortable);

    // restartTask changes the tag and puts the value back from 4 to 0, for a step that repeats
    // under the same text and scale.
    r.restartTask(fourCharTag("EFGH"));
    s = r.snapshot();
    EXPECT_EQ(s.stepTag, fourCharTag("EFGH"));
    EXPECT_EQ(s.value, 0u);
    EXPECT_STREQ(s.taskText, "first") << "restart keeps text, format and maximum";
    EXPECT_NE(s.taskFormat, nullptr);
    EXPECT_EQ(s.maximum, 10u);

    // beginTask, unlike restartTask, wipes what the previous step left. Without that, the new step
    // would start out showing the old format and the old maximum of 10.
    r.beginTask(fourCharTag("IJ"), "second");
    s = r.snapshot();
    EXPECT_EQ(s.taskFormat, nullptr);
    EXPECT_EQ(s.maximum, 0u);
    EXPECT_EQ(s.value, 0u);
    EXPECT_FALSE(s.abortable) << "a new step is not abortable until it says so";

    r.setGroupFormat("Preparing mesh %u of %u");
    r.setGroupCount(3);
    r.setGroupIndex(2);
    // A new group text starts a new group: the format, the count of 3 and the index of 2 are
    // cleared, so numbers of the previous group cannot show under the new text.
    r.setGroupText("Reading");
    s = r.snapshot();
    EXPECT_EQ(s.groupFormat, nullptr);
    EXPECT_EQ(s.groupCount, 0u);
    EXPECT_EQ(s.groupIndex, 0u);
    EXPECT_STREQ(s.groupText, "Reading");
}

TEST(ProgressRecord, ResetClearsTheAbortState)
{
    ProgressRecord r;
    EXPECT_FALSE(r.abortRequested());
    r.requestAbort();
    EXPECT_TRUE(r.abortRequested());
    r.markAborted();
    EXPECT_TRUE(r.aborted());
    // The stamp belongs to the side that displays the record, so it gets a recognisable value here
    // to prove that reset passes it by while it clears the request, the mark and the task fields.
    r.setLastRefresh(12345);
    r.reset();
    EXPECT_FALSE(r.abortRequested());
    EXPECT_FALSE(r.aborted());
    const ProgressRecord::Snapshot s = r.snapshot();
    EXPECT_EQ(s.lastRefresh, 12345) << "reset leaves the reader's stamp";
    EXPECT_EQ(s.taskText, nullptr);
    EXPECT_EQ(s.stepTag, 0u);
}

TEST(ProgressRecord, StopOnAbortRequestMarksTheRecordOnlyWhenAsked)
{
    ProgressRecord r;
    EXPECT_FALSE(r.stopOnAbortRequest());
    EXPECT_FALSE(r.aborted()) << "no request: nothing marked";
    r.requestAbort();
    EXPECT_FALSE(r.aborted()) << "the request alone marks nothing";
    // This call does two things: it answers whether an abort was requested and, if so, sets the
    // separate aborted mark. A writer can thus poll and acknowledge in one step, while
    // requestAbort alone tells that nobody has stopped yet.
    EXPECT_TRUE(r.stopOnAbortRequest());
    EXPECT_TRUE(r.aborted());
    EXPECT_TRUE(r.abortRequested()) << "the request stays";
    EXPECT_TRUE(r.stopOnAbortRequest()) << "every later call answers true";

    // A reporter without a record answers false, so code that polls it simply runs to its end.
    // With a record, the reporter passes the request and the mark through to that record.
    ProgressReporter none;
    EXPECT_FALSE(none.stopOnAbortRequest());
    ProgressRecord other;
    ProgressReporter some(&other);
    EXPECT_FALSE(some.stopOnAbortRequest());
    EXPECT_FALSE(other.aborted());
    other.requestAbort();
    EXPECT_TRUE(some.stopOnAbortRequest());
    EXPECT_TRUE(other.aborted());
}

TEST(ProgressRecord, ANullRecordReportsNothing)
{
    ProgressReporter none;
    EXPECT_FALSE(none);
    // These calls have no record to write to and must do nothing. Worker code can therefore report
    // unconditionally, without testing the reporter first.
    none.beginTask(1, "x");
    none.setValue(3);
    none.setGroupText("y");
    none.markAborted();
    EXPECT_FALSE(none.abortRequested());
    EXPECT_FALSE(none.aborted());

    ProgressRecord r;
    ProgressReporter some(&r);
    some.setGroupText("Welding");
    // The group text is set before the step begins and still shows at the end, so beginTask leaves
    // the group fields alone.
    some.beginTask(2, "step");
    some.setTaskFormat("%s: %u of %u done");
    some.setMaximum(4);
    some.setValue(4);
    EXPECT_EQ(step(r), "step: 4 of 4 done");
    EXPECT_EQ(group(r), "Welding");
}

// A writer updates value and maximum together inside one holding of the lock
// while a reader takes snapshots: the reader must never see them apart. The
// writer starts after the reader's first snapshot and waits halfway until the
// reader has seen that point, so reads fall among the writes however the
// threads are scheduled.
struct Shared {
    ProgressRecord record;
    // Ends the reader's loop; the writer sets it after its last update.
    std::atomic<bool> stop{false};
    // Counts snapshots in which value and maximum differ; a single one means that the lock failed
    // to keep the pair together.
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    // The value of the latest snapshot, by which the writer knows how far the reader has got.
    std::atomic<std::uint32_t> lastSeen{0};
};

constexpr std::uint32_t kWrites = 200000;

void writer(void* arg)
{
    auto* shared = static_cast<Shared*>(arg);
    while (shared->reads.load() == 0)
        std::this_thread::yield();
    for (std::uint32_t i = 1; i <= kWrites; ++i) {
        // At i = 100001 the record holds 100000 and the writer pauses, so the reader's next
        // snapshot satisfies the condition. The wait has to come before the Hold below: waiting
        // with the lock held would keep the reader from taking the snapshot that ends the wait.
        if (i == kWrites / 2 + 1)
            while (shared->lastSeen.load() < kWrites / 2)
                std::this_thread::yield();
        // The hold spans both setters and ends with the iteration. Without it a snapshot could
        // fall between them and see, for example, maximum 8 with value 7.
        ProgressRecord::Hold hold(shared->record);
        shared->record.setMaximum(i);
        shared->record.setValue(i);
    }
    shared->stop = true;
}

void reader(void* arg)
{
    auto* shared = static_cast<Shared*>(arg);
    while (!shared->stop) {
        const ProgressRecord::Snapshot s = shared->record.snapshot();
        if (s.value != s.maximum)
            ++shared->torn;
        shared->lastSeen = s.value;
        ++shared->reads;
        // The abort request is made once, from the reading thread in the middle of the writes. The
        // writer does not look at it, so the final value is still kWrites.
        if (s.maximum > 1000 && s.value == s.maximum && !shared->record.abortRequested()) {
            shared->record.requestAbort();
        }
    }
}

TEST(ProgressRecord, ALockedWriterAndAReaderOnTwoThreads)
{
    Shared shared;
    plat::Thread w, r;
    ASSERT_TRUE(w.createSuspended(writer, &shared));
    ASSERT_TRUE(r.createSuspended(reader, &shared));
    r.resume();
    w.resume();
    // The writer is joined first because the reader leaves its loop only after the writer has set
    // stop.
    w.join();
    r.join();
    EXPECT_EQ(shared.torn.load(), 0);
    EXPECT_GT(shared.reads.load(), 0);
    const ProgressRecord::Snapshot s = shared.record.snapshot();
    EXPECT_EQ(s.value, kWrites);
    EXPECT_EQ(s.maximum, kWrites);
}

// While steps are abortable, every step begun starts abortable, a step
// whose writer cannot say so itself included; off again, or after reset,
// a new step waits for setAbortable as before.
TEST(ProgressRecord, StepsBegunWhileStepsAreAbortableStartAbortable)
{
    ProgressRecord r;
    r.setStepsAbortable(true);
    r.beginTask(fourCharTag("MVC1"), "Validating topology of vertices");
    EXPECT_TRUE(r.snapshot().abortable);
    // setAbortable touches the current step alone. The setting made by setStepsAbortable stays on,
    // so the next beginTask starts abortable again.
    r.setAbortable(false);
    EXPECT_FALSE(r.snapshot().abortable) << "the step itself may still say no";
    r.beginTask(fourCharTag("MVC2"), "next");
    EXPECT_TRUE(r.snapshot().abortable);
    r.setStepsAbortable(false);
    r.beginTask(fourCharTag("MVC3"), "after");
    EXPECT_FALSE(r.snapshot().abortable);
    r.setStepsAbortable(true);
    // reset also turns the setting off; otherwise a later run would inherit abortable steps from
    // an earlier one.
    r.reset();
    r.beginTask(fourCharTag("MVC4"), "after reset");
    EXPECT_FALSE(r.snapshot().abortable);
}

// The test hold: the writer's setValue in the chosen step returns only once
// an abort is requested; other steps and lower values pass.
struct HeldWriter {
    ProgressRecord record;
    // Tells the main thread where the writer stands: 1 before the held call, 2 once that call has
    // returned.
    std::atomic<int> passed{0};
};

void heldWriter(void* arg)
{
    auto* w = static_cast<HeldWriter*>(arg);
    w->record.beginTask(fourCharTag("SmA1"), "other step");
    // This passes because the tag is not the chosen one; the 0 written in the second step passes
    // because it is below the chosen value. Both conditions of the hold are thus tried before the
    // call that must block.
    w->record.setValue(4096);
    w->record.beginTask(fourCharTag("SmA2"), "held step");
    w->record.setValue(0);
    w->passed = 1;
    w->record.setValue(32768);  // held here
    w->passed = 2;
}

TEST(ProgressRecord, AHeldValueWaitsForTheAbortRequest)
{
    HeldWriter w;
    // The hold has to be armed before the thread runs, or the writer could pass 32768 unhindered.
    w.record.holdUntilAbortAtForTesting(fourCharTag("SmA2"), 32768);
    plat::Thread t;
    ASSERT_TRUE(t.createSuspended(heldWriter, &w));
    t.resume();
    // The writer stands in setValue(32768): the value is written, the call
    // does not return.
    const std::int64_t start = plat::ticks();
    // The snapshot must succeed while the writer is held, so waiting writers may not block
    // readers. The limit of 60 seconds turns a value that is never written into a failed assertion
    // instead of an endless loop.
    while (w.record.snapshot().value != 32768 && plat::secondsBetween(start, plat::ticks()) < 60.0)
        std::this_thread::yield();
    ASSERT_EQ(w.record.snapshot().value, 32768u);
    EXPECT_EQ(w.passed.load(), 1);
    w.record.requestAbort();
    // The join returns only if the request released the held call.
    t.join();
    EXPECT_EQ(w.passed.load(), 2);
}

TEST(ProgressRecord, ElapsedTimeOfTheStep)
{
    ProgressRecord r;
    r.beginTask(1, "t");
    ProgressRecord::Snapshot s = r.snapshot();
    // Elapsed time is the distance from the step's start to the last refresh, not to the present,
    // so the result is exact. The stamp lies one and a half times the ticks of a second after the
    // start, which gives 1.5.
    r.setLastRefresh(s.taskStart + plat::tickFrequency() * 3 / 2);
    EXPECT_DOUBLE_EQ(ProgressRecord::elapsedSeconds(r.snapshot()), 1.5);
}

}  // namespace
