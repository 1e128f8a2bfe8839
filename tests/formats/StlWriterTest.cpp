// The STL writer: exact bytes of small exports, placement by world
// matrices, filters, meshes with free face slots, failures, and every form
// read back by the reader.
#include "StlTestSupport.h"
#include "tests/FileSizeLimit.h"

#include "formats/ExportSelection.h"
#include "formats/stl/StlReader.h"
#include "formats/stl/StlWriter.h"
#include "model/FaceOrder.h"
#include "model/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace stltest;

namespace {

// A "Models"-like group holding one mesh node. Faces are given as vertex
// triples over the positions.
struct Scene1 {
    GroupNode* root = nullptr;
    MeshNode* node = nullptr;
    MeshBase* mesh = nullptr;

    Scene1(const std::vector<P3>& points, const std::vector<std::array<std::uint32_t, 3>>& faces,
           Precision precision = Precision::Single, const char* rootName = "Models")
    {
        root = new GroupNode();
        root->name = RefString(rootName);
        mesh = createMesh(precision);
        for (const P3& p : points) {
            std::uint32_t index;
            EXPECT_TRUE(mesh->addVertex(p.x, p.y, p.z, index));
        }
        for (const auto& f : faces) {
            std::uint32_t face;
            EXPECT_TRUE(mesh->addTriangle(f[0], f[1], f[2], face));
        }
        node = new MeshNode(mesh);
        NodePayload::release(mesh);
        SceneNode::addChild(root, node);
    }
    ~Scene1() { delete root; }
};

struct Export {
    ExportContext context;
    bool ok = false;
    std::vector<int> messages;
};

void exportTo(Export& e, SceneNode* root, const std::string& path, std::uint8_t binary, std::uint8_t normals = 1)
{
    StlExportOptions* options = stlExportOptions();
    const StlExportOptions saved = *options;
    options->binary = binary;
    options->saveNormals = normals;
    const std::u16string w = wide(path);
    e.ok = exportFile(e.context, root, "stl", w.c_str());
    *options = saved;
    for (const MessageEntry* m = e.context.log.first(); m != nullptr; m = e.context.log.next(m))
        e.messages.push_back(int(m->messageIndex()));
}

float floatAt(const std::string& bytes, std::size_t offset)
{
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b)
        bits |= std::uint32_t(std::uint8_t(bytes[offset + b])) << (8 * b);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint32_t u32At(const std::string& bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b)
        v |= std::uint32_t(std::uint8_t(bytes[offset + b])) << (8 * b);
    return v;
}

const std::vector<P3> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

}  // namespace

TEST(StlWriter, BinaryTriangleBytes)
{
    Scene1 s(kTriangle, {{0, 1, 2}});
    Export e;
    const std::string path = tempPath("w_binary.stl");
    exportTo(e, s.root, path, 1);
    ASSERT_TRUE(e.ok);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 134u);
    EXPECT_EQ(bytes.substr(0, 44), "STL-binary: Created by Telmira Quorvane kVex");
    EXPECT_EQ(bytes.substr(44, 36), std::string(36, '\0'));
    EXPECT_EQ(u32At(bytes, 80), 1u);
    const float expected[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(floatAt(bytes, 84 + 4 * i), expected[i]) << i;
    EXPECT_EQ(bytes.substr(132, 2), std::string(2, '\0'));

    // Without normals: zeros.
    Export plain;
    exportTo(plain, s.root, path, 1, 0);
    const std::string zero = readFile(path);
    ASSERT_EQ(zero.size(), 134u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(floatAt(zero, 84 + 4 * i), 0.0f);
}

TEST(StlWriter, AsciiTriangleText)
{
    Scene1 s(kTriangle, {{0, 1, 2}});
    const std::string path = tempPath("w_ascii.stl");
    Export e;
    exportTo(e, s.root, path, 0);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(readFile(path),
              "solid Models\r\n"
              "  facet normal 0 0 1\r\n"
              "    outer loop\r\n"
              "      vertex 0 0 0\r\n"
              "      vertex 1 0 0\r\n"
              "      vertex 0 1 0\r\n"
              "    endloop\r\n"
              "  endfacet\r\n"
              "endsolid Models\r\n");
    Export plain;
    exportTo(plain, s.root, path, 0, 0);
    EXPECT_NE(readFile(path).find("\r\n  facet\r\n    outer loop"), std::string::npos);
}

TEST(StlWriter, ZeroAreaFacetAndDoublePrecisionDigits)
{
    // Two corners at one position: normal 0 0 0, no division.
    Scene1 flat({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}});
    const std::string path = tempPath("w_flat.stl");
    Export e;
    exportTo(e, flat.root, path, 1);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 134u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(floatAt(bytes, 84 + 4 * i), 0.0f);

    Scene1 d({{0.1f, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, Precision::Double);
    std::uint32_t index;
    ASSERT_TRUE(d.mesh->addVertex(0, 0, 0, index));  // unused
    auto* mesh = static_cast<MeshD*>(d.mesh);
    mesh->core.positions.items[0].v[0] = 0.1;  // a double that no float holds
    Export a;
    exportTo(a, d.root, path, 0);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("      vertex 0.1 0 0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("facet normal 0 0 1\r\n"), std::string::npos);
}

TEST(StlWriter, AppliesWorldMatricesAndKeepsFacetsOutward)
{
    // A tetrahedron with outward faces, placed by a group transform.
    const std::vector<P3> tet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<std::array<std::uint32_t, 3>> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (float mirror : {1.0f, -1.0f}) {
        SCOPED_TRACE(mirror);
        Scene1 s(tet, faces);
        auto* placed = new GroupNode();
        SceneNode::addChild(s.root, placed);
        Transform* t = new Transform();
        ASSERT_TRUE(t->setTranslation(10, 20, 30));
        ASSERT_TRUE(t->setScale(mirror * 2, 2, 2));
        placed->setTransform(t);
        NodePayload::release(t);
        // Move the mesh node under the placed group.
        GroupNode* root = s.root;
        s.node->parent = nullptr;
        s.node->next->prev = s.node->prev;
        s.node->prev->next = s.node->next;
        s.node->next = s.node->prev = nullptr;
        SceneNode::addChild(placed, s.node);
        s.root->updateTransform();
        ASSERT_NE(s.node->worldMatrix, nullptr);

        const std::string path = tempPath("w_placed.stl");
        Export e;
        exportTo(e, root, path, 1);
        ASSERT_TRUE(e.ok);
        const std::string bytes = readFile(path);
        ASSERT_EQ(bytes.size(), 84u + 4 * 50u);
        const float centre[3] = {10 + mirror * 0.5f, 20 + 0.5f, 30 + 0.5f};
        for (int f = 0; f < 4; ++f) {
            float n[3], c[3] = {0, 0, 0};
            for (int i = 0; i < 3; ++i)
                n[i] = floatAt(bytes, 84 + 50 * f + 4 * i);
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i)
                    c[i] += floatAt(bytes, 84 + 50 * f + 12 + 12 * k + 4 * i) / 3;
            // Every corner is in the placed box, every normal points away
            // from the solid's inside.
            for (int k = 0; k < 3; ++k) {
                const float x = floatAt(bytes, 84 + 50 * f + 12 + 12 * k);
                EXPECT_TRUE(x == 10.0f || x == 10.0f + 2 * mirror) << x;
            }
            const float out = n[0] * (c[0] - centre[0]) + n[1] * (c[1] - centre[1]) + n[2] * (c[2] - centre[2]);
            EXPECT_GT(out, 0.0f) << "face " << f;
            // The corner order agrees with the normal (right-hand rule).
            float p[3][3];
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i)
                    p[k][i] = floatAt(bytes, 84 + 50 * f + 12 + 12 * k + 4 * i);
            const float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const float v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const float cr[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            EXPECT_GT(cr[0] * n[0] + cr[1] * n[1] + cr[2] * n[2], 0.0f);
        }
    }
}

// An edited mesh with a free face slot: exactly its live faces, and the
// count says so.
TEST(StlWriter, MeshWithFreeFaceSlotsWritesItsLiveFaces)
{
    Scene1 s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}}, {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}});
    s.mesh->topology().removeFace(1);
    ASSERT_FALSE(s.mesh->isCompact());
    const std::string path = tempPath("w_free.stl");
    Export e;
    exportTo(e, s.root, path, 1);
    ASSERT_TRUE(e.ok);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 84u + 2 * 50u);
    EXPECT_EQ(u32At(bytes, 80), 2u);
    EXPECT_EQ(floatAt(bytes, 84 + 50 + 12 + 12), 2.0f);  // second record is face (1, 4, 3)

    Imported back;
    import(back, path);
    ASSERT_NE(back.mesh(), nullptr);
    EXPECT_EQ(back.mesh()->faceCount(), 2u);
}

TEST(StlWriter, FiltersAndFaceSets)
{
    Scene1 s(kTriangle, {{0, 1, 2}});
    Scene1 other({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{0, 1, 2}});
    // Move the second mesh node into the first scene, inside a hidden group.
    auto* hidden = new GroupNode();
    SceneNode::addChild(s.root, hidden);
    MeshNode* moved = other.node;
    moved->parent = nullptr;
    moved->next->prev = moved->prev;
    moved->prev->next = moved->next;
    moved->next = moved->prev = nullptr;
    SceneNode::addChild(hidden, moved);
    hidden->setFlag(SceneNode::Hidden, true);

    const std::string path = tempPath("w_filters.stl");
    Export all;
    exportTo(all, s.root, path, 1);
    EXPECT_EQ(u32At(readFile(path), 80), 2u);

    exportSelection().visibleOnly = 1;
    Export visible;
    exportTo(visible, s.root, path, 1);
    exportSelection().visibleOnly = 0;
    EXPECT_EQ(readFile(path).size(), 134u);

    // Selected only, with nothing selected: 84 bytes, count 0.
    exportSelection().selectedOnly = 1;
    Export none;
    exportTo(none, s.root, path, 1);
    EXPECT_EQ(readFile(path).size(), 84u);
    // A selected group exports everything below it.
    hidden->setSelected(true);
    Export selected;
    exportTo(selected, s.root, path, 1);
    exportSelection().selectedOnly = 0;
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 134u);
    EXPECT_EQ(floatAt(bytes, 84 + 12), 5.0f);
}

TEST(StlWriter, Failures)
{
    Scene1 s(kTriangle, {{0, 1, 2}});
    // A root that is neither a group nor a mesh node: no file is made.
    const std::string refused = tempPath("w_refused.stl");
    std::remove(refused.c_str());
    auto* faceSetNode = new MeshFaceSetNode(s.mesh, 0);
    Export bad;
    exportTo(bad, faceSetNode, refused, 1);
    delete faceSetNode;
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(refused));

    Export missingDir;
    exportTo(missingDir, s.root, tempPath("no_such_dir/out.stl"), 1);
    EXPECT_FALSE(missingDir.ok);
    EXPECT_EQ(missingDir.messages, std::vector<int>{StlExportCannotCreate});

    // Writes that all fail (a file-size limit of 0, as a full disk refuses
    // them): the failure is reported, not success, and nothing is left.
    for (const std::uint8_t binary : {std::uint8_t(1), std::uint8_t(0)}) {
        const std::string failing = tempPath("w_full.stl");
        Export full;
        {
            ScopedFileSizeLimit limit(0);
            ASSERT_TRUE(limit.set());
            exportTo(full, s.root, failing, binary);
        }
        EXPECT_FALSE(full.ok);
        EXPECT_EQ(full.messages, std::vector<int>{StlExportWriteFailed});
        EXPECT_FALSE(std::filesystem::exists(failing));
    }
}

// Both forms of a real model read back as the same mesh.
TEST(StlWriter, ReadBackBothForms)
{
    Imported source;
    import(source, testData("stl/Spider_binary.stl"));
    ASSERT_NE(source.mesh(), nullptr);
    for (std::uint8_t binary : {std::uint8_t(1), std::uint8_t(0)}) {
        SCOPED_TRACE(int(binary));
        const std::string path = tempPath(binary ? "w_spider_b.stl" : "w_spider_a.stl");
        Export e;
        exportTo(e, source.node, path, binary);
        ASSERT_TRUE(e.ok);
        Imported back;
        import(back, path);
        ASSERT_NE(back.mesh(), nullptr);
        EXPECT_TRUE(back.messages.empty());
        EXPECT_EQ(back.mesh()->faceCount(), source.mesh()->faceCount());
        // The same facets in the same order weld into the same vertices in
        // the same order.
        ASSERT_EQ(back.mesh()->vertexCount(), source.mesh()->vertexCount());
        for (std::uint32_t v = 0; v < back.mesh()->vertexCount(); ++v) {
            float p[3], q[3];
            ASSERT_TRUE(back.mesh()->getPosition(v, p));
            ASSERT_TRUE(source.mesh()->getPosition(v, q));
            // Binary keeps every bit; ascii keeps 7 significant digits.
            const float tolerance = binary ? 0.0f : 1e-6f;
            for (int i = 0; i < 3; ++i)
                ASSERT_LE(std::fabs(p[i] - q[i]), tolerance * std::max(1.0f, std::fabs(q[i]))) << v;
        }
        for (std::uint32_t f = 0; f < back.mesh()->faceCount(); ++f) {
            std::uint32_t a[3], b[3];
            ASSERT_TRUE(back.mesh()->getFaceVertices(f, a[0], a[1], a[2]));
            ASSERT_TRUE(source.mesh()->getFaceVertices(f, b[0], b[1], b[2]));
            ASSERT_EQ(a[0], b[0]);
            ASSERT_EQ(a[1], b[1]);
            ASSERT_EQ(a[2], b[2]);
        }
    }
}

// A face order from the engine decides the record order while it still
// names every live face once; a stale one is ignored.
TEST(StlWriter, FollowsACurrentFaceOrder)
{
    Scene1 s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}}, {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}});
    MeshCore& core = s.mesh->topology();
    AttributeObjectHandle h;
    ASSERT_TRUE(core.attributes.addObject<FaceOrder>(h, tags::FaceOrder));
    FaceOrder* order = h.get<FaceOrder>();
    for (std::uint32_t f : {2u, 0u, 1u})
        ASSERT_TRUE(order->order.pushBack(f));
    order->faceSlotStamp = core.faceSlotCounter;

    const std::string path = tempPath("w_order.stl");
    Export e;
    exportTo(e, s.root, path, 1);
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 84u + 3 * 50u);
    // First corners in record order: faces 2, 0, 1 start at x = 1, 0, 1 and
    // their second corners at x = 2, 1, 1.
    const float second[3] = {2, 1, 1};
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(floatAt(bytes, 84 + 50 * r + 24), second[r]) << r;

    // An order that repeats a face is not a permutation: face order.
    order->order.items[1] = 2;
    Export stale;
    exportTo(stale, s.root, path, 1);
    bytes = readFile(path);
    const float inSlotOrder[3] = {1, 1, 2};
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(floatAt(bytes, 84 + 50 * r + 24), inSlotOrder[r]) << r;
    h.release();
}

// A mesh with face sets is written set by set in the order of its face-set
// nodes; with selectedOnly only the highlighted sets.
TEST(StlWriter, FaceSetsInNodeOrder)
{
    auto* root = new GroupNode();
    MeshBase* mesh = createMesh(Precision::Single);
    std::uint32_t index, face;
    for (const P3& p : std::vector<P3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}})
        ASSERT_TRUE(mesh->addVertex(p.x, p.y, p.z, index));
    ASSERT_TRUE(mesh->addFaceSets(2));
    ASSERT_TRUE(mesh->setCurrentFaceSet(1));
    ASSERT_TRUE(mesh->addTriangle(1, 4, 3, face));
    ASSERT_TRUE(mesh->setCurrentFaceSet(0));
    ASSERT_TRUE(mesh->addTriangle(0, 1, 2, face));
    ASSERT_TRUE(mesh->addTriangle(1, 3, 2, face));
    auto* meshNode = new MeshNode(mesh);
    NodePayload::release(mesh);
    SceneNode::addChild(root, meshNode);
    // Nodes for set 1, then set 0.
    MeshFaceSetNode* sets[2] = {new MeshFaceSetNode(mesh, 1), new MeshFaceSetNode(mesh, 0)};
    for (MeshFaceSetNode* n : sets) {
        SceneNode::addChild(meshNode, n);
        n->markHasContent();
    }
    const std::string path = tempPath("w_sets.stl");
    Export e;
    exportTo(e, root, path, 1);
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 84u + 3 * 50u);
    EXPECT_EQ(floatAt(bytes, 84 + 24), 2.0f);       // set 1: face (1, 4, 3)
    EXPECT_EQ(floatAt(bytes, 84 + 50 + 24), 1.0f);  // set 0: (0, 1, 2), (1, 3, 2)

    exportSelection().selectedOnly = 1;
    sets[1]->setSelected(true);
    Export selected;
    exportTo(selected, root, path, 1);
    exportSelection().selectedOnly = 0;
    bytes = readFile(path);
    EXPECT_EQ(u32At(bytes, 80), 2u);
    EXPECT_EQ(bytes.size(), 84u + 2 * 50u);
    delete root;
}
