#include "formats/TextUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct ParseCase {
    const char* text;
    unsigned count;
    double values[3];
};

// Each row: the text, how many numbers it yields, and the three slots after
// parsing (slots start at 99 so that an untouched slot shows).
const ParseCase kCases[] = {
    {"  1.5 -2 3e2", 3, {1.5, -2, 300}},
    {"1-2-3", 3, {1, -2, -3}},            // a sign starts a new number
    {"1.5.5", 2, {1.5, 0.5, 0}},          // third slot: failed field -> 0
    {"1 . 2", 3, {1, 0, 2}},              // a lone '.' reads as 0
    {"- 1", 0, {0, 99, 99}},              // nothing may follow the sign but the number
    {"1,2,3", 1, {1, 0, 99}},             // comma ends the list
    {"1.e5", 1, {100000, 0, 99}},
    {"5E-1 +7\t8", 3, {0.5, 7, 8}},
    {".e5", 0, {0, 99, 99}},              // nothing readable: position does not move
    {"123456789012.5", 1, {123456789012.5, 0, 99}},  // twelve digits: groups of 9 and 3
    {"1 2\r", 2, {1, 2, 0}},              // CR is not a blank
    {"", 0, {0, 99, 99}},
    {"0.000000000000000001", 1, {1e-18, 0, 99}},
    {"1e", 1, {1, 0, 99}},                // 'e' without digits is not an exponent
    {"-0.25e+2x", 1, {-25, 0, 99}},
    {"1e999 -1e999 1e-999", 3, {HUGE_VAL, -HUGE_VAL, 0}},
};

TEST(NumberParse, DoubleTableOfCases)
{
    for (const ParseCase& c : kCases) {
        double v[3] = {99, 99, 99};
        EXPECT_EQ(parseDoubles3(c.text, v), c.count) << '"' << c.text << '"';
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(v[i], c.values[i]) << '"' << c.text << "\" slot " << i;
    }
}

TEST(NumberParse, FloatFormsRoundTheSameValues)
{
    for (const ParseCase& c : kCases) {
        float v[3] = {99, 99, 99};
        EXPECT_EQ(parseFloats3(c.text, v), c.count) << '"' << c.text << '"';
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(v[i], static_cast<float>(c.values[i])) << '"' << c.text << "\" slot " << i;
    }
    float two[3] = {99, 99, 99};
    EXPECT_EQ(parseFloats2("0.25 0.75 0.5", two), 2u);
    EXPECT_EQ(two[0], 0.25f);
    EXPECT_EQ(two[1], 0.75f);
    EXPECT_EQ(two[2], 99.0f) << "parseFloats2 touches two slots only";
}

TEST(NumberParse, FloatOverflowGivesInfinityNotUndefinedConversion)
{
    float v[3] = {};
    EXPECT_EQ(parseFloats3("1e300 -1e300 3.4e38", v), 3u);
    EXPECT_EQ(v[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(v[1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(v[2], 3.4e38f);
}

TEST(NumberParse, PlainDecimalsAreCloseToCorrectlyRounded)
{
    // The fast path folds digit groups in double precision; a single
    // single-precision value must come out exactly as the nearest float.
    const char* texts[] = {"0.1", "-123.456", "3.14159265", "100000.015625", "0.3333333"};
    for (const char* t : texts) {
        float v[3];
        ASSERT_EQ(parseFloats3(t, v), 1u);
        EXPECT_EQ(v[0], std::stof(t)) << t;
    }
}

TEST(NumberParse, VeryLongDigitRunsEndWithoutOverflowingTheGroups)
{
    std::string longInteger(400, '9');
    double v[3] = {};
    EXPECT_EQ(parseDoubles3(longInteger.c_str(), v), 1u);
    EXPECT_TRUE(std::isinf(v[0]));
    std::string longFraction = "0." + std::string(5000, '3') + " 2";
    EXPECT_EQ(parseDoubles3(longFraction.c_str(), v), 2u);
    EXPECT_NEAR(v[0], 1.0 / 3.0, 1e-15);
    EXPECT_EQ(v[1], 2.0);
}

}  // namespace
