// Conversion of one mesh node of the file into a Mesh: the corners Assimp
// gives are joined into vertices, normal values and texture coordinates;
// polygons are fanned into triangles; each material of the node becomes a
// face set with its MeshFaceSetNode.
#include "exchange/FbxContext.h"
#include "exchange/FbxImportState.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Transform.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The bits of a float as a sort key, with -0 taken as +0 so that the two
// zeros join. NaNs compare by their bits, which keeps the order strict.
std::uint32_t keyBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0x80000000u ? 0u : bits;
}

// Numbers the members (corner indexes) by the distinct keys they carry:
// members with equal keys share a number; numbers follow the order in which
// a key first appears among the members. `words` keys of each corner sit at
// keys[words * corner]; `tieBreak(a, b)` orders equal keys further (-1, 0, 1;
// 0 joins). ids[corner] receives the number; representative receives one
// corner per number.
template <class TieBreak>
bool numberDistinct(const PooledArray<std::uint32_t>& members, const std::uint32_t* keys, std::uint32_t words,
                    TieBreak tieBreak, std::uint32_t* ids, std::uint32_t& count,
                    PooledArray<std::uint32_t>* representative)
{
    count = 0;
    const std::uint32_t n = members.count;
    if (n == 0)
        return true;
    PooledArray<std::uint32_t> order;
    if (!order.copyFrom(members))
        return false;
    auto compare = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t* ka = keys + std::size_t(words) * a;
        const std::uint32_t* kb = keys + std::size_t(words) * b;
        for (std::uint32_t w = 0; w < words; ++w)
            if (ka[w] != kb[w])
                return ka[w] < kb[w] ? -1 : 1;
        return tieBreak(a, b);
    };
    std::sort(order.items, order.items + n, [&](std::uint32_t a, std::uint32_t b) {
        const int c = compare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    // Groups in sorted order, then numbers by first appearance.
    PooledArray<std::uint32_t> group;
    if (!group.resizeFill(n, 0u))
        return false;
    std::uint32_t groups = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (k > 0 && compare(order.items[k - 1], order.items[k]) != 0)
            ++groups;
        ids[order.items[k]] = groups;  // provisional: the group
    }
    PooledArray<std::uint32_t> number;
    if (!number.resizeFill(groups + 1, kNone))
        return false;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t corner = members.items[k];
        std::uint32_t& assigned = number.items[ids[corner]];
        if (assigned == kNone) {
            assigned = count++;
            if (representative != nullptr && !representative->pushBack(corner))
                return false;
        }
        ids[corner] = assigned;
    }
    return true;
}

// Whether the influences of two corners are equal (sorted lists).
int compareInfluences(const FbxCornerMap& map, std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t a0 = map.influenceStart.items[a], a1 = map.influenceStart.items[a + 1];
    const std::uint32_t b0 = map.influenceStart.items[b], b1 = map.influenceStart.items[b + 1];
    if (a1 - a0 != b1 - b0)
        return a1 - a0 < b1 - b0 ? -1 : 1;
    for (std::uint32_t i = 0; i < a1 - a0; ++i) {
        const std::uint32_t ba = map.influenceBone.items[a0 + i], bb = map.influenceBone.items[b0 + i];
        if (ba != bb)
            return ba < bb ? -1 : 1;
        const std::uint32_t wa = keyBits(map.influenceWeight.items[a0 + i]);
        const std::uint32_t wb = keyBits(map.influenceWeight.items[b0 + i]);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    return 0;
}

template <typename Real>
void movePoints(Mesh<Real>& mesh, std::uint32_t first, const FbxMatrix& world)
{
    auto& positions = mesh.core.positions;
    for (std::uint32_t v = first; v < mesh.core.vertexCount; ++v) {
        const aiVector3t<double> p(positions.items[v][0], positions.items[v][1], positions.items[v][2]);
        const aiVector3t<double> moved = world * p;
        positions.items[v][0] = Real(moved.x);
        positions.items[v][1] = Real(moved.y);
        positions.items[v][2] = Real(moved.z);
    }
}

bool finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

void setCornerIndex(AttributeHandle& channel, std::uint32_t corner, std::uint32_t value)
{
    if (channel.isBound())
        channel.get<std::int32_t>()[corner] = std::int32_t(value);
}

}  // namespace

bool FbxImportState::buildCornerMap(const aiNode* node, FbxCornerMap& map)
{
    std::uint32_t corners = 0;
    if (!map.meshStart.pushBack(0))
        return false;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const std::uint64_t next = std::uint64_t(corners) + scene->mMeshes[node->mMeshes[i]]->mNumVertices;
        if (next >= 0xFFFFFFFFu)
            return false;
        corners = std::uint32_t(next);
        if (!map.meshStart.pushBack(corners))
            return false;
    }
    if (!map.vertex.resizeFill(corners, kNone) || !map.normal.resizeFill(corners, kNone) ||
        !map.uv.resizeFill(corners, kNone))
        return false;
    if (bones.count != 0 && !collectInfluences(node, map))
        return false;

    // Keys: positions, normals, texture coordinates, three words each.
    PooledArray<std::uint32_t> positionKeys, normalKeys, uvKeys;
    PooledArray<std::uint32_t> all, withNormals, withUVs;
    if (!positionKeys.resizeFill(3u * corners, 0u) || !normalKeys.resizeFill(3u * corners, 0u) ||
        !uvKeys.resizeFill(2u * corners, 0u) || !all.reserve(corners))
        return false;
    // A corner whose position is not a finite point gets no vertex (the
    // faces using it are dropped); a normal or texture coordinate that is
    // not finite leaves its corner without one, as an index out of range
    // would.
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        const std::uint32_t base = map.meshStart.items[i];
        const bool uv = mesh->mTextureCoords[0] != nullptr;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const std::uint32_t c = base + v;
            if (!finite3(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z))
                continue;
            for (unsigned k = 0; k < 3; ++k)
                positionKeys.items[3u * c + k] = keyBits(mesh->mVertices[v][k]);
            if (!all.pushBack(c))
                return false;
            if (mesh->mNormals != nullptr) {
                if (finite3(mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z)) {
                    for (unsigned k = 0; k < 3; ++k)
                        normalKeys.items[3u * c + k] = keyBits(mesh->mNormals[v][k]);
                    if (!withNormals.pushBack(c))
                        return false;
                } else {
                    reporter.report(kFbxInvalidNormalMapping, 0);
                }
            }
            if (uv) {
                if (finite3(mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y, 0.0f)) {
                    uvKeys.items[2u * c] = keyBits(mesh->mTextureCoords[0][v].x);
                    uvKeys.items[2u * c + 1] = keyBits(mesh->mTextureCoords[0][v].y);
                    if (!withUVs.pushBack(c))
                        return false;
                } else {
                    reporter.report(kFbxInvalidUVMapping, 0);
                }
            }
        }
    }
    const bool skinned = map.influenceStart.count != 0;
    auto byInfluences = [&](std::uint32_t a, std::uint32_t b) { return skinned ? compareInfluences(map, a, b) : 0; };
    auto none = [](std::uint32_t, std::uint32_t) { return 0; };
    return numberDistinct(all, positionKeys.items, 3, byInfluences, map.vertex.items, map.vertexCount,
                          &map.representative) &&
           numberDistinct(withNormals, normalKeys.items, 3, none, map.normal.items, map.normalCount, nullptr) &&
           numberDistinct(withUVs, uvKeys.items, 2, none, map.uv.items, map.uvCount, nullptr);
}

// The face set of a material in the mesh node being converted, made with
// its MeshFaceSetNode under parent on first use.
std::uint32_t FbxImportState::assignFaceSet(MeshBase& mesh, GroupNode* parent, std::uint32_t materialIndex,
                                            std::uint32_t flags)
{
    std::uint32_t set = materialIndex < faceSetByMaterial.count ? faceSetByMaterial.items[materialIndex] : kNoFaceSet;
    if (set == kNoFaceSet) {
        set = mesh.addFaceSet();
        if (set == kNone)
            return kNone;
        if (materialIndex < faceSetByMaterial.count)
            faceSetByMaterial.items[materialIndex] = set;
        MeshFaceSetNode* node = new MeshFaceSetNode(&mesh, std::int32_t(set));
        if (node == nullptr)
            return kNone;
        SceneNode::addChild(parent, node);
        node->markHasContent();
        Material* material = materialIndex < materialOfIndex.count ? materialOfIndex.items[materialIndex] : nullptr;
        if (material != nullptr) {
            node->name = material->name;
            node->binding.setMaterial(material);
            node->ownedObject = new FbxMaterialLink(materialIndex);
        } else {
            node->name = parent->name;
        }
    }
    mesh.faceSetSourceAttributes.items[set] |= std::int32_t(flags);
    mesh.setCurrentFaceSet(set);
    return set;
}

bool FbxImportState::convertMesh(MeshNode* target, std::uint32_t nodeIndex, std::uint32_t polygonCount)
{
    const aiNode* node = tree.nodes.items[nodeIndex];
    MeshBase& mesh = *target->binding.mesh;
    MeshCore& core = mesh.topology();

    // The node that names the mesh, carries its link and holds its face
    // sets. It is named after the file's mesh object (Assimp gives each
    // per-material part that object's name), or after the file's node when
    // the object has no name. Assimp numbers the meshes of a 3DS file
    // ("0", "1", ...): there the object's name is the node's.
    const FbxNodeTransform& placement = transforms.items[nodeIndex];
    const bool applyWorld = placement.placement == FbxPlacement::Whole;
    RefString name(node->mName.C_Str());
    const bool namedMeshes = std::strcmp(format, "3ds") != 0;
    for (unsigned i = 0; namedMeshes && i < node->mNumMeshes; ++i) {
        const aiString& meshName = scene->mMeshes[node->mMeshes[i]]->mName;
        if (meshName.length != 0) {
            name = RefString(meshName.C_Str());
            break;
        }
    }
    FbxMeshLink* link = new FbxMeshLink(nodeIndex, applyWorld);
    if (link == nullptr)
        return false;
    GroupNode* holder = target;
    if (!merge) {
        target->name = name;
        mesh.name = name;
        target->ownedObject = link;
    } else {
        MeshGroupNode* group = new MeshGroupNode(target);
        if (group == nullptr) {
            delete link;
            return false;
        }
        group->name = name.empty() ? RefString("MeshGroup") : name;
        group->ownedObject = link;
        holder = group;
    }
    if ((!merge || meshIndex == 0) && placement.placement == FbxPlacement::Parts) {
        Transform* transform = modelTransform(nodeIndex);
        if (transform == nullptr)
            return false;
        target->setTransform(transform);
        NodePayload::release(transform);
    }

    FbxCornerMap map;
    if (!buildCornerMap(node, map))
        return false;
    if (bones.count != 0 && (!ensureInfluences(core) || !computeBoneMatrices(node, nodeIndex)))
        return false;

    // Vertices at the positions of their representative corners.
    vertexBase = core.vertexCount;
    for (std::uint32_t v = 0; v < map.vertexCount; ++v) {
        const std::uint32_t corner = map.representative.items[v];
        // The mesh whose corners include this one: the last start not above it.
        const std::uint32_t* start =
            std::upper_bound(map.meshStart.items, map.meshStart.items + map.meshStart.count, corner);
        const std::uint32_t m = std::uint32_t(start - map.meshStart.items) - 1;
        const aiVector3D& p = scene->mMeshes[node->mMeshes[m]]->mVertices[corner - map.meshStart.items[m]];
        std::uint32_t added = 0;
        if (!mesh.addVertex(p.x, p.y, p.z, added))
            return false;
    }

    // Normal and texture-coordinate values, appended after those of meshes
    // merged before.
    const bool hasNormals = map.normalCount != 0;
    const bool hasUVs = map.uvCount != 0;
    std::uint32_t normalBase = 0, uvBase = 0;
    if (hasNormals) {
        normalBase = mesh.hasNormals() ? mesh.normalCount() : 0;
        PooledArray<float> values;
        if (!values.resizeFill(3u * map.normalCount, 0.0f))
            return false;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* m = scene->mMeshes[node->mMeshes[i]];
            if (m->mNormals == nullptr)
                continue;
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                const std::uint32_t n = map.normal.items[map.meshStart.items[i] + v];
                if (n == kNone)
                    continue;  // not finite, or at a corner that is not
                for (unsigned k = 0; k < 3; ++k)
                    values.items[3u * n + k] = m->mNormals[v][k];
            }
        }
        if (mesh.addNormals(values.items, map.normalCount) != map.normalCount)
            return false;
    }
    if (hasUVs) {
        uvBase = mesh.hasUVs() ? mesh.uvCount() : 0;
        PooledArray<float> values;
        if (!values.resizeFill(2u * map.uvCount, 0.0f))
            return false;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* m = scene->mMeshes[node->mMeshes[i]];
            if (m->mTextureCoords[0] == nullptr)
                continue;
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                const std::uint32_t t = map.uv.items[map.meshStart.items[i] + v];
                if (t == kNone)
                    continue;
                values.items[2u * t] = m->mTextureCoords[0][v].x;
                values.items[2u * t + 1] = m->mTextureCoords[0][v].y;
            }
        }
        if (mesh.addUVs(values.items, map.uvCount) != map.uvCount)
            return false;
    }
    mesh.sourceAttributes |=
        (hasNormals ? source_attributes::Normals : 0u) | (hasUVs ? source_attributes::TextureCoordinates : 0u);

    // Skin: pose the new vertices; an unmerged mesh keeps its bind pose.
    PooledArray<std::uint8_t> unposed;
    if (bones.count != 0) {
        fillInfluences(core, map);
        if (!deformPoints(mesh, unposed))
            return false;
        if (!merge && !keepUndeformedPoints(mesh, map))
            return false;
        core.vertexChannels.removeChannelOf(influences, tags::SkinWeights);
        core.vertexChannels.removeChannelOf(originalPoints, tags::OriginalPositions);
    }
    if (applyWorld)
        applyWholeMatrix(mesh, placement.world, hasNormals ? normalBase : mesh.normalCount());

    // Triangles: a fan around each polygon's first corner.
    std::uint64_t triangles = 0;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* m = scene->mMeshes[node->mMeshes[i]];
        for (unsigned f = 0; f < m->mNumFaces; ++f)
            if (m->mFaces[f].mNumIndices >= 3)
                triangles += m->mFaces[f].mNumIndices - 2;
    }
    const std::uint64_t wanted = std::uint64_t(core.faceCount) + triangles;
    if (!core.reserveFaces(std::uint32_t(wanted < MeshCore::kFaceLimit ? wanted : MeshCore::kFaceLimit)))
        return false;

    ProgressReporter steps(progress);
    steps.beginTask(fourCharTag("IFMN"), "Loading FBX mesh");
    steps.setTaskFormat("%s: %u polygons of %u done");
    steps.setMaximum(polygonCount);
    std::uint32_t polygon = 0;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* m = scene->mMeshes[node->mMeshes[i]];
        const std::uint32_t base = map.meshStart.items[i];
        const std::uint32_t flags = (m->mNormals != nullptr ? source_attributes::Normals : 0u) |
                                    (m->mTextureCoords[0] != nullptr ? source_attributes::TextureCoordinates : 0u);
        if (assignFaceSet(mesh, holder, m->mMaterialIndex, flags) == kNone)
            return false;
        for (unsigned f = 0; f < m->mNumFaces; ++f, ++polygon) {
            if ((polygon & 4095u) == 0)
                steps.setValue(polygon + 1);
            const aiFace& face = m->mFaces[f];
            if (face.mNumIndices < 3) {
                reporter.report(kFbxVertexExpected, 0);
                continue;
            }
            for (unsigned k = 2; k < face.mNumIndices; ++k) {
                const unsigned corner[3] = {face.mIndices[0], face.mIndices[k - 1], face.mIndices[k]};
                if (core.faceCount >= MeshCore::kFaceLimit) {
                    const std::uint64_t found = wanted > 0x7FFFFFFFu ? 0x7FFFFFFFu : wanted;
                    reporter.reportNumbers(kFbxTooManyFaces, 0, std::int32_t(MeshCore::kFaceLimit),
                                           std::int32_t(found));
                    continue;
                }
                std::uint32_t v[3];
                bool valid = true, finite = true;
                for (int j = 0; j < 3; ++j) {
                    valid = valid && corner[j] < m->mNumVertices;
                    const std::uint32_t joined = valid ? map.vertex.items[base + corner[j]] : kNone;
                    finite = finite && (!valid || (joined != kNone && (unposed.count == 0 || !unposed.items[joined])));
                    v[j] = valid && finite ? vertexBase + joined : kNone;
                }
                if (valid && !finite) {
                    reporter.report(kFbxInvalidCoordinates, 0);
                    continue;
                }
                std::uint32_t added = kNone;
                if (!valid || v[0] == v[1] || v[1] == v[2] || v[0] == v[2] ||
                    !mesh.addTriangle(v[0], v[1], v[2], added)) {
                    reporter.report(kFbxBadTriangle, 0);
                    continue;
                }
                for (int j = 0; j < 3; ++j) {
                    const std::uint32_t c = base + corner[j];
                    if (map.normal.items[c] != kNone && core.normals != nullptr)
                        setCornerIndex(core.normals->index, 3u * added + j, normalBase + map.normal.items[c]);
                    if (map.uv.items[c] != kNone && core.uvs != nullptr)
                        setCornerIndex(core.uvs->index, 3u * added + j, uvBase + map.uv.items[c]);
                }
            }
        }
    }
    // Merged meshes are sorted once, after the last one (convertMeshes).
    if (!merge)
        mesh.sortFacesByFaceSet();
    return true;
}

// Puts the points added for the current mesh node, and the normal values
// from normalBase on, where the node's world matrix takes them: points by
// the whole matrix, normals by its normal matrix (normalMatrixOf),
// normalised again.
void FbxImportState::applyWholeMatrix(MeshBase& mesh, const FbxMatrix& world, std::uint32_t normalBase)
{
    MeshCore& core = mesh.topology();
    if (mesh.isDoublePrecision())
        movePoints(static_cast<MeshD&>(mesh), vertexBase, world);
    else
        movePoints(static_cast<MeshF&>(mesh), vertexBase, world);
    if (core.normals == nullptr)
        return;
    double cofactor[3][3];
    normalMatrixOf(world, cofactor);
    PooledArray<Float3>& values = core.normals->values;
    for (std::uint32_t i = normalBase; i < values.count; ++i) {
        const float* n = values.items[i].v;
        double out[3];
        for (int r = 0; r < 3; ++r)
            out[r] = cofactor[r][0] * n[0] + cofactor[r][1] * n[1] + cofactor[r][2] * n[2];
        const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        if (length > 0.0)
            for (int k = 0; k < 3; ++k)
                values.items[i].v[k] = float(out[k] / length);
    }
    core.geometryCounter++;
}
