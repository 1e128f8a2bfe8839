// Octree clustering of vertex positions.
//
// The octree covers the bounding cube of the finite positions. A vertex whose
// coordinate lies within the tolerance of a node's center on some axis goes
// to both sides of that axis, so every near pair shares at least one leaf.
// Clusters are kept as rings (circular successor lists) with a
// representative and a size per cluster: union by size relabels only the
// smaller cluster, so each vertex is relabelled at most log2(size) times.
#include "repair/VertexClusterer.h"

#include <algorithm>
#include <cmath>

#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

template <typename Real> constexpr Real toleranceFloor();
template <> constexpr float toleranceFloor<float>() { return 1e-8f; }
template <> constexpr double toleranceFloor<double>() { return 5e-12; }

template <typename Real> constexpr Real boxStart();
template <> constexpr float boxStart<float>() { return 1e38f; }
template <> constexpr double boxStart<double>() { return 1e308; }

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

template <typename Real>
bool isFinitePosition(const Triple<Real>& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

template <typename Real>
VertexClusterer<Real>::~VertexClusterer()
{
    freeReference(root);
    root = 0;
}

template <typename Real>
void VertexClusterer<Real>::clusterPositions(PooledArray<std::uint32_t>& out, Real tol)
{
    ring = &out;
    tolerance = (tol >= toleranceFloor<Real>()) ? tol : toleranceFloor<Real>();  // NaN fails the test
    toleranceSq = tolerance * tolerance;
    if (!cubeKnown)
        computeCube();
    if (classPath != 0 && tolerance == toleranceFloor<Real>() && clusterByClasses()) {
        ring = nullptr;
        representative.clear();
        clusterSize.clear();
        return;
    }
    buildTree();

    out.clear();
    (void)out.resizeFill(vertexCount, kNone);
    representative.clear();
    (void)representative.resizeFill(vertexCount, kNone);
    clusterSize.clear();
    (void)clusterSize.resizeFill(vertexCount, 0u);
    // Without the three arrays no union can be recorded: leave every vertex
    // unclustered.
    const bool arraysReady =
        out.count == vertexCount && representative.count == vertexCount && clusterSize.count == vertexCount;

    if (root != 0 && arraysReady) {
        if (progress != nullptr) {
            progress->beginTask(makeTag("POBD"), "Analyzing vertex clusters");
            progress->setTaskFormat("%s: %u of %u done");
            progress->setMaximum(leafCount);
        }
        leavesDone = 0;
        if (Node::isLeaf(root))
            clusterLeaf(Node::leafOf(root));
        else
            visitNode(Node::nodeOf(root));
        root = 0;
    }
    freeReference(root);
    root = 0;
    ring = nullptr;
    representative.clear();
    clusterSize.clear();
}

// The bounding cube of the finite positions: it starts at the box's minimum
// corner and extends by the longest extent on every axis. Non-finite
// coordinates would make the cube (and every center below it) infinite or
// NaN, so they are left out here and their vertices out of the tree.
template <typename Real>
void VertexClusterer<Real>::computeCube()
{
    if (progress != nullptr)
        progress->beginTask(makeTag("POBB"), "Analyzing vertex positions");
    Real lo[3] = {boxStart<Real>(), boxStart<Real>(), boxStart<Real>()};
    Real hi[3] = {-boxStart<Real>(), -boxStart<Real>(), -boxStart<Real>()};
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        const Position& p = positions[i];
        if (!isFinitePosition(p))
            continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    Real edge = 0;
    for (int a = 0; a < 3; ++a)
        edge = std::max(edge, hi[a] - lo[a]);
    if (!std::isfinite(edge))
        edge = 0;  // no finite vertex, or extents beyond the type's range
    for (int a = 0; a < 3; ++a) {
        cubeMin[a] = lo[a];
        cubeMax[a] = lo[a] + edge;
    }
    halfSize = edge * Real(0.5);
    cubeKnown = 1;
}

template <typename Real>
void VertexClusterer<Real>::buildTree()
{
    IndexBlockList list;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        if (usedFlags != nullptr && usedFlags[i] == 0)
            continue;
        if (!isFinitePosition(positions[i]))
            continue;
        if (list.append(i))
            ++count;
    }
    const Real center[3] = {(cubeMin[0] + cubeMax[0]) * Real(0.5), (cubeMin[1] + cubeMax[1]) * Real(0.5),
                            (cubeMin[2] + cubeMax[2]) * Real(0.5)};
    leafCount = 0;
    root = count == 0 ? 0 : subdivide(list, count, center, halfSize, 0);
}

template <typename Real>
std::uintptr_t VertexClusterer<Real>::makeLeaf(IndexBlockList& list)
{
    Leaf* leaf = new Leaf;
    if (leaf == nullptr) {
        list.clear();
        return 0;
    }
    leaf->list.takeFrom(list);
    ++leafCount;
    return Node::leafRef(leaf);
}

// Whether the vertices of a list span less than four tolerances on every
// axis: splitting them further would only copy them into more children.
template <typename Real>
bool VertexClusterer<Real>::isTightCluster(const IndexBlockList& list) const
{
    Real lo[3] = {boxStart<Real>(), boxStart<Real>(), boxStart<Real>()};
    Real hi[3] = {-boxStart<Real>(), -boxStart<Real>(), -boxStart<Real>()};
    list.forEachNewestFirst([&](std::uint32_t v) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], positions[v][a]);
            hi[a] = std::max(hi[a], positions[v][a]);
        }
        return true;
    });
    const Real limit = Real(4) * tolerance;
    return hi[0] - lo[0] < limit && hi[1] - lo[1] < limit && hi[2] - lo[2] < limit;
}

template <typename Real>
std::uintptr_t VertexClusterer<Real>::subdivide(IndexBlockList& list, std::uint32_t count, const Real center[3],
                                                Real half, std::uint32_t depth)
{
    if (count <= kLeafSize || !(half >= Real(2) * tolerance) || depth >= kMaxDepth)
        return makeLeaf(list);

    IndexBlockList children[8];
    std::uint32_t counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    while (!list.empty()) {
        const std::uint32_t v = list.pop();
        const Position& p = positions[v];
        // Per axis: bit clear side when c <= center + tol, set side when
        // c >= center - tol; a vertex near the center plane takes both.
        std::uint32_t sides[3];
        for (int a = 0; a < 3; ++a) {
            sides[a] = (p[a] <= center[a] + tolerance ? 1u : 0u) | (p[a] >= center[a] - tolerance ? 2u : 0u);
        }
        // Visit only the children the side masks allow (usually one), in
        // increasing child order.
        for (std::uint32_t z = 0; z < 2; ++z) {
            if (!(sides[2] & (1u << z)))
                continue;
            for (std::uint32_t y = 0; y < 2; ++y) {
                if (!(sides[1] & (1u << y)))
                    continue;
                for (std::uint32_t x = 0; x < 2; ++x) {
                    if (!(sides[0] & (1u << x)))
                        continue;
                    const std::uint32_t i = x | (y << 1) | (z << 2);
                    if (children[i].append(v))
                        ++counts[i];
                }
            }
        }
    }

    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < 8; ++i) {
        if (counts[i] > counts[best])
            best = i;
    }
    if (counts[best] == count && isTightCluster(children[best]))
        return makeLeaf(children[best]);  // the other lists free their blocks

    Node* node = new Node;
    if (node == nullptr)
        return 0;
    const Real quarter = half * Real(0.5);
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (counts[i] == 0)
            continue;
        const Real childCenter[3] = {center[0] + ((i & 1u) ? quarter : -quarter),
                                     center[1] + ((i & 2u) ? quarter : -quarter),
                                     center[2] + ((i & 4u) ? quarter : -quarter)};
        node->child[i] = subdivide(children[i], counts[i], childCenter, quarter, depth + 1);
    }
    return Node::nodeRef(node);
}

template <typename Real>
void VertexClusterer<Real>::visitNode(Node* node)
{
    for (std::uintptr_t& ref : node->child) {
        if (ref == 0)
            continue;
        if (Node::isLeaf(ref))
            clusterLeaf(Node::leafOf(ref));
        else
            visitNode(Node::nodeOf(ref));
        ref = 0;
    }
    freeTree(node, 1);
}

template <typename Real>
bool VertexClusterer<Real>::near(std::uint32_t a, std::uint32_t b) const
{
    if (groupIds != nullptr && groupIds[a] != -1 && groupIds[b] == groupIds[a])
        return false;
    const Position& pa = positions[a];
    const Position& pb = positions[b];
    const Real dx = pb[0] - pa[0];
    const Real dy = pb[1] - pa[1];
    const Real dz = pb[2] - pa[2];
    if (std::fabs(dx) > tolerance || std::fabs(dy) > tolerance || std::fabs(dz) > tolerance)
        return false;
    return !(dx * dx + dy * dy + dz * dz > toleranceSq);
}

template <typename Real>
void VertexClusterer<Real>::clusterLeaf(Leaf* leaf)
{
    if (progress != nullptr)
        progress->setValue(++leavesDone);

    IndexBlockList& list = leaf->list;
    std::uint32_t size = 0;
    list.forEachNewestFirst([&](std::uint32_t) { return ++size <= kDenseLeaf; });
    if (size > kDenseLeaf) {
        size = 0;
        list.forEachNewestFirst([&](std::uint32_t) { ++size; return true; });
        PooledArray<std::uint32_t> members;
        bool complete = members.reserve(size, 0);
        while (!list.empty()) {
            const std::uint32_t v = list.pop();
            complete = complete && members.pushBack(v);
        }
        if (!complete)
            members.truncate(0);  // out of memory: this leaf stays unclustered
        clusterDenseLeaf(members);
        delete leaf;
        return;
    }
    while (!list.empty()) {
        const std::uint32_t a = list.pop();
        list.forEachNewestFirst([&](std::uint32_t b) {
            if (near(a, b))
                unite(a, b);
            return true;
        });
    }
    delete leaf;
}

// A leaf of many vertices packed within a few tolerances (typically one
// position shared by many soup corners): all pairs would be quadratic. Sort
// lexicographically, let each run of exactly equal positions without
// short-edge groups be represented by its first vertex, and sweep the
// remaining vertices along x comparing only those within the tolerance.
template <typename Real>
void VertexClusterer<Real>::clusterDenseLeaf(PooledArray<std::uint32_t>& members)
{
    const Position* pos = positions;
    std::sort(members.items, members.items + members.count, [pos](std::uint32_t a, std::uint32_t b) {
        const Position& p = pos[a];
        const Position& q = pos[b];
        if (p[0] != q[0])
            return p[0] < q[0];
        if (p[1] != q[1])
            return p[1] < q[1];
        if (p[2] != q[2])
            return p[2] < q[2];
        return a < b;
    });
    auto ungrouped = [this](std::uint32_t v) { return groupIds == nullptr || groupIds[v] == -1; };
    std::uint32_t kept = 0;
    std::uint32_t runHead = kNone;
    for (std::uint32_t i = 0; i < members.count; ++i) {
        const std::uint32_t v = members.items[i];
        if (runHead != kNone && ungrouped(v) && pos[v][0] == pos[runHead][0] &&
            pos[v][1] == pos[runHead][1] && pos[v][2] == pos[runHead][2]) {
            unite(runHead, v);  // same position, no group: every test of v equals runHead's
            continue;
        }
        runHead = ungrouped(v) ? v : kNone;
        members.items[kept++] = v;
    }
    for (std::uint32_t i = 0; i < kept; ++i) {
        const std::uint32_t a = members.items[i];
        for (std::uint32_t j = i + 1; j < kept; ++j) {
            const std::uint32_t b = members.items[j];
            if (pos[b][0] - pos[a][0] > tolerance)
                break;
            if (near(a, b))
                unite(a, b);
        }
    }
}

template <typename Real>
void VertexClusterer<Real>::unite(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t* next = ring->items;
    std::uint32_t* rep = representative.items;
    std::uint32_t* size = clusterSize.items;
    if (next[b] == kNone) {
        next[b] = b;
        rep[b] = b;
        size[b] = 1;
    } else if (next[a] != kNone && rep[a] == rep[b]) {
        return;
    }
    if (next[a] == kNone) {
        next[a] = a;
        rep[a] = a;
        size[a] = 1;
    }
    const std::uint32_t sa = size[rep[a]];
    const std::uint32_t sb = size[rep[b]];
    std::uint32_t keep;
    std::uint32_t moved;
    if (sb < sa) {
        keep = rep[a];
        moved = b;
    } else {
        keep = rep[b];
        moved = a;
    }
    size[keep] = sa + sb;
    size[rep[moved]] = 0;
    std::uint32_t v = moved;
    do {
        rep[v] = keep;
        v = next[v];
    } while (v != moved);
    std::swap(next[a], next[b]);
}

template class VertexClusterer<float>;
template class VertexClusterer<double>;
