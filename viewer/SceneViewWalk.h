// The scene walk shared by the scene view's passes (SceneView.cpp and
// SceneViewOverlays.cpp): visible content only, links looked through, under
// the engine lock.
#pragma once

#include "model/SceneNode.h"
#include "model/Transform.h"
#include "viewer/SceneView.h"

// The world matrix of a node; null for the identity.
inline const float* worldOf(const SceneNode& node)
{
    return node.worldMatrix != nullptr ? node.worldMatrix->m : nullptr;
}

template <class OnMesh, class OnFaceSet>
inline void SceneView::walk(SceneNode* start, bool meshesOnly, OnMesh&& onMesh, OnFaceSet&& onFaceSet)
{
    if (scene == nullptr || start == nullptr)
        return;
    glv::OptionalLock guard(engineLock);
    walker_.restart(start);
    while (walker_.current != nullptr) {
        SceneNode* node = walker_.current;
        if (!node->hasFlag(SceneNode::HasContent) || node->hasFlag(SceneNode::Hidden)) {
            walker_.skipSubtree();
            continue;
        }
        const bool isMesh = node->tag == node_tags::Mesh;
        if (meshesOnly && isMesh)
            walker_.skipSubtree();
        else
            walker_.next();
        MeshBinding* binding = node->meshRef();
        if (binding == nullptr || binding->mesh == nullptr)
            continue;
        if (isMesh)
            onMesh(*node, *binding);
        else if (node->tag == node_tags::MeshFaceSet)
            onFaceSet(*node, *binding);
    }
}
