#include "model/Validation.h"

#include <cstring>

#include "model/DuplicateRings.h"
#include "model/UVFold.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kProgressInterval = 0x1000;

// What a new copy of a vertex takes as its attribute values.
enum class CopyValues {
    FromIndexedRecords,  // preparation: the indexed record at the fan's first corner
    FromSource,          // UV validation: the source vertex's per-vertex values
};

// A fan that moves to a new vertex: the vertex it leaves and its start.
struct FanCopy {
    std::uint32_t source;
    std::uint32_t start;
};

// Scratch of one split: a vertex -> corners table (count, prefix sum, fill)
// and one mark per corner slot. Allocated once per pass.
struct SplitScratch {
    PooledArray<std::uint32_t> firstOfVertex;  // n + 1 offsets into corners
    PooledArray<std::uint32_t> corners;        // corner ids grouped by vertex
    PooledArray<std::uint8_t> visited;         // per packed index
    PooledArray<FanCopy> copies;
};

bool buildVertexCornerTable(const MeshCore& core, SplitScratch& s)
{
    const std::uint32_t n = core.vertexCount;
    const std::uint32_t slots = core.cornerSlotCount();
    if (!s.firstOfVertex.resizeFill(n + 1, 0u) || !s.visited.resizeFill(slots, std::uint8_t(0)))
        return false;
    std::uint32_t* first = s.firstOfVertex.items;
    std::uint32_t live = 0;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k)
            ++first[core.cornerVertex.items[3 * f + k] + 1];
        live += 3;
    }
    for (std::uint32_t v = 0; v < n; ++v)
        first[v + 1] += first[v];
    if (!s.corners.resizeFill(live, 0u))
        return false;
    // Fill with a moving cursor per vertex, then shift the offsets back.
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t v = core.cornerVertex.items[3 * f + k];
            s.corners.items[first[v]++] = CornerId::of(f, k).id;
        }
    }
    for (std::uint32_t v = n; v > 0; --v)
        first[v] = first[v - 1];
    first[0] = 0;
    return true;
}

// The start of the fan that holds c: walking backwards across each corner's
// outgoing edge ends at the corner whose outgoing edge is open; a closed fan
// has no such corner and any member (c) serves. limit bounds the walk by the
// vertex's corner count, so a damaged table cannot loop forever.
CornerId fanStartOf(const MeshCore& core, CornerId c, std::uint32_t limit)
{
    CornerId x = c;
    for (std::uint32_t steps = 0; steps <= limit; ++steps) {
        const CornerId t = core.twin(x);
        if (t.isNone())
            return x;
        x = t.next();
        if (x == c)
            return c;
    }
    return c;
}

// Marks every corner of the fan started at s; with moveTo set, also gives
// them that vertex.
void walkFan(MeshCore& core, CornerId s, std::uint32_t limit, std::uint8_t* visited, std::uint32_t moveTo)
{
    CornerId x = s;
    for (std::uint32_t steps = 0; steps <= limit && x.valid(); ++steps) {
        visited[x.packed()] = 1;
        if (moveTo != kNoIndex)
            core.cornerVertex.items[x.packed()] = moveTo;
        x = core.rotateForward(x);
        if (x == s)
            break;
    }
}

// Finds the fans of every vertex. The fan that holds the vertex's registered
// first corner stays with it; every other fan is recorded as a copy to make.
// Rebuilds the registry: the first corner of each vertex becomes its kept
// fan's start, and the extra fan lists are freed.
bool collectFans(MeshCore& core, SplitScratch& s)
{
    releaseExtraFans(core);
    const std::uint32_t n = core.vertexCount;
    const std::uint32_t* first = s.firstOfVertex.items;
    std::uint8_t* visited = s.visited.items;
    ProgressReporter progress(core.progress);
    for (std::uint32_t v = 0; v < n; ++v) {
        if ((v & (kProgressInterval - 1)) == 0)
            progress.setValue(v);
        const std::uint32_t begin = first[v], end = first[v + 1];
        if (begin == end) {
            core.vertexCorner.items[v] = kNoIndex;
            continue;
        }
        const std::uint32_t degree = end - begin;
        CornerId keep = core.firstCorner(v);
        if (keep.isNone() || keep.packed() >= core.cornerSlotCount() || core.vertex(keep) != v)
            keep = CornerId(s.corners.items[begin]);
        const CornerId keptStart = fanStartOf(core, keep, degree);
        walkFan(core, keptStart, degree, visited, kNoIndex);
        core.vertexCorner.items[v] = keptStart.id;
        for (std::uint32_t i = begin; i < end; ++i) {
            const CornerId c(s.corners.items[i]);
            if (visited[c.packed()])
                continue;
            const CornerId start = fanStartOf(core, c, degree);
            walkFan(core, start, degree, visited, kNoIndex);
            // Pooled arrays grow exactly; double ahead so that a mesh with
            // millions of copies does not copy the list at every step.
            if (s.copies.count == s.copies.capacity && !s.copies.reserve(s.copies.capacity * 2 + 1024))
                return false;
            s.copies.items[s.copies.count++] = FanCopy{v, start.id};
        }
    }
    return true;
}

template <typename T>
T* boundData(const AttributeHandle& h)
{
    return h.isBound() ? h.get<T>() : nullptr;
}

template <typename V>
V indexedValue(const IndexedAttribute<V>* record, CornerId c)
{
    V value{};
    const std::int32_t* index = boundData<std::int32_t>(record->index);
    if (index == nullptr)
        return value;
    const std::int32_t i = index[c.packed()];
    if (i >= 0 && std::uint32_t(i) < record->values.count)
        value = record->values.items[i];
    return value;
}

// The per-vertex arrays a new copy takes values for. Looked up once per
// split: binding a handle costs a registration, too much per vertex.
struct VertexValueArrays {
    Float3* normals;
    Byte3* normalBytes;
    Float2* uvs;
    Float2* uv2s;
    std::uint8_t* locks;
    float* weights;
    std::uint32_t* importRows;
};

VertexValueArrays vertexValueArrays(MeshCore& core)
{
    VertexValueArrays a{boundData<Float3>(core.vertexNormals),
                        boundData<Byte3>(core.vertexNormalBytes),
                        boundData<Float2>(core.vertexUVs),
                        boundData<Float2>(core.vertexUV2s),
                        nullptr,
                        nullptr,
                        nullptr};
    AttributeHandle h;
    if (core.vertexChannels.findChannel(h, tags::VertexLocks))
        a.locks = h.get<std::uint8_t>();
    if (core.vertexChannels.findChannel(h, tags::VertexWeight))
        a.weights = h.get<float>();
    if (core.vertexChannels.findChannel(h, tags::ImportIndex))
        a.importRows = h.get<std::uint32_t>();
    return a;
}

// Per-vertex values a new copy n of vertex v takes.
void copyVertexValues(const MeshCore& core, const VertexValueArrays& a, std::uint32_t v, std::uint32_t n,
                      CornerId start, CopyValues mode)
{
    const bool indexed = mode == CopyValues::FromIndexedRecords;
    if (a.normals)
        a.normals[n] = (indexed && core.normals) ? indexedValue(core.normals, start) : a.normals[v];
    if (a.normalBytes)
        a.normalBytes[n] = a.normalBytes[v];
    if (a.uvs)
        a.uvs[n] = (indexed && core.uvs) ? indexedValue(core.uvs, start) : a.uvs[v];
    if (a.uv2s)
        a.uv2s[n] = (indexed && core.uv2s) ? indexedValue(core.uv2s, start) : a.uv2s[v];
    // A copy stands for the same geometric vertex: it keeps its lock byte
    // and weight, so splitting never unlocks or reweights part of a vertex,
    // and the file vertex it was imported as (an export writes that
    // vertex's bind pose and skin weights for it).
    if (a.locks)
        a.locks[n] = a.locks[v];
    if (a.weights)
        a.weights[n] = a.weights[v];
    if (a.importRows)
        a.importRows[n] = a.importRows[v];
}

// Appends one vertex per recorded fan, moves the fan's corners to it and
// links it into its source's ring. A copy that cannot get a vertex (memory
// exhausted) leaves its fan at the source, registered as an extra fan, so
// the registry stays consistent.
template <typename Real>
void makeCopies(MeshCoreT<Real>& core, SplitScratch& s, bool skipRings, CopyValues mode)
{
    const std::uint32_t count = s.copies.count;
    if (count == 0)
        return;
    const bool reserved = core.reserveVertices(core.vertexCount + count);
    // The channels were reserved above, so these pointers stay valid while
    // the copies are appended.
    const VertexValueArrays arrays = vertexValueArrays(core);
    for (std::uint32_t i = 0; i < count; ++i) {
        const FanCopy copy = s.copies.items[i];
        const CornerId start(copy.start);
        const std::uint32_t n = reserved ? core.addVertex() : kNoIndex;
        if (n == kNoIndex) {
            core.addVertexCorner(copy.source, start);
            continue;
        }
        core.positions.items[n] = core.positions.items[copy.source];
        walkFan(core, start, core.cornerSlotCount(), s.visited.items, n);
        core.vertexCorner.items[n] = start.id;
        if (!skipRings)
            mergeDupRings(core, copy.source, n);
        copyVertexValues(core, arrays, copy.source, n, start, mode);
    }
}

// Every vertex takes its normal and texture coordinates from the indexed
// records at its first corner (zero without an index).
void fillFromIndexedRecords(MeshCore& core)
{
    Float3* normals = core.normals ? boundData<Float3>(core.vertexNormals) : nullptr;
    Float2* uvs = core.uvs ? boundData<Float2>(core.vertexUVs) : nullptr;
    Float2* uv2s = core.uv2s ? boundData<Float2>(core.vertexUV2s) : nullptr;
    if (!normals && !uvs && !uv2s)
        return;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const CornerId a = core.firstCorner(v);
        if (a.isNone())
            continue;
        if (normals)
            normals[v] = indexedValue(core.normals, a);
        if (uvs)
            uvs[v] = indexedValue(core.uvs, a);
        if (uv2s)
            uv2s[v] = indexedValue(core.uv2s, a);
    }
}

// A cut that separated nothing: the vertex's single fan has both open edges
// on the same neighbour u (a leaves v towards u, b enters v from u). Both
// sides of the cut use the same two vertices, so the edge is linked again.
//
//            u
//          .   .
//     a  .       .  b        a: v -> u (open)
//      .     fan   .         b: u -> v (open)
//    v . . . . . . .
void healUnsplitCuts(MeshCore& core)
{
    const std::uint32_t slots = core.cornerSlotCount();
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const CornerId a = core.firstCorner(v);
        if (a.isNone() || !core.isOpen(a))
            continue;
        CornerId b = a.prev();
        std::uint32_t steps = 0;
        while (!core.isOpen(b) && steps++ < slots)
            b = core.twin(b).prev();
        if (core.isOpen(b) && b.face() != a.face() && core.vertex(b) == core.vertex(a.next()))
            core.setTwins(a, b);
    }
}

template <typename Real>
void splitAllVertexFans(MeshCoreT<Real>& core, bool skipRings, CopyValues mode)
{
    SplitScratch scratch;
    if (!buildVertexCornerTable(core, scratch) || !collectFans(core, scratch))
        return;
    makeCopies(core, scratch, skipRings, mode);
    if (mode == CopyValues::FromIndexedRecords)
        fillFromIndexedRecords(core);
    healUnsplitCuts(core);
}

void beginValidationTask(const MeshCore& core, std::uint32_t tag, const char* text)
{
    ProgressReporter progress(core.progress);
    progress.beginTask(tag, text);
    progress.setTaskFormat("%s: %u of %u done");
    progress.setMaximum(core.vertexCount > 0 ? core.vertexCount - 1 : 0);
}

// v's own values from the indexed records at its first corner.
void fillVertexFromIndexedRecords(MeshCore& core, std::uint32_t v)
{
    const CornerId a = core.firstCorner(v);
    if (a.isNone())
        return;
    if (Float3* n = core.normals ? boundData<Float3>(core.vertexNormals) : nullptr)
        n[v] = indexedValue(core.normals, a);
    if (Float2* t = core.uvs ? boundData<Float2>(core.vertexUVs) : nullptr)
        t[v] = indexedValue(core.uvs, a);
    if (Float2* t = core.uv2s ? boundData<Float2>(core.vertexUV2s) : nullptr)
        t[v] = indexedValue(core.uv2s, a);
}

void cutEdge(MeshCore& core, CornerId c)
{
    const CornerId t = core.twin(c);
    core.twins.items[c.packed()] = kNoIndex;
    core.twins.items[t.packed()] = kNoIndex;
}

// Cuts the linked edges the predicate chooses; the fan registry is rebuilt
// by the split that follows. Returns the number of cuts.
template <typename Choose>
std::uint32_t cutEdges(MeshCore& core, Choose&& choose)
{
    std::uint32_t cuts = 0;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            if (core.isOpen(c) || !choose(c))
                continue;
            cutEdge(core, c);
            ++cuts;
        }
    }
    return cuts;
}

}  // namespace

void releaseExtraFans(MeshCore& core)
{
    for (std::uint32_t v = 0; v < core.extraFans.count; ++v) {
        while (VertexFanList* node = core.extraFans.items[v]) {
            FanRegistration r;
            r.vertex = v;
            r.node = node;
            core.dropRegistration(r);
        }
    }
}

void relinkFace(MeshCore& core, std::uint32_t face)
{
    core.unlinkFace(face);
    for (std::uint32_t k = 0; k < 3; ++k)
        core.linkCornerEdge(CornerId::of(face, k));
}

template <typename Real>
bool splitVertexFans(MeshCoreT<Real>& core, std::uint32_t v, bool skipRings)
{
    if (v >= core.vertexCount)
        return false;
    bool split = false;
    while (VertexFanList* node = core.extraFans.items[v]) {
        const CornerId start = node->corner;
        const std::uint32_t n = core.addVertex();
        if (n == kNoIndex)
            break;
        FanRegistration r;
        r.vertex = v;
        r.node = node;
        core.dropRegistration(r);
        core.positions.items[n] = core.positions.items[v];
        CornerId x = start;
        for (std::uint32_t steps = 0; steps <= core.cornerSlotCount() && x.valid(); ++steps) {
            core.cornerVertex.items[x.packed()] = n;
            x = core.rotateForward(x);
            if (x == start)
                break;
        }
        core.vertexCorner.items[n] = start.id;
        if (!skipRings)
            mergeDupRings(core, v, n);
        copyVertexValues(core, vertexValueArrays(core), v, n, start, CopyValues::FromIndexedRecords);
        split = true;
    }
    fillVertexFromIndexedRecords(core, v);
    // A fan whose two open edges lead to the same neighbour: relink its end
    // faces so the edge is linked again.
    const CornerId a = core.firstCorner(v);
    if (a.valid() && core.isOpen(a)) {
        CornerId b = a.prev();
        std::uint32_t steps = 0;
        while (!core.isOpen(b) && steps++ < core.cornerSlotCount())
            b = core.twin(b).prev();
        if (core.isOpen(b) && b.face() != a.face() && core.vertex(b) == core.vertex(a.next())) {
            relinkFace(core, a.face());
            relinkFace(core, b.face());
        }
    }
    if (split)
        core.flags &= ~MeshCore::DerivedMask;
    return split;
}

template <typename Real>
void validateVertexTopology(MeshCoreT<Real>& core, bool skipRings, bool cutAll)
{
    beginValidationTask(core, fourCharTag("MVC1"), "Validating topology of vertices");
    const std::uint8_t* flags = boundData<std::uint8_t>(core.edgeFlags);
    if (cutAll) {
        cutEdges(core, [](CornerId) { return true; });
    } else if (flags != nullptr) {
        cutEdges(core, [&](CornerId c) { return flags[c.packed()] != 0 || flags[core.twin(c).packed()] != 0; });
    }
    splitAllVertexFans(core, skipRings, CopyValues::FromIndexedRecords);
    core.flags &= ~MeshCore::DerivedMask;
}

template <typename Real>
void validateVertexUVs(MeshCoreT<Real>& core)
{
    const Float2* uv = boundData<Float2>(core.vertexUVs);
    if (uv == nullptr)
        uv = boundData<Float2>(core.vertexUV2s);
    if (uv == nullptr)
        return;
    beginValidationTask(core, fourCharTag("MVU1"), "Validating UV attributes of vertices");
    // The edge v -> e with f the third vertex of this face and g that of the
    // neighbouring face (across the edge).
    const std::uint32_t cuts = cutEdges(core, [&](CornerId c) {
        const std::uint32_t v = core.vertex(c), e = core.vertex(c.next());
        const std::uint32_t f = core.vertex(c.prev()), g = core.vertex(core.twin(c).prev());
        return !uvTrianglesAgree(uv[v].v, uv[e].v, uv[f].v, uv[g].v);
    });
    (void)cuts;
    splitAllVertexFans(core, false, CopyValues::FromSource);
    core.flags &= ~MeshCore::DerivedMask;
}

template void validateVertexTopology<float>(MeshCoreT<float>&, bool, bool);
template void validateVertexTopology<double>(MeshCoreT<double>&, bool, bool);
template void validateVertexUVs<float>(MeshCoreT<float>&);
template void validateVertexUVs<double>(MeshCoreT<double>&);
template bool splitVertexFans<float>(MeshCoreT<float>&, std::uint32_t, bool);
template bool splitVertexFans<double>(MeshCoreT<double>&, std::uint32_t, bool);
