// Face and vertex normals: the passes, the dispatcher that picks them for a
// mesh, and the partial refresh used after hierarchy moves.
#include "model/Normals.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/DuplicateRingIndex.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"
#include "runtime/Vector3.h"

namespace normals {

namespace {

constexpr std::uint32_t kProgressInterval = 4096;

// One counted step on the core's progress record.
class PassProgress {
public:
    PassProgress(const MeshCore& core, std::uint32_t tag, const char* text, std::uint32_t items)
        : reporter_(core.progress)
    {
        reporter_.beginTask(tag, text);
        reporter_.setTaskFormat("%s: %u of %u done");
        reporter_.setMaximum(items);
    }
    void before(std::uint32_t i) const
    {
        if (i % kProgressInterval == 0)
            reporter_.setValue(i + 1);
    }

private:
    ProgressReporter reporter_;
};

// ---- vector helpers (in the precision of the caller) -------------------------

// Zero when the L1 norm is 0 or NaN (an unordered comparison).
template <typename T>
inline bool isZero(const T* v)
{
    return !(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > T(0));
}

template <typename T>
inline Float3 toFloat3(const T* v)
{
    return Float3{{float(v[0]), float(v[1]), float(v[2])}};
}

// a x b in a scale whose length cannot overflow. Points far out (near the
// largest float) give edges whose product is beyond the range of Real; the
// edges are then first divided by their largest component, which leaves the
// direction as it is. Points that are not numbers give NaN either way.
template <typename Real>
Triple<Real> crossOfEdges(Triple<Real> a, Triple<Real> b)
{
    const Triple<Real> c = crossProduct3(a, b);
    if (dot3(c.v, c.v) <= std::numeric_limits<Real>::max())
        return c;
    for (Triple<Real>* e : {&a, &b}) {
        const Real largest = std::max({std::fabs(e->v[0]), std::fabs(e->v[1]), std::fabs(e->v[2])});
        if (largest > Real(0) && largest <= std::numeric_limits<Real>::max())
            *e = scaled3(*e, Real(1) / largest);
    }
    return crossProduct3(a, b);
}

// Adds unit vectors; the result is normalised when at least two non-zero
// vectors went in and the sum is not zero.
template <typename T>
struct UnitSum {
    T s[3] = {T(0), T(0), T(0)};
    std::uint32_t n = 0;

    void addNormalised(T* c)
    {
        if (isZero(c))
            return;
        normalise3(c);
        addUnit(c);
    }
    void addUnit(const T* c)
    {
        if (isZero(c))
            return;
        s[0] += c[0];
        s[1] += c[1];
        s[2] += c[2];
        ++n;
    }
    Float3 result()
    {
        if (n >= 2 && !isZero(s))
            normalise3(s);
        return toFloat3(s);
    }
};

// ---- per face ---------------------------------------------------------------

// (p1 - p0) x (p2 - p0) of face slot f, normalised, or zero.
template <typename Real>
Float3 faceNormal(const MeshCoreT<Real>& core, std::uint32_t f)
{
    const std::uint32_t* cv = core.cornerVertex.items + 3u * f;
    const Triple<Real>* p = core.positions.items;
    Triple<Real> n = crossOfEdges(difference3(p[cv[1]], p[cv[0]]), difference3(p[cv[2]], p[cv[0]]));
    if (isZero(n.v))
        return Float3{{0.0f, 0.0f, 0.0f}};
    normalise3(n.v);
    return toFloat3(n.v);
}

// Faces whose corners and positions are asked for ahead of their turn.
constexpr std::uint32_t kFaceLookAhead = 8;

inline void prefetchRead(const void* p) { __builtin_prefetch(p, 0, 3); }

// The first corner of vertex v (any index: out of range is clamped).
inline void prefetchFirstCorner(const MeshCore& core, std::uint32_t v)
{
    prefetchRead(core.vertexCorner.items + (v < core.vertexCount ? v : 0u));
}

inline void prefetchExtraFans(const MeshCore& core, std::uint32_t v)
{
    prefetchRead(core.extraFans.items + (v < core.vertexCount ? v : 0u));
}

// The positions of face slot f. A free slot's entries are free-list links,
// not vertices: out-of-range entries are clamped (selects, not branches,
// which the compiler would drop together with the prefetches).
template <typename Real>
inline void prefetchFace(const MeshCoreT<Real>& core, std::uint32_t f)
{
    const std::uint32_t* cv = core.cornerVertex.items + 3u * f;
    const std::uint32_t V = core.vertexCount;
    for (std::uint32_t k = 0; k < 3; ++k)
        prefetchRead(core.positions.items + (cv[k] < V ? cv[k] : 0u));
}

// The float face '#N' channel when it is there to be read: core flag 1 set,
// flag 2 (byte form) clear. Binds h.
bool bindFloatFaceNormals(MeshCore& core, AttributeHandle& h)
{
    if (!(core.flags & MeshCore::FaceNormals) || (core.flags & MeshCore::FaceNormalBytes))
        return false;
    return core.faceChannels.findChannel(h, tags::Normal) && core.faceChannels.elementCount >= core.faceSlotCount;
}

// ---- per vertex ---------------------------------------------------------------

// Where vertex normals come from: stored face normals or the geometry.
template <typename Real>
struct NormalSource {
    const MeshCoreT<Real>& core;
    const Float3* faceNormals;  // null: from the geometry

    Float3 at(std::uint32_t v) const
    {
        return faceNormals ? vertexNormalFromFaceNormals(core, v, faceNormals) : vertexNormalFromFaces(core, v);
    }
};

// Binds h to the face normals when useFaceNormals asks for them and they
// exist; returns the data or null.
const Float3* faceNormalData(MeshCore& core, bool useFaceNormals, AttributeHandle& h)
{
    if (!useFaceNormals || !(core.flags & MeshCore::FaceNormals))
        return nullptr;
    if (!core.faceChannels.findChannel(h, tags::Normal) || core.faceChannels.elementCount < core.faceSlotCount)
        return nullptr;
    return h.get<Float3>();
}

// ---- many fans at once ----------------------------------------------------------
//
// A fan walk is a chain of dependent loads (each corner's twin names the
// next corner), and once the hierarchy has replayed its steps the faces of
// one fan lie far apart in memory: nearly every load of a lone walk waits
// for memory. The walkers below keep kFanLanes walks in flight side by side,
// each still visiting its own fan in walk order from its start, so every
// per-vertex sum is formed in exactly the order of a one-fan walk and the
// results are bit for bit the same.
constexpr std::uint32_t kFanLanes = 32;

template <typename Sum>
struct FanLane {
    CornerId start;
    CornerId d;
    std::uint32_t v;
    std::uint32_t tag;
    Sum sum;
};

// Walks the fans next(tag, v, start) yields (false ends the stream):
// add(sum, v, d) for every corner d of the fan in walk order, then
// done(tag, v, sum). prefetch(d) is told each corner one round ahead.
template <typename Sum, typename Next, typename Add, typename Done, typename Prefetch>
void walkFans(const MeshCore& core, Next&& next, Add&& add, Done&& done, Prefetch&& prefetch)
{
    FanLane<Sum> lanes[kFanLanes];
    const std::uint32_t* twins = core.twins.items;
    const auto begin = [&](FanLane<Sum>& lane) {
        if (!next(lane.tag, lane.v, lane.start))
            return false;
        lane.d = lane.start;
        lane.sum = Sum{};
        prefetchRead(twins + lane.d.prev().packed());
        prefetch(lane.d);
        return true;
    };
    std::uint32_t live = 0;
    while (live < kFanLanes && begin(lanes[live]))
        ++live;
    while (live != 0) {
        for (std::uint32_t i = 0; i < live;) {
            FanLane<Sum>& lane = lanes[i];
            add(lane.sum, lane.v, lane.d);
            const CornerId d = core.rotateForward(lane.d);
            if (d.valid() && d != lane.start) {
                lane.d = d;
                prefetchRead(twins + d.prev().packed());
                prefetch(d);
                ++i;
                continue;
            }
            done(lane.tag, lane.v, lane.sum);
            if (begin(lane)) {
                ++i;
                continue;
            }
            lane = lanes[--live];
        }
    }
}

// The normal of every vertex next(tag, v) yields (false ends the stream)
// from its first fan, handed to done(tag, v, normal): what NormalSource::at
// gives. Vertices without a corner are passed over.
template <typename Real, typename Next, typename Done>
void firstFanNormals(const NormalSource<Real>& source, Next&& next, Done&& done)
{
    const MeshCoreT<Real>& core = source.core;
    const auto nextFan = [&](std::uint32_t& tag, std::uint32_t& v, CornerId& start) {
        while (next(tag, v)) {
            start = core.firstCorner(v);
            if (start.valid())
                return true;
        }
        return false;
    };
    if (source.faceNormals != nullptr) {
        const Float3* faceNormals = source.faceNormals;
        walkFans<UnitSum<float>>(
            core, nextFan,
            [&](UnitSum<float>& sum, std::uint32_t, CornerId d) { sum.addUnit(faceNormals[d.face()].v); },
            [&](std::uint32_t tag, std::uint32_t v, UnitSum<float>& sum) { done(tag, v, sum.result()); },
            [&](CornerId d) { prefetchRead(faceNormals + d.face()); });
        return;
    }
    const Triple<Real>* p = core.positions.items;
    const std::uint32_t* cornerVertex = core.cornerVertex.items;
    walkFans<UnitSum<Real>>(
        core, nextFan,
        [&](UnitSum<Real>& sum, std::uint32_t v, CornerId d) {
            const Triple<Real> a = difference3(p[core.vertex(d.next())], p[v]);
            const Triple<Real> b = difference3(p[core.vertex(d.prev())], p[v]);
            Triple<Real> c = crossOfEdges(a, b);
            sum.addNormalised(c.v);
        },
        [&](std::uint32_t tag, std::uint32_t v, UnitSum<Real>& sum) { done(tag, v, sum.result()); },
        [&](CornerId d) { prefetchRead(cornerVertex + 3u * d.face()); });
}

// The first-fan normal of every vertex of [0, V) with a corner, in any
// order, with progress before each vertex.
template <typename Real, typename Done>
void everyVertexNormal(const NormalSource<Real>& source, const PassProgress& progress, Done&& done)
{
    const std::uint32_t V = source.core.vertexCount;
    std::uint32_t next = 0;
    firstFanNormals(
        source,
        [&](std::uint32_t& tag, std::uint32_t& v) {
            if (next >= V)
                return false;
            progress.before(next);
            tag = v = next++;
            return true;
        },
        [&](std::uint32_t, std::uint32_t v, const Float3& n) { done(v, n); });
}

Float3* bindVertexNormals(MeshCore& core)
{
    if (!core.vertexNormals.isBound() && !core.vertexChannels.findChannel(core.vertexNormals, tags::Normal) &&
        !core.vertexChannels.addVec3Channel(core.vertexNormals, tags::Normal))
        return nullptr;
    return core.vertexNormals.get<Float3>();
}

Byte3* bindVertexNormalBytes(MeshCore& core)
{
    if (!core.vertexNormalBytes.isBound() &&
        !core.vertexChannels.findChannel(core.vertexNormalBytes, tags::NormalBytes) &&
        !core.vertexChannels.addByte3Channel(core.vertexNormalBytes, tags::NormalBytes))
        return nullptr;
    return core.vertexNormalBytes.get<Byte3>();
}

// The channel exists already (the partial refresh never creates one).
Float3* existingVertexNormals(MeshCore& core)
{
    if (!core.vertexChannels.hasChannel(tags::Normal))
        return nullptr;
    return bindVertexNormals(core);
}

Byte3* existingVertexNormalBytes(MeshCore& core)
{
    if (!core.vertexChannels.hasChannel(tags::NormalBytes))
        return nullptr;
    return bindVertexNormalBytes(core);
}

// A component times 127, truncated toward zero; a non-finite component
// (NaN positions) stores 0 rather than an undefined conversion.
std::int8_t quantize(float x)
{
    const float y = x * 127.0f;
    if (!(std::fabs(y) <= 127.0f))
        return 0;
    return std::int8_t(int(y));
}

Byte3 quantize(const Float3& n) { return Byte3{{quantize(n.v[0]), quantize(n.v[1]), quantize(n.v[2])}}; }

// A copy's sum term is added to zero first, as the group sum starts at
// zero: a lone copy stores 0 + n (which turns -0 into +0).
inline Float3 lonePlusZero(const Float3& n) { return Float3{{0.0f + n.v[0], 0.0f + n.v[1], 0.0f + n.v[2]}}; }

// Duplicate-aware vertex normals of a list of vertices, item i of the list
// being item(i): for each vertex v with a corner, in list order, the copies
// MeshCore::collectVertexCopies joins to v (v alone when none) share the
// normalised sum of their own normals, written by the smallest copy to
// every member. A vertex in no '#Dup' ring is always a group of one, so
// its own normal is written at once by the lanes (order does not matter
// among writes of distinct vertices); the ring vertices' own normals are
// computed by the lanes too, and then the groups are formed in list order,
// as a lone walk over the list would form them.
template <typename Real>
class CopyGroupWriter {
public:
    // wholeMesh: the list is every vertex, item(i) = i.
    CopyGroupWriter(const NormalSource<Real>& source, Float3* out, bool wholeMesh)
        : source_(source),
          core_(source.core),
          out_(out),
          ring_(core_.duplicateRing.template get<std::uint32_t>()),
          wholeMesh_(wholeMesh)
    {}

    // progress may be null. Returns false when memory runs out (some
    // vertices are then left as they were).
    template <typename Item>
    bool write(std::uint32_t count, Item&& item, const PassProgress* progress)
    {
        const std::uint32_t V = core_.vertexCount;
        bool ok = true;
        std::uint32_t i = 0;
        firstFanNormals(
            source_,
            [&](std::uint32_t& tag, std::uint32_t& v) {
                for (; i < count; ++i) {
                    if (progress != nullptr) {
                        progress->before(i);
                    } else if (i + kFanLanes < count) {
                        // A scattered list: its vertices' entries are asked
                        // for a round of lanes ahead.
                        const std::uint32_t ahead = item(i + kFanLanes);
                        prefetchFirstCorner(core_, ahead);
                        prefetchRead(ring_ + (ahead < V ? ahead : 0u));
                    }
                    v = item(i);
                    if (v >= V)
                        continue;
                    if (inRing(v)) {
                        ok = ringItems_.pushBack(i) && ok;
                        continue;
                    }
                    tag = i++;
                    return true;
                }
                return false;
            },
            [&](std::uint32_t, std::uint32_t v, const Float3& n) { out_[v] = lonePlusZero(n); });
        if (ringItems_.count == 0)
            return ok;
        ok = ringNormals(item) && ok;
        // Gathering a vertex's copies asks which copy mirrors each of its
        // seam edges; where thousands of faces meet at a few positions the
        // rings hold thousands of copies, and walking one for each member
        // costs the square of the ring. Writing normals changes no ring, so
        // the answers may come from the ring index.
        const RingLookupScope rings(core_);
        for (std::uint32_t r = 0; r < ringItems_.count; ++r)
            writeGroup(ringItems_.items[r], count, item);
        return ok;
    }

private:
    bool inRing(std::uint32_t v) const { return ring_[v] != v && ring_[v] != kNoIndex; }

    // own_: the ring vertices' own normals, by vertex (ownVertices_ sorted).
    template <typename Item>
    bool ringNormals(Item&& item)
    {
        if (!ownVertices_.reserve(ringItems_.count) || !own_.resizeFill(ringItems_.count, Float3{}))
            return false;
        for (std::uint32_t r = 0; r < ringItems_.count; ++r)
            (void)ownVertices_.pushBack(item(ringItems_.items[r]));
        std::sort(ownVertices_.items, ownVertices_.items + ownVertices_.count);
        ownVertices_.truncate(std::uint32_t(std::unique(ownVertices_.items, ownVertices_.items + ownVertices_.count) -
                                            ownVertices_.items));
        std::uint32_t r = 0;
        firstFanNormals(
            source_,
            [&](std::uint32_t& tag, std::uint32_t& v) {
                if (r >= ownVertices_.count)
                    return false;
                tag = r;
                v = ownVertices_.items[r++];
                return true;
            },
            [&](std::uint32_t tag, std::uint32_t, const Float3& n) { own_.items[tag] = n; });
        return true;
    }

    // A copy's own normal: from the table, else (a copy outside the ring,
    // or one without a corner) computed on the spot.
    Float3 ownNormal(std::uint32_t x) const
    {
        const std::uint32_t* begin = ownVertices_.items;
        const std::uint32_t* end = begin + ownVertices_.count;
        const std::uint32_t* at = std::lower_bound(begin, end, x);
        if (at != end && *at == x && core_.firstCorner(x).valid())
            return own_.items[at - begin];
        return source_.at(x);
    }

    // The group of the vertex of list item i, when that vertex writes it.
    template <typename Item>
    void writeGroup(std::uint32_t i, std::uint32_t count, Item&& item)
    {
        const std::uint32_t v = item(i);
        if (!core_.firstCorner(v).valid())
            return;
        core_.collectVertexCopies(v, copies_);
        if (copies_.count == 0 && !copies_.pushBack(v))
            return;
        for (std::uint32_t x : copies_) {
            if (x < v)
                return;
        }
        float s[3] = {0.0f, 0.0f, 0.0f};
        for (std::uint32_t x : copies_) {
            const Float3 n = ownNormal(x);
            s[0] += n.v[0];
            s[1] += n.v[1];
            s[2] += n.v[2];
        }
        if (copies_.count > 1 && !isZero(s))
            normalise3(s);
        const Float3 n = toFloat3(s);
        for (std::uint32_t x : copies_) {
            if (!laterLoneWrite(x, i, count, item))
                out_[x] = n;
        }
    }

    // Whether x, a copy outside every ring (only a damaged ring lists one),
    // writes its own normal after list item i: that write is the one that
    // stays, and the lanes have made it already.
    template <typename Item>
    bool laterLoneWrite(std::uint32_t x, std::uint32_t i, std::uint32_t count, Item&& item) const
    {
        if (x >= core_.vertexCount || inRing(x) || !core_.firstCorner(x).valid())
            return false;
        if (wholeMesh_)
            return x > i;
        for (std::uint32_t j = i + 1; j < count; ++j) {
            if (item(j) == x)
                return true;
        }
        return false;
    }

    const NormalSource<Real>& source_;
    const MeshCoreT<Real>& core_;
    Float3* out_;
    const std::uint32_t* ring_;
    const bool wholeMesh_;
    PooledArray<std::uint32_t> ringItems_;    // list items whose vertex is in a ring
    PooledArray<std::uint32_t> ownVertices_;  // their vertices, sorted, once each
    PooledArray<Float3> own_;                 // own normal of each
    PooledArray<std::uint32_t> copies_;
};

bool isPrepared(const MeshCore& core) { return core.duplicateRing.isBound(); }

// ---- smoothing groups ---------------------------------------------------------

// Faces of corner d and across d's half-edge share no smoothing group while
// at least one of them has some.
bool separated(const MeshCore& core, const std::uint32_t* groups, CornerId d)
{
    const CornerId t = core.twin(d);
    if (t.isNone())
        return false;
    const std::uint32_t a = groups[d.face()];
    const std::uint32_t b = groups[t.face()];
    return (a & b) == 0 && (a | b) != 0;
}

template <typename Real>
struct SmoothingRun {
    MeshCoreT<Real>& core;
    const std::uint32_t* groups;
    std::int32_t* normalIndex;
    PooledArray<Triple<Real>> ring;  // ring vectors of the current run
    PooledArray<CornerId> corners;   // its corners, one face each

    Triple<Real> ringVector(std::uint32_t v, std::uint32_t w) const
    {
        return difference3(core.positions.items[w], core.positions.items[v]);
    }

    // One normal for the run's faces (consecutive ring vectors), shared by
    // its corners; a run always gets a value, the zero vector included.
    void emit()
    {
        UnitSum<Real> sum;
        for (std::uint32_t i = 0; i < corners.count && i + 1 < ring.count; ++i) {
            Triple<Real> c = crossOfEdges(ring.items[i], ring.items[i + 1]);
            sum.addNormalised(c.v);
        }
        const Float3 n = sum.result();
        const std::uint32_t index = core.appendNormal(n.v);
        normalIndex = core.normals->index.template get<std::int32_t>();
        for (CornerId d : corners)
            normalIndex[d.packed()] = std::int32_t(index);
        ring.truncate(0);
        corners.truncate(0);
    }

    // The runs of one fan from its registered start s.
    void walkFan(std::uint32_t v, CornerId s)
    {
        CornerId start = s;
        if (!core.isOpen(s)) {
            // Closed fan: begin at a border so that no run wraps around.
            CornerId d = s;
            do {
                if (separated(core, groups, d)) {
                    start = d;
                    break;
                }
                d = core.rotateForward(d);
            } while (d.valid() && d != s);
        }
        ring.truncate(0);
        corners.truncate(0);
        CornerId d = start;
        CornerId last = start;
        do {
            if (corners.count > 0 && separated(core, groups, d)) {
                (void)ring.pushBack(ringVector(v, core.vertex(d.next())));  // closes the run's last face
                emit();
            }
            (void)ring.pushBack(ringVector(v, core.vertex(d.next())));
            (void)corners.pushBack(d);
            last = d;
            d = core.rotateForward(d);
        } while (d.valid() && d != start);
        (void)ring.pushBack(ringVector(v, core.vertex(last.prev())));
        emit();
    }
};

}  // namespace

// ---- public passes -------------------------------------------------------------

template <typename Real>
Float3 vertexNormalFromFaces(const MeshCoreT<Real>& core, std::uint32_t v)
{
    // Consecutive ring vectors (next(d) - v, prev(d) - v) span the face of
    // corner d in its own winding.
    UnitSum<Real> sum;
    const CornerId first = core.firstCorner(v);
    if (first.isNone())
        return sum.result();
    const Triple<Real>* p = core.positions.items;
    CornerId d = first;
    do {
        const Triple<Real> a = difference3(p[core.vertex(d.next())], p[v]);
        const Triple<Real> b = difference3(p[core.vertex(d.prev())], p[v]);
        Triple<Real> c = crossOfEdges(a, b);
        sum.addNormalised(c.v);
        d = core.rotateForward(d);
    } while (d.valid() && d != first);
    return sum.result();
}

Float3 vertexNormalFromFaceNormals(const MeshCore& core, std::uint32_t v, const Float3* faceNormals)
{
    UnitSum<float> sum;
    const CornerId first = core.firstCorner(v);
    if (first.isNone())
        return sum.result();
    CornerId d = first;
    do {
        sum.addUnit(faceNormals[d.face()].v);
        d = core.rotateForward(d);
    } while (d.valid() && d != first);
    return sum.result();
}

bool hasFloatFaceNormals(MeshCore& core)
{
    AttributeHandle h;
    return bindFloatFaceNormals(core, h);
}

template <typename Real>
void computeFaceNormals(MeshCoreT<Real>& core)
{
    AttributeHandle h;
    const bool existing = bindFloatFaceNormals(core, h);
    if (!existing && !core.acquireFaceNormals(h))
        return;
    if (core.faceChannels.elementCount < core.faceSlotCount)
        return;
    Float3* out = h.get<Float3>();
    const PassProgress progress(core, fourCharTag("MFN"), "Computing face normals", core.faceSlotCount);
    const std::uint32_t F = core.faceSlotCount;
    for (std::uint32_t f = 0; f < F; ++f) {
        progress.before(f);
        if (f + kFaceLookAhead < F)
            prefetchFace(core, f + kFaceLookAhead);
        if (core.isFaceLive(f))
            out[f] = faceNormal(core, f);
    }
}

template <typename Real>
bool refreshFaceNormalsAround(MeshCoreT<Real>& core, const std::uint32_t* vertices, std::uint32_t count)
{
    AttributeHandle h;
    if (!bindFloatFaceNormals(core, h))
        return false;
    // Neighbouring vertices share faces: list each face once (a bit per
    // face slot), then compute the list.
    PooledArray<std::uint64_t> listed;
    PooledArray<std::uint32_t> faces;
    if (!listed.resizeFill((core.faceSlotCount + 63u) / 64u, 0))
        return false;
    std::uint64_t* bits = listed.items;
    bool ok = true;
    std::uint32_t i = 0;
    VertexFanList* extra = nullptr;
    walkFans<bool>(
        core,
        [&](std::uint32_t&, std::uint32_t& v, CornerId& start) {
            // Every fan of every listed vertex: the first, then the extras.
            if (extra != nullptr) {
                start = extra->corner;
                extra = extra->next;
                return true;
            }
            for (; i < count; ++i) {
                if (i + kFanLanes < count) {
                    prefetchFirstCorner(core, vertices[i + kFanLanes]);
                    prefetchExtraFans(core, vertices[i + kFanLanes]);
                }
                v = vertices[i];
                if (v >= core.vertexCount || core.firstCorner(v).isNone())
                    continue;
                start = core.firstCorner(v);
                extra = core.extraFanList(v);
                ++i;
                return true;
            }
            return false;
        },
        [&](bool&, std::uint32_t, CornerId d) {
            const std::uint32_t f = d.face();
            const std::uint64_t bit = std::uint64_t(1) << (f & 63u);
            if (!(bits[f >> 6] & bit)) {
                bits[f >> 6] |= bit;
                ok = faces.pushBack(f) && ok;
            }
        },
        [](std::uint32_t, std::uint32_t, bool&) {}, [](CornerId) {});
    if (!ok)
        return false;
    // The faces lie anywhere: their corners are asked for two look-aheads
    // early, their positions (read through the corners) one look-ahead early.
    Float3* out = h.get<Float3>();
    const std::uint32_t n = faces.count;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (k + 2 * kFaceLookAhead < n)
            prefetchRead(core.cornerVertex.items + 3u * faces.items[k + 2 * kFaceLookAhead]);
        if (k + kFaceLookAhead < n)
            prefetchFace(core, faces.items[k + kFaceLookAhead]);
        out[faces.items[k]] = faceNormal(core, faces.items[k]);
    }
    return true;
}

template <typename Real>
void computeVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals)
{
    core.flags |= MeshCore::VertexNormalsComputed;
    if (isPrepared(core)) {
        computeDuplicateAwareVertexNormals(core, useFaceNormals);
        return;
    }
    Float3* out = bindVertexNormals(core);
    if (out == nullptr)
        return;
    AttributeHandle h;
    const NormalSource<Real> source{core, faceNormalData(core, useFaceNormals, h)};
    const PassProgress progress(core, fourCharTag("MVN"), "Computing vertex normals", core.vertexCount);
    everyVertexNormal(source, progress, [&](std::uint32_t v, const Float3& n) { out[v] = n; });
}

template <typename Real>
void computeQuantizedVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals)
{
    core.flags |= MeshCore::VertexNormalsComputed;
    Byte3* out = bindVertexNormalBytes(core);
    if (out == nullptr)
        return;
    AttributeHandle h;
    const NormalSource<Real> source{core, faceNormalData(core, useFaceNormals, h)};
    const PassProgress progress(core, fourCharTag("MVNB"), "Computing vertex normals", core.vertexCount);
    everyVertexNormal(source, progress, [&](std::uint32_t v, const Float3& n) { out[v] = quantize(n); });
}

template <typename Real>
void computeDuplicateAwareVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals)
{
    Float3* out = bindVertexNormals(core);
    if (out == nullptr)
        return;
    AttributeHandle h;
    const NormalSource<Real> source{core, faceNormalData(core, useFaceNormals, h)};
    const PassProgress progress(core, fourCharTag("MVND"), "Computing vertex normals", core.vertexCount);
    CopyGroupWriter<Real> writer(source, out, true);
    (void)writer.write(
        core.vertexCount, [](std::uint32_t i) { return i; }, &progress);
}

template <typename Real>
void computeMeshNormals(MeshCoreT<Real>& core, bool useFaceNormals)
{
    const std::uint32_t V = core.vertexCount;
    if (core.normals == nullptr && !core.createNormals(V))
        return;
    PooledArray<Float3>& values = core.normals->values;
    if (values.count > V)
        values.truncate(V);
    else if (!values.resizeFill(V, Float3{{0.0f, 0.0f, 0.0f}}))
        return;
    AttributeHandle h;
    const NormalSource<Real> source{core, faceNormalData(core, useFaceNormals, h)};
    const PassProgress progress(core, fourCharTag("MEN"), "Computing normals", V);
    everyVertexNormal(source, progress, [&](std::uint32_t v, const Float3& n) { values.items[v] = n; });
    std::int32_t* index = core.normals->index.template get<std::int32_t>();
    if (index == nullptr)
        return;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        const bool live = core.isFaceLive(f);
        for (std::uint32_t k = 0; k < 3; ++k)
            index[3u * f + k] = live ? std::int32_t(core.cornerVertex.items[3u * f + k]) : -1;
    }
}

template <typename Real>
void computeSmoothingGroupNormals(MeshCoreT<Real>& core)
{
    if (!core.smoothingGroups.isBound())
        return;
    const std::uint32_t V = core.vertexCount;
    if (core.normals == nullptr && !core.createNormals(V))
        return;
    core.normals->values.truncate(0);
    if (!core.normals->values.reserve(V))
        return;
    SmoothingRun<Real> run{core,
                           core.smoothingGroups.template get<std::uint32_t>(),
                           core.normals->index.template get<std::int32_t>(),
                           {},
                           {}};
    if (run.normalIndex == nullptr)
        return;
    const PassProgress progress(core, fourCharTag("MVNS"), "Computing vertex normals", V);
    for (std::uint32_t v = 0; v < V; ++v) {
        progress.before(v);
        core.forEachFanStart(v, [&](CornerId s) {
            run.walkFan(v, s);
            return true;
        });
    }
}

template <typename Real>
void recomputeNormals(MeshCoreT<Real>& core, bool useFaceNormals)
{
    ++core.normalsCounter;
    if (isPrepared(core)) {
        computeDuplicateAwareVertexNormals(core, useFaceNormals);
        return;
    }
    if (core.smoothingGroups.isBound())
        computeSmoothingGroupNormals(core);
    else if (core.uvs != nullptr)
        computeMeshNormals(core, useFaceNormals);
    if (core.vertexChannels.hasChannel(tags::NormalBytes))
        computeQuantizedVertexNormals(core, useFaceNormals);
    else
        computeVertexNormals(core, useFaceNormals);
}

template <typename Real>
bool refreshVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals, const std::uint32_t* vertices,
                          std::uint32_t count)
{
    AttributeHandle h;
    const NormalSource<Real> source{core, faceNormalData(core, useFaceNormals, h)};
    const auto listed = [&](std::uint32_t i) { return vertices[i]; };
    if (isPrepared(core)) {
        Float3* out = existingVertexNormals(core);
        if (out == nullptr)
            return false;
        ++core.normalsCounter;
        CopyGroupWriter<Real> writer(source, out, false);
        (void)writer.write(count, listed, nullptr);
        return true;
    }
    if (core.smoothingGroups.isBound() || core.uvs != nullptr)
        return false;
    const std::uint32_t V = core.vertexCount;
    std::uint32_t i = 0;
    const auto next = [&](std::uint32_t& tag, std::uint32_t& v) {
        for (; i < count; ++i) {
            if (i + kFanLanes < count)
                prefetchFirstCorner(core, vertices[i + kFanLanes]);
            if (vertices[i] < V) {
                tag = v = vertices[i++];
                return true;
            }
        }
        return false;
    };
    if (core.vertexChannels.hasChannel(tags::NormalBytes)) {
        Byte3* out = existingVertexNormalBytes(core);
        if (out == nullptr)
            return false;
        ++core.normalsCounter;
        core.flags |= MeshCore::VertexNormalsComputed;
        firstFanNormals(source, next, [&](std::uint32_t, std::uint32_t v, const Float3& n) { out[v] = quantize(n); });
        return true;
    }
    Float3* out = existingVertexNormals(core);
    if (out == nullptr)
        return false;
    ++core.normalsCounter;
    core.flags |= MeshCore::VertexNormalsComputed;
    firstFanNormals(source, next, [&](std::uint32_t, std::uint32_t v, const Float3& n) { out[v] = n; });
    return true;
}

#define QV_NORMAL_PASSES(Real)                                                                           \
    template void computeFaceNormals<Real>(MeshCoreT<Real>&);                                            \
    template bool refreshFaceNormalsAround<Real>(MeshCoreT<Real>&, const std::uint32_t*, std::uint32_t); \
    template Float3 vertexNormalFromFaces<Real>(const MeshCoreT<Real>&, std::uint32_t);                  \
    template void computeVertexNormals<Real>(MeshCoreT<Real>&, bool);                                    \
    template void computeQuantizedVertexNormals<Real>(MeshCoreT<Real>&, bool);                           \
    template void computeDuplicateAwareVertexNormals<Real>(MeshCoreT<Real>&, bool);                      \
    template void computeMeshNormals<Real>(MeshCoreT<Real>&, bool);                                      \
    template void computeSmoothingGroupNormals<Real>(MeshCoreT<Real>&);                                  \
    template void recomputeNormals<Real>(MeshCoreT<Real>&, bool);                                        \
    template bool refreshVertexNormals<Real>(MeshCoreT<Real>&, bool, const std::uint32_t*, std::uint32_t);
QV_NORMAL_PASSES(float)
QV_NORMAL_PASSES(double)
#undef QV_NORMAL_PASSES

}  // namespace normals
