// ArrayAllocator: where arrays and strings get their blocks.
//
// Three tiers, chosen by size = max(length, minimum):
//   16 B .. 4 KB     a block of 1 << k bytes (k >= 4) from one of this
//                    allocator's own fixed-block pools, made on first use;
//                    granted = the whole block.
//   4 KB .. 512 KB   a block of the shared page-block pool MedExp[n] (8 KB to
//                    512 KB); only length rounded up to 4 KB is committed and
//                    granted, the rest of the block is room to grow in place.
//   above 512 KB     a huge block reserved to size rounded up to 1 MB, length
//                    rounded up to 4 KB committed and granted.
// The minimum therefore buys room to grow without moving. Every block of any
// tier is freed by address alone (ArrayAllocator::free), from any instance.
//
// Each pooled element type has exactly one static ArrayAllocator (see
// arrayAllocatorOf<T>() in StaticPools.h); PooledArray and RefString use them.
// Failure (exhausted address space or commit) is a null block; nothing throws.
// Every operation runs under the process-wide allocator lock.
//
// Usage:
//     std::size_t granted = 0;
//     void* block = arrayAllocatorOf<float>().alloc(100 * sizeof(float), 0, &granted);
//     if (!block) { /* report out of memory */ }
//     ...
//     ArrayAllocator::free(block);
#pragma once

#include <cstddef>
#include <cstdint>

class FixedBlockPool;
class PageBlockPool;

// Smallest k with 2^k >= n, computed on n - 1 in 32-bit arithmetic:
// ceilLog2(0) = 32, ceilLog2(1) = 0, ceilLog2(2) = 1, ceilLog2(4097) = 13.
constexpr std::uint32_t ceilLog2(std::uint32_t n)
{
    std::uint32_t v = n - 1u;  // wraps for 0: all 32 bits set
    std::uint32_t k = 0;
    while (v != 0) {
        v >>= 1;
        ++k;
    }
    return k;
}

class ArrayAllocator {
public:
    static constexpr std::size_t kSmallLimit = 4096;      // largest small block
    static constexpr std::size_t kMediumLimit = 0x80000;  // largest medium block (512 KB)

    // alignment: the element type's alignment (1, 2, 4, 8 or 16). Allocates
    // nothing; constant-initialisable.
    explicit constexpr ArrayAllocator(std::size_t alignment, const char* name = nullptr)
        : alignment_(alignment), name_(name), smallPools_{}
    {}
    // Destroys the small pools this allocator made (their pages stay).
    ~ArrayAllocator();
    ArrayAllocator(const ArrayAllocator&) = delete;
    ArrayAllocator& operator=(const ArrayAllocator&) = delete;

    // A block for length bytes with room for at least max(length, minimum)
    // bytes; *granted gets the bytes usable at once (see the tiers above).
    // Null when memory is exhausted.
    void* alloc(std::size_t length, std::size_t minimum = 0, std::size_t* granted = nullptr);
    // Frees a block of any tier by address; null is ignored.
    static void free(void* block);
    // How many bytes the block could hold without moving: its fixed-block
    // size, its page-block size or its huge reservation; 0 for null.
    static std::size_t blockRoom(const void* block);
    // Tries to make block hold newBytes without moving it (oldBytes are in use
    // now): a medium block when allowMedium and newBytes fits its block size,
    // a huge block within its reservation; a small block never. On success
    // *committed gets the usable size. False leaves the block as it was.
    static bool growInPlace(void* block, std::size_t newBytes, std::size_t oldBytes, bool allowMedium,
                            std::size_t* committed);
    // The shared medium pools MedExp[0..8] (blocks of 4 KB << n).
    static PageBlockPool& medExp(unsigned n);

    std::size_t alignment() const { return alignment_; }
    const char* name() const { return name_; }
    // The small pool for blocks of 1 << k bytes, null until first used.
    const FixedBlockPool* smallPool(unsigned k) const { return k < 13 ? smallPools_[k] : nullptr; }

private:
    void* allocSmall(std::size_t size, std::size_t* granted);

    std::size_t alignment_;
    const char* name_;
    FixedBlockPool* smallPools_[13];
};
