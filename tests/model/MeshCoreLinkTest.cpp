// Half-edge linking: MeshCore::linkCornerEdge against a straightforward
// reference that walks the fans once per question (find the same-way edge,
// find the partner, then setTwins, which walks the new corner's vertex again).
// Both must leave the identical table: the same twins, the same registered
// first corner of every vertex and the same extra fan lists in the same order.
// Cases: random soups over few vertices (non-manifold edges, flipped faces,
// repeated faces), the same meshes with faces detached and relinked at other
// vertices (the way welding moves corners), and real scans read from STL.
// Inside a linking scope the linker answers from its half-edge index at
// vertices with many corners: the same cases with every vertex indexed, and
// shapes where thousands of faces meet at one vertex, must give the same
// table; at 200,000 faces those shapes build in linear time.
#include "tests/SharedData.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/Mesh.h"
#include "model/MeshCore.h"
#include "model/NodePayload.h"

namespace {

using Tri = std::array<std::uint32_t, 3>;

// The linking rule written plainly, each question answered by its own walk.
void referenceLink(MeshCore& core, CornerId c)
{
    const std::uint32_t v = core.vertex(c);
    const std::uint32_t w = core.vertex(c.next());
    const auto cut = [&](CornerId a, CornerId b) {
        core.twins.items[a.packed()] = kNoIndex;
        core.twins.items[b.packed()] = kNoIndex;
    };
    const CornerId e = core.findCornerToVertex(v, w);
    if (e.valid()) {
        const CornerId t = core.twin(e);
        if (t.valid()) {
            cut(e, t);
            core.addVertexFan(core.vertex(e), e);
            core.addVertexFan(core.vertex(t), t);
        }
        core.addVertexCorner(v, c);
        return;
    }
    const CornerId t = core.findCornerToVertex(w, v);
    if (t.isNone()) {
        core.addVertexCorner(v, c);
        return;
    }
    const CornerId tt = core.twin(t);
    if (tt.valid()) {
        cut(t, tt);
        core.addVertexFan(core.vertex(t), t);
        core.addVertexFan(core.vertex(tt), tt);
        core.addVertexCorner(v, c);
        return;
    }
    std::uint32_t candidates = 0;
    core.forEachFanStart(w, [&](CornerId s) {
        if (core.vertex(s.next()) == v)
            ++candidates;
        return true;
    });
    if (candidates == 1)
        core.setTwins(c, t);
    else
        core.addVertexCorner(v, c);
}

// Two cores fed the same operations, one linked by linkCornerEdge, the other
// by the reference.
struct CorePair {
    MeshCoreF fast;
    MeshCoreF slow;

    explicit CorePair(std::uint32_t vertices)
    {
        for (std::uint32_t i = 0; i < vertices; ++i) {
            fast.addVertex();
            slow.addVertex();
        }
    }

    void addFace(const Tri& t)
    {
        add(fast, t, false);
        add(slow, t, true);
    }

    static void add(MeshCoreF& core, const Tri& t, bool reference)
    {
        const std::uint32_t f = core.allocateFace();
        ASSERT_NE(f, kNoIndex);
        for (std::uint32_t k = 0; k < 3; ++k)
            core.cornerVertex.items[3u * f + k] = t[k];
        relink(core, f, reference);
    }

    static void relink(MeshCore& core, std::uint32_t f, bool reference)
    {
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (reference)
                referenceLink(core, CornerId::of(f, k));
            else
                core.linkCornerEdge(CornerId::of(f, k));
        }
    }

    // Detaches face f, moves its corner k to vertex v and links it again, as
    // the welder does with the faces of a merged vertex.
    void moveCorner(std::uint32_t f, std::uint32_t k, std::uint32_t v)
    {
        move(fast, f, k, v, false);
        move(slow, f, k, v, true);
    }

    static void move(MeshCore& core, std::uint32_t f, std::uint32_t k, std::uint32_t v, bool reference)
    {
        core.unlinkFace(f);
        for (std::uint32_t j = 0; j < 3; ++j) {
            const CornerId cj = CornerId::of(f, j);
            core.removeFanRegistration(core.vertex(cj), cj);
        }
        core.cornerVertex.items[3u * f + k] = v;
        relink(core, f, reference);
    }
};

std::vector<std::uint32_t> fanList(const MeshCore& core, std::uint32_t v)
{
    std::vector<std::uint32_t> out;
    for (VertexFanList* n = core.extraFanList(v); n != nullptr; n = n->next)
        out.push_back(n->corner.id);
    return out;
}

// Element by element, so that a failure names the first difference.
void expectSameTable(const MeshCore& a, const MeshCore& b)
{
    ASSERT_EQ(a.faceSlotCount, b.faceSlotCount);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    for (std::uint32_t p = 0; p < a.cornerSlotCount(); ++p) {
        ASSERT_EQ(a.cornerVertex.items[p], b.cornerVertex.items[p]) << "corner " << p;
        ASSERT_EQ(a.twins.items[p], b.twins.items[p]) << "twin of corner " << p;
    }
    for (std::uint32_t v = 0; v < a.vertexCount; ++v) {
        ASSERT_EQ(a.vertexCorner.items[v], b.vertexCorner.items[v]) << "vertex " << v;
        ASSERT_EQ(fanList(a, v), fanList(b, v)) << "fan list of vertex " << v;
    }
}

Tri randomTriangle(std::mt19937& rng, std::uint32_t vertices)
{
    std::uniform_int_distribution<std::uint32_t> pick(0, vertices - 1);
    Tri t{};
    do {
        t = {pick(rng), pick(rng), pick(rng)};
    } while (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]);
    return t;
}

// A triangulated grid of n x n quads, a share of faces flipped and a share
// repeated, shuffled: manifold patches, orientation seams and three-face edges.
std::vector<Tri> noisyGrid(std::mt19937& rng, std::uint32_t n, double flip, double repeat)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Tri> faces;
    const auto id = [n](std::uint32_t x, std::uint32_t y) { return y * (n + 1) + x; };
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            Tri a{id(x, y), id(x + 1, y), id(x + 1, y + 1)};
            Tri b{id(x, y), id(x + 1, y + 1), id(x, y + 1)};
            for (Tri t : {a, b}) {
                if (u(rng) < flip)
                    std::swap(t[1], t[2]);
                faces.push_back(t);
                if (u(rng) < repeat)
                    faces.push_back(t);
            }
        }
    }
    std::shuffle(faces.begin(), faces.end(), rng);
    return faces;
}

// Binary STL welded by exact position: 80-byte header, u32 facet count,
// 50 bytes per facet (normal, three vertices, attribute bytes).
bool loadStl(const std::string& path, std::vector<Tri>& faces, std::uint32_t& vertices)
{
    std::ifstream in(path, std::ios::binary);
    char header[84];
    if (!in || !in.read(header, 84))
        return false;
    std::uint32_t count = 0;
    std::memcpy(&count, header + 80, 4);
    std::map<std::array<float, 3>, std::uint32_t> ids;
    for (std::uint32_t f = 0; f < count; ++f) {
        char facet[50];
        if (!in.read(facet, 50))
            return false;
        Tri t{};
        for (std::uint32_t k = 0; k < 3; ++k) {
            std::array<float, 3> p{};
            std::memcpy(p.data(), facet + 12 + 12 * k, 12);
            t[k] = ids.emplace(p, std::uint32_t(ids.size())).first->second;
        }
        if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
            faces.push_back(t);
    }
    vertices = std::uint32_t(ids.size());
    return true;
}

// Shapes where many faces meet at one vertex (vertex 0) or along one edge,
// given by their face count.
struct HostileShape {
    const char* name;
    std::vector<Tri> (*faces)(std::uint32_t n);
};

// A polygon fanned from vertex 0: faces (0, i, i + 1), their corners rotated
// so that vertex 0 comes first, second or third.
template <int Rotation>
std::vector<Tri> fanFaces(std::uint32_t n)
{
    std::vector<Tri> faces;
    for (std::uint32_t i = 1; i <= n; ++i) {
        Tri t{0, i, i + 1};
        std::rotate(t.begin(), t.begin() + Rotation, t.end());
        faces.push_back(t);
    }
    return faces;
}

const HostileShape kHostileShapes[] = {
    {"fan", fanFaces<0>},
    {"fan, centre second", fanFaces<1>},
    {"fan, centre third", fanFaces<2>},
    {"fan, last face first",
     [](std::uint32_t n) {
         std::vector<Tri> faces = fanFaces<0>(n);
         std::reverse(faces.begin(), faces.end());
         return faces;
     }},
    {"fan, faces shuffled",
     [](std::uint32_t n) {
         std::vector<Tri> faces = fanFaces<0>(n);
         std::mt19937 rng(11);
         std::shuffle(faces.begin(), faces.end(), rng);
         return faces;
     }},
    {"fan grown at both ends",
     [](std::uint32_t n) {
         std::vector<Tri> faces;
         for (std::uint32_t lo = n / 2 + 1, hi = n / 2 + 1; faces.size() < n;) {
             faces.push_back({0, hi, hi + 1});
             ++hi;
             if (lo > 1 && faces.size() < n) {
                 faces.push_back({0, lo - 1, lo});
                 --lo;
             }
         }
         return faces;
     }},
    {"cone, closed at its apex",
     [](std::uint32_t n) {
         std::vector<Tri> faces;
         for (std::uint32_t i = 1; i <= n; ++i)
             faces.push_back({0, i, i % n + 1});
         return faces;
     }},
    {"cone, then a face the wrong way along every other spoke",
     [](std::uint32_t n) {
         std::vector<Tri> faces;
         const std::uint32_t k = n - n / 3;
         for (std::uint32_t i = 1; i <= k; ++i)
             faces.push_back({0, i, i % k + 1});
         for (std::uint32_t i = 1; faces.size() < n; i += 2)
             faces.push_back({0, i, k + i + 1});
         return faces;
     }},
    {"three faces on every spoke",
     [](std::uint32_t n) {
         std::vector<Tri> faces;
         for (std::uint32_t x = 1; faces.size() + 3 <= n; x += 4) {
             faces.push_back({0, x, x + 1});
             faces.push_back({x, 0, x + 2});
             faces.push_back({0, x, x + 3});
         }
         return faces;
     }},
    {"book: every face on edge 0-1, turned both ways",
     [](std::uint32_t n) {
         std::vector<Tri> faces;
         for (std::uint32_t i = 2; i < n + 2; ++i)
             faces.push_back(i % 2 ? Tri{0, 1, i} : Tri{1, 0, i});
         return faces;
     }},
    {"soup over 20 vertices",
     [](std::uint32_t n) {
         std::mt19937 rng(3);
         std::vector<Tri> faces;
         while (faces.size() < n)
             faces.push_back(randomTriangle(rng, 20));
         return faces;
     }},
};

std::uint32_t vertexCountOf(const std::vector<Tri>& faces)
{
    std::uint32_t n = 0;
    for (const Tri& t : faces)
        n = std::max({n, t[0] + 1, t[1] + 1, t[2] + 1});
    return n;
}

}  // namespace

TEST(MeshCoreLinkTest, RandomSoupsLinkLikeTheReference)
{
    std::mt19937 rng(1234);
    for (std::uint32_t vertices : {4u, 6u, 10u, 25u}) {
        for (int round = 0; round < 20; ++round) {
            CorePair pair(vertices);
            for (int i = 0; i < 60; ++i)
                pair.addFace(randomTriangle(rng, vertices));
            ASSERT_NO_FATAL_FAILURE(expectSameTable(pair.fast, pair.slow)) << vertices << " vertices, round " << round;
        }
    }
}

TEST(MeshCoreLinkTest, NoisyGridsLinkLikeTheReferenceAndStayValid)
{
    std::mt19937 rng(99);
    const struct {
        double flip;
        double repeat;
    } cases[] = {{0.0, 0.0}, {0.0, 0.1}, {0.1, 0.0}, {0.3, 0.2}};
    for (const auto& k : cases) {
        const std::vector<Tri> faces = noisyGrid(rng, 24, k.flip, k.repeat);
        CorePair pair(25 * 25);
        for (const Tri& t : faces)
            pair.addFace(t);
        ASSERT_NO_FATAL_FAILURE(expectSameTable(pair.fast, pair.slow)) << "flip " << k.flip << " repeat " << k.repeat;
        TopologyReport report;
        EXPECT_TRUE(pair.fast.checkTopology(&report)) << report.problem << " at " << report.index;
    }
}

// Faces detached and relinked with one corner moved to another vertex, many
// times over: the linking sees the registry states that welding leaves.
TEST(MeshCoreLinkTest, RelinkedFacesLinkLikeTheReference)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        const std::uint32_t n = 12;
        const std::uint32_t vertices = (n + 1) * (n + 1);
        const std::vector<Tri> faces = noisyGrid(rng, n, round < 3 ? 0.0 : 0.15, round % 2 == 0 ? 0.0 : 0.1);
        CorePair pair(vertices);
        for (const Tri& t : faces)
            pair.addFace(t);
        std::uniform_int_distribution<std::uint32_t> face(0, std::uint32_t(faces.size()) - 1);
        std::uniform_int_distribution<std::uint32_t> corner(0, 2);
        std::uniform_int_distribution<std::uint32_t> vertex(0, vertices - 1);
        for (int i = 0; i < 300; ++i) {
            const std::uint32_t f = face(rng);
            const std::uint32_t k = corner(rng);
            const std::uint32_t v = vertex(rng);
            const std::uint32_t* cv = pair.fast.cornerVertex.items + 3u * f;
            if (v == cv[(k + 1) % 3] || v == cv[(k + 2) % 3])
                continue;
            pair.moveCorner(f, k, v);
        }
        ASSERT_NO_FATAL_FAILURE(expectSameTable(pair.fast, pair.slow)) << "round " << round;
        TopologyReport report;
        EXPECT_TRUE(pair.fast.checkTopology(&report)) << report.problem << " at " << report.index;
    }
}

TEST(MeshCoreLinkTest, ScannedModelsLinkLikeTheReference)
{
    QV_REQUIRE_SHARED_DATA();
    for (const char* name : {"bunny.bin.stl", "Spider_binary.stl"}) {
        std::vector<Tri> faces;
        std::uint32_t vertices = 0;
        const std::string path = std::string(QV_SHARED_DATA) + "/stl/" + name;
        ASSERT_TRUE(loadStl(path, faces, vertices)) << "cannot read " << path;
        CorePair pair(vertices);
        for (const Tri& t : faces)
            pair.addFace(t);
        ASSERT_NO_FATAL_FAILURE(expectSameTable(pair.fast, pair.slow)) << name;
        TopologyReport report;
        EXPECT_TRUE(pair.fast.checkTopology(&report)) << name << ": " << report.problem << " at " << report.index;
    }
}

// The cases above again with every vertex answered from the half-edge index
// (a scope with no walk budget).
TEST(MeshCoreLinkTest, IndexedLinkingLinksLikeTheReference)
{
    std::mt19937 rng(4321);
    for (std::uint32_t vertices : {4u, 6u, 10u, 25u}) {
        for (int round = 0; round < 10; ++round) {
            CorePair pair(vertices);
            const CornerLinkScope scope(pair.fast, 0);
            for (int i = 0; i < 80; ++i)
                pair.addFace(randomTriangle(rng, vertices));
            ASSERT_NO_FATAL_FAILURE(expectSameTable(pair.fast, pair.slow)) << vertices << " vertices, round " << round;
        }
    }
    for (int round = 0; round < 4; ++round) {
        const std::uint32_t n = 12;
        const std::uint32_t vertices = (n + 1) * (n + 1);
        const std::vector<Tri> faces = noisyGrid(rng, n, round < 2 ? 0.0 : 0.2, round % 2 == 0 ? 0.0 : 0.1);
        CorePair pair(vertices);
        const CornerLinkScope scope(pair.fast, 0);
        for (const Tri& t : faces)
            pair.addFace(t);
        std::uniform_int_distribution<std::uint32_t> face(0, std::uint32_t(faces.size()) - 1);
        std::uniform_int_distribution<std::uint32_t> corner(0, 2);
        std::uniform_int_distribution<std::uint32_t> vertex(0, vertices - 1);
        for (int i = 0; i < 300; ++i) {
            const std::uint32_t f = face(rng), k = corner(rng), v = vertex(rng);
            const std::uint32_t* cv = pair.fast.cornerVertex.items + 3u * f;
            if (v != cv[(k + 1) % 3] && v != cv[(k + 2) % 3])
                pair.moveCorner(f, k, v);
        }
        ASSERT_NO_FATAL_FAILURE(expectSameTable(pair.fast, pair.slow)) << "grid round " << round;
        TopologyReport report;
        EXPECT_TRUE(pair.fast.checkTopology(&report)) << report.problem << " at " << report.index;
    }
}

// Thousands of corners at one vertex: the scope's walk budget runs out and
// the vertex is indexed part-way through the build.
TEST(MeshCoreLinkTest, ManyFacesAtOneVertexLinkLikeTheReference)
{
    for (const HostileShape& shape : kHostileShapes) {
        const std::vector<Tri> faces = shape.faces(3000);
        CorePair pair(vertexCountOf(faces));
        {
            const CornerLinkScope scope(pair.fast);
            for (const Tri& t : faces)
                pair.addFace(t);
        }
        ASSERT_NO_FATAL_FAILURE(expectSameTable(pair.fast, pair.slow)) << shape.name;
        TopologyReport report;
        EXPECT_TRUE(pair.fast.checkTopology(&report)) << shape.name << ": " << report.problem << " at " << report.index;
    }
}

// The same shapes at 200,000 faces through the bulk builder. A linker that
// walks the fans of vertex 0 for every new face needs minutes for each.
TEST(MeshCoreLinkTest, ManyFacesAtOneVertexBuildInLinearTime)
{
    for (const HostileShape& shape : kHostileShapes) {
        const std::vector<Tri> faces = shape.faces(200000);
        const std::uint32_t vertices = vertexCountOf(faces);
        MeshBase* mesh = createMesh(Precision::Single);
        ASSERT_NE(mesh, nullptr);
        const std::vector<float> xyz(3u * vertices, 0.0f);
        ASSERT_TRUE(mesh->addVertices(xyz.data(), vertices, 12));
        std::vector<std::uint32_t> indices;
        for (const Tri& t : faces)
            indices.insert(indices.end(), t.begin(), t.end());
        EXPECT_EQ(mesh->addTriangles(indices.data(), std::uint32_t(faces.size())), faces.size()) << shape.name;
        TopologyReport report;
        EXPECT_TRUE(mesh->topology().checkTopology(&report)) << shape.name << ": " << report.problem;
        NodePayload::release(mesh);
    }
    // A fan keeps a single fan at its centre with only its rim open.
    const std::vector<Tri> fan = fanFaces<0>(200000);
    MeshCoreF core;
    for (std::uint32_t i = 0, n = vertexCountOf(fan); i < n; ++i)
        core.addVertex();
    {
        const CornerLinkScope scope(core);
        for (const Tri& t : fan)
            ASSERT_NE(core.addTriangle(t[0], t[1], t[2]), kNoIndex);
    }
    EXPECT_EQ(core.extraFanList(0), nullptr);
    std::uint32_t open = 0;
    for (std::uint32_t p = 0; p < core.cornerSlotCount(); ++p)
        open += core.twins.items[p] == kNoIndex ? 1u : 0u;
    EXPECT_EQ(open, 200000u + 2u);
}

// Faces added while links are deferred are linked when the scope closes: on
// a fresh core, meshes without repeated directed edges or three-face edges
// take the one-pass build, others are linked face after face. Both must
// leave the table that linking each face as it comes leaves. Cases: clean
// grids with holes (vertices where fans touch at a point) in shuffled order,
// one of them large enough to be built on several threads, closed shapes,
// the clean hostile shapes (the one-pass build at 3000 corners around one
// vertex), the noisy grids and soups that fall back, a deferred batch on a
// core that already has faces, and scanned models.
TEST(MeshCoreLinkTest, DeferredLinkingBuildsTheSameTable)
{
    struct Case {
        std::string name;
        std::vector<Tri> faces;
        std::vector<Tri> before;  // linked before the deferred scope opens
    };
    std::vector<Case> cases;
    std::mt19937 rng(2024);
    for (double holes : {0.0, 0.05, 0.3, 0.6}) {
        std::vector<Tri> faces = noisyGrid(rng, 30, 0.0, 0.0);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        faces.erase(std::remove_if(faces.begin(), faces.end(), [&](const Tri&) { return u(rng) < holes; }),
                    faces.end());
        cases.push_back({"grid with holes " + std::to_string(holes), faces, {}});
    }
    {
        // Two grids sharing one corner vertex, interleaved: a vertex with
        // two fans that close in turn.
        std::vector<Tri> a = noisyGrid(rng, 6, 0.0, 0.0), b = noisyGrid(rng, 6, 0.0, 0.0), faces;
        for (Tri& t : b)
            for (std::uint32_t& v : t)
                v = v == 0 ? 0 : v + 49;
        for (std::size_t i = 0; i < a.size(); ++i) {
            faces.push_back(a[i]);
            faces.push_back(b[i]);
        }
        cases.push_back({"two grids touching at a vertex", faces, {}});
    }
    {
        // An octahedron in every face order of a few shuffles: closed fans.
        const std::vector<Tri> octa = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                       {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
        for (int round = 0; round < 8; ++round) {
            std::vector<Tri> faces = octa;
            std::shuffle(faces.begin(), faces.end(), rng);
            for (Tri& t : faces)
                std::rotate(t.begin(), t.begin() + round % 3, t.end());
            cases.push_back({"octahedron " + std::to_string(round), faces, {}});
        }
    }
    for (const HostileShape& shape : kHostileShapes)
        cases.push_back({shape.name, shape.faces(3000), {}});
    cases.push_back({"noisy grid", noisyGrid(rng, 20, 0.1, 0.05), {}});
    for (int round = 0; round < 5; ++round) {
        std::vector<Tri> faces;
        for (int i = 0; i < 60; ++i)
            faces.push_back(randomTriangle(rng, 8));
        cases.push_back({"soup " + std::to_string(round), faces, {}});
    }
    {
        // Enough vertices for the one-pass build to run on several threads.
        std::vector<Tri> faces = noisyGrid(rng, 300, 0.0, 0.0);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        faces.erase(std::remove_if(faces.begin(), faces.end(), [&](const Tri&) { return u(rng) < 0.2; }), faces.end());
        cases.push_back({"large grid with holes", faces, {}});
    }
    {
        std::vector<Tri> faces = noisyGrid(rng, 16, 0.0, 0.0);
        const std::vector<Tri> before(faces.begin(), faces.begin() + 100);
        faces.erase(faces.begin(), faces.begin() + 100);
        cases.push_back({"deferred after linked faces", faces, before});
    }
    if (sharedDataRequired() || std::filesystem::exists(sharedDataPath("stl/bunny.bin.stl"))) {
        for (const char* name : {"bunny.bin.stl", "Spider_binary.stl"}) {
            Case c{name, {}, {}};
            std::uint32_t vertices = 0;
            const std::string path = std::string(QV_SHARED_DATA) + "/stl/" + name;
            ASSERT_TRUE(loadStl(path, c.faces, vertices)) << "cannot read " << path;
            cases.push_back(c);
        }
    }

    for (const Case& c : cases) {
        const std::uint32_t vertices = std::max(vertexCountOf(c.faces), vertexCountOf(c.before));
        MeshCoreF direct, deferred;
        for (std::uint32_t i = 0; i < vertices; ++i) {
            direct.addVertex();
            deferred.addVertex();
        }
        for (const Tri& t : c.before) {
            ASSERT_NE(direct.addTriangle(t[0], t[1], t[2]), kNoIndex);
            ASSERT_NE(deferred.addTriangle(t[0], t[1], t[2]), kNoIndex);
        }
        for (const Tri& t : c.faces)
            ASSERT_NE(direct.addTriangle(t[0], t[1], t[2]), kNoIndex);
        {
            const CornerLinkScope scope(deferred);
            const DeferredLinkScope deferring(deferred);
            for (const Tri& t : c.faces)
                ASSERT_NE(deferred.addTriangle(t[0], t[1], t[2]), kNoIndex);
            EXPECT_TRUE(deferred.linksDeferred()) << c.name;
        }
        EXPECT_FALSE(deferred.linksDeferred()) << c.name;
        ASSERT_NO_FATAL_FAILURE(expectSameTable(deferred, direct)) << c.name;
        TopologyReport report;
        EXPECT_TRUE(deferred.checkTopology(&report)) << c.name << ": " << report.problem << " at " << report.index;
    }
}

// Faces added in a row (as the PLY reader adds them) give the core that
// adding them one by one gives, deferred or not, and the row stops at the
// first face that one by one would refuse.
TEST(MeshCoreLinkTest, FacesAddedInARowMatchFacesAddedOneByOne)
{
    std::mt19937 rng(77);
    std::vector<Tri> faces = noisyGrid(rng, 20, 0.0, 0.0);
    const std::uint32_t vertices = vertexCountOf(faces);
    const std::uint32_t refused = 150;
    faces[refused] = {5, 9, 5};
    std::vector<std::uint32_t> indices;
    for (const Tri& t : faces)
        indices.insert(indices.end(), t.begin(), t.end());
    for (bool deferring : {true, false}) {
        MeshCoreF oneByOne, inARow;
        for (std::uint32_t i = 0; i < vertices; ++i) {
            oneByOne.addVertex();
            inARow.addVertex();
        }
        for (std::uint32_t f = 0; f < refused; ++f)
            ASSERT_NE(oneByOne.addTriangle(faces[f][0], faces[f][1], faces[f][2]), kNoIndex);
        if (deferring) {
            const DeferredLinkScope deferred(inARow);
            EXPECT_EQ(inARow.addTriangles(indices.data(), std::uint32_t(faces.size())), refused);
        } else {
            EXPECT_EQ(inARow.addTriangles(indices.data(), std::uint32_t(faces.size())), refused);
        }
        ASSERT_NO_FATAL_FAILURE(expectSameTable(inARow, oneByOne)) << "deferring " << deferring;
        EXPECT_EQ(inARow.faceCount, refused);
        EXPECT_EQ(inARow.faceChannels.elementCount, refused);
        EXPECT_EQ(inARow.cornerChannels.elementCount, 3 * refused);
        TopologyReport report;
        EXPECT_TRUE(inARow.checkTopology(&report)) << report.problem << " at " << report.index;
    }
}
