// Fan-list nodes during building: a face order that opens many separate fans
// at a vertex before the gaps between them close makes the core register
// and drop hundreds of further fan starts. The table must come out whole,
// every node must go back to its pool with the core, and nodes dropped while
// building are used again by later registrations.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "model/MeshCore.h"
#include "runtime/StaticPools.h"

namespace {

using Tri = std::array<std::uint32_t, 3>;

// The two triangles of each cell of an n x n grid of cells, consistently
// oriented; vertex (i, j) is i + (n + 1) j.
//
//   (i, j+1) +---+ (i+1, j+1)
//            | / |
//     (i, j) +---+ (i+1, j)
std::vector<Tri> cellTriangles(std::uint32_t n, std::uint32_t i, std::uint32_t j)
{
    const std::uint32_t w = n + 1;
    const std::uint32_t a = i + w * j, b = a + 1, c = a + w, d = c + 1;
    return {Tri{a, b, d}, Tri{a, d, c}};
}

::testing::AssertionResult topologyOk(const MeshCore& core)
{
    TopologyReport report;
    if (core.checkTopology(&report))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report.problem << " (index " << report.index << ")";
}

std::uint32_t extraFanCount(const MeshCore& core)
{
    std::uint32_t n = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        for (const VertexFanList* node = core.extraFanList(v); node != nullptr; node = node->next)
            ++n;
    return n;
}

TEST(MeshCoreFanNodes, ScatteredFacesOpenAndCloseManyFansAndGiveEveryNodeBack)
{
    constexpr std::uint32_t n = 48;
    FixedBlockPool& pool = staticPoolOf<VertexFanList>();
    const std::int32_t before = pool.live();
    {
        MeshCoreF core;
        for (std::uint32_t v = 0; v < (n + 1) * (n + 1); ++v)
            ASSERT_NE(core.addVertex(), kNoIndex);
        // Phase 1: the black cells of a checkerboard touch each other only
        // at corners, so each inner vertex holds two separate fans.
        // Phase 2: the remaining cells close every gap.
        for (int phase = 0; phase < 2; ++phase) {
            for (std::uint32_t j = 0; j < n; ++j) {
                for (std::uint32_t i = 0; i < n; ++i) {
                    const bool first = (i + j) % 2 == 0;
                    if (first != (phase == 0))
                        continue;
                    for (const Tri& t : cellTriangles(n, i, j))
                        ASSERT_NE(core.addTriangle(t[0], t[1], t[2]), kNoIndex);
                }
            }
            ASSERT_TRUE(topologyOk(core)) << "phase " << phase;
            if (phase == 0) {
                // Each inner vertex carries a second fan start: far more
                // nodes than building keeps spare.
                EXPECT_EQ(extraFanCount(core), (n - 1) * (n - 1));
                EXPECT_GE(pool.live() - before, std::int32_t(extraFanCount(core)));
            }
        }
        // The grid is one disk: every vertex has a single fan.
        EXPECT_EQ(extraFanCount(core), 0u);
        EXPECT_EQ(core.faceCount, 2 * n * n);
        // Registering further fans takes nodes again (from those kept).
        const std::int32_t held = pool.live();
        const std::uint32_t w = n + 1;
        const std::uint32_t apex = core.addVertex();
        ASSERT_NE(apex, kNoIndex);
        // A fin on an interior edge makes that edge non-manifold: its
        // vertices gain fan starts.
        const std::uint32_t a = 1 + w, b = 2 + w;
        ASSERT_NE(core.addTriangle(a, b, apex), kNoIndex);
        ASSERT_TRUE(topologyOk(core));
        EXPECT_GT(extraFanCount(core), 0u);
        EXPECT_LE(pool.live(), held + std::int32_t(extraFanCount(core)));
    }
    // Registered and spare nodes alike went back with the core.
    EXPECT_EQ(pool.live(), before);
}

}  // namespace
