/*
 * Keeps the messages of an import or export in a circular doubly linked list and turns them into
 * text. MessageLogSink first links an entry stamped with its registry index, then attaches an
 * argument holding copies of the reported values, so a shortage of memory can leave an entry
 * without argument. For printing, describeEntry looks up the template by the entry's id, and
 * fillMessageTemplate copies it while putPlaceholder supplies the values. Output is appended to
 * the caller's string, which is not cleared first.
 */
#include "formats/MessageLog.h"

#include "formats/Registry.h"
#include "runtime/Utf.h"

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// MessageLog

MessageLog::MessageLog() { head_.next = head_.prev = &head_; }

const MessageEntry* MessageLog::first() const
{
    // The head is a bare MessageLink, not a MessageEntry, so the cast is valid only once the list
    // is known to hold an entry.
    return isEmpty() ? nullptr : static_cast<const MessageEntry*>(head_.next);
}

const MessageEntry* MessageLog::next(const MessageEntry* e) const
{
    // Meeting the head again marks the end of the ring; e must still be linked in this log.
    return e->next == &head_ ? nullptr : static_cast<const MessageEntry*>(e->next);
}

// Walks the whole ring, so isEmpty() is the cheaper test for having any message.
std::size_t MessageLog::size() const
{
    std::size_t n = 0;
    for (const MessageLink* l = head_.next; l != &head_; l = l->next)
        ++n;
    return n;
}

MessageEntry* MessageLog::append()
{
    auto* entry = new MessageEntry();
    if (entry == nullptr)
        return nullptr;
    // The old tail is reached through head_.prev, so that link is overwritten last. In an empty
    // log it points to the head itself, and the same four writes make the entry both first and
    // last.
    entry->prev = head_.prev;
    entry->next = &head_;
    head_.prev->next = entry;
    head_.prev = entry;
    return entry;
}

void MessageLog::clear()
{
    MessageLink* l = head_.next;
    while (l != &head_) {
        // The successor is read first because the delete destroys the link together with the entry
        // and its argument.
        MessageLink* following = l->next;
        delete static_cast<MessageEntry*>(l);
        l = following;
    }
    head_.next = head_.prev = &head_;
}

void MessageLog::handToParent()
{
    // An empty log has to stop here: its head_.next is its own head, and the splice would tie that
    // head into the parent's ring.
    if (parent == nullptr || isEmpty())
        return;
    // Splice the whole chain after the parent's last entry; order is kept.
    MessageLink* firstLink = head_.next;
    MessageLink* lastLink = head_.prev;
    MessageLink& parentHead = parent->head_;
    firstLink->prev = parentHead.prev;
    parentHead.prev->next = firstLink;
    lastLink->next = &parentHead;
    parentHead.prev = lastLink;
    // The entries now belong to the parent; without this reset the destructor of this log would
    // delete them as well.
    head_.next = head_.prev = &head_;
}

// ---------------------------------------------------------------------------
// MessageLogSink

MessageEntry* MessageLogSink::appendStamped(std::uint16_t index, std::int32_t line, std::int32_t column,
                                            std::int32_t kind)
{
    MessageEntry* entry = log_.append();
    if (entry == nullptr)
        return nullptr;  // out of memory: the report is lost
    entry->kind = kind;
    // Registry index 2 with message index 5 gives 0x00020005, which registryIndex() and
    // messageIndex() split again.
    entry->id = (std::uint32_t(registryIndex_) << 16) | index;
    entry->line = line;
    entry->column = column;
    return entry;
}

void MessageLogSink::reportWideText(std::uint16_t index, std::int32_t line, std::int32_t column, const char16_t* text,
                                    std::int32_t kind)
{
    MessageEntry* entry = appendStamped(index, line, column, kind);
    if (entry == nullptr)
        return;
    auto* argument = new WideTextArgument();
    // The entry is already in the log, so it stays there without an argument and its placeholders
    // print unfilled.
    if (argument == nullptr)
        return;
    // Out of memory leaves the copy empty; the entry still tells what went wrong.
    if (text != nullptr)
        (void)argument->text.fromUtf16(text);
    entry->argument = argument;
}

void MessageLogSink::reportText(std::uint16_t index, std::int32_t line, std::int32_t column, const char* text,
                                std::int32_t kind)
{
    MessageEntry* entry = appendStamped(index, line, column, kind);
    if (entry == nullptr)
        return;
    auto* argument = new TextArgument();
    if (argument == nullptr)
        return;
    if (text != nullptr)
        (void)argument->text.fromCString(text);
    entry->argument = argument;
}

void MessageLogSink::reportNumbers(std::uint16_t index, std::int32_t line, std::int32_t value1, std::int32_t value2,
                                   std::int32_t kind)
{
    MessageEntry* entry = appendStamped(index, line, 0, kind);
    if (entry == nullptr)
        return;
    entry->argument = new NumberPairArgument(value1, value2);
}

void MessageLogSink::reportTextAndNumbers(std::uint16_t index, std::int32_t line, const char* text, std::int32_t value1,
                                          std::int32_t value2, std::int32_t kind)
{
    MessageEntry* entry = appendStamped(index, line, 0, kind);
    if (entry == nullptr)
        return;
    auto* argument = new TextAndNumbersArgument();
    if (argument == nullptr)
        return;
    if (text != nullptr)
        (void)argument->text.fromCString(text);
    argument->value1 = value1;
    argument->value2 = value2;
    entry->argument = argument;
}

void MessageLogSink::report(std::uint16_t index, std::int32_t line, std::int32_t kind)
{
    appendStamped(index, line, 0, kind);
}

// ---------------------------------------------------------------------------
// Printing

namespace {

// Appending to the caller's string can only fail when memory runs out; the
// printed text is then cut short, which is all that can be done.
void put(RefString& out, const char* bytes, std::size_t n) { (void)out.append(bytes, std::uint32_t(n)); }

void putCString(RefString& out, const char* text) { put(out, text, std::strlen(text)); }

void putDecimal(RefString& out, std::int32_t value)
{
    // The longest value, -2147483648, takes 11 characters and a terminator, so the result is never
    // cut.
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", int(value));
    put(out, digits, std::size_t(n));
}

void putFileText(RefString& out, const RefString& text)
{
    const char* p = text.data();
    const char* const end = p + text.length();
    while (p < end) {
        char encoded[4];
        // The decoding call has to move p forward, as the loop has no other step. The bytes are in
        // encoded before put runs, since put receives only its address.
        put(out, encoded, utf::encodeCodePoint(utf::nextCodePointOfFileText(p, end), encoded));
    }
}

void putUtf16(RefString& out, const WideRefString& text)
{
    const char16_t* p = text.data();
    const char16_t* end = p + text.length();
    while (p < end) {
        char encoded[4];
        put(out, encoded, utf::encodeCodePoint(utf::nextCodePointLenient(p, end), encoded));
    }
}

// Writes the value that fills placeholder n (1 to 3); false when the
// argument has none for it.
bool putPlaceholder(RefString& out, int n, const MessageArgument* argument)
{
    if (argument == nullptr)
        return false;
    switch (argument->kind()) {
    case MessageArgument::kNumberPair: {
        // A pair fills just "%1" and "%2"; returning false lets the caller keep "%3" as written.
        if (n == 3)
            return false;
        const auto* numbers = static_cast<const NumberPairArgument*>(argument);
        putDecimal(out, n == 1 ? numbers->value1 : numbers->value2);
        return true;
    }
    case MessageArgument::kText:
        if (n != 1)
            return false;
        putFileText(out, static_cast<const TextArgument*>(argument)->text);
        return true;
    case MessageArgument::kWideText:
        if (n != 1)
            return false;
        putUtf16(out, static_cast<const WideTextArgument*>(argument)->text);
        return true;
    case MessageArgument::kTextAndNumbers: {
        const auto* mixed = static_cast<const TextAndNumbersArgument*>(argument);
        // The text takes "%1", so the numbers move up by one compared with a number pair: value1
        // fills "%2" and value2 fills "%3".
        if (n == 1)
            putFileText(out, mixed->text);
        else
            putDecimal(out, n == 2 ? mixed->value1 : mixed->value2);
        return true;
    }
    }
    return false;
}

}  // namespace

void fillMessageTemplate(const char* templateText, const MessageArgument* argument, RefString& out)
{
    // One pass over the template: the inserted text is never looked at again,
    // so a file name containing "%2" prints as it is.
    const char* runStart = templateText;
    const char* p = templateText;
    while (*p != 0) {
        // A digit after the placeholder rules it out, so "%12" is copied as plain text. The tests
        // run left to right and stop at the terminator, so p[2] is read only when p[1] is a digit.
        const bool marker = p[0] == '%' && p[1] >= '1' && p[1] <= '3' && !(p[2] >= '0' && p[2] <= '9');
        if (!marker) {
            ++p;
            continue;
        }
        // Plain text since the last placeholder goes out in one piece. For "%1 of %2" with 3 and 7
        // the runs are "", " of " and "", giving "3 of 7".
        put(out, runStart, std::size_t(p - runStart));
        if (!putPlaceholder(out, p[1] - '0', argument))
            put(out, p, 2);
        p += 2;
        runStart = p;
    }
    // Writes what follows the last placeholder, or the whole template when it has none.
    put(out, runStart, std::size_t(p - runStart));
}

void describeEntry(const MessageEntry& entry, LogOrigin origin, RefString& out)
{
    const bool import = origin == LogOrigin::Import;
    // The origin must match the log the entry came from, because the same index means different
    // formats in the two registries: 3 is ply among the importers but fbx among the exporters.
    putCString(out, import ? importerExtension(entry.id) : exporterExtension(entry.id));
    putCString(out, " Importer error: ");
    if (entry.line != 0) {
        putCString(out, "line ");
        putDecimal(out, entry.line);
        putCString(out, ": ");
    }
    fillMessageTemplate(import ? importerMessageText(entry.id) : exporterMessageText(entry.id), entry.argument, out);
}
