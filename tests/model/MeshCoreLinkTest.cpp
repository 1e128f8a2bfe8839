// Half-edge linking: MeshCore::linkCornerEdge against a straightforward
// reference that walks the fans once per question (find the same-way edge,
// find the partner, then setTwins, which walks the new corner's vertex again).
// Both must leave the identical table: the same twins, the same registered
// first corner of every vertex and the same extra fan lists in the same order.
// Cases: random soups over few vertices (non-manifold edges, flipped faces,
// repeated faces), the same meshes with faces detached and relinked at other
// vertices (the way welding moves corners), and real scans read from STL.
#include "tests/SharedData.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/MeshCore.h"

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
