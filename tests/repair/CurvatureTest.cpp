// Curvature estimates on a sphere, a plane and a boundary; flags and the
// logistic choice.
#include "repair/Curvature.h"

#include <cmath>

#include "tests/model/ReductionMeshes.h"
#include "tests/repair/AnalysisTestSupport.h"

namespace {

using namespace repairtest;
using meshtest::buildMesh;

MeshBase* unitSphere()
{
    MeshBase* m = createMesh(Precision::Single);
    MeshCoreF& core = static_cast<Mesh<float>*>(m)->core;
    reduction_test::makeSphere(core, 3);
    // Onto the unit sphere exactly.
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        Float3& p = core.positions.items[v];
        const float r = std::sqrt(p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2]);
        for (float& c : p.v)
            c /= r;
    }
    return m;
}

TEST(Curvature, SphereIsPositiveAndEven)
{
    MeshHolder m(unitSphere());
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    const std::uint32_t index = 0;
    EXPECT_EQ(engine->meanCurvature(index), nullptr);
    EXPECT_FALSE(engine->hasMeanCurvature(index));
    engine->computeMeanCurvature(false);
    engine->computeGaussianCurvature(false);
    const float* H = engine->meanCurvature(index);
    const float* K = engine->gaussianCurvature(index);
    ASSERT_NE(H, nullptr);
    ASSERT_NE(K, nullptr);
    // Over the whole fan area (three times a vertex's share) the unit
    // sphere's K = 1 reads about 1/3, and the mean curvature is positive.
    for (std::uint32_t v = 0; v < m.core().vertexCount; ++v) {
        EXPECT_GT(H[v], 0.1f) << v;
        EXPECT_NEAR(K[v], 1.0f / 3.0f, 0.1f) << v;
    }
}

TEST(Curvature, FlatInteriorIsZeroBoundaryIsHalfWithLogistic)
{
    MeshHolder m(buildMesh<float>(meshtest::grid(4, 4)));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    const std::uint32_t index = 0;
    engine->computeMeanCurvature(true);
    engine->computeGaussianCurvature(false);
    const float* H = engine->meanCurvature(index);
    const float* K = engine->gaussianCurvature(index);
    ASSERT_NE(H, nullptr);
    const std::uint32_t interior = 2 * 5 + 2;  // vertex (2, 2)
    EXPECT_FLOAT_EQ(H[interior], 0.5f);
    EXPECT_NEAR(K[interior], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(H[0], 0.5f);  // a corner: no closed fan
    EXPECT_EQ(K[0], 0.0f);
}

// The fault: a set flag used to hand back values of the other mapping.
TEST(Curvature, OtherLogisticChoiceRecomputes)
{
    MeshHolder m(unitSphere());
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    const std::uint32_t index = 0;
    engine->computeMeanCurvature(false);
    const float raw = engine->meanCurvature(index)[0];
    engine->computeMeanCurvature(true);
    const float mapped = engine->meanCurvature(index)[0];
    EXPECT_NEAR(mapped, 1.0f / (1.0f + std::exp(-10.0f * raw)), 1e-5f);
    engine->computeGaussianCurvature(false);
    const float k = engine->gaussianCurvature(index)[0];
    engine->computeGaussianCurvature(true);
    EXPECT_NEAR(engine->gaussianCurvature(index)[0], 1.0f / (1.0f + std::exp(-100.0f * k)), 1e-5f);
    // The same choice again is skipped (the core pass answers false).
    EXPECT_FALSE(computeMeanCurvature(static_cast<Mesh<float>*>(m.mesh)->core, true));
}

TEST(Curvature, RingValuesAreZerosOnlyAfterTheirPass)
{
    MeshHolder m(buildMesh<double>(meshtest::octahedron()));
    EnginePtr engine = makeEngine(true);
    ASSERT_TRUE(engine->addMesh(m.mesh));
    const std::uint32_t index = 0;
    EXPECT_EQ(engine->vertexRingValues(index), nullptr);
    engine->computeVertexRingValue();
    const float* r = engine->vertexRingValues(index);
    ASSERT_NE(r, nullptr);
    for (std::uint32_t v = 0; v < 6; ++v)
        EXPECT_EQ(r[v], 0.0f);
    // Octahedron apex: four face angles of pi / 3 over four faces of area
    // sqrt(3) / 2 each,
    // and the apex bulges outward: positive mean curvature.
    engine->computeGaussianCurvature(false);
    engine->computeMeanCurvature(false);
    EXPECT_NEAR(engine->gaussianCurvature(index)[4], (6.2831853f - 4.0f * 1.0471976f) / (4.0f * 0.8660254f), 1e-4f);
    EXPECT_GT(engine->meanCurvature(index)[4], 0.0f);
}

}  // namespace
