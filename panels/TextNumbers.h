// Numbers typed into the panels' fields, read the way the C library's
// scanf reads a leading "%d" or "%lf" in the "C" locale: blanks skipped, an
// optional sign, the number, and whatever follows ignored. Never the
// process locale: "2.5" is two and a half under any locale.
#pragma once

#include <QString>

#include <cstdint>

// The integer at the start of text (saturated to the int64 range); false
// when text does not begin with one.
bool leadingInteger(const QString& text, std::int64_t& value);
// The number at the start of text (digits, a fraction, an exponent); false
// when text does not begin with one.
bool leadingNumber(const QString& text, double& value);
