// ChunkList: an append-only sequence kept in fixed-capacity chunks from a
// fixed-block pool.
//
// The OBJ reader appends every position, normal, texture coordinate and
// triangle of a file to one of these, without ever moving stored items;
// mesh building then reads from the oldest chunk on and gives each chunk back
// as soon as it is done, so the parsed data and the finished mesh are never
// both held in full.
//
//   Float3ChunkList positions;
//   std::array<float, 3>* p = positions.append({x, y, z});  // null: out of memory
//   ...                                                   // p stays valid until dropped
//   for (auto* c = positions.oldest; c; ) {               // consume in order
//       for (int i = 0; i < positions.itemsIn(c); ++i) use(c->items[i]);
//       c = c->newer;
//       positions.dropOldest();                           // chunk given back
//   }
//
// An empty list has usedInNewest == capacity, so the first append starts a
// chunk. append() returns null when no chunk can be had (memory exhausted);
// the list is then unchanged. The list owns its chunks and frees them when it
// is cleared or destroyed.
#pragma once

#include "runtime/StaticPools.h"

#include <array>
#include <cstdint>

template <typename Item, int Capacity>
class ChunkList {
public:
    static constexpr int kCapacity = Capacity;

    struct Chunk {
        Item items[Capacity];
        Chunk* older;  // null for the oldest
        Chunk* newer;  // null for the newest
    };

    ChunkList() = default;
    ~ChunkList() { clear(); }
    ChunkList(const ChunkList&) = delete;
    ChunkList& operator=(const ChunkList&) = delete;

    bool isEmpty() const { return newest == nullptr; }

    // Copies item into the next slot and returns its address; null when a
    // needed chunk could not be allocated.
    Item* append(const Item& item)
    {
        if (usedInNewest == Capacity) {
            void* block = pool().alloc();
            if (block == nullptr)
                return nullptr;
            Chunk* chunk = static_cast<Chunk*>(block);
            chunk->older = newest;
            chunk->newer = nullptr;
            if (newest != nullptr)
                newest->newer = chunk;
            else
                oldest = chunk;
            newest = chunk;
            usedInNewest = 0;
        }
        Item* slot = &newest->items[usedInNewest];
        *slot = item;
        ++usedInNewest;
        return slot;
    }

    // Gives the oldest chunk back. With one chunk (or none) the list becomes
    // empty.
    void dropOldest()
    {
        if (oldest == newest) {
            clear();
            return;
        }
        Chunk* old = oldest;
        oldest = old->newer;
        oldest->older = nullptr;
        pool().free(old);
    }

    // Gives chunk c of this list back, wherever it is in the list (readers
    // that consume items out of order drop each chunk once it is used up).
    // Items of the other chunks stay where they are; no append may follow.
    void drop(Chunk* c)
    {
        if (c->older != nullptr)
            c->older->newer = c->newer;
        else
            oldest = c->newer;
        if (c->newer != nullptr) {
            c->newer->older = c->older;
        } else {
            newest = c->older;
            usedInNewest = Capacity;  // the chunks before the newest are full
        }
        pool().free(c);
    }

    // Gives every chunk back; the list is empty afterwards.
    void clear()
    {
        for (Chunk* c = newest; c != nullptr;) {
            Chunk* older = c->older;
            pool().free(c);
            c = older;
        }
        newest = nullptr;
        oldest = nullptr;
        usedInNewest = Capacity;
    }

    // Items held by chunk c of this list: Capacity except in the newest.
    int itemsIn(const Chunk* c) const { return c == newest ? usedInNewest : Capacity; }

    // Number of items (walks the chunks).
    std::uint64_t size() const
    {
        std::uint64_t n = 0;
        for (const Chunk* c = oldest; c != nullptr; c = c->newer)
            n += std::uint64_t(itemsIn(c));
        return n;
    }

    Chunk* newest = nullptr;
    Chunk* oldest = nullptr;
    std::int32_t usedInNewest = Capacity;

    // The pool of this chunk kind (one per instantiation).
    static FixedBlockPool& pool() { return staticPoolOf<Chunk>(); }
};

// The item kinds of the readers. The capacities make a chunk of 12- or 8-byte
// items with its two links fit one 512-byte block, and a chunk of 41 double
// triples one 1000-byte block.
using Float3ChunkList = ChunkList<std::array<float, 3>, 41>;
using Double3ChunkList = ChunkList<std::array<double, 3>, 41>;
using Float2ChunkList = ChunkList<std::array<float, 2>, 62>;
using Index3ChunkList = ChunkList<std::array<std::int32_t, 3>, 41>;
using IntChunkList = ChunkList<std::int32_t, 41>;

static_assert(sizeof(Float3ChunkList::Chunk) <= 512);
static_assert(sizeof(Float2ChunkList::Chunk) <= 512);
static_assert(sizeof(Index3ChunkList::Chunk) <= 512);
static_assert(sizeof(Double3ChunkList::Chunk) <= 1000);
