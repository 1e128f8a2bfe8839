// The STL importer: file detection, welding and mesh building.
#include "formats/stl/StlReader.h"

#include "formats/BuiltinFormats.h"
#include "formats/ImportSteps.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "runtime/AsyncFileReader.h"
#include "runtime/FourCharTag.h"

#include <type_traits>

namespace {

// Entries 12 and 15 were free in the table; they now carry the reports of
// truncated binary files and of facets with coordinates that are not numbers.
const char* const kStlMessages[StlMessageCount] = {
    "cannot open input file: %1",
    "no facets detected",
    "invalid STL file",
    "multiple solids are not supported and have been merged",
    "invalid line",
    "facet statement is expected",
    "invalid normal",
    "outer loop statement is expected",
    "vertex statement is expected",
    "invalid vertex",
    "endloop statement is expected",
    "endfacet statement is expected",
    "the file ends after %1 facets",
    "endsolid token with a wrong name",
    "the number of faces exceeded %1 (%2 found)",
    "facet with coordinates that are not finite numbers, ignored",
    "trying to read the file as a binary STL file",
    "face has identical vertex coordinates, ignored",
};

constexpr std::uint32_t kProgressAnalysis = 65536;
// The abort request is read more often than progress is written: a facet
// costs up to three lookups in the octree.
constexpr std::uint32_t kAbortAnalysis = 4096;
constexpr std::uint32_t kProgressVertices = 65536;
constexpr std::uint32_t kProgressFaces = 4096;
constexpr std::uint32_t kHeaderBytes = 80;

const std::uint8_t kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};

char lowerAscii(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); }
bool isLeadingBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decides between ascii and binary from the first header bytes. head holds
// `used` bytes (at least 5); more are read one at a time as the test needs
// them, never past the 80-byte header. True when, after an optional UTF-8
// byte-order mark and blanks or line ends, "solid" follows in any letter
// case: the input then stands right after it. Line ends passed over are
// counted, so that ascii line numbers stay those of the file.
bool looksLikeAscii(ReaderInput& in, std::uint8_t* head, std::uint32_t& used)
{
    std::uint32_t k = 0;
    if (head[0] == kUtf8Bom[0] && head[1] == kUtf8Bom[1] && head[2] == kUtf8Bom[2])
        k = 3;
    for (;;) {
        while (used < k + 5 && used < kHeaderBytes) {
            if (readBytes(in, head + used, 1) != 1)
                return false;
            ++used;
        }
        if (used < k + 5)
            return false;
        if (!isLeadingBlank(head[k]))
            break;
        if (head[k] == '\n' || (head[k] == '\r' && head[k + 1] != '\n'))
            ++in.lineCount;
        ++k;
    }
    static const char kSolid[] = "solid";
    for (std::uint32_t i = 0; i < 5; ++i) {
        if (lowerAscii(head[k + i]) != kSolid[i])
            return false;
    }
    return true;
}

class StlImporter final : public Importer {
public:
    const char* extension() const override { return "stl"; }
    std::uint16_t messageCount() const override { return StlMessageCount; }
    const char* message(std::uint16_t index) const override { return stlMessageText(index); }
    SceneNode* importModel(const char16_t* path, Precision precision, MessageSink* sink) override
    {
        return importStlFile(path, precision, sink, progress);
    }
};

}  // namespace

const char* stlMessageText(std::uint16_t index) { return index < StlMessageCount ? kStlMessages[index] : ""; }

Importer* importerStl()
{
    static StlImporter importer;
    return &importer;
}

SceneNode* importStlFile(const char16_t* path, Precision precision, MessageSink* sink, ProgressRecord* progress)
{
    StlReader reader(sink, progress);
    SceneNode* model =
        readInPrecision(precision, [&]<typename Real>() { return reader.readStlFile<Real>(path, false); });
    // What follows the read (adding the model to the scene) no longer
    // answers an abort request.
    reader.progress.setAbortable(false);
    return model;
}

StlReader::StlReader(MessageSink* sink, ProgressRecord* record) : reporter(sink, StlMessageCount), progress(record) {}

StlReader::~StlReader()
{
    // A group is still here only when the import failed after making it.
    delete group;
}

template <typename Real>
SceneNode* StlReader::readStlFile(const char16_t* path, bool forceBinary)
{
    bool readAsAscii = false;
    {
        AsyncFileReader file(path);
        if (!hasInput(file, path, reporter, StlCannotOpen))
            return nullptr;
        ReaderInput in(file);
        std::uint8_t head[kHeaderBytes];
        std::uint32_t used = readBytes(in, head, 5);
        if (used < 5) {
            report(StlInvalidFile, 0);
            return nullptr;
        }
        progress.setGroupText(kImportGroupText);
        if (!forceBinary && looksLikeAscii(in, head, used)) {
            readAsAscii = true;
            (void)readAscii(in);
        } else {
            const std::uint32_t rest = kHeaderBytes - used;
            if (readBytes(in, head + used, rest) != rest || !readBinary(in)) {
                if (!failed)
                    report(StlInvalidFile, 0);
                return nullptr;
            }
        }
    }  // the file is closed here, before a second attempt opens it again
    if (failed)
        return nullptr;

    if (facetCount == 0) {
        report(StlNoFacets, 0);
        if (!readAsAscii)
            return nullptr;
        report(StlTryBinary, 0);
        return readStlFile<Real>(path, true);
    }
    if (facetCount > MeshCore::kFaceLimit) {
        reporter.reportNumbers(StlTooManyFaces, 0, std::int32_t(MeshCore::kFaceLimit),
                               std::int32_t(facetCount > 0x7FFFFFFFu ? 0x7FFFFFFFu : facetCount), 3);
        return nullptr;
    }

    group = newModelGroup(path);
    if (group == nullptr)
        return nullptr;
    if (!analyzeFacets() || !buildMesh<Real>())
        return nullptr;  // the destructor deletes the group
    GroupNode* model = group;
    group = nullptr;
    return model;
}

bool StlReader::analyzeFacets()
{
    const std::uint32_t n = facets.count;
    beginStep("ISC1", "Analyzing facets", "%s: %u of %u done", n);

    float boxMin[3], boxMax[3];
    for (int a = 0; a < 3; ++a) {
        boxMin[a] = boxMinSentinel()[a];
        boxMax[a] = boxMaxSentinel()[a];
    }
    for (std::uint32_t walked = 0; walked < n; ++walked) {
        if (walked % kProgressAnalysis == 0)
            progress.setValue(walked);
        if (walked % kAbortAnalysis == 0 && abortNow())
            return false;
        const StlFacet& facet = facets.items[n - 1 - walked];
        for (const auto& corner : facet.corner) {
            for (int a = 0; a < 3; ++a) {
                if (corner[a] < boxMin[a])
                    boxMin[a] = corner[a];
                if (corner[a] > boxMax[a])
                    boxMax[a] = corner[a];
            }
        }
    }
    octree.setRootBox(boxMin, boxMax);

    // Vertex indices are handed out in order of first appearance when the
    // facets are taken from the last one back to the first; the triangles
    // still come out in file order.
    progress.restartTask(fourCharTag("ISC2"));
    if (!triangles.resizeFill(n, StlTriangle{{0, 0, 0}}) || !octree.positions.reserve(0, n / 2 + 1024)) {
        failed = true;
        return false;
    }
    for (std::uint32_t done = 0; done < n; ++done) {
        if (done % kProgressAnalysis == 0)
            progress.setValue(done);
        if (done % kAbortAnalysis == 0 && abortNow())
            return false;
        const std::uint32_t f = n - 1 - done;
        StlTriangle& triangle = triangles.items[f];
        for (int k = 0; k < 3; ++k) {
            triangle.v[k] = octree.insert(facets.items[f].corner[k]);
            if (triangle.v[k] == kNoOctreeIndex) {
                failed = true;
                return false;
            }
        }
    }
    facets.clear();
    return true;
}

template <typename Real>
bool StlReader::buildMesh()
{
    auto* mesh = static_cast<Mesh<Real>*>(createMesh(precisionOf<Real>));
    if (mesh == nullptr) {
        failed = true;
        return false;
    }
    mesh->name = solidName;
    MeshNode* node = new MeshNode(mesh);
    NodePayload::release(mesh);  // the node holds its own share now
    if (node == nullptr) {
        failed = true;
        return false;
    }
    node->name = solidName;
    SceneNode::addChild(group, node);

    const std::uint32_t vertexCount = octree.positions.count;
    beginStep("ISMV", "Adding mesh vertices", "%s: %u of %u done", vertexCount);
    if (!mesh->core.reserveVertices(vertexCount)) {
        failed = true;
        return false;
    }
    for (std::uint32_t first = 0; first < vertexCount; first += kProgressVertices) {
        progress.setValue(first);
        if (abortNow())
            return false;
        const std::uint32_t batch = vertexCount - first < kProgressVertices ? vertexCount - first : kProgressVertices;
        if (mesh->addVertices(octree.positions.items[first].v, batch, sizeof(Float3)) != batch) {
            failed = true;
            return false;
        }
    }
    octree.clear();
    octree.positions.clear();

    const std::uint32_t n = triangles.count;
    beginStep("ISMF", "Adding mesh faces", "%s: %u of %u done", n);
    // Facets with two corners at one position have no area and no edges the
    // corner table could hold: they are left out (their corners stay).
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const StlTriangle t = triangles.items[i];
        if (t.v[0] == t.v[1] || t.v[1] == t.v[2] || t.v[0] == t.v[2]) {
            report(StlDegenerateFacet, 0);
            continue;
        }
        triangles.items[kept++] = t;
    }
    if (!mesh->core.reserveFaces(kept)) {
        failed = true;
        return false;
    }
    // One linking scope for all batches: its index outlives each of them.
    const CornerLinkScope scope(mesh->core);
    const DeferredLinkScope deferred(mesh->core);
    for (std::uint32_t first = 0; first < kept; first += kProgressFaces) {
        progress.setValue(first);
        if (abortNow())
            return false;
        const std::uint32_t batch = kept - first < kProgressFaces ? kept - first : kProgressFaces;
        if (mesh->addTriangles(triangles.items[first].v, batch) != batch) {
            failed = true;
            return false;
        }
    }
    triangles.clear();
    return true;
}

template SceneNode* StlReader::readStlFile<float>(const char16_t*, bool);
template SceneNode* StlReader::readStlFile<double>(const char16_t*, bool);
template bool StlReader::buildMesh<float>();
template bool StlReader::buildMesh<double>();
