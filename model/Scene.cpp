/*
 * Builds the fixed top of the scene tree and keeps the table that turns node ids into node
 * addresses. Models and isolation links are hung under two groups made by the constructor, and
 * deleting those groups' children empties the scene while the groups stay. Free ids form a chain
 * threaded through the table's own unused slots, so allocating and freeing an id take no search.
 */
#include "model/Scene.h"

#include "model/Material.h"

#include <cassert>

namespace {

GroupNode* newNamedGroup(const char* text)
{
    GroupNode* group = new GroupNode();
    if (group != nullptr)
        group->name = RefString(text);
    return group;
}

}  // namespace

Scene::Scene()
{
    root = new GroupNode();
    if (root != nullptr) {
        // The root needs its scene and id before any child is added, because children are
        // registered through it. With the table still empty it gets id 0.
        root->scene = this;
        root->id = allocateId(root);
        if (root->id < 0)
            root->scene = nullptr;
        models = newNamedGroup("Models");
        if (models != nullptr)
            SceneNode::addChild(root, models);
        isolated = newNamedGroup("Isolated");
        if (isolated != nullptr) {
            SceneNode::addChild(root, isolated);
            isolated->markHasContent();
        }
    }
    defaultMaterial = createDefaultMaterial();
}

Scene::~Scene()
{
    // The tree goes before the table, since deleted nodes hand their ids back by writing into it.
    delete root;
    root = models = isolated = nullptr;
    NodePayload::releaseAndClear(defaultMaterial);
    nodeTable.clear();
}

void Scene::clear()
{
    if (isolated != nullptr)
        isolated->deleteChildren();
    if (models != nullptr) {
        models->deleteChildren();
        models->setFlag(SceneNode::Hidden, false);
    }
}

bool Scene::addModel(SceneNode* node)
{
    if (models == nullptr)
        return false;
    SceneNode::addChild(models, node);
    return true;
}

void Scene::clearIsolation()
{
    if (isolated != nullptr)
        isolated->deleteChildren();
}

bool Scene::isolateNode(SceneNode* node)
{
    if (isolated == nullptr)
        return false;
    LinkNode* link = new LinkNode(node);
    if (link == nullptr)
        return false;
    SceneNode::addChild(isolated, link);
    return true;
}

SceneNode* Scene::nodeById(std::int32_t id) const
{
    if (id < 0 || std::uint32_t(id) >= nodeTable.count)
        return nullptr;
    const std::uint64_t slot = nodeTable.items[id];
    if ((slot & kFreeSlot) == kFreeSlot)
        return nullptr;
    return reinterpret_cast<SceneNode*>(static_cast<std::uintptr_t>(slot));
}

std::int32_t Scene::allocateId(SceneNode* node)
{
    const std::uint64_t address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    if (firstFreeId >= 0) {
        const std::int32_t id = firstFreeId;
        firstFreeId = static_cast<std::int32_t>(static_cast<std::uint32_t>(nodeTable.items[id]));
        nodeTable.items[id] = address;
        return id;
    }
    // Keeps ids within a signed 32-bit integer: the largest one handed out is 0x7FFFFFFE.
    if (nodeTable.count >= 0x7FFFFFFFu)
        return -1;
    const std::int32_t id = static_cast<std::int32_t>(nodeTable.count);
    if (!nodeTable.reserve(nodeTable.count + 1))
        return -1;
    if (!nodeTable.pushBack(address))
        return -1;
    return id;
}

void Scene::freeId(std::int32_t id)
{
    assert(id >= 0 && std::uint32_t(id) < nodeTable.count);
    // With an empty chain (-1), freeing id 5 stores all ones and makes 5 the head; the next
    // allocateId returns 5 and reads -1 back from the low half.
    nodeTable.items[id] = kFreeSlot | static_cast<std::uint32_t>(firstFreeId);
    firstFreeId = id;
}
