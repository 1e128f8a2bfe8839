/*
 * Checks conversion between UTF-16 and UTF-8 both ways: exact bytes, round trips, and malformed
 * input, which yields the shared empty string rather than a partial result.
 */
#include "formats/WideText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

TEST(WideText, ConvertsWithoutAnyUtf8Locale)
{
    // The conversion must not depend on the process locale: force the plain
    // "C" locale, under which the C library's wcstombs refuses non-ASCII.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const RefString s = wideToUtf8(u"caf\u00E9");
    // Restored before the assertions, since a failing ASSERT returns at once and would leave later
    // tests in the "C" locale.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(s.length(), 5u);
    EXPECT_EQ(std::memcmp(s.c_str(), "caf\xC3\xA9", 5), 0);
    EXPECT_EQ(s.c_str()[5], '\0');
}

TEST(WideText, RoundTripsNonAsciiAndSurrogatePairs)
{
    const char16_t* texts[] = {
        u"/tmp/M\u00F6bius \u00E9t\u00E9.obj",
        u"\u5C71\u7530\\\u6A21\u578B.ply",
        u"\U0001F600 \U00010348 \U0010FFFF",
        u"plain.stl",
    };
    for (const char16_t* t : texts) {
        const RefString narrow = wideToUtf8(t);
        ASSERT_FALSE(narrow.empty());
        const WideRefString back = utf8ToWide(narrow.c_str());
        EXPECT_EQ(std::u16string(back.c_str(), back.length()), std::u16string(t)) << narrow.c_str();
    }
    const RefString emoji = wideToUtf8(u"\U0001F600");
    // The surrogate pair D83D DE00 must join into one four-byte sequence, not two three-byte ones.
    EXPECT_STREQ(emoji.c_str(), "\xF0\x9F\x98\x80");
}

TEST(WideText, UnconvertibleTextGivesTheSharedEmptyString)
{
    // A low surrogate with no high one before it.
    const char16_t lone[] = {u'a', char16_t(0xDC00), u'b', 0};
    const RefString s = wideToUtf8(lone);
    EXPECT_TRUE(s.isSharedEmpty());
    EXPECT_TRUE(wideToUtf8(nullptr).isSharedEmpty());
    // An overlong two-byte form of '/'.
    EXPECT_TRUE(utf8ToWide("\xC0\xAF").isSharedEmpty());
    // ED A0 80 encodes the surrogate U+D800; the valid "ok" before it is dropped too.
    EXPECT_TRUE(utf8ToWide("ok\xED\xA0\x80").isSharedEmpty());
}

}  // namespace
