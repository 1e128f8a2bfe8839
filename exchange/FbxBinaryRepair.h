// Mending the binary FBX files that Assimp 5.2 writes.
//
// In a binary FBX file every node record whose nested list is not empty
// ends that list with a null record (25 zero bytes from version 7.5 on, 13
// before); readers take the last bytes of the list as that terminator.
// Assimp 5.2's writer leaves it out (the 25 bytes are handed to a string
// constructor that stops at the first zero), so neither Assimp nor any
// other reader can read its files back. The repair walks the records the
// writer made, adds the terminator after every nested list, rewrites the
// records' end offsets and the footer's alignment, and leaves everything
// else byte for byte as it was. The two records the writer means to have an
// empty nested list (AnimationLayer, References) get their terminator too.
// A file whose lists are already terminated comes back unchanged.
//
// Its ASCII writer encodes an embedded texture's bytes in base64 and, when
// their count divides by 3, pads the text with a needless block of four
// "=" that its own reader takes for damage and stops on. The ASCII repair
// drops that block from every embedded content string.
#pragma once

#include "runtime/PooledArray.h"

#include <cstdint>

// Writes the repaired file to out. False when the bytes are not a binary FBX
// file whose records can be walked (out is then unspecified).
bool repairBinaryFbx(const std::uint8_t* bytes, std::uint32_t count, PooledArray<std::uint8_t>& out);

// Writes the ASCII file to out with every embedded content string's
// needless "====" dropped; everything else byte for byte. False when memory
// runs out.
bool repairAsciiFbx(const std::uint8_t* bytes, std::uint32_t count, PooledArray<std::uint8_t>& out);
