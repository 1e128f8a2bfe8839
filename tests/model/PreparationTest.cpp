// Mesh preparation: seams cut, fans split, duplicate rings, seam bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "model/BoundaryFlags.h"
#include "model/DuplicateRings.h"
#include "model/Preparation.h"
#include "model/Validation.h"
#include "tests/model/PreparedMeshSupport.h"

using namespace preparedtest;

namespace {

// The fixture holds no state. It exists so that each TYPED_TEST body below runs once with
// TypeParam as float and once as double, which exercises both mesh precisions with the same
// expectations.
template <typename Real>
class PreparationTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PreparationTest, Precisions);

template <typename Real>
void prepare(MeshBase* mesh, bool uvFoldSeams = true)
{
    // The static_cast is not checked at run time, so the mesh must have been created with the same
    // precision as Real. The tests ensure this by using TypeParam for both building and preparing.
    prepareForEngine(static_cast<Mesh<Real>*>(mesh)->core, uvFoldSeams);
}

// Vertices of every face, in face order.
std::vector<Tri> faceVertices(const MeshCore& core)
{
    // Slots for which getFaceVertices returns false are skipped. An index into the result is
    // therefore a face number only while the mesh has no free slots; after a removed face, later
    // entries move down by one.
    std::vector<Tri> out;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        Tri t{};
        if (core.getFaceVertices(f, t[0], t[1], t[2]))
            out.push_back(t);
    }
    return out;
}

}  // namespace

TYPED_TEST(PreparationTest, FacetedCubeBecomesTwentyFourVerticesInEightRings)
{
    MeshHolder mesh(meshtest::buildMesh<TypeParam>(cube()));
    addSideNormals(mesh.mesh);
    prepare<TypeParam>(mesh.mesh);
    MeshCore& core = mesh.core();

    // Each of the 8 cube corners touches three sides with different normals, so it needs one
    // vertex per side: 8 * 3 = 24. This is an ASSERT because the ring and normal checks below make
    // no sense with another count.
    ASSERT_EQ(core.vertexCount, 24u);
    EXPECT_TRUE(meshtest::invariantsHold(core));
    EXPECT_TRUE(oneFanPerVertex(core));
    EXPECT_EQ(core.normals, nullptr);        // indexed normals dropped
    EXPECT_FALSE(core.edgeFlags.isBound());  // '#B' dropped
    EXPECT_FALSE(core.flags & MeshCore::EdgeFlagsDone);
    ASSERT_TRUE(core.vertexNormals.isBound());

    const auto rings = ringsOf(core);
    EXPECT_EQ(rings.size(), 8u);
    // Eight rings of three account for all 24 vertices, so no vertex is left outside a ring and no
    // ring mixes two cube corners. The position check then confirms that members of a ring really
    // coincide.
    for (const auto& ring : rings) {
        ASSERT_EQ(ring.size(), 3u);
        // Copies share the position of their original.
        const auto& p0 = positionOf<TypeParam>(mesh.mesh, *ring.begin());
        for (std::uint32_t m : ring) {
            const auto& p = positionOf<TypeParam>(mesh.mesh, m);
            EXPECT_EQ(p[0], p0[0]);
            EXPECT_EQ(p[1], p0[1]);
            EXPECT_EQ(p[2], p0[2]);
        }
    }
    const Float3* n = core.vertexNormals.get<Float3>();
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const std::uint8_t byte = seamByte(core, v);
        EXPECT_TRUE(byte & SeamNormal) << "vertex " << v;
        // The cut edges are open in the connectivity, yet they are not a border of the surface,
        // because a copy on the other side continues it. The seam byte has to keep these two cases
        // apart.
        EXPECT_FALSE(byte & SeamOpenBoundary) << "vertex " << v;
        // This tests the first corner in particular, not just some corner of the vertex: the fan
        // of a vertex on a cut must begin at its open edge, so that a walk from there reaches the
        // whole fan.
        EXPECT_TRUE(core.isOpen(core.firstCorner(v))) << "every vertex lies on a cut edge";
        // For a unit normal the absolute components add up to 1 only when it points along an axis.
        // A normal averaged over two sides, about (0.707, 0.707, 0), would give 1.414 and fail.
        EXPECT_NEAR(std::fabs(n[v][0]) + std::fabs(n[v][1]) + std::fabs(n[v][2]), 1.0f, 1e-6f);
    }
    // Every face still has a unit normal matching its side: the copy a face
    // uses carries that side's normal.
    const std::vector<Tri> faces = faceVertices(core);
    for (std::uint32_t f = 0; f < faces.size(); ++f) {
        for (std::uint32_t v : faces[f]) {
            // All corners of a face are compared with its first corner. Exact equality is right
            // here because the values should be carried over from one side normal, not computed
            // again for each corner.
            const Float3& a = n[v];
            const Float3& b = n[faces[f][0]];
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[1], b[1]);
            EXPECT_EQ(a[2], b[2]);
        }
    }
}

TYPED_TEST(PreparationTest, ClosedPlainMeshIsNotSplit)
{
    MeshHolder mesh(meshtest::buildMesh<TypeParam>(cube()));
    prepare<TypeParam>(mesh.mesh);
    const MeshCore& core = mesh.core();
    EXPECT_EQ(core.vertexCount, 8u);
    // The duplicate ring channel is expected even when nothing was split. A vertex without copies
    // holds kNoIndex there rather than a link to itself.
    ASSERT_NE(dupOf(core), nullptr);
    for (std::uint32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(dupOf(core)[v], kNoIndex);
        EXPECT_EQ(seamByte(core, v), 0);
    }
    EXPECT_TRUE(meshtest::invariantsHold(core));
}

TYPED_TEST(PreparationTest, OpenDiscRimIsOpenBoundary)
{
    MeshHolder mesh(meshtest::buildMesh<TypeParam>(disc()));
    prepare<TypeParam>(mesh.mesh);
    const MeshCore& core = mesh.core();
    EXPECT_EQ(core.vertexCount, 7u);
    // Vertex 0 is the hub, enclosed by faces on all sides, so its byte is zero. Vertices 1 to 6
    // form the rim and must carry exactly the open boundary bit, with no seam bit beside it.
    EXPECT_EQ(seamByte(core, 0), 0);
    for (std::uint32_t v = 1; v < 7; ++v)
        EXPECT_EQ(seamByte(core, v), SeamOpenBoundary) << "rim vertex " << v;
}

TYPED_TEST(PreparationTest, UVSeamIsCut)
{
    MeshHolder mesh(meshtest::buildMesh<TypeParam>(square()));
    // The two faces map to different texture charts: the diagonal is a seam.
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0.5f}, {0.9f, 0.9f}, {0.1f, 0.9f}};
    // The returned index is not used: the face calls below rely on the six entries being numbered
    // 0 to 5 in the order they are added.
    for (const auto& t : uv) {
        std::uint32_t index = 0;
        ASSERT_TRUE(mesh->addUV(t[0], t[1], index));
    }
    ASSERT_TRUE(mesh->setFaceUVIndices(0, 0, 1, 2));
    ASSERT_TRUE(mesh->setFaceUVIndices(1, 3, 4, 5));
    prepare<TypeParam>(mesh.mesh);
    const MeshCore& core = mesh.core();

    // Only the ends of the diagonal, vertices 0 and 2, have two different UVs, so each gains one
    // copy: 4 + 2 = 6. Vertices 1 and 3 belong to one face each and stay single.
    ASSERT_EQ(core.vertexCount, 6u);
    EXPECT_TRUE(meshtest::invariantsHold(core));
    EXPECT_EQ(ringOf(core, 0).size(), 2u);
    EXPECT_EQ(ringOf(core, 2).size(), 2u);
    EXPECT_EQ(ringOf(core, 1).size(), 1u);
    // The faces no longer share a vertex; each keeps its own UVs.
    const std::vector<Tri> faces = faceVertices(core);
    const std::set<std::uint32_t> a(faces[0].begin(), faces[0].end()), b(faces[1].begin(), faces[1].end());
    for (std::uint32_t v : a)
        EXPECT_EQ(b.count(v), 0u);
    const Float2* vuv = core.vertexUVs.get<Float2>();
    // Both faces started at vertex 0 before the cut. Face 1 must now read 0.5 from UV entry 3 and
    // face 0 must read 0 from entry 0, which shows that the copy took the UV of its own face.
    EXPECT_EQ(vuv[faces[1][0]][0], 0.5f);
    EXPECT_EQ(vuv[faces[0][0]][0], 0.0f);
    // Each side of the cut diagonal starts a fan of one of its copies, which
    // is classified as a texture seam.
    bool textureSeam = false;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        textureSeam |= (seamByte(core, v) & SeamTexture) != 0;
    EXPECT_TRUE(textureSeam);
    EXPECT_EQ(core.uvs, nullptr);
}

TYPED_TEST(PreparationTest, MaterialBorderIsCut)
{
    MeshRecipe recipe = square();
    // The mesh is assembled by hand because the two faces must go into different face sets. The
    // faces use the recipe's vertex numbers, so the positions have to be added first and in recipe
    // order.
    MeshHolder mesh(createMesh(precisionOf<TypeParam>));
    for (const auto& p : recipe.positions) {
        std::uint32_t index = 0;
        ASSERT_TRUE(mesh->addVertex(p[0], p[1], p[2], index));
    }
    ASSERT_TRUE(mesh->addFaceSets(2));
    for (std::uint32_t f = 0; f < 2; ++f) {
        // The current face set decides where the next triangle goes, so it must be chosen before
        // addTriangle. Face 0 lands in set 0 and face 1 in set 1, making the shared diagonal a
        // border between sets.
        ASSERT_TRUE(mesh->setCurrentFaceSet(f));
        std::uint32_t face = 0;
        ASSERT_TRUE(mesh->addTriangle(recipe.faces[f][0], recipe.faces[f][1], recipe.faces[f][2], face));
    }
    prepare<TypeParam>(mesh.mesh);
    const MeshCore& core = mesh.core();
    // There are no normals or UVs here, so the face set border alone must cause the cut. As with a
    // UV seam, both ends of the diagonal are doubled: 4 + 2 = 6.
    EXPECT_EQ(core.vertexCount, 6u);
    EXPECT_EQ(ringOf(core, 0).size(), 2u);
    EXPECT_EQ(ringOf(core, 2).size(), 2u);
    bool border = false;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        border |= (seamByte(core, v) & SeamFaceSet) != 0;
    EXPECT_TRUE(border);
    EXPECT_TRUE(meshtest::invariantsHold(core));
}

TYPED_TEST(PreparationTest, NonManifoldEdgeAndBowTieSplitIntoSeparateFans)
{
    {
        MeshHolder mesh(meshtest::buildMesh<TypeParam>(nonManifoldEdge()));
        prepare<TypeParam>(mesh.mesh);
        const MeshCore& core = mesh.core();
        // Vertices 0 and 1 carry three separate fans each: two copies each.
        EXPECT_EQ(core.vertexCount, 9u);
        EXPECT_EQ(ringOf(core, 0).size(), 3u);
        EXPECT_EQ(ringOf(core, 1).size(), 3u);
        EXPECT_TRUE(oneFanPerVertex(core));
        EXPECT_TRUE(meshtest::invariantsHold(core));
        // Nine vertices for three triangles leaves exactly one vertex per corner, so inserting a
        // vertex that is already in the set means two faces still share it.
        std::set<std::uint32_t> used;
        for (const Tri& t : faceVertices(core))
            for (std::uint32_t v : t)
                EXPECT_TRUE(used.insert(v).second) << "vertex " << v << " used by two faces";
    }
    {
        MeshHolder mesh(meshtest::buildMesh<TypeParam>(meshtest::bowTie()));
        prepare<TypeParam>(mesh.mesh);
        const MeshCore& core = mesh.core();
        EXPECT_EQ(core.vertexCount, 6u);
        const std::vector<std::uint32_t> ring = ringOf(core, 0);
        ASSERT_EQ(ring.size(), 2u);
        // The copy is appended behind the five original vertices and so gets index 5, while the
        // original keeps index 0.
        EXPECT_EQ(ring[1], 5u);
        EXPECT_TRUE(oneFanPerVertex(core));
        EXPECT_TRUE(meshtest::invariantsHold(core));
        const std::vector<Tri> faces = faceVertices(core);
        // Both triangles had the shared vertex 0 as their first corner. After the split, one of
        // them must refer to the copy instead.
        EXPECT_NE(faces[0][0], faces[1][0]);
    }
}

TYPED_TEST(PreparationTest, MeshWithFreeSlotsIsCompactedAndCut)
{
    MeshHolder mesh(meshtest::buildMesh<TypeParam>(cube()));
    addSideNormals(mesh.mesh);
    mesh.core().removeFace(3);
    // This guards the premise of the test: without a free slot, the compaction step would have
    // nothing to do and the checks below would prove little.
    ASSERT_FALSE(mesh.core().isCompact());
    prepare<TypeParam>(mesh.mesh);
    const MeshCore& core = mesh.core();
    EXPECT_TRUE(core.isCompact());
    EXPECT_EQ(core.faceCount, 11u);
    // The normal seams were flagged and cut: one copy per side a corner
    // touches; vertex 6 lost its +z face, so 24 - 1.
    EXPECT_EQ(core.vertexCount, 23u);
    // The other triangle of the +z side does not touch vertex 6, so no face there needs a +z copy
    // of it. The remaining three corners of that side are still in use and keep their three
    // copies.
    EXPECT_EQ(ringOf(core, 6).size(), 2u);
    EXPECT_TRUE(meshtest::invariantsHold(core));
}

TYPED_TEST(PreparationTest, PreparingTwiceChangesNothing)
{
    MeshHolder mesh(meshtest::buildMesh<TypeParam>(cube()));
    addSideNormals(mesh.mesh);
    prepare<TypeParam>(mesh.mesh);
    const std::vector<Tri> before = faceVertices(mesh.core());
    prepare<TypeParam>(mesh.mesh);
    EXPECT_EQ(mesh.core().vertexCount, 24u);
    // Comparing the complete face lists is stricter than comparing counts: a second run that kept
    // 24 vertices but renumbered them would also fail.
    EXPECT_EQ(faceVertices(mesh.core()), before);
}

TYPED_TEST(PreparationTest, RawConversionWithCutAllGivesEveryCornerAVertex)
{
    MeshHolder mesh(meshtest::buildMesh<TypeParam>(cube()));
    addSideNormals(mesh.mesh);
    MeshCore& core = mesh.core();
    // The smoothing group channel is added only so that there is one to drop; the conversion is
    // expected to leave it unbound.
    ASSERT_TRUE(core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 1));
    EXPECT_TRUE(convertToRawVertexAttribs(static_cast<Mesh<TypeParam>*>(mesh.mesh)->core, true));
    // With every edge cut, no corners are shared: 12 faces * 3 corners = 36 vertices, instead of
    // the 24 that the normal seams alone would give. All 36 half-edges are then without a partner.
    EXPECT_EQ(core.vertexCount, 36u);
    EXPECT_FALSE(core.duplicateRing.isBound());
    EXPECT_FALSE(core.smoothingGroups.isBound());
    EXPECT_EQ(core.normals, nullptr);
    EXPECT_TRUE(core.vertexNormals.isBound());
    EXPECT_EQ(meshtest::openHalfEdges(core), 36u);
}

TEST(DuplicateRings, MergeJoinsRingsOnceAndKeepsSharedRings)
{
    MeshHolder mesh(meshtest::buildMesh<float>(meshtest::grid(3, 3)));
    MeshCore& core = mesh.core();
    // The ring channel must be bound before rings can be merged. The test works on the links
    // alone, so the merged vertices need not share a position.
    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    mergeDupRings(core, 0, 1);
    mergeDupRings(core, 1, 2);  // ring {0, 1, 2}
    mergeDupRings(core, 5, 6);  // ring {5, 6}
    EXPECT_EQ(ringOf(core, 0).size(), 3u);
    // Both arguments may already be in the same ring. The call must then leave it whole, neither
    // splitting it nor listing a member twice.
    mergeDupRings(core, 2, 0);  // already one ring: unchanged
    EXPECT_EQ(ringOf(core, 1).size(), 3u);
    mergeDupRings(core, 6, 1);  // 3 + 2
    // The ring is read from vertex 5, which came from the smaller ring, to show that every member
    // reaches all the others. It is compared as a set because the order within a ring is not part
    // of the expectation.
    const std::vector<std::uint32_t> ring = ringOf(core, 5);
    EXPECT_EQ(std::set<std::uint32_t>(ring.begin(), ring.end()), (std::set<std::uint32_t>{0, 1, 2, 5, 6}));
    EXPECT_TRUE(isCopyOf(core, 6, 0));
    EXPECT_FALSE(isCopyOf(core, 3, 0));
}

TEST(Validation, LargeFacetedGridSplitsLinearly)
{
    // 2 x 200 x 200 faces, every face its own normal: each interior vertex
    // splits into six copies. Asserts the result; a quadratic fan walk would
    // show as a test that takes minutes.
    const std::uint32_t n = 200;
    MeshHolder mesh(meshtest::buildMesh<float>(meshtest::grid(n, n)));
    MeshCore& core = mesh.core();
    const std::uint32_t faces = core.faceCount;
    ASSERT_EQ(faces, 2 * n * n);
    ASSERT_TRUE(core.createNormals(faces));
    for (std::uint32_t f = 0; f < faces; ++f) {
        std::uint32_t index = 0;
        // The vector takes only seven different values, but each face adds its own entry and uses
        // that index at all three corners.
        ASSERT_TRUE(mesh->addNormal(0, float(f % 7) * 0.1f, 1, index));
        ASSERT_TRUE(mesh->setFaceNormalIndices(f, index, index, index));
    }
    prepareForEngine(static_cast<MeshF*>(mesh.mesh)->core, true);
    // There are 2 * 200 * 200 = 80,000 faces, so full separation gives 240,000 vertices. The equal
    // number of open half-edges shows that no two faces are still linked.
    EXPECT_EQ(core.vertexCount, 3 * faces);
    EXPECT_TRUE(oneFanPerVertex(core));
    EXPECT_EQ(meshtest::openHalfEdges(core), 3 * faces);
}

TEST(Validation, UVFoldAcrossAnInteriorEdgeIsCutIntoRingsOfTwo)
{
    // Per-vertex UVs: vertex 3's UV is mirrored onto vertex 1's side of the
    // diagonal 0-2, so the two faces fold over it in texture space.
    MeshHolder mesh(meshtest::buildMesh<float>(square()));
    // The fold shows in the signed UV areas. Face 0-1-2 gives 1 * 1 - 0 * 1 = 1, while face 0-2-3
    // gives 1 * 0.2 - 1 * 0.9 = -0.7. Opposite signs mean that one face is flipped onto the other.
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0.9f, 0.2f};
    ASSERT_TRUE(mesh->setVertexUVs(uv, 4, 8));
    MeshCore& core = mesh.core();
    // validateVertexUVs is called directly here, without prepareForEngine, so the test binds the
    // channel that records the copies itself.
    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    validateVertexUVs(static_cast<MeshF*>(mesh.mesh)->core);
    ASSERT_EQ(core.vertexCount, 6u);
    EXPECT_EQ(ringOf(core, 0).size(), 2u);
    EXPECT_EQ(ringOf(core, 2).size(), 2u);
    EXPECT_TRUE(meshtest::invariantsHold(core));
    // The copies keep their source's texture coordinates.
    const Float2* t = core.vertexUVs.get<Float2>();
    EXPECT_EQ(t[ringOf(core, 2)[1]][0], 1.0f);
    EXPECT_EQ(t[ringOf(core, 2)[1]][1], 1.0f);

    // An unfolded layout is left alone.
    MeshHolder flat(meshtest::buildMesh<float>(square()));
    // With vertex 3 at (0, 1) both faces have a signed UV area of 1, so there is no fold and the
    // mesh keeps its four vertices.
    const float good[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    ASSERT_TRUE(flat->setVertexUVs(good, 4, 8));
    validateVertexUVs(static_cast<MeshF*>(flat.mesh)->core);
    EXPECT_EQ(flat.core().vertexCount, 4u);
}

TEST(Validation, TwoTetrahedraSharingAVertexSplitIntoARingOfTwo)
{
    MeshRecipe s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    // The first four faces form one tetrahedron and the last four the other, with only vertex 0 in
    // common. Within each, every edge is used once in each direction, so both surfaces are closed.
    s.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 4, 5}, {0, 6, 4}, {0, 5, 6}, {4, 6, 5}};
    MeshHolder mesh(meshtest::buildMesh<double>(s));
    MeshCore& core = mesh.core();
    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    validateVertexTopology(static_cast<MeshD*>(mesh.mesh)->core, false, false);
    EXPECT_EQ(core.vertexCount, 8u);
    EXPECT_EQ(ringOf(core, 0).size(), 2u);
    EXPECT_TRUE(oneFanPerVertex(core));
    EXPECT_TRUE(meshtest::invariantsHold(core));
    // The two fans at vertex 0 are closed loops with no open edge at which to start or stop. They
    // must be separated without cutting any edge.
    EXPECT_EQ(meshtest::openHalfEdges(core), 0u);  // both fans stay closed
    // The copy is appended after the original vertices 0 to 6, so it has index 7. It must sit at
    // the origin like vertex 0.
    const auto& p = positionOf<double>(mesh.mesh, 7);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_EQ(p[2], 0.0);
}

TEST(Validation, SplitVertexFansOfOneVertex)
{
    MeshHolder mesh(meshtest::buildMesh<float>(meshtest::bowTie()));
    MeshCore& core = mesh.core();
    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    MeshCoreF& c = static_cast<MeshF*>(mesh.mesh)->core;
    // The return value tells whether a split took place. Vertex 1 has a single fan and gives
    // false. Vertex 0 has two and gives true once; the repeated call finds one fan left and gives
    // false.
    EXPECT_FALSE(splitVertexFans(c, 1, false));
    EXPECT_TRUE(splitVertexFans(c, 0, false));
    EXPECT_FALSE(splitVertexFans(c, 0, false));
    EXPECT_EQ(core.vertexCount, 6u);
    EXPECT_EQ(ringOf(core, 0).size(), 2u);
    EXPECT_TRUE(oneFanPerVertex(core));
    EXPECT_TRUE(meshtest::invariantsHold(core));
}

TEST(Validation, ACutThatSeparatesNothingIsLinkedAgain)
{
    // One flagged edge in a closed cube: both ends keep a single fan, so the
    // slit would only leave two open half-edges between the same vertices.
    MeshHolder mesh(meshtest::buildMesh<float>(cube()));
    MeshCore& core = mesh.core();
    // The flags must be computed before the test writes to them, because this call provides the
    // array that is then changed by hand.
    ASSERT_TRUE(recomputeEdgeFlags(core, true));
    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    const CornerId c = meshtest::halfEdge(core, 0, 3);
    ASSERT_TRUE(c.valid());
    // One cut turns the closed fan around a vertex into an open one, but it is still a single fan.
    // Vertices 0 and 3 therefore need no copy, and the edge is expected to be linked again.
    core.edgeFlags.get<std::uint8_t>()[c.packed()] = EdgeNormalSeam;
    validateVertexTopology(static_cast<MeshF*>(mesh.mesh)->core, false, false);
    EXPECT_EQ(core.vertexCount, 8u);
    EXPECT_EQ(meshtest::openHalfEdges(core), 0u);
    EXPECT_TRUE(meshtest::invariantsHold(core));

    // Two flagged edges meeting at vertex 0 split it; the far ends stay.
    MeshHolder two(meshtest::buildMesh<float>(cube()));
    MeshCore& t = two.core();
    ASSERT_TRUE(recomputeEdgeFlags(t, true));
    ASSERT_TRUE(t.vertexChannels.addIndexChannel(t.duplicateRing, tags::DuplicateRing));
    // Only the half-edge starting at vertex 0 is flagged on each edge; that one flag must be
    // enough to cut the edge for the faces on both sides.
    for (std::uint32_t w : {3u, 6u})
        t.edgeFlags.get<std::uint8_t>()[meshtest::halfEdge(t, 0, w).packed()] = EdgeNormalSeam;
    validateVertexTopology(static_cast<MeshF*>(two.mesh)->core, false, false);
    // Two cuts divide the fan of vertex 0 into two parts, so it gains one copy: 8 + 1 = 9.
    // Vertices 3 and 6 each meet only one cut and keep a single fan.
    EXPECT_EQ(t.vertexCount, 9u);
    EXPECT_EQ(ringOf(t, 0).size(), 2u);
    // Both edges now separate different vertices at one end, so they stay open: 2 edges * 2 sides
    // = 4 half-edges.
    EXPECT_EQ(meshtest::openHalfEdges(t), 4u);
    EXPECT_TRUE(meshtest::invariantsHold(t));
}
