// Edge statistics and the watertightness test.
#include "model/EdgeStatistics.h"

#include "model/BoundaryFlags.h"
#include "tests/repair/AnalysisTestSupport.h"

namespace {

using namespace repairtest;
using meshtest::buildMesh;

struct Watertightness {
    std::uint32_t boundaries = 0;
    std::uint32_t intersections = 0;
};

Watertightness watertightness(MeshEngine& engine)
{
    const OpenEdgeClasses open = engine.analyzeWatertightness();
    return {open.surfaceBoundaries, open.surfaceIntersections};
}

TEST(EdgeStatistics, SingleTriangleWithoutFlagChannelCountsOpenEdges)
{
    MeshHolder m(buildMesh<float>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}));
    ASSERT_FALSE(m.core().edgeFlags.isBound());
    const EdgeStatistics s = examineCoreEdges(m.core());
    EXPECT_EQ(s.edges, 3u);
    EXPECT_EQ(s.openEdges, 3u);
    EXPECT_EQ(s.normalSeams + s.textureSeams + s.smoothingBoundaries, 0u);

    // Through the mesh interface.
    const EdgeStatistics viaMesh = m->examineMeshEdges();
    EXPECT_EQ(viaMesh.edges, 3u);
    EXPECT_EQ(viaMesh.openEdges, 3u);
}

//   3 ---- 2
//   |    / |   faces (0, 1, 2) and (0, 2, 3) with different normal indices:
//   |  /   |   the diagonal 0-2 is a normal seam
//   0 ---- 1
TEST(EdgeStatistics, CountsFlaggedEdgesOnce)
{
    MeshHolder m(buildMesh<float>(enginetest::square()));
    ASSERT_TRUE(m->createNormals(2));
    std::uint32_t i0 = 0, i1 = 0;
    ASSERT_TRUE(m->addNormal(0, 0, 1, i0));
    ASSERT_TRUE(m->addNormal(0, 1, 0, i1));
    ASSERT_TRUE(m->setFaceNormalIndices(0, i0, i0, i0));
    ASSERT_TRUE(m->setFaceNormalIndices(1, i1, i1, i1));
    ASSERT_TRUE(m->analyzeEdges(false));
    const EdgeStatistics s = examineCoreEdges(m.core());
    EXPECT_EQ(s.edges, 5u);
    EXPECT_EQ(s.normalSeams, 1u);
    EXPECT_EQ(s.openEdges, 4u);
}

TEST(EdgeStatistics, ClosedTetrahedronHasOnlyEdges)
{
    MeshHolder m(buildMesh<float>(
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}}));
    const EdgeStatistics s = examineCoreEdges(m.core());
    EXPECT_EQ(s.edges, 6u);
    EXPECT_EQ(s.openEdges, 0u);
}

// A closed cube is watertight, one with a face removed is not: before
// preparation, after it, and after a hierarchy build (which prepares and
// leaves the mesh at full detail with seams cut into open half-edges).
TEST(Watertightness, CubeWithAndWithoutHoleThroughPreparationAndHierarchy)
{
    for (const bool holed : {false, true}) {
        SCOPED_TRACE(holed ? "holed cube" : "closed cube");
        const MeshRecipe recipe = holed ? withoutFace(enginetest::cube(), 3) : enginetest::cube();
        MeshHolder m(buildMesh<float>(recipe));
        // One normal per side: seams along every cube edge once prepared.
        ASSERT_TRUE(m->createNormals(6));
        const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        for (std::uint32_t i = 0; i < 6; ++i) {
            std::uint32_t index = 0;
            ASSERT_TRUE(m->addNormal(n[i][0], n[i][1], n[i][2], index));
        }
        for (std::uint32_t f = 0; f < m.core().faceCount; ++f) {
            const std::uint32_t side = (holed && f >= 3 ? f + 1 : f) / 2;
            ASSERT_TRUE(m->setFaceNormalIndices(f, side, side, side));
        }
        EnginePtr engine = makeEngine();
        ASSERT_TRUE(engine->addMesh(m.mesh));
        const std::uint32_t expected = holed ? 3u : 0u;

        Watertightness w = watertightness(*engine);
        EXPECT_EQ(w.boundaries, expected);
        EXPECT_EQ(w.intersections, 0u);

        engine->convertToVertexAttribs();
        ASSERT_TRUE(m.core().duplicateRing.isBound());
        w = watertightness(*engine);
        EXPECT_EQ(w.boundaries, expected) << "prepared";
        EXPECT_EQ(w.intersections, 0u);

        engine->simplify();
        ASSERT_NE(engine->hierarchy(), nullptr);
        w = watertightness(*engine);
        EXPECT_EQ(w.boundaries, expected) << "after the hierarchy build";
        EXPECT_EQ(w.intersections, 0u);
    }
}

TEST(Watertightness, EdgeTraversedTwiceOneWayIsOneIntersection)
{
    // Faces (0, 1, 2) and (0, 1, 3) both run 0 -> 1: the table cannot link
    // them, and the edge is one surface intersection, not two boundaries.
    MeshHolder m(buildMesh<float>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 1, 3}}}));
    const OpenEdgeClasses open = classifyOpenEdges(m.core(), nullptr);
    EXPECT_EQ(open.surfaceIntersections, 1u);
    EXPECT_EQ(open.surfaceBoundaries, 4u);  // the four outer edges
}

}  // namespace
