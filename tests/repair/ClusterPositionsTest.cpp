// Position clustering: near pairs (distance at most the tolerance), chains,
// short-edge groups, unused vertices, dense points and non-finite positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <type_traits>
#include <vector>

#include "repair/VertexClusterer.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Runs a fresh clusterer over pts; groups / used may be empty (not passed).
template <typename Real>
std::vector<std::uint32_t> cluster(const std::vector<Triple<Real>>& pts, Real tol,
                                   const std::vector<std::int32_t>& groups = {},
                                   const std::vector<std::uint8_t>& used = {})
{
    VertexClusterer<Real> c;
    c.positions = pts.data();
    c.vertexCount = std::uint32_t(pts.size());
    c.groupIds = groups.empty() ? nullptr : groups.data();
    c.usedFlags = used.empty() ? nullptr : used.data();
    PooledArray<std::uint32_t> ring;
    c.clusterPositions(ring, tol);
    EXPECT_EQ(c.root, 0u);
    return std::vector<std::uint32_t>(ring.items, ring.items + ring.count);
}

// The members of v's cycle, checking that it is one.
std::set<std::uint32_t> cycleOf(const std::vector<std::uint32_t>& ring, std::uint32_t v)
{
    std::set<std::uint32_t> out;
    if (ring[v] == kNone)
        return out;
    std::uint32_t m = v;
    do {
        EXPECT_TRUE(out.insert(m).second) << "ring of " << v << " is not one cycle";
        m = ring[m];
    } while (m != v && out.size() <= ring.size());
    return out;
}

// The vertices whose cluster differs from their connected component of near
// pairs (the clusterer's own test, every pair tried); joined counts the
// vertices in a ring.
template <typename Real>
std::uint32_t mismatchesWithAllPairs(const std::vector<Triple<Real>>& pts, Real t,
                                     const std::vector<std::int32_t>& groups, const std::vector<std::uint32_t>& ring,
                                     std::uint32_t& joined)
{
    const bool grouped = !groups.empty();
    std::vector<std::uint32_t> parent(pts.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto find = [&](std::uint32_t v) {
        while (parent[v] != v)
            v = parent[v] = parent[parent[v]];
        return v;
    };
    for (std::uint32_t a = 0; a < pts.size(); ++a) {
        if (!std::isfinite(pts[a][0]) || !std::isfinite(pts[a][1]) || !std::isfinite(pts[a][2]))
            continue;
        for (std::uint32_t b = a + 1; b < pts.size(); ++b) {
            if (grouped && groups[a] != -1 && groups[a] == groups[b])
                continue;
            if (!std::isfinite(pts[b][0]) || !std::isfinite(pts[b][1]) || !std::isfinite(pts[b][2]))
                continue;
            const Real d[3] = {pts[b][0] - pts[a][0], pts[b][1] - pts[a][1], pts[b][2] - pts[a][2]};
            if (std::fabs(d[0]) > t || std::fabs(d[1]) > t || std::fabs(d[2]) > t ||
                d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > t * t)
                continue;
            parent[find(a)] = find(b);
        }
    }
    // Both partitions labelled by their smallest member.
    const std::uint32_t count = std::uint32_t(pts.size());
    std::vector<std::uint32_t> expected(count, kNone), got(count, kNone);
    for (std::uint32_t v = 0; v < count; ++v) {
        std::uint32_t& smallest = expected[find(v)];
        smallest = std::min(smallest, v);
    }
    std::uint32_t mismatches = 0;
    joined = 0;
    for (std::uint32_t v = 0; v < count; ++v) {
        if (got[v] == kNone) {
            const std::set<std::uint32_t> cycle = cycleOf(ring, v);
            const std::uint32_t label = cycle.empty() ? v : *cycle.begin();
            for (std::uint32_t m : cycle)
                got[m] = label;
            got[v] = label;
        }
        mismatches += got[v] != expected[find(v)] ? 1u : 0u;
        joined += ring[v] != kNone ? 1u : 0u;
    }
    return mismatches;
}

template <typename Real>
class ClusterPositionsTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ClusterPositionsTest, Precisions);

TYPED_TEST(ClusterPositionsTest, NearPairsAndChains)
{
    using R = TypeParam;
    using P = Triple<R>;
    // 0, 1: exactly one tolerance apart (joins). 2, 3, 4: a chain at 0.9 tol
    // (one cluster though 2 and 4 are 1.8 tol apart). 5: alone. 6, 7: equal
    // positions with tolerance 0 (the floor still joins them).
    const R t = R(0.5);
    const std::vector<P> pts = {
        {{0, 0, 0}},    {{t, 0, 0}}, {{10, 0, 0}}, {{R(10 + 0.9 * t), 0, 0}}, {{R(10 + 1.8 * t), 0, 0}},
        {{20, 20, 20}}, {{5, 5, 5}}, {{5, 5, 5}}};
    const auto ring = cluster<R>(pts, t);
    ASSERT_EQ(ring.size(), pts.size());
    EXPECT_EQ(cycleOf(ring, 0), (std::set<std::uint32_t>{0, 1}));
    EXPECT_EQ(cycleOf(ring, 2), (std::set<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(ring[5], kNone);
    EXPECT_EQ(cycleOf(ring, 6), (std::set<std::uint32_t>{6, 7}));

    const auto exact = cluster<R>(pts, R(0));
    EXPECT_EQ(exact[0], kNone);
    EXPECT_EQ(exact[2], kNone);
    EXPECT_EQ(cycleOf(exact, 6), (std::set<std::uint32_t>{6, 7}));
    const auto negative = cluster<R>(pts, R(-1));
    EXPECT_EQ(cycleOf(negative, 7), (std::set<std::uint32_t>{6, 7}));
}

TYPED_TEST(ClusterPositionsTest, GroupsAndUnusedVertices)
{
    using R = TypeParam;
    using P = Triple<R>;
    const std::vector<P> pts = {{{0, 0, 0}}, {{R(0.1), 0, 0}}, {{R(5), 0, 0}}, {{R(5), 0, 0}}, {{9, 9, 9}}};
    // 0 and 1 share a short-edge group: not united; 2 and 3 coincide but 3 is
    // unused.
    const auto ring = cluster<R>(pts, R(0.2), {7, 7, -1, -1, -1}, {1, 1, 1, 0, 1});
    EXPECT_EQ(ring[0], kNone);
    EXPECT_EQ(ring[1], kNone);
    EXPECT_EQ(ring[2], kNone);
    EXPECT_EQ(ring[3], kNone);

    // A third vertex near both, in no group, joins them.
    std::vector<P> withThird = pts;
    withThird.push_back({{R(0.05), 0, 0}});
    const auto joined = cluster<R>(withThird, R(0.2), {7, 7, -1, -1, -1, -1});
    EXPECT_EQ(cycleOf(joined, 0), (std::set<std::uint32_t>{0, 1, 5}));
    EXPECT_EQ(cycleOf(joined, 2), (std::set<std::uint32_t>{2, 3}));
}

// Many vertices at a few positions (the shape of a soup), spread over a
// bigger box so the tree splits: every position is one cluster, nothing else
// joins, and the dense leaves end in single cycles.
TYPED_TEST(ClusterPositionsTest, DensePositionsFormOneCycleEach)
{
    using R = TypeParam;
    using P = Triple<R>;
    std::vector<P> pts;
    const std::uint32_t positions = 50;
    const std::uint32_t copies = 200;
    for (std::uint32_t c = 0; c < copies; ++c) {
        for (std::uint32_t i = 0; i < positions; ++i)
            pts.push_back({{R(i), R((i * 7) % 11), R((i * 3) % 5)}});
    }
    pts.push_back({{R(0.5), R(0.5), R(0.5)}});  // alone
    const auto ring = cluster<R>(pts, R(0));
    for (std::uint32_t i = 0; i < positions; ++i)
        EXPECT_EQ(cycleOf(ring, i).size(), copies) << "position " << i;
    EXPECT_EQ(ring.back(), kNone);

    // All vertices at one position: the cube is a point, the root one leaf.
    const std::vector<P> same(1000, P{{3, 3, 3}});
    const auto one = cluster<R>(same, R(0));
    EXPECT_EQ(cycleOf(one, 0).size(), 1000u);
}

// Vertices packed in blobs of a few tolerances, so that the tree ends in
// dense leaves, with and without short-edge groups, and a tolerance from a
// fraction of a blob to beyond the whole cloud: the clusters are the
// connected components of the near pairs, found here by testing every pair.
TYPED_TEST(ClusterPositionsTest, DenseLeavesJoinWhatAllPairsJoin)
{
    using R = TypeParam;
    using P = Triple<R>;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const double tol : {0.01, 0.05, 0.2, 1.0, 50.0}) {
        for (const bool grouped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "tolerance " << tol << (grouped ? ", grouped" : ""));
            std::vector<P> pts;
            std::vector<std::int32_t> groups;
            for (std::uint32_t blob = 0; blob < 12; ++blob) {
                const double c[3] = {3 * unit(rng), 3 * unit(rng), 3 * unit(rng)};
                const double spread = tol * (blob % 3 == 0 ? 0.3 : blob % 3 == 1 ? 1.5 : 4.0);
                for (std::uint32_t k = 0; k < 150; ++k) {
                    pts.push_back(
                        {{R(c[0] + spread * unit(rng)), R(c[1] + spread * unit(rng)), R(c[2] + spread * unit(rng))}});
                    // A few groups per blob, and some vertices in none.
                    groups.push_back(grouped && k % 4 != 0 ? std::int32_t(blob * 3 + k % 3) : -1);
                }
            }
            const R t = R(tol);
            const auto ring = cluster<R>(pts, t, grouped ? groups : std::vector<std::int32_t>{});
            ASSERT_EQ(ring.size(), pts.size());
            std::uint32_t joined = 0;
            EXPECT_EQ(mismatchesWithAllPairs(pts, t, grouped ? groups : std::vector<std::int32_t>{}, ring, joined), 0u);
            EXPECT_GT(joined, 0u);
        }
    }
}

// A finite number of random bits: the values spread over the whole range of
// the type, as the bytes of a damaged file do.
template <typename Real>
Real randomFinite(std::mt19937_64& rng)
{
    using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
    for (;;) {
        const Real x = std::bit_cast<Real>(Bits(rng()));
        if (std::isfinite(x))
            return x;
    }
}

// Positions of random bits, some of them twice, with and without short-edge
// groups, and tolerances from the floor to beyond the largest coordinate:
// the clusters are the components of the near pairs.
TYPED_TEST(ClusterPositionsTest, SpreadPositionsJoinWhatAllPairsJoin)
{
    using R = TypeParam;
    using P = Triple<R>;
    std::mt19937_64 rng(23);
    std::vector<P> pts;
    for (std::uint32_t i = 0; i < 1200; ++i) {
        pts.push_back({{randomFinite<R>(rng), randomFinite<R>(rng), randomFinite<R>(rng)}});
        if (i % 3 == 0)
            pts.push_back(pts.back());
    }
    std::vector<std::int32_t> groups;
    for (std::uint32_t v = 0; v < pts.size(); ++v)
        groups.push_back(v % 4 != 0 ? std::int32_t(v / 3) : -1);
    const R floor = sizeof(R) == 4 ? R(1e-8) : R(5e-12);
    const R largest = std::numeric_limits<R>::max();
    for (const R tol :
         {floor, R(1e-3), R(1e3), R(1e30), largest * R(1e-4), largest, std::numeric_limits<R>::infinity()}) {
        for (const bool grouped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "tolerance " << tol << (grouped ? ", grouped" : ""));
            const std::vector<std::int32_t> used = grouped ? groups : std::vector<std::int32_t>{};
            const auto ring = cluster<R>(pts, tol, used);
            ASSERT_EQ(ring.size(), pts.size());
            std::uint32_t joined = 0;
            EXPECT_EQ(mismatchesWithAllPairs(pts, tol, used, ring, joined), 0u);
            EXPECT_GT(joined, 0u);
        }
    }
}

// Pairs of equal positions on a line along y, each pair ten tolerances from
// the next, all x and z equal, at the tolerance floor; one outlier makes the
// cube so large that the tree's depth bound leaves the whole line, millions
// of tolerances long, in one leaf. Each pair is one cluster and nothing else
// is near.
TYPED_TEST(ClusterPositionsTest, AWideDenseLeafFindsItsPairs)
{
    using R = TypeParam;
    using P = Triple<R>;
    const R floor = sizeof(R) == 4 ? R(1e-8) : R(5e-12);
    const std::uint32_t pairs = 100000;
    std::vector<P> pts;
    for (std::uint32_t k = 0; k < pairs; ++k) {
        const P p{{0, R(k) * 10 * floor, 0}};
        pts.push_back(p);
        pts.push_back(p);
    }
    pts.push_back({{R(1e30), R(1e30), R(1e30)}});
    const auto ring = cluster<R>(pts, R(0));
    ASSERT_EQ(ring.size(), pts.size());
    std::uint32_t wrong = 0;
    for (std::uint32_t k = 0; k < pairs; ++k)
        wrong += ring[2 * k] == 2 * k + 1 && ring[2 * k + 1] == 2 * k ? 0u : 1u;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring.back(), kNone);
}

// The same pairs at a large tolerance, between two outliers at both ends of
// the range on x: the longest extent passes the largest finite value, and
// the tree still splits the line.
TYPED_TEST(ClusterPositionsTest, ACubeBeyondTheRangeStillSplits)
{
    using R = TypeParam;
    using P = Triple<R>;
    const R tol = sizeof(R) == 4 ? R(1e30) : R(1e300);
    const R end = std::numeric_limits<R>::max() * R(0.9);
    const std::uint32_t pairs = 100000;
    std::vector<P> pts;
    for (std::uint32_t k = 0; k < pairs; ++k) {
        const P p{{0, R(k) * 10 * tol, 0}};
        pts.push_back(p);
        pts.push_back(p);
    }
    pts.push_back({{-end, 0, 0}});
    pts.push_back({{end, 0, 0}});
    const auto ring = cluster<R>(pts, tol);
    ASSERT_EQ(ring.size(), pts.size());
    std::uint32_t wrong = 0;
    for (std::uint32_t k = 0; k < pairs; ++k)
        wrong += ring[2 * k] == 2 * k + 1 && ring[2 * k + 1] == 2 * k ? 0u : 1u;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring[2 * pairs], kNone);
    EXPECT_EQ(ring[2 * pairs + 1], kNone);
}

// NaN and infinite coordinates neither join nor spoil the cube: the finite
// vertices still cluster as they would alone.
TYPED_TEST(ClusterPositionsTest, NonFinitePositionsStayAlone)
{
    using R = TypeParam;
    using P = Triple<R>;
    const R nan = std::numeric_limits<R>::quiet_NaN();
    const R inf = std::numeric_limits<R>::infinity();
    std::vector<P> pts = {{{nan, 0, 0}}, {{nan, 0, 0}}, {{inf, 0, 0}}, {{inf, 0, 0}}, {{-inf, 1, 1}}};
    for (std::uint32_t i = 0; i < 100; ++i) {
        pts.push_back({{R(i), R(i % 7), 0}});
        pts.push_back({{R(i), R(i % 7), 0}});
    }
    const auto ring = cluster<R>(pts, R(0.01));
    ASSERT_EQ(ring.size(), pts.size());
    for (std::uint32_t v = 0; v < 5; ++v)
        EXPECT_EQ(ring[v], kNone) << v;
    for (std::uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(cycleOf(ring, 5 + 2 * i), (std::set<std::uint32_t>{5 + 2 * i, 6 + 2 * i}));

    const std::vector<P> onlyNaN(40, P{{nan, nan, nan}});
    const auto none = cluster<R>(onlyNaN, R(1));
    for (std::uint32_t r : none)
        EXPECT_EQ(r, kNone);
}

// A grid of side x side vertices moved to x, y near 1e30 (z 0), its spacing
// an eighth of the coordinate step there: the positions round onto a few
// steps per axis, each shared by many vertices. With outlierSteps, one more
// vertex that many steps away on x and y.
template <typename Real>
std::vector<Triple<Real>> gridBelowTheStep(std::uint32_t side, Real& step, long double outlierSteps)
{
    const Real offset = Real(1e30);
    step = std::nextafter(offset, std::numeric_limits<Real>::infinity()) - offset;
    const long double spacing = static_cast<long double>(step) / 8;
    std::vector<Triple<Real>> pts;
    for (std::uint32_t j = 0; j < side; ++j) {
        for (std::uint32_t i = 0; i < side; ++i)
            pts.push_back({{Real(offset + i * spacing), Real(offset + j * spacing), 0}});
    }
    if (outlierSteps != 0) {
        const Real far = Real(offset + outlierSteps * step);
        pts.push_back({{far, far, 0}});
    }
    return pts;
}

// A grid whose spacing is below the coordinate step: the cells soon become
// smaller than the step, and a child cell whose center rounds back onto its
// parent's on some axis would split along its parent's plane again, copying
// every vertex on that plane into both halves at every level without
// separating anything. Such a child is a leaf: every leaf holds a vertex
// and a split that separates something copies only the vertices on its
// planes, so the tree has fewer leaves than the grid has vertices (a tree
// that copied them made thousands). Each position is one cluster of all its
// copies, and at the floor the class path builds the same tree (the same
// rings). Above the floor the tolerance bounds the depth; at the floor an
// outlier 2^34 steps away makes the cells reach the step a few levels above
// the depth bound: either way a tree that kept splitting would end within
// seconds (and this test fail by its count), not hours.
TYPED_TEST(ClusterPositionsTest, StepsCoarserThanTheCellsEndTheSplit)
{
    using R = TypeParam;
    struct Case {
        const char* name;
        double toleranceInSteps;  // 0: the floor
        long double outlierSteps;
    };
    const Case cases[] = {
        {"a thousandth of the step", 1.0 / 1024, 0},
        {"the floor, an outlier 2^34 steps away", 0, 0x1p34L},
    };
    for (const Case& k : cases) {
        R step = 0;
        const std::vector<Triple<R>> pts = gridBelowTheStep<R>(26, step, k.outlierSteps);
        std::map<std::vector<R>, std::set<std::uint32_t>> copies;
        for (std::uint32_t v = 0; v < pts.size(); ++v)
            copies[{pts[v][0], pts[v][1], pts[v][2]}].insert(v);
        ASSERT_LT(copies.size(), 20u) << k.name;  // a few steps per axis
        std::vector<std::uint32_t> rings[2];
        for (const bool classPath : {false, true}) {
            SCOPED_TRACE(::testing::Message() << k.name << (classPath ? ", class path" : ", vertex tree"));
            VertexClusterer<R> c;
            c.positions = pts.data();
            c.vertexCount = std::uint32_t(pts.size());
            c.classPath = classPath ? 1 : 0;
            PooledArray<std::uint32_t> ring;
            c.clusterPositions(ring, R(k.toleranceInSteps * step));
            EXPECT_LT(c.leafCount, pts.size());
            ASSERT_EQ(ring.count, pts.size());
            rings[classPath] = std::vector<std::uint32_t>(ring.items, ring.items + ring.count);
            for (const auto& [position, members] : copies) {
                const std::uint32_t first = *members.begin();
                if (members.size() == 1)
                    EXPECT_EQ(ring.items[first], kNone) << first;
                else
                    EXPECT_EQ(cycleOf(rings[classPath], first), members) << first;
            }
        }
        EXPECT_EQ(rings[1], rings[0]) << k.name;  // above the floor both are the vertex tree
    }
}

// IndexBlockList: last in, first out across block boundaries.
TEST(IndexBlockListTest, PopsNewestFirstAcrossBlocks)
{
    IndexBlockList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.headCount, 14);
    for (std::uint32_t i = 0; i < 40; ++i)
        ASSERT_TRUE(list.append(i));
    std::vector<std::uint32_t> seen;
    list.forEachNewestFirst([&](std::uint32_t v) {
        seen.push_back(v);
        return true;
    });
    ASSERT_EQ(seen.size(), 40u);
    EXPECT_EQ(seen.front(), 39u);
    EXPECT_EQ(seen.back(), 0u);
    for (std::uint32_t i = 40; i-- > 0;)
        ASSERT_EQ(list.pop(), i);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.headCount, 14);
}

// holdsAtLeast(n) agrees with the count for lists that end inside a block,
// on a block boundary and a block past it.
TEST(IndexBlockListTest, HoldsAtLeastMatchesTheCount)
{
    for (std::uint32_t count : {0u, 1u, 13u, 14u, 15u, 27u, 28u, 29u, 42u, 43u}) {
        IndexBlockList list;
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(list.append(i));
        for (std::uint32_t n = 0; n <= 45; ++n)
            EXPECT_EQ(list.holdsAtLeast(n), count >= n) << "count " << count << ", n " << n;
    }
}

// The vertex octree takes its nodes and leaves from its precision's pools
// and its index blocks from the one shared pool, and gives every one back:
// the pools' live counts return to where they were.
TEST(ClusterPositionsTest, TreeBlocksAllGoBackToTheirPools)
{
    const auto liveCounts = [] {
        return std::vector<std::int32_t>{staticPoolOf<ClusterNode<float>>().live(),
                                         staticPoolOf<ClusterLeaf<float>>().live(),
                                         staticPoolOf<ClusterNode<double>>().live(),
                                         staticPoolOf<ClusterLeaf<double>>().live(), staticPoolOf<IndexBlock>().live()};
    };
    // 700 points a unit or more apart, each three times at z offsets 0,
    // 0.001 and 0.002: 700 clusters of three.
    std::vector<Triple<double>> pts;
    for (int b = 0; b < 700; ++b) {
        for (int k = 0; k < 3; ++k)
            pts.push_back(Triple<double>{{double(b % 13), double((b / 13) % 11), double(b / 143) + 0.001 * k}});
    }
    const std::vector<std::int32_t> before = liveCounts();
    {
        VertexClusterer<double> vc;
        vc.positions = pts.data();
        vc.vertexCount = std::uint32_t(pts.size());
        PooledArray<std::uint32_t> ring;
        // Above the tolerance floor: the vertex octree itself is built.
        vc.clusterPositions(ring, 0.01);
        EXPECT_EQ(liveCounts(), before);
        ASSERT_EQ(ring.count, 2100u);
        for (std::uint32_t i = 0; i < ring.count; ++i) {
            ASSERT_NE(ring.items[i], kNone);
            EXPECT_EQ(ring.items[i] / 3, i / 3);
            EXPECT_EQ(ring.items[ring.items[ring.items[i]]], i);
        }
    }
    EXPECT_EQ(liveCounts(), before);
}

}  // namespace
