#include "formats/ReaderInput.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjLineSource.h"
#include "model/ImageData.h"
#include "model/Material.h"
#include "runtime/AddressSpace.h"
#include "runtime/AsyncFileReader.h"

#include "ObjTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace objtest;

namespace {

const std::string kData = std::string(QV_TEST_DATA) + "/obj";

// x coordinate of each vertex of face f (the fixtures give vertex i the x
// coordinate i, so these are the 1-based file indices).
std::vector<float> faceXs(const MeshBase& mesh, std::uint32_t f)
{
    std::vector<float> xs;
    for (std::uint32_t v : faceVertices(mesh, f)) {
        float p[3];
        mesh.getPosition(v, p);
        xs.push_back(p[0]);
    }
    return xs;
}

std::string numberedPositions(int n)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "v " + std::to_string(i) + " 0 0\n";
    return text;
}

// Restores the importer's options at the end of a test that changes them.
struct OptionsGuard {
    ObjImportOptions saved = *objImportOptions();
    ~OptionsGuard() { *objImportOptions() = saved; }
};

TEST(ObjReader, PentagonBecomesFanAroundFirstVertex)
{
    const std::string path = writeFile("fan.obj", numberedPositions(5) + "f 1 2 3 4 5\n");
    Imported r;
    import(r, path);
    ASSERT_NE(r.group(), nullptr);
    EXPECT_EQ(str(r.node->name), "fan.obj");
    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 1u);
    const MeshBase& mesh = *meshes[0]->binding.mesh;
    ASSERT_EQ(mesh.topology().faceCount, 3u);
    EXPECT_EQ(faceXs(mesh, 0), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(faceXs(mesh, 1), (std::vector<float>{1, 3, 4}));
    EXPECT_EQ(faceXs(mesh, 2), (std::vector<float>{1, 4, 5}));
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(mesh.topology().checkTopology());
}

// Relative indices count back from the positions read before the f line.
TEST(ObjReader, NegativeIndicesReferToPositionsReadSoFar)
{
    const std::string path = writeFile("relative.obj", numberedPositions(4) + "f -4 -3 -2\nf -5 1 2\n" +
                                                           numberedPositions(2) + "f -1 -2 1\n");
    Imported r;
    import(r, path);
    ASSERT_NE(r.group(), nullptr);
    const MeshBase& mesh = *meshNodesOf(r.node)[0]->binding.mesh;
    ASSERT_EQ(mesh.topology().faceCount, 2u);
    EXPECT_EQ(faceXs(mesh, 0), (std::vector<float>{1, 2, 3}));
    // -1 and -2 are now positions 6 and 5 (x = 2 and 1 of the second block).
    EXPECT_EQ(faceVertices(mesh, 1), (std::vector<std::uint32_t>{5, 4, 0}));
    EXPECT_EQ(r.messages, (std::vector<Message>{{"obj", 6, 6}}));
}

// Malformed lines: each gives its numbered message with its line number,
// and parsing goes on.
TEST(ObjReader, MalformedLinesReportNumberedMessagesWithLines)
{
    const std::string text =
        "v 0 0 0\n"              // 1
        "v 1 0 0\n"              // 2
        "v 0 1 0\n"              // 3
        "v 1 1\n"                // 4: message 14
        "vt 0.5\n"               // 5: 15
        "vn 0 1\n"               // 6: 16
        "g\n"                    // 7: 17
        "g\tname\n"              // 8: 17
        "s -1\n"                 // 9: 18
        "f 1 2\n"                // 10: 5
        "f 1 2 7\n"              // 11: 6
        "f 1 1 2 3\n"            // 12: 9, then (1,2,3)
        "f 1/1 2/1 3\n"          // 13: 2 and 1 (new texture kind in the set)
        "f 1//9 2//1 3//1\n"     // 14: 3 (new normal kind), 7 (normal 9)
        "f 1/5/1 2/1/1 3/1/1\n"  // 15: 8 (texture 5)
        "V 1 2 3\n"              // 16: capital keyword, ignored
        " v 1 2 3\n"             // 17: indented, ignored
        "l 1 2\n"                // 18: ignored
        "vt2 0.1\n";             // 19: 15
    Imported r;
    import(r, writeFile("malformed.obj", text));
    ASSERT_NE(r.group(), nullptr);
    const std::vector<Message> expected = {
        {"obj", 14, 4}, {"obj", 15, 5}, {"obj", 16, 6}, {"obj", 17, 7}, {"obj", 17, 8},
        {"obj", 18, 9}, {"obj", 5, 10}, {"obj", 6, 11}, {"obj", 9, 12}, {"obj", 2, 13},
        {"obj", 1, 13}, {"obj", 3, 14}, {"obj", 7, 14}, {"obj", 8, 15}, {"obj", 15, 19},
    };
    EXPECT_EQ(r.messages, expected);
    const MeshBase& mesh = *meshNodesOf(r.node)[0]->binding.mesh;
    EXPECT_EQ(mesh.topology().vertexCount, 4u);  // the short v line still counts
    EXPECT_EQ(mesh.topology().faceCount, 4u);
}

// A number beyond the range of the reader's precision would be infinite:
// the value is refused like a missing one (0, the statement's message),
// in positions, normals and texture coordinates alike.
TEST(ObjReader, NumbersBeyondThePrecisionAreRefused)
{
    const std::string text =
        "v 1e999 1 2\n"   // 1: 14
        "v 3 -1e999 4\n"  // 2: 14
        "v 5 6 1e300\n"   // 3: 14 in single precision only
        "vn 0 1e40 0\n"   // 4: 16 (normals are single precision)
        "vt 1e39 0.5\n"   // 5: 15
        "f 1//1 2//1 3//1\n";
    for (std::uint8_t dbl : {0, 1}) {
        Imported r;
        import(r, writeFile("non_finite.obj", text), dbl);
        ASSERT_NE(r.group(), nullptr);
        std::vector<Message> expected = {{"obj", 14, 1}, {"obj", 14, 2}};
        if (!dbl)
            expected.push_back({"obj", 14, 3});
        expected.push_back({"obj", 16, 4});
        expected.push_back({"obj", 15, 5});
        EXPECT_EQ(r.messages, expected) << int(dbl);
        const MeshBase& mesh = *meshNodesOf(r.node)[0]->binding.mesh;
        ASSERT_EQ(mesh.topology().vertexCount, 3u);
        double p[3];
        mesh.getPositionD(0, p);
        EXPECT_EQ(p[0], 0.0);
        EXPECT_EQ(p[1], 1.0);
        mesh.getPositionD(1, p);
        EXPECT_EQ(p[1], 0.0);
        mesh.getPositionD(2, p);
        EXPECT_EQ(p[2], dbl ? 1e300 : 0.0);
        EXPECT_EQ(mesh.topology().faceCount, 1u);
        ASSERT_NE(mesh.topology().normals, nullptr);
        EXPECT_EQ(mesh.topology().normals->values.items[0][1], 0.0f);
    }
}

// Numbers beyond 32 bits are bad input: no wrap-around into a valid index
// or smoothing group.
TEST(ObjReader, IndicesAndSmoothingGroupsBeyond32BitsAreInvalid)
{
    const std::string text = numberedPositions(3) +
                             "vt 0 0\n"
                             "s 4294967298\n"            // 5: 18, group stays 0
                             "f 1 2 4294967297\n"        // 6: 6 (would wrap to 1)
                             "f 1 2 -4294967295\n"       // 7: 6
                             "f 1/1 2/1 3/4294967297\n"  // 8: 8, corner gets none
                             "s 0xFFFFFFFF\n"            // 9: fits
                             "f 3/1 2/1 1/1\n";          // 10
    Imported r;
    import(r, writeFile("overflow.obj", text));
    ASSERT_NE(r.group(), nullptr);
    // Line 8 also brings texture indices into a set whose first face had
    // none (message 1).
    EXPECT_EQ(r.messages,
              (std::vector<Message>{{"obj", 18, 5}, {"obj", 6, 6}, {"obj", 6, 7}, {"obj", 1, 8}, {"obj", 8, 8}}));
    const MeshBase& mesh = *meshNodesOf(r.node)[0]->binding.mesh;
    ASSERT_EQ(mesh.topology().faceCount, 2u);
    std::uint32_t a, b, c;
    ASSERT_TRUE(mesh.getFaceUVIndices(0, a, b, c));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(c, kNoIndex);
    std::uint32_t bits = 0;
    ASSERT_TRUE(mesh.getFaceSmoothingGroups(0, bits));
    EXPECT_EQ(bits, 0u);
    ASSERT_TRUE(mesh.getFaceSmoothingGroups(1, bits));
    EXPECT_EQ(bits, 0xFFFFFFFFu);
}

TEST(ObjReader, FileProblemsGiveNoNode)
{
    {
        Imported r;
        import(r, writeFile("empty.obj", ""));
        EXPECT_EQ(r.node, nullptr);
        EXPECT_EQ(r.messages, (std::vector<Message>{{"obj", 0, 0}}));
    }
    {
        Imported r;
        import(r, tempDir() + "/no-such-file.obj");
        EXPECT_EQ(r.node, nullptr);
        EXPECT_EQ(r.messages, (std::vector<Message>{{"obj", 0, 0}}));
    }
    {
        Imported r;
        import(r, writeFile("comments.obj", "# nothing\n# at all"));
        EXPECT_EQ(r.node, nullptr);
        EXPECT_EQ(r.messages, (std::vector<Message>{{"obj", 20, 0}}));
    }
    {
        // A precision outside the enumeration reads nothing and says nothing.
        ImportContext context;
        const std::u16string w = wide(writeFile("flag.obj", "v 0 0 0\n"));
        EXPECT_EQ(importFile(context, nullptr, w.c_str(), static_cast<Precision>(2)), nullptr);
        EXPECT_TRUE(context.log.isEmpty());
    }
}

// Line ends: LF, CR, CR LF, LF CR, NUL; the last line needs none.
TEST(ObjReader, LineEndsAndLastLineWithoutEnd)
{
    std::string text = "v 1 0 0\r\nv 2 0 0\rv 3 0 0\n\rv 4 0 0";
    text += '\0';
    text += "v 5 0 0\nf 1 2 3 4 5";
    Imported r;
    import(r, writeFile("lineends.obj", text));
    ASSERT_NE(r.group(), nullptr);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(meshNodesOf(r.node)[0]->binding.mesh->topology().faceCount, 3u);
}

// The line source hands out the same lines as readLine, across block
// boundaries too (lines of random bytes rich in line-end characters). A line
// that begins no statement the parser reads may come as its first byte
// alone (it does when it straddles two blocks).
TEST(ObjReader, LineSourceAgreesWithReadLine)
{
    std::mt19937 random(7);
    const char alphabet[] = {'a', 'b', ' ', '\n', '\r', '\0', char(0xFF), 'v'};
    std::string bytes;
    for (int i = 0; i < (3 << 20) + 1234; ++i) {
        // Mostly plain text, with bursts of line-end bytes.
        bytes += (random() % 16 == 0) ? alphabet[random() % 8] : char('a' + random() % 26);
    }
    const std::u16string path = wide(writeFile("lines.bin", bytes));
    std::vector<std::string> expected, actual;
    {
        AsyncFileReader file(path.c_str());
        ReaderInput in(file);
        RefString line;
        while (!in.atEnd()) {
            readLine(in, line);
            expected.push_back(str(line));
        }
    }
    {
        AsyncFileReader file(path.c_str());
        ObjLineSource lines(file);
        const char *b, *e;
        while (lines.next(b, e))
            actual.push_back(std::string(b, e));
    }
    const std::string statementStarts = "vfgosum";
    std::size_t cut = 0;
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        const std::string& want = expected[i];
        if (actual[i] != want && want.size() > 1 && statementStarts.find(want[0]) == std::string::npos &&
            actual[i] == want.substr(0, 1)) {
            ++cut;
            continue;
        }
        ASSERT_EQ(actual[i], want) << "line " << i;
    }
    EXPECT_GT(cut, 0u) << "lines across the block boundaries were gathered whole";
    EXPECT_EQ(actual.size(), expected.size());
}

// Groups (g/o) and smoothing groups (s) in one mesh: each group with several
// materials gets a mesh-group node, one face set per material; '#SG' holds
// each face's group.
TEST(ObjReader, GroupsMaterialsAndSmoothingGroups)
{
    const std::string text = numberedPositions(6) +
                             "g a\nusemtl M1\ns 1\nf 1 2 3\nusemtl M2\ns off\nf 2 3 4\n"
                             "o b\nusemtl M1\ns 0x4\nf 3 4 5\n"
                             "g a\nf 4 5 6\n";
    Imported r;
    import(r, writeFile("groups.obj", text));
    ASSERT_NE(r.group(), nullptr);
    EXPECT_TRUE(r.messages.empty());
    // No library: both materials are placeholders under "Materials" / "not found".
    const auto top = childrenOf(r.node);
    ASSERT_EQ(top.size(), 2u);
    ASSERT_EQ(str(top[0]->name), "Materials");
    SceneNode* notFound = childNamed(top[0], node_tags::Materials, "not found");
    ASSERT_NE(notFound, nullptr);
    const auto& placeholders = static_cast<MaterialsNode*>(notFound)->materials;
    ASSERT_EQ(placeholders.count, 2u);
    EXPECT_EQ(str(placeholders.items[0]->name), "M1");
    EXPECT_EQ(placeholders.items[0]->notFound, 1);

    MeshNode* meshNode = static_cast<MeshNode*>(top[1]);
    ASSERT_EQ(meshNode->tag, node_tags::Mesh);
    MeshBase& mesh = *meshNode->binding.mesh;
    ASSERT_EQ(mesh.faceSetCount(), 3u);
    SceneNode* groupA = childNamed(meshNode, node_tags::MeshGroup, "a");
    ASSERT_NE(groupA, nullptr);
    const auto setsOfA = childrenOf(groupA);
    ASSERT_EQ(setsOfA.size(), 2u);
    SceneNode* setB = childNamed(meshNode, node_tags::MeshFaceSet, "b");
    ASSERT_NE(setB, nullptr);
    // b's face set is bound to the same material as a's first.
    EXPECT_EQ(setB->meshRef()->material, setsOfA[0]->meshRef()->material);
    EXPECT_EQ(str(setsOfA[1]->meshRef()->material->name), "M2");
    // Faces sorted by set: a/M1 holds faces 1 and 4 (the second g a joins it).
    EXPECT_EQ(mesh.faceSetFaceCount(0), 2u);
    EXPECT_EQ(mesh.faceSetFaceCount(1), 1u);
    EXPECT_EQ(mesh.faceSetFaceCount(2), 1u);
    std::vector<std::uint32_t> groups;
    for (std::uint32_t f = 0; f < 4; ++f) {
        std::uint32_t bits = 99;
        mesh.getFaceSmoothingGroups(f, bits);
        groups.push_back(bits);
    }
    // Set 0 (a/M1): s 1 then the s 0x4 still in force; set 1: off; set 2: 4.
    EXPECT_EQ(groups, (std::vector<std::uint32_t>{1, 4, 0, 4}));
}

// A group or face set that received no face takes the next name given; its
// former name, met again, starts a record of its own and never finds the
// renamed one. A name met again finds its record however it was made.
TEST(ObjReader, RecordsRenamedBeforeTheirFirstFace)
{
    const std::string text = numberedPositions(6) +
                             "g a\nf 1 2 3\n"
                             "g c\ng d\nf 2 3 4\n"            // c, empty, becomes d
                             "g c\nf 3 4 5\n"                 // a new c
                             "g d\nf 4 5 6\n"                 // d again
                             "usemtl X\nusemtl Y\nf 1 2 3\n"  // X, empty, becomes Y
                             "usemtl X\nf 2 3 4\n"            // a new X
                             "g c\nusemtl Y\nf 1 2 4\n";      // c's own Y
    Imported r;
    import(r, writeFile("renamed.obj", text));
    ASSERT_NE(r.group(), nullptr);
    EXPECT_TRUE(r.messages.empty());
    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 1u);
    const MeshBase& mesh = *meshes[0]->binding.mesh;
    // Face sets in record order: a; d, d/Y, d/X; c, c/Y.
    ASSERT_EQ(mesh.faceSetCount(), 6u);
    const std::vector<std::uint32_t> expected{1, 2, 1, 1, 1, 1};
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.faceSetFaceCount(i), expected[i]) << i;
    std::vector<std::string> names;
    for (SceneNode* c : childrenOf(meshes[0]))
        names.push_back(str(c->name));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "d", "c"}));
    SceneNode* d = childNamed(meshes[0], node_tags::MeshGroup, "d");
    ASSERT_NE(d, nullptr);
    std::vector<std::string> materials;
    for (SceneNode* set : childrenOf(d)) {
        const Material* m = set->meshRef()->material;
        materials.push_back(m != nullptr ? str(m->name) : "-");
    }
    EXPECT_EQ(materials, (std::vector<std::string>{"-", "Y", "X"}));
    // Both Y face sets share one placeholder.
    SceneNode* c = childNamed(meshes[0], node_tags::MeshGroup, "c");
    ASSERT_NE(c, nullptr);
    const auto setsOfC = childrenOf(c);
    ASSERT_EQ(setsOfC.size(), 2u);
    EXPECT_EQ(setsOfC[1]->meshRef()->material, childrenOf(d)[1]->meshRef()->material);
}

TEST(ObjReader, SplitByGroupsTakesIndexRanges)
{
    OptionsGuard guard;
    objImportOptions()->splitByGroups = 1;
    objImportOptions()->buildHierarchy = 0;
    const std::string text = numberedPositions(9) + "g a\nf 1 2 3\nf 1 3 4\ng b\nf 2 3 9\ng c\n";
    Imported r;
    import(r, writeFile("split.obj", text));
    ASSERT_NE(r.group(), nullptr);
    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 2u);  // c has no face: no mesh
    EXPECT_EQ(str(meshes[0]->name), "a");
    EXPECT_EQ(meshes[0]->binding.mesh->topology().vertexCount, 4u);
    const MeshBase& b = *meshes[1]->binding.mesh;
    EXPECT_EQ(b.topology().vertexCount, 8u);  // positions 2 to 9
    EXPECT_EQ(faceVertices(b, 0), (std::vector<std::uint32_t>{0, 1, 7}));
}

// A hierarchy from shared first words; the hierarchy group "Materials" is a
// group of its own, not the group that holds the material libraries.
TEST(ObjReader, HierarchyGroupsAreNotTheMaterialsGroup)
{
    OptionsGuard guard;
    objImportOptions()->splitByGroups = 1;
    objImportOptions()->buildHierarchy = 1;
    writeFile("hier.mtl", "newmtl red\nKd 1 0 0\n");
    const std::string text = "mtllib hier.mtl\n" + numberedPositions(4) +
                             "g Materials body\nusemtl red\nf 1 2 3\n"
                             "g Materials wheel\nf 2 3 4\n"
                             "g car\nf 1 3 4\n";
    Imported r;
    import(r, writeFile("hier.obj", text));
    ASSERT_NE(r.group(), nullptr);
    EXPECT_TRUE(r.messages.empty());
    const auto top = childrenOf(r.node);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(str(top[0]->name), "Materials");
    EXPECT_EQ(childrenOf(top[0]).size(), 1u);  // the library alone
    EXPECT_EQ(top[0]->tag, node_tags::Group);
    EXPECT_EQ(str(top[1]->name), "Materials");
    const auto parts = childrenOf(top[1]);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(str(parts[0]->name), "body");
    EXPECT_EQ(str(parts[1]->name), "wheel");
    EXPECT_EQ(str(static_cast<MeshNode*>(parts[0])->binding.mesh->sourceName), "Materials body");
    EXPECT_EQ(str(top[2]->name), "car");
    EXPECT_EQ(str(parts[0]->meshRef()->material->name), "red");
    EXPECT_EQ(parts[0]->meshRef()->material->notFound, 0);
}

// The spider: five textured materials in one library, texture names written
// with Windows separators, one texture missing from the data.
TEST(ObjReader, SpiderWithTexturedMaterials)
{
    Imported r;
    import(r, kData + "/spider/spider.obj");
    ASSERT_NE(r.group(), nullptr);
    EXPECT_TRUE(r.messages.empty());
    SceneNode* materials = childNamed(r.node, node_tags::Group, "Materials");
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(childrenOf(r.node)[0], materials);
    auto* library = static_cast<MaterialsNode*>(childNamed(materials, node_tags::Materials, "spider.mtl"));
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->materials.count, 5u);
    const Material& skin = *library->materials.items[0];
    EXPECT_EQ(str(skin.name), "Skin");
    ASSERT_NE(skin.diffuse, nullptr);
    EXPECT_FLOAT_EQ(skin.diffuse[0], 0.827451f);
    ASSERT_NE(skin.diffuseMap, nullptr);
    EXPECT_EQ(str(skin.diffuseMap->path), kData + "/spider/./wal67ar_small.jpg");
    EXPECT_FALSE(skin.diffuseMap->hasPixels());  // deferred

    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 1u);
    const MeshBase& mesh = *meshes[0]->binding.mesh;
    EXPECT_EQ(mesh.topology().faceCount, 1368u);
    EXPECT_TRUE(mesh.hasUVs());
    EXPECT_TRUE(mesh.hasNormals());
    EXPECT_TRUE(mesh.topology().checkTopology());
    // Every face set node is bound to a material of the library.
    std::uint32_t bound = 0;
    std::vector<SceneNode*> stack = {meshes[0]};
    while (!stack.empty()) {
        SceneNode* n = stack.back();
        stack.pop_back();
        for (SceneNode* c : childrenOf(n))
            stack.push_back(c);
        if (n->tag == node_tags::MeshFaceSet) {
            ASSERT_NE(n->meshRef()->material, nullptr);
            EXPECT_EQ(n->meshRef()->material->notFound, 0);
            ++bound;
        }
    }
    EXPECT_EQ(bound, mesh.faceSetCount());

    // drkwood2.jpg is not in the test data, and this build registers no
    // image reader: the load fails once and is not tried again.
    const Material& legs = *library->materials.items[3];
    ASSERT_NE(legs.diffuseMap, nullptr);
    MessageLog log;
    EXPECT_FALSE(legs.diffuseMap->loadPixels(&log));
    EXPECT_EQ(legs.diffuseMap->loadFailed, 1);
    EXPECT_FALSE(log.isEmpty());
    log.clear();
    EXPECT_FALSE(legs.diffuseMap->loadPixels(&log));
    EXPECT_TRUE(log.isEmpty());
}

// A missing library is the MTL importer's message 0; the model still loads
// and its material names become placeholders.
TEST(ObjReader, MissingMaterialLibrary)
{
    const std::string text = "mtllib absent.mtl notes.txt\n" + numberedPositions(3) + "usemtl wood\nf 1 2 3\n";
    Imported r;
    import(r, writeFile("nolib.obj", text));
    ASSERT_NE(r.group(), nullptr);
    EXPECT_EQ(r.messages, (std::vector<Message>{{"mtl", 0, 0}}));
    SceneNode* materials = childNamed(r.node, node_tags::Group, "Materials");
    ASSERT_NE(materials, nullptr);
    const auto libraries = childrenOf(materials);
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(str(libraries[0]->name), "not found");
    const MeshNode* meshNode = meshNodesOf(r.node)[0];
    ASSERT_NE(meshNode->binding.material, nullptr);  // one face set: the material sits on the mesh node
    EXPECT_EQ(meshNode->binding.material->notFound, 1);
}

// A texture path that names a model file is never imported as a model.
TEST(ObjReader, TexturePathWithModelExtensionIsNotImported)
{
    writeFile("trap.obj", numberedPositions(3) + "f 1 2 3\n");
    writeFile("trap.mtl", "newmtl m\nmap_Kd trap.obj\n");
    Imported r;
    import(r, writeFile("trapuser.obj", "mtllib trap.mtl\n" + numberedPositions(3) + "usemtl m\nf 1 2 3\n"));
    ASSERT_NE(r.group(), nullptr);
    Material* material = meshNodesOf(r.node)[0]->binding.material;
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->diffuseMap, nullptr);
    MessageLog log;
    EXPECT_FALSE(material->diffuseMap->loadPixels(&log));
    EXPECT_TRUE(log.isEmpty());  // nothing was dispatched
    EXPECT_EQ(material->diffuseMap->loadFailed, 1);
}

// Real files: quads, a 64-gon, usemtl switching with a material no library
// defines, a textured cube with several materials.
TEST(ObjReader, RealFiles)
{
    struct Case {
        const char* file;
        std::uint32_t faces;
        std::uint32_t faceSets;
        std::uint32_t placeholders;
    };
    const Case cases[] = {
        {"box.obj", 12, 0, 1},              // usemtl Default, no library
        {"concave_polygon.obj", 64, 0, 0},  // 66 corners
        {"cube_usemtl.obj", 12, 3, 1},
        {"cube/cube_with_materials.obj", 12, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Imported r;
        import(r, kData + "/" + c.file);
        ASSERT_NE(r.group(), nullptr);
        EXPECT_TRUE(r.messages.empty());
        const auto meshes = meshNodesOf(r.node);
        ASSERT_EQ(meshes.size(), 1u);
        const MeshBase& mesh = *meshes[0]->binding.mesh;
        EXPECT_EQ(mesh.topology().faceCount, c.faces);
        EXPECT_EQ(mesh.faceSetCount(), c.faceSets);
        SceneNode* materials = childNamed(r.node, node_tags::Group, "Materials");
        SceneNode* notFound = materials ? childNamed(materials, node_tags::Materials, "not found") : nullptr;
        EXPECT_EQ(notFound ? static_cast<MaterialsNode*>(notFound)->materials.count : 0u, c.placeholders);
    }
}

// What an import commits at its peak and what the model it gives holds
// afterwards, above what was committed before it (runtime totals).
struct ImportCost {
    std::int64_t peak = 0;
    std::int64_t held = 0;
};

ImportCost measureImport(Imported& r, const std::string& path)
{
    releaseSpareRanges();
    const std::int64_t before = addressSpaceTotals().committedBytes;
    resetPeakCommitted();
    import(r, path);
    const AddressSpaceTotals after = addressSpaceTotals();
    return {after.peakCommittedBytes - before, after.committedBytes - before};
}

// Files of many groups (CAD exports) and of huge comment lines: a group costs
// the reader its name and its faces beyond what the model keeps of it, and a
// comment line costs nothing however long it is.
TEST(ObjReader, GroupsAndCommentLinesCostNoMoreThanTheirContent)
{
    constexpr int kGroups = 20000;
    std::string text = numberedPositions(3);
    for (int i = 0; i < kGroups; ++i)
        text += "g part" + std::to_string(i) + "\nf 1 2 3\n";
    {
        Imported r;
        const ImportCost cost = measureImport(r, writeFile("groups.obj", text));
        ASSERT_NE(r.group(), nullptr);
        EXPECT_EQ(meshNodesOf(r.node)[0]->binding.mesh->faceSetCount(), std::uint32_t(kGroups));
        // The records, the name and its lookups: a few hundred bytes (no
        // chunk of its own for a group's one triangle).
        EXPECT_LT(cost.peak - cost.held, std::int64_t(kGroups) * 400)
            << "peak " << cost.peak << ", the model holds " << cost.held;
    }

    constexpr std::size_t kComment = std::size_t(24) << 20;
    std::string big = numberedPositions(3) + "# ";
    big.append(kComment, 'x');
    big += "\nf 1 2 3\n# " + std::string(kComment / 4, 'y');  // the last line without an end
    {
        Imported r;
        const ImportCost cost = measureImport(r, writeFile("comment.obj", big));
        ASSERT_NE(r.group(), nullptr);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(meshNodesOf(r.node)[0]->binding.mesh->topology().faceCount, 1u);
        // The file's read-ahead blocks, never the line.
        EXPECT_LT(cost.peak, std::int64_t(8) << 20) << "a comment line was held";
    }
}

TEST(ObjReader, DoublePrecisionKeepsDoublePositions)
{
    const std::string path = writeFile("double.obj", "v 0.1000000000000001 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Imported r;
    import(r, path, 1);
    ASSERT_NE(r.group(), nullptr);
    const MeshBase& mesh = *meshNodesOf(r.node)[0]->binding.mesh;
    ASSERT_EQ(mesh.precision, Precision::Double);
    double p[3];
    ASSERT_TRUE(mesh.getPositionD(0, p));
    EXPECT_EQ(p[0], 0.1000000000000001);
}

}  // namespace

namespace {

// Statements of every kind with random numbers, indices out of range, junk
// bytes and cut lines: every import ends with a node or none, never a
// crash, and every mesh it builds has a sound corner table.
TEST(ObjReader, RandomStatementsNeverBreakTheReader)
{
    OptionsGuard guard;
    std::mt19937 random(1234);
    auto number = [&] {
        switch (random() % 6) {
        case 0: return std::to_string(int(random() % 20) - 10);
        case 1: return std::string("0x") + std::to_string(random() % 9);
        case 2: return std::string("99999999999");
        case 3: return std::string("-2147483648");
        default: return std::to_string(random() % 12);
        }
    };
    const char* names[] = {"a", "b c", "Materials x", " lead", "b  c"};
    for (int file = 0; file < 150; ++file) {
        std::string text;
        const int lines = 5 + int(random() % 60);
        for (int l = 0; l < lines; ++l) {
            switch (random() % 12) {
            case 0:
            case 1:
            case 2: text += "v " + number() + " " + number() + " " + number() + "\n"; break;
            case 3: text += "vt " + number() + " " + number() + "\n"; break;
            case 4: text += "vn " + number() + " 0 1\n"; break;
            case 5:
            case 6: {
                text += "f";
                const int k = int(random() % 6);
                for (int i = 0; i < k; ++i) {
                    text += " " + number();
                    if (random() % 3 == 0)
                        text += "/" + number();
                    if (random() % 3 == 0)
                        text += "/" + number();
                    if (random() % 5 == 0)
                        text += "//" + number();
                }
                text += random() % 2 ? "\n" : "\r\n";
                break;
            }
            case 7: text += std::string(random() % 2 ? "g " : "o ") + names[random() % 5] + "\n"; break;
            case 8: text += "usemtl m" + std::to_string(random() % 3) + "\n"; break;
            case 9: text += "s " + number() + "\n"; break;
            case 10: text += "vt2 " + number() + " " + number() + "\n"; break;
            default:
                for (int i = 0; i < 8; ++i)
                    text += char(random() % 256);
                break;
            }
        }
        if (random() % 4 == 0)
            text.resize(random() % (text.size() + 1));
        objImportOptions()->splitByGroups = std::uint8_t(file % 2);
        objImportOptions()->buildHierarchy = std::uint8_t((file / 2) % 2);
        SCOPED_TRACE(text);
        Imported r;
        import(r, writeFile("random.obj", text), std::uint8_t((file / 4) % 2));
        for (MeshNode* m : meshNodesOf(r.node)) {
            TopologyReport report;
            EXPECT_TRUE(m->binding.mesh->topology().checkTopology(&report)) << report.problem;
        }
    }
}

}  // namespace

namespace {

// mtllib: every name with the extension mtl (any case) in order; a name
// with blanks when only the last word has it; other names skipped. A library
// named again is not read again: its materials are in the model already.
TEST(ObjReader, MaterialLibraryNames)
{
    std::string repeated;
    for (int i = 0; i < 20000; ++i)
        repeated += "mtllib liba.mtl\n";
    writeFile("lib a.mtl", "newmtl spaced\n");
    writeFile("liba.mtl", "newmtl first\n");
    writeFile("libb.MTL", "newmtl second\n");
    struct Case {
        const char* statement;
        std::vector<std::string> libraries;
    };
    const Case cases[] = {
        {"mtllib liba.mtl libb.MTL", {"liba.mtl", "libb.MTL"}},
        {"mtllib \tlib a.mtl", {"lib a.mtl"}},
        {"mtllib liba.mtl notes.txt libb.MTL", {"liba.mtl", "libb.MTL"}},
        {"mtllib notes.txt", {}},
        {"mtllib liba.mtl\nmtllib liba.mtl", {"liba.mtl"}},
        {"mtllib liba.mtl libb.MTL liba.mtl\nmtllib libb.MTL\nmtllib lib a.mtl", {"liba.mtl", "libb.MTL", "lib a.mtl"}},
        {repeated.c_str(), {"liba.mtl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.statement).substr(0, 80));
        Imported r;
        import(r, writeFile("libs.obj", std::string(c.statement) + "\n" + numberedPositions(3) + "f 1 2 3\n"));
        ASSERT_NE(r.group(), nullptr);
        EXPECT_TRUE(r.messages.empty());
        std::vector<std::string> names;
        SceneNode* materials = childNamed(r.node, node_tags::Group, "Materials");
        for (SceneNode* library : childrenOf(materials))
            names.push_back(str(library->name));
        EXPECT_EQ(names, c.libraries);
    }
}

}  // namespace
