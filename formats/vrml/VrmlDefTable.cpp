// The DEF name table of the VRML reader (see VrmlDefTable.h).
#include "formats/vrml/VrmlDefTable.h"

#include "formats/vrml/VrmlFields.h"
#include "runtime/StaticPools.h"

#include <cstring>

// Adds up each byte at two shifts that change from byte to byte, walking backwards from the last
// byte used. a indexes kNextShift and must be 0, 1 or 2. For "A" (65) with a = 0 and b = 6 the sum
// is 65 * 8192 + 65, the length adds 4 + 128, and the low 16 bits are 8389, which is bucket 5 of
// 64.
std::uint16_t vrmlNameHash(const char* name, std::uint32_t length, std::uint32_t a, std::uint32_t b)
{
    if (length == 0)
        return 0;
    // The two shift amounts walk different cycles (s through 2, 0, 1 and e
    // through 0..7), so that the bucket and the check hash, started at
    // different phases, disagree on most collisions.
    static const std::uint32_t kNextShift[3] = {2, 0, 1};
    const auto* c = reinterpret_cast<const unsigned char*>(name);
    // Index of the last byte used, at most 20. Longer names of equal length that differ only after
    // byte 21 get equal hashes, and only the name comparison in find separates them.
    const std::uint32_t n = length - 1 < 20 ? length - 1 : 20;
    std::uint32_t h = (std::uint32_t(c[n]) << (b + 7)) + (std::uint32_t(c[n]) << a);
    std::uint32_t s = kNextShift[a];
    std::uint32_t e = (b + 1) % 8;
    for (std::uint32_t k = n; k-- > 0;) {
        h += (std::uint32_t(c[k]) << s) + (std::uint32_t(c[k]) << (e + 7));
        s = kNextShift[s];
        e = (e + 1) % 8;
    }
    return std::uint16_t((length << s) + (length << e) + h);
}

namespace {

std::uint16_t bucketHash(const RefString& name) { return vrmlNameHash(name.data(), name.length(), 0, 6); }
std::uint16_t checkHash(const RefString& name) { return vrmlNameHash(name.data(), name.length(), 1, 3); }

std::uint32_t bucketCountFor(std::uint32_t expected)
{
    // For 10000 expected names the quotient is 312, so the count doubles from 64 to 512.
    std::uint32_t count = 64;
    while (count < expected / 32 && count < 65536)
        count *= 2;
    return count;
}

}  // namespace

// If the allocation fails, buckets_ stays null; insert then returns false and find returns null.
VrmlDefTable::VrmlDefTable(std::uint32_t expected) { (void)rehash(bucketCountFor(expected)); }

VrmlDefTable::~VrmlDefTable() { freeBuckets(buckets_, bucketCount_); }

void VrmlDefTable::freeBuckets(Bucket** buckets, std::uint32_t count)
{
    if (buckets == nullptr)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        poolDelete(buckets[i]);
    ArrayAllocator::free(buckets);
}

bool VrmlDefTable::rehash(std::uint32_t count)
{
    // Allocated before anything is changed, so a failure leaves the old table in working order.
    void* block = arrayAllocatorOf<Bucket*>().alloc(count * sizeof(Bucket*));
    if (block == nullptr)
        return false;
    auto** fresh = static_cast<Bucket**>(block);
    // A null slot means a bucket not yet made; buckets are created when their first entry arrives.
    std::memset(fresh, 0, count * sizeof(Bucket*));
    Bucket** old = buckets_;
    const std::uint32_t oldCount = bucketCount_;
    buckets_ = fresh;
    bucketCount_ = count;
    mask_ = count - 1;
    entryCount_ = 0;
    // Old buckets in index order, each in insertion order: entries that meet
    // in a new bucket keep their relative order, so newest-first lookups
    // answer as before.
    for (std::uint32_t i = 0; old != nullptr && i < oldCount; ++i) {
        const Bucket* b = old[i];
        if (b == nullptr)
            continue;
        for (std::uint32_t k = 0; k < b->nodes.count; ++k) {
            const std::uint32_t index = bucketHash(b->nodes.items[k]->name) & mask_;
            if (buckets_[index] == nullptr && (buckets_[index] = poolNew<Bucket>()) == nullptr)
                continue;
            Bucket* to = buckets_[index];
            if (to->checks.pushBack(b->checks.items[k]) && to->nodes.pushBack(b->nodes.items[k]))
                ++entryCount_;
        }
    }
    freeBuckets(old, oldCount);
    return true;
}

bool VrmlDefTable::insert(VrmlNode* node)
{
    if (buckets_ == nullptr)
        return false;
    // Grows at an average of 32 entries per bucket: 64 buckets double at 2048 entries. A failed
    // rehash is harmless to the lookup, as the old buckets just get longer. The index is computed
    // afterwards because mask_ may have changed.
    if (entryCount_ >= 32 * bucketCount_ && bucketCount_ < 65536)
        (void)rehash(bucketCount_ * 2);
    const std::uint32_t index = bucketHash(node->name) & mask_;
    if (buckets_[index] == nullptr && (buckets_[index] = poolNew<Bucket>()) == nullptr)
        return false;
    Bucket* b = buckets_[index];
    if (!b->checks.pushBack(checkHash(node->name)))
        return false;
    if (!b->nodes.pushBack(node)) {
        // Both arrays must keep the same length, since find pairs them by position.
        b->checks.popBack();
        return false;
    }
    ++entryCount_;
    return true;
}

VrmlNode* VrmlDefTable::find(const RefString& name) const
{
    if (buckets_ == nullptr)
        return nullptr;
    const Bucket* b = buckets_[bucketHash(name) & mask_];
    if (b == nullptr)
        return nullptr;
    const std::uint16_t check = checkHash(name);
    // Runs from the newest entry back; comparing the 16-bit checks first spares most name
    // comparisons.
    for (std::uint32_t k = b->nodes.count; k-- > 0;)
        if (b->checks.items[k] == check && b->nodes.items[k]->name == name)
            return b->nodes.items[k];
    return nullptr;
}
