// VertexClusterer: groups the vertices of a mesh whose positions lie within a
// distance tolerance of one another (connected components of "near"), using
// an octree over the model's bounding cube so that only vertices sharing a
// leaf are compared.
//
// The index blocks, leaves and nodes come from model/VertexTree.h: they are
// those of the STL reader's welding octree, pools included.
#pragma once

#include <cstdint>

#include "model/AttributeChannel.h"
#include "model/VertexTree.h"
#include "runtime/AbortPoll.h"
#include "runtime/PooledArray.h"

class ProgressRecord;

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
    using Leaf = ClusterLeaf<Real>;
    using Node = ClusterNode<Real>;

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
    // The steps read progress's abort request by the work done; when one
    // finds it, the run stops, ring is left empty and aborted() is true.
    void clusterPositions(PooledArray<std::uint32_t>& ring, Real tolerance);
    bool aborted() const { return poll_.stopped(); }

    // Releases a subtree (a node's children and, with bit 0 of flags, the
    // node itself). Returns node. For float this is the STL reader's
    // VertexOctree::freeNode: both are ClusterNode<Real>::freeTree.
    static Node* freeTree(Node* node, std::uint32_t flags) { return Node::freeTree(node, flags); }
    // Releases any child reference (leaf or node).
    static void freeReference(std::uintptr_t ref) { Node::freeReference(ref); }

    // Writes the center of child i of a cell centred at center (child
    // numbering as in model/VertexTree.h; quarter is the child's half size).
    // False when the child must be a leaf: on some axis its center rounds
    // back onto the cell's (the coordinate step there is coarser than the
    // child's half size, as far from the origin). Its split would then cut
    // along the cell's own plane again and copy the vertices on it into
    // both halves, level after level, without separating anything. The
    // vertex tree and the class tree both ask here, so that they keep one
    // shape.
    static bool placeChild(const Real center[3], Real quarter, std::uint32_t i, Real childCenter[3]);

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

    AbortPoll poll_{nullptr};

    void computeCube();
    void cubeCenter(Real center[3]) const;
    bool clusterByClasses();
    void buildTree();
    std::uintptr_t subdivide(IndexBlockList& list, std::uint32_t count, const Real center[3], Real half,
                             std::uint32_t depth);
    std::uintptr_t makeLeaf(IndexBlockList& list);
    bool isTightCluster(const IndexBlockList& list) const;
    void visitNode(Node* node);
    void clusterLeaf(Leaf* leaf);
    void clusterDenseLeaf(PooledArray<std::uint32_t>& members);
    bool clusterByCells(PooledArray<std::uint32_t>& members);
    void splitWideLeaf(PooledArray<std::uint32_t>& members);
    bool near(std::uint32_t a, std::uint32_t b) const;
    bool sameCluster(std::uint32_t a, std::uint32_t b) const;
    void unite(std::uint32_t a, std::uint32_t b);
};

extern template class VertexClusterer<float>;
extern template class VertexClusterer<double>;
