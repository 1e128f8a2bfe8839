/*
 * Holds the state of one running operation behind a single lock: the operation writes step and
 * group fields, and a reader copies them with snapshot() and formats the copy without the lock.
 * Within a step the order is beginTask(), then format and maximum, then values, because
 * beginTask() clears what the later calls set. Abort runs the other way in two stages: a request
 * flag, then an aborted flag once the operation has really stopped.
 */
#include "runtime/ProgressRecord.h"

#include <cstdio>

ProgressRecord::ProgressRecord() { reset(); }

ProgressRecord::~ProgressRecord() = default;

void ProgressRecord::reset()
{
    taskText_ = nullptr;
    taskFormat_ = nullptr;
    value_ = 0;
    maximum_ = 0;
    stepTag_ = 0;
    groupText_ = nullptr;
    groupFormat_ = nullptr;
    groupIndex_ = 0;
    groupCount_ = 0;
    aborted_ = 0;
    abortRequested_ = 0;
    abortable_ = 0;
    stepsAbortable_ = 0;
    // lastRefresh_ keeps its old stamp, so elapsedSeconds() means nothing until the reader calls
    // setLastRefresh() again.
    taskStart_ = plat::ticks();
}

void ProgressRecord::beginTask(ProgressStepTag tag, const char* text)
{
    plat::Guard guard(lock_);
    taskStart_ = plat::ticks();
    stepTag_ = tag;
    taskText_ = text;
    // With no format and a zero maximum, stepLine() shows the plain text until both have been set
    // for the new step.
    taskFormat_ = nullptr;
    value_ = 0;
    maximum_ = 0;
    // Overwrites an earlier setAbortable(), so a per-step choice has to follow beginTask().
    abortable_ = stepsAbortable_;
}

void ProgressRecord::setTaskFormat(const char* format)
{
    plat::Guard guard(lock_);
    taskFormat_ = format;
}

void ProgressRecord::setMaximum(std::uint32_t n)
{
    plat::Guard guard(lock_);
    maximum_ = n;
}

void ProgressRecord::setValue(std::uint32_t i)
{
    bool hold = false;
    {
        plat::Guard guard(lock_);
        value_ = i;
        // Callers may report in strides, hence >= and not ==: armed at 100, values 0 and 4096 fire
        // at 4096. Zeroing the tag makes the trigger fire once.
        if (abortAtTag_ != 0 && stepTag_ == abortAtTag_ && i >= abortAtValue_) {
            abortRequested_ = 1;
            abortAtTag_ = 0;
        }
        // Both triggers can fire in one call; the request is then already set and the wait below
        // ends at once.
        if (holdAtTag_ != 0 && stepTag_ == holdAtTag_ && i >= holdAtValue_) {
            hold = true;
            holdAtTag_ = 0;
        }
    }
    // Outside the lock, so that the reader and the Abort button get to it.
    if (hold) {
        const std::int64_t start = plat::ticks();
        while (!abortRequested() && plat::secondsBetween(start, plat::ticks()) * 1000.0 < kHoldLimitMs)
            plat::sleepMs(5);
    }
}

void ProgressRecord::setAbortable(bool flag)
{
    plat::Guard guard(lock_);
    abortable_ = flag ? 1 : 0;
}

void ProgressRecord::setStepsAbortable(bool flag)
{
    plat::Guard guard(lock_);
    stepsAbortable_ = flag ? 1 : 0;
}

// Text, format, maximum and abortable stay as they are, so a second pass of a different length
// needs its own setMaximum().
void ProgressRecord::restartTask(ProgressStepTag tag)
{
    plat::Guard guard(lock_);
    taskStart_ = plat::ticks();
    stepTag_ = tag;
    value_ = 0;
}

void ProgressRecord::setGroupText(const char* text)
{
    plat::Guard guard(lock_);
    // A leftover format would win over the new text in groupLine() as soon as a count was set.
    groupFormat_ = nullptr;
    groupText_ = text;
    groupIndex_ = 0;
    groupCount_ = 0;
}

void ProgressRecord::setGroupFormat(const char* format)
{
    plat::Guard guard(lock_);
    groupFormat_ = format;
}

void ProgressRecord::setGroupCount(std::uint32_t n)
{
    plat::Guard guard(lock_);
    groupCount_ = n;
}

void ProgressRecord::setGroupIndex(std::uint32_t i)
{
    plat::Guard guard(lock_);
    groupIndex_ = i;
}

bool ProgressRecord::abortRequested() const
{
    plat::Guard guard(lock_);
    return abortRequested_ != 0;
}

void ProgressRecord::requestAbort()
{
    plat::Guard guard(lock_);
    abortRequested_ = 1;
}

void ProgressRecord::requestAbortAtForTesting(ProgressStepTag tag, std::uint32_t value)
{
    plat::Guard guard(lock_);
    abortAtTag_ = tag;
    abortAtValue_ = value;
}

void ProgressRecord::holdUntilAbortAtForTesting(ProgressStepTag tag, std::uint32_t value)
{
    plat::Guard guard(lock_);
    holdAtTag_ = tag;
    holdAtValue_ = value;
}

void ProgressRecord::markAborted()
{
    plat::Guard guard(lock_);
    aborted_ = 1;
}

bool ProgressRecord::aborted() const
{
    plat::Guard guard(lock_);
    return aborted_ != 0;
}

// Testing and marking under one lock keeps the two flags consistent for a reader. The request
// stays set, so later calls also return true until reset().
bool ProgressRecord::stopOnAbortRequest()
{
    plat::Guard guard(lock_);
    if (abortRequested_ == 0)
        return false;
    aborted_ = 1;
    return true;
}

void ProgressRecord::setLastRefresh(std::int64_t now)
{
    plat::Guard guard(lock_);
    lastRefresh_ = now;
}

ProgressRecord::Snapshot ProgressRecord::snapshot() const
{
    plat::Guard guard(lock_);
    Snapshot s;
    s.taskText = taskText_;
    s.taskFormat = taskFormat_;
    s.value = value_;
    s.maximum = maximum_;
    s.stepTag = stepTag_;
    s.taskStart = taskStart_;
    s.lastRefresh = lastRefresh_;
    s.groupText = groupText_;
    s.groupFormat = groupFormat_;
    s.groupIndex = groupIndex_;
    s.groupCount = groupCount_;
    s.aborted = aborted_ != 0;
    s.abortRequested = abortRequested_ != 0;
    s.abortable = abortable_ != 0;
    return s;
}

namespace {

std::size_t copyLine(const char* text, char* out, std::size_t outSize)
{
    if (outSize == 0)
        return 0;
    std::size_t n = 0;
    // Stops one short to leave room for the terminator: "abcdef" into 4 bytes gives "abc" and
    // returns 3.
    while (text[n] != 0 && n + 1 < outSize) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
    return n;
}

std::size_t clampWritten(int written, char* out, std::size_t outSize)
{
    if (outSize == 0)
        return 0;
    if (written < 0) {  // an encoding error: show nothing rather than garbage
        out[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, not what fitted: 40 wanted in a 32-byte buffer is
    // reported as 31.
    return std::size_t(written) < outSize ? std::size_t(written) : outSize - 1;
}

}  // namespace

// The formats are the program's own literals ("%s: %u of %u done", "Simplifying
// mesh %u of %u"), so passing them to snprintf is safe.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

std::size_t ProgressRecord::groupLine(const Snapshot& s, char* out, std::size_t outSize)
{
    if (s.groupFormat != nullptr && s.groupCount != 0) {
        // The format must take exactly two unsigned values, index first.
        return clampWritten(std::snprintf(out, outSize, s.groupFormat, s.groupIndex, s.groupCount), out, outSize);
    }
    return copyLine(s.groupText != nullptr ? s.groupText : "Processing...", out, outSize);
}

std::size_t ProgressRecord::stepLine(const Snapshot& s, char* out, std::size_t outSize)
{
    if (s.taskFormat != nullptr && s.maximum != 0) {
        // Passing null for %s is undefined, so a missing text becomes an empty one.
        const char* text = s.taskText != nullptr ? s.taskText : "";
        return clampWritten(std::snprintf(out, outSize, s.taskFormat, text, s.value, s.maximum), out, outSize);
    }
    return copyLine(s.taskText != nullptr ? s.taskText : "Initializing...", out, outSize);
}

#pragma GCC diagnostic pop

double ProgressRecord::elapsedSeconds(const Snapshot& s) { return plat::secondsBetween(s.taskStart, s.lastRefresh); }
