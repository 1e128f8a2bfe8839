// Shared helpers of the mesh tests: meshes built face by face through the
// access interface in both precisions, named generators for topological
// cases, an independent check of the corner-table invariants, and the
// triangle multiset of a mesh.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "model/FaceSet.h"
#include "model/Mesh.h"

namespace meshtest {

using Tri = std::array<std::uint32_t, 3>;
using Vec3 = std::array<float, 3>;

struct MeshRecipe {
    std::vector<Vec3> positions;
    std::vector<Tri> faces;
};

// Owns a mesh for the length of a test.
struct MeshHolder {
    MeshBase* mesh = nullptr;
    explicit MeshHolder(MeshBase* m) : mesh(m) {}
    ~MeshHolder() { NodePayload::release(mesh); }
    MeshHolder(const MeshHolder&) = delete;
    MeshHolder& operator=(const MeshHolder&) = delete;
    MeshBase* operator->() const { return mesh; }
    MeshCore& core() const { return mesh->topology(); }
};

// Builds the mesh vertex by vertex and face by face through MeshAccess.
template <typename Real>
MeshBase* buildMesh(const MeshRecipe& recipe)
{
    MeshBase* mesh = createMesh(precisionOf<Real>);
    EXPECT_NE(mesh, nullptr);
    for (std::size_t i = 0; i < recipe.positions.size(); ++i) {
        std::uint32_t index = kNoIndex;
        const Vec3& p = recipe.positions[i];
        EXPECT_TRUE(mesh->addVertex(p[0], p[1], p[2], index));
        EXPECT_EQ(index, std::uint32_t(i));
    }
    for (std::size_t f = 0; f < recipe.faces.size(); ++f) {
        std::uint32_t face = kNoIndex;
        const Tri& t = recipe.faces[f];
        EXPECT_TRUE(mesh->addTriangle(t[0], t[1], t[2], face)) << "face " << f;
        EXPECT_EQ(face, std::uint32_t(f));
    }
    return mesh;
}

// ---- named generators --------------------------------------------------------

// Octahedron: six vertices on the axes, eight outward faces; closed, every
// vertex of valence 4.
inline MeshRecipe octahedron()
{
    return {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
            {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}}};
}

// Grid of (nx + 1) x (ny + 1) vertices in the z = 0 plane, vertex
// (i, j) = j * (nx + 1) + i, each cell split along its diagonal into
// (v00, v10, v11) and (v00, v11, v01): counter-clockwise seen from +z.
inline MeshRecipe grid(std::uint32_t nx, std::uint32_t ny)
{
    MeshRecipe s;
    for (std::uint32_t j = 0; j <= ny; ++j)
        for (std::uint32_t i = 0; i <= nx; ++i)
            s.positions.push_back({float(i), float(j), 0.0f});
    const auto v = [&](std::uint32_t i, std::uint32_t j) { return j * (nx + 1) + i; };
    for (std::uint32_t j = 0; j < ny; ++j) {
        for (std::uint32_t i = 0; i < nx; ++i) {
            s.faces.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            s.faces.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
        }
    }
    return s;
}

// Closed torus grid of nu x nv quads (every vertex of valence 6).
inline MeshRecipe torus(std::uint32_t nu, std::uint32_t nv)
{
    MeshRecipe s;
    for (std::uint32_t j = 0; j < nv; ++j)
        for (std::uint32_t i = 0; i < nu; ++i)
            s.positions.push_back({float(i), float(j), float(i * j % 7)});
    const auto v = [&](std::uint32_t i, std::uint32_t j) { return (j % nv) * nu + (i % nu); };
    for (std::uint32_t j = 0; j < nv; ++j) {
        for (std::uint32_t i = 0; i < nu; ++i) {
            s.faces.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            s.faces.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
        }
    }
    return s;
}

// Unit cube, vertex index = x + 2y + 4z, two outward triangles per side in
// the order -z, +z, -y, +y, -x, +x.
inline MeshRecipe cube()
{
    MeshRecipe s;
    for (std::uint32_t i = 0; i < 8; ++i)
        s.positions.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    s.faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
               {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return s;
}

// Two triangles that touch only at vertex 0 (a bow-tie vertex).
inline MeshRecipe bowTie()
{
    return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}};
}

// An n x n grid whose vertex (i, j) sits on position i (j + 1) mod 7, in the
// state the vertex join leaves it: positions 1 to 6 are one vertex each
// (vertices 0 to 5), where hundreds of faces meet, while position 0 keeps
// one vertex per grid point (their normals kept the join from merging
// them); faces whose corners fell on one vertex are gone. Preparation splits
// each of the six into a ring of hundreds of copies; the vertices of
// position 0, next to them, are the ones the reduction can remove.
inline MeshRecipe gridOnSevenPositions(std::uint32_t n)
{
    MeshRecipe s;
    const Vec3 points[7] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    for (std::uint32_t c = 1; c < 7; ++c)
        s.positions.push_back(points[c]);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> ownVertex;
    const auto vertex = [&](std::uint32_t i, std::uint32_t j) {
        const std::uint32_t c = i * (j + 1) % 7;
        if (c != 0)
            return c - 1;
        const auto [it, added] = ownVertex.try_emplace({i, j}, std::uint32_t(s.positions.size()));
        if (added)
            s.positions.push_back(points[0]);
        return it->second;
    };
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i, j + 1), d = vertex(i + 1, j + 1);
            for (const Tri& t : {Tri{a, b, d}, Tri{a, d, c}}) {
                if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
                    s.faces.push_back(t);
            }
        }
    }
    return s;
}

// ---- triangle multiset -------------------------------------------------------

// Vertex triples of all live faces, each rotated to start at its smallest
// vertex (orientation kept), sorted.
inline std::vector<Tri> triangles(const MeshCore& core)
{
    std::vector<Tri> out;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        Tri t;
        if (!core.getFaceVertices(f, t[0], t[1], t[2]))
            continue;
        while (t[0] > t[1] || t[0] > t[2])
            std::rotate(t.begin(), t.begin() + 1, t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<Tri> canonical(std::vector<Tri> faces)
{
    for (Tri& t : faces)
        while (t[0] > t[1] || t[0] > t[2])
            std::rotate(t.begin(), t.begin() + 1, t.end());
    std::sort(faces.begin(), faces.end());
    return faces;
}

// ---- corner-table invariants --------------------------------------------------

// Checked independently of the core's own code:
//  - every live corner's twin is a live corner of another face whose
//    half-edge runs the other way, and twins are symmetric;
//  - free slots have the free layout and the free list holds exactly the
//    free slots;
//  - at every vertex, the corners partition into fans (connected by twin
//    links); each fan is reached from exactly one registered start, every
//    registered start is a live corner at that vertex, and an open fan is
//    registered by its start; a vertex without corners has no registration.
//  ignoreFace: a face detached by unlinkFace and not yet re-linked (its
//  corners are in no registry by design) is left out of the fan check.
inline ::testing::AssertionResult invariantsHold(const MeshCore& core, std::uint32_t ignoreFace = kNoIndex)
{
    std::ostringstream why;
    const auto fail = [&]() { return ::testing::AssertionFailure() << why.str(); };
    if (core.cornerVertex.count != 3 * core.faceSlotCount || core.twins.count != 3 * core.faceSlotCount) {
        why << "per-corner arrays do not match faceSlotCount";
        return fail();
    }
    std::uint32_t live = 0;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f)) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                if (core.twins.items[3 * f + k] != kNoIndex) {
                    why << "free slot " << f << " keeps a twin";
                    return fail();
                }
            }
            if (core.cornerVertex.items[3 * f + 2] != kNoIndex) {
                why << "free slot " << f << " has a vertex in corner 2";
                return fail();
            }
            continue;
        }
        ++live;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            if (core.vertex(c) >= core.vertexCount) {
                why << "corner " << c.packed() << " names vertex " << core.vertex(c);
                return fail();
            }
            const CornerId t = core.twin(c);
            if (t.isNone())
                continue;
            if (t.k() > 2 || !core.isFaceLive(t.face()) || t.face() == f) {
                why << "corner " << c.packed() << " has a twin in a dead or its own face";
                return fail();
            }
            if (core.twin(t) != c) {
                why << "twin of corner " << c.packed() << " is not symmetric";
                return fail();
            }
            if (core.vertex(t) != core.vertex(c.next()) || core.vertex(t.next()) != core.vertex(c)) {
                why << "twin of corner " << c.packed() << " does not run the other way";
                return fail();
            }
        }
    }
    if (live != core.faceCount) {
        why << "faceCount " << core.faceCount << " but " << live << " live slots";
        return fail();
    }
    std::uint32_t freeSlots = 0;
    std::set<std::uint32_t> seenFree;
    for (std::uint32_t s = core.freeFaceHead; s != kNoIndex; s = core.cornerVertex.items[3 * s + 1]) {
        if (s >= core.faceSlotCount || core.isFaceLive(s) || !seenFree.insert(s).second) {
            why << "free list is broken at slot " << s;
            return fail();
        }
        ++freeSlots;
    }
    if (freeSlots != core.faceSlotCount - core.faceCount) {
        why << "free list holds " << freeSlots << " slots";
        return fail();
    }

    // Fans: corners at each vertex, grouped by twin connectivity.
    std::vector<std::vector<CornerId>> cornersAt(core.vertexCount);
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f) || f == ignoreFace)
            continue;
        for (std::uint32_t k = 0; k < 3; ++k)
            cornersAt[core.vertex(CornerId::of(f, k))].push_back(CornerId::of(f, k));
    }
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        std::vector<CornerId> starts;
        core.forEachFanStart(v, [&](CornerId s) {
            starts.push_back(s);
            return true;
        });
        if (cornersAt[v].empty()) {
            if (!starts.empty()) {
                why << "vertex " << v << " has no corners but a registration";
                return fail();
            }
            continue;
        }
        // fan id of each corner at v
        std::map<std::uint32_t, int> fanOf;
        int fans = 0;
        for (CornerId c : cornersAt[v]) {
            if (fanOf.count(c.id))
                continue;
            std::vector<CornerId> stack = {c};
            fanOf[c.id] = fans;
            while (!stack.empty()) {
                const CornerId x = stack.back();
                stack.pop_back();
                for (CornerId y : {core.rotateForward(x), core.rotateBackward(x)}) {
                    if (y.valid() && !fanOf.count(y.id)) {
                        fanOf[y.id] = fans;
                        stack.push_back(y);
                    }
                }
            }
            ++fans;
        }
        std::vector<int> registeredTimes(fans, 0);
        for (CornerId s : starts) {
            if (!fanOf.count(s.id)) {
                why << "vertex " << v << " registers corner " << s.packed() << " that is not at it";
                return fail();
            }
            ++registeredTimes[fanOf[s.id]];
        }
        for (int i = 0; i < fans; ++i) {
            if (registeredTimes[i] != 1) {
                why << "vertex " << v << ": a fan is registered " << registeredTimes[i] << " times";
                return fail();
            }
        }
        for (CornerId s : starts) {
            // An open fan must be registered by its own start.
            bool fanOpen = false;
            for (CornerId c : cornersAt[v])
                fanOpen = fanOpen || (fanOf[c.id] == fanOf[s.id] && core.isOpen(c));
            if (fanOpen && !core.isOpen(s)) {
                why << "vertex " << v << ": open fan registered by corner " << s.packed() << " that is not its start";
                return fail();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Number of open half-edges among live faces.
inline std::uint32_t openHalfEdges(const MeshCore& core)
{
    std::uint32_t n = 0;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k)
            n += core.isOpen(CornerId::of(f, k)) ? 1u : 0u;
    }
    return n;
}

// The live corner at vertex v whose half-edge leads to w, or none.
inline CornerId halfEdge(const MeshCore& core, std::uint32_t v, std::uint32_t w)
{
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            if (core.vertex(c) == v && core.vertex(c.next()) == w)
                return c;
        }
    }
    return CornerId::none();
}

}  // namespace meshtest
