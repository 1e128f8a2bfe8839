// The geometry of one mesh node written as Assimp meshes, for the export
// (FbxExport.cpp). Internal to the exchange library.
//
// Assimp's meshes carry one material each and give every vertex one normal
// and one texture coordinate. A mesh node is therefore written as one Assimp
// mesh per face set (in the order of its face-set nodes), each with one
// vertex per distinct (vertex, normal, texture coordinate) of its corners;
// Assimp's FBX writer joins them back into control points by position.
//
// A skinned mesh read from FBX keeps the bind pose and weights of its
// imported vertices ('#AFM', '#VIx'). Assimp's writer takes the skeleton as
// it stands in the node tree for the bind pose, so the points are written
// bound to that pose:
//   - a vertex still where the import posed it is written from its
//     imported bind point (exactly that point when the tree's pose is the
//     bind pose, as in most files);
//   - a vertex moved since (welding, a change of units) is written from its
//     current position, taken from the shown pose to the tree's pose bone by
//     bone;
// and every vertex carries the file's weights of its imported vertex. A
// vertex that stands for no imported vertex gets no weights.
#pragma once

#include "exchange/FbxSceneNodes.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"

#include <cstdint>
#include <string>

struct aiMaterial;
struct aiMesh;
struct aiScene;
class Material;
class MeshBase;
class SceneNode;
struct ExportSelection;
class FbxUndeformedPoints;

// The materials of the scene being written: the file's own (reused by the
// index their face sets were linked to at import) and new Phong materials,
// one per model Material, appended when the export is complete.
class FbxMaterialTable {
public:
    explicit FbxMaterialTable(const aiScene& scene);
    ~FbxMaterialTable();
    FbxMaterialTable(const FbxMaterialTable&) = delete;
    FbxMaterialTable& operator=(const FbxMaterialTable&) = delete;

    // The scene material of a face-set node (may be null: a mesh node
    // without face sets) showing `material` (may be null). A new material
    // for faces without one of their own is made of `shownWithout`, the
    // material the view draws them in (the scene's default material; may be
    // null). kNoMaterial when memory runs out.
    std::uint32_t indexFor(const SceneNode* faceSetNode, const Material* material, const RefString& nodeName,
                           const Material* shownWithout);
    // Hands the new materials to the scene (its list grows), their textures
    // named from outputDirectory (UTF-8), the written file's folder, and
    // points the file's own materials at their textures where the import
    // found them, unless the name the file gives finds them from there too.
    // False when memory runs out (the scene is then unchanged).
    bool installInto(aiScene& scene, const std::string& outputDirectory);

    static constexpr std::uint32_t kNoMaterial = 0xFFFFFFFFu;

private:
    std::uint32_t existing_;
    PooledArray<aiMaterial*> added_;
    PooledArray<const Material*> addedFor_;  // null: a face set without material
    // The file's materials in use and the model Material each shows.
    PooledArray<std::uint32_t> reused_;
    PooledArray<const Material*> reusedFor_;
};

// Where a skinned mesh is written: the matrices of its bones in the scene
// being written (see above), indexed like the bones of its '#AFM' object.
struct FbxSkinTarget {
    // Fills the matrices for the mesh written into the node at nodeIndex of
    // tree. False (no skin written) when no bone of the object is in the
    // tree.
    bool prepare(const FbxUndeformedPoints& kept, const FbxSceneNodes& tree, std::uint32_t nodeIndex);

    PooledArray<FbxMatrix> shown;     // bind -> shown pose (the import's posing)
    PooledArray<FbxMatrix> written;   // bind -> the tree's pose
    PooledArray<FbxMatrix> moved;     // shown pose -> the tree's pose
    PooledArray<FbxMatrix> offset;    // the writer's offset: mesh -> bone in the tree's pose
    PooledArray<std::uint8_t> found;  // the bone's node is in the tree
    bool bindIsTreePose = false;      // every written matrix is the identity
};

// Appends to `out` the meshes of the faces of `node` (a MeshNode or a
// MeshGroupNode) that the selection keeps: the faces of every face set whose
// node lies below it and is kept, or every face of a mesh without face sets
// when the node is kept (ExportSelection.h). skin may be null. pointMatrix
// (may be null) is applied to every point first, and its normal matrix to
// every normal. Each mesh is named `name`. False when memory runs out (out
// keeps what was appended, for the caller to free).
bool writeFbxMeshes(SceneNode& node, const ExportSelection& selection, const RefString& name,
                    FbxMaterialTable& materials, const FbxSkinTarget* skin, const FbxMatrix* pointMatrix,
                    PooledArray<aiMesh*>& out);
