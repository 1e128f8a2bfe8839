// The registry of mesh-level attribute objects and their one-word handles.

#include "model/AttributeRegistry.h"

#include <cassert>

#include "runtime/StaticPools.h"

// ---------------------------------------------------------------------------
// AttributeObject and its handles

AttributeObject::~AttributeObject()
{
    // Each successor is read before its node goes back to the pool, and handles are nulled
    // directly because release() would call back into unregister() on this object.
    ObjectRegistration* n = handles;
    handles = nullptr;
    while (n != nullptr) {
        ObjectRegistration* next = n->next;
        n->handle->object = nullptr;
        poolDelete(n);
        n = next;
    }
}

bool AttributeObject::bind(AttributeObjectHandle& h)
{
    assert(!h.isSet() && "release an object handle before binding it again");
    ObjectRegistration* node = poolNew<ObjectRegistration>();
    if (node == nullptr)
        return false;
    // Pushing at the front takes constant time; unregister() pays for it with a walk of the list.
    node->next = handles;
    node->handle = &h;
    handles = node;
    h.object = this;
    return true;
}

void AttributeObject::unregister(AttributeObjectHandle& h)
{
    // link points at the pointer that leads to the current node, either the list head or some
    // node's next, so one store unlinks a node at any position. A handle that is not in the list
    // leaves it unchanged.
    ObjectRegistration** link = &handles;
    while (*link != nullptr) {
        ObjectRegistration* node = *link;
        if (node->handle == &h) {
            *link = node->next;
            poolDelete(node);
            return;
        }
        link = &node->next;
    }
}

void AttributeObjectHandle::release()
{
    if (object != nullptr)
        object->unregister(*this);
    object = nullptr;
}

// ---------------------------------------------------------------------------
// MeshAttributeRegistry

MeshAttributeRegistry::~MeshAttributeRegistry()
{
    for (std::uint32_t i = 0; i < objects.count; ++i) {
        AttributeObject* object = objects.items[i];
        objects.items[i] = nullptr;
        delete object;  // virtual: the object's own pool
    }
}

std::int32_t MeshAttributeRegistry::lastIndexOf(std::uint32_t tag) const
{
    // The test comes before the decrement, so a count of 3 visits 2, 1, 0 and an empty array is
    // skipped without wrapping the unsigned index.
    for (std::uint32_t i = tags.count; i-- > 0;) {
        if (tags.items[i] == tag)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool MeshAttributeRegistry::find(AttributeObjectHandle& h, std::uint32_t tag)
{
    // Tag 0 marks free entries, so searching for it would land on an unused slot.
    if (tag == 0)
        return false;
    const std::int32_t i = lastIndexOf(tag);
    if (i < 0 || objects.items[i] == nullptr)
        return false;
    AttributeObject* object = objects.items[i];
    // A handle already on this object keeps its registration instead of gaining a second one.
    if (h.object == object)
        return true;
    // The old registration goes first, so if bind() then fails, h ends up null rather than on its
    // earlier object.
    h.release();
    return object->bind(h);
}

bool MeshAttributeRegistry::contains(std::uint32_t tag) const
{
    if (tag == 0)
        return false;
    const std::int32_t i = lastIndexOf(tag);
    return i >= 0 && objects.items[i] != nullptr;
}

std::uint32_t MeshAttributeRegistry::allocAttributeSlot()
{
    for (std::uint32_t i = tags.count; i-- > 0;) {
        if (tags.items[i] == 0)
            return i;
    }
    // Grow both arrays before appending to either, so that they stay
    // parallel when memory runs out.
    if (!tags.reserve(tags.count + 1) || !objects.reserve(objects.count + 1))
        return 0xFFFFFFFFu;
    const std::uint32_t index = tags.count;
    (void)tags.pushBack(0);
    (void)objects.pushBack(nullptr);
    return index;
}

bool MeshAttributeRegistry::insert(AttributeObjectHandle& h, std::uint32_t tag, AttributeObject* object)
{
    if (object == nullptr || !canAdd(tag))
        return false;
    const std::uint32_t index = allocAttributeSlot();
    if (index == 0xFFFFFFFFu)
        return false;
    h.release();
    if (!object->bind(h))
        return false;  // no registration node: the entry stays free
    // From here the registry owns the object and deletes it in removeObjectAt() or in its
    // destructor.
    tags.items[index] = tag;
    objects.items[index] = object;
    return true;
}

void MeshAttributeRegistry::removeObjectAt(std::uint32_t index)
{
    if (index >= objects.count)
        return;
    // The entry is cleared before the delete, so the object can no longer be found by tag while
    // its destructor runs. The arrays do not shrink, which keeps the other indices valid and
    // leaves this slot for allocAttributeSlot().
    AttributeObject* object = objects.items[index];
    objects.items[index] = nullptr;
    tags.items[index] = 0;
    delete object;  // nulls the handles still registered
}

bool MeshAttributeRegistry::removeObject(std::uint32_t tag)
{
    if (tag == 0)
        return false;
    const std::int32_t i = lastIndexOf(tag);
    if (i < 0 || objects.items[i] == nullptr)
        return false;
    removeObjectAt(static_cast<std::uint32_t>(i));
    return true;
}
