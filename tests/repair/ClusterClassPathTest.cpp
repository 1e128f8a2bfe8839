// Clustering at the tolerance floor by classes of equal positions must give
// exactly the rings of the vertex octree (same clusters and the same cyclic
// order, which decides the order in which later passes meet the members).
// Random soups with many exact copies are clustered both ways, with the
// cases that make a leaf do more than join copies: positions closer than
// the floor without being equal, -0 against +0, NaN and infinite
// coordinates, short-edge groups, unused vertices, points with more copies
// than a dense leaf, coordinates on the octree's center planes, and
// coordinates far from the origin whose spacing is below the coordinate
// step there (cells smaller than the step, children that stay leaves). Real
// scans (indexed as read, and a triangle soup) are clustered both ways too,
// with the short-edge groups the joinable-vertex analysis makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/MeshCore.h"
#include "repair/JoinableVertices.h"
#include "repair/VertexClusterer.h"
#include "runtime/ProgressRecord.h"
#include "tests/SharedData.h"

namespace {

struct SoupCase {
    const char* name;
    std::uint32_t positions;
    std::uint32_t maxCopies;
    // How coordinates are drawn: 0 on a coarse grid (on center planes),
    // 1 a fine grid whose copies may move by less than the floor, 2 mixed
    // with non-finite and signed zeros, 3 a few positions with very many
    // copies, 4 a grid near 1e30 spaced an eighth of the step there.
    int mode;
    bool groups;
    bool unused;
};

template <typename Real>
Real floorStep();
template <>
float floorStep<float>()
{
    return 3e-9f;
}
template <>
double floorStep<double>()
{
    return 2e-12;
}

template <typename Real>
Real coordinate(std::mt19937& rng, int mode)
{
    std::uniform_int_distribution<int> small(-8, 8);
    std::uniform_int_distribution<int> pick(0, 19);
    switch (mode) {
    case 0: return Real(small(rng)) / Real(8);
    case 1: return Real(small(rng)) * Real(1e-3);
    case 2: {
        const int p = pick(rng);
        if (p == 0)
            return std::numeric_limits<Real>::quiet_NaN();
        if (p == 1)
            return std::numeric_limits<Real>::infinity();
        if (p == 2)
            return -std::numeric_limits<Real>::infinity();
        if (p < 6)
            return Real(0);
        return Real(small(rng)) * Real(0.37);
    }
    case 3: return Real(small(rng) % 3);
    default: {
        const Real offset = Real(1e30);
        const long double step = std::nextafter(offset, std::numeric_limits<Real>::infinity()) - offset;
        return Real(static_cast<long double>(offset) + small(rng) * step / 8);
    }
    }
}

template <typename Real>
struct Soup {
    std::vector<Triple<Real>> positions;
    std::vector<std::int32_t> groups;
    std::vector<std::uint8_t> used;
};

template <typename Real>
Soup<Real> makeSoup(const SoupCase& c, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> copies(1, c.maxCopies);
    Soup<Real> soup;
    for (std::uint32_t i = 0; i < c.positions; ++i) {
        const Triple<Real> p{
            {coordinate<Real>(rng, c.mode), coordinate<Real>(rng, c.mode), coordinate<Real>(rng, c.mode)}};
        const std::uint32_t n = copies(rng);
        for (std::uint32_t k = 0; k < n; ++k) {
            Triple<Real> q = p;
            // Copies of a zero coordinate alternate in sign: -0 equals +0.
            for (int a = 0; a < 3; ++a) {
                if (q[a] == Real(0) && (k & 1u) != 0)
                    q[a] = -q[a];
            }
            // Some copies move by less than the floor: near, not equal.
            if (c.mode == 1 && copies(rng) % 3 == 0)
                q[k % 3] += floorStep<Real>();
            soup.positions.push_back(q);
        }
    }
    std::shuffle(soup.positions.begin(), soup.positions.end(), rng);
    const std::size_t n = soup.positions.size();
    std::uniform_int_distribution<int> coin(0, 9);
    if (c.groups) {
        soup.groups.assign(n, -1);
        for (std::size_t v = 0; v < n; ++v) {
            if (coin(rng) == 0)
                soup.groups[v] = coin(rng) % 4;
        }
    }
    if (c.unused) {
        soup.used.assign(n, 1);
        for (std::size_t v = 0; v < n; ++v)
            soup.used[v] = coin(rng) == 0 ? 0 : 1;
    }
    return soup;
}

template <typename Real>
std::vector<std::uint32_t> clusterSoup(const Soup<Real>& soup, Real tolerance, bool classPath, ProgressRecord* progress)
{
    VertexClusterer<Real> c;
    c.positions = soup.positions.data();
    c.vertexCount = std::uint32_t(soup.positions.size());
    c.groupIds = soup.groups.empty() ? nullptr : soup.groups.data();
    c.usedFlags = soup.used.empty() ? nullptr : soup.used.data();
    c.classPath = classPath ? 1 : 0;
    c.progress = progress;
    PooledArray<std::uint32_t> ring;
    c.clusterPositions(ring, tolerance);
    EXPECT_EQ(c.root, 0u);
    return std::vector<std::uint32_t>(ring.items, ring.items + ring.count);
}

template <typename Real>
class ClusterClassPathTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ClusterClassPathTest, Precisions);

TYPED_TEST(ClusterClassPathTest, RingsMatchTheVertexOctree)
{
    using R = TypeParam;
    const SoupCase cases[] = {
        {"grid copies", 3000, 8, 0, false, false},
        {"grid copies, groups and unused", 3000, 8, 0, true, true},
        {"within the floor", 2000, 6, 1, false, false},
        {"within the floor, groups", 2000, 6, 1, true, true},
        {"non-finite and signed zeros", 3000, 7, 2, false, true},
        {"non-finite, groups", 3000, 7, 2, true, false},
        {"dense points", 40, 150, 3, false, false},
        {"dense points, groups", 40, 150, 3, true, true},
        {"far, below the step", 300, 8, 4, false, false},
        {"far, below the step, groups and unused", 300, 8, 4, true, true},
    };
    std::uint32_t joined = 0;
    for (const SoupCase& c : cases) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const Soup<R> soup = makeSoup<R>(c, seed);
            const auto octree = clusterSoup<R>(soup, R(0), false, nullptr);
            const auto classes = clusterSoup<R>(soup, R(0), true, nullptr);
            ASSERT_EQ(octree.size(), soup.positions.size());
            EXPECT_EQ(classes, octree) << c.name << ", seed " << seed;
            for (std::uint32_t r : octree)
                joined += r != 0xFFFFFFFFu ? 1u : 0u;
        }
    }
    EXPECT_GT(joined, 0u);  // the soups do join something
}

// With progress reporting the leaves are kept until the tree is complete;
// a negative tolerance also means the floor.
TYPED_TEST(ClusterClassPathTest, ProgressAndNegativeToleranceGiveTheSameRings)
{
    using R = TypeParam;
    const SoupCase c{"mixed", 4000, 9, 2, true, true};
    const Soup<R> soup = makeSoup<R>(c, 7);
    ProgressRecord progress;
    const auto octree = clusterSoup<R>(soup, R(0), false, nullptr);
    EXPECT_EQ(clusterSoup<R>(soup, R(-1), true, &progress), octree);
    EXPECT_EQ(clusterSoup<R>(soup, R(0), true, &progress), octree);
}

// Coordinates within the floor of each other but not equal chain into one
// cluster through the octree's near test, not only by equality.
TYPED_TEST(ClusterClassPathTest, NearButUnequalPositionsJoin)
{
    using R = TypeParam;
    const R step = floorStep<R>();
    std::vector<Triple<R>> pts;
    for (int k = 0; k < 4; ++k) {
        pts.push_back({{R(k) * step, 0, 0}});
        pts.push_back({{R(k) * step, 0, 0}});
    }
    pts.push_back({{R(1), R(1), R(1)}});
    Soup<R> soup;
    soup.positions = pts;
    const auto classes = clusterSoup<R>(soup, R(0), true, nullptr);
    EXPECT_EQ(classes, clusterSoup<R>(soup, R(0), false, nullptr));
    std::uint32_t m = 0;
    std::uint32_t members = 0;
    do {
        ++members;
        m = classes[m];
    } while (m != 0 && members <= pts.size());
    EXPECT_EQ(members, 8u);
    EXPECT_EQ(classes[8], 0xFFFFFFFFu);
}

// A real model as positions and triangles.
struct RealModel {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<std::uint32_t> indices;
};

// Binary little-endian PLY with float vertex properties (x, y, z first) and
// "list uchar int" triangles: the shared scans.
bool loadScan(const std::string& path, RealModel& model)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::uint32_t vertices = 0, faces = 0, floats = 0;
    bool inVertex = false;
    while (std::getline(in, line) && line != "end_header") {
        std::istringstream words(line);
        std::string word, kind;
        words >> word;
        if (word == "element") {
            std::uint32_t n = 0;
            words >> kind >> n;
            inVertex = kind == "vertex";
            (inVertex ? vertices : faces) = n;
        } else if (word == "property" && inVertex) {
            ++floats;
        }
    }
    if (!in || floats < 3)
        return false;
    std::vector<float> row(floats);
    for (std::uint32_t v = 0; v < vertices; ++v) {
        if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(4 * floats)))
            return false;
        model.positions.insert(model.positions.end(), row.begin(), row.begin() + 3);
    }
    for (std::uint32_t f = 0; f < faces; ++f) {
        unsigned char n = 0;
        std::int32_t idx[3];
        if (!in.read(reinterpret_cast<char*>(&n), 1) || n != 3 || !in.read(reinterpret_cast<char*>(idx), 12))
            return false;
        model.indices.insert(model.indices.end(),
                             {std::uint32_t(idx[0]), std::uint32_t(idx[1]), std::uint32_t(idx[2])});
    }
    return true;
}

// Binary STL read as a soup: three new vertices per facet.
bool loadStlSoup(const std::string& path, RealModel& model)
{
    std::ifstream in(path, std::ios::binary);
    char header[84];
    if (!in.read(header, 84))
        return false;
    std::uint32_t count = 0;
    std::memcpy(&count, header + 80, 4);
    char facet[50];
    for (std::uint32_t f = 0; f < count; ++f) {
        if (!in.read(facet, 50))
            return false;
        float xyz[9];
        std::memcpy(xyz, facet + 12, 36);
        model.positions.insert(model.positions.end(), xyz, xyz + 9);
        model.indices.insert(model.indices.end(), {3 * f, 3 * f + 1, 3 * f + 2});
    }
    return true;
}

// The clustering of a real model both ways at the floor, with the used
// flags and short-edge groups of its core, as the analysis hands them over.
template <typename Real>
void expectSameRingsOnModel(const RealModel& model, const char* name)
{
    MeshCoreT<Real> core;
    const std::uint32_t vertices = std::uint32_t(model.positions.size() / 3);
    ASSERT_TRUE(core.reserveVertices(vertices));
    for (std::uint32_t v = 0; v < vertices; ++v) {
        const std::uint32_t i = core.addVertex();
        for (int c = 0; c < 3; ++c)
            core.positions.items[i][c] = Real(model.positions[3 * v + c]);
    }
    for (std::size_t f = 0; f + 2 < model.indices.size(); f += 3)
        core.addTriangle(model.indices[f], model.indices[f + 1], model.indices[f + 2]);
    PooledArray<std::int32_t> groups;
    groupShortEdgeVertices(core, Real(0), groups);
    Soup<Real> soup;
    soup.positions.assign(core.positions.items, core.positions.items + core.vertexCount);
    soup.groups.assign(groups.items, groups.items + groups.count);
    soup.used.resize(core.vertexCount);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        soup.used[v] = core.firstCorner(v).valid() ? 1 : 0;
    const auto octree = clusterSoup<Real>(soup, Real(0), false, nullptr);
    const auto classes = clusterSoup<Real>(soup, Real(0), true, nullptr);
    ASSERT_EQ(octree.size(), soup.positions.size()) << name;
    EXPECT_EQ(classes, octree) << name;
    std::uint32_t joined = 0;
    for (std::uint32_t r : octree)
        joined += r != 0xFFFFFFFFu ? 1u : 0u;
    EXPECT_GT(joined, 0u) << name;  // every one of these joins something
}

TYPED_TEST(ClusterClassPathTest, RealScansMatchTheVertexOctree)
{
    using R = TypeParam;
    const std::string dragonPath = sharedDataPath("ply/dragon_vrip_binLE.ply");
    const std::string bunnyPath = sharedDataPath("stl/bunny.bin.stl");
    QV_REQUIRE_SHARED_FILE(dragonPath);
    QV_REQUIRE_SHARED_FILE(bunnyPath);
    RealModel dragon, bunny;
    ASSERT_TRUE(loadScan(dragonPath, dragon));
    ASSERT_TRUE(loadStlSoup(bunnyPath, bunny));
    expectSameRingsOnModel<R>(dragon, "dragon as indexed");
    expectSameRingsOnModel<R>(bunny, "bunny as a soup");
}

}  // namespace
