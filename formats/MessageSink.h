// How importers and exporters report problems.
//
// A format never shows text. It reports numbered messages: the index of a
// text in its own message table, the line (and column) of the file where
// known, and at most one argument. The dispatch (Registry.h) hands the format
// a MessageSink that stamps every report with the format's registry index, so
// that the caller can print the log after the work is done.
//
// Usage inside a reader:
//
//   MessageReporter reporter(sink, kMessageCount);   // sink may be null
//   ...
//   reporter.report(kBadFace, lineNumber);            // at most 10 times each
//   reporter.reportText(kUnknownKeyword, line, 0, keywordText);
//   reporter.reportNumbers(kTooMany, 0, limit, found);
//   reporter.reportTextAndNumbers(kRecordsRead, line, elementName, read, declared);
//   sink->reportWideText(kCannotOpen, 0, 0, path);    // uncapped, direct
//
// Every report copies its text argument; the caller keeps ownership of what
// it passes. Reports never fail towards the format.
#pragma once

#include <cstdint>

struct MessageEntry;

class MessageSink {
public:
    // An entry whose argument is a copy of the zero-terminated UTF-16 text.
    virtual void reportWideText(std::uint16_t index, std::int32_t line, std::int32_t column, const char16_t* text,
                                std::int32_t kind = 0) = 0;
    // An entry whose argument is a copy of the zero-terminated byte text
    // (printed as Latin-1).
    virtual void reportText(std::uint16_t index, std::int32_t line, std::int32_t column, const char* text,
                            std::int32_t kind = 0) = 0;
    // An entry with two numbers for "%1" and "%2"; its column is 0.
    virtual void reportNumbers(std::uint16_t index, std::int32_t line, std::int32_t value1, std::int32_t value2,
                               std::int32_t kind = 0) = 0;
    // An entry whose argument is a copy of the zero-terminated byte text
    // for "%1" with two numbers for "%2" and "%3"; its column is 0.
    virtual void reportTextAndNumbers(std::uint16_t index, std::int32_t line, const char* text, std::int32_t value1,
                                      std::int32_t value2, std::int32_t kind = 0) = 0;
    // An entry without argument; its column is 0.
    virtual void report(std::uint16_t index, std::int32_t line, std::int32_t kind = 0) = 0;
    // True while the sink's log holds no entry.
    virtual bool isEmpty() const = 0;
    // Appends a blank entry (kind 0, id 0xFFFFFFFF, line and column 0, no
    // argument) and returns it for filling. Null only when memory ran out.
    virtual MessageEntry* appendEntry() = 0;

protected:
    ~MessageSink() = default;
};

// The at-most-10-reports rule. One reporter lives for one import or export;
// it counts the reports of every index of the format's message table and
// forwards a report to the sink only while that index's count is at most
// kReportLimit. Later reports are counted and dropped without trace.
// Without a sink nothing is counted and nothing reported.
class MessageReporter {
public:
    static constexpr std::uint32_t kReportLimit = 10;
    // Largest message table a reporter can count for.
    static constexpr std::uint16_t kMaxMessages = 64;

    // messageCount: entries in the format's table (at most kMaxMessages).
    MessageReporter(MessageSink* sink, std::uint16_t messageCount);

    // Sets every counter back to 0 (a new import with the same reporter).
    void reset();

    MessageSink* sink() const { return sink_; }
    // Reports of index so far (forwarded or not).
    std::uint32_t count(std::uint16_t index) const;

    // The five reports of MessageSink under the cap. Each returns true when
    // the report reached the sink.
    bool reportWideText(std::uint16_t index, std::int32_t line, std::int32_t column, const char16_t* text,
                        std::int32_t kind = 0);
    bool reportText(std::uint16_t index, std::int32_t line, std::int32_t column, const char* text,
                    std::int32_t kind = 0);
    bool reportNumbers(std::uint16_t index, std::int32_t line, std::int32_t value1, std::int32_t value2,
                       std::int32_t kind = 0);
    bool reportTextAndNumbers(std::uint16_t index, std::int32_t line, const char* text, std::int32_t value1,
                              std::int32_t value2, std::int32_t kind = 0);
    bool report(std::uint16_t index, std::int32_t line, std::int32_t kind = 0);

private:
    // Counts one report of index; true when it may be forwarded.
    bool admit(std::uint16_t index);

    MessageSink* sink_;
    std::uint16_t messageCount_;
    std::uint32_t counters_[kMaxMessages];
};
