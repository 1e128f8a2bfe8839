// The PLY writer: the exact header and body layout, both forms read back by
// the PLY reader, index types, world matrices, double precision, normals,
// selection, coincident copies and write errors.
#include "formats/ExportSelection.h"
#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats/ply/PlyReader.h"
#include "formats/ply/PlyWriter.h"
#include "model/FaceOrder.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "model/Transform.h"
#include "tests/FileSizeLimit.h"
#include "tests/TestTmp.h"
#include "tests/platform/DeniedPath.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using F = std::array<std::uint32_t, 3>;
using P = std::array<double, 3>;

// Falls back to /tmp when qvTestTmp gives null. The name is glued to the prefix as it is, so
// "no/such/dir/x.ply" becomes a path below a folder "plywriter_no", which FailuresAreReported
// counts on being absent.
std::string tempPath(const std::string& name)
{
    const char* dir = qvTestTmp();
    return std::string(dir != nullptr ? dir : "/tmp") + "/plywriter_" + name;
}

// Binary mode keeps the CR LF pairs that the header checks compare. A file that cannot be opened
// gives an empty string, not an error.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Options and selection are process-wide: every test starts from the
// defaults and leaves them so.
class PlyWriterTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        PlyExportOptions::setDefaults(plyExportOptions());
        exportSelection() = ExportSelection();
    }
};

// A mesh node of the given positions and triangles under root.
MeshNode* addMesh(GroupNode& root, const std::vector<P>& positions, const std::vector<F>& faces, bool dbl = false)
{
    MeshBase* mesh = createMesh(dbl ? Precision::Double : Precision::Single);
    for (const P& p : positions) {
        std::uint32_t v;
        mesh->addVertex(float(p[0]), float(p[1]), float(p[2]), v);
        // addVertex takes floats, so a double mesh gets its exact positions stored over the
        // rounded ones: 1e10 + 0.25 as a float is 1e10, because floats lie 1024 apart there. The
        // cast holds only because the same flag chose Precision::Double above.
        if (dbl)
            static_cast<MeshD*>(mesh)->core.positions.items[v] = Double3{{p[0], p[1], p[2]}};
    }
    for (const F& f : faces) {
        std::uint32_t face;
        mesh->addTriangle(f[0], f[1], f[2], face);
    }
    auto* node = new MeshNode(mesh);
    // Drops the reference held since createMesh. It must come after the node is made, which keeps
    // the mesh alive for the tests that reach it through node->binding.mesh.
    NodePayload::release(mesh);
    SceneNode::addChild(&root, node);
    return node;
}

// The unit cube: 8 corners, 12 triangles.
const std::vector<P> kCubeCorners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const std::vector<F> kCubeFaces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                   {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

// The outcome of one export: the dispatch's result, the message indexes in log order, and the
// file's content, which stays empty when it was not asked for or could not be read.
struct Written {
    bool ok = false;
    std::vector<int> messages;
    std::string bytes;
};

// Goes through the dispatch rather than calling the writer, so the process-wide options and
// selection apply as they stand at the call. Each call has its own context, so the messages belong
// to this export alone. Pass keepBytes as false for a target that must not be read back, such as
// /dev/full, whose zeros never end.
Written exportTo(GroupNode& root, const std::string& path, bool keepBytes = true)
{
    Written w;
    WideRefString wide = utf8ToWide(path.c_str());
    ExportContext context;
    w.ok = exportFile(context, &root, "ply", wide.c_str());
    for (const MessageEntry* e = context.log.first(); e != nullptr; e = context.log.next(e))
        w.messages.push_back(e->messageIndex());
    if (keepBytes)
        w.bytes = readWholeFile(path);
    return w;
}

struct ReadBack {
    std::vector<P> positions;
    std::vector<F> faces;
    std::size_t messages = 0;
    Precision precision = Precision::Single;
};

// Reads a file with the PLY reader and copies out what the tests compare. Only the first child of
// the model is looked at, so a second mesh node would go unnoticed.
ReadBack readBack(const std::string& path, bool dbl = false)
{
    ReadBack r;
    MessageLog log;
    MessageLogSink sink(log, 3);
    WideRefString wide = utf8ToWide(path.c_str());
    SceneNode* model = readPlyFile(wide.c_str(), dbl ? Precision::Double : Precision::Single, &sink, nullptr);
    // Taken before the null check, so a failed read still reports its messages; the vectors then
    // stay empty and the caller's comparisons fail instead of crashing.
    r.messages = log.size();
    if (model == nullptr)
        return r;
    MeshBase* mesh = static_cast<MeshNode*>(static_cast<GroupNode*>(model)->firstChild())->binding.mesh;
    r.precision = mesh->precision;
    for (std::uint32_t v = 0; v < mesh->vertexCount(); ++v) {
        // Positions are fetched as doubles whatever the mesh's precision. A float widens to double
        // without loss, so exact comparison stays possible for both.
        double p[3];
        mesh->getPositionD(v, p);
        r.positions.push_back({p[0], p[1], p[2]});
    }
    for (std::uint32_t f = 0; f < mesh->faceCount(); ++f) {
        std::uint32_t a, b, c;
        mesh->getFaceVertices(f, a, b, c);
        r.faces.push_back({a, b, c});
    }
    // The mesh is reached through the model, so the model may go only after positions and faces
    // have been copied.
    delete model;
    return r;
}

// The 12 is the length of the end marker with its CR LF, so the size of the result is also the
// offset of the body's first byte. Without a marker, npos + 12 wraps to 11 and only the first 11
// bytes are left.
std::string headerOf(const std::string& bytes) { return bytes.substr(0, bytes.find("end_header\r\n") + 12); }

TEST_F(PlyWriterTest, BinaryCubeHeaderAndBodyLayout)
{
    GroupNode root;
    addMesh(root, kCubeCorners, kCubeFaces);
    const std::string path = tempPath("cube.ply");
    Written w = exportTo(root, path);
    ASSERT_TRUE(w.ok);
    EXPECT_TRUE(w.messages.empty());
    const std::string header = headerOf(w.bytes);
    EXPECT_EQ(header,
              "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 8\r\nproperty float x\r\n"
              "property float y\r\nproperty float z\r\nelement face 12\r\n"
              "property list uchar int32 vertex_indices\r\nend_header\r\n");
    // A vertex takes three 4-byte floats, 12 bytes; a face takes one count byte and three 4-byte
    // indices, 13 bytes. The body is therefore 96 + 156 = 252 bytes, with no padding or trailing
    // data.
    EXPECT_EQ(w.bytes.size(), header.size() + 8 * 12 + 12 * 13);
    ReadBack r = readBack(path);
    EXPECT_EQ(r.messages, 0u);
    // The first face names corner 2 before corner 1, so equality here also shows that vertices
    // keep the mesh's order and not the order of first use.
    EXPECT_EQ(r.positions, kCubeCorners);
    EXPECT_EQ(r.faces, kCubeFaces);
    // saveNormals off and on differ only by the normals.
    std::remove(path.c_str());
}

TEST_F(PlyWriterTest, AsciiAndBinaryTwinsReadBackAlike)
{
    GroupNode root;
    const std::vector<P> odd = {{0.1, -2.5, 3e7}, {1.0 / 3, 4, 5}, {6, 7.25, -8}, {1e-20, 0, 1}};
    addMesh(root, odd, {{0, 1, 2}, {0, 2, 3}});
    const std::string a = tempPath("twin_a.ply");
    const std::string b = tempPath("twin_b.ply");
    plyExportOptions().binary = 0;
    Written wa = exportTo(root, a);
    plyExportOptions().binary = 1;
    Written wb = exportTo(root, b);
    ASSERT_TRUE(wa.ok && wb.ok);
    EXPECT_NE(wa.bytes.find("format ascii 1.0\r\n"), std::string::npos);
    // The leading line end ties the match to the start of a line, and the 3 is the corner count
    // that precedes each triangle's indices.
    EXPECT_NE(wa.bytes.find("\r\n3 0 1 2\r\n3 0 2 3\r\n"), std::string::npos);
    ReadBack ra = readBack(a);
    ReadBack rb = readBack(b);
    EXPECT_EQ(ra.messages + rb.messages, 0u);
    // Binary keeps the floats; ascii keeps their 7 significant digits.
    ASSERT_EQ(ra.positions.size(), rb.positions.size());
    // The bound grows with the value: rounding to 7 significant digits is off by at most 5e-7 of
    // it, which leaves room for the reader's own rounding. It keeps 1e-20 from passing as 0, and a
    // coordinate of 0 gets a bound of 0 and must match exactly.
    for (std::size_t v = 0; v < ra.positions.size(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ra.positions[v][k], rb.positions[v][k], 1e-6 * std::fabs(rb.positions[v][k]));
    // The expected value is the float that addVertex stored, not the double in the table: 0.1 has
    // no exact float, so comparing with it directly would fail.
    for (std::size_t v = 0; v < odd.size(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rb.positions[v][k], double(float(odd[v][k])));
    EXPECT_EQ(ra.faces, rb.faces);
    EXPECT_EQ(rb.positions[1][0], double(float(1.0 / 3)));
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST_F(PlyWriterTest, IndexTypeFollowsTheVertexTotal)
{
    struct Case {
        std::uint8_t wanted;
        std::uint32_t vertices;
        const char* word;
    };
    // Type 0 gives int32 even for 300 vertices. Type 1 takes int16 up to 32767 vertices, then
    // uint16, then int32; type 2 starts at uint16 and changes after 65535. The limit is on the
    // vertex total, not on the highest index: 65536 vertices need no index above 65535, which
    // uint16 could hold, yet int32 is expected.
    const Case cases[] = {
        {1, 40000, "uint16"}, {1, 70000, "int32"}, {1, 32767, "int16"}, {1, 32768, "uint16"},
        {2, 65535, "uint16"}, {2, 65536, "int32"}, {0, 300, "int32"},
    };
    for (const Case& c : cases) {
        // Disjoint triangles over vertex triples, and one more over the
        // vertices left over, so that every vertex is used.
        std::vector<P> positions;
        for (std::uint32_t v = 0; v < c.vertices; ++v)
            positions.push_back({double(v), double(v % 7), 0});
        std::vector<F> faces;
        // Unused vertices are not written, so one left over would lower the total and could move a
        // case to the other side of its limit. With 32768 vertices this loop makes 10922 triangles
        // and leaves two vertices for the code below.
        for (std::uint32_t v = 0; v + 2 < c.vertices; v += 3)
            faces.push_back({v, v + 1, v + 2});
        // One vertex is left over, as with 40000, where the extra face is {39999, 0, 1}. The
        // corners 0 and 1 are only borrowed to complete the triangle.
        if (c.vertices % 3 == 1)
            faces.push_back({c.vertices - 1, 0, 1});
        if (c.vertices % 3 == 2)
            faces.push_back({c.vertices - 2, c.vertices - 1, 0});
        GroupNode root;
        addMesh(root, positions, faces);
        plyExportOptions().vertexIndexType = c.wanted;
        const std::string path = tempPath("index_type.ply");
        Written w = exportTo(root, path);
        ASSERT_TRUE(w.ok);
        EXPECT_NE(headerOf(w.bytes).find("element vertex " + std::to_string(c.vertices) + "\r\n"), std::string::npos)
            << c.vertices;
        // The words around the type make the match exact: "int16" alone would also be found inside
        // "uint16".
        EXPECT_NE(headerOf(w.bytes).find(std::string("uchar ") + c.word + " vertex_indices"), std::string::npos)
            << int(c.wanted) << " " << c.vertices;
        ReadBack r = readBack(path);
        EXPECT_EQ(r.messages, 0u) << c.vertices;
        // Catches indices that were cut short or read with the wrong sign, such as 39999 stored in
        // 16 bits and taken as negative.
        EXPECT_EQ(r.faces, faces) << c.vertices;
        std::remove(path.c_str());
    }
}

TEST_F(PlyWriterTest, MeshesShareOneVertexAndOneFaceElement)
{
    GroupNode root;
    addMesh(root, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{0, 1, 2}});  // vertex 3 unused
    // The second mesh sits one group deeper, so the export has to walk the tree and not just the
    // root's children.
    auto* inner = new GroupNode();
    SceneNode::addChild(&root, inner);
    addMesh(*inner, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{2, 1, 0}});
    const std::string path = tempPath("two.ply");
    Written w = exportTo(root, path);
    ASSERT_TRUE(w.ok);
    ReadBack r = readBack(path);
    EXPECT_EQ(r.positions, (std::vector<P>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}));
    // The first mesh writes three of its four vertices, so the second one's indices move up by 3
    // and {2, 1, 0} becomes {5, 4, 3}. Counting the unused vertex would shift them by 4.
    EXPECT_EQ(r.faces, (std::vector<F>{{0, 1, 2}, {5, 4, 3}}));
    std::remove(path.c_str());
}

TEST_F(PlyWriterTest, WorldMatrixIsApplied)
{
    GroupNode root;
    MeshNode* node = addMesh(root, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    // Rotation by 90 degrees about z, scale 2, then translation (10, 20, 30).
    node->worldMatrix = newWorldMatrix();
    // Points are row vectors here, with the translation in elements 12 to 14. The x axis goes to
    // (0, 2, 0), y to (-2, 0, 0) and z to (0, 0, 2), so (1, 0, 0) ends at (10, 22, 30).
    const float m[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1};
    std::memcpy(node->worldMatrix->m, m, sizeof m);
    plyExportOptions().saveNormals = 1;
    const std::string path = tempPath("world.ply");
    Written w = exportTo(root, path);
    ASSERT_TRUE(w.ok);
    EXPECT_NE(headerOf(w.bytes).find("property float z\r\nproperty float nx\r\nproperty float ny\r\n"
                                     "property float nz\r\nelement face"),
              std::string::npos);
    ReadBack r = readBack(path);
    EXPECT_EQ(r.positions, (std::vector<P>{{10, 22, 30}, {8, 20, 30}, {10, 20, 32}}));
    // The normals follow the rotation and stay unit length: the face normal
    // (1, 1, 1)/sqrt(3) becomes (-1, 1, 1)/sqrt(3).
    const std::size_t body = headerOf(w.bytes).size();
    // ReadBack carries no normals, so the first vertex's normal is taken from the raw body, 12
    // bytes in, after its x, y and z. The copy assumes a little-endian host, as the file is.
    // Without renormalising, the scale of 2 would double each component.
    float nrm[3];
    std::memcpy(nrm, w.bytes.data() + body + 12, 12);
    const float s = float(1 / std::sqrt(3.0));
    EXPECT_NEAR(nrm[0], -s, 1e-6);
    EXPECT_NEAR(nrm[1], s, 1e-6);
    EXPECT_NEAR(nrm[2], s, 1e-6);
    std::remove(path.c_str());
}

TEST_F(PlyWriterTest, DoublePrecisionMeshesWriteDoubleProperties)
{
    // Values that a float cannot hold. The exact comparison below requires the ascii form to print
    // enough digits to restore the same double.
    const std::vector<P> fine = {{0.1, 1e10 + 0.25, 1.0 / 3}, {1, 2, 3}, {-0.7, 2e-9, 5}};
    for (std::uint8_t binary : {1, 0}) {
        GroupNode root;
        addMesh(root, fine, {{0, 1, 2}}, true);
        plyExportOptions().binary = binary;
        const std::string path = tempPath("double.ply");
        Written w = exportTo(root, path);
        ASSERT_TRUE(w.ok);
        EXPECT_NE(headerOf(w.bytes).find("property double x\r\nproperty double y\r\nproperty double z\r\n"),
                  std::string::npos);
        // The reader must be asked for double precision as well, or the positions would be rounded
        // on the way back in and the test would blame the writer.
        ReadBack r = readBack(path, true);
        EXPECT_EQ(r.precision, Precision::Double);
        ASSERT_EQ(r.positions.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(r.positions[v][k], fine[v][k]) << int(binary) << " " << v << " " << k;
        std::remove(path.c_str());
    }
}

TEST_F(PlyWriterTest, SelectionAndVisibility)
{
    GroupNode root;
    MeshNode* a = addMesh(root, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    MeshNode* b = addMesh(root, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}});
    b->setFlag(SceneNode::Hidden, true);
    const std::string path = tempPath("selection.ply");
    exportSelection().visibleOnly = 1;
    ASSERT_TRUE(exportTo(root, path).ok);
    EXPECT_EQ(readBack(path).positions, (std::vector<P>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // Clears visibleOnly before the next case: the second mesh is still hidden, and the case
    // expects it to be written because it is selected.
    exportSelection() = ExportSelection();
    exportSelection().selectedOnly = 1;
    b->setSelected(true);
    ASSERT_TRUE(exportTo(root, path).ok);
    EXPECT_EQ(readBack(path).positions, (std::vector<P>{{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}));
    (void)a;
    std::remove(path.c_str());
}

TEST_F(PlyWriterTest, CoincidentCopiesAreWrittenOnce)
{
    // Two triangles over a seam: vertex 3 is a copy of vertex 1 and vertex 4
    // a copy of vertex 2 ('#Dup' rings of a prepared mesh).
    //
    //   2/4 ---- 5
    //    | \     |
    //    |  \    |
    //    0 -- 1/3
    GroupNode root;
    MeshNode* node =
        addMesh(root, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {3, 5, 4}});
    MeshCore& core = node->binding.mesh->topology();
    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    auto* ring = core.duplicateRing.get<std::uint32_t>();
    // One entry per vertex, naming the next copy in its ring: 1 and 3 point at each other, as do 2
    // and 4. Vertices 0 and 5 have no copy and hold kNoIndex.
    const std::uint32_t links[6] = {kNoIndex, 3, 4, 1, 2, kNoIndex};
    std::memcpy(ring, links, sizeof links);
    const std::string path = tempPath("copies.ply");
    ASSERT_TRUE(exportTo(root, path).ok);
    ReadBack r = readBack(path);
    EXPECT_EQ(r.positions, (std::vector<P>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    // Vertices 3 and 4 are folded into 1 and 2, and vertex 5 moves down to index 3, so {3, 5, 4}
    // becomes {1, 3, 2}.
    EXPECT_EQ(r.faces, (std::vector<F>{{0, 1, 2}, {1, 3, 2}}));
    std::remove(path.c_str());
}

TEST_F(PlyWriterTest, FacesFollowACurrentFaceOrder)
{
    GroupNode root;
    MeshNode* node = addMesh(root, kCubeCorners, kCubeFaces);
    MeshCore& core = node->binding.mesh->topology();
    AttributeObjectHandle handle;
    ASSERT_TRUE(core.attributes.addObject<FaceOrder>(handle, tags::FaceOrder));
    FaceOrder* order = handle.get<FaceOrder>();
    // Fills the order with 11 down to 0. The test comes before the decrement takes effect in the
    // body, so the unsigned counter stops at 0 without wrapping into an entry.
    for (std::uint32_t f = 12; f-- > 0;)
        ASSERT_TRUE(order->order.pushBack(f));
    // Stamped after filling with the mesh's own counter, which marks the order as made for the
    // faces the mesh has now.
    order->faceSlotStamp = core.faceSlotCounter;
    const std::string path = tempPath("order.ply");
    ASSERT_TRUE(exportTo(root, path).ok);
    std::vector<F> reversed(kCubeFaces.rbegin(), kCubeFaces.rend());
    EXPECT_EQ(readBack(path).faces, reversed);
    // An order that no longer names every face once is not used.
    order->order.items[0] = 1;
    // Entry 0 was 11, so face 1 is now named twice and face 11 not at all. The stamp still
    // matches, so only a look at the entries can reveal this; the faces then come in mesh order.
    ASSERT_TRUE(exportTo(root, path).ok);
    EXPECT_EQ(readBack(path).faces, kCubeFaces);
    std::remove(path.c_str());
}

using accesstest::deniedPath;
using accesstest::denyOnePath;

// An existing file the user may not write, or one in a folder the user may
// not write, is refused before the writer runs, with the reason as the
// dispatch's message. The check acts as a user without root's rights (the
// tests may run as root, whom permission bits do not stop).
TEST_F(PlyWriterTest, TargetsTheUserMayNotWriteAreRefusedWithTheReason)
{
    GroupNode root;
    addMesh(root, kCubeCorners, kCubeFaces);
    const std::string path = tempPath("denied.ply");
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // export. The file must also exist for the canonical calls below, which throw otherwise.
        std::ofstream(path) << "former";
    }
    const std::string folder = std::filesystem::canonical(std::filesystem::path(path).parent_path()).string();
    struct Case {
        std::string denied;
        std::string text;
    };
    // The denied path is in canonical form, while the message repeats the path as the caller gave
    // it; the two differ when the temporary folder is reached through a link.
    const Case cases[] = {
        {std::filesystem::canonical(path).string(), " Importer error: cannot replace " + path + ": Permission denied"},
        {folder,
         " Importer error: cannot replace " + path + ": Permission denied for its folder, where the new file is made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.denied);
        deniedPath = c.denied;
        plat::setWriteAccessCheck(&denyOnePath);
        const WideRefString wide = utf8ToWide(path.c_str());
        ExportContext context;
        const bool ok = exportFile(context, &root, "ply", wide.c_str());
        // Taken out right after the export, before any expectation, so the denial does not reach
        // later cases or tests.
        plat::setWriteAccessCheck(nullptr);
        EXPECT_FALSE(ok);
        std::vector<std::string> texts;
        for (const MessageEntry* e = context.log.first(); e != nullptr; e = context.log.next(e)) {
            RefString line;
            describeEntry(*e, LogOrigin::Export, line);
            texts.emplace_back(line.c_str(), line.length());
        }
        EXPECT_EQ(texts, std::vector<std::string>{c.text});
        // The refusal must come before the target is opened for writing, which would already have
        // emptied it.
        EXPECT_EQ(readWholeFile(path), "former");
    }
    std::remove(path.c_str());
}

TEST_F(PlyWriterTest, FailuresAreReported)
{
    GroupNode root;
    addMesh(root, kCubeCorners, kCubeFaces);
    // A directory that does not exist: the file cannot be created.
    Written missing = exportTo(root, tempPath("no/such/dir/x.ply"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.messages, (std::vector<int>{kPlyCannotCreate}));
    // Every write fails (a file-size limit of 0, as a full disk refuses
    // them): the failure is reported and nothing is left.
    {
        // The limit holds for the whole process, so the block keeps it to this one export; the
        // check for a leftover file follows once it is lifted.
        ScopedFileSizeLimit full(0);
        ASSERT_TRUE(full.set());
        Written failed = exportTo(root, tempPath("full.ply"), false);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.messages, (std::vector<int>{kPlyWriteFailed}));
    }
    EXPECT_FALSE(plat::fileExists(tempPath("full.ply").c_str()));
    // A device is not written: the dispatch refuses it.
    if (plat::fileExists("/dev/full")) {
        Written device = exportTo(root, "/dev/full", false);
        EXPECT_FALSE(device.ok);
        EXPECT_EQ(device.messages, (std::vector<int>{kDispatchCannotReplace}));
    }
    // A root that is not a plain group: nothing is written or reported.
    MeshNode* node = static_cast<MeshNode*>(root.firstChild());
    WideRefString wide = utf8ToWide(tempPath("not_group.ply").c_str());
    ExportContext context;
    EXPECT_FALSE(exportFile(context, node, "ply", wide.c_str()));
    // This refusal leaves no message, so a caller learns of it from the return value alone.
    EXPECT_TRUE(context.log.isEmpty());
}

}  // namespace
