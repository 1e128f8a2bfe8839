// Normals kept by the simplification hierarchy: after a move, the face
// and vertex normals it refreshes (in full or around the move's seeds) are
// those a fresh computation gives.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/Normals.h"
#include "tests/engine/HierarchyTestSupport.h"

using meshtest::MeshHolder;

TEST(Normals, HierarchyMoveWithManySeedsRecomputesFacesAndRefreshesVerticesInPart)
{
    // A move that removes 3 % of the faces of a prepared mesh leaves
    // more seeds than the partial face refresh pays for: the face normals
    // are all recomputed (same values for the faces it did not touch), and
    // the vertex normals are still refreshed only around the seeds. A step
    // of a few faces takes the partial face refresh. Either way the result
    // is what a fresh computation gives.
    MeshHolder s(hierarchytest::sphereMesh(4));
    hierarchytest::addTwoCharts(s.mesh);
    hierarchytest::EnginePtr engine = hierarchytest::makeEngine();
    ASSERT_TRUE(engine->addMesh(s.mesh));
    engine->convertToVertexAttribs();
    engine->simplify();
    ModelHierarchy<float>& h = hierarchytest::hierarchyOf(*engine);
    MeshCoreF& core = hierarchytest::coreOf(s);
    engine->computeFaceNormals();
    engine->computeNormals(true);
    h.setAutoUpdateNormals(true);
    h.simplifyStep();  // the normals become the hierarchy's own
    h.refineStep();
    for (const std::uint32_t percent : {97u, 94u}) {
        const std::uint32_t faceBefore = h.partialFaceRefreshes, vertexBefore = h.partialVertexRefreshes;
        h.goToFaceCount(h.fullFaceCount() * percent / 100);
        EXPECT_EQ(h.partialFaceRefreshes, faceBefore) << percent;
        EXPECT_EQ(h.partialVertexRefreshes, vertexBefore + 1) << percent;
    }
    const std::uint32_t faceBefore = h.partialFaceRefreshes;
    h.simplifyStep();
    EXPECT_EQ(h.partialFaceRefreshes, faceBefore + 1);
    h.goToFaceCount(h.fullFaceCount() * 98 / 100);
    const hierarchytest::NormalSnapshot moved = hierarchytest::snapshot(core);
    normals::computeFaceNormals(core);
    normals::recomputeNormals(core, true);
    const hierarchytest::NormalSnapshot fresh = hierarchytest::snapshot(core);
    EXPECT_TRUE(hierarchytest::sameNormals(moved.face, fresh.face));
    EXPECT_TRUE(hierarchytest::sameNormals(moved.vertex, fresh.vertex));
}

// Moves with automatic normals on the grid whose vertices sit on seven
// positions: gathering the copies of each vertex asked, for every copy in
// rings of hundreds, which copy mirrors its seam edges, by walking the
// rings; a move of this 18,000-face grid took 27 seconds. The refreshed
// normals are those a fresh computation gives.
TEST(Normals, MovesOnAGridOnSevenPositionsRefreshNormalsInTime)
{
    MeshHolder s(meshtest::buildMesh<float>(meshtest::gridOnSevenPositions(100)));
    hierarchytest::EnginePtr engine = hierarchytest::makeEngine();
    ASSERT_TRUE(engine->addMesh(s.mesh));
    engine->convertToVertexAttribs();
    engine->simplify();
    ModelHierarchy<float>& h = hierarchytest::hierarchyOf(*engine);
    ASSERT_GT(h.stepCount(), 100u);
    MeshCoreF& core = hierarchytest::coreOf(s);
    engine->computeNormals(false);
    h.setAutoUpdateNormals(true);
    for (const std::uint32_t step : {h.stepCount() / 2, h.stepCount(), 0u}) {
        h.goToStep(step);
        const hierarchytest::NormalSnapshot moved = hierarchytest::snapshot(core);
        normals::recomputeNormals(core, true);
        const hierarchytest::NormalSnapshot fresh = hierarchytest::snapshot(core);
        EXPECT_TRUE(hierarchytest::sameNormals(moved.vertex, fresh.vertex)) << "step " << step;
        EXPECT_FALSE(moved.vertex.empty());
    }
}
