// The colour faces without a material of their own are drawn in by default:
// the display options' face colour starts as it, and the scene's default
// material, which the FBX and DAE writers write for such faces, takes its
// colours until the window applies its options.
#pragma once

#include <cstdint>

// Red, green, blue (grey 192).
inline constexpr std::uint8_t kDefaultFaceColour[3] = {192, 192, 192};
