// T-junction repair.
#include "repair/TJunctions.h"

#include <random>
#include <vector>

#include "model/Preparation.h"
#include "repair/FaceSequencing.h"

#include "tests/repair/AnalysisTestSupport.h"

namespace {

using namespace repairtest;
using meshtest::buildMesh;
using meshtest::Tri;
using meshtest::Vec3;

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

namespace {

//        D               the crack A -> B of the lower face (A, B, C) has M
//       / \              on it; the upper piece (B, M, D), (M, A, D) meets
//      /   \             the lower face only at A and B, so M is found
//  ..A---M---B..         through the upper piece's fan at A (its boundary
//     \     /            predecessor there) or at B (its successor). Each
//      \   /             end also carries k single triangles on its far
//        C               side, registered after the upper piece: the
//                        search reaches the upper piece's fan after them.
MeshRecipe crackWithCrowdedEnds(std::uint32_t k)
{
    MeshRecipe r;
    // A = 0, B = 1, C = 2, M = 3, D = 4.
    r.positions = {{0, 0, 0}, {2, 0, 0}, {1, -3, 0}, {1, 0, 0}, {1, 1, 0}};
    r.faces = {{0, 1, 2}, {1, 3, 4}, {3, 0, 4}};
    // The triangles' other corners lie on circles around the edge's line
    // beyond its ends, far from any edge they could split.
    for (const std::uint32_t end : {0u, 1u}) {
        const float x = end == 0 ? -0.5f : 2.5f;
        for (std::uint32_t i = 0; i < k; ++i) {
            const float a = 6.2831853f * float(i) / float(k);
            const float b = a + 3.1415927f / float(k);
            const std::uint32_t first = std::uint32_t(r.positions.size());
            r.positions.push_back({x, std::cos(a), std::sin(a)});
            r.positions.push_back({x, std::cos(b), std::sin(b)});
            r.faces.push_back({end, first, first + 1});
        }
    }
    return r;
}

// However many fans an end of the crack has, the crack is split at M and
// closed on both sides of M; the rims left open are those of the lower
// face, the upper piece and the triangles. Prepared, each fan of A and B
// is a copy of its own, and M is found among the copies.
TEST(TJunctions, CrackAtEndsWithManyFansIsSplit)
{
    for (const std::uint32_t k : {1u, 62u, 63u, 64u, 65u, 66u, 67u, 68u, 69u}) {
        for (const bool dbl : {false, true}) {
            for (const bool prepared : {false, true}) {
                SCOPED_TRACE(::testing::Message() << k << " triangles at each end" << (dbl ? ", double" : "")
                                                  << (prepared ? ", prepared" : ""));
                MeshHolder m(dbl ? buildMesh<double>(crackWithCrowdedEnds(k))
                                 : buildMesh<float>(crackWithCrowdedEnds(k)));
                EnginePtr engine = makeEngine(dbl);
                ASSERT_TRUE(engine->addMesh(m.mesh));
                if (prepared)
                    engine->convertToVertexAttribs();
                const MeshCore& core = m.core();
                const std::uint32_t vertices = core.vertexCount;
                const OpenEdgeClasses before = engine->analyzeWatertightness();
                EXPECT_EQ(before.surfaceBoundaries, 7 + 6 * k);
                EXPECT_EQ(engine->fixTJunctions(0.1f), 1u);
                EXPECT_TRUE(core.checkTopology());
                EXPECT_EQ(core.faceCount, 3 + 2 * k + 1);
                // Prepared, the split corner at M is a new copy of M.
                EXPECT_EQ(core.vertexCount, vertices + (prepared ? 1 : 0));
                if (!prepared) {
                    for (const auto& [from, to] : {std::pair{0u, 3u}, std::pair{3u, 1u}}) {
                        const CornerId c = core.findCornerToVertex(from, to);
                        EXPECT_TRUE(c.valid() && !core.isOpen(c))
                            << "the half-edge " << from << " -> " << to << " is linked";
                    }
                    EXPECT_EQ(openHalfEdges(core), 4 + 6 * k);
                }
                const OpenEdgeClasses after = engine->analyzeWatertightness();
                EXPECT_EQ(after.surfaceBoundaries, 4 + 6 * k);
                EXPECT_EQ(after.surfaceIntersections, 0u);
            }
        }
    }
}

}  // namespace

namespace {

// Triangles over the points of a 9 x 9 lattice, picked at random. Once
// prepared (each fan of a vertex its own copy), lattice points lie on or
// near many open edges and the copies' rings are long, so a pass makes
// splits by the hundred through copies.
MeshRecipe latticeSoup(std::uint32_t seed, std::uint32_t faces)
{
    MeshRecipe r;
    for (std::uint32_t j = 0; j < 9; ++j)
        for (std::uint32_t i = 0; i < 9; ++i)
            r.positions.push_back({float(i), float(j), float((i * j) % 3) * 0.25f});
    std::mt19937 rng(seed);
    while (r.faces.size() < faces) {
        const Tri t{std::uint32_t(rng() % 81), std::uint32_t(rng() % 81), std::uint32_t(rng() % 81)};
        const auto& a = r.positions[t[0]];
        const auto& b = r.positions[t[1]];
        const auto& c = r.positions[t[2]];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f)
            r.faces.push_back(t);
    }
    return r;
}

// Cracks between a few hub vertices, each hub carrying dozens of single
// triangles besides: the crack from hub a to hub b is a lower face
// (a, b, C) against an upper fan (b, M_k, D), ..., (M_1, a, D) whose
// vertices M_i lie on or near the edge a-b (some beyond the tolerance). The
// faces come in a shuffled order, so the fans the search looks through
// before the right one differ from crack to crack.
MeshRecipe crowdedCracks(std::uint32_t seed)
{
    MeshRecipe r;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto point = [&](float x, float y, float z) {
        r.positions.push_back({x, y, z});
        return std::uint32_t(r.positions.size() - 1);
    };
    constexpr std::uint32_t kHubs = 6;
    for (std::uint32_t h = 0; h < kHubs; ++h)
        point(10.0f * unit(rng), 10.0f * unit(rng), 10.0f * unit(rng));
    for (std::uint32_t n = 0; n < 12; ++n) {
        const std::uint32_t a = std::uint32_t(rng() % kHubs);
        const std::uint32_t b = (a + 1 + std::uint32_t(rng() % (kHubs - 1))) % kHubs;
        const Vec3 A = r.positions[a], B = r.positions[b];
        const auto at = [&](float t, float off, float up) {
            return point(A[0] + t * (B[0] - A[0]) + off, A[1] + t * (B[1] - A[1]) - off, A[2] + t * (B[2] - A[2]) + up);
        };
        const std::uint32_t c = at(0.5f, 3.0f, -2.0f);
        r.faces.push_back({a, b, c});
        const std::uint32_t d = at(0.5f, -3.0f, 2.0f);
        const std::uint32_t count = 1 + std::uint32_t(rng() % 3);
        std::vector<float> ts;
        for (std::uint32_t i = 0; i < count; ++i)
            ts.push_back(0.1f + 0.8f * (0.5f + 0.5f * unit(rng)));
        std::sort(ts.begin(), ts.end());
        std::uint32_t prev = b;
        for (std::uint32_t i = count; i-- > 0;) {
            const float length = std::sqrt((B[0] - A[0]) * (B[0] - A[0]) + (B[1] - A[1]) * (B[1] - A[1]) +
                                           (B[2] - A[2]) * (B[2] - A[2]));
            // On the edge, or up to 0.15 of its length beside it.
            const float off = (rng() % 2 == 0) ? 0.0f : 0.106f * length * (0.5f + 0.5f * unit(rng));
            const std::uint32_t m = at(ts[i], off, 0.0f);
            r.faces.push_back({prev, m, d});
            prev = m;
        }
        r.faces.push_back({prev, a, d});
    }
    for (std::uint32_t h = 0; h < kHubs; ++h) {
        const Vec3 H = r.positions[h];
        const std::uint32_t spikes = 20 + std::uint32_t(rng() % 40);
        for (std::uint32_t i = 0; i < spikes; ++i) {
            const std::uint32_t x = point(H[0] + unit(rng), H[1] + unit(rng), H[2] + unit(rng));
            const std::uint32_t y = point(H[0] + unit(rng), H[1] + unit(rng), H[2] + unit(rng));
            r.faces.push_back({h, x, y});
        }
    }
    std::shuffle(r.faces.begin(), r.faces.end(), rng);
    return r;
}

template <typename Real>
struct PassResult {
    std::uint32_t splits = 0;
    std::vector<std::uint32_t> cornerVertex;
    std::vector<std::uint32_t> twins;
    std::vector<Real> positions;
};

template <typename Real>
PassResult<Real> repairSoup(const MeshRecipe& recipe, bool prepared, float tolerance, std::uint32_t indexAbove)
{
    MeshHolder m(buildMesh<Real>(recipe));
    MeshCoreT<Real>& core = static_cast<Mesh<Real>*>(m.mesh)->core;
    if (prepared)
        prepareForEngine(core, false);
    PassResult<Real> r;
    r.splits = fixMeshTJunctions(core, tolerance, false, nullptr, nullptr, indexAbove);
    EXPECT_TRUE(core.checkTopology());
    r.cornerVertex.assign(core.cornerVertex.items, core.cornerVertex.items + core.cornerVertex.count);
    r.twins.assign(core.twins.items, core.twins.items + core.twins.count);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        r.positions.insert(r.positions.end(), core.positions.items[v].v, core.positions.items[v].v + 3);
    return r;
}

// Searching every end through its index, or no end, gives the same splits
// and the same mesh, face by face, while the splits change the fans and
// rings the indexes were made from.
TEST(TJunctions, IndexedEndsSplitAsEndsLookedThroughFanByFan)
{
    struct Case {
        const char* name;
        MeshRecipe mesh;
        bool prepared;
    };
    std::vector<Case> cases;
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        cases.push_back({"cracks between crowded hubs", crowdedCracks(seed), false});
        cases.push_back({"cracks between crowded hubs, prepared", crowdedCracks(seed), true});
        cases.push_back({"lattice soup, prepared", latticeSoup(seed, 300), true});
    }
    for (const Case& c : cases) {
        for (const float tolerance : {0.1f, 0.0f, 0.5f}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", tolerance " << tolerance);
            const PassResult<float> direct = repairSoup<float>(c.mesh, c.prepared, tolerance, kNoIndex);
            const PassResult<float> indexed = repairSoup<float>(c.mesh, c.prepared, tolerance, 0);
            EXPECT_GT(direct.splits, 4u);
            EXPECT_EQ(indexed.splits, direct.splits);
            EXPECT_TRUE(indexed.cornerVertex == direct.cornerVertex);
            EXPECT_TRUE(indexed.twins == direct.twins);
            EXPECT_TRUE(indexed.positions == direct.positions);
            const PassResult<double> directD = repairSoup<double>(c.mesh, c.prepared, tolerance, kNoIndex);
            const PassResult<double> indexedD = repairSoup<double>(c.mesh, c.prepared, tolerance, 0);
            EXPECT_EQ(indexedD.splits, directD.splits);
            EXPECT_TRUE(indexedD.cornerVertex == directD.cornerVertex);
            EXPECT_TRUE(indexedD.twins == directD.twins);
        }
    }
}

}  // namespace
