#include "formats/images/TgaDecoder.h"

// stb_image's implementation lives in this file alone, restricted to TGA.
// It is third-party code: its own warnings are not ours to fix.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>
#else
#include <stb_image.h>
#endif
#pragma GCC diagnostic pop

#include <climits>
#include <cstring>

bool decodeTga(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& rgba, int& width, int& height)
{
    if (bytes.empty() || bytes.size() > std::size_t(INT_MAX)) return false;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return false;
    const std::size_t n = std::size_t(width) * std::size_t(height) * 4;
    rgba.assign(pixels, pixels + n);
    stbi_image_free(pixels);
    return true;
}
