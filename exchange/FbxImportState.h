// The state of one import (FbxImport.cpp, FbxMeshConversion.cpp,
// FbxMaterials.cpp, FbxSkin.cpp). Internal to the exchange library.
#pragma once

#include "exchange/FbxFormats.h"
#include "exchange/FbxSceneNodes.h"
#include "formats/MessageSink.h"
#include "model/AttributeChannel.h"
#include "model/Precision.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"

#include <cstdint>

struct aiNode;
struct aiScene;
struct aiMesh;
class GroupNode;
class Material;
class MaterialsNode;
class MeshBase;
class MeshCore;
class MeshNode;
class ProgressRecord;
class SceneNode;
class Transform;

// How a mesh node's world matrix places its mesh in the model.
enum class FbxPlacement : std::uint8_t {
    None,       // the identity: the mesh node gets no Transform
    Parts,      // translation, rotation and scale: a Transform holds them
    Whole,      // with shear (or flattening): applied to the points themselves
    NotFinite,  // a matrix with an infinity or NaN: the node's meshes are not read
};

// The placement of one mesh node: its world matrix and that matrix taken
// apart (translation, rotation as axis and angle, scale per axis).
struct FbxNodeTransform {
    FbxMatrix world;
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float axis[3] = {1.0f, 0.0f, 0.0f};
    float angle = 0.0f;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    FbxPlacement placement = FbxPlacement::None;
};

// Whether two placements are equal: the whole world matrices compared
// element by element (a NaN is unequal).
bool sameNodeTransform(const FbxNodeTransform& a, const FbxNodeTransform& b);
// Splits world into the parts of a Transform and tells how it places a mesh.
void decomposeNodeTransform(FbxNodeTransform& t);

// A bone of the file: a node that a skin deformer names.
struct FbxBone {
    RefString name;
    std::uint32_t nodeIndex;  // pre-order index of its node
};

// One influence of a vertex while its mesh is converted ('#VWI').
struct SkinInfluence {
    float weights[8];
    std::int32_t bones[8];  // index into FbxImportState::bones
    std::int32_t count;     // influences met (may exceed 8)
};

// Where the corners of one mesh node went: per corner (Assimp vertex) of the
// node's meshes, in mesh order, its joined vertex and its normal and texture
// coordinate values (-1 when its mesh has none).
struct FbxCornerMap {
    PooledArray<std::uint32_t> meshStart;  // first corner of each mesh of the node, plus the end
    PooledArray<std::uint32_t> vertex;     // 0-based within the node
    PooledArray<std::uint32_t> normal;
    PooledArray<std::uint32_t> uv;
    std::uint32_t vertexCount = 0;
    std::uint32_t normalCount = 0;
    std::uint32_t uvCount = 0;
    // The skin influences of each corner as (bone, weight) pairs, sorted by
    // bone: influences [start[i], start[i+1]). Empty without skin.
    PooledArray<std::uint32_t> influenceStart;
    PooledArray<std::uint32_t> influenceBone;
    PooledArray<float> influenceWeight;
    // Per joined vertex, one corner that stands for it.
    PooledArray<std::uint32_t> representative;
};

class FbxImportState {
public:
    FbxImportState(MessageSink* sink, ProgressRecord* progress, const FbxImportOptions& options, Precision precision);
    ~FbxImportState();
    FbxImportState(const FbxImportState&) = delete;
    FbxImportState& operator=(const FbxImportState&) = delete;

    // The whole import of the file at path; the model group or null.
    GroupNode* importScene(const char16_t* path, const char* hint);

    // ---- scene walk (FbxImport.cpp) ----------------------------------------
    bool listNodes();
    bool collectTransforms();
    bool decideMerge() const;
    bool convertMeshes(GroupNode* group);
    Transform* modelTransform(std::uint32_t nodeIndex) const;

    // ---- materials (FbxMaterials.cpp) -----------------------------------------
    bool createMaterialsGroup(GroupNode* group);
    bool convertMaterials(const aiNode* node);
    Material* convertMaterial(std::uint32_t index);

    // ---- meshes (FbxMeshConversion.cpp) -------------------------------------------
    bool convertMesh(MeshNode* target, std::uint32_t nodeIndex, std::uint32_t polygonCount);
    bool buildCornerMap(const aiNode* node, FbxCornerMap& map);
    void applyWholeMatrix(MeshBase& mesh, const FbxMatrix& world, std::uint32_t normalBase);
    std::uint32_t assignFaceSet(MeshBase& mesh, GroupNode* parent, std::uint32_t materialIndex, std::uint32_t flags);

    // ---- skin (FbxSkin.cpp) ----------------------------------------------------------
    bool collectBones();
    std::int32_t findBone(const char* name) const;
    bool computeBoneMatrices(const aiNode* node, std::uint32_t nodeIndex);
    bool collectInfluences(const aiNode* node, FbxCornerMap& map);
    bool ensureInfluences(MeshCore& core);
    void fillInfluences(MeshCore& core, const FbxCornerMap& map);
    bool deformPoints(MeshBase& mesh, PooledArray<std::uint8_t>& unposed);
    bool keepUndeformedPoints(MeshBase& mesh, const FbxCornerMap& map);

    // ---- fields -------------------------------------------------------------------------
    ProgressRecord* progress;
    MessageReporter reporter;
    const FbxImportOptions& options;
    Precision precision;  // of the meshes made
    const aiScene* scene = nullptr;
    const char* format = nullptr;  // "fbx", "dae" or "3ds": what the file holds
    WideRefString directory;       // directory of the file, with its separator (or empty)
    RefString utf8Directory;

    // The node tree in pre-order with its world matrices (and, in a file
    // with a skeleton, the pose at time 0); the parts of the world matrix of
    // every mesh node.
    FbxSceneNodes tree;
    PooledArray<FbxNodeTransform> transforms;
    PooledArray<std::uint32_t> meshNodes;  // pre-order indexes of the mesh nodes

    // Model materials by scene material index (held by materialsNode), and
    // the face set each material has in the mesh node being converted.
    static constexpr std::uint32_t kNoFaceSet = 0xFFFFFFFFu;
    PooledArray<Material*> materialOfIndex;
    PooledArray<std::uint32_t> faceSetByMaterial;
    MaterialsNode* materialsNode = nullptr;

    // Bones in pre-order. For the mesh node being converted: each bone's
    // offset (mesh space at bind time -> bone space), the matrix that poses
    // its points in the pose the skin is shown in (tree.poseWorld; pose x
    // offset, column-major float) and whether the mesh binds it at all.
    PooledArray<FbxBone> bones;
    PooledArray<std::uint32_t> boneOrder;  // bones sorted by name (findBone)
    PooledArray<aiMatrix4x4> boneOffsets;
    PooledArray<float> boneMatrices;  // 16 per bone
    PooledArray<std::uint8_t> boneBound;

    MeshNode* sharedMeshNode = nullptr;
    std::int32_t meshIndex = -1;
    bool merge = false;
    bool severalMeshes = false;
    std::uint32_t vertexBase = 0;  // vertices of the target Mesh before the current mesh node
    RefString modelName;

    // The channels of a skinned mesh during its conversion.
    AttributeHandle influences;      // '#VWI'
    AttributeHandle originalPoints;  // '#VOP'
};
