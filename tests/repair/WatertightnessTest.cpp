// The engine's watertightness test: the open edges of its meshes, before
// preparation, after it and after a hierarchy build.
#include <gtest/gtest.h>

#include "model/EdgeStatistics.h"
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

// A closed cube is watertight, one with a face removed is not: before
// preparation, after it, and after a hierarchy build (which prepares and
// leaves the mesh at full detail with seams cut into open half-edges).
TEST(Watertightness, CubeWithAndWithoutHoleThroughPreparationAndHierarchy)
{
    for (const bool holed : {false, true}) {
        SCOPED_TRACE(holed ? "holed cube" : "closed cube");
        const MeshRecipe recipe = holed ? withoutFace(preparedtest::cube(), 3) : preparedtest::cube();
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

}  // namespace
