// The PLY importer: its registry descriptor, the entry readPlyFile and the
// building of the model from the reader's vertex and triangle lists.
//
// The model is a group named after the file (extension included) holding
// one mesh node; the mesh has the file's vertices in file order and one face
// per triangle of the fanned face lists. Each list is given back as soon as
// the mesh holds its items.
#include "formats/ply/PlyReader.h"

#include "formats/BuiltinFormats.h"
#include "formats/ImportSteps.h"
#include "formats/ReaderInput.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "runtime/AsyncFileReader.h"

namespace {

constexpr ProgressStepTag kStepMeshVertices = makeTag("IPMV");
constexpr ProgressStepTag kStepMeshFaces = makeTag("IPMF");
constexpr const char* kRecordFormat = "%s: %u of %u done";
static_assert(PlyReader::kTriangleStoreLimit == MeshCore::kFaceLimit);

template <typename Real>
struct PrecisionOf;
template <>
struct PrecisionOf<float> {
    static PooledArray<std::array<float, 3>>& vertices(PlyReader& r) { return r.verticesF; }
};
template <>
struct PrecisionOf<double> {
    static PooledArray<std::array<double, 3>>& vertices(PlyReader& r) { return r.verticesD; }
};

template <typename Real>
bool addMeshVertices(PlyReader& r, MeshCoreT<Real>& core, std::uint32_t declared)
{
    auto& list = PrecisionOf<Real>::vertices(r);
    r.progress.beginTask(kStepMeshVertices, "Adding mesh vertices");
    r.progress.setTaskFormat(kRecordFormat);
    r.progress.setMaximum(declared);
    // Sized from what was read, never from the header's claim.
    (void)core.reserveVertices(list.count);
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const std::uint32_t v = core.addVertex();
        if (v == kNoIndex) return false;
        const auto& p = list.items[i];
        core.positions.items[v] = Triple<Real>{{p[0], p[1], p[2]}};
        if ((core.vertexCount & 0xFFFF) == 0) r.progress.setValue(core.vertexCount);
    }
    list.clear();
    return true;
}

// False when the mesh's face limit or memory stopped it (reported).
bool addMeshFaces(PlyReader& r, MeshCore& core, std::uint32_t declared)
{
    r.progress.beginTask(kStepMeshFaces, "Adding mesh faces");
    r.progress.setTaskFormat(kRecordFormat);
    r.progress.setMaximum(declared);
    auto& list = r.triangles;
    (void)core.reserveFaces(list.count);
    const CornerLinkScope scope(core);
    const DeferredLinkScope deferred(core);
    // The body readers checked every index against the vertices read and
    // every triangle for repeated corners.
    static_assert(sizeof(list.items[0]) == 3 * sizeof(std::uint32_t));
    const auto* indices = reinterpret_cast<const std::uint32_t*>(list.items);
    constexpr std::uint32_t kBatch = 0x4000;
    for (std::uint32_t first = 0; first < list.count; first += kBatch) {
        const std::uint32_t n = list.count - first < kBatch ? list.count - first : kBatch;
        if (core.addTriangles(indices + 3 * std::size_t(first), n) != n) {
            r.reporter.report(kPlyOutOfMemory, 0);
            list.clear();
            return false;
        }
        r.progress.setValue(core.faceCount);
    }
    list.clear();
    core.flags &= ~MeshCore::DerivedMask;
    // The list keeps at most the mesh's face limit; the rest were counted.
    if (r.trianglesMade > MeshCore::kFaceLimit) {
        r.reporter.reportNumbers(kPlyTooManyFaces, 0, std::int32_t(MeshCore::kFaceLimit),
                                 r.trianglesMade > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(r.trianglesMade));
        return false;
    }
    return true;
}

}  // namespace

template <typename Real>
SceneNode* PlyReader::buildModel(const char16_t* path)
{
    progress.setGroupText(kImportGroupText);
    GroupNode* group = newModelGroup(path);
    MeshBase* mesh = createMesh(precisionOf<Real>);
    MeshNode* node = mesh != nullptr ? new MeshNode(mesh) : nullptr;
    if (mesh != nullptr) NodePayload::release(mesh);  // the node holds it now
    if (group == nullptr || node == nullptr) {
        delete group;
        delete node;
        reporter.report(kPlyOutOfMemory, 0);
        return nullptr;
    }
    SceneNode::addChild(group, node);

    auto& core = static_cast<Mesh<Real>*>(mesh)->core;
    const std::uint32_t declaredVertices =
        vertexElement >= 0 ? std::uint32_t(elements.items[vertexElement].count) : 0;
    if (!addMeshVertices<Real>(*this, core, declaredVertices)) {
        reporter.report(kPlyOutOfMemory, 0);
        PrecisionOf<Real>::vertices(*this).clear();
        triangles.clear();
        return group;
    }
    if (faceElement >= 0 && elements.items[faceElement].count != 0)
        (void)addMeshFaces(*this, core, std::uint32_t(elements.items[faceElement].count));
    return group;
}

template SceneNode* PlyReader::buildModel<float>(const char16_t* path);
template SceneNode* PlyReader::buildModel<double>(const char16_t* path);

namespace {

template <typename Real>
SceneNode* readWithPrecision(const char16_t* path, MessageSink* sink, ProgressRecord* progress)
{
    AsyncFileReader file(path);
    ReaderInput in(file);
    PlyReader reader(sink, progress);
    if (!reader.readHeader(in, path)) return nullptr;
    (void)reader.readBody<Real>(in);
    return reader.buildModel<Real>(path);
}

class PlyImporter final : public Importer {
public:
    const char* extension() const override { return "ply"; }
    std::uint16_t messageCount() const override { return kPlyMessageCount; }
    const char* message(std::uint16_t index) const override { return plyMessageText(index); }
    SceneNode* importModel(const char16_t* path, Precision precision, MessageSink* sink) override
    {
        return readPlyFile(path, precision, sink, progress);
    }
};

}  // namespace

SceneNode* readPlyFile(const char16_t* path, Precision precision, MessageSink* sink, ProgressRecord* progress)
{
    return readInPrecision(precision, [&]<typename Real>() { return readWithPrecision<Real>(path, sink, progress); });
}

Importer* importerPly()
{
    static PlyImporter importer;
    return &importer;
}
