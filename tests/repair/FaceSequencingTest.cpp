// Face ordering: sequences, both walks, permutations, staleness.
#include "repair/FaceSequencing.h"

#include <set>

#include "engine/SimplificationHierarchy.h"
#include "tests/model/ReductionMeshes.h"
#include "tests/repair/AnalysisTestSupport.h"

namespace {

using namespace repairtest;
using meshtest::buildMesh;

// Returns a copy of the mesh's current face order, or an empty vector when currentFaceOrder gives
// none. The staleness tests below rely on this: for a mesh that has faces, empty means the stored
// order no longer counts. The copy is taken while the handle h is in scope, so later edits to the
// mesh can't alter the result.
std::vector<std::uint32_t> orderOf(MeshCore& core)
{
    AttributeObjectHandle h;
    const FaceOrder* fo = currentFaceOrder(core, h);
    if (fo == nullptr)
        return {};
    return std::vector<std::uint32_t>(fo->order.begin(), fo->order.end());
}

// Asks the connectivity, not the vertex indices: g counts as a neighbour when it holds the twin of
// one of f's three corners. An open edge has no valid twin, so valid() is checked before face() is
// read.
bool shareEdge(const MeshCore& core, std::uint32_t f, std::uint32_t g)
{
    for (std::uint32_t k = 0; k < 3; ++k) {
        const CornerId t = core.twin(CornerId::of(f, k));
        if (t.valid() && t.face() == g)
            return true;
    }
    return false;
}

// n values, n distinct ones and a largest of n - 1 together leave just 0 to n - 1, each once. For
// example {0, 2, 2} fails on the distinct count and {0, 1, 3} on the largest. The size tests come
// first so that an empty order is rejected before rbegin() is dereferenced; n must be at least 1.
bool isPermutation(const std::vector<std::uint32_t>& order, std::uint32_t n)
{
    std::set<std::uint32_t> seen(order.begin(), order.end());
    return order.size() == n && seen.size() == n && *seen.rbegin() == n - 1;
}

// A row of faces 0-1-2-3, each sharing one edge with the next only:
//
//   1 --- 3 --- 5
//   | \ 1 | \ 3 |
//   | 0 \ | 2 \ |
//   0 --- 2 --- 4
MeshRecipe row()
{
    return {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}},
            {{0, 2, 1}, {1, 2, 3}, {2, 4, 3}, {3, 4, 5}}};
}

// The one sequence holds all 4 faces and has two ends, 3 and 0. The written order starts at the
// end stored as first, hence 3, 2, 1, 0, and with a single path both walks must agree.
TEST(FaceOrder, RowIsOnePathWrittenFromItsEnd)
{
    MeshHolder m(buildMesh<float>(row()));
    FaceSequencer seq;
    seq.core = &m.core();
    ASSERT_TRUE(seq.analyzeFaces());
    ASSERT_TRUE(seq.collectSequences(true));
    ASSERT_EQ(seq.sequenceLength.count, 1u);
    EXPECT_EQ(seq.sequenceLength.items[0], 4u);
    EXPECT_EQ(seq.sequenceEnds.items[0].first, 3u);
    EXPECT_EQ(seq.sequenceEnds.items[0].second, 0u);
    seq.release();
    for (const bool strips : {false, true}) {
        ASSERT_TRUE(orderMeshFaces(m.core(), strips, nullptr));
        EXPECT_EQ(orderOf(m.core()), (std::vector<std::uint32_t>{3, 2, 1, 0})) << strips;
    }
}

// Each face of the fan has a neighbour on both sides, so the sequence has no second end: kNoIndex
// there marks a cycle, and first is the face where the walk starts.
TEST(FaceOrder, ClosedFanIsOneCycle)
{
    MeshHolder m(buildMesh<float>(preparedtest::disc()));
    FaceSequencer seq;
    seq.core = &m.core();
    ASSERT_TRUE(seq.analyzeFaces());
    ASSERT_TRUE(seq.collectSequences(true));
    ASSERT_EQ(seq.sequenceLength.count, 1u);
    EXPECT_EQ(seq.sequenceEnds.items[0].first, 0u);
    EXPECT_EQ(seq.sequenceEnds.items[0].second, kNoIndex);
    seq.release();
    ASSERT_TRUE(orderMeshFaces(m.core(), true, nullptr));
    const std::vector<std::uint32_t> order = orderOf(m.core());
    ASSERT_TRUE(isPermutation(order, 6));
    EXPECT_EQ(order[0], 0u);
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        EXPECT_TRUE(shareEdge(m.core(), order[i], order[i + 1])) << i;
}

// The limit has to be set before analyzeFaces, which fills links. 0xFF is the entry of a face
// linked to no other, even though the row's faces do share edges.
TEST(FaceOrder, DepthLimitZeroLinksNothing)
{
    MeshHolder m(buildMesh<float>(row()));
    FaceSequencer seq;
    seq.core = &m.core();
    seq.depthLimit = 0;
    ASSERT_TRUE(seq.analyzeFaces());
    for (std::uint32_t f = 0; f < 4; ++f)
        EXPECT_EQ(seq.links.items[f], 0xFF);
    seq.release();
}

// Every face exactly once; in the strip walk every consecutive pair within
// a sequence shares an edge, so at least F - S pairs do. The default walk
// writes a cycle it detours into from a neighbour of the face it entered by
// and resumes after it: at most two pairs per cycle do not share an edge.
TEST(FaceOrder, PermutationAndSharedEdgesOnRealShapes)
{
    struct Shape {
        const char* name;
        MeshRecipe recipe;
    };
    // The octahedron's indices are shifted by 6, the number of vertices in the row, so the two
    // pieces have no vertex in common and no sequence can run from one into the other.
    MeshRecipe twoPieces = row();
    for (const meshtest::Tri& t : meshtest::octahedron().faces)
        twoPieces.faces.push_back({t[0] + 6, t[1] + 6, t[2] + 6});
    for (const auto& p : meshtest::octahedron().positions)
        twoPieces.positions.push_back(p);
    const Shape shapes[] = {
        {"grid", meshtest::grid(9, 7)},
        {"torus", meshtest::torus(12, 9)},
        {"two pieces", twoPieces},
        {"triangle", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        MeshHolder m(buildMesh<float>(shape.recipe));
        const std::uint32_t F = m.core().faceCount;
        FaceSequencer seq;
        seq.core = &m.core();
        ASSERT_TRUE(seq.analyzeFaces());
        ASSERT_TRUE(seq.collectSequences(true));
        // S sequences covering F faces contain F - S consecutive pairs: the row, with F = 4 and S
        // = 1, has 3. S and the cycle count are copied out here because seq is released before the
        // orders are made.
        const std::uint32_t S = seq.sequenceLength.count;
        std::uint32_t cycles = 0;
        for (std::uint32_t n = 0; n < S; ++n)
            cycles += seq.sequenceEnds.items[n].second == kNoIndex ? 1u : 0u;
        seq.release();
        for (const bool strips : {false, true}) {
            ASSERT_TRUE(orderMeshFaces(m.core(), strips, nullptr));
            const std::vector<std::uint32_t> order = orderOf(m.core());
            ASSERT_TRUE(isPermutation(order, F)) << strips;
            std::uint32_t shared = 0;
            for (std::size_t i = 0; i + 1 < order.size(); ++i)
                shared += shareEdge(m.core(), order[i], order[i + 1]) ? 1u : 0u;
            // The allowance for cycles is added on the left rather than subtracted from F - S,
            // since these are unsigned and a small mesh could wrap below zero. A lone triangle
            // gives F - S = 0 and passes with no pair at all.
            EXPECT_GE(shared + (strips ? 0u : 2u * cycles), F - S) << strips;
        }
    }
}

// An order names faces by slot, so an edit that leaves the face count at 32 must still make it
// stale. Comparing counts would miss both the remove-and-add and the swap.
TEST(FaceOrder, StaleOnceFacesChange)
{
    MeshHolder m(buildMesh<float>(meshtest::grid(4, 4)));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    ASSERT_TRUE(engine->orderFaces(false));
    ASSERT_EQ(orderOf(m.core()).size(), 32u);

    // Removing a face and adding another keeps the count but changes slots.
    m.core().removeFace(5);
    EXPECT_TRUE(orderOf(m.core()).empty());
    ASSERT_NE(m.core().addTriangle(6, 7, 12), kNoIndex);
    EXPECT_TRUE(orderOf(m.core()).empty());

    // Ordered again, then a compaction-free swap of two faces.
    ASSERT_TRUE(engine->orderFaces(true));
    ASSERT_EQ(orderOf(m.core()).size(), 32u);
    m.core().swapFaces(0, 1);
    EXPECT_TRUE(orderOf(m.core()).empty());
}

// A simplification move through the hierarchy changes face slots too.
TEST(FaceOrder, StaleAfterSimplificationMove)
{
    MeshHolder m(createMesh(Precision::Single));
    reduction_test::makeSphere(static_cast<Mesh<float>*>(m.mesh)->core, 2);
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    engine->simplify();
    ASSERT_NE(engine->hierarchy(), nullptr);
    // The order is made after simplify() has built the hierarchy, and its size is checked first,
    // so the empty result at the end can be put down to the single step.
    ASSERT_TRUE(engine->orderFaces(false));
    ASSERT_EQ(orderOf(m.core()).size(), m.core().faceCount);
    engine->hierarchy()->simplifyStep();
    EXPECT_TRUE(orderOf(m.core()).empty());
}

// The low two bits of a link give the face's own edge, numbered by the corner it starts from, so
// the two sides of one shared edge can differ: 1 in face 0, 0 in face 1. An unlinked 0xFF would
// mask to 3, which is no edge number, so the masked checks also prove that a link exists.
TEST(FaceOrder, StripsFromConnectivityLinkConsecutiveFaces)
{
    // Faces 0 and 1 share an edge, 1 and 2 do not.
    MeshHolder m(buildMesh<float>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}},
                                   {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}}}));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    engine->buildStripsFromConnectivity();
    AttributeObjectHandle h;
    ASSERT_TRUE(m.core().attributes.find(h, tags::StripSet));
    const PooledArray<std::uint8_t>& links = h.get<StripSet>()->sequencer.links;
    ASSERT_EQ(links.count, 3u);
    EXPECT_EQ(links.items[0] & 3u, 1u);  // edge 1 -> 2 of face 0
    EXPECT_EQ(links.items[1] & 3u, 0u);  // edge 2 -> 1 of face 1
    EXPECT_EQ(links.items[2], 0xFF);
}

}  // namespace
