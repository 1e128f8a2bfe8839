// VertexTree: the building blocks of the octrees that sort vertex positions.
//
// Two trees are built from them: the STL reader's welding octree
// (formats/stl/VertexOctree) and the repair passes' vertex clustering
// (repair/VertexClusterer). Both hold vertex indices in pooled 14-entry
// IndexBlocks, a leaf is an IndexBlockList in a pooled header, and a node is
// eight tagged child words. Sharing the types means sharing the pools: every
// index block of the program comes from the one IndexBlock pool, and the
// single-precision leaves and nodes of both trees from one pool each. The
// join, weld and analysis passes of repair/ collect their vertex and value
// indices in IndexBlockLists too.
//
// Child words. 0 is an empty child, a leaf's address has its lowest bit set
// (nodes and leaves are at least pointer-aligned, so the bit is free), any
// other value is a child node's address. Child i takes the upper half on x
// when bit 0 of i is set, on y for bit 1, on z for bit 2.
//
// Precision. Leaves and nodes are templated on the coordinate type of the
// tree that holds them (float or double) only so that each precision has a
// pool of its own; their layout does not depend on it.
//
//     ClusterNode<float>* node = new ClusterNode<float>;   // null: no memory
//     ClusterLeaf<float>* leaf = new ClusterLeaf<float>;
//     ClusterLeaf<float>::append(leaf, 7);
//     node->child[3] = ClusterNode<float>::leafRef(leaf);
//     ClusterNode<float>::freeTree(node, 1);                // all of it
#pragma once

#include <cstdint>

#include "runtime/StaticPools.h"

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
    // False (index lost, list unchanged) when no block can be had.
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
    // Returns every block to the pool, newest first.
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
    // Whether the list holds n or more indices. Reads only the blocks needed
    // to tell: the full ones behind the head count 14 each.
    bool holdsAtLeast(std::uint32_t n) const
    {
        if (head == nullptr)
            return n == 0;
        std::uint32_t seen = std::uint32_t(headCount);
        for (const IndexBlock* b = head->link; seen < n && b != nullptr; b = b->link)
            seen += std::uint32_t(IndexBlock::kEntries);
        return seen >= n;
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

// An octree leaf: a list of vertex indices in a pooled header. A new leaf
// has no block (head null, headCount 14). Deleting it returns its blocks,
// newest first, then the header.
template <typename Real>
struct ClusterLeaf {
    QV_POOLED_OBJECT(ClusterLeaf)
    IndexBlockList list;

    // Adds one index; false when no block could be had (leaf unchanged).
    static bool append(ClusterLeaf* leaf, std::uint32_t index) { return leaf->list.append(index); }
};

// Eight child words (see the top of this file), all empty when made.
template <typename Real>
struct ClusterNode {
    QV_POOLED_OBJECT(ClusterNode)
    std::uintptr_t child[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    using Leaf = ClusterLeaf<Real>;
    static constexpr std::uintptr_t kLeafBit = 1;

    static bool isLeaf(std::uintptr_t ref) { return (ref & kLeafBit) != 0; }
    static Leaf* leafOf(std::uintptr_t ref) { return reinterpret_cast<Leaf*>(ref & ~kLeafBit); }
    static ClusterNode* nodeOf(std::uintptr_t ref) { return reinterpret_cast<ClusterNode*>(ref); }
    static std::uintptr_t leafRef(Leaf* leaf) { return reinterpret_cast<std::uintptr_t>(leaf) | kLeafBit; }
    static std::uintptr_t nodeRef(ClusterNode* node) { return reinterpret_cast<std::uintptr_t>(node); }

    // Releases whatever a child word refers to: a leaf's blocks and header,
    // or a whole subtree. An empty word is left alone.
    static void freeReference(std::uintptr_t ref)
    {
        if (ref == 0)
            return;
        if (isLeaf(ref))
            delete leafOf(ref);
        else
            freeTree(nodeOf(ref), 1);
    }
    // Releases every child of node in child order (each word is emptied)
    // and, when bit 0 of flags is set, node itself. Null is ignored.
    // Returns node. Never fails.
    static ClusterNode* freeTree(ClusterNode* node, std::uint32_t flags)
    {
        if (node == nullptr)
            return node;
        for (std::uintptr_t& ref : node->child) {
            freeReference(ref);
            ref = 0;
        }
        if ((flags & 1u) != 0)
            delete node;
        return node;
    }
};

static_assert(sizeof(IndexBlock) == 64);
static_assert(sizeof(ClusterLeaf<float>) == 16);
static_assert(sizeof(ClusterNode<float>) == 64);
