// Closed-fan candidate rating, four candidates per pass.
//
// Lane l of a pass rates candidate t_l: it walks every face i of the ring in
// order, and a face at the edge v-t_l (i = t_l or i + 1 = t_l) adds nothing
// to that lane's sums (a masked +0.0, which leaves a non-negative sum as it
// is) and takes no part in its minima and tests. So each lane performs, on
// its own candidate, the operations of the one-candidate rating in their
// order, and gives the same bits.
//
// The kernel is written once with the compiler's vector types; it is
// compiled for the baseline instruction set and, on x86-64, once more for
// AVX2 (without FMA, which would change the rounding), chosen at start-up by
// what the processor has.
#include "engine/FanRating.h"

#include <cmath>

#include "engine/ReductionContext.h"

namespace fan_rating {

double signedSquaredCosine(const double* n, double nSq, const double* N, double NSq)
{
    if (nSq == 0.0 || NSq == 0.0)
        return 0.0;
    const double d = n[0] * N[0] + n[1] * N[1] + n[2] * N[2];
    const double c = d * d / (nSq * NSq);
    return d < 0.0 ? -c : c;
}

namespace {

// The lanes never cross a function boundary that is not inlined (every
// helper below is, and the entry points take pointers), so the note that a
// 32-byte vector argument is passed differently with and without AVX does
// not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double Lanes __attribute__((vector_size(32)));
typedef long long Mask __attribute__((vector_size(32)));
constexpr std::uint32_t kLanes = 4;

inline __attribute__((always_inline)) Lanes absolute(const Lanes& x) { return (Lanes)((Mask)x & 0x7FFFFFFFFFFFFFFFLL); }

inline __attribute__((always_inline)) Lanes broadcast(double x) { return Lanes{x, x, x, x}; }

// Lane l of the result: the value of `values` at index[l].
inline __attribute__((always_inline)) Lanes gather(const double* values, const std::uint32_t* index)
{
    return Lanes{values[index[0]], values[index[1]], values[index[2]], values[index[3]]};
}

// Entry index[l] of each lane l relative to the lane's target.
struct LaneOffsets {
    Lanes x, y, z;
};

inline __attribute__((always_inline)) LaneOffsets offsetsFrom(const RingEntry* e, const std::uint32_t* index,
                                                              const Lanes& tx, const Lanes& ty, const Lanes& tz)
{
    const RingEntry *a = &e[index[0]], *b = &e[index[1]], *c = &e[index[2]], *d = &e[index[3]];
    return LaneOffsets{Lanes{a->offset[0], b->offset[0], c->offset[0], d->offset[0]} - tx,
                       Lanes{a->offset[1], b->offset[1], c->offset[1], d->offset[1]} - ty,
                       Lanes{a->offset[2], b->offset[2], c->offset[2], d->offset[2]} - tz};
}

// A new face compared with the old face f it replaces (the one-candidate
// rating's comparison), in the lanes `on`: the squared cosine between them
// lowers minCos, and the lanes where the new face points against f and is
// less aligned with the ring normal N than f was (fAlignment) turn over.
inline __attribute__((always_inline)) void compareFace(const ClosedFan& fan, const Mask& on, const Lanes& nx,
                                                       const Lanes& ny, const Lanes& nz, const Lanes& newSq,
                                                       const Lanes& fx, const Lanes& fy, const Lanes& fz,
                                                       const Lanes& fSq, const Lanes& fAlignment, Lanes& minCos,
                                                       Mask& flip)
{
    const Lanes d = nx * fx + ny * fy + nz * fz;
    const Lanes c = d * d / (fSq * newSq);
    minCos = (on & (c < minCos)) ? c : minCos;
    // The new face's signed squared cosine with N.
    const Lanes dn = nx * fan.N[0] + ny * fan.N[1] + nz * fan.N[2];
    const Lanes cn = dn * dn / (newSq * fan.NSq);
    const Lanes alignment = dn < 0.0 ? -cn : cn;
    flip |= on & (d < 0.0) & (alignment < fAlignment);
}

// Each lane's new face (entries i[l], j[l]) compared with the lane's old
// face old[l].
inline __attribute__((always_inline)) void compareEdgeFace(const ClosedFan& fan, const std::uint32_t* i,
                                                           const std::uint32_t* j, const std::uint32_t* old,
                                                           const double* alignments, const Lanes& tx, const Lanes& ty,
                                                           const Lanes& tz, Lanes& minCos, Mask& flip)
{
    const RingEntry* e = fan.entries;
    const LaneOffsets a = offsetsFrom(e, i, tx, ty, tz);
    const LaneOffsets b = offsetsFrom(e, j, tx, ty, tz);
    const Lanes nx = a.y * b.z - a.z * b.y;
    const Lanes ny = a.z * b.x - a.x * b.z;
    const Lanes nz = a.x * b.y - a.y * b.x;
    const Lanes newSq = nx * nx + ny * ny + nz * nz;
    double fx[kLanes], fy[kLanes], fz[kLanes], fSq[kLanes];
    long long nonZero[kLanes];
    for (std::uint32_t l = 0; l < kLanes; ++l) {
        const RingEntry& f = e[old[l]];
        fx[l] = f.faceCross[0];
        fy[l] = f.faceCross[1];
        fz[l] = f.faceCross[2];
        fSq[l] = f.faceCrossSq;
        nonZero[l] = f.faceL1 != 0.0 ? -1 : 0;
    }
    const Mask on = Mask{nonZero[0], nonZero[1], nonZero[2], nonZero[3]} & (newSq != 0.0);
    compareFace(fan, on, nx, ny, nz, newSq, Lanes{fx[0], fx[1], fx[2], fx[3]}, Lanes{fy[0], fy[1], fy[2], fy[3]},
                Lanes{fz[0], fz[1], fz[2], fz[3]}, Lanes{fSq[0], fSq[1], fSq[2], fSq[3]}, gather(alignments, old),
                minCos, flip);
}

// Rates the candidates t[0 .. 3] into out. alignments: each old face's
// signed squared cosine with N (read only when N is not zero).
inline __attribute__((always_inline)) void rateLanes(const ClosedFan& fan, const double* alignments,
                                                     const std::uint32_t* t, double* out)
{
    const RingEntry* e = fan.entries;
    const std::uint32_t n = fan.n;
    std::uint32_t next[kLanes], afterNext[kLanes], prev[kLanes], beforePrev[kLanes];
    long long target[kLanes];
    for (std::uint32_t l = 0; l < kLanes; ++l) {
        next[l] = t[l] + 1 < n ? t[l] + 1 : 0;
        afterNext[l] = next[l] + 1 < n ? next[l] + 1 : 0;
        prev[l] = t[l] > 0 ? t[l] - 1 : n - 1;
        beforePrev[l] = prev[l] > 0 ? prev[l] - 1 : n - 1;
        target[l] = t[l];
    }
    const Mask targetIndex = {target[0], target[1], target[2], target[3]};
    const RingEntry *t0 = &e[t[0]], *t1 = &e[t[1]], *t2 = &e[t[2]], *t3 = &e[t[3]];
    const Lanes tx = {t0->offset[0], t1->offset[0], t2->offset[0], t3->offset[0]};
    const Lanes ty = {t0->offset[1], t1->offset[1], t2->offset[1], t3->offset[1]};
    const Lanes tz = {t0->offset[2], t1->offset[2], t2->offset[2], t3->offset[2]};

    const bool normalKnown = fan.NSq != 0.0;
    Lanes newArea = {0.0, 0.0, 0.0, 0.0};
    Lanes V = {0.0, 0.0, 0.0, 0.0};
    Lanes newShape = {kHuge, kHuge, kHuge, kHuge};
    Lanes minCos = {kHuge, kHuge, kHuge, kHuge};
    Mask flip = {0, 0, 0, 0};

    // Entry i relative to each lane's target, and its squared length.
    Lanes ax = e[0].offset[0] - tx, ay = e[0].offset[1] - ty, az = e[0].offset[2] - tz;
    Lanes aSq = ax * ax + ay * ay + az * az;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = i + 1 < n ? i + 1 : 0;
        const RingEntry& fi = e[i];
        const RingEntry& ej = e[j];
        const Lanes bx = ej.offset[0] - tx, by = ej.offset[1] - ty, bz = ej.offset[2] - tz;
        const Lanes bSq = bx * bx + by * by + bz * bz;
        // The faces at the edge v-target vanish.
        const Mask on = ((long long)i != targetIndex) & ((long long)j != targetIndex);
        const Lanes nx = ay * bz - az * by;
        const Lanes ny = az * bx - ax * bz;
        const Lanes nz = ax * by - ay * bx;
        newArea += on ? absolute(nx) + absolute(ny) + absolute(nz) : 0.0;
        const Lanes newSq = nx * nx + ny * ny + nz * nz;
        // Squared sine of the new face's smallest angle (shapeOf).
        const Lanes ab = aSq * bSq, ac = aSq * fi.ringEdgeSq, bc = bSq * fi.ringEdgeSq;
        const Lanes m2 = ab > ac ? ab : ac;
        const Lanes denominator = m2 > bc ? m2 : bc;
        const Lanes q = newSq / denominator;
        const Lanes shape = denominator > 0.0 ? q : 0.0;
        newShape = (on & (shape < newShape)) ? shape : newShape;
        V += on ? absolute(fi.faceCross[0] * tx + fi.faceCross[1] * ty + fi.faceCross[2] * tz) : 0.0;
        if (normalKnown && fi.faceCrossSq != 0.0)
            compareFace(fan, on & (newSq != 0.0), nx, ny, nz, newSq, broadcast(fi.faceCross[0]),
                        broadcast(fi.faceCross[1]), broadcast(fi.faceCross[2]), broadcast(fi.faceCrossSq),
                        broadcast(alignments[i]), minCos, flip);
        ax = bx;
        ay = by;
        az = bz;
        aSq = bSq;
    }
    // The new face after the candidate edge (entries next, next + 1) is
    // also compared with old face t, the one before it (entries prev - 1,
    // prev) with old face prev. Two faces leave no new face.
    if (normalKnown && n > 2) {
        compareEdgeFace(fan, next, afterNext, t, alignments, tx, ty, tz, minCos, flip);
        compareEdgeFace(fan, beforePrev, prev, prev, alignments, tx, ty, tz, minCos, flip);
    }

    newArea += fan.areaEpsilon;
    const double oldArea = fan.oldArea;
    const Lanes smaller = newArea < oldArea ? newArea : oldArea;
    const Lanes J = 1.0 + absolute(newArea - oldArea) / smaller;
    Lanes cost = (V + fan.volumeEpsilon) * fan.volumeScale * (V / newArea + fan.lengthEpsilon) * fan.w * J;
    cost = ((newArea > oldArea) & (J > 1.2)) ? cost * (J * J) : cost;
    const Lanes normal = minCos == kHuge ? 1.0 : (minCos + 0.04) * (minCos + 0.04);
    Mask bad = {0, 0, 0, 0};
    if (fan.oldShape < kHuge) {
        const Mask shaped = newShape < kHuge;
        const Lanes floored = newShape < kShapeFloor ? kShapeFloor : newShape;
        const Lanes ratio = fan.oldShape / floored;
        cost = shaped ? cost * ratio : cost;
        bad = shaped & (floored < 0.04) & (ratio > 4.5);
    }
    const Lanes p = (flip | bad) ? -cost / normal : normal / cost;
    for (std::uint32_t l = 0; l < kLanes; ++l)
        out[l] = p[l];
}

inline __attribute__((always_inline)) void rateAll(const ClosedFan& fan, const std::uint32_t* candidates,
                                                   std::uint32_t count, double* priorities)
{
    double alignments[kMaxWalkedNeighbours];
    if (fan.NSq != 0.0) {
        for (std::uint32_t i = 0; i < fan.n; ++i) {
            const RingEntry& f = fan.entries[i];
            alignments[i] = signedSquaredCosine(f.faceCross, f.faceCrossSq, fan.N, fan.NSq);
        }
    }
    for (std::uint32_t k = 0; k < count; k += kLanes) {
        // A short last pass repeats its last candidate in the spare lanes.
        std::uint32_t t[kLanes];
        for (std::uint32_t l = 0; l < kLanes; ++l)
            t[l] = candidates[k + l < count ? k + l : count - 1];
        double p[kLanes];
        rateLanes(fan, alignments, t, p);
        for (std::uint32_t l = 0; l < kLanes && k + l < count; ++l)
            priorities[k + l] = p[l];
    }
}

void rateBaseline(const ClosedFan& fan, const std::uint32_t* candidates, std::uint32_t count, double* priorities)
{
    rateAll(fan, candidates, count, priorities);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void rateAvx2(const ClosedFan& fan, const std::uint32_t* candidates,
                                              std::uint32_t count, double* priorities)
{
    rateAll(fan, candidates, count, priorities);
}
#endif

using RateFunction = void (*)(const ClosedFan&, const std::uint32_t*, std::uint32_t, double*);

RateFunction chooseRate()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return rateAvx2;
#endif
    return rateBaseline;
}

const RateFunction kRate = chooseRate();

}  // namespace

void rateClosedFan(const ClosedFan& fan, const std::uint32_t* candidates, std::uint32_t count, double* priorities)
{
    if (count != 0)
        kRate(fan, candidates, count, priorities);
}

void rateClosedFanBaseline(const ClosedFan& fan, const std::uint32_t* candidates, std::uint32_t count,
                           double* priorities)
{
    if (count != 0)
        rateBaseline(fan, candidates, count, priorities);
}

}  // namespace fan_rating
