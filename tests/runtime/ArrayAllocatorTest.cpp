// Tiers of the array allocator, growth in place and free by address.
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

// Looks the address up in the space map while the guard is held, which lasts until return. An
// address with no entry gives 0, which is recorded as a failure without ending the function, since
// gtest's fatal ASSERT macros need a void return type.
std::uintptr_t kindOfBlock(const void* block)
{
    AllocatorGuard guard;
    const std::uintptr_t entry = SpaceMap::lookup(block);
    EXPECT_NE(entry, 0u) << "block not registered";
    return SpaceMap::kindOf(entry);
}

TEST(CeilLog2, MatchesTheDefinitionIncludingZero)
{
    struct Case {
        std::uint32_t n, k;
    };
    // For n of 1 or more, k is the smallest value with 2^k >= n, so 4096 gives 12 and 4097 gives
    // 13. Zero has no such k and must give 32, the same as values above 0x80000000.
    const Case cases[] = {
        {0, 32},           {1, 0},           {2, 1}, {3, 2}, {4, 2}, {5, 3}, {4096, 12}, {4097, 13}, {0x80000000u, 31},
        {0x80000001u, 32}, {0xFFFFFFFFu, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(ceilLog2(c.n), c.k) << "n = " << c.n;
}

// `granted` is the size alloc reports through its last argument; `room` is what blockRoom finds
// from the address alone, and may be larger.
struct TierCase {
    std::size_t length, minimum;
    std::uintptr_t kind;
    std::size_t granted, room;
};

TEST(ArrayAllocator, PicksTheTierAndGrantsAtEveryBoundary)
{
    ArrayAllocator allocator(8);
    // Up to 4096 bytes the grant fills the room, a power of two. Above that the grant is the
    // length in whole 4096-byte pages: 8193 takes three, 12288, in a room of 16384. A minimum
    // raises tier and room but not a paged grant: length 100 with minimum 5000 gets 4096 in 8192.
    const TierCase cases[] = {
        {1, 0, SpaceKind::Segment, 16, 16},
        {10, 0, SpaceKind::Segment, 16, 16},
        {16, 0, SpaceKind::Segment, 16, 16},
        {17, 0, SpaceKind::Segment, 32, 32},
        {2048, 0, SpaceKind::Segment, 2048, 2048},
        {2049, 0, SpaceKind::Segment, 4096, 4096},
        {4096, 0, SpaceKind::Segment, 4096, 4096},
        {4097, 0, SpaceKind::Chunk, 8192, 8192},
        {8192, 0, SpaceKind::Chunk, 8192, 8192},
        {8193, 0, SpaceKind::Chunk, 12288, 16384},
        {100, 5000, SpaceKind::Chunk, 4096, 8192},
        {10, 100, SpaceKind::Segment, 128, 128},
        {0x80000, 0, SpaceKind::Chunk, 0x80000, 0x80000},
        {0x80001, 0, SpaceKind::Huge, 0x81000, 0x100000},
        {600000, 0, SpaceKind::Huge, 147 * 4096, 0x100000},
        {4096, 0x200001, SpaceKind::Huge, 4096, 0x300000},
    };
    for (const TierCase& c : cases) {
        std::size_t granted = 0;
        void* block = allocator.alloc(c.length, c.minimum, &granted);
        ASSERT_NE(block, nullptr) << c.length;
        EXPECT_EQ(kindOfBlock(block), c.kind) << "length " << c.length << " minimum " << c.minimum;
        EXPECT_EQ(granted, c.granted) << "length " << c.length << " minimum " << c.minimum;
        EXPECT_EQ(ArrayAllocator::blockRoom(block), c.room) << "length " << c.length;
        std::memset(block, 0x5A, granted);  // the whole grant is writable
        ArrayAllocator::free(block);
    }
    // Null is valid for both calls: it has no room, and freeing it does nothing.
    EXPECT_EQ(ArrayAllocator::blockRoom(nullptr), 0u);
    ArrayAllocator::free(nullptr);
}

TEST(ArrayAllocator, SmallBlocksAreAlignedToTheElementType)
{
    ArrayAllocator allocator(16);
    // Includes sizes below 16 and sizes that are not multiples of it, where the size alone would
    // not give the alignment.
    for (std::size_t size : {1u, 15u, 16u, 17u, 100u, 4000u}) {
        void* block = allocator.alloc(size, 0, nullptr);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        ArrayAllocator::free(block);
    }
}

}  // namespace
