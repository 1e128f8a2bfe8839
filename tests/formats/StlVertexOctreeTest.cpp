// Exact welding in the VertexOctree: indices match a linear search for an
// equal earlier position whatever the tree looks like, and insertion ends on
// every input.
#include "formats/stl/VertexOctree.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

struct P {
    float x, y, z;
};

// The reference: the first earlier equal position (float equality), or the
// next new index.
std::vector<std::uint32_t> linearWeld(const std::vector<P>& points)
{
    std::vector<P> kept;
    std::vector<std::uint32_t> out;
    for (const P& p : points) {
        std::uint32_t found = std::uint32_t(kept.size());
        for (std::uint32_t i = 0; i < kept.size(); ++i) {
            if (kept[i].x == p.x && kept[i].y == p.y && kept[i].z == p.z) {
                found = i;
                break;
            }
        }
        if (found == kept.size()) kept.push_back(p);
        out.push_back(found);
    }
    return out;
}

void rootFor(VertexOctree& tree, const std::vector<P>& points)
{
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = boxMinSentinel()[a];
        hi[a] = boxMaxSentinel()[a];
    }
    for (const P& p : points) {
        const float v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            if (v[a] < lo[a]) lo[a] = v[a];
            if (v[a] > hi[a]) hi[a] = v[a];
        }
    }
    tree.setRootCube(lo, hi);
}

std::vector<std::uint32_t> octreeWeld(VertexOctree& tree, const std::vector<P>& points)
{
    std::vector<std::uint32_t> out;
    for (const P& p : points) {
        const float v[3] = {p.x, p.y, p.z};
        out.push_back(tree.insert(v));
    }
    return out;
}

std::uintptr_t childWord(const VertexOctree& tree, unsigned octant)
{
    return reinterpret_cast<const OctreeNode*>(tree.root)->child[octant];
}

}  // namespace

TEST(StlVertexOctree, SamePositionTwiceAndSignedZeros)
{
    VertexOctree tree;
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    tree.setRootCube(lo, hi);
    const float a[3] = {0.5f, 0.0f, -0.25f};
    const float negZero[3] = {0.5f, -0.0f, -0.25f};
    EXPECT_EQ(tree.insert(a), 0u);
    EXPECT_EQ(tree.insert(a), 0u);
    EXPECT_EQ(tree.insert(negZero), 0u);  // 0.0 == -0.0
    EXPECT_EQ(tree.positions.count, 1u);
    EXPECT_FALSE(std::signbit(tree.positions.items[0].v[1]));  // the first one's coordinates are kept
}

TEST(StlVertexOctree, LeafSplitsAtTwentyNineAndCentreGoesLow)
{
    VertexOctree tree;
    const float lo[3] = {0, 0, 0}, hi[3] = {8, 8, 8};
    tree.setRootCube(lo, hi);  // centre (4, 4, 4), half size 4
    // 28 distinct positions in the upper octant 7: one leaf of two chunks.
    for (int i = 0; i < 28; ++i) {
        const float p[3] = {5.0f + 0.1f * float(i % 7), 5.0f + 0.5f * float(i / 7), 7.0f};
        ASSERT_EQ(tree.insert(p), std::uint32_t(i));
    }
    std::uintptr_t word = childWord(tree, 7);
    ASSERT_TRUE(word & 1u);
    const auto* leaf = reinterpret_cast<const OctreeLeaf*>(word & ~std::uintptr_t(1));
    std::uint32_t held = 0;
    leaf->list.forEachNewestFirst([&](std::uint32_t) { return ++held, true; });
    EXPECT_EQ(held, 28u);
    EXPECT_EQ(leaf->list.headCount, 14);  // the newest chunk is full
    ASSERT_NE(leaf->list.head, nullptr);
    ASSERT_NE(leaf->list.head->link, nullptr);
    EXPECT_EQ(leaf->list.head->link->link, nullptr);  // two chunks
    // The 29th splits the leaf into a node (centre (6, 6, 6)).
    const float p29[3] = {7.5f, 7.5f, 7.5f};
    EXPECT_EQ(tree.insert(p29), 28u);
    word = childWord(tree, 7);
    EXPECT_FALSE(word & 1u);
    // Earlier positions are still found.
    for (int i = 0; i < 28; ++i) {
        const float p[3] = {5.0f + 0.1f * float(i % 7), 5.0f + 0.5f * float(i / 7), 7.0f};
        EXPECT_EQ(tree.insert(p), std::uint32_t(i));
    }
    // A coordinate equal to the centre goes to the lower half: (4, 4, 4)
    // lands in octant 0, (4, 5, 4) in octant 2.
    const float atCentre[3] = {4, 4, 4};
    const float yAbove[3] = {4, 5, 4};
    EXPECT_EQ(tree.insert(atCentre), 29u);
    EXPECT_EQ(tree.insert(yAbove), 30u);
    EXPECT_NE(childWord(tree, 0), 0u);
    EXPECT_NE(childWord(tree, 2), 0u);
    EXPECT_EQ(childWord(tree, 1), 0u);
    tree.clear();
    EXPECT_EQ(tree.root, 0u);
}

// Random clouds with many repeats and a few clusters: the octree's indices
// are exactly those of the linear search.
TEST(StlVertexOctree, MatchesLinearSearch)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        std::vector<P> distinct;
        std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
        for (int i = 0; i < 400; ++i) distinct.push_back({coord(rng), coord(rng), round == 2 ? 0.0f : coord(rng)});
        // A tight cluster that forces deep splits.
        for (int i = 0; i < 100; ++i) distinct.push_back({1.0f + float(i) * 1e-6f, 1.0f, 1.0f});
        std::vector<P> points;
        std::uniform_int_distribution<std::size_t> pick(0, distinct.size() - 1);
        for (int i = 0; i < 3000; ++i) points.push_back(distinct[pick(rng)]);
        VertexOctree tree;
        rootFor(tree, points);
        EXPECT_EQ(octreeWeld(tree, points), linearWeld(points));
    }
}

// Inputs that never separate into octants: NaN coordinates (never equal,
// always in the lower octants), positions one float step apart far from the
// cube's scale, and infinity outside the root cube. Each insertion ends, and
// welding stays exact.
TEST(StlVertexOctree, TerminatesOnInputsThatDoNotSeparate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        VertexOctree tree;
        const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
        tree.setRootCube(lo, hi);
        for (int i = 0; i < 100; ++i) {
            const float p[3] = {nan, 0.5f, 0.5f};
            EXPECT_EQ(tree.insert(p), std::uint32_t(i));  // a NaN never welds
        }
        for (int i = 0; i < 100; ++i) {
            const float p[3] = {inf, inf, -inf};
            EXPECT_EQ(tree.insert(p), 100u);  // equal infinities weld
        }
        for (int i = 0; i < 100; ++i) {
            const float p[3] = {inf, float(i), 0.0f};
            EXPECT_EQ(tree.insert(p), 101u + std::uint32_t(i));
        }
    }
    {
        std::vector<P> points;
        float x = 1.0e6f;
        for (int i = 0; i < 200; ++i) {
            points.push_back({x, 0.0f, 0.0f});
            x = std::nextafter(x, 2.0e6f);
        }
        points.push_back({-3.0e38f, 0.0f, 3.0e38f});  // a root cube spanning most of the float range
        for (int i = 0; i < 200; ++i) points.push_back(points[std::size_t(i)]);
        VertexOctree tree;
        rootFor(tree, points);
        EXPECT_EQ(octreeWeld(tree, points), linearWeld(points));
    }
}

// Nodes, leaves and chunks come from the shared pools of the vertex trees
// and all go back: freeNode without bit 0 keeps only the node itself (its
// words emptied), clear gives back the rest.
TEST(StlVertexOctree, FreeingGivesEveryBlockBack)
{
    const auto liveCounts = [] {
        return std::vector<std::int32_t>{staticPoolOf<ClusterNode<float>>().live(),
                                         staticPoolOf<ClusterLeaf<float>>().live(),
                                         staticPoolOf<IndexBlock>().live()};
    };
    const std::vector<std::int32_t> before = liveCounts();
    VertexOctree tree;
    std::vector<P> points;
    for (int i = 0; i < 500; ++i) points.push_back({float(i % 10), float((i / 10) % 10), float(i / 100)});
    rootFor(tree, points);
    octreeWeld(tree, points);
    const std::vector<std::int32_t> filled = liveCounts();
    EXPECT_GT(filled[0], before[0] + 1);  // the root and split nodes
    EXPECT_GT(filled[1], before[1]);
    EXPECT_GT(filled[2], before[2]);
    auto* rootNode = reinterpret_cast<OctreeNode*>(tree.root);
    EXPECT_EQ(VertexOctree::freeNode(rootNode, 0), rootNode);
    for (std::uintptr_t word : rootNode->child) EXPECT_EQ(word, 0u);
    EXPECT_EQ(liveCounts(), (std::vector<std::int32_t>{before[0] + 1, before[1], before[2]}));
    tree.clear();
    EXPECT_EQ(tree.root, 0u);
    EXPECT_EQ(liveCounts(), before);
}

TEST(StlVertexOctree, BoxSentinels)
{
    const float* lo = boxMinSentinel();
    const float* hi = boxMaxSentinel();
    EXPECT_EQ(lo, boxMinSentinel());
    EXPECT_EQ(hi, boxMaxSentinel());
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lo[a]), 0x7E967699u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(hi[a]), 0xFE967699u);
        EXPECT_EQ(lo[a], 1e38f);
    }
}
