// The VRML 2.0 tokenizer and its value readers (see VrmlTokenizer.h).
//
// Lexical rules followed: VRML97 (ISO/IEC 14772-1) clause 5.1 and annex A:
// tab, space and comma separate; '#' outside a string starts a comment that
// runs to the end of the line; braces and brackets need no separators.
#include "formats/vrml/VrmlTokenizer.h"

#include "formats/MessageSink.h"
#include "formats/ReaderInput.h"
#include "formats/TextUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char* const kMessages[kVrmlMessageCount] = {
    "cannot open the input file",
    "the input file is not a valid utf8 vrml file",
    "'%1' is unexpected here",
    "'%1' is expected here",
    "'%1': undeclared field",
    "'%1': field already exists",
    "'%1': undeclared node type",
    "'%1': undefined node name in USE statement",
    "face has less than 3 vertices (ignored)",
    "face has invalid vertex index",
    "face has identical vertex indices (skipped)",
    "reserved",
    "the number of triangles can not exceed %1 (%2 found)",
    "'%1': number out of range",
    "nesting deeper than %1 levels",
    "the model would hold more than %1 scene nodes",
    "'%1' nodes are not imported",
    "'%1' fields are not imported",
};

const char* const kTokenNames[25] = {
    "unknown",  "end of file",  "end of line", ".",  "{",    "}",     "[",     "]",  "identifier", "number", "string",
    "DEF",      "EXTERNPROTO",  "FALSE",       "IS", "NULL", "PROTO", "ROUTE", "TO", "TRUE",       "USE",    "eventIn",
    "eventOut", "exposedField", "field",
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == ','; }

// Bytes that end an identifier.
bool endsIdentifier(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when begin..end spells, in any case, a word that other programs
// write for a number that is not finite.
bool namesNonFinite(const char* begin, const char* end)
{
    static const char* const kWords[] = {"inf", "infinity", "nan"};
    const std::size_t length = std::size_t(end - begin);
    for (const char* word : kWords) {
        if (std::strlen(word) != length)
            continue;
        std::size_t i = 0;
        while (i < length && (begin[i] | 0x20) == word[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

constexpr double kFloatLimit = double(std::numeric_limits<float>::max());

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

struct Keyword {
    const char* text;
    std::uint32_t kind;
};

// Keywords by initial, in the order they are tried ("TO" before "TRUE").
// The literal keywords FALSE, NULL and TRUE may be followed directly by
// punctuation (as in "[TRUE,FALSE]"); the statement keywords need a space,
// a tab or the end of the line.
bool literalKeyword(std::uint32_t kind) { return kind == kVrmlFalse || kind == kVrmlNull || kind == kVrmlTrue; }

const Keyword kKeywords[] = {
    {"DEF", kVrmlDef},
    {"EXTERNPROTO", kVrmlExternProto},
    {"FALSE", kVrmlFalse},
    {"IS", kVrmlIs},
    {"NULL", kVrmlNull},
    {"PROTO", kVrmlProto},
    {"ROUTE", kVrmlRoute},
    {"TO", kVrmlTo},
    {"TRUE", kVrmlTrue},
    {"USE", kVrmlUse},
    {"eventIn", kVrmlEventIn},
    {"eventOut", kVrmlEventOut},
    {"exposedField", kVrmlExposedField},
    {"field", kVrmlField},
};

}  // namespace

const char* vrmlTokenName(std::uint32_t kind) { return kind < 25 ? kTokenNames[kind] : kTokenNames[0]; }

std::uint16_t vrmlParserMessageCount() { return 8; }

const char* vrmlParserMessage(std::uint16_t index) { return index < 8 ? kMessages[index] : nullptr; }

const char* vrmlMessageText(std::uint16_t index) { return index < kVrmlMessageCount ? kMessages[index] : nullptr; }

VrmlTokenizer::VrmlTokenizer(ReaderInput& in, MessageSink* messageSink) : input(in), sink(messageSink) {}

void VrmlTokenizer::refillLine()
{
    for (;;) {
        // The check comes before the read, so a last line without a line
        // end is still tokenized.
        if (input.atEnd()) {
            pos = end = nullptr;
            return;
        }
        readLine(input, line);
        ++lineNumber;
        pos = line.data();
        end = pos + line.length();
        while (pos < end && isBlank(*pos))
            ++pos;
        if (pos < end && *pos != '#')
            return;
    }
}

void VrmlTokenizer::skipBlanks()
{
    for (;;) {
        if (pos == nullptr)
            return;
        while (pos < end && isBlank(*pos))
            ++pos;
        if (pos < end && *pos != '#')
            return;
        // Used up, or a comment to the end of the line.
        refillLine();
    }
}

std::uint32_t VrmlTokenizer::classifyKeyword()
{
    const char first = *pos;
    const std::size_t left = std::size_t(end - pos);
    for (const Keyword& k : kKeywords) {
        if (k.text[0] != first)
            continue;
        const std::size_t n = std::strlen(k.text);
        if (n > left || std::memcmp(pos, k.text, n) != 0)
            continue;
        if (n < left) {
            const char after = pos[n];
            const bool delimits = literalKeyword(k.kind) ? endsIdentifier(after) : (after == ' ' || after == '\t');
            if (!delimits)
                continue;
        }
        pos += n;
        return k.kind;
    }
    return kVrmlIdentifier;
}

std::uint32_t VrmlTokenizer::next()
{
    if (pushedBack != kVrmlNone) {
        const std::uint32_t kind = pushedBack;
        pushedBack = kVrmlNone;
        return kind;
    }
    skipBlanks();
    if (pos == nullptr)
        return kVrmlEndOfFile;
    const char c = *pos;
    switch (c) {
    case '{': ++pos; return kVrmlOpenBrace;
    case '}': ++pos; return kVrmlCloseBrace;
    case '[': ++pos; return kVrmlOpenBracket;
    case ']': ++pos; return kVrmlCloseBracket;
    case '"': return kVrmlString;
    case '+':
    case '-':
    case '.': return kVrmlNumber;
    case 'D':
    case 'E':
    case 'F':
    case 'I':
    case 'N':
    case 'P':
    case 'R':
    case 'T':
    case 'U':
    case 'e':
    case 'f': return classifyKeyword();
    default: return isDigit(c) ? kVrmlNumber : kVrmlIdentifier;
    }
}

RefString VrmlTokenizer::readIdentifier()
{
    if (pos == nullptr)
        return RefString();
    const char* start = pos;
    while (pos < end && !endsIdentifier(*pos))
        ++pos;
    return RefString(start, std::uint32_t(pos - start));
}

bool VrmlTokenizer::readNumber(double& value)
{
    value = 0.0;
    if (pos == nullptr)
        return false;
    const char* p = pos;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p >= end || !(isDigit(*p) || *p == '.'))
        return false;
    const char* const digits = p;
    // Integer and fraction digits in chunks of at most 9, so each chunk is
    // exact in 32 bits; the exponent form is read again whole.
    static const double kPowers[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    double result = 0.0;
    while (p < end && isDigit(*p)) {
        std::uint32_t chunk = 0;
        int length = 0;
        for (; length < 9 && p < end && isDigit(*p); ++length)
            chunk = chunk * 10 + std::uint32_t(*p++ - '0');
        result = result * kPowers[length] + double(chunk);
    }
    if (p < end && *p == '.') {
        ++p;
        double divisor = 1.0;
        while (p < end && isDigit(*p)) {
            std::uint32_t chunk = 0;
            int length = 0;
            for (; length < 9 && p < end && isDigit(*p); ++length)
                chunk = chunk * 10 + std::uint32_t(*p++ - '0');
            divisor *= kPowers[length];
            result += double(chunk) / divisor;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        // The number is read again whole, without the process locale (under
        // a German one strtod would stop at the '.'). The line's text is
        // NUL-terminated, so the reading stops at its end.
        double converted = 0.0;
        const char* stop = parseUnsignedNumber(digits, converted);
        if (stop == digits)
            return false;
        value = negative ? -converted : converted;
        pos = stop;
        return true;
    }
    value = negative ? -result : result;
    pos = p;
    return true;
}

bool VrmlTokenizer::readInt(std::int32_t& value)
{
    value = 0;
    if (pos == nullptr)
        return false;
    const char* p = pos;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p >= end || !isDigit(*p))
        return false;
    const char* digits = p;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*p == '0' && p + 1 < end && p[1] == 'x') {
        p += 2;
        while (p < end && hexValue(*p) >= 0) {
            magnitude = magnitude * 16 + std::uint64_t(hexValue(*p++));
            if (magnitude > 0xFFFFFFFFull)
                overflow = true, magnitude = 0xFFFFFFFFull;
        }
        // 0x followed by no hex digit reads as 0 (the x is not taken).
        if (p == digits + 2)
            p = digits + 1;
    } else {
        while (p < end && isDigit(*p)) {
            magnitude = magnitude * 10 + std::uint64_t(*p++ - '0');
            if (magnitude > 0x80000000ull)
                overflow = true, magnitude = 0x80000000ull;
        }
        if (!negative && magnitude > 0x7FFFFFFFull)
            overflow = true;
    }
    if (overflow) {
        const RefString text(pos, std::uint32_t(p - pos));
        pos = p;
        reportText(kVrmlOutOfRange, text.c_str());
        return false;
    }
    const std::uint32_t bits = std::uint32_t(magnitude);
    value = std::int32_t(negative ? 0u - bits : bits);
    pos = p;
    return true;
}

RefString VrmlTokenizer::readString()
{
    RefString out;
    if (pos == nullptr || pos >= end || *pos != '"')
        return out;
    ++pos;
    // A string never continues on the next line. A backslash keeps the byte
    // after it literally (\" and \\).
    const char* p = pos;
    bool escaped = false;
    while (p < end && *p != '"') {
        if (*p == '\\')
            escaped = true, ++p;
        if (p < end)
            ++p;
    }
    if (!escaped) {
        out = RefString(pos, std::uint32_t(p - pos));
    } else if (out.reserve(std::uint32_t(p - pos))) {
        for (const char* q = pos; q < p; ++q) {
            if (*q == '\\') {
                if (++q >= p)
                    break;
            }
            (void)out.append(*q);
        }
    }
    pos = p < end ? p + 1 : p;
    return out;
}

bool VrmlTokenizer::readVec(float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const std::uint32_t kind = next();
        const char* const start = pos;
        double v = 0.0;
        if (kind != kVrmlNumber || !readNumber(v)) {
            pushBack(kind);
            return false;
        }
        if (!checkRange(v, start, kFloatLimit))
            return false;
        out[i] = float(v);
    }
    return true;
}

bool VrmlTokenizer::takeNumber(double& value, double limit)
{
    const std::uint32_t kind = next();
    if (kind != kVrmlNumber)
        return reportNotNumber(kind);
    // A number token that converts nothing ("+x", ".e") is refused, so that
    // no list can take the same token again for ever.
    const char* const start = pos;
    if (!readNumber(value))
        return reportNotNumber(kVrmlNumber);
    return checkRange(value, start, limit);
}

bool VrmlTokenizer::takeFloat(float& value)
{
    double v = 0.0;
    if (!takeNumber(v, kFloatLimit))
        return false;
    value = float(v);
    return true;
}

bool VrmlTokenizer::takeInt(std::int32_t& value)
{
    const std::uint32_t kind = next();
    if (kind != kVrmlNumber)
        return reportNotNumber(kind);
    if (readInt(value))
        return true;
    if (!error)
        reportNotNumber(kVrmlNumber);
    return false;
}

bool VrmlTokenizer::checkRange(double value, const char* start, double limit)
{
    if (std::fabs(value) <= limit)
        return true;
    const RefString text(start, std::uint32_t(pos - start));
    reportText(kVrmlOutOfRange, text.c_str());
    return false;
}

std::int32_t VrmlTokenizer::column() const { return pos != nullptr ? std::int32_t(pos - line.data()) : 0; }

bool VrmlTokenizer::reportUnexpected(std::uint32_t kind)
{
    reportText(kVrmlUnexpected, vrmlTokenName(kind));
    return false;
}

bool VrmlTokenizer::reportNotNumber(std::uint32_t kind)
{
    if ((kind == kVrmlIdentifier || kind == kVrmlNumber) && pos != nullptr) {
        const char* p = pos;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char* const word = p;
        while (p < end && !endsIdentifier(*p))
            ++p;
        if (namesNonFinite(word, p)) {
            const RefString text(pos, std::uint32_t(p - pos));
            pos = p;
            reportText(kVrmlOutOfRange, text.c_str());
            return false;
        }
    }
    return reportUnexpected(kind);
}

void VrmlTokenizer::reportText(std::uint16_t index, const char* text, std::int32_t kind)
{
    if (kind != 2)
        error = 1;
    if (sink != nullptr)
        sink->reportText(index, std::int32_t(lineNumber), column(), text, kind);
}

void VrmlTokenizer::reportPlain(std::uint16_t index)
{
    error = 1;
    if (sink != nullptr)
        sink->report(index, 0, 0);
}
