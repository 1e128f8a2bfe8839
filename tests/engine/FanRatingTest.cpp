// The closed-fan rating gives the same bits whichever way it runs: with the
// processor's AVX2 lanes or the baseline instructions, and with each
// candidate rated alone or beside others (the spare lanes of a short pass
// and the lanes' masks must not leak into a neighbour's result). The rings
// are random, with the cases that reach the rating's edges mixed in:
// coincident neighbours, zero-area faces, folded and needle-shaped fans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/FanRating.h"
#include "engine/ReductionContext.h"

namespace {

// A closed ring of n neighbours around v = 0 with its old geometry, as the
// rating fills it before rating the candidates.
struct Fan {
    std::vector<RingEntry> entries;
    fan_rating::ClosedFan fan{};
};

void fillGeometry(Fan& f)
{
    const std::uint32_t n = std::uint32_t(f.entries.size());
    f.fan = fan_rating::ClosedFan{};
    f.fan.entries = f.entries.data();
    f.fan.n = n;
    f.fan.oldShape = fan_rating::kHuge;
    for (std::uint32_t i = 0; i < n; ++i) {
        RingEntry& a = f.entries[i];
        const RingEntry& b = f.entries[(i + 1) % n];
        a.lengthSq = reduction_math::dot3(a.offset, a.offset);
        reduction_math::cross3(a.offset, b.offset, a.faceCross);
        a.faceL1 = std::fabs(a.faceCross[0]) + std::fabs(a.faceCross[1]) + std::fabs(a.faceCross[2]);
        a.faceCrossSq = reduction_math::dot3(a.faceCross, a.faceCross);
        double edge[3];
        reduction_math::sub3(b.offset, a.offset, edge);
        a.ringEdgeSq = reduction_math::dot3(edge, edge);
        for (int k = 0; k < 3; ++k)
            f.fan.N[k] += a.faceCross[k];
        f.fan.oldArea += a.faceL1;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        RingEntry& a = f.entries[i];
        const double shape =
            reduction_math::shapeOf(a.faceCrossSq, a.lengthSq, f.entries[(i + 1) % n].lengthSq, a.ringEdgeSq);
        f.fan.oldShape = shape < f.fan.oldShape ? shape : f.fan.oldShape;
    }
    f.fan.NSq = reduction_math::dot3(f.fan.N, f.fan.N);
    f.fan.areaEpsilon = 1e-12;
    f.fan.oldArea += f.fan.areaEpsilon;
    f.fan.oldShape = f.fan.oldShape < fan_rating::kShapeFloor ? fan_rating::kShapeFloor : f.fan.oldShape;
    f.fan.w = 1.0;
    f.fan.volumeEpsilon = 1e-21;
    f.fan.volumeScale = 1000.0;
    f.fan.lengthEpsilon = 1e-21;
}

enum class Kind { Regular, Coincident, ZeroArea, Folded, Needle };

// Neighbours on a jittered circle around v, then bent into the kind's
// trouble.
Fan makeFan(std::mt19937& random, std::uint32_t n, Kind kind)
{
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    Fan f;
    f.entries.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double angle = 6.283185307179586 * (double(i) + jitter(random) * 0.5) / double(n);
        double* o = f.entries[i].offset;
        o[0] = std::cos(angle) * (1.0 + jitter(random));
        o[1] = std::sin(angle) * (1.0 + jitter(random));
        o[2] = jitter(random) * 0.5;
        f.entries[i].vertex = i;
    }
    std::uniform_int_distribution<std::uint32_t> pick(0, n - 1);
    const std::uint32_t k = pick(random);
    switch (kind) {
    case Kind::Regular: break;
    case Kind::Coincident:  // a neighbour on v
        std::memset(f.entries[k].offset, 0, sizeof f.entries[k].offset);
        break;
    case Kind::ZeroArea:  // a neighbour on its successor: one face without area
        std::memcpy(f.entries[k].offset, f.entries[(k + 1) % n].offset, sizeof f.entries[k].offset);
        break;
    case Kind::Folded:  // a neighbour thrown across v
        for (double& c : f.entries[k].offset)
            c = -3.0 * c;
        f.entries[k].offset[2] += 2.0;
        break;
    case Kind::Needle:  // a neighbour pulled far out
        for (double& c : f.entries[k].offset)
            c *= 1e4;
        break;
    }
    fillGeometry(f);
    return f;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(FanRating, SameBitsOnEveryPathAndLaneLayout)
{
    std::mt19937 random(43);
    const Kind kinds[] = {Kind::Regular, Kind::Coincident, Kind::ZeroArea, Kind::Folded, Kind::Needle};
    int negative = 0, positive = 0;
    for (std::uint32_t n = 2; n <= 13; ++n) {
        for (Kind kind : kinds) {
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(testing::Message() << "n " << n << ", kind " << int(kind) << ", round " << round);
                const Fan f = makeFan(random, n, kind);
                // Every candidate, and a subset with a gap (as the target
                // tests leave it).
                std::vector<std::uint32_t> all(n), some;
                for (std::uint32_t t = 0; t < n; ++t) {
                    all[t] = t;
                    if (t % 3 != 1)
                        some.push_back(t);
                }
                for (const std::vector<std::uint32_t>* candidates : {&all, &some}) {
                    const std::uint32_t count = std::uint32_t(candidates->size());
                    std::vector<double> together(count), baseline(count);
                    fan_rating::rateClosedFan(f.fan, candidates->data(), count, together.data());
                    fan_rating::rateClosedFanBaseline(f.fan, candidates->data(), count, baseline.data());
                    for (std::uint32_t k = 0; k < count; ++k) {
                        double alone = 0.0;
                        fan_rating::rateClosedFan(f.fan, &(*candidates)[k], 1, &alone);
                        EXPECT_TRUE(sameBits(together[k], alone))
                            << "candidate " << (*candidates)[k] << ": " << together[k] << " beside others, " << alone
                            << " alone";
                        EXPECT_TRUE(sameBits(together[k], baseline[k]))
                            << "candidate " << (*candidates)[k] << ": " << together[k] << " here, " << baseline[k]
                            << " with the baseline instructions";
                        negative += together[k] < 0.0;
                        positive += together[k] > 0.0;
                    }
                }
            }
        }
    }
    // The rings reach both kinds of result.
    EXPECT_GT(negative, 100);
    EXPECT_GT(positive, 100);
}
