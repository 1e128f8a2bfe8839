// KeyTable: an open-addressing hash table from 64-bit keys to 32-bit values,
// on pooled storage.
//
// For the indexes the core builds when a plain walk or scan would cost time
// growing with the square of its input: half-edges by their two vertices,
// names by their hash. Linear probing over a power-of-two slot array that
// doubles at half load, so a lookup reads one or two cache lines. Entries are
// never removed one by one; callers that retire a key keep a value of their
// own that says so, and clear() empties the table keeping its block.
//
// Failure: insertion returns null when the slot array cannot grow (the table
// is then unchanged). One key, kNoKey, cannot be stored.
//
//     KeyTable table;
//     bool inserted = false;
//     std::uint32_t* head = table.findOrInsert(key, kNoIndex, inserted);
//     if (head == nullptr) return false;   // out of memory
//     if (const std::uint32_t* v = table.find(key)) ...
#pragma once

#include <cstdint>

#include "runtime/PooledArray.h"

class KeyTable {
public:
    static constexpr std::uint64_t kNoKey = ~std::uint64_t(0);

    KeyTable() = default;
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;

    // The value stored for key, or null when the key is absent. The pointer
    // stays valid until the next insertion.
    std::uint32_t* find(std::uint64_t key)
    {
        return const_cast<std::uint32_t*>(static_cast<const KeyTable*>(this)->find(key));
    }
    const std::uint32_t* find(std::uint64_t key) const
    {
        if (used_ == 0)
            return nullptr;
        const std::uint32_t mask = slots_.count - 1;
        for (std::uint32_t i = std::uint32_t(mix(key)) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_.items[i];
            if (s.key == key)
                return &s.value;
            if (s.key == kNoKey)
                return nullptr;
        }
    }

    // The value stored for key; when the key is absent it is inserted with
    // `value` first and `inserted` is set. Null when the table cannot grow.
    std::uint32_t* findOrInsert(std::uint64_t key, std::uint32_t value, bool& inserted)
    {
        inserted = false;
        if (2u * (used_ + 1) > slots_.count && !grow())
            return nullptr;
        const std::uint32_t mask = slots_.count - 1;
        for (std::uint32_t i = std::uint32_t(mix(key)) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_.items[i];
            if (s.key == key)
                return &s.value;
            if (s.key == kNoKey) {
                s.key = key;
                s.value = value;
                ++used_;
                inserted = true;
                return &s.value;
            }
        }
    }

    // Keys stored.
    std::uint32_t size() const { return used_; }

    // Forgets every key; the slot array is kept for reuse.
    void clear()
    {
        for (std::uint32_t i = 0; i < slots_.count; ++i)
            slots_.items[i].key = kNoKey;
        used_ = 0;
    }

    // The 64-bit finaliser of SplitMix64: every key bit reaches the low bits
    // the slot index is taken from, so keys that differ only in their high
    // word (a vertex pair) still spread.
    static std::uint64_t mix(std::uint64_t x)
    {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        x ^= x >> 31;
        return x;
    }

private:
    struct Slot {
        std::uint64_t key;
        std::uint32_t value;
    };

    bool grow()
    {
        const std::uint32_t old = slots_.count;
        if (old >= (1u << 31))
            return false;
        const std::uint32_t n = old == 0 ? 64u : 2u * old;
        PooledArray<Slot> next;
        if (!next.resizeFill(n, Slot{kNoKey, 0}))
            return false;
        const std::uint32_t mask = n - 1;
        for (std::uint32_t j = 0; j < old; ++j) {
            const Slot& s = slots_.items[j];
            if (s.key == kNoKey)
                continue;
            std::uint32_t i = std::uint32_t(mix(s.key)) & mask;
            while (next.items[i].key != kNoKey)
                i = (i + 1) & mask;
            next.items[i] = s;
        }
        slots_ = std::move(next);
        return true;
    }

    PooledArray<Slot> slots_;
    std::uint32_t used_ = 0;
};
