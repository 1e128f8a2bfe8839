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
//   tree.setRootCube(boxMin, boxMax);      // every position lies inside
//   std::uint32_t v = tree.insert(p);      // kNoOctreeIndex: out of memory
//   ... tree.positions holds the distinct positions in index order ...
//   tree.clear();
//
// Tree layout. A node is eight child words, one per octant (bit 0: x above
// the centre, bit 1: y, bit 2: z; strictly above, so a coordinate equal to
// the centre goes to the lower half). A word is 0 (empty), a leaf address
// with the low bit set, or a child node address. A leaf keeps its vertex
// indices in chunks of 14, newest chunk first; it is split into a node when
// a new position arrives while it holds kLeafCapacity indices.
//
// Termination. Splitting ends when distinct positions separate, but float
// centres stop shrinking below the spacing of floats, and NaN coordinates
// all fall into the lower octants. So no node is made deeper than kMaxDepth
// levels below the root: a leaf at that depth simply grows past
// kLeafCapacity. Which positions weld never depends on the tree's shape.
//
// Memory: nodes (64 bytes), leaves (16) and index chunks (64) come from the
// fixed-block pools of model/VertexTree.h; positions from a PooledArray.
// Nothing is locked: one tree belongs to one reader on one thread.
#pragma once

#include "model/AttributeChannel.h"
#include "model/VertexTree.h"
#include "runtime/PooledArray.h"

#include <cstdint>

inline constexpr std::uint32_t kNoOctreeIndex = 0xFFFFFFFFu;

// The tree's leaves and nodes are the single-precision ones of the vertex
// clustering, from the same pools; a leaf's chunks are IndexBlocks (14
// indices and the next older block), its list head the newest chunk and its
// head count the fill of that chunk (14 for a leaf without chunks).
using OctreeLeaf = ClusterLeaf<float>;
using OctreeNode = ClusterNode<float>;

class VertexOctree {
public:
    // A leaf with this many indices is split by the next new position.
    static constexpr std::uint32_t kLeafCapacity = 28;
    // Levels of nodes below the root; deeper leaves grow instead of splitting.
    static constexpr std::uint32_t kMaxDepth = 64;

    VertexOctree() = default;
    ~VertexOctree() { clear(); }
    VertexOctree(const VertexOctree&) = delete;
    VertexOctree& operator=(const VertexOctree&) = delete;

    // Root cube from a bounding box (minimum and maximum corners, finite):
    // side = the largest extent, centre = minimum + side / 2 per axis, half
    // size = side / 2. Computed in double so that a box spanning most of the
    // float range still gives a finite centre. Call before the first insert.
    void setRootCube(const float boxMin[3], const float boxMax[3]);

    // The index of position p (new or earlier); kNoOctreeIndex when memory
    // ran out (nothing is changed then).
    std::uint32_t insert(const float p[3]);
    // The same below node, whose cube has centre c and half size h (the
    // root form is insert(rootNode, p, centre, halfSize)).
    std::uint32_t insert(OctreeNode* node, const float p[3], const float c[3], float h);

    // Frees every leaf, chunk and node below node and, when bit 0 of flags
    // is set, node itself; returns node. This is the release of the vertex
    // clustering's single-precision nodes (VertexClusterer<float>::freeTree).
    static OctreeNode* freeNode(OctreeNode* node, std::uint32_t flags) { return OctreeNode::freeTree(node, flags); }
    // Frees the whole tree (positions are kept); the root word becomes 0.
    void clear();

    // Address of the root node (0 until the first insert).
    std::uintptr_t root = 0;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float halfSize = 0.0f;
    // The distinct positions in index order.
    PooledArray<Float3> positions;

private:
    std::uint32_t insertBelow(OctreeNode* node, const float p[3], const float c[3], float h, std::uint32_t depth);
    std::uint32_t find(const OctreeLeaf* leaf, const float p[3]) const;
    std::uint32_t appendPosition(OctreeLeaf* leaf, const float p[3]);
    OctreeNode* split(const OctreeLeaf* leaf, const float c[3]);
};

// Start values of a single-precision bounding box: three copies of the
// float nearest to 1e38 (bit pattern 0x7E967699) for the minimum and their
// negatives for the maximum. Made once, safe against concurrent first calls;
// the same addresses on every call.
const float* boxMinSentinel();
const float* boxMaxSentinel();
