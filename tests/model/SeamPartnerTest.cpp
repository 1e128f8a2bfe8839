// Seam partners and vertex copies on hand-made prepared meshes: a cylinder
// cut along its texture seam, three charts meeting at one position, a slit
// ending inside a fan, and seam edges with several candidates decided by
// face set, texture coordinates and normals.
#include <cmath>

#include "MeshTestSupport.h"

using namespace meshtest;

namespace {

template <typename Real>
class SeamPartnerTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SeamPartnerTest, Precisions);

// Makes the mesh prepared: '#Dup' rings (each group one circular ring) and
// the '#VFB' seam bytes (all 0).
void addRings(MeshCore& core, const std::vector<std::vector<std::uint32_t>>& rings)
{
    ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    ASSERT_TRUE(core.vertexChannels.addByteChannelWithDefault(core.vertexSeamFlags, tags::VertexSeamFlags, 0));
    std::uint32_t* ring = core.duplicateRing.get<std::uint32_t>();
    for (const auto& group : rings)
        for (std::size_t i = 0; i < group.size(); ++i)
            ring[group[i]] = group[(i + 1) % group.size()];
}

void setSeamFlags(MeshCore& core, const std::vector<std::uint32_t>& vertices, std::uint8_t bits)
{
    for (std::uint32_t v : vertices)
        core.vertexSeamFlags.get<std::uint8_t>()[v] = bits;
}

std::vector<std::uint32_t> sorted(const PooledArray<std::uint32_t>& list)
{
    std::vector<std::uint32_t> out(list.begin(), list.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Cylinder of four quads around the z axis, cut along the texture seam at
// angle 0: bottom vertices b0..b4 = 0..4, top t0..t4 = 5..9, where b4 and t4
// are copies of b0 and t0 (texture coordinate u = 1 instead of 0).
//
//   t0 ---- t1 ---- t2 ---- t3 ---- t4      (t4 at t0's position)
//   |     / |     / |     / |     / |
//   |   /   |   /   |   /   |   /   |
//   b0 ---- b1 ---- b2 ---- b3 ---- b4      (b4 at b0's position)
//
// The seam is the pair of open edges t0 -> b0 and b4 -> t4.
MeshRecipe cutCylinder()
{
    MeshRecipe s;
    for (std::uint32_t z = 0; z < 2; ++z)
        for (std::uint32_t j = 0; j <= 4; ++j) {
            const float angle = float(j % 4) * 1.5707964f;
            s.positions.push_back({std::cos(angle), std::sin(angle), float(z)});
        }
    for (std::uint32_t j = 0; j < 4; ++j) {
        s.faces.push_back({j, j + 1, 5 + j + 1});
        s.faces.push_back({j, 5 + j + 1, 5 + j});
    }
    return s;
}

constexpr std::uint32_t b0 = 0, b4 = 4, t0 = 5, t4 = 9;

}  // namespace

TYPED_TEST(SeamPartnerTest, CylinderSeamEdgesAreMutualPartners)
{
    MeshHolder mesh(buildMesh<TypeParam>(cutCylinder()));
    MeshCore& core = mesh.core();
    addRings(core, {{b0, b4}, {t0, t4}});
    const CornerId left = halfEdge(core, t0, b0);
    const CornerId right = halfEdge(core, b4, t4);
    ASSERT_TRUE(left.valid() && core.isOpen(left));
    ASSERT_TRUE(right.valid() && core.isOpen(right));

    std::uint32_t count = 9;
    EXPECT_EQ(core.findSeamPartner(left, &count), right);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(core.findSeamPartner(right, &count), left);
    EXPECT_EQ(count, 1u);

    // A true boundary edge (no copies at either end) has no partner.
    const CornerId bottom = halfEdge(core, 1, 2);
    ASSERT_TRUE(bottom.valid() && core.isOpen(bottom));
    EXPECT_TRUE(core.findSeamPartner(bottom, &count).isNone());
    EXPECT_EQ(count, 0u);
    // Nor a boundary edge that starts at a copy but leads away from the seam.
    const CornerId fromCopy = halfEdge(core, b0, 1);
    ASSERT_TRUE(fromCopy.valid());
    EXPECT_TRUE(core.findSeamPartner(fromCopy, &count).isNone());
}

// Which copies are gathered depends on the seam bytes of the vertices on the
// seam: a texture seam (0x04) keeps texture coordinates apart, a normal seam
// (0x02) or missing common smoothing group (0x20) keeps normals apart.
TYPED_TEST(SeamPartnerTest, CylinderCopiesFollowTheSeamFlags)
{
    struct Case {
        const char* name;
        std::uint8_t seamBits;
        std::vector<std::uint32_t> normalCopiesOfB0, uvCopiesOfB0, uvCopiesOfT0;
    };
    const Case cases[] = {
        {"seam with no flags", 0x00, {b0, b4}, {b0, b4}, {t0, t4}},
        {"texture seam", 0x04, {b0, b4}, {b0}, {t0}},
        {"normal seam", 0x02, {b0}, {b0, b4}, {t0, t4}},
        {"no common smoothing group", 0x20, {b0}, {b0, b4}, {t0, t4}},
        {"normal and texture seam", 0x06, {b0}, {b0}, {t0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHolder mesh(buildMesh<TypeParam>(cutCylinder()));
        MeshCore& core = mesh.core();
        addRings(core, {{b0, b4}, {t0, t4}});
        setSeamFlags(core, {b0, b4, t0, t4}, c.seamBits);
        PooledArray<std::uint32_t> list;
        core.collectVertexCopies(b0, list);
        ASSERT_GE(list.count, 1u);
        EXPECT_EQ(list.items[0], b0);  // the vertex itself comes first
        EXPECT_EQ(sorted(list), c.normalCopiesOfB0);
        core.collectVertexCopiesForUVs(b0, list);
        EXPECT_EQ(sorted(list), c.uvCopiesOfB0);
        core.collectVertexCopiesForUVs(t0, list);
        EXPECT_EQ(sorted(list), c.uvCopiesOfT0);
        core.collectVertexCopiesForUVs(b4, list);  // from the other side too
        EXPECT_EQ(list.items[0], b4);
        EXPECT_EQ(list.count, c.uvCopiesOfB0.size());
        // A vertex in no ring, or one that is not on an open border, is alone.
        core.collectVertexCopies(2, list);
        EXPECT_EQ(sorted(list), (std::vector<std::uint32_t>{2}));
    }
}

// Writers number copies joined across seams once.
TYPED_TEST(SeamPartnerTest, CylinderNumbering)
{
    MeshHolder mesh(buildMesh<TypeParam>(cutCylinder()));
    MeshCore& core = mesh.core();
    addRings(core, {{b0, b4}, {t0, t4}});
    setSeamFlags(core, {b0, b4, t0, t4}, 0x02);  // a normal seam, no texture seam
    PooledArray<std::int32_t> out;
    std::uint32_t count = 0;

    ASSERT_TRUE(mesh->numberVerticesForUVs(false, false, out, count));
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(out.items[b4], out.items[b0]);
    EXPECT_EQ(out.items[t4], out.items[t0]);
    EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.end()),
              (std::vector<std::int32_t>{0, 1, 2, 3, 0, 4, 5, 6, 7, 4}));

    ASSERT_TRUE(mesh->numberVerticesForNormals(false, out, count));
    EXPECT_EQ(count, 10u);  // the normal seam keeps every copy apart
    EXPECT_NE(out.items[b4], out.items[b0]);

    ASSERT_TRUE(mesh->numberVerticesForPositions(false, false, out, count));
    EXPECT_EQ(out.items[b4], out.items[b0]);
    EXPECT_EQ(count, 10u);
    ASSERT_TRUE(mesh->numberVerticesForPositions(true, false, out, count));
    EXPECT_EQ(count, 8u);
}

// Three charts meet at one position: three copies of the centre, each
// triangle its own chart, every spoke a seam.
//
//        E2/S0 (P0)            tri i = (Ci, Si, Ei); Si and E(i-1) are the
//          /  \                copies of spoke end Pi; C0, C1, C2 the
//   tri 2 / C  \ tri 0         copies of the centre
//        /      \              (tri 0 lies between P0 and P1, and so on)
//  E1/S2 ------ E0/S1
//       tri 1
TYPED_TEST(SeamPartnerTest, ThreeChartsAreAllCollected)
{
    MeshRecipe recipe;
    for (std::uint32_t i = 0; i < 3; ++i)
        recipe.positions.push_back({0, 0, 0});
    const auto spoke = [](std::uint32_t i) -> Vec3 {
        const float a = float(i % 3) * 2.0943952f;
        return {std::cos(a), std::sin(a), 0};
    };
    for (std::uint32_t i = 0; i < 3; ++i)
        recipe.positions.push_back(spoke(i));  // S_i = 3 + i
    for (std::uint32_t i = 0; i < 3; ++i)
        recipe.positions.push_back(spoke(i + 1));  // E_i = 6 + i
    for (std::uint32_t i = 0; i < 3; ++i)
        recipe.faces.push_back({i, 3 + i, 6 + i});
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    addRings(core, {{0, 1, 2}, {3, 8}, {4, 6}, {5, 7}});

    PooledArray<std::uint32_t> list;
    for (std::uint32_t centre = 0; centre < 3; ++centre) {
        SCOPED_TRACE(centre);
        core.collectVertexCopies(centre, list);
        EXPECT_EQ(list.items[0], centre);
        EXPECT_EQ(sorted(list), (std::vector<std::uint32_t>{0, 1, 2}));
    }
    // A normal seam on one centre copy stops the walk that starts there
    // forward, but the walk backward still reaches the others.
    setSeamFlags(core, {1}, 0x02);
    core.collectVertexCopies(1, list);
    EXPECT_EQ(list.items[0], 1u);
    EXPECT_EQ(sorted(list), (std::vector<std::uint32_t>{0, 1, 2}));
    // The outer ends of every spoke pair up too.
    core.collectVertexCopiesForUVs(3, list);
    EXPECT_EQ(sorted(list), (std::vector<std::uint32_t>{3, 8}));
}

// A slit that ends inside a fan: only its outer end is duplicated (a = 1 and
// a' = 5 at one position), so the partner of the edge a -> b is found by
// walking around b = 0.
//
//            2
//          / | \            faces f0 = (b, a', 2), f1 = (b, 2, 3),
//     a'=5  f0 | f1 3             f2 = (b, 3, 4), f3 = (b, 4, a)
//     a =1 ==== b            the slit a/a' - b is open on both sides
//           f3 | f2
//          \ | /
//            4
TYPED_TEST(SeamPartnerTest, SlitEndingAtAnInteriorVertex)
{
    const MeshRecipe recipe = {{{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}},
                               {{0, 5, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}};
    MeshHolder mesh(buildMesh<TypeParam>(recipe));
    MeshCore& core = mesh.core();
    addRings(core, {{1, 5}});
    const CornerId slitIn = halfEdge(core, 1, 0);   // a -> b, in f3
    const CornerId slitOut = halfEdge(core, 0, 5);  // b -> a', in f0
    ASSERT_TRUE(core.isOpen(slitIn) && core.isOpen(slitOut));

    CornerId out[4];
    ASSERT_EQ(core.findSeamCorners(slitIn, out), 1u);
    EXPECT_EQ(out[0], slitOut);
    EXPECT_EQ(core.findSeamPartner(slitOut), slitIn);

    PooledArray<std::uint32_t> list;
    core.collectVertexCopies(1, list);
    EXPECT_EQ(sorted(list), (std::vector<std::uint32_t>{1, 5}));
}

// Two candidates across one seam edge: c = 0 -> 1 in X = (0, 1, 2); T1 =
// (4, 3, 5) and T2 = (7, 6, 8) both run from a copy of 1 to a copy of 0.
// Candidates come in ring order: T1's edge first.
TYPED_TEST(SeamPartnerTest, PartnerChoiceAmongSeveralCandidates)
{
    const MeshRecipe recipe = {{{0, 0, 0},
                                {1, 0, 0},
                                {0, 1, 0},  // X
                                {0, 0, 0},
                                {1, 0, 0},
                                {0, -1, 0},  // T1: a1 = 3, b1 = 4
                                {0, 0, 0},
                                {1, 0, 0},
                                {0, 0, 1}},  // T2: a2 = 6, b2 = 7
                               {}};
    const std::vector<Tri> faces = {{0, 1, 2}, {4, 3, 5}, {7, 6, 8}};

    struct Case {
        const char* name;
        std::vector<std::uint32_t> faceSets;  // empty: no face sets
        std::vector<Float2> uvs;              // per vertex, empty: none
        std::vector<Float3> normals;          // per vertex, empty: none
        bool indexedUVs;
        int expectedFace;  // 1 = T1, 2 = T2
    };
    const Float2 u0{{0, 0}}, u1{{1, 0}}, u2{{0, 1}}, ux{{7, 7}}, uy{{8, 8}};
    const Float3 nz{{0, 0, 1}}, ny{{0, 1, 0}};
    const Case cases[] = {
        {"only T2 shares X's face set", {0, 1, 0}, {}, {}, false, 2},
        {"both share the face set: texture coordinates at a pick T1",
         {0, 0, 0},
         {u0, u1, u2, u0, uy, u2, ux, uy, u2},
         {},
         false,
         1},
        {"texture coordinates at b pick T2", {}, {u0, u1, u2, ux, uy, u2, ux, u1, u2}, {}, false, 2},
        {"texture coordinates agree for both: normals pick T2",
         {},
         {u0, u1, u2, u0, u1, u2, u0, u1, u2},
         {nz, nz, nz, ny, ny, nz, nz, ny, nz},
         false,
         2},
        {"nothing decides: the first candidate", {}, {u0, u1, u2, u0, u1, u2, u0, u1, u2}, {}, false, 1},
        {"indexed texture coordinates pick T2", {}, {u0, u1, u2, ux, uy, u2, ux, u1, u2}, {}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHolder mesh(createMesh(precisionOf<TypeParam>));
        for (const Vec3& p : recipe.positions) {
            std::uint32_t v;
            ASSERT_TRUE(mesh->addVertex(p[0], p[1], p[2], v));
        }
        if (!c.faceSets.empty()) {
            ASSERT_TRUE(mesh->addFaceSets(2));
        }
        for (std::size_t f = 0; f < faces.size(); ++f) {
            if (!c.faceSets.empty()) {
                ASSERT_TRUE(mesh->setCurrentFaceSet(c.faceSets[f]));
            }
            std::uint32_t face;
            ASSERT_TRUE(mesh->addTriangle(faces[f][0], faces[f][1], faces[f][2], face));
        }
        if (!c.uvs.empty() && !c.indexedUVs) {
            ASSERT_TRUE(mesh->setVertexUVs(c.uvs[0].v, 9, 8));
        }
        if (c.indexedUVs) {
            // The indexed test compares indices: T2's corner at b2 shares
            // X's index at b (1); every other corner has its own index.
            const Tri uvIndex[3] = {{0, 1, 2}, {4, 3, 5}, {1, 6, 8}};
            ASSERT_EQ(mesh->addUVs(c.uvs[0].v, 9), 9u);
            for (std::uint32_t f = 0; f < 3; ++f)
                ASSERT_TRUE(mesh->setFaceUVIndices(f, uvIndex[f][0], uvIndex[f][1], uvIndex[f][2]));
        }
        if (!c.normals.empty()) {
            ASSERT_TRUE(mesh->setVertexNormals(c.normals[0].v, 9, 12));
        }
        MeshCore& core = mesh.core();
        addRings(core, {{0, 3, 6}, {1, 4, 7}});

        const CornerId edge = halfEdge(core, 0, 1);
        CornerId candidates[4];
        ASSERT_EQ(core.findSeamCorners(edge, candidates), 2u);
        EXPECT_EQ(candidates[0], halfEdge(core, 4, 3));
        EXPECT_EQ(candidates[1], halfEdge(core, 7, 6));
        std::uint32_t count = 0;
        const CornerId partner = core.findSeamPartner(edge, &count);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(partner, c.expectedFace == 1 ? candidates[0] : candidates[1]);
    }
}
