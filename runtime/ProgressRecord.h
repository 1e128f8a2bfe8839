// ProgressRecord: how a long operation on the worker thread tells the GUI
// what it is doing and how far it is, and how the GUI asks it to stop.
//
// The document holds exactly one; the engine, its meshes, the readers and
// writers hold a plain pointer to it, which may be null. Every field is
// guarded by the record's own lock (a leaf lock: nothing else is taken while
// it is held; code holding the engine lock may take it, never the reverse).
// The record stores pointers to static texts only and never copies them.
//
// Writers (null-tolerant through ProgressReporter):
//     ProgressReporter progress(record);                // record may be null
//     progress.setGroupFormat("Simplifying mesh %u of %u");
//     progress.setGroupCount(meshCount);
//     progress.setGroupIndex(0);
//     for (m...) {
//         progress.setGroupIndex(m + 1);
//         progress.beginTask(fourCharTag("MBVA"), "Analyzing boundaries");
//         progress.setTaskFormat("%s: %u of %u done");
//         progress.setMaximum(n);
//         for (i...) if ((i & 4095) == 0) progress.setValue(i);
//     }
// Several writes in one holding: ProgressRecord::Hold hold(*record);
//
// Reader (the progress dialog): snapshot() under the lock, then
// groupLine()/stepLine() apply the display rules.
#pragma once

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>

using ProgressStepTag = std::uint32_t;  // four-character code, see FourCharTag.h

class ProgressRecord {
public:
    // The lock initialised and every field in the reset state.
    ProgressRecord();
    ~ProgressRecord();
    ProgressRecord(const ProgressRecord&) = delete;
    ProgressRecord& operator=(const ProgressRecord&) = delete;

    // Clears every field (lastRefresh excepted) and stamps taskStart. Takes
    // no lock: the GUI thread calls it before posting a task, while no task
    // runs.
    void reset();

    // taskStart := now, stepTag := tag, taskText := text; format, value and
    // maximum cleared; abortable cleared unless steps are abortable (below).
    void beginTask(ProgressStepTag tag, const char* text);
    void setTaskFormat(const char* format);  // printf(format, taskText, value, maximum)
    void setMaximum(std::uint32_t n);        // 0: no counter
    void setValue(std::uint32_t i);
    void setAbortable(bool flag);
    // While on, every step beginTask begins is abortable: an operation that
    // runs passes whose steps it does not write itself (the preparation of
    // the hierarchy build) lets the user ask for an abort during them and
    // honours it at its next point where stopping leaves the model sound.
    // Off again after reset().
    void setStepsAbortable(bool flag);
    // A second counted step under the same text: taskStart, stepTag, value 0.
    void restartTask(ProgressStepTag tag);

    // groupText := text; format, index and count cleared.
    void setGroupText(const char* text);
    void setGroupFormat(const char* format);  // printf(format, groupIndex, groupCount)
    void setGroupCount(std::uint32_t n);
    void setGroupIndex(std::uint32_t i);

    bool abortRequested() const;
    void requestAbort();  // GUI: the user pressed Abort
    // For tests of operations that stop on request: the first setValue(v)
    // with v >= value during a step tagged tag requests the abort, exactly
    // where a press of Abort could land, without depending on when another
    // thread gets to run. A tag of 0 cancels it; reset() keeps it.
    void requestAbortAtForTesting(ProgressStepTag tag, std::uint32_t value);
    // For tests that press Abort in a chosen step: the first setValue(v) with
    // v >= value during a step tagged tag returns only once an abort is
    // requested (or after kHoldLimitMs), so the operation stands in that step
    // while the test finds the progress dialog and presses its button. A tag
    // of 0 cancels it; reset() keeps it.
    void holdUntilAbortAtForTesting(ProgressStepTag tag, std::uint32_t value);
    static constexpr int kHoldLimitMs = 120000;
    void markAborted();  // operation: stopped early on request
    bool aborted() const;
    // Operation, at a point where it can stop: true when an abort is
    // requested, and then marks the record aborted (one holding of the lock).
    bool stopOnAbortRequest();

    // The reader's own refresh stamp (performance-counter ticks).
    void setLastRefresh(std::int64_t now);

    // Every field, read in one holding of the lock.
    struct Snapshot {
        const char* taskText = nullptr;
        const char* taskFormat = nullptr;
        std::uint32_t value = 0;
        std::uint32_t maximum = 0;
        ProgressStepTag stepTag = 0;
        std::int64_t taskStart = 0;
        std::int64_t lastRefresh = 0;
        const char* groupText = nullptr;
        const char* groupFormat = nullptr;
        std::uint32_t groupIndex = 0;
        std::uint32_t groupCount = 0;
        bool aborted = false;
        bool abortRequested = false;
        bool abortable = false;
    };
    Snapshot snapshot() const;

    // Holds the record's lock for several writes (the lock is recursive).
    class Hold {
    public:
        explicit Hold(const ProgressRecord& record) : lock_(record.lock_) { lock_.enter(); }
        ~Hold() { lock_.leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        plat::CriticalSection& lock_;
    };

    // Display rules. Group line: the group format filled with index and count
    // when the format is set and the count is not 0; else groupText; else
    // "Processing...". Step line: the task format filled with text, value and
    // maximum when the format is set and maximum is not 0; else taskText; else
    // "Initializing...". Both write a NUL-terminated line (truncated to fit)
    // and return its length.
    static std::size_t groupLine(const Snapshot& s, char* out, std::size_t outSize);
    static std::size_t stepLine(const Snapshot& s, char* out, std::size_t outSize);
    // Elapsed seconds of the step: (lastRefresh - taskStart) / tick frequency.
    static double elapsedSeconds(const Snapshot& s);

private:
    mutable plat::CriticalSection lock_;
    const char* taskText_ = nullptr;
    const char* taskFormat_ = nullptr;
    std::uint32_t value_ = 0;
    std::uint32_t maximum_ = 0;
    ProgressStepTag stepTag_ = 0;
    std::int64_t taskStart_ = 0;
    std::int64_t lastRefresh_ = 0;
    const char* groupText_ = nullptr;
    const char* groupFormat_ = nullptr;
    std::uint32_t groupIndex_ = 0;
    std::uint32_t groupCount_ = 0;
    std::uint8_t aborted_ = 0;
    std::uint8_t abortRequested_ = 0;
    std::uint8_t abortable_ = 0;
    std::uint8_t stepsAbortable_ = 0;
    ProgressStepTag abortAtTag_ = 0;  // requestAbortAtForTesting
    std::uint32_t abortAtValue_ = 0;
    ProgressStepTag holdAtTag_ = 0;  // holdUntilAbortAtForTesting
    std::uint32_t holdAtValue_ = 0;
};

// A possibly null ProgressRecord pointer with the writer operations: with a
// null record every call does nothing and the queries answer false.
class ProgressReporter {
public:
    explicit ProgressReporter(ProgressRecord* record = nullptr) : record_(record) {}
    ProgressRecord* record() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

    void beginTask(ProgressStepTag tag, const char* text) const
    {
        if (record_)
            record_->beginTask(tag, text);
    }
    void setTaskFormat(const char* format) const
    {
        if (record_)
            record_->setTaskFormat(format);
    }
    void setMaximum(std::uint32_t n) const
    {
        if (record_)
            record_->setMaximum(n);
    }
    void setValue(std::uint32_t i) const
    {
        if (record_)
            record_->setValue(i);
    }
    void setAbortable(bool flag) const
    {
        if (record_)
            record_->setAbortable(flag);
    }
    void restartTask(ProgressStepTag tag) const
    {
        if (record_)
            record_->restartTask(tag);
    }
    void setGroupText(const char* text) const
    {
        if (record_)
            record_->setGroupText(text);
    }
    void setGroupFormat(const char* format) const
    {
        if (record_)
            record_->setGroupFormat(format);
    }
    void setGroupCount(std::uint32_t n) const
    {
        if (record_)
            record_->setGroupCount(n);
    }
    void setGroupIndex(std::uint32_t i) const
    {
        if (record_)
            record_->setGroupIndex(i);
    }
    bool abortRequested() const { return record_ && record_->abortRequested(); }
    void markAborted() const
    {
        if (record_)
            record_->markAborted();
    }
    bool aborted() const { return record_ && record_->aborted(); }
    bool stopOnAbortRequest() const { return record_ && record_->stopOnAbortRequest(); }

private:
    ProgressRecord* record_;
};
