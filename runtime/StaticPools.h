// Static pools: the one FixedBlockPool of each pooled object type, the one
// ArrayAllocator of each array element type, and the allocator's own record
// pools.
//
// Pooled object types. A class that puts QV_POOLED_OBJECT(ClassName) in its
// body gets a class-specific, non-throwing operator new that takes a block
// from its own static pool, and an operator delete that frees a block by
// address (so a derived class freed through a virtual destructor goes back
// to whichever pool it came from). When memory is exhausted `new` yields null
// and runs no constructor; callers test the result. Every derived class that
// is created with `new` must name the macro again: each type has its own pool.
// The macro leaves the access specifier at public.
//
//     class GroupNode : public SceneNode {
//         QV_POOLED_OBJECT(GroupNode)
//     public:
//         ...
//     };
//     GroupNode* node = new GroupNode();   // null when out of memory
//     if (!node) return false;
//     delete node;                         // destructor, then back to the pool
//
// `new (std::nothrow) T(...)` and placement new work as usual.
//
// Without the macro: poolNew<T>(args...) and poolDelete(p) do the same for
// any type of at most 4 KB.
//
// Array element types. arrayAllocatorOf<T>() is the ArrayAllocator of element
// type T (alignment alignof(T)); PooledArray<T> and the strings take their
// blocks from it, so small blocks of different element types never share a
// pool.
//
// Statics are created on first use and never destroyed: no static
// initialisation order between translation units matters, no pool allocates
// before its first use, and statics of any translation unit may still free
// their blocks while the process exits.
#pragma once

#include "runtime/ArrayAllocator.h"
#include "runtime/FixedBlockPool.h"
#include "runtime/PageBlockPool.h"

#include <cassert>
#include <cstddef>
#include <new>
#include <utility>

// Storage for a static that is constructed once and never destroyed.
template <class T>
class Immortal {
public:
    template <class... Args>
    explicit Immortal(Args&&... args)
    {
        new (storage_) T(std::forward<Args>(args)...);
    }
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

// The static pool of object type T: element size sizeof(T), alignment
// alignof(T), no name.
template <class T>
FixedBlockPool& staticPoolOf()
{
    static_assert(sizeof(T) <= 4096, "pooled objects are at most 4 KB");
    static_assert(alignof(T) <= 4096);
    static Immortal<FixedBlockPool> pool(std::uint16_t(sizeof(T)), std::uint16_t(alignof(T)), nullptr);
    return pool.get();
}

// The static ArrayAllocator of element type T.
template <class T>
ArrayAllocator& arrayAllocatorOf()
{
    static_assert(alignof(T) <= 16, "array elements are aligned to at most 16 bytes");
    static Immortal<ArrayAllocator> allocator(alignof(T));
    return allocator.get();
}

// Frees a block of any fixed-block pool by address; null is ignored.
void pooledObjectFree(void* block) noexcept;

// The allocation function behind QV_POOLED_OBJECT. A request larger than the
// type (a derived class that did not name the macro) is a caller's mistake.
template <class T>
void* pooledObjectAlloc(std::size_t bytes) noexcept
{
    assert(bytes <= sizeof(T) && "a derived class must name QV_POOLED_OBJECT itself");
    if (bytes > staticPoolOf<T>().blockSize())
        return nullptr;
    return staticPoolOf<T>().alloc();
}

#define QV_POOLED_OBJECT(Type)                                                                              \
public:                                                                                                     \
    static void* operator new(std::size_t bytes) noexcept { return ::pooledObjectAlloc<Type>(bytes); }      \
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept                            \
    {                                                                                                       \
        return ::pooledObjectAlloc<Type>(bytes);                                                            \
    }                                                                                                       \
    static void* operator new(std::size_t, void* where) noexcept { return where; }                          \
    static void operator delete(void* block) noexcept { ::pooledObjectFree(block); }                        \
    static void operator delete(void* block, const std::nothrow_t&) noexcept { ::pooledObjectFree(block); } \
    static void operator delete(void*, void*) noexcept {}                                                   \
    static void* operator new[](std::size_t) = delete;                                                      \
    static void operator delete[](void*) = delete;

// Constructs a T in a block of its static pool; null (no constructor run)
// when memory is exhausted.
template <class T, class... Args>
T* poolNew(Args&&... args)
{
    void* block = staticPoolOf<T>().alloc();
    if (block == nullptr)
        return nullptr;
    return ::new (block) T(std::forward<Args>(args)...);
}

// Destroys an object made by poolNew and frees its block; null is ignored.
template <class T>
void poolDelete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    pooledObjectFree(const_cast<void*>(static_cast<const volatile void*>(object)));
}

// Allocator infrastructure (allocator-internal, exposed for the tests).
FixedBlockPool& poolRecordPool();   // records of the small pools ArrayAllocators make
FixedBlockPool& chunkRecordPool();  // PageBlockChunk records
FixedBlockPool& hugeRecordPool();   // HugeBlock records
PageBlockPool& spaceMapPool();      // "SpaceMap": 32 KB leaves of the space map

// Application start-up hook for the icon resource bundle: the application
// passes its Qt resource registration and unregistration functions; the
// first is called at once, the second when the process exits. The core
// registers nothing itself (it never links Qt). Returns what registerFn
// returned; a second installation is refused (false).
using ResourceBundleFn = bool (*)();
bool installResourceBundle(ResourceBundleFn registerFn, ResourceBundleFn unregisterFn);
