// Per-mesh lists of flagged edges sorted by edge class.
//
// The boundary pass writes one '#B' byte per corner (bits: 1 open edge,
// 2 normal seam, 4 texture seam, 8 material border, 16 smoothing-group
// border, 32 no common smoothing group). The viewer draws the flagged
// half-edges in six colours, one per class; a class-list build sorts them
// into buckets so that each class of each face set is one contiguous run.
//
// The record belongs to its Mesh (MeshBase::edgeClasses), which creates it
// on the first build and frees it with itself. The build itself lives with
// the boundary pass; the Mesh only reads the buckets (the edge-class getters
// of MeshAccess).
//
// Invariant after a build: buckets are consecutive, non-overlapping runs of
// `entries`. With face sets, face set 0's six buckets come first, then face
// set 1's, ..., and the whole-mesh counts are 0. Without face sets only the
// whole-mesh buckets exist, classes 0..5 in order from entry 0.
#pragma once

#include <cstdint>

#include "runtime/PooledArray.h"

// Classes of a masked flag byte m, decided by the first rule that holds:
// m & 1 -> open edge, m & 8 -> material, m & 4 -> texture, m & 32 -> no
// common smoothing group, m & 16 -> smoothing-group border, m & 2 -> normal.
enum EdgeClass : std::uint8_t {
    EdgeClassSurfaceBoundary = 0,
    EdgeClassNormalBoundary = 1,
    EdgeClassTextureBoundary = 2,
    EdgeClassMaterialBoundary = 3,
    EdgeClassSmoothingBoundary = 4,
    EdgeClassNoCommonSmoothing = 5,
    EdgeClassNone = 6,  // m == 0: never listed
};

constexpr std::uint32_t kEdgeClassCount = 6;

// Class of a masked flag byte (0..63) by the rule order above.
constexpr std::uint8_t edgeClassOfFlags(std::uint8_t m)
{
    if (m & 1)
        return EdgeClassSurfaceBoundary;
    if (m & 8)
        return EdgeClassMaterialBoundary;
    if (m & 4)
        return EdgeClassTextureBoundary;
    if (m & 32)
        return EdgeClassNoCommonSmoothing;
    if (m & 16)
        return EdgeClassSmoothingBoundary;
    if (m & 2)
        return EdgeClassNormalBoundary;
    return EdgeClassNone;
}

// Six counts then six start offsets of one face set's buckets.
struct EdgeClassFaceSetBuckets {
    std::uint32_t counts[kEdgeClassCount];
    std::uint32_t offsets[kEdgeClassCount];
};

struct EdgeClassLists {
    // One entry per flagged half-edge: start vertex in the low 32 bits, end
    // vertex (the next corner's vertex) in the high 32 bits.
    PooledArray<std::uint64_t> entries;
    // Whole-mesh buckets; offsets are 0xFFFFFFFF until a build writes them.
    std::uint32_t counts[kEdgeClassCount] = {0, 0, 0, 0, 0, 0};
    std::uint32_t offsets[kEdgeClassCount] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    // One record per face set, in face-set order.
    PooledArray<EdgeClassFaceSetBuckets> faceSetBuckets;
    // classOf[m] = edgeClassOfFlags(m) for every masked byte 0..63.
    PooledArray<std::uint8_t, std::uint8_t> classOf;

    static std::uint64_t makeEntry(std::uint32_t start, std::uint32_t end)
    {
        return std::uint64_t(start) | (std::uint64_t(end) << 32);
    }
    static std::uint32_t entryStart(std::uint64_t e) { return std::uint32_t(e); }
    static std::uint32_t entryEnd(std::uint64_t e) { return std::uint32_t(e >> 32); }
};

// A new record from its pool: no entries, counts 0, offsets all ones, no
// face-set records, classOf filled. Null when memory is exhausted.
EdgeClassLists* createEdgeClassLists();
// Frees the three arrays and returns the record to its pool; null is ignored.
void destroyEdgeClassLists(EdgeClassLists* lists);
