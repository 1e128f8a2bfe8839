// Conversion of the UTF-16 file names and paths that reach the formats into
// the UTF-8 text the core keeps in RefStrings, and back.
//
//   RefString name = wideToUtf8(fileNameOf(path));   // model group name
//
// The conversion is done by hand (runtime/Utf.h) and never touches the C
// library's locale: it works the same on a machine without any UTF-8 locale,
// and number parsing and printing elsewhere in the process are unaffected.
#pragma once

#include "runtime/RefString.h"

// The UTF-8 form of the zero-terminated UTF-16 text (null reads as empty).
// The escape of a file-name byte (runtime/Utf.h) gives that byte back, so a
// file name keeps its bytes. Text that cannot be converted (any other
// unpaired surrogate), or that does not fit in memory, gives the shared
// empty string.
RefString wideToUtf8(const char16_t* text);
inline RefString wideToUtf8(const WideRefString& text) { return wideToUtf8(text.c_str()); }

// The UTF-16 form of the zero-terminated UTF-8 text (null reads as empty).
// Malformed UTF-8 gives the shared empty string.
WideRefString utf8ToWide(const char* text);

// The UTF-16 form of a file name as the file system holds it (bytes, null
// reads as empty): UTF-8 decoded, and each byte outside well-formed UTF-8
// escaped (runtime/Utf.h), so that every name opens and is written back as
// it was. Only running out of memory gives the shared empty string.
WideRefString fileNameToWide(const char* name);
