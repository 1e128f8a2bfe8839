// MeshHistory: the candidate heap, split codes, the vertex split and the
// step interface.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/MeshHistory.h"
#include "engine/ReductionContext.h"
#include "tests/model/ReductionMeshes.h"

using namespace reduction_test;

namespace {

// A history used only for its heap.
struct HeapFixture {
    MeshHistory history;
    explicit HeapFixture(std::uint32_t n) { EXPECT_TRUE(history.resetHeap(n)); }
    std::vector<std::uint32_t> drain()
    {
        std::vector<std::uint32_t> out;
        while (!history.heap.empty()) {
            out.push_back(history.heap.top());
            history.heap.pop();
        }
        return out;
    }
    bool consistent() const
    {
        const MeshHistory& h = history;
        const std::uint32_t* items = h.heap.items.items;
        for (std::uint32_t i = 0; i < h.heap.size; ++i) {
            if (h.heap.positions.items[items[i]] != i)
                return false;
            if (i > 0 && h.keys.items[items[i]] > h.keys.items[items[(i - 1) / 2]])
                return false;
        }
        return true;
    }
};

MeshHistory* historyOf(MeshCore& core)
{
    AttributeObjectHandle h;
    return core.attributes.find(h, tags::History) ? h.get<MeshHistory>() : nullptr;
}

MeshHistory* reduce(MeshCoreF& core)
{
    ReductionContext<float> context;
    context.core = &core;
    context.reduceMesh();
    return historyOf(core);
}

// A closed fan of `valence` faces around vertex 0 (neighbours 1 .. valence on
// a circle), closed below by a cone to vertex valence + 1 so that every
// vertex of the fan is interior.
void makeClosedFan(MeshCoreF& core, std::uint32_t valence)
{
    addPoint(core, 0, 0, 1);
    for (std::uint32_t i = 0; i < valence; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / valence;
        addPoint(core, std::cos(a), std::sin(a), 0);
    }
    addPoint(core, 0, 0, -1);
    std::vector<Tri> faces;
    for (std::uint32_t i = 0; i < valence; ++i) {
        const std::uint32_t a = 1 + i, b = 1 + (i + 1) % valence;
        faces.push_back({0, a, b});
        faces.push_back({valence + 1, b, a});
    }
    addFaces(core, faces);
}

}  // namespace

// ---------------------------------------------------------------------------
// Heap

TEST(MeshHistoryHeap, EqualKeysFollowTheTieRules)
{
    // A child rises only above a strictly smaller key; on equal child keys
    // the left child rises.
    HeapFixture f(3);
    f.history.heapInsert(0, 1.0f);
    f.history.heapInsert(1, 1.0f);
    f.history.heapInsert(2, 1.0f);
    EXPECT_EQ(f.history.heap.top(), 0u);
    EXPECT_EQ(f.drain(), (std::vector<std::uint32_t>{0, 2, 1}));

    HeapFixture g(4);
    g.history.heapInsert(0, 5.0f);
    g.history.heapInsert(1, 2.0f);
    g.history.heapInsert(2, 2.0f);
    g.history.heapInsert(3, 1.0f);
    g.history.heap.pop();  // 3 moves to the top, the left child (1) rises above it
    EXPECT_EQ(g.history.heap.top(), 1u);
}

TEST(MeshHistoryHeap, RandomOperationsKeepAValidMaxHeap)
{
    const std::uint32_t n = 500;
    HeapFixture f(n);
    std::mt19937 random(7);
    std::vector<float> key(n, 0.0f);
    std::vector<bool> present(n, false);
    for (int round = 0; round < 5000; ++round) {
        const std::uint32_t v = random() % n;
        const float k = float(int(random() % 64) - 32);  // many equal keys
        switch (random() % 3) {
        case 0:
            if (present[v])
                f.history.heapUpdate(v, k);
            else
                f.history.heapInsert(v, k);
            present[v] = true;
            key[v] = k;
            break;
        case 1:
            if (present[v]) {
                f.history.heap.remove(v);
                present[v] = false;
            }
            break;
        default:
            if (!f.history.heap.empty()) {
                const std::uint32_t top = f.history.heap.top();
                for (std::uint32_t u = 0; u < n; ++u)
                    ASSERT_FALSE(present[u] && key[u] > key[top]);
                f.history.heap.pop();
                present[top] = false;
            }
        }
        ASSERT_TRUE(f.consistent()) << "round " << round;
        for (std::uint32_t u = 0; u < n; ++u)
            ASSERT_EQ(f.history.inHeap(u), bool(present[u]));
    }
    std::vector<float> popped;
    for (std::uint32_t v : f.drain())
        popped.push_back(key[v]);
    EXPECT_TRUE(std::is_sorted(popped.rbegin(), popped.rend()));
}

// ---------------------------------------------------------------------------
// Split codes

TEST(MeshHistorySplitCodes, OffsetsCountFromTheSmallestRingVertex)
{
    MeshCoreF core;
    makeClosedFan(core, 6);
    MeshHistory h;
    h.core = &core;
    // Ring of the interior vertex 0: six neighbours 1 .. 6 in fan order; the
    // offsets count from vertex 1 wherever the first corner lies.
    PooledArray<std::uint32_t> ring;
    ASSERT_TRUE(listVertexRing(core, 0, ring));
    ASSERT_EQ(ring.count, 6u);
    auto offsetOf = [&](std::uint32_t v) {
        std::uint32_t start = 0, at = 0;
        for (std::uint32_t i = 0; i < ring.count; ++i) {
            if (ring.items[i] == 1)
                start = i;
            if (ring.items[i] == v)
                at = i;
        }
        return (at + ring.count - start) % ring.count;
    };
    struct Case {
        std::uint32_t wing1, wing2;
    };
    for (const Case c : {Case{3, 5}, Case{6, 2}, Case{2, kNoIndex}, Case{4, 4}, Case{1, 2}}) {
        const std::uint8_t code = h.encodeSplitWings(0, c.wing1, c.wing2);
        const std::uint32_t low = offsetOf(c.wing1);
        const std::uint32_t high = c.wing2 == kNoIndex ? 15 : offsetOf(c.wing2);
        EXPECT_EQ(code, std::uint8_t(high * 16 + low)) << c.wing1 << " " << c.wing2;
        std::uint32_t w1, w2;
        h.decodeSplitWings(code, 0, w1, w2);
        EXPECT_EQ(w1, c.wing1);
        EXPECT_EQ(w2, c.wing2);
    }
    // Both offsets 0 (wings at the smallest vertex) cannot be told from
    // "see the overflow list": code 0.
    EXPECT_EQ(h.encodeSplitWings(0, 1, 1), 0u);
    EXPECT_GE(h.encodeSplitWings(0, 3, kNoIndex), 0xF0u);
}

TEST(MeshHistorySplitCodes, FarWingsGoToTheOverflowList)
{
    MeshCoreF core;
    makeClosedFan(core, 20);
    MeshHistory h;
    h.core = &core;
    // Wing 1 may lie 15 positions after the start, wing 2 at most 14.
    EXPECT_NE(h.encodeSplitWings(0, 16, 15), 0u);
    EXPECT_EQ(h.encodeSplitWings(0, 17, 15), 0u);  // wing 1 at 16
    EXPECT_EQ(h.encodeSplitWings(0, 2, 16), 0u);   // wing 2 at 15
    EXPECT_NE(h.encodeSplitWings(0, 2, kNoIndex), 0u);
}

// ---------------------------------------------------------------------------
// Steps

TEST(MeshHistory, OutOfRangeRequestsChangeNothing)
{
    MeshCoreF core;
    makeSphere(core, 1);
    const std::vector<Tri> before = triangleSet(core);
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    ASSERT_GT(h->stepCount(), 10u);
    h->refineStep();
    EXPECT_EQ(h->currentStep(), 0u);
    EXPECT_EQ(triangleSet(core), before);
    EXPECT_EQ(h->lastStepKey(), 0.0f);
    EXPECT_NE(h->nextStepKey(), 0.0f);
    EXPECT_FALSE(h->canRefine());
    EXPECT_TRUE(h->canSimplify());

    h->goToStep(h->stepCount() + 1);  // ignored
    EXPECT_EQ(h->currentStep(), 0u);
    h->goToStep(h->stepCount());
    const std::vector<Tri> coarsest = triangleSet(core);
    h->simplifyStep();
    EXPECT_EQ(h->currentStep(), h->stepCount());
    EXPECT_EQ(triangleSet(core), coarsest);
    EXPECT_EQ(h->nextStepKey(), 0.0f);
    EXPECT_FALSE(h->canSimplify());
    EXPECT_EQ(h->currentError(), -1.0f);
    h->goToStep(0);
    EXPECT_EQ(triangleSet(core), before);
}

// The full counts of one mesh: V vertices and F faces (not V faces).
TEST(MeshHistory, FullCountsAreVerticesAndFaces)
{
    MeshCoreF core;
    makeSphere(core, 2);
    ASSERT_EQ(core.vertexCount, 162u);
    ASSERT_EQ(core.faceCount, 320u);
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fullVertexCount(), 162u);
    EXPECT_EQ(h->fullFaceCount(), 320u);
    h->goToStep(h->stepCount() / 2);
    EXPECT_EQ(h->fullFaceCount(), 320u);
    EXPECT_LT(h->faceCount(), 320u);
    EXPECT_EQ(h->vertexCount(), 162u - h->stepCount() / 2);
    h->goToStep(0);
}

// nextStepKey and lastStepKey read the keys of the steps around the current
// one through the shared order array.
TEST(MeshHistory, StepKeysReadThroughTheInterface)
{
    MeshCoreF core;
    makeGrid(core, 6);
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    for (std::uint32_t s = 0; s < h->stepCount(); ++s) {
        EXPECT_EQ(h->nextStepKey(), h->keys.items[h->stepVertex(s + 1)]);
        h->simplifyStep();
        EXPECT_EQ(h->lastStepKey(), h->keys.items[h->stepVertex(s + 1)]);
    }
    h->goToStep(0);
}

// splitVertex restores exactly what collapseHalfEdge removed, interior and
// on the boundary (one face), with every corner keeping its vertex.
TEST(MeshHistory, SplitUndoesCollapse)
{
    MeshCoreF core;
    makeGrid(core, 4);
    const std::vector<Tri> before = triangleSet(core);
    // Interior edge 6 -> 7 (both interior vertices of the 5 x 5 grid).
    CornerId c = core.findCornerToVertex(6, 7);
    ASSERT_TRUE(c.valid());
    std::uint32_t wing1 = core.vertex(c.prev());
    std::uint32_t wing2 = core.vertex(core.twin(c).prev());
    core.collapseHalfEdge(c, 6, 7, true);
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(core.faceCount, 30u);
    EXPECT_TRUE(splitVertex(core, 7, 6, wing1, wing2).valid());
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(triangleSet(core), before);

    // Boundary vertex 2 slides into its boundary neighbour 3 (one face).
    c = core.findCornerToVertex(2, 3);
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(core.isOpen(c));
    wing1 = core.vertex(c.prev());
    core.collapseHalfEdge(c, 2, 3, true);
    EXPECT_TRUE(topologyOk(core));
    EXPECT_TRUE(splitVertex(core, 3, 2, wing1, kNoIndex).valid());
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(triangleSet(core), before);

    // Reversed: boundary vertex 2 collapses into the start of its incoming
    // open edge (1 -> 2), along the corner at 1.
    c = core.findCornerToVertex(1, 2);
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(core.isOpen(c));
    wing1 = core.vertex(c.prev());
    core.collapseHalfEdge(c, 2, 1, true);
    EXPECT_TRUE(topologyOk(core));
    EXPECT_TRUE(splitVertex(core, 1, 2, wing1, wing1).valid());
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(triangleSet(core), before);
}
