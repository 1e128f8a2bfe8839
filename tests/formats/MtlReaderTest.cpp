#include "formats/obj/MtlReader.h"
#include "model/ImageData.h"
#include "model/Material.h"

#include "ObjTestSupport.h"

#include <gtest/gtest.h>

using namespace objtest;

namespace {

// Reads an MTL text; result.node is the MaterialsNode or null.
void readMtl(Imported& result, const std::string& name, const std::string& text)
{
    import(result, writeFile(name, text));
}

const Material& materialAt(const Imported& r, std::uint32_t i)
{
    return *static_cast<MaterialsNode*>(r.node)->materials.items[i];
}

TEST(MtlReader, MaterialsInFileOrderWithTheirValues)
{
    Imported r;
    readMtl(r, "values.mtl",
            "# library\n"
            "newmtl   red  \n"
            "Ka 0.1 0.2 0.3\n"
            "Kd0.5 0.5 0.5\n"  // no blank needed after the keyword
            "Kd 1 0 0\n"       // the second Kd replaces the first
            "Tf 0.9 0.9 0.9\n"
            "d 0.25\n"
            "Ns 100000\n"
            "Ni 0.001\n"
            "illum 2\n"         // ignored
            "newmtl red  \n");  // a repeated name is a second material
    ASSERT_NE(r.node, nullptr);
    ASSERT_EQ(r.node->tag, node_tags::Materials);
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(static_cast<MaterialsNode*>(r.node)->materials.count, 2u);
    const Material& red = materialAt(r, 0);
    EXPECT_EQ(str(red.name), "red  ");
    ASSERT_NE(red.ambient, nullptr);
    EXPECT_FLOAT_EQ(red.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(red.ambient[3], 1.0f);
    ASSERT_NE(red.diffuse, nullptr);
    EXPECT_FLOAT_EQ(red.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(red.diffuse[1], 0.0f);
    EXPECT_EQ(red.specular, nullptr);
    ASSERT_NE(red.transmission, nullptr);
    EXPECT_FLOAT_EQ(red.dissolve, 0.25f);
    EXPECT_FLOAT_EQ(red.shininess, 100000.0f);
    EXPECT_FLOAT_EQ(red.opticalDensity, 0.001f);
    EXPECT_EQ(red.illum, -1);
    EXPECT_EQ(str(materialAt(r, 1).name), "red  ");
}

// Each malformed statement: its message and line, the material unchanged.
TEST(MtlReader, StatementErrorsReportTheirMessages)
{
    Imported r;
    readMtl(r, "errors.mtl",
            "Kd 1 1 1\n"           // 1: 2, no material yet
            "bump x.png\n"         // 2: 2, even an ignored statement
            "newmtl m\n"           // 3
            "Ka 0.5\n"             // 4: 8, one number is not grey
            "Ka xyz 1 1 1\n"       // 5: 5
            "Kd spectral f.rfl\n"  // 6: 6
            "d -halo 0.5\n"        // 7: 7
            "d 1.5\n"              // 8: 9
            "disp x.png\n"         // 9: 9 (every 'd' line is an opacity)
            "d -0.5\n"             // 10: 9 (no silent sign drop)
            "Ns 100001\n"          // 11: 10
            "Ni 0\n"               // 12: 11
            "Ni nan\n"             // 13: 11
            "map_Kd\n"             // 14: 3
            "map_Ke k.png\n"       // 15: 1
            "Km 1\n"               // 16: 1
            "\t\n"                 // 17: empty
            "Ke 1 1 1\nTr 0.5\nillum 2\nmap_bump b.png\nmap_d d.png\nmap_Ns n.png\n");  // ignored
    ASSERT_NE(r.node, nullptr);
    const std::vector<Message> expected = {
        {"mtl", 2, 1},   {"mtl", 2, 2},   {"mtl", 8, 4},  {"mtl", 5, 5},  {"mtl", 6, 6},
        {"mtl", 7, 7},   {"mtl", 9, 8},   {"mtl", 9, 9},  {"mtl", 9, 10}, {"mtl", 10, 11},
        {"mtl", 11, 12}, {"mtl", 11, 13}, {"mtl", 3, 14}, {"mtl", 1, 15}, {"mtl", 1, 16},
    };
    EXPECT_EQ(r.messages, expected);
    const Material& m = materialAt(r, 0);
    EXPECT_EQ(m.ambient, nullptr);
    EXPECT_EQ(m.diffuse, nullptr);
    EXPECT_FLOAT_EQ(m.dissolve, 1.0f);
    EXPECT_FLOAT_EQ(m.shininess, 0.0f);
    EXPECT_FLOAT_EQ(m.opticalDensity, 1.0f);
    EXPECT_EQ(m.diffuseMap, nullptr);
}

TEST(MtlReader, EleventhReportOfAMessageIsDropped)
{
    std::string text = "newmtl m\n";
    for (int i = 0; i < 11; ++i)
        text += "unknown\n";
    Imported r;
    readMtl(r, "eleven.mtl", text);
    EXPECT_EQ(countIndex(r.messages, "mtl", 1), 10);
}

// Texture names: relative to the library's directory, absolute ones as they
// are, the whole text a name (options are not recognised); only the path is
// kept.
TEST(MtlReader, TexturePathsAreDeferred)
{
    Imported r;
    readMtl(r, "textures.mtl",
            "newmtl m\nmap_Kd textures/wood.png\nmap_Ka /abs/t.png\nmap_Ks -s 2 2 1 shiny.tga\n"
            "map_Kd D:\\t.png\n");
    ASSERT_NE(r.node, nullptr);
    EXPECT_TRUE(r.messages.empty());
    const Material& m = materialAt(r, 0);
    ASSERT_NE(m.diffuseMap, nullptr);
    ASSERT_NE(m.ambientMap, nullptr);
    ASSERT_NE(m.specularMap, nullptr);
    EXPECT_EQ(str(m.ambientMap->path), "/abs/t.png");
    EXPECT_EQ(str(m.specularMap->path), tempDir() + "/-s 2 2 1 shiny.tga");
    EXPECT_EQ(str(m.diffuseMap->path), "D:/t.png");  // the later map_Kd replaced the first
    EXPECT_FALSE(m.diffuseMap->hasPixels());
    EXPECT_EQ(m.diffuseMap->loadFailed, 0);
}

TEST(MtlReader, NoMaterialsNoNode)
{
    {
        Imported r;
        readMtl(r, "empty.mtl", "");
        EXPECT_EQ(r.node, nullptr);
        EXPECT_TRUE(r.messages.empty());
    }
    {
        Imported r;
        import(r, tempDir() + "/absent.mtl");
        EXPECT_EQ(r.node, nullptr);
        EXPECT_EQ(r.messages, (std::vector<Message>{{"mtl", 0, 0}}));
    }
    {
        Imported r;
        readMtl(r, "comments.mtl", "# only\n  # comments\n");
        EXPECT_EQ(r.node, nullptr);
        EXPECT_TRUE(r.messages.empty());
    }
}

}  // namespace
