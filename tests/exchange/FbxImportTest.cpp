// Import of FBX, 3DS and DAE files: registry entries, the scene walk with
// its transforms and merge rule, mesh conversion, materials and textures,
// and bad files.
#include "ExchangeFixtures.h"

#include "exchange/FbxFormats.h"
#include "exchange/FbxImport.h"
#include "model/Material.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using fixture::Imported;

// Takes pointer and length together, so a name with an embedded zero byte is compared whole
// instead of being cut there.
std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

// Lists the direct children in sibling order and does not descend into them, so tests can compare
// structure and order in one assertion. The group must not be null.
std::vector<std::string> childNames(const GroupNode* group)
{
    std::vector<std::string> names;
    for (SceneNode* c = group->firstChild(); c != nullptr; c = c->nextSibling())
        names.push_back(str(c->name));
    return names;
}

// A scene with one mesh node holding a quad.
fixture::Scene oneQuad(const std::string& node = "Part")
{
    // The tests that edit materials[0] afterwards rely on a fresh fixture::Scene already holding
    // one material, which the quad uses.
    fixture::Scene scene;
    scene.meshes.push_back(fixture::quad(node));
    // The initialiser is name, local transform, indices into scene.meshes, then child nodes. {0}
    // hangs the mesh just added on this node.
    scene.root.children.push_back({node, aiMatrix4x4(), {0}, {}});
    return scene;
}

// Compares element by element, so a failure names its row and column. With the x translation, row
// 0 and column 3, the model's value is actual[4 * 3 + 0] = actual[12] and Assimp's is
// expected[0][3].
void expectMatrixNear(const float* actual, const aiMatrix4x4& expected, float tolerance)
{
    // Column-major floats against Assimp's row-major matrix.
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned column = 0; column < 4; ++column)
            EXPECT_NEAR(actual[4 * column + row], expected[row][column], tolerance)
                << "row " << row << " column " << column;
}

// ---------------------------------------------------------------------------

TEST(ExchangeEntries, HoldTheirRegistryPlacesWithOneMessageTable)
{
    // The order is part of what is tested: fbx, 3ds and dae have to sit at importer indices 4, 5
    // and 6, because the loop looks up 4 + i.
    const char* importers[] = {"fbx", "3ds", "dae"};
    for (std::uint16_t i = 0; i < 3; ++i) {
        Importer* entry = importerAt(std::uint16_t(4 + i));
        // Has to be fatal, since the lines below read through the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->extension(), importers[i]);
        EXPECT_EQ(entry->messageCount(), kFbxImportMessageCount);
        // The same texts are asked of all three entries, which shows that they use one message
        // table. The %1 is where the argument goes, for example the path in the missing file test
        // further down.
        EXPECT_STREQ(entry->message(kFbxLayeredTexture), "Layered Texture present but not implemented");
        EXPECT_STREQ(entry->message(kFbxReaderError), "the file could not be read: %1");
        EXPECT_STREQ(entry->message(kFbxCannotOpen), "cannot open input file: %1");
    }
    // Checking the neighbour pins the end of the family: index 7 must already belong to wrl. In
    // the same way exporter 5 must be stl, right after fbx at 3 and dae at 4.
    EXPECT_STREQ(importerAt(7)->extension(), "wrl");
    EXPECT_STREQ(exporterAt(3)->extension(), "fbx");
    EXPECT_STREQ(exporterAt(4)->extension(), "dae");
    EXPECT_STREQ(exporterAt(5)->extension(), "stl");
    EXPECT_EQ(exporterAt(3)->messageCount(), kFbxExportMessageCount);
    EXPECT_STREQ(exporterAt(4)->message(kFbxCannotCreate), "cannot create output file: %1");
}

// The extension only picks the entry; the file's content decides how it is
// read, so a COLLADA file named .fbx and an FBX file named .3ds both open.
TEST(ExchangeEntries, EveryExtensionOfTheFamilyReadsEveryFormat)
{
    struct Case {
        const char* writer;
        const char* name;
    };
    // The writer is an Assimp export format id and decides the bytes in the file, while the name
    // only supplies the misleading extension.
    const Case cases[] = {{"collada", "collada-named.fbx"}, {"fbxa", "fbx-named.3ds"}, {"fbxa", "fbx-named.dae"}};
    for (const Case& c : cases) {
        const std::string path = fixture::tmpPath(c.name);
        fixture::write(oneQuad(), c.writer, path);
        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr) << c.name;
        // One quad fans into two triangles, so a count of 2 shows that the geometry was read and
        // not just that a group was returned.
        EXPECT_EQ(fixture::totalFaces(model), 2u) << c.name;
        EXPECT_TRUE(model.messages.empty()) << c.name;
    }
}

TEST(ExchangeImport, ModelGroupIsNamedAfterTheFileUpToItsFirstDot)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // The name is what follows the last slash or backslash, cut at its first dot. "car.v2.fbx"
    // therefore gives "car", the dot in the directory "a.b" does not count, and ".hidden.dae"
    // gives an empty name because its first dot comes first.
    const Case cases[] = {
        {"car.v2.fbx", "car"}, {"dir/sub/car.v2.fbx", "car"}, {"C:\\models\\Tank.3ds", "Tank"}, {"a.b/plain", "plain"},
        {"noext", "noext"},    {"/x/.hidden.dae", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(str(fbxFileBaseName(c.path)), c.name) << c.path;
}

// ---- shared sample models ---------------------------------------------------------

struct SharedCase {
    // Path below the shared sample directory, with the letter case of the file on disk, as in
    // "teapots.DAE".
    const char* file;
    // Expected mesh node names in scene order. Duplicates are listed as often as they occur.
    std::vector<std::string> meshNodes;
    std::vector<std::string> materials;
    // Holds entries for materials with a diffuse map and skips the others, so it can be shorter
    // than the materials list: the teapots have three materials and one texture.
    std::vector<std::string> textures;  // file names the textures resolve to, in material order
};

// What Assimp itself makes of the file, as an independent oracle: triangles
// (its own triangulation, polygons of fewer than 3 corners dropped) and the
// world-space box (its own pre-transformed vertices).
struct Oracle {
    std::uint32_t triangles = 0;
    fixture::Box box;
};

// Reads the file a second time through Assimp directly. Pre-transforming bakes the node matrices
// into the vertices, so the box can be taken without walking nodes. The result is copied into
// plain values because the scene belongs to the local importer and goes away with it.
Oracle oracleOf(const std::string& path)
{
    Oracle oracle;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices |
                                                       aiProcess_SortByPType | aiProcess_ValidateDataStructure);
    // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value. The
    // null check below does the early return, and the zero triangle count then makes the caller's
    // comparison fail as well.
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (scene == nullptr)
        return oracle;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            // Triangulation leaves points and lines as they are, with one or two indices. They are
            // skipped because the import makes no faces from them.
            if (mesh->mFaces[f].mNumIndices != 3)
                continue;
            ++oracle.triangles;
            for (unsigned k = 0; k < 3; ++k) {
                // Goes through the face indices and not the whole vertex array, so vertices that
                // belong to no triangle do not widen the box.
                const aiVector3D& p = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
                const float q[3] = {p.x, p.y, p.z};
                oracle.box.add(q);
            }
        }
    }
    return oracle;
}

TEST(ExchangeImport, SharedModelsOpenWithTheirNodesMaterialsTexturesAndPlacement)
{
    // The lists are compared as whole vectors, so order and repeats count. The cubes file has two
    // nodes of the same name, and both must appear.
    const SharedCase cases[] = {
        // Mesh nodes are named after the file's mesh objects, or their
        // nodes where those have no name (Assimp numbers a 3DS file's).
        {"fbx/box.fbx", {"mesh_id43"}, {"Material_50"}, {}},
        {"fbx/phong_cube.fbx", {"pCube1"}, {"phong1"}, {}},
        {"fbx/cubes_with_names.fbx", {"Cube2", "Куб1", "Cube3", "Куб1"}, {"Mat_Green", "Mat_Red"}, {}},
        {"fbx/global_settings.fbx", {"Mball", "Cube"}, {"DefaultMaterial", "Material"}, {}},
        {"fbx/huesitos.fbx", {"Cylinder"}, {"Material.001"}, {}},
        {"dae/sphere.dae", {"pSphereShape1"}, {"lambert1"}, {}},
        {"dae/teapots.DAE",
         {"Teapot01Mesh", "Teapot02Mesh", "Teapot03Mesh"},
         {"_01___Default", "_08___Default", "_07___Default"},
         {"earthSpherical.jpg"}},
        {"3ds/fels.3ds", {"3DSMesh_0"}, {"Default"}, {}},
        {"3ds/test1.3ds",
         {"Box01", "Box02", "Box04", "Box05", "Box06", "Box07", "Box08", "Box09", "Box10"},
         {"2 - Default", "1 - Default", "3 - Default"},
         {"IMAGE1.jpg", "CWALL02.jpg", "IMAGE2.jpg"}},
        {"3ds/cube_with_diffuse_texture.3DS", {"Quader01"}, {"01 - Default"}, {"test.png"}},
    };
    for (const SharedCase& c : cases) {
        const std::string path = fixture::sharedExchange(c.file);
        QV_NEED_SHARED_FILE(path);
        SCOPED_TRACE(c.file);
        Imported model = fixture::import(path);
        // Fatal, because the checks that follow walk the group. SCOPED_TRACE above adds the file
        // name to failures in this round of the loop.
        ASSERT_NE(model.group, nullptr);
        ASSERT_NE(fbxContextOf(model.group), nullptr) << "the model keeps the file's scene";

        std::vector<std::string> meshNames;
        for (MeshNode* node : model.meshNodes())
            meshNames.push_back(str(node->name));
        EXPECT_EQ(meshNames, c.meshNodes);

        MaterialsNode* materials = model.materials();
        ASSERT_NE(materials, nullptr);
        std::vector<std::string> materialNames, textures;
        for (std::uint32_t i = 0; i < materials->materials.count; ++i) {
            const Material* m = materials->materials.items[i];
            materialNames.push_back(str(m->name));
            // A material without a diffuse map has a null pointer here and adds nothing to the
            // texture list.
            if (m->diffuseMap != nullptr) {
                const std::string texture = str(m->diffuseMap->path);
                // Keeps the file name only, since the directory depends on where the samples lie.
                // If there is no slash, find_last_of gives npos, npos + 1 wraps to 0, and the
                // whole string is kept.
                textures.push_back(texture.substr(texture.find_last_of('/') + 1));
            }
        }
        EXPECT_EQ(materialNames, c.materials);
        EXPECT_EQ(textures, c.textures);

        const Oracle oracle = oracleOf(path);
        // The two triangulations may cut a polygon along different diagonals, so just the count is
        // compared. A polygon of n corners gives n - 2 triangles either way.
        EXPECT_EQ(fixture::totalFaces(model), oracle.triangles);
        const fixture::Box box = fixture::worldBox(model);
        for (int k = 0; k < 3; ++k) {
            const float size = oracle.box.max[k] - oracle.box.min[k];
            // The tolerance grows with the coordinates, because float error does too. For an axis
            // from -50 to 50 it is 1e-4 * (1 + 50 + 50 + 100), about 0.02. The leading 1 keeps it
            // above zero for a flat axis at the origin.
            const float tolerance = 1e-4f * (1.0f + std::fabs(oracle.box.max[k]) + std::fabs(oracle.box.min[k]) + size);
            EXPECT_NEAR(box.min[k], oracle.box.min[k], tolerance) << "axis " << k;
            EXPECT_NEAR(box.max[k], oracle.box.max[k], tolerance) << "axis " << k;
        }
    }
}

TEST(ExchangeImport, TexturesFoundOnDiskKeepTheirFileAndOthersKeepTheirName)
{
    const std::string path = fixture::sharedExchange("3ds/test1.3ds");
    QV_NEED_SHARED_FILE(path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    MaterialsNode* materials = model.materials();
    ASSERT_NE(materials, nullptr);
    // This sample gives each of its materials a diffuse map, so a null image is a failure here and
    // not a case to skip.
    for (std::uint32_t i = 0; i < materials->materials.count; ++i) {
        const ImageData* image = materials->materials.items[i]->diffuseMap;
        ASSERT_NE(image, nullptr);
        // The path stored in the model is usable as it stands: it is passed to the file system
        // without joining a directory to it.
        EXPECT_TRUE(std::filesystem::exists(str(image->path))) << str(image->path);
        EXPECT_FALSE(image->hasPixels()) << "pixels load on first use";
    }
}

// ---- the scene walk ----------------------------------------------------------------

// Root -> Arm (translate 10, rotate 90 deg about z, scale 1, 2, 3) -> Hand
// (translate 0, 5, 0); each holds a quad. Every mesh node is placed by its
// whole world matrix, scale on each axis included.
TEST(ExchangeImport, MeshNodesArePlacedByTheirWholeWorldMatrix)
{
    // A quarter turn in radians, pi / 2.
    const float quarter = 1.57079632679f;
    // Assimp's matrices act on column vectors, so the rightmost factor applies first: scale, then
    // rotate, then translate. The scale differs on each axis so that a swapped or dropped axis
    // shows up.
    const aiMatrix4x4 arm = fixture::translation(10, 0, 0) * fixture::rotationZ(quarter) * fixture::scaling(1, 2, 3);
    const aiMatrix4x4 hand = fixture::translation(0, 5, 0);
    fixture::Scene scene;
    scene.meshes = {fixture::quad("Arm"), fixture::quad("Hand")};
    // Hand is a child of Arm, so its transform is relative to Arm. Its offset of 5 along y becomes
    // 10 world units through Arm's y scale of 2.
    scene.root.children.push_back({"Arm", arm, {0}, {{"Hand", hand, {1}, {}}}});
    const std::string path = fixture::tmpPath("placement.fbx");
    fixture::write(scene, "fbxa", path);

    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    // The import flattens the hierarchy: Hand ends up beside Arm under the model group, after the
    // Materials node. That is why each mesh node has to carry its full world matrix.
    EXPECT_EQ(childNames(model.group), (std::vector<std::string>{"Materials", "Arm", "Hand"}));
    const std::vector<MeshNode*> nodes = model.meshNodes();
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_NE(nodes[0]->worldMatrix, nullptr);
    ASSERT_NE(nodes[1]->worldMatrix, nullptr);
    expectMatrixNear(nodes[0]->worldMatrix->m, arm, 1e-5f);
    // Parent times child gives the world matrix. The reverse order would apply Arm's scale and
    // rotation in the wrong place and fail here.
    expectMatrixNear(nodes[1]->worldMatrix->m, arm * hand, 1e-5f);

    // The same placement is also held split into parts: a scale per axis, and a rotation stored as
    // an axis in elements 0 to 2 with the angle in element 3.
    const Transform* t = nodes[0]->transform;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->scale, nullptr);
    EXPECT_NEAR(t->scale[0], 1.0f, 1e-5f);
    EXPECT_NEAR(t->scale[1], 2.0f, 1e-5f);
    EXPECT_NEAR(t->scale[2], 3.0f, 1e-5f);
    ASSERT_NE(t->rotation, nullptr);
    EXPECT_NEAR(std::fabs(t->rotation[2]), 1.0f, 1e-5f) << "about z";
    // An axis and angle describe the same turn when both change sign. Multiplying by the sign of
    // the axis makes the two forms equal: axis z = -1 with angle -1.5708 also gives 1.5708.
    EXPECT_NEAR(t->rotation[3] * (t->rotation[2] > 0 ? 1.0f : -1.0f), quarter, 1e-5f);
    // Positions stay in the node's own space.
    float p[3];
    // Corner 2 of the quad is (1, 1, 0), so x + y is 2 in the node's own space. Had the world
    // matrix been baked into the positions, the sum would come out different.
    ASSERT_TRUE(nodes[1]->binding.mesh->getPosition(2, p));
    EXPECT_NEAR(p[0] + p[1], 2.0f, 1e-6f);
}

// One row of the merge table: how the second node is placed, whether merging is on, and how many
// mesh nodes must result.
struct MergeCase {
    const char* label;
    aiMatrix4x4 second;     // world matrix of the second mesh node (the first is identity)
    std::uint8_t option;    // mergeIntoSingleMesh
    std::size_t meshNodes;  // expected
};

TEST(ExchangeImport, MeshesMergeOnlyWhenTheirWholeTransformsAgree)
{
    // Each row with merging on changes a single part of the transform from the row of equal ones,
    // so a comparison that leaves out y scale, z scale or translation fails in its own row.
    const MergeCase cases[] = {
        {"equal transforms", aiMatrix4x4(), 1, 1},
        {"y scale differs", fixture::scaling(1, 2, 1), 1, 2},
        {"z scale differs", fixture::scaling(1, 1, 0.5f), 1, 2},
        {"translation differs", fixture::translation(0, 0, 1), 1, 2},
        {"merging switched off", aiMatrix4x4(), 0, 2},
    };
    // The import options are shared by the whole program, so the value is kept here and put back
    // after each import.
    const std::uint8_t saved = fbxImportOptions().mergeIntoSingleMesh;
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.label);
        fixture::Scene scene;
        scene.meshes = {fixture::quad("Left"), fixture::quad("Right")};
        // Moves the second quad to x from 2 to 3. It touches the first nowhere, so no corner
        // positions coincide and the merged mesh must hold 4 + 4 vertices.
        scene.meshes[1].positions = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
        scene.root.children = {{"Left", aiMatrix4x4(), {0}, {}}, {"Right", c.second, {1}, {}}};
        const std::string path = fixture::tmpPath("merge.fbx");
        fixture::write(scene, "fbxa", path);
        fbxImportOptions().mergeIntoSingleMesh = c.option;
        Imported model = fixture::import(path);
        // Restored before the first ASSERT below, because a failing ASSERT leaves the test at once
        // and would hand the changed option on to later tests.
        fbxImportOptions().mergeIntoSingleMesh = saved;
        ASSERT_NE(model.group, nullptr);
        const std::vector<MeshNode*> nodes = model.meshNodes();
        ASSERT_EQ(nodes.size(), c.meshNodes);
        // The checks below describe a merged mesh and do not apply to rows that keep two nodes.
        if (c.meshNodes != 1)
            continue;

        // One Mesh, one MeshGroupNode per mesh node holding its face set and
        // its link; the second mesh's corners point past the first mesh's
        // vertices, normals and texture coordinates.
        MeshBase* mesh = nodes[0]->binding.mesh;
        EXPECT_EQ(mesh->vertexCount(), 8u);
        // Two quads of two triangles each. The face sets stay apart, one from each source mesh,
        // although both use the same material.
        EXPECT_EQ(mesh->faceCount(), 4u);
        EXPECT_EQ(mesh->faceSetCount(), 2u);
        EXPECT_EQ(childNames(nodes[0]), (std::vector<std::string>{"Left", "Right"}));
        std::uint32_t set = 0;
        // The counter moves along with the sibling pointer, so the group at position i is required
        // to point at face set i.
        for (SceneNode* g = nodes[0]->firstChild(); g != nullptr; g = g->nextSibling(), ++set) {
            ASSERT_EQ(g->tag, node_tags::MeshGroup);
            EXPECT_NE(fbxMeshLinkOf(g), nullptr);
            // A merged node has one more level than a plain one: mesh node, then mesh group, then
            // face set node. In an unmerged node the face set nodes hang directly below the mesh
            // node.
            const SceneNode* faceSetNode = g->asGroup()->firstChild();
            ASSERT_NE(faceSetNode, nullptr);
            EXPECT_EQ(faceSetNode->tag, node_tags::MeshFaceSet);
            EXPECT_EQ(faceSetNode->meshRef()->faceSetIndex, std::int32_t(set));
        }
        for (std::uint32_t f = 0; f < mesh->faceCount(); ++f) {
            std::uint32_t fs = 0, a, b, c3, na, nb, nc;
            ASSERT_TRUE(mesh->getFaceSet(f, fs));
            ASSERT_TRUE(mesh->getFaceVertices(f, a, b, c3));
            ASSERT_TRUE(mesh->getFaceNormalIndices(f, na, nb, nc));
            // Face set 0 may use vertices 0 to 3 and face set 1 vertices 4 to 7. An index that was
            // not shifted by the first mesh's vertex count would fall below the floor of 4.
            const std::uint32_t vertexFloor = fs == 1 ? 4u : 0u;
            EXPECT_GE(std::min({a, b, c3}), vertexFloor);
            EXPECT_LT(std::max({a, b, c3}), vertexFloor + 4u);
            EXPECT_LT(na, mesh->normalCount());
            if (fs == 1) {
                // The first quad has one distinct normal, at index 0, so the second mesh's normals
                // begin at 1. Equal normals are therefore not joined across merged meshes.
                EXPECT_GE(std::min({na, nb, nc}), 1u) << "past the first mesh's one normal";
            }
        }
    }
}

TEST(ExchangeImport, AFileWithoutMeshNodesGivesAModelGroupWithoutChildren)
{
    fixture::Scene scene;
    // The empty index list makes this a node without a mesh, so neither the node nor the mesh
    // below gives the walk anything to convert.
    scene.root.children.push_back({"Empty", aiMatrix4x4(), {}, {}});
    scene.meshes.push_back(fixture::quad("Lonely"));  // named by no node
    const std::string path = fixture::tmpPath("nomesh.dae");
    fixture::write(scene, "collada", path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    // The group itself exists, so this counts as a successful import. Even the Materials node,
    // which comes first in other models, is absent.
    EXPECT_EQ(model.group->firstChild(), nullptr);
}

// ---- mesh conversion -------------------------------------------------------------------

// A pentagon fans around its first corner: (0, 1, 2), (0, 2, 3), (0, 3, 4).
TEST(ExchangeImport, PolygonsFanAroundTheirFirstCorner)
{
    fixture::Scene scene;
    fixture::Mesh pentagon;
    pentagon.name = "Pentagon";
    // The corners differ in their x and y pairs, so a vertex can be traced back to its corner by
    // position. There are no normals or texture coordinates, which also covers a mesh that has
    // neither.
    pentagon.positions = {{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {1, 3, 0}, {-1, 2, 0}};
    pentagon.faces = {{0, 1, 2, 3, 4}};
    scene.meshes.push_back(pentagon);
    scene.root.children.push_back({"Pentagon", aiMatrix4x4(), {0}, {}});
    const std::string path = fixture::tmpPath("pentagon.fbx");
    fixture::write(scene, "fbxa", path);

    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    ASSERT_EQ(model.meshNodes().size(), 1u);
    MeshBase* mesh = model.meshNodes()[0]->binding.mesh;
    // Five corners give 5 - 2 = 3 triangles and no extra vertices.
    ASSERT_EQ(mesh->faceCount(), 3u);
    ASSERT_EQ(mesh->vertexCount(), 5u);
    // Finds the source corner by position, because the import may number vertices in another order
    // than the file. Exact comparison works since the coordinates are small whole numbers. A
    // vertex that matches nothing gives -1, which fails the checks below.
    auto cornerOf = [&](std::uint32_t v) {
        float p[3];
        mesh->getPosition(v, p);
        for (std::size_t i = 0; i < pentagon.positions.size(); ++i)
            if (p[0] == pentagon.positions[i].x && p[1] == pentagon.positions[i].y)
                return int(i);
        return -1;
    };
    for (std::uint32_t f = 0; f < 3; ++f) {
        std::uint32_t a, b, c;
        ASSERT_TRUE(mesh->getFaceVertices(f, a, b, c));
        EXPECT_EQ(cornerOf(a), 0) << "face " << f;
        // Checking b and c as well as a fixes the winding: a triangle that starts at corner 0 but
        // runs the other way round would fail.
        EXPECT_EQ(cornerOf(b), int(f) + 1) << "face " << f;
        EXPECT_EQ(cornerOf(c), int(f) + 2) << "face " << f;
    }
}

// Assimp gives each material its own mesh and each corner its own vertex;
// the import joins them back: shared vertices, one face set per material,
// normals and texture coordinates indexed by distinct value. (A COLLADA
// node holding two geometries reads as one node with two meshes, as a
// two-material FBX mesh does.)
//
//   3 ---- 2 ---- 5
//   |  A   |   B  |     A and B: quads of two materials sharing edge 1-2
//   0 ---- 1 ---- 4
TEST(ExchangeImport, CornersJoinIntoVerticesAcrossMaterials)
{
    fixture::Scene scene;
    scene.materials = {{"Red", true, {1, 0, 0}, 0, {}}, {"Blue", true, {0, 0, 1}, 0, {}}};
    // The second argument of quad is the material index, so A is Red and B is Blue.
    fixture::Mesh a = fixture::quad("A", 0);
    fixture::Mesh b = fixture::quad("B", 1);
    b.positions = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    scene.meshes = {a, b};
    // One node that lists both meshes, as opposed to the merge test, where two nodes hold one mesh
    // each.
    scene.root.children.push_back({"Strip", aiMatrix4x4(), {0, 1}, {}});
    const std::string path = fixture::tmpPath("strip.dae");
    fixture::write(scene, "collada", path);

    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    ASSERT_EQ(model.meshNodes().size(), 1u);
    MeshNode* node = model.meshNodes()[0];
    MeshBase* mesh = node->binding.mesh;
    // Eight corners of two quads less the two positions they share, (1, 0, 0) and (1, 1, 0), leave
    // 6.
    EXPECT_EQ(mesh->vertexCount(), 6u);
    EXPECT_EQ(mesh->faceCount(), 4u);
    EXPECT_EQ(mesh->normalCount(), 1u) << "one distinct normal";
    // A lower bound, because how many distinct texture coordinates remain depends on which values
    // the two quads have in common.
    EXPECT_GE(mesh->uvCount(), 4u);
    EXPECT_EQ(mesh->faceSetCount(), 2u);
    // Counts corners whose edge has no partner. The four triangles have 12 corners; the two
    // diagonals and the shared edge link 6 of them, which leaves the 6 outer edges open. Without
    // the link between A and B the count would be 8.
    std::uint32_t open = 0;
    for (std::uint32_t c = 0; c < mesh->cornerCount(); ++c) {
        std::uint32_t twin;
        if (!mesh->getTwinCorner(c, twin))
            ++open;
    }
    EXPECT_EQ(open, 6u) << "the shared edge is linked";

    std::vector<std::string> sets;
    for (SceneNode* c = node->firstChild(); c != nullptr; c = c->nextSibling()) {
        // With no merging involved, the face set nodes are direct children of the mesh node, one
        // for each material.
        ASSERT_EQ(c->tag, node_tags::MeshFaceSet);
        sets.push_back(str(c->name));
        ASSERT_NE(c->meshRef()->material, nullptr);
        EXPECT_EQ(str(c->meshRef()->material->name), str(c->name));
        EXPECT_NE(fbxMaterialLinkOf(c), nullptr);
    }
    EXPECT_EQ(sets, (std::vector<std::string>{"Red", "Blue"}));
    // Starts at 1 because each face is compared with the one before it.
    for (std::uint32_t f = 1; f < mesh->faceCount(); ++f) {
        std::uint32_t before = 0, now = 0;
        mesh->getFaceSet(f - 1, before);
        mesh->getFaceSet(f, now);
        EXPECT_LE(before, now) << "faces sorted by face set";
    }
}

TEST(ExchangeImport, DoublePrecisionMeshesHoldTheSamePositions)
{
    const std::string path = fixture::tmpPath("precision.fbx");
    fixture::write(oneQuad(), "fbxa", path);
    // The same file is read twice with nothing but the requested precision changed, so a
    // difference in vertex count or position can only come from that choice.
    Imported single = fixture::import(path, Precision::Single);
    Imported twin = fixture::import(path, Precision::Double);
    ASSERT_NE(single.group, nullptr);
    ASSERT_NE(twin.group, nullptr);
    MeshBase* a = single.meshNodes()[0]->binding.mesh;
    MeshBase* b = twin.meshNodes()[0]->binding.mesh;
    EXPECT_FALSE(a->isDoublePrecision());
    EXPECT_TRUE(b->isDoublePrecision());
    ASSERT_EQ(a->vertexCount(), b->vertexCount());
    for (std::uint32_t v = 0; v < a->vertexCount(); ++v) {
        float p[3];
        double q[3];
        a->getPosition(v, p);
        b->getPositionD(v, q);
        // Exact equality is right here: widening a float to double loses nothing, so the double
        // mesh must hold just the widened values.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(double(p[k]), q[k]);
    }
    // A fresh context, so its log shows what this one call reports. A precision outside the known
    // values gives a null result and no message.
    ImportContext context;
    EXPECT_EQ(importFile(context, "fbx", utf8ToWide(path.c_str()).c_str(), Precision(9)), nullptr)
        << "no precision, no mesh";
    EXPECT_EQ(context.log.size(), 0u);
}

// A triangle whose corners share a position cannot be a face: message 16,
// at most 10 times per file; the next import counts afresh.
TEST(ExchangeImport, EachMessageReachesTheLogAtMostTenTimesPerFile)
{
    fixture::Scene scene;
    fixture::Mesh mesh = fixture::quad("Spiky");
    // Normals and texture coordinates run parallel to the positions. They are cleared because the
    // positions added below come without them.
    mesh.normals.clear();
    mesh.uvs.clear();
    // Twelve bad triangles, two more than the limit, so the cap must take effect within one file.
    for (unsigned i = 0; i < 12; ++i) {
        // The indices in the file are distinct, for example 4, 5, 6 for the first triangle after
        // the quad's four corners. They become identical only when the import joins corners at the
        // same position, here the first two of each triangle.
        const unsigned base = unsigned(mesh.positions.size());
        mesh.positions.push_back({float(5 + i), 0, 0});
        mesh.positions.push_back({float(5 + i), 0, 0});
        mesh.positions.push_back({float(5 + i), 1, 0});
        mesh.faces.push_back({base, base + 1, base + 2});
    }
    scene.meshes.push_back(mesh);
    scene.root.children.push_back({"Spiky", aiMatrix4x4(), {0}, {}});
    const std::string path = fixture::tmpPath("spiky.fbx");
    fixture::write(scene, "fbxa", path);
    // The second run shows that the counts start again for each file. If they carried over, it
    // would log nothing.
    for (int run = 0; run < 2; ++run) {
        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr);
        EXPECT_EQ(fixture::totalFaces(model), 2u) << "the quad stays";
        // Ten copies of the same text, compared as a whole list, so an eleventh message or one of
        // another kind fails too.
        const std::vector<std::string> expected(10, "fbx Importer error: face has invalid or identical vertex indices");
        EXPECT_EQ(model.messages, expected) << "run " << run;
    }
}

TEST(ExchangeImport, PathsReachAssimpAsUtf8)
{
    // Mixes accented Latin letters, a space and Chinese characters, so the name survives only if
    // no step of the path falls back to a narrower encoding.
    const std::string path = fixture::tmpPath("modèle ü 模型.fbx");
    fixture::write(oneQuad(), "fbxa", path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr) << (model.messages.empty() ? "" : model.messages[0]);
    EXPECT_EQ(str(model.group->name), "modèle ü 模型");
}

// ---- materials ------------------------------------------------------------------------

TEST(ExchangeImport, PhongMaterialsGiveColoursOthersOnlyTheirName)
{
    fixture::Scene scene;
    scene.materials = {{"Glossy", true, {0.5f, 0.25f, 0.125f}, 20.0f, {}},
                       {"Matte", false, {0.1f, 0.2f, 0.3f}, 0.0f, {}}};
    scene.meshes = {fixture::quad("A", 0), fixture::quad("B", 1)};
    // Shifts the second quad along x so that the two do not lie on top of each other.
    scene.meshes[1].positions = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
    scene.root.children = {{"A", fixture::translation(0, 0, 1), {0}, {}}, {"B", aiMatrix4x4(), {1}, {}}};
    const std::string path = fixture::tmpPath("materials.fbx");
    fixture::write(scene, "fbxa", path);

    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    MaterialsNode* materials = model.materials();
    ASSERT_NE(materials, nullptr);
    ASSERT_EQ(materials->materials.count, 2u);
    // Materials are expected in file order, Glossy first.
    const Material* glossy = materials->materials.items[0];
    const Material* matte = materials->materials.items[1];
    EXPECT_EQ(str(glossy->name), "Glossy");
    ASSERT_NE(glossy->diffuse, nullptr);
    // These components are powers of two, which a float holds exactly, so writing and reading them
    // as text does not blur the comparison.
    EXPECT_FLOAT_EQ(glossy->diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(glossy->diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(glossy->diffuse[2], 0.125f);
    // The scene gives three colour components, and the fourth is filled in as 1, fully opaque.
    EXPECT_FLOAT_EQ(glossy->diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(glossy->shininess, 20.0f);
    EXPECT_FLOAT_EQ(glossy->dissolve, 1.0f);
    EXPECT_EQ(str(matte->name), "Matte");
    // A colour the material does not give is a null pointer and not black, so users of Material
    // must test it before reading.
    EXPECT_EQ(matte->diffuse, nullptr);
    EXPECT_EQ(matte->ambient, nullptr);
    EXPECT_EQ(matte->specular, nullptr);
}

// Which materials give colours, by the shading model Assimp reports for
// each format: Phong and Blinn do, and so does a 3DS material with a
// specular colour (Assimp calls every 3DS material Gouraud); Lambert,
// constant and 3DS materials without a specular colour give their name only.
TEST(ExchangeImport, PhongLikeMaterialsOfEveryFormatGiveColours)
{
    struct Case {
        const char* label;
        const char* formatId;
        const char* file;
        int shading;
        bool specular;
        bool colours;
    };
    // The two 3DS rows have the same shading mode and differ in the specular colour alone, which
    // is what has to decide there.
    const Case cases[] = {
        {"DAE phong", "collada", "shading-phong.dae", aiShadingMode_Phong, true, true},
        {"DAE blinn", "collada", "shading-blinn.dae", aiShadingMode_Blinn, true, true},
        {"DAE lambert", "collada", "shading-lambert.dae", aiShadingMode_Gouraud, false, false},
        {"DAE constant", "collada", "shading-constant.dae", aiShadingMode_NoShading, false, false},
        {"3DS with a specular colour", "3ds", "shading-specular.3ds", aiShadingMode_Gouraud, true, true},
        {"3DS without one", "3ds", "shading-plain.3ds", aiShadingMode_Gouraud, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fixture::Scene scene = oneQuad();
        // A reference into the scene, so the changes below go into the file that is written next.
        fixture::Material& m = scene.materials[0];
        m.name = "Paint";
        m.diffuse = aiColor3D(0.5f, 0.25f, 0.125f);
        m.shading = c.shading;
        m.hasSpecular = c.specular;
        m.specular = aiColor3D(0.3f, 0.3f, 0.3f);
        // Assimp reads back a Blinn or Phong DAE material as such only
        // when it shines.
        m.shininess = c.specular ? 10.0f : 0.0f;
        const std::string path = fixture::tmpPath(c.file);
        fixture::write(scene, c.formatId, path);

        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr);
        ASSERT_EQ(model.materials()->materials.count, 1u);
        const Material* paint = model.materials()->materials.items[0];
        // Compares just the five letters of "Paint", because a number may follow them in the 3DS
        // rows.
        EXPECT_EQ(str(paint->name).substr(0, 5), "Paint") << "Assimp's 3DS writer numbers the names";
        if (!c.colours) {
            EXPECT_EQ(paint->diffuse, nullptr);
            EXPECT_EQ(paint->specular, nullptr);
            // Rows without colours end here, since the lines below read through pointers that are
            // null for them.
            continue;
        }
        ASSERT_NE(paint->diffuse, nullptr);
        EXPECT_NEAR(paint->diffuse[0], 0.5f, 1e-6f);
        EXPECT_NEAR(paint->diffuse[1], 0.25f, 1e-6f);
        EXPECT_NEAR(paint->diffuse[2], 0.125f, 1e-6f);
        ASSERT_NE(paint->specular, nullptr);
        EXPECT_NEAR(paint->specular[0], 0.3f, 1e-6f);
    }
}

// Mesh nodes take the name of the file's mesh object, or of the file's node
// where the object has none: Assimp's FBX writer leaves mesh objects
// unnamed. (Assimp numbers a 3DS file's meshes: those take their node's
// name too, as the shared 3DS files show.)
TEST(ExchangeImport, MeshNodesAreNamedAfterTheFilesMeshObjects)
{
    struct Case {
        const char* formatId;
        const char* file;
        std::vector<std::string> names;
    };
    // Both rows write the same scene, whose mesh names and node names differ, so the expected list
    // shows which of the two the import took.
    const Case cases[] = {
        {"collada", "names.dae", {"TileMesh", "BareMesh"}},
        {"fbxa", "names.fbx", {"Tile", "Bare"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fixture::Scene scene;
        scene.meshes = {fixture::quad("TileMesh"), fixture::quad("BareMesh")};
        scene.meshes[1].positions = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
        // The two nodes have different transforms, so the merge rule leaves them as two mesh nodes
        // and both names can be read.
        scene.root.children = {{"Tile", fixture::translation(0, 0, 1), {0}, {}}, {"Bare", aiMatrix4x4(), {1}, {}}};
        const std::string path = fixture::tmpPath(c.file);
        fixture::write(scene, c.formatId, path);
        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr);
        std::vector<std::string> names;
        for (MeshNode* node : model.meshNodes())
            names.push_back(str(node->name));
        EXPECT_EQ(names, c.names);
    }
}

// Two mesh nodes using one material share one Material.
TEST(ExchangeImport, MaterialsAreSharedAcrossMeshNodes)
{
    fixture::Scene scene;
    scene.meshes = {fixture::quad("A"), fixture::quad("B")};
    // Different transforms keep the nodes from merging. In a merged mesh there would be just one
    // mesh node and nothing to compare.
    scene.root.children = {{"A", fixture::translation(0, 0, 1), {0}, {}}, {"B", aiMatrix4x4(), {1}, {}}};
    const std::string path = fixture::tmpPath("shared-material.fbx");
    fixture::write(scene, "fbxa", path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    ASSERT_EQ(model.materials()->materials.count, 1u);
    const std::vector<MeshNode*> nodes = model.meshNodes();
    ASSERT_EQ(nodes.size(), 2u);
    // The first child of an unmerged mesh node is a face set node, which refers to the material.
    // Comparing pointers below proves it is one object and not two equal copies.
    const Material* first = nodes[0]->firstChild()->meshRef()->material;
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, nodes[1]->firstChild()->meshRef()->material);
}

// A relative texture name is looked for beside the model; a name in another
// case than the file on disk still finds it.
TEST(ExchangeImport, TextureNamesResolveBesideTheModel)
{
    // A directory of its own, so the search beside the model sees no files from other tests.
    const std::string dir = fixture::tmpPath("textured");
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // import looks for it. Its content does not matter, because pixels are not loaded during
    // import.
    std::ofstream(dir + "/wood.png") << "not really a png";
    struct Case {
        const char* name;
        const char* found;
    };
    // The third name is an absolute Windows path that does not exist here, so its last part is
    // looked for beside the model, whatever its case. The last name is found nowhere and stays as
    // written, joined to the model's directory.
    const Case cases[] = {{"wood.png", "wood.png"},
                          {"WOOD.PNG", "wood.png"},
                          {"C:\\Users\\artist\\maps\\Wood.png", "wood.png"},
                          {"missing/rock.png", "missing/rock.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Scene scene = oneQuad();
        scene.materials[0].diffuseTextures = {c.name};
        const std::string path = dir + "/textured.fbx";
        fixture::write(scene, "fbxa", path);
        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr);
        const ImageData* image = model.materials()->materials.items[0]->diffuseMap;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(str(image->path), dir + "/" + c.found);
    }
}

// A texture the file embeds reaches the model as its bytes, for the texture
// image readers to decode when the view first needs it; the exchange layer
// decodes nothing itself, so without those readers it stays without pixels
// and is not looked for on the disk.
TEST(ExchangeImport, EmbeddedTexturesKeepTheirBytesForTheImageReaders)
{
    // The length is passed so that the string holds exactly the eight signature bytes.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // 70 bytes: Assimp's ASCII writer pads a length that divides by 3 with
    // four "=", which its reader cannot take.
    for (int i = 0; i < 62; ++i)
        png.push_back(char(i * 7));
    // The first filler byte, for i = 0, is zero. Code that treated the image as a C string would
    // lose all that follows the signature.
    fixture::Scene scene = oneQuad();
    scene.textures = {{"PNG", png}};
    // "*0" is Assimp's way of naming the first texture embedded in the scene, here
    // scene.textures[0].
    scene.materials[0].diffuseTextures = {"*0"};
    const std::string path = fixture::tmpPath("embedded.fbx");
    fixture::write(scene, "fbxa", path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    ImageData* image = model.materials()->materials.items[0]->diffuseMap;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(str(image->path), "*0");
    // Built from pointer and count, so the comparison covers all 70 bytes, including the zero
    // byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->encoded.items), image->encoded.count), png);
    // The scene gave the format as "PNG"; the hint comes out in lower case.
    EXPECT_STREQ(image->formatHint, "png");
    EXPECT_FALSE(image->hasPixels());
    // Must come before the check of loadFailed, since the import itself makes no attempt to
    // decode.
    EXPECT_FALSE(image->loadPixels()) << "no image readers in this program";
    EXPECT_TRUE(image->loadFailed);
}

// Numbers that are not finite: a face with a corner at infinity or at NaN
// is dropped like a face with a bad index, with "invalid vertex
// coordinates"; a normal or texture coordinate that is not finite leaves
// its corner without one, as an index out of range does; a mesh node whose
// matrix is not finite is left out. Nothing that is not finite reaches the
// model.
TEST(ExchangeImport, NumbersThatAreNotFiniteAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two triangles of a quad and a third one off its edge (2, 3, 4); a
    // second node holds one triangle.
    auto fan = [](const std::string& name) {
        // Adds a fifth corner, index 4, that just the triangle (2, 4, 3) uses. Spoiling it
        // therefore affects one corner of one face, which is why the table expects exactly one
        // face or one mapping to go missing.
        fixture::Mesh mesh = fixture::quad(name);
        mesh.positions.push_back({0.5f, 2, 0});
        mesh.normals.push_back({0, 0, 1});
        mesh.uvs.push_back({0.5f, 1, 0});
        mesh.faces = {{0, 1, 2}, {0, 2, 3}, {2, 4, 3}};
        return mesh;
    };
    struct Case {
        const char* label;
        const char* formatId;
        const char* file;
        // A plain function pointer, which a lambda converts to only if it captures nothing. That
        // is why inf and nan come in through the value parameter.
        void (*spoil)(fixture::Scene&, float value);
        float value;
        // Faces left in the whole model. Fan has 3 and Spare has 1, so a dropped face leaves 3 and
        // a spoiled normal or texture coordinate leaves 4. A left out Spare node leaves Fan's 3.
        std::uint32_t faces;
        const char* message;
        // Number of corners that end up without a normal or without a texture coordinate.
        std::uint32_t normalsMissing, uvsMissing;
    };
    // In the last row a4 is the x translation in Assimp's matrix, so a single bad element is
    // enough to reject the node. The texture coordinate row uses minus infinity, which covers the
    // other sign.
    const Case cases[] = {
        {"corner at infinity", "collada", "inf-corner.dae",
         [](fixture::Scene& s, float v) { s.meshes[0].positions[4].y = v; }, inf, 3, "invalid vertex coordinates", 0,
         0},
        {"corner at NaN", "collada", "nan-corner.dae",
         [](fixture::Scene& s, float v) { s.meshes[0].positions[4].x = v; }, nan, 3, "invalid vertex coordinates", 0,
         0},
        {"corner at NaN in FBX", "fbxa", "nan-corner.fbx",
         [](fixture::Scene& s, float v) { s.meshes[0].positions[4].z = v; }, nan, 3, "invalid vertex coordinates", 0,
         0},
        {"normal at NaN", "collada", "nan-normal.dae", [](fixture::Scene& s, float v) { s.meshes[0].normals[4].z = v; },
         nan, 4, "invalid normal mapping", 1, 0},
        {"texture coordinate at infinity", "collada", "inf-uv.dae",
         [](fixture::Scene& s, float v) { s.meshes[0].uvs[4].x = v; }, -inf, 4, "invalid UV coordinate mapping", 0, 1},
        {"node matrix with NaN", "collada", "nan-matrix.dae",
         [](fixture::Scene& s, float v) { s.root.children[1].transform.a4 = v; }, nan, 3, "invalid vertex coordinates",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fixture::Scene scene;
        scene.meshes = {fan("Fan"), fixture::quad("Spare")};
        for (aiVector3D& p : scene.meshes[1].positions)
            p.z += 5;
        scene.meshes[1].faces = {{0, 1, 2}};
        scene.root.children = {{"Fan", aiMatrix4x4(), {0}, {}}, {"Spare", fixture::translation(0, 0, 1), {1}, {}}};
        // Runs after the nodes are set, because one of the functions reaches into children[1], and
        // before the file is written.
        c.spoil(scene, c.value);
        const std::string path = fixture::tmpPath(c.file);
        fixture::write(scene, c.formatId, path);

        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr) << (model.messages.empty() ? "" : model.messages[0]);
        EXPECT_EQ(fixture::totalFaces(model), c.faces);
        // Messages begin with the file's extension, so it is taken from the name: "nan-corner.fbx"
        // gives "fbx".
        const std::string extension = std::string(c.file).substr(std::string(c.file).rfind('.') + 1);
        // Compares the whole list, so each spoiled number has to cause one message and no
        // follow-up ones.
        EXPECT_EQ(model.messages, std::vector<std::string>{extension + " Importer error: " + c.message});
        std::uint32_t normalsMissing = 0, uvsMissing = 0;
        for (MeshNode* node : model.meshNodes()) {
            MeshBase& mesh = *node->binding.mesh;
            const MeshCore& core = mesh.topology();
            for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
                float p[3];
                mesh.getPosition(v, p);
                EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << "vertex " << v;
            }
            for (std::uint32_t i = 0; i < mesh.normalCount(); ++i)
                for (float x : core.normals->values.items[i].v)
                    EXPECT_TRUE(std::isfinite(x));
            for (std::uint32_t i = 0; i < mesh.uvCount(); ++i)
                for (float x : core.uvs->values.items[i].v)
                    EXPECT_TRUE(std::isfinite(x));
            // Slots of removed faces stay in the arrays, so the loop covers faceSlotCount and
            // skips the dead ones. Corner c belongs to slot c / 3, for example corner 7 to slot 2.
            for (std::uint32_t corner = 0; corner < 3 * core.faceSlotCount; ++corner) {
                if (!core.isFaceLive(corner / 3))
                    continue;
                // A negative index marks a corner without a value, which is why the indices are
                // read as signed. If the mesh has no normals at all, there is no index array to
                // look at.
                if (core.normals != nullptr && core.normals->index.get<std::int32_t>()[corner] < 0)
                    ++normalsMissing;
                if (core.uvs != nullptr && core.uvs->index.get<std::int32_t>()[corner] < 0)
                    ++uvsMissing;
            }
        }
        EXPECT_EQ(normalsMissing, c.normalsMissing);
        EXPECT_EQ(uvsMissing, c.uvsMissing);
    }
}

// ---- files that cannot be read ------------------------------------------------------

TEST(ExchangeImport, AMissingFileGivesMessageZeroWithItsPath)
{
    // The path is built but nothing is written to it.
    const std::string path = fixture::tmpPath("absent.fbx");
    Imported model = fixture::import(path);
    EXPECT_EQ(model.group, nullptr);
    // One message and no more: with no file to read there is no reason from Assimp to add, unlike
    // the refused files below, which give two.
    EXPECT_EQ(model.messages, std::vector<std::string>{"fbx Importer error: cannot open input file: " + path});
}

// Returns the file's bytes unchanged. Binary mode keeps line ends from being translated, which
// would shift the offsets used to cut files. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the bytes
// are on disk when the function returns.
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Garbage, empty and truncated files give a message or a model, never a
// crash; a file Assimp refuses gives message 0 and Assimp's reason.
TEST(ExchangeImport, BadFilesGiveMessagesNeverACrash)
{
    const std::string fbx = fixture::tmpPath("good.fbx");
    fixture::write(oneQuad(), "fbxa", fbx);
    const std::string dae = fixture::tmpPath("good.dae");
    fixture::write(oneQuad(), "collada", dae);
    const std::string tds = fixture::tmpPath("good.3ds");
    fixture::write(oneQuad(), "3ds", tds);

    struct Case {
        const char* name;
        std::string bytes;
        // When false, both outcomes are accepted: a model, or a failure with the usual two
        // messages.
        bool refused;  // Assimp must refuse it
    };
    // The length of 23 is given because the signature contains zero bytes, and without it the
    // string would end at the first one.
    std::string binaryHeader("Kaydara FBX Binary  \0\x1a\0", 23);
    // Little-endian: 0x1ce8 is 7400.
    binaryHeader += std::string("\xe8\x1c\0\0", 4);                      // version 7400
    // Both four-byte values are 0x7fffffff, about 2.1 billion, while the whole file is 23 + 4 + 8
    // = 35 bytes long.
    binaryHeader += std::string("\xff\xff\xff\x7f\xff\xff\xff\x7f", 8);  // absurd end offset
    // The cut files are made from ones the fixture has just written, so they begin validly and
    // break off in the middle. "tail.3ds" keeps the first 40 bytes.
    const Case cases[] = {
        {"empty.fbx", "", true},
        {"garbage.fbx", std::string(4096, '\x5a'), true},
        {"text.dae", "<?xml version=\"1.0\"?><COLLADA><oops", true},
        {"header.fbx", binaryHeader, true},
        {"half.fbx", slurp(fbx).substr(0, slurp(fbx).size() / 2), false},
        {"half.dae", slurp(dae).substr(0, slurp(dae).size() / 2), false},
        {"half.3ds", slurp(tds).substr(0, slurp(tds).size() / 2), false},
        {"tail.3ds", slurp(tds).substr(0, 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fixture::tmpPath(c.name);
        spit(path, c.bytes);
        Imported model = fixture::import(path);
        // A file that must be refused enters this block even if a model came back, and then fails
        // on the first check. For the others a returned model ends the case, and a null one must
        // still be explained by messages.
        if (model.group == nullptr || c.refused) {
            EXPECT_EQ(model.group, nullptr);
            ASSERT_EQ(model.messages.size(), 2u);
            // Works because the extensions in the table have three letters.
            const std::string ext = path.substr(path.size() - 3);
            EXPECT_EQ(model.messages[0], ext + " Importer error: cannot open input file: " + path);
            // rfind with position 0 can match only at the start, so this asks whether the message
            // begins with the text.
            EXPECT_EQ(model.messages[1].rfind(ext + " Importer error: the file could not be read: ", 0), 0u)
                << model.messages[1];
            EXPECT_GT(model.messages[1].size(), (ext + " Importer error: the file could not be read: ").size())
                << "Assimp's reason follows";
        }
    }
}

// A COLLADA index list with one byte that is not a digit sends Assimp 5.2's
// reader into a loop that takes all memory. The file is read first in a
// bounded child process, which is stopped; the import fails with a message.
TEST(ExchangeImport, AFileThatStallsTheReaderIsStoppedWithAMessage)
{
    // A valid file is written first and then damaged, so the changed byte is the single difference
    // from one that reads well.
    const std::string good = fixture::tmpPath("stall-source.dae");
    fixture::write(oneQuad(), "collada", good);
    std::string bytes = slurp(good);
    const std::size_t list = bytes.find("<p>");
    // Fatal, because without the tag the offset below would point outside the string.
    ASSERT_NE(list, std::string::npos);
    // The tag takes three characters, so + 5 is the third character of the index list.
    bytes[list + 5] = '\x8c';
    const std::string path = fixture::tmpPath("stall.dae");
    spit(path, bytes);
    Imported model = fixture::import(path);
    EXPECT_EQ(model.group, nullptr);
    // The same two messages as for a file Assimp refuses, so callers need no separate case for a
    // reader that was stopped.
    ASSERT_EQ(model.messages.size(), 2u);
    EXPECT_EQ(model.messages[0], "dae Importer error: cannot open input file: " + path);
    // Checks the beginning of the text alone and leaves the wording after "stopped" open.
    EXPECT_EQ(model.messages[1].rfind("dae Importer error: the file could not be read: reading was stopped ", 0), 0u)
        << model.messages[1];
}

}  // namespace
