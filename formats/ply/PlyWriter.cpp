// The PLY writer.
//
// Two passes over the exported meshes put all vertices of all meshes before
// all faces, because the header needs both totals first and the faces need
// every mesh's vertex base: a PlyMeshWriter per mesh node first marks the
// faces it exports and numbers the vertices they use (prepare), then writes
// its vertices, and in the second pass its faces.
//
//   ply
//   format binary_little_endian 1.0        (or ascii 1.0)
//   element vertex V
//   property float x   (y, z; "double" for double-precision meshes)
//   property float nx  (ny, nz; only with saveNormals)
//   element face F
//   property list uchar int vertex_indices (int16 / uint16 by the options)
//   end_header
//
// Header lines end with CR LF, as every text line this program writes.
#include "formats/ply/PlyWriter.h"

#include "formats/BuiltinFormats.h"
#include "formats/ExportSelection.h"
#include "formats/Registry.h"
#include "formats/WorldPlacement.h"
#include "model/DuplicateRingIndex.h"
#include "model/FaceOrder.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "model/Transform.h"
#include "runtime/AsyncFileWriter.h"
#include "runtime/KeyTable.h"
#include "runtime/ProgressRecord.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr ProgressStepTag kStepAnalyze = makeTag("EPAF");
constexpr ProgressStepTag kStepVertices = makeTag("EPWV");
constexpr const char* kRecordFormat = "%s: %u of %u done";

const char* const kMessages[kPlyExportMessageCount] = {
    "cannot create output file: %1",
    "error writing output file: %1",
};

enum IndexType : std::uint8_t { kIndexInt32 = 0, kIndexInt16 = 1, kIndexUint16 = 2 };

// The record of one export.
struct PlyFileWriter {
    PlyExportOptions options;
    ExportSelection selection;
    ProgressReporter progress;
    AsyncFileWriter* file = nullptr;
    std::uint8_t indexType = kIndexInt32;
    bool doublePositions = false;  // any exported mesh is double precision
    bool normals = false;          // options.saveNormals
};

// Collects small binary and text pieces and hands them to the stream in
// runs, so that a vertex costs one copy rather than a call per value.
class OutputRun {
public:
    explicit OutputRun(AsyncFileWriter& file) : file_(file) {}
    ~OutputRun() { flush(); }
    OutputRun(const OutputRun&) = delete;
    OutputRun& operator=(const OutputRun&) = delete;

    void put(const void* bytes, std::uint32_t n)
    {
        if (used_ + n > sizeof buffer_)
            flush();
        std::memcpy(buffer_ + used_, bytes, n);
        used_ += n;
    }
    void flush()
    {
        if (used_ != 0)
            file_.putBytes(buffer_, used_);
        used_ = 0;
    }

private:
    AsyncFileWriter& file_;
    std::uint32_t used_ = 0;
    unsigned char buffer_[64 * 1024];
};

template <typename T>
void putLittleEndian(OutputRun& out, T value)
{
    static_assert(sizeof(T) <= 8);
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
    out.put(bytes, sizeof(T));
}

// Positions by the affine part of the world matrix.
void placePoint(const WorldPlacement& placement, const double in[3], double out[3])
{
    const double* m = placement.m;
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

// One exported mesh node.
class PlyMeshWriter {
    QV_POOLED_OBJECT(PlyMeshWriter)
public:
    PlyMeshWriter(PlyFileWriter& fileWriter, MeshNode& node)
        : w_(fileWriter), node_(node), mesh_(*node.binding.mesh), core_(mesh_.topology()), placement_(node)
    {}

    // Marks the faces to write and numbers their vertices. False when
    // memory ran out.
    bool prepare() { return countFaces() && (!w_.normals || collectNormals()) && numberVertices(); }
    void writeVertices(OutputRun& out);
    void writeFaces(OutputRun& out);

    std::uint32_t vertexBase = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t vertexCount = 0;

private:
    bool countFaces();
    void markFaceRange(std::uint32_t first, std::uint32_t count);
    void markFaceSet(std::uint32_t set);
    void markFace(std::uint32_t f);
    bool collectNormals();
    bool numberVertices();
    std::uint32_t sharedCopy(std::uint32_t v, std::uint32_t& steps) const;
    std::uint64_t copyKey(const DuplicateRingIndex& rings, std::uint32_t v) const;
    std::uint32_t sharedCopyByKey(const DuplicateRingIndex& rings, KeyTable& first, std::uint32_t v) const;

    PlyFileWriter& w_;
    MeshNode& node_;
    MeshBase& mesh_;
    MeshCore& core_;
    WorldPlacement placement_;
    PooledBitArray usedVertices_;
    PooledBitArray writtenFaces_;
    PooledArray<std::int32_t> vertexNumbers_;  // -1: not written
    PooledArray<std::uint32_t> listed_;        // vertices to write, in order
    PooledArray<Float3> normals_;              // object-space, per mesh vertex
};

void PlyMeshWriter::markFace(std::uint32_t f)
{
    if (!core_.isFaceLive(f) || writtenFaces_.test(f))
        return;
    writtenFaces_.set(f);
    for (std::uint32_t k = 0; k < 3; ++k)
        usedVertices_.set(core_.cornerVertex.items[3 * f + k]);
    ++faceCount;
    if ((faceCount & 4095) == 0)
        w_.progress.setValue(faceCount);
}

void PlyMeshWriter::markFaceRange(std::uint32_t first, std::uint32_t count)
{
    for (std::uint32_t f = first; f < first + count && f < core_.faceSlotCount; ++f)
        markFace(f);
}

void PlyMeshWriter::markFaceSet(std::uint32_t set)
{
    const std::uint32_t first = mesh_.faceSetFirstFace(set);
    if (first != kNoIndex && mesh_.faceSetsSorted()) {
        markFaceRange(first, mesh_.faceSetFaceCount(set));
        return;
    }
    // Not sorted: find the set's faces one by one.
    for (std::uint32_t f = 0; f < core_.faceSlotCount; ++f) {
        std::uint32_t s = kNoIndex;
        if (mesh_.getFaceSet(f, s) && s == set)
            markFace(f);
    }
}

bool PlyMeshWriter::countFaces()
{
    w_.progress.beginTask(kStepAnalyze, "Analyzing faces");
    w_.progress.setTaskFormat(kRecordFormat);
    w_.progress.setMaximum(core_.faceCount);
    if (!usedVertices_.assign(core_.vertexCount, false) || !writtenFaces_.assign(core_.faceSlotCount, false))
        return false;
    if (!mesh_.hasFaceSets()) {
        if (selectionKeeps(w_.selection, node_))
            markFaceRange(0, core_.faceSlotCount);
        return true;
    }
    forEachSelectedFaceSet(w_.selection, node_, mesh_,
                           [this](MeshFaceSetNode&, std::uint32_t set) { markFaceSet(set); });
    return true;
}

// Object-space normal of every vertex: the vertex normals when the mesh has
// them, else the normal at the vertex's first corner, else the area-weighted
// normal of the faces around it.
bool PlyMeshWriter::collectNormals()
{
    const std::uint32_t n = core_.vertexCount;
    if (!normals_.resizeFill(n, Float3{{0, 0, 0}}))
        return false;
    if (core_.vertexNormals.isBound()) {
        const Float3* src = core_.vertexNormals.get<Float3>();
        for (std::uint32_t v = 0; v < n; ++v)
            normals_.items[v] = src[v];
        return true;
    }
    if (core_.vertexNormalBytes.isBound()) {
        const Byte3* src = core_.vertexNormalBytes.get<Byte3>();
        for (std::uint32_t v = 0; v < n; ++v)
            for (int k = 0; k < 3; ++k)
                normals_.items[v][k] = float(src[v][k]) / 127.0f;
        return true;
    }
    if (core_.normals != nullptr && core_.normals->index.isBound()) {
        const std::int32_t* index = core_.normals->index.get<std::int32_t>();
        for (std::uint32_t v = 0; v < n; ++v) {
            const CornerId c = core_.firstCorner(v);
            if (c.isNone())
                continue;
            const std::int32_t i = index[c.packed()];
            if (i >= 0 && std::uint32_t(i) < core_.normals->values.count)
                normals_.items[v] = core_.normals->values.items[i];
        }
        return true;
    }
    for (std::uint32_t f = 0; f < core_.faceSlotCount; ++f) {
        if (!core_.isFaceLive(f))
            continue;
        const std::uint32_t* t = &core_.cornerVertex.items[3 * f];
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            (void)mesh_.getPositionD(t[k], p[k]);
        const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                normals_.items[t[k]][j] += float(c[j]);
    }
    return true;
}

// The smallest used member of v's '#Dup' ring that may stand for v (same
// normal when normals are written), or v itself. `steps` counts the ring
// members passed.
std::uint32_t PlyMeshWriter::sharedCopy(std::uint32_t v, std::uint32_t& steps) const
{
    if (!core_.duplicateRing.isBound())
        return v;
    const std::uint32_t* ring = core_.duplicateRing.get<std::uint32_t>();
    const std::uint32_t n = core_.vertexCount;
    std::uint32_t best = v;
    std::uint32_t guard = n;
    for (std::uint32_t x = ring[v]; x != v && x < n && guard-- != 0; x = ring[x]) {
        ++steps;
        if (x >= best || !usedVertices_.test(x) || core_.vertexCorner.items[x] == kNoIndex)
            continue;
        if (w_.normals && std::memcmp(&normals_.items[x], &normals_.items[v], sizeof(Float3)) != 0)
            continue;
        best = x;
    }
    return best;
}

// Vertices that may stand for each other (one ring class, and one normal
// when normals are written) share a key; the first of them, the smallest,
// stands for the rest.
std::uint64_t PlyMeshWriter::copyKey(const DuplicateRingIndex& rings, std::uint32_t v) const
{
    std::uint64_t key = KeyTable::mix(rings.classOf(v));
    if (w_.normals) {
        std::uint32_t bits[3];
        std::memcpy(bits, &normals_.items[v], sizeof bits);
        for (std::uint32_t b : bits)
            key = KeyTable::mix(key ^ b);
    }
    return key == KeyTable::kNoKey ? 0 : key;
}

// sharedCopy from the table of ring classes: the first vertex filed under
// v's key, when it is truly a copy with v's normal (a hash collision is
// walked instead), else v, which is filed.
std::uint32_t PlyMeshWriter::sharedCopyByKey(const DuplicateRingIndex& rings, KeyTable& first, std::uint32_t v) const
{
    bool inserted = false;
    const std::uint32_t* m = first.findOrInsert(copyKey(rings, v), v, inserted);
    if (m != nullptr && inserted)
        return v;
    if (m != nullptr && rings.isCopyOf(*m, v) &&
        (!w_.normals || std::memcmp(&normals_.items[*m], &normals_.items[v], sizeof(Float3)) == 0))
        return *m;
    std::uint32_t steps = 0;
    return sharedCopy(v, steps);
}

bool PlyMeshWriter::numberVertices()
{
    const std::uint32_t n = core_.vertexCount;
    if (!vertexNumbers_.resizeFill(n, -1) || !listed_.reserve(0, n))
        return false;
    // Long rings (thousands of copies at one position) are not walked for
    // every member: after the first long walk, copies are found by key.
    DuplicateRingIndex rings;
    KeyTable firstOfKey;
    bool keyed = false;
    std::int32_t next = 0;
    for (std::uint32_t v = 0; v < n; ++v) {
        if (core_.vertexCorner.items[v] == kNoIndex || !usedVertices_.test(v))
            continue;
        std::uint32_t steps = 0;
        const std::uint32_t m = keyed ? sharedCopyByKey(rings, firstOfKey, v) : sharedCopy(v, steps);
        if (m != v) {
            vertexNumbers_.items[v] = vertexNumbers_.items[m];
        } else {
            vertexNumbers_.items[v] = next++;
            if (!listed_.pushBack(v))
                return false;
        }
        if (steps > MeshCore::kRingWalkBudget && rings.buildClasses(core_)) {
            // File the vertices numbered so far, each key's first one first.
            keyed = true;
            for (std::uint32_t j = 0; j <= v && keyed; ++j) {
                bool inserted = false;
                if (vertexNumbers_.items[j] >= 0 && firstOfKey.findOrInsert(copyKey(rings, j), j, inserted) == nullptr)
                    keyed = false;
            }
        }
    }
    vertexCount = listed_.count;
    return true;
}

void PlyMeshWriter::writeVertices(OutputRun& out)
{
    w_.progress.beginTask(kStepVertices, "Writing vertices");
    w_.progress.setTaskFormat(kRecordFormat);
    w_.progress.setMaximum(vertexCount);
    const bool binary = w_.options.binary != 0;
    for (std::uint32_t i = 0; i < listed_.count; ++i) {
        const std::uint32_t v = listed_.items[i];
        double p[3];
        (void)mesh_.getPositionD(v, p);
        if (!placement_.identity) {
            double q[3];
            placePoint(placement_, p, q);
            std::memcpy(p, q, sizeof p);
        }
        float nrm[3] = {0, 0, 0};
        if (w_.normals)
            placement_.direction(normals_.items[v].v, nrm);
        if (binary) {
            for (double c : p) {
                if (w_.doublePositions)
                    putLittleEndian(out, c);
                else
                    putLittleEndian(out, float(c));
            }
            if (w_.normals)
                for (float c : nrm)
                    putLittleEndian(out, c);
        } else {
            // Numbers as "%.7g" gives them in the "C" locale (never with the
            // process locale's decimal comma); double positions as the
            // shortest text that reads back as the same double.
            char text[160];
            char* at = text;
            char* const textEnd = text + sizeof text;
            for (int k = 0; k < 3; ++k) {
                if (k != 0)
                    *at++ = ' ';
                at = w_.doublePositions
                         ? std::to_chars(at, textEnd, p[k]).ptr
                         : std::to_chars(at, textEnd, double(float(p[k])), std::chars_format::general, 7).ptr;
            }
            if (w_.normals)
                for (float c : nrm) {
                    *at++ = ' ';
                    at = std::to_chars(at, textEnd, double(c), std::chars_format::general, 7).ptr;
                }
            out.put(text, std::uint32_t(at - text));
            out.put("\r\n", 2);
        }
        if ((i & 4095) == 0)
            w_.progress.setValue(i);
    }
}

void PlyMeshWriter::writeFaces(OutputRun& out)
{
    w_.progress.setMaximum(core_.faceSlotCount);
    const bool binary = w_.options.binary != 0;
    AttributeObjectHandle handle;
    const FaceOrder* order = usableFaceOrder(core_, handle);
    const std::uint32_t positions = order != nullptr ? order->order.count : core_.faceSlotCount;
    for (std::uint32_t p = 0; p < positions; ++p) {
        if ((p & 4095) == 0)
            w_.progress.setValue(p);
        const std::uint32_t f = order != nullptr ? order->order.items[p] : p;
        if (!writtenFaces_.test(f))
            continue;
        std::uint32_t idx[3];
        for (std::uint32_t k = 0; k < 3; ++k)
            idx[k] = vertexBase + std::uint32_t(vertexNumbers_.items[core_.cornerVertex.items[3 * f + k]]);
        if (binary) {
            const unsigned char three = 3;
            out.put(&three, 1);
            for (std::uint32_t i : idx) {
                if (w_.indexType == kIndexInt32)
                    putLittleEndian(out, std::int32_t(i));
                else
                    putLittleEndian(out, std::uint16_t(i));
            }
        } else {
            char text[48];
            const int len = std::snprintf(text, sizeof text, "3 %u %u %u\r\n", idx[0], idx[1], idx[2]);
            out.put(text, std::uint32_t(len));
        }
    }
}

// The exported mesh nodes in walk order.
bool collectMeshWriters(PlyFileWriter& w, SceneNode* root, PooledArray<PlyMeshWriter*>& writers)
{
    return forEachExportedMeshNode(w.selection, root, [&](MeshNode& node) {
        if (node.binding.mesh == nullptr)
            return true;
        auto* writer = new PlyMeshWriter(w, node);
        if (writer == nullptr || !writers.pushBack(writer)) {
            delete writer;
            return false;
        }
        if (node.binding.mesh->isDoublePrecision())
            w.doublePositions = true;
        return true;
    });
}

std::uint8_t chooseIndexType(std::uint8_t wanted, std::uint64_t vertexTotal)
{
    if (wanted == kIndexInt16) {
        if (vertexTotal < 0x8000)
            return kIndexInt16;
        if (vertexTotal < 0x10000)
            return kIndexUint16;
    } else if (wanted == kIndexUint16 && vertexTotal < 0x10000) {
        return kIndexUint16;
    }
    return kIndexInt32;
}

void writePlyHeader(const PlyFileWriter& w, AsyncFileWriter& file, std::uint32_t vertexTotal, std::uint32_t faceTotal)
{
    const char* real = w.doublePositions ? "double " : "float ";
    file.putString("ply\r\n");
    file.putString(w.options.binary ? "format binary_little_endian 1.0\r\n" : "format ascii 1.0\r\n");
    file.putString("element vertex ");
    file.putUnsigned(vertexTotal);
    file.putString("\r\n");
    for (const char* axis : {"x", "y", "z"}) {
        file.putString("property ");
        file.putString(real);
        file.putString(axis);
        file.putString("\r\n");
    }
    if (w.normals) {
        for (const char* axis : {"nx", "ny", "nz"}) {
            file.putString("property float ");
            file.putString(axis);
            file.putString("\r\n");
        }
    }
    file.putString("element face ");
    file.putUnsigned(faceTotal);
    file.putString("\r\n");
    static const char* const kIndexWords[] = {"int32 ", "int16 ", "uint16 "};
    file.putString("property list uchar ");
    file.putString(kIndexWords[w.indexType]);
    file.putString("vertex_indices\r\n");
    file.putString("end_header\r\n");
}

// The walk, the header and the two passes. False when memory ran out or
// the totals do not fit the format's 32-bit counts.
bool writePlyFile(PlyFileWriter& w, SceneNode* root, AsyncFileWriter& file)
{
    PooledArray<PlyMeshWriter*> writers;
    bool ok = collectMeshWriters(w, root, writers);
    std::uint64_t vertexTotal = 0;
    std::uint64_t faceTotal = 0;
    for (std::uint32_t i = 0; ok && i < writers.count; ++i) {
        PlyMeshWriter& m = *writers.items[i];
        ok = m.prepare();
        m.vertexBase = std::uint32_t(vertexTotal);
        vertexTotal += m.vertexCount;
        faceTotal += m.faceCount;
        ok = ok && vertexTotal <= 0x7FFFFFFF && faceTotal <= 0x7FFFFFFF;
    }
    if (ok) {
        w.progress.setGroupFormat("Writing mesh %u of %u to PLY file...");
        w.progress.setGroupCount(writers.count);
        w.progress.setGroupIndex(0);
        w.indexType = chooseIndexType(w.options.vertexIndexType, vertexTotal);
        writePlyHeader(w, file, std::uint32_t(vertexTotal), std::uint32_t(faceTotal));
        OutputRun out(file);
        for (std::uint32_t i = 0; i < writers.count; ++i) {
            w.progress.setGroupIndex(i + 1);
            writers.items[i]->writeVertices(out);
        }
        for (std::uint32_t i = 0; i < writers.count; ++i) {
            w.progress.setGroupIndex(i + 1);
            writers.items[i]->writeFaces(out);
        }
    }
    for (PlyMeshWriter* m : writers)
        delete m;
    return ok;
}

class PlyExporter final : public TableExporter {
public:
    PlyExporter() : TableExporter("ply", kMessages) {}
    bool exportModel(SceneNode* root, const char16_t* path, MessageSink* sink) override;

    PlyExportOptions options;
};

bool PlyExporter::exportModel(SceneNode* root, const char16_t* path, MessageSink* sink)
{
    if (root == nullptr || root->tag != node_tags::Group)
        return false;
    AsyncFileWriter file(path);
    if (file.closed()) {
        if (sink != nullptr)
            sink->reportWideText(kPlyCannotCreate, 0, 0, path);
        return false;
    }
    PlyFileWriter w;
    w.options = options;
    w.selection = exportSelection();
    w.progress = ProgressReporter(progress);
    w.file = &file;
    w.normals = options.saveNormals != 0;
    w.progress.setGroupText("Writing PLY file...");
    root->syncHighlight();
    const bool written = writePlyFile(w, root, file);
    // close() tells whether every byte reached the disk (a full disk or an
    // I/O error shows here); only then does the file take its name. A
    // failure leaves a former file of that name as it was.
    if (!written)
        file.discard();
    const bool closed = written && file.close();
    if (!closed) {
        if (sink != nullptr)
            sink->reportWideText(kPlyWriteFailed, 0, 0, path);
        return false;
    }
    return true;
}

PlyExporter& plyExporter()
{
    static PlyExporter exporter;
    return exporter;
}

}  // namespace

PlyExportOptions& plyExportOptions() { return plyExporter().options; }

Exporter* exporterPly() { return &plyExporter(); }
