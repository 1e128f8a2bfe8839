// T-junction repair.
#include "repair/TJunctions.h"

#include "model/Preparation.h"
#include "repair/FaceSequencing.h"

#include "tests/repair/AnalysisTestSupport.h"

namespace {

using namespace repairtest;
using meshtest::buildMesh;
using meshtest::Tri;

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
    MeshHolder cube(buildMesh<float>(preparedtest::cube()));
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

// Many faces at one edge or one point, n of them: a book of n pages on the
// edge 0-1 (all turned one way, so that none is linked to another, or
// turned both ways), one triangle n times over, and a star of n triangles
// that share only their apex. None has a T-junction.
MeshRecipe manyFacesAtOnePlace(int kind, std::uint32_t n)
{
    MeshRecipe r;
    const auto circle = [&](std::uint32_t count, float z) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const float a = 6.2831853f * float(i) / float(count);
            r.positions.push_back({std::cos(a), std::sin(a), z});
        }
    };
    switch (kind) {
    case 0:
    case 1:
        r.positions = {{0, 0, 0}, {0, 0, 1}};
        circle(n, 0.5f);
        for (std::uint32_t i = 2; i < n + 2; ++i)
            r.faces.push_back(kind == 1 && i % 2 == 0 ? Tri{1, 0, i} : Tri{0, 1, i});
        break;
    case 2:
        r.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        r.faces.assign(n, Tri{0, 1, 2});
        break;
    default:
        r.positions = {{0, 0, 0}};
        circle(2 * n, 0.1f);
        for (std::uint32_t i = 0; i < n; ++i)
            r.faces.push_back({0, 2 * i + 1, 2 * i + 2});
        break;
    }
    return r;
}

// Before, every open edge at such a place looked at every other face there,
// and a book of 40,000 pages took about a minute: the work must grow with
// the faces, not their square, and nothing may be split.
TEST(TJunctions, ManyFacesAtOneEdgeOrPointCostInProportion)
{
    const char* names[] = {"book turned one way", "book turned both ways", "one face repeated", "star"};
    constexpr std::uint32_t n = 2000;
    for (int kind = 0; kind < 4; ++kind) {
        for (const bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(names[kind]) + (prepared ? ", prepared" : ""));
            std::uint64_t work[2] = {0, 0};
            for (std::uint32_t size = 0; size < 2; ++size) {
                const std::uint32_t faces = n << size;
                MeshHolder m(buildMesh<float>(manyFacesAtOnePlace(kind, faces)));
                MeshCoreT<float>& core = static_cast<Mesh<float>*>(m.mesh)->core;
                if (prepared)
                    prepareForEngine(core, false);
                EXPECT_EQ(fixMeshTJunctions(core, 0.1f, false, nullptr, &work[size]), 0u);
                EXPECT_EQ(core.faceCount, faces);
                EXPECT_TRUE(core.checkTopology());
            }
            EXPECT_GT(work[0], 0u);
            EXPECT_LE(work[1], 3 * work[0]) << work[0] << " then " << work[1];
        }
    }
}

}  // namespace
