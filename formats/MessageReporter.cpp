#include "formats/MessageSink.h"

#include <cassert>
#include <limits>

MessageReporter::MessageReporter(MessageSink* sink, std::uint16_t messageCount)
    : sink_(sink), messageCount_(messageCount)
{
    assert(messageCount <= kMaxMessages);
    if (messageCount_ > kMaxMessages)
        messageCount_ = kMaxMessages;
    reset();
}

void MessageReporter::reset()
{
    for (std::uint32_t& c : counters_)
        c = 0;
}

std::uint32_t MessageReporter::count(std::uint16_t index) const { return index < messageCount_ ? counters_[index] : 0; }

bool MessageReporter::admit(std::uint16_t index)
{
    if (sink_ == nullptr)
        return false;
    // An index outside the table is a mistake of the reporting code; it is
    // not counted, and it is forwarded so that the log shows "Internal error"
    // rather than hiding the report.
    assert(index < messageCount_);
    if (index >= messageCount_)
        return true;
    std::uint32_t& c = counters_[index];
    // Saturate: a file with four billion bad lines must not start reporting
    // again when the counter wraps.
    if (c != std::numeric_limits<std::uint32_t>::max())
        ++c;
    return c <= kReportLimit;
}

bool MessageReporter::reportWideText(std::uint16_t index, std::int32_t line, std::int32_t column, const char16_t* text,
                                     std::int32_t kind)
{
    if (!admit(index))
        return false;
    sink_->reportWideText(index, line, column, text, kind);
    return true;
}

bool MessageReporter::reportText(std::uint16_t index, std::int32_t line, std::int32_t column, const char* text,
                                 std::int32_t kind)
{
    if (!admit(index))
        return false;
    sink_->reportText(index, line, column, text, kind);
    return true;
}

bool MessageReporter::reportNumbers(std::uint16_t index, std::int32_t line, std::int32_t value1, std::int32_t value2,
                                    std::int32_t kind)
{
    if (!admit(index))
        return false;
    sink_->reportNumbers(index, line, value1, value2, kind);
    return true;
}

bool MessageReporter::reportTextAndNumbers(std::uint16_t index, std::int32_t line, const char* text,
                                           std::int32_t value1, std::int32_t value2, std::int32_t kind)
{
    if (!admit(index))
        return false;
    sink_->reportTextAndNumbers(index, line, text, value1, value2, kind);
    return true;
}

bool MessageReporter::report(std::uint16_t index, std::int32_t line, std::int32_t kind)
{
    if (!admit(index))
        return false;
    sink_->report(index, line, kind);
    return true;
}
