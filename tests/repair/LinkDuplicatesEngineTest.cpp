// The engine's command that links coincident vertices as duplicates, called
// through the MeshEngine interface: which meshes it takes, the count it
// returns, the tolerance as a percentage of the model radius, the locks it
// carries to the representatives and the analysis data it leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/MeshEngine.h"
#include "engine/MeshEngineImpl.h"
#include "engine/VertexLocks.h"
#include "model/Tags.h"
#include "repair/JoinableVertices.h"
#include "tests/repair/JoinTestSupport.h"

namespace {

using namespace jointest;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
using EnginePtr = std::unique_ptr<MeshEngine>;

// Two triangles that share an edge geometrically only: vertex 4 copies 0,
// vertex 3 sits `gap` away from 1 along x; 2 and 5 are apart.
MeshRecipe twoTriangles(float gap)
{
    return MeshRecipe{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + gap, 0, 0}, {0, 0, 0}, {0, -1, 0}},
                      {{0, 1, 2}, {3, 4, 5}}};
}

// Per-vertex normals, as a mesh whose normals arrive per vertex has them.
void addVertexNormals(MeshBase* mesh)
{
    const std::vector<float> up = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    ASSERT_TRUE(mesh->setVertexNormals(up.data(), 6, 0));
}

template <typename Real>
EnginePtr engineWith(const MeshHolder& mesh)
{
    EnginePtr engine(createMeshEngine(precisionOf<Real>));
    EXPECT_TRUE(engine != nullptr && engine->addMesh(mesh.mesh));
    engine->updateModelRadius();
    return engine;
}

const std::uint32_t* duplicateRing(const MeshCore& core)
{
    return core.duplicateRing.isBound() ? core.duplicateRing.template get<std::uint32_t>() : nullptr;
}

template <typename Real>
class LinkDuplicatesEngineTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LinkDuplicatesEngineTest, Precisions);

// Equal positions become '#Dup' pairs; nothing else changes shape; the lock
// of the higher member moves to the representative; '#JVD' is gone; a second
// call finds the mesh prepared and links nothing.
TYPED_TEST(LinkDuplicatesEngineTest, LinksCopiesAndCarriesLocks)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(twoTriangles(0)));
    addVertexNormals(mesh.mesh);
    EnginePtr engine = engineWith<R>(mesh);
    VertexLockFacade* locks = engine->vertexLocks(0);
    ASSERT_NE(locks, nullptr);
    ASSERT_TRUE(locks->createVertexLocks());
    locks->lockBytes()[4] = 2;  // linked to 0, its representative
    locks->lockBytes()[5] = 1;  // in no group: stays

    EXPECT_EQ(engine->linkVertexDuplicates(0.0f, false, -1.0f), 4u);
    const MeshCore& core = mesh.core();
    const std::uint32_t* dup = duplicateRing(core);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup[0], 4u);
    EXPECT_EQ(dup[4], 0u);
    EXPECT_EQ(dup[1], 3u);
    EXPECT_EQ(dup[3], 1u);
    EXPECT_EQ(dup[2], kNone);
    EXPECT_EQ(dup[5], kNone);
    EXPECT_EQ(core.vertexCount, 6u);
    EXPECT_EQ(core.faceCount, 2u);
    EXPECT_EQ(usedVertexCount(core), 6u);
    EXPECT_FALSE(core.attributes.contains(tags::JoinedVertexData));
    EXPECT_TRUE(topologyHolds(core));
    const std::uint8_t* lock = locks->lockBytes();
    EXPECT_EQ(lock[0], 2);
    EXPECT_EQ(lock[4], 0);
    EXPECT_EQ(lock[5], 1);

    EXPECT_EQ(engine->linkVertexDuplicates(0.0f, false, -1.0f), 0u);
    EXPECT_EQ(dup[0], 4u);
    engine->clear();
}

// The tolerance in percent of the model radius: a gap just outside it stays
// open, just inside it links.
TYPED_TEST(LinkDuplicatesEngineTest, PercentToleranceScalesWithTheModelRadius)
{
    using R = TypeParam;
    const float gap = 0.01f;
    for (const float factor : {0.5f, 2.0f}) {
        MeshHolder mesh(meshtest::buildMesh<R>(twoTriangles(gap)));
        addVertexNormals(mesh.mesh);
        EnginePtr engine = engineWith<R>(mesh);
        const float radius = static_cast<MeshEngineImpl<R>*>(engine.get())->modelRadius;
        ASSERT_GT(radius, 0.0f);
        const float percent = factor * gap / (0.01f * radius);
        const std::uint32_t expected = factor > 1.0f ? 4u : 2u;
        EXPECT_EQ(engine->linkVertexDuplicates(percent, true, -1.0f), expected) << "factor " << factor;
        const std::uint32_t* dup = duplicateRing(mesh.core());
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(dup[1], factor > 1.0f ? 3u : kNone);
        engine->clear();
    }
}

// Only meshes with per-vertex attributes and no per-corner ones are linked:
// the others get no duplicate rings at all.
TYPED_TEST(LinkDuplicatesEngineTest, MeshesWithoutVertexAttributesAreLeftAlone)
{
    using R = TypeParam;
    MeshHolder bare(meshtest::buildMesh<R>(twoTriangles(0)));
    MeshHolder perCorner(meshtest::buildMesh<R>(twoTriangles(0)));
    addVertexNormals(perCorner.mesh);
    std::uint32_t index = 0;
    ASSERT_TRUE(perCorner->addNormal(0, 0, 1, index));
    ASSERT_TRUE(perCorner->setFaceNormalIndices(0, index, index, index));
    ASSERT_TRUE(perCorner->setFaceNormalIndices(1, index, index, index));
    for (const MeshHolder* m : {&bare, &perCorner}) {
        EnginePtr engine = engineWith<R>(*m);
        EXPECT_EQ(engine->linkVertexDuplicates(0.0f, false, -1.0f), 0u);
        EXPECT_EQ(duplicateRing(m->core()), nullptr);
        EXPECT_FALSE(m->core().vertexChannels.hasChannel(tags::DuplicateRing));
        EXPECT_EQ(m->core().vertexCount, 6u);
        engine->clear();
    }
}

}  // namespace
