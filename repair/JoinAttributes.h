// Joining per-corner normals within an angle and texture coordinates within
// a distance.
//
// Around every vertex, each run of neighbouring corners (within one fan)
// whose values are close gets one shared value: the normalised sum of its
// normals, or the mean of its texture coordinates. Works on the
// IndexedAttribute records ('#Ni', '#UV', '#UV2'); positions and faces stay.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"

struct NormalJoinContext {
    MeshCore* core;
    float threshold;  // a pair joins when its dot product exceeds this
    float sum[3];
    std::int32_t count;
};

struct UVJoinContext {
    MeshCore* core;
    float tolerance;  // a pair joins when closer than this
    float sum[2];
    std::uint32_t count;
    std::uint8_t uvSet;  // 0 or 1
};

// Passes: the number of vertices at which some run got a new value. The
// record named by the context must exist. A run of normals summing to the
// zero vector (opposite or zero normals) gets the zero vector. The core's
// progress record's abort request is read by the corners visited; a pass
// stopped by it leaves the vertices it has done joined and the others as
// they were, and counts the former.
std::uint32_t joinCornerNormals(MeshCore& core, NormalJoinContext& context);
std::uint32_t joinCornerUVs(MeshCore& core, UVJoinContext& context);

// 0 without normals; else clears the derived flags and joins within the
// angle in degrees (not clamped here).
std::uint32_t joinNormalsByAngle(MeshCore& core, float angle);
// A join angle as the engine passes take it: 0 to 180 degrees, NaN as 0.
inline float clampJoinAngle(float angle)
{
    if (!(angle >= 0.0f))
        return 0.0f;
    return angle > 180.0f ? 180.0f : angle;
}
// Clears the derived flags; joins set 0 and set 1 where present (a distance
// below 1e-8 or NaN joins closer than 1e-8 only). Sum of both counts; set 1
// is left alone once the progress record is marked aborted.
std::uint32_t joinUVsByDistance(MeshCore& core, float distance);
