// VertexClusterer: groups the vertices of a mesh whose positions lie within a
// distance tolerance of one another (connected components of "near"), using
// an octree over the model's bounding cube so that only vertices sharing a
// leaf are compared.
//
// Also home of IndexBlock / IndexBlockList, the pooled 14-entry blocks in
// which the join, weld and analysis passes collect vertex and value indices.
#pragma once

#include <cstdint>

#include "model/AttributeChannel.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

class ProgressRecord;

// 14 indices and a link; all blocks come from one static pool.
struct IndexBlock {
    QV_POOLED_OBJECT(IndexBlock)
    static constexpr std::int32_t kEntries = 14;
    std::uint32_t entries[kEntries];
    IndexBlock* link;
};

// Last-in-first-out list of indices in IndexBlocks. Empty: head null,
// headCount 14. Every block behind the head is full. Not copyable; the
// destructor returns the blocks to the pool.
struct IndexBlockList {
    IndexBlock* head = nullptr;
    std::int32_t headCount = IndexBlock::kEntries;

    IndexBlockList() = default;
    ~IndexBlockList() { clear(); }
    IndexBlockList(const IndexBlockList&) = delete;
    IndexBlockList& operator=(const IndexBlockList&) = delete;

    bool empty() const { return head == nullptr; }
    // False (index lost) when no block can be had.
    bool append(std::uint32_t index)
    {
        if (headCount == IndexBlock::kEntries) {
            IndexBlock* block = new IndexBlock;
            if (block == nullptr)
                return false;
            block->link = head;
            head = block;
            headCount = 0;
        }
        head->entries[headCount++] = index;
        return true;
    }
    // The newest index; the list must not be empty.
    std::uint32_t pop()
    {
        const std::uint32_t index = head->entries[--headCount];
        if (headCount == 0) {
            IndexBlock* block = head;
            head = block->link;
            headCount = IndexBlock::kEntries;
            delete block;
        }
        return index;
    }
    // Returns every block to the pool.
    void clear()
    {
        while (head != nullptr) {
            IndexBlock* block = head;
            head = block->link;
            delete block;
        }
        headCount = IndexBlock::kEntries;
    }
    // Takes over other's blocks; other ends empty. This list must be empty.
    void takeFrom(IndexBlockList& other)
    {
        head = other.head;
        headCount = other.headCount;
        other.head = nullptr;
        other.headCount = IndexBlock::kEntries;
    }
    // Visits the indices newest first; stops when fn returns false.
    template <typename Fn>
    void forEachNewestFirst(Fn&& fn) const
    {
        std::int32_t n = headCount;
        for (const IndexBlock* b = head; b != nullptr; b = b->link, n = IndexBlock::kEntries) {
            for (std::int32_t i = n - 1; i >= 0; --i) {
                if (!fn(b->entries[i]))
                    return;
            }
        }
    }
};

// An octree leaf: a list of vertex indices in a pooled header.
struct ClusterLeaf {
    QV_POOLED_OBJECT(ClusterLeaf)
    IndexBlockList list;
};

// Eight child references: 0 empty, a ClusterNode address, or a ClusterLeaf
// address with bit 0 set. Child i takes the upper half on x when bit 0 of i
// is set, on y for bit 1, on z for bit 2.
struct ClusterNode {
    QV_POOLED_OBJECT(ClusterNode)
    std::uintptr_t child[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

template <typename Real>
class VertexClassClusters;

// Real: float for single-precision meshes, double for double-precision ones.
// Set progress, positions, vertexCount and optionally groupIds / usedFlags
// (each exactly vertexCount entries, else null), then call clusterPositions
// once.
template <typename Real>
class VertexClusterer {
public:
    using Position = Triple<Real>;

    // Leaves with more vertices are split further (until the cube is too
    // small for the tolerance).
    static constexpr std::uint32_t kLeafSize = 28;
    // Depth bound: far below what the halving of a finite cube needs to reach
    // the tolerance in practice, yet it keeps the recursion shallow whatever
    // the input (extreme coordinate ranges with a tiny tolerance).
    static constexpr std::uint32_t kMaxDepth = 40;
    // A leaf bigger than this (a dense cluster) is compared by a sort and
    // sweep instead of all pairs.
    static constexpr std::uint32_t kDenseLeaf = 64;

    VertexClusterer() = default;
    ~VertexClusterer();
    VertexClusterer(const VertexClusterer&) = delete;
    VertexClusterer& operator=(const VertexClusterer&) = delete;

    // Fills ring (resized to vertexCount): -1 for a vertex near no other,
    // else the next vertex of its cluster, each cluster one cycle. A
    // tolerance below the floor (1e-8 single, 5e-12 double) or NaN uses the
    // floor. Vertices with a NaN or infinite coordinate are never clustered.
    void clusterPositions(PooledArray<std::uint32_t>& ring, Real tolerance);

    // Releases a subtree (a node's children and, with bit 0 of flags, the
    // node itself). Returns node.
    static ClusterNode* freeTree(ClusterNode* node, std::uint32_t flags);
    // Releases any child reference (leaf or node).
    static void freeReference(std::uintptr_t ref);

    ProgressRecord* progress = nullptr;
    std::uintptr_t root = 0;
    Real cubeMin[3] = {0, 0, 0};
    Real cubeMax[3] = {0, 0, 0};
    Real halfSize = 0;
    std::uint8_t cubeKnown = 0;
    const Position* positions = nullptr;
    std::uint32_t vertexCount = 0;
    std::uint32_t leafCount = 0;
    std::uint32_t leavesDone = 0;
    Real tolerance = 0;
    Real toleranceSq = 0;
    PooledArray<std::uint32_t>* ring = nullptr;
    const std::int32_t* groupIds = nullptr;
    const std::uint8_t* usedFlags = nullptr;
    PooledArray<std::uint32_t> representative;
    PooledArray<std::uint32_t> clusterSize;
    // At the tolerance floor (an exact weld) equal positions are first
    // gathered into classes and the octree is built over the classes
    // (VertexClassClusters.cpp): the rings are the same as the vertex
    // octree's, only found faster. Cleared, the vertex octree runs whatever
    // the tolerance (tests compare the two).
    std::uint8_t classPath = 1;

private:
    friend class VertexClassClusters<Real>;

    void computeCube();
    bool clusterByClasses();
    void buildTree();
    std::uintptr_t subdivide(IndexBlockList& list, std::uint32_t count, const Real center[3], Real half,
                             std::uint32_t depth);
    std::uintptr_t makeLeaf(IndexBlockList& list);
    bool isTightCluster(const IndexBlockList& list) const;
    void visitNode(ClusterNode* node);
    void clusterLeaf(ClusterLeaf* leaf);
    void clusterDenseLeaf(PooledArray<std::uint32_t>& members);
    bool near(std::uint32_t a, std::uint32_t b) const;
    void unite(std::uint32_t a, std::uint32_t b);
};

extern template class VertexClusterer<float>;
extern template class VertexClusterer<double>;
