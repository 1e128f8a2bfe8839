// Four-character tags: object kinds, attribute channels, registry objects and
// progress steps are named by up to four characters packed into 32 bits, the
// first character in the most significant used byte; shorter tags have zero
// high bytes.
//
//     static_assert(fourCharTag("#N") == 0x234E);
//     static_assert(fourCharTag("#UV2") == 0x23555632);
//     static_assert(fourCharTag("Mesh") == 0x4D657368);
#pragma once

#include <cstdint>

constexpr std::uint32_t fourCharTag(const char* text)
{
    std::uint32_t tag = 0;
    for (int i = 0; i < 4 && text[i] != 0; ++i)
        tag = (tag << 8) | std::uint8_t(text[i]);
    return tag;
}

static_assert(fourCharTag("#N") == 0x234E);
static_assert(fourCharTag("#UV2") == 0x23555632);
static_assert(fourCharTag("Mesh") == 0x4D657368);
static_assert(fourCharTag("MBVA") == 0x4D425641);
