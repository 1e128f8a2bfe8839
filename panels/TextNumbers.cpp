/*
 * Reads a leading integer or decimal number by walking the Latin-1 bytes of a text, with one
 * shared step for the blanks and the sign. The result is written only on success, so a caller's
 * default survives a text without a number.
 */
#include "panels/TextNumbers.h"

#include <QByteArray>

#include <limits>

#include "formats/TextUtil.h"

namespace {

// Blanks and the sign at the start of bytes; false when what follows cannot
// start a number.
const char* skipToDigits(const char* p, bool& negative)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    return p;
}

}  // namespace

bool leadingInteger(const QString& text, std::int64_t& value)
{
    const QByteArray bytes = text.toLatin1();
    bool negative = false;
    const char* p = skipToDigits(bytes.constData(), negative);
    if (*p < '0' || *p > '9')
        return false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // Tested before multiplying, so the product cannot overflow. After 922337203685477580 a
        // digit 7 still fits exactly, while an 8 gives kMax, where further digits keep it.
        // Negating a magnitude of at most kMax cannot overflow either.
        magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

bool leadingNumber(const QString& text, double& value)
{
    const QByteArray bytes = text.toLatin1();
    bool negative = false;
    const char* p = skipToDigits(bytes.constData(), negative);
    double magnitude = 0.0;
    if (parseUnsignedNumber(p, magnitude) == p)
        return false;
    value = negative ? -magnitude : magnitude;
    return true;
}
