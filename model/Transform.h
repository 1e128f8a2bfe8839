// Transform payloads, shared world-matrix blocks and the 4x4 matrix helpers.
//
// Matrices are 16 floats, column-major: the element of row i, column k is at
// index 4k + i, so a point p maps to M x (p, 1) and the translation sits in
// elements 12..14.
//
// A Transform is the local placement of a node, built from optional parts:
//     localMatrix = T(translation) T(center) R S T(-center)
// An absent part is the identity. Readers set parts through the setters,
// which also mark the cached matrix stale; computeLocalMatrix() rebuilds it.
#pragma once

#include "model/NodePayload.h"
#include "runtime/StaticPools.h"

#include <cstdint>

class Transform : public NodePayload {
    QV_POOLED_OBJECT(Transform)
public:
    // Empty name, no parts, identity local matrix (stale, valid = 0).
    Transform();
    ~Transform() override;

    // Each part is null when absent, else three floats (rotation: axis x, y,
    // z and the angle in radians) in a small block owned by the transform.
    float* center = nullptr;
    float* scale = nullptr;
    float* translation = nullptr;
    float* rotation = nullptr;
    float localMatrix[16];
    // 0: localMatrix must be rebuilt. Every setter clears it.
    std::uint8_t valid = 0;

    // Set (or replace) a part and mark the matrix stale. False when the part
    // had no block and none could be had (the part stays absent).
    bool setCenter(float x, float y, float z);
    bool setScale(float x, float y, float z);
    bool setTranslation(float x, float y, float z);
    // The axis need not be normalised; a zero axis means no rotation.
    bool setRotation(float axisX, float axisY, float axisZ, float angleRadians);

    // Rebuilds localMatrix when valid is 0, then sets valid.
    void computeLocalMatrix();

    // The factor by which this transform can stretch a length: the largest
    // absolute scale component, 1 without a scale. (The rotation is a pure
    // rotation, so only the scale changes lengths.)
    float lengthScale() const;
};

// A world matrix shared by a node and the descendants that add no transform
// of their own; blocks come from a pool of their own.
struct WorldMatrix {
    float m[16];
    // Sharers beyond the first (0 = one).
    std::int32_t extraOwners;
};

// A fresh block with extraOwners 0 (its matrix unset); null when out of memory.
WorldMatrix* newWorldMatrix();
// Gives up one share: counts down, or frees the block; then nulls the
// pointer. Null is ignored.
void releaseWorldMatrix(WorldMatrix*& matrix);

// Sets m to the identity.
void identityMatrix4(float* m);
// m := a x m.
void multiplyMatrix4(float* m, const float* a);
// m := T(v) x m, T(v) the translation by the three floats v.
void translateMatrix4(float* m, const float* v);
// out := m x v for a 4-component vector: out[i] = m[i] v0 + m[i+4] v1 +
// m[i+8] v2 + m[i+12] v3. out may alias v.
void mulMat4Vec4(float* out, const float* v, const float* m);
