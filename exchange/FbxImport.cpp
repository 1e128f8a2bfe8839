// The scene walk of an import: reading the file through Assimp, listing its
// nodes, placing the mesh nodes, the merge rule, and building the model
// group. Meshes, materials and skins are converted in the files named in
// FbxImportState.h.
#include "exchange/FbxImport.h"

#include "exchange/FbxContext.h"
#include "exchange/FbxImportState.h"
#include "formats/WideText.h"
#include "formats/obj/ObjPaths.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Transform.h"
#include "platform/ChildProcess.h"
#include "runtime/AsyncFileReader.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Steps: Assimp's structure check (a scene that fails it is refused, so the
// conversion can trust indexes and counts) and the bone-to-node links.
// Nothing that changes the geometry: polygons are fanned here, normals are
// the file's, transforms stay on the nodes.
constexpr unsigned kReadSteps = aiProcess_ValidateDataStructure | aiProcess_PopulateArmatureData;

// The whole file in memory; false when it cannot be read.
bool readWholeFile(const char16_t* path, PooledArray<std::uint8_t>& bytes)
{
    AsyncFileReader file(path);
    if (file.atEnd())
        return !file.failed();
    const std::int64_t size = file.fileSize();
    if (size < 0 || std::uint64_t(size) > 0xFFFFFFF0u)
        return false;
    if (!bytes.reserve(std::uint32_t(size) + 1u))
        return false;
    while (!file.atEnd()) {
        if (bytes.count == bytes.capacity && !bytes.reserve(bytes.count + (1u << 20)))
            return false;
        const std::uint32_t room = bytes.capacity - bytes.count;
        bytes.count += file.getBytes(bytes.items + bytes.count, room);
    }
    return !file.failed();
}

bool contains(const std::uint8_t* bytes, std::uint32_t count, const char* text)
{
    const std::size_t n = std::strlen(text);
    for (std::uint32_t i = 0; i + n <= count; ++i)
        if (std::memcmp(bytes + i, text, n) == 0)
            return true;
    return false;
}

// Which of the three formats the bytes hold, told by their first bytes:
// binary FBX by its magic, ASCII FBX by its header section, COLLADA by its
// root element, 3DS by its main chunk id. Assimp picks its reader by the
// extension it is given and would not look further, so a file whose
// extension lies is read by what it holds. Null when none fits.
const char* exchangeFormatOf(const PooledArray<std::uint8_t>& bytes)
{
    const std::uint32_t head = bytes.count < 4096 ? bytes.count : 4096;
    if (head >= 18 && std::memcmp(bytes.items, "Kaydara FBX Binary", 18) == 0)
        return "fbx";
    if (contains(bytes.items, head, "FBXHeaderExtension"))
        return "fbx";
    if (contains(bytes.items, head, "<COLLADA"))
        return "dae";
    if (head >= 6 && bytes.items[0] == 0x4D && bytes.items[1] == 0x4D)
        return "3ds";
    return nullptr;
}

void configure(Assimp::Importer& importer)
{
    // Pivot helper nodes ("$AssimpFbx$") folded into their node's matrix;
    // no stand-in meshes for skeleton-only files; DAE nodes named by their
    // names rather than their ids.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
}

// ---- the trial read ---------------------------------------------------------
//
// Assimp may loop for ever, exhaust memory or crash on a damaged file. A
// child process reads the file first, bounded in time and memory; only a
// file it read to the end is read again here. Assimp's reading is
// deterministic, so the second read ends as the first did.

// Time and memory the trial may take: far beyond what a sound file needs
// (Assimp reads tens of MB a second, into a few dozen times the file's size).
constexpr double kTrialBaseSeconds = 5.0;
constexpr double kTrialSecondsPerMB = 1.0;
constexpr std::uint64_t kTrialBaseBytes = std::uint64_t(1) << 30;
constexpr std::uint64_t kTrialBytesPerFileByte = 64;

struct TrialRead {
    const std::uint8_t* bytes;
    std::uint32_t count;
    const char* hint;
};

// In the child: '+' when Assimp read the file, '-' and its reason when not.
int trialRead(void* arg, int output)
{
    const TrialRead& job = *static_cast<const TrialRead*>(arg);
    Assimp::Importer importer;
    configure(importer);
    if (importer.ReadFileFromMemory(job.bytes, job.count, kReadSteps, job.hint) != nullptr)
        return plat::writeToParent(output, "+", 1) ? 0 : 1;
    const char* reason = importer.GetErrorString();
    return plat::writeToParent(output, "-", 1) && plat::writeToParent(output, reason, std::strlen(reason)) ? 0 : 1;
}

bool receiveVerdict(void* context, const void* bytes, std::size_t count)
{
    RefString& verdict = *static_cast<RefString*>(context);
    // Only the start of a long reason is kept.
    const std::size_t room = verdict.length() < 4096 ? 4096 - verdict.length() : 0;
    return verdict.append(static_cast<const char*>(bytes), std::uint32_t(count < room ? count : room));
}

// Empty when the file may be read here, else the reason it may not.
RefString tryReading(const PooledArray<std::uint8_t>& bytes, const char* hint)
{
    TrialRead job{bytes.items, bytes.count, hint};
    const double megabytes = double(bytes.count) / (1024.0 * 1024.0);
    const plat::ChildLimits limits{kTrialBaseSeconds + kTrialSecondsPerMB * megabytes,
                                   kTrialBaseBytes + kTrialBytesPerFileByte * std::uint64_t(bytes.count)};
    RefString verdict;
    char text[160];
    switch (plat::runInChild(trialRead, &job, limits, receiveVerdict, &verdict)) {
    case plat::ChildOutcome::Finished:
        if (verdict.length() != 0 && verdict.c_str()[0] == '+')
            return RefString();
        if (verdict.length() > 1)
            return RefString(verdict.c_str() + 1, verdict.length() - 1);
        return RefString("the reader gave no answer");
    case plat::ChildOutcome::TimedOut:
        std::snprintf(text, sizeof text, "reading was stopped after %u seconds; the file may be damaged",
                      unsigned(limits.seconds));
        return RefString(text);
    case plat::ChildOutcome::OutOfMemory:
        std::snprintf(text, sizeof text, "reading was stopped at %u MB of memory; the file may be damaged",
                      unsigned(limits.residentBytes >> 20));
        return RefString(text);
    case plat::ChildOutcome::Failed: return RefString("the reader stopped unexpectedly; the file may be damaged");
    case plat::ChildOutcome::CannotStart:
        // No process to spare: the file is read here without the bounds.
        return RefString();
    }
    return RefString();
}

// Assimp's reason as the argument of message 27 (UTF-8 when it is, else
// its bytes).
void reportReaderError(MessageReporter& reporter, const char* text)
{
    const WideRefString wide = utf8ToWide(text);
    if (wide.length() != 0)
        reporter.reportWideText(kFbxReaderError, 0, 0, wide.c_str());
    else
        reporter.reportText(kFbxReaderError, 0, 0, text);
}

// A node that holds meshes stands for one mesh of the file.
bool isMeshNode(const aiNode* node) { return node->mNumMeshes != 0; }

std::uint32_t polygonCount(const aiScene* scene, const aiNode* node)
{
    std::uint64_t count = 0;
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
        count += scene->mMeshes[node->mMeshes[i]]->mNumFaces;
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(count);
}

}  // namespace

// ---------------------------------------------------------------------------

bool sameNodeTransform(const FbxNodeTransform& a, const FbxNodeTransform& b)
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (a.world[r][c] != b.world[r][c])
                return false;
    return true;
}

namespace {

bool finiteMatrix(const FbxMatrix& m)
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (!std::isfinite(m[r][c]))
                return false;
    return true;
}

}  // namespace

void decomposeNodeTransform(FbxNodeTransform& t)
{
    for (int k = 0; k < 3; ++k) {
        t.translation[k] = 0.0f;
        t.scale[k] = 1.0f;
        t.axis[k] = k == 0 ? 1.0f : 0.0f;
    }
    t.angle = 0.0f;
    if (!finiteMatrix(t.world)) {
        t.placement = FbxPlacement::NotFinite;
        return;
    }
    if (isIdentityMatrix(t.world)) {
        t.placement = FbxPlacement::None;
        return;
    }
    if (!splitsIntoParts(t.world)) {
        t.placement = FbxPlacement::Whole;
        return;
    }
    t.placement = FbxPlacement::Parts;
    aiVector3t<double> scale, position;
    aiQuaterniont<double> q;
    t.world.Decompose(scale, q, position);
    for (int k = 0; k < 3; ++k) {
        t.translation[k] = float(position[k]);
        t.scale[k] = float(scale[k]);
    }
    // A rotation too small to name an axis stays none.
    const float sum = std::fabs(float(q.x)) + std::fabs(float(q.y)) + std::fabs(float(q.z));
    if (sum > 1e-5f) {
        const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        t.axis[0] = float(q.x / length);
        t.axis[1] = float(q.y / length);
        t.axis[2] = float(q.z / length);
        const double w = q.w / std::sqrt(q.w * q.w + length * length);
        t.angle = float(2.0 * std::acos(w < -1.0 ? -1.0 : (w > 1.0 ? 1.0 : w)));
    }
}

RefString fbxFileBaseName(const char* utf8Path)
{
    const char* name = utf8Path;
    for (const char* p = utf8Path; *p != 0; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* dot = std::strchr(name, '.');
    return dot != nullptr ? RefString(name, std::uint32_t(dot - name)) : RefString(name);
}

// ---------------------------------------------------------------------------

FbxImportState::FbxImportState(MessageSink* sink, ProgressRecord* progressRecord, const FbxImportOptions& opts,
                               Precision meshPrecision)
    : progress(progressRecord), reporter(sink, kFbxImportMessageCount), options(opts), precision(meshPrecision)
{}

FbxImportState::~FbxImportState() = default;

GroupNode* FbxImportState::importScene(const char16_t* path, const char* hint)
{
    const RefString utf8Path = wideToUtf8(path);
    PooledArray<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes)) {
        reporter.reportWideText(kFbxCannotOpen, 0, 0, path);
        return nullptr;
    }
    directory = directoryOf(path);
    utf8Directory = wideToUtf8(directory);

    ProgressReporter steps(progress);
    steps.beginTask(fourCharTag("IFFS"), "Reading FBX file");
    steps.setTaskFormat("%s: %u of %u done");
    steps.setMaximum(1);

    format = exchangeFormatOf(bytes);
    if (format == nullptr)
        format = hint;
    const RefString refused = tryReading(bytes, format);
    if (!refused.empty()) {
        reporter.reportWideText(kFbxCannotOpen, 0, 0, path);
        reportReaderError(reporter, refused.c_str());
        return nullptr;
    }
    Assimp::Importer importer;
    configure(importer);
    const aiScene* read = importer.ReadFileFromMemory(bytes.items, bytes.count, kReadSteps, format);
    bytes.clear();
    if (read == nullptr) {
        reporter.reportWideText(kFbxCannotOpen, 0, 0, path);
        reportReaderError(reporter, importer.GetErrorString());
        return nullptr;
    }
    FbxContext* context = new (std::nothrow) FbxContext(importer.GetOrphanedScene());
    if (context == nullptr)
        return nullptr;
    scene = context->scene;
    steps.setValue(1);

    GroupNode* group = new GroupNode();
    if (group == nullptr) {
        delete context;
        return nullptr;
    }
    group->ownedObject = context;
    modelName = fbxFileBaseName(utf8Path.c_str());
    group->name = modelName;

    if (!listNodes()) {
        delete group;
        return nullptr;
    }
    if (!collectBones()) {
        delete group;
        return nullptr;
    }
    severalMeshes = meshNodes.count >= 2 && !isMeshNode(tree.nodes.items[0]);
    if (!collectTransforms()) {
        delete group;
        return nullptr;
    }
    merge = decideMerge();
    if (!convertMeshes(group)) {
        delete group;
        return nullptr;
    }
    return group;
}

bool FbxImportState::listNodes()
{
    if (!tree.list(*scene))
        return false;
    for (std::uint32_t i = 0; i < tree.nodes.count; ++i)
        if (isMeshNode(tree.nodes.items[i]) && !meshNodes.pushBack(i))
            return false;
    return transforms.resizeFill(tree.nodes.count, FbxNodeTransform());
}

bool FbxImportState::collectTransforms()
{
    for (std::uint32_t i = 0; i < tree.nodes.count; ++i) {
        if (!isMeshNode(tree.nodes.items[i]))
            continue;
        transforms.items[i].world = tree.world.items[i];
        decomposeNodeTransform(transforms.items[i]);
    }
    return true;
}

bool FbxImportState::decideMerge() const
{
    if (!options.mergeIntoSingleMesh || !severalMeshes || bones.count != 0)
        return false;
    const FbxNodeTransform& first = transforms.items[meshNodes.items[0]];
    for (std::uint32_t k = 1; k < meshNodes.count; ++k)
        if (!sameNodeTransform(first, transforms.items[meshNodes.items[k]]))
            return false;
    return true;
}

bool FbxImportState::convertMeshes(GroupNode* group)
{
    std::uint32_t i = 0;
    while (i < tree.nodes.count) {
        const aiNode* node = tree.nodes.items[i];
        if (!isMeshNode(node)) {
            ++i;
            continue;
        }
        const std::uint32_t polygons = polygonCount(scene, node);
        if (polygons < 1) {
            // Neither the node nor anything below it is read.
            reporter.report(kFbxNoPolygons, 0);
            i = tree.subtreeEnd.items[i];
            continue;
        }
        if (transforms.items[i].placement == FbxPlacement::NotFinite) {
            // Every point of the node's meshes would lie nowhere: the
            // meshes are left out like faces with such corners.
            reporter.report(kFbxInvalidCoordinates, 0);
            ++i;
            continue;
        }
        MeshNode* target = sharedMeshNode;
        if (!merge || target == nullptr) {
            MeshBase* mesh = createMesh(precision);
            if (mesh == nullptr)
                return false;
            target = new MeshNode(mesh);
            NodePayload::release(mesh);  // the node holds the only share now (or nobody)
            if (target == nullptr)
                return false;
            SceneNode::addChild(group, target);
            if (merge) {
                sharedMeshNode = target;
                target->name = modelName;
                mesh->name = modelName;
            }
        }
        ++meshIndex;
        if (materialsNode == nullptr && !createMaterialsGroup(group))
            return false;
        if (!convertMaterials(node))
            return false;
        if (!convertMesh(target, i, polygons))
            return false;
        ++i;
    }
    // Merged meshes are sorted once, when all of them are in (a file of
    // many small instances would otherwise sort its whole mesh per node).
    if (sharedMeshNode != nullptr)
        sharedMeshNode->binding.mesh->sortFacesByFaceSet();
    return true;
}

Transform* FbxImportState::modelTransform(std::uint32_t nodeIndex) const
{
    const FbxNodeTransform& t = transforms.items[nodeIndex];
    if (t.placement != FbxPlacement::Parts)
        return nullptr;
    Transform* transform = new Transform();
    if (transform == nullptr)
        return nullptr;
    transform->name = RefString("model transform");
    if (!transform->setTranslation(t.translation[0], t.translation[1], t.translation[2]) ||
        !transform->setScale(t.scale[0], t.scale[1], t.scale[2]) ||
        !transform->setRotation(t.axis[0], t.axis[1], t.axis[2], t.angle)) {
        NodePayload::release(transform);
        return nullptr;
    }
    return transform;
}

// ---------------------------------------------------------------------------

GroupNode* importFbxFile(const char16_t* path, const char* hint, Precision precision, const FbxImportOptions& options,
                         MessageSink* sink, ProgressRecord* progress)
{
    if (precision != Precision::Single && precision != Precision::Double)
        return nullptr;
    FbxImportState state(sink, progress, options, precision);
    return state.importScene(path, hint);
}
