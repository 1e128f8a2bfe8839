/*
 * Hands out page-granular blocks from 1 MB chunks and from single huge reservations, with the
 * bookkeeping held outside the data. A pool takes the lowest free block of its first partial
 * chunk, commits the leading pages asked for, and moves the chunk between the partial and full
 * lists as its used count changes. Freeing and growing start from a block address, which the space
 * map turns back into its record. The public operations take the allocator lock themselves, while
 * addChunk, freeLocked and the local helpers rely on their caller holding it.
 */
#include "runtime/PageBlockPool.h"

#include "runtime/AddressSpace.h"
#include "runtime/AllocatorLock.h"
#include "runtime/IntrusiveList.h"
#include "runtime/SpaceMap.h"
#include "runtime/StaticPools.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Constant-initialised, so a pool constructed during static initialisation can link itself in
// whatever the order.
PageBlockPool* g_allPagePools = nullptr;

// The bitmaps use 32-bit words: i >> 5 picks the word and i & 31 the bit, so bit 70 is bit 6 of
// word 2.
bool testBit(const std::uint32_t* bits, unsigned i) { return (bits[i >> 5] >> (i & 31)) & 1u; }
void setBit(std::uint32_t* bits, unsigned i) { bits[i >> 5] |= 1u << (i & 31); }
void clearBit(std::uint32_t* bits, unsigned i) { bits[i >> 5] &= ~(1u << (i & 31)); }

// The block must come from a chunk: the map entry carries a kind beside the record address, and
// the cast is right only for that kind.
PageBlockChunk* chunkOf(const void* block)
{
    const std::uintptr_t entry = SpaceMap::lookup(block);
    assert(SpaceMap::kindOf(entry) == SpaceKind::Chunk && entry != 0);
    return static_cast<PageBlockChunk*>(SpaceMap::recordOf(entry));
}

unsigned firstPageOf(const PageBlockChunk* chunk, const void* block)
{
    return unsigned((reinterpret_cast<std::uintptr_t>(block) - chunk->base) / kPageBytes);
}

// Commits pages [from, to) of a chunk and marks them committed.
bool commitPages(PageBlockChunk* chunk, unsigned from, unsigned to)
{
    // Skips just the leading run of committed pages; when that run reaches `to`, there is nothing
    // to commit and the call succeeds.
    while (from < to && testBit(chunk->committedBits, from))
        ++from;  // already there
    if (to <= from)
        return true;
    if (!commitRange(reinterpret_cast<void*>(chunk->base + from * kPageBytes), (to - from) * kPageBytes)) {
        return false;
    }
    // Marked only after the commit succeeded, so a failure leaves the bitmap as it was.
    for (unsigned p = from; p < to; ++p)
        setBit(chunk->committedBits, p);
    return true;
}

HugeBlock* hugeRecordOf(const void* block)
{
    const std::uintptr_t entry = SpaceMap::lookup(block);
    assert(SpaceMap::kindOf(entry) == SpaceKind::Huge && entry != 0);
    return static_cast<HugeBlock*>(SpaceMap::recordOf(entry));
}

}  // namespace

PageBlockPool::PageBlockPool(unsigned n, const char* name) : name_(name)
{
    if (n > 8)
        return;
    blockSize_ = std::size_t(4096) << n;
    pagesPerBlock_ = 1u << n;
    blocksPerChunk_ = std::uint16_t(256u >> n);
    // For n = 3 this gives 32 KB blocks, 8 pages each, 32 per chunk and one bitmap word. For n = 8
    // the shift yields 0, yet the single block still needs a word, hence the minimum of 1.
    bitmapWords_ = std::uint8_t(std::max(8u >> n, 1u));
    AllocatorGuard guard;
    listAppend(g_allPagePools, this);
    linked_ = true;
}

PageBlockPool::~PageBlockPool()
{
    if (!linked_)
        return;
    AllocatorGuard guard;
    listRemove(g_allPagePools, this);
}

PageBlockChunk* PageBlockPool::addChunk()
{
    void* base = reserveSegment(kRegionSize);
    if (base == nullptr)
        return nullptr;
    auto* chunk = static_cast<PageBlockChunk*>(chunkRecordPool().alloc());
    if (chunk == nullptr) {
        releaseRange(base, kRegionSize);
        return nullptr;
    }
    // Zeroing clears committedBits, which matches a range that is reserved but has no page
    // committed yet. The base must be filled in before registering, because the space map reads it
    // from the record.
    std::memset(static_cast<void*>(chunk), 0, sizeof *chunk);
    chunk->base = reinterpret_cast<std::uintptr_t>(base);
    chunk->owner = this;
    if (!SpaceMap::registerRegion(reinterpret_cast<std::uintptr_t>(chunk) | SpaceKind::Chunk)) {
        chunkRecordPool().free(chunk);
        releaseRange(base, kRegionSize);
        return nullptr;
    }
    listAppend(partialChunks_, chunk);
    for (unsigned i = 0; i < blocksPerChunk_; ++i)
        setBit(chunk->freeBits, i);
    free_ += blocksPerChunk_;
    return chunk;
}

void* PageBlockPool::alloc(std::size_t bytesToCommit, std::size_t* committed)
{
    // The size test keeps the rounded commit inside the block, since a block is a whole number of
    // pages. The zero test refuses a request for 0 bytes from an unlinked pool, which the first
    // test would let through.
    if (bytesToCommit > blockSize_ || blockSize_ == 0)
        return nullptr;
    AllocatorGuard guard;
    if (partialChunks_ == nullptr && addChunk() == nullptr)
        return nullptr;
    PageBlockChunk* chunk = partialChunks_;
    unsigned index = 0;
    // A chunk in the partial list has at least one free bit, so the scan finds one. With 8 KB
    // blocks, an empty word 0 and lowest set bit 3 in word 1 give index 35, at offset 35 * 8192 =
    // 286720.
    for (unsigned w = 0; w < bitmapWords_; ++w) {
        if (chunk->freeBits[w] != 0) {
            index = w * 32 + unsigned(std::countr_zero(chunk->freeBits[w]));
            break;
        }
    }
    assert(testBit(chunk->freeBits, index));
    clearBit(chunk->freeBits, index);
    ++chunk->used;
    if (chunk->used == blocksPerChunk_)
        listMove(partialChunks_, fullChunks_, chunk);
    ++live_;
    --free_;
    peak_ = std::max(peak_, live_);
    void* block = reinterpret_cast<void*>(chunk->base + index * blockSize_);
    const std::size_t rounded = roundUpToPage(bytesToCommit);
    if (rounded > 0) {
        const unsigned first = firstPageOf(chunk, block);
        // On failure no page bit was set, so freeLocked decommits no pages; it reverses the counts
        // and the list move, and releases the chunk if this was its only block.
        if (!commitPages(chunk, first, first + unsigned(rounded / kPageBytes))) {
            // Hand the block back instead of leaving it taken for good.
            freeLocked(chunk, block);
            return nullptr;
        }
    }
    if (committed != nullptr)
        *committed = rounded;
    return block;
}

bool PageBlockPool::growInPlace(void* block, std::size_t newSize, std::size_t oldSize, std::size_t* committed)
{
    assert(newSize >= oldSize);
    AllocatorGuard guard;
    PageBlockChunk* chunk = chunkOf(block);
    assert(newSize <= chunk->owner->blockSize_);
    const unsigned first = firstPageOf(chunk, block);
    // Sizes become page counts within the block: growing from 5000 to 9000 bytes gives from = 2
    // and to = 3, so only the third page is committed. Starting beyond the committed pages would
    // break the prefix that freeLocked depends on.
    const std::size_t from = roundUpToPage(oldSize) / kPageBytes;
    const std::size_t to = roundUpToPage(newSize) / kPageBytes;
    if (!commitPages(chunk, first + unsigned(from), first + unsigned(to)))
        return false;
    if (committed != nullptr)
        *committed = roundUpToPage(newSize);
    return true;
}

void PageBlockPool::free(void* block)
{
    if (block == nullptr)
        return;
    AllocatorGuard guard;
    PageBlockChunk* chunk = chunkOf(block);
    assert(chunk->owner == this);
    freeLocked(chunk, block);
}

void PageBlockPool::freeLocked(PageBlockChunk* chunk, void* block)
{
    // The block must be its start address: the division rounds down to an index, but the decommit
    // below uses the pointer as given.
    const unsigned index = unsigned((reinterpret_cast<std::uintptr_t>(block) - chunk->base) / blockSize_);
    // Read before the decrement, because it tells which list holds the chunk now. With n = 8 the
    // only block makes a chunk full, so it goes straight from the full list to release.
    const bool wasFull = chunk->used == blocksPerChunk_;
    --chunk->used;
    setBit(chunk->freeBits, index);
    // The committed pages of a block always form a prefix of it.
    const unsigned first = index * pagesPerBlock_;
    unsigned count = 0;
    while (count < pagesPerBlock_ && testBit(chunk->committedBits, first + count)) {
        clearBit(chunk->committedBits, first + count);
        ++count;
    }
    decommitRange(block, count * kPageBytes);
    if (chunk->used == 0) {
        listRemove(wasFull ? fullChunks_ : partialChunks_, chunk);
        // The map entry goes while the record is still valid; the record itself is freed last,
        // after its base has been used.
        SpaceMap::clearEntry(reinterpret_cast<std::uintptr_t>(chunk) | SpaceKind::Chunk);
        releaseRange(reinterpret_cast<void*>(chunk->base), kRegionSize);
        chunkRecordPool().free(chunk);
        // Together with the increment below this removes the chunk's other free blocks from the
        // count: with 128 blocks, -128 + 1 = -127.
        free_ -= blocksPerChunk_;
    } else if (wasFull) {
        listMove(fullChunks_, partialChunks_, chunk);
    }
    ++free_;
    --live_;
}

void* allocHugeBlock(std::size_t bytesToCommit, std::size_t minimum, std::size_t* committed, std::size_t* reserved)
{
    const std::size_t size = std::max(bytesToCommit, minimum);
    if (size > (std::size_t(1) << 46))
        return nullptr;  // beyond any address space; also no overflow below
    // A request for 0 bytes still reserves one whole megabyte.
    const std::size_t reserveBytes = roundUpToRegion(std::max<std::size_t>(size, 1));
    AllocatorGuard guard;
    // A range a freed block left may come with committed pages (old data).
    std::size_t backed = 0;
    void* base = acquireHugeRange(reserveBytes, &backed);
    if (base == nullptr)
        return nullptr;
    auto* record = static_cast<HugeBlock*>(hugeRecordPool().alloc());
    if (record == nullptr) {
        releaseRange(base, reserveBytes, backed);
        return nullptr;
    }
    record->base = reinterpret_cast<std::uintptr_t>(base);
    record->reserved = reserveBytes;
    // Starts at what the range brought along; only pages past that prefix need committing. With
    // 400 KB backed and 600 KB wanted, 200 KB are committed.
    record->committed = backed;
    const std::uintptr_t entry = reinterpret_cast<std::uintptr_t>(record) | SpaceKind::Huge;
    const std::size_t commitBytes = roundUpToPage(bytesToCommit);
    if (!SpaceMap::registerRegion(entry) ||
        (commitBytes > backed && !commitRange(static_cast<unsigned char*>(base) + backed, commitBytes - backed))) {
        // Leave nothing behind: the caller sees only the null block.
        SpaceMap::clearEntry(entry);
        hugeRecordPool().free(record);
        releaseRange(base, reserveBytes, backed);
        return nullptr;
    }
    // The record keeps any surplus backing, while the caller is told only the size it asked for,
    // rounded up.
    record->committed = std::max(backed, commitBytes);
    if (committed != nullptr)
        *committed = commitBytes;
    if (reserved != nullptr)
        *reserved = reserveBytes;
    return base;
}

bool growHugeBlock(void* block, std::size_t newSize, std::size_t oldSize, std::size_t* committed)
{
    assert(newSize >= oldSize);
    AllocatorGuard guard;
    HugeBlock* record = hugeRecordOf(block);
    if (newSize > record->reserved)
        return false;
    const std::size_t to = roundUpToPage(newSize);
    // Starts past pages that are already backed, even if the caller does not know of them. With
    // 1000 KB committed, growing from 600 KB to 900 KB commits nothing, and the record stays at
    // 1000 KB.
    const std::size_t from = std::max(roundUpToPage(oldSize), record->committed);
    if (to > from && !commitRange(static_cast<unsigned char*>(block) + from, to - from))
        return false;
    record->committed = std::max(record->committed, to);
    if (committed != nullptr)
        *committed = to;
    return true;
}

void freeHugeBlock(void* block)
{
    if (block == nullptr)
        return;
    AllocatorGuard guard;
    HugeBlock* record = hugeRecordOf(block);
    // Copied out first, because the record returns to its pool before the range is retired.
    const std::uintptr_t base = record->base;
    const std::size_t reserved = record->reserved;
    const std::size_t committed = record->committed;
    SpaceMap::clearEntry(reinterpret_cast<std::uintptr_t>(record) | SpaceKind::Huge);
    hugeRecordPool().free(record);
    // Kept with its pages for the next huge block when it is worth it.
    retireHugeRange(reinterpret_cast<void*>(base), reserved, committed);
}
