// VrmlDefTable: the "DEF" names of one VRML parse, so that "USE" finds them.
//
// A hash table of power-of-two buckets (64 to 65536), each a pair of
// parallel arrays in insertion order: 16-bit check hashes and node pointers.
// A lookup searches its bucket newest first, so the latest "DEF" of a name
// wins; older entries are only shadowed. The table owns no node: an entry's
// name is its node's name.
#pragma once

#include "runtime/PooledArray.h"
#include "runtime/RefString.h"

#include <cstdint>

class VrmlNode;

// 16-bit hash of a name over at most its first 21 bytes. The bucket hash is
// vrmlNameHash(name, 0, 6), the check hash vrmlNameHash(name, 1, 3).
std::uint16_t vrmlNameHash(const char* name, std::uint32_t length, std::uint32_t a, std::uint32_t b);

class VrmlDefTable {
public:
    // Bucket count: the smallest power of two not below expected / 32,
    // clamped to 64..65536.
    explicit VrmlDefTable(std::uint32_t expected);
    ~VrmlDefTable();
    VrmlDefTable(const VrmlDefTable&) = delete;
    VrmlDefTable& operator=(const VrmlDefTable&) = delete;

    // Enters node under its (non-empty) name. False when memory ran out.
    bool insert(VrmlNode* node);
    // The node most recently entered under name, or null.
    VrmlNode* find(const RefString& name) const;
    // Moves every entry into count new buckets (a power of two).
    bool rehash(std::uint32_t count);

    std::uint32_t bucketCount() const { return bucketCount_; }
    std::uint32_t entryCount() const { return entryCount_; }

private:
    struct Bucket {
        PooledArray<std::uint16_t> checks;
        PooledArray<VrmlNode*> nodes;
    };
    void freeBuckets(Bucket** buckets, std::uint32_t count);

    Bucket** buckets_ = nullptr;
    std::uint32_t bucketCount_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t entryCount_ = 0;
};
