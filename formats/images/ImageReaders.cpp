#include "formats/images/ImageReaders.h"

#include "formats/Registry.h"
#include "formats/TextureImages.h"
#include "formats/images/TgaDecoder.h"
#include "model/ImageData.h"
#include "model/SceneNode.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <climits>
#include <cstring>
#include <vector>

namespace {

const char* const kImageMessages[] = {"cannot load image file: %1"};

// The image as 32-bit ARGB, bottom row first, into data. False when the
// picture has no pixels or they do not fit in memory.
bool takeQImage(const QImage& picture, ImageData& data)
{
    QImage image = picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    image = image.mirrored(false, true);
    const std::uint64_t bytes = std::uint64_t(image.width()) * std::uint64_t(image.height()) * 4;
    if (image.isNull() || bytes == 0 || bytes > 0xFFFFFFFFu) return false;
    if (!data.pixels.reserve(std::uint32_t(bytes))) return false;
    // Rows of a 32-bit image are exactly width x 4 bytes: no padding.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(data.pixels.items + std::size_t(y) * std::size_t(image.width()) * 4, image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    data.pixels.count = std::uint32_t(bytes);
    data.width = data.loadedWidth = image.width();
    data.height = data.loadedHeight = image.height();
    data.hasAlpha = picture.hasAlphaChannel() ? 1 : 0;
    return true;
}

// stb_image's RGBA, top row first, into blue, green, red, alpha, bottom row
// first.
bool takeRgba(const std::vector<unsigned char>& rgba, int width, int height, ImageData& data)
{
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (bytes == 0 || bytes > 0xFFFFFFFFu || !data.pixels.reserve(std::uint32_t(bytes))) return false;
    bool alpha = false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* from = rgba.data() + std::size_t(height - 1 - y) * std::size_t(width) * 4;
        unsigned char* to = data.pixels.items + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
            alpha = alpha || from[3] != 0xFF;
        }
    }
    data.pixels.count = std::uint32_t(bytes);
    data.width = data.loadedWidth = width;
    data.height = data.loadedHeight = height;
    data.hasAlpha = alpha ? 1 : 0;
    return true;
}

// Qt's TGA reader handles only uncompressed files with the version 2 footer;
// the others are decoded by stb_image.
bool readTgaWithStb(const QString& fileName, ImageData& data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = file.readAll();
    const std::vector<unsigned char> bytes(content.begin(), content.end());
    std::vector<unsigned char> rgba;
    int width = 0, height = 0;
    return decodeTga(bytes, rgba, width, height) && takeRgba(rgba, width, height, data);
}

// An image file held in memory (a texture a model file embeds): Qt's
// readers by the bytes' content, stb_image for a TGA file Qt refuses. The
// declared size is checked before anything is decoded.
bool decodeImageBytes(const std::uint8_t* bytes, std::uint32_t count, const char* formatHint,
                      std::uint64_t maxPixels, ImageData& data)
{
    if (bytes == nullptr || count == 0 || count > std::uint32_t(INT_MAX)) return false;
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), int(count));
    QBuffer buffer;
    buffer.setData(content);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (declared.isValid() &&
        std::uint64_t(declared.width()) * std::uint64_t(declared.height()) > maxPixels)
        return false;
    const QImage picture = reader.read();
    if (!picture.isNull() && std::uint64_t(picture.width()) * std::uint64_t(picture.height()) <= maxPixels)
        return takeQImage(picture, data);
    // A TGA file has no signature, only its header's size (bytes 12 to 15).
    if (std::strcmp(formatHint, "tga") != 0 || count < 18) return false;
    const std::uint64_t tgaWidth = bytes[12] | (std::uint32_t(bytes[13]) << 8);
    const std::uint64_t tgaHeight = bytes[14] | (std::uint32_t(bytes[15]) << 8);
    if (tgaWidth * tgaHeight > maxPixels) return false;
    const std::vector<unsigned char> tga(bytes, bytes + count);
    std::vector<unsigned char> rgba;
    int width = 0, height = 0;
    return decodeTga(tga, rgba, width, height) &&
           std::uint64_t(width) * std::uint64_t(height) <= maxPixels && takeRgba(rgba, width, height, data);
}

ImageNode* readImage(const char16_t* path, MessageSink* sink, bool tgaFallback)
{
    ImageData* data = new ImageData();
    if (data == nullptr) return nullptr;
    ImageNode* node = new ImageNode(data);
    NodePayload::release(data);
    if (node == nullptr) return nullptr;

    const QString fileName = QString::fromUtf16(path);
    QImageReader reader(fileName);
    const QImage picture = reader.read();
    bool loaded = !picture.isNull() && takeQImage(picture, *data);
    if (!loaded && tgaFallback) loaded = readTgaWithStb(fileName, *data);
    if (!loaded && sink != nullptr) sink->reportWideText(0, 0, 0, path, 0);
    return node;
}

class ImageReader final : public Importer {
public:
    explicit ImageReader(const char* extension) : extension_(extension) {}
    const char* extension() const override { return extension_; }
    std::uint16_t messageCount() const override { return 1; }
    const char* message(std::uint16_t index) const override { return kImageMessages[index]; }
    SceneNode* importModel(const char16_t* path, Precision, MessageSink* sink) override
    {
        // The stb fallback is tied to the "tga" descriptor: other formats
        // that Qt refuses are broken files, not ones it cannot decode.
        return readImage(path, sink, std::strcmp(extension_, "tga") == 0);
    }

private:
    const char* extension_;
};

}  // namespace

ImageNode* loadImageFile(const char16_t* path, MessageSink* sink) { return readImage(path, sink, false); }

#define QV_IMAGE_READER(getter, ext)           \
    Importer* getter()                         \
    {                                          \
        static ImageReader reader(ext);        \
        return &reader;                        \
    }
QV_IMAGE_READER(imageReaderJpg, "jpg")
QV_IMAGE_READER(imageReaderJpeg, "jpeg")
QV_IMAGE_READER(imageReaderBmp, "bmp")
QV_IMAGE_READER(imageReaderPng, "png")
QV_IMAGE_READER(imageReaderPbm, "pbm")
QV_IMAGE_READER(imageReaderPpm, "ppm")
QV_IMAGE_READER(imageReaderTif, "tif")
QV_IMAGE_READER(imageReaderTiff, "tiff")
QV_IMAGE_READER(imageReaderTga, "tga")
#undef QV_IMAGE_READER

void registerImageReaders()
{
    setImageBytesDecoder(decodeImageBytes);
    registerImporter(imageReaderJpg());
    registerImporter(imageReaderJpeg());
    registerImporter(imageReaderBmp());
    registerImporter(imageReaderPng());
    registerImporter(imageReaderPbm());
    registerImporter(imageReaderPpm());
    registerImporter(imageReaderTif());
    registerImporter(imageReaderTiff());
    registerImporter(imageReaderTga());
}
