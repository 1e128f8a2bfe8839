// Page-block pools and huge blocks: commit on demand, growth in place,
// chunk life cycle and failure without leftovers.
#include "runtime/AddressSpace.h"
#include "runtime/AllocatorLock.h"
#include "runtime/ArrayAllocator.h"
#include "runtime/FixedBlockPool.h"
#include "runtime/PageBlockPool.h"
#include "runtime/SpaceMap.h"
#include "runtime/StaticPools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

void warmUp()
{
    FixedBlockPool pool(16, 8);
    pool.free(pool.alloc());
}

std::uintptr_t regionOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(0xFFFFF); }

TEST(PageBlockPool, GeometryFollowsTheExponent)
{
    for (unsigned n = 0; n <= 8; ++n) {
        PageBlockPool pool(n, "test");
        EXPECT_EQ(pool.blockSize(), std::size_t(4096) << n);
        EXPECT_EQ(pool.pagesPerBlock(), 1u << n);
        EXPECT_EQ(pool.blocksPerChunk(), 256u >> n);
    }
    PageBlockPool none(9, "none");
    EXPECT_EQ(none.blockSize(), 0u);
    EXPECT_EQ(none.alloc(0), nullptr);
}

TEST(PageBlockPool, CommitsOnlyWhatIsAskedAndGrowsInPlace)
{
    warmUp();
    PageBlockPool pool(4, "test");  // 64 KB blocks
    const AddressSpaceTotals before = addressSpaceTotals();
    std::size_t committed = 99;
    void* block = pool.alloc(5000, &committed);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(committed, 8192u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
    EXPECT_EQ(addressSpaceTotals().committedBytes - before.committedBytes, 8192);
    std::memset(block, 1, 8192);
    ASSERT_TRUE(PageBlockPool::growInPlace(block, 30000, 8192, &committed));
    EXPECT_EQ(committed, 32768u);
    EXPECT_EQ(addressSpaceTotals().committedBytes - before.committedBytes, 32768);
    std::memset(static_cast<char*>(block) + 8192, 2, 32768 - 8192);
    EXPECT_EQ(static_cast<unsigned char*>(block)[8191], 1) << "growing keeps the data";
    ASSERT_TRUE(PageBlockPool::growInPlace(block, 32000, 30000, &committed));  // same pages
    EXPECT_EQ(addressSpaceTotals().committedBytes - before.committedBytes, 32768);
    EXPECT_EQ(pool.alloc(65537), nullptr) << "a commit above the block size is refused";
    pool.free(block);
    EXPECT_EQ(addressSpaceTotals().committedBytes, before.committedBytes) << "freeing decommits the prefix";
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations) << "the empty chunk is released";
    EXPECT_EQ(pool.live(), 0);
    EXPECT_EQ(pool.freeBlocks(), 0);
}

TEST(PageBlockPool, AFullChunkThatGetsABlockBackGoesToTheEndOfThePartialList)
{
    warmUp();
    PageBlockPool pool(7, "test");  // 512 KB blocks, two per chunk
    void* a1 = pool.alloc(4096);
    void* a2 = pool.alloc(0);
    void* b1 = pool.alloc(4096);
    ASSERT_TRUE(a1 && a2 && b1);
    EXPECT_EQ(regionOf(a1), regionOf(a2));
    EXPECT_NE(regionOf(a1), regionOf(b1));
    {
        AllocatorGuard guard;
        EXPECT_EQ(SpaceMap::kindOf(SpaceMap::lookup(a1)), SpaceKind::Chunk);
    }
    pool.free(a1);
    void* next = pool.alloc(4096);
    EXPECT_EQ(regionOf(next), regionOf(b1)) << "the first partial chunk serves first";
    void* again = pool.alloc(4096);
    EXPECT_EQ(again, a1);
    const AddressSpaceTotals before = addressSpaceTotals();
    for (void* p : {a2, again})
        pool.free(p);
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations - 1);
    for (void* p : {b1, next})
        pool.free(p);
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations - 2);
    EXPECT_EQ(pool.live(), 0);
    EXPECT_EQ(pool.peak(), 4);
}

TEST(PageBlockPool, AFailedCommitReturnsNullAndKeepsNothing)
{
    warmUp();
    PageBlockPool pool(2, "test");
    const AddressSpaceTotals before = addressSpaceTotals();
    failNextCommits(1);
    EXPECT_EQ(pool.alloc(10000), nullptr);
    failNextCommits(0);
    EXPECT_EQ(pool.live(), 0);
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations) << "the block went back with its chunk";
    failNextReservations(1);
    EXPECT_EQ(pool.alloc(10000), nullptr);
    failNextReservations(0);
    void* b = pool.alloc(10000);
    ASSERT_NE(b, nullptr);
    void* other = pool.alloc(4096);
    ASSERT_NE(other, nullptr);
    failNextCommits(1);
    EXPECT_FALSE(PageBlockPool::growInPlace(b, 16384, 10000));
    EXPECT_EQ(addressSpaceTotals().committedBytes - before.committedBytes, 12288 + 4096)
        << "a failed grow changes nothing";
    EXPECT_TRUE(PageBlockPool::growInPlace(b, 16384, 10000));
    pool.free(b);
    pool.free(other);
    EXPECT_EQ(addressSpaceTotals().committedBytes, before.committedBytes);
}

TEST(HugeBlock, GrowsInsideItsReservationAndNoFurther)
{
    warmUp();
    const AddressSpaceTotals before = addressSpaceTotals();
    std::size_t committed = 0, reserved = 0;
    void* block = allocHugeBlock(600000, 600000, &committed, &reserved);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) & kRegionMask, 0u);
    EXPECT_EQ(committed, 147u * 4096);
    EXPECT_EQ(reserved, kRegionSize);
    EXPECT_EQ(ArrayAllocator::blockRoom(block), kRegionSize);
    EXPECT_TRUE(growHugeBlock(block, kRegionSize, 600000, &committed));
    EXPECT_EQ(committed, kRegionSize);
    std::memset(block, 7, kRegionSize);
    EXPECT_FALSE(growHugeBlock(block, kRegionSize + 1, kRegionSize, &committed));
    EXPECT_EQ(committed, kRegionSize) << "a refused grow reports nothing new";
    // The block, plus at most the page of its record.
    EXPECT_GE(addressSpaceTotals().committedBytes - before.committedBytes, std::int64_t(kRegionSize));
    EXPECT_LE(addressSpaceTotals().committedBytes - before.committedBytes, std::int64_t(kRegionSize + 4096));
    freeHugeBlock(block);
    freeHugeBlock(nullptr);
    EXPECT_EQ(addressSpaceTotals().committedBytes, before.committedBytes);
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations);
    AllocatorGuard guard;
    EXPECT_EQ(SpaceMap::lookup(block), 0u) << "a freed huge block is unregistered";
}

TEST(HugeBlock, ExhaustedMemoryLeavesNothingReserved)
{
    warmUp();
    const AddressSpaceTotals before = addressSpaceTotals();
    failNextCommits(1);
    EXPECT_EQ(allocHugeBlock(3 << 20, 0), nullptr);
    failNextReservations(1);
    EXPECT_EQ(allocHugeBlock(3 << 20, 0), nullptr);
    failNextCommits(0);
    failNextReservations(0);
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations);
    EXPECT_EQ(addressSpaceTotals().committedBytes, before.committedBytes);
    EXPECT_EQ(hugeRecordPool().live(), 0);
    EXPECT_EQ(allocHugeBlock(std::size_t(1) << 62, 0), nullptr) << "no address space that large";
}

// What the tests below start from: no kept range, the peak at what is
// committed now.
void startWithoutKeptRanges()
{
    warmUp();
    AllocatorGuard guard;
    releaseSpareRanges();
    resetPeakCommitted();
}

AddressSpaceTotals totalsNow()
{
    AllocatorGuard guard;
    return addressSpaceTotals();
}

constexpr std::size_t kMB = std::size_t(1) << 20;

// Committed since `before` is `bytes`, give or take the page that holds the
// block's record.
// A range the system places in a 4 GB slice of the address space that no
// region used before gets a leaf of the space map (32 KB, kept for good).
// Where the system places a range is its choice, so a check of committed
// totals across a new range allows for one such leaf.
constexpr std::int64_t kSpaceMapLeafBytes = 4096 * sizeof(std::uintptr_t);

void expectCommittedSince(const AddressSpaceTotals& before, std::size_t bytes)
{
    const std::int64_t since = totalsNow().committedBytes - before.committedBytes;
    EXPECT_GE(since, std::int64_t(bytes));
    EXPECT_LE(since, std::int64_t(bytes + 4096) + kSpaceMapLeafBytes);
}

// A freed huge block keeps its range and committed pages for the next one,
// which gets them without a fault or a clearing of the pages (they hold the
// old data). Meanwhile they count as neither reserved nor committed.
TEST(HugeBlock, AFreedBlockBacksTheNextOne)
{
    startWithoutKeptRanges();
    const AddressSpaceTotals before = totalsNow();
    void* first = allocHugeBlock(8 * kMB, 0);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5A, 8 * kMB);
    freeHugeBlock(first);
    AddressSpaceTotals now = totalsNow();
    EXPECT_EQ(now.spareBytes, std::int64_t(8 * kMB));
    EXPECT_GE(now.committedBytes, before.committedBytes);
    EXPECT_LE(now.committedBytes, before.committedBytes + kSpaceMapLeafBytes);
    EXPECT_EQ(now.reservations, before.reservations);

    std::size_t committed = 0, reserved = 0;
    void* second = allocHugeBlock(kMB, 6 * kMB, &committed, &reserved);
    ASSERT_EQ(second, first) << "the kept range is taken";
    EXPECT_EQ(committed, kMB) << "the block reports the commit it asked for";
    EXPECT_EQ(reserved, 6 * kMB);
    EXPECT_EQ(static_cast<unsigned char*>(second)[6 * kMB - 1], 0x5A) << "its pages are the old ones";
    now = totalsNow();
    EXPECT_EQ(now.spareBytes, std::int64_t(2 * kMB)) << "the rest of the range stays kept";
    expectCommittedSince(before, 6 * kMB);
    // Growing over pages the range brought commits nothing new.
    ASSERT_TRUE(growHugeBlock(second, 6 * kMB, kMB, &committed));
    EXPECT_EQ(committed, 6 * kMB);
    expectCommittedSince(before, 6 * kMB);

    // Freed, the block joins the rest of its range again; a block larger
    // than that is made all the same.
    freeHugeBlock(second);
    now = totalsNow();
    EXPECT_EQ(now.spareBytes, std::int64_t(8 * kMB));
    void* again = allocHugeBlock(8 * kMB, 0);
    EXPECT_EQ(again, first) << "one range of 8 MB again";
    freeHugeBlock(again);
    void* third = allocHugeBlock(12 * kMB, 0, &committed, &reserved);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(committed, 12 * kMB);
    EXPECT_EQ(reserved, 12 * kMB);
    std::memset(third, 1, 12 * kMB);
    expectCommittedSince(before, 12 * kMB);
    freeHugeBlock(third);
    {
        AllocatorGuard guard;
        releaseSpareRanges();
    }
    now = totalsNow();
    EXPECT_EQ(now.spareBytes, 0);
    EXPECT_GE(now.committedBytes, before.committedBytes);
    EXPECT_LE(now.committedBytes, before.committedBytes + kSpaceMapLeafBytes)
        << "the 12 MB block's range may need a new leaf";
    EXPECT_EQ(now.reservations, before.reservations);
    EXPECT_EQ(now.reservedBytes, before.reservedBytes);
}

// Kept pages never lift the peak: a commit that would take the committed
// total and the kept pages past it gives kept ranges back first. And once
// little is in use, no more than kSpareFloor is kept.
TEST(HugeBlock, KeptPagesStayUnderThePeakAndTheFloor)
{
    startWithoutKeptRanges();
    void* a = allocHugeBlock(8 * kMB, 0);
    ASSERT_NE(a, nullptr);
    freeHugeBlock(a);
    AddressSpaceTotals now = totalsNow();
    EXPECT_EQ(now.spareBytes, std::int64_t(8 * kMB));
    EXPECT_LE(now.committedBytes + now.spareBytes, now.peakCommittedBytes);
    // A medium block is no huge block and takes no kept range: its commit
    // would go past the peak, so the kept range goes.
    void* medium = ArrayAllocator::medExp(7).alloc(512 * 1024);
    ASSERT_NE(medium, nullptr);
    now = totalsNow();
    EXPECT_EQ(now.spareBytes, 0);
    EXPECT_LE(now.committedBytes, now.peakCommittedBytes);
    ArrayAllocator::free(medium);

    void* big[3];
    for (void*& b : big) {
        b = allocHugeBlock(40 * kMB, 0);
        ASSERT_NE(b, nullptr);
    }
    for (void* b : big)
        freeHugeBlock(b);
    now = totalsNow();
    EXPECT_LE(now.spareBytes, std::int64_t(kSpareFloor)) << "120 MB freed, at most the floor kept";
    EXPECT_LE(now.committedBytes + now.spareBytes, now.peakCommittedBytes);
}

// Out of memory stays out of memory with ranges kept: an injected failure
// of a reservation or a commit fails the block, and the kept range stays.
TEST(HugeBlock, InjectedFailuresFailWithRangesKept)
{
    startWithoutKeptRanges();
    void* a = allocHugeBlock(4 * kMB, 0);
    ASSERT_NE(a, nullptr);
    freeHugeBlock(a);
    const AddressSpaceTotals before = totalsNow();
    ASSERT_EQ(before.spareBytes, std::int64_t(4 * kMB));
    failNextReservations(1);
    EXPECT_EQ(allocHugeBlock(2 * kMB, 0), nullptr);
    failNextReservations(0);
    failNextCommits(1);
    EXPECT_EQ(allocHugeBlock(2 * kMB, 0), nullptr);
    failNextCommits(0);
    const AddressSpaceTotals after = totalsNow();
    EXPECT_EQ(after.spareBytes, before.spareBytes);
    EXPECT_EQ(after.committedBytes, before.committedBytes);
    EXPECT_EQ(after.reservations, before.reservations);
    EXPECT_EQ(hugeRecordPool().live(), 0);
    void* b = allocHugeBlock(2 * kMB, 0);
    EXPECT_EQ(b, a) << "the kept range serves the next block that may have it";
    freeHugeBlock(b);
}

TEST(ArrayAllocator, FreesEveryKindOfBlockByAddress)
{
    warmUp();
    const AddressSpaceTotals before = addressSpaceTotals();
    {
        ArrayAllocator allocator(4);
        void* blocks[] = {allocator.alloc(10), allocator.alloc(3000), allocator.alloc(9000), allocator.alloc(400000),
                          allocator.alloc(2 << 20)};
        for (void* b : blocks)
            ASSERT_NE(b, nullptr);
        for (void* b : blocks)
            ArrayAllocator::free(b);
        EXPECT_EQ(addressSpaceTotals().reservations, before.reservations);
        EXPECT_EQ(allocator.smallPool(4)->live(), 0);
        EXPECT_EQ(allocator.smallPool(12)->live(), 0);
        EXPECT_EQ(allocator.smallPool(5), nullptr) << "small pools are made on first use only";
    }
    // With the allocator gone its pool records went back too: nothing stays.
    EXPECT_EQ(addressSpaceTotals().committedBytes, before.committedBytes);
    EXPECT_EQ(addressSpaceTotals().reservations, before.reservations);
}

TEST(ArrayAllocator, GrowInPlaceFollowsTheTier)
{
    ArrayAllocator allocator(4);
    std::size_t committed = 0;
    void* small = allocator.alloc(100);
    EXPECT_FALSE(ArrayAllocator::growInPlace(small, 120, 100, true, &committed)) << "small blocks never grow";
    void* medium = allocator.alloc(5000);  // 8 KB block
    EXPECT_TRUE(ArrayAllocator::growInPlace(medium, 8192, 5000, true, &committed));
    EXPECT_EQ(committed, 8192u);
    EXPECT_FALSE(ArrayAllocator::growInPlace(medium, 8193, 8192, true, &committed)) << "beyond the block";
    EXPECT_FALSE(ArrayAllocator::growInPlace(medium, 8000, 5000, false, &committed)) << "medium not allowed";
    void* huge = allocator.alloc(600000);
    EXPECT_TRUE(ArrayAllocator::growInPlace(huge, 700000, 600000, false, &committed));
    EXPECT_EQ(committed, 700416u);
    for (void* b : {small, medium, huge})
        ArrayAllocator::free(b);
}

TEST(ArrayAllocator, DestructionReturnsItsPoolRecords)
{
    const std::int32_t before = poolRecordPool().live();
    {
        ArrayAllocator allocator(8);
        void* a = allocator.alloc(20);
        void* b = allocator.alloc(2000);
        EXPECT_EQ(poolRecordPool().live(), before + 2);
        ArrayAllocator::free(a);
        ArrayAllocator::free(b);
    }
    EXPECT_EQ(poolRecordPool().live(), before);
}

}  // namespace
