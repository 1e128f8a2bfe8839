// NodeBounds: a bounding sphere with the half extents of its box, seven
// floats {centre x, y, z; radius; half extents x, y, z}.
//
// Scene nodes keep one in world space; a Mesh keeps the same record for the
// whole mesh and one per face set in the mesh's own space. A radius of 0
// means "not computed / not valid". The bounding-sphere computation gives an
// empty point set a negative radius (-1e38), which is not valid either.
#pragma once

#include <cstdint>

struct NodeBounds {
    float center[3];
    float radius;
    float halfExtents[3];

    // True for a usable sphere: a positive, finite radius. Radius 0 (never
    // computed, or a single point), a negative radius (empty point set) and
    // NaN are all not valid.
    bool isValid() const { return radius > 0.0f && radius <= 3.4028235e38f; }

    void invalidate() { radius = 0.0f; }
};

static_assert(sizeof(NodeBounds) == 28, "seven floats, no padding");
