// IndexedHeap: a binary heap of elements 0 .. n-1, each present at most
// once, that finds any element's slot through `positions`, so that an
// element's key can change or the element can leave from anywhere in the
// heap.
//
// items holds the heap (implicit tree: the parent of slot i is (i - 1) / 2),
// positions the slot of each element (kAbsent when absent), slotKeys the key
// of the element in each slot (kept beside the slot, so that a sift compares
// keys without a dependent load per level). kMax makes a max-heap ("better"
// = larger), else a min-heap.
//
// Tie rules (orders built from a heap depend on them): an entry moves up
// only past a strictly worse parent, so of equal keys the one inserted first
// stays above; sifting down takes the better child, the left one on equal
// keys, and moves it up only when it is strictly better than the moving key.
// A changed key that is not better than before (also a NaN) sifts down, any
// other moves up.
//
// The arrays stay the owner's to read: slots at and beyond `size` are left
// alone by every operation, so a caller may keep what it likes there.
#pragma once

#include <cstdint>

#include "runtime/PooledArray.h"

template <typename Key, bool kMax>
class IndexedHeap {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    // Sizes the arrays for n elements, all absent, size 0. False when memory
    // runs out.
    bool reset(std::uint32_t n)
    {
        items.truncate(0);
        positions.truncate(0);
        slotKeys.truncate(0);
        size = 0;
        return items.resizeFill(n, 0u) && positions.resizeFillInvalid(n) && slotKeys.resizeFill(n, Key(0));
    }
    // Every present element leaves; size 0.
    void clear()
    {
        for (std::uint32_t i = 0; i < size; ++i)
            positions.items[items.items[i]] = kAbsent;
        size = 0;
    }
    bool empty() const { return size == 0; }
    bool contains(std::uint32_t e) const { return e < positions.count && positions.items[e] != kAbsent; }
    std::uint32_t top() const { return items.items[0]; }
    Key topKey() const { return slotKeys.items[0]; }

    // e must be absent.
    void insert(std::uint32_t e, Key k) { moveUp(size++, e, k); }
    // e must be present.
    void update(std::uint32_t e, Key k)
    {
        const std::uint32_t slot = positions.items[e];
        if (better(k, slotKeys.items[slot]) || k == slotKeys.items[slot])
            moveUp(slot, e, k);
        else
            place(siftDown(slot, k), e, k);
    }
    // e must be present.
    void remove(std::uint32_t e)
    {
        const std::uint32_t slot = positions.items[e];
        const Key removed = slotKeys.items[slot];
        positions.items[e] = kAbsent;
        const std::uint32_t last = items.items[--size];
        if (last == e)
            return;
        const Key lastKey = slotKeys.items[size];
        if (better(removed, lastKey))
            place(siftDown(slot, lastKey), last, lastKey);
        else
            moveUp(slot, last, lastKey);
    }
    // Removes the top; the heap must not be empty.
    void pop()
    {
        positions.items[items.items[0]] = kAbsent;
        if (--size == 0)
            return;
        const std::uint32_t last = items.items[size];
        const Key lastKey = slotKeys.items[size];
        place(siftDown(0, lastKey), last, lastKey);
    }

    PooledArray<std::uint32_t> items;
    PooledArray<std::uint32_t> positions;
    PooledArray<Key> slotKeys;
    std::uint32_t size = 0;

private:
    static bool better(Key a, Key b) { return kMax ? a > b : a < b; }

    void place(std::uint32_t slot, std::uint32_t e, Key k)
    {
        items.items[slot] = e;
        slotKeys.items[slot] = k;
        positions.items[e] = slot;
    }
    void moveUp(std::uint32_t slot, std::uint32_t e, Key k)
    {
        while (slot > 0) {
            const std::uint32_t parent = (slot - 1) / 2;
            if (!better(k, slotKeys.items[parent]))
                break;
            place(slot, items.items[parent], slotKeys.items[parent]);
            slot = parent;
        }
        place(slot, e, k);
    }
    // Moves the hole at slot down past every child strictly better than k;
    // returns where an entry of key k belongs.
    std::uint32_t siftDown(std::uint32_t slot, Key k)
    {
        const Key* keys = slotKeys.items;
        for (;;) {
            std::uint32_t child = 2 * slot + 1;
            if (child >= size)
                break;
            if (child + 1 < size && better(keys[child + 1], keys[child]))
                ++child;
            if (!better(keys[child], k))
                break;
            place(slot, items.items[child], keys[child]);
            slot = child;
        }
        return slot;
    }
};
