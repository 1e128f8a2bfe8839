// Planning of one reduction step and the tests that decide whether it may be
// carried out: the link condition (the surface stays a manifold), the
// separation of coincident copies, optional fold tests in the x-y plane and in
// texture space, and the optional error bound with its error estimate.
//
//            vl                 Collapse of v0 into v1 along the half-edge of
//          /    \               corner b (at v0, v0 -> v1): the faces
//        v0 --b-> v1            (v0, v1, vl) and (v1, v0, vr) vanish. The link
//          \    /               condition: v0 and v1 share no neighbour besides
//            vr                 vl and vr, or the collapse pinches the surface.
#include "engine/CollapseValidity.h"

#include <cmath>

#include "engine/ReductionContext.h"
#include "model/FaceSet.h"

using namespace reduction_math;

namespace {

constexpr std::uint32_t kNone = kNoIndex;
constexpr double kHugeDist = 1e200;
constexpr float kInvalidError = 1e30f;

// Calls visit(w) for every neighbour of v over the fan started at `start`:
// the vertex at next(c) of every corner c, plus the closing vertex of an open
// fan. Stops early when visit returns true; returns whether it did.
template <typename Visit>
bool anyFanNeighbour(const MeshCore& m, CornerId start, Visit&& visit)
{
    CornerId c = start;
    std::uint32_t guard = m.cornerSlotCount();
    for (;;) {
        if (visit(m.vertex(c.next())))
            return true;
        const CornerId r = m.rotateForward(c);
        if (r.isNone())
            return visit(m.vertex(c.prev()));
        if (r == start || guard-- == 0)
            return false;
        c = r;
    }
}

// The same over all fans of v.
template <typename Visit>
bool anyNeighbour(const MeshCore& m, std::uint32_t v, Visit&& visit)
{
    bool hit = false;
    m.forEachFanStart(v, [&](CornerId start) {
        hit = anyFanNeighbour(m, start, visit);
        return !hit;
    });
    return hit;
}

bool contains(const PooledArray<std::uint32_t>& list, std::uint32_t x)
{
    const std::uint32_t* p = list.items;
    for (std::uint32_t i = 0, n = list.count; i < n; ++i)
        if (p[i] == x)
            return true;
    return false;
}

// Neighbour list of isCollapsibleEdge, reused from call to call; one per
// thread, since vertices are rated on several threads at once.
thread_local PooledArray<std::uint32_t> tEdgeLinkScratch;

}  // namespace

// ---------------------------------------------------------------------------
// Link conditions

bool isCollapsibleEdge(const MeshCore& m, CornerId a)
{
    if (a.isNone())
        return false;
    const std::uint32_t v = m.vertex(a);
    const std::uint32_t n = m.vertex(a.next());
    const std::uint32_t p = m.vertex(a.prev());
    const CornerId ta = m.twin(a);
    const std::uint32_t e = ta.isNone() ? kNone : m.vertex(ta.prev());
    if (p == e)
        return false;  // two faces with the same three vertices
    const CornerId tp = m.twin(a.prev());
    const CornerId tn = m.twin(a.next());
    if (tp.valid() && tn.valid() && m.vertex(tp.prev()) == e && m.vertex(tn.prev()) == e)
        return false;  // the four faces close a tetrahedron
    PooledArray<std::uint32_t>& L = tEdgeLinkScratch;
    L.count = 0;
    anyNeighbour(m, v, [&](std::uint32_t w) {
        if (w != p && w != e && w != n)
            (void)L.pushBack(w);
        return false;
    });
    return !anyNeighbour(m, n, [&](std::uint32_t w) { return w != p && w != e && w != v && contains(L, w); });
}

template <typename Real>
bool ReductionContext<Real>::linkConditionHolds(std::uint32_t v, std::uint32_t target, CornerId b)
{
    const Core& m = *core;
    const std::uint32_t e = m.vertex(b.prev());
    const CornerId tb = m.twin(b);
    const std::uint32_t g = tb.isNone() ? kNone : m.vertex(tb.prev());
    if (e == g)
        return false;
    const CornerId tp = m.twin(b.prev());
    const CornerId tn = m.twin(b.next());
    if (tp.valid() && tn.valid() && m.vertex(tp.prev()) == g && m.vertex(tn.prev()) == g)
        return false;

    // Neighbours of v (first fan) and, across seams, their copies; then is
    // a neighbour of the target (or of one of its copies), or a copy of one,
    // among them? Copies are found by walking the rings while they are short
    // (a seam's few copies). Once the rings are classed, both sides are
    // compared by ring class instead: a face repeated thousands of times
    // gives rings of thousands of copies, and walking one for each member of
    // another costs the square of the ring. A walk that turns out long
    // classes the rings and the test starts over with the classes.
    enum Outcome { kLinked, kUnlinked, kClassed };
    const auto test = [&](const DuplicateRingIndex* rings) {
        bool restart = false;
        // fn(z) for the copies z of w until it returns true; a walk past the
        // budget classes the rings and stops with restart set.
        const auto anyCopy = [&](std::uint32_t w, auto&& fn) {
            if (!hasCopies(w))
                return false;
            std::uint32_t steps = 0;
            for (std::uint32_t z = dup_[w]; z != w; z = dup_[z]) {
                if (fn(z))
                    return true;
                if (++steps > MeshCore::kRingWalkBudget) {
                    noteRingWalk(steps);
                    if (longRings() != nullptr) {
                        restart = true;
                        return true;
                    }
                }
            }
            return false;
        };
        linkScratch.count = 0;
        const CornerId first = m.firstCorner(v);
        if (first.valid()) {
            anyFanNeighbour(m, first, [&](std::uint32_t w) {
                if (w == e || w == g || w == target)
                    return false;
                if (rings != nullptr) {
                    (void)linkScratch.pushBack(rings->classOf(w));
                    return false;
                }
                (void)linkScratch.pushBack(w);
                return anyCopy(w, [&](std::uint32_t z) {
                    (void)linkScratch.pushBack(z);
                    return false;
                });
            });
        }
        if (restart)
            return kClassed;
        // Is w, or one of its copies, a neighbour of v?
        auto linked = [&](std::uint32_t w) {
            if (w == e || w == g || w == v)
                return false;
            if (rings != nullptr)
                return contains(linkScratch, rings->classOf(w));
            return contains(linkScratch, w) || anyCopy(w, [&](std::uint32_t z) { return contains(linkScratch, z); });
        };
        std::uint32_t x = target;
        do {
            if (anyNeighbour(m, x, linked))
                return restart ? kClassed : kLinked;
            x = hasCopies(x) ? dup_[x] : target;
        } while (x != target);
        return kUnlinked;
    };
    Outcome outcome = test(longRings());
    if (outcome == kClassed)
        outcome = test(longRings());
    return outcome == kUnlinked;
}

// ---------------------------------------------------------------------------
// Plan

template <typename Real>
bool ReductionContext<Real>::planCollapse(std::uint32_t v)
{
    const Core& m = *core;
    CollapsePlan& P = plan;
    P.ringVertices.count = 0;
    P.ringFaces.count = 0;
    P.copyCount = 1;
    P.copy[0] = v;
    if (hasCopies(v)) {
        for (std::uint32_t z = dup_[v]; z != v; z = dup_[z]) {
            if (P.copyCount == kMaxCopies)
                return false;
            P.copy[P.copyCount++] = z;
        }
    }
    const std::uint32_t* targets = hist()->targets.items;
    for (std::uint32_t k = 0; k < P.copyCount; ++k) {
        const std::uint32_t copy = P.copy[k];
        const std::uint32_t target = targets[copy];
        P.target[k] = target;
        P.targetIndex[k] = kNone;
        P.corner[k] = CornerId();
        P.reversed[k] = 0;
        const CornerId c0 = m.firstCorner(copy);
        P.open[k] = (c0.isNone() || m.isOpen(c0)) ? 1 : 0;
        P.ringStart[k] = P.ringVertices.count;
        CornerId last;
        if (c0.valid()) {
            CornerId c = c0;
            std::uint32_t guard = m.cornerSlotCount();
            for (;;) {
                const std::uint32_t w = m.vertex(c.next());
                if (w == target && target != kNone) {
                    P.targetIndex[k] = P.ringVertices.count;
                    P.corner[k] = c;
                }
                (void)P.ringVertices.pushBack(w);
                (void)P.ringFaces.pushBack(c.face());
                const CornerId r = m.rotateForward(c);
                if (r.isNone()) {
                    last = c;
                    break;
                }
                if (r == c0 || guard-- == 0)
                    break;
                c = r;
            }
        }
        if (last.valid()) {
            const std::uint32_t w = m.vertex(last.prev());
            const bool isTarget = w == target && target != kNone;
            if (isTarget && P.targetIndex[k] == kNone)
                P.targetIndex[k] = P.ringVertices.count;
            (void)P.ringVertices.pushBack(w);
            (void)P.ringFaces.pushBack(kNone);
            if (P.corner[k].isNone() && isTarget) {
                // The target closes the open ring: collapse along its open
                // half-edge target -> copy, whose corner lies at the target.
                P.corner[k] = last.prev();
                P.reversed[k] = 1;
            }
        }
        P.ringEnd[k] = P.ringVertices.count;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Validity

template <typename Real>
bool ReductionContext<Real>::collapseIsValid()
{
    const CollapsePlan& P = plan;
    for (std::uint32_t k = 0; k < P.copyCount; ++k)
        if (P.corner[k].isNone() || !linkConditionHolds(P.copy[k], P.target[k], P.corner[k]))
            return false;
    // No copy may touch another copy's ring: the collapses would interfere.
    const std::uint32_t* rv = P.ringVertices.items;
    for (std::uint32_t i = 0; i < P.copyCount; ++i)
        for (std::uint32_t j = 0; j < P.copyCount; ++j) {
            if (i == j)
                continue;
            for (std::uint32_t l = P.ringStart[j]; l < P.ringEnd[j]; ++l)
                if (rv[l] == P.copy[i] || rv[l] == P.target[i])
                    return false;
        }
    if (preventXYFoldovers && !foldTestXY())
        return false;
    if (checkUV && !foldTest(uvs_))
        return false;
    if (checkUV2 && !foldTest(uv2s_))
        return false;
    if (errorBoundEnabled && !(collapseError() <= errorBound))
        return false;
    return true;
}

namespace {

// Fold test of copy k in a 2D projection: refused when every triangle of the
// ring that is counted had one orientation before and at least one turns over
// or degenerates when the copy moves onto its target. A ring whose triangles
// already had mixed orientations never fails. point(i, out) writes vertex i's
// 2D point.
template <typename Point>
bool ringKeepsOrientation(const CollapsePlan& P, std::uint32_t k, Point&& point)
{
    const std::uint32_t* rv = P.ringVertices.items;
    const std::uint32_t target = P.target[k];
    double p[2], t[2];
    point(P.copy[k], p);
    point(target, t);
    bool positive = false, negative = false, flipped = false;
    for (std::uint32_t l = P.ringStart[k]; l < P.ringEnd[k]; ++l) {
        const std::uint32_t a = rv[l];
        if (a == target)
            continue;
        std::uint32_t bIndex = l + 1;
        if (bIndex == P.ringEnd[k]) {
            if (P.open[k])
                continue;  // the last entry of an open ring has no successor
            bIndex = P.ringStart[k];
        }
        const std::uint32_t b = rv[bIndex];
        if (b == target)
            continue;
        double pa[2], pb[2];
        point(a, pa);
        point(b, pb);
        const double before = (pa[0] - p[0]) * (pb[1] - p[1]) - (pa[1] - p[1]) * (pb[0] - p[0]);
        if (before == 0.0)
            continue;
        const double after = (pa[0] - t[0]) * (pb[1] - t[1]) - (pa[1] - t[1]) * (pb[0] - t[0]);
        if (before > 0.0)
            positive = true;
        else
            negative = true;
        if (after == 0.0 || (after > 0.0) != (before > 0.0))
            flipped = true;
    }
    return !((!positive || !negative) && flipped);
}

}  // namespace

template <typename Real>
bool ReductionContext<Real>::foldTestXY() const
{
    const auto* positions = core->positions.items;
    for (std::uint32_t k = 0; k < plan.copyCount; ++k) {
        const bool ok = ringKeepsOrientation(plan, k, [&](std::uint32_t i, double* out) {
            out[0] = double(positions[i].v[0]);
            out[1] = double(positions[i].v[1]);
        });
        if (!ok)
            return false;
    }
    return true;
}

template <typename Real>
bool ReductionContext<Real>::foldTest(const Float2* uv) const
{
    if (!uv)
        return true;
    for (std::uint32_t k = 0; k < plan.copyCount; ++k) {
        const bool ok = ringKeepsOrientation(plan, k, [&](std::uint32_t i, double* out) {
            out[0] = double(uv[i].v[0]);
            out[1] = double(uv[i].v[1]);
        });
        if (!ok)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Collapse error
//
// A distance in model units: how far the reduced surface may lie from the
// surface it replaces, per copy the largest of
//   - the distance between the removed vertex P and the new edges that old
//     edges cross (spread), or to the old ring when P projects into no new
//     face,
//   - the swept volume (this step's plus what earlier steps accumulated on
//     the ring's faces in '#ErV') per area of the new faces,
//   - the height of P over the new face it projects into,
//   - on an open ring, the deviation of the new boundary edge from the old
//     boundary line (its area accumulated in '#ErA') per its length,
// times the copy's weight.

namespace {

// Cosine between two vectors of known lengths; 0 when either is zero.
inline double cosine(const double* a, double la, const double* b, double lb)
{
    if (la == 0.0 || lb == 0.0)
        return 0.0;
    return dot3(a, b) / (la * lb);
}

}  // namespace

// Per-copy indices and sums of the error computation.
template <typename Real>
struct ReductionContext<Real>::CopyMeasure {
    std::uint32_t s, z;  // the copy's entries are [s, z)
    std::uint32_t t;     // target entry
    std::uint32_t nextT, prevT;
    std::uint32_t hit;  // last new face that P projects into, -1 none
    bool open;
    double dT[3];  // T - P
    double V0, Vs, oldArea, newArea, oldShape, newShape, maxHeight;
    double bDist, bLen;  // new boundary edge: squared distance of P, squared length
    std::uint32_t next(std::uint32_t k) const { return k + 1 < z ? k + 1 : (open ? kNone : s); }
};

template <typename Real>
float ReductionContext<Real>::collapseError()
{
    const std::uint32_t total = plan.ringVertices.count;
    if (errorScratch.entries.capacity < total && !errorScratch.entries.reserve(total))
        return kInvalidError;
    errorScratch.entries.count = total;
    ErrorEntry* E = errorScratch.entries.items;
    for (std::uint32_t i = 0; i < total; ++i) {
        E[i].newCrossLen = 0.0;
        E[i].sweptVolume = 0.0f;
        E[i].ringEdgeDistSq = 0.0;
    }
    errorScratch.stepError = 0.0f;
    for (std::uint32_t j = 0; j < plan.copyCount; ++j) {
        const float error = copyError(j);
        if (!(error < kInvalidError)) {
            errorScratch.stepError = kInvalidError;
            return kInvalidError;
        }
        if (error > errorScratch.stepError)
            errorScratch.stepError = error;
    }
    return errorScratch.stepError;
}

// Old faces of the copy's ring: accumulated volumes, areas, smallest shape,
// the summed normal N (returned with its length) and each face's alignment.
template <typename Real>
double ReductionContext<Real>::measureOldFaces(CopyMeasure& M, double* N)
{
    ErrorEntry* E = errorScratch.entries.items;
    const std::uint32_t s = M.s;
    const std::uint32_t faceEnd = M.open ? M.z - 1 : M.z;
    const float* volumes = errorVolumes.template get<float>();
    const std::uint32_t* rf = plan.ringFaces.items;
    N[0] = N[1] = N[2] = 0.0;
    M.V0 = 0.0;
    M.oldArea = 0.0;
    M.oldShape = kHugeDist;
    for (std::uint32_t k = s; k < faceEnd; ++k) {
        ErrorEntry& a = E[k];
        const ErrorEntry& b = E[M.next(k)];
        a.volumeError = volumes ? volumes[rf[k]] : 0.0f;
        M.V0 += a.volumeError;
        cross3(a.offset, b.offset, a.oldCross);
        N[0] += a.oldCross[0];
        N[1] += a.oldCross[1];
        N[2] += a.oldCross[2];
        double edge[3];
        sub3(b.offset, a.offset, edge);
        a.ringEdgeSq = dot3(edge, edge);
        a.oldCrossLen = length3(a.oldCross);
        M.oldArea += a.oldCrossLen;
        const double shape = shapeOf(a.oldCrossLen * a.oldCrossLen, a.lengthSq, b.lengthSq, a.ringEdgeSq);
        if (shape < M.oldShape)
            M.oldShape = shape;
    }
    const double NLen = length3(N);
    for (std::uint32_t k = s; k < faceEnd; ++k)
        E[k].oldAlignment = cosine(E[k].oldCross, E[k].oldCrossLen, N, NLen);
    return NLen;
}

// Old and new face geometry of copy j; false when a new face turns over
// against the ring's mean normal (the collapse is then invalid).
template <typename Real>
bool ReductionContext<Real>::measureFaces(std::uint32_t j, CopyMeasure& M)
{
    const Core& m = *core;
    const CollapsePlan& P = plan;
    ErrorEntry* E = errorScratch.entries.items;
    const std::uint32_t s = M.s, z = M.z, t = M.t;
    const std::uint32_t faceEnd = M.open ? z - 1 : z;
    double p[3], tp[3];
    loadPosition(m.positions.items[P.copy[j]], p);
    loadPosition(m.positions.items[P.target[j]], tp);
    sub3(tp, p, M.dT);
    const std::uint32_t* rv = P.ringVertices.items;
    for (std::uint32_t k = s; k < z; ++k) {
        double r[3];
        loadPosition(m.positions.items[rv[k]], r);
        sub3(r, p, E[k].offset);
        sub3(r, tp, E[k].targetOffset);
        E[k].lengthSq = dot3(E[k].offset, E[k].offset);
        E[k].targetDot = dot3(E[k].targetOffset, M.dT);
        E[k].targetLengthSq = dot3(E[k].targetOffset, E[k].targetOffset);
    }
    double N[3];
    const double NLen = measureOldFaces(M, N);

    // New faces: every face but the two at the edge P-T.
    M.Vs = 0.0;
    M.newArea = 0.0;
    M.newShape = kHugeDist;
    M.maxHeight = 0.0;
    M.hit = kNone;
    auto turnsOver = [&](const ErrorEntry& a, double c, const ErrorEntry& f) {
        return f.oldCrossLen != 0.0 && dot3(a.newCross, f.oldCross) < 0.0 && c < f.oldAlignment;
    };
    for (std::uint32_t k = s; k < faceEnd; ++k) {
        const std::uint32_t nk = M.next(k);
        ErrorEntry& a = E[k];
        a.containsProjection = 0;
        if (k == t || nk == t)
            continue;
        const ErrorEntry& b = E[nk];
        const double vol = dot3(a.oldCross, M.dT);
        M.Vs += std::fabs(vol);
        a.sweptVolume = float(std::fabs(vol));
        cross3(a.targetOffset, b.targetOffset, a.newCross);
        a.newCrossLen = length3(a.newCross);
        M.newArea += a.newCrossLen;
        // Does P project into the new face (T, R_k, R_next)? Barycentric
        // coordinates scaled by the face's Gram determinant |newCross|^2.
        const double g = dot3(a.targetOffset, b.targetOffset);
        const double pa = b.targetDot * g - b.targetLengthSq * a.targetDot;
        const double pb = a.targetDot * g - a.targetLengthSq * b.targetDot;
        if (pa + gramEpsilon >= 0.0 && pb + gramEpsilon >= 0.0 &&
            pa + pb <= gramEpsilon + a.newCrossLen * a.newCrossLen) {
            a.containsProjection = 1;
            M.hit = k;
            if (a.newCrossLen != 0.0) {
                const double h = (double(a.volumeError) + std::fabs(vol)) / a.newCrossLen;
                if (h > M.maxHeight)
                    M.maxHeight = h;
            }
        }
        const double shape = shapeOf(a.newCrossLen * a.newCrossLen, a.targetLengthSq, b.targetLengthSq, a.ringEdgeSq);
        if (shape < M.newShape)
            M.newShape = shape;
        if (NLen != 0.0 && a.newCrossLen != 0.0) {
            const double c = dot3(a.newCross, N) / (a.newCrossLen * NLen);
            if (turnsOver(a, c, a))
                return false;
            if (k == M.nextT && turnsOver(a, c, E[t]))
                return false;
            if (M.prevT != kNone && nk == M.prevT && turnsOver(a, c, E[M.prevT]))
                return false;
        }
    }
    return true;
}

// Squared distance of P from the new surface's edges: the largest distance
// between an old edge and the new edge it crosses (spread), at least the
// distance to the nearest new edge or old ring edge when P projects into no
// new face.
template <typename Real>
double ReductionContext<Real>::edgeDeviation(CopyMeasure& M)
{
    ErrorEntry* E = errorScratch.entries.items;
    const std::uint32_t s = M.s, z = M.z, t = M.t;
    const std::uint32_t faceEnd = M.open ? z - 1 : z;
    for (std::uint32_t k = s; k < z; ++k)
        E[k].farFromTarget = (k == t || M.next(k) == t || k == M.nextT) ? 0 : 1;
    double minDist = kHugeDist;
    M.bDist = 0.0;
    M.bLen = 0.0;
    for (std::uint32_t k = s; k < z; ++k) {
        ErrorEntry& a = E[k];
        if (!a.farFromTarget)
            continue;
        // Segment T -> R_k; P lies at -dT from T.
        double d;
        if (a.targetLengthSq == 0.0) {
            d = a.lengthSq;
        } else {
            const double lambda = -a.targetDot / a.targetLengthSq;
            if (lambda <= 0.0) {
                d = E[t].lengthSq;
            } else if (lambda >= 1.0) {
                d = a.lengthSq;
            } else {
                double c[3];
                cross3(a.targetOffset, M.dT, c);
                d = dot3(c, c) / a.targetLengthSq;
            }
        }
        a.newEdgeDistSq = d;
        if (d < minDist)
            minDist = d;
        if (M.open && (k == s || k == z - 1)) {
            M.bDist = d;
            M.bLen = a.targetLengthSq;
        }
    }
    if (M.hit == kNone) {
        for (std::uint32_t k = s; k < faceEnd; ++k) {
            ErrorEntry& a = E[k];
            const ErrorEntry& b = E[M.next(k)];
            // Segment R_k -> R_next; P lies at -offset from R_k.
            double d;
            if (a.ringEdgeSq == 0.0) {
                d = a.lengthSq;
            } else {
                double edge[3];
                sub3(b.offset, a.offset, edge);
                const double lambda = -dot3(a.offset, edge) / a.ringEdgeSq;
                if (lambda <= 0.0) {
                    d = a.lengthSq;
                } else if (lambda >= 1.0) {
                    d = b.lengthSq;
                } else {
                    double c[3];
                    cross3(a.offset, edge, c);
                    d = dot3(c, c) / a.ringEdgeSq;
                }
            }
            a.ringEdgeDistSq = d;
            if (d < minDist)
                minDist = d;
        }
    }
    const double spread = crossingSpread(M);
    return (M.hit == kNone && minDist < kHugeDist) ? (minDist > spread ? minDist : spread) : spread;
}

// The largest squared distance between an old edge P + v d_m and the new
// edge T + u e_k it crosses (their closest points inside both), over the new
// edges away from the target; a new edge that no old edge crosses counts
// with its distance to P.
template <typename Real>
double ReductionContext<Real>::crossingSpread(const CopyMeasure& M) const
{
    const ErrorEntry* E = errorScratch.entries.items;
    const std::uint32_t s = M.s, z = M.z, t = M.t;
    double spread = 0.0;
    for (std::uint32_t k = s; k < z; ++k) {
        const ErrorEntry& a = E[k];
        if (!a.farFromTarget)
            continue;
        bool found = false;
        double best = kHugeDist;
        for (std::uint32_t mi = s; mi < z; ++mi) {
            if (mi == k || mi == t)
                continue;
            const ErrorEntry& o = E[mi];
            const double q = dot3(a.targetOffset, o.offset);
            const double det = o.lengthSq * a.targetLengthSq - q * q;
            if (!(det >= gramEpsilon))
                continue;
            const double w = dot3(M.dT, o.offset);
            const double u = (w * q - a.targetDot * o.lengthSq) / det;
            const double v = (w * a.targetLengthSq - a.targetDot * q) / det;
            if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0)
                continue;
            found = true;
            double diff[3];
            for (int c = 0; c < 3; ++c)
                diff[c] = v * o.offset[c] - M.dT[c] - u * a.targetOffset[c];
            const double dsq = dot3(diff, diff);
            if (dsq < best)
                best = dsq;
        }
        const double value = found ? best : a.newEdgeDistSq;
        if (value > spread)
            spread = value;
    }
    return spread;
}

// Where the swept volume is handed on to (the crease or stop entry) and, on an
// open ring, the deviation area of the new boundary edge; returns the
// boundary error.
template <typename Real>
double ReductionContext<Real>::boundaryTerm(std::uint32_t j, const CopyMeasure& M)
{
    const ErrorEntry* E = errorScratch.entries.items;
    CollapseErrorScratch& X = errorScratch;
    X.crease[j] = kNone;
    X.stop[j] = kNone;
    X.boundaryArea[j] = 0.0f;
    const std::uint32_t s = M.s, z = M.z;
    if (!M.open) {
        // The edge P-R_k that bends most, before and after, is a crease that
        // the accumulated volume does not cross.
        double largest = -1.0, second = -1.0;
        std::uint32_t largestEntry = kNone;
        bool complete = true;
        for (std::uint32_t k = s; k < z; ++k) {
            if (!E[k].farFromTarget)
                continue;
            const std::uint32_t p = k == s ? z - 1 : k - 1;
            if (E[k].newCrossLen == 0.0 || E[p].newCrossLen == 0.0 || E[k].oldCrossLen == 0.0 ||
                E[p].oldCrossLen == 0.0) {
                complete = false;
                break;
            }
            const double bend =
                std::fabs(0.5 * (cosine(E[k].newCross, E[k].newCrossLen, E[p].newCross, E[p].newCrossLen) +
                                 cosine(E[k].oldCross, E[k].oldCrossLen, E[p].oldCross, E[p].oldCrossLen)) -
                          1.0);
            if (bend > largest) {
                second = largest;
                largest = bend;
                largestEntry = k;
            } else if (bend > second) {
                second = bend;
            }
        }
        if (complete && largestEntry != kNone && largest > 0.1 && largest > 2.0 * second)
            X.crease[j] = largestEntry;
        else
            X.stop[j] = M.hit != kNone ? M.hit : M.nextT;
        return 0.0;
    }
    X.stop[j] = z - 2;
    if (!(M.bLen > 0.0))
        return 0.0;
    const float* areas = errorAreas.template get<float>();
    const double a = areas ? areas[plan.copy[j]] : 0.0;
    const double c = areas ? areas[plan.ringVertices.items[z - 1]] : 0.0;
    const double sqrtLen = std::sqrt(M.bLen);
    double F = std::sqrt(M.bDist) * sqrtLen + a + c;
    double r = F / sqrtLen;
    const double firstLen = E[s].lengthSq, lastLen = E[z - 1].lengthSq;
    double q = r * r;
    const double qa = firstLen > 0.0 ? a * a / firstLen : 0.0;
    const double qc = lastLen > 0.0 ? c * c / lastLen : 0.0;
    if (qa > q)
        q = qa;
    if (qc > q)
        q = qc;
    if (q != r * r) {
        r = std::sqrt(q);
        F = std::sqrt(q * M.bLen);
    }
    X.boundaryArea[j] = float(F);
    return r > 0.0 ? r : 0.0;
}

template <typename Real>
float ReductionContext<Real>::copyError(std::uint32_t j)
{
    const CollapsePlan& P = plan;
    CopyMeasure M;
    M.s = P.ringStart[j];
    M.z = P.ringEnd[j];
    M.open = P.open[j] != 0;
    M.t = P.targetIndex[j];
    if (M.t == kNone || M.z - M.s < 2)
        return kInvalidError;
    M.nextT = M.next(M.t);
    M.prevT = M.t > M.s ? M.t - 1 : (M.open ? kNone : M.z - 1);
    if (!measureFaces(j, M))
        return kInvalidError;
    const double distSq = edgeDeviation(M);
    const double newArea = M.newArea + areaEpsilon;
    if ((M.newShape < 0.23 * M.oldShape && M.newShape < 0.04) || (M.oldArea + areaEpsilon) * 1.4 < newArea)
        return kInvalidError;
    const double boundaryError = boundaryTerm(j, M);
    double error = std::sqrt(distSq);
    const double volumeHeight = (M.Vs + M.V0) / newArea;
    if (volumeHeight > error)
        error = volumeHeight;
    if (M.maxHeight > error)
        error = M.maxHeight;
    if (boundaryError > error)
        error = boundaryError;
    const float weight = weights_ ? weights_[P.copy[j]] : 1.0f;
    const float e = float(error) * weight;
    errorScratch.error[j] = e;
    return e;
}

// ---------------------------------------------------------------------------
// recordErrors: after the collapse, the step's errors go into the history and
// the accumulated volumes of the vanished faces are handed on to surviving
// faces of the ring, so that errors grow along the sequence instead of being
// measured against the last step only.

template <typename Real>
void ReductionContext<Real>::buildArcs(std::uint32_t i)
{
    const CollapsePlan& P = plan;
    CollapseErrorScratch& X = errorScratch;
    X.frontArc.count = 0;
    X.backArc.count = 0;
    const std::uint32_t s = P.ringStart[i], z = P.ringEnd[i], t = P.targetIndex[i];
    if (t == kNone)
        return;
    if (P.open[i]) {
        if (t == s) {
            for (std::uint32_t k = s; k + 1 < z; ++k)
                (void)X.frontArc.pushBack(k);
        } else if (t == z - 1) {
            for (std::uint32_t k = z - 1; k-- > s;)
                (void)X.frontArc.pushBack(k);
        }
        return;
    }
    const std::uint32_t size = z - s;
    std::uint32_t k = t;
    for (std::uint32_t steps = 0; steps < size; ++steps) {
        if (k == X.crease[i])
            break;
        (void)X.frontArc.pushBack(k);
        if (k == X.stop[i])
            break;
        k = k + 1 < z ? k + 1 : s;
    }
    k = t > s ? t - 1 : z - 1;
    for (std::uint32_t steps = 0; steps < size; ++steps) {
        (void)X.backArc.pushBack(k);
        if (k == X.crease[i] || k == X.stop[i])
            break;
        k = k > s ? k - 1 : z - 1;
    }
}

// Spreads the accumulated volume of an arc's vanished first face, and half of
// that of its inner faces, over the arc's surviving faces by area.
template <typename Real>
void ReductionContext<Real>::spreadArc(std::uint32_t i, const PooledArray<std::uint32_t>& arc, bool isBack)
{
    const std::uint32_t n = arc.count;
    float* volumes = errorVolumes.template get<float>();
    if (n < 2 || !volumes)
        return;
    const std::uint32_t* a = arc.items;
    const ErrorEntry* E = errorScratch.entries.items;
    const std::uint32_t* rf = plan.ringFaces.items;
    double S = 0.0;
    for (std::uint32_t l = 1; l < n; ++l)
        S += E[a[l]].newCrossLen;
    if (S == 0.0)
        S = 1.0;
    double pool = E[a[0]].volumeError;
    for (std::uint32_t l = 1; l + 1 < n; ++l)
        pool += 0.5 * double(E[a[l]].volumeError);
    for (std::uint32_t l = 1; l < n; ++l) {
        const ErrorEntry& entry = E[a[l]];
        const std::uint32_t f = rf[a[l]];
        if (f == kNone)
            continue;
        if (!(isBack && a[l] == errorScratch.stop[i]))
            volumes[f] = entry.sweptVolume + entry.volumeError;
        volumes[f] = float(double(volumes[f]) + pool * entry.newCrossLen / S);
    }
}

template <typename Real>
void ReductionContext<Real>::recordErrors()
{
    History* h = hist();
    if (!h)
        return;
    const Core& m = *core;
    float* errors = h->errors.template get<float>();
    if (errorScratch.stepError > h->appliedError)
        h->appliedError = errorScratch.stepError;
    const std::int32_t* setOf = m.faceSets ? m.faceSets->setIndices() : nullptr;
    // Face set of the face of the target's first corner, -1 none.
    auto targetSet = [&](std::uint32_t i) -> std::uint32_t {
        const CornerId fc = m.firstCorner(plan.target[i]);
        if (!setOf || fc.isNone())
            return kNone;
        const std::int32_t fs = setOf[fc.face()];
        return (fs >= 0 && std::uint32_t(fs) < h->faceSetErrors.count) ? std::uint32_t(fs) : kNone;
    };
    for (std::uint32_t i = 0; i < plan.copyCount; ++i) {
        const std::uint32_t copy = plan.copy[i];
        if (setOf) {
            const std::uint32_t fs = targetSet(i);
            float value = h->appliedError;
            if (fs != kNone) {
                float& slot = h->faceSetErrors.items[fs];
                if (errorScratch.error[i] > slot)
                    slot = errorScratch.error[i];
                value = slot;
            }
            if (errors)
                errors[copy] = value;
        } else if (errors) {
            errors[copy] = h->appliedError;
        }
        buildArcs(i);
        spreadArc(i, errorScratch.frontArc, false);
        spreadArc(i, errorScratch.backArc, true);
        float* areas = errorAreas.template get<float>();
        if (plan.open[i] && areas)
            areas[plan.ringVertices.items[plan.ringEnd[i] - 1]] = errorScratch.boundaryArea[i];
    }
    if (setOf && errors) {
        for (std::uint32_t i = 0; i < plan.copyCount; ++i) {
            const std::uint32_t fs = targetSet(i);
            if (fs != kNone)
                errors[plan.copy[i]] = h->faceSetErrors.items[fs];
        }
    }
}

#define QV_INSTANTIATE_COLLAPSE(Real)                                                                        \
    template bool ReductionContext<Real>::linkConditionHolds(std::uint32_t, std::uint32_t, CornerId);        \
    template bool ReductionContext<Real>::planCollapse(std::uint32_t);                                       \
    template bool ReductionContext<Real>::collapseIsValid();                                                 \
    template bool ReductionContext<Real>::foldTestXY() const;                                                \
    template bool ReductionContext<Real>::foldTest(const Float2*) const;                                     \
    template float ReductionContext<Real>::collapseError();                                                  \
    template bool ReductionContext<Real>::measureFaces(std::uint32_t, CopyMeasure&);                         \
    template double ReductionContext<Real>::measureOldFaces(CopyMeasure&, double*);                          \
    template double ReductionContext<Real>::edgeDeviation(CopyMeasure&);                                     \
    template double ReductionContext<Real>::crossingSpread(const CopyMeasure&) const;                        \
    template double ReductionContext<Real>::boundaryTerm(std::uint32_t, const CopyMeasure&);                 \
    template float ReductionContext<Real>::copyError(std::uint32_t);                                         \
    template void ReductionContext<Real>::buildArcs(std::uint32_t);                                          \
    template void ReductionContext<Real>::spreadArc(std::uint32_t, const PooledArray<std::uint32_t>&, bool); \
    template void ReductionContext<Real>::recordErrors();

QV_INSTANTIATE_COLLAPSE(float)
QV_INSTANTIATE_COLLAPSE(double)
