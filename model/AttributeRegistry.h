// Mesh-level attribute objects found by tag.
//
// Objects that are not per element (simplification settings '#SmA', history
// '#SmH', lock summary '#FxV', face-set weights '#FSw', joined-vertex data
// '#JVD', face order '#FcO', strips '#Str', ...) live in the core's
// MeshAttributeRegistry: two parallel arrays of object pointers and tags, an
// entry with tag 0 and a null object being free.
//
// Code keeps an AttributeObjectHandle (one word, the object pointer)
// registered with the object: removing or destroying the object nulls every
// handle still registered. Like channel handles, object handles are registered
// by address and must not be copied while bound.
//
// Objects derive from AttributeObject and are deleted through its virtual
// destructor; a derived class gives itself a pool by declaring
// QV_POOLED_OBJECT (see runtime/StaticPools.h) or any class-specific
// operator new/delete pair.
#pragma once

#include <cstdint>
#include <utility>

#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

class AttributeObject;
class AttributeObjectHandle;

struct ObjectRegistration {
    ObjectRegistration* next;
    AttributeObjectHandle* handle;
};

class AttributeObject {
public:
    AttributeObject() = default;
    // Nulls the object handles still registered and frees the registrations.
    virtual ~AttributeObject();
    AttributeObject(const AttributeObject&) = delete;
    AttributeObject& operator=(const AttributeObject&) = delete;

    // Registers h (which must be unset) and stores this object in it. False
    // (h unchanged) when no registration node can be had.
    bool bind(AttributeObjectHandle& h);
    void unregister(AttributeObjectHandle& h);

    ObjectRegistration* handles = nullptr;
};

// One-word handle to a registry object. Null when unset.
class AttributeObjectHandle {
public:
    AttributeObject* object = nullptr;

    AttributeObjectHandle() = default;
    ~AttributeObjectHandle() { release(); }
    AttributeObjectHandle(const AttributeObjectHandle&) = delete;
    AttributeObjectHandle& operator=(const AttributeObjectHandle&) = delete;

    bool isSet() const { return object != nullptr; }
    // The object as its concrete class; the caller knows it from the tag.
    template <typename T>
    T* get() const
    {
        return static_cast<T*>(object);
    }
    // Unregisters (when set) and nulls.
    void release();
};

class MeshAttributeRegistry {
public:
    MeshAttributeRegistry() = default;
    // Destroys every object through its virtual destructor.
    ~MeshAttributeRegistry();
    MeshAttributeRegistry(const MeshAttributeRegistry&) = delete;
    MeshAttributeRegistry& operator=(const MeshAttributeRegistry&) = delete;

    // Searches from the last entry down; at the first entry with the tag,
    // binds h (which must be unset) when its object is not null. False when
    // no entry has the tag or its object is null.
    bool find(AttributeObjectHandle& h, std::uint32_t tag);
    // Unregisters h (when set) and nulls it.
    static void releaseHandle(AttributeObjectHandle& h) { h.release(); }
    // Whether the most recently added entry with the tag holds an object.
    bool contains(std::uint32_t tag) const;
    // The highest index whose tag is 0, else a new entry appended to both
    // arrays. 0xFFFFFFFF when the arrays cannot grow.
    std::uint32_t allocAttributeSlot();

    // Whether an object with this tag could be added now (tag not 0 and not
    // present with an object).
    bool canAdd(std::uint32_t tag) const { return tag != 0 && !contains(tag); }
    // Stores a newly made object under tag and binds h (which must be unset).
    // False when canAdd(tag) is false or the arrays cannot grow; the object
    // is then NOT taken over and the caller still owns it.
    bool insert(AttributeObjectHandle& h, std::uint32_t tag, AttributeObject* object);
    // Creates a T (an AttributeObject with a class-specific allocator) with
    // the given constructor arguments, stores it under tag and binds h.
    // False (h unchanged, nothing made) when the tag is 0 or present, or
    // memory runs out.
    template <typename T, typename... Args>
    bool addObject(AttributeObjectHandle& h, std::uint32_t tag, Args&&... args);

    // Nulls every handle registered with the object under tag (the most
    // recently added entry), destroys it and frees its entry. False when
    // there is no such object.
    bool removeObject(std::uint32_t tag);
    // The same for the entry at index.
    void removeObjectAt(std::uint32_t index);

    std::uint32_t entryCount() const { return tags.count; }

    // Parallel arrays; an entry with tag 0 and a null object is free.
    PooledArray<AttributeObject*> objects;
    PooledArray<std::uint32_t> tags;

private:
    std::int32_t lastIndexOf(std::uint32_t tag) const;
};

template <typename T, typename... Args>
bool MeshAttributeRegistry::addObject(AttributeObjectHandle& h, std::uint32_t tag, Args&&... args)
{
    if (!canAdd(tag))
        return false;
    // T's class-specific operator new (QV_POOLED_OBJECT) takes the block
    // from its own pool and yields null when memory is exhausted.
    T* object = new T(std::forward<Args>(args)...);
    if (object == nullptr)
        return false;
    if (!insert(h, tag, object)) {
        delete object;
        return false;
    }
    return true;
}
