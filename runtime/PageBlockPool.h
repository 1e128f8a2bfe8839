// Page-block pools: blocks of 4 KB << n inside 1 MB chunks, committed only as
// far as the data reaches, so that a medium array can grow inside its block
// by committing more pages. Huge blocks: one reservation of their own per
// block, a whole number of megabytes, likewise committed as they grow.
//
// Any block of either kind is freed by address through the space map; the
// records (PageBlockChunk, HugeBlock) live outside the data, so blocks keep the
// 4 KB alignment of their pages. Every operation runs under the allocator
// lock. Most code uses ArrayAllocator, not these directly.
//
// Usage:
//     std::size_t committed = 0;
//     void* b = ArrayAllocator::medExp(1).alloc(5000, &committed);  // 8 KB block, 8192 committed
//     PageBlockPool::growInPlace(b, 8192, committed, &committed);
//     ArrayAllocator::free(b);
#pragma once

#include <cstddef>
#include <cstdint>

class PageBlockPool;

// One 1 MB-aligned reservation of a page-block pool.
struct PageBlockChunk {
    std::uintptr_t base;  // first word: the space map reads it
    PageBlockChunk* next;
    PageBlockChunk* prev;
    PageBlockPool* owner;
    std::uint32_t freeBits[8];       // bit i: block i is free
    std::uint32_t committedBits[8];  // bit p: page p of the chunk is committed
    std::uint16_t used;              // blocks handed out
};

class PageBlockPool {
public:
    // Blocks of 4096 << n bytes, 0 <= n <= 8; an n above 8 leaves every size
    // 0 and the pool unlinked (it then refuses every request).
    PageBlockPool(unsigned n, const char* name);
    ~PageBlockPool();
    PageBlockPool(const PageBlockPool&) = delete;
    PageBlockPool& operator=(const PageBlockPool&) = delete;

    // A block with its first bytesToCommit bytes (rounded up to 4 KB)
    // committed; *committed gets that rounded size (0 when bytesToCommit is
    // 0). Null when bytesToCommit exceeds blockSize() or memory is exhausted.
    void* alloc(std::size_t bytesToCommit, std::size_t* committed = nullptr);
    // Commits the pages between oldSize and newSize (each rounded up to 4 KB).
    // The caller ensures oldSize <= newSize <= the block size. False only when
    // the commit fails; the block is then as it was.
    static bool growInPlace(void* block, std::size_t newSize, std::size_t oldSize, std::size_t* committed = nullptr);
    // Frees a block of this pool (null is ignored): decommits its pages and
    // releases the chunk when it was the chunk's last block.
    void free(void* block);

    const char* name() const { return name_; }
    std::size_t blockSize() const { return blockSize_; }
    std::uint32_t pagesPerBlock() const { return pagesPerBlock_; }
    std::uint16_t blocksPerChunk() const { return blocksPerChunk_; }
    std::int32_t live() const { return live_; }
    std::int32_t freeBlocks() const { return free_; }
    std::int32_t peak() const { return peak_; }

    // Links in the process-wide list of page-block pools (allocator-internal).
    PageBlockPool* next = nullptr;
    PageBlockPool* prev = nullptr;

private:
    PageBlockChunk* addChunk();
    void freeLocked(PageBlockChunk* chunk, void* block);

    PageBlockChunk* partialChunks_ = nullptr;
    PageBlockChunk* fullChunks_ = nullptr;
    const char* name_;
    std::size_t blockSize_ = 0;
    std::uint32_t pagesPerBlock_ = 0;
    std::uint16_t blocksPerChunk_ = 0;
    std::uint8_t bitmapWords_ = 0;
    bool linked_ = false;
    std::int32_t live_ = 0;
    std::int32_t free_ = 0;
    std::int32_t peak_ = 0;
};

// Huge blocks (above 512 KB): each in a reservation of its own.
// committed may exceed what the block's user asked for (see allocHugeBlock).
struct HugeBlock {
    std::uintptr_t base;    // first word: the space map reads it
    std::size_t reserved;   // multiple of 1 MB
    std::size_t committed;  // multiple of 4 KB
};

// Reserves max(bytesToCommit, minimum) rounded up to 1 MB and commits
// bytesToCommit rounded up to 4 KB. The range may be one a freed huge block
// left (AddressSpace.h): its pages then hold old data, and more of them than
// asked for may be committed already. Null when memory is exhausted (nothing
// is left reserved then).
void* allocHugeBlock(std::size_t bytesToCommit, std::size_t minimum, std::size_t* committed = nullptr,
                     std::size_t* reserved = nullptr);
// Commits up to newSize rounded up to 4 KB; false (block unchanged) when that
// exceeds the reservation or the commit fails. newSize >= oldSize.
bool growHugeBlock(void* block, std::size_t newSize, std::size_t oldSize, std::size_t* committed = nullptr);
// Unregisters a huge block and gives its range back, or keeps it with its
// pages for the next huge block (AddressSpace.h); null is ignored.
void freeHugeBlock(void* block);
