// The per-vertex import row ('#VIx') that the exchange gives every vertex of
// a skinned mesh: the passes that split, weld or link vertices keep it, so
// each used vertex still names an imported vertex at its own position.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/Preparation.h"
#include "model/Tags.h"
#include "repair/LinkCoincident.h"
#include "repair/Weld.h"
#include "tests/repair/AnalysisTestSupport.h"
#include "tests/repair/JoinTestSupport.h"

namespace {

using namespace jointest;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Numbers every vertex by itself, as an import does, and returns the
// positions the rows stand for.
template <typename Real>
std::vector<Triple<Real>> numberRows(MeshCoreT<Real>& core)
{
    AttributeHandle rows;
    EXPECT_TRUE(core.vertexChannels.addIndexChannel(rows, tags::ImportIndex));
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        rows.get<std::uint32_t>()[v] = v;
    return std::vector<Triple<Real>>(core.positions.items, core.positions.items + core.vertexCount);
}

// Every vertex that faces use names a row whose position lies within
// `tolerance` of its own; returns how many used vertices there are.
template <typename Real>
std::uint32_t expectRowsFollow(MeshCoreT<Real>& core, const std::vector<Triple<Real>>& imported, Real tolerance)
{
    AttributeHandle rows;
    EXPECT_TRUE(core.vertexChannels.findChannel(rows, tags::ImportIndex)) << "the channel survives";
    if (!rows.isBound())
        return 0;
    std::uint32_t used = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (!core.firstCorner(v).valid())
            continue;
        ++used;
        const std::uint32_t row = rows.get<std::uint32_t>()[v];
        EXPECT_NE(row, kNone) << "vertex " << v;
        if (row == kNone || row >= imported.size())
            continue;
        for (int a = 0; a < 3; ++a)
            EXPECT_LE(std::fabs(core.positions.items[v][a] - imported[row][a]), tolerance) << "vertex " << v;
    }
    return used;
}

template <typename Real>
class ImportRowsTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ImportRowsTest, Precisions);

// Per-face normals make preparation give every cube corner a copy per side.
TYPED_TEST(ImportRowsTest, PreparationCopiesKeepTheRowOfTheirVertex)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(cube()));
    ASSERT_TRUE(mesh->createNormals(6));
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        std::uint32_t index = 0;
        ASSERT_TRUE(mesh->addNormal(n[i][0], n[i][1], n[i][2], index));
    }
    for (std::uint32_t f = 0; f < 12; ++f)
        ASSERT_TRUE(mesh->setFaceNormalIndices(f, f / 2, f / 2, f / 2));
    MeshCoreT<R>& core = coreT<R>(mesh);
    const auto imported = numberRows(core);
    prepareForEngine(core, false);
    EXPECT_EQ(expectRowsFollow(core, imported, R(0)), 24u);
}

TYPED_TEST(ImportRowsTest, WeldingKeepsTheRowOfEachSurvivor)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(soupOf(cube())));
    MeshCoreT<R>& core = coreT<R>(mesh);
    const auto imported = numberRows(core);
    ASSERT_EQ(weldVertices<R>(core, R(0), R(-1), true, nullptr), 8u);
    EXPECT_EQ(expectRowsFollow(core, imported, R(0)), 8u);
}

// Welding within a tolerance moves the survivor to the mean of its ring:
// its row stays one of the ring's.
TYPED_TEST(ImportRowsTest, WeldingWithinATolerancePointsIntoTheRing)
{
    using R = TypeParam;
    MeshRecipe recipe = soupOf(cube());
    for (std::size_t i = 0; i < recipe.positions.size(); ++i)
        recipe.positions[i][0] += float(i % 3) * 0.001f;
    MeshHolder mesh(meshtest::buildMesh<R>(recipe));
    MeshCoreT<R>& core = coreT<R>(mesh);
    const auto imported = numberRows(core);
    ASSERT_EQ(weldVertices<R>(core, R(0.01), R(-1), true, nullptr), 8u);
    EXPECT_EQ(expectRowsFollow(core, imported, R(0.0021)), 8u);
}

TYPED_TEST(ImportRowsTest, LinkingLeavesEveryRowInPlace)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(soupOf(cube())));
    MeshCoreT<R>& core = coreT<R>(mesh);
    const auto imported = numberRows(core);
    ASSERT_GT(linkCoincidentVerticesAsDuplicates<R>(core, R(0), R(-1), false), 0u);
    EXPECT_EQ(expectRowsFollow(core, imported, R(0)), 36u);
    AttributeHandle rows;
    ASSERT_TRUE(core.vertexChannels.findChannel(rows, tags::ImportIndex));
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        EXPECT_EQ(rows.get<std::uint32_t>()[v], v);
}

//        D
//       /|\          on a prepared mesh the lower face's A and B are copies
//      / | \         of the upper ones; the split of A -> B at M takes a new
//     A--M--B        copy of M, which must name M's row
//      \   /
//       \ /
//        C
TEST(ImportRows, ACopyMadeByATJunctionSplitNamesTheRowOfItsVertex)
{
    MeshRecipe crack;
    crack.positions = {{0, 0, 0}, {2, 0, 0}, {1, -3, 0}, {1, 0, 0}, {1, 1, 0}};
    crack.faces = {{0, 1, 2}, {1, 3, 4}, {3, 0, 4}};
    MeshHolder mesh(meshtest::buildMesh<float>(crack));
    MeshCoreT<float>& core = coreT<float>(mesh);
    const auto imported = numberRows(core);
    repairtest::EnginePtr engine = repairtest::makeEngine();
    ASSERT_TRUE(engine->addMesh(mesh.mesh));
    engine->convertToVertexAttribs();
    const std::uint32_t before = core.vertexCount;
    ASSERT_EQ(engine->fixTJunctions(0.1f), 1u);
    ASSERT_EQ(core.vertexCount, before + 1) << "the split took a copy";
    expectRowsFollow(core, imported, 0.0f);
}

}  // namespace
