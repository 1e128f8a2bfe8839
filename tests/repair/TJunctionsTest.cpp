// T-junction repair.
#include "repair/TJunctions.h"

#include "repair/FaceSequencing.h"

#include "tests/repair/AnalysisTestSupport.h"

namespace {

using namespace repairtest;
using meshtest::buildMesh;

//        D (1, 1)
//       /|\          the upper piece has the open edges B -> M and M -> A;
//      / | \         the lower face (A, B, C) has the open edge A -> B with
//     A--M--B        M lying on it (at parameter s along A -> B)
//      \   /
//       \ /
//        C (1, -3)
MeshRecipe crack(float s, float offset = 0.0f)
{
    MeshRecipe recipe;
    // C lies far below the edge (relative distance 1.5): even the largest
    // tolerance never takes the face's own apex for a split vertex.
    recipe.positions = {{0, 0, 0}, {2, 0, 0}, {1, -3, 0}, {2 * s, offset, 0}, {1, 1, 0}};
    // A = 0, B = 1, C = 2, M = 3, D = 4.
    recipe.faces = {{0, 1, 2}, {1, 3, 4}, {3, 0, 4}};
    return recipe;
}

std::uint32_t openHalfEdges(const MeshCore& core)
{
    std::uint32_t n = 0;
    for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p)
        n += core.twins.items[p] == kNoIndex ? 1u : 0u;
    return n;
}

TEST(TJunctions, CrackIsSplitAndLinkedWithInterpolatedAttributes)
{
    MeshHolder m(buildMesh<float>(crack(0.5f)));
    // Face 0 (A, B, C): corner UVs and normals at A and B differ.
    ASSERT_TRUE(m->createUVs(3));
    std::uint32_t ua = 0, uc = 0, ub = 0;
    ASSERT_TRUE(m->addUV(0.0f, 0.0f, ua));
    ASSERT_TRUE(m->addUV(0.5f, 1.0f, uc));
    ASSERT_TRUE(m->addUV(1.0f, 0.5f, ub));
    ASSERT_TRUE(m->setFaceUVIndices(0, ua, ub, uc));
    ASSERT_TRUE(m->createNormals(2));
    std::uint32_t na = 0, nb = 0;
    ASSERT_TRUE(m->addNormal(1, 0, 0, na));
    ASSERT_TRUE(m->addNormal(0, 1, 0, nb));
    ASSERT_TRUE(m->setFaceNormalIndices(0, na, nb, na));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    EXPECT_EQ(openHalfEdges(m.core()), 7u);

    EXPECT_EQ(engine->fixTJunctions(0.1f), 1u);  // one edge split
    MeshCore& core = m.core();
    EXPECT_TRUE(core.checkTopology());
    EXPECT_EQ(core.faceCount, 4u);
    EXPECT_EQ(openHalfEdges(core), 4u);  // A-M and M-B are linked now
    EXPECT_TRUE(core.findCornerToVertex(0, 3).valid() && !core.isOpen(core.findCornerToVertex(0, 3)));
    EXPECT_TRUE(core.findCornerToVertex(3, 1).valid() && !core.isOpen(core.findCornerToVertex(3, 1)));

    // The corner at M of the lower faces reads the midpoint of A's and B's
    // values.
    const CornerId atM = core.findCornerToVertex(3, 1);
    const std::int32_t uvIndex = core.uvs->index.get<std::int32_t>()[atM.packed()];
    ASSERT_GE(uvIndex, 0);
    EXPECT_FLOAT_EQ(core.uvs->values.items[uvIndex].v[0], 0.5f);
    EXPECT_FLOAT_EQ(core.uvs->values.items[uvIndex].v[1], 0.25f);
    const std::int32_t nIndex = core.normals->index.get<std::int32_t>()[atM.packed()];
    ASSERT_GE(nIndex, 0);
    const Float3& n = core.normals->values.items[nIndex];
    EXPECT_NEAR(n.v[0], 0.70710677f, 1e-5f);
    EXPECT_NEAR(n.v[1], 0.70710677f, 1e-5f);
    // The other corner at M (face A, M, C) uses the same new value.
    const CornerId atM2 = core.findCornerToVertex(3, 2);
    ASSERT_TRUE(atM2.valid());
    EXPECT_EQ(core.uvs->index.get<std::int32_t>()[atM2.packed()], uvIndex);
}

TEST(TJunctions, ParameterWindowAndTolerance)
{
    struct Case {
        float s, offset, tolerance;
        std::uint32_t splits;
    };
    // Edge A-B has length 2: an offset of 0.1 is a relative distance 0.05;
    // 0.02 (0.01) is above the floor of tolerance 0 (about 0.0032).
    const Case cases[] = {
        {0.005f, 0.0f, 0.1f, 0}, {0.995f, 0.0f, 0.1f, 0}, {0.02f, 0.0f, 0.1f, 1}, {0.98f, 0.0f, 0.1f, 1},
        {0.5f, 0.1f, 0.1f, 1},   {0.5f, 0.1f, 0.04f, 0},  {0.5f, 0.1f, 2.0f, 1},  {0.5f, 0.02f, 0.0f, 0},
        {0.5f, 0.0f, 0.0f, 1},   {0.5f, 0.0f, -1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "s " << c.s << " offset " << c.offset << " tol " << c.tolerance);
        for (const bool dbl : {false, true}) {
            MeshHolder m(dbl ? buildMesh<double>(crack(c.s, c.offset)) : buildMesh<float>(crack(c.s, c.offset)));
            EnginePtr engine = makeEngine(dbl);
            ASSERT_TRUE(engine->addMesh(m.mesh));
            EXPECT_EQ(engine->fixTJunctions(c.tolerance), c.splits);
            EXPECT_TRUE(m.core().checkTopology());
        }
    }
}

TEST(TJunctions, SeveralVerticesOnOneEdgeSplitOnePerVertex)
{
    // Upper piece: A - M1 - M2 - B with apex D; lower face (A, C, B).
    MeshRecipe recipe;
    recipe.positions = {{0, 0, 0}, {3, 0, 0}, {1.5f, -1, 0}, {1, 0, 0}, {2, 0, 0}, {1.5f, 1, 0}};
    recipe.faces = {{0, 1, 2}, {1, 4, 5}, {4, 3, 5}, {3, 0, 5}};
    MeshHolder m(buildMesh<float>(recipe));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    ASSERT_TRUE(engine->orderFaces(false));
    EXPECT_EQ(engine->fixTJunctions(0.1f), 2u);
    // The order made before names faces that were split: it is stale.
    AttributeObjectHandle h;
    EXPECT_EQ(currentFaceOrder(m.core(), h), nullptr);
    EXPECT_EQ(m.core().faceCount, 6u);
    EXPECT_TRUE(m.core().checkTopology());
    EXPECT_EQ(openHalfEdges(m.core()), 4u);  // only the outer rim stays open
}

}  // namespace

namespace {

// On a prepared mesh, seams between copies are open half-edges mirrored on
// copies: never cracks. A real crack is still split.
TEST(TJunctions, PreparedMeshSeamsStayCracksSplit)
{
    MeshHolder cube(buildMesh<float>(enginetest::cube()));
    ASSERT_TRUE(cube->createNormals(6));
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        std::uint32_t index = 0;
        ASSERT_TRUE(cube->addNormal(n[i][0], n[i][1], n[i][2], index));
    }
    for (std::uint32_t f = 0; f < 12; ++f)
        ASSERT_TRUE(cube->setFaceNormalIndices(f, f / 2, f / 2, f / 2));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(cube.mesh));
    engine->convertToVertexAttribs();
    ASSERT_TRUE(cube.core().duplicateRing.isBound());
    const std::uint32_t open = openHalfEdges(cube.core());
    ASSERT_GT(open, 0u);
    EXPECT_EQ(engine->fixTJunctions(0.5f), 0u);
    EXPECT_EQ(openHalfEdges(cube.core()), open);

    MeshHolder m(buildMesh<float>(crack(0.5f)));
    EnginePtr engine2 = makeEngine();
    ASSERT_TRUE(engine2->addMesh(m.mesh));
    engine2->convertToVertexAttribs();
    EXPECT_EQ(engine2->fixTJunctions(0.1f), 1u);
    EXPECT_TRUE(m.core().checkTopology());
    // Preparation gave A and B a copy per fan, so the two sides now meet as
    // a seam between copies (mirrored open half-edges): only the outer rim
    // is a border.
    const OpenEdgeClasses classes = engine2->analyzeWatertightness();
    EXPECT_EQ(classes.surfaceBoundaries, 4u);
    EXPECT_EQ(classes.surfaceIntersections, 0u);
}

}  // namespace
