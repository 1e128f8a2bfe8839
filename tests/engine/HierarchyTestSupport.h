// Shared helpers of the hierarchy tests: engines over the sphere meshes of
// tests/model/PreparedMeshSupport.h (one cut into two texture charts), a
// sphere split into two face sets, and snapshots of normals.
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
#include "tests/model/MeshTestSupport.h"
#include "tests/model/PreparedMeshSupport.h"
#include "tests/model/ReductionMeshes.h"

namespace hierarchytest {

using EnginePtr = std::unique_ptr<MeshEngine>;
using meshtest::MeshHolder;
using preparedtest::addTwoCharts;
using preparedtest::coreOf;
using preparedtest::sphereMesh;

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

inline EnginePtr makeEngine() { return EnginePtr(createMeshEngine(Precision::Single)); }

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
