#include "formats/stl/VertexOctree.h"

#include <bit>

namespace {

OctreeNode* newNode() { return new OctreeNode; }  // zeroed; null when out of memory
OctreeLeaf* newLeaf() { return new OctreeLeaf; }  // no chunk; null when out of memory
void freeLeaf(OctreeLeaf* leaf) { delete leaf; }  // chunks newest first, then the record

bool isLeaf(std::uintptr_t word) { return OctreeNode::isLeaf(word); }
OctreeLeaf* leafOf(std::uintptr_t word) { return OctreeNode::leafOf(word); }
std::uintptr_t leafWord(OctreeLeaf* leaf) { return OctreeNode::leafRef(leaf); }

void keysOf(const float p[3], std::uint32_t key[3])
{
    for (int a = 0; a < 3; ++a)
        key[a] = orderedKey(p[a]);
}

}  // namespace

void VertexOctree::setRootBox(const float boxMin[3], const float boxMax[3])
{
    for (int a = 0; a < 3; ++a) {
        const std::uint32_t differ = orderedKey(boxMin[a]) ^ orderedKey(boxMax[a]);
        splitBits[a] = differ == 0 ? 0u : std::uint32_t(32 - std::countl_zero(differ));
    }
}

std::uint32_t VertexOctree::levels() const
{
    std::uint32_t n = splitBits[0];
    if (splitBits[1] > n)
        n = splitBits[1];
    if (splitBits[2] > n)
        n = splitBits[2];
    return n;
}

// The octant of a position at a level (0 for the root node): per axis the
// key bit that level splits on, or 0 once the axis has no bit left.
unsigned VertexOctree::octantOf(const std::uint32_t key[3], std::uint32_t level) const
{
    unsigned octant = 0;
    for (unsigned a = 0; a < 3; ++a) {
        if (level < splitBits[a])
            octant |= ((key[a] >> (splitBits[a] - 1 - level)) & 1u) << a;
    }
    return octant;
}

// Scans the leaf's indices newest first for a stored position equal to p.
std::uint32_t VertexOctree::find(const OctreeLeaf* leaf, const float p[3]) const
{
    const Float3* stored = positions.items;
    std::uint32_t slots = std::uint32_t(leaf->list.headCount);
    for (const IndexBlock* chunk = leaf->list.head; chunk != nullptr; chunk = chunk->link) {
        for (std::uint32_t s = slots; s-- > 0;) {
            const std::uint32_t index = chunk->entries[s];
            const Float3& q = stored[index];
            if (q.v[0] == p[0] && q.v[1] == p[1] && q.v[2] == p[2])
                return index;
        }
        slots = std::uint32_t(IndexBlock::kEntries);
    }
    return kNoOctreeIndex;
}

// Appends p as a new position and its index to the leaf (to no leaf when
// leaf is null).
std::uint32_t VertexOctree::appendPosition(OctreeLeaf* leaf, const float p[3])
{
    const std::uint32_t index = positions.count;
    if (index == kNoOctreeIndex)
        return kNoOctreeIndex;
    if (!positions.pushBack(Float3{{p[0], p[1], p[2]}}))
        return kNoOctreeIndex;
    if (leaf != nullptr && !OctreeLeaf::append(leaf, index)) {
        positions.popBack();
        return kNoOctreeIndex;
    }
    return index;
}

// A new node at `level` holding the leaf's indices by their octants, newest
// first; null when memory ran out (nothing changed then).
OctreeNode* VertexOctree::split(const OctreeLeaf* leaf, std::uint32_t level)
{
    OctreeNode* node = newNode();
    if (node == nullptr)
        return nullptr;
    std::uint32_t slots = std::uint32_t(leaf->list.headCount);
    for (const IndexBlock* chunk = leaf->list.head; chunk != nullptr; chunk = chunk->link) {
        for (std::uint32_t s = slots; s-- > 0;) {
            const std::uint32_t index = chunk->entries[s];
            std::uint32_t key[3];
            keysOf(positions.items[index].v, key);
            std::uintptr_t& word = node->child[octantOf(key, level)];
            if (word == 0) {
                OctreeLeaf* part = newLeaf();
                if (part == nullptr) {
                    freeNode(node, 1);
                    return nullptr;
                }
                word = leafWord(part);
            }
            if (!OctreeLeaf::append(leafOf(word), index)) {
                freeNode(node, 1);
                return nullptr;
            }
        }
        slots = std::uint32_t(IndexBlock::kEntries);
    }
    return node;
}

std::uint32_t VertexOctree::insert(const float p[3])
{
    if (p[0] != p[0] || p[1] != p[1] || p[2] != p[2])
        return appendPosition(nullptr, p);
    if (root == 0) {
        OctreeNode* node = newNode();
        if (node == nullptr)
            return kNoOctreeIndex;
        root = OctreeNode::nodeRef(node);
    }
    std::uint32_t key[3];
    keysOf(p, key);
    const std::uint32_t lastLevel = levels();
    OctreeNode* node = OctreeNode::nodeOf(root);
    for (std::uint32_t level = 0;; ++level) {
        std::uintptr_t& word = node->child[octantOf(key, level)];
        if (word == 0) {
            OctreeLeaf* leaf = newLeaf();
            if (leaf == nullptr)
                return kNoOctreeIndex;
            const std::uint32_t index = appendPosition(leaf, p);
            if (index == kNoOctreeIndex) {
                freeLeaf(leaf);
                return kNoOctreeIndex;
            }
            word = leafWord(leaf);
            return index;
        }
        if (!isLeaf(word)) {
            node = OctreeNode::nodeOf(word);
            continue;
        }
        OctreeLeaf* leaf = leafOf(word);
        const std::uint32_t found = find(leaf, p);
        if (found != kNoOctreeIndex)
            return found;
        // A full leaf is split while key bits are left; the new position
        // then goes on into the new node (and may split again one level
        // deeper). Below the last level, or when the split cannot be
        // allocated, the leaf grows instead: welding stays exact.
        OctreeNode* child = nullptr;
        if (level + 1 < lastLevel && leaf->list.holdsAtLeast(kLeafCapacity))
            child = split(leaf, level + 1);
        if (child == nullptr)
            return appendPosition(leaf, p);
        freeLeaf(leaf);
        word = OctreeNode::nodeRef(child);
        node = child;
    }
}

void VertexOctree::clear()
{
    if (root == 0)
        return;
    if (isLeaf(root))
        freeLeaf(leafOf(root));
    else
        freeNode(OctreeNode::nodeOf(root), 1);
    root = 0;
}

namespace {

struct BoxSentinels {
    float min[3];
    float max[3];
};

const BoxSentinels& boxSentinels()
{
    // The float nearest to 1e38, not the largest float: a box that received
    // no point stays visibly inverted without touching infinity.
    static const BoxSentinels sentinels = [] {
        const float big = std::bit_cast<float>(std::uint32_t(0x7E967699u));
        return BoxSentinels{{big, big, big}, {-big, -big, -big}};
    }();
    return sentinels;
}

}  // namespace

const float* boxMinSentinel() { return boxSentinels().min; }
const float* boxMaxSentinel() { return boxSentinels().max; }
