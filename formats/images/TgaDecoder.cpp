/*
 * Reads TGA bytes from memory through stb_image: one function asks for the size alone, the other
 * decodes and copies the pixels into an ImageData, reordering rows and channels.
 */
#include "formats/images/TgaDecoder.h"

#include "model/ImageData.h"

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
#include <cstdint>

bool tgaSize(const unsigned char* bytes, std::size_t count, int& width, int& height)
{
    // stb_image takes the length as an int, so a larger count would be narrowed to a wrong one.
    if (count == 0 || count > std::size_t(INT_MAX))
        return false;
    int channels = 0;
    return stbi_info_from_memory(bytes, int(count), &width, &height, &channels) != 0 && width > 0 && height > 0;
}

bool decodeTga(const unsigned char* bytes, std::size_t count, ImageData& image)
{
    if (count == 0 || count > std::size_t(INT_MAX))
        return false;
    int width = 0, height = 0, channels = 0;
    // The last argument forces four channels; a source without alpha gets 255 there, so hasAlpha
    // ends up 0.
    stbi_uc* rgba = stbi_load_from_memory(bytes, int(count), &width, &height, &channels, 4);
    if (rgba == nullptr)
        return false;
    // Computed in 64 bits so the limit test sees the true size: 40000 x 40000 x 4 is
    // 6,400,000,000, which would wrap in 32 bits.
    const std::uint64_t total = std::uint64_t(width) * std::uint64_t(height) * 4;
    bool ok = width > 0 && height > 0 && total <= 0xFFFFFFFFu && image.pixels.reserve(std::uint32_t(total));
    if (ok) {
        // stb_image gives red, green, blue, alpha, the top row first.
        bool alpha = false;
        for (int y = 0; y < height; ++y) {
            // Flips the rows: with height 3, y = 0 reads row 2 and y = 2 reads row 0.
            const stbi_uc* from = rgba + std::size_t(height - 1 - y) * std::size_t(width) * 4;
            std::uint8_t* to = image.pixels.items + std::size_t(y) * std::size_t(width) * 4;
            for (int x = 0; x < width; ++x, from += 4, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = from[3];
                alpha = alpha || from[3] != 0xFF;
            }
        }
        image.pixels.count = std::uint32_t(total);
        image.width = image.loadedWidth = width;
        image.height = image.loadedHeight = height;
        image.hasAlpha = alpha ? 1 : 0;
    }
    // Reached whether or not ok holds, so the decoded buffer is released on both paths.
    stbi_image_free(rgba);
    return ok;
}
