// MeshQueue: an indexed binary heap of mesh indices, keyed per mesh.
//
// The hierarchy keeps one entry per mesh, not per step: a global step costs
// a logarithm of the mesh count. items holds the heap (implicit tree, parent
// of slot i at (i - 1) / 2), positions the heap slot of each mesh (-1 when
// absent), keys the key of each mesh.
//
// Tie rules (the merged order depends on them): an entry moves up only past
// a strictly worse parent, so the mesh inserted first stays on top of an
// equal key; sifting down takes the better child, the left one on equal
// keys, and moves it up only when it is strictly better than the moving key.
// kMax selects a max-heap ("better" = larger), else a min-heap.
#pragma once

#include <cstdint>

#include "runtime/PooledArray.h"

template <typename Key, bool kMax>
class IndexedMeshHeap {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    // n entries in items and keys, n positions of -1. size is kept (callers
    // empty the heap first). False when memory runs out.
    bool init(std::uint32_t n)
    {
        items.truncate(0);
        keys.truncate(0);
        positions.truncate(0);
        return items.resizeFill(n, 0u) && keys.resizeFill(n, Key(0)) && positions.resizeFillInvalid(n);
    }
    // Every present mesh leaves; size 0.
    void clear()
    {
        for (std::uint32_t i = 0; i < size; ++i)
            positions.items[items.items[i]] = kAbsent;
        size = 0;
    }
    bool empty() const { return size == 0; }
    bool contains(std::uint32_t m) const { return m < positions.count && positions.items[m] != kAbsent; }
    std::uint32_t top() const { return items.items[0]; }
    Key topKey() const { return keys.items[items.items[0]]; }
    Key key(std::uint32_t m) const { return keys.items[m]; }

    void insert(std::uint32_t m, Key k)
    {
        keys.items[m] = k;
        moveUp(size++, m, k);
    }
    void pop()
    {
        positions.items[items.items[0]] = kAbsent;
        if (--size == 0)
            return;
        const std::uint32_t m = items.items[size];
        place(siftDown(0, keys.items[m]), m);
    }
    // m must be present. A worse key than before sifts down, any other
    // moves up.
    void update(std::uint32_t m, Key k)
    {
        const std::uint32_t slot = positions.items[m];
        const Key old = keys.items[m];
        keys.items[m] = k;
        if (better(old, k))
            place(siftDown(slot, k), m);
        else
            moveUp(slot, m, k);
    }

    PooledArray<std::uint32_t> items;
    PooledArray<std::uint32_t> positions;
    PooledArray<Key> keys;
    std::uint32_t size = 0;

private:
    static bool better(Key a, Key b) { return kMax ? a > b : a < b; }

    void place(std::uint32_t slot, std::uint32_t m)
    {
        items.items[slot] = m;
        positions.items[m] = slot;
    }
    void moveUp(std::uint32_t slot, std::uint32_t m, Key k)
    {
        while (slot > 0) {
            const std::uint32_t parent = (slot - 1) / 2;
            const std::uint32_t pm = items.items[parent];
            if (!better(k, keys.items[pm]))
                break;
            place(slot, pm);
            slot = parent;
        }
        place(slot, m);
    }
    // Moves the hole at slot down past every child strictly better than k;
    // returns where an entry of key k belongs.
    std::uint32_t siftDown(std::uint32_t slot, Key k)
    {
        for (;;) {
            std::uint32_t child = 2 * slot + 1;
            if (child >= size)
                break;
            if (child + 1 < size && better(keys.items[items.items[child + 1]], keys.items[items.items[child]]))
                ++child;
            const std::uint32_t cm = items.items[child];
            if (!better(keys.items[cm], k))
                break;
            place(slot, cm);
            slot = child;
        }
        return slot;
    }
};

// The hierarchy's two traversal queues: global order numbers as keys.
using MeshMinQueue = IndexedMeshHeap<std::uint32_t, false>;
using MeshMaxQueue = IndexedMeshHeap<std::uint32_t, true>;
