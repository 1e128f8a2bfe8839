/*
 * Numbers duplicate rings by their smallest member, then groups the ring members that start an
 * open edge by the classes at its two ends. build needs the classes first, as its bucket keys are
 * made of them; it counts each bucket, then fills it. A RingLookupScope attaches itself to the
 * core, and the first long ring walk reported there triggers the build, whose outcome is kept
 * until the scope ends.
 */
#include "model/DuplicateRingIndex.h"

namespace {

// A vertex that has no successor or points to itself counts as being in no ring.
bool inRing(const std::uint32_t* ring, std::uint32_t v) { return ring[v] != kNoIndex && ring[v] != v; }

// The bucket key of ring member x, or KeyTable::kNoKey when x starts no open
// edge.
template <typename ClassOf>
std::uint64_t bucketKeyOf(const MeshCore& core, std::uint32_t x, ClassOf&& classOf)
{
    const CornerId s = core.firstCorner(x);
    if (s.isNone() || !core.isOpen(s))
        return KeyTable::kNoKey;
    // Directed key: an edge from class 4 to class 9 gives (4 << 32) | 9, a different bucket from 9
    // to 4. It must match keyOf in the class, which lookups use.
    return (std::uint64_t(classOf(x)) << 32) | classOf(core.vertex(s.next()));
}

}  // namespace

bool DuplicateRingIndex::buildClasses(const MeshCore& core)
{
    if (!core.duplicateRing.isBound())
        return false;
    const std::uint32_t* ring = core.duplicateRing.get<std::uint32_t>();
    const std::uint32_t n = core.vertexCount;
    if (!class_.resizeFill(n, kNoIndex) || !position_.resizeFill(n, 0u))
        return false;
    std::uint32_t* cls = class_.items;

    // 1. Classes and positions, one walk per ring. A ring that does not
    //    close within the vertex count, leaves the range, or meets a ring
    //    already walked is damaged.
    for (std::uint32_t v = 0; v < n; ++v) {
        // A set class doubles as the visited mark, so each ring is walked from one vertex only.
        if (cls[v] != kNoIndex)
            continue;
        if (!inRing(ring, v)) {
            cls[v] = v;
            continue;
        }
        std::uint32_t smallest = v;
        std::uint32_t steps = 0;
        for (std::uint32_t m = ring[v]; m != v; m = ring[m]) {
            // The range test must precede the read of cls[m]. The step limit stops a chain such as
            // 1, 2, 3, 2, 3, which never returns to its start and has no classes set yet.
            if (m >= n || cls[m] != kNoIndex || ++steps > n)
                return false;
            if (m < smallest)
                smallest = m;
        }
        std::uint32_t at = 0;
        std::uint32_t m = smallest;
        // The ring 3, 7, 5 gets class 3 and positions 0, 1 and 2 in that order.
        do {
            cls[m] = smallest;
            position_.items[m] = at++;
            m = ring[m];
        } while (m != smallest);
    }
    return true;
}

bool DuplicateRingIndex::build(const MeshCore& core)
{
    if (!buildClasses(core))
        return false;
    const std::uint32_t* ring = core.duplicateRing.get<std::uint32_t>();
    const std::uint32_t n = core.vertexCount;
    const std::uint32_t* cls = class_.items;
    const auto classOf = [cls](std::uint32_t v) { return cls[v]; };

    // 2. Ring members that start an open edge, counted by bucket.
    PooledArray<std::uint32_t> counts;
    for (std::uint32_t v = 0; v < n; ++v) {
        if (!inRing(ring, v))
            continue;
        const std::uint64_t key = bucketKeyOf(core, v, classOf);
        if (key == KeyTable::kNoKey)
            continue;
        bool inserted = false;
        // A new key takes the next bucket number, and the pushBack keeps counts in step with it.
        std::uint32_t* slot = buckets_.findOrInsert(key, counts.count, inserted);
        if (slot == nullptr || (inserted && !counts.pushBack(0u)))
            return false;
        ++counts.items[*slot];
    }

    // 3. Bucket starts, then the members filed ring by ring in ring order,
    //    so that each bucket lists its members by position.
    if (!bucketStart_.resizeFill(counts.count + 1, 0u))
        return false;
    // Counts 2, 1, 3 give starts 0, 2, 3, 6; the last is the total.
    for (std::uint32_t b = 0; b < counts.count; ++b)
        bucketStart_.items[b + 1] = bucketStart_.items[b] + counts.items[b];
    const std::uint32_t total = bucketStart_.items[counts.count];
    if (!members_.resizeFill(total, 0u) || !starts_.resizeFill(total, 0u))
        return false;
    // From here counts holds each bucket's next free place instead of its size.
    for (std::uint32_t b = 0; b < counts.count; ++b)
        counts.items[b] = bucketStart_.items[b];
    for (std::uint32_t v = 0; v < n; ++v) {
        // Starting only at class members visits each ring once. A bucket draws from a single ring,
        // so its positions ascend, as the binary search in forEachOpenCopyTowards requires.
        if (cls[v] != v || !inRing(ring, v))
            continue;
        std::uint32_t m = v;
        do {
            const std::uint64_t key = bucketKeyOf(core, m, classOf);
            if (key != KeyTable::kNoKey) {
                // The key is present because the counting pass inserted it from the same unchanged
                // core.
                const std::uint32_t at = counts.items[*buckets_.find(key)]++;
                members_.items[at] = m;
                starts_.items[at] = core.firstCorner(m).id;
            }
            m = ring[m];
        } while (m != v);
    }
    return true;
}

RingLookupScope::RingLookupScope(const MeshCore& core) : core_(core) { core_.ringLookup_ = this; }

RingLookupScope::~RingLookupScope() { core_.ringLookup_ = nullptr; }

void RingLookupScope::build() const
{
    // A failed build is not retried; index() then stays null for the rest of the scope.
    if (state_ == kNotBuilt)
        state_ = index_.build(core_) ? kBuilt : kFailed;
}

const DuplicateRingIndex* MeshCore::ringIndex() const
{
    // Null means either no open scope or no usable index yet, so callers need the plain ring walk
    // as well.
    return ringLookup_ != nullptr ? ringLookup_->index() : nullptr;
}

void MeshCore::noteLongRingWalk() const
{
    if (ringLookup_ != nullptr)
        ringLookup_->build();
}
