// PooledArray<T, CountT>: the growable array of the core (items, capacity,
// count) with its storage from the ArrayAllocator of T (StaticPools.h).
//
// Growth is exact: reserve(n, hint) makes room for at least n elements, and
// when hint > n takes a block with room for hint elements at once, so that a
// bulk fill grows in place. The allocator's rounding supplies spare room:
// small blocks are powers of two up to 4 KB, medium blocks (8 KB..512 KB)
// and huge blocks grow in place one page at a time.
//
// Failure: reserve, pushBack and the resize operations return false when
// memory is exhausted (or the count type is full) and then leave the array
// as it was (one exception, as documented at reserve). They are
// [[nodiscard]]: a value that could not be stored must be noticed by the
// caller, never silently dropped.
//
// Elements: trivially copyable types are moved with memcpy; other types
// (interface objects, nested arrays) are move-constructed into the new block
// and destroyed in the old one; nested PooledArrays are rebuilt with their
// spare room dropped. Live elements are destroyed by clear() and by the
// destructor. A PooledArray has no lock: one owner at a time.
//
// Cost: above 512 KB each huge block is reserved to a whole number of
// megabytes and grows in place inside it; when a huge array outgrows its
// reservation it moves to one with room for twice its count (address space
// only: pages are committed as the data reaches them), so a fill without a
// hint copies its data log2 times. Callers that can estimate the final count
// still pass it as the hint (reserve(0, expected)), which reserves once.
//
// CountT is the width of the count (uint32_t by default; uint16_t and
// uint8_t arrays hold at most 65535 and 255 elements).
//
// Usage:
//     PooledArray<std::uint32_t> indices;
//     if (!indices.reserve(0, expected)) return false;   // optional size hint
//     for (...) if (!indices.pushBack(i)) return false;  // out of memory
//     for (std::uint32_t v : indices) ...;
//
//     PooledBitArray seen;
//     if (!seen.assign(vertexCount, false)) return false;
//     seen.set(7); if (seen.test(7)) ...
#pragma once

#include "runtime/ArrayAllocator.h"
#include "runtime/StaticPools.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

template <class T, class CountT = std::uint32_t>
class PooledArray;

template <class T>
struct IsPooledArray : std::false_type {};
template <class T, class C>
struct IsPooledArray<PooledArray<T, C>> : std::true_type {};

// How elements move to a new block. Specialise for a type that needs a form
// of its own.
template <class T>
struct PooledRelocation {
    static void relocate(T* to, T* from, std::size_t n)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (n != 0)
                std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(T));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                ::new (static_cast<void*>(to + i)) T(std::move(from[i]));
                from[i].~T();
            }
        }
    }
};

template <class T, class CountT>
class PooledArray {
    static_assert(std::is_integral_v<CountT>, "the count is an integer");

public:
    using value_type = T;
    using count_type = CountT;

    // Fields, in this order. items is null while the array owns no block, and
    // then capacity is 0. Elements [0, count) are live, [count, capacity) are
    // storage without values.
    T* items = nullptr;
    std::uint32_t capacity = 0;
    CountT count = 0;

    PooledArray() = default;
    ~PooledArray() { clear(); }
    PooledArray(const PooledArray&) = delete;
    PooledArray& operator=(const PooledArray&) = delete;
    PooledArray(PooledArray&& other) noexcept : items(other.items), capacity(other.capacity), count(other.count)
    {
        other.items = nullptr;
        other.capacity = 0;
        other.count = 0;
    }
    PooledArray& operator=(PooledArray&& other) noexcept
    {
        if (this != &other) {
            clear();
            items = std::exchange(other.items, nullptr);
            capacity = std::exchange(other.capacity, 0u);
            count = std::exchange(other.count, CountT(0));
        }
        return *this;
    }

    // Room for at least n elements, and a block with room for hint elements
    // when hint > n. Never shrinks, never changes count, keeps the values.
    // False only when memory is exhausted: the array is then unchanged,
    // except that an array with count 0 may already have dropped its old block
    // (items null, capacity 0).
    [[nodiscard]] bool reserve(CountT n, CountT hint = 0);

    // Makes this array a copy of other (count, values); false (unchanged)
    // when memory is exhausted.
    [[nodiscard]] bool copyFrom(const PooledArray& other)
    {
        if (this == &other)
            return true;
        if (!reserve(other.count, 0))
            return false;
        truncate(0);
        for (std::size_t i = 0; i < std::size_t(other.count); ++i)
            ::new (static_cast<void*>(items + i)) T(other.items[i]);
        count = other.count;
        return true;
    }

    // Appends a copy of value; false (nothing appended) when the array cannot
    // grow or its count type is full.
    [[nodiscard]] bool pushBack(const T& value)
    {
        if (!ensureRoomForOne())
            return false;
        ::new (static_cast<void*>(items + std::size_t(count))) T(value);
        ++count;
        return true;
    }
    [[nodiscard]] bool pushBack(T&& value)
    {
        if (!ensureRoomForOne())
            return false;
        ::new (static_cast<void*>(items + std::size_t(count))) T(std::move(value));
        ++count;
        return true;
    }
    // Constructs an element in place; null when the array cannot grow.
    template <class... Args>
    [[nodiscard]] T* emplaceBack(Args&&... args)
    {
        if (!ensureRoomForOne())
            return nullptr;
        T* slot = ::new (static_cast<void*>(items + std::size_t(count))) T(std::forward<Args>(args)...);
        ++count;
        return slot;
    }
    void popBack()
    {
        assert(count > 0);
        --count;
        if constexpr (!std::is_trivially_destructible_v<T>)
            items[std::size_t(count)].~T();
    }

    // Grows to n elements, the new ones set to value; shrinking only lowers
    // the count. False (array unchanged) when the reserve fails.
    [[nodiscard]] bool resizeFill(CountT n, const T& value)
    {
        if (n > count) {
            if (!reserve(n, 0))
                return false;
            for (std::size_t i = std::size_t(count); i < std::size_t(n); ++i)
                ::new (static_cast<void*>(items + i)) T(value);
            count = n;
        } else {
            truncate(n);
        }
        return true;
    }
    // resizeFill with -1 (all bits set) for integer elements: index arrays
    // whose "none" value is -1.
    [[nodiscard]] bool resizeFillInvalid(CountT n) requires std::is_integral_v<T> { return resizeFill(n, T(~T(0))); }

    // Lowers the count to n (n <= count), destroying the dropped elements.
    void truncate(CountT n)
    {
        assert(n <= count);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (std::size_t i = std::size_t(n); i < std::size_t(count); ++i)
                items[i].~T();
        }
        count = n;
    }

    // Arrays of arrays (scratch arrays of index lists). Growing gives every
    // new inner array no block; shrinking frees the blocks of the dropped
    // ones. False (array unchanged) when the reserve fails.
    [[nodiscard]] bool resizeArrays(CountT n) requires IsPooledArray<T>::value
    {
        if (n > count) {
            if (!reserve(n, 0))
                return false;
            for (std::size_t i = std::size_t(count); i < std::size_t(n); ++i)
                ::new (static_cast<void*>(items + i)) T();
            count = n;
        } else {
            truncate(n);
        }
        return true;
    }
    // Frees the block of every inner array and sets count to 0; the outer
    // block stays.
    void clearScratchArrays() requires IsPooledArray<T>::value { truncate(0); }

    // Destroys the live elements, frees the block: items null, capacity 0.
    void clear()
    {
        if (items != nullptr && capacity != 0) {
            truncate(0);
            ArrayAllocator::free(items);
        }
        items = nullptr;
        capacity = 0;
        count = 0;
    }

    std::size_t size() const { return std::size_t(count); }
    bool empty() const { return count == 0; }
    T* data() { return items; }
    const T* data() const { return items; }
    T& operator[](std::size_t i)
    {
        assert(i < std::size_t(count));
        return items[i];
    }
    const T& operator[](std::size_t i) const
    {
        assert(i < std::size_t(count));
        return items[i];
    }
    T& back()
    {
        assert(count > 0);
        return items[std::size_t(count) - 1];
    }
    T* begin() { return items; }
    T* end() { return items + std::size_t(count); }
    const T* begin() const { return items; }
    const T* end() const { return items + std::size_t(count); }

    // Largest count the count type can hold.
    static constexpr std::size_t maxCount()
    {
        return std::size_t(std::numeric_limits<CountT>::max()) < std::size_t(std::numeric_limits<std::uint32_t>::max())
                   ? std::size_t(std::numeric_limits<CountT>::max())
                   : std::size_t(std::numeric_limits<std::uint32_t>::max());
    }

private:
    bool ensureRoomForOne()
    {
        if (std::size_t(count) >= maxCount())
            return false;
        if (std::size_t(count) < std::size_t(capacity))
            return true;
        return reserve(CountT(count + 1), 0);
    }

    static std::uint32_t capacityFor(std::size_t bytes)
    {
        const std::size_t n = bytes / sizeof(T);
        return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(n);
    }
};

inline constexpr std::size_t kHugeArrayThreshold = 512 * 1024;

template <class T, class CountT>
bool PooledArray<T, CountT>::reserve(CountT nIn, CountT hintIn)
{
    constexpr std::size_t E = sizeof(T);
    std::size_t n = std::size_t(nIn);
    std::size_t hint = std::size_t(hintIn);
    if constexpr (std::is_signed_v<CountT>) {
        n = nIn < 0 ? 0 : n;
        hint = hintIn < 0 ? 0 : hint;
    }
    const std::size_t h = hint > n ? hint : 0;
    if (capacity >= n) {
        if (h == 0)
            return true;
        if (ArrayAllocator::blockRoom(items) / E >= h)
            return true;
    }
    std::size_t m = n > std::size_t(count) ? n : std::size_t(count);
    if (m == 0)
        m = 1;
    const std::size_t bytes = m * E;
    std::size_t hintBytes = h * E;
    // A huge array that must move reserves address space for twice its
    // count (only the bytes in use are committed), so that a fill without a
    // hint moves log2 times instead of once per megabyte.
    if (items != nullptr && h == 0 && bytes > kHugeArrayThreshold && std::size_t(count) * E * 2 > hintBytes)
        hintBytes = std::size_t(count) * E * 2;
    if (items != nullptr && n > capacity) {
        std::size_t committed = 0;
        if (ArrayAllocator::growInPlace(items, bytes, std::size_t(capacity) * E, h == 0, &committed)) {
            capacity = capacityFor(committed);
            return true;
        }
    }
    if (count == 0 && capacity != 0) {
        // Drop the old block before taking the new one: keeps peak use low
        // when an emptied array is refilled.
        ArrayAllocator::free(items);
        items = nullptr;
        capacity = 0;
    }
    std::size_t granted = 0;
    void* block = arrayAllocatorOf<T>().alloc(bytes, hintBytes, &granted);
    if (block == nullptr)
        return false;
    if (items != nullptr) {
        PooledRelocation<T>::relocate(static_cast<T*>(block), items, std::size_t(count));
        ArrayAllocator::free(items);
    }
    items = static_cast<T*>(block);
    capacity = capacityFor(granted);
    return true;
}

// Nested arrays move by rebuilding: each inner array gets a fresh block just
// large enough for its count (its spare room is dropped) and its old block is
// freed. When that block cannot be had, the inner array keeps its old block.
template <class U, class C>
struct PooledRelocation<PooledArray<U, C>> {
    static void relocate(PooledArray<U, C>* to, PooledArray<U, C>* from, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            PooledArray<U, C>* target = ::new (static_cast<void*>(to + i)) PooledArray<U, C>();
            PooledArray<U, C>& source = from[i];
            if (source.count == 0) {
                source.clear();  // an empty inner array keeps no block
            } else if (target->reserve(source.count, 0)) {
                PooledRelocation<U>::relocate(target->items, source.items, std::size_t(source.count));
                target->count = source.count;
                source.count = 0;  // values moved: the old block is freed without destroying them
                source.clear();
            } else {
                *target = std::move(source);
            }
            source.~PooledArray<U, C>();
        }
    }
};

// An array of bits in 64-bit words: bit i lives in word i / 64, bit i % 64.
class PooledBitArray {
public:
    PooledArray<std::uint64_t> words;
    std::uint32_t bitCount = 0;

    // bitCount = bits, every bit (and the unused tail of the last word) set
    // to value. False (unchanged) when memory is exhausted.
    [[nodiscard]] bool assign(std::uint32_t bits, bool value)
    {
        const std::uint32_t wordCount = bits == 0 ? 0 : (bits - 1) / 64 + 1;
        if (wordCount > 0) {
            // The count stays while reserving, so that a failure leaves the
            // old bits in place.
            if (!words.reserve(wordCount, 0))
                return false;
            const std::uint64_t fill = value ? ~std::uint64_t(0) : 0;
            for (std::uint32_t i = 0; i < wordCount; ++i)
                words.items[i] = fill;
        }
        words.count = wordCount;
        bitCount = bits;
        return true;
    }
    bool test(std::uint32_t i) const
    {
        assert(i < bitCount);
        return (words.items[i >> 6] >> (i & 63)) & 1u;
    }
    void set(std::uint32_t i)
    {
        assert(i < bitCount);
        words.items[i >> 6] |= std::uint64_t(1) << (i & 63);
    }
    void reset(std::uint32_t i)
    {
        assert(i < bitCount);
        words.items[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
    }
    void setValue(std::uint32_t i, bool value) { value ? set(i) : reset(i); }
    void clear()
    {
        words.clear();
        bitCount = 0;
    }
};

// An array of singly linked lists whose nodes come from the static pool of
// Node (staticPoolOf<Node>()); a node's first member is `Node* next`. The
// array owns every node of every list. Heads move with memcpy when the array
// grows; the nodes are not touched.
//
//     struct CornerNode { CornerNode* next; std::int32_t corner; };
//     PooledListArray<CornerNode> fans;
//     if (!fans.heads.resizeFill(vertexCount, nullptr)) return false;
//     CornerNode* node = fans.newNode();  // null when out of memory
template <class Node>
class PooledListArray {
public:
    PooledArray<Node*> heads;

    PooledListArray() = default;
    ~PooledListArray() { clear(); }
    PooledListArray(const PooledListArray&) = delete;
    PooledListArray& operator=(const PooledListArray&) = delete;

    // A node from the pool with next = null; null when memory is exhausted.
    Node* newNode()
    {
        void* block = staticPoolOf<Node>().alloc();
        if (block == nullptr)
            return nullptr;
        Node* node = ::new (block) Node();
        node->next = nullptr;
        return node;
    }
    // Pushes node on the front of list i.
    void pushFront(std::size_t i, Node* node)
    {
        node->next = heads[i];
        heads[i] = node;
    }
    static void freeNode(Node* node) { staticPoolOf<Node>().free(node); }

    // Frees every node of every list, then the heads' block.
    void clear()
    {
        if (heads.capacity != 0) {
            for (std::size_t i = 0; i < heads.size(); ++i) {
                Node* node = heads.items[i];
                while (node != nullptr) {
                    Node* next = node->next;
                    freeNode(node);
                    node = next;
                }
            }
        }
        heads.clear();
    }
};
