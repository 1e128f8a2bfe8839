// Boundary flags '#B', the UV fold test and edge class lists.
#include <gtest/gtest.h>

#include <cmath>

#include "model/BoundaryFlags.h"
#include "model/Preparation.h"
#include "model/UVFold.h"
#include "tests/model/PreparedMeshSupport.h"

using namespace preparedtest;

namespace {

std::vector<std::uint8_t> flagsOf(const MeshCore& core)
{
    // The byte at position p belongs to the corner with packed index p. The result is a copy, so a
    // later recompute does not change it.
    const std::uint8_t* b = core.edgeFlags.get<std::uint8_t>();
    return std::vector<std::uint8_t>(b, b + core.cornerSlotCount());
}

// The byte of the half-edge v -> w.
std::uint8_t flagOf(const MeshCore& core, std::uint32_t v, std::uint32_t w)
{
    // A missing half-edge is reported and gives 0xFF, so the flag array is never read with an
    // invalid index. EXPECT is used because ASSERT needs a function that returns void.
    const CornerId c = meshtest::halfEdge(core, v, w);
    EXPECT_TRUE(c.valid()) << v << " -> " << w;
    return c.valid() ? core.edgeFlags.get<std::uint8_t>()[c.packed()] : 0xFF;
}

// Two faces on the square's diagonal with the given '#SG' bits.
std::uint8_t smoothingFlag(std::uint32_t a, std::uint32_t b)
{
    MeshHolder mesh(meshtest::buildMesh<float>(square()));
    MeshCore& core = mesh.core();
    // The channel is bound to the core's own handle, where the pass can find it. The group bits
    // have to be in place before the flags are recomputed.
    EXPECT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0));
    core.smoothingGroups.get<std::uint32_t>()[0] = a;
    core.smoothingGroups.get<std::uint32_t>()[1] = b;
    EXPECT_TRUE(recomputeEdgeFlags(core, true));
    const std::uint8_t forward = flagOf(core, 0, 2);
    // Each direction of an edge has its own byte; the smoothing result does not depend on the
    // side, so both must agree.
    EXPECT_EQ(forward, flagOf(core, 2, 0));
    return forward;
}

}  // namespace

TEST(BoundaryFlags, ClosedCubeHasNoFlagsAndSingleTriangleIsAllOpen)
{
    MeshHolder cubeMesh(meshtest::buildMesh<float>(cube()));
    ASSERT_TRUE(recomputeEdgeFlags(cubeMesh.core(), true));
    for (std::uint8_t b : flagsOf(cubeMesh.core()))
        EXPECT_EQ(b, 0);
    EXPECT_TRUE(cubeMesh.core().flags & MeshCore::EdgeFlagsDone);
    // Even with the six low bits let through by the mask, a mesh without flags yields no entries.
    EXPECT_EQ(buildEdgeClassLists(cubeMesh->edgeClasses, cubeMesh.core(), 0x3F), 0u);

    MeshHolder tri(meshtest::buildMesh<float>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}));
    ASSERT_TRUE(recomputeEdgeFlags(tri.core(), true));
    EXPECT_EQ(flagsOf(tri.core()), (std::vector<std::uint8_t>{1, 1, 1}));
    // The mask 1 selects the open-edge bit, and the return value is the total number of entries.
    ASSERT_EQ(buildEdgeClassLists(tri->edgeClasses, tri.core(), 1), 3u);
    const EdgeClassLists& lists = *tri->edgeClasses;
    EXPECT_EQ(lists.counts[EdgeClassSurfaceBoundary], 3u);
    EXPECT_EQ(lists.offsets[EdgeClassSurfaceBoundary], 0u);
    // In corner order: 0 -> 1, 1 -> 2, 2 -> 0.
    EXPECT_EQ(lists.entries.items[0], EdgeClassLists::makeEntry(0, 1));
    EXPECT_EQ(lists.entries.items[1], EdgeClassLists::makeEntry(1, 2));
    EXPECT_EQ(lists.entries.items[2], EdgeClassLists::makeEntry(2, 0));
}

TEST(BoundaryFlags, FaceSetBorderAndPerSetBuckets)
{
    MeshRecipe recipe = square();
    // The mesh is built step by step because the face sets have to exist before the faces: a new
    // face joins the set that is current when it is added.
    MeshHolder mesh(createMesh(Precision::Single));
    for (const auto& p : recipe.positions) {
        std::uint32_t index = 0;
        ASSERT_TRUE(mesh->addVertex(p[0], p[1], p[2], index));
    }
    ASSERT_TRUE(mesh->addFaceSets(2));
    for (std::uint32_t f = 0; f < 2; ++f) {
        std::uint32_t face = 0;
        ASSERT_TRUE(mesh->setCurrentFaceSet(f));
        ASSERT_TRUE(mesh->addTriangle(recipe.faces[f][0], recipe.faces[f][1], recipe.faces[f][2], face));
    }
    // The faces are already in set order, but adding a face clears the sorted mark, and the sort
    // sets it again and records where each set starts.
    mesh->sortFacesByFaceSet();
    MeshCore& core = mesh.core();
    ASSERT_TRUE(recomputeEdgeFlags(core, true));
    // The diagonal separates set 0 from set 1, so both of its directions carry 8; the outer edges
    // have no neighbour and carry 1.
    EXPECT_EQ(flagOf(core, 0, 2), 8);
    EXPECT_EQ(flagOf(core, 2, 0), 8);
    EXPECT_EQ(flagOf(core, 0, 1), 1);
    EXPECT_EQ(flagOf(core, 3, 0), 1);

    // One diagonal gives two entries, one from the face on each side.
    ASSERT_EQ(buildEdgeClassLists(mesh->edgeClasses, core, 8), 2u);
    const EdgeClassLists& lists = *mesh->edgeClasses;
    ASSERT_EQ(lists.faceSetBuckets.count, 2u);
    // Entries are grouped by set: set 0 has one at offset 0 and set 1 has one at offset 1, so each
    // offset equals s.
    for (std::uint32_t s = 0; s < 2; ++s) {
        const EdgeClassFaceSetBuckets& b = lists.faceSetBuckets.items[s];
        EXPECT_EQ(b.counts[EdgeClassMaterialBoundary], 1u);
        EXPECT_EQ(b.offsets[EdgeClassMaterialBoundary], s);
    }
    // With per-set buckets in use the mesh-wide counts stay zero, so a reader has to take the
    // counts from the buckets.
    for (std::uint32_t k = 0; k < kEdgeClassCount; ++k)
        EXPECT_EQ(lists.counts[k], 0u);
    // The two entries run in opposite directions.
    const std::uint64_t e0 = lists.entries.items[0], e1 = lists.entries.items[1];
    EXPECT_EQ(EdgeClassLists::entryStart(e0), EdgeClassLists::entryEnd(e1));
    EXPECT_EQ(EdgeClassLists::entryEnd(e0), EdgeClassLists::entryStart(e1));
    // A mask of 0 empties the lists. The reference taken above is read again afterwards, so this
    // relies on a rebuild refilling the same object.
    EXPECT_EQ(buildEdgeClassLists(mesh->edgeClasses, core, 0), 0u);
    EXPECT_EQ(lists.entries.count, 0u);
}

TEST(BoundaryFlags, SmoothingGroupCases)
{
    // 3 and 1 share bit 0 but differ, which makes a border. 2 and 1 share no bit, which is the
    // stronger case below.
    EXPECT_EQ(smoothingFlag(3, 1), EdgeSmoothingBorder);
    EXPECT_EQ(smoothingFlag(2, 1), EdgeNoCommonSmoothing);
    // Two zeros have no common bit either, yet give no flag: equal values are never a boundary,
    // whatever their bits. 0 against 4 differs and shares nothing, so it is flagged.
    EXPECT_EQ(smoothingFlag(0, 0), 0);
    EXPECT_EQ(smoothingFlag(0, 4), EdgeNoCommonSmoothing);
    EXPECT_EQ(smoothingFlag(5, 5), 0);
}

TEST(BoundaryFlags, NormalIndexMinusOneIsASeamOnlyAgainstAnIndex)
{
    struct Case {
        std::int32_t a, b;  // normal index of face 0 and face 1 at every corner
        std::uint8_t expected;
    };
    for (const Case& t : {Case{-1, 0, EdgeNormalSeam}, Case{-1, -1, 0}, Case{0, 0, 0}, Case{0, 1, EdgeNormalSeam}}) {
        MeshHolder mesh(meshtest::buildMesh<float>(square()));
        MeshCore& core = mesh.core();
        std::uint32_t index = 0;
        // Two equal normals are added on purpose. The 0 / 1 case still expects a seam, so the
        // comparison is by index and not by direction.
        ASSERT_TRUE(mesh->addNormal(0, 0, 1, index));
        ASSERT_TRUE(mesh->addNormal(0, 0, 1, index));
        // The pointer is taken after the normals have been added, when their index channel exists.
        // Entries 0 to 2 belong to face 0 and 3 to 5 to face 1.
        std::int32_t* ni = core.normals->index.get<std::int32_t>();
        for (std::uint32_t k = 0; k < 3; ++k) {
            ni[k] = t.a;
            ni[3 + k] = t.b;
        }
        ASSERT_TRUE(recomputeEdgeFlags(core, true));
        EXPECT_EQ(flagOf(core, 0, 2), t.expected) << t.a << " / " << t.b;
    }
}

TEST(BoundaryFlags, UVFoldNeedsTheFoldTestAndIgnoresSlivers)
{
    // Same UV indices on both sides; the second face's third UV is mirrored
    // onto the first face's side of the diagonal.
    auto build = [](float sliverY) {
        // The diagonal runs from UV (0, 0) to (1, 1). Face 0 has its third UV at (1, 0), below
        // that line, and (0.9, 0.2) puts that of face 1 below it too, so the two triangles overlap
        // in UV space.
        MeshBase* mesh = meshtest::buildMesh<float>(square());
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0.9f, sliverY}};
        std::uint32_t index = 0;
        for (const auto& t : uv)
            EXPECT_TRUE(mesh->addUV(t[0], t[1], index));
        EXPECT_TRUE(mesh->setFaceUVIndices(0, 0, 1, 2));
        EXPECT_TRUE(mesh->setFaceUVIndices(1, 0, 2, 3));
        return mesh;
    };
    {
        MeshHolder mesh(build(0.2f));
        ASSERT_TRUE(recomputeEdgeFlags(mesh.core(), true));
        EXPECT_EQ(flagOf(mesh.core(), 0, 2), EdgeTextureSeam);
        // Without the fold test the shared indices 0 and 2 match and nothing is flagged. The seam
        // found by the run before has to vanish, so bytes are rebuilt and not merely added to.
        ASSERT_TRUE(recomputeEdgeFlags(mesh.core(), false));
        EXPECT_EQ(flagOf(mesh.core(), 0, 2), 0);
    }
    {
        // The point is still on the folded side, but the triangle's UV area is only about 0.0005,
        // too thin to be judged.
        MeshHolder mesh(build(0.899f));  // (0.9, 0.899) lies almost on the diagonal
        ASSERT_TRUE(recomputeEdgeFlags(mesh.core(), true));
        EXPECT_EQ(flagOf(mesh.core(), 0, 2), 0);
    }
    {
        // A UV index of -1 at one corner suppresses the set's test.
        MeshHolder mesh(build(0.2f));
        // Entry 5 is the third corner of face 1, opposite the diagonal. The diagonal's own two
        // corners keep their indices, yet the fold test needs all three.
        mesh.core().uvs->index.get<std::int32_t>()[5] = -1;
        ASSERT_TRUE(recomputeEdgeFlags(mesh.core(), true));
        EXPECT_EQ(flagOf(mesh.core(), 0, 2), 0);
    }
}

TEST(UVFold, AgreementTable)
{
    // p and q are the shared edge. Relative to it the cross products are -1 for below, +1 for
    // above and -0.7 for alsoBelow; opposite signs mean the triangles lie on different sides and
    // agree.
    const float p[2] = {0, 0}, q[2] = {1, 1};
    const float below[2] = {1, 0}, above[2] = {0, 1}, alsoBelow[2] = {0.9f, 0.2f};
    const float zero[2] = {0, 0};
    EXPECT_TRUE(uvTrianglesAgree(p, q, below, above));       // unfolded
    EXPECT_FALSE(uvTrianglesAgree(p, q, below, alsoBelow));  // folded
    // A degenerate layout (all UVs equal, as for a mesh whose texture
    // coordinates are all zero) is a sliver, never a fold.
    EXPECT_TRUE(uvTrianglesAgree(zero, zero, zero, zero));
}

TEST(BoundaryFlags, EdgeClassOfMaskedByte)
{
    MeshHolder mesh(meshtest::buildMesh<float>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}));
    MeshCore& core = mesh.core();
    ASSERT_TRUE(recomputeEdgeFlags(core, true));
    // The bytes are overwritten by hand after the analysis, which works because the list builder
    // reads the stored bytes and does not recompute them.
    std::uint8_t* b = core.edgeFlags.get<std::uint8_t>();
    b[0] = 26;  // 2 + 8 + 16
    b[1] = 0;
    b[2] = 0;
    // Three bits are set but only one entry results: a half-edge is filed under a single class,
    // and 8 takes precedence over 2 and 16.
    ASSERT_EQ(buildEdgeClassLists(mesh->edgeClasses, core, 0x3F), 1u);
    EXPECT_EQ(mesh->edgeClasses->counts[EdgeClassMaterialBoundary], 1u);
    // 0x12 is 2 + 16, so 26 is reduced to 18 before the class is chosen. With 8 masked out, 16
    // decides.
    ASSERT_EQ(buildEdgeClassLists(mesh->edgeClasses, core, 0x12), 1u);
    EXPECT_EQ(mesh->edgeClasses->counts[EdgeClassSmoothingBoundary], 1u);
    EXPECT_EQ(mesh->edgeClasses->counts[EdgeClassMaterialBoundary], 0u);
}

TEST(BoundaryFlags, PreparedMeshFlagsOnlyOpenEdgesFromSeamBytes)
{
    MeshHolder mesh(meshtest::buildMesh<float>(cube()));
    addSideNormals(mesh.mesh);
    // The cast is valid only because the mesh was built with float above. The side normals have to
    // be added first, as preparation works from them.
    prepareForEngine(static_cast<MeshF*>(mesh.mesh)->core, true);
    MeshCore& core = mesh.core();
    ASSERT_TRUE(recomputeEdgeFlags(core, true));
    const std::uint8_t* b = core.edgeFlags.get<std::uint8_t>();
    for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p) {
        const CornerId c = CornerId::fromPacked(p);
        // An open corner takes the seam byte of its vertex, or 1 if that byte is zero. A corner
        // with a neighbour must stay at 0.
        if (core.isOpen(c))
            EXPECT_EQ(b[p], seamByte(core, core.vertex(c)) ? seamByte(core, core.vertex(c)) : 1);
        else
            EXPECT_EQ(b[p], 0);
    }
}

TEST(BoundaryFlags, MeshWithFreeSlotIsNotAnalyzed)
{
    MeshHolder mesh(meshtest::buildMesh<float>(cube()));
    // Removing a face leaves a free slot. The pass then returns false and leaves the done bit
    // clear, so callers have to check the result before using the flags.
    mesh.core().removeFace(0);
    EXPECT_FALSE(recomputeEdgeFlags(mesh.core(), true));
    EXPECT_FALSE(mesh.core().flags & MeshCore::EdgeFlagsDone);
}

TEST(BoundaryFlags, MeshInterfaceRunsThePasses)
{
    // This mesh uses double, unlike the other tests here, so the passes also run on the second
    // precision.
    MeshHolder mesh(meshtest::buildMesh<double>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}));
    ASSERT_TRUE(mesh->analyzeEdges(true));
    std::uint8_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(mesh->getFaceEdgeFlags(0, a, b, c));
    // Each of the three edges is open and carries 1, so the sum is 3.
    EXPECT_EQ(a + b + c, 3);
    EXPECT_EQ(mesh->buildEdgeClassLists(1), 3u);
    EXPECT_EQ(mesh->edgeClassTotal(EdgeClassSurfaceBoundary), 3u);
}
