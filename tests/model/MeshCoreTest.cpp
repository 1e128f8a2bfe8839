// Corner table: building, twin links, fan registries, free slots, compaction.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "model/MeshCore.h"
#include "runtime/AddressSpace.h"

namespace {

using Tri = std::array<std::uint32_t, 3>;

// A core with n vertices (positions (i, 0, 0)) and the given faces, added in
// order through addTriangle.
void build(MeshCoreF& core, std::uint32_t n, const std::vector<Tri>& faces)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t v = core.addVertex();
        ASSERT_EQ(v, i);
        core.positions.items[v] = Float3{{float(i), 0.0f, 0.0f}};
    }
    for (const Tri& t : faces)
        ASSERT_NE(core.addTriangle(t[0], t[1], t[2]), kNoIndex);
}

::testing::AssertionResult topologyOk(const MeshCore& core)
{
    TopologyReport report;
    if (core.checkTopology(&report))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report.problem << " (index " << report.index << ")";
}

// Registered fan starts of v, first corner first.
std::vector<CornerId> fanStarts(const MeshCore& core, std::uint32_t v)
{
    std::vector<CornerId> starts;
    core.forEachFanStart(v, [&](CornerId c) {
        starts.push_back(c);
        return true;
    });
    return starts;
}

std::uint32_t openEdges(const MeshCore& core)
{
    std::uint32_t n = 0;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k)
            n += core.isOpen(CornerId::of(f, k)) ? 1u : 0u;
    }
    return n;
}

// The sorted vertex triples of all live faces, rotated so that the smallest
// vertex comes first (orientation kept).
std::vector<Tri> faceTriples(const MeshCore& core)
{
    std::vector<Tri> out;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        Tri t;
        if (!core.getFaceVertices(f, t[0], t[1], t[2]))
            continue;
        while (t[0] > t[1] || t[0] > t[2])
            std::rotate(t.begin(), t.begin() + 1, t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A corner's id built by hand, to compare with exact expectations.
CornerId C(std::uint32_t f, std::uint32_t k) { return CornerId::of(f, k); }

}  // namespace

TEST(CornerId, PackedAndIdArithmetic)
{
    for (std::uint32_t f : {0u, 1u, 7u, 1000u, MeshCore::kFaceLimit - 1}) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            EXPECT_EQ(c.id, 4 * f + k);
            EXPECT_EQ(c.packed(), 3 * f + k);
            EXPECT_EQ(CornerId::fromPacked(c.packed()), c);
            EXPECT_EQ(c.face(), f);
            EXPECT_EQ(c.k(), k);
            EXPECT_EQ(c.next().face(), f);
            EXPECT_EQ(c.next().k(), (k + 1) % 3);
            EXPECT_EQ(c.prev().k(), (k + 2) % 3);
            EXPECT_EQ(c.next().next().next(), c);
        }
    }
    EXPECT_TRUE(CornerId().isNone());
    EXPECT_EQ(CornerId().id, 0xFFFFFFFFu);
}

// 0 --- 1
//  \   /
//    2
TEST(MeshCore, SingleTriangleRegistersEachCornerAndHasNoTwins)
{
    MeshCoreF core;
    build(core, 3, {{0, 1, 2}});
    EXPECT_EQ(core.faceCount, 1u);
    EXPECT_EQ(core.faceSlotCount, 1u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(core.isOpen(C(0, k)));
        EXPECT_EQ(core.firstCorner(k), C(0, k));
        EXPECT_EQ(core.extraFanList(k), nullptr);
    }
    EXPECT_EQ(core.faceChannels.elementCount, 1u);
    EXPECT_EQ(core.cornerChannels.elementCount, 3u);
    EXPECT_TRUE(topologyOk(core));
}

//  0 ----- 1
//   \  0  / \         face 0 = (0, 1, 2), face 1 = (1, 3, 2): the shared
//    \   / 1 \        edge runs 1 -> 2 in face 0 (corner 1 at vertex 1)
//      2 ----- 3      and 2 -> 1 in face 1 (corner 2 at vertex 2)
TEST(MeshCore, SharedEdgeLinksTwinsAndRegistersOpenFanStarts)
{
    MeshCoreF core;
    build(core, 4, {{0, 1, 2}, {1, 3, 2}});
    // Face 0 corner 1 (vertex 1) runs 1 -> 2; face 1 corner 2 (vertex 2) runs 2 -> 1.
    EXPECT_EQ(core.twin(C(0, 1)), C(1, 2));
    EXPECT_EQ(core.twin(C(1, 2)), C(0, 1));
    EXPECT_EQ(openEdges(core), 4u);
    // Vertex 1: corners (0,1) with linked outgoing edge and (1,0) with open
    // outgoing edge 1 -> 3. The open fan is registered by its start (1,0).
    EXPECT_EQ(fanStarts(core, 1), std::vector<CornerId>{C(1, 0)});
    // Vertex 2: corners (0,2) open outgoing 2 -> 0 and (1,2) linked.
    EXPECT_EQ(fanStarts(core, 2), std::vector<CornerId>{C(0, 2)});
    EXPECT_EQ(core.rotateForward(C(0, 2)), C(1, 2));
    EXPECT_EQ(core.rotateForward(C(1, 2)), CornerId::none());
    EXPECT_EQ(core.rotateBackward(C(1, 2)), C(0, 2));
    EXPECT_TRUE(topologyOk(core));
}

TEST(MeshCore, ThirdFaceOnAnEdgeCutsThePairAndLeavesAllThreeOpen)
{
    MeshCoreF core;
    // Faces 0 and 1 share 1-2; face 2 = (2, 1, 4) also runs 2 -> 1 along it.
    build(core, 5, {{0, 1, 2}, {1, 3, 2}, {4, 2, 1}});
    EXPECT_TRUE(core.isOpen(C(0, 1)));
    EXPECT_TRUE(core.isOpen(C(1, 2)));
    EXPECT_TRUE(core.isOpen(C(2, 1)));
    EXPECT_EQ(openEdges(core), 9u);
    // Vertex 1 and 2 now carry three open fans each, one per face.
    EXPECT_EQ(fanStarts(core, 1).size(), 3u);
    EXPECT_EQ(fanStarts(core, 2).size(), 3u);
    EXPECT_TRUE(topologyOk(core));
}

TEST(MeshCore, SameDirectionHalfEdgeIsNotLinked)
{
    MeshCoreF core;
    // (0, 1, 2) and (1, 2, 3) both contain the half-edge 1 -> 2.
    build(core, 4, {{0, 1, 2}, {1, 2, 3}});
    EXPECT_EQ(openEdges(core), 6u);
    EXPECT_TRUE(topologyOk(core));

    // A consistent pair cut by an inconsistent third face.
    MeshCoreF cut;
    build(cut, 5, {{0, 1, 2}, {1, 3, 2}, {4, 1, 2}});
    EXPECT_EQ(openEdges(cut), 9u);
    EXPECT_TRUE(topologyOk(cut));
}

//  1       3
//  | \   / |
//  |  0    |      bow-tie: faces (0, 1, 2) and (0, 3, 4) share only vertex 0
//  | /   \ |
//  2       4
TEST(MeshCore, BowTieVertexHasTwoRegisteredFans)
{
    MeshCoreF core;
    build(core, 5, {{0, 1, 2}, {0, 3, 4}});
    EXPECT_EQ(core.firstCorner(0), C(0, 0));
    ASSERT_NE(core.extraFanList(0), nullptr);
    EXPECT_EQ(core.extraFanList(0)->corner, C(1, 0));
    EXPECT_EQ(core.extraFanList(0)->next, nullptr);
    EXPECT_TRUE(topologyOk(core));
}

// A hexagon around vertex 0; the last face closes the fan.
TEST(MeshCore, ClosedFanKeepsExactlyOneRegistration)
{
    MeshCoreF core;
    std::vector<Tri> faces;
    for (std::uint32_t i = 0; i < 6; ++i)
        faces.push_back({0, 1 + i, 1 + (i + 1) % 6});
    build(core, 7, faces);
    const std::vector<CornerId> starts = fanStarts(core, 0);
    ASSERT_EQ(starts.size(), 1u);
    CornerId x = starts[0];
    std::uint32_t steps = 0;
    do {
        x = core.rotateForward(x);
        ++steps;
    } while (x.valid() && x != starts[0] && steps < 10);
    EXPECT_EQ(x, starts[0]);
    EXPECT_EQ(steps, 6u);
    EXPECT_EQ(openEdges(core), 6u);
    EXPECT_TRUE(topologyOk(core));
}

TEST(MeshCore, ClosedFanBuiltInAnyOrder)
{
    // The same hexagon, faces added in scattered orders: every order must
    // end with one closed fan at the centre.
    std::vector<std::uint32_t> order = {0, 1, 2, 3, 4, 5};
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        MeshCoreF core;
        std::vector<Tri> faces;
        for (std::uint32_t i : order)
            faces.push_back({0, 1 + i, 1 + (i + 1) % 6});
        build(core, 7, faces);
        ASSERT_TRUE(topologyOk(core)) << "round " << round;
        EXPECT_EQ(fanStarts(core, 0).size(), 1u);
        EXPECT_EQ(openEdges(core), 6u);
    }
}

// Vertex 0 with three separate fans (pairs of faces), then two of them
// joined by a bridging face: the registry must drop the merged fan's start.
TEST(MeshCore, VertexWithSeveralFansMergesWhenBridged)
{
    MeshCoreF core;
    // Fan A: 1-2-3, fan B: 4-5-6, fan C: 7-8-9 (each two faces around 0).
    build(core, 10, {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 6}, {0, 7, 8}, {0, 8, 9}});
    EXPECT_EQ(fanStarts(core, 0).size(), 3u);
    EXPECT_TRUE(topologyOk(core));

    // Bridge fan A's end (edge 0-3) to fan B's start (edge 0-4).
    ASSERT_NE(core.addTriangle(0, 3, 4), kNoIndex);
    EXPECT_EQ(fanStarts(core, 0).size(), 2u);
    EXPECT_TRUE(topologyOk(core));

    // Close everything into one fan: C to A, and B's end to C's start.
    ASSERT_NE(core.addTriangle(0, 6, 7), kNoIndex);
    EXPECT_EQ(fanStarts(core, 0).size(), 1u);
    ASSERT_NE(core.addTriangle(0, 9, 1), kNoIndex);
    EXPECT_EQ(fanStarts(core, 0).size(), 1u);
    EXPECT_EQ(core.extraFanList(0), nullptr);
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(openEdges(core), 9u);
}

TEST(MeshCore, ClosedSurfaceHasNoOpenEdge)
{
    // Octahedron: poles 0 and 5, equator 1..4, outward orientation.
    MeshCoreF core;
    build(core, 6, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}});
    EXPECT_EQ(openEdges(core), 0u);
    for (std::uint32_t v = 0; v < 6; ++v)
        EXPECT_EQ(fanStarts(core, v).size(), 1u) << "vertex " << v;
    EXPECT_TRUE(topologyOk(core));
    std::uint32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(core.getFaceVertices(4, a, b, c));
    EXPECT_EQ((Tri{a, b, c}), (Tri{5, 2, 1}));
    EXPECT_EQ(core.findCornerToVertex(0, 3), C(2, 0));  // face (0, 3, 4) runs 0 -> 3
    EXPECT_EQ(core.findCornerToVertex(3, 0), C(1, 2));  // face (0, 2, 3) runs 3 -> 0
}

TEST(MeshCore, FindCornerToVertex)
{
    MeshCoreF core;
    build(core, 4, {{0, 1, 2}, {1, 3, 2}});
    EXPECT_EQ(core.findCornerToVertex(0, 1), C(0, 0));
    EXPECT_EQ(core.findCornerToVertex(1, 2), C(0, 1));
    EXPECT_EQ(core.findCornerToVertex(2, 1), C(1, 2));
    EXPECT_EQ(core.findCornerToVertex(1, 0), CornerId::none());
    EXPECT_EQ(core.findCornerToVertex(3, 1), CornerId::none());
    EXPECT_EQ(core.findCornerToVertex(3, 2), C(1, 1));
}

// Random triangles over few vertices produce every non-manifold situation
// (edges with many faces, flipped neighbours, bow-ties, fans merged and cut).
// After every face the corner table must satisfy all invariants.
TEST(MeshCore, RandomSoupKeepsInvariantsAfterEveryFace)
{
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const std::uint32_t n = 4 + seed % 7;
        std::uniform_int_distribution<std::uint32_t> pick(0, n - 1);
        MeshCoreF core;
        build(core, n, {});
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t a = pick(rng), b = pick(rng), c = pick(rng);
            if (a == b || b == c || a == c)
                continue;
            ASSERT_NE(core.addTriangle(a, b, c), kNoIndex);
            ASSERT_TRUE(topologyOk(core))
                << "seed " << seed << " face " << i << " (" << a << ", " << b << ", " << c << ")";
        }
    }
}

namespace {

// Detaches an isolated face (no twins) and frees its slot, as the editing
// code does for a face that touches nothing.
void freeIsolatedFace(MeshCore& core, std::uint32_t f)
{
    for (std::uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(core.isOpen(CornerId::of(f, k)));
        core.removeFanRegistration(core.vertex(CornerId::of(f, k)), CornerId::of(f, k));
    }
    core.releaseFace(f);
}

}  // namespace

TEST(MeshCore, FreeSlotsAreReusedAndNeverReadAsVertices)
{
    MeshCoreF core;
    build(core, 9, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    freeIsolatedFace(core, 1);
    freeIsolatedFace(core, 0);
    EXPECT_EQ(core.faceCount, 1u);
    EXPECT_EQ(core.faceSlotCount, 3u);
    EXPECT_EQ(core.freeFaceHead, 0u);
    EXPECT_FALSE(core.isCompact());
    EXPECT_TRUE(topologyOk(core));

    // The middle entry of slot 0 holds the free-list link (slot 1); a face
    // getter must not hand it out as a vertex.
    EXPECT_EQ(core.cornerVertex.items[1], 1u);
    std::uint32_t a = 7, b = 7, c = 7;
    EXPECT_FALSE(core.getFaceVertices(0, a, b, c));
    EXPECT_FALSE(core.getFaceVertices(1, a, b, c));
    EXPECT_EQ(a, 7u);
    EXPECT_TRUE(core.getFaceVertices(2, a, b, c));
    EXPECT_FALSE(core.getFaceVertices(3, a, b, c));
    EXPECT_FALSE(core.isFaceLive(0));
    EXPECT_TRUE(core.isFaceLive(2));
    EXPECT_FALSE(core.isFaceLive(99));

    // Vertices 0..5 lost their only corners.
    for (std::uint32_t v = 0; v < 6; ++v)
        EXPECT_TRUE(core.firstCorner(v).isNone());

    // New faces take the free slots, head first, with the link cleared.
    EXPECT_EQ(core.addTriangle(2, 1, 0), 0u);
    EXPECT_EQ(core.cornerVertex.items[1], 1u);  // now the real vertex 1
    EXPECT_EQ(core.addTriangle(5, 4, 3), 1u);
    EXPECT_EQ(core.freeFaceHead, kNoIndex);
    EXPECT_EQ(core.addTriangle(0, 1, 6), 3u);
    EXPECT_TRUE(core.isCompact());
    EXPECT_TRUE(topologyOk(core));
}

TEST(MeshCore, CompactionMovesLinkedFacesWithTheirCornerAndFaceChannels)
{
    // Faces 0 and 1 are isolated; faces 2.. form a strip that gets moved down
    // into the freed slots, so twins and registrations must follow.
    MeshCoreF core;
    std::vector<Tri> faces = {{20, 21, 22}, {23, 24, 25}};
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Strip over vertices 0..9: (i, i+1, i+2) alternating orientation.
        if (i % 2 == 0)
            faces.push_back({i, i + 1, i + 2});
        else
            faces.push_back({i + 1, i, i + 2});
    }
    build(core, 26, faces);
    ASSERT_TRUE(topologyOk(core));
    const std::uint32_t stripEdges = openEdges(core) - 6;

    // Tag every corner and face with a value derived from its vertices.
    AttributeHandle cornerTag;
    AttributeHandle faceTag;
    ASSERT_TRUE(core.cornerChannels.addIntChannel(cornerTag, makeTag("#tc"), 0));
    ASSERT_TRUE(core.faceChannels.addFloatChannel(faceTag, makeTag("#tf"), 0.0f));
    for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p)
        cornerTag.get<std::int32_t>()[p] = static_cast<std::int32_t>(core.cornerVertex.items[p] * 10);
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
        faceTag.get<float>()[f] = float(core.cornerVertex.items[3 * f] + core.cornerVertex.items[3 * f + 1] +
                                        core.cornerVertex.items[3 * f + 2]);

    freeIsolatedFace(core, 0);
    freeIsolatedFace(core, 1);
    const std::vector<Tri> before = faceTriples(core);
    core.compactFacesAndChannels();

    EXPECT_TRUE(core.isCompact());
    EXPECT_EQ(core.faceSlotCount, 8u);
    EXPECT_EQ(core.cornerVertex.count, 24u);
    EXPECT_EQ(core.freeFaceHead, kNoIndex);
    EXPECT_EQ(core.faceChannels.elementCount, 8u);
    EXPECT_EQ(core.cornerChannels.elementCount, 24u);
    EXPECT_EQ(faceTriples(core), before);
    EXPECT_EQ(openEdges(core), stripEdges);
    EXPECT_TRUE(topologyOk(core));
    for (std::uint32_t p = 0; p < 24; ++p)
        EXPECT_EQ(cornerTag.get<std::int32_t>()[p], static_cast<std::int32_t>(core.cornerVertex.items[p] * 10));
    for (std::uint32_t f = 0; f < 8; ++f)
        EXPECT_EQ(faceTag.get<float>()[f], float(core.cornerVertex.items[3 * f] + core.cornerVertex.items[3 * f + 1] +
                                                 core.cornerVertex.items[3 * f + 2]));
}

namespace {

// The vertices of the face in each slot; kNoIndex three times for a free
// slot.
std::vector<Tri> slotFaces(const MeshCore& core)
{
    std::vector<Tri> out(core.faceSlotCount, Tri{kNoIndex, kNoIndex, kNoIndex});
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
        core.getFaceVertices(f, out[f][0], out[f][1], out[f][2]);
    return out;
}

// The slots compaction must leave: the free slots are taken in the order of
// the free list, and each one below the face count takes the highest live
// face not moved yet.
std::vector<Tri> orderAfterCompaction(const MeshCore& core)
{
    std::vector<Tri> slots = slotFaces(core);
    std::uint32_t n = core.faceSlotCount;
    for (std::uint32_t a = core.freeFaceHead; a != kNoIndex; a = core.cornerVertex.items[3 * a + 1]) {
        if (a >= core.faceCount)
            continue;
        while (slots[n - 1][0] == kNoIndex)
            --n;
        slots[a] = slots[--n];
    }
    slots.resize(core.faceCount);
    return slots;
}

}  // namespace

// Free slots are filled in the order of the free list (the slot freed last
// first), each below the face count by the highest live face not moved yet,
// whether few or most slots are free. Face i is the isolated triangle
// (3i, 3i+1, 3i+2); `order` names the face each slot holds afterwards.
TEST(MeshCore, CompactionFillsFreeSlotsInListOrderWithTheHighestFaces)
{
    struct Case {
        const char* name;
        std::uint32_t faces;
        std::vector<std::uint32_t> freed;  // in this order: the free list runs backwards
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        // list 3, 5, 1: slot 3 takes face 7, slot 5 lies beyond the count,
        // slot 1 takes face 6
        {"holes freed out of order", 8, {1, 5, 3}, {0, 6, 2, 7, 4}},
        // list 8, 6, 4, 2, 0: the upper holes lie beyond the count, slots
        // 4, 2 and 0 take faces 9, 7 and 5
        {"every other slot", 10, {0, 2, 4, 6, 8}, {5, 1, 7, 3, 9}},
        // list 0, 5: slot 0 takes face 4, the highest live one
        {"the highest slot free too", 6, {5, 0}, {4, 1, 2, 3}},
        // list 13, 4: slot 13 takes face 19, slot 4 face 18
        {"few holes", 20, {4, 13}, {0, 1, 2, 3, 18, 5, 6, 7, 8, 9, 10, 11, 12, 19, 14, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tri> faces;
        for (std::uint32_t i = 0; i < c.faces; ++i)
            faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
        MeshCoreF core;
        build(core, 3 * c.faces, faces);
        for (const std::uint32_t f : c.freed)
            freeIsolatedFace(core, f);
        std::vector<Tri> expected;
        for (const std::uint32_t i : c.order)
            expected.push_back(faces[i]);
        ASSERT_EQ(orderAfterCompaction(core), expected) << "the table follows the rule";
        core.compactFacesAndChannels();
        EXPECT_EQ(slotFaces(core), expected);
        EXPECT_TRUE(core.isCompact());
        EXPECT_TRUE(topologyOk(core));
    }
}

// Compaction after few frees and after many, in a scattered order (as a
// long reduction leaves a core): either way each free slot takes the
// highest live face in the free list's order, every face keeps its
// vertices, links and channel values, and the core is compact.
TEST(MeshCore, CompactionKeepsEveryFaceAfterFewOrManyScatteredFrees)
{
    // A strip over vertices 0 .. 2k+1 whose faces are linked, and isolated
    // faces between its faces in slot order: freeing isolated faces leaves
    // holes all over the slots.
    struct Case {
        const char* name;
        std::uint32_t isolated;  // isolated faces
        std::uint32_t freed;     // of them, freed
    };
    for (const Case& c : {Case{"few frees", 40, 3}, Case{"most slots freed", 200, 190}}) {
        SCOPED_TRACE(c.name);
        const std::uint32_t stripFaces = 12;
        const std::uint32_t base = stripFaces + 2;  // first vertex of the isolated faces
        std::vector<Tri> faces;
        std::vector<std::uint32_t> isolatedSlots;
        for (std::uint32_t i = 0, s = 0; i < stripFaces || s < c.isolated;) {
            if (s < c.isolated && (i >= stripFaces || faces.size() % 3 != 0)) {
                isolatedSlots.push_back(std::uint32_t(faces.size()));
                faces.push_back({base + 3 * s, base + 3 * s + 1, base + 3 * s + 2});
                ++s;
            } else {
                faces.push_back(i % 2 == 0 ? Tri{i, i + 1, i + 2} : Tri{i + 1, i, i + 2});
                ++i;
            }
        }
        MeshCoreF core;
        build(core, base + 3 * c.isolated, faces);
        ASSERT_TRUE(topologyOk(core));
        AttributeHandle faceTag;
        ASSERT_TRUE(core.faceChannels.addFloatChannel(faceTag, makeTag("#tf"), 0.0f));
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
            faceTag.get<float>()[f] = float(core.cornerVertex.items[3 * f] * 7 + core.cornerVertex.items[3 * f + 1]);
        const std::uint32_t edges = openEdges(core);
        std::mt19937 rng(5);
        std::shuffle(isolatedSlots.begin(), isolatedSlots.end(), rng);
        for (std::uint32_t k = 0; k < c.freed; ++k)
            freeIsolatedFace(core, isolatedSlots[k]);
        const std::vector<Tri> before = faceTriples(core);
        const std::vector<Tri> order = orderAfterCompaction(core);
        core.compactFacesAndChannels();
        EXPECT_TRUE(core.isCompact());
        EXPECT_EQ(slotFaces(core), order) << "free slots taken in list order, each by the highest live face";
        EXPECT_EQ(core.faceSlotCount, std::uint32_t(faces.size()) - c.freed);
        EXPECT_EQ(core.freeFaceHead, kNoIndex);
        EXPECT_EQ(faceTriples(core), before);
        EXPECT_EQ(openEdges(core), edges - 3 * c.freed);
        EXPECT_TRUE(topologyOk(core));
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
            EXPECT_EQ(faceTag.get<float>()[f],
                      float(core.cornerVertex.items[3 * f] * 7 + core.cornerVertex.items[3 * f + 1]));
    }
}

TEST(MeshCore, CompactionWithFreeSlotsOnlyAtTheEndMovesNothing)
{
    MeshCoreF core;
    build(core, 9, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    freeIsolatedFace(core, 2);
    freeIsolatedFace(core, 1);
    const std::uint32_t first = core.cornerVertex.items[0];
    core.compactFaces();
    EXPECT_EQ(core.faceSlotCount, 1u);
    EXPECT_EQ(core.cornerVertex.count, 3u);
    EXPECT_EQ(core.cornerVertex.items[0], first);
    EXPECT_TRUE(topologyOk(core));
}

TEST(MeshCore, LimitsFailVisiblyWithoutWriting)
{
    MeshCoreF core;
    build(core, 3, {{0, 1, 2}});

    // A full vertex count: addVertex reports -1 and appends nothing.
    const std::uint32_t realCount = core.vertexCount;
    core.vertexCount = kNoIndex;
    EXPECT_EQ(core.addVertex(), kNoIndex);
    core.vertexCount = realCount;
    EXPECT_EQ(core.vertexCorner.count, 3u);
    EXPECT_EQ(core.positions.count, 3u);

    // Vertices out of range or repeated are refused before anything is
    // written.
    EXPECT_EQ(core.addTriangle(0, 1, 3), kNoIndex);
    EXPECT_EQ(core.addTriangle(kNoIndex, 1, 2), kNoIndex);
    EXPECT_EQ(core.addTriangle(0, 0, 1), kNoIndex);
    EXPECT_EQ(core.addTriangle(2, 1, 2), kNoIndex);
    EXPECT_EQ(core.faceSlotCount, 1u);

    // At the face-slot limit allocateFace and addTriangle report -1 and do
    // not touch any array.
    const std::uint32_t realSlots = core.faceSlotCount;
    core.faceSlotCount = MeshCore::kFaceLimit;
    EXPECT_EQ(core.allocateFace(), kNoIndex);
    EXPECT_EQ(core.addTriangle(0, 2, 1), kNoIndex);
    core.faceSlotCount = realSlots;
    EXPECT_EQ(core.cornerVertex.count, 3u);
    EXPECT_EQ(core.faceCount, 1u);
    EXPECT_TRUE(topologyOk(core));
}

TEST(MeshCore, NewFacesTakeCurrentSmoothingGroups)
{
    MeshCoreF core;
    build(core, 4, {{0, 1, 2}});
    ASSERT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0));
    core.currentSmoothingGroups = 0x5;
    ASSERT_EQ(core.addTriangle(1, 3, 2), 1u);
    EXPECT_EQ(core.smoothingGroups.get<std::uint32_t>()[0], 0u);
    EXPECT_EQ(core.smoothingGroups.get<std::uint32_t>()[1], 5u);
}

TEST(MeshCore, IndexedAttributesAndFaceNormals)
{
    MeshCoreF core;
    build(core, 4, {{0, 1, 2}, {1, 3, 2}});
    ASSERT_TRUE(core.createNormals(4));
    ASSERT_NE(core.normals, nullptr);
    for (std::uint32_t p = 0; p < 6; ++p)
        EXPECT_EQ(core.normals->index.get<std::int32_t>()[p], -1);
    const float n[3] = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(core.appendNormal(n), 0u);
    EXPECT_EQ(core.appendNormal(n), 1u);
    ASSERT_NE(core.addTriangle(0, 3, 1), kNoIndex);  // grows '#Ni' with -1
    EXPECT_EQ(core.normals->index.get<std::int32_t>()[8], -1);
    core.destroyNormals();
    EXPECT_EQ(core.normals, nullptr);
    EXPECT_FALSE(core.cornerChannels.hasChannel(tags::NormalIndex));

    AttributeHandle faceNormals;
    ASSERT_TRUE(core.acquireFaceNormals(faceNormals));
    EXPECT_TRUE(core.flags & MeshCore::FaceNormals);
    EXPECT_EQ(faceNormals.tag(), tags::Normal);
    core.discardFaceNormals();
    EXPECT_FALSE(core.flags & MeshCore::FaceNormals);
    EXPECT_FALSE(faceNormals.isBound());

    // A byte face-normal channel is replaced by the float one.
    AttributeHandle bytes;
    ASSERT_TRUE(core.faceChannels.addByte3Channel(bytes, tags::NormalBytes));
    core.flags |= MeshCore::FaceNormals | MeshCore::FaceNormalBytes;
    ASSERT_TRUE(core.acquireFaceNormals(faceNormals));
    EXPECT_FALSE(bytes.isBound());
    EXPECT_FALSE(core.faceChannels.hasChannel(tags::NormalBytes));
    EXPECT_EQ(core.flags & (MeshCore::FaceNormals | MeshCore::FaceNormalBytes), MeshCore::FaceNormals);
}

TEST(MeshCore, BoundingBox)
{
    MeshCoreF empty;
    float mn[3], mx[3];
    empty.computeBoundingBox(mn, mx);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mn[i], 1e38f);
        EXPECT_EQ(mx[i], -1e38f);
    }
    MeshCoreD emptyD;
    double dmn[3], dmx[3];
    emptyD.computeBoundingBox(dmn, dmx);
    EXPECT_EQ(dmn[0], 1e308);
    EXPECT_EQ(dmx[2], -1e308);

    MeshCoreD core;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t v = core.addVertex();
        core.positions.items[v] = Double3{{double(i), -double(i) * 2, 0.5}};
    }
    core.computeBoundingBox(dmn, dmx);
    EXPECT_EQ(dmn[0], 0.0);
    EXPECT_EQ(dmx[0], 2.0);
    EXPECT_EQ(dmn[1], -4.0);
    EXPECT_EQ(dmx[1], 0.0);
    EXPECT_EQ(dmn[2], 0.5);
}

TEST(MeshCore, VertexChannelsFollowAddedVertices)
{
    MeshCoreF core;
    build(core, 5, {});
    AttributeHandle weight;
    ASSERT_TRUE(core.vertexChannels.addFloatChannel(weight, tags::VertexWeight, 1.0f));
    EXPECT_EQ(core.vertexChannels.elementCount, 5u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_NE(core.addVertex(), kNoIndex);
    EXPECT_EQ(core.vertexChannels.elementCount, 2005u);
    for (std::uint32_t v = 0; v < 2005; ++v)
        ASSERT_EQ(weight.get<float>()[v], 1.0f);
}

// Positions a reader wrote straight into the array become vertices as
// addVertex makes them: no fan, channel defaults; faces then link to them.
// Out of memory leaves the core as it was, the written positions dropped.
TEST(MeshCore, WrittenPositionsAreAdoptedAsVertices)
{
    MeshCoreF core;
    build(core, 2, {});
    AttributeHandle weight;
    ASSERT_TRUE(core.vertexChannels.addFloatChannel(weight, tags::VertexWeight, 1.0f));
    ASSERT_TRUE(core.positions.reserve(5));
    for (std::uint32_t v = 2; v < 5; ++v)
        core.positions.items[v] = Float3{{float(v), 1.0f, 0.0f}};
    core.positions.count = 5;
    ASSERT_TRUE(core.adoptWrittenPositions());
    EXPECT_EQ(core.vertexCount, 5u);
    EXPECT_EQ(core.vertexChannels.elementCount, 5u);
    for (std::uint32_t v = 0; v < 5; ++v) {
        EXPECT_EQ(core.firstCorner(v).id, kNoIndex) << v;
        EXPECT_EQ(core.extraFans.items[v], nullptr) << v;
        EXPECT_EQ(weight.get<float>()[v], 1.0f) << v;
    }
    EXPECT_EQ(core.positions.items[4][0], 4.0f);
    ASSERT_NE(core.addTriangle(2, 3, 4), kNoIndex);
    EXPECT_TRUE(topologyOk(core));

    // A million more positions than the per-vertex arrays can grow to.
    ASSERT_TRUE(core.positions.reserve(1000005));
    core.positions.count = 1000005;
    failNextCommits(1);
    failNextReservations(1);
    EXPECT_FALSE(core.adoptWrittenPositions());
    failNextCommits(0);
    failNextReservations(0);
    EXPECT_EQ(core.vertexCount, 5u);
    EXPECT_EQ(core.positions.count, 5u);
    EXPECT_EQ(core.vertexChannels.elementCount, 5u);
    EXPECT_TRUE(topologyOk(core));
}

// A million-face grid built face by face: catches quadratic growth or walks
// that degrade with size. Asserts the resulting topology only.
TEST(MeshCore, MillionFaceGrid)
{
    constexpr std::uint32_t W = 500;   // quads per row
    constexpr std::uint32_t H = 1000;  // rows
    MeshCoreF core;
    ASSERT_TRUE(core.reserveVertices((W + 1) * (H + 1)));
    for (std::uint32_t y = 0; y <= H; ++y) {
        for (std::uint32_t x = 0; x <= W; ++x) {
            const std::uint32_t v = core.addVertex();
            ASSERT_NE(v, kNoIndex);
            core.positions.items[v] = Float3{{float(x), float(y), 0.0f}};
        }
    }
    // Built without reserving faces, so that growth is exercised too.
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::uint32_t v00 = y * (W + 1) + x, v10 = v00 + 1, v01 = v00 + W + 1, v11 = v01 + 1;
            ASSERT_NE(core.addTriangle(v00, v10, v11), kNoIndex);
            ASSERT_NE(core.addTriangle(v00, v11, v01), kNoIndex);
        }
    }
    EXPECT_EQ(core.faceCount, 2 * W * H);
    EXPECT_EQ(openEdges(core), 2 * (W + H));
    EXPECT_TRUE(topologyOk(core));
    // Interior vertices have one closed fan, border vertices one open fan.
    for (std::uint32_t v : {W + 2, (H / 2) * (W + 1) + W / 2}) {
        const CornerId s = core.firstCorner(v);
        EXPECT_EQ(core.extraFanList(v), nullptr);
        EXPECT_FALSE(core.isOpen(s));
    }
    EXPECT_TRUE(core.isOpen(core.firstCorner(0)));
}

// The checker is the oracle of the tests above: it must notice each kind of
// damage.
TEST(MeshCore, CheckTopologyDetectsDamage)
{
    const auto fresh = [](MeshCoreF& core) { build(core, 5, {{0, 1, 2}, {1, 3, 2}, {0, 4, 1}}); };
    {
        MeshCoreF core;
        fresh(core);
        ASSERT_TRUE(topologyOk(core));
        core.twins.items[CornerId::of(0, 1).packed()] = kNoIndex;  // one side of a pair
        EXPECT_FALSE(core.checkTopology());
    }
    {
        MeshCoreF core;
        fresh(core);
        // Register a corner that is already reached from the first start.
        core.addVertexCorner(1, core.rotateForward(core.firstCorner(1)));
        EXPECT_FALSE(core.checkTopology());
    }
    {
        MeshCoreF core;
        fresh(core);
        core.vertexCorner.items[3] = kNoIndex;  // vertex 3's only fan unregistered
        EXPECT_FALSE(core.checkTopology());
    }
    {
        MeshCoreF core;
        fresh(core);
        // Vertex 1: open fan (1,0) -> (0,1) -> (2,2); register its middle.
        ASSERT_EQ(core.firstCorner(1), CornerId::of(1, 0));
        core.vertexCorner.items[1] = CornerId::of(0, 1).id;
        EXPECT_FALSE(core.checkTopology());
    }
    {
        MeshCoreF core;
        fresh(core);
        core.cornerVertex.items[4] = 9;  // vertex out of range
        EXPECT_FALSE(core.checkTopology());
    }
    {
        MeshCoreF core;
        fresh(core);
        core.freeFaceHead = 1;  // a live slot on the free list
        EXPECT_FALSE(core.checkTopology());
    }
}
