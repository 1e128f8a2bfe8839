// Files whose shape, not their size, is hostile: what they hold is ordinary,
// but a reader or writer that costs time growing with the square of some
// count would never finish them. Each is written to the scratch folder and
// imported or exported through the registry, as the program does; the
// answer must come within the test's time-out and be right.
#include "engine/MeshEngine.h"
#include "formats/ExportSelection.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/NodePayload.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "tests/TestTmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The meshes of an imported model, with their face counts.
struct ImportedModel {
    SceneNode* root = nullptr;
    std::uint32_t meshes = 0;
    std::uint64_t faces = 0;
    const MeshCore* firstCore = nullptr;

    ~ImportedModel() { delete root; }
};

void importModel(const std::string& file, ImportedModel& model)
{
    WideRefString path = utf8ToWide(file.c_str());
    ImportContext context;
    model.root = importFile(context, nullptr, path.c_str(), Precision::Single);
    ASSERT_NE(model.root, nullptr) << file;
    for (SceneIterator it(model.root); it.current != nullptr; it.next()) {
        const MeshBinding* binding = it.current->tag == node_tags::Mesh ? it.current->meshRef() : nullptr;
        if (binding == nullptr || binding->mesh == nullptr)
            continue;
        ++model.meshes;
        model.faces += binding->mesh->faceCount();
        if (model.firstCore == nullptr)
            model.firstCore = &binding->mesh->topology();
    }
}

void writeText(const std::string& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << file;
}

// The vertices of a regular n-gon, one "x y z" per call of line().
template <typename Line>
void polygonVertices(std::uint32_t n, Line&& line)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * double(i) / double(n);
        line(std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0");
    }
}

std::string objPolygon(std::uint32_t n)
{
    std::string text;
    polygonVertices(n, [&](const std::string& xyz) { text += "v " + xyz + "\n"; });
    text += "f";
    for (std::uint32_t i = 1; i <= n; ++i)
        text += " " + std::to_string(i);
    return text + "\n";
}

std::string plyPolygon(std::uint32_t n)
{
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(n) +
                       "\nproperty float x\nproperty float y\nproperty float z\n"
                       "element face 1\nproperty list int int vertex_indices\nend_header\n";
    polygonVertices(n, [&](const std::string& xyz) { text += xyz + "\n"; });
    text += std::to_string(n);
    for (std::uint32_t i = 0; i < n; ++i)
        text += " " + std::to_string(i);
    return text + "\n";
}

std::string vrmlPolygon(std::uint32_t n)
{
    std::string text = "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\ncoord Coordinate { point [\n";
    polygonVertices(n, [&](const std::string& xyz) { text += xyz + ",\n"; });
    text += "] }\ncoordIndex [";
    for (std::uint32_t i = 0; i < n; ++i)
        text += " " + std::to_string(i);
    return text + " -1 ]\n} }\n";
}

// An OBJ of n triangles in a zigzag strip, each after a statement of its
// own from `statement` (a new group, material or object name per face, as
// CAD exports write them, with the long shared prefix of an assembly path).
std::string objFacePerStatement(std::uint32_t n, std::string (*statement)(std::uint32_t))
{
    std::string text;
    for (std::uint32_t i = 0; i < n + 2; ++i)
        text += "v " + std::to_string(i) + (i % 2 ? " 1" : " 0") + " 0\n";
    for (std::uint32_t k = 1; k <= n; ++k)
        text +=
            statement(k) + "f " + std::to_string(k) + " " + std::to_string(k + 1) + " " + std::to_string(k + 2) + "\n";
    return text;
}

// The children of a group node.
std::uint32_t childCount(const SceneNode* node)
{
    std::uint32_t n = 0;
    for (const SceneNode* c = node->asGroup()->firstChild(); c != nullptr; c = c->nextSibling())
        ++n;
    return n;
}

std::string nameOf(const SceneNode* node) { return std::string(node->name.c_str(), node->name.length()); }

const SceneNode* lastChild(const SceneNode* node)
{
    const SceneNode* last = nullptr;
    for (const SceneNode* c = node->asGroup()->firstChild(); c != nullptr; c = c->nextSibling())
        last = c;
    return last;
}

}  // namespace

// One polygon of 250,000 vertices, fanned into triangles from its first
// vertex: that vertex meets every face. Linking each new face by walking its
// fan took minutes per file.
TEST(HostileShapeImport, OnePolygonOfAQuarterMillionVertices)
{
    constexpr std::uint32_t n = 250000;
    const struct {
        const char* extension;
        std::string (*text)(std::uint32_t);
    } formats[] = {{"obj", objPolygon}, {"ply", plyPolygon}, {"wrl", vrmlPolygon}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.extension);
        const std::string file = std::string(qvTestTmp()) + "/polygon." + format.extension;
        ASSERT_NO_FATAL_FAILURE(writeText(file, format.text(n)));
        ImportedModel model;
        ASSERT_NO_FATAL_FAILURE(importModel(file, model));
        EXPECT_EQ(model.meshes, 1u);
        EXPECT_EQ(model.faces, n - 2);
        ASSERT_NE(model.firstCore, nullptr);
        // A disk: only its rim is open, and its centre has one fan.
        const MeshCore& core = *model.firstCore;
        std::uint32_t open = 0;
        for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p)
            open += core.twins.items[p] == kNoIndex ? 1u : 0u;
        EXPECT_EQ(open, n);
        TopologyReport report;
        EXPECT_TRUE(core.checkTopology(&report)) << report.problem;
        std::remove(file.c_str());
    }
}

// A prepared soup of 100,000 random triangles over 20 points: preparation
// cuts every corner apart, so each point becomes a '#Dup' ring of 15,000
// copies. Writers join copies back into one vertex (the ring's first used
// member stands for it); finding it by walking the ring for every member
// took minutes.
TEST(HostileShapeExport, CopiesOfAPreparedSoupJoinIntoTheirPoints)
{
    constexpr std::uint32_t points = 20, faces = 100000;
    GroupNode root;  // outlives the engine, which only borrows the mesh
    MeshBase* mesh = createMesh(Precision::Single);
    ASSERT_NE(mesh, nullptr);
    SceneNode::addChild(&root, new MeshNode(mesh));
    NodePayload::release(mesh);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> xyz;
    for (std::uint32_t i = 0; i < 3 * points; ++i)
        xyz.push_back(u(rng));
    ASSERT_EQ(mesh->addVertices(xyz.data(), points, 12), points);
    std::uniform_int_distribution<std::uint32_t> pick(0, points - 1);
    std::vector<std::uint32_t> tris;
    while (tris.size() < 3u * faces) {
        const std::uint32_t a = pick(rng), b = pick(rng), c = pick(rng);
        if (a != b && b != c && a != c)
            tris.insert(tris.end(), {a, b, c});
    }
    ASSERT_EQ(mesh->addTriangles(tris.data(), faces), faces);
    mesh->computeBoundingSphere();
    std::unique_ptr<MeshEngine> engine(createMeshEngine(Precision::Single));
    ASSERT_TRUE(engine->addMesh(mesh));
    engine->convertToVertexAttribs();
    ASSERT_GT(mesh->vertexCount(), 10u * points);  // the copies
    ObjExportOptions::setDefaults(objExportOptions());
    PlyExportOptions::setDefaults(plyExportOptions());
    exportSelection() = ExportSelection();

    for (const char* extension : {"obj", "ply"}) {
        SCOPED_TRACE(extension);
        const std::string file = std::string(qvTestTmp()) + "/soup." + extension;
        WideRefString path = utf8ToWide(file.c_str());
        ExportContext context;
        ASSERT_TRUE(exportFile(context, &root, extension, path.c_str()));
        std::ifstream in(file, std::ios::binary);
        std::uint32_t vertexLines = 0;
        std::string header;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind("v ", 0) == 0)
                ++vertexLines;
            if (line.rfind("element vertex", 0) == 0)
                header = line;
            if (line.rfind("end_header", 0) == 0)
                break;
        }
        if (std::string(extension) == "obj")
            EXPECT_EQ(vertexLines, points);
        else
            EXPECT_EQ(header, "element vertex " + std::to_string(points));
        std::remove(file.c_str());
    }
}

// A group or a material for every face: each g or usemtl statement looked
// its name up among all before it, which took minutes at 200,000 faces;
// with one mesh for every group, so did finding the hierarchy group of each.
TEST(HostileShapeImport, AGroupOrAMaterialForEveryFace)
{
    constexpr std::uint32_t n = 200000;
    const ObjImportOptions saved = *objImportOptions();
    ObjImportOptions::setDefaults(*objImportOptions());
    const std::string file = std::string(qvTestTmp()) + "/statements.obj";

    {
        SCOPED_TRACE("a group for every face");
        const auto group = [](std::uint32_t k) {
            return "g " + std::string(100, 'a') + "/part" + std::to_string(k) + "\n";
        };
        ASSERT_NO_FATAL_FAILURE(writeText(file, objFacePerStatement(n, group)));
        ImportedModel model;
        ASSERT_NO_FATAL_FAILURE(importModel(file, model));
        EXPECT_EQ(model.meshes, 1u);
        EXPECT_EQ(model.faces, n);
        const MeshBase* mesh = nullptr;
        for (SceneIterator it(model.root); it.current != nullptr; it.next())
            if (it.current->tag == node_tags::Mesh)
                mesh = it.current->meshRef()->mesh;
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->faceSetCount(), n);
    }
    {
        SCOPED_TRACE("a material for every face, then the first again");
        // The last face takes m1 again.
        const auto material = [](std::uint32_t k) {
            return "usemtl " + std::string(100, 'm') + std::to_string(k % (n - 1)) + "\n";
        };
        ASSERT_NO_FATAL_FAILURE(writeText(file, objFacePerStatement(n, material)));
        ImportedModel model;
        ASSERT_NO_FATAL_FAILURE(importModel(file, model));
        EXPECT_EQ(model.faces, n);
        // One placeholder for each name, under "Materials" / "not found".
        const SceneNode* materials = model.root->asGroup()->firstChild();
        ASSERT_NE(materials, nullptr);
        ASSERT_EQ(childCount(materials), 1u);
        const auto* notFound = static_cast<const MaterialsNode*>(materials->asGroup()->firstChild());
        EXPECT_EQ(notFound->materials.count, n - 1);
        const MeshBase* mesh = lastChild(model.root)->meshRef()->mesh;
        EXPECT_EQ(mesh->faceSetCount(), n - 1);
        EXPECT_EQ(mesh->faceSetFaceCount(0), 2u);  // m1's two faces
    }
    {
        // "part <k> x": every record shares its first word, so each mesh
        // is named "x" inside a group "<k>" inside the group "part".
        SCOPED_TRACE("a mesh for every face, in a hierarchy");
        objImportOptions()->splitByGroups = true;
        constexpr std::uint32_t records = 20000;
        // The last face joins record 1.
        const auto record = [](std::uint32_t k) { return "g part " + std::to_string(k % (records - 1)) + " x\n"; };
        ASSERT_NO_FATAL_FAILURE(writeText(file, objFacePerStatement(records, record)));
        ImportedModel model;
        ASSERT_NO_FATAL_FAILURE(importModel(file, model));
        EXPECT_EQ(model.meshes, records - 1);
        EXPECT_EQ(model.faces, records);
        ASSERT_EQ(childCount(model.root), 1u);
        const SceneNode* part = model.root->asGroup()->firstChild();
        EXPECT_EQ(nameOf(part), "part");
        EXPECT_EQ(childCount(part), records - 1);
        const SceneNode* first = part->asGroup()->firstChild();
        EXPECT_EQ(nameOf(first), "1");
        ASSERT_EQ(childCount(first), 1u);
        EXPECT_EQ(nameOf(first->asGroup()->firstChild()), "x");
        EXPECT_EQ(first->asGroup()->firstChild()->meshRef()->mesh->faceCount(), 2u);
        EXPECT_EQ(nameOf(lastChild(part)), "0");
    }
    *objImportOptions() = saved;
    std::remove(file.c_str());
}
