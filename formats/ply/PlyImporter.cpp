// The PLY importer: its registry descriptor, the entry readPlyFile and the
// model the body reads into.
//
// The model is a group named after the file (extension included) holding
// one mesh node; the mesh has the file's vertices in file order and one face
// per triangle of the fanned face lists. The body writes both straight into
// the mesh; the faces are linked once it is read.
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

}  // namespace

template <typename Real>
PooledArray<Triple<Real>>& PlyReader::positions()
{
    return static_cast<MeshCoreT<Real>*>(core)->positions;
}

template PooledArray<Triple<float>>& PlyReader::positions<float>();
template PooledArray<Triple<double>>& PlyReader::positions<double>();

template <typename Real>
bool PlyReader::beginModel(const char16_t* path)
{
    progress.setGroupText(kImportGroupText);
    GroupNode* group = newModelGroup(path);
    MeshBase* mesh = createMesh(precisionOf<Real>);
    MeshNode* node = mesh != nullptr ? new MeshNode(mesh) : nullptr;
    if (mesh != nullptr)
        NodePayload::release(mesh);  // the node holds it now
    if (group == nullptr || node == nullptr || !batch_.reserve(3 * kBatchTriangles)) {
        delete group;
        delete node;
        noteOutOfMemory(0);
        return false;
    }
    SceneNode::addChild(group, node);
    model = group;
    core = &static_cast<Mesh<Real>*>(mesh)->core;
    // Faces are appended unlinked as the body reads them and linked in one
    // pass at the end (finishModel).
    core->beginLinkScope();
    core->beginDeferredLinks();
    linksOpen_ = 1;
    return true;
}

template bool PlyReader::beginModel<float>(const char16_t* path);
template bool PlyReader::beginModel<double>(const char16_t* path);

template <typename Real>
bool PlyReader::adoptVertices()
{
    auto& mesh = *static_cast<MeshCoreT<Real>*>(core);
    if (mesh.positions.count == mesh.vertexCount)
        return true;
    if (mesh.adoptWrittenPositions())
        return true;
    noteOutOfMemory(bodyLine);
    return false;
}

template bool PlyReader::adoptVertices<float>();
template bool PlyReader::adoptVertices<double>();

bool PlyReader::flushTriangles()
{
    const std::uint32_t n = batch_.count / 3;
    batch_.count = 0;
    // The body checked every index against the vertices read (all of them
    // vertices of the mesh by now) and every triangle for repeated corners.
    if (n != 0 && core->addTriangles(batch_.items, n) != n) {
        noteOutOfMemory(bodyLine);
        return false;
    }
    return true;
}

void PlyReader::closeLinks()
{
    if (!linksOpen_)
        return;
    linksOpen_ = 0;
    core->endDeferredLinks();
    core->endLinkScope();
}

template <typename Real>
SceneNode* PlyReader::finishModel()
{
    auto& mesh = *static_cast<MeshCoreT<Real>*>(core);
    progress.beginTask(kStepMeshVertices, "Adding mesh vertices");
    progress.setTaskFormat(kRecordFormat);
    progress.setMaximum(vertexElement >= 0 ? std::uint32_t(elements.items[vertexElement].count) : 0);
    const bool vertices = adoptVertices<Real>();
    progress.setValue(mesh.vertexCount);
    const bool faces = vertices && flushTriangles();
    const std::uint32_t declaredFaces = faceElement >= 0 ? std::uint32_t(elements.items[faceElement].count) : 0;
    if (declaredFaces != 0) {
        progress.beginTask(kStepMeshFaces, "Adding mesh faces");
        progress.setTaskFormat(kRecordFormat);
        progress.setMaximum(declaredFaces);
    }
    closeLinks();
    mesh.flags &= ~MeshCore::DerivedMask;
    if (declaredFaces != 0)
        progress.setValue(mesh.faceCount);
    if (faces && trianglesMade > MeshCore::kFaceLimit) {
        // Only the mesh's face limit was kept; the rest were counted.
        reporter.reportNumbers(kPlyTooManyFaces, 0, std::int32_t(MeshCore::kFaceLimit),
                               trianglesMade > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(trianglesMade));
    }
    GroupNode* group = model;
    model = nullptr;
    core = nullptr;
    return group;
}

template SceneNode* PlyReader::finishModel<float>();
template SceneNode* PlyReader::finishModel<double>();

namespace {

template <typename Real>
SceneNode* readWithPrecision(const char16_t* path, MessageSink* sink, ProgressRecord* progress)
{
    AsyncFileReader file(path);
    ReaderInput in(file);
    PlyReader reader(sink, progress);
    if (!reader.readHeader(in, path) || !reader.beginModel<Real>(path))
        return nullptr;
    (void)reader.readBody<Real>(in);
    return reader.finishModel<Real>();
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
