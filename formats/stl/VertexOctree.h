// VertexOctree: exact welding of single-precision positions.
//
// STL files repeat every corner position in each facet that uses it. The
// reader gives every distinct position one vertex index: two positions weld
// exactly when their x, y and z compare equal as floats (so 0.0 and -0.0
// weld, and a NaN never welds with anything). The octree only makes the
// lookup fast; the index returned is always the one a linear search of the
// position list for an equal earlier position would return, or the next new
// index. Indices are handed out 0, 1, 2, ... in order of first insertion.
//
//   VertexOctree tree;
//   tree.setRootBox(boxMin, boxMax);       // every position lies inside
//   std::uint32_t v = tree.insert(p);      // kNoOctreeIndex: out of memory
//   ... tree.positions holds the distinct positions in index order ...
//   tree.clear();
//
// Tree layout. A node is eight child words, one per octant; a word is 0
// (empty), a leaf address with the low bit set, or a child node address. A
// leaf keeps its vertex indices in chunks of 14, newest chunk first; it is
// split into a node when a new position arrives while it holds kLeafCapacity
// indices.
//
// Octants are taken from the coordinates' ordered keys (orderedKey: the
// float's bits arranged so that unsigned order is numeric order, -0 on the
// key of +0), one key bit per axis and level, most significant first: bit 0
// of the octant is x's key bit, bit 1 y's, bit 2 z's. The bits that every
// key of the root box shares on an axis are skipped, so the root splits each
// axis at the first bit where the box's keys differ. A cell therefore halves
// the keys, not the values, of its parent: a model in a small box splits as
// a grid would, while coordinates spread over many orders of magnitude (a
// damaged file, random bytes) separate by exponent first and never need more
// than 32 levels. Below the last level every key of a cell is equal, so a
// leaf there holds one position; positions outside the root box (which the
// reader never inserts) may share such a leaf and only make it longer. A
// position with a NaN coordinate welds with nothing: it gets its index and
// stays out of the tree.
//
// Memory: nodes (64 bytes), leaves (16) and index chunks (64) come from the
// fixed-block pools of model/VertexTree.h; positions from a PooledArray.
// Nothing is locked: one tree belongs to one reader on one thread.
#pragma once

#include "model/AttributeChannel.h"
#include "model/VertexTree.h"
#include "runtime/PooledArray.h"

#include <bit>
#include <cstdint>

inline constexpr std::uint32_t kNoOctreeIndex = 0xFFFFFFFFu;

// The tree's leaves and nodes are the single-precision ones of the vertex
// clustering, from the same pools; a leaf's chunks are IndexBlocks (14
// indices and the next older block), its list head the newest chunk and its
// head count the fill of that chunk (14 for a leaf without chunks).
using OctreeLeaf = ClusterLeaf<float>;
using OctreeNode = ClusterNode<float>;

// The key of a coordinate: keys compare as unsigned integers in the order of
// the values, and -0 has the key of +0.
inline std::uint32_t orderedKey(float x)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    if (bits == 0x80000000u)
        bits = 0;
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

class VertexOctree {
public:
    // A leaf with this many indices is split by the next new position.
    static constexpr std::uint32_t kLeafCapacity = 28;

    VertexOctree() = default;
    ~VertexOctree() { clear(); }
    VertexOctree(const VertexOctree&) = delete;
    VertexOctree& operator=(const VertexOctree&) = delete;

    // The root box from a bounding box (minimum and maximum corners): per
    // axis, the key bits below the highest one in which the keys of the two
    // corners differ are the ones the tree splits on. Call before the first
    // insert.
    void setRootBox(const float boxMin[3], const float boxMax[3]);

    // The index of position p (new or earlier); kNoOctreeIndex when memory
    // ran out (nothing is changed then).
    std::uint32_t insert(const float p[3]);

    // Frees every leaf, chunk and node below node and, when bit 0 of flags
    // is set, node itself; returns node. This is the release of the vertex
    // clustering's single-precision nodes (VertexClusterer<float>::freeTree).
    static OctreeNode* freeNode(OctreeNode* node, std::uint32_t flags) { return OctreeNode::freeTree(node, flags); }
    // Frees the whole tree (positions are kept); the root word becomes 0.
    void clear();

    // Address of the root node (0 until the first insert).
    std::uintptr_t root = 0;
    // Key bits split on per axis (0 to 32), below the bits the root box's
    // keys share; the tree has at most the largest of them as levels.
    std::uint32_t splitBits[3] = {0, 0, 0};
    // The distinct positions in index order.
    PooledArray<Float3> positions;

private:
    unsigned octantOf(const std::uint32_t key[3], std::uint32_t level) const;
    std::uint32_t levels() const;
    std::uint32_t find(const OctreeLeaf* leaf, const float p[3]) const;
    std::uint32_t appendPosition(OctreeLeaf* leaf, const float p[3]);
    OctreeNode* split(const OctreeLeaf* leaf, std::uint32_t level);
};

// Start values of a single-precision bounding box: three copies of the
// float nearest to 1e38 (bit pattern 0x7E967699) for the minimum and their
// negatives for the maximum. Made once, safe against concurrent first calls;
// the same addresses on every call.
const float* boxMinSentinel();
const float* boxMaxSentinel();
