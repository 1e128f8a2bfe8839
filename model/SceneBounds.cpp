#include "model/SceneBounds.h"

#include "model/SceneNode.h"
#include "model/Transform.h"

#include <cmath>

namespace {

// The box of an empty set: any real box widens it.
constexpr float kBoxStart = 1e38f;

float distance3(const float* a, const float* b)
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void transformBounds(SceneNode* node, const NodeBounds& source)
{
    NodeBounds& out = node->bounds;
    if (!source.isValid()) {
        // An empty mesh's record has a negative radius and inverted extents;
        // pass on "not valid" rather than numbers that look like a box.
        out = NodeBounds{{source.center[0], source.center[1], source.center[2]}, 0.0f, {0.0f, 0.0f, 0.0f}};
        return;
    }
    if (node->worldMatrix == nullptr) {
        out = source;
        return;
    }
    const float point[4] = {source.center[0], source.center[1], source.center[2], 1.0f};
    float moved[4];
    mulMat4Vec4(moved, point, node->worldMatrix->m);
    const float inverseW = 1.0f / moved[3];
    for (int i = 0; i < 3; ++i)
        out.center[i] = moved[i] * inverseW;
    // The radius grows with the half extents: a scaled node must stay inside
    // its sphere as well as inside its box.
    const float grown = node->worldScale * source.radius;
    out.radius = grown;
    for (int i = 0; i < 3; ++i)
        out.halfExtents[i] = grown;
}

void computeGroupBounds(NodeBounds& bounds, const GroupNode* group)
{
    float low[3] = {kBoxStart, kBoxStart, kBoxStart};
    float high[3] = {-kBoxStart, -kBoxStart, -kBoxStart};
    bool any = false;
    // Children without valid bounds (empty meshes, never-updated nodes) take
    // no part: they would drag the box to the origin or invert it.
    for (const SceneNode* child = group->firstChild(); child != nullptr; child = child->nextSibling()) {
        const NodeBounds& c = child->bounds;
        if (!c.isValid())
            continue;
        any = true;
        for (int i = 0; i < 3; ++i) {
            const float lo = c.center[i] - c.halfExtents[i];
            const float hi = c.center[i] + c.halfExtents[i];
            if (lo < low[i])
                low[i] = lo;
            if (hi > high[i])
                high[i] = hi;
        }
    }
    if (!any) {
        bounds.radius = 0.0f;
        return;
    }

    bool broken = false;
    for (int i = 0; i < 3; ++i) {
        bounds.center[i] = (high[i] + low[i]) * 0.5f;
        bounds.halfExtents[i] = (high[i] - low[i]) * 0.5f;
        if (!(bounds.halfExtents[i] >= 0.0f))
            broken = true;
    }
    if (broken) {
        for (int i = 0; i < 3; ++i)
            bounds.halfExtents[i] = 1.0f;
    }
    float radius = bounds.halfExtents[0];
    for (int i = 1; i < 3; ++i) {
        if (bounds.halfExtents[i] > radius)
            radius = bounds.halfExtents[i];
    }

    // Grow the sphere child by child until each child's sphere lies inside.
    for (const SceneNode* child = group->firstChild(); child != nullptr; child = child->nextSibling()) {
        const NodeBounds& c = child->bounds;
        if (!c.isValid())
            continue;
        const float d = distance3(bounds.center, c.center);
        const float room = radius - c.radius;
        if (!(room >= 0.0f) || d > room)
            radius = d + c.radius;
    }
    bounds.radius = radius;
}

void GroupNode::updateChildBounds()
{
    for (SceneNode* child = firstChild(); child != nullptr; child = child->nextSibling())
        child->updateBounds();
}

void GroupNode::updateBounds()
{
    updateChildBounds();
    computeGroupBounds(bounds, this);
}
