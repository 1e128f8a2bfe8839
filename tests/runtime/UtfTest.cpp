/*
 * Checks the conversions between UTF-8 and UTF-16 in three degrees of strictness. The strict pair
 * first measures the output and rejects malformed text, then encodes into a buffer of exactly that
 * size; two helpers wrap these steps for the tests. The lenient decoder replaces an unpaired
 * surrogate and carries on. The file name conversion accepts any bytes, turning malformed ones
 * into escapes that the strict UTF-16 encoder turns back into the same bytes.
 */
#include "runtime/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns an empty string both for empty and for unconvertible input, so a caller that has to tell
// them apart must pass ok. Encoding is reached only after the size pass has accepted the text.
std::string toUtf8(const std::u16string& w, bool* ok = nullptr)
{
    std::size_t n = 0;
    const bool valid = utf::utf8SizeOfUtf16(w.data(), w.data() + w.size(), n);
    if (ok)
        *ok = valid;
    if (!valid)
        return {};
    std::string out(n, '\0');
    // The encoder is given no end of the output buffer, so the measured size is all that keeps it
    // in bounds; both passes must agree on it.
    EXPECT_EQ(utf::encodeUtf16AsUtf8(w.data(), w.data() + w.size(), out.data()), n);
    return out;
}

std::u16string toUtf16(const std::string& s, bool* ok = nullptr)
{
    std::size_t n = 0;
    const bool valid = utf::utf16SizeOfUtf8(s.data(), s.data() + s.size(), n);
    if (ok)
        *ok = valid;
    if (!valid)
        return {};
    std::u16string out(n, u'\0');
    EXPECT_EQ(utf::encodeUtf8AsUtf16(s.data(), s.data() + s.size(), out.data()), n);
    return out;
}

TEST(Utf, EncodesEachLengthClass)
{
    EXPECT_EQ(toUtf8(u"a"), "a");
    // U+00E9 is split into 5 and 6 bits: 0xC0 + 0x03 gives C3 and 0x80 + 0x29 gives A9.
    EXPECT_EQ(toUtf8(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(toUtf8(u"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(toUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");  // a surrogate pair
    EXPECT_EQ(toUtf8(u"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
}

TEST(Utf, RoundTripsNonAsciiAndSurrogatePairs)
{
    // The last text holds edge cases that must pass as ordinary characters: U+10000 and U+10FFFF,
    // the first and last that need a pair, U+FFFD, which is valid when it stands in the input, and
    // U+E000, the first after the surrogates.
    const std::u16string texts[] = {
        u"",
        u"C:\\Modelle\\B\u00E4r.obj",
        u"/home/\u5C71\u7530/\u6A21\u578B.ply",
        u"\U0001F600\U00010000\U0010FFFF x \uFFFD \uE000",
    };
    for (const std::u16string& t : texts) {
        bool ok1 = false, ok2 = false;
        const std::string narrow = toUtf8(t, &ok1);
        EXPECT_TRUE(ok1);
        EXPECT_EQ(toUtf16(narrow, &ok2), t);
        EXPECT_TRUE(ok2);
    }
}

TEST(Utf, UnpairedSurrogatesAreNotConvertible)
{
    // The lone low surrogates here lie outside U+DC80 to U+DCFF on purpose. Units in that range
    // are file name escapes, which the encoder accepts.
    const std::u16string bad[] = {
        std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
        std::u16string{char16_t('a'), char16_t(0xD83D), char16_t('b')},
        std::u16string{char16_t(0xDE00), char16_t(0xD83D)},  // pair in the wrong order
    };
    for (const std::u16string& w : bad) {
        bool ok = true;
        toUtf8(w, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(Utf, MalformedUtf8IsRejected)
{
    // F4 90 80 80 would decode to 0x110000, one past the last code point. F5 can start no valid
    // sequence, as even its lowest value lies beyond that limit.
    const char* bad[] = {
        "\x80",              // lone continuation byte
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong, three bytes
        "\xED\xA0\x80",      // encoded surrogate D800
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xE2\x82",  // truncated
        "\xFF",
    };
    for (const char* s : bad) {
        bool ok = true;
        toUtf16(s, &ok);
        EXPECT_FALSE(ok) << "byte " << int(static_cast<unsigned char>(s[0]));
    }
}

TEST(Utf, LenientDecodingReplacesUnpairedSurrogates)
{
    const char16_t text[] = {u'a', char16_t(0xD800), u'b', char16_t(0xD83D), char16_t(0xDE00)};
    const char16_t* p = text;
    const char16_t* end = text + 5;
    EXPECT_EQ(utf::nextCodePointLenient(p, end), U'a');
    // The decoder moves p past the unpaired unit alone, so 'b' is still there for the next call.
    // The later pair takes two units in one call, which brings p exactly to the end.
    EXPECT_EQ(utf::nextCodePointLenient(p, end), utf::kReplacement);
    EXPECT_EQ(utf::nextCodePointLenient(p, end), U'b');
    EXPECT_EQ(utf::nextCodePointLenient(p, end), U'\U0001F600');
    EXPECT_EQ(p, end);
}

// A file name is bytes: what is not well-formed UTF-8 travels as escapes
// (U+DC00 + byte) and comes back as the same bytes, so every name the file
// system holds can be opened and written.
TEST(Utf, FileNamesKeepTheirBytesThroughUtf16)
{
    struct Case {
        std::string name;
        std::u16string wide;
    };
    // The Latin-1 byte E9 becomes 0xDC00 + 0xE9 = 0xDCE9. In a malformed sequence every byte gets
    // its own escape, while a well-formed one such as C3 A9 decodes normally.
    const Case cases[] = {
        {"t\xE9.obj", {u't', char16_t(0xDCE9), u'.', u'o', u'b', u'j'}},                  // Latin-1 "é"
        {"t\xC3\xA9.obj", {u't', u'\u00E9', u'.', u'o', u'b', u'j'}},                     // UTF-8 "é"
        {"\xC0\xAF", {char16_t(0xDCC0), char16_t(0xDCAF)}},                               // overlong '/'
        {"\xE2\x82", {char16_t(0xDCE2), char16_t(0xDC82)}},                               // truncated
        {"\xED\xA0\x80x", {char16_t(0xDCED), char16_t(0xDCA0), char16_t(0xDC80), u'x'}},  // encoded surrogate
        {"a\xFF\xF0\x9F\x98\x80", {u'a', char16_t(0xDCFF), char16_t(0xD83D), char16_t(0xDE00)}},
    };
    for (const Case& c : cases) {
        const char* begin = c.name.data();
        const char* end = begin + c.name.size();
        std::u16string wide(utf::utf16SizeOfFileName(begin, end), u'\0');
        EXPECT_EQ(utf::encodeFileNameAsUtf16(begin, end, wide.data()), wide.size());
        EXPECT_EQ(wide, c.wide) << c.name;
        bool ok = false;
        // The way back uses the ordinary strict encoder: 0xDCE9 turns into the single byte E9.
        // This stays unambiguous because UTF-8 that encodes a surrogate is malformed and is itself
        // escaped byte by byte.
        EXPECT_EQ(toUtf8(wide, &ok), c.name);
        EXPECT_TRUE(ok) << c.name;
    }
    // Only the escapes of bytes 80-FF are taken back; U+DC00..U+DC7F would
    // stand for ASCII, which never needs an escape.
    bool ok = true;
    // 0xDC41 would stand for byte 41, the letter 'A'. Accepting it would give one name two
    // different UTF-16 forms.
    toUtf8(std::u16string(1, char16_t(0xDC41)), &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
