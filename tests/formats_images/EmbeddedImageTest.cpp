// Images a model file embeds: their bytes decoded on first use by the
// texture image readers, with the size the bytes declare checked first.
#include "formats/Registry.h"
#include "formats/TextureImages.h"
#include "formats/images/ImageReaders.h"
#include "model/ImageData.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstring>
#include <string>
#include <vector>

namespace {

class EmbeddedImages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // As the application does, after the built-in importers
        // (tests/support/BuiltinFormats.cpp).
        if (importerCount() == 9)
            registerImageReaders();
    }
};

// A counted image holding the bytes as a model file embeds them.
ImageData* embedded(const std::string& bytes, const char* hint)
{
    ImageData* image = new ImageData();
    image->path = RefString("*0");
    EXPECT_TRUE(image->encoded.reserve(std::uint32_t(bytes.size())));
    std::memcpy(image->encoded.items, bytes.data(), bytes.size());
    image->encoded.count = std::uint32_t(bytes.size());
    std::strncpy(image->formatHint, hint, sizeof image->formatHint - 1);
    return image;
}

std::string encode(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, format));
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The CRC-32 that closes a PNG chunk (over its type and data).
std::uint32_t crc32(const unsigned char* bytes, std::size_t count)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// 2 x 1: red left, green right.
QImage redGreen()
{
    QImage image(2, 1, QImage::Format_RGB888);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    return image;
}

TEST_F(EmbeddedImages, DecodedOnFirstUseThroughTheImageReaders)
{
    // The hint is only a hint: Qt tells PNG and JPEG by their bytes, and a
    // TGA file (which has no signature) falls to stb_image by its hint.
    const unsigned char tga[] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 0x81, 0x00, 0x00, 0xFF};
    struct Case {
        const char* name;
        std::string bytes;
        const char* hint;
        std::vector<std::uint8_t> pixels;  // blue, green, red, alpha
    };
    const Case cases[] = {
        {"PNG", encode(redGreen(), "PNG"), "png", {0, 0, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}},
        {"PNG with another hint", encode(redGreen(), "PNG"), "jpg", {0, 0, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}},
        {"BMP without hint", encode(redGreen(), "BMP"), "", {0, 0, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}},
        {"run-length TGA",
         std::string(reinterpret_cast<const char*>(tga), sizeof tga),
         "tga",
         {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageData* image = embedded(c.bytes, c.hint);
        EXPECT_TRUE(image->loadPixels());
        EXPECT_EQ(image->width, 2);
        EXPECT_EQ(image->height, 1);
        EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.items, image->pixels.items + image->pixels.count), c.pixels);
        EXPECT_EQ(image->encoded.count, 0u) << "the bytes go once decoded";
        EXPECT_FALSE(image->loadPixels()) << "decoded once";
        NodePayload::release(image);
    }
}

// Bytes that are no image, and images declaring more pixels than an
// embedded image may have, give no pixels, are refused before anything is
// decoded, and are not tried again.
TEST_F(EmbeddedImages, BrokenAndOversizedImagesAreRefused)
{
    // A PNG header declaring 100000 x 100000 pixels, and nothing after it.
    std::string huge = encode(redGreen(), "PNG").substr(0, 33);
    const unsigned char size[8] = {0, 0x01, 0x86, 0xA0, 0, 0x01, 0x86, 0xA0};
    std::memcpy(&huge[16], size, 8);
    const std::uint32_t crc = crc32(reinterpret_cast<const unsigned char*>(&huge[12]), 17);
    for (int k = 0; k < 4; ++k)
        huge[29 + k] = char(crc >> (24 - 8 * k));
    // A TGA header declaring 65535 x 65535 pixels in one run.
    const unsigned char bigTga[] = {0, 0,    10,   0,    0,    0,  0, 0,    0, 0, 0,
                                    0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0, 0xFF, 0, 0, 0xFF};
    struct Case {
        const char* name;
        std::string bytes;
        const char* hint;
    };
    const Case cases[] = {
        {"not an image", "not an image at all", "png"},
        {"too many pixels", huge, "png"},
        {"TGA with too many pixels", std::string(reinterpret_cast<const char*>(bigTga), sizeof bigTga), "tga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageData* image = embedded(c.bytes, c.hint);
        EXPECT_FALSE(image->loadPixels());
        EXPECT_FALSE(image->hasPixels());
        EXPECT_EQ(image->loadFailed, 1);
        EXPECT_FALSE(image->loadPixels());
        NodePayload::release(image);
    }
}

}  // namespace
