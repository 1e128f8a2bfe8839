// Fixtures of the exchange tests: small scenes described in the test,
// written to disk through Assimp's own exporters (ASCII FBX "fbxa", COLLADA
// "collada", 3DS "3ds"), and the shared sample models with their skip rule.
#pragma once

#include "exchange/FbxContext.h"
#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Transform.h"
#include "tests/TestTmp.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <gtest/gtest.h>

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

namespace fixture {

// Weight pairs are vertex index first, then weight. The index refers to the positions of the Mesh
// that holds the bone, and buildMesh copies it without a range check.
struct Bone {
    std::string name;
    aiMatrix4x4 offset;  // mesh space at bind time -> bone space
    std::vector<std::pair<unsigned, float>> weights;
};

// Plain description that buildMesh turns into an aiMesh. Faces index into positions. When normals
// or uvs are given they need one entry per position, because buildMesh reads positions.size()
// entries from each of them.
struct Mesh {
    std::string name;
    std::vector<aiVector3D> positions;
    std::vector<std::vector<unsigned>> faces;
    std::vector<aiVector3D> normals;  // empty: none
    std::vector<aiVector3D> uvs;      // empty: none
    // Index into Scene::materials; 0 is the "Default" material unless the test replaces that list.
    unsigned material = 0;
    std::vector<Bone> bones;
};

// A tree held by value. The entries of meshes are indices into Scene::meshes, so two nodes that
// list the same index share one mesh.
struct Node {
    std::string name;
    aiMatrix4x4 transform;
    std::vector<unsigned> meshes;
    std::vector<Node> children;
};

struct Material {
    std::string name;
    bool phong = true;
    aiColor3D diffuse{0.8f, 0.8f, 0.8f};
    float shininess = 0.0f;
    // The place in the list becomes the diffuse texture index; an entry "*0" names the first of
    // Scene::textures.
    std::vector<std::string> diffuseTextures;
    int shading = -1;  // an aiShadingMode in place of `phong` when set
    // Decides whether the specular property is written at all, so a material without specular
    // differs from one whose specular is black.
    bool hasSpecular = false;
    aiColor3D specular{0.0f, 0.0f, 0.0f};
};

// A texture the file holds itself, named "*<index>" by materials.
struct Embedded {
    std::string formatHint;  // "png", "jpg"
    std::string bytes;       // the image file's bytes
};

// One animated node of the scene's only animation: its translation and
// scale at time 0 (it returns to rest at time 10).
struct Channel {
    // Has to equal the name of a node in the tree. If no node is found, build uses the identity
    // pose as the rest pose.
    std::string node;
    // Written as a key even when the test sets only the scale, so the default puts the node at its
    // parent's origin at time 0, not at its rest position.
    aiVector3D position;
    aiVector3D scale{1, 1, 1};
};

// Input of build and write. A mesh in meshes is placed in the scene only when some node, the root
// included, lists its index.
struct Scene {
    Node root{"RootNode", aiMatrix4x4(), {}, {}};
    std::vector<Mesh> meshes;
    // One material is there from the start, so a mesh with the default index 0 has a valid one. A
    // material pushed after it gets index 1; assigning a new list replaces it.
    std::vector<Material> materials{Material{"Default", true, {0.8f, 0.8f, 0.8f}, 0.0f, {}}};
    std::vector<Channel> animation;
    std::vector<Embedded> textures;
};

// Builds the node and, by recursion, everything below it. Each child gets its new parent as
// mParent; only the root is built with a null one. The arrays come from new[] because the aiNode
// destructor frees them together with the children.
inline aiNode* buildNode(const Node& spec, aiNode* parent)
{
    aiNode* node = new aiNode(spec.name);
    node->mParent = parent;
    node->mTransformation = spec.transform;
    // Without entries the count stays 0 and the pointer null, as the aiNode constructor leaves
    // them.
    if (!spec.meshes.empty()) {
        node->mNumMeshes = unsigned(spec.meshes.size());
        node->mMeshes = new unsigned[spec.meshes.size()];
        for (std::size_t i = 0; i < spec.meshes.size(); ++i)
            node->mMeshes[i] = spec.meshes[i];
    }
    if (!spec.children.empty()) {
        node->mNumChildren = unsigned(spec.children.size());
        node->mChildren = new aiNode*[spec.children.size()];
        for (std::size_t i = 0; i < spec.children.size(); ++i)
            node->mChildren[i] = buildNode(spec.children[i], node);
    }
    return node;
}

// Copies the description into arrays that the aiMesh destructor frees, so the result does not
// depend on spec afterwards.
inline aiMesh* buildMesh(const Mesh& spec)
{
    aiMesh* mesh = new aiMesh();
    mesh->mName = spec.name;
    mesh->mMaterialIndex = spec.material;
    mesh->mNumVertices = unsigned(spec.positions.size());
    mesh->mVertices = new aiVector3D[spec.positions.size()];
    for (std::size_t i = 0; i < spec.positions.size(); ++i)
        mesh->mVertices[i] = spec.positions[i];
    if (!spec.normals.empty()) {
        // aiMesh keeps no separate count for normals: the array is always mNumVertices long, hence
        // the size taken from positions. The same holds for the texture coordinates below.
        mesh->mNormals = new aiVector3D[spec.positions.size()];
        for (std::size_t i = 0; i < spec.positions.size(); ++i)
            mesh->mNormals[i] = spec.normals[i];
    }
    if (!spec.uvs.empty()) {
        mesh->mTextureCoords[0] = new aiVector3D[spec.positions.size()];
        // Only u and v count; the third component of each entry is not used.
        mesh->mNumUVComponents[0] = 2;
        for (std::size_t i = 0; i < spec.positions.size(); ++i)
            mesh->mTextureCoords[0][i] = spec.uvs[i];
    }
    mesh->mNumFaces = unsigned(spec.faces.size());
    mesh->mFaces = new aiFace[spec.faces.size()];
    for (std::size_t f = 0; f < spec.faces.size(); ++f) {
        aiFace& face = mesh->mFaces[f];
        face.mNumIndices = unsigned(spec.faces[f].size());
        face.mIndices = new unsigned[face.mNumIndices];
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            face.mIndices[k] = spec.faces[f][k];
        // A bit mask gathered over all faces: a mesh with one triangle and one quad ends up with
        // both the TRIANGLE and the POLYGON bit. Any face with more than three indices counts as a
        // polygon.
        mesh->mPrimitiveTypes |= face.mNumIndices == 1   ? aiPrimitiveType_POINT
                                 : face.mNumIndices == 2 ? aiPrimitiveType_LINE
                                 : face.mNumIndices == 3 ? aiPrimitiveType_TRIANGLE
                                                         : aiPrimitiveType_POLYGON;
    }
    if (!spec.bones.empty()) {
        mesh->mNumBones = unsigned(spec.bones.size());
        mesh->mBones = new aiBone*[spec.bones.size()];
        for (std::size_t b = 0; b < spec.bones.size(); ++b) {
            aiBone* bone = new aiBone();
            bone->mName = spec.bones[b].name;
            bone->mOffsetMatrix = spec.bones[b].offset;
            bone->mNumWeights = unsigned(spec.bones[b].weights.size());
            bone->mWeights = new aiVertexWeight[bone->mNumWeights];
            for (unsigned w = 0; w < bone->mNumWeights; ++w)
                bone->mWeights[w] = aiVertexWeight(spec.bones[b].weights[w].first, spec.bones[b].weights[w].second);
            mesh->mBones[b] = bone;
        }
    }
    return mesh;
}

// AddProperty copies the values it is given, so the local strings and the spec may go away once
// this returns.
inline aiMaterial* buildMaterial(const Material& spec)
{
    aiMaterial* material = new aiMaterial();
    const aiString name(spec.name);
    material->AddProperty(&name, AI_MATKEY_NAME);
    // Stored as Assimp's readers store it, which its writers understand.
    const aiShadingMode shading = spec.shading >= 0 ? aiShadingMode(spec.shading)
                                  : spec.phong      ? aiShadingMode_Phong
                                                    : aiShadingMode_Gouraud;
    // A shading of 0 or more wins over phong; the default -1 leaves the choice between Phong and
    // Gouraud to phong.
    material->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
    material->AddProperty(&spec.diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    if (spec.hasSpecular)
        material->AddProperty(&spec.specular, 1, AI_MATKEY_COLOR_SPECULAR);
    material->AddProperty(&spec.shininess, 1, AI_MATKEY_SHININESS);
    for (std::size_t t = 0; t < spec.diffuseTextures.size(); ++t) {
        const aiString file(spec.diffuseTextures[t]);
        // The index is part of the property key, so each file gets its own slot in the diffuse
        // stack and does not replace the one before.
        material->AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(unsigned(t)));
    }
    return material;
}

// A new scene Assimp owns the parts of (delete it when done).
inline aiScene* build(const Scene& spec)
{
    aiScene* scene = new aiScene();
    // Needed before the animation part below, which looks up rest poses with FindNode on this
    // tree.
    scene->mRootNode = buildNode(spec.root, nullptr);
    scene->mNumMeshes = unsigned(spec.meshes.size());
    scene->mMeshes = new aiMesh*[spec.meshes.size()];
    for (std::size_t i = 0; i < spec.meshes.size(); ++i)
        scene->mMeshes[i] = buildMesh(spec.meshes[i]);
    scene->mNumMaterials = unsigned(spec.materials.size());
    scene->mMaterials = new aiMaterial*[spec.materials.size()];
    for (std::size_t i = 0; i < spec.materials.size(); ++i)
        scene->mMaterials[i] = buildMaterial(spec.materials[i]);
    if (!spec.textures.empty()) {
        scene->mNumTextures = unsigned(spec.textures.size());
        scene->mTextures = new aiTexture*[spec.textures.size()];
        for (std::size_t i = 0; i < spec.textures.size(); ++i) {
            aiTexture* texture = new aiTexture();
            texture->mWidth = unsigned(spec.textures[i].bytes.size());
            // Height 0 tells Assimp that pcData holds a compressed image file and that mWidth is
            // its length in bytes, not in pixels.
            texture->mHeight = 0;
            // Cuts a hint that is too long to the size of the fixed array and always ends it with
            // a null character.
            std::snprintf(texture->achFormatHint, sizeof texture->achFormatHint, "%s",
                          spec.textures[i].formatHint.c_str());
            // Compressed data in texels' room, as Assimp's readers hold it.
            texture->pcData = new aiTexel[(spec.textures[i].bytes.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
            // Copies the exact byte count. The buffer is rounded up to whole texels of 4 bytes: 5
            // bytes need (5 + 3) / 4 = 2 texels, or 8 bytes, while mWidth stays 5.
            std::memcpy(texture->pcData, spec.textures[i].bytes.data(), spec.textures[i].bytes.size());
            scene->mTextures[i] = texture;
        }
    }
    if (!spec.animation.empty()) {
        aiAnimation* animation = new aiAnimation();
        animation->mName = "Take";
        // In ticks: 10 ticks at 24 per second last about 0.42 seconds. The second key of every
        // track below sits at this time.
        animation->mDuration = 10;
        animation->mTicksPerSecond = 24;
        animation->mNumChannels = unsigned(spec.animation.size());
        animation->mChannels = new aiNodeAnim*[spec.animation.size()];
        for (std::size_t c = 0; c < spec.animation.size(); ++c) {
            const Channel& in = spec.animation[c];
            const aiNode* rest = scene->mRootNode->FindNode(in.node.c_str());
            // These start as the identity pose and keep it when the node is not found. Otherwise
            // Decompose splits the node's own transform into them.
            aiVector3D restScale(1, 1, 1), restPosition;
            aiQuaternion restRotation;
            if (rest != nullptr)
                rest->mTransformation.Decompose(restScale, restRotation, restPosition);
            aiNodeAnim* channel = new aiNodeAnim();
            channel->mNodeName = in.node;
            channel->mNumPositionKeys = 2;
            channel->mPositionKeys = new aiVectorKey[2]{{0, in.position}, {10, restPosition}};
            channel->mNumRotationKeys = 2;
            // Both keys hold the rest rotation, so the node does not turn while it moves and
            // scales.
            channel->mRotationKeys = new aiQuatKey[2]{{0, restRotation}, {10, restRotation}};
            channel->mNumScalingKeys = 2;
            channel->mScalingKeys = new aiVectorKey[2]{{0, in.scale}, {10, restScale}};
            animation->mChannels[c] = channel;
        }
        scene->mNumAnimations = 1;
        scene->mAnimations = new aiAnimation* [1] { animation };
    }
    return scene;
}

// Writes the scene with Assimp's exporter formatId ("fbxa", "collada",
// "3ds") to path; fails the test when Assimp cannot. Assimp's ASCII FBX
// writer ties scale animation to a property named "Lcl Scale", which no
// reader knows ("Lcl Scaling" is the node's property); the fixture is
// written with the right name.
inline void write(const Scene& spec, const char* formatId, const std::string& path)
{
    aiScene* scene = build(spec);
    Assimp::Exporter exporter;
    const aiReturn result = exporter.Export(scene, formatId, path);
    // Comes before the assertion, which returns from this function on failure and would leak the
    // scene.
    delete scene;
    // Ends only this function, not the calling test, which goes on unless it checks for a fatal
    // failure itself.
    ASSERT_EQ(result, AI_SUCCESS) << "Assimp could not write the fixture " << path << ": " << exporter.GetErrorString();
    if (std::string(formatId) != "fbxa" || spec.animation.empty())
        return;
    // Binary mode here and in the write below keeps the line endings as Assimp wrote them.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same path is opened again for writing.
    in.close();
    // The quotes are part of the pattern, so a correct "Lcl Scaling" does not match. The search
    // can therefore resume at the spot just replaced without finding it again.
    const std::string wrong = "\"Lcl Scale\"";
    for (std::size_t at = text.find(wrong); at != std::string::npos; at = text.find(wrong, at))
        text.replace(at, wrong.size(), "\"Lcl Scaling\"");
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // fixture is complete when this returns.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string tmpPath(const std::string& name) { return std::string(qvTestTmp()) + "/" + name; }

// The quad (0,0,0) (1,0,0) (1,1,0) (0,1,0) as one polygon with +z normals.
inline Mesh quad(const std::string& name, unsigned material = 0)
{
    Mesh mesh;
    mesh.name = name;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.normals.assign(4, aiVector3D(0, 0, 1));
    mesh.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Counter-clockwise seen from +z, which agrees with the normals. It is a single face of four
    // indices, so buildMesh marks it as a polygon.
    mesh.faces = {{0, 1, 2, 3}};
    mesh.material = material;
    return mesh;
}

inline aiMatrix4x4 translation(float x, float y, float z)
{
    aiMatrix4x4 m;
    // Translation fills m and returns a reference to it; returning by value copies the matrix
    // before m goes out of scope. The two helpers below work the same way.
    return aiMatrix4x4::Translation(aiVector3D(x, y, z), m);
}

inline aiMatrix4x4 scaling(float x, float y, float z)
{
    aiMatrix4x4 m;
    return aiMatrix4x4::Scaling(aiVector3D(x, y, z), m);
}

// A positive angle turns +x towards +y: a quarter turn takes (1,0,0) to (0,1,0).
inline aiMatrix4x4 rotationZ(float radians)
{
    aiMatrix4x4 m;
    return aiMatrix4x4::RotationZ(radians, m);
}

// ---- importing -----------------------------------------------------------------

struct Imported {
    // Owned: the destructor deletes it. Null when the import gave no node, and the query methods
    // then return nothing.
    GroupNode* group = nullptr;
    std::vector<std::string> messages;  // as the log printer shows them

    Imported() = default;
    // A copy would hold the same group, and both destructors would delete it.
    Imported(const Imported&) = delete;
    Imported& operator=(const Imported&) = delete;
    // Leaves the source with a null group, so its destructor deletes nothing.
    Imported(Imported&& other) noexcept
        : group(std::exchange(other.group, nullptr)), messages(std::move(other.messages))
    {}
    ~Imported() { delete group; }

    // The mesh nodes directly under the model group, in order.
    std::vector<MeshNode*> meshNodes() const
    {
        // Looks at one level only. Mesh nodes inside nested groups are not returned, and so
        // worldBox and totalFaces do not see them either.
        std::vector<MeshNode*> out;
        if (group == nullptr)
            return out;
        for (SceneNode* c = group->firstChild(); c != nullptr; c = c->nextSibling())
            if (c->tag == node_tags::Mesh)
                out.push_back(static_cast<MeshNode*>(c));
        return out;
    }
    // Expects the first child of the model to be a group named "Materials" whose own first child
    // is the materials node; any other layout gives null. The pointer stays owned by group.
    MaterialsNode* materials() const
    {
        SceneNode* first = group != nullptr ? group->firstChild() : nullptr;
        if (first == nullptr || first->asGroup() == nullptr || !first->name.equals("Materials"))
            return nullptr;
        SceneNode* inner = first->asGroup()->firstChild();
        return inner != nullptr && inner->tag == node_tags::Materials ? static_cast<MaterialsNode*>(inner) : nullptr;
    }
    // Looks for part as a case-sensitive substring of each message. An empty part matches as soon
    // as there is one message.
    bool hasMessage(const std::string& part) const
    {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

inline Imported import(const std::string& path, Precision precision = Precision::Single)
{
    Imported result;
    ImportContext context;
    // A named variable keeps the wide text alive while importFile reads it.
    const WideRefString wide = utf8ToWide(path.c_str());
    SceneNode* node = importFile(context, nullptr, wide.c_str(), precision);
    // Collected before the node is checked, so a failed import still hands its messages to the
    // test.
    for (const MessageEntry* e = context.log.first(); e != nullptr; e = context.log.next(e)) {
        RefString line;
        describeEntry(*e, LogOrigin::Import, line);
        result.messages.emplace_back(line.c_str(), line.length());
    }
    if (node != nullptr) {
        EXPECT_EQ(node->tag, node_tags::Group);
        result.group = static_cast<GroupNode*>(node);
        // Done before the model is handed out: worldBox reads each node's worldMatrix and updates
        // nothing itself.
        result.group->updateTransform();
    }
    return result;
}

// World-space box of every vertex of the mesh nodes of a model.
struct Box {
    // Starts inside out, so the first point sets both corners. With no point added, min stays
    // above max, which shows an empty box.
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
    void add(const float p[3])
    {
        for (int k = 0; k < 3; ++k) {
            // fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves
            // the bounds as they were.
            min[k] = std::fmin(min[k], p[k]);
            max[k] = std::fmax(max[k], p[k]);
        }
    }
};

inline Box worldBox(const Imported& model)
{
    Box box;
    for (MeshNode* node : model.meshNodes()) {
        MeshBase* mesh = node->binding.mesh;
        // A node without a world matrix counts as untransformed: its positions go into the box as
        // they are.
        const float* m = node->worldMatrix != nullptr ? node->worldMatrix->m : nullptr;
        for (std::uint32_t v = 0; v < mesh->vertexCount(); ++v) {
            // The fourth component is 1 so that the translation of the matrix applies to the
            // point.
            float p[4] = {0, 0, 0, 1};
            mesh->getPosition(v, p);
            if (m != nullptr)
                mulMat4Vec4(p, p, m);
            box.add(p);
        }
    }
    return box;
}

// Counts per node, not per mesh: a mesh bound to two nodes is added twice.
inline std::uint32_t totalFaces(const Imported& model)
{
    std::uint32_t faces = 0;
    for (MeshNode* node : model.meshNodes())
        faces += node->binding.mesh->faceCount();
    return faces;
}

// ---- shared sample models --------------------------------------------------------

inline bool sharedDataRequired()
{
    const char* value = std::getenv("QV_REQUIRE_SHARED_DATA");
    // Only the exact value "1" demands the data; unset, empty or any other text leaves a missing
    // model as a skip.
    return value != nullptr && std::string(value) == "1";
}

inline std::string sharedExchange(const std::string& relative)
{
    return std::string(QV_SHARED_DATA) + "/exchange/" + relative;
}

}  // namespace fixture

// Skips the test when the shared model is absent, or fails it when the
// environment demands the shared data (QV_REQUIRE_SHARED_DATA=1).
#define QV_NEED_SHARED_FILE(path)                                   \
    do {                                                            \
        if (!std::filesystem::exists(path)) {                       \
            if (fixture::sharedDataRequired())                      \
                FAIL() << "missing shared model " << (path);        \
            GTEST_SKIP() << "shared model not present: " << (path); \
        }                                                           \
    } while (0)
