/*
 * Converts text between UTF-8 and UTF-16 in memory that the caller provides. The routines that
 * read UTF-8 share decodeUtf8 and differ in their answer to a length of 0: refuse, stop,
 * substitute or escape. Sizing and writing are separate passes over the same text, and the writers
 * do not check the room in out, so a sizing routine and its writer must agree on the count for
 * each input; change them together. Nothing is kept between calls.
 */
#include "runtime/Utf.h"

namespace utf {

namespace {

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Result of decoding one UTF-8 sequence: the code point and its length in
// bytes, or length 0 for a malformed sequence.
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// Decodes the sequence at p. Table 3-7 of the Unicode standard gives the
// well-formed byte ranges; the second-byte limits below encode it (they
// exclude overlong forms, surrogates and values above U+10FFFF).
Decoded decodeUtf8(const unsigned char* p, const unsigned char* end)
{
    // The first byte is read without a test against end, so callers must pass p < end.
    const unsigned lead = p[0];
    if (lead < 0x80)
        return {lead, 1};

    std::size_t length;
    char32_t value;
    unsigned secondMin = 0x80, secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            secondMin = 0xA0;  // overlong below U+0800
        else if (lead == 0xED)
            secondMax = 0x9F;  // surrogates D800-DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            secondMin = 0x90;  // overlong below U+10000
        else if (lead == 0xF4)
            secondMax = 0x8F;  // above U+10FFFF
    } else {
        return {0, 0};  // continuation byte, C0/C1 or F5-FF as lead
    }
    // Checked before the loop, so the continuation bytes read below lie inside the range; a
    // sequence cut off by end counts as malformed.
    if (std::size_t(end - p) < length)
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned b = p[i];
        // Just the second byte has narrowed limits. E0 9F BF fails here because 9F is below A0,
        // while E0 A0 80 passes and gives U+0800.
        const unsigned lo = (i == 1) ? secondMin : 0x80;
        const unsigned hi = (i == 1) ? secondMax : 0xBF;
        if (b < lo || b > hi)
            return {0, 0};
        // Each continuation byte adds six bits. E2 82 AC starts with value 2, becomes 0x82 after
        // the second byte and 0x20AC after the third.
        value = (value << 6) | (b & 0x3F);
    }
    return {value, length};
}

}  // namespace

// The limits follow from the payload bits of each form: 7 for one byte, 5 + 6 = 11 for two, 4 + 6
// + 6 = 16 for three.
std::size_t utf8Size(char32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

std::size_t wideLength(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

bool utf8SizeOfUtf16(const char16_t* begin, const char16_t* end, std::size_t& bytes)
{
    std::size_t total = 0;
    for (const char16_t* p = begin; p < end; ++p) {
        const char32_t u = *p;
        if (isHighSurrogate(u)) {
            // The end test must come first, since a high surrogate may be the last unit and p[1]
            // would then lie outside the range.
            if (p + 1 >= end || !isLowSurrogate(p[1]))
                return false;
            // Steps over the low half, so the branch below sees only low surrogates that have no
            // high one before them. DC80 after D83D is part of a 4-byte pair; DC80 alone is an
            // escape of 1 byte.
            ++p;
            total += 4;
        } else if (isLowSurrogate(u)) {
            if (escapedFileNameByte(u) < 0)
                return false;
            total += 1;
        } else {
            total += utf8Size(u);
        }
    }
    bytes = total;
    return true;
}

std::size_t encodeCodePoint(char32_t c, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (c < 0x80) {
        o[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        // U+00E9 gives C0 | 3 = C3 here and 80 | 29 = A9 (hex) in the next byte.
        o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

char32_t nextCodePointLenient(const char16_t*& cursor, const char16_t* end)
{
    const char32_t u = *cursor++;
    if (isHighSurrogate(u)) {
        if (cursor < end && isLowSurrogate(*cursor)) {
            const char32_t low = *cursor++;
            // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        // The cursor has passed only the high surrogate, so the unit after it is decoded by itself
        // in the next call.
        return kReplacement;
    }
    if (isLowSurrogate(u))
        return kReplacement;
    return u;
}

char32_t nextCodePointLenient(const char*& cursor, const char* end)
{
    const Decoded d =
        decodeUtf8(reinterpret_cast<const unsigned char*>(cursor), reinterpret_cast<const unsigned char*>(end));
    if (d.length == 0) {
        // Moving on by one byte, not by the length the lead announced, keeps good text that
        // follows a broken sequence: E2 82 41 gives two replacements and then the letter A.
        ++cursor;
        return kReplacement;
    }
    cursor += d.length;
    return d.codePoint;
}

char32_t nextCodePointOfFileText(const char*& cursor, const char* end)
{
    const Decoded d =
        decodeUtf8(reinterpret_cast<const unsigned char*>(cursor), reinterpret_cast<const unsigned char*>(end));
    // The cast to unsigned char matters where char is signed: E9 would otherwise widen to a huge
    // value instead of U+00E9.
    if (d.length == 0)
        return static_cast<unsigned char>(*cursor++);
    cursor += d.length;
    return d.codePoint;
}

std::size_t encodeCodePoint(char32_t c, char16_t* out)
{
    if (c < 0x10000) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    // The reverse of the pair decoding above: U+1F600 leaves v = 0xF600, whose upper bits 0x3D
    // give D83D and lower bits 0x200 give DE00.
    const char32_t v = c - 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

std::size_t encodeNextAsUtf8(const char16_t*& cursor, const char16_t* end, char* out)
{
    // Escapes must be tested before the lenient decoder runs, because it would turn them into
    // U+FFFD and lose the byte. The low half of a valid pair does not arrive here, as the decoder
    // consumes both halves together.
    const int escaped = escapedFileNameByte(*cursor);
    if (escaped >= 0) {
        out[0] = static_cast<char>(escaped);
        ++cursor;
        return 1;
    }
    return encodeCodePoint(nextCodePointLenient(cursor, end), out);
}

std::size_t encodeUtf16AsUtf8(const char16_t* begin, const char16_t* end, char* out)
{
    std::size_t n = 0;
    // The loop has no step of its own: encodeNextAsUtf8 takes p by reference and moves it by one
    // or two units.
    for (const char16_t* p = begin; p < end;)
        n += encodeNextAsUtf8(p, end, out + n);
    return n;
}

bool utf16SizeOfUtf8(const char* begin, const char* end, std::size_t& units)
{
    auto* p = reinterpret_cast<const unsigned char*>(begin);
    auto* e = reinterpret_cast<const unsigned char*>(end);
    std::size_t total = 0;
    while (p < e) {
        const Decoded d = decodeUtf8(p, e);
        if (d.length == 0)
            return false;
        total += utf16Size(d.codePoint);
        p += d.length;
    }
    // Stored only once the whole range has decoded, so a failure leaves the caller's units as it
    // was.
    units = total;
    return true;
}

std::size_t encodeUtf8AsUtf16(const char* begin, const char* end, char16_t* out)
{
    auto* p = reinterpret_cast<const unsigned char*>(begin);
    auto* e = reinterpret_cast<const unsigned char*>(end);
    std::size_t n = 0;
    while (p < e) {
        const Decoded d = decodeUtf8(p, e);
        if (d.length == 0)
            break;  // caller skipped the size check
        n += encodeCodePoint(d.codePoint, out + n);
        p += d.length;
    }
    return n;
}

std::size_t utf16SizeOfFileName(const char* begin, const char* end)
{
    auto* p = reinterpret_cast<const unsigned char*>(begin);
    auto* e = reinterpret_cast<const unsigned char*>(end);
    std::size_t total = 0;
    while (p < e) {
        const Decoded d = decodeUtf8(p, e);
        // One unit per malformed byte, matching the single escape that encodeFileNameAsUtf16
        // writes for it. The bytes 61 E9 62 count as 3 units.
        if (d.length == 0) {
            ++total;
            ++p;
            continue;
        }
        total += utf16Size(d.codePoint);
        p += d.length;
    }
    return total;
}

std::size_t encodeFileNameAsUtf16(const char* begin, const char* end, char16_t* out)
{
    auto* p = reinterpret_cast<const unsigned char*>(begin);
    auto* e = reinterpret_cast<const unsigned char*>(end);
    std::size_t n = 0;
    while (p < e) {
        const Decoded d = decodeUtf8(p, e);
        if (d.length == 0) {
            // An escape cannot be mistaken for half of a pair: encoded surrogates are refused by
            // decodeUtf8, so a high surrogate in out is directly followed by its own low one.
            out[n++] = static_cast<char16_t>(0xDC00 + *p);  // *p >= 0x80: ASCII always decodes
            ++p;
            continue;
        }
        n += encodeCodePoint(d.codePoint, out + n);
        p += d.length;
    }
    return n;
}

}  // namespace utf
