// FixedBlockPool: a pool of equal-size blocks carved from 4 KB pages.
//
// Every object type of the core gets one static pool (see StaticPools.h, which
// is how other code should normally reach a pool). A block carries no header;
// its page is found from its address, so FixedBlockPool::ownerOf works for any
// block of any pool. Pages are committed when a pool needs one more and given
// back (decommitted) as soon as their last block is freed.
//
// Block sizes: max(elementSize, 16) rounded up to the alignment (at least 2),
// blocksPerPage = 4096 / blockSize; the tail of a page that is not a whole
// block stays unused (104-byte blocks: 39 per page).
//
// Thread safety: every operation runs under the process-wide allocator lock.
//
// Usage:
//     static FixedBlockPool pool(sizeof(Node), alignof(Node), "nodes");
//     void* block = pool.alloc();          // null when memory is exhausted
//     if (block) { Node* n = new (block) Node(); ... n->~Node(); pool.free(n); }
#pragma once

#include <cstdint>

struct PageDescriptor;

class FixedBlockPool {
public:
    // elementSize 1..4096 bytes; alignment a power of two (0 and 1 mean 2).
    // Allocates nothing.
    FixedBlockPool(std::uint16_t elementSize, std::uint16_t alignment, const char* name = nullptr);
    // Only unlinks the pool from the list of all pools; pages it still holds
    // are not released and blocks still handed out stay valid.
    ~FixedBlockPool();
    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    // One block of blockSize() bytes, aligned to alignment(); contents
    // unspecified. Null when address space or commit fails (a later call tries
    // again).
    void* alloc();
    // Returns a block of this pool; null is ignored.
    void free(void* block);
    // The pool that handed out a block of any fixed-block pool (by address).
    static FixedBlockPool* ownerOf(const void* block);
    // Frees a block of any fixed-block pool by its address alone (one holding
    // of the allocator lock); null is ignored.
    static void freeBlock(void* block);

    const char* name() const { return name_; }
    std::uint16_t blockSize() const { return blockSize_; }
    std::uint16_t alignment() const { return alignment_; }
    std::uint16_t blocksPerPage() const { return blocksPerPage_; }
    std::int32_t live() const { return live_; }        // blocks handed out
    std::int32_t freeBlocks() const { return free_; }  // free blocks in committed pages
    std::int32_t peak() const { return peak_; }        // highest live so far

private:
    friend struct FixedBlockPoolAccess;
    friend void addPoolPage(FixedBlockPool* pool);

    void freeLocked(void* block);

public:
    // Links in the process-wide list of all pools (allocator-internal).
    FixedBlockPool* next = nullptr;
    FixedBlockPool* prev = nullptr;

private:
    PageDescriptor* partialPages_ = nullptr;
    PageDescriptor* fullPages_ = nullptr;
    const char* name_;
    std::uint16_t blockSize_;
    std::uint16_t alignment_;
    std::uint16_t blocksPerPage_;
    std::int32_t live_ = 0;
    std::int32_t free_ = 0;
    std::int32_t peak_ = 0;
};

// Gives a pool one more committed page with its blocks threaded on the page's
// free list. Does nothing when no page can be had. Needs the allocator lock.
void addPoolPage(FixedBlockPool* pool);
