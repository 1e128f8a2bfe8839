// World matrices and world scales of scene nodes.
//
// A node without a Transform shares its parent's world-matrix block (null
// when no transform lies above it: world = identity), so a whole untouched
// subtree costs one block. A node with a Transform owns a private block:
//     world = parent's world x localMatrix.
// worldScale bounds how much the world matrix can stretch a length: the
// product of each transform's largest absolute axis scale down the path
// (rotations and translations keep lengths). Bounds use it to grow the
// mesh spheres, so a non-uniform scale must not be reduced to one axis.
#include "model/SceneNode.h"
#include "model/Transform.h"

void SceneNode::updateTransform()
{
    if (transform != nullptr) {
        transform->computeLocalMatrix();
        // A block shared with the parent (or nothing) cannot take this
        // node's own matrix.
        if (worldMatrix == nullptr || worldMatrix->extraOwners > 0) {
            releaseWorldMatrix(worldMatrix);
            worldMatrix = newWorldMatrix();
        }
        const float ownScale = transform->lengthScale();
        if (parent != nullptr && parent->worldMatrix != nullptr) {
            if (worldMatrix != nullptr) {
                for (int n = 0; n < 16; ++n)
                    worldMatrix->m[n] = transform->localMatrix[n];
                multiplyMatrix4(worldMatrix->m, parent->worldMatrix->m);
            }
            worldScale = parent->worldScale * ownScale;
        } else {
            if (worldMatrix != nullptr) {
                for (int n = 0; n < 16; ++n)
                    worldMatrix->m[n] = transform->localMatrix[n];
            }
            worldScale = parent != nullptr ? parent->worldScale * ownScale : ownScale;
        }
        return;
    }
    if (parent == nullptr) {
        // A subtree root being prepared before it joins the scene keeps what
        // it has.
        worldScale = 1.0f;
        return;
    }
    releaseWorldMatrix(worldMatrix);
    worldMatrix = parent->worldMatrix;
    if (worldMatrix != nullptr)
        ++worldMatrix->extraOwners;
    worldScale = parent->worldScale;
}

void GroupNode::updateChildTransforms()
{
    for (SceneNode* child = firstChild(); child != nullptr; child = child->nextSibling())
        child->updateTransform();
}

void GroupNode::updateTransform()
{
    SceneNode::updateTransform();
    updateChildTransforms();
}
