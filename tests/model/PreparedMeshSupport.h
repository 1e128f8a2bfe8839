// Shared helpers of the tests of the mesh passes (normals, boundary flags,
// preparation) and of the engine and repair tests above them: small meshes
// with attributes built through the access interface, a sphere cut into two
// texture charts (prepared into '#Dup' copies), and readers of the
// prepared-mesh channels.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "model/FaceSet.h"
#include "model/Mesh.h"
#include "tests/model/MeshTestSupport.h"
#include "tests/model/ReductionMeshes.h"

namespace preparedtest {

using meshtest::cube;
using meshtest::MeshHolder;
using meshtest::MeshRecipe;
using meshtest::Tri;

// Gives every side of the cube its own normal (a faceted cube): corner
// normals indexed per side.
inline void addSideNormals(MeshBase* mesh)
{
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        std::uint32_t index = 0;
        ASSERT_TRUE(mesh->addNormal(n[i][0], n[i][1], n[i][2], index));
    }
    for (std::uint32_t f = 0; f < 12; ++f)
        ASSERT_TRUE(mesh->setFaceNormalIndices(f, f / 2, f / 2, f / 2));
}

//   3 ---- 2
//   |    / |      unit square, faces (0, 1, 2) and (0, 2, 3): the diagonal
//   |  /   |      0-2 is the only interior edge
//   0 ---- 1
inline MeshRecipe square()
{
    MeshRecipe s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    s.faces = {{0, 1, 2}, {0, 2, 3}};
    return s;
}

// A hexagonal disc: centre 0 and rim 1..6, six faces around the centre.
inline MeshRecipe disc()
{
    MeshRecipe s;
    s.positions.push_back({0, 0, 0});
    for (int i = 0; i < 6; ++i) {
        const float a = float(i) * 3.14159265f / 3.0f;
        s.positions.push_back({std::cos(a), std::sin(a), 0});
    }
    for (std::uint32_t i = 0; i < 6; ++i)
        s.faces.push_back({0, 1 + i, 1 + (i + 1) % 6});
    return s;
}

// Three faces on the edge 0-1 (a book of three pages): the edge is
// non-manifold and stays open.
inline MeshRecipe nonManifoldEdge()
{
    MeshRecipe s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}};
    s.faces = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
    return s;
}

inline MeshCore& coreOf(MeshBase* mesh) { return mesh->topology(); }

// The core of a single-precision mesh.
inline MeshCoreF& coreOf(const MeshHolder& m) { return static_cast<Mesh<float>*>(m.mesh)->core; }

// A sphere mesh (subdivided icosahedron, `levels` times) scaled by `scale`
// and moved along x by `shift`.
inline MeshBase* sphereMesh(int levels, double scale = 1.0, double shift = 0.0)
{
    MeshBase* m = createMesh(Precision::Single);
    MeshCoreF& core = static_cast<Mesh<float>*>(m)->core;
    reduction_test::makeSphere(core, levels);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        Float3& p = core.positions.items[v];
        p.v[0] = float(p.v[0] * scale + shift);
        p.v[1] = float(p.v[1] * scale);
        p.v[2] = float(p.v[2] * scale);
    }
    m->computeBoundingSphere();
    return m;
}

// Gives the sphere indexed texture coordinates in two charts: faces whose
// first vertex has x > 0 read the second chart, so every vertex where the
// charts meet carries two coordinates and preparation splits it into '#Dup'
// copies along a texture seam.
inline void addTwoCharts(MeshBase* m)
{
    MeshCoreF& core = static_cast<Mesh<float>*>(m)->core;
    const std::uint32_t V = core.vertexCount;
    ASSERT_TRUE(m->createUVs(2 * V));
    for (std::uint32_t chart = 0; chart < 2; ++chart)
        for (std::uint32_t v = 0; v < V; ++v) {
            std::uint32_t index = 0;
            const Float3& p = core.positions.items[v];
            ASSERT_TRUE(m->addUV(p.v[1] + 5.0f * float(chart), p.v[2], index));
        }
    for (std::uint32_t f = 0; f < core.faceCount; ++f) {
        std::uint32_t a, b, c;
        ASSERT_TRUE(core.getFaceVertices(f, a, b, c));
        const std::uint32_t base = core.positions.items[a].v[0] > 0.0f ? V : 0;
        ASSERT_TRUE(m->setFaceUVIndices(f, a + base, b + base, c + base));
    }
}

inline const std::uint32_t* dupOf(const MeshCore& core)
{
    return core.duplicateRing.isBound() ? core.duplicateRing.get<std::uint32_t>() : nullptr;
}

inline std::uint8_t seamByte(const MeshCore& core, std::uint32_t v)
{
    return core.vertexSeamFlags.isBound() ? core.vertexSeamFlags.get<std::uint8_t>()[v] : 0;
}

// Members of v's duplicate ring (v alone when it is in none); empty when
// the ring does not come back to v within the vertex count.
inline std::vector<std::uint32_t> ringOf(const MeshCore& core, std::uint32_t v)
{
    std::vector<std::uint32_t> ring{v};
    const std::uint32_t* dup = dupOf(core);
    if (dup == nullptr || dup[v] == kNoIndex || dup[v] == v)
        return ring;
    for (std::uint32_t m = dup[v]; m != v; m = dup[m]) {
        if (m == kNoIndex || ring.size() > core.vertexCount)
            return {};
        ring.push_back(m);
    }
    return ring;
}

// The rings of the mesh as sets of members (vertices in no ring are rings
// of one).
inline std::set<std::set<std::uint32_t>> ringsOf(const MeshCore& core)
{
    std::set<std::set<std::uint32_t>> rings;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const std::vector<std::uint32_t> r = ringOf(core, v);
        rings.insert(std::set<std::uint32_t>(r.begin(), r.end()));
    }
    return rings;
}

// Every vertex has at most one fan: a registered first corner and no list.
inline bool oneFanPerVertex(const MeshCore& core)
{
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (core.extraFanList(v) != nullptr)
            return false;
    }
    return true;
}

template <typename Real>
const Triple<Real>& positionOf(MeshBase* mesh, std::uint32_t v)
{
    return static_cast<Mesh<Real>*>(mesh)->core.positions.items[v];
}

}  // namespace preparedtest
