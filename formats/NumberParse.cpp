// Number-list parsers of the text readers (declared in TextUtil.h).
//
// Every coordinate of an OBJ, ASCII STL or ASCII PLY file passes through
// here, so plain decimals ("-12.375") take a fast path: digits are gathered
// in groups of up to nine in a 32-bit integer and folded into a double, which
// keeps the inner loop in integer arithmetic. Numbers with an exponent are
// rare in these files; they are re-read from the start of the number with
// std::from_chars, which is correctly rounded and, unlike strtod, does not
// look at the process locale.
#include "formats/TextUtil.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

constexpr double kPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to nine digits at p into group; returns how many were read.
int readDigitGroup(const char*& p, std::uint32_t& group)
{
    std::uint32_t g = 0;
    int k = 0;
    while (k < 9 && isDigit(*p)) {
        g = g * 10 + std::uint32_t(*p - '0');
        ++p;
        ++k;
    }
    group = g;
    return k;
}

// The characters that can belong to a number with an exponent. from_chars is
// given only this run, so that reading a number never scans the rest of a
// long line.
bool mayBelongToNumber(char c) { return isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// Decimal order of magnitude of a number that from_chars found out of range:
// position of its leading nonzero digit plus its written exponent. Positive
// means overflow (infinity), otherwise underflow (zero), as strtod gives.
bool overflowsRatherThanUnderflows(const char* begin, const char* end)
{
    long magnitude = 0;
    bool seenNonZero = false, seenPoint = false;
    const char* p = begin;
    for (; p < end && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            seenPoint = true;
        } else if (!seenNonZero) {
            if (*p != '0') {
                seenNonZero = true;
                if (seenPoint)
                    --magnitude;  // the digit itself is 10^-k
            } else if (seenPoint) {
                --magnitude;
            }
        } else if (!seenPoint) {
            ++magnitude;
        }
    }
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = (*p++ == '-');
        for (; p < end && isDigit(*p); ++p)
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

// Reads the number that starts at numberStart (after any sign) with an
// exponent. On success value and end are set; a run that holds no number
// (".e5") leaves end at null.
void readWithExponent(const char* numberStart, double& value, const char*& end)
{
    const char* runEnd = numberStart;
    while (mayBelongToNumber(*runEnd))
        ++runEnd;
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(numberStart, runEnd, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        end = nullptr;
        return;
    }
    if (r.ec == std::errc::result_out_of_range)
        v = overflowsRatherThanUnderflows(numberStart, r.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    value = v;
    end = r.ptr;
}

enum class FieldResult {
    Failed,   // no number starts here: the list ends, the slot gets 0
    Stalled,  // a number was tried but nothing was consumed: the list ends
    Read,     // value read; p is after it
};

// Reads one field at p (see TextUtil.h for the grammar).
FieldResult readField(const char*& p, double& value)
{
    const char* const fieldStart = p;
    const char* q = p;
    while (*q == ' ' || *q == '\t')
        ++q;
    bool negative = false;
    if (*q == '-') {
        negative = true;
        ++q;
    } else if (*q == '+') {
        ++q;
    }
    if (!isDigit(*q) && *q != '.') {
        value = 0.0;
        return FieldResult::Failed;
    }
    const char* const numberStart = q;

    // Integer part: the first group is the value, each later group of k
    // digits folds in as value * 10^k + group.
    double integerPart = 0.0;
    bool firstGroup = true;
    while (isDigit(*q)) {
        std::uint32_t group;
        const int k = readDigitGroup(q, group);
        integerPart = firstGroup ? double(group) : integerPart * kPow10[k] + double(group);
        firstGroup = false;
    }

    double fraction = 0.0;
    if (*q == '.') {
        ++q;
        double scale = 1.0;
        while (isDigit(*q)) {
            std::uint32_t group;
            const int k = readDigitGroup(q, group);
            scale *= kPow10[k];
            fraction += double(group) / scale;
        }
    }

    double result;
    const char* end = q;
    if (*q == 'e' || *q == 'E') {
        readWithExponent(numberStart, result, end);
        if (end == nullptr) {
            value = 0.0;
            p = fieldStart;
            return FieldResult::Stalled;
        }
    } else {
        result = integerPart + fraction;
    }
    value = negative ? -result : result;
    p = end;
    return end == fieldStart ? FieldResult::Stalled : FieldResult::Read;
}

float toFloat(double d)
{
    // Out-of-range conversions are undefined in C++; give the infinity that
    // IEEE rounding would.
    if (std::fabs(d) > double(std::numeric_limits<float>::max()) && std::isfinite(d))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

template <typename T>
unsigned parseList(const char* text, T* values, unsigned maximum)
{
    const char* p = text;
    for (unsigned i = 0; i < maximum; ++i) {
        double v;
        const FieldResult r = readField(p, v);
        if constexpr (sizeof(T) == sizeof(float))
            values[i] = toFloat(v);
        else
            values[i] = v;
        if (r != FieldResult::Read)
            return i;
    }
    return maximum;
}

}  // namespace

unsigned parseFloats2(const char* text, float* values) { return parseList(text, values, 2); }

unsigned parseFloats3(const char* text, float* values) { return parseList(text, values, 3); }

unsigned parseDoubles3(const char* text, double* values) { return parseList(text, values, 3); }

const char* parseUnsignedNumber(const char* text, double& value)
{
    value = 0.0;
    if (!isDigit(*text) && *text != '.')
        return text;
    const char* end = nullptr;
    readWithExponent(text, value, end);
    if (end == nullptr) {
        value = 0.0;
        return text;
    }
    return end;
}
