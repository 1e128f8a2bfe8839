#include "formats/images/ImageReaders.h"

#include "formats/Registry.h"
#include "formats/TextureImages.h"
#include "formats/images/TgaDecoder.h"
#include "model/ImageData.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"
#include "runtime/AsyncFile.h"
#include "runtime/PooledArray.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

const char* const kImageMessages[] = {
    "cannot load image file: %1",
    "image larger than 8192 x 8192 pixels: %1",
    "image file larger than 512 MB: %1",
};
constexpr std::uint16_t kImageMessageCount = 3;
enum ImageMessage : std::uint16_t { kCannotLoad = 0, kTooManyPixels = 1, kFileTooLarge = 2 };

// A texture file is read whole before it is decoded. No image of
// kMaxTexturePixels needs more (32-bit pixels stored raw take half of it).
constexpr std::int64_t kMaxImageFileBytes = std::int64_t(kMaxTexturePixels) * 8;

bool tooManyPixels(std::int64_t width, std::int64_t height, std::uint64_t maxPixels)
{
    return std::uint64_t(width) * std::uint64_t(height) > maxPixels;
}

// The bytes of the image file at path, through the program's own file
// layer: only a regular file is opened, at once (a pipe without a writer
// does not hold the caller, a link to a device is refused), and no more
// than kMaxImageFileBytes are read. The message index of a failure, or -1.
int readImageFile(const char16_t* path, PooledArray<std::uint8_t>& bytes)
{
    std::string utf8;
    if (!utf16FileNameToUtf8(path, utf8))
        return kCannotLoad;
    const plat::FileHandle file = plat::openFile(utf8.c_str(), plat::FileMode::Read);
    if (file == plat::kNoFile)
        return kCannotLoad;
    constexpr auto kMostKept = std::uint32_t(kMaxImageFileBytes) + 1;  // one byte more tells it is too large
    const std::int64_t size = plat::fileSize(file);
    int failure = size < 0 ? kCannotLoad : size > kMaxImageFileBytes ? kFileTooLarge : -1;
    // Read to the end of the file, which may have grown since its size was
    // taken (one byte of room more shows it), but never past the bound.
    if (failure < 0 && !bytes.reserve(std::uint32_t(size) + 1))
        failure = kCannotLoad;
    while (failure < 0) {
        if (bytes.count == bytes.capacity && !bytes.reserve(bytes.count + 1, std::min(kMostKept, 2 * bytes.count))) {
            failure = kCannotLoad;
            break;
        }
        const std::int64_t n = plat::readFile(file, bytes.items + bytes.count, bytes.capacity - bytes.count);
        if (n < 0)
            failure = kCannotLoad;
        if (n <= 0)
            break;
        bytes.count += std::uint32_t(n);
        if (bytes.count > kMaxImageFileBytes)
            failure = kFileTooLarge;
    }
    plat::closeFile(file);
    return failure;
}

// The image as 32-bit ARGB, bottom row first, into data. False when the
// picture has no pixels or they do not fit in memory.
bool takeQImage(const QImage& picture, ImageData& data)
{
    QImage image = picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    image = image.mirrored(false, true);
    const std::uint64_t bytes = std::uint64_t(image.width()) * std::uint64_t(image.height()) * 4;
    if (image.isNull() || bytes == 0 || bytes > 0xFFFFFFFFu)
        return false;
    if (!data.pixels.reserve(std::uint32_t(bytes)))
        return false;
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

// Decodes an image file's bytes into data: Qt's reader first (the format of
// formatHint tried first when it is given, else the one the content shows),
// then, when tgaFallback is set, stb_image for the TGA files Qt's reader
// refuses (it handles only uncompressed ones with the version 2 footer).
// The declared size is checked before anything is decoded. The message
// index of a failure, or -1.
int decodeImage(const std::uint8_t* bytes, std::uint32_t count, const QByteArray& formatHint, bool tgaFallback,
                std::uint64_t maxPixels, ImageData& data)
{
    if (bytes == nullptr || count == 0 || count > std::uint32_t(INT_MAX))
        return kCannotLoad;
    QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(count));
    QBuffer device(&content);
    if (!device.open(QIODevice::ReadOnly))
        return kCannotLoad;
    QImageReader reader(&device, formatHint);
    const QSize declared = reader.size();
    if (declared.isValid() && tooManyPixels(declared.width(), declared.height(), maxPixels))
        return kTooManyPixels;
    const QImage picture = reader.read();
    if (!picture.isNull()) {
        if (tooManyPixels(picture.width(), picture.height(), maxPixels))
            return kTooManyPixels;
        if (takeQImage(picture, data))
            return -1;
    }
    if (!tgaFallback)
        return kCannotLoad;
    int width = 0, height = 0;
    if (!tgaSize(bytes, count, width, height))
        return kCannotLoad;
    if (tooManyPixels(width, height, maxPixels))
        return kTooManyPixels;
    return decodeTga(bytes, count, data) ? -1 : kCannotLoad;
}

// An image file held in memory (a texture a model file embeds), decoded by
// its content.
bool decodeImageBytes(const std::uint8_t* bytes, std::uint32_t count, const char* formatHint, std::uint64_t maxPixels,
                      ImageData& data)
{
    const bool tga = formatHint != nullptr && std::strcmp(formatHint, "tga") == 0;
    return decodeImage(bytes, count, QByteArray(), tga, maxPixels, data) < 0;
}

// The lower-case text after the last '.' of the file name: the format Qt's
// reader tries first.
QByteArray formatHint(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || fileName.indexOf(QLatin1Char('/'), dot) >= 0)
        return QByteArray();
    return fileName.mid(dot + 1).toLower().toLatin1();
}

ImageNode* readImage(const char16_t* path, MessageSink* sink, bool tgaFallback)
{
    ImageData* data = new ImageData();
    if (data == nullptr)
        return nullptr;
    ImageNode* node = new ImageNode(data);
    NodePayload::release(data);
    if (node == nullptr)
        return nullptr;

    PooledArray<std::uint8_t> bytes;
    int failure = readImageFile(path, bytes);
    if (failure < 0)
        failure = decodeImage(bytes.items, bytes.count, formatHint(QString::fromUtf16(path)), tgaFallback,
                              kMaxTexturePixels, *data);
    if (failure >= 0 && sink != nullptr)
        sink->reportWideText(std::uint16_t(failure), 0, 0, path, 0);
    return node;
}

class ImageReader final : public Importer {
public:
    explicit ImageReader(const char* extension) : extension_(extension) {}
    const char* extension() const override { return extension_; }
    std::uint16_t messageCount() const override { return kImageMessageCount; }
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

#define QV_IMAGE_READER(getter, ext)    \
    Importer* getter()                  \
    {                                   \
        static ImageReader reader(ext); \
        return &reader;                 \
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
