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
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace objwrite {

using objtest::str;
using objtest::wide;

// A fresh directory under the test's temporary directory.
inline std::string freshDir(const std::string& name)
{
    const std::string dir = objtest::tempDir() + "/objwrite_" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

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
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> linesStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// The result of one export through the registry.
struct Exported {
    bool ok = false;
    std::vector<int> messages;  // message indexes, in order
    std::vector<std::string> texts;
};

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
    ExportSettings() { reset(); }
    ~ExportSettings() { reset(); }
    static void reset()
    {
        ObjExportOptions::setDefaults(objExportOptions());
        exportSelection() = ExportSelection();
    }
    ObjExportOptions& options() { return objExportOptions(); }
    ExportSelection& selection() { return exportSelection(); }
};

// A mesh node built from positions and triangles (kind 5 or 7), owned by
// the caller's root.
inline MeshNode* addMesh(GroupNode* root, const std::vector<double>& xyz, const std::vector<std::uint32_t>& tris,
                         std::uint32_t kind = 5, const char* name = "")
{
    MeshBase* mesh = createMesh(kind);
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
        std::uint32_t index = 0;
        if (kind == 7) {
            auto& core = static_cast<MeshD*>(mesh)->core;
            index = core.addVertex();
            core.positions.items[index] = {{xyz[i], xyz[i + 1], xyz[i + 2]}};
        } else {
            mesh->addVertex(float(xyz[i]), float(xyz[i + 1]), float(xyz[i + 2]), index);
        }
    }
    mesh->addTriangles(tris.data(), std::uint32_t(tris.size() / 3));
    MeshNode* node = new MeshNode(mesh);
    NodePayload::release(mesh);
    node->name = RefString(name);
    SceneNode::addChild(root, node);
    return node;
}

// One face of an imported model as the round trip must keep it.
struct FaceRecord {
    float position[3][3] = {};
    float normal[3][3] = {};
    float uv[3][2] = {};
    bool hasNormal[3] = {};
    bool hasUV[3] = {};
    std::uint32_t smoothing = 0;
    std::string material;
    std::string group;
};

inline const SceneNode* faceSetNodeOf(const MeshNode& node, std::uint32_t set)
{
    std::vector<const SceneNode*> stack{&node};
    while (!stack.empty()) {
        const SceneNode* n = stack.back();
        stack.pop_back();
        if (n->tag == node_tags::MeshFaceSet && n->meshRef()->faceSetIndex == std::int32_t(set)) return n;
        for (SceneNode* c : objtest::childrenOf(n)) stack.push_back(c);
    }
    return nullptr;
}

// Faces of every mesh of the model in slot order (face sets are sorted by
// the reader, so this is the order of the file's face sets).
inline std::vector<FaceRecord> faceRecords(const SceneNode* model)
{
    std::vector<FaceRecord> out;
    for (MeshNode* node : objtest::meshNodesOf(model)) {
        const MeshBase& mesh = *node->binding.mesh;
        const MeshCore& core = mesh.topology();
        const std::uint32_t* sg = core.smoothingGroups.isBound() ? core.smoothingGroups.get<std::uint32_t>() : nullptr;
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
            if (!core.isFaceLive(f)) continue;
            FaceRecord r;
            std::uint32_t na = 0, nb = 0, nc = 0, ta = 0, tb = 0, tc = 0;
            const bool hasN = mesh.getFaceNormalIndices(f, na, nb, nc);
            const bool hasT = mesh.getFaceUVIndices(f, ta, tb, tc);
            const std::uint32_t ni[3] = {na, nb, nc}, ti[3] = {ta, tb, tc};
            for (std::uint32_t k = 0; k < 3; ++k) {
                mesh.getPosition(core.cornerVertex.items[3 * f + k], r.position[k]);
                if (hasN && ni[k] != kNoIndex)
                    r.hasNormal[k] = mesh.getNormal(ni[k], r.normal[k][0], r.normal[k][1], r.normal[k][2]);
                if (hasT && ti[k] != kNoIndex) r.hasUV[k] = mesh.getUV(ti[k], r.uv[k][0], r.uv[k][1]);
            }
            r.smoothing = sg != nullptr ? sg[f] : 0;
            const Material* material = node->binding.material;
            r.group = str(node->binding.mesh->sourceName);
            std::uint32_t set = 0;
            if (mesh.hasFaceSets() && mesh.getFaceSet(f, set)) {
                if (const SceneNode* fs = faceSetNodeOf(*node, set)) {
                    material = fs->meshRef()->material;
                    std::string g = str(fs->name);
                    if (g.empty() && fs->parent != nullptr && fs->parent != node) g = str(fs->parent->name);
                    if (!g.empty()) r.group = g;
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
    ASSERT_EQ(a.size(), b.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < a.size() && reported < 5; ++i) {
        bool same = a[i].smoothing == b[i].smoothing && a[i].material == b[i].material && a[i].group == b[i].group;
        for (int k = 0; k < 3; ++k) {
            same = same && a[i].hasNormal[k] == b[i].hasNormal[k] && a[i].hasUV[k] == b[i].hasUV[k];
            for (int j = 0; j < 3; ++j) same = same && near(a[i].position[k][j], b[i].position[k][j]);
            for (int j = 0; j < 3 && a[i].hasNormal[k]; ++j) same = same && near(a[i].normal[k][j], b[i].normal[k][j]);
            for (int j = 0; j < 2 && a[i].hasUV[k]; ++j) same = same && near(a[i].uv[k][j], b[i].uv[k][j]);
        }
        if (!same) {
            ++reported;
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
    ASSERT_FALSE(lines.empty());
    // The source library is not beside the output: a new one is written.
    EXPECT_EQ(lines[0], "mtllib cube.mtl");
    EXPECT_TRUE(std::filesystem::exists(dir + "/cube.mtl"));
    EXPECT_EQ(linesStarting(lines, "v ").size(), 8u);
    EXPECT_EQ(linesStarting(lines, "vn ").size(), 6u);
    EXPECT_EQ(linesStarting(lines, "vt ").size(), 4u);
    EXPECT_EQ(linesStarting(lines, "f ").size(), 12u);
    EXPECT_EQ(linesStarting(lines, "usemtl ").size(), 5u);
    EXPECT_EQ(linesStarting(lines, "f ")[0], "f 1/1/4 2/2/4 6/3/4");
    // Every line ends with CR LF.
    const std::string text = readText(dir + "/cube.obj");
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
    EXPECT_EQ(mtl[3], "    Kd 0.80000001 0.00000000 0.00000000");
}

}  // namespace
