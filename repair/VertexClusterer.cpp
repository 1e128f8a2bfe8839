// Octree clustering of vertex positions.
//
// The octree covers the bounding cube of the finite positions. A vertex whose
// coordinate lies within the tolerance of a node's center on some axis goes
// to both sides of that axis, so every near pair shares at least one leaf.
// Clusters are kept as rings (circular successor lists) with a
// representative and a size per cluster: union by size relabels only the
// smaller cluster, so each vertex is relabelled at most log2(size) times.
//
// Far from the origin the cells become smaller than the coordinate step
// long before the tolerance or the depth bound stops the split: a grid at
// 1e30 with a spacing of 1e22 rounds onto four floats per axis, and a
// child's center then rounds back onto its parent's. Split, such a child
// would cut along the same plane again and send every vertex on it to both
// halves, at every level down to the bound (the 1,250 faces of such a grid
// took 56 s and 2.8 GB to weld). A child whose center does not move is a
// leaf instead (placeChild); the dense-leaf code below clusters it.
#include "repair/VertexClusterer.h"

#include <algorithm>
#include <cmath>

#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

template <typename Real>
constexpr Real toleranceFloor();
template <>
constexpr float toleranceFloor<float>()
{
    return 1e-8f;
}
template <>
constexpr double toleranceFloor<double>()
{
    return 5e-12;
}

template <typename Real>
constexpr Real boxStart();
template <>
constexpr float boxStart<float>()
{
    return 1e38f;
}
template <>
constexpr double boxStart<double>()
{
    return 1e308;
}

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
    poll_ = AbortPoll(progress);
    tolerance = (tol >= toleranceFloor<Real>()) ? tol : toleranceFloor<Real>();  // NaN fails the test
    toleranceSq = tolerance * tolerance;
    if (!cubeKnown)
        computeCube();
    if (!poll_.stopped() && classPath != 0 && tolerance == toleranceFloor<Real>() && clusterByClasses()) {
        if (poll_.stopped())
            out.clear();
        ring = nullptr;
        representative.clear();
        clusterSize.clear();
        return;
    }
    if (!poll_.stopped())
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

    if (root != 0 && arraysReady && !poll_.stopped()) {
        if (progress != nullptr) {
            progress->beginTask(makeTag("POBD"), "Analyzing vertex clusters");
            progress->setTaskFormat("%s: %u of %u done");
            progress->setMaximum(leafCount);
            progress->setAbortable(true);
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
    if (poll_.stopped())
        out.clear();
    ring = nullptr;
    representative.clear();
    clusterSize.clear();
}

// The bounding cube of the finite positions: it starts at the box's minimum
// corner and extends by the longest extent on every axis. Non-finite
// coordinates would make the cube (and every center below it) infinite or
// NaN, so they are left out here and their vertices out of the tree. When
// the cube would reach past the largest finite value (coordinates near the
// ends of the range, as in a damaged file), it is centred on the box
// instead, its half size worked out in halves: an infinite or empty cube
// would leave every vertex in one leaf.
template <typename Real>
void VertexClusterer<Real>::computeCube()
{
    if (progress != nullptr) {
        progress->beginTask(makeTag("POBB"), "Analyzing vertex positions");
        progress->setAbortable(true);
    }
    Real lo[3] = {boxStart<Real>(), boxStart<Real>(), boxStart<Real>()};
    Real hi[3] = {-boxStart<Real>(), -boxStart<Real>(), -boxStart<Real>()};
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        if ((i & 0xFFFFu) == 0 && poll_.check())
            return;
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
    cubeKnown = 1;
    bool finiteCube = std::isfinite(edge);
    for (int a = 0; a < 3; ++a) {
        cubeMin[a] = lo[a];
        cubeMax[a] = lo[a] + edge;
        finiteCube = finiteCube && std::isfinite(cubeMax[a]);
    }
    if (finiteCube) {
        halfSize = edge * Real(0.5);
        return;
    }
    halfSize = 0;
    for (int a = 0; a < 3; ++a) {
        cubeMin[a] = lo[a];
        cubeMax[a] = hi[a];
        halfSize = std::max(halfSize, hi[a] * Real(0.5) - lo[a] * Real(0.5));
    }
}

// The center of the cube; halves are added where the sum would overflow.
template <typename Real>
void VertexClusterer<Real>::cubeCenter(Real center[3]) const
{
    for (int a = 0; a < 3; ++a) {
        center[a] = (cubeMin[a] + cubeMax[a]) * Real(0.5);
        if (!std::isfinite(center[a]))
            center[a] = cubeMin[a] * Real(0.5) + cubeMax[a] * Real(0.5);
    }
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
    Real center[3];
    cubeCenter(center);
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
    if (poll_.spend(count)) {
        list.clear();
        return 0;
    }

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
        Real childCenter[3];
        node->child[i] = placeChild(center, quarter, i, childCenter)
                             ? subdivide(children[i], counts[i], childCenter, quarter, depth + 1)
                             : makeLeaf(children[i]);
    }
    return Node::nodeRef(node);
}

template <typename Real>
bool VertexClusterer<Real>::placeChild(const Real center[3], Real quarter, std::uint32_t i, Real childCenter[3])
{
    bool moved = true;
    for (int a = 0; a < 3; ++a) {
        childCenter[a] = center[a] + (((i >> a) & 1u) != 0 ? quarter : -quarter);
        moved = moved && childCenter[a] != center[a];
    }
    return moved;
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
    if (poll_.check()) {
        delete leaf;
        return;
    }

    IndexBlockList& list = leaf->list;
    std::uint32_t size = 0;
    list.forEachNewestFirst([&](std::uint32_t) { return ++size <= kDenseLeaf; });
    poll_.spend(std::uint64_t(size) * size / 2);
    if (size > kDenseLeaf) {
        size = 0;
        list.forEachNewestFirst([&](std::uint32_t) {
            ++size;
            return true;
        });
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
// position shared by many soup corners, or a whole model when an outlier has
// made the tolerance larger than the model): all pairs would be quadratic.
// The members are sorted into cells of half the tolerance; see
// clusterByCells. When the leaf spans too many cells for that (a tolerance
// tiny against a leaf the depth bound left large, coordinates spread over
// the whole range), it is cut into parts that can be (splitWideLeaf).
template <typename Real>
void VertexClusterer<Real>::clusterDenseLeaf(PooledArray<std::uint32_t>& members)
{
    if (!clusterByCells(members))
        splitWideLeaf(members);
}

namespace {

constexpr std::uint32_t kCellBits = 20;  // cell coordinates per axis below 2^20

template <typename Real>
struct Cell {
    std::uint64_t key;
    std::uint32_t begin, end;  // its members: members.items[begin, end)
    Real lo[3], hi[3];         // box of its members
    std::int64_t firstClass;   // class of its first member
    bool oneClass;             // every member of that class
    bool connected;            // its members form one cluster
};

}  // namespace

// The class of a vertex: two vertices of one class are never near (a
// short-edge group); each ungrouped vertex is a class of its own.
//
// Clustering by cells: two vertices can be near only when their cells are
// at most two apart on every axis. Whenever the box of the vertices of one
// cell, or of two cells together, lies within the tolerance (what near()
// tests, per axis and in length), every pair in it is near unless of one
// class, and such a set is one cluster as soon as it holds two classes: its
// members are united with one of two members of different classes, in time
// linear in the set. Otherwise the pairs are tested, skipping vertices
// already in one cluster. A tolerance larger than the leaf puts every member
// into one cell and costs one pass. False when the leaf spans too many cells
// and is not within the tolerance as a whole (or memory ran out): nothing is
// united then.
template <typename Real>
bool VertexClusterer<Real>::clusterByCells(PooledArray<std::uint32_t>& members)
{
    const std::uint32_t n = members.count;
    if (n == 0)
        return true;
    const Position* pos = positions;
    Real lo[3] = {pos[members.items[0]][0], pos[members.items[0]][1], pos[members.items[0]][2]};
    Real hi[3] = {lo[0], lo[1], lo[2]};
    for (std::uint32_t i = 1; i < n; ++i) {
        const Position& p = pos[members.items[i]];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    auto classOf = [this](std::uint32_t v) -> std::int64_t {
        return groupIds != nullptr && groupIds[v] != -1 ? std::int64_t(groupIds[v]) : -1 - std::int64_t(v);
    };
    // Whether every pair of a box's vertices passes near()'s distance test:
    // a difference of two coordinates inside the box never rounds above the
    // box's extent.
    auto withinTolerance = [this](const Real* l, const Real* h) {
        const Real d[3] = {h[0] - l[0], h[1] - l[1], h[2] - l[2]};
        return !(d[0] > tolerance || d[1] > tolerance || d[2] > tolerance ||
                 d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > toleranceSq);
    };
    // Whether no vertex of one cell can be near one of the other: the gap
    // between their boxes on some axis, or in length, passes the tolerance
    // (a difference of coordinates from the two boxes never rounds below
    // the gap).
    auto boxesApart = [this](const auto& c, const auto& d) {
        Real gapSq = 0;
        for (int a = 0; a < 3; ++a) {
            const Real gap = std::max(d.lo[a] - c.hi[a], c.lo[a] - d.hi[a]);
            if (gap > tolerance)
                return true;
            if (gap > 0)
                gapSq += gap * gap;
        }
        return gapSq > toleranceSq;
    };
    // Unites a set of vertices that are pairwise within the tolerance: one
    // cluster when it holds two classes. Returns whether it did.
    auto uniteClose = [&](auto&& forEach) {
        std::uint32_t a = kNone, b = kNone;
        std::int64_t classA = 0;
        forEach([&](std::uint32_t v) {
            if (a == kNone) {
                a = v;
                classA = classOf(v);
            } else if (b == kNone && classOf(v) != classA) {
                b = v;
            }
        });
        if (b == kNone)
            return false;
        forEach([&](std::uint32_t v) {
            if (v != a)
                unite(classOf(v) != classA ? a : b, v);
        });
        return true;
    };

    const Real side = tolerance * Real(0.5);
    const Real cellLimit = Real(std::uint32_t(1) << kCellBits) - Real(1);
    for (int a = 0; a < 3; ++a) {
        if ((hi[a] - lo[a]) / side < cellLimit)
            continue;
        // Too many cells, or none (an infinite tolerance): a leaf within the
        // tolerance is still one pass.
        if (!withinTolerance(lo, hi))
            return false;
        uniteClose([&members](auto&& fn) {
            for (std::uint32_t i = 0; i < members.count; ++i)
                fn(members.items[i]);
        });
        return true;
    }
    auto cellKey = [&](std::uint32_t v) {
        std::uint64_t key = 0;
        for (int a = 0; a < 3; ++a) {
            const Real c = std::floor((pos[v][a] - lo[a]) / side);
            key = key << kCellBits | std::uint64_t(std::min(std::max(c, Real(0)), cellLimit));
        }
        return key;
    };
    PooledArray<std::uint64_t> keyed;  // the cell key of each member
    if (!keyed.reserve(n))
        return false;
    for (std::uint32_t i = 0; i < n; ++i)
        keyed.items[i] = cellKey(members.items[i]);
    keyed.count = n;
    // Members sorted by cell: sort (key, vertex) pairs by way of an index.
    PooledArray<std::uint32_t> order;
    if (!order.reserve(n))
        return false;
    for (std::uint32_t i = 0; i < n; ++i)
        order.items[i] = i;
    order.count = n;
    std::sort(order.items, order.items + n, [&](std::uint32_t x, std::uint32_t y) {
        return keyed.items[x] != keyed.items[y] ? keyed.items[x] < keyed.items[y] : members.items[x] < members.items[y];
    });
    PooledArray<std::uint32_t> sorted;
    if (!sorted.reserve(n))
        return false;
    for (std::uint32_t i = 0; i < n; ++i)
        sorted.items[i] = members.items[order.items[i]];
    sorted.count = n;

    PooledArray<Cell<Real>> cells;
    for (std::uint32_t i = 0; i < n;) {
        Cell<Real> cell;
        cell.key = keyed.items[order.items[i]];
        cell.begin = i;
        const Position& p0 = pos[sorted.items[i]];
        for (int a = 0; a < 3; ++a)
            cell.lo[a] = cell.hi[a] = p0[a];
        cell.firstClass = classOf(sorted.items[i]);
        cell.oneClass = true;
        std::uint32_t j = i + 1;
        for (; j < n && keyed.items[order.items[j]] == cell.key; ++j) {
            const Position& p = pos[sorted.items[j]];
            for (int a = 0; a < 3; ++a) {
                cell.lo[a] = std::min(cell.lo[a], p[a]);
                cell.hi[a] = std::max(cell.hi[a], p[a]);
            }
            cell.oneClass = cell.oneClass && classOf(sorted.items[j]) == cell.firstClass;
        }
        cell.end = j;
        if (!cells.pushBack(cell))
            return false;
        i = j;
    }
    keyed.clear();
    order.clear();

    auto members_ = [&](const Cell<Real>& c) {
        return [&sorted, &c](auto&& fn) {
            for (std::uint32_t k = c.begin; k < c.end; ++k)
                fn(sorted.items[k]);
        };
    };
    // Within each cell.
    for (Cell<Real>& c : cells) {
        c.connected = c.end - c.begin == 1;
        if (c.connected || c.oneClass)
            continue;
        if (withinTolerance(c.lo, c.hi)) {
            c.connected = uniteClose(members_(c));
            continue;
        }
        for (std::uint32_t x = c.begin; x < c.end; ++x) {
            if (poll_.spend(c.end - x))
                return true;
            for (std::uint32_t y = x + 1; y < c.end; ++y)
                if (!sameCluster(sorted.items[x], sorted.items[y]) && near(sorted.items[x], sorted.items[y]))
                    unite(sorted.items[x], sorted.items[y]);
        }
    }

    // Between each cell and the cells after it within two on every axis.
    const std::uint64_t mask = (std::uint64_t(1) << kCellBits) - 1;
    auto findCell = [&](std::uint64_t key) -> Cell<Real>* {
        Cell<Real>* first = cells.items;
        Cell<Real>* last = cells.items + cells.count;
        Cell<Real>* it =
            std::lower_bound(first, last, key, [](const Cell<Real>& c, std::uint64_t k) { return c.key < k; });
        return it != last && it->key == key ? it : nullptr;
    };
    for (Cell<Real>& c : cells) {
        if (poll_.spend(c.end - c.begin + 62))
            return true;
        const std::int64_t at[3] = {std::int64_t(c.key >> (2 * kCellBits) & mask),
                                    std::int64_t(c.key >> kCellBits & mask), std::int64_t(c.key & mask)};
        for (std::int64_t dx = -2; dx <= 2; ++dx) {
            for (std::int64_t dy = -2; dy <= 2; ++dy) {
                for (std::int64_t dz = -2; dz <= 2; ++dz) {
                    // Each unordered pair of cells once: offsets after (0, 0, 0).
                    if (dx < 0 || (dx == 0 && (dy < 0 || (dy == 0 && dz <= 0))))
                        continue;
                    const std::int64_t to[3] = {at[0] + dx, at[1] + dy, at[2] + dz};
                    if (to[0] > std::int64_t(mask) || to[1] < 0 || to[1] > std::int64_t(mask) || to[2] < 0 ||
                        to[2] > std::int64_t(mask))
                        continue;
                    Cell<Real>* d = findCell(std::uint64_t(to[0]) << (2 * kCellBits) |
                                             std::uint64_t(to[1]) << kCellBits | std::uint64_t(to[2]));
                    if (d == nullptr)
                        continue;
                    if (c.oneClass && d->oneClass && c.firstClass == d->firstClass)
                        continue;  // one short-edge group: nothing near
                    if (c.connected && d->connected && sameCluster(sorted.items[c.begin], sorted.items[d->begin]))
                        continue;
                    if (boxesApart(c, *d))
                        continue;
                    const Real boxLo[3] = {std::min(c.lo[0], d->lo[0]), std::min(c.lo[1], d->lo[1]),
                                           std::min(c.lo[2], d->lo[2])};
                    const Real boxHi[3] = {std::max(c.hi[0], d->hi[0]), std::max(c.hi[1], d->hi[1]),
                                           std::max(c.hi[2], d->hi[2])};
                    if (withinTolerance(boxLo, boxHi)) {
                        const auto both = [&](auto&& fn) {
                            members_(c)(fn);
                            members_ (*d)(fn);
                        };
                        if (uniteClose(both))
                            c.connected = d->connected = true;
                        continue;
                    }
                    // Pairs: a vertex that joined a connected cell's
                    // cluster is done with that cell.
                    const bool cFirst = d->connected;
                    const Cell<Real>& outer = cFirst ? c : *d;
                    const Cell<Real>& inner = cFirst ? *d : c;
                    for (std::uint32_t x = outer.begin; x < outer.end; ++x) {
                        if (poll_.spend(inner.end - inner.begin))
                            return true;
                        const std::uint32_t a = sorted.items[x];
                        for (std::uint32_t y = inner.begin; y < inner.end; ++y) {
                            const std::uint32_t b = sorted.items[y];
                            if (sameCluster(a, b)) {
                                if (inner.connected)
                                    break;
                                continue;
                            }
                            if (near(a, b)) {
                                unite(a, b);
                                if (inner.connected)
                                    break;
                            }
                        }
                    }
                }
            }
        }
    }
    return true;
}

namespace {

struct MemberRange {
    std::uint32_t begin, end;
};

}  // namespace

// A dense leaf too wide for cells. It is cut in two across its widest axis,
// at the middle of the range its members span there: with the members
// sorted along that axis, the lower part takes the members up to the middle
// and, from the other side, those within the tolerance of the last of them;
// the upper part the rest and, from the lower side, those within the
// tolerance of the first of them. A near pair across the cut is within the
// tolerance of both of those members (a rounded difference never shrinks as
// the two coordinates move apart), so every near pair ends in one part. The
// widest axis spans at least a million tolerances here, so the extreme
// members of each side never cross and each part spans half the extent or
// less: after a number of cuts bounded by the coordinate type's range, every
// part is within reach of the cells or small enough to compare pair by pair.
// Parts live on one stack of index ranges, the top part at the end of the
// array and every other live part below it.
template <typename Real>
void VertexClusterer<Real>::splitWideLeaf(PooledArray<std::uint32_t>& members)
{
    const Position* pos = positions;
    PooledArray<MemberRange> parts;
    PooledArray<std::uint32_t> part;
    if (!parts.pushBack(MemberRange{0, members.count}))
        return;
    auto comparePairs = [&](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) {
            if (poll_.spend(end - i))
                return;
            for (std::uint32_t j = i + 1; j < end; ++j) {
                const std::uint32_t a = members.items[i], b = members.items[j];
                if (!sameCluster(a, b) && near(a, b))
                    unite(a, b);
            }
        }
    };
    while (parts.count != 0 && !poll_.stopped()) {
        const MemberRange r = parts.items[parts.count - 1];
        parts.popBack();
        members.truncate(r.end);
        const std::uint32_t n = r.end - r.begin;
        if (poll_.spend(n))
            return;
        if (n <= kDenseLeaf) {
            comparePairs(r.begin, r.end);
            continue;
        }
        part.truncate(0);
        if (part.reserve(n, 0)) {
            for (std::uint32_t i = r.begin; i < r.end; ++i)
                part.items[part.count++] = members.items[i];
            if (clusterByCells(part))
                continue;
        }
        // The widest axis, measured in halves so that no extent overflows.
        Real lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
            lo[a] = hi[a] = pos[members.items[r.begin]][a];
        for (std::uint32_t i = r.begin + 1; i < r.end; ++i) {
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], pos[members.items[i]][a]);
                hi[a] = std::max(hi[a], pos[members.items[i]][a]);
            }
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (hi[a] * Real(0.5) - lo[a] * Real(0.5) > hi[axis] * Real(0.5) - lo[axis] * Real(0.5))
                axis = a;
        }
        std::uint32_t* first = members.items + r.begin;
        std::uint32_t* last = members.items + r.end;
        std::sort(first, last, [pos, axis](std::uint32_t a, std::uint32_t b) {
            return pos[a][axis] != pos[b][axis] ? pos[a][axis] < pos[b][axis] : a < b;
        });
        auto x = [&](std::uint32_t i) { return pos[members.items[i]][axis]; };
        const Real middle = lo[axis] * Real(0.5) + hi[axis] * Real(0.5);
        // u: the first member above the middle (or, when rounding put the
        // middle on the top value, the first at it); m the one before.
        std::uint32_t u = std::uint32_t(
            std::upper_bound(first, last, middle, [pos, axis](Real c, std::uint32_t v) { return c < pos[v][axis]; }) -
            members.items);
        if (u == r.end)
            u = std::uint32_t(std::lower_bound(first, last, hi[axis],
                                               [pos, axis](std::uint32_t v, Real c) { return pos[v][axis] < c; }) -
                              members.items);
        if (u <= r.begin || u >= r.end) {
            comparePairs(r.begin, r.end);  // no extent to cut (only when memory ran out above)
            continue;
        }
        const std::uint32_t m = u - 1;
        std::uint32_t lowerFrom = m + 1;
        while (lowerFrom > r.begin && !(x(m + 1) - x(lowerFrom - 1) > tolerance))
            --lowerFrom;
        std::uint32_t upperTo = m + 1;
        while (upperTo < r.end && !(x(upperTo) - x(m) > tolerance))
            ++upperTo;
        if (upperTo == r.end || lowerFrom == r.begin) {
            // No cut leaves anything out (only when memory ran out above,
            // with a leaf within reach of the cells).
            comparePairs(r.begin, r.end);
            continue;
        }
        // The upper part is copied to the top; the lower one stays in place.
        const std::uint32_t upperBegin = members.count;
        const std::uint32_t upperCount = r.end - lowerFrom;
        if (!members.reserve(upperBegin + upperCount, 2 * (upperBegin + upperCount)) ||
            !parts.pushBack(MemberRange{r.begin, upperTo}) ||
            !parts.pushBack(MemberRange{upperBegin, upperBegin + upperCount})) {
            comparePairs(r.begin, r.end);  // out of memory: the slow way, once
            continue;
        }
        for (std::uint32_t i = lowerFrom; i < r.end; ++i)
            members.items[members.count++] = members.items[i];
    }
}

template <typename Real>
bool VertexClusterer<Real>::sameCluster(std::uint32_t a, std::uint32_t b) const
{
    const std::uint32_t* next = ring->items;
    return next[a] != kNone && next[b] != kNone && representative.items[a] == representative.items[b];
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
