#include "formats/Registry.h"
#include "formats/TextureImages.h"
#include "formats/images/ImageReaders.h"
#include "formats/obj/ObjImporter.h"
#include "model/ImageData.h"
#include "model/Material.h"
#include "model/SceneNode.h"
#include "tests/TestTmp.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string tempDir()
{
    const char* dir = qvTestTmp();
    return dir != nullptr ? dir : "/tmp";
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The image readers join the registry once, after the built-in importers,
// as the application does.
class ImageReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The built-in importers are registered by the program's set-up
        // (tests/support/BuiltinFormats.cpp).
        if (importerCount() == 9)
            registerImageReaders();
    }
};

ImageData* dataOf(SceneNode* node)
{
    return node != nullptr && node->tag == node_tags::Image ? static_cast<ImageNode*>(node)->image : nullptr;
}

// 2 x 2, red top-left, green top-right, blue bottom-left, white bottom-right.
QImage fourColours()
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    image.setPixelColor(0, 1, QColor(0, 0, 255));
    image.setPixelColor(1, 1, QColor(255, 255, 255));
    return image;
}

TEST_F(ImageReaders, RegisteredAfterTheBuiltInFormats)
{
    ASSERT_EQ(importerCount(), 18);
    const char* expected[] = {"jpg", "jpeg", "bmp", "png", "pbm", "ppm", "tif", "tiff", "tga"};
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(importerAt(std::uint16_t(9 + i))->extension(), expected[i]);
}

// Bytes blue, green, red, alpha; the bottom row first.
TEST_F(ImageReaders, PixelsAreBgraBottomRowFirst)
{
    for (const char* format : {"PNG", "BMP", "TIFF", "PPM"}) {
        SCOPED_TRACE(format);
        const std::string path = tempDir() + "/four." + QString::fromLatin1(format).toLower().toStdString();
        ASSERT_TRUE(fourColours().save(QString::fromStdString(path), format));
        ImportContext context;
        const std::u16string w = wide(path);
        SceneNode* node = importFile(context, nullptr, w.c_str(), Precision::Single);
        ImageData* data = dataOf(node);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->width, 2);
        EXPECT_EQ(data->height, 2);
        const std::vector<std::uint8_t> bytes(data->pixels.items, data->pixels.items + data->pixels.count);
        const std::vector<std::uint8_t> expected = {0xFF, 0, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0,    0, 0xFF, 0xFF, 0,    0xFF, 0,    0xFF};
        EXPECT_EQ(bytes, expected);
        EXPECT_TRUE(context.log.isEmpty());
        delete node;
    }
}

// A TGA with run-length encoding and no footer, the common kind, which Qt's
// own reader refuses: 2 x 1, 24-bit, one run of two red pixels, rows stored
// bottom-up.
TEST_F(ImageReaders, RunLengthTgaWithoutFooter)
{
    const unsigned char tga[] = {
        0,    0,    10,            // no id, no colour map, type 10 (RLE true colour)
        0,    0,    0,    0,   0,  // colour map spec
        0,    0,    0,    0,       // origin
        2,    0,    1,    0,       // 2 x 1
        24,   0,                   // 24 bits, bottom-up
        0x81, 0x00, 0x00, 0xFF     // run of 2: B G R = red
    };
    const std::string path = tempDir() + "/red.TGA";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tga), sizeof tga);
    ImportContext context;
    const std::u16string w = wide(path);
    SceneNode* node = importFile(context, nullptr, w.c_str(), Precision::Single);
    ImageData* data = dataOf(node);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->pixels.count, 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(data->pixels.items, data->pixels.items + 8),
              (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));
    EXPECT_TRUE(context.log.isEmpty());
    delete node;
}

TEST_F(ImageReaders, UnreadableImageGivesEmptyNodeAndMessage)
{
    const std::string path = tempDir() + "/broken.png";
    std::ofstream(path, std::ios::binary) << "not a picture";
    ImportContext context;
    const std::u16string w = wide(path);
    SceneNode* node = importFile(context, nullptr, w.c_str(), Precision::Single);
    ImageData* data = dataOf(node);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasPixels());
    ASSERT_FALSE(context.log.isEmpty());
    EXPECT_STREQ(importerExtension(context.log.first()->id), "png");
    EXPECT_EQ(context.log.first()->messageIndex(), 0);
    delete node;
}

// Deferred loading of the spider's textures: present ones load once, the
// missing one fails once, reports once and is not tried again.
TEST_F(ImageReaders, DeferredTexturesOfAnObjModel)
{
    ImportContext context;
    const std::u16string w = wide(std::string(QV_TEST_DATA) + "/obj/spider/spider.obj");
    SceneNode* model = importFile(context, nullptr, w.c_str(), Precision::Single);
    ASSERT_NE(model, nullptr);
    GroupNode* materials = model->asGroup()->firstChild()->asGroup();
    ASSERT_NE(materials, nullptr);
    auto* library = static_cast<MaterialsNode*>(materials->firstChild());
    ASSERT_EQ(library->materials.count, 5u);

    ImageData* skin = library->materials.items[0]->diffuseMap;
    MessageLog log;
    EXPECT_TRUE(skin->loadPixels(&log));
    EXPECT_TRUE(skin->hasPixels());
    EXPECT_GT(skin->width, 0);
    EXPECT_EQ(skin->pixels.count, std::uint32_t(skin->width * skin->height * 4));
    EXPECT_FALSE(skin->loadPixels(&log));  // already loaded: nothing read
    EXPECT_TRUE(log.isEmpty());

    ImageData* wood = library->materials.items[3]->diffuseMap;  // drkwood2.jpg, not in the data
    EXPECT_FALSE(wood->loadPixels(&log));
    EXPECT_EQ(wood->loadFailed, 1);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(wood->loadPixels(&log));
    EXPECT_EQ(log.size(), 1u);  // reported once
    delete model;
}

// ---- hostile texture files --------------------------------------------------------

std::string shellQuote(const std::string& s)
{
    std::string out(1, '\'');
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string freshDir(const std::string& name)
{
    const std::string dir = tempDir() + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct DeferredLoad {
    bool loaded = false;
    ImageData* image = nullptr;
    std::vector<std::uint16_t> messages;  // the message indexes of the log
};

// The deferred load a viewer makes of a texture path: through the registry,
// as ImageData::loadPixels does when a model's textures are first shown.
DeferredLoad loadTexture(const std::string& path)
{
    DeferredLoad out;
    WideRefString widePath;
    if (!widePath.fromUtf8(path.c_str()))
        return out;
    ImageNode* node = createImageNode(widePath);
    if (node == nullptr)
        return out;
    out.image = node->image;
    out.image->acquire();
    delete node;
    MessageLog log;
    out.loaded = out.image->loadPixels(&log);
    for (const MessageEntry* e = log.first(); e != nullptr; e = log.next(e)) {
        const auto* argument = dynamic_cast<const WideTextArgument*>(e->argument);
        EXPECT_TRUE(argument != nullptr && std::u16string(argument->text.c_str()) == wide(path))
            << "the message names the file";
        out.messages.push_back(e->messageIndex());
    }
    return out;
}

void release(DeferredLoad& load)
{
    if (load.image != nullptr)
        NodePayload::release(load.image);
    load.image = nullptr;
}

// A texture path naming a pipe fails at once: the load neither waits for a
// writer nor takes the pipe for an image. (Before the wait would have held
// the worker in open() for ever; here a writer is let in after a generous
// bound so that a failing test still ends.)
TEST_F(ImageReaders, APipeAsTextureFailsAtOnce)
{
    const std::string dir = freshDir("texture_pipe");
    const std::string pipe = dir + "/skin.tga";
    ASSERT_EQ(std::system(("mkfifo " + shellQuote(pipe)).c_str()), 0);
    std::future<DeferredLoad> load = std::async(std::launch::async, [&] { return loadTexture(pipe); });
    const bool ended = load.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended)
        std::ofstream{pipe};  // a writer that closes at once lets open() return
    DeferredLoad result = load.get();
    EXPECT_TRUE(ended) << "the load waited for a writer to the pipe";
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.messages, std::vector<std::uint16_t>{0});
    release(result);
    std::filesystem::remove_all(dir);
}

// Hostile texture files give a message naming the file, in bounded time and
// memory: a link to an endless device (read whole, it ran out of memory and
// ended the program), headers that declare billions of pixels in a few
// bytes (decoded, they took gigabytes), and a file too large to read whole.
TEST_F(ImageReaders, HostileTextureFilesAreRefusedWithAMessage)
{
    const std::string dir = freshDir("texture_hostile");
    // An 18-byte run-length true-colour TGA header declaring 23170 x 23170
    // pixels, and no pixel data.
    const std::string tgaHeader = std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0\x82\x5a\x82\x5a\x18\x20", 18);
    // A PNG signature, a header chunk declaring 20000 x 20000 8-bit RGBA
    // pixels and an empty data chunk (each with its CRC), for Qt's reader.
    const std::string pngHeader =
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0\xe3\x70\x46\x39", 33) +
        std::string("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12);
    struct Case {
        const char* name;
        std::string bytes;    // the file's contents
        const char* link;     // or a link to this
        std::uintmax_t size;  // or a sparse file of this size
        std::uint16_t message;
    };
    const Case cases[] = {
        {"zero.tga", "", "/dev/zero", 0, 0},
        {"huge_rle.tga", tgaHeader, nullptr, 0, 1},
        {"huge.png", pngHeader, nullptr, 0, 1},
        {"sparse.tga", "", nullptr, std::uintmax_t(513) << 20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        if (c.link != nullptr) {
            if (!std::filesystem::exists(c.link))
                continue;
            std::filesystem::create_symlink(c.link, path);
        } else {
            std::ofstream(path, std::ios::binary) << c.bytes;
            if (c.size != 0)
                std::filesystem::resize_file(path, c.size);
        }
        DeferredLoad result = loadTexture(path);
        EXPECT_FALSE(result.loaded);
        EXPECT_EQ(result.messages, std::vector<std::uint16_t>{c.message});
        ASSERT_NE(result.image, nullptr);
        EXPECT_FALSE(result.image->hasPixels());
        release(result);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
