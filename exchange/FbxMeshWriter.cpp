#include "exchange/FbxMeshWriter.h"

#include "exchange/FbxContext.h"
#include "formats/ExportSelection.h"
#include "formats/TexturePaths.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/MeshCore.h"
#include "model/Scene.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// ---- materials --------------------------------------------------------------

// The colours the 3D view draws a material in where it gives none.
constexpr float kShownDiffuse = 0.6f;
constexpr float kShownAmbient = 0.2f;
constexpr float kShownSpecular = 0.0f;
// The view's specular exponent: it lights every material with it, whatever
// the material's own shininess. Faces without a material of their own are
// written with it, so that the file says how the view shows them.
constexpr float kShownShininess = 2.0f;

// Assimp's FBX writer makes a material Phong only when its shininess is
// above 0 (and every other material Lambert, whose colours readers of Phong
// materials ignore): a Phong material's shininess of 0 is written as the
// smallest exponent above it, which shades the same.
constexpr float kLeastShininess = 1e-6f;

// Writes the opacity so that it reads back: as the opacity (COLLADA, and
// the FBX writer's legacy "Opacity") and as a transparent colour of 1 - d
// (the FBX writer pairs it with a factor of 1, and the import takes d from
// that colour). A fully transparent material's colour stays just below 1
// (the import takes a colour of 1 for "opaque"), by a step that the six
// digits of the ASCII writer keep.
void writeOpacity(aiMaterial& target, float opacity)
{
    target.RemoveProperty(AI_MATKEY_TRANSPARENCYFACTOR);
    target.AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    const float t = std::min(1.0f - opacity, 1.0f - 1e-5f);
    const aiColor3D transparent(t, t, t);
    target.AddProperty(&transparent, 1, AI_MATKEY_COLOR_TRANSPARENT);
}

// A Phong material showing faces of `material` as the view draws them. The
// view draws faces without a material of their own (material null, or a
// placeholder for one that no library defined) in the scene's default
// material, `shownWithout` (null: none, the view's fallbacks): the file
// gets its colours and opacity, so that it reopens as the model looked.
aiMaterial* phongMaterial(const Material* material, const RefString& fallbackName, const Material* shownWithout)
{
    aiMaterial* out = new aiMaterial();
    const aiString name(material != nullptr ? material->name.c_str() : fallbackName.c_str());
    out->AddProperty(&name, AI_MATKEY_NAME);
    // Stored as Assimp's own readers store it, which its COLLADA writer
    // alone understands.
    const aiShadingMode shading = aiShadingMode_Phong;
    out->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
    const bool own = material != nullptr && material->notFound == 0;
    const Material* shown = own ? material : shownWithout;
    auto color = [shown](float* Material::*record, float fallback) {
        const float* rgba = shown != nullptr ? shown->*record : nullptr;
        return rgba != nullptr ? aiColor3D(rgba[0], rgba[1], rgba[2]) : aiColor3D(fallback, fallback, fallback);
    };
    const aiColor3D diffuse = color(&Material::diffuse, kShownDiffuse);
    const aiColor3D ambient = color(&Material::ambient, kShownAmbient);
    const aiColor3D specular = color(&Material::specular, kShownSpecular);
    out->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    out->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
    out->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
    float shininess = kShownShininess;
    if (own)
        shininess = material->shininess > kLeastShininess ? material->shininess : kLeastShininess;
    out->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    if (shown == nullptr)
        return out;
    // Opacity: the lesser of the diffuse colour's alpha and the dissolve.
    float opacity = shown->dissolve;
    if (shown->diffuse != nullptr && shown->diffuse[3] < opacity)
        opacity = shown->diffuse[3];
    writeOpacity(*out, opacity);
    return out;
}

// A material of the file written back, made to say what the import took
// from it, so that the written file reads back the same:
// - its shading model: Phong when the import took its colours (a 3DS
//   material with a specular colour, a DAE Blinn material), else Gouraud
//   (Lambert); Assimp's FBX writer chooses Phong by a shininess above 0;
// - its opacity as the import took it (writeOpacity), in place of the
//   file's transparent colour and factor, which the FBX writer pairs with
//   a factor of 1 and the COLLADA writer multiplies in, so that they read
//   back as another opacity than the one shown.
void keepAsRead(aiMaterial& target, const Material& material)
{
    const bool colours = material.diffuse != nullptr || material.ambient != nullptr || material.specular != nullptr;
    const aiShadingMode shading = colours ? aiShadingMode_Phong : aiShadingMode_Gouraud;
    target.AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
    float shininess = 0.0f;
    target.Get(AI_MATKEY_SHININESS, shininess);
    if (colours && !(shininess > kLeastShininess)) {
        shininess = kLeastShininess;
        target.AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    } else if (!colours && shininess != 0.0f) {
        shininess = 0.0f;
        target.AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    }
    writeOpacity(target, material.dissolve);
}

// ---- faces --------------------------------------------------------------------

// One part of the written mesh node: a face set (or every face, -1) with
// the node that shows it.
struct Part {
    std::int32_t faceSet;
    const SceneNode* node;
    const Material* material;
};

// The parts of node in walk order that the selection keeps (as the other
// writers keep them: a hidden subtree is skipped under "visible only", a
// part not highlighted under "selected only"); each face set once.
bool collectParts(SceneNode& node, MeshBase& mesh, const ExportSelection& selection, PooledArray<Part>& parts)
{
    if (!mesh.hasFaceSets()) {
        if (!selectionKeeps(selection, node))
            return true;
        const MeshBinding* binding = node.meshRef();
        return parts.pushBack(Part{-1, nullptr, binding != nullptr ? binding->material : nullptr});
    }
    PooledArray<std::uint8_t> seen;
    if (!seen.resizeFill(mesh.faceSetCount(), 0))
        return false;
    SceneIterator it(&node);
    while (it.current != nullptr) {
        const SceneNode* n = it.current;
        if (!exportTakes(selection, *n)) {
            it.skipSubtree();
            continue;
        }
        it.next();
        if (n->tag != node_tags::MeshFaceSet || !selectionKeeps(selection, *n))
            continue;
        const MeshBinding* binding = n->meshRef();
        if (binding == nullptr || binding->mesh != &mesh)
            continue;
        const std::int32_t set = binding->faceSetIndex;
        if (set >= 0 && (std::uint32_t(set) >= seen.count || seen.items[set]))
            continue;
        if (set >= 0)
            seen.items[set] = 1;
        if (!parts.pushBack(Part{set, n, binding->material}))
            return false;
    }
    return true;
}

// The live faces of each face set (all live faces for set -1): counted,
// summed, filled.
struct FaceBuckets {
    PooledArray<std::uint32_t> start;  // per face set, plus the end
    PooledArray<std::uint32_t> faces;

    bool fill(const MeshBase& mesh, const MeshCore& core)
    {
        const std::uint32_t sets = mesh.hasFaceSets() ? mesh.faceSetCount() : 0;
        if (!start.resizeFill(sets + 2, 0u))
            return false;
        auto setOf = [&](std::uint32_t f) {
            std::uint32_t s = kNone;
            return mesh.getFaceSet(f, s) && s < sets ? s : sets;  // sets: faces of no set
        };
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
            if (core.isFaceLive(f))
                ++start.items[setOf(f) + 1];
        for (std::uint32_t s = 0; s <= sets; ++s)
            start.items[s + 1] += start.items[s];
        PooledArray<std::uint32_t> at;
        if (!faces.resizeFill(start.items[sets + 1], 0u) || !at.copyFrom(start))
            return false;
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
            if (core.isFaceLive(f))
                faces.items[at.items[setOf(f)]++] = f;
        return true;
    }
};

// ---- corners to vertices ----------------------------------------------------------

// A written vertex: a mesh vertex with one normal and one texture coordinate
// (indexes into the indexed records, the vertex itself for per-vertex ones,
// kNone without).
struct CornerKey {
    std::uint32_t vertex, normal, uv;
    bool operator<(const CornerKey& o) const
    {
        if (vertex != o.vertex)
            return vertex < o.vertex;
        if (normal != o.normal)
            return normal < o.normal;
        return uv < o.uv;
    }
    bool operator==(const CornerKey& o) const { return vertex == o.vertex && normal == o.normal && uv == o.uv; }
};

class PartWriter {
public:
    PartWriter(MeshBase& mesh, const FbxUndeformedPoints* kept, const std::uint32_t* rows, const FbxSkinTarget* skin,
               const FbxMatrix* pointMatrix)
        : mesh_(mesh), core_(mesh.topology()), kept_(kept), rows_(rows), skin_(skin), pointMatrix_(pointMatrix)
    {
        indexedNormals_ = core_.normals != nullptr ? core_.normals->index.get<std::int32_t>() : nullptr;
        indexedUVs_ = core_.uvs != nullptr ? core_.uvs->index.get<std::int32_t>() : nullptr;
        vertexNormals_ = core_.vertexNormals.isBound() ? core_.vertexNormals.get<Float3>() : nullptr;
        // Normals the view keeps as bytes (127 for 1) when it keeps no floats.
        vertexNormalBytes_ = vertexNormals_ == nullptr && core_.vertexNormalBytes.isBound()
                                 ? core_.vertexNormalBytes.get<Byte3>()
                                 : nullptr;
        vertexUVs_ = core_.vertexUVs.isBound() ? core_.vertexUVs.get<Float2>() : nullptr;
        if (pointMatrix_ != nullptr)
            normalMatrixOf(*pointMatrix_, normalMatrix_);
    }

    aiMesh* write(const std::uint32_t* faces, std::uint32_t faceCount, std::uint32_t material, const RefString& name);

private:
    CornerKey keyOf(std::uint32_t corner) const
    {
        const std::uint32_t v = core_.cornerVertex.items[corner];
        CornerKey key{v, kNone, kNone};
        if (indexedNormals_ != nullptr) {
            if (indexedNormals_[corner] >= 0)
                key.normal = std::uint32_t(indexedNormals_[corner]);
        } else if (vertexNormals_ != nullptr || vertexNormalBytes_ != nullptr) {
            key.normal = v;
        }
        if (indexedUVs_ != nullptr) {
            if (indexedUVs_[corner] >= 0)
                key.uv = std::uint32_t(indexedUVs_[corner]);
        } else if (vertexUVs_ != nullptr) {
            key.uv = v;
        }
        return key;
    }
    aiVector3D normalOf(const CornerKey& key) const
    {
        double n[3];
        if (indexedNormals_ != nullptr || vertexNormals_ != nullptr) {
            const Float3& f =
                indexedNormals_ != nullptr ? core_.normals->values.items[key.normal] : vertexNormals_[key.normal];
            for (int k = 0; k < 3; ++k)
                n[k] = f[k];
        } else {
            const Byte3& b = vertexNormalBytes_[key.normal];
            for (int k = 0; k < 3; ++k)
                n[k] = double(b[k]) / 127.0;
        }
        return placedNormal(n);
    }
    // A normal where the point matrix takes it, of unit length again (a
    // zero normal stays zero); as it is without a point matrix. A normal
    // that is not finite (made from points far out) is written as zero.
    aiVector3D placedNormal(const double n[3]) const
    {
        if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]))
            return aiVector3D(0, 0, 0);
        if (pointMatrix_ == nullptr)
            return aiVector3D(float(n[0]), float(n[1]), float(n[2]));
        double out[3];
        for (int r = 0; r < 3; ++r)
            out[r] = normalMatrix_[r][0] * n[0] + normalMatrix_[r][1] * n[1] + normalMatrix_[r][2] * n[2];
        const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        if (!(length > 0.0) || !std::isfinite(length))
            return aiVector3D(0, 0, 0);
        return aiVector3D(float(out[0] / length), float(out[1] / length), float(out[2] / length));
    }
    // A mesh position where the point matrix takes it.
    void placedPosition(std::uint32_t v, double out[3]) const
    {
        mesh_.getPositionD(v, out);
        if (pointMatrix_ == nullptr)
            return;
        const aiVector3t<double> p = *pointMatrix_ * aiVector3t<double>(out[0], out[1], out[2]);
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.z;
    }
    aiVector3D uvOf(const CornerKey& key) const
    {
        const Float2& t = indexedUVs_ != nullptr ? core_.uvs->values.items[key.uv] : vertexUVs_[key.uv];
        return aiVector3D(t[0], t[1], 0.0f);
    }
    aiVector3D faceNormal(std::uint32_t f) const;
    aiVector3D positionOf(std::uint32_t v) const;
    bool addBones(aiMesh& out, const PooledArray<CornerKey>& vertices) const;

    MeshBase& mesh_;
    const MeshCore& core_;
    const FbxUndeformedPoints* kept_;
    const std::uint32_t* rows_;
    const FbxSkinTarget* skin_;
    // Applied to the points (and its normal matrix to the normals) before
    // anything else: null, the world matrix of a new node that cannot hold
    // it, or the inverse of a file node's world matrix that the import put
    // into the points.
    const FbxMatrix* pointMatrix_;
    double normalMatrix_[3][3] = {};
    const std::int32_t* indexedNormals_;
    const std::int32_t* indexedUVs_;
    const Float3* vertexNormals_;
    const Byte3* vertexNormalBytes_;
    const Float2* vertexUVs_;
};

aiVector3D PartWriter::faceNormal(std::uint32_t f) const
{
    double p[3][3];
    for (std::uint32_t k = 0; k < 3; ++k)
        placedPosition(core_.cornerVertex.items[3 * f + k], p[k]);
    const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0))
        return aiVector3D(0, 0, 1);
    return aiVector3D(float(n[0] / length), float(n[1] / length), float(n[2] / length));
}

// The point written for mesh vertex v (see FbxMeshWriter.h).
aiVector3D PartWriter::positionOf(std::uint32_t v) const
{
    double current[3];
    placedPosition(v, current);
    const std::uint32_t row = rows_ != nullptr ? rows_[v] : kNone;
    if (skin_ == nullptr || row == kNone || row >= kept_->rowCount() || kept_->weightStart.count == 0 ||
        kept_->firstWeight(row) == kept_->endWeight(row))
        return aiVector3D(float(current[0]), float(current[1]), float(current[2]));

    // The import's blend: the first eight weights, scaled up to 1 when they
    // sum to less.
    const std::uint32_t first = kept_->firstWeight(row);
    const std::uint32_t end = std::min(kept_->endWeight(row), first + 8);
    double sum = 0.0;
    for (std::uint32_t k = first; k < end; ++k)
        sum += kept_->weights.items[k].weight;
    if (!(sum > 0.0))
        return aiVector3D(float(current[0]), float(current[1]), float(current[2]));
    const double scale = sum < 1.0 ? 1.0 / sum : 1.0;
    auto blend = [&](const PooledArray<FbxMatrix>& matrices, const double p[3]) {
        aiVector3t<double> out(0, 0, 0);
        const aiVector3t<double> in(p[0], p[1], p[2]);
        for (std::uint32_t k = first; k < end; ++k) {
            const FbxSkinWeight& w = kept_->weights.items[k];
            const aiVector3t<double> moved = skin_->found.items[w.bone] ? matrices.items[w.bone] * in : in;
            out += moved * (double(w.weight) * scale);
        }
        return out;
    };
    const Double3& bindPoint = kept_->points.items[row];
    const double bind[3] = {bindPoint[0], bindPoint[1], bindPoint[2]};
    const aiVector3t<double> shown = blend(skin_->shown, bind);
    const double size = std::max({1.0, std::fabs(current[0]), std::fabs(current[1]), std::fabs(current[2])});
    const bool inPlace = std::fabs(shown.x - current[0]) <= 1e-4 * size &&
                         std::fabs(shown.y - current[1]) <= 1e-4 * size &&
                         std::fabs(shown.z - current[2]) <= 1e-4 * size;
    if (inPlace && skin_->bindIsTreePose)
        return aiVector3D(float(bind[0]), float(bind[1]), float(bind[2]));
    const aiVector3t<double> out = inPlace ? blend(skin_->written, bind) : blend(skin_->moved, current);
    return aiVector3D(float(out.x), float(out.y), float(out.z));
}

// One bone per bone of '#AFM' found in the tree that weighs a written
// vertex, with the file's weights of each vertex's imported vertex.
bool PartWriter::addBones(aiMesh& out, const PooledArray<CornerKey>& vertices) const
{
    if (skin_ == nullptr || kept_->weightStart.count == 0)
        return true;
    const std::uint32_t boneCount = kept_->bones.count;
    PooledArray<std::uint32_t> weightCount;
    if (!weightCount.resizeFill(boneCount, 0u))
        return false;
    auto forEachWeight = [&](auto&& fn) {
        for (std::uint32_t i = 0; i < vertices.count; ++i) {
            const std::uint32_t row = rows_[vertices.items[i].vertex];
            if (row == kNone || row >= kept_->rowCount())
                continue;
            for (std::uint32_t k = kept_->firstWeight(row); k < kept_->endWeight(row); ++k) {
                const FbxSkinWeight& w = kept_->weights.items[k];
                if (w.bone < boneCount && skin_->found.items[w.bone])
                    fn(i, w);
            }
        }
    };
    forEachWeight([&](std::uint32_t, const FbxSkinWeight& w) { ++weightCount.items[w.bone]; });
    std::uint32_t used = 0;
    for (std::uint32_t b = 0; b < boneCount; ++b)
        used += weightCount.items[b] != 0 ? 1u : 0u;
    if (used == 0)
        return true;
    out.mBones = new aiBone*[used];
    PooledArray<aiBone*> boneOf;
    if (!boneOf.resizeFill(boneCount, nullptr))
        return false;
    for (std::uint32_t b = 0; b < boneCount; ++b) {
        if (weightCount.items[b] == 0)
            continue;
        aiBone* bone = new aiBone();
        bone->mName = aiString(kept_->bones.items[b].name.c_str());
        const FbxMatrix& offset = skin_->offset.items[b];
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c)
                bone->mOffsetMatrix[r][c] = float(offset[r][c]);
        bone->mWeights = new aiVertexWeight[weightCount.items[b]];
        out.mBones[out.mNumBones++] = bone;
        boneOf.items[b] = bone;
    }
    forEachWeight([&](std::uint32_t i, const FbxSkinWeight& w) {
        aiBone* bone = boneOf.items[w.bone];
        bone->mWeights[bone->mNumWeights++] = aiVertexWeight(i, w.weight);
    });
    return true;
}

aiMesh* PartWriter::write(const std::uint32_t* faces, std::uint32_t faceCount, std::uint32_t material,
                          const RefString& name)
{
    // Distinct corner keys, and the written vertex of every corner.
    PooledArray<CornerKey> keys;
    if (!keys.resizeFill(3 * faceCount, CornerKey{0, 0, 0}))
        return nullptr;
    for (std::uint32_t i = 0; i < faceCount; ++i)
        for (std::uint32_t k = 0; k < 3; ++k)
            keys.items[3 * i + k] = keyOf(3 * faces[i] + k);
    PooledArray<CornerKey> vertices;
    if (!vertices.copyFrom(keys))
        return nullptr;
    std::sort(vertices.items, vertices.items + vertices.count);
    vertices.truncate(std::uint32_t(std::unique(vertices.items, vertices.items + vertices.count) - vertices.items));

    aiMesh* out = new aiMesh();
    out->mName = aiString(name.c_str());
    out->mMaterialIndex = material;
    out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    out->mNumVertices = vertices.count;
    out->mVertices = new aiVector3D[vertices.count];
    const bool normals = indexedNormals_ != nullptr || vertexNormals_ != nullptr || vertexNormalBytes_ != nullptr;
    const bool uvs = indexedUVs_ != nullptr || vertexUVs_ != nullptr;
    if (normals)
        out->mNormals = new aiVector3D[vertices.count];
    if (uvs) {
        out->mTextureCoords[0] = new aiVector3D[vertices.count];
        out->mNumUVComponents[0] = 2;
    }
    for (std::uint32_t i = 0; i < vertices.count; ++i) {
        const CornerKey& key = vertices.items[i];
        out->mVertices[i] = positionOf(key.vertex);
        if (uvs)
            out->mTextureCoords[0][i] = key.uv != kNone ? uvOf(key) : aiVector3D(0, 0, 0);
    }
    out->mNumFaces = faceCount;
    out->mFaces = new aiFace[faceCount];
    for (std::uint32_t i = 0; i < faceCount; ++i) {
        aiFace& face = out->mFaces[i];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerKey& key = keys.items[3 * i + k];
            const std::uint32_t at =
                std::uint32_t(std::lower_bound(vertices.items, vertices.items + vertices.count, key) - vertices.items);
            face.mIndices[k] = at;
            // A corner without a normal of its own takes its face's.
            if (normals)
                out->mNormals[at] = key.normal != kNone ? normalOf(key) : faceNormal(faces[i]);
        }
    }
    if (rows_ != nullptr && !addBones(*out, vertices)) {
        delete out;
        return nullptr;
    }
    return out;
}

// The diffuse texture of a new material: the model material's image, named
// from the written file's folder (textureNameFrom).
void nameTexture(aiMaterial& target, const Material& material, const std::string& outputDirectory)
{
    const ImageData* image = material.diffuseMap;
    if (material.notFound != 0 || image == nullptr || image->path.empty())
        return;
    const RefString name = textureNameFrom(image->path, RefString(outputDirectory.c_str()));
    const aiString file(std::string(name.c_str(), name.length()));
    target.AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(0));
}

// A file names its textures as it likes, often relative to itself, and the
// import looks for them beside the file (ignoring case, or by the bare file
// name). The written file may go elsewhere: a texture the import found that
// the file's name does not find from there is named anew from the written
// file's folder. An embedded texture ("*N") and one found nowhere keep the
// file's name.
void nameFoundTexture(aiMaterial& target, const Material& material, const std::string& outputDirectory)
{
    namespace fs = std::filesystem;
    const ImageData* image = material.diffuseMap;
    if (image == nullptr || image->path.empty() || !plat::fileExists(image->path.c_str()))
        return;
    aiString named;
    if (target.Get(AI_MATKEY_TEXTURE_DIFFUSE(0), named) != AI_SUCCESS || named.length == 0 || named.data[0] == '*')
        return;
    std::error_code error;
    const fs::path texture(std::string(image->path.c_str(), image->path.length()));
    std::string given(named.C_Str());
    std::replace(given.begin(), given.end(), '\\', '/');
    if (fs::equivalent(fs::path(outputDirectory) / given, texture, error) && !error)
        return;
    nameTexture(target, material, outputDirectory);
}

}  // namespace

// ---------------------------------------------------------------------------

FbxMaterialTable::FbxMaterialTable(const aiScene& scene) : existing_(scene.mNumMaterials) {}

FbxMaterialTable::~FbxMaterialTable()
{
    for (aiMaterial* m : added_)
        delete m;
}

std::uint32_t FbxMaterialTable::indexFor(const SceneNode* faceSetNode, const Material* material,
                                         const RefString& nodeName, const Material* shownWithout)
{
    const FbxMaterialLink* link = fbxMaterialLinkOf(faceSetNode);
    if (link != nullptr && link->materialIndex < existing_) {
        if (material != nullptr && (!reused_.pushBack(link->materialIndex) || !reusedFor_.pushBack(material)))
            return kNoMaterial;
        return link->materialIndex;
    }
    if (material != nullptr) {
        for (std::uint32_t i = 0; i < addedFor_.count; ++i)
            if (addedFor_.items[i] == material)
                return existing_ + i;
    }
    // A face set without a material gets a material of its own.
    aiMaterial* made = phongMaterial(material, nodeName, shownWithout);
    if (!added_.pushBack(made)) {
        delete made;
        return kNoMaterial;
    }
    if (!addedFor_.pushBack(material))
        return kNoMaterial;
    return existing_ + added_.count - 1;
}

bool FbxMaterialTable::installInto(aiScene& scene, const std::string& outputDirectory)
{
    for (std::uint32_t i = 0; i < reused_.count && i < reusedFor_.count; ++i)
        if (reused_.items[i] < scene.mNumMaterials) {
            nameFoundTexture(*scene.mMaterials[reused_.items[i]], *reusedFor_.items[i], outputDirectory);
            keepAsRead(*scene.mMaterials[reused_.items[i]], *reusedFor_.items[i]);
        }
    for (std::uint32_t i = 0; i < added_.count && i < addedFor_.count; ++i)
        if (addedFor_.items[i] != nullptr)
            nameTexture(*added_.items[i], *addedFor_.items[i], outputDirectory);
    if (added_.count == 0)
        return true;
    aiMaterial** all = new aiMaterial*[existing_ + added_.count];
    for (std::uint32_t i = 0; i < existing_; ++i)
        all[i] = scene.mMaterials[i];
    for (std::uint32_t i = 0; i < added_.count; ++i)
        all[existing_ + i] = added_.items[i];
    delete[] scene.mMaterials;
    scene.mMaterials = all;
    scene.mNumMaterials = existing_ + added_.count;
    added_.truncate(0);
    addedFor_.truncate(0);
    return true;
}

bool FbxSkinTarget::prepare(const FbxUndeformedPoints& kept, const FbxSceneNodes& tree, std::uint32_t nodeIndex)
{
    const std::uint32_t n = kept.bones.count;
    if (n == 0 || nodeIndex >= tree.nodes.count || tree.poseWorld.count != tree.nodes.count)
        return false;
    if (!shown.resizeFill(n, FbxMatrix()) || !written.resizeFill(n, FbxMatrix()) || !moved.resizeFill(n, FbxMatrix()) ||
        !offset.resizeFill(n, FbxMatrix()) || !found.resizeFill(n, 0))
        return false;
    FbxMatrix meshTree = tree.world.items[nodeIndex];
    FbxMatrix meshShown = tree.poseWorld.items[nodeIndex];
    FbxMatrix meshTreeInverse = meshTree, meshShownInverse = meshShown;
    meshTreeInverse.Inverse();
    meshShownInverse.Inverse();
    bool any = false;
    bindIsTreePose = true;
    for (std::uint32_t b = 0; b < n; ++b) {
        const std::int32_t node = tree.find(kept.bones.items[b].name.c_str());
        if (node < 0)
            continue;
        found.items[b] = 1;
        any = true;
        const FbxMatrix bind = fromColumnMajor(kept.bones.items[b].offset);
        shown.items[b] = meshShownInverse * tree.poseWorld.items[node] * bind;
        written.items[b] = meshTreeInverse * tree.world.items[node] * bind;
        FbxMatrix shownInverse = shown.items[b];
        shownInverse.Inverse();
        moved.items[b] = written.items[b] * shownInverse;
        offset.items[b] = tree.world.items[node];
        offset.items[b].Inverse();
        offset.items[b] = offset.items[b] * meshTree;
        const FbxMatrix identity;
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c)
                if (std::fabs(written.items[b][r][c] - identity[r][c]) > 1e-5)
                    bindIsTreePose = false;
    }
    return any;
}

bool writeFbxMeshes(SceneNode& node, const ExportSelection& selection, const RefString& name,
                    FbxMaterialTable& materials, const FbxSkinTarget* skin, const FbxMatrix* pointMatrix,
                    PooledArray<aiMesh*>& out)
{
    MeshBase* mesh = node.tag == node_tags::MeshGroup ? static_cast<MeshGroupNode&>(node).mesh
                     : node.meshRef() != nullptr      ? node.meshRef()->mesh
                                                      : nullptr;
    if (mesh == nullptr)
        return true;
    MeshCore& core = mesh->topology();
    PooledArray<Part> parts;
    FaceBuckets buckets;
    if (!collectParts(node, *mesh, selection, parts) || !buckets.fill(*mesh, core))
        return false;

    FbxUndeformedPoints* kept = skin != nullptr ? findUndeformedPoints(core) : nullptr;
    AttributeHandle rows;
    const bool skinned = kept != nullptr && core.vertexChannels.findChannel(rows, tags::ImportIndex);
    PartWriter writer(*mesh, skinned ? kept : nullptr, skinned ? rows.get<std::uint32_t>() : nullptr,
                      skinned ? skin : nullptr, pointMatrix);
    const std::uint32_t sets = buckets.start.count - 2;
    const Material* shownWithout = node.scene != nullptr ? node.scene->defaultMaterial : nullptr;
    for (const Part& part : parts) {
        const std::uint32_t first = part.faceSet < 0 ? 0 : buckets.start.items[part.faceSet];
        const std::uint32_t end =
            part.faceSet < 0 ? buckets.start.items[sets + 1] : buckets.start.items[part.faceSet + 1];
        if (first == end)
            continue;
        const RefString& partName = part.node != nullptr && !part.node->name.empty() ? part.node->name : name;
        const std::uint32_t material = materials.indexFor(part.node, part.material, partName, shownWithout);
        if (material == FbxMaterialTable::kNoMaterial)
            return false;
        aiMesh* written = writer.write(buckets.faces.items + first, end - first, material, name);
        if (written == nullptr)
            return false;
        if (!out.pushBack(written)) {
            delete written;
            return false;
        }
    }
    return true;
}
