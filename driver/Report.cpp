/*
 * Builds up a command's output as one ordered vector of items and renders it as plain lines or as
 * a JSON object. The add functions fix an item's shape: an empty plural marks a scalar, anything
 * else a list record, and both printers and find rely on that mark. Values pass through
 * formatValue, which sends texts on to escapeText, and that in turn steps through the bytes by the
 * lengths utf8SequenceLength returns. The JSON printer regroups the items by kind, while the plain
 * one keeps the order of adding.
 */
#include "driver/Report.h"

#include <charconv>
#include <cinttypes>

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are
// not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(const std::string& s, std::size_t i)
{
    // Plain char may be signed; as unsigned, bytes from 0x80 up compare and mask as positive
    // values.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // Tested before the loop reads ahead, so a sequence cut off by the end of the string counts as
    // invalid.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, below 0x80, and
    // is refused as overlong.
    static const std::uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Text made safe for one output line (and for a JSON string when json).
std::string escapeText(const std::string& s, bool json)
{
    std::string out;
    out.reserve(s.size() + 2);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Skips a single byte, so that valid text right after a bad lead byte survives. A
            // trailing E2 82 therefore becomes two replacement characters.
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Quotes and backslashes stay as they are in unquoted plain text, where they delimit
        // nothing.
        if (n == 1 && (c < 0x20 || c == 0x7F || (json && (c == '"' || c == '\\')))) {
            char buffer[8];
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\\')
                out += "\\\\";
            else {
                std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
                out += buffer;
            }
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    return out;
}

std::string formatValue(const ReportValue& v, bool json, bool quoteText)
{
    char buffer[64];
    switch (v.kind) {
    case ReportValue::Kind::Count: std::snprintf(buffer, sizeof buffer, "%" PRIu64, v.count); return buffer;
    // Reals as "%.6f" and "%.9g" give them in the "C" locale.
    case ReportValue::Kind::Seconds:
        // to_chars writes no terminator; the string ends at the pointer it returns.
        return std::string(buffer,
                           std::to_chars(buffer, buffer + sizeof buffer, v.real, std::chars_format::fixed, 6).ptr);
    case ReportValue::Kind::Real:
        return std::string(buffer,
                           std::to_chars(buffer, buffer + sizeof buffer, v.real, std::chars_format::general, 9).ptr);
    case ReportValue::Kind::Text: break;
    }
    // A quoted plain text takes the JSON escapes too, or a quote inside it would end the value
    // early.
    const std::string text = escapeText(v.text, json || quoteText);
    return (json || quoteText) ? "\"" + text + "\"" : text;
}

}  // namespace

std::string plainText(const std::string& text) { return escapeText(text, false); }

// Appends without looking for the key: after two adds of one key both items are kept, and find
// returns the earlier.
void Report::addScalar(const std::string& key, ReportValue value)
{
    Item item;
    item.key = key;
    item.fields.emplace_back(std::string(), std::move(value));
    items_.push_back(std::move(item));
}

// plural must not be empty, or the item would be taken for a scalar, whose first field is read
// unconditionally.
void Report::addRecord(const std::string& key, const std::string& plural, Fields fields)
{
    Item item;
    item.key = key;
    item.plural = plural;
    item.fields = std::move(fields);
    items_.push_back(std::move(item));
}

void Report::addMessage(std::string text)
{
    Item item;
    item.key = "message";
    item.plural = "messages";
    // Lets the printers write the lone field without a name or braces, while the plural still
    // groups it as a list.
    item.bare = true;
    item.fields.emplace_back(std::string(), ReportValue::ofText(std::move(text)));
    items_.push_back(std::move(item));
}

// The pointer leads into items_, so adding another item may invalidate it.
const ReportValue* Report::find(const std::string& key) const
{
    for (const Item& item : items_)
        if (item.plural.empty() && item.key == key)
            return &item.fields[0].second;
    return nullptr;
}

void Report::print(std::FILE* out, bool json) const
{
    if (json)
        printJson(out);
    else
        printPlain(out);
    std::fflush(out);
}

void Report::printPlain(std::FILE* out) const
{
    for (const Item& item : items_) {
        std::string line = item.key + ": ";
        if (item.plural.empty() || item.bare) {
            line += formatValue(item.fields[0].second, false, false);
        } else {
            bool first = true;
            for (const auto& [name, value] : item.fields) {
                if (!first)
                    line += ' ';
                first = false;
                line += name + "=" + formatValue(value, false, true);
            }
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void Report::printJson(std::FILE* out) const
{
    std::string text = "{";
    bool firstMember = true;
    // Starts a member: the separator depends on whether one was written before, so scalars and
    // lists share firstMember.
    auto member = [&](const std::string& name) {
        text += firstMember ? "\n  \"" : ",\n  \"";
        firstMember = false;
        text += escapeText(name, true) + "\": ";
    };
    for (const Item& item : items_)
        if (item.plural.empty()) {
            member(item.key);
            text += formatValue(item.fields[0].second, true, true);
        }
    // Each list once, at the place of its first record.
    std::vector<std::string> done;
    // Records node, message, node give "nodes" with two elements, then "messages" with one. done
    // holds the plurals already written, so the second node opens no new array.
    for (const Item& head : items_) {
        if (head.plural.empty())
            continue;
        bool seen = false;
        for (const std::string& d : done)
            seen = seen || d == head.plural;
        if (seen)
            continue;
        done.push_back(head.plural);
        member(head.plural);
        text += "[";
        bool firstElement = true;
        for (const Item& item : items_) {
            if (item.plural != head.plural)
                continue;
            text += firstElement ? "\n    " : ",\n    ";
            firstElement = false;
            if (item.bare) {
                text += formatValue(item.fields[0].second, true, true);
                continue;
            }
            text += "{";
            bool firstField = true;
            for (const auto& [name, value] : item.fields) {
                text += firstField ? "\"" : ", \"";
                firstField = false;
                text += escapeText(name, true) + "\": " + formatValue(value, true, true);
            }
            text += "}";
        }
        text += firstElement ? "]" : "\n  ]";
    }
    // A report without items prints as {} on one line.
    text += firstMember ? "}\n" : "\n}\n";
    std::fputs(text.c_str(), out);
}
