// TGA decoding with stb_image, for the files Qt's TGA reader refuses.
#pragma once

#include <cstdint>
#include <vector>

// Decodes TGA file bytes into 8-bit RGBA pixels, top row first. False when
// the bytes are no TGA image stb_image can read.
bool decodeTga(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& rgba, int& width, int& height);
