// The element part of the OBJ mesh writer: which faces a mesh node exports
// (the selection), and the "v", "vn" and "vt" lines with the numbers the
// faces refer to.
//
// Numbering rules (they are what make every face corner name the right
// line):
// - A vertex is written unless it has no face (and unconnected vertices are
//   not wanted) or the selection does not use it.
// - The copies of one position that a prepared mesh keeps linked in its
//   '#Dup' ring share the number of their smallest written member, unless
//   every copy is wanted on its own (duplicateVertexAttribs). Per-vertex
//   normals and texture coordinates share a number among the copies that
//   MeshCore::collectVertexCopies / collectVertexCopiesForUVs join (the
//   walk stops at real seams).
// - Indexed normals and texture coordinates are written in value order,
//   filtered by the selection, and numbered without gaps.
#include "formats/obj/ObjWriterInternal.h"

#include "model/DuplicateRingIndex.h"
#include "model/Mesh.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "model/Transform.h"
#include "runtime/AsyncFileWriter.h"

#include <charconv>
#include <cmath>

namespace {

constexpr const char* kTaskFormat = "%s: %u of %u done";

// "%.7g" of a single-precision value, without the C library's locale.
char* appendFloat(char* p, char* end, float value)
{
    return std::to_chars(p, end, double(value), std::chars_format::general, 7).ptr;
}

// The shortest text that reads back as the same double.
char* appendDouble(char* p, char* end, double value) { return std::to_chars(p, end, value).ptr; }

}  // namespace

ObjMeshWriter::ObjMeshWriter(ObjFileWriter& fileWriter, MeshNode& node)
    : w_(fileWriter), node_(node), mesh_(*node.binding.mesh), core_(mesh_.topology()), placement_(node)
{}

ObjMeshWriter::~ObjMeshWriter() { MeshAttributeRegistry::releaseHandle(faceOrder_); }

ObjMeshWriter* createObjMeshWriter(ObjFileWriter& fileWriter, MeshNode& node)
{
    if (node.binding.mesh == nullptr)
        return nullptr;
    return new ObjMeshWriter(fileWriter, node);
}

void ObjMeshWriter::beginStep(std::uint32_t tag, const char* text, std::uint32_t maximum)
{
    w_.progress.beginTask(tag, text);
    w_.progress.setTaskFormat(kTaskFormat);
    w_.progress.setMaximum(maximum);
    progressCounter_ = 0;
}

void ObjMeshWriter::countProgress()
{
    ++progressCounter_;
    if ((progressCounter_ & 4095) == 0)
        w_.progress.setValue(progressCounter_);
}

// ---- selection -----------------------------------------------------------------

bool ObjMeshWriter::hasVertexNormals() const
{
    return core_.vertexNormals.isBound() || core_.vertexNormalBytes.isBound();
}

bool ObjMeshWriter::texCoordsWanted(Range r) const
{
    if (!w_.options.saveUVs || !(core_.vertexUVs.isBound() || core_.uvs != nullptr))
        return false;
    if (r.set < 0)
        return true;
    const auto& attrs = mesh_.faceSetSourceAttributes;
    return std::uint32_t(r.set) < attrs.count &&
           (std::uint32_t(attrs.items[r.set]) & source_attributes::TextureCoordinates) != 0;
}

bool ObjMeshWriter::normalsReferenced(Range r) const
{
    if (!w_.options.saveNormals || !(hasVertexNormals() || core_.normals != nullptr))
        return false;
    if (!w_.options.saveNormalsIfOrg)
        return true;
    if (r.set < 0)
        return (mesh_.sourceAttributes & source_attributes::Normals) != 0;
    const auto& attrs = mesh_.faceSetSourceAttributes;
    return std::uint32_t(r.set) < attrs.count && (std::uint32_t(attrs.items[r.set]) & source_attributes::Normals) != 0;
}

void ObjMeshWriter::markRange(Range r)
{
    const bool normals = normalsReferenced(r) && core_.normals != nullptr && usedNormals_.bitCount != 0;
    const bool uvs = texCoordsWanted(r) && core_.uvs != nullptr && usedTexCoords_.bitCount != 0;
    const std::int32_t* normalIndex = normals ? core_.normals->index.get<std::int32_t>() : nullptr;
    const std::int32_t* uvIndex = uvs ? core_.uvs->index.get<std::int32_t>() : nullptr;
    const std::uint32_t first = r.set < 0 ? 0 : setStart_.items[r.set];
    const std::uint32_t last = r.set < 0 ? sequence_.count : setStart_.items[r.set + 1];
    for (std::uint32_t p = first; p < last; ++p) {
        const std::uint32_t f = sequence_.items[p];
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t c = 3 * f + k;
            usedVertices_.set(core_.cornerVertex.items[c]);
            if (normalIndex != nullptr && normalIndex[c] >= 0 && std::uint32_t(normalIndex[c]) < usedNormals_.bitCount)
                usedNormals_.set(std::uint32_t(normalIndex[c]));
            if (uvIndex != nullptr && uvIndex[c] >= 0 && std::uint32_t(uvIndex[c]) < usedTexCoords_.bitCount)
                usedTexCoords_.set(std::uint32_t(uvIndex[c]));
        }
        countProgress();
    }
}

bool ObjMeshWriter::analyze()
{
    if (!buildFaceSequence()) {
        outOfMemory = true;
        return false;
    }
    if (w_.options.saveNotConnectedVertices)
        return true;
    if (!w_.selection.visibleOnly && !w_.selection.selectedOnly)
        return true;
    beginStep(makeTag("EOAF"), "Analyzing faces", core_.faceCount);
    bool ok = usedVertices_.assign(core_.vertexCount, false);
    if (ok && core_.normals != nullptr && w_.options.saveNormals)
        ok = usedNormals_.assign(core_.normals->values.count, false);
    if (ok && core_.uvs != nullptr && w_.options.saveUVs)
        ok = usedTexCoords_.assign(core_.uvs->values.count, false);
    if (!ok) {
        outOfMemory = true;
        return false;
    }
    if (!mesh_.hasFaceSets()) {
        if (!selectionKeeps(w_.selection, node_))
            return false;
        markRange(Range{-1});
        return true;
    }
    bool marked = false;
    forEachSelectedFaceSet(w_.selection, node_, mesh_, [&](MeshFaceSetNode&, std::uint32_t set) {
        markRange(Range{std::int32_t(set)});
        marked = true;
    });
    return marked;
}

// ---- elements ------------------------------------------------------------------

bool ObjMeshWriter::vertexSkipped(std::uint32_t v) const
{
    if (!w_.options.saveNotConnectedVertices && core_.vertexCorner.items[v] == kNoIndex)
        return true;
    return usedVertices_.bitCount != 0 && !usedVertices_.test(v);
}

void ObjMeshWriter::position(std::uint32_t v, double out[3]) const
{
    (void)mesh_.getPositionD(v, out);
    if (placement_.identity)
        return;
    const double* m = placement_.m;
    double q[4];
    for (int r = 0; r < 4; ++r)
        q[r] = m[r] * out[0] + m[4 + r] * out[1] + m[8 + r] * out[2] + m[12 + r];
    const double inv = q[3] != 0 ? 1.0 / q[3] : 1.0;
    for (int k = 0; k < 3; ++k)
        out[k] = q[k] * inv;
}

// Classes the rings and gives each class the number of its first written
// member among the vertices up to `last`. False when that cannot be done
// (the rings are then walked as before).
bool ObjMeshWriter::classRings(DuplicateRingIndex& rings, PooledArray<std::int32_t>& ringNumbers,
                               std::uint32_t last) const
{
    const std::uint32_t n = core_.vertexCount;
    if (!rings.buildClasses(core_) || !ringNumbers.resizeFill(0, -1) || !ringNumbers.resizeFill(n, -1))
        return false;
    for (std::uint32_t j = 0; j <= last; ++j) {
        std::int32_t& k = ringNumbers.items[rings.classOf(j)];
        if (k < 0 && !vertexSkipped(j))
            k = vertexNumbers_.items[j];
    }
    return true;
}

bool ObjMeshWriter::writeVertices(AsyncFileWriter& file)
{
    const std::uint32_t n = core_.vertexCount;
    if (!vertexNumbers_.resizeFill(0, -1) || !vertexNumbers_.resizeFill(n, -1))
        return false;
    beginStep(makeTag("EOWV"), "Writing vertices", n);
    verticesWritten = 0;
    const bool join = !w_.options.duplicateVertexAttribs && core_.duplicateRing.isBound();
    const std::uint32_t* ring = join ? core_.duplicateRing.get<std::uint32_t>() : nullptr;
    const bool doubles = mesh_.isDoublePrecision();
    // Long rings (thousands of copies at one position) are not walked for
    // every member: once a walk is long, every ring is classed and each
    // class keeps the number of its first written member.
    DuplicateRingIndex rings;
    PooledArray<std::int32_t> ringNumbers;  // ring class -> number, -1 none yet
    bool classed = false;
    char text[128];
    for (std::uint32_t i = 0; i < n; ++i) {
        countProgress();
        if (vertexSkipped(i))
            continue;
        const bool inRing = ring != nullptr && ring[i] != kNoIndex && ring[i] != i;
        std::uint32_t steps = 0;
        if (inRing && classed) {
            const std::int32_t k = ringNumbers.items[rings.classOf(i)];
            if (k >= 0) {
                vertexNumbers_.items[i] = k;
                continue;
            }
        } else if (inRing) {
            // The smallest written member stands for the ring; it comes
            // before i, so its number is already known.
            std::uint32_t m = i;
            std::uint32_t guard = n;
            for (std::uint32_t x = ring[i]; x != i && x < n && guard-- != 0; x = ring[x], ++steps)
                if (x < m && !vertexSkipped(x))
                    m = x;
            if (m != i && vertexNumbers_.items[m] >= 0) {
                vertexNumbers_.items[i] = vertexNumbers_.items[m];
                if (steps > MeshCore::kRingWalkBudget)
                    classed = classRings(rings, ringNumbers, i);
                continue;
            }
        }
        vertexNumbers_.items[i] = std::int32_t(firstVertexNumber + verticesWritten++);
        if (inRing && classed && ringNumbers.items[rings.classOf(i)] < 0)
            ringNumbers.items[rings.classOf(i)] = vertexNumbers_.items[i];
        if (steps > MeshCore::kRingWalkBudget)
            classed = classRings(rings, ringNumbers, i);
        double p[3];
        position(i, p);
        char* q = text;
        *q++ = 'v';
        for (double c : p) {
            *q++ = ' ';
            q = doubles ? appendDouble(q, text + sizeof text, c) : appendFloat(q, text + sizeof text, float(c));
        }
        *q++ = '\r';
        *q++ = '\n';
        file.putBytes(text, std::size_t(q - text));
    }
    return true;
}

void ObjMeshWriter::vertexNormal(std::uint32_t v, float out[3]) const
{
    if (core_.vertexNormalBytes.isBound()) {
        // Bytes hold the normal times 127; -128 clamps to -1.
        const Byte3& b = core_.vertexNormalBytes.get<Byte3>()[v];
        for (int k = 0; k < 3; ++k) {
            const float x = float(b[k]) * 0.007874016f;
            out[k] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        }
        return;
    }
    const Float3& n = core_.vertexNormals.get<Float3>()[v];
    for (int k = 0; k < 3; ++k)
        out[k] = n[k];
}

void ObjMeshWriter::putNormal(AsyncFileWriter& file, const float n[3]) const
{
    float out[3] = {n[0], n[1], n[2]};
    if (!placement_.identity || !std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]))
        placement_.direction(n, out);
    char text[96];
    char* q = text;
    *q++ = 'v';
    *q++ = 'n';
    for (float c : out) {
        *q++ = ' ';
        q = appendFloat(q, text + sizeof text, c);
    }
    *q++ = '\r';
    *q++ = '\n';
    file.putBytes(text, std::size_t(q - text));
}

// Per-vertex normals (forUVs false) or texture coordinates (true): one line
// per group of joined copies.
bool ObjMeshWriter::numberPerVertex(AsyncFileWriter& file, PooledArray<std::int32_t>& numbers, std::uint32_t first,
                                    std::uint32_t& written, bool forUVs)
{
    const std::uint32_t n = core_.vertexCount;
    if (!numbers.resizeFill(0, -1) || !numbers.resizeFill(n, -1))
        return false;
    const bool join = !w_.options.duplicateVertexAttribs && core_.duplicateRing.isBound();
    const std::uint32_t* ring = join ? core_.duplicateRing.get<std::uint32_t>() : nullptr;
    PooledArray<std::uint32_t> copies;
    char text[96];
    for (std::uint32_t i = 0; i < n; ++i) {
        countProgress();
        if (vertexSkipped(i))
            continue;
        if (ring != nullptr && core_.vertexCorner.items[i] != kNoIndex && ring[i] != kNoIndex && ring[i] != i) {
            if (forUVs)
                core_.collectVertexCopiesForUVs(i, copies);
            else
                core_.collectVertexCopies(i, copies);
            std::uint32_t m = i;
            for (std::uint32_t x : copies)
                if (x < m && x < n && !vertexSkipped(x))
                    m = x;
            if (m != i && numbers.items[m] >= 0) {
                numbers.items[i] = numbers.items[m];
                continue;
            }
        }
        numbers.items[i] = std::int32_t(first + written++);
        if (forUVs) {
            const Float2& uv = core_.vertexUVs.get<Float2>()[i];
            char* q = text;
            *q++ = 'v';
            *q++ = 't';
            for (float c : uv.v) {
                *q++ = ' ';
                q = appendFloat(q, text + sizeof text, c);
            }
            *q++ = '\r';
            *q++ = '\n';
            file.putBytes(text, std::size_t(q - text));
        } else {
            float nrm[3];
            vertexNormal(i, nrm);
            putNormal(file, nrm);
        }
    }
    return true;
}

bool ObjMeshWriter::writeNormals(AsyncFileWriter& file)
{
    normalsWritten = 0;
    if (core_.normals != nullptr) {
        const std::uint32_t count = core_.normals->values.count;
        beginStep(makeTag("EOWN"), "Writing normals", count);
        if (!normalNumbers_.resizeFill(0, -1) || !normalNumbers_.resizeFill(count, -1))
            return false;
        for (std::uint32_t k = 0; k < count; ++k) {
            countProgress();
            if (usedNormals_.bitCount != 0 && !usedNormals_.test(k))
                continue;
            putNormal(file, core_.normals->values.items[k].v);
            normalNumbers_.items[k] = std::int32_t(firstNormalNumber + normalsWritten++);
        }
        return true;
    }
    if (!hasVertexNormals())
        return true;
    beginStep(makeTag("EOWN"), "Writing normals", core_.vertexCount);
    return numberPerVertex(file, normalNumbers_, firstNormalNumber, normalsWritten, false);
}

bool ObjMeshWriter::writeTexCoords(AsyncFileWriter& file)
{
    texCoordsWritten = 0;
    if (core_.uvs != nullptr) {
        const std::uint32_t count = core_.uvs->values.count;
        beginStep(makeTag("EOWT"), "Writing texture coordinates", count);
        if (!texCoordNumbers_.resizeFill(0, -1) || !texCoordNumbers_.resizeFill(count, -1))
            return false;
        char text[64];
        for (std::uint32_t k = 0; k < count; ++k) {
            countProgress();
            if (usedTexCoords_.bitCount != 0 && !usedTexCoords_.test(k))
                continue;
            const Float2& uv = core_.uvs->values.items[k];
            char* q = text;
            *q++ = 'v';
            *q++ = 't';
            for (float c : uv.v) {
                *q++ = ' ';
                q = appendFloat(q, text + sizeof text, c);
            }
            *q++ = '\r';
            *q++ = '\n';
            file.putBytes(text, std::size_t(q - text));
            texCoordNumbers_.items[k] = std::int32_t(firstTexCoordNumber + texCoordsWritten++);
        }
        return true;
    }
    if (!core_.vertexUVs.isBound())
        return true;
    beginStep(makeTag("EOWT"), "Writing texture coordinates", core_.vertexCount);
    return numberPerVertex(file, texCoordNumbers_, firstTexCoordNumber, texCoordsWritten, true);
}

bool ObjMeshWriter::write(AsyncFileWriter& file)
{
    // Joined normals and texture coordinates follow seam partners across
    // the rings; nothing changes the mesh while it is written.
    const RingLookupScope rings(core_);
    const bool ok = writeVertices(file) && (!w_.options.saveNormals || writeNormals(file)) &&
                    (!w_.options.saveUVs || writeTexCoords(file)) && writeFaces(file);
    if (!ok)
        outOfMemory = true;
    return ok;
}
