// Skin deformation of an import: the bones of the file, each vertex's
// influences, the move of the vertices from the bind pose to the pose of the
// skeleton, and the bind-pose points and weights kept for an export.
//
// A bone's points are posed by
//
//     C = inverse(mesh node world) x bone node world x offset
//
// where offset (Assimp's bone offset matrix) takes the mesh's bind-time
// space to the bone's space, and the worlds are those of the pose shown:
// the node tree, with the first animation's values at time 0 where it has
// any. A vertex moves to sum_i w_i C_i p over its first eight influences.
// The full matrices are used, so a bone's scale acts on each axis.
#include "exchange/FbxContext.h"
#include "exchange/FbxImportState.h"
#include "model/Mesh.h"
#include "model/MeshCore.h"
#include "model/Transform.h"

#include <assimp/anim.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// Bones are the nodes that the skin deformers of the file name, in the
// order of the node tree; a name given to several nodes makes several bones,
// and findBone answers the first.
bool FbxImportState::collectBones()
{
    PooledArray<const char*> names;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        for (unsigned b = 0; b < mesh->mNumBones; ++b)
            if (!names.pushBack(mesh->mBones[b]->mName.C_Str()))
                return false;
    }
    if (names.count == 0)
        return true;
    PooledArray<std::uint32_t> byName;
    auto boneName = [&](std::uint32_t i) { return names.items[i]; };
    if (!sortByName(byName, names.count, boneName))
        return false;
    for (std::uint32_t i = 0; i < tree.nodes.count; ++i) {
        const char* nodeName = tree.nodes.items[i]->mName.C_Str();
        if (findByName(byName, boneName, nodeName) >= 0 && !bones.pushBack(FbxBone{RefString(nodeName), i}))
            return false;
    }
    if (bones.count == 0)
        return true;
    return sortByName(boneOrder, bones.count, [&](std::uint32_t i) { return bones.items[i].name.c_str(); }) &&
           boneMatrices.resizeFill(16u * bones.count, 0.0f) && boneBound.resizeFill(bones.count, 0) &&
           boneOffsets.resizeFill(bones.count, aiMatrix4x4()) && tree.computePose(*scene);
}

std::int32_t FbxImportState::findBone(const char* name) const
{
    return findByName(
        boneOrder, [&](std::uint32_t i) { return bones.items[i].name.c_str(); }, name);
}

// For the mesh node at nodeIndex: which bones its meshes bind, with the
// offset and posing matrix of each. A deformer naming no collected bone is
// skipped.
bool FbxImportState::computeBoneMatrices(const aiNode* node, std::uint32_t nodeIndex)
{
    std::memset(boneBound.items, 0, boneBound.count);
    FbxMatrix meshInverse = tree.poseWorld.items[nodeIndex];
    meshInverse.Inverse();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            const std::int32_t index = findBone(bone->mName.C_Str());
            if (index < 0 || boneBound.items[index])
                continue;
            boneBound.items[index] = 1;
            boneOffsets.items[index] = bone->mOffsetMatrix;
            const FbxMatrix pose =
                meshInverse * tree.poseWorld.items[bones.items[index].nodeIndex] * toDouble(bone->mOffsetMatrix);
            toColumnMajor(pose, boneMatrices.items + 16u * std::uint32_t(index));
        }
    }
    return true;
}

// The influences of every corner of the node's meshes, sorted by bone so
// that the corners of one vertex compare equal.
bool FbxImportState::collectInfluences(const aiNode* node, FbxCornerMap& map)
{
    const std::uint32_t corners = map.meshStart.items[map.meshStart.count - 1];
    if (!map.influenceStart.resizeFill(corners + 1, 0u))
        return false;
    // Count, prefix sum, fill.
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            if (findBone(bone->mName.C_Str()) < 0)
                continue;
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const unsigned v = bone->mWeights[w].mVertexId;
                if (v < mesh->mNumVertices)
                    ++map.influenceStart.items[map.meshStart.items[i] + v + 1];
            }
        }
    }
    for (std::uint32_t c = 0; c < corners; ++c)
        map.influenceStart.items[c + 1] += map.influenceStart.items[c];
    const std::uint32_t total = map.influenceStart.items[corners];
    PooledArray<std::uint32_t> fill;
    if (!map.influenceBone.resizeFill(total, 0u) || !map.influenceWeight.resizeFill(total, 0.0f) ||
        !fill.copyFrom(map.influenceStart))
        return false;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            const std::int32_t index = findBone(bone->mName.C_Str());
            if (index < 0)
                continue;
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const unsigned v = bone->mWeights[w].mVertexId;
                if (v >= mesh->mNumVertices)
                    continue;
                const std::uint32_t at = fill.items[map.meshStart.items[i] + v]++;
                map.influenceBone.items[at] = std::uint32_t(index);
                map.influenceWeight.items[at] = bone->mWeights[w].mWeight;
            }
        }
    }
    // Insertion sort per corner: a vertex has a handful of influences.
    for (std::uint32_t c = 0; c < corners; ++c) {
        const std::uint32_t begin = map.influenceStart.items[c], end = map.influenceStart.items[c + 1];
        for (std::uint32_t k = begin + 1; k < end; ++k) {
            const std::uint32_t bone = map.influenceBone.items[k];
            const float weight = map.influenceWeight.items[k];
            std::uint32_t j = k;
            while (j > begin &&
                   (map.influenceBone.items[j - 1] > bone ||
                    (map.influenceBone.items[j - 1] == bone && map.influenceWeight.items[j - 1] > weight))) {
                map.influenceBone.items[j] = map.influenceBone.items[j - 1];
                map.influenceWeight.items[j] = map.influenceWeight.items[j - 1];
                --j;
            }
            map.influenceBone.items[j] = bone;
            map.influenceWeight.items[j] = weight;
        }
    }
    return true;
}

bool FbxImportState::ensureInfluences(MeshCore& core)
{
    if (influences.isBound() || core.vertexChannels.findChannel(influences, tags::SkinWeights))
        return true;
    const SkinInfluence none = {};
    return core.vertexChannels.addRecordChannel(influences, tags::SkinWeights, &none);
}

// The first eight influences of each new vertex are kept; the count goes on.
void FbxImportState::fillInfluences(MeshCore& core, const FbxCornerMap& map)
{
    SkinInfluence* out = influences.get<SkinInfluence>();
    for (std::uint32_t v = 0; v < map.vertexCount; ++v) {
        SkinInfluence& influence = out[vertexBase + v];
        if (vertexBase + v >= core.vertexCount)
            break;
        const std::uint32_t corner = map.representative.items[v];
        for (std::uint32_t k = map.influenceStart.items[corner]; k < map.influenceStart.items[corner + 1]; ++k) {
            if (influence.count < 8) {
                influence.weights[influence.count] = map.influenceWeight.items[k];
                influence.bones[influence.count] = std::int32_t(map.influenceBone.items[k]);
            }
            ++influence.count;
        }
    }
}

namespace {

// Weights summing to less than 1 are scaled up to 1; a sum of 1 or more is
// left as it is. A vertex whose weights sum to 0 keeps its bind position
// (false).
bool normalizeWeights(SkinInfluence& influence)
{
    const std::int32_t n = influence.count < 8 ? influence.count : 8;
    float sum = 0.0f;
    for (std::int32_t i = 0; i < n; ++i)
        sum += influence.weights[i];
    if (!(sum > 0.0f))
        return false;
    if (sum < 1.0f) {
        const float scale = 1.0f / sum;
        for (float& w : influence.weights)
            w *= scale;
    }
    return true;
}

// A vertex whose pose is not a finite point (weights or matrices of the
// file that are not finite numbers) keeps its bind position and is marked
// in unposed (indexed from `first`), so that its faces can be dropped.
template <typename Real>
void deformVertices(Mesh<Real>& mesh, std::uint32_t first, const AttributeHandle& influences,
                    const AttributeHandle& original, const PooledArray<float>& matrices,
                    PooledArray<std::uint8_t>& unposed)
{
    auto& positions = mesh.core.positions;
    SkinInfluence* inf = influences.get<SkinInfluence>();
    Triple<Real>* kept = original.get<Triple<Real>>();
    for (std::uint32_t v = first; v < mesh.core.vertexCount; ++v) {
        kept[v] = positions.items[v];
        SkinInfluence& influence = inf[v];
        if (influence.count <= 0 || !normalizeWeights(influence))
            continue;
        const float p[4] = {float(positions.items[v][0]), float(positions.items[v][1]), float(positions.items[v][2]),
                            1.0f};
        float out[3] = {0.0f, 0.0f, 0.0f};
        const std::int32_t n = influence.count < 8 ? influence.count : 8;
        for (std::int32_t i = 0; i < n; ++i) {
            float d[4];
            mulMat4Vec4(d, p, matrices.items + 16u * std::uint32_t(influence.bones[i]));
            for (int k = 0; k < 3; ++k)
                out[k] += influence.weights[i] * d[k];
        }
        if (!std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2])) {
            unposed.items[v - first] = 1;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            positions.items[v][k] = Real(out[k]);
    }
    mesh.core.geometryCounter++;
}

}  // namespace

// Poses the vertices added for the current mesh node, keeping their bind
// positions in '#VOP'. unposed receives a byte per new vertex: 1 where the
// pose was not a finite point (see deformVertices).
bool FbxImportState::deformPoints(MeshBase& mesh, PooledArray<std::uint8_t>& unposed)
{
    MeshCore& core = mesh.topology();
    if (!unposed.resizeFill(0, 0) || !unposed.resizeFill(core.vertexCount - vertexBase, 0))
        return false;
    if (originalPoints.isBound() || core.vertexChannels.hasChannel(tags::OriginalPositions))
        return true;
    if (mesh.isDoublePrecision()) {
        const Double3 zero = {{0.0, 0.0, 0.0}};
        if (!core.vertexChannels.addRecordChannel(originalPoints, tags::OriginalPositions, &zero))
            return false;
        deformVertices(static_cast<MeshD&>(mesh), vertexBase, influences, originalPoints, boneMatrices, unposed);
    } else {
        if (!core.vertexChannels.addVec3Channel(originalPoints, tags::OriginalPositions))
            return false;
        deformVertices(static_cast<MeshF&>(mesh), vertexBase, influences, originalPoints, boneMatrices, unposed);
    }
    return true;
}

// Moves '#VOP' into the mesh's '#AFM' object together with the skin of the
// node (bones, offsets and every vertex's weights as the file gives them),
// and numbers the vertices in '#VIx'.
bool FbxImportState::keepUndeformedPoints(MeshBase& mesh, const FbxCornerMap& map)
{
    MeshCore& core = mesh.topology();
    if (!originalPoints.isBound())
        return true;
    FbxUndeformedPoints* object = findUndeformedPoints(core);
    AttributeObjectHandle handle;
    if (object == nullptr) {
        if (!core.attributes.addObject<FbxUndeformedPoints>(handle, tags::FbxMaterialMap))
            return false;
        object = handle.get<FbxUndeformedPoints>();
    }
    const std::uint32_t n = core.vertexCount;
    if (!object->points.resizeFill(n, Double3{{0.0, 0.0, 0.0}}))
        return false;
    if (mesh.isDoublePrecision()) {
        const Double3* kept = originalPoints.get<Double3>();
        for (std::uint32_t v = 0; v < n; ++v)
            object->points.items[v] = kept[v];
    } else {
        const Float3* kept = originalPoints.get<Float3>();
        for (std::uint32_t v = 0; v < n; ++v)
            for (int k = 0; k < 3; ++k)
                object->points.items[v][k] = kept[v][k];
    }

    // The bones this mesh binds, renumbered in bone order.
    constexpr std::uint32_t kUnbound = 0xFFFFFFFFu;
    PooledArray<std::uint32_t> local;
    if (!local.resizeFill(bones.count, kUnbound))
        return false;
    object->bones.truncate(0);
    for (std::uint32_t b = 0; b < bones.count; ++b) {
        if (!boneBound.items[b])
            continue;
        local.items[b] = object->bones.count;
        FbxSkinBone* bone = object->bones.emplaceBack();
        if (bone == nullptr)
            return false;
        bone->name = bones.items[b].name;
        toColumnMajor(toDouble(boneOffsets.items[b]), bone->offset);
    }
    object->weightStart.truncate(0);
    object->weights.truncate(0);
    if (object->bones.count != 0 && map.influenceStart.count != 0) {
        if (!object->weightStart.resizeFill(n + 1, 0u))
            return false;
        for (std::uint32_t v = 0; v < n; ++v) {
            object->weightStart.items[v] = object->weights.count;
            if (v < vertexBase || v - vertexBase >= map.vertexCount)
                continue;
            const std::uint32_t corner = map.representative.items[v - vertexBase];
            for (std::uint32_t k = map.influenceStart.items[corner]; k < map.influenceStart.items[corner + 1]; ++k)
                if (!object->weights.pushBack(
                        FbxSkinWeight{local.items[map.influenceBone.items[k]], map.influenceWeight.items[k]}))
                    return false;
        }
        object->weightStart.items[n] = object->weights.count;
    }
    object->valid = 1;
    object->owner = &core;

    AttributeHandle rows;
    if (!core.vertexChannels.findChannel(rows, tags::ImportIndex) &&
        !core.vertexChannels.addIndexChannel(rows, tags::ImportIndex))
        return false;
    std::uint32_t* row = rows.get<std::uint32_t>();
    for (std::uint32_t v = 0; v < n; ++v)
        row[v] = v;
    core.vertexChannels.removeChannelOf(originalPoints, tags::OriginalPositions);
    return true;
}
