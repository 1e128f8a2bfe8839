// Scene: the tree of everything the program has loaded.
//
//     root ("", id 0)
//       Models   (id 1)  every imported model hangs here as one group
//       Isolated (id 2)  links to the nodes the user isolated for a closer look
//
// Every node under the root is registered: it has the scene, an id, and
// nodeTable[id] holds it. Ids of deleted nodes are reused last-freed first.
// The scene has no lock: it is used under the document's engine lock.
#pragma once

#include "model/SceneNode.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

#include <cstdint>

class Material;

class Scene {
    QV_POOLED_OBJECT(Scene)
public:
    // Builds root, "Models" and "Isolated" (ids 0, 1, 2; "Isolated" has
    // HasContent) and the default material. When memory is exhausted the
    // scene is incomplete: isComplete() is false.
    Scene();
    // Deletes the whole tree, releases the default material, frees the table.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool isComplete() const
    {
        return root != nullptr && models != nullptr && isolated != nullptr && defaultMaterial != nullptr;
    }

    // Deletes every isolated link and every model (their bounds marked
    // invalid) and shows "Models" again. Root, "Models" and "Isolated" keep
    // their ids and names.
    void clear();
    // Appends a model group under "Models" (registering its subtree); the
    // scene then owns it. False, node untouched and still the caller's, when
    // the scene is incomplete.
    bool addModel(SceneNode* node);
    // Gives every mesh and face-set binding under "Models" a colour that is
    // neither too dark nor too light; the same sequence on every call.
    void assignRandomColors();
    // Deletes every link under "Isolated" and marks its bounds invalid.
    void clearIsolation();
    // Adds a link to node under "Isolated". False when out of memory.
    bool isolateNode(SceneNode* node);

    // The node registered with id, or null (id out of range or free).
    SceneNode* nodeById(std::int32_t id) const;

    // Registration, used by the nodes: the next free id (the most recently
    // freed one first, else a new slot at the end) now holds node; -1 when
    // the table cannot grow.
    std::int32_t allocateId(SceneNode* node);
    // Puts id at the head of the free chain.
    void freeId(std::int32_t id);

    // Fields.
    GroupNode* root = nullptr;
    GroupNode* models = nullptr;
    GroupNode* isolated = nullptr;
    // One 8-byte slot per id: a used slot holds the node's address; a free
    // slot holds kFreeSlot in its high half and the next free id (-1 ends the
    // chain) in its low 32 bits, so the two can never be confused.
    PooledArray<std::uint64_t> nodeTable;
    std::int32_t firstFreeId = -1;
    // Used for meshes that name no material (counted).
    Material* defaultMaterial = nullptr;
    // Index of the working unit in the main window's units table (2 =
    // millimetres); set by the main window from the options, only stored here.
    std::int32_t workingUnits = 2;

    static constexpr std::uint64_t kFreeSlot = 0xFFFFFFFF00000000ull;
};
