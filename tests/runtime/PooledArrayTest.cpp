// PooledArray growth sequences, hints, failure without loss, count widths,
// element relocation forms, bit arrays and list arrays.
#include "runtime/AddressSpace.h"
#include "runtime/ArrayAllocator.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(PooledArray, EmptyReservesAreFree)
{
    PooledArray<std::uint32_t> a;
    // With neither a size nor a hint there is nothing to allocate, so the call succeeds and the
    // array stays without a block.
    EXPECT_TRUE(a.reserve(0, 0));
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.capacity, 0u);
    ASSERT_TRUE(a.pushBack(1));
    std::uint32_t* items = a.items;
    EXPECT_TRUE(a.reserve(3, 0));
    EXPECT_TRUE(a.reserve(4, 2));
    EXPECT_EQ(a.items, items) << "capacity suffices: nothing changes";
    EXPECT_EQ(a.capacity, 4u);
}

// Capacity after each block change while pushing 4-byte values one by one,
// and whether the change moved the data.
TEST(PooledArray, GrowthSequenceOf4ByteElements)
{
    struct Step {
        std::uint32_t capacity;
        bool moved;
    };
    // Capacity is what the committed bytes hold. The 2049th value needs 8196 bytes, which is three
    // pages or 3072 values; the 4097th needs 16388 bytes, which is five pages or 5120 values in a
    // new block. Within a block, each further page adds 1024 values without a move.
    const Step expected[] = {
        {4, true},    {8, true},     {16, true},    {32, true},    {64, true},
        {128, true},  {256, true},   {512, true},   {1024, true},   // small blocks 16 B .. 4 KB
        {2048, true},                                               // 8 KB medium block, all committed
        {3072, true}, {4096, false},                                // 16 KB block, then one page in place
        {5120, true}, {6144, false}, {7168, false}, {8192, false},  // 32 KB block
    };
    PooledArray<std::uint32_t> a;
    std::vector<Step> seen;
    std::uint32_t lastCapacity = 0;
    // Starting from null makes the first allocation count as a move, as the first expected step
    // says.
    std::uint32_t* lastItems = nullptr;
    for (std::uint32_t i = 0; i < 8192; ++i) {
        ASSERT_TRUE(a.pushBack(i * 3));
        if (a.capacity != lastCapacity) {
            seen.push_back({a.capacity, a.items != lastItems});
            lastCapacity = a.capacity;
            lastItems = a.items;
        }
    }
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].capacity, expected[k].capacity) << "step " << k;
        EXPECT_EQ(seen[k].moved, expected[k].moved) << "step " << k;
    }
    // Checked after all the moves, so a value lost in any one of them shows up here.
    for (std::uint32_t i = 0; i < 8192; ++i)
        ASSERT_EQ(a[i], i * 3);
}

TEST(PooledArray, HugeArraysGrowInPlaceInsideTheirMegabyte)
{
    PooledArray<std::uint32_t> a;
    int movesAboveMedium = 0;
    std::uint32_t* last = nullptr;
    for (std::uint32_t i = 0; i < 300000; ++i) {
        ASSERT_TRUE(a.pushBack(i));
        // Index 131072 is the first value past 512 KB (131072 * 4 bytes), so the moves between
        // smaller blocks are not counted.
        if (a.items != last && i >= 131072)
            ++movesAboveMedium;
        last = a.items;
    }
    // 131073 elements leave the 512 KB block for a 1 MB reservation, 262145
    // cross into a 2 MB one: two moves in all.
    EXPECT_EQ(movesAboveMedium, 2);
    EXPECT_EQ(ArrayAllocator::blockRoom(a.items), 2u << 20);
    for (std::uint32_t i = 0; i < 300000; i += 997)
        ASSERT_EQ(a[i], i);
    EXPECT_EQ(a[299999], 299999u);
}

TEST(PooledArray, AHugeFillWithoutAHintMovesLogarithmicallyOften)
{
    PooledArray<std::uint32_t> a;
    int moves = 0;
    std::uint32_t* last = nullptr;
    // By the pattern described below, the count is 9 moves for 16 B to 4 KB, 7 for 8 KB to 512 KB
    // and 6 for 1 MB to 32 MB: 22, just under the limit of 24.
    constexpr std::uint32_t kCount = 8u << 20;  // 32 MB of values
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_TRUE(a.pushBack(i));
        if (a.items != last)
            ++moves;
        last = a.items;
    }
    // Powers of two to 4 KB, doubling medium blocks to 512 KB, then doubling
    // reservations: a few dozen moves, not one per megabyte (32 above 1 MB).
    EXPECT_LE(moves, 24);
    for (std::uint32_t i = 0; i < kCount; i += 4099)
        ASSERT_EQ(a[i], i);
    EXPECT_EQ(a[kCount - 1], kCount - 1);
}

TEST(PooledArray, AHintBuysRoomAndTheFillGrowsInPlace)
{
    PooledArray<std::uint32_t> a;
    // The hint of 100000 values is 400000 bytes, which selects the 512 KB block, but only the size
    // asked for is committed. The block has room for 131072 values, so the fill below stays inside
    // it.
    ASSERT_TRUE(a.reserve(0, 100000));
    EXPECT_EQ(a.capacity, 1024u) << "one element asked: one page committed";
    EXPECT_EQ(ArrayAllocator::blockRoom(a.items), 512u * 1024);
    std::uint32_t* items = a.items;
    for (std::uint32_t i = 0; i < 100000; ++i)
        ASSERT_TRUE(a.pushBack(i));
    EXPECT_EQ(a.items, items) << "the bulk fill never moved";

    // reserve(10, 100) with capacity 16 and count 3: the block's room of 16 is
    // below the hint, so the array moves to a 512-byte block.
    PooledArray<std::uint32_t> b;
    ASSERT_TRUE(b.reserve(16, 0));
    ASSERT_EQ(b.capacity, 16u);
    for (std::uint32_t v : {7u, 8u, 9u})
        ASSERT_TRUE(b.pushBack(v));
    ASSERT_TRUE(b.reserve(10, 100));
    // The hint of 100 values is 400 bytes, rounded up to 512, which holds 128 values. A capacity
    // of 16 already covered the 10 asked for: the hint alone causes this move.
    EXPECT_EQ(b.capacity, 128u);
    EXPECT_EQ(ArrayAllocator::blockRoom(b.items), 512u);
    ASSERT_EQ(b.count, 3u);
    EXPECT_EQ(b[0], 7u);
    EXPECT_EQ(b[2], 9u);
}

TEST(PooledArray, A4KBArrayMovesToAn8KBMediumBlock)
{
    PooledArray<std::uint32_t> a;
    // 1024 values of 4 bytes fill the 4 KB block exactly, so the next push must leave the small
    // blocks.
    ASSERT_TRUE(a.resizeFill(1024, 5u));
    ASSERT_EQ(a.capacity, 1024u);
    EXPECT_EQ(ArrayAllocator::blockRoom(a.items), 4096u);
    ASSERT_TRUE(a.pushBack(6));
    EXPECT_EQ(a.capacity, 2048u);
    EXPECT_EQ(ArrayAllocator::blockRoom(a.items), 8192u);
    EXPECT_EQ(a[1023], 5u);
    EXPECT_EQ(a[1024], 6u);
}

TEST(PooledArray, APushBackThatCannotGrowReportsItAndKeepsTheArray)
{
    PooledArray<std::uint32_t> a;
    ASSERT_TRUE(a.resizeFill(1024, 9u));
    std::uint32_t* items = a.items;
    // Both kinds of failure are armed, so growth fails whether it needs a new reservation or only
    // a commit.
    failNextCommits(1);
    failNextReservations(1);
    const bool pushed = a.pushBack(10);
    // Disarmed before any check: a failure left over would otherwise hit some later allocation.
    failNextCommits(0);
    failNextReservations(0);
    EXPECT_FALSE(pushed);
    EXPECT_EQ(a.count, 1024u);
    EXPECT_EQ(a.capacity, 1024u);
    EXPECT_EQ(a.items, items);
    EXPECT_EQ(a[1023], 9u);
    EXPECT_TRUE(a.pushBack(10)) << "a later push back tries again";
}

TEST(PooledArray, AFailedReserveOnAnEmptyArrayLeavesItWithoutABlock)
{
    PooledArray<std::uint32_t> a;
    ASSERT_TRUE(a.pushBack(1));
    // Truncating keeps the block, so the reserve below starts with an empty array that still owns
    // memory.
    a.truncate(0);
    ASSERT_NE(a.items, nullptr);
    failNextCommits(1);
    failNextReservations(1);
    const bool reserved = a.reserve(5000, 0);
    failNextCommits(0);
    failNextReservations(0);
    EXPECT_FALSE(reserved);
    // Unlike a failed push back, a failed reserve on an empty array does not keep the old block.
    // An items pointer taken earlier is invalid even though the call reported failure.
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.capacity, 0u);
    EXPECT_EQ(a.count, 0u);
}

TEST(PooledArray, ResizeFailuresLeaveTheArrayUnchanged)
{
    PooledArray<std::int32_t> a;
    ASSERT_TRUE(a.resizeFillInvalid(3));
    EXPECT_EQ(a[2], -1);
    failNextCommits(1);
    failNextReservations(1);
    EXPECT_FALSE(a.resizeFill(100000, 4));
    failNextCommits(0);
    failNextReservations(0);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(a[0], -1);
    ASSERT_TRUE(a.resizeFill(1, 0));  // shrinking only lowers the count
    EXPECT_EQ(a.count, 1u);
    // Three 4-byte values took a 16-byte block with room for four, and shrinking gives none of it
    // back.
    EXPECT_EQ(a.capacity, 4u);
}

TEST(PooledArray, NarrowCountsStopAtTheirLimit)
{
    PooledArray<std::uint8_t, std::uint8_t> bytes;
    // 255 is the largest value of the count type; one more push would wrap the count to 0, so it
    // must be refused even though memory is available.
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(bytes.pushBack(std::uint8_t(i)));
    EXPECT_FALSE(bytes.pushBack(1)) << "an 8-bit count holds at most 255";
    EXPECT_EQ(bytes.count, 255);
    EXPECT_EQ(bytes[254], 254);

    PooledArray<std::uint32_t, std::uint16_t> counters;
    for (std::uint32_t i = 0; i < 65535; ++i)
        ASSERT_TRUE(counters.pushBack(i));
    EXPECT_FALSE(counters.pushBack(0));
    EXPECT_EQ(counters.count, 65535);
    EXPECT_EQ(counters[65534], 65534u);
}

// An element type that is not trivially copyable: relocation moves it and
// clearing destroys it.
struct Tracked {
    // Each constructor adds one and the destructor takes one away, so a moved-from object counts
    // until it is destroyed. A relocation that forgets the old objects leaves the total too high.
    static int live;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(PooledArray, ObjectsAreMovedAndDestroyed)
{
    {
        PooledArray<Tracked> a;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(a.pushBack(Tracked(i)));
        // Exactly 100: the temporaries passed to pushBack and the originals left behind by each
        // relocation have all been destroyed.
        EXPECT_EQ(Tracked::live, 100);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(a[i].value, i);
        a.popBack();
        EXPECT_EQ(Tracked::live, 99);
    }
    // The array's destructor destroyed the 99 objects that were left.
    EXPECT_EQ(Tracked::live, 0);
}

TEST(PooledArray, InnerArraysAreRebuiltWithoutSpareRoom)
{
    PooledArray<PooledArray<std::uint32_t>> outer;
    ASSERT_TRUE(outer.resizeArrays(2));
    ASSERT_TRUE(outer[0].reserve(0, 100));
    EXPECT_EQ(outer[0].capacity, 128u);
    for (std::uint32_t v : {1u, 2u, 3u})
        ASSERT_TRUE(outer[0].pushBack(v));
    EXPECT_EQ(outer[1].items, nullptr);
    // Moving the outer block gives a filled inner array a new block of its own, so inner items
    // pointers and spare room reserved earlier do not survive this call.
    ASSERT_TRUE(outer.resizeArrays(50));  // the outer block moves
    EXPECT_EQ(outer[0].capacity, 4u) << "rebuilt in a block just large enough";
    EXPECT_EQ(outer[0].count, 3u);
    EXPECT_EQ(outer[0][2], 3u);
    // An empty inner array is carried over without being given a block.
    EXPECT_EQ(outer[1].items, nullptr);
    EXPECT_EQ(outer[49].count, 0u);
    ASSERT_TRUE(outer[49].pushBack(7));
    const std::uint32_t capacity = outer.capacity;
    outer.clearScratchArrays();
    EXPECT_EQ(outer.count, 0u);
    EXPECT_EQ(outer.capacity, capacity) << "the outer block stays";
}

TEST(PooledBitArray, AssignFillsWholeWords)
{
    PooledBitArray bits;
    // 65 bits need two 64-bit words, and both are filled whole: bits 65 to 127 are set as well, so
    // code that works on words must limit itself by bitCount.
    ASSERT_TRUE(bits.assign(65, true));
    EXPECT_EQ(bits.bitCount, 65u);
    ASSERT_EQ(bits.words.count, 2u);
    EXPECT_EQ(bits.words[0], ~std::uint64_t(0));
    EXPECT_EQ(bits.words[1], ~std::uint64_t(0));
    // Bit 64 is the lowest bit of the second word; bit 63, its neighbour in the first, must stay
    // set.
    bits.reset(64);
    EXPECT_FALSE(bits.test(64));
    EXPECT_TRUE(bits.test(63));
    ASSERT_TRUE(bits.assign(10, false));
    EXPECT_EQ(bits.words.count, 1u);
    EXPECT_EQ(bits.words[0], 0u);
    bits.set(9);
    EXPECT_TRUE(bits.test(9));
    ASSERT_TRUE(bits.assign(0, true));
    EXPECT_EQ(bits.words.count, 0u);
    EXPECT_EQ(bits.bitCount, 0u);

    ASSERT_TRUE(bits.assign(64, true));
    failNextCommits(1);
    failNextReservations(1);
    // 2^20 bits take 128 KB, far more than the block of one word holds, so the assign has to
    // allocate and meets the armed failures.
    EXPECT_FALSE(bits.assign(1u << 20, false));
    failNextCommits(0);
    failNextReservations(0);
    EXPECT_EQ(bits.bitCount, 64u) << "a failed assign leaves the bits";
    EXPECT_TRUE(bits.test(0));
}

struct ListNode {
    ListNode* next;
    int value;
};

TEST(PooledListArray, ClearReturnsEveryNode)
{
    FixedBlockPool& pool = staticPoolOf<ListNode>();
    // The pool is shared by every user of this node type, so the checks compare against the count
    // at the start instead of zero.
    const std::int32_t before = pool.live();
    {
        PooledListArray<ListNode> lists;
        ASSERT_TRUE(lists.heads.resizeFill(40, nullptr));
        for (int i = 0; i < 400; ++i) {
            ListNode* n = lists.newNode();
            ASSERT_NE(n, nullptr);
            n->value = i;
            lists.pushFront(std::size_t(i % 40), n);
        }
        EXPECT_EQ(pool.live(), before + 400);
        ASSERT_TRUE(lists.heads.resizeFill(4000, nullptr));  // heads move, nodes stay
        // List 3 received 3, 43, 83 and so on up to 363 (3 + 9 * 40), and pushing to the front
        // leaves the last one at the head.
        EXPECT_EQ(lists.heads[3]->value, 363);
        lists.clear();
        EXPECT_EQ(pool.live(), before);
        EXPECT_EQ(lists.heads.items, nullptr);
        // Clearing gave up the heads' block too, so the heads must be sized again before a node
        // can be pushed.
        ASSERT_TRUE(lists.heads.resizeFill(2, nullptr));
        lists.pushFront(1, lists.newNode());
    }
    EXPECT_EQ(pool.live(), before) << "destruction frees the nodes too";
}

TEST(PooledArray, CopyFromReplacesTheValues)
{
    PooledArray<std::uint16_t> a, b, empty;
    for (std::uint16_t v : {5, 6, 7})
        ASSERT_TRUE(a.pushBack(v));
    ASSERT_TRUE(b.pushBack(1));
    // The old value is replaced, not appended to: the count becomes 3, not 4.
    ASSERT_TRUE(b.copyFrom(a));
    ASSERT_EQ(b.count, 3u);
    EXPECT_EQ(b[2], 7);
    ASSERT_TRUE(b.copyFrom(empty));
    EXPECT_EQ(b.count, 0u);
    // Source and target may be the same array, here an empty one without values to copy.
    ASSERT_TRUE(empty.copyFrom(empty));
}

TEST(PooledArray, DestructionFreesTheBlock)
{
    struct Element {
        char bytes[40];
    };
    FixedBlockPool* owner = nullptr;
    {
        PooledArray<Element> a;
        ASSERT_TRUE(a.reserve(3, 0));
        // Looked up while the block is still allocated, because afterwards the array has no
        // address left to ask about.
        owner = FixedBlockPool::ownerOf(a.items);
        EXPECT_EQ(owner->live(), 1);
        // Three elements of 40 bytes are 120 bytes, which the 128-byte pool serves.
        EXPECT_EQ(owner->blockSize(), 128);
    }
    EXPECT_EQ(owner->live(), 0);
}

}  // namespace
