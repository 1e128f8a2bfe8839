// Small mesh cores built vertex by vertex (grids, spheres, seam grids,
// duplicate rings) and comparisons of their triangles and topology, for the
// tests of the mesh passes and of the reduction and history above them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/MeshCore.h"
#include "tests/model/MeshTestSupport.h"

namespace reduction_test {

using Tri = std::array<std::uint32_t, 3>;

inline std::uint32_t addPoint(MeshCoreF& core, double x, double y, double z)
{
    const std::uint32_t v = core.addVertex();
    core.positions.items[v] = Float3{{float(x), float(y), float(z)}};
    return v;
}

inline void addFaces(MeshCoreF& core, const std::vector<Tri>& faces)
{
    for (const Tri& t : faces)
        ASSERT_NE(core.addTriangle(t[0], t[1], t[2]), kNoIndex);
}

// Height field over an n x n cell grid, two triangles per cell, consistently
// oriented (normals up). Vertex (i, j) is j * (n + 1) + i.
//
//   (i,j+1) -- (i+1,j+1)
//      |    \     |
//    (i,j) -- (i+1,j)
inline void makeGrid(MeshCoreF& core, std::uint32_t n, double bump = 0.15)
{
    for (std::uint32_t j = 0; j <= n; ++j)
        for (std::uint32_t i = 0; i <= n; ++i)
            addPoint(core, i, j, bump * std::sin(0.9 * i) * std::cos(0.7 * j) + 0.01 * ((i * 7 + j * 3) % 5));
    auto at = [n](std::uint32_t i, std::uint32_t j) { return j * (n + 1) + i; };
    std::vector<Tri> faces;
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            faces.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
            faces.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    addFaces(core, faces);
}

// Subdivided icosahedron on a slightly uneven sphere: a closed manifold.
inline void makeSphere(MeshCoreF& core, int levels)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<std::array<double, 3>> p = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<Tri> f = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                          {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                          {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int l = 0; l < levels; ++l) {
        std::vector<Tri> next;
        std::vector<std::array<std::uint32_t, 3>> mids;  // (a, b, mid) with a < b
        auto mid = [&](std::uint32_t a, std::uint32_t b) {
            if (a > b)
                std::swap(a, b);
            for (const auto& m : mids)
                if (m[0] == a && m[1] == b)
                    return m[2];
            p.push_back({(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2, (p[a][2] + p[b][2]) / 2});
            const std::uint32_t m = std::uint32_t(p.size() - 1);
            mids.push_back({a, b, m});
            return m;
        };
        for (const Tri& tr : f) {
            const std::uint32_t ab = mid(tr[0], tr[1]), bc = mid(tr[1], tr[2]), ca = mid(tr[2], tr[0]);
            next.push_back({tr[0], ab, ca});
            next.push_back({tr[1], bc, ab});
            next.push_back({tr[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        f = next;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        const double len = std::sqrt(p[i][0] * p[i][0] + p[i][1] * p[i][1] + p[i][2] * p[i][2]);
        const double r = 1.0 + 0.05 * std::sin(3.0 * double(i));
        addPoint(core, p[i][0] / len * r, p[i][1] / len * r, p[i][2] / len * r);
    }
    addFaces(core, f);
}

// Makes the '#Dup' channel (every vertex in no ring) on core.
inline void addDuplicateRings(MeshCore& core)
{
    if (!core.duplicateRing.isBound()) {
        ASSERT_TRUE(core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing));
    }
}

// Links the given vertices into one '#Dup' ring.
inline void linkRing(MeshCore& core, const std::vector<std::uint32_t>& members)
{
    std::uint32_t* dup = core.duplicateRing.get<std::uint32_t>();
    for (std::size_t i = 0; i < members.size(); ++i)
        dup[members[i]] = members[(i + 1) % members.size()];
}

// A grid of n x n cells (n even) cut along the column x = n / 2 between rows
// 1 and n - 1 into two sides, as preparation leaves a texture seam: the seam's
// inner vertices (rows 2 .. n - 2) exist twice, the copies on the right side
// linked to the originals by '#Dup'; the two seam-end vertices (rows 1 and
// n - 1) stay single. Returns the seam-end vertices in ends and the copy
// pairs in pairs.
inline void makeSeamGrid(MeshCoreF& core, std::uint32_t n, std::vector<std::uint32_t>& ends,
                         std::vector<std::array<std::uint32_t, 2>>& pairs)
{
    for (std::uint32_t j = 0; j <= n; ++j)
        for (std::uint32_t i = 0; i <= n; ++i)
            addPoint(core, i, j, 0.2 * std::sin(0.8 * i + 0.3 * j));
    auto at = [n](std::uint32_t i, std::uint32_t j) { return j * (n + 1) + i; };
    const std::uint32_t c = n / 2;
    std::vector<std::uint32_t> copyOf((n + 1) * (n + 1));
    for (std::uint32_t v = 0; v < copyOf.size(); ++v)
        copyOf[v] = v;
    for (std::uint32_t j = 2; j + 2 <= n; ++j) {
        const std::uint32_t v = at(c, j);
        const Float3 p = core.positions.items[v];
        const std::uint32_t copy = addPoint(core, p[0], p[1], p[2]);
        copyOf[v] = copy;
        pairs.push_back({v, copy});
    }
    ends = {at(c, 1), at(c, n - 1)};
    std::vector<Tri> faces;
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            // Faces right of the seam (between rows 1 and n - 1) use the copies.
            const bool right = i >= c && j >= 1 && j + 1 <= n - 1;
            auto V = [&](std::uint32_t a, std::uint32_t b) {
                const std::uint32_t v = at(a, b);
                return right ? copyOf[v] : v;
            };
            faces.push_back({V(i, j), V(i + 1, j), V(i, j + 1)});
            faces.push_back({V(i + 1, j), V(i + 1, j + 1), V(i, j + 1)});
        }
    addFaces(core, faces);
    addDuplicateRings(core);
    for (const auto& pr : pairs)
        linkRing(core, {pr[0], pr[1]});
}

// The faces as a sorted multiset of triangles, each rotated so that its
// smallest vertex comes first (orientation kept). Compares meshes whose face
// slots were renumbered.
inline std::vector<Tri> triangleSet(const MeshCore& core) { return meshtest::triangles(core); }

inline ::testing::AssertionResult topologyOk(const MeshCore& core)
{
    TopologyReport report;
    if (core.checkTopology(&report))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report.problem << " (index " << report.index << ")";
}

}  // namespace reduction_test
