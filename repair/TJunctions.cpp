#include "repair/TJunctions.h"

#include <cmath>
#include <optional>

#include "model/DuplicateRingIndex.h"
#include "model/DuplicateRings.h"
#include "model/FaceSet.h"
#include "model/Normals.h"
#include "model/Preparation.h"
#include "runtime/ProgressRecord.h"
#include "runtime/Vector3.h"

namespace {

// The parameter window along an edge: a vertex this close to an end is
// that end, not a T-junction.
constexpr float kMinParameter = 0.01f;
constexpr float kMaxParameter = 0.99f;

// Fans of one end that stage 3 looks through, copies of one end that stage
// 4 looks through (see candidateAtExtraFans).
constexpr std::uint32_t kFanScanLimit = 64;
constexpr std::uint32_t kCopyScanLimit = 64;

// One tested edge, origin -> origin + direction, in the mesh's precision.
template <typename Real>
struct EdgeProbe {
    Triple<Real> origin;
    Triple<Real> direction;
    Real lengthSq;
    Real toleranceSq;

    // s = the parameter of P's projection (always written). True when s is
    // inside the window and P's distance from the line, over the edge's
    // length, is at most the tolerance. A zero-length edge gives NaN and
    // fails the window.
    bool contains(const Triple<Real>& P, Real& s) const
    {
        const Triple<Real> d = difference3(P, origin);
        s = dot3(d, direction) / lengthSq;
        if (!(s >= Real(kMinParameter) && s <= Real(kMaxParameter)))
            return false;
        const Triple<Real> c = crossProduct3(direction, d);
        const Real relative = dot3(c, c) * (Real(1) / lengthSq) * (Real(1) / lengthSq);
        return !(relative > toleranceSq);
    }
};

// Bound on fan walks: a corrupt table must not hang the pass.
inline bool walkTooLong(std::uint32_t steps, const MeshCore& core)
{
    return steps > core.cornerSlotCount();
}

// From corner c at v, across linked outgoing edges to the corner at v whose
// outgoing half-edge is open; none for a closed fan.
CornerId outgoingTurn(const MeshCore& core, CornerId c)
{
    for (std::uint32_t steps = 0; c.valid() && !core.isOpen(c); ++steps) {
        if (walkTooLong(steps, core))
            return CornerId::none();
        c = core.twin(c).next();
    }
    return c;
}

// From corner c at v, across linked incoming edges to the corner whose open
// half-edge ends at v; none for a closed fan.
CornerId incomingTurn(const MeshCore& core, CornerId c)
{
    CornerId e = c.prev();
    for (std::uint32_t steps = 0; !core.isOpen(e); ++steps) {
        if (walkTooLong(steps, core))
            return CornerId::none();
        e = core.twin(e).prev();
    }
    return e;
}

bool inDupRing(const std::uint32_t* dup, std::uint32_t v)
{
    return dup != nullptr && dup[v] != kNoIndex && dup[v] != v;
}

bool anyExtraFans(const MeshCore& core)
{
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (core.extraFanList(v) != nullptr)
            return true;
    }
    return false;
}

// The corner-index channel values of one face at the corners a, next(a),
// prev(a), for one indexed record (or none).
struct CornerIndices {
    std::int32_t* index = nullptr;
    std::int32_t at[3] = {-1, -1, -1};
};

template <typename V>
CornerIndices readIndices(const IndexedAttribute<V>* attr, CornerId a)
{
    CornerIndices out;
    if (attr == nullptr || !attr->index.isBound())
        return out;
    out.index = attr->index.template get<std::int32_t>();
    out.at[0] = out.index[a.packed()];
    out.at[1] = out.index[a.next().packed()];
    out.at[2] = out.index[a.prev().packed()];
    return out;
}

void writeFace(std::int32_t* index, std::uint32_t f, std::int32_t i0, std::int32_t i1, std::int32_t i2)
{
    index[3u * f] = i0;
    index[3u * f + 1] = i1;
    index[3u * f + 2] = i2;
}

template <typename Real>
class TJunctionFixer {
public:
    ProgressRecord* progress = nullptr;
    float tolerance = 0.0f;
    Real toleranceSq = 0;
    std::uint8_t uvFoldSeams = 1;
    mutable std::uint64_t examined = 0;  // candidates and fan starts looked at

    TJunctionFixer(MeshCoreT<Real>& c, float tol, bool folds, ProgressRecord* record);
    std::uint32_t processFaces();

private:
    struct Split {
        CornerId a;
        std::uint32_t p, q, r;
        std::uint32_t w;
        float s;
        bool copyNeeded;
    };

    bool splitOpenEdge(CornerId a, std::uint32_t& w);
    std::uint32_t findSplitVertex(CornerId a, Real& s, bool& copyNeeded) const;
    bool acceptable(std::uint32_t w, const EdgeProbe<Real>& probe, Real& s, bool allowRing) const;
    std::uint32_t candidateAtExtraFans(CornerId a, const EdgeProbe<Real>& probe, Real& s) const;
    std::uint32_t candidateAmongCopies(CornerId a, const EdgeProbe<Real>& probe, Real& s) const;
    bool copyLeadsTo(std::uint32_t of, std::uint32_t target) const;
    bool roomForSplit() const;
    bool replaceFace(const Split& sp, std::uint32_t x, std::uint32_t& m, std::uint32_t& o);
    void interpolate(const Split& sp, std::uint32_t x, std::uint32_t m, std::uint32_t o,
                     const CornerIndices (&idx)[3]);
    std::uint32_t followCrack(std::uint32_t w, std::uint32_t i);
    void finish();

    MeshCoreT<Real>& core;
    const std::uint32_t* dup = nullptr;
    bool hasExtraFans = false;
    std::uint64_t splitBudget = 0;  // splits still allowed in this call
    // On a prepared mesh, the ring questions (which copy mirrors an edge,
    // whether two vertices are copies) are answered from an index once a
    // ring walk turns out long. The index holds while the mesh stays as it
    // is: a split closes it, and the next long walk builds it anew.
    std::optional<RingLookupScope> rings_;
};

template <typename Real>
TJunctionFixer<Real>::TJunctionFixer(MeshCoreT<Real>& c, float tol, bool folds, ProgressRecord* record)
    : progress(record), uvFoldSeams(folds ? 1 : 0), core(c)
{
    // Relative tolerance, squared, with a floor so that a vertex exactly on
    // the edge still counts at tolerance 0 despite rounding.
    const Real floor = sizeof(Real) == sizeof(float) ? Real(1e-5) : Real(5e-9);
    if (tol > 0.5f) {
        tolerance = 0.5f;
        toleranceSq = Real(0.25);
    } else if (tol >= 0.0f) {
        tolerance = tol;
        toleranceSq = std::max(Real(tol) * Real(tol), floor);
    } else {  // negative or NaN
        tolerance = 0.0f;
        toleranceSq = floor;
    }
}

template <typename Real>
bool TJunctionFixer<Real>::acceptable(std::uint32_t w, const EdgeProbe<Real>& probe, Real& s, bool allowRing) const
{
    ++examined;
    if (w == kNoIndex || core.extraFanList(w) != nullptr)
        return false;
    if (!allowRing && inDupRing(dup, w))
        return false;
    return probe.contains(core.positions.items[w], s);
}

// Stage 3 at the ends with more than one fan. A vertex where a handful of
// sheets meet has a handful of fans; one where thousands of faces share an
// edge or a point (a "book" of pages, one triangle repeated) has thousands,
// and every open edge at it would look through all of them: the square of
// the pages in all. Only the first kFanScanLimit fans of an end are looked
// at, which is every fan of any vertex a model's sheets really meet at.
template <typename Real>
std::uint32_t TJunctionFixer<Real>::candidateAtExtraFans(CornerId a, const EdgeProbe<Real>& probe, Real& s) const
{
    const std::uint32_t ends[2] = {core.vertex(a), core.vertex(a.next())};
    for (std::uint32_t e = 0; e < 2; ++e) {
        if (core.extraFanList(ends[e]) == nullptr)
            continue;
        std::uint32_t found = kNoIndex;
        std::uint32_t fans = 0;
        core.forEachFanStart(ends[e], [&](CornerId d) {
            if (++fans > kFanScanLimit)
                return false;
            ++examined;
            if (!core.isOpen(d) || d == a)
                return true;
            std::uint32_t w = kNoIndex;
            if (e == 1) {
                w = core.vertex(d.next());
            } else {
                const CornerId in = incomingTurn(core, d);
                w = in.valid() ? core.vertex(in) : kNoIndex;
            }
            if (acceptable(w, probe, s, false))
                found = w;
            return found == kNoIndex;
        });
        if (found != kNoIndex)
            return found;
    }
    return kNoIndex;
}

// Whether some copy K of `of` (K != of) has an open first corner whose
// half-edge leads to `target` or a copy of it.
template <typename Real>
bool TJunctionFixer<Real>::copyLeadsTo(std::uint32_t of, std::uint32_t target) const
{
    if (const DuplicateRingIndex* index = core.ringIndex()) {
        bool found = false;
        index->forEachOpenCopyTowards(of, target, [&](CornerId) {
            found = true;
            return false;
        });
        ++examined;
        return found;
    }
    std::uint32_t K = of;
    for (std::uint32_t steps = 0; steps <= core.vertexCount; ++steps) {
        ++examined;
        if (K != of) {
            const CornerId c = core.firstCorner(K);
            if (c.valid() && core.isOpen(c) && isCopyOf(core, core.vertex(c.next()), target))
                return true;
        }
        K = dup[K];
        if (K == of || K == kNoIndex)
            break;
    }
    return false;
}

// Stage 4 on a prepared mesh: the boundary neighbours of the copies of the
// edge's ends, unless the reverse edge already exists between copies. As
// with fans, a seam's few copies are all looked at; of the thousands of
// copies a position gets where thousands of faces meet, the first
// kCopyScanLimit.
template <typename Real>
std::uint32_t TJunctionFixer<Real>::candidateAmongCopies(CornerId a, const EdgeProbe<Real>& probe, Real& s) const
{
    const std::uint32_t ends[2] = {core.vertex(a), core.vertex(a.next())};
    for (std::uint32_t e = 0; e < 2; ++e) {
        const std::uint32_t v = ends[e];
        if (!inDupRing(dup, v))
            continue;
        for (std::uint32_t E = dup[v], steps = 0; E != v && E != kNoIndex && steps < kCopyScanLimit;
             E = dup[E], ++steps) {
            ++examined;
            const CornerId c = core.firstCorner(E);
            if (c.isNone() || !core.isOpen(c) || c == a)
                continue;
            std::uint32_t cand = kNoIndex;
            if (e == 1) {
                const std::uint32_t N = core.vertex(c.next());
                bool skip = false;
                if (inDupRing(dup, N)) {
                    skip = copyLeadsTo(N, E);
                } else {
                    const CornerId out = outgoingTurn(core, c.next());
                    skip = out.valid() && isCopyOf(core, core.vertex(out.next()), E);
                }
                cand = skip ? kNoIndex : N;
            } else {
                const CornerId in = incomingTurn(core, c);
                const std::uint32_t F = in.valid() ? core.vertex(in) : kNoIndex;
                cand = (F != kNoIndex && !copyLeadsTo(E, F)) ? F : kNoIndex;
            }
            if (acceptable(cand, probe, s, true))
                return cand;
        }
    }
    return kNoIndex;
}

template <typename Real>
std::uint32_t TJunctionFixer<Real>::findSplitVertex(CornerId a, Real& s, bool& copyNeeded) const
{
    const std::uint32_t p = core.vertex(a);
    const std::uint32_t q = core.vertex(a.next());
    EdgeProbe<Real> probe;
    probe.origin = core.positions.items[p];
    probe.direction = difference3(core.positions.items[q], probe.origin);
    probe.lengthSq = dot3(probe.direction, probe.direction);
    probe.toleranceSq = toleranceSq;
    copyNeeded = false;

    // 1. q's boundary successor; 2. p's boundary predecessor.
    const CornerId out = outgoingTurn(core, a.next());
    if (out.valid() && acceptable(core.vertex(out.next()), probe, s, false))
        return core.vertex(out.next());
    const CornerId in = incomingTurn(core, a);
    if (in.valid() && acceptable(core.vertex(in), probe, s, false))
        return core.vertex(in);
    // 3. The other fans of non-manifold ends.
    if (hasExtraFans) {
        const std::uint32_t w = candidateAtExtraFans(a, probe, s);
        if (w != kNoIndex)
            return w;
    }
    // 4. Across seams: the neighbours of the ends' copies.
    if (dup != nullptr) {
        copyNeeded = true;
        return candidateAmongCopies(a, probe, s);
    }
    return kNoIndex;
}

// Whether the split can get its second face: a free slot besides the one
// the split face leaves, or room to append one below the face limit.
template <typename Real>
bool TJunctionFixer<Real>::roomForSplit() const
{
    if (core.freeFaceHead != kNoIndex)
        return true;
    return core.faceSlotCount < MeshCore::kFaceLimit && core.reserveFaces(core.faceSlotCount + 1);
}

// Replaces face (p, q, r) by m = (p, x, r) and o = (x, q, r). Should the
// second face fail after all, the original face is put back.
template <typename Real>
bool TJunctionFixer<Real>::replaceFace(const Split& sp, std::uint32_t x, std::uint32_t& m, std::uint32_t& o)
{
    const std::uint32_t f0 = sp.a.face();
    if (core.faceSets != nullptr && core.faceSets->faceSetIndex.isBound()) {
        const std::int32_t set = core.faceSets->faceSetIndex.template get<std::int32_t>()[f0];
        if (set >= 0)
            core.faceSets->current = std::uint32_t(set);
    }
    if (core.smoothingGroups.isBound())
        core.currentSmoothingGroups = core.smoothingGroups.template get<std::uint32_t>()[f0];
    // The face's own corner order, so that a restore keeps its orientation.
    const std::uint32_t v0 = core.vertex(CornerId::of(f0, 0));
    const std::uint32_t v1 = core.vertex(CornerId::of(f0, 1));
    const std::uint32_t v2 = core.vertex(CornerId::of(f0, 2));
    core.removeFace(f0);
    m = core.addTriangle(sp.p, x, sp.r);
    o = m == kNoIndex ? kNoIndex : core.addTriangle(x, sp.q, sp.r);
    if (o != kNoIndex)
        return true;
    if (m != kNoIndex)
        core.removeFace(m);
    (void)core.addTriangle(v0, v1, v2);  // takes the slot just freed back
    return false;
}

template <typename Real>
void TJunctionFixer<Real>::interpolate(const Split& sp, std::uint32_t x, std::uint32_t m, std::uint32_t o,
                                       const CornerIndices (&idx)[3])
{
    const float t = sp.s;
    const float u = 1.0f - t;
    // Per-corner records: normals, then the two UV sets. Corners of m are
    // (p, x, r), of o (x, q, r); the new corner x gets an interpolated value
    // only when both ends have one.
    for (std::uint32_t n = 0; n < 3; ++n) {
        const CornerIndices& ci = idx[n];
        if (ci.index == nullptr)
            continue;
        std::int32_t e = -1;
        if (ci.at[0] >= 0 && ci.at[1] >= 0) {
            if (n == 0) {
                const Float3& a = core.normals->values.items[ci.at[0]];
                const Float3& b = core.normals->values.items[ci.at[1]];
                float v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = t * b.v[k] + u * a.v[k];
                const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                for (float& c : v)
                    c = len > 0.0f ? c / len : c;
                const std::uint32_t k = core.appendNormal(v);
                e = k == kNoIndex ? -1 : std::int32_t(k);
            } else {
                IndexedUVs* uv = n == 1 ? core.uvs : core.uv2s;
                const Float2 a = uv->values.items[ci.at[0]];
                const Float2 b = uv->values.items[ci.at[1]];
                const Float2 value{{u * a.v[0] + t * b.v[0], u * a.v[1] + t * b.v[1]}};
                e = uv->values.pushBack(value) ? std::int32_t(uv->values.count - 1) : -1;
            }
        }
        // The index channel may have moved when the faces grew it.
        std::int32_t* index = (n == 0 ? core.normals->index : (n == 1 ? core.uvs->index : core.uv2s->index))
                                  .template get<std::int32_t>();
        writeFace(index, m, ci.at[0], e, ci.at[2]);
        writeFace(index, o, e, ci.at[1], ci.at[2]);
    }
    // Per-vertex values of x along the edge.
    if (core.vertexNormals.isBound()) {
        Float3* vn = core.vertexNormals.template get<Float3>();
        float v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = u * vn[sp.p].v[k] + t * vn[sp.q].v[k];
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; ++k)
            vn[x].v[k] = len > 0.0f ? v[k] / len : v[k];
    }
    AttributeHandle* uvChannels[2] = {&core.vertexUVs, &core.vertexUV2s};
    for (AttributeHandle* h : uvChannels) {
        if (!h->isBound())
            continue;
        Float2* a = h->template get<Float2>();
        a[x] = Float2{{u * a[sp.p].v[0] + t * a[sp.q].v[0], u * a[sp.p].v[1] + t * a[sp.q].v[1]}};
    }
}

template <typename Real>
bool TJunctionFixer<Real>::splitOpenEdge(CornerId a, std::uint32_t& w)
{
    w = kNoIndex;
    // 1. Only an open half-edge that is not a seam between copies.
    if (!core.isOpen(a) || splitBudget == 0)
        return false;
    if (dup != nullptr && findDuplicateTwinCorner(core, a).valid())
        return false;
    // 2.-3. A vertex on it that is none of the face's own.
    Split sp;
    sp.a = a;
    Real s = 0;
    w = findSplitVertex(a, s, sp.copyNeeded);
    if (w == kNoIndex)
        return false;
    sp.p = core.vertex(a);
    sp.q = core.vertex(a.next());
    sp.r = core.vertex(a.prev());
    sp.w = w;
    sp.s = float(s);
    if (w == sp.p || w == sp.q || w == sp.r)
        return false;
    if (sp.copyNeeded && (isCopyOf(core, w, sp.p) || isCopyOf(core, w, sp.q)))
        return false;
    // The split must be able to complete before anything changes.
    if (!roomForSplit())
        return false;
    // 4. The face's indexed attributes, read before the face goes.
    const CornerIndices idx[3] = {readIndices(core.normals, a), readIndices(core.uvs, a), readIndices(core.uv2s, a)};
    // The mesh changes from here on.
    const bool hadRings = rings_.has_value();
    rings_.reset();
    const auto reopenRings = [&] {
        if (hadRings)
            rings_.emplace(core);
    };
    // 5. The new corner's vertex: w itself, or a new copy of it.
    std::uint32_t x = w;
    if (sp.copyNeeded) {
        x = core.addVertex();
        if (x == kNoIndex) {
            reopenRings();
            return false;
        }
        core.positions.items[x] = core.positions.items[w];
        // The copy stands for the file vertex w was imported as.
        AttributeHandle rows;
        if (core.vertexChannels.findChannel(rows, tags::ImportIndex))
            rows.get<std::uint32_t>()[x] = rows.get<std::uint32_t>()[w];
    }
    // 6. Two faces for one.
    std::uint32_t m = kNoIndex, o = kNoIndex;
    if (!replaceFace(sp, x, m, o)) {
        reopenRings();
        return false;  // an added copy stays unused: harmless
    }
    --splitBudget;
    // 7. Attributes of the new corner.
    interpolate(sp, x, m, o, idx);
    // 8. A new copy joins w's ring; the seam bytes around it change.
    if (sp.copyNeeded) {
        mergeDupRings(core, w, x);
        dup = duplicateRingData(core);
        for (const std::uint32_t v : {w, sp.p, sp.q}) {
            if (!inDupRing(dup, v))
                continue;
            std::uint32_t member = v;
            for (std::uint32_t steps = 0; steps <= core.vertexCount; ++steps) {
                classifyVertex(core, member, uvFoldSeams != 0);
                member = dup[member];
                if (member == v || member == kNoIndex)
                    break;
            }
        }
    }
    reopenRings();
    return true;
}

// After a split at w, the crack may continue through w into faces already
// passed: split them too.
template <typename Real>
std::uint32_t TJunctionFixer<Real>::followCrack(std::uint32_t w, std::uint32_t i)
{
    std::uint32_t splits = 0;
    while (w != kNoIndex) {
        std::uint32_t next = kNoIndex;
        const CornerId c = core.firstCorner(w);
        if (c.isNone())
            break;
        if (c.face() < i && splitOpenEdge(c, next)) {
            ++splits;
            w = next;
            continue;
        }
        if (!core.isOpen(c))
            break;
        const CornerId e = incomingTurn(core, c);
        if (e.valid() && e.face() < i && splitOpenEdge(e, next)) {
            ++splits;
            w = next;
            continue;
        }
        break;
    }
    return splits;
}

template <typename Real>
std::uint32_t TJunctionFixer<Real>::processFaces()
{
    dup = duplicateRingData(core);
    if (dup != nullptr)
        rings_.emplace(core);
    hasExtraFans = anyExtraFans(core);
    const ProgressReporter report(progress);
    report.beginTask(makeTag("TJPF"), "Processing mesh faces");
    report.setTaskFormat("%s: %u of %u done");
    report.setMaximum(core.faceSlotCount);
    std::uint32_t splits = 0;
    // Every real split uses up one boundary vertex lying on one edge, so a
    // mesh needs far fewer than this; the cap only guarantees the pass ends
    // on geometry where a wide tolerance keeps finding vertices on ever
    // shorter edges.
    splitBudget = 2ull * (std::uint64_t(core.vertexCount) + core.faceCount) + 16u;
    // New faces are appended and examined too: the bound is re-read.
    for (std::uint32_t i = 0; i < core.faceSlotCount;) {
        if ((i & 0xFFFu) == 0) {
            report.setMaximum(core.faceSlotCount);
            report.setValue(i + 1);
        }
        if (!core.isFaceLive(i)) {
            ++i;
            continue;
        }
        std::uint32_t w = kNoIndex;
        bool split = false;
        for (std::uint32_t k = 0; k < 3 && !split; ++k)
            split = splitOpenEdge(CornerId::of(i, k), w);
        if (!split) {
            ++i;
            continue;
        }
        splits += 1 + followCrack(w, i);
        // Slot i now holds the first half of the split face: look again.
    }
    finish();
    return splits;
}

template <typename Real>
void TJunctionFixer<Real>::finish()
{
    rings_.reset();
    if (core.faceCount != core.faceSlotCount)
        core.compactFacesAndChannels();
    if (core.faceSets != nullptr)
        core.sortFacesByFaceSet();
    if (core.flags & MeshCore::FaceNormals)
        normals::computeFaceNormals(core);
    core.flags &= ~MeshCore::DerivedMask;
}

}  // namespace

template <typename Real>
std::uint32_t fixMeshTJunctions(MeshCoreT<Real>& core, float tolerance, bool uvFoldSeams, ProgressRecord* progress,
                                std::uint64_t* examined)
{
    TJunctionFixer<Real> fixer(core, tolerance, uvFoldSeams, progress);
    const std::uint32_t splits = fixer.processFaces();
    if (examined != nullptr)
        *examined = fixer.examined;
    return splits;
}

template std::uint32_t fixMeshTJunctions<float>(MeshCoreT<float>&, float, bool, ProgressRecord*, std::uint64_t*);
template std::uint32_t fixMeshTJunctions<double>(MeshCoreT<double>&, float, bool, ProgressRecord*, std::uint64_t*);
