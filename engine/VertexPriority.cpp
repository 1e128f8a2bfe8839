// Removal priority of a vertex: may it be removed now, into which neighbour
// (a half-edge collapse), and how desirable is that, as one number.
//
// The cost of collapsing v into neighbour t is built from
//   V   the volume swept by the faces that move (six tetrahedron volumes),
//   J   the relative change of the ring's area,
//   the loss of triangle quality (smallest squared sine of any face angle,
//       before over after),
//   w   the cube of v's importance weight,
// and from the cosines between each new face and the face it replaces. The
// priority is the inverse of the cost; a collapse that turns a face over
// against the ring's mean normal, or that makes needles, gets a negative
// priority and is removed only after every positive one.
//
//      e[i+1] ---- e[i]            Ring of v: entry i is the vertex at the far
//         \  face i /  \           end of corner c_i's half-edge; face i lies
//          \      /     \          between entry i and entry i + 1. An open
//             v -------- e[0]      fan has one entry more than faces.
#include "engine/VertexPriority.h"

#include <cmath>
#include <cstring>

#include "engine/FanRating.h"
#include "engine/ReductionContext.h"
#include "model/DuplicateRings.h"

using namespace reduction_math;

namespace {

// K[i] = floor(65536 * log2(1 + i / 32)) for i = 0 .. 31; the last entry is
// 65535 rather than 65536 so that an interpolated value never reaches the
// next exponent.
constexpr std::uint32_t kLog2Segments[33] = {0,     2909,  5731,  8472,  11136, 13726, 16248, 18704, 21097,
                                             23432, 25710, 27935, 30109, 32234, 34312, 36345, 38336, 40285,
                                             42195, 44068, 45904, 47704, 49472, 51207, 52910, 54584, 56228,
                                             57844, 59433, 60996, 62534, 64047, 65535};

constexpr double kPi = 3.14159265358979323846;
// (27 / pi)^2: the boundary factor grows with the square of the turn at v.
constexpr double kBoundaryTurnScale = 73.86314287526423;
constexpr double kMaxCountedTurn = 1.8849555921538759;  // 0.6 pi
constexpr double kFoldingTurn = 2.670353755551324;      // 0.85 pi
using fan_rating::kHuge;
using fan_rating::kShapeFloor;
constexpr std::uint32_t kNone = kNoIndex;

inline double l1(const double* a) { return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]); }

using fan_rating::signedSquaredCosine;

// Side combination of a seam ring: positive priorities add like parallel
// resistances (sum of inverses), one negative priority makes the side
// negative and then the smallest value wins.
inline void combineSide(bool& on, float& acc, std::uint32_t target, float p)
{
    if (!on)
        return;
    if (target == kNone) {
        on = false;
        return;
    }
    if (acc >= 0.0f)
        acc = p >= 0.0f ? acc + 1.0f / p : p;
    else if (p < acc)
        acc = p;
}

// The corner at the start of the open half-edge that enters vertex(c0): walk
// the fan backwards across incoming edges until one is open.
CornerId openIncomingCorner(const MeshCore& m, CornerId c0)
{
    CornerId c = c0.prev();
    std::uint32_t guard = m.cornerSlotCount();
    for (;;) {
        const CornerId t = m.twin(c);
        if (t.isNone() || guard-- == 0)
            return c;
        c = t.prev();
    }
}

}  // namespace

float fastLog2(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int exponent = int((bits >> 52) & 0x7FF) - 1023;
    const std::uint32_t segment = std::uint32_t(bits >> 47) & 31u;
    const std::uint32_t weight = std::uint32_t(bits >> 31) & 0xFFFFu;
    // At most 65535 * 65536: fits the 32 bits the table was scaled for.
    const std::uint32_t y = kLog2Segments[segment] * (65536u - weight) + kLog2Segments[segment + 1] * weight;
    return float(double(y) * (1.0 / 4294967296.0) + double(exponent));
}

float priorityKey(float p)
{
    const double value = p;
    if (value > 0.0)
        return fastLog2(value);
    if (value < 0.0)
        return fastLog2(-value) - 2500.0f;
    return -5000.0f;  // zero or NaN
}

// ---------------------------------------------------------------------------
// vertexPriority

template <typename Real>
const DuplicateRingIndex* ReductionContext<Real>::longRings() const
{
    return ringClassesState_ == 1 ? &ringClasses_ : nullptr;
}

// Rings are walked as long as they stay short (a seam's few copies); the
// first walk past the budget classes every ring once, which a collapse never
// changes, and the walks end for the rest of the mesh.
template <typename Real>
void ReductionContext<Real>::noteRingWalk(std::uint32_t steps) const
{
    if (steps > MeshCore::kRingWalkBudget && ringClassesState_ == 0)
        ringClassesState_ = ringClasses_.buildClasses(*core) ? 1 : 2;
}

template <typename Real>
void ReductionContext<Real>::forgetRingClasses()
{
    ringClassesState_ = 0;
    ringWitnesses_.clear();
}

template <typename Real>
bool ReductionContext<Real>::isCopyOf(std::uint32_t x, std::uint32_t y) const
{
    if (x == y)
        return true;
    if (!hasCopies(y))
        return false;
    if (const DuplicateRingIndex* rings = longRings())
        return rings->isCopyOf(x, y);
    std::uint32_t steps = 0;
    for (std::uint32_t z = dup_[y]; z != y; z = dup_[z], ++steps) {
        if (z == x)
            return true;
    }
    noteRingWalk(steps);
    return false;
}

template <typename Real>
bool ReductionContext<Real>::vertexPriority(std::uint32_t v, float& priority, std::uint32_t* representative)
{
    const Core& m = *core;
    if (m.extraFanList(v) != nullptr)
        return false;  // non-manifold vertex
    if (locks_ && locks_[v] != 0)
        return false;
    const CornerId c0 = m.firstCorner(v);
    if (c0.isNone())
        return false;  // no faces: nothing to remove
    const bool open = m.isOpen(c0);
    const bool copies = hasCopies(v);
    if (keepBoundaries && open && !copies)
        return false;
    if (representative)
        *representative = v;
    if (!dup_)
        return ringPriority(v, priority, nullptr);
    if (!open)  // interior: a vertex with copies would tear the surface open
        return copies ? false : ringPriority(v, priority, nullptr);
    if (!copies) {
        // A vertex whose open edge is mirrored by a copy of its far end ends a
        // seam; removing it would open the seam.
        if (endsSeam(c0))
            return false;
        return ringPriority(v, priority, nullptr);
    }
    return seamPriority(v, c0, priority, representative);
}

// findDuplicateTwinCorner(core, c0).valid() for the open first corner c0 of
// a vertex v with one fan and no copies, without walking the ring of c0's
// far end q: the only open half-edge entering v is the one that ends v's
// fan, so that edge is the mirror or there is none. It mirrors c0 when it
// starts at a copy of q other than q and is that copy's first corner. A fan
// too wide for ringPriority to rate answers true at once: v stays either way.
//
//        q ------ c0 -----> ...  (v's open outgoing edge v -> q)
//        v
//        d ------ x ------> v    (v's open incoming edge, the end of its fan)
template <typename Real>
bool ReductionContext<Real>::endsSeam(CornerId c0) const
{
    const Core& m = *core;
    const std::uint32_t q = m.vertex(c0.next());
    if (!hasCopies(q))
        return false;
    CornerId x = c0.prev();
    for (std::uint32_t faces = 1;; ++faces) {
        const CornerId t = m.twin(x);
        if (t.isNone())
            break;
        if (faces > kMaxRatedFanFaces)
            return true;
        x = t.prev();
    }
    const std::uint32_t d = m.vertex(x);
    return d != q && isCopyOf(d, q) && m.firstCorner(d) == x;
}

// One copy of a seam vertex: its two boundary candidates and whether its
// outgoing open edge runs towards where v's incoming one comes from.
template <typename Real>
struct ReductionContext<Real>::SeamCopy {
    std::uint32_t vertex;
    std::uint32_t next;
    std::uint32_t previous;
    bool reversed;
};

// A seam vertex (open, with copies) goes together with all its copies, each
// sliding along its own boundary towards the same side of the seam. The
// representative (smallest index of the ring) carries the ring's priority.
template <typename Real>
bool ReductionContext<Real>::seamPriority(std::uint32_t v, CornerId c0, float& priority, std::uint32_t* representative)
{
    const Core& m = *core;
    std::uint32_t smallest = v;
    if (const DuplicateRingIndex* rings = longRings()) {
        smallest = rings->classOf(v);
    } else {
        std::uint32_t steps = 0;
        for (std::uint32_t z = dup_[v]; z != v; z = dup_[z], ++steps)
            if (z < smallest)
                smallest = z;
        noteRingWalk(steps);
    }
    if (representative)
        *representative = smallest;
    else if (smallest != v)
        return false;

    // b: far end of v's open outgoing edge; d: start of its open incoming edge.
    const std::uint32_t b = m.vertex(c0.next());
    const CornerId cd = openIncomingCorner(m, c0);
    const std::uint32_t d = m.vertex(cd);
    bool onNext = isCollapsibleEdge(m, c0);
    bool onPrevious = isCollapsibleEdge(m, cd);

    SeamCopy listed[kMaxCopies];
    std::uint32_t count = 0;
    for (std::uint32_t u = dup_[v]; u != v; u = dup_[u]) {
        const CornerId cu = m.firstCorner(u);
        if (cu.isNone() || !m.isOpen(cu))
            return false;
        const std::uint32_t o = m.vertex(cu.next());
        const bool reversed = isCopyOf(o, d);
        if (!reversed && !isCopyOf(o, b))
            return false;
        const CornerId cdu = openIncomingCorner(m, cu);
        const std::uint32_t du = m.vertex(cdu);
        if (!isCopyOf(du, reversed ? b : d))
            return false;
        if (!isCollapsibleEdge(m, cu))
            (reversed ? onPrevious : onNext) = false;
        if (!isCollapsibleEdge(m, cdu))
            (reversed ? onNext : onPrevious) = false;
        if (count == kMaxCopies)
            return false;
        listed[count++] = {u, o, du, reversed};
    }
    // At most 8 vertices take part: v and 7 copies.
    if ((!onNext && !onPrevious) || count == kMaxCopies)
        return false;
    listed[count++] = {v, b, d, false};

    float accNext = 0.0f;
    float accPrevious = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const SeamCopy& x = listed[i];
        BoundarySides sides = {kNone, kNone, 0.0f, 0.0f};
        float scratch;
        if (!ringPriority(x.vertex, scratch, &sides))
            return false;
        float pn = sides.nextPriority, pp = sides.previousPriority;
        std::uint32_t tn = sides.nextTarget, tp = sides.previousTarget;
        if (x.reversed) {
            std::swap(pn, pp);
            std::swap(tn, tp);
        }
        combineSide(onNext, accNext, tn, pn);
        combineSide(onPrevious, accPrevious, tp, pp);
    }
    if (!onNext && !onPrevious)
        return false;
    if (onNext && accNext > 0.0f)
        accNext = 1.0f / accNext;
    if (onPrevious && accPrevious > 0.0f)
        accPrevious = 1.0f / accPrevious;
    const bool chooseNext = onNext && (!onPrevious || accPrevious < accNext);
    if (History* h = hist()) {
        for (std::uint32_t i = 0; i < count; ++i)
            h->targets.items[listed[i].vertex] =
                (chooseNext != listed[i].reversed) ? listed[i].next : listed[i].previous;
    }
    priority = chooseNext ? accNext : accPrevious;
    return true;
}

// ---------------------------------------------------------------------------
// ringPriority

// Fills `ring` with v's first fan (vertex ids and offsets from v). open is set
// when the fan ends at an open edge. False when v has no corner or the list
// cannot grow, and when the fan has more faces than any rated removal may
// have (kMaxRatedFanFaces): such a vertex is never rated, and its fan is not
// walked further, so that a vertex where thousands of faces meet costs no
// more to re-rate after each collapse near it than any other.
template <typename Real>
bool ReductionContext<Real>::collectRing(std::uint32_t v, bool& open)
{
    const Core& m = *core;
    ring.count = 0;
    open = false;
    const CornerId c0 = m.firstCorner(v);
    if (c0.isNone())
        return false;
    const auto* positions = m.positions.items;
    if (walked_ != nullptr && walked_->vertex == v) {
        // Walked ahead (walkFans): the same neighbours in the same order.
        const WalkedFan& f = *walked_;
        if (f.end == WalkedFan::Unrated || (ring.capacity < f.count && !ring.reserve(f.count)))
            return false;
        for (std::uint32_t i = 0; i < f.count; ++i)
            ring.items[i].vertex = f.neighbours[i];
        ring.count = f.count;
        open = f.end == WalkedFan::Open;
        return fillRingOffsets(v);
    }
    // First the topology walk, which only names the neighbours; their
    // positions are scattered over the array, so their loads are started
    // here and used in the second pass, overlapping the cache misses.
    auto append = [&](std::uint32_t w) {
        if (ring.count == ring.capacity && !ring.reserve(ring.count * 2 + 16))
            return false;
        ring.items[ring.count++].vertex = w;
        __builtin_prefetch(&positions[w]);
        return true;
    };
    CornerId c = c0;
    std::uint32_t guard = m.cornerSlotCount();
    for (;;) {
        // n neighbours span n - 1 faces on an open fan, n on a closed one.
        if (ring.count > kMaxRatedFanFaces || !append(m.vertex(c.next())))
            return false;
        const CornerId t = m.rotateForward(c);
        if (t.isNone()) {
            open = true;
            if (!append(m.vertex(c.prev())))
                return false;
            break;
        }
        if (t == c0 || guard-- == 0)
            break;
        c = t;
    }
    return fillRingOffsets(v);
}

// The offsets of the listed ring from v and their squared lengths.
template <typename Real>
bool ReductionContext<Real>::fillRingOffsets(std::uint32_t v)
{
    const auto* positions = core->positions.items;
    double pv[3];
    loadPosition(positions[v], pv);
    RingEntry* e = ring.items;
    for (std::uint32_t i = 0, n = ring.count; i < n; ++i) {
        double pw[3];
        loadPosition(positions[e[i].vertex], pw);
        sub3(pw, pv, e[i].offset);
        e[i].lengthSq = dot3(e[i].offset, e[i].offset);
    }
    return true;
}

template <typename Real>
void ReductionContext<Real>::walkFans(const std::uint32_t* vertices, std::uint32_t count)
{
    const Core& m = *core;
    const auto* positions = m.positions.items;
    const std::uint32_t* cornerVertex = m.cornerVertex.items;
    const std::uint32_t* twins = m.twins.items;
    const History* h = hist();
    const std::uint8_t* valences = h != nullptr && h->splitCodes.count >= m.vertexCount ? h->splitCodes.items : nullptr;
    CornerId first[kWalkLanes], at[kWalkLanes];
    std::uint32_t guard[kWalkLanes], lanes[kWalkLanes];
    std::uint32_t live = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        WalkedFan& f = fans_[i];
        f.vertex = vertices[i];
        f.count = 0;
        f.end = WalkedFan::Unrated;
        first[i] = at[i] = m.firstCorner(f.vertex);
        guard[i] = m.cornerSlotCount();
        if (first[i].valid()) {
            __builtin_prefetch(&cornerVertex[first[i].next().packed()]);
            __builtin_prefetch(&twins[first[i].prev().packed()]);
            lanes[live++] = i;
        }
    }
    // One round moves every unfinished fan on by one corner, exactly as
    // collectRing's own walk does.
    while (live != 0) {
        std::uint32_t kept = 0;
        for (std::uint32_t k = 0; k < live; ++k) {
            const std::uint32_t i = lanes[k];
            WalkedFan& f = fans_[i];
            const CornerId c = at[i];
            if (f.count > kMaxRatedFanFaces)
                continue;  // too many faces: stays Unrated
            const std::uint32_t w = m.vertex(c.next());
            f.neighbours[f.count++] = w;
            __builtin_prefetch(&positions[w]);
            if (valences != nullptr)
                __builtin_prefetch(&valences[w]);
            const CornerId t = m.rotateForward(c);
            if (t.isNone()) {
                const std::uint32_t last = m.vertex(c.prev());
                f.neighbours[f.count++] = last;
                __builtin_prefetch(&positions[last]);
                f.end = WalkedFan::Open;
                continue;
            }
            if (t == first[i] || guard[i]-- == 0) {
                f.end = WalkedFan::Closed;
                continue;
            }
            at[i] = t;
            __builtin_prefetch(&cornerVertex[t.next().packed()]);
            __builtin_prefetch(&twins[t.prev().packed()]);
            lanes[kept++] = i;
        }
        live = kept;
    }
}

// Whether an edge already joins first and last (or copies of them): removing
// v would then double that edge. On a seam the copies are two or three and
// each copy of first is looked up against each copy of last. Where thousands
// of faces meet at a few positions the rings hold thousands of copies, and
// pairing them made the build grow with the cube of the mesh: there the
// rings are classed and ringsAdjacent answers from the shorter ring's
// corners.
template <typename Real>
bool ReductionContext<Real>::openEndsAdjacent(std::uint32_t first, std::uint32_t last) const
{
    const Core& m = *core;
    if (m.extraFanList(first) != nullptr || m.extraFanList(last) != nullptr) {
        if (m.findCornerToVertex(first, last).valid() || m.findCornerToVertex(last, first).valid())
            return true;
    }
    if (!hasCopies(first) && !hasCopies(last))
        return false;
    const DuplicateRingIndex* rings = longRings();
    if (rings == nullptr) {
        const auto ringPasses = [&](std::uint32_t v) {
            if (!hasCopies(v))
                return false;
            std::uint32_t steps = 0;
            for (std::uint32_t z = dup_[v]; z != v; z = dup_[z]) {
                if (++steps > MeshCore::kRingWalkBudget)
                    return true;
            }
            return false;
        };
        if (ringPasses(first) || ringPasses(last)) {
            noteRingWalk(MeshCore::kRingWalkBudget + 1);
            rings = longRings();
        }
    }
    if (rings != nullptr)
        return ringsAdjacent(*rings, first, last);
    std::uint32_t f = first;
    do {
        std::uint32_t l = last;
        do {
            if (m.findCornerToVertex(f, l).valid() || m.findCornerToVertex(l, f).valid())
                return true;
            l = hasCopies(l) ? dup_[l] : last;
        } while (l != last);
        f = hasCopies(f) ? dup_[f] : first;
    } while (f != first);
    return false;
}

// openEndsAdjacent over classed rings. An edge between a copy of first and a
// copy of last lies in a face at both of its ends, so the corners of one
// ring's members are enough: those of the shorter ring are walked (the two
// rings are stepped through together until one closes), and a neighbour
// before or after the corner whose class is the other end's answers. The
// face found is kept for the pair of classes and asked first next time,
// which is the answer for most pairs on such a mesh, since a removal that
// leaves the two classes joined keeps some face between them.
template <typename Real>
bool ReductionContext<Real>::ringsAdjacent(const DuplicateRingIndex& rings, std::uint32_t first,
                                           std::uint32_t last) const
{
    const Core& m = *core;
    const std::uint32_t a = rings.classOf(first), b = rings.classOf(last);
    const std::uint64_t key = ringPairKey(a, b);
    if (const std::uint32_t* witness = ringWitnesses_.find(key)) {
        if (*witness == kRingsApart)
            return false;
        std::uint32_t x, y, z;
        if (m.getFaceVertices(*witness, x, y, z)) {
            const std::uint32_t cx = rings.classOf(x), cy = rings.classOf(y), cz = rings.classOf(z);
            if ((cx == a && (cy == b || cz == b)) || (cy == a && (cx == b || cz == b)) ||
                (cz == a && (cx == b || cy == b)))
                return true;
        }
    }
    const auto step = [&](std::uint32_t v) { return hasCopies(v) ? dup_[v] : v; };
    std::uint32_t start = first, other = b;
    for (std::uint32_t x = step(first), y = step(last);; x = step(x), y = step(y)) {
        if (x == first)
            break;
        if (y == last) {
            start = last;
            other = a;
            break;
        }
    }
    CornerId found;
    std::uint32_t s = start;
    do {
        m.forEachCornerAt(s, [&](CornerId c) {
            if (rings.classOf(m.vertex(c.next())) != other && rings.classOf(m.vertex(c.prev())) != other)
                return true;
            found = c;
            return false;
        });
        s = step(s);
    } while (found.isNone() && s != start);
    const std::uint32_t known = found.isNone() ? kRingsApart : found.face();
    bool inserted = false;
    if (std::uint32_t* slot = ringWitnesses_.findOrInsert(key, known, inserted))
        *slot = known;
    return found.valid();
}

// A collapse into target gives it the edges of the vertex removed: each
// neighbour's class may be joined to target's class from now on.
template <typename Real>
void ReductionContext<Real>::noteJoinedRings(std::uint32_t target)
{
    const DuplicateRingIndex* rings = longRings();
    if (rings == nullptr || ringWitnesses_.size() == 0)
        return;
    const Core& m = *core;
    const std::uint32_t a = rings->classOf(target);
    const auto forget = [&](std::uint32_t w) {
        const std::uint32_t b = rings->classOf(w);
        if (std::uint32_t* known = ringWitnesses_.find(ringPairKey(a, b)); known != nullptr && *known == kRingsApart)
            *known = kRingsUnknown;
    };
    m.forEachCornerAt(target, [&](CornerId c) {
        forget(m.vertex(c.next()));
        forget(m.vertex(c.prev()));
        return true;
    });
}

// The factor by which a removal on an open boundary is made less desirable
// (it grows with how far the boundary turns at v) and the angle sum S at v.
// False when v must stay: a single face, a triangular hole, or first and last
// neighbour already joined by an edge.
template <typename Real>
bool ReductionContext<Real>::boundaryFactor(std::uint32_t m, double& factor, double& angleSum)
{
    factor = 1.0;
    angleSum = 0.0;
    if (m == 1)
        return false;
    const Core& mesh = *core;
    const RingEntry* e = ring.items;
    const std::uint32_t first = e[0].vertex;
    const std::uint32_t last = e[m].vertex;
    const CornerId cf = mesh.firstCorner(first);
    if (cf.valid() && mesh.vertex(cf.next()) == last)
        return false;
    if (openEndsAdjacent(first, last))
        return false;
    for (std::uint32_t i = 0; i <= m; ++i)
        if (e[i].lengthSq == 0.0)
            return true;  // a neighbour coincides with v: S = 0, B = 1
    double S = 0.0;
    for (std::uint32_t i = 0; i < m; ++i) {
        double c = dot3(e[i].offset, e[i + 1].offset) / std::sqrt(e[i].lengthSq * e[i + 1].lengthSq);
        c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
        S += std::acos(c);
    }
    angleSum = S;
    factor = 1.0 + (kPi - S) * (kPi - S) * kBoundaryTurnScale;
    return true;
}

// The valence of a removal's target, as far as the rating reads it: the
// valence byte when it is known, else the corners of the first fan counted
// up to one more than any rated removal allows (a busier target fails the
// test the same way, and a vertex where thousands of faces meet is not
// walked again for each neighbour rated).
template <typename Real>
std::uint32_t ReductionContext<Real>::liveValence(std::uint32_t v) const
{
    const History* h = hist();
    if (h && h->splitCodes.count > v) {
        const std::uint8_t b = h->splitCodes.items[v];
        if (b != 255)
            return b;
    }
    return countFanFaces(*core, v, kMaxRatedFanFaces);
}

// The ring of v with its old geometry, boundary factor and weight; false
// when v cannot be rated (no faces, or a boundary vertex that must stay).
template <typename Real>
bool ReductionContext<Real>::measureRing(std::uint32_t v, RingSummary& R)
{
    if (!collectRing(v, R.open))
        return false;
    RingEntry* e = ring.items;
    const std::uint32_t n = ring.count;
    const std::uint32_t m = R.open ? n - 1 : n;  // faces of the fan
    R.n = n;
    R.m = m;
    R.N[0] = R.N[1] = R.N[2] = 0.0;
    R.oldShape = kHuge;
    R.oldArea = 0.0;
    for (std::uint32_t i = 0; i < m; ++i) {
        RingEntry& a = e[i];
        const RingEntry& b = e[i + 1 < n ? i + 1 : 0];
        cross3(a.offset, b.offset, a.faceCross);
        R.N[0] += a.faceCross[0];
        R.N[1] += a.faceCross[1];
        R.N[2] += a.faceCross[2];
        a.faceL1 = l1(a.faceCross);
        a.faceCrossSq = dot3(a.faceCross, a.faceCross);
        double edge[3];
        sub3(b.offset, a.offset, edge);
        a.ringEdgeSq = dot3(edge, edge);
        const double shape = shapeOf(a.faceCrossSq, a.lengthSq, b.lengthSq, a.ringEdgeSq);
        R.oldShape = shape < R.oldShape ? shape : R.oldShape;
        R.oldArea += a.faceL1;
    }
    // Each face's alignment with N is needed only when a new face turns
    // against it; rateCandidate computes it then.
    R.NSq = dot3(R.N, R.N);
    R.oldArea += areaEpsilon;
    if (R.oldShape < kShapeFloor)
        R.oldShape = kShapeFloor;
    R.B = 1.0;
    R.S = 0.0;
    if (R.open && !boundaryFactor(m, R.B, R.S))
        return false;
    R.w = 1.0;
    if (weights_) {
        const double weight = weights_[v];
        R.w = weight * weight * weight;
    }
    return true;
}

// Whether a non-manifold target ends the candidate loop: always on an open
// fan; on a closed one when more than one of its corners leads to `after`.
template <typename Real>
bool ReductionContext<Real>::targetEndsCandidates(std::uint32_t target, std::uint32_t after, bool open) const
{
    const Core& mesh = *core;
    if (mesh.extraFanList(target) == nullptr)
        return false;
    if (open)
        return true;
    std::uint32_t leading = 0;
    mesh.forEachFanStart(target, [&](CornerId start) {
        CornerId k = start;
        do {
            if (mesh.vertex(k.next()) == after)
                ++leading;
            k = mesh.rotateForward(k);
        } while (k.valid() && k != start);
        return true;
    });
    return leading > 1;
}

template <typename Real>
bool ReductionContext<Real>::ringPriority(std::uint32_t v, float& priority, BoundarySides* sides)
{
    RingSummary R;
    if (!measureRing(v, R))
        return false;
    const RingEntry* e = ring.items;
    const std::uint32_t n = R.n, m = R.m;
    const Core& mesh = *core;
    double best = -kHuge;
    std::uint32_t bestTarget = kNone;
    if (!R.open) {
        // The candidates that pass the target tests, rated side by side.
        std::uint32_t candidates[kMaxWalkedNeighbours];
        std::uint32_t count = 0;
        for (std::uint32_t t = 0; t < n; ++t) {
            const std::uint32_t target = e[t].vertex;
            if (targetEndsCandidates(target, e[t + 1 < n ? t + 1 : 0].vertex, false))
                break;
            const std::uint32_t vt = liveValence(target);
            if ((m <= 4 && vt <= 4) || vt + m <= kMaxRatedFanFaces)
                candidates[count++] = t;
        }
        double rated[kMaxWalkedNeighbours];
        const fan_rating::ClosedFan fan = {e,
                                           n,
                                           {R.N[0], R.N[1], R.N[2]},
                                           R.NSq,
                                           R.oldArea,
                                           R.oldShape,
                                           R.w,
                                           areaEpsilon,
                                           volumeEpsilon,
                                           volumeScale,
                                           lengthEpsilon};
        fan_rating::rateClosedFan(fan, candidates, count, rated);
        if (sides && count != 0 && candidates[0] == 0) {
            sides->nextTarget = e[0].vertex;
            sides->nextPriority = float(rated[0]);
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            if (rated[k] > best) {  // the first of equal candidates stays
                best = rated[k];
                bestTarget = e[candidates[k]].vertex;
            }
        }
    } else {
        for (std::uint32_t t = 0; t < n; ++t) {
            // An open vertex only slides along its boundary.
            if (t != 0 && t != m)
                continue;
            const std::uint32_t target = e[t].vertex;
            if (t == m) {
                const CornerId cl = mesh.firstCorner(target);
                if (cl.isNone() || mesh.isOpen(cl.prev()))
                    continue;
            }
            if (targetEndsCandidates(target, e[t + 1 < n ? t + 1 : 0].vertex, true))
                break;
            const std::uint32_t vt = liveValence(target);
            if (!((m <= 4 && vt <= 4) || vt + m <= kMaxRatedFanFaces))
                continue;
            double p = rateCandidate(t, R);
            p = p > 0.0 ? p / R.B : p * R.B;
            if (sides) {
                if (t == 0) {
                    sides->nextTarget = target;
                    sides->nextPriority = float(p);
                } else if (t == m) {
                    sides->previousTarget = target;
                    sides->previousPriority = float(p);
                }
            }
            if (p > best) {  // the first of equal candidates stays
                best = p;
                bestTarget = target;
            }
        }
    }
    if (bestTarget == kNone)
        return false;
    if (History* h = hist())
        h->targets.items[v] = bestTarget;
    priority = float(best);
    return true;
}

// Priority of collapsing the rated vertex (its ring in `ring`, old geometry
// filled in) into ring entry t. Open fans are rated here; closed ones by
// fan_rating::rateClosedFan, whose lanes do what this does without the
// open fan's terms.
template <typename Real>
double ReductionContext<Real>::rateCandidate(std::uint32_t t, const RingSummary& R)
{
    const std::uint32_t n = R.n, m = R.m;
    const bool open = R.open;
    const double* N = R.N;
    const double NSq = R.NSq, oldArea = R.oldArea, w = R.w, angleSum = R.S;
    const double oldShape = R.oldShape;
    RingEntry* e = ring.items;
    const std::uint32_t nextT = t + 1 < n ? t + 1 : (open ? kNone : 0);
    const std::uint32_t prevT = t > 0 ? t - 1 : (open ? kNone : n - 1);
    const double* ot = e[t].offset;
    for (std::uint32_t k = 0; k < n; ++k) {
        sub3(e[k].offset, ot, e[k].targetOffset);
        e[k].targetDistSq = dot3(e[k].targetOffset, e[k].targetOffset);
    }
    double newArea = 0.0, newShape = kHuge, minCos = kHuge, V = 0.0;
    bool flip = false;
    // Compares a new face with an old face f it replaces. The new face's
    // alignment with the ring normal only matters when it turns against f.
    auto compare = [&](const double* newCross, double newSq, const RingEntry& f) {
        const double d = dot3(newCross, f.faceCross);
        const double c = d * d / (f.faceCrossSq * newSq);
        minCos = c < minCos ? c : minCos;
        if (d < 0.0 && !flip &&
            signedSquaredCosine(newCross, newSq, N, NSq) < signedSquaredCosine(f.faceCross, f.faceCrossSq, N, NSq))
            flip = true;
    };
    for (std::uint32_t i = 0; i < m; ++i) {
        const std::uint32_t j = i + 1 < n ? i + 1 : 0;
        if (i == t || j == t)
            continue;  // the faces at the edge v-target vanish
        double newCross[3];
        cross3(e[i].targetOffset, e[j].targetOffset, newCross);
        newArea += l1(newCross);
        const double newSq = dot3(newCross, newCross);
        const double shape = shapeOf(newSq, e[i].targetDistSq, e[j].targetDistSq, e[i].ringEdgeSq);
        newShape = shape < newShape ? shape : newShape;
        V += std::fabs(dot3(e[i].faceCross, ot));
        if (NSq != 0.0 && newSq != 0.0) {
            if (e[i].faceCrossSq != 0.0)
                compare(newCross, newSq, e[i]);
            if (i == nextT && e[t].faceL1 != 0.0)
                compare(newCross, newSq, e[t]);
            if (prevT != kNone && j == prevT && e[prevT].faceL1 != 0.0)
                compare(newCross, newSq, e[prevT]);
        }
    }
    newArea += areaEpsilon;
    const double J = 1.0 + std::fabs(newArea - oldArea) / (newArea < oldArea ? newArea : oldArea);
    double cost = (V + volumeEpsilon) * volumeScale * (V / newArea + lengthEpsilon) * w * J;
    if (newArea > oldArea && J > 1.2)
        cost = cost * (J * J);
    if (open) {
        double turn = std::fabs(kPi - angleSum);
        if (turn > kMaxCountedTurn)
            turn = kMaxCountedTurn;
        if (turn * (J * J) > kFoldingTurn)
            flip = true;
    }
    const double normal = minCos == kHuge ? 1.0 : (minCos + 0.04) * (minCos + 0.04);
    bool bad = false;
    if (newShape < kHuge && oldShape < kHuge) {
        if (newShape < kShapeFloor)
            newShape = kShapeFloor;
        const double ratio = oldShape / newShape;
        cost = cost * ratio;
        bad = newShape < 0.04 && ratio > 4.5;
    }
    return (flip || bad) ? -cost / normal : normal / cost;
}

#define QV_INSTANTIATE_PRIORITY(Real)                                                                            \
    template bool ReductionContext<Real>::isCopyOf(std::uint32_t, std::uint32_t) const;                          \
    template const DuplicateRingIndex* ReductionContext<Real>::longRings() const;                                \
    template void ReductionContext<Real>::noteRingWalk(std::uint32_t) const;                                     \
    template void ReductionContext<Real>::forgetRingClasses();                                                   \
    template bool ReductionContext<Real>::vertexPriority(std::uint32_t, float&, std::uint32_t*);                 \
    template bool ReductionContext<Real>::seamPriority(std::uint32_t, CornerId, float&, std::uint32_t*);         \
    template bool ReductionContext<Real>::collectRing(std::uint32_t, bool&);                                     \
    template bool ReductionContext<Real>::fillRingOffsets(std::uint32_t);                                        \
    template void ReductionContext<Real>::walkFans(const std::uint32_t*, std::uint32_t);                         \
    template bool ReductionContext<Real>::openEndsAdjacent(std::uint32_t, std::uint32_t) const;                  \
    template bool ReductionContext<Real>::ringsAdjacent(const DuplicateRingIndex&, std::uint32_t, std::uint32_t) \
        const;                                                                                                   \
    template void ReductionContext<Real>::noteJoinedRings(std::uint32_t);                                        \
    template bool ReductionContext<Real>::boundaryFactor(std::uint32_t, double&, double&);                       \
    template std::uint32_t ReductionContext<Real>::liveValence(std::uint32_t) const;                             \
    template bool ReductionContext<Real>::ringPriority(std::uint32_t, float&, BoundarySides*);                   \
    template double ReductionContext<Real>::rateCandidate(std::uint32_t, const RingSummary&);                    \
    template bool ReductionContext<Real>::measureRing(std::uint32_t, RingSummary&);                              \
    template bool ReductionContext<Real>::targetEndsCandidates(std::uint32_t, std::uint32_t, bool) const;

QV_INSTANTIATE_PRIORITY(float)
QV_INSTANTIATE_PRIORITY(double)
