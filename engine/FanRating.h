// The rating of the candidates of a vertex with a closed fan, several
// candidates side by side (VertexPriority.cpp rates open fans one candidate
// at a time and takes the closed ones here).
//
// For each candidate target t the result is bit for bit the priority that
// rating t alone gives: every candidate's sums run over the same faces in
// the same order with the same operations (no fused multiply-add), only
// several candidates share each instruction.
#pragma once

#include <cstdint>

struct RingEntry;

namespace fan_rating {

constexpr double kHuge = 1e200;
// Squared sine below which a face counts as flat when shapes are compared.
constexpr double kShapeFloor = 5e-12;

// The rated vertex's closed ring, its old geometry filled in (offsets,
// squared lengths, face crosses, their L1 norms and squared lengths, ring
// edges), and the figures of the whole ring.
struct ClosedFan {
    const RingEntry* entries;
    std::uint32_t n;  // neighbours = faces
    double N[3];      // summed face cross
    double NSq;
    double oldArea;   // summed face L1 norms + areaEpsilon
    double oldShape;  // smallest face shape, at least kShapeFloor (or kHuge)
    double w;         // weight term
    double areaEpsilon;
    double volumeEpsilon;
    double volumeScale;
    double lengthEpsilon;
};

// Signed squared cosine between n and N; 0 when either is zero.
double signedSquaredCosine(const double* n, double nSq, const double* N, double NSq);

// priorities[k] := the priority of collapsing into ring entry candidates[k],
// for k < count (every index below fan.n).
void rateClosedFan(const ClosedFan& fan, const std::uint32_t* candidates, std::uint32_t count, double* priorities);
// The same with the baseline instruction set whatever the processor has
// (rateClosedFan takes AVX2 where there is), for comparing the two.
void rateClosedFanBaseline(const ClosedFan& fan, const std::uint32_t* candidates, std::uint32_t count,
                           double* priorities);

}  // namespace fan_rating
