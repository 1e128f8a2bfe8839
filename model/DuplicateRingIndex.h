// DuplicateRingIndex: the '#Dup' rings of a prepared core as classes, and the
// copies that start an open edge, by the classes the edge joins.
//
// Whether two vertices are copies, or which copy of b starts an open edge
// back to a copy of a, is answered by walking a ring member by member: a few
// steps on a model's seams, where a ring holds the two or three copies of a
// seam vertex. A position where thousands of faces meet without sharing
// edges (a soup of triangles over a few points) puts thousands of copies in
// one ring, and walking it for each of them costs time growing with the
// square of the ring. Passes that ask those questions of every vertex, over a
// core that does not change while they run, build this index once (linear
// in the vertices) and get each answer in constant or logarithmic time, the
// same answer in the same order as the walk.
//
// The index is a snapshot: it holds while the rings, the first corners, the
// open edges and the corner vertices stay as they were when it was built.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"
#include "runtime/KeyTable.h"
#include "runtime/PooledArray.h"

class DuplicateRingIndex {
public:
    // Builds the index of core's rings. False when the core has no '#Dup'
    // channel, a ring is damaged, or memory runs out (the index is then
    // unusable). buildClasses builds the classes alone: all that classOf and
    // isCopyOf need, and all that holds while faces collapse, since a
    // collapse changes no ring.
    bool build(const MeshCore& core);
    bool buildClasses(const MeshCore& core);

    // The smallest member of v's ring; v itself when v is in no ring.
    std::uint32_t classOf(std::uint32_t v) const { return class_.items[v]; }

    // Whether x is y or one of y's copies.
    bool isCopyOf(std::uint32_t x, std::uint32_t y) const { return class_.items[x] == class_.items[y]; }

    // The first corners s of the copies x of q (q itself excepted), in ring
    // order from q's successor, that are open and lead to a copy of p:
    // fn(s) for each until fn returns false. q must be in a ring.
    template <typename Fn>
    void forEachOpenCopyTowards(std::uint32_t q, std::uint32_t p, Fn&& fn) const
    {
        const std::uint32_t* slot = buckets_.find(keyOf(class_.items[q], class_.items[p]));
        if (slot == nullptr)
            return;
        const std::uint32_t begin = bucketStart_.items[*slot], end = bucketStart_.items[*slot + 1];
        // Members are filed in ring order from the class member: the ones
        // after q come first, then the ones before it.
        const std::uint32_t at = position_.items[q];
        std::uint32_t lo = begin, hi = end;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (position_.items[members_.items[mid]] <= at)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::uint32_t i = lo; i < end; ++i) {
            if (!fn(CornerId(starts_.items[i])))
                return;
        }
        for (std::uint32_t i = begin; i < lo; ++i) {
            if (members_.items[i] != q && !fn(CornerId(starts_.items[i])))
                return;
        }
    }

private:
    static std::uint64_t keyOf(std::uint32_t a, std::uint32_t b) { return (std::uint64_t(a) << 32) | b; }

    PooledArray<std::uint32_t> class_;        // vertex -> smallest member of its ring
    PooledArray<std::uint32_t> position_;     // vertex -> steps from its class member along the ring
    KeyTable buckets_;                        // (class of x, class of the end of x's open edge) -> bucket
    PooledArray<std::uint32_t> bucketStart_;  // bucket -> first entry; one more entry ends the last
    PooledArray<std::uint32_t> members_;      // entries: ring members with an open first corner, by bucket
    PooledArray<std::uint32_t> starts_;       // entries: those first corners
};

// Lets the ring questions asked of a core (findSeamCorners here, isCopyOf and
// findDuplicateTwinCorner in the engine) answer from a DuplicateRingIndex
// while the scope is open: the index is built the first time a ring walk
// turns out long (MeshCore::noteLongRingWalk), so a model whose rings are a
// seam's few copies never builds it. The pass that opens the scope promises
// that the core does not change while it is open. Scopes on one core do not
// nest.
class RingLookupScope {
public:
    explicit RingLookupScope(const MeshCore& core);
    ~RingLookupScope();
    RingLookupScope(const RingLookupScope&) = delete;
    RingLookupScope& operator=(const RingLookupScope&) = delete;

    // The index once built, else null.
    const DuplicateRingIndex* index() const { return state_ == kBuilt ? &index_ : nullptr; }
    // Builds the index unless it was built or failed before.
    void build() const;

private:
    static constexpr std::uint8_t kNotBuilt = 0, kBuilt = 1, kFailed = 2;
    const MeshCore& core_;
    mutable DuplicateRingIndex index_;
    mutable std::uint8_t state_ = kNotBuilt;
};
