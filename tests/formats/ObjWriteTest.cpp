// Tests of the OBJ and MTL writers: round trips of real models through
// export and import, libraries beside the output, selections, face order,
// smoothing groups, precision, transforms and write failures.
// Helpers: exports: exports through the registry, files read
// back as lines, hand-built meshes and per-face descriptions of imported
// models for round-trip comparisons.

#include "ObjTestSupport.h"

#include <algorithm>
#include <cmath>

#include "formats/ExportSelection.h"
#include "formats/obj/ObjWriter.h"
#include "model/FaceOrder.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "model/Transform.h"

#include "tests/FileSizeLimit.h"
#include "tests/SharedData.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace objwrite {

using objtest::str;
using objtest::wide;

// A fresh directory under the test's temporary directory.
inline std::string freshDir(const std::string& name)
{
    // The "objwrite_" prefix keeps these directories apart from other files in the temporary
    // directory. Code that passes a path to objtest::writeFile has to spell the prefix out,
    // because writeFile starts from tempDir() itself.
    const std::string dir = objtest::tempDir() + "/objwrite_" + name;
    // Output of an earlier run has to go before the directory is made again: a leftover library
    // could change which name the writer picks, and several tests compare the complete directory
    // contents.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Contents of a file, byte for byte; binary mode keeps the CR characters that the line-end check
// looks for. A file that cannot be opened gives an empty string, so an empty result alone does not
// prove that the file exists.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Lines without their CR LF ends.
inline std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string text = readText(path), line;
    // Splits at LF and drops one CR before it, so "a\r\nb\r\n" gives "a" and "b". Blank lines stay
    // in the result as empty strings, and a lone CR inside a line does not split it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    // Text after the last LF still counts as a line; without this a file cut off in the middle of
    // a line would lose its end unnoticed.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Picks the lines that begin with the prefix, in file order. Callers put a space at the end of the
// prefix, since "v" alone would also match "vn" and "vt" lines. A line shorter than the prefix
// compares unequal and is left out.
inline std::vector<std::string> linesStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    return out;
}

// The result of one export through the registry.
struct Exported {
    // What exportFile returned; the tests check it apart from the messages.
    bool ok = false;
    std::vector<int> messages;  // message indexes, in order
    // The described text of the same messages: texts[i] belongs to messages[i].
    std::vector<std::string> texts;
};

// Exports root as OBJ and copies the log out, because the context and its entries end with this
// function. The path is widened byte by byte, so it has to be plain ASCII. Nothing is asserted
// here: tests of failures use the same helper and judge the result themselves.
inline Exported exportObj(SceneNode* root, const std::string& path)
{
    ExportContext context;
    const std::u16string w = wide(path);
    Exported result;
    result.ok = exportFile(context, root, "obj", w.c_str());
    for (const MessageEntry* e = context.log.first(); e != nullptr; e = context.log.next(e)) {
        result.messages.push_back(e->messageIndex());
        RefString line;
        describeEntry(*e, LogOrigin::Export, line);
        result.texts.push_back(str(line));
    }
    return result;
}

// Sets the process-wide options and selection for one test and puts the
// defaults back afterwards.
struct ExportSettings {
    // Resetting at both ends makes a test independent of what ran before it and restores the
    // defaults even when an ASSERT leaves the test early. The object has to live until the last
    // export of the test, as its end undoes the settings.
    ExportSettings() { reset(); }
    ~ExportSettings() { reset(); }
    static void reset()
    {
        ObjExportOptions::setDefaults(objExportOptions());
        exportSelection() = ExportSelection();
    }
    // These two hand out the process-wide objects themselves, not copies, so a change made through
    // them applies to the exports that follow.
    ObjExportOptions& options() { return objExportOptions(); }
    ExportSelection& selection() { return exportSelection(); }
};

// A mesh node built from positions and triangles (of either precision),
// owned by the caller's root.
inline MeshNode* addMesh(GroupNode* root, const std::vector<double>& xyz, const std::vector<std::uint32_t>& tris,
                         Precision precision = Precision::Single, const char* name = "")
{
    // The precision picks the concrete mesh type, and the cast to MeshD below relies on that: it
    // may run only for a mesh created with Precision::Double.
    MeshBase* mesh = createMesh(precision);
    // Takes three numbers per vertex; one or two left over at the end are ignored, so seven
    // numbers make two vertices. Vertices are added in list order, which lets tris count them from
    // 0.
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
        std::uint32_t index = 0;
        // Double positions are stored straight into the core, since the addVertex call in the
        // other branch is handed floats and would round 0.1 or 1.0 + 1e-15 before the export sees
        // them.
        if (precision == Precision::Double) {
            auto& core = static_cast<MeshD*>(mesh)->core;
            index = core.addVertex();
            core.positions.items[index] = {{xyz[i], xyz[i + 1], xyz[i + 2]}};
        } else {
            mesh->addVertex(float(xyz[i]), float(xyz[i + 1]), float(xyz[i + 2]), index);
        }
    }
    // The list holds three vertex indices per triangle, so 18 indices make 6 faces.
    mesh->addTriangles(tris.data(), std::uint32_t(tris.size() / 3));
    MeshNode* node = new MeshNode(mesh);
    // Gives up the reference from createMesh. The node holds its own, so the mesh stays usable
    // through node->binding.mesh, and this has to come after the node was built.
    NodePayload::release(mesh);
    node->name = RefString(name);
    // From here on the root owns the node; the returned pointer is borrowed and ends with the
    // root.
    SceneNode::addChild(root, node);
    return node;
}

// One face of an imported model as the round trip must keep it.
struct FaceRecord {
    // Indexed by corner, then axis. Values are kept as floats even for a double mesh, so a
    // comparison of records cannot show a loss below float precision.
    float position[3][3] = {};
    float normal[3][3] = {};
    float uv[3][2] = {};
    // Kept per corner. Where a flag is false the values above stay zero and mean nothing, so
    // compare the flag before the values.
    bool hasNormal[3] = {};
    bool hasUV[3] = {};
    std::uint32_t smoothing = 0;
    // Names instead of pointers or indices, because the two models of a round trip share no
    // objects. A face without material has an empty name.
    std::string material;
    std::string group;
};

// Finds the node that stands for one face set of a mesh, at any depth below the mesh node, since
// face sets may sit under group nodes. Returns null when no node carries that index.
inline const SceneNode* faceSetNodeOf(const MeshNode& node, std::uint32_t set)
{
    std::vector<const SceneNode*> stack{&node};
    while (!stack.empty()) {
        const SceneNode* n = stack.back();
        stack.pop_back();
        // The tag is tested first, so meshRef() is followed only on face set nodes.
        if (n->tag == node_tags::MeshFaceSet && n->meshRef()->faceSetIndex == std::int32_t(set))
            return n;
        for (SceneNode* c : objtest::childrenOf(n))
            stack.push_back(c);
    }
    return nullptr;
}

// Faces of every mesh of the model in slot order (face sets are sorted by
// the reader, so this is the order of the file's face sets).
inline std::vector<FaceRecord> faceRecords(const SceneNode* model)
{
    // Builds one record per live face, mesh after mesh. Material and group come from the mesh node
    // first and are replaced by those of the face set when there is one, so models with and
    // without face sets can be compared alike.
    std::vector<FaceRecord> out;
    for (MeshNode* node : objtest::meshNodesOf(model)) {
        const MeshBase& mesh = *node->binding.mesh;
        const MeshCore& core = mesh.topology();
        // The channel is optional; without it the faces get group 0, the same value as faces
        // explicitly in no group.
        const std::uint32_t* sg = core.smoothingGroups.isBound() ? core.smoothingGroups.get<std::uint32_t>() : nullptr;
        // Slots of removed faces are skipped, so a record's position in the list equals its slot
        // number only while no face has been removed.
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
            if (!core.isFaceLive(f))
                continue;
            FaceRecord r;
            std::uint32_t na = 0, nb = 0, nc = 0, ta = 0, tb = 0, tc = 0;
            // Either call may report that the face has no such indices. A single corner can lack
            // one as well, marked by kNoIndex, hence the second test per corner below.
            const bool hasN = mesh.getFaceNormalIndices(f, na, nb, nc);
            const bool hasT = mesh.getFaceUVIndices(f, ta, tb, tc);
            const std::uint32_t ni[3] = {na, nb, nc}, ti[3] = {ta, tb, tc};
            for (std::uint32_t k = 0; k < 3; ++k) {
                // Corners lie three to a face: corner 1 of face 2 is entry 3 * 2 + 1 = 7.
                mesh.getPosition(core.cornerVertex.items[3 * f + k], r.position[k]);
                if (hasN && ni[k] != kNoIndex)
                    r.hasNormal[k] = mesh.getNormal(ni[k], r.normal[k][0], r.normal[k][1], r.normal[k][2]);
                if (hasT && ti[k] != kNoIndex)
                    r.hasUV[k] = mesh.getUV(ti[k], r.uv[k][0], r.uv[k][1]);
            }
            r.smoothing = sg != nullptr ? sg[f] : 0;
            const Material* material = node->binding.material;
            // The mesh's source name is the fallback group; a named face set, or a named group
            // around it, takes precedence below.
            r.group = str(node->binding.mesh->sourceName);
            std::uint32_t set = 0;
            if (mesh.hasFaceSets() && mesh.getFaceSet(f, set)) {
                if (const SceneNode* fs = faceSetNodeOf(*node, set)) {
                    // The face set's material replaces the node's even when it is null, so such a
                    // face is recorded without a material.
                    material = fs->meshRef()->material;
                    std::string g = str(fs->name);
                    // An unnamed face set may get its name from a group node above it. The mesh
                    // node is excluded as parent, because then the fallback from sourceName should
                    // stay.
                    if (g.empty() && fs->parent != nullptr && fs->parent != node)
                        g = str(fs->parent->name);
                    if (!g.empty())
                        r.group = g;
                }
            }
            r.material = material != nullptr ? str(material->name) : "";
            out.push_back(r);
        }
    }
    return out;
}

inline bool near(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(a)); }

// Compares two face lists; failures name the model.
inline void expectSameFaces(const std::vector<FaceRecord>& a, const std::vector<FaceRecord>& b, const std::string& what)
{
    // Stops here on different counts, since the loop indexes b with a's size. An ASSERT leaves
    // only this function, so the calling test goes on.
    ASSERT_EQ(a.size(), b.size()) << what;
    // At most five faces are reported per model; a systematic difference would otherwise print a
    // message for each face.
    int reported = 0;
    for (std::size_t i = 0; i < a.size() && reported < 5; ++i) {
        bool same = a[i].smoothing == b[i].smoothing && a[i].material == b[i].material && a[i].group == b[i].group;
        for (int k = 0; k < 3; ++k) {
            // The flags have to agree before values count. The loops below look only at a's flags,
            // which is enough because a mismatch has already made same false.
            same = same && a[i].hasNormal[k] == b[i].hasNormal[k] && a[i].hasUV[k] == b[i].hasUV[k];
            for (int j = 0; j < 3; ++j)
                same = same && near(a[i].position[k][j], b[i].position[k][j]);
            for (int j = 0; j < 3 && a[i].hasNormal[k]; ++j)
                same = same && near(a[i].normal[k][j], b[i].normal[k][j]);
            for (int j = 0; j < 2 && a[i].hasUV[k]; ++j)
                same = same && near(a[i].uv[k][j], b[i].uv[k][j]);
        }
        if (!same) {
            ++reported;
            // The message shows names and smoothing groups. When these agree on both sides, the
            // difference is in positions, normals or texture coordinates.
            ADD_FAILURE() << what << ": face " << i << " differs (material '" << a[i].material << "' / '"
                          << b[i].material << "', group '" << a[i].group << "' / '" << b[i].group << "', s "
                          << a[i].smoothing << " / " << b[i].smoothing << ")";
        }
    }
}

}  // namespace objwrite

using namespace objwrite;

namespace {

const std::string kData = QV_TEST_DATA;
// Used only by the round-trip test, which calls QV_REQUIRE_SHARED_DATA before it touches these
// models.
const std::string kShared = QV_SHARED_DATA;

// ---- a first look at the output -------------------------------------------------

TEST(ObjWrite, CubeWithMaterialsLayout)
{
    ExportSettings settings;
    objtest::Imported in;
    objtest::import(in, kData + "/obj/cube/cube_with_materials.obj");
    ASSERT_NE(in.node, nullptr);
    const std::string dir = freshDir("layout");
    const Exported out = exportObj(in.node, dir + "/cube.obj");
    ASSERT_TRUE(out.ok);
    const std::vector<std::string> lines = readLines(dir + "/cube.obj");
    // The checks below read lines[0], so an empty file has to end the test here.
    ASSERT_FALSE(lines.empty());
    // The source library is not beside the output: a new one is written.
    EXPECT_EQ(lines[0], "mtllib cube.mtl");
    EXPECT_TRUE(std::filesystem::exists(dir + "/cube.mtl"));
    // A cube has 8 corners and 6 side directions, and its 12 triangles share the 4 corners of one
    // texture square. Values used by several faces are thus written once, not per corner.
    EXPECT_EQ(linesStarting(lines, "v ").size(), 8u);
    EXPECT_EQ(linesStarting(lines, "vn ").size(), 6u);
    EXPECT_EQ(linesStarting(lines, "vt ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "f ").size(), 12u);
    // Five blocks for six sides: White covers two sides with 4 triangles, Red one side with 2, and
    // the other three blocks share the remaining 6.
    EXPECT_EQ(linesStarting(lines, "usemtl ").size(), 5u);
    // The numbers are position/texture/normal. All three corners name normal 4, as the side is
    // flat; the first face using normal 4 shows that normals are not numbered by first use in the
    // face lines.
    EXPECT_EQ(linesStarting(lines, "f ")[0], "f 1/1/4 2/2/4 6/3/4");
    // Every line ends with CR LF.
    const std::string text = readText(dir + "/cube.obj");
    // The index test comes first, so a file starting with LF fails cleanly instead of reading
    // before the text.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "LF without CR at byte " << i;
        }
    }
    const std::vector<std::string> mtl = readLines(dir + "/cube.mtl");
    ASSERT_GE(mtl.size(), 6u);
    EXPECT_EQ(mtl[0], "newmtl Red");
    EXPECT_EQ(mtl[1], "    d 1.00000000");
    EXPECT_EQ(mtl[2], "    illum 2");
    // Eight decimals of the stored float: the float nearest to 0.8 is 0.800000012 when rounded to
    // nine, hence the final 1.
    EXPECT_EQ(mtl[3], "    Kd 0.80000001 0.00000000 0.00000000");
}

// ---- helpers of the tests below ------------------------------------------------

void copyModel(const std::string& fromDir, const std::string& toDir, const std::vector<std::string>& names)
{
    // Both directories have to exist. copy_file throws when a source file is missing, which fails
    // the calling test.
    for (const std::string& n : names)
        std::filesystem::copy_file(fromDir + "/" + n, toDir + "/" + n,
                                   std::filesystem::copy_options::overwrite_existing);
}

// Every material of the model's libraries by name (placeholders left out).
std::vector<const Material*> materialsOf(const SceneNode* model)
{
    // Walks the tree with a stack of its own, so model must not be null. The last child is visited
    // first, while materials within one library keep their order. The pointers are borrowed and
    // end with the model.
    std::vector<const Material*> out;
    std::vector<const SceneNode*> stack{model};
    while (!stack.empty()) {
        const SceneNode* n = stack.back();
        stack.pop_back();
        if (n->tag == node_tags::Materials && !static_cast<const MaterialsNode*>(n)->notFound) {
            const auto* m = static_cast<const MaterialsNode*>(n);
            for (std::uint32_t i = 0; i < m->materials.count; ++i)
                out.push_back(m->materials.items[i]);
        }
        for (SceneNode* c : objtest::childrenOf(n))
            stack.push_back(c);
    }
    return out;
}

// Returns the first match in the order of materialsOf, or null. Should two sibling libraries hold
// the same name, the later sibling's material is found.
const Material* findMaterial(const SceneNode* model, const std::string& name)
{
    for (const Material* m : materialsOf(model))
        if (str(m->name) == name)
            return m;
    return nullptr;
}

// A tetrahedron shifted by dx, four vertices and four faces.
MeshNode* addTetra(GroupNode* root, double dx, const char* name = "")
{
    // The corners are the origin of the shifted tetrahedron and one step along x, y and z. Tests
    // quote the faces as the file shows them, counted from 1: {0, 2, 1} becomes "f 1 3 2" and {1,
    // 2, 3} becomes "f 2 3 4". Changing the order here changes those expected lines.
    return addMesh(root, {dx, 0, 0, dx + 1, 0, 0, dx, 1, 0, dx, 0, 1}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3},
                   Precision::Single, name);
}

// Entry f of the list goes to face slot f, so the list must not be longer than the mesh has faces.
// The groups belong to the mesh, not the node.
void setSmoothingGroups(MeshNode* node, const std::vector<std::uint32_t>& groups)
{
    MeshCore& core = node->binding.mesh->topology();
    ASSERT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0));
    for (std::size_t f = 0; f < groups.size(); ++f)
        core.smoothingGroups.get<std::uint32_t>()[f] = groups[f];
}

// ---- round trips of real models -------------------------------------------------

// What the MTL reader reads comes back from the MTL writer: the refraction
// index (Ni) and the transmission filter (Tf) too, while "illum 2" stays.
TEST(ObjWrite, LibraryKeepsRefractionAndTransmission)
{
    ExportSettings settings;
    const std::string source = freshDir("ni_tf_in");
    // freshDir has to run first, as writing a file does not create its directory. The two
    // materials differ on purpose: glass sets Tf and Ni, plain sets neither.
    objtest::writeFile("objwrite_ni_tf_in/glass.mtl",
                       "newmtl glass\nKd 0.5 0.5 0.5\nTf 0.25 0.5 1\nNi 1.45\nillum 7\nnewmtl plain\nKd 1 1 1\n");
    objtest::writeFile("objwrite_ni_tf_in/glass.obj",
                       "mtllib glass.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nusemtl glass\nf 1 2 3\n"
                       "usemtl plain\nf 2 4 3\n");
    objtest::Imported in;
    objtest::import(in, source + "/glass.obj");
    ASSERT_NE(in.node, nullptr);
    ASSERT_TRUE(in.messages.empty());

    const std::string dir = freshDir("ni_tf_out");
    ASSERT_TRUE(exportObj(in.node, dir + "/out.obj").ok);
    // The complete library is compared, so extra lines fail too. For plain there is no Tf or Ni
    // line, and illum 7 of the source comes out as illum 2. Ni reads 1.45000005 because that is
    // the float nearest to 1.45 at eight decimals.
    EXPECT_EQ(readLines(dir + "/out.mtl"),
              (std::vector<std::string>{"newmtl glass", "    d 1.00000000", "    illum 2",
                                        "    Kd 0.50000000 0.50000000 0.50000000",
                                        "    Tf 0.25000000 0.50000000 1.00000000", "    Ni 1.45000005", "newmtl plain",
                                        "    d 1.00000000", "    illum 2", "    Kd 1.00000000 1.00000000 1.00000000"}));
    objtest::Imported back;
    objtest::import(back, dir + "/out.obj");
    ASSERT_NE(back.node, nullptr);
    const Material* glass = findMaterial(back.node, "glass");
    ASSERT_NE(glass, nullptr);
    // Exact comparison works because neighbouring floats near 1.45 are about 1.2e-7 apart, so
    // eight decimals identify one of them.
    EXPECT_EQ(glass->opticalDensity, 1.45f);
    ASSERT_NE(glass->transmission, nullptr);
    EXPECT_EQ(std::vector<float>(glass->transmission, glass->transmission + 3),
              (std::vector<float>{0.25f, 0.5f, 1.0f}));
    const Material* plain = findMaterial(back.node, "plain");
    ASSERT_NE(plain, nullptr);
    // The lines left out for plain read back as the defaults: index 1 and no filter at all, rather
    // than a filter of three ones.
    EXPECT_EQ(plain->opticalDensity, 1.0f);
    EXPECT_EQ(plain->transmission, nullptr);
}

TEST(ObjWrite, RoundTripKeepsTrianglesNormalsUVsGroupsMaterialsAndTextures)
{
    QV_REQUIRE_SHARED_DATA();
    ExportSettings settings;
    const std::vector<std::string> models = {
        kData + "/obj/cube/cube_with_materials.obj",
        kData + "/obj/spider/spider.obj",
        kData + "/obj/box.obj",
        kData + "/obj/concave_polygon.obj",
        kData + "/obj/cube_usemtl.obj",
        kShared + "/obj/misc/suzanne.obj",
        kShared + "/obj/misc/fandisk.obj",
        kShared + "/obj/spot/spot_triangulated.obj",
    };
    const std::string dir = freshDir("roundtrip");
    int index = 0;
    for (const std::string& path : models) {
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << "missing test model " << path;
            // A missing model counts as a failure, but the rest of the list is still checked.
            continue;
        }
        objtest::Imported a;
        objtest::import(a, path);
        ASSERT_NE(a.node, nullptr) << path;
        // A name per model gives each export a library name of its own; with a shared name, the
        // library of one model would lie beside the output of the next and could affect what is
        // written.
        const std::string out = dir + "/model" + std::to_string(index++) + ".obj";
        const Exported e = exportObj(a.node, out);
        ASSERT_TRUE(e.ok) << path;
        objtest::Imported b;
        objtest::import(b, out);
        ASSERT_NE(b.node, nullptr) << out;
        // Faces are compared as one flat list below, so meshes that were merged or split could
        // pass there; the number of mesh nodes is checked separately.
        EXPECT_EQ(objtest::meshNodesOf(a.node).size(), objtest::meshNodesOf(b.node).size()) << path;
        expectSameFaces(faceRecords(a.node), faceRecords(b.node), path);
        // Materials and their texture references come back the same.
        for (const Material* m : materialsOf(a.node)) {
            // Looks up the original's materials in the copy by name. Materials found only in the
            // copy are not noticed here.
            const Material* back = findMaterial(b.node, str(m->name));
            ASSERT_NE(back, nullptr) << path << ": material " << str(m->name);
            EXPECT_EQ(m->diffuse != nullptr, back->diffuse != nullptr) << path;
            if (m->diffuse != nullptr && back->diffuse != nullptr) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_FLOAT_EQ(m->diffuse[k], back->diffuse[k]) << path;
            }
            // An ASSERT, because the next step follows both pointers after testing only one of
            // them.
            ASSERT_EQ(m->diffuseMap != nullptr, back->diffuseMap != nullptr) << path;
            if (m->diffuseMap != nullptr) {
                // The paths may be spelled differently, since the copy's library lies in another
                // directory and may reach the texture through ".." parts. lexically_normal folds
                // those without looking at the disk.
                EXPECT_EQ(std::filesystem::path(str(m->diffuseMap->path)).lexically_normal(),
                          std::filesystem::path(str(back->diffuseMap->path)).lexically_normal())
                    << path;
            }
        }
    }
}

// ---- material libraries beside the output ---------------------------------------

TEST(ObjWrite, LibraryBesideTheOutputIsReferredToOtherwiseWritten)
{
    ExportSettings settings;
    const std::string src = freshDir("libsrc");
    const std::string other = freshDir("libother");
    copyModel(kData + "/obj/cube", src, {"cube_with_materials.obj", "cube_with_materials.mtl", "cube_texture.png"});
    // Kept to show at the end that the source library was not touched by any of the exports.
    const std::string sourceLibrary = readText(src + "/cube_with_materials.mtl");
    objtest::Imported a;
    objtest::import(a, src + "/cube_with_materials.obj");
    ASSERT_NE(a.node, nullptr);

    // Into the source directory: the library there holds the materials.
    ASSERT_TRUE(exportObj(a.node, src + "/copy.obj").ok);
    EXPECT_EQ(linesStarting(readLines(src + "/copy.obj"), "mtllib "),
              std::vector<std::string>{"mtllib cube_with_materials.mtl"});
    // Referring to the existing library must not leave a second one behind.
    EXPECT_FALSE(std::filesystem::exists(src + "/copy.mtl"));

    // Into another directory: a library of its own beside it.
    ASSERT_TRUE(exportObj(a.node, other + "/copy.obj").ok);
    EXPECT_EQ(linesStarting(readLines(other + "/copy.obj"), "mtllib "), std::vector<std::string>{"mtllib copy.mtl"});
    objtest::Imported b;
    objtest::import(b, other + "/copy.obj");
    ASSERT_NE(b.node, nullptr);
    const Material* texture = findMaterial(b.node, "Texture");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->diffuseMap, nullptr);
    // The texture itself is not copied: the library in the other directory has to point back to
    // the one in the source directory.
    EXPECT_EQ(std::filesystem::path(str(texture->diffuseMap->path)).lexically_normal(),
              std::filesystem::path(src + "/cube_texture.png").lexically_normal());
    expectSameFaces(faceRecords(a.node), faceRecords(b.node), "other directory");

    // A changed material no longer matches the source library, which is not
    // overwritten: the new library takes the next free name.
    const Material* red = findMaterial(a.node, "Red");
    ASSERT_NE(red, nullptr);
    // The pointer to the material is const, but its colour array is not. Green goes from 0 to
    // 0.25, enough for the material to differ from the "Red" on disk.
    red->diffuse[1] = 0.25f;
    // Replaces the source OBJ while the library of the same base name stays. That name is taken,
    // so the library becomes cube_with_materials_2.mtl.
    ASSERT_TRUE(exportObj(a.node, src + "/cube_with_materials.obj").ok);
    EXPECT_EQ(readText(src + "/cube_with_materials.mtl"), sourceLibrary);
    EXPECT_EQ(linesStarting(readLines(src + "/cube_with_materials.obj"), "mtllib "),
              std::vector<std::string>{"mtllib cube_with_materials_2.mtl"});
    objtest::Imported c;
    objtest::import(c, src + "/cube_with_materials.obj");
    const Material* redBack = findMaterial(c.node, "Red");
    ASSERT_NE(redBack, nullptr);
    // Reading 0.25 proves that the OBJ file leads to the new library; the old one would give 0.
    EXPECT_FLOAT_EQ(redBack->diffuse[1], 0.25f);
}

TEST(ObjWrite, TwoNewLibrariesGetTwoFiles)
{
    ExportSettings settings;
    GroupNode* root = new GroupNode();
    // Takes over the root at once, so an ASSERT that leaves the test early still frees the tree.
    std::unique_ptr<GroupNode> owner(root);
    for (const char* name : {"first", "second"}) {
        MaterialsNode* lib = new MaterialsNode();
        lib->name = RefString(name);  // not read from a library
        Material* m = new Material();
        m->name = RefString(name);
        ASSERT_TRUE(lib->addMaterial(m));
        // The library keeps its own reference to the material; this drops the one from new.
        NodePayload::release(m);
        SceneNode::addChild(root, lib);
    }
    const std::string dir = freshDir("twolibs");
    ASSERT_TRUE(exportObj(root, dir + "/scene.obj").ok);
    // The first library takes the base name of the output and the next one gets "_2", in tree
    // order, whatever the library nodes are called.
    EXPECT_EQ(linesStarting(readLines(dir + "/scene.obj"), "mtllib "),
              (std::vector<std::string>{"mtllib scene.mtl", "mtllib scene_2.mtl"}));
    // A material with nothing set still gets its d and illum lines, but no Kd line, as it has no
    // diffuse colour.
    EXPECT_EQ(readLines(dir + "/scene.mtl"),
              (std::vector<std::string>{"newmtl first", "    d 1.00000000", "    illum 2"}));
    EXPECT_EQ(readLines(dir + "/scene_2.mtl"),
              (std::vector<std::string>{"newmtl second", "    d 1.00000000", "    illum 2"}));
}

// ---- selection -------------------------------------------------------------------

TEST(ObjWrite, VisibleAndSelectedObjects)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    addTetra(root.get(), 0, "A");
    MeshNode* b = addTetra(root.get(), 5, "B");
    const std::string dir = freshDir("selection");
    const std::string out = dir + "/sel.obj";

    ASSERT_TRUE(exportObj(root.get(), out).ok);
    // The same output path serves all the exports of this test, so each result also shows that the
    // former contents were replaced.
    EXPECT_EQ(linesStarting(readLines(out), "v ").size(), 8u);
    // B's last face {1, 2, 3} is shifted by A's 4 vertices and counted from 1, which gives 6, 7
    // and 8.
    EXPECT_EQ(linesStarting(readLines(out), "f ").back(), "f 6 7 8");  // B's numbers follow A's

    b->setFlag(SceneNode::Hidden, true);
    settings.selection().visibleOnly = 1;
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    EXPECT_EQ(linesStarting(readLines(out), "g "), std::vector<std::string>{"g A"});
    EXPECT_EQ(linesStarting(readLines(out), "f ").size(), 4u);

    // Takes back the first filter before setting the second, so that the next export depends on
    // the selection alone.
    b->setFlag(SceneNode::Hidden, false);
    settings.selection().visibleOnly = 0;
    settings.selection().selectedOnly = 1;
    b->setSelected(true);
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    std::vector<std::string> lines = readLines(out);
    EXPECT_EQ(linesStarting(lines, "g "), std::vector<std::string>{"g B"});
    // With A left out, numbering starts again at 1 for B, whose first vertex lies at x = 5; its
    // first face {0, 2, 1} becomes "f 1 3 2" and not "f 5 7 6".
    EXPECT_EQ(linesStarting(lines, "v ").front(), "v 5 0 0");
    EXPECT_EQ(linesStarting(lines, "f ").front(), "f 1 3 2");

    // selectedOnly with nothing selected is a success that writes no lines. The export's result
    // has to be asserted, because readLines would be empty for a missing file too.
    b->setSelected(false);
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    EXPECT_TRUE(readLines(out).empty());
}

TEST(ObjWrite, SelectedFaceSetWritesOnlyWhatItUses)
{
    ExportSettings settings;
    objtest::Imported a;
    objtest::import(a, kData + "/obj/cube/cube_with_materials.obj");
    ASSERT_NE(a.node, nullptr);
    // at() throws when the import gave no mesh, so the test fails instead of reading past the
    // list.
    MeshNode* node = objtest::meshNodesOf(a.node).at(0);
    SceneNode* red = nullptr;
    // Face set nodes are recognised by the material they refer to; children without a mesh
    // reference or material are passed over before the name is read.
    for (SceneNode* c : objtest::childrenOf(node))
        if (c->meshRef() != nullptr && c->meshRef()->material != nullptr && str(c->meshRef()->material->name) == "Red")
            red = c;
    ASSERT_NE(red, nullptr);
    red->setSelected(true);
    settings.selection().selectedOnly = 1;
    const std::string out = freshDir("facesets") + "/red.obj";
    ASSERT_TRUE(exportObj(a.node, out).ok);
    const std::vector<std::string> lines = readLines(out);
    // The two triangles of the red side span four corners. The writer keeps the old order of the
    // vertices it uses and closes the gaps: 1, 2, 5, 6 become 1, 2, 3, 4, so the face's 6 turns
    // into 4 and its 5 into 3. Normal 4 becomes normal 1 in the same way.
    EXPECT_EQ(linesStarting(lines, "v ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "vn ").size(), 1u);
    EXPECT_EQ(linesStarting(lines, "vt ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "usemtl "), std::vector<std::string>{"usemtl Red"});
    // Corners at vertices 1, 2, 6, 5 of the file become 1, 2, 4, 3.
    EXPECT_EQ(linesStarting(lines, "f "), (std::vector<std::string>{"f 1/1/1 2/2/1 4/3/1", "f 1/1/1 4/3/1 3/4/1"}));
}

// ---- face order ------------------------------------------------------------------

void addFaceOrder(MeshNode* node, const std::vector<std::uint32_t>& order)
{
    // Attaches an order of face slots to the mesh. Call it after the last face was added, because
    // the stamp below ties the order to the current set of slots.
    AttributeObjectHandle h;
    MeshCore& core = node->binding.mesh->topology();
    ASSERT_TRUE(core.attributes.addObject<FaceOrder>(h, tags::FaceOrder));
    FaceOrder* fo = h.get<FaceOrder>();
    for (std::uint32_t f : order)
        ASSERT_TRUE(fo->order.pushBack(f));
    // Records the slot counter the order was made for. A face added later moves the counter on,
    // and the writer then sees that the order is stale.
    fo->faceSlotStamp = core.faceSlotCounter;
    // Lets go of the handle only; the order stays among the mesh's attributes under its tag, where
    // the exports find it.
    h.release();
}

TEST(ObjWrite, FacesFollowTheFaceOrderWithinEachFaceSet)
{
    ExportSettings settings;
    objtest::Imported a;
    objtest::import(a, kData + "/obj/cube/cube_with_materials.obj");
    ASSERT_NE(a.node, nullptr);
    MeshNode* node = objtest::meshNodesOf(a.node).at(0);
    const std::uint32_t faces = node->binding.mesh->topology().faceCount;
    std::vector<std::uint32_t> reversed;
    // Tests before it decrements, so f runs from faces - 1 down to 0; a condition f >= 0 would
    // hold forever for an unsigned number.
    for (std::uint32_t f = faces; f-- > 0;)
        reversed.push_back(f);
    addFaceOrder(node, reversed);
    const std::string out = freshDir("faceorder") + "/ordered.obj";
    ASSERT_TRUE(exportObj(a.node, out).ok);
    // Each usemtl block holds its own faces, in reversed order.
    std::vector<std::string> blocks;
    // Collects a string per usemtl line and appends the faces that follow it. This relies on a
    // usemtl line standing before the first face, as is the case for this model.
    for (const std::string& l : readLines(out)) {
        if (l.rfind("usemtl ", 0) == 0)
            blocks.push_back(l);
        if (l.rfind("f ", 0) == 0)
            blocks.back() += " | " + l;
    }
    ASSERT_EQ(blocks.size(), 5u);
    // Red's faces were written as 1 2 6 and then 1 6 5 without an order; now they are swapped. The
    // block itself stays first, so the order works within face sets and does not move them.
    EXPECT_EQ(blocks[0], "usemtl Red | f 1/1/4 6/3/4 5/4/4 | f 1/1/4 2/2/4 6/3/4");
    EXPECT_EQ(blocks[4],
              "usemtl White | f 5/1/5 7/3/5 8/4/5 | f 5/1/5 6/2/5 7/3/5 | f 1/1/6 3/3/6 2/4/6 | "
              "f 1/1/6 4/2/6 3/3/6");

    // Plain faces; an order that no longer fits the faces is not used.
    std::unique_ptr<GroupNode> root(new GroupNode());
    MeshNode* tetra = addTetra(root.get(), 0);
    addFaceOrder(tetra, {3, 1, 0, 2});
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    // The order 3, 1, 0, 2 picks the tetrahedron's faces {1, 2, 3}, {0, 1, 3}, {0, 2, 1} and {0,
    // 3, 2}, each written counted from 1.
    EXPECT_EQ(linesStarting(readLines(out), "f "),
              (std::vector<std::string>{"f 2 3 4", "f 1 2 4", "f 1 3 2", "f 1 4 3"}));
    // A face added after the ordering makes the order stale.
    std::uint32_t added = 0;
    ASSERT_TRUE(tetra->binding.mesh->addTriangle(1, 3, 2, added));
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    // Back to slot order, with the new face {1, 3, 2} last as "f 2 4 3". Following the stale order
    // would have lost that face.
    EXPECT_EQ(linesStarting(readLines(out), "f "),
              (std::vector<std::string>{"f 1 3 2", "f 1 2 4", "f 1 4 3", "f 2 3 4", "f 2 4 3"}));
    // The old order has to go before another is stored under the same tag.
    tetra->binding.mesh->topology().attributes.removeObject(tags::FaceOrder);
    // This order carries a current stamp but has four entries for five faces, with face 2 missing.
    // It therefore has to be refused for its contents, not its age.
    addFaceOrder(tetra, {3, 1, 0, 4});
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    EXPECT_EQ(linesStarting(readLines(out), "f "),
              (std::vector<std::string>{"f 1 3 2", "f 1 2 4", "f 1 4 3", "f 2 3 4", "f 2 4 3"}));
}

// ---- smoothing groups ------------------------------------------------------------

TEST(ObjWrite, SmoothingGroupsReadBackPerFace)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    MeshNode* a = addMesh(root.get(), {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0, 3, 0, 0, 3, 1, 0},
                          {0, 1, 2, 1, 3, 2, 1, 4, 3, 4, 5, 3, 4, 6, 5, 6, 7, 5}, Precision::Single, "A");
    // The list has a repeated group, a return to 0 and a group on the last face, so that it covers
    // staying in a group, leaving it and carrying it into the next object.
    setSmoothingGroups(a, {0, 0, 2, 2, 0, 3});
    addTetra(root.get(), 5, "B");  // no groups: every face has group 0
    const std::string out = freshDir("smoothing") + "/s.obj";
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    std::vector<std::string> sf;
    // An empty line is harmless here: l[0] of an empty string is the terminating zero. Face lines
    // are cut down to "f", as only their place among the "s" lines matters.
    for (const std::string& l : readLines(out))
        if (l[0] == 's' || l[0] == 'f')
            sf.push_back(l[0] == 's' ? l : "f");
    // An "s" line appears only when the group changes, and a file starts in group 0, so the first
    // two faces need none. A ends in group 3, which would carry over to B; hence the "s 0" before
    // B's four faces.
    EXPECT_EQ(sf,
              (std::vector<std::string>{"f", "f", "s 2", "f", "f", "s 0", "f", "s 3", "f", "s 0", "f", "f", "f", "f"}));
    objtest::Imported back;
    objtest::import(back, out);
    ASSERT_NE(back.node, nullptr);
    std::vector<std::uint32_t> groups;
    for (const FaceRecord& r : faceRecords(back.node))
        groups.push_back(r.smoothing);
    // Six faces of A, then four of B. Without the last "s 0" the final four would read 3.
    EXPECT_EQ(groups, (std::vector<std::uint32_t>{0, 0, 2, 2, 0, 3, 0, 0, 0, 0}));
}

// ---- precision and placement -----------------------------------------------------

TEST(ObjWrite, DoublePrecisionPositionsReadBackExactly)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    // Values that show up lost digits: thirds have no finite binary form, 1.0 + 1e-15 turns into 1
    // as a float, and -2.5e-300 turns into 0. The large and tiny ones also need an exponent or
    // very many digits in the text.
    const std::vector<double> xyz = {0.1,           1.0 / 3.0, 2.0 / 3.0, 123456789.123456789, -1e-7, 1.0 + 1e-15,
                                     6.02214076e23, 0.0,       -2.5e-300};
    addMesh(root.get(), xyz, {0, 1, 2}, Precision::Double);
    const std::string out = freshDir("double") + "/d.obj";
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    objtest::Imported back;
    // The 1 asks for an import in double precision; a single precision import would round the
    // positions however exact the file is.
    objtest::import(back, out, 1);
    ASSERT_NE(back.node, nullptr);
    const MeshBase& mesh = *objtest::meshNodesOf(back.node).at(0)->binding.mesh;
    ASSERT_EQ(mesh.vertexCount(), 3u);
    for (std::uint32_t v = 0; v < 3; ++v) {
        // Compared with EXPECT_EQ, not with a tolerance: the text has to carry enough digits, up
        // to 17 significant ones for a double, to give back the same bits.
        double p[3];
        ASSERT_TRUE(mesh.getPositionD(v, p));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p[k], xyz[3 * v + k]) << "vertex " << v << " axis " << k;
    }
}

TEST(ObjWrite, NormalsTurnWithTheWorldMatrix)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    MeshNode* node = addMesh(root.get(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2});
    MeshBase& mesh = *node->binding.mesh;
    const float n[3] = {0.70710678f, 0.70710678f, 0.0f};
    ASSERT_EQ(mesh.addNormals(n, 1), 1u);
    // Face 0 uses normal 0 at all three of its corners, so a single "vn" line is expected.
    ASSERT_TRUE(mesh.setFaceNormalIndices(0, 0, 0, 0));
    mesh.sourceAttributes = source_attributes::Normals;
    // Scale x by 2, then turn 90 degrees about z: M = R S, columns below.
    node->worldMatrix = newWorldMatrix();
    // Stored column by column: x goes to (0, 2, 0), y to (-1, 0, 0), z stays. The uneven scale
    // matters, because under a pure rotation a normal transformed like a position would come out
    // right as well.
    const float m[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        node->worldMatrix->m[i] = m[i];
    const std::string out = freshDir("transform") + "/t.obj";
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    const std::vector<std::string> lines = readLines(out);
    // The first vertex (1, 0, 0) is the x axis, so it lands on the first column of the matrix.
    EXPECT_EQ(linesStarting(lines, "v ").front(), "v 0 2 0");
    // The inverse transpose R S^-1 takes (1, 1, 0) to (-1, 0.5, 0).
    ASSERT_EQ(linesStarting(lines, "vn ").size(), 1u);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(linesStarting(lines, "vn ")[0].c_str(), "vn %f %f %f", &x, &y, &z), 3);
    // (-1, 0.5, 0) has length 1.1180340, and dividing by it gives -0.8944272 and 0.4472136. Using
    // the matrix itself would give (-1, 2, 0) and thus -0.4472136 and 0.8944272, so the check
    // tells the two apart.
    EXPECT_NEAR(x, -0.8944272f, 1e-6f);
    EXPECT_NEAR(y, 0.4472136f, 1e-6f);
    EXPECT_NEAR(z, 0.0f, 1e-6f);
}

// ---- hostile names ---------------------------------------------------------------

TEST(ObjWrite, LineBreaksInNamesStartNoStatements)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    MaterialsNode* lib = new MaterialsNode();
    lib->name = RefString("generated");
    Material* m = new Material();
    m->name = RefString("paint\nnewmtl evil");
    // A texture beside the output, which the library names by its file name.
    const std::string dir = freshDir("hostile");
    ImageData* image = new ImageData();
    // CR and LF in one name, to see that both are replaced, not the pair as one.
    image->path = RefString((dir + "/tex.png\r\nmap_Ks other.png").c_str());
    Material::setMap(m->diffuseMap, image);
    NodePayload::release(image);
    ASSERT_TRUE(lib->addMaterial(m));
    SceneNode::addChild(root.get(), lib);
    // Holds a line break of either kind. Passed through unchanged, the part after LF would read as
    // a fifth face, and a reader that ends lines at CR would find a fifth vertex.
    MeshNode* node = addTetra(root.get(), 0, "part\nf 1 2 3\rv 9 9 9");
    node->binding.setMaterial(m);
    // The last own reference is dropped only now, after both the library and the mesh node have
    // taken theirs.
    NodePayload::release(m);
    ASSERT_TRUE(exportObj(root.get(), dir + "/h.obj").ok);
    const std::vector<std::string> lines = readLines(dir + "/h.obj");
    EXPECT_EQ(linesStarting(lines, "v ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "f ").size(), 4u);
    // Each break turns into one underscore. This comparison also covers the lone CR, which
    // readLines does not treat as a line end, so the count of "v " lines would miss it.
    EXPECT_EQ(linesStarting(lines, "g "), std::vector<std::string>{"g part_f 1 2 3_v 9 9 9"});
    EXPECT_EQ(linesStarting(lines, "usemtl "), std::vector<std::string>{"usemtl paint_newmtl evil"});
    const std::vector<std::string> mtl = readLines(dir + "/h.mtl");
    EXPECT_EQ(linesStarting(mtl, "newmtl "), std::vector<std::string>{"newmtl paint_newmtl evil"});
    // CR LF becomes two underscores, and the single map line shows that no second map statement
    // was started.
    EXPECT_EQ(linesStarting(mtl, "    map_"), std::vector<std::string>{"    map_Kd tex.png__map_Ks other.png"});
    objtest::Imported back;
    objtest::import(back, dir + "/h.obj");
    ASSERT_NE(back.node, nullptr);
    EXPECT_EQ(faceRecords(back.node).size(), 4u);
    // The material is found under its changed name, so usemtl and newmtl were altered in the same
    // way and still match.
    EXPECT_NE(findMaterial(back.node, "paint_newmtl evil"), nullptr);
}

// ---- write failures --------------------------------------------------------------

// Writes that all fail (a file-size limit of 0, as a full disk refuses
// them) are reported, and nothing is left.
TEST(ObjWrite, FailedWritesAreReportedAsFailure)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    addTetra(root.get(), 0, "T");
    const std::string dir = freshDir("fullwrite");
    Exported e;
    {
        // The block ends the limit right after the export, before the checks run.
        ScopedFileSizeLimit full(0);
        ASSERT_TRUE(full.set());
        e = exportObj(root.get(), dir + "/out.obj");
    }
    EXPECT_FALSE(e.ok);
    // One message for the whole export, although each of its writes fails. Index 1 stands for a
    // failed write; the tests of outputs that cannot be created expect index 0.
    ASSERT_EQ(e.messages.size(), 1u);
    EXPECT_EQ(e.messages[0], 1);
    EXPECT_NE(e.texts[0].find("error writing output file: " + dir + "/out.obj"), std::string::npos) << e.texts[0];
    // Neither an empty or partial output nor a helper file may remain.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(ObjWrite, LibraryThatCannotBeCreatedFailsTheExport)
{
    ExportSettings settings;
    objtest::Imported a;
    objtest::import(a, kData + "/obj/cube/cube_with_materials.obj");
    ASSERT_NE(a.node, nullptr);
    const std::string dir = freshDir("mtlfail");
    std::filesystem::create_directories(dir + "/out.mtl");  // a directory where the library should go
    const Exported e = exportObj(a.node, dir + "/out.obj");
    EXPECT_FALSE(e.ok);
    ASSERT_EQ(e.messages.size(), 1u);
    // The same index as for an OBJ file that cannot be created, so the text has to tell which file
    // it was; the next check looks for the library's path.
    EXPECT_EQ(e.messages[0], 0);
    EXPECT_NE(e.texts[0].find(dir + "/out.mtl"), std::string::npos) << e.texts[0];
    EXPECT_TRUE(linesStarting(readLines(dir + "/out.obj"), "mtllib ").empty());
    // The OBJ file is not written without its library: no file of that name,
    // and a former one keeps its contents.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.obj"));
    {
        // The unnamed stream is closed at the end of the statement, so the contents are on disk
        // before the next export begins.
        std::ofstream(dir + "/out.obj") << "v 0 0 0\n";
    }
    EXPECT_FALSE(exportObj(a.node, dir + "/out.obj").ok);
    EXPECT_EQ(readText(dir + "/out.obj"), "v 0 0 0\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison. The
    // exact list also rules out leftover helper files.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out.mtl", "out.obj"}));
}

// A library waits for its OBJ file: when the OBJ file fails, a former library
// of the same name keeps its contents too.
TEST(ObjWrite, FailedObjFileLeavesItsLibraryAsItWas)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    MaterialsNode* lib = new MaterialsNode();
    lib->name = RefString("made here");
    Material* m = new Material();
    m->name = RefString("paint");
    ASSERT_TRUE(lib->addMaterial(m));
    SceneNode::addChild(root.get(), lib);
    // Forty tetrahedra give 320 vertex and face lines against a library of one material, so the
    // OBJ file is clearly the larger one.
    for (int i = 0; i < 40; ++i)
        addTetra(root.get(), i, "T")->binding.setMaterial(m);
    NodePayload::release(m);
    // A file-size limit that the library fits under and the OBJ file does
    // not: the OBJ file's writes fail, the library's succeed.
    const std::string sizing = freshDir("objfail_sizes");
    // A first export without a limit measures both files, so the limit follows the writer's real
    // output and not a number that a format change would make wrong.
    ASSERT_TRUE(exportObj(root.get(), sizing + "/out.obj").ok);
    const auto librarySize = std::int64_t(std::filesystem::file_size(sizing + "/out.mtl"));
    // If the OBJ file were not larger, it would fit under the limit too and the test would prove
    // nothing.
    ASSERT_GT(std::int64_t(std::filesystem::file_size(sizing + "/out.obj")), librarySize);

    const std::string dir = freshDir("objfail");
    {
        std::ofstream(dir + "/out.mtl") << "newmtl former\n";
    }
    Exported e;
    {
        // Exactly the library's size: its last byte still fits, while the larger OBJ file runs
        // into the limit.
        ScopedFileSizeLimit limit(librarySize);
        ASSERT_TRUE(limit.set());
        e = exportObj(root.get(), dir + "/out.obj");
    }
    EXPECT_FALSE(e.ok);
    // Only the OBJ file's failed write is reported; the library, though held back, adds no message
    // of its own.
    EXPECT_EQ(e.messages, std::vector<int>{1});
    EXPECT_EQ(readText(dir + "/out.mtl"), "newmtl former\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"out.mtl"}));
}

// A library whose name is taken by a pipe is refused at once (an open for
// writing would wait for a reader), with a message naming it; the OBJ file
// is not written without it. (Should the open wait after all, a reader is
// let in after a generous bound so that the test ends.)
TEST(ObjWrite, ALibraryNameTakenByAPipeIsRefusedAtOnce)
{
    ExportSettings settings;
    objtest::Imported a;
    objtest::import(a, kData + "/obj/cube/cube_with_materials.obj");
    ASSERT_NE(a.node, nullptr);
    const std::string dir = freshDir("mtlpipe");
    // Needs a system with mkfifo. The single quotes keep a directory name with spaces in one
    // piece.
    ASSERT_EQ(std::system(("mkfifo '" + dir + "/out.mtl'").c_str()), 0);
    // Runs on a thread of its own so that the test can put a bound on the wait. The lambda refers
    // to a and dir, which have to stay alive until get() below returns.
    std::future<Exported> exported =
        std::async(std::launch::async, [&] { return exportObj(a.node, dir + "/out.obj"); });
    const bool ended = exported.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Opening the pipe for reading releases a writer blocked in its open, so that get() can
    // return; the missed deadline is still reported through ended.
    if (!ended)
        std::ifstream{dir + "/out.mtl"};
    const Exported e = exported.get();
    EXPECT_TRUE(ended) << "the export waited for a reader of the pipe";
    EXPECT_FALSE(e.ok);
    ASSERT_EQ(e.messages.size(), 1u);
    EXPECT_EQ(e.messages[0], 0);
    EXPECT_NE(e.texts[0].find(dir + "/out.mtl"), std::string::npos) << e.texts[0];
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"out.mtl"}));
    // The list of names would look the same if the pipe had been replaced by a library file, so
    // its type is checked as well.
    EXPECT_FALSE(std::filesystem::is_regular_file(dir + "/out.mtl"));
}

TEST(ObjWrite, OutputThatCannotBeCreated)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    addTetra(root.get(), 0);
    // freshDir makes only the outer directory. The export does not create the missing ones and
    // reports that the file cannot be created.
    const Exported e = exportObj(root.get(), freshDir("nocreate") + "/missing/dir/x.obj");
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.messages, std::vector<int>{0});
}

// ---- per-vertex attributes of a prepared mesh ------------------------------------

// A square cut along its diagonal into two triangles whose corners on the
// cut are separate copies linked in '#Dup' rings (as preparation leaves a
// seam):
//
//   5 ------ 4/2
//   |  B   /  |
//   |   /  A  |
//  3/0 ------ 1
TEST(ObjWrite, CopiesOfAPreparedMeshShareTheirLines)
{
    ExportSettings settings;
    std::unique_ptr<GroupNode> root(new GroupNode());
    // Vertices 0 and 3 share the position (0, 0, 0), and 2 and 4 share (1, 1, 0): six vertices at
    // four places.
    MeshNode* node = addMesh(root.get(), {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 3, 4, 5});
    MeshBase& mesh = *node->binding.mesh;
    MeshCore& core = mesh.topology();
    ASSERT_TRUE(core.vertexChannels.addIntChannel(core.duplicateRing, tags::DuplicateRing, -1));
    std::int32_t* ring = core.duplicateRing.get<std::int32_t>();
    // Each entry names the next copy of the same corner, and following them leads back to the
    // start: 0 to 3 to 0, and 2 to 4 to 2. Vertices 1 and 5 have no copy and hold -1.
    const std::int32_t successors[6] = {3, -1, 4, 0, 2, -1};
    for (int v = 0; v < 6; ++v)
        ring[v] = successors[v];
    const float normals[18] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    // The last argument is the distance between entries in bytes: 12 for three floats, 8 for the
    // two of a texture coordinate.
    ASSERT_TRUE(mesh.setVertexNormals(normals, 6, 12));
    ASSERT_TRUE(mesh.setVertexUVs(uvs, 6, 8));
    mesh.sourceAttributes = source_attributes::Normals;
    const std::string out = freshDir("prepared") + "/p.obj";

    // Without seam bytes the copies are joined for positions, normals and
    // texture coordinates alike.
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    std::vector<std::string> lines = readLines(out);
    EXPECT_EQ(linesStarting(lines, "v ").size(), 4u);
    // Four lines although all six normals are equal: copies are joined along the rings, not by
    // comparing values, which would leave one line.
    EXPECT_EQ(linesStarting(lines, "vn ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "vt ").size(), 4u);
    // Vertices 3 and 4 take the numbers of their copies 0 and 2, so the second triangle {3, 4, 5}
    // is written as 1, 3, 4; vertex 5 gets the next free number.
    EXPECT_EQ(linesStarting(lines, "f "), (std::vector<std::string>{"f 1/1/1 2/2/2 3/3/3", "f 1/1/1 3/3/3 4/4/4"}));
    objtest::Imported back;
    objtest::import(back, out);
    ASSERT_NE(back.node, nullptr);
    EXPECT_EQ(back.messages.size(), 0u);
    const std::vector<FaceRecord> faces = faceRecords(back.node);
    ASSERT_EQ(faces.size(), 2u);
    // By face and corner, so that a texture coordinate joined to the wrong copy shows up at its
    // corner.
    const float expectedUV[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(faces[f].hasNormal[k] && faces[f].hasUV[k]);
            EXPECT_EQ(faces[f].normal[k][2], 1.0f);
            EXPECT_EQ(faces[f].uv[k][0], expectedUV[f][k][0]);
            EXPECT_EQ(faces[f].uv[k][1], expectedUV[f][k][1]);
        }
    }

    // A texture seam along the cut keeps the copies' texture coordinates
    // apart; positions and normals stay shared.
    ASSERT_TRUE(core.vertexChannels.addByteChannel(core.vertexSeamFlags, tags::VertexSeamFlags));
    // The four copies along the cut are marked, on both of its sides. Vertices 1 and 5 are not on
    // the cut and stay unmarked.
    for (std::uint32_t v : {0u, 2u, 3u, 4u})
        core.vertexSeamFlags.get<std::uint8_t>()[v] = 0x04;
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    lines = readLines(out);
    EXPECT_EQ(linesStarting(lines, "v ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "vn ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "vt ").size(), 6u);
    EXPECT_EQ(linesStarting(lines, "f "), (std::vector<std::string>{"f 1/1/1 2/2/2 3/3/3", "f 1/4/1 3/5/3 4/6/4"}));

    // Every copy on its own lines.
    settings.options().duplicateVertexAttribs = 1;
    // The option outranks the rings: six vertices give six lines of each kind, and the second
    // triangle uses 4, 5, 6 throughout. The rings and seam bytes are still on the mesh, so the
    // option alone makes the difference.
    ASSERT_TRUE(exportObj(root.get(), out).ok);
    lines = readLines(out);
    EXPECT_EQ(linesStarting(lines, "v ").size(), 6u);
    EXPECT_EQ(linesStarting(lines, "vn ").size(), 6u);
    EXPECT_EQ(linesStarting(lines, "vt ").size(), 6u);
    EXPECT_EQ(linesStarting(lines, "f "), (std::vector<std::string>{"f 1/1/1 2/2/2 3/3/3", "f 4/4/4 5/5/5 6/6/6"}));
}

}  // namespace
