/*
 * Finds the import data attached to a node or mesh: a node's single slot is checked by
 * dynamic_cast, a registry entry by its tag alone.
 */
#include "exchange/FbxContext.h"

#include "model/MeshCore.h"
#include "model/SceneNode.h"

#include <assimp/scene.h>

// Deleting needs the complete aiScene type, which the header only forward-declares.
FbxContext::~FbxContext() { delete scene; }

FbxContext* fbxContextOf(const SceneNode* node)
{
    return node != nullptr ? dynamic_cast<FbxContext*>(node->ownedObject) : nullptr;
}

FbxMeshLink* fbxMeshLinkOf(const SceneNode* node)
{
    return node != nullptr ? dynamic_cast<FbxMeshLink*>(node->ownedObject) : nullptr;
}

FbxMaterialLink* fbxMaterialLinkOf(const SceneNode* node)
{
    return node != nullptr ? dynamic_cast<FbxMaterialLink*>(node->ownedObject) : nullptr;
}

FbxUndeformedPoints* findUndeformedPoints(MeshCore& core)
{
    MeshAttributeRegistry& registry = core.attributes;
    // Tags and objects run in parallel; a count of 0 ends the loop before any access.
    for (std::uint32_t i = registry.tags.count; i-- > 0;)
        if (registry.tags.items[i] == tags::FbxMaterialMap)
            return static_cast<FbxUndeformedPoints*>(registry.objects.items[i]);
    return nullptr;
}
