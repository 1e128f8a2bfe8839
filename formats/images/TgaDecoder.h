// TGA decoding with stb_image, for the files Qt's TGA reader refuses.
#pragma once

#include <cstddef>

class ImageData;

// The picture size the TGA header in bytes declares, without decoding any
// pixel. False when the bytes are no TGA image stb_image can read.
bool tgaSize(const unsigned char* bytes, std::size_t count, int& width, int& height);

// Decodes TGA file bytes into image: 32-bit pixels (bytes blue, green, red,
// alpha), the bottom row first, with its sizes and alpha flag. False when
// the bytes are no TGA image stb_image can read or memory ran out. The
// caller checks the size with tgaSize first: this decodes whatever the
// header declares.
bool decodeTga(const unsigned char* bytes, std::size_t count, ImageData& image);
