// Paths named inside OBJ and MTL files (material libraries, texture images).
#pragma once

#include "runtime/RefString.h"

#include <cstdint>

// The wide path of a file that an OBJ or MTL file names: the name alone when
// it begins with '/' or '\' or its second byte is ':' (a drive letter),
// otherwise directory (the naming file's directory, ending in a separator,
// or empty) followed by the name. The name's bytes are read as UTF-8; bytes
// that are not UTF-8 are taken as Latin-1, so that a name written by an old
// exporter still reaches the file system in some form and its message shows
// the name. A backslash in the name becomes '/' (the separator here).
// Empty on out of memory.
WideRefString namedFilePath(const char16_t* directory, const char* name, std::uint32_t length);

// The directory part of a wide path: up to and including its last '/' or
// '\'; empty when it has neither.
WideRefString directoryOf(const char16_t* path);
