// Exact welding in the VertexOctree: indices match a linear search for an
// equal earlier position whatever the tree looks like, and insertion ends on
// every input.
#include "formats/stl/VertexOctree.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <utility>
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
        if (found == kept.size())
            kept.push_back(p);
        out.push_back(found);
    }
    return out;
}

// The same for finite positions, by hash: equal coordinates have equal bits
// once -0 is taken as +0.
std::vector<std::uint32_t> hashWeld(const std::vector<P>& points)
{
    auto bits = [](float x) { return std::uint64_t(x == 0.0f ? 0u : std::bit_cast<std::uint32_t>(x)); };
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> index;
    std::vector<std::uint32_t> out;
    for (const P& p : points) {
        const auto key = std::make_pair(bits(p.x) << 32 | bits(p.y), std::uint32_t(bits(p.z)));
        out.push_back(index.emplace(key, std::uint32_t(index.size())).first->second);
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
            if (v[a] < lo[a])
                lo[a] = v[a];
            if (v[a] > hi[a])
                hi[a] = v[a];
        }
    }
    tree.setRootBox(lo, hi);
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
    tree.setRootBox(lo, hi);
    const float a[3] = {0.5f, 0.0f, -0.25f};
    const float negZero[3] = {0.5f, -0.0f, -0.25f};
    EXPECT_EQ(tree.insert(a), 0u);
    EXPECT_EQ(tree.insert(a), 0u);
    EXPECT_EQ(tree.insert(negZero), 0u);  // 0.0 == -0.0
    EXPECT_EQ(tree.positions.count, 1u);
    EXPECT_FALSE(std::signbit(tree.positions.items[0].v[1]));  // the first one's coordinates are kept
}

// The keys of 0 and 8 first differ in bit 30 (the top bit of the exponent:
// 2 and above), so the root splits every axis at 2.
TEST(StlVertexOctree, LeafSplitsAtTwentyNineAndKeysDecideTheOctant)
{
    VertexOctree tree;
    const float lo[3] = {0, 0, 0}, hi[3] = {8, 8, 8};
    tree.setRootBox(lo, hi);
    EXPECT_EQ(tree.splitBits[0], 31u);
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
    // The 29th splits the leaf into a node.
    const float p29[3] = {7.5f, 7.5f, 7.5f};
    EXPECT_EQ(tree.insert(p29), 28u);
    word = childWord(tree, 7);
    EXPECT_FALSE(word & 1u);
    // Earlier positions are still found.
    for (int i = 0; i < 28; ++i) {
        const float p[3] = {5.0f + 0.1f * float(i % 7), 5.0f + 0.5f * float(i / 7), 7.0f};
        EXPECT_EQ(tree.insert(p), std::uint32_t(i));
    }
    // Below 2 on x alone: octant 6; below 2 on y and z: octant 1; 2 itself
    // has the bit set.
    const float xLow[3] = {1.5f, 4, 4};
    const float yzLow[3] = {2, 1, 0};
    EXPECT_EQ(tree.insert(xLow), 29u);
    EXPECT_EQ(tree.insert(yzLow), 30u);
    EXPECT_NE(childWord(tree, 6), 0u);
    EXPECT_NE(childWord(tree, 1), 0u);
    EXPECT_EQ(childWord(tree, 0), 0u);
    tree.clear();
    EXPECT_EQ(tree.root, 0u);
}

// Keys compare as the values do, -0 and +0 alike.
TEST(StlVertexOctree, OrderedKeysFollowTheValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {-inf, -3.0e38f, -1.0f, -1e-30f, -1e-45f, 0.0f, 1e-45f, 1e-30f, 1.0f, 3.0e38f, inf};
    for (std::size_t i = 1; i < std::size(values); ++i)
        EXPECT_LT(orderedKey(values[i - 1]), orderedKey(values[i])) << i;
    EXPECT_EQ(orderedKey(-0.0f), orderedKey(0.0f));
}

// Random clouds with many repeats and a few clusters: the octree's indices
// are exactly those of the linear search.
TEST(StlVertexOctree, MatchesLinearSearch)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        std::vector<P> distinct;
        std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
        for (int i = 0; i < 400; ++i)
            distinct.push_back({coord(rng), coord(rng), round == 2 ? 0.0f : coord(rng)});
        // A tight cluster that forces deep splits.
        for (int i = 0; i < 100; ++i)
            distinct.push_back({1.0f + float(i) * 1e-6f, 1.0f, 1.0f});
        std::vector<P> points;
        std::uniform_int_distribution<std::size_t> pick(0, distinct.size() - 1);
        for (int i = 0; i < 3000; ++i)
            points.push_back(distinct[pick(rng)]);
        VertexOctree tree;
        rootFor(tree, points);
        EXPECT_EQ(octreeWeld(tree, points), linearWeld(points));
    }
}

// Positions of random finite bit patterns spread over the whole float range,
// as in a damaged file, many of them repeated. The tree separates them by
// exponent, so the weld is quick; the indices are those of an exact lookup.
TEST(StlVertexOctree, PositionsSpreadOverTheFloatRangeWeldExactly)
{
    std::mt19937 rng(11);
    auto finite = [&rng] {
        for (;;) {
            const float f = std::bit_cast<float>(std::uint32_t(rng()));
            if (std::isfinite(f))
                return f;
        }
    };
    std::vector<P> distinct(200000);
    for (P& p : distinct)
        p = {finite(), finite(), finite()};
    std::vector<P> points;
    std::uniform_int_distribution<std::size_t> pick(0, distinct.size() - 1);
    for (int i = 0; i < 400000; ++i)
        points.push_back(distinct[pick(rng)]);
    VertexOctree tree;
    rootFor(tree, points);
    EXPECT_EQ(octreeWeld(tree, points), hashWeld(points));
}

// Inputs that do not separate into octants: NaN coordinates (never equal),
// positions one float step apart far from the box's scale, and infinity
// outside the root box. Each insertion ends, and welding stays exact.
TEST(StlVertexOctree, TerminatesOnInputsThatDoNotSeparate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        VertexOctree tree;
        const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
        tree.setRootBox(lo, hi);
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
        points.push_back({-3.0e38f, 0.0f, 3.0e38f});  // a root box spanning most of the float range
        for (int i = 0; i < 200; ++i)
            points.push_back(points[std::size_t(i)]);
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
                                         staticPoolOf<ClusterLeaf<float>>().live(), staticPoolOf<IndexBlock>().live()};
    };
    const std::vector<std::int32_t> before = liveCounts();
    VertexOctree tree;
    std::vector<P> points;
    for (int i = 0; i < 500; ++i)
        points.push_back({float(i % 10), float((i / 10) % 10), float(i / 100)});
    rootFor(tree, points);
    octreeWeld(tree, points);
    const std::vector<std::int32_t> filled = liveCounts();
    EXPECT_GT(filled[0], before[0] + 1);  // the root and split nodes
    EXPECT_GT(filled[1], before[1]);
    EXPECT_GT(filled[2], before[2]);
    auto* rootNode = reinterpret_cast<OctreeNode*>(tree.root);
    EXPECT_EQ(VertexOctree::freeNode(rootNode, 0), rootNode);
    for (std::uintptr_t word : rootNode->child)
        EXPECT_EQ(word, 0u);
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
