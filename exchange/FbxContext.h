// What an imported FBX, 3DS or DAE model keeps of its file, so that an
// export can write the file's scene back with the edited geometry.
//
//   FbxContext          on the model group (owned-object slot): Assimp's
//                       scene of the file, deleted with the group
//   FbxMeshLink         on a MeshNode or MeshGroupNode: which node of that
//                       scene the mesh was read from (its pre-order index),
//                       and whether its points carry that node's world
//                       matrix (a matrix with shear)
//   FbxMaterialLink     on a MeshFaceSetNode: the scene material its faces use
//   FbxUndeformedPoints the '#AFM' object of a mesh read from a file with a
//                       skeleton: the bind-pose point and the skin influences
//                       of every vertex as it was at import
//
// A mesh with an '#AFM' object also has the per-vertex channel '#VIx'
// (tags::ImportIndex): each vertex's row in that object. The passes that
// split, join or weld vertices carry it, so after any edit a vertex still
// names the imported vertex whose bind-pose point and weights it stands for.
//
// Node, mesh and material pointers of Assimp's scene are never kept in the
// scene model: an export writes a copy of the scene, so links name nodes and
// materials by index.
#pragma once

#include "model/AttributeChannel.h"
#include "model/AttributeRegistry.h"
#include "model/NodePayload.h"
#include "model/Tags.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <cstdint>

struct aiScene;
class MeshCore;
class SceneNode;

inline constexpr std::uint32_t kFbxContextTag = makeTag("FBXS");
inline constexpr std::uint32_t kFbxMeshLinkTag = makeTag("FBXM");
inline constexpr std::uint32_t kFbxMaterialLinkTag = makeTag("FBX");

class FbxContext final : public OwnedObject {
public:
    // Takes ownership of scene (a scene Assimp handed over, or null).
    explicit FbxContext(aiScene* ownedScene) : scene(ownedScene) {}
    // Frees the scene with everything in it.
    ~FbxContext() override;
    FbxContext(const FbxContext&) = delete;
    FbxContext& operator=(const FbxContext&) = delete;

    const std::uint32_t tag = kFbxContextTag;
    aiScene* scene;
};

class FbxMeshLink final : public OwnedObject {
    QV_POOLED_OBJECT(FbxMeshLink)
public:
    explicit FbxMeshLink(std::uint32_t index, bool applied = false) : nodeIndex(index), worldApplied(applied ? 1 : 0) {}

    const std::uint32_t tag = kFbxMeshLinkTag;
    // Pre-order index of the node in the context's scene (the root is 0).
    std::uint32_t nodeIndex;
    // The mesh's points and normals carry the node's world matrix already:
    // a matrix with shear, which no Transform can hold. An export into that
    // node takes the matrix out again.
    std::uint8_t worldApplied;
};

class FbxMaterialLink final : public OwnedObject {
    QV_POOLED_OBJECT(FbxMaterialLink)
public:
    explicit FbxMaterialLink(std::uint32_t index) : materialIndex(index) {}

    const std::uint32_t tag = kFbxMaterialLinkTag;
    // Index in the scene's material list.
    std::uint32_t materialIndex;
};

// The objects of these kinds in a node's owned-object slot, or null.
FbxContext* fbxContextOf(const SceneNode* node);
FbxMeshLink* fbxMeshLinkOf(const SceneNode* node);
FbxMaterialLink* fbxMaterialLinkOf(const SceneNode* node);

// One bone of a skinned mesh as the file binds it.
struct FbxSkinBone {
    RefString name;    // the bone's node name
    float offset[16];  // mesh space at bind time -> bone space (column-major)
};

// One skin influence of an imported vertex.
struct FbxSkinWeight {
    std::uint32_t bone;  // index into FbxUndeformedPoints::bones
    float weight;        // as the file gives it
};

// The '#AFM' object: one row per vertex of the mesh at import.
class FbxUndeformedPoints final : public AttributeObject {
    QV_POOLED_OBJECT(FbxUndeformedPoints)
public:
    FbxUndeformedPoints() = default;
    ~FbxUndeformedPoints() override = default;

    std::uint32_t rowCount() const { return points.count; }
    // The influences of row r: [weights + first, weights + end).
    std::uint32_t firstWeight(std::uint32_t r) const { return weightStart.items[r]; }
    std::uint32_t endWeight(std::uint32_t r) const { return weightStart.items[r + 1]; }

    // Bind-pose position of each row (before the skeleton posed it).
    PooledArray<Double3> points;
    // Bones the rows' influences name.
    PooledArray<FbxSkinBone> bones;
    // Influences of all rows, row after row; weightStart has rowCount() + 1
    // entries (empty when the mesh has no skin deformer).
    PooledArray<std::uint32_t> weightStart;
    PooledArray<FbxSkinWeight> weights;
    std::uint8_t valid = 0;
    MeshCore* owner = nullptr;
};

// The mesh's '#AFM' object (searched from the registry's last entry), or null.
FbxUndeformedPoints* findUndeformedPoints(MeshCore& core);
