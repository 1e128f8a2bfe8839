// Shared helpers of the hierarchy and normal tests: engines over sphere
// meshes, a sphere cut into two texture charts (prepared into '#Dup'
// copies), and snapshots of normals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Hierarchy.h"
#include "engine/MeshEngine.h"
#include "model/FaceSet.h"
#include "model/Mesh.h"
#include "model/Normals.h"
#include "tests/engine/ReductionMeshes.h"
#include "tests/model/MeshTestSupport.h"

namespace hierarchytest {

using EnginePtr = std::unique_ptr<MeshEngine>;
using meshtest::MeshHolder;

inline MeshCoreF& coreOf(const MeshHolder& m)
{
    return static_cast<Mesh<float>*>(m.mesh)->core;
}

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

// Splits the faces of a sphere core into two face sets: set 1 holds the
// faces whose first vertex lies on the positive side of `axis`.
inline void addTwoFaceSets(MeshCoreF& core, int axis = 0)
{
    ASSERT_TRUE(core.addFaceSetRecords(2));
    std::int32_t* setOf = core.faceSets->faceSetIndex.get<std::int32_t>();
    std::uint32_t counts[2] = {0, 0};
    for (std::uint32_t f = 0; f < core.faceCount; ++f) {
        std::uint32_t a, b, c;
        ASSERT_TRUE(core.getFaceVertices(f, a, b, c));
        setOf[f] = core.positions.items[a].v[axis] > 0.0f ? 1 : 0;
        ++counts[setOf[f]];
    }
    core.faceSets->records.items[0].faceCount = counts[0];
    core.faceSets->records.items[1].faceCount = counts[1];
    core.faceSets->sorted = 0;
    core.sortFacesByFaceSet();
}

inline EnginePtr makeEngine()
{
    return EnginePtr(createMeshEngine(Precision::Single));
}

inline ModelHierarchy<float>& hierarchyOf(MeshEngine& engine)
{
    return *static_cast<ModelHierarchy<float>*>(engine.hierarchy());
}

// The face and vertex normals of a core, per live face in slot order and
// per used vertex.
struct NormalSnapshot {
    std::vector<float> face;
    std::vector<float> vertex;
};

inline NormalSnapshot snapshot(MeshCoreF& core)
{
    NormalSnapshot s;
    AttributeHandle fn;
    if ((core.flags & MeshCore::FaceNormals) && core.faceChannels.findChannel(fn, tags::Normal)) {
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
            if (core.isFaceLive(f))
                for (int k = 0; k < 3; ++k)
                    s.face.push_back(fn.get<Float3>()[f].v[k]);
    }
    AttributeHandle vn;
    if (core.vertexChannels.findChannel(vn, tags::Normal)) {
        for (std::uint32_t v = 0; v < core.vertexCount; ++v)
            if (core.firstCorner(v).valid())
                for (int k = 0; k < 3; ++k)
                    s.vertex.push_back(vn.get<Float3>()[v].v[k]);
    }
    return s;
}

// Bitwise comparison (NaN-safe through the bytes).
inline ::testing::AssertionResult sameNormals(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

}  // namespace hierarchytest
