// Helpers of the clustering, welding and join tests: triangle soups (every
// face with vertices of its own), the used-vertex count, open edges.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "model/Mesh.h"
#include "tests/model/MeshTestSupport.h"

namespace jointest {

using meshtest::MeshHolder;
using meshtest::MeshSpec;
using meshtest::Tri;
using meshtest::Vec3;

// Unit cube, vertex index = x + 2y + 4z, two outward triangles per side.
inline MeshSpec cube()
{
    MeshSpec s;
    for (std::uint32_t i = 0; i < 8; ++i)
        s.positions.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    s.faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
               {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return s;
}

// The faces of spec as a soup: face f gets vertices 3f, 3f + 1, 3f + 2.
inline MeshSpec soupOf(const MeshSpec& spec)
{
    MeshSpec s;
    for (const Tri& t : spec.faces) {
        const std::uint32_t base = std::uint32_t(s.positions.size());
        for (std::uint32_t k = 0; k < 3; ++k)
            s.positions.push_back(spec.positions[t[k]]);
        s.faces.push_back({base, base + 1, base + 2});
    }
    return s;
}

inline std::uint32_t usedVertexCount(const MeshCore& core)
{
    std::uint32_t n = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        n += core.firstCorner(v).valid() ? 1u : 0u;
    return n;
}

inline std::uint32_t openEdgeCount(const MeshCore& core)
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

template <typename Real>
MeshCoreT<Real>& coreT(const MeshHolder& h)
{
    return static_cast<MeshCoreT<Real>&>(h.core());
}

inline ::testing::AssertionResult topologyHolds(const MeshCore& core)
{
    TopologyReport report;
    if (core.checkTopology(&report))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report.problem << " at " << report.index;
}

}  // namespace jointest
