#include "tests/TestTmp.h"
#include "formats/Registry.h"
#include "formats/TextureImages.h"
#include "formats/images/ImageReaders.h"
#include "formats/obj/ObjImporter.h"
#include "model/ImageData.h"
#include "model/Material.h"
#include "model/SceneNode.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <string>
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
        if (importerCount() == 9) registerImageReaders();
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
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(importerAt(std::uint16_t(9 + i))->extension(), expected[i]);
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
        const std::vector<std::uint8_t> expected = {0xFF, 0, 0, 0xFF,    0xFF, 0xFF, 0xFF, 0xFF,
                                                    0, 0, 0xFF, 0xFF,    0, 0xFF, 0, 0xFF};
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
        0, 0, 10,              // no id, no colour map, type 10 (RLE true colour)
        0, 0, 0, 0, 0,         // colour map spec
        0, 0, 0, 0,            // origin
        2, 0, 1, 0,            // 2 x 1
        24, 0,                 // 24 bits, bottom-up
        0x81, 0x00, 0x00, 0xFF  // run of 2: B G R = red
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

}  // namespace
