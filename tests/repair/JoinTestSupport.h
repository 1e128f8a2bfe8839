// Helpers of the clustering, welding and join tests: triangle soups (every
// face with vertices of its own), the used-vertex count, open edges.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "model/Mesh.h"
#include "tests/model/MeshTestSupport.h"

namespace jointest {

using meshtest::cube;
using meshtest::MeshHolder;
using meshtest::MeshRecipe;
using meshtest::Tri;
using meshtest::Vec3;

// The faces of recipe as a soup: face f gets vertices 3f, 3f + 1, 3f + 2.
inline MeshRecipe soupOf(const MeshRecipe& recipe)
{
    MeshRecipe s;
    for (const Tri& t : recipe.faces) {
        const std::uint32_t base = std::uint32_t(s.positions.size());
        for (std::uint32_t k = 0; k < 3; ++k)
            s.positions.push_back(recipe.positions[t[k]]);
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
