// The tree over candidate positions that T-junction repair searches at
// crowded edge ends: it must accept exactly the points the probe's own test
// accepts, with the same parameter, whatever the scale, the tolerance or
// the points (on the window's and the tolerance's very edges, coincident,
// not finite).
#include "repair/EdgeProbeTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using tjunction::EdgeProbe;
using tjunction::EdgeProbeTree;
using tjunction::ProbeHit;

template <typename Real>
struct Hit {
    std::uint32_t item;
    Real s;
    bool operator==(const Hit& o) const { return item == o.item && std::memcmp(&s, &o.s, sizeof s) == 0; }
};

template <typename Real>
std::vector<Hit<Real>> byTest(const EdgeProbe<Real>& probe, const std::vector<Triple<Real>>& points)
{
    std::vector<Hit<Real>> out;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        Real s = 0;
        if (probe.contains(points[i], s))
            out.push_back({i, s});
    }
    return out;
}

template <typename Real>
std::vector<Hit<Real>> byTree(const EdgeProbeTree<Real>& tree, const EdgeProbe<Real>& probe, std::uint64_t& visited)
{
    PooledArray<ProbeHit<Real>> hits;
    EXPECT_TRUE(tree.collect(probe, hits, visited));
    std::vector<Hit<Real>> out;
    for (const ProbeHit<Real>& h : hits)
        out.push_back({h.item, h.s});
    std::sort(out.begin(), out.end(), [](const Hit<Real>& a, const Hit<Real>& b) { return a.item < b.item; });
    return out;
}

template <typename Real>
Triple<Real> along(const EdgeProbe<Real>& probe, double s, double offset, double angle)
{
    // A point at parameter s, `offset` away from the line in a direction
    // turned by `angle` about it.
    const double d[3] = {double(probe.direction[0]), double(probe.direction[1]), double(probe.direction[2])};
    double u[3] = {-d[1], d[0], 0.0};
    if (std::fabs(d[2]) > std::fabs(d[0]) && std::fabs(d[2]) > std::fabs(d[1])) {
        u[0] = 0.0;
        u[1] = -d[2];
        u[2] = d[1];
    }
    const double w[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    Triple<Real> p;
    for (int k = 0; k < 3; ++k)
        p[k] = Real(double(probe.origin[k]) + s * d[k] +
                    offset * (std::cos(angle) * u[k] / lu + std::sin(angle) * w[k] / lw));
    return p;
}

struct Scale {
    const char* name;
    double origin;    // coordinates around it
    double length;    // edge length
    double spread;    // where the other points lie, around the origin
    bool nearPoints;  // the points placed on the test's edges come out near them (elsewhere rounding
                      // or overflow decides, and the tree must only agree)
};

template <typename Real>
void expectTreeMatchesTest()
{
    const Scale scales[] = {
        {"unit", 0.0, 1.0, 2.0, true},
        {"far from the origin", 1.0e5, 1.0, 3.0, false},
        {"tiny edge far out", 1.0e4, 1.0e-3, 1.0e-2, false},
        {"huge", 0.0, 1.0e12, 3.0e12, false},
        {"small", 0.0, 1.0e-6, 3.0e-6, true},
    };
    const Real tolerancesSq[] = {Real(1e-5), Real(0.01), Real(0.25), Real(5e-9)};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const Scale& sc : scales) {
        for (const Real tolSq : tolerancesSq) {
            SCOPED_TRACE(::testing::Message() << sc.name << ", squared tolerance " << tolSq);
            // One edge of the probe, and points: scattered, on the edges of
            // the window and of the tolerance, and some coincident.
            EdgeProbe<Real> probe;
            for (int k = 0; k < 3; ++k) {
                probe.origin[k] = Real(sc.origin + sc.spread * 0.1 * unit(rng));
                probe.direction[k] = Real(sc.length * unit(rng));
            }
            probe.lengthSq = dot3(probe.direction, probe.direction);
            probe.toleranceSq = tolSq;
            const double reach = std::sqrt(double(tolSq)) * std::sqrt(double(probe.lengthSq));
            std::vector<Triple<Real>> points;
            for (int i = 0; i < 3000; ++i) {
                Triple<Real> p;
                for (int k = 0; k < 3; ++k)
                    p[k] = Real(double(probe.origin[k]) + sc.spread * unit(rng));
                points.push_back(p);
            }
            for (int i = 0; i < 3000; ++i) {
                const double edges[] = {0.01, 0.99, 0.5 + 0.5 * unit(rng)};
                const double s = edges[i % 3] * (1.0 + 1e-6 * unit(rng));
                const double offset = reach * (1.0 + 1e-6 * unit(rng)) * (i % 5 == 0 ? 0.5 : 1.0);
                points.push_back(along(probe, s, offset, 3.14159 * unit(rng)));
            }
            for (int i = 0; i < 200; ++i)
                points.push_back(points[std::size_t(i) * 7]);
            std::vector<std::uint32_t> ids(points.size());
            for (std::uint32_t i = 0; i < ids.size(); ++i)
                ids[i] = i;
            EdgeProbeTree<Real> tree;
            ASSERT_TRUE(tree.build(points.data(), ids.data(), std::uint32_t(ids.size())));
            std::uint64_t visited = 0;
            const std::vector<Hit<Real>> expected = byTest(probe, points);
            if (sc.nearPoints) {
                EXPECT_GT(expected.size(), 1000u) << "the points reach the test's edges";
            }
            EXPECT_TRUE(byTree(tree, probe, visited) == expected);
            // Probes along other edges among the same points.
            for (int e = 0; e < 30; ++e) {
                EdgeProbe<Real> other = probe;
                const Triple<Real> a = points[std::size_t(rng() % points.size())];
                const Triple<Real> b = points[std::size_t(rng() % points.size())];
                other.origin = a;
                other.direction = difference3(b, a);
                other.lengthSq = dot3(other.direction, other.direction);
                EXPECT_TRUE(byTree(tree, other, visited) == byTest(other, points));
            }
        }
    }
}

TEST(EdgeProbeTree, AcceptsExactlyWhatTheTestAccepts)
{
    {
        SCOPED_TRACE("float");
        expectTreeMatchesTest<float>();
    }
    {
        SCOPED_TRACE("double");
        expectTreeMatchesTest<double>();
    }
}

// Looking up an edge among n points on a circle round it costs far less
// than testing them all; points that are not finite are tested every time;
// an edge of no length accepts nothing.
TEST(EdgeProbeTree, PassesOverBoxesOffTheEdgeAndKeepsLoosePoints)
{
    constexpr std::uint32_t n = 4096;
    std::vector<Triple<float>> points;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n);
        points.push_back({{std::cos(a), std::sin(a), 0.5f}});
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    points.push_back({{0.0f, 0.0f, 0.5f}});  // on the edge
    points.push_back({{nan, 0.0f, 0.5f}});   // not finite: never accepted
    points.push_back({{0.0f, inf, 0.5f}});
    std::vector<std::uint32_t> ids(points.size());
    for (std::uint32_t i = 0; i < ids.size(); ++i)
        ids[i] = i;
    EdgeProbeTree<float> tree;
    ASSERT_TRUE(tree.build(points.data(), ids.data(), std::uint32_t(ids.size())));

    EdgeProbe<float> probe{{{0, 0, 0}}, {{0, 0, 1}}, 1.0f, 0.01f};
    std::uint64_t visited = 0;
    const std::vector<Hit<float>> hits = byTree(tree, probe, visited);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].item, n);
    EXPECT_EQ(hits[0].s, 0.5f);
    EXPECT_TRUE(hits == byTest(probe, points));
    EXPECT_LT(visited, std::uint64_t(n / 8)) << "boxes off the edge are passed over";

    EdgeProbe<float> point{{{0, 0, 0}}, {{0, 0, 0}}, 0.0f, 0.01f};
    visited = 0;
    EXPECT_TRUE(byTree(tree, point, visited).empty());
    EXPECT_EQ(visited, 0u) << "an edge of no length looks at nothing";
}

}  // namespace
