// Linking coincident vertices: copies of one position become one '#Dup' ring
// while vertices, faces and positions stay; apart vertices link nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/Tags.h"
#include "repair/JoinableVertices.h"
#include "repair/LinkCoincident.h"
#include "tests/repair/JoinTestSupport.h"

namespace {

using namespace jointest;

// The cube with one vertex per side and corner (24 vertices): the two
// triangles of a side share their four vertices, sides share none, as a
// mesh with one normal per side arrives.
MeshRecipe cubeWithSplitSides()
{
    const MeshRecipe c = cube();
    MeshRecipe s;
    for (std::size_t side = 0; side < c.faces.size(); side += 2) {
        std::vector<std::uint32_t> ids;  // cube vertex -> new vertex of this side
        ids.assign(8, 0xFFFFFFFFu);
        for (std::size_t f = side; f < side + 2; ++f) {
            Tri t{};
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::uint32_t v = c.faces[f][k];
                if (ids[v] == 0xFFFFFFFFu) {
                    ids[v] = std::uint32_t(s.positions.size());
                    s.positions.push_back(c.positions[v]);
                }
                t[k] = ids[v];
            }
            s.faces.push_back(t);
        }
    }
    return s;
}

// Members of v's duplicate ring (1 when v is in none); 0 on a broken ring.
std::uint32_t dupRingSize(const MeshCore& core, std::uint32_t v)
{
    const std::uint32_t* dup = core.duplicateRing.template get<std::uint32_t>();
    if (dup[v] == 0xFFFFFFFFu)
        return 1;
    std::uint32_t n = 1;
    for (std::uint32_t m = dup[v]; m != v; m = dup[m]) {
        if (m >= core.vertexCount || n > core.vertexCount)
            return 0;
        ++n;
    }
    return n;
}

template <typename Real>
class LinkCoincidentTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LinkCoincidentTest, Precisions);

TYPED_TEST(LinkCoincidentTest, CubeCornersBecomeRingsOfThree)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(cubeWithSplitSides()));
    MeshCoreT<R>& core = coreT<R>(mesh);
    ASSERT_EQ(core.vertexCount, 24u);
    EXPECT_EQ(linkCoincidentVerticesAsDuplicates<R>(core, R(0), R(-1), false), 24u);
    ASSERT_TRUE(core.duplicateRing.isBound());
    EXPECT_TRUE(core.vertexSeamFlags.isBound());
    EXPECT_FALSE(core.edgeFlags.isBound());
    EXPECT_EQ(core.flags & MeshCore::EdgeFlagsDone, 0u);
    // Nothing merged: vertices and faces stay.
    EXPECT_EQ(core.vertexCount, 24u);
    EXPECT_EQ(core.faceCount, 12u);
    EXPECT_EQ(usedVertexCount(core), 24u);
    const std::uint32_t* dup = core.duplicateRing.template get<std::uint32_t>();
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        EXPECT_EQ(dupRingSize(core, v), 3u) << v;
        const auto& a = core.positions.items[v];
        const auto& b = core.positions.items[dup[v]];
        EXPECT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << v;
    }
    // '#JVD' stays for the lock and weight merges, in representative form.
    EXPECT_TRUE(core.attributes.contains(tags::JoinedVertexData));
    EXPECT_TRUE(topologyHolds(core));
    // Already prepared: a second pass links nothing and changes nothing.
    discardJoinedVertexData(core);
    EXPECT_EQ(linkCoincidentVerticesAsDuplicates<R>(core, R(0), R(-1), false), 0u);
    EXPECT_FALSE(core.attributes.contains(tags::JoinedVertexData));
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        EXPECT_EQ(dupRingSize(core, v), 3u) << v;
}

TYPED_TEST(LinkCoincidentTest, ApartVerticesLinkNothingButArePrepared)
{
    using R = TypeParam;
    MeshHolder mesh(meshtest::buildMesh<R>(cube()));
    MeshCoreT<R>& core = coreT<R>(mesh);
    EXPECT_EQ(linkCoincidentVerticesAsDuplicates<R>(core, R(0.001), R(-1), false), 0u);
    ASSERT_TRUE(core.duplicateRing.isBound());
    EXPECT_TRUE(core.vertexSeamFlags.isBound());
    EXPECT_FALSE(core.attributes.contains(tags::JoinedVertexData));
    EXPECT_EQ(core.vertexCount, 8u);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        EXPECT_EQ(dupRingSize(core, v), 1u) << v;
}

TYPED_TEST(LinkCoincidentTest, NonFinitePositionsNeverLink)
{
    using R = TypeParam;
    MeshRecipe s = cubeWithSplitSides();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Make the three copies of one corner NaN: they must stay unlinked.
    const Vec3 corner = s.positions[0];
    std::uint32_t poisoned = 0;
    for (auto& p : s.positions) {
        if (p[0] == corner[0] && p[1] == corner[1] && p[2] == corner[2]) {
            p = {nan, nan, nan};
            ++poisoned;
        }
    }
    ASSERT_EQ(poisoned, 3u);
    MeshHolder mesh(meshtest::buildMesh<R>(s));
    MeshCoreT<R>& core = coreT<R>(mesh);
    EXPECT_EQ(linkCoincidentVerticesAsDuplicates<R>(core, R(0), R(-1), false), 21u);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const bool bad = std::isnan(double(core.positions.items[v][0]));
        EXPECT_EQ(dupRingSize(core, v), bad ? 1u : 3u) << v;
    }
}

}  // namespace
