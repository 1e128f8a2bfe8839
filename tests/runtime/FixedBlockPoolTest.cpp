// Fixed-block pools over memory segments: block geometry, page life cycle,
// segment life cycle, failure on exhausted memory and the allocator lock.
#include "runtime/AddressSpace.h"
#include "runtime/AllocatorLock.h"
#include "runtime/ArrayAllocator.h"
#include "runtime/FixedBlockPool.h"
#include "runtime/MemorySegment.h"
#include "runtime/SpaceMap.h"
#include "runtime/StaticPools.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

// The first allocation of the process makes the space map's first leaf and
// the records behind it, which stay for good; take that step before measuring.
void warmUp()
{
    FixedBlockPool pool(16, 8);
    pool.free(pool.alloc());
}

std::uintptr_t segmentOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(0xFFFFF); }
unsigned pageIndexOf(const void* p) { return unsigned((reinterpret_cast<std::uintptr_t>(p) >> 12) & 0xFF); }
std::uintptr_t pageBaseOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(0xFFF); }

TEST(FixedBlockPool, BlockGeometryFollowsSizeAndAlignment)
{
    struct Case {
        std::uint16_t element, alignment, blockSize, alignmentUsed, perPage;
    };
    const Case cases[] = {
        {4, 4, 16, 4, 256},    {1, 0, 16, 2, 256},    {1, 1, 16, 2, 256},    {17, 0, 18, 2, 227},
        {104, 8, 104, 8, 39},  {100, 8, 104, 8, 39},  {24, 16, 32, 16, 128}, {2049, 8, 2056, 8, 1},
        {4096, 8, 4096, 8, 1}, {1024, 8, 1024, 8, 4},
    };
    for (const Case& c : cases) {
        FixedBlockPool pool(c.element, c.alignment);
        EXPECT_EQ(pool.blockSize(), c.blockSize) << "element " << c.element;
        EXPECT_EQ(pool.alignment(), c.alignmentUsed) << "element " << c.element;
        EXPECT_EQ(pool.blocksPerPage(), c.perPage) << "element " << c.element;
        EXPECT_EQ(pool.live(), 0);
        EXPECT_EQ(pool.freeBlocks(), 0) << "the constructor commits nothing";
    }
}

TEST(FixedBlockPool, AFullPageOf256BlocksIsCommittedThenGivenBack)
{
    warmUp();
    FixedBlockPool pool(4, 4, "test");
    const AddressSpaceTotals before = addressSpaceTotals();
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i) {
        void* b = pool.alloc();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 4, 0u);
        std::memset(b, i, 16);
        blocks.push_back(b);
    }
    // All 256 blocks share one page, handed out in ascending order.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(pageBaseOf(blocks[i]), pageBaseOf(blocks[0]));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) - pageBaseOf(blocks[0]), std::uintptr_t(i) * 16);
        EXPECT_GE(pageIndexOf(blocks[i]), 2u) << "pages 0 and 1 hold the descriptors";
    }
    EXPECT_EQ(pool.live(), 256);
    EXPECT_EQ(pool.freeBlocks(), 0);
    EXPECT_EQ(pool.peak(), 256);
    const std::int64_t grown = addressSpaceTotals().committedBytes - before.committedBytes;
    EXPECT_TRUE(grown == 4096 || grown == 4096 + 8192) << grown;

    // The 8-bit used count of a full page reads 0; one free must not release it.
    pool.free(blocks[100]);
    EXPECT_EQ(pool.live(), 255);
    EXPECT_EQ(pool.freeBlocks(), 1);
    EXPECT_EQ(static_cast<unsigned char*>(blocks[0])[5], 0) << "other blocks keep their contents";
    void* again = pool.alloc();
    EXPECT_EQ(again, blocks[100]) << "the page was still held and its freed block is reused";

    for (void* b : blocks)
        pool.free(b);
    EXPECT_EQ(pool.live(), 0);
    EXPECT_EQ(pool.freeBlocks(), 0);
    EXPECT_EQ(pool.peak(), 256);
    const AddressSpaceTotals after = addressSpaceTotals();
    EXPECT_EQ(after.committedBytes, before.committedBytes) << "the empty page (and its segment) went back";
    EXPECT_EQ(after.reservations, before.reservations);
    pool.free(nullptr);
}

TEST(FixedBlockPool, ASegmentHoldsAt254PagesAndIsReleasedWhenEmpty)
{
    warmUp();
    FixedBlockPool pool(4096, 8);
    const AddressSpaceTotals before = addressSpaceTotals();
    std::vector<void*> blocks;
    for (int i = 0; i < 600; ++i) {
        void* b = pool.alloc();
        ASSERT_NE(b, nullptr);
        static_cast<unsigned char*>(b)[4095] = 1;
        blocks.push_back(b);
    }
    std::set<std::uintptr_t> segments;
    std::multiset<std::uintptr_t> pagesPerSegment;
    for (void* b : blocks) {
        EXPECT_GE(pageIndexOf(b), 2u);
        segments.insert(segmentOf(b));
        pagesPerSegment.insert(segmentOf(b));
        AllocatorGuard guard;
        EXPECT_EQ(SpaceMap::lookup(b), segmentOf(b)) << "segments are registered as kind 0";
    }
    EXPECT_GE(segments.size(), 3u) << "600 pages need at least three segments of 254";
    for (std::uintptr_t s : segments)
        EXPECT_LE(pagesPerSegment.count(s), 254u);
    for (void* b : blocks)
        pool.free(b);
    const AddressSpaceTotals after = addressSpaceTotals();
    EXPECT_EQ(after.reservations, before.reservations);
    EXPECT_EQ(after.committedBytes, before.committedBytes);
    // A segment this test filled alone is gone from the space map.
    AllocatorGuard guard;
    EXPECT_EQ(SpaceMap::lookup(blocks[300]), 0u);
}

TEST(FixedBlockPool, APageThatGetsABlockBackGoesToTheEndOfThePartialList)
{
    FixedBlockPool pool(2048, 8);  // two blocks per page
    void* a1 = pool.alloc();
    void* a2 = pool.alloc();
    void* b1 = pool.alloc();
    void* b2 = pool.alloc();
    void* c1 = pool.alloc();
    ASSERT_TRUE(a1 && a2 && b1 && b2 && c1);
    EXPECT_EQ(pageBaseOf(a1), pageBaseOf(a2));
    EXPECT_NE(pageBaseOf(a1), pageBaseOf(c1));
    pool.free(a1);  // page A: full -> end of the partial list, after page C
    void* next = pool.alloc();
    EXPECT_EQ(pageBaseOf(next), pageBaseOf(c1)) << "the first partial page serves first";
    void* after = pool.alloc();
    EXPECT_EQ(after, a1);
    for (void* p : {a2, b1, b2, c1, next, after})
        pool.free(p);
    EXPECT_EQ(pool.live(), 0);
}

TEST(FixedBlockPool, OwnerIsFoundFromTheAddressAlone)
{
    FixedBlockPool small(24, 8);
    FixedBlockPool large(700, 8);
    void* s = small.alloc();
    void* l = large.alloc();
    ASSERT_TRUE(s && l);
    EXPECT_EQ(FixedBlockPool::ownerOf(s), &small);
    EXPECT_EQ(FixedBlockPool::ownerOf(static_cast<char*>(l) + 10), &large);
    small.free(s);
    large.free(l);
}

TEST(FixedBlockPool, ExhaustedMemoryGivesNullAndALaterRequestSucceeds)
{
    warmUp();
    FixedBlockPool pool(64, 8);
    const AddressSpaceTotals before = addressSpaceTotals();
    failNextCommits(1);  // the page (or a new segment's descriptors) cannot be committed
    EXPECT_EQ(pool.alloc(), nullptr);
    failNextCommits(0);
    EXPECT_EQ(pool.live(), 0);
    EXPECT_EQ(pool.freeBlocks(), 0);
    EXPECT_EQ(addressSpaceTotals().committedBytes, before.committedBytes);
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations) << "nothing is left behind";
    void* b = pool.alloc();
    ASSERT_NE(b, nullptr);
    pool.free(b);
}

TEST(FixedBlockPool, AFailedPageCommitLosesNoPageOfTheSegment)
{
    // Keep one page of a segment busy so the segment survives, then fail
    // commits repeatedly: every failed page must go back on the free chain,
    // or the segment would fill up with pages that nobody holds.
    FixedBlockPool keeper(4096, 8);
    FixedBlockPool pool(4096, 8);
    void* held = keeper.alloc();
    ASSERT_NE(held, nullptr);
    for (int i = 0; i < 300; ++i) {
        failNextCommits(1);
        EXPECT_EQ(pool.alloc(), nullptr);
    }
    failNextCommits(0);
    const SegmentCounts counts = [] {
        AllocatorGuard guard;
        return segmentCounts();
    }();
    EXPECT_EQ(counts.full, 0) << "no segment filled up with lost pages";
    keeper.free(held);
}

TEST(SpaceMap, UnownedAddressesLookUpAsZero)
{
    int local = 0;
    AllocatorGuard guard;
    EXPECT_EQ(SpaceMap::lookup(&local), 0u);
    EXPECT_EQ(SpaceMap::lookup(nullptr), 0u);
}

TEST(AddressSpace, SegmentsAreAlignedTo1MB)
{
    for (std::size_t bytes : {kRegionSize, 3 * kRegionSize}) {
        for (int i = 0; i < 8; ++i) {
            void* p = reserveSegment(bytes);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) & kRegionMask, 0u);
            releaseRange(p, bytes);
        }
    }
    failNextReservations(1);
    EXPECT_EQ(reserveSegment(kRegionSize), nullptr);
}

// Two threads allocate and free through shared pools at once; every block
// must be theirs alone (a pattern written into it survives) and the pools'
// counters must come back to zero.
struct ThreadWork {
    FixedBlockPool* pool;
    std::uint8_t tag;
    std::atomic<int>* failures;
};

void churn(void* arg)
{
    auto* work = static_cast<ThreadWork*>(arg);
    std::vector<void*> fixed;
    std::vector<std::pair<void*, std::size_t>> arrays;
    ArrayAllocator& allocator = arrayAllocatorOf<std::uint64_t>();
    std::uint32_t seed = work->tag * 7919u + 1;
    for (int round = 0; round < 20000; ++round) {
        seed = seed * 1664525u + 1013904223u;
        if (fixed.size() < 300 && (seed & 1)) {
            void* b = work->pool->alloc();
            if (b == nullptr) {
                ++*work->failures;
                continue;
            }
            std::memset(b, work->tag, 48);
            fixed.push_back(b);
        } else if (!fixed.empty()) {
            void* b = fixed.back();
            fixed.pop_back();
            for (int i = 0; i < 48; ++i) {
                if (static_cast<std::uint8_t*>(b)[i] != work->tag)
                    ++*work->failures;
            }
            work->pool->free(b);
        }
        if ((seed >> 8) % 16 == 0) {
            const std::size_t size = 16 + (seed >> 12) % 20000;
            std::size_t granted = 0;
            void* b = allocator.alloc(size, 0, &granted);
            if (b == nullptr) {
                ++*work->failures;
                continue;
            }
            std::memset(b, work->tag, size);
            arrays.emplace_back(b, size);
        } else if ((seed >> 8) % 16 == 1 && !arrays.empty()) {
            auto [b, size] = arrays.back();
            arrays.pop_back();
            if (static_cast<std::uint8_t*>(b)[size - 1] != work->tag)
                ++*work->failures;
            ArrayAllocator::free(b);
        }
    }
    for (void* b : fixed)
        work->pool->free(b);
    for (auto [b, size] : arrays)
        ArrayAllocator::free(b);
}

// Leaves of the space map made so far: one per 4 GB slice of the address
// space that has held a region of the allocator.
int spaceMapLeaves()
{
    AllocatorGuard guard;
    return spaceMapPool().live();
}

TEST(AllocatorLock, TwoThreadsAllocateAndFreeConcurrently)
{
    // What stays for good is made before measuring: the space map's first
    // leaf and the records of the array allocator's small pools.
    warmUp();
    ArrayAllocator& allocator = arrayAllocatorOf<std::uint64_t>();
    for (std::size_t size = 16; size <= 4096; size *= 2)
        ArrayAllocator::free(allocator.alloc(size, 0));
    FixedBlockPool pool(48, 8);
    std::atomic<int> failures{0};
    ThreadWork a{&pool, 0xA1, &failures};
    ThreadWork b{&pool, 0xB2, &failures};
    const AddressSpaceTotals before = addressSpaceTotals();
    const int leavesBefore = spaceMapLeaves();
    plat::Thread ta, tb;
    ASSERT_TRUE(ta.createSuspended(churn, &a));
    ASSERT_TRUE(tb.createSuspended(churn, &b));
    ta.resume();
    tb.resume();
    ta.join();
    tb.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pool.live(), 0);
    EXPECT_EQ(pool.freeBlocks(), 0);
    // Every page, chunk and segment the threads took is given back. The
    // system may place one of the many chunks and segments they make and
    // drop in a slice of the address space not used before; the leaf of
    // the space map made for it is kept for good.
    const AddressSpaceTotals after = addressSpaceTotals();
    const std::int64_t newLeaves = spaceMapLeaves() - leavesBefore;
    EXPECT_EQ(after.committedBytes - before.committedBytes, newLeaves * std::int64_t(32 * 1024))
        << "only the space map's leaves stay, 32 KB for each new 4 GB slice of the address space (" << newLeaves
        << " made)";
    EXPECT_EQ(after.reservations, before.reservations);
}

}  // namespace
