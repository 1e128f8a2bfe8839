/*
 * Hands out equal-size blocks from 4096-byte pages, each page keeping its free blocks in a chain
 * of 16-bit offsets stored inside the blocks themselves. alloc() takes from the first page of
 * partialPages_ and adds a page when that list is empty. Freeing goes from the block's address to
 * its page descriptor and on to the owning pool. A page moves between the partial and full lists
 * as its chain runs out or regains a block, all under the allocator lock.
 */
#include "runtime/FixedBlockPool.h"

#include "runtime/AllocatorLock.h"
#include "runtime/IntrusiveList.h"
#include "runtime/MemorySegment.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

FixedBlockPool* g_allPools = nullptr;  // nothing walks it; kept for diagnostics

std::uint16_t linkAt(const unsigned char* page, std::uint16_t offset)
{
    std::uint16_t link;
    std::memcpy(&link, page + offset, sizeof link);
    return link;
}

void setLinkAt(unsigned char* page, std::uint16_t offset, std::uint16_t link)
{
    std::memcpy(page + offset, &link, sizeof link);
}

}  // namespace

FixedBlockPool::FixedBlockPool(std::uint16_t elementSize, std::uint16_t alignment, const char* name) : name_(name)
{
    assert(elementSize >= 1 && elementSize <= 4096);
    assert((alignment & (alignment - 1)) == 0);
    alignment_ = std::max<std::uint16_t>(alignment, 2);
    const unsigned size = std::max<unsigned>(elementSize, 16);
    // Rounds up to a multiple of the alignment: 20 bytes aligned to 8 give (20 + 7) & ~7 = 24, so
    // 170 blocks per page. The minimum of 16 caps a page at 256 blocks.
    blockSize_ = std::uint16_t((size + alignment_ - 1) & ~unsigned(alignment_ - 1));
    blocksPerPage_ = std::uint16_t(4096 / blockSize_);
    AllocatorGuard guard;
    listAppend(g_allPools, this);
}

FixedBlockPool::~FixedBlockPool()
{
    AllocatorGuard guard;
    listRemove(g_allPools, this);
}

void addPoolPage(FixedBlockPool* pool)
{
    PageDescriptor* page = acquireSegmentPage();
    if (page == nullptr)
        return;
    listAppend(pool->partialPages_, page);
    page->owner = pool;
    page->firstFree = 0;
    page->used = 0;
    unsigned char* base = pageOf(page);
    const unsigned size = pool->blockSize_;
    const unsigned last = pool->blocksPerPage_ - 1u;
    // Blocks are chained in address order: with 104-byte blocks 0 links to 104, and the last, at
    // 3952, ends the chain.
    for (unsigned k = 0; k < last; ++k)
        setLinkAt(base, std::uint16_t(k * size), std::uint16_t((k + 1) * size));
    setLinkAt(base, std::uint16_t(last * size), kNoFreeBlock);
    pool->free_ += pool->blocksPerPage_;
}

void* FixedBlockPool::alloc()
{
    AllocatorGuard guard;
    if (partialPages_ == nullptr) {
        addPoolPage(this);
        // addPoolPage() reports no result; a list that is still empty is the sign of failure.
        if (partialPages_ == nullptr)
            return nullptr;
    }
    PageDescriptor* page = partialPages_;
    unsigned char* base = pageOf(page);
    const std::uint16_t offset = page->firstFree;
    page->firstFree = linkAt(base, offset);
    ++page->used;  // wraps to 0 on a full page of 256 blocks; the page is still full
    // Keeps the rule that a page in partialPages_ has a free block, which the code above relies on
    // when it reads firstFree unchecked.
    if (page->firstFree == kNoFreeBlock)
        listMove(partialPages_, fullPages_, page);
    ++live_;
    --free_;
    peak_ = std::max(peak_, live_);
    return base + offset;
}

void FixedBlockPool::free(void* block)
{
    if (block == nullptr)
        return;
    AllocatorGuard guard;
    freeLocked(block);
}

void FixedBlockPool::freeLocked(void* block)
{
    PageDescriptor* page = descriptorOf(block);
    assert(page->owner == this);
    unsigned char* base = pageOf(page);
    const std::uint16_t offset = std::uint16_t(static_cast<unsigned char*>(block) - base);
    // Read before firstFree changes, as it tells which list holds the page.
    const bool wasFull = page->firstFree == kNoFreeBlock;
    setLinkAt(base, offset, page->firstFree);
    page->firstFree = offset;
    --page->used;
    if (page->used == 0) {
        // Empty pages go back at once, even the pool's only page.
        listRemove(wasFull ? fullPages_ : partialPages_, page);
        releasePage(page);
        // The page's other blocks were counted as free, the one being freed was not: with 39 per
        // page, 38 go.
        free_ -= blocksPerPage_ - 1;
        --live_;
        return;
    }
    if (wasFull)
        listMove(fullPages_, partialPages_, page);
    ++free_;
    --live_;
}

void FixedBlockPool::freeBlock(void* block)
{
    if (block == nullptr)
        return;
    AllocatorGuard guard;
    // Calls freeLocked() since the lock is already held, and the owner is read under it.
    descriptorOf(block)->owner->freeLocked(block);
}

FixedBlockPool* FixedBlockPool::ownerOf(const void* block)
{
    AllocatorGuard guard;
    return descriptorOf(block)->owner;
}
