#include "formats/TextUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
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
    {"1-2-3", 3, {1, -2, -3}},    // a sign starts a new number
    {"1.5.5", 2, {1.5, 0.5, 0}},  // third slot: failed field -> 0
    {"1 . 2", 3, {1, 0, 2}},      // a lone '.' reads as 0
    {"- 1", 0, {0, 99, 99}},      // nothing may follow the sign but the number
    {"1,2,3", 1, {1, 0, 99}},     // comma ends the list
    {"1.e5", 1, {100000, 0, 99}},
    {"5E-1 +7\t8", 3, {0.5, 7, 8}},
    {".e5", 0, {0, 99, 99}},                         // nothing readable: position does not move
    {"123456789012.5", 1, {123456789012.5, 0, 99}},  // twelve digits: groups of 9 and 3
    {"1 2\r", 2, {1, 2, 0}},                         // CR is not a blank
    {"", 0, {0, 99, 99}},
    {"0.000000000000000001", 1, {1e-18, 0, 99}},
    {"1e", 1, {1, 0, 99}},  // 'e' without digits is not an exponent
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

// The number-list rule written the slow way, with strtod for every number,
// to compare the fast path against on random text.
unsigned referenceParse(const char* text, double* values, unsigned maximum)
{
    const char* p = text;
    for (unsigned i = 0; i < maximum; ++i) {
        const char* fieldStart = p;
        const char* q = p;
        while (*q == ' ' || *q == '\t')
            ++q;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+')
            ++q;
        if (!(*q >= '0' && *q <= '9') && *q != '.') {
            values[i] = 0;
            return i;
        }
        const char* numberStart = q;
        while (*q >= '0' && *q <= '9')
            ++q;
        if (*q == '.')
            ++q;
        while (*q >= '0' && *q <= '9')
            ++q;
        double v;
        if (*q == 'e' || *q == 'E') {
            char* end = nullptr;
            v = std::strtod(numberStart, &end);
            if (end == numberStart) {
                values[i] = 0;
                return i;
            }
            q = end;
        } else {
            const std::string digits(numberStart, q);
            v = digits == "." ? 0.0 : std::strtod(digits.c_str(), nullptr);
        }
        values[i] = negative ? -v : v;
        p = q;
        if (p == fieldStart)
            return i;
    }
    return maximum;
}

TEST(NumberParse, AgreesWithAStrtodReferenceOnRandomText)
{
    std::mt19937 random(20261217);
    const char alphabet[] = " \t+-.eE0123456789,";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = int(random() % 24);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % (sizeof alphabet - 1)];
        double expected[3] = {7, 7, 7}, actual[3] = {7, 7, 7};
        const unsigned n = referenceParse(text.c_str(), expected, 3);
        ASSERT_EQ(parseDoubles3(text.c_str(), actual), n) << '"' << text << '"';
        for (unsigned i = 0; i < 3; ++i) {
            const double tolerance = std::isfinite(expected[i]) ? 1e-15 * std::fabs(expected[i]) : 0;
            if (std::isinf(expected[i]))
                EXPECT_EQ(actual[i], expected[i]) << '"' << text << "\" slot " << i;
            else
                EXPECT_NEAR(actual[i], expected[i], tolerance) << '"' << text << "\" slot " << i;
        }
    }
}

}  // namespace
