// Corner-table editing: half-edge collapse (interior, boundary, with
// compaction), collapse and restore, face removal and unlinking, compaction
// after removals. Every case runs on meshes of both precisions and ends with
// the independent invariant check of MeshTestSupport.h.
#include "MeshTestSupport.h"

#include <cmath>

using namespace meshtest;

namespace {

template <typename Real>
class MeshEditTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MeshEditTest, Precisions);

// The faces a collapse of removed into kept should leave: the faces that
// contain both vertices disappear, removed becomes kept in the others.
std::vector<Tri> collapsedFaces(const MeshRecipe& recipe, std::uint32_t removed, std::uint32_t kept)
{
    std::vector<Tri> out;
    for (Tri t : recipe.faces) {
        const bool hasRemoved = std::find(t.begin(), t.end(), removed) != t.end();
        const bool hasKept = std::find(t.begin(), t.end(), kept) != t.end();
        if (hasRemoved && hasKept)
            continue;
        for (std::uint32_t& v : t)
            v = v == removed ? kept : v;
        out.push_back(t);
    }
    return canonical(out);
}

// Writes vertex v into corner c of a live face and re-links the face, the way
// the passes that move a corner to another vertex do.
void moveCorner(MeshCore& core, CornerId c, std::uint32_t v)
{
    const std::uint32_t f = c.face();
    core.unlinkFace(f);
    core.cornerVertex.items[c.packed()] = v;
    for (std::uint32_t k = 0; k < 3; ++k)
        core.linkCornerEdge(CornerId::of(f, k));
}

}  // namespace

// Interior edge 4 -> 0 of the octahedron:
//
//        4 (removed)          faces (0,2,4) and (3,0,4) go,
//      / | \                  (2,1,4) and (1,3,4) now end at 0
//     3--0--2   kept = 0
TYPED_TEST(MeshEditTest, CollapseInteriorEdgeOfClosedMesh)
{
    const MeshRecipe recipe = octahedron();
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    const CornerId c = halfEdge(core, 4, 0);
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(core.twin(c).valid());
    core.flags |= MeshCore::DerivedMask;

    core.collapseHalfEdge(c, 4, 0, false);

    EXPECT_EQ(core.faceCount, 6u);
    EXPECT_EQ(core.faceSlotCount, 8u);  // two slots on the free list until compaction
    EXPECT_FALSE(mesh->isCompact());
    EXPECT_EQ(mesh->faceCount(), 0u);  // counting getters answer only for compact meshes
    EXPECT_TRUE(core.firstCorner(4).isNone());
    EXPECT_EQ(triangles(core), collapsedFaces(recipe, 4, 0));
    EXPECT_EQ(openHalfEdges(core), 0u);  // the surface stays closed
    EXPECT_EQ(core.flags & MeshCore::DerivedMask, 0u);
    EXPECT_TRUE(invariantsHold(core));
    for (std::uint32_t neighbour : {1u, 2u, 3u})
        EXPECT_TRUE(halfEdge(core, neighbour, 0).valid() || halfEdge(core, 0, neighbour).valid());

    core.compactFacesAndChannels();
    EXPECT_TRUE(mesh->isCompact());
    EXPECT_EQ(mesh->faceCount(), 6u);
    EXPECT_EQ(core.faceChannels.elementCount, 6u);
    EXPECT_EQ(core.cornerChannels.elementCount, 18u);
    EXPECT_EQ(triangles(core), collapsedFaces(recipe, 4, 0));
    EXPECT_TRUE(invariantsHold(core));
}

// Open edges: the collapsed face's outer edges are joined when both exist.
// Grid 2 x 2 (vertex 4 in the middle):
//
//   6---7---8
//   | / | / |
//   3---4---5
//   | / | / |
//   0---1---2
//
// Each row: the corner at `removed` leading to `kept` (or, for a boundary
// vertex collapsing into the start of its incoming open edge, the corner at
// kept leading to removed).
TYPED_TEST(MeshEditTest, CollapseTable)
{
    struct Case {
        const char* name;
        std::uint32_t cornerFrom, cornerTo;  // the half-edge of c
        std::uint32_t removed, kept;
        std::uint32_t facesLeft;
    };
    const Case cases[] = {
        {"boundary vertex 1 into 0 along 0->1 (corner at kept)", 0, 1, 1, 0, 7},
        {"boundary vertex 1 into 2 along 1->2 (corner at removed)", 1, 2, 1, 2, 7},
        {"interior vertex 4 into boundary vertex 1", 4, 1, 4, 1, 6},
        {"boundary vertex 3 into corner vertex 0 along 3->0", 3, 0, 3, 0, 7},
        {"corner vertex 2 into 5 along 2->5", 2, 5, 2, 5, 7},
        {"interior vertex 4 into corner vertex 0", 4, 0, 4, 0, 6},
    };
    const MeshRecipe recipe = grid(2, 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MeshHolder mesh(buildMesh<TypeParam>(recipe));
        MeshCore& core = mesh.core();
        const CornerId c = halfEdge(core, k.cornerFrom, k.cornerTo);
        ASSERT_TRUE(c.valid());
        core.collapseHalfEdge(c, k.removed, k.kept, false);
        EXPECT_EQ(core.faceCount, k.facesLeft);
        EXPECT_TRUE(core.firstCorner(k.removed).isNone());
        EXPECT_EQ(triangles(core), collapsedFaces(recipe, k.removed, k.kept));
        EXPECT_TRUE(invariantsHold(core));
    }
}

// Every collapse a reduction could ask for on open grids: each half-edge
// whose end vertices pass the link condition (their common neighbours are
// exactly the vertices opposite the edge) and that does not join two border
// vertices across the interior; on open edges also the form with the corner
// at kept. This includes border vertices collapsing into interior ones,
// which turn kept's closed fan into an open one.
TYPED_TEST(MeshEditTest, EveryValidCollapseOfAGridKeepsTheInvariants)
{
    const auto neighbours = [](const MeshRecipe& recipe, std::uint32_t v) {
        std::set<std::uint32_t> n;
        for (const Tri& t : recipe.faces)
            for (std::uint32_t k = 0; k < 3; ++k)
                if (t[k] == v) {
                    n.insert(t[(k + 1) % 3]);
                    n.insert(t[(k + 2) % 3]);
                }
        return n;
    };
    for (const MeshRecipe& recipe : {grid(3, 3), grid(4, 2)}) {
        MeshHolder reference(buildMesh<TypeParam>(recipe));
        const MeshCore& ref = reference.core();
        const auto onBorder = [&](std::uint32_t v) {
            bool open = false;
            ref.forEachFanStart(v, [&](CornerId s) {
                open = open || ref.isOpen(s);
                return true;
            });
            return open;
        };
        int collapses = 0;
        for (const Tri& face : recipe.faces) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::uint32_t a = face[k], b = face[(k + 1) % 3];
                const bool openEdge = ref.isOpen(halfEdge(ref, a, b));
                std::set<std::uint32_t> common;
                const std::set<std::uint32_t> nb = neighbours(recipe, b);
                for (std::uint32_t x : neighbours(recipe, a))
                    if (nb.count(x))
                        common.insert(x);
                if (common.size() != (openEdge ? 1u : 2u) || (!openEdge && onBorder(a) && onBorder(b)))
                    continue;
                for (bool cornerAtKept : {false, true}) {
                    if (cornerAtKept && !openEdge)
                        continue;
                    const std::uint32_t removed = cornerAtKept ? b : a;
                    const std::uint32_t kept = cornerAtKept ? a : b;
                    SCOPED_TRACE(::testing::Message() << "edge " << a << "->" << b << ", removed " << removed);
                    MeshHolder mesh(buildMesh<TypeParam>(recipe));
                    MeshCore& core = mesh.core();
                    core.collapseHalfEdge(halfEdge(core, a, b), removed, kept, true);
                    ++collapses;
                    EXPECT_EQ(triangles(core), collapsedFaces(recipe, removed, kept));
                    EXPECT_TRUE(invariantsHold(core));
                }
            }
        }
        EXPECT_GT(collapses, 50);
    }
}

// An open edge whose face has only one linked outer edge: the other side
// stays open. Two triangles (0,1,2), (0,2,3); collapse 1 into 0 along the
// open edge 0->1: face (0,1,2) goes, its edge 1->2 was open, so 2->0 of the
// remaining face becomes open. Vertex 1's only corner lies in the deleted
// face, so vertex 0's new fan start must be the corner of (0,2,3), not the
// released corner of vertex 1.
TYPED_TEST(MeshEditTest, CollapseOpenEdgeLeavesSingleOuterEdgeOpen)
{
    const MeshRecipe recipe = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}};
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    core.collapseHalfEdge(halfEdge(core, 0, 1), 1, 0, true);
    EXPECT_TRUE(mesh->isCompact());
    EXPECT_EQ(triangles(core), canonical({{0, 2, 3}}));
    EXPECT_EQ(openHalfEdges(core), 3u);
    EXPECT_EQ(core.firstCorner(0), CornerId::of(0, 0));
    EXPECT_TRUE(invariantsHold(core));
}

// A face that hangs on the collapsed edge alone (its other two edges open):
// kept's fan start is its corner in that face, and the corner that would
// replace it (across the face's edge x -> removed) does not exist. The start
// of the merged fan is then removed's own start.
//
//     x=2          faces f = (0, 1, 2), g = (1, 0, 3), h = (3, 0, 4);
//    /   \ f       collapse 0 into 1 along 0 -> 1: f and g go, h becomes
//   0 --- 1        (3, 1, 4) and vertex 1 must stay registered
//   | \ g /
//   4-- 3
TYPED_TEST(MeshEditTest, CollapseEdgeWithHangingFace)
{
    const MeshRecipe recipe = {{{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {1, -1, 0}, {0, -1, 0}},
                               {{0, 1, 2}, {1, 0, 3}, {3, 0, 4}}};
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    core.collapseHalfEdge(halfEdge(core, 0, 1), 0, 1, false);
    EXPECT_EQ(triangles(core), canonical({{3, 1, 4}}));
    EXPECT_TRUE(core.firstCorner(1).valid());
    EXPECT_TRUE(core.firstCorner(2).isNone());
    EXPECT_TRUE(invariantsHold(core));
}

// A non-manifold kept vertex whose fan holding the collapsed edge is made of
// the two deleted faces alone: a closed tetrahedron at vertex 0, and an open
// disc around vertex 4 whose rim passes through 0 (rim 0, 5, 6, 7, 8, 9).
// Collapsing 4 into 0 deletes (4, 9, 0) and (4, 0, 5), 0's whole fan in the
// disc; the rest of the disc becomes a new open fan at 0, and the
// tetrahedron's fan must stay registered next to it. Whichever fan of 0 is
// registered first, the result is the same.
TYPED_TEST(MeshEditTest, CollapseIntoNonManifoldVertexReplacingAWholeFan)
{
    MeshRecipe recipe;
    recipe.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, -1}};
    for (int i = 1; i < 6; ++i) {
        const float a = float(i) * 3.14159265f / 3.0f;
        recipe.positions.push_back({-1 + std::cos(a), 0, -1 + std::sin(a)});
    }
    const std::vector<Tri> tetrahedron = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::vector<Tri> disc;
    const std::uint32_t rim[6] = {0, 5, 6, 7, 8, 9};
    for (std::uint32_t i = 0; i < 6; ++i)
        disc.push_back({4, rim[i], rim[(i + 1) % 6]});
    for (bool discFirst : {false, true}) {
        SCOPED_TRACE(discFirst ? "disc added first" : "tetrahedron added first");
        recipe.faces = discFirst ? disc : tetrahedron;
        recipe.faces.insert(recipe.faces.end(), discFirst ? tetrahedron.begin() : disc.begin(),
                            discFirst ? tetrahedron.end() : disc.end());
        MeshHolder mesh(buildMesh<TypeParam>(recipe));
        MeshCore& core = mesh.core();
        ASSERT_NE(core.extraFanList(0), nullptr);
        ASSERT_TRUE(invariantsHold(core));

        core.collapseHalfEdge(halfEdge(core, 4, 0), 4, 0, false);

        EXPECT_EQ(triangles(core), collapsedFaces(recipe, 4, 0));
        EXPECT_TRUE(core.firstCorner(4).isNone());
        std::uint32_t fans = 0;
        core.forEachFanStart(0, [&](CornerId) { return ++fans, true; });
        EXPECT_EQ(fans, 2u);
        EXPECT_TRUE(invariantsHold(core));
    }
}

// The history's form: compact after every collapse, face and corner channels
// truncated with the slots.
TYPED_TEST(MeshEditTest, CollapseWithCompactKeepsChannelsAttached)
{
    const MeshRecipe recipe = grid(3, 3);
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    // Face channel: a code of the face's vertices; corner channel: the
    // corner's vertex. Both must follow their faces when slots move.
    AttributeHandle faceCode;
    AttributeHandle cornerCode;
    ASSERT_TRUE(core.faceChannels.addIntChannel(faceCode, makeTag("#tF"), 0));
    ASSERT_TRUE(core.cornerChannels.addIntChannel(cornerCode, makeTag("#tC"), 0));
    const auto code = [](Tri t) { return std::int32_t(t[0] * 10000 + t[1] * 100 + t[2]); };
    for (std::uint32_t f = 0; f < core.faceCount; ++f) {
        Tri t;
        ASSERT_TRUE(core.getFaceVertices(f, t[0], t[1], t[2]));
        faceCode.get<std::int32_t>()[f] = code(t);
        for (std::uint32_t k = 0; k < 3; ++k)
            cornerCode.get<std::int32_t>()[3 * f + k] = std::int32_t(t[k]);
    }
    // Interior vertex 5 (i = 1, j = 1) into 6, then 10 into 9.
    core.collapseHalfEdge(halfEdge(core, 5, 6), 5, 6, true);
    core.collapseHalfEdge(halfEdge(core, 10, 9), 10, 9, true);
    ASSERT_TRUE(core.isCompact());
    EXPECT_EQ(core.faceCount, 14u);
    EXPECT_EQ(core.faceChannels.elementCount, 14u);
    EXPECT_EQ(core.cornerChannels.elementCount, 42u);
    EXPECT_TRUE(invariantsHold(core));
    for (std::uint32_t f = 0; f < core.faceCount; ++f) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t now = core.vertex(CornerId::of(f, k));
            const std::int32_t before = cornerCode.get<std::int32_t>()[3 * f + k];
            // a corner moved to the kept vertex keeps its old channel value
            const bool same = std::int32_t(now) == before || (now == 6 && before == 5) || (now == 9 && before == 10);
            EXPECT_TRUE(same) << "face " << f << " corner " << k;
        }
    }
}

// Collapse, then restore by moving the corners back and re-adding the two
// faces: the original triangles and a fully linked closed surface return.
TYPED_TEST(MeshEditTest, CollapseAndRestore)
{
    const MeshRecipe recipe = octahedron();
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    const std::vector<Tri> original = triangles(core);

    // Which corners of vertex 4 survive the collapse (those outside the two
    // faces at edge 4-0): they are the ones to move back.
    std::vector<CornerId> moved;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        Tri t;
        core.getFaceVertices(f, t[0], t[1], t[2]);
        const bool hasZero = std::find(t.begin(), t.end(), 0u) != t.end();
        for (std::uint32_t k = 0; k < 3; ++k)
            if (t[k] == 4 && !hasZero)
                moved.push_back(CornerId::of(f, k));
    }
    ASSERT_EQ(moved.size(), 2u);

    core.collapseHalfEdge(halfEdge(core, 4, 0), 4, 0, false);
    ASSERT_TRUE(invariantsHold(core));
    for (CornerId c : moved)
        moveCorner(core, c, 4);
    std::uint32_t face = kNoIndex;
    ASSERT_TRUE(mesh->addTriangle(0, 2, 4, face));
    ASSERT_TRUE(mesh->addTriangle(3, 0, 4, face));

    EXPECT_TRUE(core.isCompact());  // the freed slots were taken again
    EXPECT_EQ(triangles(core), original);
    EXPECT_EQ(openHalfEdges(core), 0u);
    EXPECT_TRUE(invariantsHold(core));
}

// Several collapses in different regions of a closed torus; the invariants
// hold after each and the triangles follow the substitution rule.
TYPED_TEST(MeshEditTest, RepeatedCollapsesOnClosedTorus)
{
    MeshRecipe recipe = torus(12, 12);
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    std::vector<Tri> expected = canonical(recipe.faces);
    const std::pair<std::uint32_t, std::uint32_t> edges[] = {{13, 14}, {50, 62}, {100, 99}, {77, 64}, {140, 141}};
    for (auto [removed, kept] : edges) {
        SCOPED_TRACE(::testing::Message() << removed << " -> " << kept);
        const CornerId c = halfEdge(core, removed, kept);
        ASSERT_TRUE(c.valid());
        core.collapseHalfEdge(c, removed, kept, false);
        expected = collapsedFaces({recipe.positions, expected}, removed, kept);
        EXPECT_EQ(triangles(core), expected);
        EXPECT_EQ(openHalfEdges(core), 0u);
        ASSERT_TRUE(invariantsHold(core));
    }
    core.compactFacesAndChannels();
    EXPECT_EQ(triangles(core), expected);
    EXPECT_TRUE(invariantsHold(core));
}

// removeFace on an interior face of a closed mesh: its neighbours each get one
// open edge, and each of its vertices an open fan started at the neighbour
// corner that lost its twin.
TYPED_TEST(MeshEditTest, RemoveInteriorFaceOpensThreeFans)
{
    MeshHolder mesh(buildMesh<TypeParam>(octahedron()));
    MeshCore& core = mesh.core();
    const CornerId t0 = core.twin(CornerId::of(0, 0));
    const CornerId t1 = core.twin(CornerId::of(0, 1));
    const CornerId t2 = core.twin(CornerId::of(0, 2));
    core.flags |= MeshCore::DerivedMask;

    core.removeFace(0);

    EXPECT_EQ(core.faceCount, 7u);
    EXPECT_EQ(core.freeFaceHead, 0u);
    EXPECT_EQ(openHalfEdges(core), 3u);
    EXPECT_TRUE(core.isOpen(t0) && core.isOpen(t1) && core.isOpen(t2));
    // face 0 = (0, 2, 4): t0 lies at 2, t1 at 4, t2 at 0
    EXPECT_EQ(core.firstCorner(2), t0);
    EXPECT_EQ(core.firstCorner(4), t1);
    EXPECT_EQ(core.firstCorner(0), t2);
    EXPECT_EQ(core.flags & MeshCore::DerivedMask, 0u);
    EXPECT_TRUE(invariantsHold(core));
}

// A face that touches the rest only at one vertex: its corner's registration
// at that vertex goes, the vertex keeps its other fan; the face's own other
// vertices lose their only registration.
TYPED_TEST(MeshEditTest, RemoveFaceAtBowTieVertex)
{
    MeshHolder mesh(buildMesh<TypeParam>(bowTie()));
    MeshCore& core = mesh.core();
    ASSERT_NE(core.extraFanList(0), nullptr);  // two fans at vertex 0

    core.removeFace(1);

    EXPECT_EQ(core.firstCorner(0), CornerId::of(0, 0));
    EXPECT_EQ(core.extraFanList(0), nullptr);
    EXPECT_TRUE(core.firstCorner(3).isNone());
    EXPECT_TRUE(core.firstCorner(4).isNone());
    EXPECT_TRUE(invariantsHold(core));
}

// Faces removed one by one in a scattered order until none is left: the
// invariants hold after every step, and a vertex whose last face went has no
// registration.
TYPED_TEST(MeshEditTest, RemovingEveryFaceInTurn)
{
    for (const MeshRecipe& recipe : {grid(4, 3), octahedron(), torus(5, 4), bowTie()}) {
        MeshHolder mesh(buildMesh<TypeParam>(recipe));
        MeshCore& core = mesh.core();
        const std::uint32_t n = std::uint32_t(recipe.faces.size());
        std::vector<Tri> left = recipe.faces;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t f = (i * 7 + 3) % n;  // 7 is prime to every n here
            SCOPED_TRACE(::testing::Message() << "removing face " << f);
            ASSERT_TRUE(core.isFaceLive(f));
            core.removeFace(f);
            left.erase(std::find(left.begin(), left.end(), recipe.faces[f]));
            EXPECT_EQ(triangles(core), canonical(left));
            ASSERT_TRUE(invariantsHold(core));
        }
        EXPECT_EQ(core.faceCount, 0u);
        for (std::uint32_t v = 0; v < core.vertexCount; ++v)
            EXPECT_TRUE(core.firstCorner(v).isNone());
    }
}

// A removed face leaves its face set: the count drops, the table is no longer
// sorted and the face's set index is -1.
TYPED_TEST(MeshEditTest, RemoveFaceLeavesItsFaceSet)
{
    MeshHolder mesh(createMesh(precisionOf<TypeParam>));
    const MeshRecipe recipe = grid(2, 1);
    for (const Vec3& p : recipe.positions) {
        std::uint32_t i;
        ASSERT_TRUE(mesh->addVertex(p[0], p[1], p[2], i));
    }
    ASSERT_TRUE(mesh->addFaceSets(2));
    std::uint32_t face;
    for (std::uint32_t f = 0; f < 4; ++f) {
        ASSERT_TRUE(mesh->setCurrentFaceSet(f % 2));
        ASSERT_TRUE(mesh->addTriangle(recipe.faces[f][0], recipe.faces[f][1], recipe.faces[f][2], face));
    }
    mesh->sortFacesByFaceSet();
    ASSERT_TRUE(mesh->faceSetsSorted());
    MeshCore& core = mesh.core();
    const std::uint32_t victim = 3;
    std::uint32_t set = kNoIndex;
    ASSERT_TRUE(mesh->getFaceSet(victim, set));

    core.removeFace(victim);

    EXPECT_FALSE(mesh->faceSetsSorted());
    EXPECT_EQ(core.faceSets->records.items[set].faceCount, 1u);
    EXPECT_EQ(core.faceSets->records.items[1 - set].faceCount, 2u);
    EXPECT_EQ(core.faceSets->setIndices()[victim], -1);
    EXPECT_TRUE(invariantsHold(core));
}

// Compaction after scattered removals moves face slots but keeps every
// triangle (corner ids move, triangles do not), and keeps channel elements
// with their faces.
TYPED_TEST(MeshEditTest, CompactAfterRemovalsKeepsTriangleMultiset)
{
    const MeshRecipe recipe = grid(8, 8);
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    AttributeHandle faceCode;
    AttributeHandle cornerCode;
    ASSERT_TRUE(core.faceChannels.addIntChannel(faceCode, makeTag("#tF"), 0));
    ASSERT_TRUE(core.cornerChannels.addIntChannel(cornerCode, makeTag("#tC"), 0));
    const auto code = [](const Tri& t) { return std::int32_t(t[0] * 10000 + t[1] * 100 + t[2]); };
    for (std::uint32_t f = 0; f < core.faceCount; ++f) {
        const Tri& t = recipe.faces[f];
        faceCode.get<std::int32_t>()[f] = code(t);
        for (std::uint32_t k = 0; k < 3; ++k)
            cornerCode.get<std::int32_t>()[3 * f + k] = std::int32_t(t[k]);
    }
    std::vector<Tri> kept;
    for (std::uint32_t f = 0; f < recipe.faces.size(); ++f) {
        if (f % 3 == 1 || f % 7 == 0)
            core.removeFace(f);
        else
            kept.push_back(recipe.faces[f]);
    }
    ASSERT_TRUE(invariantsHold(core));
    const std::vector<Tri> before = triangles(core);
    EXPECT_EQ(before, canonical(kept));

    core.compactFacesAndChannels();

    EXPECT_TRUE(core.isCompact());
    EXPECT_EQ(core.faceSlotCount, std::uint32_t(kept.size()));
    EXPECT_EQ(core.freeFaceHead, kNoIndex);
    EXPECT_EQ(triangles(core), before);
    EXPECT_TRUE(invariantsHold(core));
    for (std::uint32_t f = 0; f < core.faceCount; ++f) {
        Tri t;
        ASSERT_TRUE(core.getFaceVertices(f, t[0], t[1], t[2]));
        EXPECT_EQ(faceCode.get<std::int32_t>()[f], code(t)) << "face " << f;
        for (std::uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(cornerCode.get<std::int32_t>()[3 * f + k], std::int32_t(t[k]));
    }
}

// Unlinking a face and linking its corners again restores every twin.
TYPED_TEST(MeshEditTest, UnlinkAndRelinkRestoresTwins)
{
    const MeshRecipe recipe = grid(3, 3);
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    std::vector<std::uint32_t> twinsBefore(core.twins.items, core.twins.items + core.twins.count);
    for (std::uint32_t f : {8u, 0u, 17u, 9u}) {
        SCOPED_TRACE(f);
        core.unlinkFace(f);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            EXPECT_TRUE(core.isOpen(c));
            EXPECT_FALSE(core.findRegistration(core.vertex(c), c).found());  // detached, not registered
        }
        EXPECT_TRUE(invariantsHold(core, f));
        for (std::uint32_t k = 0; k < 3; ++k)
            core.linkCornerEdge(CornerId::of(f, k));
        EXPECT_TRUE(invariantsHold(core));
        EXPECT_EQ(std::vector<std::uint32_t>(core.twins.items, core.twins.items + core.twins.count), twinsBefore);
    }
}
