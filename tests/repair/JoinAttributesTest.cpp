// Joining per-corner normals within an angle and texture coordinates within a
// distance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/Tags.h"
#include "repair/JoinAttributes.h"
#include "runtime/ProgressRecord.h"
#include "tests/repair/JoinTestSupport.h"

namespace {

using namespace jointest;

// Two triangles sharing the edge 0-2 (a square split on its diagonal):
//
//   3 ----- 2
//   |  f1 / |
//   |   /   |
//   | / f0  |
//   0 ----- 1
//
// Face f0 gets value index 0 at all its corners, f1 index 1.
MeshRecipe square() { return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}}; }

void indexPerFace(std::int32_t* index)
{
    for (std::uint32_t p = 0; p < 6; ++p)
        index[p] = p < 3 ? 0 : 1;
}

std::int32_t cornerIndex(const MeshCore& core, const std::int32_t* index, std::uint32_t f, std::uint32_t v)
{
    for (std::uint32_t k = 0; k < 3; ++k) {
        if (core.cornerVertex.items[3 * f + k] == v)
            return index[3 * f + k];
    }
    return -2;
}

MeshBase* squareWithNormals(const Float3& n0, const Float3& n1)
{
    MeshBase* mesh = meshtest::buildMesh<float>(square());
    MeshCore& core = mesh->topology();
    EXPECT_TRUE(core.createNormals(2));
    EXPECT_EQ(core.appendNormal(n0.v), 0u);
    EXPECT_EQ(core.appendNormal(n1.v), 1u);
    indexPerFace(core.normals->index.get<std::int32_t>());
    return mesh;
}

Float3 tilted(float degrees)
{
    const float r = degrees * 0.017453292f;
    return {{std::sin(r), 0.0f, std::cos(r)}};
}

TEST(JoinAttributesTest, NormalsJoinWithinTheAngleOnly)
{
    struct Case {
        float tilt;
        float angle;
        std::uint32_t changed;
    };
    // Within the angle: both shared vertices (0 and 2) get one normal.
    for (const Case c : {Case{3.0f, 5.0f, 2u}, Case{3.0f, 2.0f, 0u}, Case{0.0f, 0.0f, 2u}, Case{90.0f, 100.0f, 2u}}) {
        MeshHolder mesh(squareWithNormals({{0, 0, 1}}, tilted(c.tilt)));
        MeshCore& core = mesh.core();
        core.flags |= MeshCore::EdgeFlagsDone;
        EXPECT_EQ(joinNormalsByAngle(core, c.angle), c.changed) << c.tilt << " / " << c.angle;
        EXPECT_EQ(core.flags & MeshCore::DerivedMask, 0u);
        const std::int32_t* index = core.normals->index.get<std::int32_t>();
        for (std::uint32_t v : {0u, 2u}) {
            const bool shared = cornerIndex(core, index, 0, v) == cornerIndex(core, index, 1, v);
            EXPECT_EQ(shared, c.changed != 0) << "vertex " << v;
        }
        if (c.changed != 0) {
            // The run's value is the normalised sum: the bisector.
            const Float3& n = core.normals->values.items[cornerIndex(core, index, 0, 0)];
            const Float3 expect = tilted(c.tilt * 0.5f);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(n[a], expect[a], 1e-5f);
            // Corners 1 and 3 keep their own values.
            EXPECT_NE(cornerIndex(core, index, 0, 1), cornerIndex(core, index, 1, 3));
        }
    }
}

// Opposite normals joined at 180 degrees sum to zero: the run gets the zero
// vector, never NaN.
TEST(JoinAttributesTest, OppositeNormalsGiveNoNaN)
{
    MeshHolder mesh(squareWithNormals({{0, 0, 1}}, {{0, 0, -1}}));
    MeshCore& core = mesh.core();
    EXPECT_EQ(joinNormalsByAngle(core, 180.0f), 2u);
    for (std::uint32_t i = 0; i < core.normals->values.count; ++i) {
        for (int a = 0; a < 3; ++a)
            EXPECT_FALSE(std::isnan(core.normals->values.items[i][a])) << i;
    }
    const std::int32_t* index = core.normals->index.get<std::int32_t>();
    const Float3& n = core.normals->values.items[cornerIndex(core, index, 0, 0)];
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 0.0f);
}

TEST(JoinAttributesTest, UVSeamsKeptBeyondTheDistance)
{
    struct Case {
        float gap;
        float distance;
        std::uint32_t changed;
    };
    // Exactly the distance apart does not join; a distance of 0 joins only
    // coordinates closer than 1e-8.
    for (const Case c : {Case{0.01f, 0.02f, 2u}, Case{0.01f, 0.005f, 0u}, Case{0.25f, 0.25f, 0u}, Case{0.0f, 0.0f, 2u},
                         Case{1e-9f, 0.0f, 2u}}) {
        MeshHolder mesh(meshtest::buildMesh<float>(square()));
        MeshCore& core = mesh.core();
        ASSERT_TRUE(core.createUVs(2));
        ASSERT_TRUE(core.uvs->values.pushBack(Float2{{0.5f, 0.5f}}));
        ASSERT_TRUE(core.uvs->values.pushBack(Float2{{0.5f + c.gap, 0.5f}}));
        indexPerFace(core.uvs->index.get<std::int32_t>());
        EXPECT_EQ(joinUVsByDistance(core, c.distance), c.changed) << c.gap << " / " << c.distance;
        const std::int32_t* index = core.uvs->index.get<std::int32_t>();
        const bool shared = cornerIndex(core, index, 0, 0) == cornerIndex(core, index, 1, 0);
        EXPECT_EQ(shared, c.changed != 0);
        if (c.changed != 0) {
            const Float2& uv = core.uvs->values.items[cornerIndex(core, index, 0, 0)];
            EXPECT_FLOAT_EQ(uv[0], 0.5f + c.gap / 2);  // the mean
        }
    }
}

// A grid whose faces each have a normal and a texture coordinate of their
// own, all equal: joining gives every vertex one value. An abort requested
// at the first progress point leaves every value as it was; one requested at
// vertex 65,536 leaves the vertices before it joined and the others not.
TEST(JoinAttributesTest, AnAbortStopsBetweenTwoVertices)
{
    const MeshRecipe recipe = meshtest::grid(300, 300);
    const auto build = [&] {
        MeshBase* mesh = meshtest::buildMesh<float>(recipe);
        MeshCore& core = mesh->topology();
        EXPECT_TRUE(core.createNormals(core.faceCount));
        EXPECT_TRUE(core.createUVs(core.faceCount));
        std::int32_t* normalIndex = core.normals->index.get<std::int32_t>();
        std::int32_t* uvIndex = core.uvs->index.get<std::int32_t>();
        for (std::uint32_t f = 0; f < core.faceCount; ++f) {
            const Float3 up{{0, 0, 1}};
            EXPECT_EQ(core.appendNormal(up.v), f);
            EXPECT_TRUE(core.uvs->values.pushBack(Float2{{0.25f, 0.75f}}));
            for (std::uint32_t k = 0; k < 3; ++k)
                normalIndex[3 * f + k] = uvIndex[3 * f + k] = std::int32_t(f);
        }
        return mesh;
    };
    const std::uint32_t vertices = std::uint32_t(recipe.positions.size());
    for (const std::uint32_t at : {1u, 65537u}) {
        for (const bool normals : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (normals ? "normals" : "texture coordinates") << ", abort at " << at);
            MeshHolder mesh(build());
            MeshCore& core = mesh.core();
            ProgressRecord record;
            record.requestAbortAtForTesting(makeTag("HMJA"), at);
            core.progress = &record;
            const std::uint32_t changed = normals ? joinNormalsByAngle(core, 5.0f) : joinUVsByDistance(core, 0.001f);
            core.progress = nullptr;
            EXPECT_TRUE(record.aborted());
            const std::int32_t* index =
                normals ? core.normals->index.get<std::int32_t>() : core.uvs->index.get<std::int32_t>();
            // Per vertex: its faces, and whether its corners name one value.
            std::vector<std::uint32_t> faces(vertices, 0);
            std::vector<std::int32_t> first(vertices, -1);
            std::vector<bool> one(vertices, true);
            for (std::uint32_t c = 0; c < 3 * core.faceCount; ++c) {
                const std::uint32_t v = core.cornerVertex.items[c];
                ++faces[v];
                one[v] = one[v] && (first[v] == -1 || first[v] == index[c]);
                first[v] = index[c];
            }
            // The pass takes the vertices in order and stops before the
            // one whose progress point found the request.
            std::uint32_t expected = 0, mismatches = 0;
            for (std::uint32_t v = 0; v < vertices; ++v) {
                const bool done = v + 1 < at;
                expected += done && faces[v] > 1 ? 1u : 0u;
                mismatches += one[v] == (done || faces[v] == 1) ? 0u : 1u;
            }
            EXPECT_EQ(mismatches, 0u);
            EXPECT_EQ(changed, expected);
        }
    }
}

}  // namespace
