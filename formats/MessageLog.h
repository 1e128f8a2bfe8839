// The numbered messages of one import or export.
//
// A MessageLog belongs to the caller's ImportContext or ExportContext
// (Registry.h). The format reports into it through a MessageSink
// (MessageSink.h), which stamps every entry with the format's registry index:
//
//   id = registryIndex << 16 | message index
//
// After the call the caller walks the entries in reporting order:
//
//   for (const MessageEntry* e = log.first(); e; e = log.next(e)) {
//       RefString line;
//       describeEntry(*e, LogOrigin::Import, line);   // "obj Importer error: line 7: ..."
//   }
//
// Entries own their argument; arguments own a copy of their text. Entries
// and arguments come from fixed-block pools of their own. A log is used by
// one thread at a time; nothing here locks.
#pragma once

#include "formats/MessageSink.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <cstddef>
#include <cstdint>

// The argument of an entry: two numbers, a narrow text, a wide text, or a
// narrow text with two numbers.
class MessageArgument {
public:
    enum Kind : std::int32_t { kNumberPair = 0, kText = 1, kWideText = 2, kTextAndNumbers = 3 };
    virtual Kind kind() const = 0;
    virtual ~MessageArgument() = default;
};

// Two numbers for "%1" and "%2" (a count and a limit, for example).
class NumberPairArgument final : public MessageArgument {
    QV_POOLED_OBJECT(NumberPairArgument)

    NumberPairArgument(std::int32_t v1, std::int32_t v2) : value1(v1), value2(v2) {}
    Kind kind() const override { return kNumberPair; }
    std::int32_t value1;
    std::int32_t value2;
};

// A copy of a byte text read from the file (printed as UTF-8, each byte
// outside well-formed UTF-8 as Latin-1).
class TextArgument final : public MessageArgument {
    QV_POOLED_OBJECT(TextArgument)

    Kind kind() const override { return kText; }
    RefString text;
};

// A copy of a UTF-16 text (file paths).
class WideTextArgument final : public MessageArgument {
    QV_POOLED_OBJECT(WideTextArgument)

    Kind kind() const override { return kWideText; }
    WideRefString text;
};

// A byte text from the file for "%1" and two numbers for "%2" and "%3" (an
// element's name, the records read and the records declared).
class TextAndNumbersArgument final : public MessageArgument {
    QV_POOLED_OBJECT(TextAndNumbersArgument)

    Kind kind() const override { return kTextAndNumbers; }
    RefString text;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
};

struct MessageLink {
    MessageLink* next;
    MessageLink* prev;
};

struct MessageEntry : MessageLink {
    QV_POOLED_OBJECT(MessageEntry)

    static constexpr std::uint32_t kUnfilledId = 0xFFFFFFFFu;

    std::int32_t kind = 0;                // category chosen by the reporting code
    std::uint32_t id = kUnfilledId;       // registry index << 16 | message index
    std::int32_t line = 0;                // 0: no line
    std::int32_t column = 0;              // 0: no column (never printed)
    MessageArgument* argument = nullptr;  // owned

    std::uint16_t registryIndex() const { return std::uint16_t(id >> 16); }
    std::uint16_t messageIndex() const { return std::uint16_t(id & 0xFFFF); }

    MessageEntry() { next = prev = nullptr; }
    ~MessageEntry() { delete argument; }
    MessageEntry(const MessageEntry&) = delete;
    MessageEntry& operator=(const MessageEntry&) = delete;
};

// A circular doubly linked list of entries with its head inside the log.
class MessageLog {
public:
    MessageLog();
    ~MessageLog() { clear(); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    bool isEmpty() const { return head_.next == &head_; }
    // First entry, or null for an empty log.
    const MessageEntry* first() const;
    // Entry after e, or null after the last one.
    const MessageEntry* next(const MessageEntry* e) const;
    std::size_t size() const;

    // Appends a blank entry (kind 0, id kUnfilledId, no argument) and returns
    // it; null when no memory is left.
    MessageEntry* append();
    // Destroys every entry with its argument.
    void clear();
    // Moves every entry, in order, to the end of parent's list. Nothing when
    // there is no parent.
    void handToParent();

    // The log that receives the entries when the owning context ends.
    MessageLog* parent = nullptr;

private:
    MessageLink head_;
};

// The one MessageSink implementation: made on the stack by the dispatch for
// one format call.
class MessageLogSink final : public MessageSink {
public:
    MessageLogSink(MessageLog& log, std::uint16_t registryIndex) : log_(log), registryIndex_(registryIndex) {}

    void reportWideText(std::uint16_t index, std::int32_t line, std::int32_t column, const char16_t* text,
                        std::int32_t kind = 0) override;
    void reportText(std::uint16_t index, std::int32_t line, std::int32_t column, const char* text,
                    std::int32_t kind = 0) override;
    void reportNumbers(std::uint16_t index, std::int32_t line, std::int32_t value1, std::int32_t value2,
                       std::int32_t kind = 0) override;
    void reportTextAndNumbers(std::uint16_t index, std::int32_t line, const char* text, std::int32_t value1,
                              std::int32_t value2, std::int32_t kind = 0) override;
    void report(std::uint16_t index, std::int32_t line, std::int32_t kind = 0) override;
    bool isEmpty() const override { return log_.isEmpty(); }
    MessageEntry* appendEntry() override { return log_.append(); }

    MessageLog& log() const { return log_; }
    std::uint16_t registryIndex() const { return registryIndex_; }
    void setRegistryIndex(std::uint16_t index) { registryIndex_ = index; }

private:
    // Appends an entry with the stamped id; null when memory ran out.
    MessageEntry* appendStamped(std::uint16_t index, std::int32_t line, std::int32_t column, std::int32_t kind);

    MessageLog& log_;
    std::uint16_t registryIndex_;
};

// Which registry's lookups turn a log's ids into text.
enum class LogOrigin { Import, Export };

// Appends to out (UTF-8) the template with "%1", "%2" and "%3" filled from
// the argument: numbers in decimal, a text argument's bytes as UTF-8 (a byte
// outside well-formed UTF-8 as Latin-1), a wide
// text as UTF-16 (unpaired surrogates show as U+FFFD). Placeholders the
// argument does not fill stay as they are; text inserted from an argument is
// never scanned for placeholders again.
void fillMessageTemplate(const char* templateText, const MessageArgument* argument, RefString& out);

// Appends the printed form of an entry to out: "<ext> Importer error: line
// <n>: <text>", without the line part when line is 0 (the same prefix serves
// export logs). The column is never printed.
void describeEntry(const MessageEntry& entry, LogOrigin origin, RefString& out);
