// Writing one model as FBX or COLLADA through Assimp.
//
// A model read from an FBX, 3DS or DAE file keeps the file's scene
// (FbxContext): the export writes a copy of that scene in which the meshes
// of the nodes the model's meshes came from are replaced by the model's
// current geometry, so the node tree, its transforms, the skeleton, the
// animation and everything else the program does not model are written as
// they were read. Any other model gets a new scene: one node per mesh node,
// placed by the mesh node's world matrix. The scene kept on the model is
// never changed, so every export starts from the file as it was read.
//
// Like the other writers the export writes what exportSelection() chooses.
// A mesh node left out is not written; in a file's scene its node keeps its
// place in the tree without its meshes. Under a narrower choice than "all"
// the file's meshes that no chosen mesh node rewrites (those the program
// did not read, points or lines) are left out too.
//
// Assimp writes the file into memory; an FBX file is repaired
// (FbxBinaryRepair.h) and the bytes reach the disk through a
// FileReplacement, so a failed export leaves no file behind and an existing
// file keeps its contents.
#include "exchange/FbxExport.h"

#include "exchange/FbxBinaryRepair.h"
#include "exchange/FbxContext.h"
#include "exchange/FbxFormats.h"
#include "exchange/FbxMeshWriter.h"
#include "exchange/FbxSceneNodes.h"
#include "formats/ExportSelection.h"
#include "formats/MessageSink.h"
#include "formats/WideText.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Transform.h"
#include "runtime/FileReplacement.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

#include <assimp/Exporter.hpp>
#include <assimp/cexport.h>
#include <assimp/scene.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

void reportReason(MessageSink* sink, const char* reason)
{
    if (sink == nullptr)
        return;
    const WideRefString wide = utf8ToWide(reason);
    if (wide.length() != 0)
        sink->reportWideText(kFbxWriterError, 0, 0, wide.c_str());
    else
        sink->reportText(kFbxWriterError, 0, 0, reason);
}

// Frees a scene on every path out.
struct SceneOwner {
    aiScene* scene = nullptr;
    ~SceneOwner() { delete scene; }
};

// The name an exported node and its meshes carry.
RefString exportName(const SceneNode& node) { return node.name.empty() ? RefString("meshNode") : node.name; }

FbxMatrix worldMatrixOf(const SceneNode& node)
{
    return node.worldMatrix != nullptr ? fromColumnMajor(node.worldMatrix->m) : FbxMatrix();
}

aiMatrix4x4 toFloat(const FbxMatrix& m)
{
    aiMatrix4x4 out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out[r][c] = float(m[r][c]);
    return out;
}

// Appends child under parent (arrays grow by one).
void appendChild(aiNode* parent, aiNode* child)
{
    aiNode** children = new aiNode*[parent->mNumChildren + 1];
    for (unsigned i = 0; i < parent->mNumChildren; ++i)
        children[i] = parent->mChildren[i];
    children[parent->mNumChildren] = child;
    delete[] parent->mChildren;
    parent->mChildren = children;
    ++parent->mNumChildren;
    child->mParent = parent;
}

// The meshes written for one node of the scene.
struct Written {
    aiNode* node;
    std::uint32_t treeIndex;  // kNone for a node made by the export
    std::uint32_t first;      // in the list of new meshes
    std::uint32_t count;
};

class SceneBuilder {
public:
    SceneBuilder(aiScene& scene, bool reused, const ExportSelection& selection, std::string outputDirectory)
        : scene_(scene),
          reused_(reused),
          selection_(selection),
          narrowed_(selection.visibleOnly || selection.selectedOnly),
          outputDirectory_(std::move(outputDirectory)),
          materials_(scene)
    {}
    ~SceneBuilder()
    {
        for (aiMesh* m : meshes_)
            delete m;
    }

    bool build(GroupNode& model);

private:
    bool writeMeshNode(MeshNode& node);
    bool writeInto(aiNode* target, std::uint32_t treeIndex, SceneNode& node);
    bool writeNew(SceneNode& node);
    bool installMeshes();

    aiScene& scene_;
    bool reused_;
    const ExportSelection& selection_;
    bool narrowed_;                // the selection may leave objects out
    std::string outputDirectory_;  // UTF-8
    FbxMaterialTable materials_;
    FbxSceneNodes tree_;
    PooledArray<aiMesh*> meshes_;
    PooledArray<Written> written_;
};

// Every mesh node the export takes, in the walk of the other writers
// (forEachExportedMeshNode), is written by writeMeshNode.
bool SceneBuilder::build(GroupNode& model)
{
    if (reused_ && (!tree_.list(scene_) || !tree_.computePose(scene_)))
        return false;
    if (!forEachExportedMeshNode(selection_, &model, [&](MeshNode& node) { return writeMeshNode(node); }))
        return false;
    return materials_.installInto(scene_, outputDirectory_) && installMeshes();
}

// A mesh node linked to a node of the reused scene is written into it; a
// merged mesh node whose every child group is linked is written group by
// group (the groups the selection takes); anything else becomes a new node
// under the root.
bool SceneBuilder::writeMeshNode(MeshNode& node)
{
    bool groupsLinked = false;
    if (reused_ && fbxMeshLinkOf(&node) == nullptr) {
        groupsLinked = node.firstChild() != nullptr;
        for (SceneNode* c = node.firstChild(); c != nullptr; c = c->nextSibling())
            if (c->tag != node_tags::MeshGroup || fbxMeshLinkOf(c) == nullptr)
                groupsLinked = false;
    }
    if (groupsLinked) {
        for (SceneNode* c = node.firstChild(); c != nullptr; c = c->nextSibling()) {
            if (!exportTakes(selection_, *c))
                continue;
            const std::uint32_t index = fbxMeshLinkOf(c)->nodeIndex;
            if (index < tree_.nodes.count ? !writeInto(tree_.nodes.items[index], index, *c) : !writeNew(*c))
                return false;
        }
        return true;
    }
    const FbxMeshLink* link = reused_ ? fbxMeshLinkOf(&node) : nullptr;
    if (link != nullptr && link->nodeIndex < tree_.nodes.count)
        return writeInto(tree_.nodes.items[link->nodeIndex], link->nodeIndex, node);
    return writeNew(node);
}

bool SceneBuilder::writeInto(aiNode* target, std::uint32_t treeIndex, SceneNode& node)
{
    FbxSkinTarget skin;
    const MeshBase* mesh =
        node.tag == node_tags::MeshGroup ? static_cast<MeshGroupNode&>(node).mesh : node.meshRef()->mesh;
    FbxUndeformedPoints* kept =
        mesh != nullptr ? findUndeformedPoints(const_cast<MeshBase*>(mesh)->topology()) : nullptr;
    const bool skinned = kept != nullptr && skin.prepare(*kept, tree_, treeIndex);
    // Points that carry the node's world matrix (one with shear) go back
    // into the node's own space.
    const FbxMeshLink* link = fbxMeshLinkOf(&node);
    FbxMatrix toNode = tree_.world.items[treeIndex];
    toNode.Inverse();
    const bool applied = link != nullptr && link->worldApplied;
    const std::uint32_t first = meshes_.count;
    if (!writeFbxMeshes(node, selection_, exportName(node), materials_, skinned ? &skin : nullptr,
                        applied ? &toNode : nullptr, meshes_))
        return false;
    return written_.pushBack(Written{target, treeIndex, first, meshes_.count - first});
}

bool SceneBuilder::writeNew(SceneNode& node)
{
    FbxMatrix placement = worldMatrixOf(node);
    // Under the root of a file's scene the node is placed by the root too
    // (a DAE or 3DS file keeps its axis and unit conversion there).
    const aiMatrix4x4 root = scene_.mRootNode->mTransformation;
    if (reused_ && root != aiMatrix4x4() && root.Determinant() != 0.0f) {
        FbxMatrix rootInverse = toDouble(root);
        rootInverse.Inverse();
        placement = rootInverse * placement;
    }
    // The FBX writer keeps a node's translation, rotation and scale only: a
    // placement with shear goes into the points, under an unmoved node.
    const bool intoPoints = !splitsIntoParts(placement);
    const std::uint32_t first = meshes_.count;
    if (!writeFbxMeshes(node, selection_, exportName(node), materials_, nullptr, intoPoints ? &placement : nullptr,
                        meshes_))
        return false;
    // A node whose every part the selection left out is not written.
    if (narrowed_ && meshes_.count == first)
        return true;
    aiNode* child = new aiNode(exportName(node).c_str());
    child->mTransformation = intoPoints ? aiMatrix4x4() : toFloat(placement);
    appendChild(scene_.mRootNode, child);
    return written_.pushBack(Written{child, kNone, first, meshes_.count - first});
}

// The scene's meshes become those of the nodes not written plus the new
// ones; a mesh only the written nodes used goes. Under a narrower choice
// the nodes not written keep none of the file's meshes.
bool SceneBuilder::installMeshes()
{
    const std::uint32_t old = scene_.mNumMeshes;
    constexpr std::uint8_t kWritten = 1, kEmptied = 2;
    PooledArray<std::uint8_t> rewritten;
    PooledArray<std::uint32_t> keptAs;
    if (!rewritten.resizeFill(tree_.nodes.count, narrowed_ ? kEmptied : 0) || !keptAs.resizeFill(old, kNone))
        return false;
    for (const Written& w : written_)
        if (w.treeIndex != kNone)
            rewritten.items[w.treeIndex] = kWritten;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < tree_.nodes.count; ++i) {
        if (rewritten.items[i])
            continue;
        const aiNode* node = tree_.nodes.items[i];
        for (unsigned k = 0; k < node->mNumMeshes; ++k) {
            const unsigned m = node->mMeshes[k];
            if (m < old && keptAs.items[m] == kNone)
                keptAs.items[m] = 0;
        }
    }
    for (std::uint32_t m = 0; m < old; ++m)
        if (keptAs.items[m] != kNone)
            keptAs.items[m] = kept++;

    aiMesh** all = new aiMesh*[kept + meshes_.count];
    for (std::uint32_t m = 0; m < old; ++m) {
        if (keptAs.items[m] != kNone)
            all[keptAs.items[m]] = scene_.mMeshes[m];
        else
            delete scene_.mMeshes[m];
    }
    for (std::uint32_t i = 0; i < meshes_.count; ++i)
        all[kept + i] = meshes_.items[i];
    delete[] scene_.mMeshes;
    scene_.mMeshes = all;
    scene_.mNumMeshes = kept + meshes_.count;

    for (std::uint32_t i = 0; i < tree_.nodes.count; ++i) {
        aiNode* node = tree_.nodes.items[i];
        if (rewritten.items[i] == kEmptied) {
            delete[] node->mMeshes;
            node->mMeshes = nullptr;
            node->mNumMeshes = 0;
        }
        if (rewritten.items[i])
            continue;
        for (unsigned k = 0; k < node->mNumMeshes; ++k)
            node->mMeshes[k] = node->mMeshes[k] < old ? keptAs.items[node->mMeshes[k]] : 0;
    }
    for (const Written& w : written_) {
        delete[] w.node->mMeshes;
        w.node->mMeshes = w.count != 0 ? new unsigned[w.count] : nullptr;
        w.node->mNumMeshes = w.count;
        for (std::uint32_t k = 0; k < w.count; ++k)
            w.node->mMeshes[k] = kept + w.first + k;
    }
    meshes_.truncate(0);  // the scene owns them now
    return true;
}

aiScene* newScene()
{
    aiScene* scene = new aiScene();
    scene->mName = aiString("Created by Telmira Quorvane");
    scene->mRootNode = new aiNode("RootNode");
    return scene;
}

// Assimp's FBX writer takes the scene's root node for the file's own root
// and leaves its transform out, while a scene read from a DAE or 3DS file
// keeps the file's axis and unit conversion there. A root that moves
// anything becomes the one child of a new, unmoved root, so that every node
// keeps its place in the written file.
void keepRootTransform(aiScene& scene)
{
    if (scene.mRootNode->mTransformation == aiMatrix4x4())
        return;
    aiNode* top = new aiNode("RootNode");
    appendChild(top, scene.mRootNode);
    scene.mRootNode = top;
}

const char* writerId(FbxFileKind kind)
{
    switch (kind) {
    case FbxFileKind::BinaryFbx: return "fbx";
    case FbxFileKind::AsciiFbx: return "fbxa";
    case FbxFileKind::Collada: return "collada";
    }
    return "fbx";
}

// Writes bytes to path; reports and fails when they could not be stored.
bool store(const char16_t* path, const std::uint8_t* bytes, std::size_t count, MessageSink* sink)
{
    FileReplacement file;
    if (!file.open(path)) {
        if (sink != nullptr)
            sink->reportWideText(kFbxCannotCreate, 0, 0, path);
        return false;
    }
    if (plat::writeFile(file.file(), bytes, count) != std::int64_t(count) || !file.commit()) {
        const int error = file.error() != 0 ? file.error() : plat::errorCode();
        file.discard();
        reportReason(sink, plat::errorText(error));
        return false;
    }
    return true;
}

}  // namespace

bool exportFbxModel(SceneNode* root, const char16_t* path, FbxFileKind kind, MessageSink* sink,
                    ProgressRecord* progress)
{
    // The one model under the root.
    GroupNode* models = root != nullptr ? root->asGroup() : nullptr;
    SceneNode* model = models != nullptr ? models->firstChild() : nullptr;
    if (model == nullptr || model->nextSibling() != nullptr || model->tag != node_tags::Group) {
        reportReason(sink, model == nullptr ? "there is no model to write"
                                            : "these formats hold one model: the scene holds several");
        return false;
    }
    FbxContext* context = fbxContextOf(model);
    if (context == nullptr && model->ownedObject != nullptr) {
        reportReason(sink, "the model carries data of another kind");
        return false;
    }

    const ExportSelection selection = exportSelection();
    root->syncHighlight();

    ProgressReporter steps(progress);
    steps.beginTask(fourCharTag("EFBX"), kind == FbxFileKind::Collada ? "Writing DAE file" : "Writing FBX file");
    steps.setTaskFormat("%s: %u of %u done");
    steps.setMaximum(2);

    SceneOwner out;
    const aiExportDataBlob* blob = nullptr;
    Assimp::Exporter exporter;
    // Nothing Assimp throws leaves this block.
    try {
        if (context != nullptr && context->scene != nullptr)
            aiCopyScene(context->scene, &out.scene);
        else
            out.scene = newScene();
        if (out.scene == nullptr || out.scene->mRootNode == nullptr) {
            reportReason(sink, "the model's scene could not be copied");
            return false;
        }
        const RefString utf8Path = wideToUtf8(path);
        const std::string outputDirectory =
            std::filesystem::path(std::string(utf8Path.c_str(), utf8Path.length())).parent_path().string();
        SceneBuilder builder(*out.scene, context != nullptr, selection, outputDirectory);
        if (!builder.build(*static_cast<GroupNode*>(model))) {
            reportReason(sink, "out of memory");
            return false;
        }
        if (kind != FbxFileKind::Collada)
            keepRootTransform(*out.scene);
        steps.setValue(1);
        blob = exporter.ExportToBlob(out.scene, writerId(kind));
    } catch (const std::bad_alloc&) {
        reportReason(sink, "out of memory");
        return false;
    } catch (const std::exception& e) {
        reportReason(sink, e.what());
        return false;
    } catch (...) {
        reportReason(sink, "the writer stopped with an error");
        return false;
    }
    if (blob == nullptr || blob->data == nullptr || blob->size > 0xFFFFFFF0u) {
        reportReason(sink, blob == nullptr ? exporter.GetErrorString() : "the file would be too large");
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(blob->data);
    bool stored = false;
    if (kind == FbxFileKind::BinaryFbx) {
        PooledArray<std::uint8_t> repaired;
        if (!repairBinaryFbx(bytes, std::uint32_t(blob->size), repaired)) {
            reportReason(sink, "the binary FBX writer's output could not be completed");
            return false;
        }
        stored = store(path, repaired.items, repaired.count, sink);
    } else if (kind == FbxFileKind::AsciiFbx) {
        PooledArray<std::uint8_t> repaired;
        if (!repairAsciiFbx(bytes, std::uint32_t(blob->size), repaired)) {
            reportReason(sink, "out of memory");
            return false;
        }
        stored = store(path, repaired.items, repaired.count, sink);
    } else {
        stored = store(path, bytes, blob->size, sink);
    }
    steps.setValue(2);
    return stored;
}
