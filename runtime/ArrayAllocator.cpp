/*
 * Serves array blocks from three tiers chosen by size: this object's own power-of-two pools,
 * page-block pools, and huge blocks. Freeing, measuring and growing need no tier from the caller:
 * they look the address up in the space map and dispatch on the kind found there. The public calls
 * hold the recursive allocator lock throughout, so nested pool calls may take it again.
 */
#include "runtime/ArrayAllocator.h"

#include "runtime/AllocatorLock.h"
#include "runtime/FixedBlockPool.h"
#include "runtime/PageBlockPool.h"
#include "runtime/SpaceMap.h"
#include "runtime/StaticPools.h"

#include <algorithm>
#include <cassert>
#include <new>

static_assert(ceilLog2(0) == 32 && ceilLog2(1) == 0 && ceilLog2(2) == 1 && ceilLog2(3) == 2);
static_assert(ceilLog2(4096) == 12 && ceilLog2(4097) == 13);

ArrayAllocator::~ArrayAllocator()
{
    AllocatorGuard guard;
    for (FixedBlockPool*& pool : smallPools_) {
        if (pool == nullptr)
            continue;
        // The pool was built by placement new in a record, so it is destroyed by hand before the
        // record goes back.
        pool->~FixedBlockPool();
        poolRecordPool().free(pool);
        pool = nullptr;
    }
}

// Relies on the lock alloc holds. 100 bytes give k = 7, a 128-byte pool; sizes up to 16 share k =
// 4.
void* ArrayAllocator::allocSmall(std::size_t size, std::size_t* granted)
{
    const unsigned k = std::max<unsigned>(ceilLog2(std::uint32_t(size)), 4);
    FixedBlockPool*& pool = smallPools_[k];
    if (pool == nullptr) {
        void* record = poolRecordPool().alloc();
        // The slot stays null, so a later request tries again.
        if (record == nullptr)
            return nullptr;
        // The block size is passed in 16 bits, so k must stay below 16.
        pool = new (record) FixedBlockPool(std::uint16_t(1u << k), std::uint16_t(alignment_), name_);
    }
    void* block = pool->alloc();
    if (block != nullptr && granted != nullptr)
        *granted = pool->blockSize();
    return block;
}

void* ArrayAllocator::alloc(std::size_t length, std::size_t minimum, std::size_t* granted)
{
    // A zero request becomes one byte and still gets a block of its own.
    const std::size_t size = std::max<std::size_t>(std::max(length, minimum), 1);
    AllocatorGuard guard;
    if (size <= kSmallLimit)
        return allocSmall(size, granted);
    if (size <= kMediumLimit) {
        const std::uint32_t pages = std::uint32_t((size + 4095) / 4096);
        // The larger of length and minimum picks the pool: 40000 bytes take 10 pages, index 4.
        return medExp(ceilLog2(pages)).alloc(length, granted);
    }
    return allocHugeBlock(length, size, granted, nullptr);
}

void ArrayAllocator::free(void* block)
{
    if (block == nullptr)
        return;
    AllocatorGuard guard;
    const std::uintptr_t entry = SpaceMap::lookup(block);
    assert(entry != 0 && "block not from the allocator");
    switch (SpaceMap::kindOf(entry)) {
    case SpaceKind::Chunk: static_cast<PageBlockChunk*>(SpaceMap::recordOf(entry))->owner->free(block); break;
    case SpaceKind::Huge: freeHugeBlock(block); break;
    default: FixedBlockPool::freeBlock(block); break;
    }
}

std::size_t ArrayAllocator::blockRoom(const void* block)
{
    if (block == nullptr)
        return 0;
    AllocatorGuard guard;
    const std::uintptr_t entry = SpaceMap::lookup(block);
    switch (SpaceMap::kindOf(entry)) {
    case SpaceKind::Chunk: return static_cast<PageBlockChunk*>(SpaceMap::recordOf(entry))->owner->blockSize();
    // This is reserved space, not necessarily committed.
    case SpaceKind::Huge: return static_cast<HugeBlock*>(SpaceMap::recordOf(entry))->reserved;
    default: return FixedBlockPool::ownerOf(block)->blockSize();
    }
}

bool ArrayAllocator::growInPlace(void* block, std::size_t newBytes, std::size_t oldBytes, bool allowMedium,
                                 std::size_t* committed)
{
    // Shrinking is refused; an equal size passes.
    if (block == nullptr || newBytes < oldBytes)
        return false;
    AllocatorGuard guard;
    const std::uintptr_t entry = SpaceMap::lookup(block);
    switch (SpaceMap::kindOf(entry)) {
    case SpaceKind::Chunk: {
        const PageBlockPool* owner = static_cast<PageBlockChunk*>(SpaceMap::recordOf(entry))->owner;
        if (!allowMedium || newBytes > owner->blockSize())
            return false;
        return PageBlockPool::growInPlace(block, newBytes, oldBytes, committed);
    }
    case SpaceKind::Huge: return growHugeBlock(block, newBytes, oldBytes, committed);
    default: return false;  // small blocks never grow in place
    }
}
