// UTF-16 <-> UTF-8 transcoding by hand, the one implementation of the
// program: RefString and WideRefString, the file streams' names and the
// formats' file names and messages all go through it.
//
// File names reach the core as UTF-16 (char16_t) and live on disk and in the
// core's narrow strings as UTF-8. The conversion is written out here
// instead of going through the C library's multibyte functions, because those
// follow the process locale: a machine without a UTF-8 locale would turn every
// non-ASCII file name into an error, and switching the locale would change
// number parsing and printing for every thread of the process.
//
// Rules (RFC 3629, Unicode chapter 3.9):
//  - UTF-16: a high surrogate (D800-DBFF) must be followed by a low surrogate
//    (DC00-DFFF); a pair encodes U+10000..U+10FFFF. An unpaired surrogate is
//    an error.
//  - UTF-8: shortest form only (no overlong sequences), no encoded surrogates,
//    nothing above U+10FFFF, no truncated sequence. Anything else is an error.
//
// The strict routines report an error as "not convertible"; the lenient
// decoders used for display substitute U+FFFD instead (one for each unpaired
// surrogate, one for each byte that does not start a well-formed sequence).
//
// File names. A name the file system holds is a string of bytes that need
// not be UTF-8 (a Latin-1 "é" is the lone byte E9). Such a name must open
// all the same, so a byte that is not part of well-formed UTF-8 (80-FF)
// travels in UTF-16 as the unpaired low surrogate U+DC00 + byte (U+DC80 to
// U+DCFF), and turns back into that byte on the way out: fileNameToUtf16
// makes the escapes, and the UTF-16 to UTF-8 routines below (and the file
// streams' own conversion) undo them. Any other unpaired surrogate is still
// an error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace utf {

constexpr char32_t kReplacement = 0xFFFD;

// Number of UTF-16 units before the terminating 0.
std::size_t wideLength(const char16_t* text);

// The byte an escaped file-name byte stands for, or -1 for any other unit.
inline int escapedFileNameByte(char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF ? int(unit - 0xDC00) : -1; }

// Bytes the UTF-8 form of [begin, end) takes (an escaped byte takes one).
// False when the text holds an unpaired surrogate that is no escape (then
// bytes is left unchanged).
bool utf8SizeOfUtf16(const char16_t* begin, const char16_t* end, std::size_t& bytes);

// Writes the UTF-8 form of [begin, end) to out, which must have room for the
// size utf8SizeOfUtf16 gave; the text must have passed that check. Returns the
// number of bytes written. No terminator is written.
std::size_t encodeUtf16AsUtf8(const char16_t* begin, const char16_t* end, char* out);
// One step of it: the UTF-8 form of the code point (or escaped byte) at
// *cursor into out (room for 4 bytes); advances the cursor. Returns the
// number of bytes.
std::size_t encodeNextAsUtf8(const char16_t*& cursor, const char16_t* end, char* out);

// UTF-16 units the form of the UTF-8 bytes [begin, end) takes. False when the
// bytes are not well-formed UTF-8.
bool utf16SizeOfUtf8(const char* begin, const char* end, std::size_t& units);

// Writes the UTF-16 form of [begin, end) to out (room as utf16SizeOfUtf8
// gave; the bytes must have passed that check). Returns the units written.
std::size_t encodeUtf8AsUtf16(const char* begin, const char* end, char16_t* out);

// UTF-16 units for the file name [begin, end): as utf16SizeOfUtf8 gives for
// well-formed UTF-8, and one unit for each byte outside it (never fails).
std::size_t utf16SizeOfFileName(const char* begin, const char* end);
// Writes that form to out (room as utf16SizeOfFileName gave), each byte
// outside well-formed UTF-8 as its escape. Returns the units written.
std::size_t encodeFileNameAsUtf16(const char* begin, const char* end, char16_t* out);

// Decodes one code point of UTF-16 at [*cursor, end) and advances the cursor;
// an unpaired surrogate gives kReplacement (and consumes one unit).
char32_t nextCodePointLenient(const char16_t*& cursor, const char16_t* end);
// Decodes one code point of UTF-8 at [*cursor, end) and advances the cursor;
// a byte that does not start a well-formed sequence gives kReplacement (and
// consumes that byte).
char32_t nextCodePointLenient(const char*& cursor, const char* end);
// Decodes one code point of a byte text read from a model file (a node,
// material or texture name) and advances the cursor: UTF-8, and a byte that
// does not start a well-formed sequence as the Latin-1 character of that
// byte (an older exporter's lone E9 for "\u00E9").
char32_t nextCodePointOfFileText(const char*& cursor, const char* end);

// Encodes one code point (at most U+10FFFF, not a surrogate) into out (room
// for 4 bytes / 2 units). Returns the number of bytes / units.
std::size_t encodeCodePoint(char32_t codePoint, char* out);
std::size_t encodeCodePoint(char32_t codePoint, char16_t* out);
// Bytes / units the code point takes in UTF-8 / UTF-16.
std::size_t utf8Size(char32_t codePoint);
inline std::size_t utf16Size(char32_t codePoint) { return codePoint >= 0x10000 ? 2 : 1; }

}  // namespace utf
