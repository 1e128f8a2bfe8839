#include "formats/stl/VertexOctree.h"

#include <bit>
#include <cstring>

namespace {

OctreeNode* newNode() { return new OctreeNode; }  // zeroed; null when out of memory
OctreeLeaf* newLeaf() { return new OctreeLeaf; }  // no chunk; null when out of memory
void freeLeaf(OctreeLeaf* leaf) { delete leaf; }  // chunks newest first, then the record

bool isLeaf(std::uintptr_t word) { return OctreeNode::isLeaf(word); }
OctreeLeaf* leafOf(std::uintptr_t word) { return OctreeNode::leafOf(word); }
std::uintptr_t leafWord(OctreeLeaf* leaf) { return OctreeNode::leafRef(leaf); }

// Strictly greater: a coordinate equal to the centre's goes to the lower
// half (and so does NaN).
unsigned octantOf(const float* p, const float* c)
{
    return (p[0] > c[0] ? 1u : 0u) | (p[1] > c[1] ? 2u : 0u) | (p[2] > c[2] ? 4u : 0u);
}

// Centre of octant i of a cube with centre c, whose children have half size
// childHalf.
void childCentre(const float* c, unsigned i, float childHalf, float* out)
{
    out[0] = (i & 1u) ? c[0] + childHalf : c[0] - childHalf;
    out[1] = (i & 2u) ? c[1] + childHalf : c[1] - childHalf;
    out[2] = (i & 4u) ? c[2] + childHalf : c[2] - childHalf;
}

}  // namespace

void VertexOctree::setRootCube(const float boxMin[3], const float boxMax[3])
{
    double side = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double extent = double(boxMax[a]) - double(boxMin[a]);
        if (extent > side) side = extent;
    }
    for (int a = 0; a < 3; ++a) centre[a] = float(double(boxMin[a]) + side * 0.5);
    halfSize = float(side * 0.5);
}

std::uint32_t VertexOctree::insert(const float p[3])
{
    if (root == 0) {
        OctreeNode* node = newNode();
        if (node == nullptr) return kNoOctreeIndex;
        root = OctreeNode::nodeRef(node);
    }
    return insertBelow(OctreeNode::nodeOf(root), p, centre, halfSize, 0);
}

std::uint32_t VertexOctree::insert(OctreeNode* node, const float p[3], const float c[3], float h)
{
    return insertBelow(node, p, c, h, 0);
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
            if (q.v[0] == p[0] && q.v[1] == p[1] && q.v[2] == p[2]) return index;
        }
        slots = std::uint32_t(IndexBlock::kEntries);
    }
    return kNoOctreeIndex;
}

// Appends p as a new position and its index to the leaf.
std::uint32_t VertexOctree::appendPosition(OctreeLeaf* leaf, const float p[3])
{
    const std::uint32_t index = positions.count;
    if (index == kNoOctreeIndex) return kNoOctreeIndex;
    if (!positions.pushBack(Float3{{p[0], p[1], p[2]}})) return kNoOctreeIndex;
    if (!OctreeLeaf::append(leaf, index)) {
        positions.popBack();
        return kNoOctreeIndex;
    }
    return index;
}

// A new node holding the leaf's indices by their octants of the cube with
// centre c, newest first; null when memory ran out (nothing changed then).
OctreeNode* VertexOctree::split(const OctreeLeaf* leaf, const float c[3])
{
    OctreeNode* node = newNode();
    if (node == nullptr) return nullptr;
    std::uint32_t slots = std::uint32_t(leaf->list.headCount);
    for (const IndexBlock* chunk = leaf->list.head; chunk != nullptr; chunk = chunk->link) {
        for (std::uint32_t s = slots; s-- > 0;) {
            const std::uint32_t index = chunk->entries[s];
            std::uintptr_t& word = node->child[octantOf(positions.items[index].v, c)];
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

std::uint32_t VertexOctree::insertBelow(OctreeNode* node, const float p[3], const float c[3], float h,
                                        std::uint32_t depth)
{
    float centreHere[3] = {c[0], c[1], c[2]};
    for (;;) {
        const unsigned i = octantOf(p, centreHere);
        std::uintptr_t& word = node->child[i];
        if (word == 0) {
            OctreeLeaf* leaf = newLeaf();
            if (leaf == nullptr) return kNoOctreeIndex;
            const std::uint32_t index = appendPosition(leaf, p);
            if (index == kNoOctreeIndex) {
                freeLeaf(leaf);
                return kNoOctreeIndex;
            }
            word = leafWord(leaf);
            return index;
        }
        h *= 0.5f;
        float next[3];
        childCentre(centreHere, i, h, next);
        if (!isLeaf(word)) {
            node = OctreeNode::nodeOf(word);
            std::memcpy(centreHere, next, sizeof next);
            ++depth;
            continue;
        }
        OctreeLeaf* leaf = leafOf(word);
        const std::uint32_t found = find(leaf, p);
        if (found != kNoOctreeIndex) return found;
        // A full leaf above the depth bound is split; the new position then
        // goes on into the new node (and may split again one level deeper).
        // Below the bound, or when the split cannot be allocated, the leaf
        // grows instead: welding stays exact, only the scans get longer.
        OctreeNode* child = nullptr;
        if (depth < kMaxDepth && leaf->list.holdsAtLeast(kLeafCapacity)) child = split(leaf, next);
        if (child == nullptr) return appendPosition(leaf, p);
        freeLeaf(leaf);
        word = OctreeNode::nodeRef(child);
        node = child;
        std::memcpy(centreHere, next, sizeof next);
        ++depth;
    }
}

void VertexOctree::clear()
{
    if (root == 0) return;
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
