#include "repair/TJunctions.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "model/DuplicateRingIndex.h"
#include "model/DuplicateRings.h"
#include "model/FaceSet.h"
#include "model/Normals.h"
#include "model/Preparation.h"
#include "repair/EdgeProbeTree.h"
#include "runtime/KeyTable.h"
#include "runtime/ProgressRecord.h"
#include "runtime/Vector3.h"

namespace {

using tjunction::EdgeProbe;
using tjunction::EdgeProbeTree;
using tjunction::ProbeHit;

// Bound on fan walks: a corrupt table must not hang the pass.
inline bool walkTooLong(std::uint32_t steps, const MeshCore& core) { return steps > core.cornerSlotCount(); }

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

// Where many fans or copies meet at one end of open edges, the candidates of
// that end, grouped by candidate vertex, with a tree over their positions.
// Stage 3 keeps one per end vertex, stage 4 one per ring of copies; each
// holds two sides: the end as p (boundary predecessors) and as q
// (successors). A source is one fan or copy that gives the group's vertex:
// its place in the order the search takes them (the fan's place in the
// end's registry, or the copy's place in its ring) and its corner (the fan
// start, or the copy's first corner).
struct CandidateSource {
    std::uint32_t key;
    CornerId corner;
};

struct CandidateGroup {
    std::uint32_t vertex;
    std::uint32_t begin;  // sources [begin, end), by key
    std::uint32_t end;
};

template <typename Real>
struct CandidateSide {
    PooledArray<CandidateGroup> groups;
    PooledArray<CandidateSource> sources;
    EdgeProbeTree<Real> tree;  // item i: groups[i]
};

// A split at an end changes some of its fans (and the corner table walks
// all of them to link the split's faces), so it drops the end's index. The
// end then answers fan by fan again, and its index is made anew only once
// those answers have looked at this many times the fans making it would
// take: a crowded end split again and again costs no more than looking
// through its fans each time, and one that stays as it is gets its index
// back after a few look-ups.
constexpr std::uint64_t kRemakeAfter = 16;

template <typename Real>
struct EndCandidates {
    CandidateSide<Real> side[2];  // [0]: the end as p, [1]: as q
    std::uint32_t ringSize = 0;   // copies only: the members of the ring
    std::uint32_t size = 0;       // the fans or copies it was made from
    std::uint64_t debt = 0;       // fans or copies looked at one by one since it was dropped
    bool valid = false;

    void forget()
    {
        for (CandidateSide<Real>& c : side) {
            c.groups.clear();
            c.sources.clear();
            c.tree.clear();
        }
        valid = false;
        debt = 0;
    }
    bool dueForRemaking() const { return debt >= kRemakeAfter * std::uint64_t(size); }
};

// The search order of a ring member's place, from the member at `from`: the
// places after it first, then those before it.
inline std::uint32_t ringOrder(std::uint32_t place, std::uint32_t from, std::uint32_t size)
{
    return place > from ? place - from - 1 : place + size - from - 1;
}

template <typename Real>
class TJunctionFixer {
public:
    ProgressRecord* progress = nullptr;
    float tolerance = 0.0f;
    Real toleranceSq = 0;
    std::uint8_t uvFoldSeams = 1;
    std::uint64_t examined = 0;  // candidates, fan starts and index boxes looked at

    TJunctionFixer(MeshCoreT<Real>& c, float tol, bool folds, ProgressRecord* record, std::uint32_t indexAbove);
    std::uint32_t processFaces();

private:
    struct Split {
        CornerId a;
        std::uint32_t p, q, r;
        std::uint32_t w;
        float s;
        bool copyNeeded;
    };
    // A candidate of stages 3 and 4, before the geometric test.
    struct Candidate {
        std::uint32_t vertex;
        CornerId corner;
    };

    bool splitOpenEdge(CornerId a, std::uint32_t& w);
    std::uint32_t findSplitVertex(CornerId a, Real& s, bool& copyNeeded);
    bool acceptable(std::uint32_t w, const EdgeProbe<Real>& probe, Real& s, bool allowRing);
    std::uint32_t candidateAtExtraFans(CornerId a, const EdgeProbe<Real>& probe, Real& s);
    std::uint32_t fanCandidate(std::uint32_t v, int side, CornerId a, const EdgeProbe<Real>& probe, Real& s);
    std::uint32_t candidateAmongCopies(CornerId a, const EdgeProbe<Real>& probe, Real& s);
    std::uint32_t copyCandidate(std::uint32_t v, int side, CornerId a, const EdgeProbe<Real>& probe, Real& s);
    bool copySkipped(int side, std::uint32_t E, CornerId c, std::uint32_t cand);
    bool copyLeadsTo(std::uint32_t of, std::uint32_t target);
    Candidate fanSideCandidate(CornerId d, int side) const;
    Candidate copySideCandidate(std::uint32_t E, int side) const;
    bool manyFans(std::uint32_t v) const;
    bool manyCopies(std::uint32_t v) const;
    EndCandidates<Real>* fanIndex(std::uint32_t v, std::uint32_t& dropped);
    EndCandidates<Real>* ringIndex(std::uint32_t v, std::uint32_t& place, std::uint32_t& dropped);
    bool makeFanIndex(std::uint32_t v, EndCandidates<Real>& made);
    bool makeRingIndex(const PooledArray<std::uint32_t>& members, EndCandidates<Real>& made);
    std::uint32_t fileIndex(EndCandidates<Real>&& made, std::uint32_t entry);
    bool buildSide(CandidateSide<Real>& side, const PooledArray<Candidate>& found);
    void forgetEnds(std::uint32_t v);
    bool roomForSplit() const;
    bool replaceFace(const Split& sp, std::uint32_t x, std::uint32_t& m, std::uint32_t& o);
    void interpolate(const Split& sp, std::uint32_t x, std::uint32_t m, std::uint32_t o, const CornerIndices (&idx)[3]);
    std::uint32_t followCrack(std::uint32_t w, std::uint32_t i);
    void finish();

    MeshCoreT<Real>& core;
    const std::uint32_t indexAbove_;  // fans or copies of an end from which it is indexed
    const std::uint32_t* dup = nullptr;
    bool hasExtraFans = false;
    std::uint64_t splitBudget = 0;  // splits still allowed in this call
    // On a prepared mesh, the ring questions (which copy mirrors an edge,
    // whether two vertices are copies) are answered from an index once a
    // ring walk turns out long. The index holds while the mesh stays as it
    // is: a split closes it, and the next long walk builds it anew.
    std::optional<RingLookupScope> rings_;
    // The candidate indexes of ends with many fans or copies, made when an
    // edge there is first looked at. A split changes the fans of the four
    // vertices of its faces and the ring of the vertex it used, and drops
    // their indexes, to be made anew by the rule of kRemakeAfter.
    PooledArray<EndCandidates<Real>> ends_;
    KeyTable fanEndOf_;     // end vertex -> its entry in ends_
    KeyTable ringEndOf_;    // every member of an indexed ring -> its entry in ends_
    KeyTable ringPlaceOf_;  // every member of an indexed ring -> its place in the ring
    PooledArray<ProbeHit<Real>> hits_;
    PooledArray<Candidate> found_;
};

template <typename Real>
TJunctionFixer<Real>::TJunctionFixer(MeshCoreT<Real>& c, float tol, bool folds, ProgressRecord* record,
                                     std::uint32_t indexAbove)
    : progress(record), uvFoldSeams(folds ? 1 : 0), core(c), indexAbove_(indexAbove)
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
bool TJunctionFixer<Real>::acceptable(std::uint32_t w, const EdgeProbe<Real>& probe, Real& s, bool allowRing)
{
    ++examined;
    if (w == kNoIndex || core.extraFanList(w) != nullptr)
        return false;
    if (!allowRing && inDupRing(dup, w))
        return false;
    return probe.contains(core.positions.items[w], s);
}

// Whether v has more registered fans than are looked through one by one.
template <typename Real>
bool TJunctionFixer<Real>::manyFans(std::uint32_t v) const
{
    std::uint32_t fans = 0;
    core.forEachFanStart(v, [&](CornerId) { return ++fans <= indexAbove_; });
    return fans > indexAbove_;
}

// Whether v's ring has more copies than are looked through one by one.
template <typename Real>
bool TJunctionFixer<Real>::manyCopies(std::uint32_t v) const
{
    std::uint32_t steps = 0;
    for (std::uint32_t E = dup[v]; E != v && E != kNoIndex && steps <= core.vertexCount; E = dup[E]) {
        if (++steps > indexAbove_)
            return true;
    }
    return false;
}

// Stage 3's candidate from fan start d: at p (side 0) the boundary
// predecessor of its fan, at q (side 1) the vertex its open edge leads to.
template <typename Real>
typename TJunctionFixer<Real>::Candidate TJunctionFixer<Real>::fanSideCandidate(CornerId d, int side) const
{
    if (side == 1)
        return {core.vertex(d.next()), d};
    const CornerId in = incomingTurn(core, d);
    return {in.valid() ? core.vertex(in) : kNoIndex, d};
}

// Stage 4's candidate from copy E before its skip test: at p (side 0) its
// boundary predecessor, at q (side 1) its boundary successor. None unless
// E's first corner is open.
template <typename Real>
typename TJunctionFixer<Real>::Candidate TJunctionFixer<Real>::copySideCandidate(std::uint32_t E, int side) const
{
    const CornerId c = core.firstCorner(E);
    if (c.isNone() || !core.isOpen(c))
        return {kNoIndex, c};
    if (side == 1)
        return {core.vertex(c.next()), c};
    const CornerId in = incomingTurn(core, c);
    return {in.valid() ? core.vertex(in) : kNoIndex, c};
}

// Stage 3 at the ends with more than one fan: every fan of the end, first
// fan first, whose start is open and is not a.
template <typename Real>
std::uint32_t TJunctionFixer<Real>::candidateAtExtraFans(CornerId a, const EdgeProbe<Real>& probe, Real& s)
{
    const std::uint32_t ends[2] = {core.vertex(a), core.vertex(a.next())};
    for (int e = 0; e < 2; ++e) {
        if (core.extraFanList(ends[e]) == nullptr)
            continue;
        const std::uint32_t w = fanCandidate(ends[e], e, a, probe, s);
        if (w != kNoIndex)
            return w;
    }
    return kNoIndex;
}

template <typename Real>
std::uint32_t TJunctionFixer<Real>::fanCandidate(std::uint32_t v, int side, CornerId a, const EdgeProbe<Real>& probe,
                                                 Real& s)
{
    // A vertex where thousands of faces share an edge or a point (a book of
    // pages, one triangle repeated) has thousands of fans, and every open
    // edge there would look through all of them: the square of the pages in
    // all. Such an end answers from its index, with the same result.
    std::uint32_t dropped = kNoIndex;
    if (manyFans(v)) {
        if (EndCandidates<Real>* index = fanIndex(v, dropped)) {
            const CandidateSide<Real>& c = index->side[side];
            hits_.truncate(0);
            if (c.tree.collect(probe, hits_, examined)) {
                std::uint32_t best = kNoIndex, bestKey = kNoIndex;
                for (const ProbeHit<Real>& hit : hits_) {
                    const CandidateGroup& g = c.groups.items[hit.item];
                    ++examined;
                    if (core.extraFanList(g.vertex) != nullptr || inDupRing(dup, g.vertex))
                        continue;
                    // The group's first fan other than a's own.
                    for (std::uint32_t i = g.begin; i < g.end; ++i) {
                        const CandidateSource& src = c.sources.items[i];
                        if (src.corner == a)
                            continue;
                        if (src.key < bestKey) {
                            best = g.vertex;
                            bestKey = src.key;
                            s = hit.s;
                        }
                        break;
                    }
                }
                return best;
            }
        }
    }
    std::uint32_t found = kNoIndex;
    std::uint64_t looked = 0;
    core.forEachFanStart(v, [&](CornerId d) {
        ++looked;
        if (!core.isOpen(d) || d == a)
            return true;
        const std::uint32_t w = fanSideCandidate(d, side).vertex;
        if (acceptable(w, probe, s, false))
            found = w;
        return found == kNoIndex;
    });
    examined += looked;
    if (dropped != kNoIndex)
        ends_.items[dropped].debt += looked;
    return found;
}

// Whether some copy K of `of` (K != of) has an open first corner whose
// half-edge leads to `target` or a copy of it.
template <typename Real>
bool TJunctionFixer<Real>::copyLeadsTo(std::uint32_t of, std::uint32_t target)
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

// Whether stage 4 passes over candidate `cand` of copy E (first corner c):
// the reverse edge already exists between copies.
template <typename Real>
bool TJunctionFixer<Real>::copySkipped(int side, std::uint32_t E, CornerId c, std::uint32_t cand)
{
    if (side == 0)
        return copyLeadsTo(E, cand);
    if (inDupRing(dup, cand))
        return copyLeadsTo(cand, E);
    const CornerId out = outgoingTurn(core, c.next());
    return out.valid() && isCopyOf(core, core.vertex(out.next()), E);
}

// Stage 4 on a prepared mesh: the boundary neighbours of the copies of the
// edge's ends, unless the reverse edge already exists between copies.
template <typename Real>
std::uint32_t TJunctionFixer<Real>::candidateAmongCopies(CornerId a, const EdgeProbe<Real>& probe, Real& s)
{
    const std::uint32_t ends[2] = {core.vertex(a), core.vertex(a.next())};
    for (int e = 0; e < 2; ++e) {
        if (!inDupRing(dup, ends[e]))
            continue;
        const std::uint32_t w = copyCandidate(ends[e], e, a, probe, s);
        if (w != kNoIndex)
            return w;
    }
    return kNoIndex;
}

template <typename Real>
std::uint32_t TJunctionFixer<Real>::copyCandidate(std::uint32_t v, int side, CornerId a, const EdgeProbe<Real>& probe,
                                                  Real& s)
{
    // A seam's two or three copies are looked through one by one; the
    // thousands a position gets where thousands of faces meet, through the
    // ring's index, with the same result.
    std::uint32_t place = 0, dropped = kNoIndex;
    EndCandidates<Real>* index = manyCopies(v) ? ringIndex(v, place, dropped) : nullptr;
    if (index != nullptr) {
        const CandidateSide<Real>& c = index->side[side];
        hits_.truncate(0);
        if (c.tree.collect(probe, hits_, examined)) {
            std::uint32_t best = kNoIndex, bestOrder = kNoIndex;
            for (const ProbeHit<Real>& hit : hits_) {
                const CandidateGroup& g = c.groups.items[hit.item];
                ++examined;
                if (core.extraFanList(g.vertex) != nullptr)
                    continue;
                // The group's sources in ring order from v: those after v's
                // place, then those before it. At q the skip test of a
                // candidate with one fan does not depend on the copy (the
                // copies are all one another's), so its first answer holds
                // for the whole group.
                const CandidateSource* first = c.sources.items + g.begin;
                const CandidateSource* last = c.sources.items + g.end;
                const CandidateSource* after =
                    std::upper_bound(first, last, place,
                                     [](std::uint32_t k, const CandidateSource& src) { return k < src.key; });
                const std::uint32_t count = g.end - g.begin;
                const std::uint32_t start = std::uint32_t(after - first);
                for (std::uint32_t n = 0; n < count; ++n) {
                    const CandidateSource& src = first[(start + n) % count];
                    const std::uint32_t E = core.vertex(src.corner);
                    if (src.key == place || src.corner == a)
                        continue;
                    ++examined;
                    if (copySkipped(side, E, src.corner, g.vertex)) {
                        if (side == 1)
                            break;
                        continue;
                    }
                    const std::uint32_t order = ringOrder(src.key, place, index->ringSize);
                    if (order < bestOrder) {
                        best = g.vertex;
                        bestOrder = order;
                        s = hit.s;
                    }
                    break;
                }
            }
            return best;
        }
    }
    std::uint32_t found = kNoIndex;
    std::uint32_t looked = 0;
    for (std::uint32_t E = dup[v]; E != v && E != kNoIndex && looked <= core.vertexCount; E = dup[E]) {
        ++looked;
        const Candidate cand = copySideCandidate(E, side);
        if (cand.vertex == kNoIndex || cand.corner == a)
            continue;
        if (!copySkipped(side, E, cand.corner, cand.vertex) && acceptable(cand.vertex, probe, s, true)) {
            found = cand.vertex;
            break;
        }
    }
    examined += looked;
    if (dropped != kNoIndex)
        ends_.items[dropped].debt += looked;
    return found;
}

// Fills one side of an index from its candidates, given in search order
// (their keys ascending): grouped by vertex (count, prefix sum, fill), and a
// tree over the groups' positions.
template <typename Real>
bool TJunctionFixer<Real>::buildSide(CandidateSide<Real>& side, const PooledArray<Candidate>& found)
{
    KeyTable groupOf;
    PooledArray<std::uint32_t> groupOfSource;
    PooledArray<std::uint32_t> vertices;
    if (!groupOfSource.reserve(found.count))
        return false;
    for (std::uint32_t i = 0; i < found.count; ++i) {
        if (found.items[i].vertex == kNoIndex) {
            (void)groupOfSource.pushBack(kNoIndex);  // reserved
            continue;
        }
        bool inserted = false;
        std::uint32_t* g = groupOf.findOrInsert(found.items[i].vertex, side.groups.count, inserted);
        if (g == nullptr)
            return false;
        if (inserted && (!side.groups.pushBack(CandidateGroup{found.items[i].vertex, 0, 0}) ||
                         !vertices.pushBack(found.items[i].vertex)))
            return false;
        ++side.groups.items[*g].end;
        (void)groupOfSource.pushBack(*g);
    }
    std::uint32_t at = 0;
    for (CandidateGroup& g : side.groups) {
        g.begin = at;
        at += g.end;
        g.end = g.begin;
    }
    if (!side.sources.resizeFill(at, CandidateSource{0, CornerId::none()}))
        return false;
    for (std::uint32_t i = 0; i < found.count; ++i) {
        if (groupOfSource.items[i] == kNoIndex)
            continue;
        CandidateGroup& g = side.groups.items[groupOfSource.items[i]];
        side.sources.items[g.end++] = CandidateSource{i, found.items[i].corner};
        ++examined;
    }
    return side.tree.build(core.positions.items, vertices.items, vertices.count);
}

// Puts a made index in ends_, in place of entry `entry` or after the last
// (kNoIndex); its entry, or kNoIndex when memory runs out.
template <typename Real>
std::uint32_t TJunctionFixer<Real>::fileIndex(EndCandidates<Real>&& made, std::uint32_t entry)
{
    made.valid = true;
    if (entry != kNoIndex) {
        ends_.items[entry] = std::move(made);
        return entry;
    }
    if (!ends_.pushBack(std::move(made)))
        return kNoIndex;
    return ends_.count - 1;
}

template <typename Real>
bool TJunctionFixer<Real>::makeFanIndex(std::uint32_t v, EndCandidates<Real>& made)
{
    for (int side = 0; side < 2; ++side) {
        found_.truncate(0);
        bool ok = true;
        core.forEachFanStart(v, [&](CornerId d) {
            const Candidate cand = core.isOpen(d) ? fanSideCandidate(d, side) : Candidate{kNoIndex, CornerId::none()};
            ok = found_.pushBack(cand);
            return ok;
        });
        if (!ok || !buildSide(made.side[side], found_))
            return false;
    }
    made.size = found_.count;
    return true;
}

// The fan index of end v: made on the first look, remade once a split has
// dropped it and looking fan by fan has cost enough (kRemakeAfter). Null
// when the end is to be looked through fan by fan, with `dropped` naming
// the dropped index the look-up is to be charged to (if any); also null
// when memory runs out.
template <typename Real>
EndCandidates<Real>* TJunctionFixer<Real>::fanIndex(std::uint32_t v, std::uint32_t& dropped)
{
    std::uint32_t entry = kNoIndex;
    if (const std::uint32_t* at = fanEndOf_.find(v)) {
        entry = *at;
        if (ends_.items[entry].valid)
            return &ends_.items[entry];
        if (!ends_.items[entry].dueForRemaking()) {
            dropped = entry;
            return nullptr;
        }
    }
    EndCandidates<Real> made;
    if (!makeFanIndex(v, made))
        return nullptr;
    const std::uint32_t filed = fileIndex(std::move(made), entry);
    if (filed == kNoIndex)
        return nullptr;
    bool inserted = false;
    std::uint32_t* at = fanEndOf_.findOrInsert(v, filed, inserted);
    if (at == nullptr)
        return nullptr;
    *at = filed;
    return &ends_.items[filed];
}

template <typename Real>
bool TJunctionFixer<Real>::makeRingIndex(const PooledArray<std::uint32_t>& members, EndCandidates<Real>& made)
{
    made.ringSize = members.count;
    made.size = members.count;
    for (int side = 0; side < 2; ++side) {
        found_.truncate(0);
        for (const std::uint32_t E : members) {
            if (!found_.pushBack(copySideCandidate(E, side)))
                return false;
        }
        if (!buildSide(made.side[side], found_))
            return false;
    }
    return true;
}

// The index of v's ring of copies and v's place in it, made and remade as
// the fan index is (a copy a split adds to a ring is filed with the ring's
// dropped index the first time it is looked at). Null when the ring is to
// be looked through copy by copy (with `dropped` as above), does not close,
// or memory runs out.
template <typename Real>
EndCandidates<Real>* TJunctionFixer<Real>::ringIndex(std::uint32_t v, std::uint32_t& place, std::uint32_t& dropped)
{
    std::uint32_t entry = kNoIndex;
    if (const std::uint32_t* at = ringEndOf_.find(v)) {
        entry = *at;
        if (ends_.items[entry].valid) {
            place = *ringPlaceOf_.find(v);
            return &ends_.items[entry];
        }
        if (!ends_.items[entry].dueForRemaking()) {
            dropped = entry;
            return nullptr;
        }
    }
    // The ring from v, v at place 0. When v is not filed, a member that is
    // names the ring's index.
    const bool filed = entry != kNoIndex;
    PooledArray<std::uint32_t> members;
    for (std::uint32_t E = v, steps = 0;; E = dup[E], ++steps) {
        if (E == kNoIndex || steps > core.vertexCount || !members.pushBack(E))
            return nullptr;  // a damaged ring is walked as it is
        if (entry == kNoIndex) {
            if (const std::uint32_t* at = ringEndOf_.find(E))
                entry = *at;
        }
        if (dup[E] == v)
            break;
    }
    examined += members.count;
    if (!filed && entry != kNoIndex) {
        // v joined the ring since its index was made: the index no longer
        // holds; v is filed with it, and the walk counts as a look-up.
        EndCandidates<Real>& old = ends_.items[entry];
        if (old.valid)
            old.forget();
        old.debt += members.count;
        bool inserted = false;
        if (std::uint32_t* at = ringEndOf_.findOrInsert(v, entry, inserted))
            *at = entry;
        if (!old.dueForRemaking()) {
            dropped = entry;
            return nullptr;
        }
    }
    EndCandidates<Real> made;
    if (!makeRingIndex(members, made))
        return nullptr;
    const std::uint32_t at = fileIndex(std::move(made), entry);
    if (at == kNoIndex)
        return nullptr;
    for (std::uint32_t i = 0; i < members.count; ++i) {
        bool inserted = false;
        std::uint32_t* ring = ringEndOf_.findOrInsert(members.items[i], at, inserted);
        std::uint32_t* where = ringPlaceOf_.findOrInsert(members.items[i], i, inserted);
        if (ring == nullptr || where == nullptr) {
            ends_.items[at].forget();  // members already filed find it dropped
            return nullptr;
        }
        *ring = at;
        *where = i;
    }
    place = 0;
    return &ends_.items[at];
}

// Forgets the indexes that vertex v belongs to.
template <typename Real>
void TJunctionFixer<Real>::forgetEnds(std::uint32_t v)
{
    if (const std::uint32_t* at = fanEndOf_.find(v))
        ends_.items[*at].forget();
    if (const std::uint32_t* at = ringEndOf_.find(v))
        ends_.items[*at].forget();
}

template <typename Real>
std::uint32_t TJunctionFixer<Real>::findSplitVertex(CornerId a, Real& s, bool& copyNeeded)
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
        std::int32_t* index =
            (n == 0 ? core.normals->index : (n == 1 ? core.uvs->index : core.uv2s->index)).template get<std::int32_t>();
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
    // 6. Two faces for one. The fans of p, q, r and x change (even when the
    // face is put back, its corners may be registered anew) and so may w's
    // ring: their candidate indexes no longer hold.
    std::uint32_t m = kNoIndex, o = kNoIndex;
    const bool replaced = replaceFace(sp, x, m, o);
    for (const std::uint32_t v : {sp.p, sp.q, sp.r, x, w})
        forgetEnds(v);
    if (!replaced) {
        reopenRings();
        return false;  // an added copy stays unused: harmless
    }
    --splitBudget;
    // 7. Attributes of the new corner.
    interpolate(sp, x, m, o, idx);
    // 8. A new copy joins w's ring; the seam bytes around it change.
    // Classifying writes only those bytes, so the ring questions it asks of
    // every member (thousands where thousands of faces meet) may answer
    // from the index again.
    if (sp.copyNeeded) {
        mergeDupRings(core, w, x);
        dup = duplicateRingData(core);
        reopenRings();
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
        return true;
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
                                std::uint64_t* examined, std::uint32_t indexAbove)
{
    TJunctionFixer<Real> fixer(core, tolerance, uvFoldSeams, progress, indexAbove);
    const std::uint32_t splits = fixer.processFaces();
    if (examined != nullptr)
        *examined = fixer.examined;
    return splits;
}

template std::uint32_t fixMeshTJunctions<float>(MeshCoreT<float>&, float, bool, ProgressRecord*, std::uint64_t*,
                                                std::uint32_t);
template std::uint32_t fixMeshTJunctions<double>(MeshCoreT<double>&, float, bool, ProgressRecord*, std::uint64_t*,
                                                 std::uint32_t);
