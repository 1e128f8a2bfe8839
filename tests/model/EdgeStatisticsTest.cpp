// Edge statistics and the classes of open edges, counted on one mesh core.
// The engine's watertightness test over its meshes is tested with the
// repair commands (tests/repair/WatertightnessTest.cpp).
#include "model/EdgeStatistics.h"

#include <gtest/gtest.h>

#include "model/BoundaryFlags.h"
#include "tests/model/MeshTestSupport.h"
#include "tests/model/PreparedMeshSupport.h"

namespace {

using meshtest::buildMesh;
using meshtest::MeshHolder;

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
    MeshHolder m(buildMesh<float>(preparedtest::square()));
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
    MeshHolder m(
        buildMesh<float>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}}));
    const EdgeStatistics s = examineCoreEdges(m.core());
    EXPECT_EQ(s.edges, 6u);
    EXPECT_EQ(s.openEdges, 0u);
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
