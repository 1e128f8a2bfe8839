// Welding: soups become connected meshes; gaps, collapsing faces, locks,
// weights, stale analyses and non-finite positions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/VertexLocksImpl.h"
#include "model/Tags.h"
#include "repair/JoinableVertices.h"
#include "repair/Weld.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"
#include "tests/repair/JoinTestSupport.h"

namespace {

using namespace jointest;

template <typename Real>
class WeldVerticesTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(WeldVerticesTest, Precisions);

TYPED_TEST(WeldVerticesTest, CubeSoupWeldsToEightVertices)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(soupOf(cube())));
    MeshCoreT<R>& core = coreT<R>(mesh);
    ASSERT_EQ(core.vertexCount, 36u);
    const std::uint32_t before = core.geometryCounter;
    EXPECT_EQ(weldVertices<R>(core, R(0), R(-1), true, nullptr), 8u);
    EXPECT_EQ(usedVertexCount(core), 8u);
    EXPECT_EQ(core.faceCount, 12u);
    EXPECT_TRUE(core.isCompact());
    EXPECT_EQ(openEdgeCount(core), 0u);
    EXPECT_TRUE(topologyHolds(core));
    EXPECT_NE(core.geometryCounter, before);
    EXPECT_FALSE(core.attributes.contains(tags::JoinedVertexData));
    // Every survivor is the smallest vertex of its position.
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (!core.firstCorner(v).valid())
            continue;
        for (std::uint32_t u = 0; u < v; ++u) {
            const auto& a = core.positions.items[u];
            const auto& b = core.positions.items[v];
            EXPECT_FALSE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << u << " and " << v;
        }
    }
    // A second weld finds nothing more.
    EXPECT_EQ(weldVertices<R>(core, R(0), R(-1), true, nullptr), 0u);
}

// Two triangles meant to share the edge x = 0, separated by a gap of 0.01
// along x:
//
//   (0,1)      (0.01,1)
//     |\        /|
//     | \      / |
//     |__\    /__|
//  (-1,0)(0,0) (0.01,0) (1.01, 0)
TYPED_TEST(WeldVerticesTest, ToleranceJustBelowAndAboveAGap)
{
    using R = TypeParam;
    const MeshRecipe gap{{{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0.01f, 0, 0}, {1.01f, 0, 0}, {0.01f, 1, 0}},
                         {{0, 1, 2}, {3, 4, 5}}};
    const R g = R(gap.positions[3][0]);
    {
        MeshHolder mesh(meshtest::buildMesh<R>(gap));
        EXPECT_EQ(weldVertices<R>(coreT<R>(mesh), g * R(0.99), R(-1), true, nullptr), 0u);
        EXPECT_EQ(usedVertexCount(mesh.core()), 6u);
    }
    {
        MeshHolder mesh(meshtest::buildMesh<R>(gap));
        MeshCoreT<R>& core = coreT<R>(mesh);
        EXPECT_EQ(weldVertices<R>(core, g * R(1.01), R(-1), true, nullptr), 2u);
        EXPECT_EQ(usedVertexCount(core), 4u);
        EXPECT_EQ(core.faceCount, 2u);
        EXPECT_EQ(openEdgeCount(core), 4u);  // the shared edge is linked
        EXPECT_TRUE(topologyHolds(core));
        EXPECT_NEAR(double(core.positions.items[1][0]), double(g) / 2, 1e-6);  // mean position
    }
}

// A thin face (0, 1, 2) whose short edge 0-1 keeps 0 and 1 apart, and a
// vertex 3 of another face lying between them: the ring {0, 1, 3} takes the
// thin face's edge, so that face collapses and is deleted.
TYPED_TEST(WeldVerticesTest, CollapsedFacesAreRemoved)
{
    using R = TypeParam;
    const MeshRecipe recipe{{{0, 0, 0}, {0.004f, 0, 0}, {0, 1, 0}, {0.002f, 0, 0}, {0.5f, -1, 0}, {-0.5f, -1, 0}},
                            {{0, 1, 2}, {3, 5, 4}}};
    MeshHolder mesh(meshtest::buildMesh<R>(recipe));
    MeshCoreT<R>& core = coreT<R>(mesh);
    ASSERT_TRUE(core.addFaceSetRecords(1));
    core.faceSets->records.items[0].faceCount = 2;  // both faces are in set 0 ('#FSi' default)
    EXPECT_EQ(weldVertices<R>(core, R(0.003), R(-1), true, nullptr), 1u);
    EXPECT_EQ(core.faceCount, 1u);
    EXPECT_TRUE(core.isCompact());
    EXPECT_TRUE(topologyHolds(core));
    EXPECT_EQ(usedVertexCount(core), 3u);
    EXPECT_EQ(core.faceSets->records.items[0].faceCount, 1u);
}

TYPED_TEST(WeldVerticesTest, LocksAndWeightsCarriedOver)
{
    using R = TypeParam;
    // Soup of two triangles sharing edge (0,0)-(1,0): vertex 0/3 and 1/4 meet.
    const MeshRecipe recipe{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}},
                            {{0, 1, 2}, {3, 4, 5}}};
    MeshHolder mesh(meshtest::buildMesh<R>(recipe));
    MeshCoreT<R>& core = coreT<R>(mesh);
    VertexLockFacadeImpl locks;
    locks.bind(&core);
    ASSERT_TRUE(locks.createVertexLocks());
    locks.lockBytes()[3] = 2;  // welded into 1
    locks.lockBytes()[4] = 1;  // welded into 0
    AttributeHandle w;
    ASSERT_TRUE(core.vertexChannels.getOrAddFloatChannel(w, tags::VertexWeight, 1.0f));
    w.get<float>()[0] = 1.0f;
    w.get<float>()[4] = 3.0f;
    w.get<float>()[2] = 7.0f;  // not welded: unchanged

    EXPECT_EQ(weldVertices<R>(core, R(0), R(-1), false, nullptr), 2u);
    EXPECT_TRUE(mergeLocksAfterJoin(core, locks.lockBytes()));
    mergeWeightsAfterJoin(core);
    discardJoinedVertexData(core);

    const std::uint8_t* lock = locks.lockBytes();
    EXPECT_EQ(lock[1], 2);
    EXPECT_EQ(lock[0], 1);
    EXPECT_EQ(lock[3], 0);
    EXPECT_EQ(lock[4], 0);
    EXPECT_FLOAT_EQ(w.get<float>()[0], 2.0f);
    EXPECT_FLOAT_EQ(w.get<float>()[1], 1.0f);
    EXPECT_FLOAT_EQ(w.get<float>()[2], 7.0f);
    EXPECT_TRUE(topologyHolds(core));
    w.release();
}

// Rings found before the geometry changed are not reused: a find, then a
// vertex moves (with the counter advanced as every position edit does), then
// a weld with the same parameters analyses again.
TYPED_TEST(WeldVerticesTest, StaleAnalysisIsNotReused)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(soupOf(cube())));
    MeshCoreT<R>& core = coreT<R>(mesh);
    {
        AttributeObjectHandle h;
        JoinedVertexData* data = acquireJoinedVertexData(core, h);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(analyzeJoinableVertices<R>(core, R(0), R(-1), *data, nullptr), 36u);
    }
    // Move all three copies of the corner (0, 0, 0) apart from each other.
    std::uint32_t moved = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        auto& p = core.positions.items[v];
        if (p[0] == 0 && p[1] == 0 && p[2] == 0)
            p[0] = R(-0.1) * R(++moved);
    }
    ASSERT_GT(moved, 1u);
    ++core.geometryCounter;
    EXPECT_EQ(weldVertices<R>(core, R(0), R(-1), true, nullptr), 7u);
    EXPECT_TRUE(topologyHolds(core));
}

// The stored analysis is reused while it is current: with equal parameters a
// weld merges the stored rings (here edited by hand to prove which rings
// were used).
TYPED_TEST(WeldVerticesTest, CurrentAnalysisIsReused)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(soupOf(cube())));
    MeshCoreT<R>& core = coreT<R>(mesh);
    {
        AttributeObjectHandle h;
        JoinedVertexData* data = acquireJoinedVertexData(core, h);
        ASSERT_NE(data, nullptr);
        analyzeJoinableVertices<R>(core, R(0), R(30), *data, nullptr);
        for (std::uint32_t v = 0; v < data->ring.count; ++v)
            data->ring.items[v] = 0xFFFFFFFFu;  // as if nothing were joinable
    }
    EXPECT_EQ(weldVertices<R>(core, R(0), R(30), false, nullptr), 0u);
    // Another angle: analysed again.
    EXPECT_EQ(weldVertices<R>(core, R(0), R(-1), true, nullptr), 8u);
}

// What a weld can change: positions, each face's corners, the face count.
template <typename Real>
std::tuple<std::vector<std::array<Real, 3>>, std::vector<std::uint32_t>, std::uint32_t> meshState(
    const MeshCoreT<Real>& core)
{
    std::vector<std::array<Real, 3>> positions;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const auto& p = core.positions.items[v];
        positions.push_back({p[0], p[1], p[2]});
    }
    return {positions,
            std::vector<std::uint32_t>(core.cornerVertex.items, core.cornerVertex.items + 3 * core.faceSlotCount),
            core.faceCount};
}

// An abort requested in a step of the analysis leaves the mesh as it was;
// one requested while the rings merge stops between two rings: the rings
// taken up before it (those whose smallest member comes first) are merged,
// the others left apart, and the mesh is whole. The soup of a grid has
// 86,400 vertices, so the merge writes its progress a second time at vertex
// 65,536.
TYPED_TEST(WeldVerticesTest, AnAbortStopsTheWeld)
{
    using R = TypeParam;
    const MeshRecipe soup = soupOf(meshtest::grid(120, 120));
    const struct {
        const char* step;
        std::uint32_t value;
    } cases[] = {{"JVFG", 1}, {"POBD", 1}, {"JVDM", 1}, {"TJWV", 1}, {"TJWV", 65537}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.step << " at " << c.value);
        MeshHolder mesh(meshtest::buildMesh<R>(soup));
        MeshCoreT<R>& core = coreT<R>(mesh);
        const auto before = meshState(core);
        const std::uint32_t counter = core.geometryCounter;
        ProgressRecord record;
        record.requestAbortAtForTesting(fourCharTag(c.step), c.value);
        core.progress = &record;
        const std::uint32_t merged = weldVertices<R>(core, R(0), R(30), true, nullptr);
        core.progress = nullptr;
        EXPECT_TRUE(record.aborted());
        EXPECT_TRUE(topologyHolds(core));
        if (c.value == 1) {
            EXPECT_EQ(merged, 0u);
            EXPECT_TRUE(meshState(core) == before) << "the mesh is as it was";
            EXPECT_EQ(core.geometryCounter, counter);
            continue;
        }
        // Positions met again, each with its first (smallest) vertex.
        std::map<std::array<float, 3>, std::pair<std::uint32_t, std::uint32_t>> copies;
        for (std::uint32_t v = 0; v < std::uint32_t(soup.positions.size()); ++v) {
            auto [it, added] = copies.emplace(soup.positions[v], std::make_pair(v, 0u));
            ++it->second.second;
        }
        std::uint32_t expectedRings = 0, expectedUsed = 0;
        for (const auto& [position, firstAndCount] : copies) {
            const bool mergedRing = firstAndCount.second > 1 && firstAndCount.first < 65536;
            expectedRings += mergedRing ? 1u : 0u;
            expectedUsed += mergedRing ? 1u : firstAndCount.second;
        }
        EXPECT_EQ(merged, expectedRings);
        EXPECT_EQ(usedVertexCount(core), expectedUsed);
        EXPECT_EQ(core.faceCount, std::uint32_t(soup.faces.size()));
        EXPECT_TRUE(core.isCompact());
    }
}

TYPED_TEST(WeldVerticesTest, NonFinitePositionsAreLeftAlone)
{
    using R = TypeParam;
    MeshRecipe recipe = soupOf(cube());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint32_t base = std::uint32_t(recipe.positions.size());
    recipe.positions.push_back({nan, 0, 0});
    recipe.positions.push_back({nan, 0, 0});
    recipe.positions.push_back({inf, 1, 0});
    recipe.positions.push_back({nan, 0, 0});
    recipe.positions.push_back({inf, 1, 0});
    recipe.positions.push_back({0, 0, 0});
    recipe.faces.push_back({base, base + 1, base + 2});
    recipe.faces.push_back({base + 3, base + 4, base + 5});
    MeshHolder mesh(meshtest::buildMesh<R>(recipe));
    MeshCoreT<R>& core = coreT<R>(mesh);
    // The cube's eight positions (the last vertex joins corner 0); the
    // non-finite vertices stay as they are.
    EXPECT_EQ(weldVertices<R>(core, R(0.001), R(-1), true, nullptr), 8u);
    EXPECT_EQ(core.faceCount, 14u);
    EXPECT_EQ(usedVertexCount(core), 8u + 5u);
    EXPECT_TRUE(topologyHolds(core));
}

// Shapes where one weld meets a ring of a whole model: a tolerance grown past
// the model's size (a percent tolerance scaled by a model whose one corrupt
// coordinate made it huge), and the copies of one point shared by every
// face. Comparing every pair of a dense octree leaf, walking a ring for each
// of its members, relabelling a large short-edge group into a small one, or
// walking the joined vertex's fans for every relinked face took minutes at
// these sizes.
TYPED_TEST(WeldVerticesTest, RingsAsLargeAsTheModel)
{
    using R = TypeParam;
    constexpr std::uint32_t n = 100000;
    const float step = 6.2831853f / float(n);
    {
        SCOPED_TRACE("a soup of small triangles, the tolerance ten times the model");
        MeshRecipe spec;
        for (std::uint32_t f = 0; f < n; ++f) {
            const float x = float(f % 317) / 317.0f, y = float(f / 317 % 317) / 317.0f, z = float(f) / float(n);
            spec.positions.push_back({x, y, z});
            spec.positions.push_back({x + 0.001f, y, z});
            spec.positions.push_back({x, y + 0.001f, z});
            spec.faces.push_back({3 * f, 3 * f + 1, 3 * f + 2});
        }
        MeshHolder mesh(meshtest::buildMesh<R>(spec));
        MeshCoreT<R>& core = coreT<R>(mesh);
        // Each triangle is a short-edge group of its own: every vertex joins
        // every other, and every face collapses.
        EXPECT_EQ(weldVertices<R>(core, R(10), R(30), true, nullptr), 1u);
        EXPECT_EQ(core.faceCount, 0u);
        EXPECT_EQ(usedVertexCount(core), 0u);
    }
    {
        SCOPED_TRACE("a connected strip, the tolerance ten times the model");
        MeshRecipe spec;
        for (std::uint32_t i = 0; i < n + 2; ++i)
            spec.positions.push_back({float(i) / float(n), float(i % 2), 0.0f});
        for (std::uint32_t f = 0; f < n; ++f)
            spec.faces.push_back(f % 2 ? Tri{f, f + 2, f + 1} : Tri{f, f + 1, f + 2});
        MeshHolder mesh(meshtest::buildMesh<R>(spec));
        MeshCoreT<R>& core = coreT<R>(mesh);
        // Every edge is short: one group, whose vertices never join.
        EXPECT_EQ(weldVertices<R>(core, R(10), R(30), true, nullptr), 0u);
        EXPECT_EQ(core.faceCount, n);
    }
    {
        // Each triangle's first edge makes a new short-edge group, its second
        // joins it to the group of all before: relabelling the larger group
        // each time was quadratic.
        SCOPED_TRACE("a chain of triangles, each sharing one corner with the one before");
        constexpr std::uint32_t links = 4 * n;
        MeshRecipe spec;
        spec.positions.push_back({0.0f, 0.0f, 0.0f});
        for (std::uint32_t f = 0; f < links; ++f) {
            const float x = float(f) / float(links);
            spec.positions.push_back({x, 1.0f / float(links), 0.0f});
            spec.positions.push_back({x + 1.0f / float(links), 0.0f, 0.0f});
            spec.faces.push_back({2 * f + 1, 2 * f + 2, 2 * f});
        }
        MeshHolder mesh(meshtest::buildMesh<R>(spec));
        MeshCoreT<R>& core = coreT<R>(mesh);
        EXPECT_EQ(weldVertices<R>(core, R(0.01), R(30), true, nullptr), 0u);
        EXPECT_EQ(core.faceCount, links);
    }
    {
        SCOPED_TRACE("a cone whose every face has its own copy of the apex");
        MeshRecipe spec;
        for (std::uint32_t f = 0; f < n; ++f) {
            const float a = step * float(f), b = step * float((f + 1) % n);
            spec.positions.push_back({0.0f, 0.0f, 1.0f});
            spec.positions.push_back({std::cos(a), std::sin(a), 0.0f});
            spec.positions.push_back({std::cos(b), std::sin(b), 0.0f});
            spec.faces.push_back({3 * f, 3 * f + 1, 3 * f + 2});
        }
        MeshHolder mesh(meshtest::buildMesh<R>(spec));
        MeshCoreT<R>& core = coreT<R>(mesh);
        EXPECT_EQ(weldVertices<R>(core, R(0), R(-1), true, nullptr), n + 1);
        EXPECT_EQ(core.faceCount, n);
        EXPECT_EQ(usedVertexCount(core), n + 1);
        EXPECT_EQ(openEdgeCount(core), n);  // the base rim
        EXPECT_TRUE(topologyHolds(core));
    }
}

}  // namespace
