// Text helpers shared by the text readers (OBJ, MTL, ASCII STL, ASCII PLY).
//
// Number lists
// ------------
//   float v[3];
//   unsigned n = parseFloats3(restOfLine, v);   // n = numbers read, 0..3
//   if (n != 3) reporter.report(...);           // the caller judges the count
//
// `text` is a zero-terminated byte string. Fields are separated by spaces and
// tabs only; any other byte (comma, CR, a letter) ends the list. A sign starts
// a new number without a blank ("1-2" is 1 and -2), a lone '.' reads as 0 and
// "1.5.5" is 1.5 and 0.5. The slot of the field that failed is set to 0; the
// slots after it are left as they were. Plain decimals are read by a fast path
// of their own; numbers with an exponent are read with std::from_chars. No
// path depends on the process locale, none allocates.
//
// Word splitting
// --------------
//   StringList words;
//   splitAtBlanks(begin, end, words);   // words of [begin, end)
//
// Both splitters first empty the list, then append each non-empty word in
// order as a new RefString.
#pragma once

#include <cstdint>

class StringList;

// Up to 2 single-precision values; the result is the number read (0..2).
unsigned parseFloats2(const char* text, float* values);
// Up to 3 single-precision values; the result is the number read (0..3).
unsigned parseFloats3(const char* text, float* values);
// Up to 3 double-precision values; the result is the number read (0..3).
unsigned parseDoubles3(const char* text, double* values);

// One unsigned number at text (digits, an optional fraction, an optional
// exponent; no blanks or sign), read as strtod would read it in the "C"
// locale: correctly rounded, infinity when it overflows, 0 when it
// underflows. Returns the byte after the number, or text when no number
// starts there (value is then 0).
const char* parseUnsignedNumber(const char* text, double& value);

// Words separated by spaces only (a tab belongs to a word): OBJ group names.
void splitAtSpaces(const char* begin, const char* end, StringList& list);
// Words separated by spaces and tabs: the file names of an OBJ "mtllib".
void splitAtBlanks(const char* begin, const char* end, StringList& list);
