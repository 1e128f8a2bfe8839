// Export of FBX (binary and ASCII) and DAE: round trips through Assimp and
// through our own importer, the scene of an imported file written back with
// the reduced geometry, skinned meshes, and failures.
#include "ExchangeFixtures.h"
#include "tests/FileSizeLimit.h"

#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "exchange/FbxBinaryRepair.h"
#include "exchange/FbxFormats.h"
#include "exchange/FbxSceneNodes.h"
#include "formats/ExportSelection.h"
#include "model/Material.h"
#include "model/Scene.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

namespace {

using fixture::Imported;

std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's road: a scene holding one model, exported through the
// registry; the messages as the log prints them.
struct Exported {
    bool ok = false;
    std::vector<std::string> messages;
};

Exported exportScene(Scene& scene, const std::string& path, const char* extension = nullptr)
{
    Exported result;
    ExportContext context;
    const WideRefString wide = utf8ToWide(path.c_str());
    result.ok = exportFile(context, scene.models, extension, wide.c_str());
    for (const MessageEntry* e = context.log.first(); e != nullptr; e = context.log.next(e)) {
        RefString line;
        describeEntry(*e, LogOrigin::Export, line);
        result.messages.emplace_back(line.c_str(), line.length());
    }
    return result;
}

// A scene that takes over an imported model.
struct Loaded {
    Scene scene;
    GroupNode* model = nullptr;

    explicit Loaded(Imported&& imported)
    {
        model = imported.group;
        EXPECT_TRUE(scene.addModel(model));
        imported.group = nullptr;
        model->updateTransform();
    }
    std::vector<MeshNode*> meshNodes() const
    {
        std::vector<MeshNode*> out;
        for (SceneNode* c = model->firstChild(); c != nullptr; c = c->nextSibling())
            if (c->tag == node_tags::Mesh)
                out.push_back(static_cast<MeshNode*>(c));
        return out;
    }
};

// Builds the hierarchy of every mesh of the scene and moves it to about
// `share` of the faces, as the program's build command does (derived
// normals discarded, meshes prepared, the hierarchy built).
struct Simplified {
    std::unique_ptr<MeshEngine> engine;
    Simplified(Scene& scene, double share) : engine(createMeshEngine(Precision::Single))
    {
        engine->setScene(&scene);
        engine->discardDerivedNormals();
        engine->convertToVertexAttribs();
        engine->simplify();
        SimplificationHierarchy* h = engine->hierarchy();
        h->goToFaceCount(std::uint32_t(double(h->fullFaceCount()) * share));
    }
    ~Simplified() { engine->clear(); }
};

// What Assimp reads back from a written file.
struct Readback {
    std::unique_ptr<Assimp::Importer> importer = std::make_unique<Assimp::Importer>();
    const aiScene* scene = nullptr;

    explicit Readback(const std::string& path)
    {
        scene = importer->ReadFile(path, aiProcess_ValidateDataStructure);
        EXPECT_NE(scene, nullptr) << "Assimp reads " << path << " back: " << importer->GetErrorString();
    }
    std::uint32_t triangles() const
    {
        std::uint32_t n = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f)
                n += scene->mMeshes[m]->mFaces[f].mNumIndices >= 3 ? scene->mMeshes[m]->mFaces[f].mNumIndices - 2 : 0;
        return n;
    }
    std::set<std::string> materialNames() const
    {
        std::set<std::string> names;
        for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
            aiString name;
            scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
            names.insert(name.C_Str());
        }
        return names;
    }
};

std::set<std::string> materialNames(const Imported& model)
{
    std::set<std::string> names;
    for (std::uint32_t i = 0; i < model.materials()->materials.count; ++i)
        names.insert(str(model.materials()->materials.items[i]->name));
    return names;
}

struct Format {
    const char* name;
    const char* file;
    std::uint8_t binary;  // the FBX entry's option
    std::string head;     // how the file begins
};

const std::vector<Format>& formats()
{
    static const std::vector<Format> all = {
        {"binary FBX", "out-binary.fbx", 1, std::string("Kaydara FBX Binary  \0\x1a\0", 23)},
        {"ASCII FBX", "out-ascii.fbx", 0, "; FBX "},
        {"DAE", "out.dae", 1, "<?xml"},
        {"DAE whatever the FBX option", "out-option.dae", 0, "<?xml"},
    };
    return all;
}

// Restores the FBX entry's option.
struct BinaryOption {
    std::uint8_t saved = fbxExportOptions().binary;
    explicit BinaryOption(std::uint8_t value) { fbxExportOptions().binary = value; }
    ~BinaryOption() { fbxExportOptions().binary = saved; }
};

// ---------------------------------------------------------------------------

// An OBJ model with five materials, one of them textured, written in each
// format: Assimp and our importer read back its faces, bounds, materials
// and texture.
TEST(ExchangeExport, AnObjModelRoundTripsThroughEveryFormat)
{
    const std::string obj = std::string(QV_TEST_DATA) + "/obj/cube/cube_with_materials.obj";
    Imported source = fixture::import(obj);
    ASSERT_NE(source.group, nullptr);
    const fixture::Box box = fixture::worldBox(source);
    const std::set<std::string> materials = materialNames(source);
    const std::uint32_t faces = fixture::totalFaces(source);
    Loaded loaded(std::move(source));

    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        const std::string path = fixture::tmpPath(format.file);
        BinaryOption option(format.binary);
        const Exported exported = exportScene(loaded.scene, path);
        ASSERT_TRUE(exported.ok);
        EXPECT_TRUE(exported.messages.empty());
        const std::string bytes = slurp(path);
        EXPECT_EQ(bytes.compare(0, format.head.size(), format.head), 0) << "the file begins as its format does";

        Readback assimp(path);
        ASSERT_NE(assimp.scene, nullptr);
        EXPECT_EQ(assimp.triangles(), faces);
        EXPECT_EQ(assimp.materialNames(), materials);

        Imported back = fixture::import(path);
        ASSERT_NE(back.group, nullptr) << (back.messages.empty() ? "" : back.messages[0]);
        EXPECT_EQ(fixture::totalFaces(back), faces);
        EXPECT_EQ(materialNames(back), materials);
        const fixture::Box again = fixture::worldBox(back);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(again.min[k], box.min[k], 1e-5f);
            EXPECT_NEAR(again.max[k], box.max[k], 1e-5f);
        }
        const Material* textured = nullptr;
        const Material* red = nullptr;
        for (std::uint32_t i = 0; i < back.materials()->materials.count; ++i) {
            const Material* m = back.materials()->materials.items[i];
            if (m->name.equals("Texture"))
                textured = m;
            if (m->name.equals("Red"))
                red = m;
        }
        ASSERT_NE(textured, nullptr);
        ASSERT_NE(textured->diffuseMap, nullptr);
        std::error_code error;
        EXPECT_TRUE(std::filesystem::equivalent(str(textured->diffuseMap->path),
                                                std::string(QV_TEST_DATA) + "/obj/cube/cube_texture.png", error))
            << str(textured->diffuseMap->path);
        ASSERT_NE(red, nullptr);
        if (std::string(format.file).find(".fbx") != std::string::npos) {
            ASSERT_NE(red->diffuse, nullptr) << "written as a Phong material";
            EXPECT_FLOAT_EQ(red->diffuse[0], 0.8f);
            EXPECT_FLOAT_EQ(red->diffuse[1], 0.0f);
        }
    }
}

// A model that carries no file scene (read from another format) is written
// as one node per mesh node, placed by the mesh node's world matrix.
TEST(ExchangeExport, AModelWithoutAFileSceneKeepsItsPlacement)
{
    const aiMatrix4x4 placed = fixture::translation(3, -2, 7) * fixture::rotationZ(1.0f) * fixture::scaling(2, 1, 0.5f);
    fixture::Scene scene;
    scene.meshes = {fixture::quad("Tile")};
    scene.root.children.push_back({"Tile", placed, {0}, {}});
    const std::string source = fixture::tmpPath("placed-source.dae");
    fixture::write(scene, "collada", source);
    Imported imported = fixture::import(source);
    ASSERT_NE(imported.group, nullptr);
    // As a model of another format would be: no file scene.
    delete imported.group->ownedObject;
    imported.group->ownedObject = nullptr;
    const fixture::Box box = fixture::worldBox(imported);
    Loaded loaded(std::move(imported));

    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        const std::string path = fixture::tmpPath(std::string("placed-") + format.file);
        BinaryOption option(format.binary);
        ASSERT_TRUE(exportScene(loaded.scene, path).ok);
        Readback back(path);
        ASSERT_NE(back.scene, nullptr);
        const aiNode* tile = back.scene->mRootNode->FindNode("Tile");
        ASSERT_NE(tile, nullptr) << "the node is named after the mesh node";
        Imported again = fixture::import(path);
        ASSERT_NE(again.group, nullptr);
        const fixture::Box after = fixture::worldBox(again);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(after.min[k], box.min[k], 1e-4f) << "axis " << k;
            EXPECT_NEAR(after.max[k], box.max[k], 1e-4f) << "axis " << k;
        }
    }
}

// A DAE or 3DS file keeps its axis and unit conversion on the root node.
// Written into the file's own scene in every format, the model reads back
// where it was shown, and so does a mesh node the file's scene has no node
// for (placed by its world matrix under that root).
TEST(ExchangeExport, AFileWhoseRootIsMovedKeepsItsPlacement)
{
    fixture::Scene scene;
    scene.root.transform =
        fixture::translation(1, 2, 3) * fixture::rotationZ(0.7f) * fixture::scaling(0.01f, 0.02f, 0.01f);
    scene.meshes = {fixture::quad("Tile"), fixture::quad("Loose")};
    scene.root.children = {{"Tile", fixture::translation(50, 0, 0), {0}, {}},
                           {"Loose", fixture::translation(0, 80, 0) * fixture::rotationZ(0.3f), {1}, {}}};
    const std::string source = fixture::tmpPath("moved-root-source.dae");
    fixture::write(scene, "collada", source);
    // Centimetres, z up: the reader turns and scales the whole scene by its
    // root node.
    std::string text = slurp(source);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"meter=\"1\"", "meter=\"0.01\""},
                                   std::pair<std::string, std::string>{"Y_UP", "Z_UP"}}) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
    Imported imported = fixture::import(source);
    ASSERT_NE(imported.group, nullptr);
    ASSERT_EQ(imported.meshNodes().size(), 2u);
    // The second mesh node as one the file's scene has no node for: it is
    // written as a node of its own, and the file's node keeps its mesh.
    MeshNode* loose = imported.meshNodes()[1];
    ASSERT_NE(fbxMeshLinkOf(loose), nullptr);
    delete loose->ownedObject;
    loose->ownedObject = nullptr;
    const fixture::Box box = fixture::worldBox(imported);
    ASSERT_LT(box.max[0] - box.min[0], 2.0f) << "the root's scale is applied on import";
    Loaded loaded(std::move(imported));

    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        const std::string path = fixture::tmpPath(std::string("moved-root-") + format.file);
        BinaryOption option(format.binary);
        ASSERT_TRUE(exportScene(loaded.scene, path).ok);
        Imported again = fixture::import(path);
        ASSERT_NE(again.group, nullptr);
        EXPECT_EQ(fixture::totalFaces(again), 6u);
        const fixture::Box after = fixture::worldBox(again);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(after.min[k], box.min[k], 1e-4f) << "axis " << k;
            EXPECT_NEAR(after.max[k], box.max[k], 1e-4f) << "axis " << k;
        }
    }
}

// A file names its texture relative to itself, in other letter case than
// the file on disk (as files made on Windows do). Written into another
// folder, in every format, the texture is still found.
TEST(ExchangeExport, TexturesAreFoundFromAFileWrittenElsewhere)
{
    namespace fs = std::filesystem;
    const fs::path from = fixture::tmpPath("texture-from");
    const fs::path to = fixture::tmpPath("texture-to");
    fs::remove_all(from);
    fs::remove_all(to);
    fs::create_directories(from);
    fs::create_directories(to);
    std::ofstream(from / "checker.png", std::ios::binary) << "not decoded here";
    fixture::Scene scene;
    scene.meshes = {fixture::quad("Tile")};
    scene.materials[0].diffuseTextures = {"CHECKER.PNG"};
    scene.root.children = {{"Tile", aiMatrix4x4(), {0}, {}}};
    const std::string source = (from / "textured.fbx").string();
    fixture::write(scene, "fbxa", source);
    Imported imported = fixture::import(source);
    ASSERT_NE(imported.group, nullptr);
    ASSERT_NE(imported.materials(), nullptr);
    ASSERT_EQ(imported.materials()->materials.count, 1u);
    const ImageData* image = imported.materials()->materials.items[0]->diffuseMap;
    ASSERT_NE(image, nullptr);
    const fs::path found = fs::canonical(from / "checker.png");
    ASSERT_TRUE(fs::exists(str(image->path))) << str(image->path);
    ASSERT_EQ(fs::canonical(str(image->path)), found);
    Loaded loaded(std::move(imported));

    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        const std::string path = (to / format.file).string();
        BinaryOption option(format.binary);
        ASSERT_TRUE(exportScene(loaded.scene, path).ok);
        Imported again = fixture::import(path);
        ASSERT_NE(again.group, nullptr);
        ASSERT_NE(again.materials(), nullptr);
        ASSERT_EQ(again.materials()->materials.count, 1u);
        const ImageData* written = again.materials()->materials.items[0]->diffuseMap;
        ASSERT_NE(written, nullptr);
        ASSERT_TRUE(fs::exists(str(written->path))) << str(written->path);
        EXPECT_EQ(fs::canonical(str(written->path)), found);
    }

    // Written beside its textures, a file whose names find them keeps them.
    scene.materials[0].diffuseTextures = {"checker.png"};
    const std::string exact = (from / "exact.fbx").string();
    fixture::write(scene, "fbxa", exact);
    Loaded beside(fixture::import(exact));
    const std::string again = (from / "exact-again.fbx").string();
    ASSERT_TRUE(exportScene(beside.scene, again).ok);
    Readback back(again);
    ASSERT_NE(back.scene, nullptr);
    ASSERT_EQ(back.scene->mNumMaterials, 1u);
    aiString name;
    ASSERT_EQ(back.scene->mMaterials[0]->Get(AI_MATKEY_TEXTURE_DIFFUSE(0), name), AI_SUCCESS);
    EXPECT_STREQ(name.C_Str(), "checker.png");
}

// Root -> Arm -> Hand, each holding a grid: simplified to a tenth and
// written back into the file's own scene, the node tree and the transforms
// stay, with fewer faces.
TEST(ExchangeExport, AReducedModelIsWrittenIntoItsFilesNodeTree)
{
    fixture::Mesh grid;
    grid.name = "Grid";
    const unsigned n = 12;
    for (unsigned j = 0; j <= n; ++j)
        for (unsigned i = 0; i <= n; ++i)
            grid.positions.push_back(aiVector3D(float(i), float(j), 0.1f * float((i * 7 + j * 3) % 5)));
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            const unsigned a = j * (n + 1) + i;
            grid.faces.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    const aiMatrix4x4 arm = fixture::translation(10, 0, 0) * fixture::rotationZ(0.5f) * fixture::scaling(1, 2, 3);
    const aiMatrix4x4 hand = fixture::translation(0, 5, 0);
    fixture::Scene scene;
    scene.meshes = {grid, grid};
    scene.root.children.push_back({"Arm", arm, {0}, {{"Hand", hand, {1}, {}}}});
    const std::string source = fixture::tmpPath("tree.fbx");
    fixture::write(scene, "fbxa", source);

    Imported imported = fixture::import(source);
    ASSERT_NE(imported.group, nullptr);
    const std::uint32_t before = fixture::totalFaces(imported);
    Loaded loaded(std::move(imported));
    Simplified reduced(loaded.scene, 0.1);
    const std::uint32_t after = reduced.engine->hierarchy()->faceCount();
    ASSERT_LT(after, before / 2);

    const std::string path = fixture::tmpPath("tree-reduced.fbx");
    BinaryOption option(1);
    ASSERT_TRUE(exportScene(loaded.scene, path).ok);
    Readback back(path);
    ASSERT_NE(back.scene, nullptr);
    EXPECT_EQ(back.triangles(), after);
    const aiNode* armNode = back.scene->mRootNode->FindNode("Arm");
    ASSERT_NE(armNode, nullptr);
    ASSERT_EQ(armNode->mNumChildren, 1u);
    const aiNode* handNode = armNode->mChildren[0];
    EXPECT_STREQ(handNode->mName.C_Str(), "Hand");
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) {
            EXPECT_NEAR(armNode->mTransformation[r][c], arm[r][c], 1e-5f);
            EXPECT_NEAR(handNode->mTransformation[r][c], hand[r][c], 1e-5f);
        }

    // Our importer places the reduced meshes as the file did.
    Imported again = fixture::import(path);
    ASSERT_NE(again.group, nullptr);
    EXPECT_EQ(fixture::totalFaces(again), after);
    std::vector<std::string> names;
    for (MeshNode* node : again.meshNodes())
        names.push_back(str(node->name));
    EXPECT_EQ(names, (std::vector<std::string>{"Arm", "Hand"}));

    // The scene kept on the model is left as read: a second export, in the
    // other form, writes the same tree once with the same faces.
    const aiScene* kept = fbxContextOf(loaded.model)->scene;
    EXPECT_EQ(kept->mNumMeshes, 2u);
    EXPECT_EQ(kept->mMeshes[0]->mNumFaces, n * n);
    const std::string second = fixture::tmpPath("tree-reduced-again.fbx");
    BinaryOption ascii(0);
    ASSERT_TRUE(exportScene(loaded.scene, second).ok);
    Readback backAgain(second);
    ASSERT_NE(backAgain.scene, nullptr);
    EXPECT_EQ(backAgain.triangles(), after);
    ASSERT_NE(backAgain.scene->mRootNode->FindNode("Arm"), nullptr);
    EXPECT_EQ(backAgain.scene->mRootNode->FindNode("Arm")->mNumChildren, 1u);
    EXPECT_EQ(backAgain.materialNames(), back.materialNames());
}

// Real files of each exchange format, simplified to a tenth and written as
// binary FBX: Assimp and our importer read back the reduced faces, the
// nodes of the source that held meshes and its materials. Assimp's FBX
// writer leaves mesh objects unnamed, so the meshes read back are named
// after those nodes.
TEST(ExchangeExport, SharedFilesSimplifiedAndWrittenAsFbxReadBack)
{
    const char* const files[] = {"fbx/cubes_with_names.fbx", "fbx/box.fbx", "fbx/phong_cube.fbx", "dae/teapots.DAE",
                                 "3ds/fels.3ds"};
    int k = 0;
    for (const char* file : files) {
        const std::string source = fixture::sharedExchange(file);
        QV_NEED_SHARED_FILE(source);
        SCOPED_TRACE(file);
        Imported imported = fixture::import(source);
        ASSERT_NE(imported.group, nullptr) << (imported.messages.empty() ? "" : imported.messages[0]);
        const std::set<std::string> materials = materialNames(imported);
        // The file's nodes that the mesh nodes were read from.
        std::set<std::string> nodeNames;
        FbxSceneNodes tree;
        ASSERT_TRUE(tree.list(*fbxContextOf(imported.group)->scene));
        for (MeshNode* node : imported.meshNodes()) {
            const FbxMeshLink* link = fbxMeshLinkOf(node);
            ASSERT_NE(link, nullptr);
            ASSERT_LT(link->nodeIndex, tree.nodes.count);
            nodeNames.insert(tree.nodes.items[link->nodeIndex]->mName.C_Str());
        }
        Loaded loaded(std::move(imported));
        Simplified reduced(loaded.scene, 0.1);
        const std::uint32_t after = reduced.engine->hierarchy()->faceCount();

        const std::string path = fixture::tmpPath("shared-" + std::to_string(k++) + ".fbx");
        BinaryOption option(1);
        const Exported exported = exportScene(loaded.scene, path);
        ASSERT_TRUE(exported.ok) << (exported.messages.empty() ? "" : exported.messages[0]);
        Readback assimp(path);
        ASSERT_NE(assimp.scene, nullptr);
        EXPECT_EQ(assimp.triangles(), after);
        for (const std::string& name : nodeNames)
            EXPECT_NE(assimp.scene->mRootNode->FindNode(name.c_str()), nullptr) << name;

        Imported back = fixture::import(path);
        ASSERT_NE(back.group, nullptr) << (back.messages.empty() ? "" : back.messages[0]);
        EXPECT_EQ(fixture::totalFaces(back), after);
        std::set<std::string> backNames;
        for (MeshNode* node : back.meshNodes())
            backNames.insert(str(node->name));
        EXPECT_EQ(backNames, nodeNames);
        EXPECT_EQ(materialNames(back), materials);
    }
}

// Merged meshes go back into the nodes they came from.
TEST(ExchangeExport, MergedMeshesAreWrittenIntoTheirOwnNodes)
{
    fixture::Scene scene;
    scene.meshes = {fixture::quad("Left"), fixture::quad("Right")};
    scene.meshes[1].positions = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
    scene.root.children = {{"Left", aiMatrix4x4(), {0}, {}}, {"Right", aiMatrix4x4(), {1}, {}}};
    const std::string source = fixture::tmpPath("merged-source.fbx");
    fixture::write(scene, "fbxa", source);
    Imported imported = fixture::import(source);
    ASSERT_NE(imported.group, nullptr);
    ASSERT_EQ(imported.meshNodes().size(), 1u) << "merged";
    Loaded loaded(std::move(imported));

    const std::string path = fixture::tmpPath("merged.fbx");
    ASSERT_TRUE(exportScene(loaded.scene, path).ok);
    Readback back(path);
    ASSERT_NE(back.scene, nullptr);
    for (const char* name : {"Left", "Right"}) {
        const aiNode* node = back.scene->mRootNode->FindNode(name);
        ASSERT_NE(node, nullptr) << name;
        std::uint32_t triangles = 0;
        fixture::Box box;
        // Assimp's writer may hang each mesh under a child node of its own.
        std::vector<const aiNode*> stack{node};
        while (!stack.empty()) {
            const aiNode* at = stack.back();
            stack.pop_back();
            for (unsigned k = 0; k < at->mNumMeshes; ++k) {
                const aiMesh* m = back.scene->mMeshes[at->mMeshes[k]];
                triangles += m->mNumFaces;
                for (unsigned v = 0; v < m->mNumVertices; ++v) {
                    const float p[3] = {m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z};
                    box.add(p);
                }
            }
            for (unsigned c = 0; c < at->mNumChildren; ++c)
                stack.push_back(at->mChildren[c]);
        }
        EXPECT_EQ(triangles, 2u) << name;
        EXPECT_FLOAT_EQ(box.min[0], std::string(name) == "Left" ? 0.0f : 2.0f) << name;
    }
}

// ---- the objects to save ----------------------------------------------------------

// Three strips of 1, 2 and 4 quads (2, 4 and 8 triangles) under the nodes
// "A", "B" and "C"; apart, each node placed on its own (the import keeps
// them as three meshes), or all unmoved (the import merges them).
fixture::Scene threeStrips(bool apart)
{
    fixture::Scene scene;
    for (unsigned k = 0; k < 3; ++k) {
        fixture::Mesh strip;
        strip.name = std::string(1, char('A' + k));
        const unsigned quads = 1u << k;
        for (unsigned j = 0; j <= quads; ++j) {
            strip.positions.push_back(aiVector3D(float(2 * k), float(j), 0));
            strip.positions.push_back(aiVector3D(float(2 * k + 1), float(j), 0));
        }
        for (unsigned j = 0; j < quads; ++j)
            strip.faces.push_back({2 * j, 2 * j + 1, 2 * j + 3, 2 * j + 2});
        scene.meshes.push_back(strip);
        scene.root.children.push_back(
            {strip.name, apart ? fixture::translation(0, 0, float(k)) : aiMatrix4x4(), {k}, {}});
    }
    return scene;
}

// The triangles of the meshes in the subtree of the node named `name`
// (Assimp's writer may hang each mesh under a child node of its own).
std::uint32_t trianglesUnder(const aiScene* scene, const char* name)
{
    std::uint32_t triangles = 0;
    std::vector<const aiNode*> stack{scene->mRootNode->FindNode(name)};
    while (!stack.empty()) {
        const aiNode* at = stack.back();
        stack.pop_back();
        if (at == nullptr)
            continue;
        for (unsigned k = 0; k < at->mNumMeshes; ++k)
            triangles += scene->mMeshes[at->mMeshes[k]]->mNumFaces;
        for (unsigned c = 0; c < at->mNumChildren; ++c)
            stack.push_back(at->mChildren[c]);
    }
    return triangles;
}

// Puts the save dialog's choice back as it was.
struct SelectionGuard {
    ExportSelection saved = exportSelection();
    ~SelectionGuard() { exportSelection() = saved; }
};

// FBX and DAE files hold what "Objects to save" chose, as the other formats
// do: from a model without a file scene, from a file's scene (a part left
// out keeps its node, without its mesh) and from a file's merged meshes.
TEST(ExchangeExport, TheObjectsTheSelectionChoosesAreWritten)
{
    SelectionGuard guard;
    const struct {
        const char* what;
        bool apart;
        bool fileScene;
    } sources[] = {
        {"a model without a file scene", true, false},
        {"a file's scene", true, true},
        {"a file's merged meshes", false, true},
    };
    // Parts by index (A, B, C: 2, 4 and 8 triangles).
    const struct {
        const char* what;
        bool visibleOnly, selectedOnly;
        std::vector<int> selected, hidden;
        std::uint32_t a, b, c;
    } choices[] = {
        {"all model objects, B hidden", false, false, {}, {1}, 2, 4, 8},
        {"visible objects only, B hidden", true, false, {}, {1}, 2, 0, 8},
        {"selected objects only, B", false, true, {1}, {}, 0, 4, 0},
        {"selected objects only, A and C", false, true, {0, 2}, {}, 2, 0, 8},
        {"selected visible objects only, A and B, B hidden", true, true, {0, 1}, {1}, 2, 0, 0},
    };
    for (const auto& source : sources) {
        const std::string file =
            fixture::tmpPath(std::string("strips-") + (source.apart ? "apart" : "merged") + ".fbx");
        fixture::write(threeStrips(source.apart), "fbxa", file);
        Imported imported = fixture::import(file);
        ASSERT_NE(imported.group, nullptr) << source.what;
        if (!source.fileScene) {
            delete imported.group->ownedObject;
            imported.group->ownedObject = nullptr;
        }
        Loaded loaded(std::move(imported));
        std::vector<SceneNode*> parts;
        for (MeshNode* node : loaded.meshNodes()) {
            if (source.apart) {
                parts.push_back(node);
                continue;
            }
            for (SceneNode* c = node->firstChild(); c != nullptr; c = c->nextSibling())
                if (c->tag == node_tags::MeshGroup)
                    parts.push_back(c);
        }
        ASSERT_EQ(parts.size(), 3u) << source.what;

        for (const auto& choice : choices) {
            exportSelection() = ExportSelection{choice.visibleOnly, choice.selectedOnly};
            for (int i = 0; i < 3; ++i) {
                parts[i]->setSelected(std::find(choice.selected.begin(), choice.selected.end(), i) !=
                                      choice.selected.end());
                parts[i]->setFlag(SceneNode::Hidden,
                                  std::find(choice.hidden.begin(), choice.hidden.end(), i) != choice.hidden.end());
            }
            for (const Format& format : formats()) {
                SCOPED_TRACE(std::string(source.what) + ", " + choice.what + ", " + format.name);
                const std::string path = fixture::tmpPath(std::string("strips-") + format.file);
                BinaryOption option(format.binary);
                ASSERT_TRUE(exportScene(loaded.scene, path).ok);
                Readback back(path);
                ASSERT_NE(back.scene, nullptr);
                EXPECT_EQ(back.triangles(), choice.a + choice.b + choice.c);
                if (!source.fileScene)
                    continue;
                EXPECT_EQ(trianglesUnder(back.scene, "A"), choice.a);
                EXPECT_EQ(trianglesUnder(back.scene, "B"), choice.b);
                EXPECT_EQ(trianglesUnder(back.scene, "C"), choice.c);
                EXPECT_NE(back.scene->mRootNode->FindNode("B"), nullptr) << "a node left out keeps its place";
            }
        }
    }
}

// ---- skinned meshes ------------------------------------------------------------------

// A strip of quads along y bound to two bones; the animation moves the upper
// bone at time 0, so the pose differs from the bind pose.
fixture::Scene skinnedStrip()
{
    fixture::Scene scene;
    fixture::Mesh strip;
    strip.name = "Strip";
    fixture::Bone lower{"Lower", aiMatrix4x4(), {}};
    fixture::Bone upper{"Upper", fixture::translation(0, -4, 0), {}};
    const unsigned rows = 8;
    for (unsigned j = 0; j <= rows; ++j)
        for (unsigned i = 0; i <= 2; ++i) {
            const unsigned v = unsigned(strip.positions.size());
            strip.positions.push_back(aiVector3D(float(i) * 0.5f, float(j), 0.05f * float((i + j) % 3)));
            const float up = float(j) / float(rows);
            if (up < 1.0f)
                lower.weights.push_back({v, 1.0f - up});
            if (up > 0.0f)
                upper.weights.push_back({v, up});
        }
    for (unsigned j = 0; j < rows; ++j)
        for (unsigned i = 0; i < 2; ++i) {
            const unsigned a = j * 3 + i;
            strip.faces.push_back({a, a + 1, a + 4, a + 3});
        }
    strip.bones = {lower, upper};
    scene.meshes.push_back(strip);
    fixture::Node upperNode{"Upper", fixture::translation(0, 4, 0), {}, {}};
    fixture::Node lowerNode{"Lower", aiMatrix4x4(), {}, {upperNode}};
    scene.root.children = {{"Strip", aiMatrix4x4(), {0}, {}}, {"Rig", aiMatrix4x4(), {}, {lowerNode}}};
    scene.animation = {{"Upper", aiVector3D(2, 4, 1)}};
    return scene;
}

// Every vertex of `written` lies on a vertex of `shown` (world space).
void expectSamePoints(const Imported& written, const std::vector<aiVector3D>& shown, float tolerance)
{
    ASSERT_FALSE(shown.empty());
    std::size_t checked = 0;
    for (MeshNode* node : written.meshNodes()) {
        MeshBase* mesh = node->binding.mesh;
        for (std::uint32_t v = 0; v < mesh->vertexCount(); ++v) {
            float p[4] = {0, 0, 0, 1};
            mesh->getPosition(v, p);
            if (node->worldMatrix != nullptr)
                mulMat4Vec4(p, p, node->worldMatrix->m);
            float best = 1e30f;
            for (const aiVector3D& q : shown)
                best = std::fmin(best, (aiVector3D(p[0], p[1], p[2]) - q).Length());
            EXPECT_LE(best, tolerance) << "vertex " << v << " at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

std::vector<aiVector3D> usedWorldPoints(const Loaded& loaded)
{
    std::vector<aiVector3D> points;
    for (MeshNode* node : loaded.meshNodes()) {
        MeshBase* mesh = node->binding.mesh;
        const MeshCore& core = mesh->topology();
        for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
            if (!core.firstCorner(v).valid())
                continue;
            float p[4] = {0, 0, 0, 1};
            mesh->getPosition(v, p);
            if (node->worldMatrix != nullptr)
                mulMat4Vec4(p, p, node->worldMatrix->m);
            points.emplace_back(p[0], p[1], p[2]);
        }
    }
    return points;
}

// Simplified and exported, a skinned model reads back in the pose it was
// shown in, with its skin: from a file whose node tree stands in the bind
// pose (the usual case), from one whose tree does not (the writer binds to
// the tree, so the points are rebound to it), and after its vertices moved.
TEST(ExchangeExport, ASimplifiedSkinnedModelReimportsInTheSamePose)
{
    const std::string strip = fixture::tmpPath("strip.fbx");
    fixture::write(skinnedStrip(), "fbxa", strip);
    const std::string shared = fixture::sharedExchange("fbx/huesitos.fbx");
    enum class Change { None, TreeOffBind, VerticesMoved };
    struct Case {
        const char* label;
        std::string path;
        bool shared;
        Change change;
    };
    const Case cases[] = {
        {"strip moved by its animation", strip, false, Change::None},
        {"node tree away from the bind pose", strip, false, Change::TreeOffBind},
        {"vertices moved after the import", strip, false, Change::VerticesMoved},
        {"shared skinned model", shared, true, Change::None},
    };
    int k = 0;
    for (const Case& c : cases) {
        if (c.shared)
            QV_NEED_SHARED_FILE(c.path);
        SCOPED_TRACE(c.label);
        Imported imported = fixture::import(c.path);
        ASSERT_NE(imported.group, nullptr);
        Loaded loaded(std::move(imported));
        if (c.change == Change::TreeOffBind) {
            // The file's tree puts the upper bone 1 along x from where the
            // skin was bound; the animation still shows the same pose.
            aiNode* upper = fbxContextOf(loaded.model)->scene->mRootNode->FindNode("Upper");
            ASSERT_NE(upper, nullptr);
            upper->mTransformation = fixture::translation(1, 4, 0);
        }
        if (c.change == Change::VerticesMoved) {
            MeshBase* mesh = loaded.meshNodes()[0]->binding.mesh;
            auto& positions = static_cast<MeshF*>(mesh)->core.positions;
            for (std::uint32_t v = 0; v < positions.count; ++v)
                positions.items[v][2] += 0.5f;
        }
        Simplified reduced(loaded.scene, 0.5);
        const std::vector<aiVector3D> shown = usedWorldPoints(loaded);

        const std::string path = fixture::tmpPath("skinned-" + std::to_string(k++) + ".fbx");
        BinaryOption option(1);
        const Exported exported = exportScene(loaded.scene, path);
        ASSERT_TRUE(exported.ok) << (exported.messages.empty() ? "" : exported.messages[0]);
        Imported back = fixture::import(path);
        ASSERT_NE(back.group, nullptr);
        EXPECT_EQ(fixture::totalFaces(back), reduced.engine->hierarchy()->faceCount());
        expectSamePoints(back, shown, c.shared ? 2e-3f : 1e-4f);
        ASSERT_FALSE(back.meshNodes().empty());
        FbxUndeformedPoints* kept = findUndeformedPoints(back.meshNodes()[0]->binding.mesh->topology());
        ASSERT_NE(kept, nullptr) << "the skin is written back";
        EXPECT_FALSE(kept->bones.empty());
    }
}

// ---- failures ----------------------------------------------------------------------

TEST(ExchangeExport, AFailedExportSaysSoAndLeavesNoFile)
{
    const std::string obj = std::string(QV_TEST_DATA) + "/obj/cube/cube_with_materials.obj";
    Imported source = fixture::import(obj);
    ASSERT_NE(source.group, nullptr);
    Loaded loaded(std::move(source));

    const std::string missing = fixture::tmpPath("no-such-dir/model.fbx");
    Exported exported = exportScene(loaded.scene, missing);
    EXPECT_FALSE(exported.ok);
    // (The log printer names every format's entry "Importer error".)
    EXPECT_EQ(exported.messages, std::vector<std::string>{"fbx Importer error: cannot create output file: " + missing});
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A second model: the formats hold one; an existing file keeps its bytes.
    const std::string kept = fixture::tmpPath("kept.dae");
    std::ofstream(kept) << "earlier contents";
    Imported second = fixture::import(obj);
    ASSERT_TRUE(loaded.scene.addModel(second.group));
    second.group = nullptr;
    exported = exportScene(loaded.scene, kept);
    EXPECT_FALSE(exported.ok);
    ASSERT_EQ(exported.messages.size(), 1u);
    EXPECT_EQ(exported.messages[0].rfind("dae Importer error: the file could not be written: ", 0), 0u)
        << exported.messages[0];
    EXPECT_EQ(slurp(kept), "earlier contents");
}

TEST(ExchangeExport, AWriteThatFailsOnTheDiskIsReported)
{
    Imported source = fixture::import(std::string(QV_TEST_DATA) + "/obj/cube/cube_with_materials.obj");
    ASSERT_NE(source.group, nullptr);
    Loaded loaded(std::move(source));
    // Every write fails (a file-size limit of 0, as a full disk refuses
    // them): reported, and nothing is left.
    const std::string path = fixture::tmpPath("full_disk.fbx");
    Exported exported;
    {
        ScopedFileSizeLimit full(0);
        ASSERT_TRUE(full.set());
        exported = exportScene(loaded.scene, path, "fbx");
    }
    EXPECT_FALSE(exported.ok);
    ASSERT_EQ(exported.messages.size(), 1u);
    EXPECT_EQ(exported.messages[0].rfind("fbx Importer error: the file could not be written: ", 0), 0u)
        << exported.messages[0];
    EXPECT_FALSE(std::filesystem::exists(path));
    // A device is not written: the export is refused before Assimp runs.
    if (std::filesystem::exists("/dev/full")) {
        exported = exportScene(loaded.scene, "/dev/full", "fbx");
        EXPECT_FALSE(exported.ok);
        EXPECT_EQ(exported.messages,
                  std::vector<std::string>{" Importer error: cannot replace /dev/full: Not a regular file"});
    }
}

// ---- the binary repair ---------------------------------------------------------------

// Assimp 5.2's binary FBX does not read back as Assimp writes it; repaired,
// it does, and a repaired file comes through a second repair unchanged.
TEST(ExchangeBinaryRepair, AssimpsBinaryFbxReadsBackOnceRepaired)
{
    fixture::Scene scene;
    scene.meshes.push_back(fixture::quad("Part"));
    scene.root.children.push_back({"Part", fixture::translation(1, 2, 3), {0}, {{"Child", aiMatrix4x4(), {}, {}}}});
    scene.animation = {{"Child", aiVector3D(0, 1, 0)}};
    aiScene* built = fixture::build(scene);
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(built, "fbx");
    delete built;
    ASSERT_NE(blob, nullptr) << exporter.GetErrorString();
    const auto* raw = static_cast<const std::uint8_t*>(blob->data);

    Assimp::Importer asWritten;
    EXPECT_EQ(asWritten.ReadFileFromMemory(raw, blob->size, aiProcess_ValidateDataStructure, "fbx"), nullptr)
        << "if this reads, the writer was mended and the repair is no longer needed";

    PooledArray<std::uint8_t> repaired;
    ASSERT_TRUE(repairBinaryFbx(raw, std::uint32_t(blob->size), repaired));
    EXPECT_GT(repaired.count, blob->size);
    Assimp::Importer importer;
    const aiScene* back =
        importer.ReadFileFromMemory(repaired.items, repaired.count, aiProcess_ValidateDataStructure, "fbx");
    ASSERT_NE(back, nullptr) << importer.GetErrorString();
    const aiNode* part = back->mRootNode->FindNode("Part");
    ASSERT_NE(part, nullptr);
    EXPECT_FLOAT_EQ(part->mTransformation.b4, 2.0f);
    EXPECT_NE(back->mRootNode->FindNode("Child"), nullptr);
    EXPECT_EQ(back->mNumAnimations, 1u) << "the animation layer keeps its (empty) nested list";
    EXPECT_EQ(repaired.count % 16, blob->size % 16) << "the footer keeps its alignment";

    PooledArray<std::uint8_t> twice;
    ASSERT_TRUE(repairBinaryFbx(repaired.items, repaired.count, twice));
    ASSERT_EQ(twice.count, repaired.count);
    EXPECT_EQ(std::memcmp(twice.items, repaired.items, repaired.count), 0);

    // What is not a walkable binary FBX is refused.
    PooledArray<std::uint8_t> out;
    EXPECT_FALSE(repairBinaryFbx(raw, 100, out)) << "cut short";
    const std::uint8_t text[] = "; FBX 7.5.0 project file";
    EXPECT_FALSE(repairBinaryFbx(text, sizeof text, out));
    std::vector<std::uint8_t> broken(raw, raw + blob->size);
    broken[27] = 0xFF;  // the first record's end offset points past the file
    broken[28] = 0xFF;
    broken[31] = 0x7F;
    EXPECT_FALSE(repairBinaryFbx(broken.data(), std::uint32_t(broken.size()), out));
}

}  // namespace

// Assimp's ASCII FBX writer pads the base64 text of an embedded texture
// whose byte count divides by 3 with a needless "====", which its reader
// stops on. A model whose file embeds such a texture, written as binary or
// ASCII FBX, reads back with the texture's bytes; so does one of another
// size.
TEST(ExchangeAsciiRepair, EmbeddedTexturesOfAnySizeReadBack)
{
    for (std::size_t size : {69u, 70u, 71u}) {
        SCOPED_TRACE(size);
        std::string bytes("\x89PNG\r\n\x1a\n", 8);
        while (bytes.size() < size)
            bytes.push_back(char(bytes.size() * 13));
        fixture::Scene scene;
        scene.meshes = {fixture::quad("Tile")};
        scene.root.children = {{"Tile", aiMatrix4x4(), {0}, {}}};
        scene.textures = {{"png", bytes}};
        scene.materials[0].diffuseTextures = {"*0"};
        // The source is written as binary FBX (repaired), which holds the
        // bytes as they are.
        aiScene* built = fixture::build(scene);
        Assimp::Exporter exporter;
        const aiExportDataBlob* blob = exporter.ExportToBlob(built, "fbx");
        delete built;
        ASSERT_NE(blob, nullptr) << exporter.GetErrorString();
        PooledArray<std::uint8_t> repaired;
        ASSERT_TRUE(repairBinaryFbx(static_cast<const std::uint8_t*>(blob->data), std::uint32_t(blob->size), repaired));
        const std::string source = fixture::tmpPath("embedded-source.fbx");
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(repaired.items), repaired.count);
        Loaded loaded(fixture::import(source));

        for (std::uint8_t binary : {std::uint8_t(1), std::uint8_t(0)}) {
            SCOPED_TRACE(binary ? "binary" : "ASCII");
            BinaryOption option(binary);
            const std::string path = fixture::tmpPath("embedded-out.fbx");
            ASSERT_TRUE(exportScene(loaded.scene, path).ok);
            Imported back = fixture::import(path);
            ASSERT_NE(back.group, nullptr) << (back.messages.empty() ? "" : back.messages.back());
            ASSERT_NE(back.materials(), nullptr);
            const ImageData* image = back.materials()->materials.items[0]->diffuseMap;
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->encoded.items), image->encoded.count), bytes);
        }
    }
}
