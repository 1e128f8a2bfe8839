// Shapes where many faces meet at few vertices or edges, through the passes
// `check` and `simplify` run: edge statistics, the watertightness test,
// preparation and the hierarchy build. A pass that walks every fan or every
// '#Dup' ring of a vertex for each of its corners costs minutes on these at
// 100,000 faces; each must finish within the test's time-out with the
// answers a plain count gives.
//
// The ring questions (which copy mirrors an open edge, whether two vertices
// are copies) are answered from an index once a ring walk turns out long:
// on a prepared soup, every answer must be the one the walk gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/Hierarchy.h"
#include "engine/MeshEngine.h"
#include "model/DuplicateRingIndex.h"
#include "model/DuplicateRings.h"
#include "model/Mesh.h"
#include "model/NodePayload.h"
#include "model/Preparation.h"
#include "tests/model/MeshTestSupport.h"

namespace {

using Tri = std::array<std::uint32_t, 3>;
using EnginePtr = std::unique_ptr<MeshEngine>;

struct Shape {
    std::vector<std::array<float, 3>> positions;
    std::vector<Tri> faces;
};

// n triangles over `points` random points, each face three distinct points.
Shape soup(std::uint32_t n, std::uint32_t points, std::uint32_t seed)
{
    Shape s;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::uint32_t i = 0; i < points; ++i)
        s.positions.push_back({u(rng), u(rng), u(rng)});
    std::uniform_int_distribution<std::uint32_t> pick(0, points - 1);
    while (s.faces.size() < n) {
        const Tri t{pick(rng), pick(rng), pick(rng)};
        if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
            s.faces.push_back(t);
    }
    return s;
}

// Points 1..count on a unit circle in the plane z = height.
void addCircle(Shape& s, std::uint32_t count, float height)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const float a = 6.2831853f * float(i) / float(count);
        s.positions.push_back({std::cos(a), std::sin(a), height});
    }
}

// A disk fanned from its centre 0 over rim points 1..n+1 (open at the rim
// and between the first and the last spoke).
Shape disk(std::uint32_t n)
{
    Shape s;
    s.positions.push_back({0, 0, 0});
    addCircle(s, n + 1, 0.0f);
    for (std::uint32_t i = 1; i <= n; ++i)
        s.faces.push_back({0, i, i + 1});
    return s;
}

// A cone: its apex 0 closed all round, its base rim open.
Shape cone(std::uint32_t n)
{
    Shape s;
    s.positions.push_back({0, 0, 1});
    addCircle(s, n, 0.0f);
    for (std::uint32_t i = 1; i <= n; ++i)
        s.faces.push_back({0, i, i % n + 1});
    return s;
}

// n triangles that share only their apex 0.
Shape star(std::uint32_t n)
{
    Shape s;
    s.positions.push_back({0, 0, 0});
    addCircle(s, 2 * n, 0.1f);
    for (std::uint32_t i = 0; i < n; ++i)
        s.faces.push_back({0, 2 * i + 1, 2 * i + 2});
    return s;
}

// n triangles on the one edge 0-1, turned both ways.
Shape book(std::uint32_t n)
{
    Shape s;
    s.positions.push_back({0, 0, 0});
    s.positions.push_back({0, 0, 1});
    addCircle(s, n, 0.5f);
    for (std::uint32_t i = 2; i < n + 2; ++i)
        s.faces.push_back(i % 2 ? Tri{0, 1, i} : Tri{1, 0, i});
    return s;
}

// n triangles on the one edge 0-1, all turned the same way: no two of
// them can be linked, so 0 and 1 each get n fans.
Shape bookOneWay(std::uint32_t n)
{
    Shape s = book(n);
    for (Tri& t : s.faces)
        t = Tri{0, 1, t[2]};
    return s;
}

// One triangle n times over.
Shape repeatedFace(std::uint32_t n)
{
    Shape s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.faces.assign(n, Tri{0, 1, 2});
    return s;
}

// A gently curved grid of 512 faces with one of its faces added n more
// times.
Shape gridWithRepeatedFace(std::uint32_t n)
{
    Shape s;
    constexpr std::uint32_t w = 16;
    for (std::uint32_t y = 0; y <= w; ++y) {
        for (std::uint32_t x = 0; x <= w; ++x)
            s.positions.push_back({float(x), float(y), 0.1f * std::sin(0.7f * float(x) + 0.3f * float(y))});
    }
    for (std::uint32_t y = 0; y < w; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            s.faces.push_back({a, b, d});
            s.faces.push_back({a, d, c});
        }
    }
    const Tri repeated = s.faces[250];
    s.faces.insert(s.faces.end(), n, repeated);
    return s;
}

// The grid on seven positions as the vertex join leaves it
// (tests/model/MeshTestSupport.h).
Shape gridOnSevenPositions(std::uint32_t n)
{
    meshtest::MeshRecipe r = meshtest::gridOnSevenPositions(n);
    return Shape{std::move(r.positions), std::move(r.faces)};
}

MeshBase* buildMesh(const Shape& s, Precision precision = Precision::Single)
{
    MeshBase* mesh = createMesh(precision);
    EXPECT_NE(mesh, nullptr);
    std::vector<float> xyz;
    for (const auto& p : s.positions)
        xyz.insert(xyz.end(), p.begin(), p.end());
    EXPECT_EQ(mesh->addVertices(xyz.data(), std::uint32_t(s.positions.size()), 12), s.positions.size());
    std::vector<std::uint32_t> indices;
    for (const Tri& t : s.faces)
        indices.insert(indices.end(), t.begin(), t.end());
    EXPECT_EQ(mesh->addTriangles(indices.data(), std::uint32_t(s.faces.size())), s.faces.size());
    mesh->computeBoundingSphere();
    return mesh;
}

struct MeshHolder {
    MeshBase* mesh;
    explicit MeshHolder(MeshBase* m) : mesh(m) {}
    ~MeshHolder() { NodePayload::release(mesh); }
    MeshHolder(const MeshHolder&) = delete;
    MeshHolder& operator=(const MeshHolder&) = delete;
    MeshCoreF& core() const { return static_cast<Mesh<float>*>(mesh)->core; }
};

// The watertightness classes counted plainly from the fan registry: an open
// edge a -> b is a surface boundary when at most one registered start runs
// a -> b and none b -> a, else a surface intersection.
OpenEdgeClasses plainOpenEdgeClasses(const MeshCore& core)
{
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> starts;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        core.forEachFanStart(v, [&](CornerId s) {
            ++starts[{v, core.vertex(s.next())}];
            return true;
        });
    }
    // Each edge is judged once, from the open half-edge that is the first
    // registered start (in packed order) running along it either way.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> firstStart;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        core.forEachFanStart(v, [&](CornerId s) {
            const std::uint32_t w = core.vertex(s.next());
            auto [it, added] = firstStart.try_emplace({std::min(v, w), std::max(v, w)}, s.packed());
            if (!added && s.packed() < it->second)
                it->second = s.packed();
            return true;
        });
    }
    OpenEdgeClasses out;
    for (const auto& [edge, p] : firstStart) {
        const CornerId c = CornerId::fromPacked(p);
        if (!core.isOpen(c))
            continue;
        const std::uint32_t a = core.vertex(c), b = core.vertex(c.next());
        const std::uint32_t i = starts[{a, b}], j = starts.count({b, a}) ? starts[{b, a}] : 0;
        ++(i <= 1 && j == 0 ? out.surfaceBoundaries : out.surfaceIntersections);
    }
    return out;
}

}  // namespace

// The watertightness test against the plain count, on a soup small enough
// for the count and large enough that fan lists are tabled.
TEST(HostileShapeEngine, WatertightnessOfASoupMatchesAPlainCount)
{
    for (std::uint32_t points : {5u, 20u, 60u}) {
        MeshHolder mesh(buildMesh(soup(4000, points, points)));
        EnginePtr engine(createMeshEngine(Precision::Single));
        ASSERT_TRUE(engine->addMesh(mesh.mesh));
        const OpenEdgeClasses expected = plainOpenEdgeClasses(mesh.core());
        const OpenEdgeClasses got = engine->analyzeWatertightness();
        EXPECT_EQ(got.surfaceBoundaries, expected.surfaceBoundaries) << points << " points";
        EXPECT_EQ(got.surfaceIntersections, expected.surfaceIntersections) << points << " points";
    }
}

// 100,000 faces meeting at few vertices or along one edge, through the
// passes of `check` and `simplify`. Before, the soup's watertightness test
// and preparation, and the hierarchy build of the others, took minutes each.
TEST(HostileShapeEngine, ManyFacesAtFewVerticesPassThroughCheckAndSimplify)
{
    constexpr std::uint32_t n = 100000;
    const struct {
        const char* name;
        Shape shape;
        std::uint32_t openHalfEdges;  // kNoIndex: not counted here
        std::uint32_t boundaries;
        std::uint32_t intersections;
    } cases[] = {
        // Random triangles over 20 points use every one of the 190 edges
        // between them, each by many faces.
        {"soup over 20 points", soup(n, 20, 1), kNoIndex, 0, 190},
        {"disk", disk(n), n + 2, n + 2, 0},
        {"cone", cone(n), n, n, 0},
        {"star", star(n), 3 * n, 3 * n, 0},
        {"book", book(n), 3 * n, 2 * n, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        MeshHolder mesh(buildMesh(k.shape));
        EnginePtr engine(createMeshEngine(Precision::Single));
        ASSERT_TRUE(engine->addMesh(mesh.mesh));
        const EdgeStatistics edges = engine->analyzeBoundaryEdges();
        if (k.openHalfEdges != kNoIndex) {
            EXPECT_EQ(edges.openEdges, k.openHalfEdges);
        }
        const OpenEdgeClasses open = engine->analyzeWatertightness();
        EXPECT_EQ(open.surfaceBoundaries, k.boundaries);
        EXPECT_EQ(open.surfaceIntersections, k.intersections);
        engine->convertToVertexAttribs();
        engine->simplify();
        SimplificationHierarchy* h = engine->hierarchy();
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(engine->allMeshesPrepared());
        EXPECT_EQ(h->fullFaceCount(), n);
        h->goToFaceCount(n / 2);
        EXPECT_LE(h->faceCount(), n);
        TopologyReport report;
        EXPECT_TRUE(mesh.core().checkTopology(&report)) << report.problem;
        h->goToStep(0);
        EXPECT_EQ(mesh.core().faceCount, n);
    }
}

// On a prepared soup (rings of hundreds of copies) every ring question asked
// with the index open gets the answer of the plain walk.
TEST(HostileShapeEngine, RingIndexAnswersAsTheRingWalk)
{
    MeshHolder mesh(buildMesh(soup(1500, 12, 7)));
    MeshCoreF& core = mesh.core();
    prepareForEngine(core, false);
    ASSERT_TRUE(core.duplicateRing.isBound());
    const std::uint32_t V = core.vertexCount;

    struct Answers {
        std::vector<std::vector<std::uint32_t>> seamCorners;
        std::vector<std::uint32_t> partners, mirrors;
        std::vector<std::uint8_t> copies;
    };
    const auto ask = [&](Answers& a) {
        for (std::uint32_t v = 0; v < V; ++v) {
            const CornerId c = core.firstCorner(v);
            if (c.isNone())
                continue;
            CornerId out[4];
            const std::uint32_t k = core.findSeamCorners(c, out);
            std::vector<std::uint32_t> ids;
            for (std::uint32_t i = 0; i < k; ++i)
                ids.push_back(out[i].id);
            a.seamCorners.push_back(ids);
            a.partners.push_back(core.findSeamPartner(c).id);
            a.mirrors.push_back(findDuplicateTwinCorner(core, c).id);
            for (std::uint32_t w = v % 499; w < V; w += 499)
                a.copies.push_back(isCopyOf(core, v, w) ? 1 : 0);
        }
    };
    Answers walked, indexed;
    ask(walked);
    {
        const RingLookupScope scope(core);
        core.noteLongRingWalk();  // build the index now
        ASSERT_NE(core.ringIndex(), nullptr);
        ask(indexed);
    }
    EXPECT_EQ(indexed.seamCorners, walked.seamCorners);
    EXPECT_EQ(indexed.partners, walked.partners);
    EXPECT_EQ(indexed.mirrors, walked.mirrors);
    EXPECT_EQ(indexed.copies, walked.copies);
    std::uint32_t found = 0;
    for (const auto& ids : walked.seamCorners)
        found += ids.empty() ? 0 : 1;
    EXPECT_GT(found, V / 2);  // the soup's copies do have partners to find
}

// One face repeated, or a grid with one face line repeated, or a book whose
// pages all turn one way, 100,000 times: preparation puts a hundred thousand
// copies in one '#Dup' ring, and the build asks for each copy which copy
// mirrors its edges and, collapsing the grid next to it, whether two
// neighbours are copies. Before, walking one such ring for each member of
// another took minutes on each; the hierarchy must come out whole.
TEST(HostileShapeEngine, RepeatedFacesPassThroughSimplify)
{
    constexpr std::uint32_t n = 100000;
    const struct {
        const char* name;
        Shape shape;
    } cases[] = {
        {"one face repeated", repeatedFace(n)},
        {"grid with one face repeated", gridWithRepeatedFace(n)},
        {"book turned one way", bookOneWay(n)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::uint32_t faces = std::uint32_t(k.shape.faces.size());
        MeshHolder mesh(buildMesh(k.shape));
        EnginePtr engine(createMeshEngine(Precision::Single));
        ASSERT_TRUE(engine->addMesh(mesh.mesh));
        engine->convertToVertexAttribs();
        engine->simplify();
        SimplificationHierarchy* h = engine->hierarchy();
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(engine->allMeshesPrepared());
        EXPECT_EQ(h->fullFaceCount(), faces);
        h->goToFaceCount(faces / 2);
        EXPECT_LE(h->faceCount(), faces);
        TopologyReport report;
        EXPECT_TRUE(mesh.core().checkTopology(&report)) << report.problem;
        h->goToStep(0);
        EXPECT_EQ(mesh.core().faceCount, faces);
    }
}

// The grid on seven positions in both precisions. Each vertex of position 0
// lies on an open fan whose two ends are copies in rings of hundreds; the
// rating asked, for every copy of one end and every copy of the other,
// whether an edge joins them, and the build of these 4,500 faces took
// about 20 seconds in each precision, growing with the cube of the grid.
// The hierarchy must come out whole, remove vertices and return to full
// detail.
TEST(HostileShapeEngine, AGridOnSevenPositionsBuildsInBothPrecisions)
{
    const Shape shape = gridOnSevenPositions(50);
    const std::uint32_t faces = std::uint32_t(shape.faces.size());
    for (const Precision precision : {Precision::Single, Precision::Double}) {
        SCOPED_TRACE(precision == Precision::Single ? "single" : "double");
        MeshHolder mesh(buildMesh(shape, precision));
        EnginePtr engine(createMeshEngine(precision));
        ASSERT_TRUE(engine->addMesh(mesh.mesh));
        engine->convertToVertexAttribs();
        engine->simplify();
        SimplificationHierarchy* h = engine->hierarchy();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->fullFaceCount(), faces);
        EXPECT_GT(h->stepCount(), 100u);
        h->goToStep(h->stepCount());
        EXPECT_LT(h->faceCount(), faces);
        TopologyReport report;
        EXPECT_TRUE(mesh.mesh->topology().checkTopology(&report)) << report.problem;
        h->goToStep(0);
        EXPECT_EQ(mesh.mesh->topology().faceCount, faces);
        EXPECT_EQ(h->faceCount(), faces);
        EXPECT_TRUE(mesh.mesh->topology().checkTopology(&report)) << report.problem;
    }
}

// A lock on one copy of a position where 100,000 faces meet spreads, when
// the hierarchy is built, over that position's ring of 100,000 copies and
// no further. Before, every copy walked its whole ring to gather the locks
// (3 x 10^10 steps, a minute and a half).
TEST(HostileShapeEngine, ALockSpreadsOverARingOfAHundredThousandCopies)
{
    constexpr std::uint32_t n = 100000;
    MeshHolder mesh(buildMesh(repeatedFace(n)));
    EnginePtr engine(createMeshEngine(Precision::Single));
    ASSERT_TRUE(engine->addMesh(mesh.mesh));
    engine->convertToVertexAttribs();
    MeshCoreF& core = mesh.core();
    VertexLockFacade* locks = engine->vertexLocks(0);
    ASSERT_NE(locks, nullptr);
    ASSERT_TRUE(locks->createVertexLocks());
    // One copy alone, as a lock made before the mesh was prepared leaves it.
    const std::uint32_t locked = core.vertex(CornerId::of(n / 2, 1));
    locks->lockBytes()[locked] = 1;
    engine->simplify();
    ASSERT_NE(engine->hierarchy(), nullptr);
    std::vector<std::uint8_t> copy(core.vertexCount, 0);
    const std::uint32_t* dup = core.duplicateRing.get<std::uint32_t>();
    std::uint32_t copies = 0;
    std::uint32_t x = locked;
    do {
        copy[x] = 1;
        ++copies;
        x = dup[x];
    } while (x != locked && copies <= core.vertexCount);
    EXPECT_EQ(copies, n);
    std::uint32_t wrong = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        wrong += locks->lockBytes()[v] != copy[v] ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}
