// Mesh nodes whose world matrix has shear: a node turned under an unevenly
// scaled parent. No translation, rotation and scale hold such a matrix, so
// the import puts it into the points and normals; every file written from
// the model places the geometry where the source file did.
#include "ExchangeFixtures.h"

#include "exchange/FbxFormats.h"
#include "model/Scene.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

namespace {

using fixture::Imported;

constexpr float kEighth = 0.785398163f;  // 45 degrees

// A wall (a quad in the xz-plane, its normals along -y) under Stretch
// (scale 1, 3, 1) -> Turned (45 degrees about z). Its corner (1, 0, 0) lies
// at (0.707, 2.121, 0) in the world; the wall's normal there leans to
// (0.949, -0.316, 0). With merge, a second wall under a second turned node
// shares that world matrix.
fixture::Scene stretchedAndTurned(bool twoWalls)
{
    fixture::Mesh wall;
    wall.name = "Wall";
    wall.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    wall.normals.assign(4, aiVector3D(0, -1, 0));
    wall.faces = {{0, 1, 2, 3}};
    fixture::Scene scene;
    scene.meshes = {wall};
    fixture::Node stretch{"Stretch", fixture::scaling(1, 3, 1), {}, {{"Turned", fixture::rotationZ(kEighth), {0}, {}}}};
    if (twoWalls) {
        fixture::Mesh higher = wall;
        higher.name = "Higher";
        for (aiVector3D& p : higher.positions)
            p.z += 2;
        scene.meshes.push_back(higher);
        stretch.children.push_back({"TurnedToo", fixture::rotationZ(kEighth), {1}, {}});
    }
    scene.root.children.push_back(stretch);
    return scene;
}

// A normal through the inverse transpose of the column-major matrix's 3 x 3
// part (its cofactors), of unit length.
std::array<float, 3> worldNormal(const float* m, const float* n)
{
    std::array<float, 3> out{n[0], n[1], n[2]};
    if (m != nullptr) {
        auto a = [&](int r, int c) { return double(m[4 * c + r]); };
        for (int r = 0; r < 3; ++r) {
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                sum += (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) * n[c];
            }
            out[r] = float(sum);
        }
    }
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length > 0.0f)
        for (float& x : out)
            x /= length;
    return out;
}

// Every corner of the model's mesh nodes in world space, with its normal
// (zero without), sorted.
struct WorldCorner {
    std::array<float, 3> p{}, n{};
    bool operator<(const WorldCorner& o) const { return p != o.p ? p < o.p : n < o.n; }
};

std::vector<WorldCorner> worldCorners(const Imported& model)
{
    std::vector<WorldCorner> out;
    for (MeshNode* node : model.meshNodes()) {
        MeshBase& mesh = *node->binding.mesh;
        const MeshCore& core = mesh.topology();
        const float* m = node->worldMatrix != nullptr ? node->worldMatrix->m : nullptr;
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
            if (!core.isFaceLive(f))
                continue;
            for (std::uint32_t k = 0; k < 3; ++k) {
                WorldCorner c;
                float p[4] = {0, 0, 0, 1};
                mesh.getPosition(core.cornerVertex.items[3 * f + k], p);
                if (m != nullptr)
                    mulMat4Vec4(p, p, m);
                std::copy(p, p + 3, c.p.begin());
                std::uint32_t a, b, d;
                if (mesh.getFaceNormalIndices(f, a, b, d)) {
                    const Float3& n = core.normals->values.items[k == 0 ? a : k == 1 ? b : d];
                    c.n = worldNormal(m, n.v);
                }
                out.push_back(c);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Where Assimp's own reading puts the corners (every matrix applied to the
// points, its inverse transpose to the normals).
std::vector<WorldCorner> assimpCorners(const std::string& path)
{
    std::vector<WorldCorner> out;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (scene == nullptr)
        return out;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[i];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
                const unsigned v = mesh->mFaces[f].mIndices[k];
                WorldCorner c;
                c.p = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
                if (mesh->mNormals != nullptr)
                    c.n = {mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z};
                out.push_back(c);
            }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void expectSameCorners(const std::vector<WorldCorner>& actual, const std::vector<WorldCorner>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(actual[i].p[k], expected[i].p[k], 1e-4f) << "corner " << i << " axis " << k;
            EXPECT_NEAR(actual[i].n[k], expected[i].n[k], 1e-4f) << "normal of corner " << i << " axis " << k;
        }
}

bool hasCornerAt(const std::vector<WorldCorner>& corners, float x, float y, float z)
{
    return std::any_of(corners.begin(), corners.end(), [&](const WorldCorner& c) {
        return std::fabs(c.p[0] - x) < 1e-3f && std::fabs(c.p[1] - y) < 1e-3f && std::fabs(c.p[2] - z) < 1e-3f;
    });
}

// Exports the loaded scene's one model to path through the registry.
bool exportTo(Scene& scene, const std::string& path)
{
    ExportContext context;
    const WideRefString wide = utf8ToWide(path.c_str());
    return exportFile(context, scene.models, nullptr, wide.c_str());
}

struct BinaryOption {
    std::uint8_t saved = fbxExportOptions().binary;
    explicit BinaryOption(std::uint8_t value) { fbxExportOptions().binary = value; }
    ~BinaryOption() { fbxExportOptions().binary = saved; }
};

}  // namespace

// The wall reads where Assimp puts it, in both source formats, alone and
// merged with a second wall of the same world matrix; then every format
// written from it, into the file's own scene or into a new one, reads back
// there too.
TEST(ExchangeShear, ShearedNodesArePlacedWhereTheFileIs)
{
    struct Source {
        const char* name;
        const char* formatId;
        const char* file;
        bool twoWalls;
    };
    const Source sources[] = {{"ASCII FBX", "fbxa", "sheared.fbx", false},
                              {"DAE", "collada", "sheared.dae", false},
                              {"FBX, merged", "fbxa", "sheared-merged.fbx", true}};
    struct Target {
        const char* file;
        std::uint8_t binary;
    };
    const Target targets[] = {{"out-bin.fbx", 1}, {"out-ascii.fbx", 0}, {"out.dae", 1}};
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const std::string path = fixture::tmpPath(source.file);
        fixture::write(stretchedAndTurned(source.twoWalls), source.formatId, path);
        const std::vector<WorldCorner> expected = assimpCorners(path);
        ASSERT_TRUE(hasCornerAt(expected, 0.70711f, 2.12132f, 0.0f)) << "the fixture as described";

        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr);
        EXPECT_EQ(model.meshNodes().size(), 1u);
        expectSameCorners(worldCorners(model), expected);

        for (bool ownScene : {true, false}) {
            SCOPED_TRACE(ownScene ? "into the file's scene" : "into a new scene");
            Imported copy = fixture::import(path);
            ASSERT_NE(copy.group, nullptr);
            if (!ownScene) {
                delete copy.group->ownedObject;
                copy.group->ownedObject = nullptr;
            }
            Scene scene;
            ASSERT_TRUE(scene.addModel(copy.group));
            copy.group->updateTransform();
            copy.group = nullptr;  // the scene holds it
            for (const Target& target : targets) {
                SCOPED_TRACE(target.file);
                BinaryOption option(target.binary);
                const std::string out = fixture::tmpPath(std::string(ownScene ? "own-" : "new-") + target.file);
                ASSERT_TRUE(exportTo(scene, out));
                expectSameCorners(assimpCorners(out), expected);
                Imported back = fixture::import(out);
                ASSERT_NE(back.group, nullptr);
                expectSameCorners(worldCorners(back), expected);
            }
        }
    }
}

// A model of another format whose own nodes shear it (VRML transforms
// nested the same way) is written as FBX and DAE with the shear in its
// points: read back, the quad is where the VRML file puts it.
TEST(ExchangeShear, AShearedNodeOfAnotherFormatIsWrittenWhereItIs)
{
    const std::string wrl = fixture::tmpPath("sheared.wrl");
    std::ofstream(wrl) << "#VRML V2.0 utf8\n"
                          "Transform { scale 1 3 1 children [\n"
                          "  Transform { rotation 0 0 1 0.785398163 children [\n"
                          "    Shape { geometry IndexedFaceSet {\n"
                          "      coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 1, 0 1 1 ] }\n"
                          "      coordIndex [ 0 1 2 3 -1 ]\n"
                          "    } }\n"
                          "  ] }\n"
                          "] }\n";
    Imported model = fixture::import(wrl);
    ASSERT_NE(model.group, nullptr) << (model.messages.empty() ? "" : model.messages[0]);
    Scene scene;
    ASSERT_TRUE(scene.addModel(model.group));
    model.group->updateTransform();
    model.group = nullptr;  // the scene holds it
    for (const char* file : {"wrl-out.fbx", "wrl-out.dae"}) {
        SCOPED_TRACE(file);
        const std::string out = fixture::tmpPath(file);
        ASSERT_TRUE(exportTo(scene, out));
        // (1, 0, 0), (1, 1, 1) and (0, 1, 1), stretched and turned.
        const std::vector<WorldCorner> corners = assimpCorners(out);
        EXPECT_TRUE(hasCornerAt(corners, 0.70711f, 2.12132f, 0.0f));
        EXPECT_TRUE(hasCornerAt(corners, 0.0f, 4.24264f, 1.0f));
        EXPECT_TRUE(hasCornerAt(corners, -0.70711f, 2.12132f, 1.0f));
    }
}
