// Numbers in model files are read and written the same whatever the process
// locale: the desktop program adopts the user's locale at start, and under a
// German one the C library reads "0.8" as 0 and writes 1.5 as "1,5". Every
// test here runs with de_DE.UTF-8 in force (generated under the test's
// scratch directory when the system lacks it).
#include "ObjTestSupport.h"

#include "formats/ExportSelection.h"
#include "formats/TextUtil.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "formats/stl/StlWriter.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace objtest;

namespace {

constexpr const char* kGerman = "de_DE.UTF-8";

// Puts the German locale in force. When the system has not generated it,
// localedef builds it into a folder of the test's own, which LOCPATH then
// names. Empty on success, else why it failed.
std::string enterGermanLocale()
{
    if (std::setlocale(LC_ALL, kGerman) != nullptr)
        return {};
    const std::string dir = tempDir() + "/locales";
    std::filesystem::create_directories(dir);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/" + kGerman + "' >/dev/null 2>&1";
    // localedef exits with 1 for mere warnings; setlocale tells whether the
    // locale is usable.
    (void)std::system(command.c_str());
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_ALL, kGerman) != nullptr)
        return {};
    return std::string("the locale ") + kGerman +
           " is missing and localedef could not generate it (the package 'locales' provides its sources; "
           "tools/deps.sh installs it)";
}

class UnderGermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = enterGermanLocale();
        ASSERT_EQ(failure, "");
        // The premise of every test: the C library now uses a decimal comma.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        ObjExportOptions::setDefaults(objExportOptions());
        PlyExportOptions::setDefaults(plyExportOptions());
        stlExportOptions()->setDefaults();
        exportSelection() = ExportSelection();
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        PlyExportOptions::setDefaults(plyExportOptions());
        stlExportOptions()->setDefaults();
    }
};

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<float> positionsOf(const SceneNode* model)
{
    std::vector<float> out;
    for (const MeshNode* node : meshNodesOf(model)) {
        const MeshBase& mesh = *node->binding.mesh;
        for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
            float p[3];
            mesh.getPosition(v, p);
            out.insert(out.end(), p, p + 3);
        }
    }
    return out;
}

// The numbers below are exact in single precision, so every reader must give
// them back unchanged.
TEST_F(UnderGermanLocale, ReadersTakeThePointAsTheDecimalSeparator)
{
    const std::vector<float> expected = {1.5f, 0.25f, -3.125f, 0.0015f, 2.5f, 1.0f, -0.5f, 4.0f, 0.125f};
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"locale.obj", "v 1.5 0.25 -3.125\nv 1.5e-3 2.5 1\nv -0.5 4 0.125\nf 1 2 3\n"},
        {"locale.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
         "1.5 0.25 -3.125\n1.5e-3 2.5 1\n-0.5 4 0.125\n3 0 1 2\n"},
        {"locale.stl",
         "solid s\nfacet normal 0 0 1\nouter loop\nvertex 1.5 0.25 -3.125\nvertex 1.5e-3 2.5 1\n"
         "vertex -0.5 4 0.125\nendloop\nendfacet\nendsolid s\n"},
        {"locale.wrl",
         "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate {\n"
         "point [ 1.5 0.25 -3.125, 1.5e-3 2.5 1, -0.5 4 0.125 ] } coordIndex [ 0 1 2 -1 ] } }\n"},
    };
    for (const Case& c : cases) {
        Imported r;
        import(r, writeFile(c.name, c.text));
        ASSERT_NE(r.node, nullptr) << c.name;
        EXPECT_TRUE(r.messages.empty()) << c.name;
        EXPECT_EQ(positionsOf(r.node), expected) << c.name;
    }

    Imported mtl;
    import(mtl, writeFile("locale.mtl", "newmtl m\nKd 0.8 0.5 0.25\nKs 0.125 0.5 1\nd 0.5\nNs 12.5\nNi 1.45\n"));
    ASSERT_NE(mtl.node, nullptr);
    EXPECT_TRUE(mtl.messages.empty());
    const auto* library = static_cast<const MaterialsNode*>(mtl.node);
    ASSERT_EQ(library->materials.count, 1u);
    const Material& m = *library->materials.items[0];
    ASSERT_NE(m.diffuse, nullptr);
    EXPECT_EQ(std::vector<float>(m.diffuse, m.diffuse + 3), (std::vector<float>{0.8f, 0.5f, 0.25f}));
    ASSERT_NE(m.specular, nullptr);
    EXPECT_EQ(std::vector<float>(m.specular, m.specular + 3), (std::vector<float>{0.125f, 0.5f, 1.0f}));
    EXPECT_EQ(m.dissolve, 0.5f);
    EXPECT_EQ(m.shininess, 12.5f);
    EXPECT_EQ(m.opticalDensity, 1.45f);

    // The shared number routine itself (the VRML reader's exponent form).
    double value = 0.0;
    const char* text = "1.5e-3 rest";
    EXPECT_EQ(parseUnsignedNumber(text, value), text + 6);
    EXPECT_EQ(value, 1.5e-3);
}

// One triangle with a material, written as OBJ with MTL, ASCII PLY and ASCII
// STL: every number keeps its point and reads back as written.
TEST_F(UnderGermanLocale, WritersWriteThePointAsTheDecimalSeparator)
{
    std::unique_ptr<GroupNode> root(new GroupNode());
    MaterialsNode* library = new MaterialsNode();
    library->name = RefString("made here");
    Material* material = new Material();
    material->name = RefString("paint");
    ASSERT_TRUE(Material::setColor(material->diffuse, 0.8f, 0.5f, 0.25f, 1.0f));
    material->dissolve = 0.5f;
    material->shininess = 12.5f;
    ASSERT_TRUE(library->addMaterial(material));
    SceneNode::addChild(root.get(), library);
    MeshBase* mesh = createMesh(Precision::Single);
    std::uint32_t v = 0;
    mesh->addVertex(1.5f, 0.25f, -3.125f, v);
    mesh->addVertex(0.0015f, 2.5f, 1.0f, v);
    mesh->addVertex(-0.5f, 4.0f, 0.125f, v);
    const std::uint32_t triangle[3] = {0, 1, 2};
    mesh->addTriangles(triangle, 1);
    MeshNode* node = new MeshNode(mesh);
    NodePayload::release(mesh);
    node->binding.setMaterial(material);
    NodePayload::release(material);
    SceneNode::addChild(root.get(), node);

    plyExportOptions().binary = 0;
    stlExportOptions()->binary = 0;
    const std::string dir = tempDir() + "/locale_out";
    std::filesystem::create_directories(dir);
    const std::vector<float> expected = {1.5f, 0.25f, -3.125f, 0.0015f, 2.5f, 1.0f, -0.5f, 4.0f, 0.125f};
    for (const char* extension : {"obj", "ply", "stl"}) {
        const std::string path = dir + "/out." + extension;
        ExportContext context;
        const std::u16string w = wide(path);
        ASSERT_TRUE(exportFile(context, root.get(), nullptr, w.c_str())) << extension;
        const std::string text = readText(path);
        EXPECT_NE(text.find("1.5 0.25 -3.125"), std::string::npos) << extension << ":\n" << text;
        EXPECT_EQ(text.find(','), std::string::npos) << extension << ":\n" << text;
        Imported back;
        import(back, path);
        ASSERT_NE(back.node, nullptr) << extension;
        std::vector<float> positions = positionsOf(back.node);
        if (std::string(extension) == "stl") {
            // The STL reader numbers the welded corners from the last facet's
            // first corner on; one facet keeps them in order.
            ASSERT_EQ(positions.size(), 9u);
        }
        EXPECT_EQ(positions, expected) << extension;
    }
    const std::string mtl = readText(dir + "/out.mtl");
    EXPECT_NE(mtl.find("    Kd 0.80000001 0.50000000 0.25000000"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("    d 0.50000000"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("    Ns 12.50000000"), std::string::npos) << mtl;
}

}  // namespace
