// Clustering at the tolerance floor by classes of equal positions.
//
// At the floor nearly every near pair is a pair of equal positions (the
// copies of one corner in a triangle soup), and the vertex octree spends its
// time carrying every copy down the tree. Here the used finite vertices are
// first gathered into classes of equal positions (a hash of the coordinates,
// -0 counted as +0), then the octree is built over the classes, each weighted
// by its number of members. Equal positions always take the same way down,
// so the class tree has the vertex tree's shape, leaves and leaf order.
//
// The rings come out exactly as the vertex octree makes them. Its order
// rules: a list made at depth d pops its vertices by decreasing index when d
// is even and by increasing index when d is odd (each split pops its list and
// appends to the children, which reverses the order). In a leaf whose classes
// hold no short-edge group member, are pairwise not near and are not dense,
// only members of one class are united; a class met there for the first time
// becomes one ring, the first popped member being united with each other one
// in pop order, each union splicing the newcomer in right behind it: the
// ring runs by increasing index when the leaf pops by decreasing index, by
// decreasing index otherwise. A class met in an earlier leaf is one cluster
// already. Every other leaf is replayed vertex by vertex with the vertex
// octree's own leaf code, after writing out the rings its classes have so far.
#include "repair/VertexClusterer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

// Class flags.
constexpr std::uint8_t kGrouped = 1;    // a member belongs to a short-edge group
constexpr std::uint8_t kSettled = 2;    // one cluster whose ring is not written yet
constexpr std::uint8_t kAscending = 4;  // with kSettled: that ring runs by increasing index
constexpr std::uint8_t kWritten = 8;    // the members' ring entries hold the clustering

template <typename Real>
struct PositionClass {
    std::uint32_t first;  // smallest member, whose position is the class's
    // While the class's members are chained in the ring array: its largest
    // member so far. Once written (kWritten): where its members are listed.
    std::uint32_t last;
    std::uint32_t count;
};

// A class as the tree build carries it: by value, so that every level of
// the split reads its list front to back.
template <typename Real>
struct ClassEntry {
    Triple<Real> position;
    std::uint32_t weight;
    std::uint32_t id;
};

template <typename Real>
struct LeafView {
    const ClassEntry<Real>* entries;
    std::uint32_t classes;
    std::uint32_t weight;
    bool descending;
};

// A leaf kept for progress reporting. A simple leaf (see leafIsSimple) keeps
// only its classes of two or more members, the only ones its clustering
// reads; any other leaf keeps every class.
struct ClassLeaf {
    std::uint32_t begin;  // first entry in the leaf item array
    std::uint32_t classes;
    std::uint32_t weight;     // vertices
    std::uint8_t descending;  // the vertex octree pops this leaf by decreasing index
    std::uint8_t simple;
};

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

std::uint64_t bitsOf(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
std::uint64_t bitsOf(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

template <typename Real>
std::uint64_t hashPosition(const Triple<Real>& p)
{
    std::uint64_t h = bitsOf(p[0]) * 0x9E3779B97F4A7C15ull;
    h ^= rotl(bitsOf(p[1]) * 0xC2B2AE3D27D4EB4Full, 21);
    h ^= rotl(bitsOf(p[2]) * 0x165667B19E3779F9ull, 42);
    h ^= h >> 31;
    h *= 0x7FB5D329728EA185ull;
    h ^= h >> 27;
    h *= 0x81DADEF4BC2DD44Dull;
    return h ^ (h >> 33);
}

// Adding +0 turns -0 into +0 and leaves every other value alone, so that
// equal coordinates have equal bits.
template <typename Real>
Triple<Real> classKey(const Triple<Real>& p)
{
    return Triple<Real>{{p[0] + Real(0), p[1] + Real(0), p[2] + Real(0)}};
}

template <typename Real>
bool isFinitePosition(const Triple<Real>& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Gives a the count n without writing its elements: for scratch arrays whose
// entries are always written before they are read.
[[nodiscard]] bool sizeUnfilled(PooledArray<std::uint32_t>& a, std::uint32_t n)
{
    if (!a.reserve(n, 0))
        return false;
    a.count = n;
    return true;
}

// Room for n elements, doubling when the array must move. Within its block
// an array grows in place (a reserve with a hint would move it each time).
template <typename T>
[[nodiscard]] bool grow(PooledArray<T>& a, std::uint32_t n)
{
    if (a.capacity >= n)
        return true;
    if (ArrayAllocator::blockRoom(a.items) / sizeof(T) >= n)
        return a.reserve(n, 0);
    return a.reserve(n, n < 0x7FFFFFFFu ? 2 * n : n);
}

}  // namespace

template <typename Real>
class VertexClassClusters {
public:
    using Position = Triple<Real>;
    using Class = PositionClass<Real>;
    using Entry = ClassEntry<Real>;
    using LeafView = ::LeafView<Real>;

    explicit VertexClassClusters(VertexClusterer<Real>& owner) : vc(owner) {}
    // False when memory ran out (the ring is then incomplete).
    bool run();

private:
    VertexClusterer<Real>& vc;
    // Until a class is settled or written, the ring array chains its members
    // by increasing index (-1 after the last); a single member stays -1.
    std::uint32_t* ring = nullptr;
    PooledArray<Class> classes;
    PooledArray<std::uint8_t> classFlags;
    // Open-addressing table of class numbers (kEmptySlot: free), at most
    // half full, indexed by the top slotBits bits of the hash.
    PooledArray<std::uint32_t> slots;
    std::uint32_t slotBits = 0;
    std::uint32_t slotOf(std::uint64_t h) const { return std::uint32_t(h >> (64 - slotBits)); }
    // The tree build's class lists: a stack of child ranges, with the child
    // masks of the range being split alongside.
    PooledArray<Entry> work;
    PooledArray<std::uint8_t> masks;
    // With progress reporting the leaves are kept until the tree is done
    // (the report needs their count first); without, each is clustered as
    // soon as it is made.
    PooledArray<Entry> leafItems;
    PooledArray<ClassLeaf> leaves;
    std::uint32_t leafCount = 0;
    // Members of written classes, and the vertices of a replayed leaf.
    PooledArray<std::uint32_t> writtenMembers;
    PooledArray<std::uint32_t> members;
    bool unionArraysReady = false;

    // A class's position, -0 taken as +0.
    Position keyOf(const Class& c) const { return classKey(vc.positions[c.first]); }
    bool gatherClasses();
    bool makeTable(std::uint32_t bits);
    bool insert(std::uint32_t v, std::uint64_t h);
    bool buildTree();
    struct ChildCounts {
        std::uint32_t weights[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::uint32_t counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::uint32_t start[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    };
    template <typename EntryAt>
    void tally(std::uint8_t* mask8, EntryAt entryAt, std::uint32_t n, const Real center[3], ChildCounts& out) const;
    template <typename EntryAt>
    bool scatter(EntryAt entryAt, std::uint32_t n, ChildCounts& c);
    bool splitChildren(const ChildCounts& c, const Real center[3], Real half, std::uint32_t depth);
    template <typename EntryAt>
    bool splitRootChildren(EntryAt entryAt, std::uint32_t n, const std::uint8_t* rootMasks, const ChildCounts& c,
                           const Real center[3], Real half);
    bool split(std::uint32_t begin, std::uint32_t n, std::uint32_t weight, const Real center[3], Real half,
               std::uint32_t depth);
    bool addLeaf(std::uint32_t begin, std::uint32_t n, std::uint32_t weight, bool descending);
    template <typename EntryAt>
    bool isTight(EntryAt entryAt, std::uint32_t n) const;
    bool nearPositions(const Position& a, const Position& b) const;
    bool leafIsSimple(const LeafView& leaf) const;
    bool clusterLeaf(const LeafView& leaf);
    void settleClasses(const LeafView& leaf);
    bool writeLeafClasses(const LeafView& leaf);
    bool replayLeaf(const LeafView& leaf);
    void writeRing(std::uint32_t id);
};

template <typename Real>
bool VertexClassClusters<Real>::makeTable(std::uint32_t bits)
{
    slots.clear();
    if (!slots.resizeFill(std::uint32_t(1) << bits, kEmptySlot))
        return false;
    slotBits = bits;
    const std::uint32_t mask = (std::uint32_t(1) << bits) - 1;
    for (std::uint32_t id = 0; id < classes.count; ++id) {
        std::uint32_t i = slotOf(hashPosition(keyOf(classes.items[id])));
        while (slots.items[i] != kEmptySlot)
            i = (i + 1) & mask;
        slots.items[i] = id;
    }
    return true;
}

// Adds vertex v (hash h of its key) to its class, making the class when new.
template <typename Real>
bool VertexClassClusters<Real>::insert(std::uint32_t v, std::uint64_t h)
{
    const Position key = classKey(vc.positions[v]);
    const std::uint8_t grouped = (vc.groupIds != nullptr && vc.groupIds[v] != -1) ? kGrouped : 0;
    const std::uint32_t mask = (std::uint32_t(1) << slotBits) - 1;
    std::uint32_t i = slotOf(h);
    for (;;) {
        const std::uint32_t id = slots.items[i];
        if (id == kEmptySlot)
            break;
        Class& c = classes.items[id];
        const Position& p = vc.positions[c.first];  // equal to key as a number: -0 == +0
        if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) {
            ring[c.last] = v;
            c.last = v;
            ++c.count;
            classFlags.items[id] |= grouped;
            return true;
        }
        i = (i + 1) & mask;
    }
    const std::uint32_t id = classes.count;
    if (!classes.pushBack(Class{v, v, 1}) || !classFlags.pushBack(grouped))
        return false;
    slots.items[i] = id;
    // Keep the table at most half full (it starts big enough for every
    // vertex to be a class of its own unless that would pass 2^31 slots).
    if (2 * std::uint64_t(classes.count) > (std::uint64_t(1) << slotBits))
        return makeTable(slotBits + 1);
    return true;
}

template <typename Real>
bool VertexClassClusters<Real>::gatherClasses()
{
    const std::uint32_t n = vc.vertexCount;
    // Room for every vertex to be a class of its own (an indexed mesh),
    // so that the table is made once.
    std::uint32_t bits = 10;
    while (bits < 31 && (std::uint64_t(1) << bits) < 2 * std::uint64_t(n))
        ++bits;
    if (!makeTable(bits) || !classes.reserve(0, std::max(n, 16u)) || !classFlags.reserve(0, std::max(n, 16u)))
        return false;
    // Hashes are taken a batch ahead and their slots prefetched, then the
    // classes the slots name and their first members' positions, so that
    // the cache misses overlap.
    constexpr std::uint32_t kBatch = 64;
    std::uint64_t hashes[kBatch];
    std::uint32_t batch[kBatch];
    for (std::uint32_t base = 0; base < n; base += kBatch) {
        if (vc.poll_.spend(kBatch))
            return false;
        const std::uint32_t end = std::min(n, base + kBatch);
        std::uint32_t m = 0;
        for (std::uint32_t v = base; v < end; ++v) {
            if (vc.usedFlags != nullptr && vc.usedFlags[v] == 0)
                continue;
            const Position& p = vc.positions[v];
            if (!isFinitePosition(p))
                continue;
            const std::uint64_t h = hashPosition(classKey(p));
            __builtin_prefetch(slots.items + slotOf(h));
            hashes[m] = h;
            batch[m++] = v;
        }
        std::uint32_t ids[kBatch];
        for (std::uint32_t k = 0; k < m; ++k) {
            ids[k] = slots.items[slotOf(hashes[k])];
            if (ids[k] != kEmptySlot)
                __builtin_prefetch(classes.items + ids[k]);
        }
        for (std::uint32_t k = 0; k < m; ++k) {
            if (ids[k] != kEmptySlot)
                __builtin_prefetch(vc.positions + classes.items[ids[k]].first);
        }
        for (std::uint32_t k = 0; k < m; ++k) {
            if (!insert(batch[k], hashes[k]))
                return false;
        }
    }
    slots.clear();
    return true;
}

// Which children a position goes to: per axis the lower half when
// c <= center + tolerance, the upper half when c >= center - tolerance (the
// two planes of each axis taken once per node).
namespace {
template <typename Real>
struct SplitPlanes {
    Real lower[3];  // center + tolerance
    Real upper[3];  // center - tolerance
    SplitPlanes(const Real center[3], Real tol)
    {
        for (int a = 0; a < 3; ++a) {
            lower[a] = center[a] + tol;
            upper[a] = center[a] - tol;
        }
    }
    std::uint32_t childMask(const Triple<Real>& p) const
    {
        std::uint32_t mask = 0xFFu;
        static constexpr std::uint32_t kLower[3] = {0x55u, 0x33u, 0x0Fu};
        for (int a = 0; a < 3; ++a) {
            const std::uint32_t below = p[a] <= lower[a] ? kLower[a] : 0u;
            const std::uint32_t above = p[a] >= upper[a] ? (~kLower[a] & 0xFFu) : 0u;
            mask &= below | above;
        }
        return mask;
    }
};
}  // namespace

template <typename Real>
template <typename EntryAt>
bool VertexClassClusters<Real>::isTight(EntryAt entryAt, std::uint32_t n) const
{
    Real lo[3] = {boxStart<Real>(), boxStart<Real>(), boxStart<Real>()};
    Real hi[3] = {-boxStart<Real>(), -boxStart<Real>(), -boxStart<Real>()};
    for (std::uint32_t k = 0; k < n; ++k) {
        const Position p = entryAt(k).position;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    const Real limit = Real(4) * vc.tolerance;
    return hi[0] - lo[0] < limit && hi[1] - lo[1] < limit && hi[2] - lo[2] < limit;
}

template <typename Real>
bool VertexClassClusters<Real>::addLeaf(std::uint32_t begin, std::uint32_t n, std::uint32_t weight, bool descending)
{
    ++leafCount;
    const LeafView view{work.items + begin, n, weight, descending};
    if (vc.progress == nullptr)
        return clusterLeaf(view);
    const bool simple = leafIsSimple(view);
    const std::uint32_t at = leafItems.count;
    if (!grow(leafItems, at + n) || !grow(leaves, leaves.count + 1))
        return false;
    std::uint32_t kept = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!simple || view.entries[k].weight >= 2)
            leafItems.items[at + kept++] = view.entries[k];
    }
    leafItems.count = at + kept;
    return leaves.pushBack(ClassLeaf{at, kept, weight, std::uint8_t(descending ? 1 : 0), std::uint8_t(simple ? 1 : 0)});
}

// The child masks of n entries (written to mask8) and the vertex and class
// counts of every child.
template <typename Real>
template <typename EntryAt>
void VertexClassClusters<Real>::tally(std::uint8_t* mask8, EntryAt entryAt, std::uint32_t n, const Real center[3],
                                      ChildCounts& out) const
{
    for (std::uint32_t i = 0; i < 8; ++i) {
        out.weights[i] = 0;
        out.counts[i] = 0;
    }
    const SplitPlanes<Real> planes(center, vc.tolerance);
    for (std::uint32_t k = 0; k < n; ++k) {
        const Entry e = entryAt(k);
        std::uint32_t mask = planes.childMask(e.position);
        mask8[k] = std::uint8_t(mask);
        while (mask != 0) {
            const std::uint32_t i = std::uint32_t(__builtin_ctz(mask));
            mask &= mask - 1;
            out.weights[i] += e.weight;
            ++out.counts[i];
        }
    }
}

// Copies the entries into the child lists, on top of the work stack.
template <typename Real>
template <typename EntryAt>
bool VertexClassClusters<Real>::scatter(EntryAt entryAt, std::uint32_t n, ChildCounts& c)
{
    const std::uint32_t top = work.count;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
        c.start[i] = top + total;
        total += c.counts[i];
    }
    // The masks stay where tally wrote them (above masks.count): growing the
    // mask array here could move it without them.
    if (!grow(work, top + total))
        return false;
    const std::uint8_t* mask8 = masks.items + masks.count;
    std::uint32_t fill[8];
    std::memcpy(fill, c.start, sizeof fill);
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t mask = mask8[k];
        const Entry e = entryAt(k);
        while (mask != 0) {
            const std::uint32_t i = std::uint32_t(__builtin_ctz(mask));
            mask &= mask - 1;
            work.items[fill[i]++] = e;
        }
    }
    work.count = top + total;
    masks.count = top + total;
    return true;
}

// Splits the children the scatter made, in child order; a child that is a
// leaf anyway is made here, saving the call.
template <typename Real>
bool VertexClassClusters<Real>::splitChildren(const ChildCounts& c, const Real center[3], Real half,
                                              std::uint32_t depth)
{
    using VC = VertexClusterer<Real>;
    const Real quarter = half * Real(0.5);
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (c.counts[i] == 0)
            continue;
        Real childCenter[3];
        const bool leaf = !VC::placeChild(center, quarter, i, childCenter) || c.weights[i] <= VC::kLeafSize ||
                          !(quarter >= Real(2) * vc.tolerance) || depth + 1 >= VC::kMaxDepth;
        if (leaf ? !addLeaf(c.start[i], c.counts[i], c.weights[i], (depth + 1) % 2 == 0)
                 : !split(c.start[i], c.counts[i], c.weights[i], childCenter, quarter, depth + 1))
            return false;
    }
    return true;
}

// The root's children one after another, each listed (in class order, as a
// scatter would list it) only when its turn comes: the stack then never
// holds more than one child of the root and its subtree, and each child
// reuses the memory the one before it used.
template <typename Real>
template <typename EntryAt>
bool VertexClassClusters<Real>::splitRootChildren(EntryAt entryAt, std::uint32_t n, const std::uint8_t* rootMasks,
                                                  const ChildCounts& c, const Real center[3], Real half)
{
    using VC = VertexClusterer<Real>;
    const Real quarter = half * Real(0.5);
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (c.counts[i] == 0)
            continue;
        work.count = 0;
        masks.count = 0;
        if (!grow(work, c.counts[i]))
            return false;
        std::uint32_t at = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            if ((rootMasks[k] >> i) & 1u)
                work.items[at++] = entryAt(k);
        }
        work.count = at;
        masks.count = at;
        Real childCenter[3];
        const bool leaf = !VC::placeChild(center, quarter, i, childCenter) || c.weights[i] <= VC::kLeafSize ||
                          !(quarter >= Real(2) * vc.tolerance) || 1 >= VC::kMaxDepth;
        if (leaf ? !addLeaf(0, at, c.weights[i], false) : !split(0, at, c.weights[i], childCenter, quarter, 1))
            return false;
    }
    return true;
}

// The vertex octree's subdivide over classes: the same tests on the vertex
// count (the weight), the same centers and children that stay leaves
// (placeChild), the same tight-cluster rule.
template <typename Real>
bool VertexClassClusters<Real>::split(std::uint32_t begin, std::uint32_t n, std::uint32_t weight, const Real center[3],
                                      Real half, std::uint32_t depth)
{
    using VC = VertexClusterer<Real>;
    if (weight <= VC::kLeafSize || !(half >= Real(2) * vc.tolerance) || depth >= VC::kMaxDepth)
        return addLeaf(begin, n, weight, depth % 2 == 0);
    if (vc.poll_.spend(n))
        return false;
    const auto entryAt = [this, begin](std::uint32_t k) { return work.items[begin + k]; };
    ChildCounts c;
    if (!grow(masks, masks.count + n))
        return false;
    tally(masks.items + masks.count, entryAt, n, center, c);  // masks go above masks.count
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < 8; ++i) {
        if (c.weights[i] > c.weights[best])
            best = i;
    }
    // Every vertex went to best (so every class did): the child's list, one
    // level down, becomes the leaf.
    if (c.weights[best] == weight && isTight(entryAt, n))
        return addLeaf(begin, n, weight, depth % 2 == 1);
    const std::uint32_t top = work.count;
    if (!scatter(entryAt, n, c) || !splitChildren(c, center, half, depth))
        return false;
    work.count = top;
    masks.count = top;
    return true;
}

// The root is split straight from the class array: the work stack then
// never holds a copy of every class.
template <typename Real>
bool VertexClassClusters<Real>::buildTree()
{
    using VC = VertexClusterer<Real>;
    const std::uint32_t n = classes.count;
    if (n == 0)
        return true;
    if (vc.progress != nullptr && !leaves.reserve(0, n / 8 + 64))
        return false;
    std::uint32_t weight = 0;
    for (std::uint32_t id = 0; id < n; ++id)
        weight += classes.items[id].count;
    Real center[3];
    vc.cubeCenter(center);
    const Real half = vc.halfSize;
    const auto classAt = [this](std::uint32_t id) {
        const Class& c = classes.items[id];
        return Entry{keyOf(c), c.count, id};
    };
    bool done = true;
    ChildCounts c;
    PooledArray<std::uint8_t> rootMasks;
    const bool rootIsLeaf = weight <= VC::kLeafSize || !(half >= Real(2) * vc.tolerance);
    if (!rootIsLeaf) {
        if (!rootMasks.reserve(n, 0))
            return false;
        tally(rootMasks.items, classAt, n, center, c);
    }
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < 8; ++i) {
        if (c.weights[i] > c.weights[best])
            best = i;
    }
    if (rootIsLeaf || (c.weights[best] == weight && isTight(classAt, n))) {
        // One leaf (at depth 0, or one level down by the tight rule).
        if (!grow(work, n))
            return false;
        for (std::uint32_t id = 0; id < n; ++id)
            work.items[id] = classAt(id);
        work.count = n;
        done = addLeaf(0, n, weight, rootIsLeaf);
    } else {
        // A child's stack holds its own list, its children's lists and,
        // above them, those of every node on the way down: about 2.6 times
        // the child's classes on scans. Room for more is only address space
        // until it is reached, and spares the stack a move.
        std::uint32_t largest = 0;
        for (std::uint32_t i = 0; i < 8; ++i)
            largest = std::max(largest, c.counts[i]);
        const std::uint32_t room = largest < 0x2AAAAA00u ? 3 * largest + 64 : largest;
        done = masks.reserve(0, room) && work.reserve(0, room) &&
               splitRootChildren(classAt, n, rootMasks.items, c, center, half);
    }
    work.clear();
    masks.clear();
    return done;
}

// The vertex octree's near test on two positions, without the group test.
template <typename Real>
bool VertexClassClusters<Real>::nearPositions(const Position& pa, const Position& pb) const
{
    const Real tol = vc.tolerance;
    const Real dx = pb[0] - pa[0];
    const Real dy = pb[1] - pa[1];
    const Real dz = pb[2] - pa[2];
    if (std::fabs(dx) > tol || std::fabs(dy) > tol || std::fabs(dz) > tol)
        return false;
    return !(dx * dx + dy * dy + dz * dz > vc.toleranceSq);
}

template <typename Real>
bool VertexClassClusters<Real>::leafIsSimple(const LeafView& leaf) const
{
    if (leaf.weight > VertexClusterer<Real>::kDenseLeaf)
        return false;
    for (std::uint32_t i = 0; i < leaf.classes; ++i) {
        const Entry& a = leaf.entries[i];
        if (classFlags.items[a.id] & kGrouped)
            return false;
        for (std::uint32_t j = i + 1; j < leaf.classes; ++j) {
            if (nearPositions(a.position, leaf.entries[j].position))
                return false;
        }
    }
    return true;
}

// Turns a settled class's chain into its ring: closed as it is when the ring
// runs by increasing index, reversed otherwise.
template <typename Real>
void VertexClassClusters<Real>::writeRing(std::uint32_t id)
{
    const Class& c = classes.items[id];
    if (classFlags.items[id] & kAscending) {
        ring[c.last] = c.first;
        return;
    }
    std::uint32_t previous = c.last;
    std::uint32_t m = c.first;
    while (m != kNone) {
        const std::uint32_t next = ring[m];
        ring[m] = previous;
        previous = m;
        m = next;
    }
}

// Before a replay: lists the leaf's vertices (class by class) and turns the
// chains of its classes into the clustering the vertex octree has at this
// point: rings for settled classes, -1 for classes not met before. Written
// classes keep their member lists aside, as the ring no longer chains them.
template <typename Real>
bool VertexClassClusters<Real>::writeLeafClasses(const LeafView& leaf)
{
    members.truncate(0);
    if (!members.reserve(leaf.weight, 0))
        return false;
    for (std::uint32_t i = 0; i < leaf.classes; ++i) {
        const std::uint32_t id = leaf.entries[i].id;
        Class& c = classes.items[id];
        std::uint8_t& flags = classFlags.items[id];
        if (flags & kWritten) {
            const std::uint32_t* listed = writtenMembers.items + c.last;
            for (std::uint32_t k = 0; k < c.count; ++k)
                members.items[members.count++] = listed[k];
            continue;
        }
        const std::uint32_t at = writtenMembers.count;
        if (!grow(writtenMembers, at + c.count))
            return false;
        for (std::uint32_t m = c.first; m != kNone; m = ring[m])
            writtenMembers.items[writtenMembers.count++] = m;
        const std::uint32_t* listed = writtenMembers.items + at;
        if (flags & kSettled) {
            writeRing(id);
            for (std::uint32_t k = 0; k < c.count; ++k)
                vc.representative.items[listed[k]] = c.first;
            vc.clusterSize.items[c.first] = c.count;
        } else {
            for (std::uint32_t k = 0; k < c.count; ++k)
                ring[listed[k]] = kNone;
        }
        for (std::uint32_t k = 0; k < c.count; ++k)
            members.items[members.count++] = listed[k];
        c.last = at;
        flags = std::uint8_t((flags & kGrouped) | kWritten);
    }
    return true;
}

// A leaf that unites more than the members of each class: run the vertex
// octree's leaf code on its vertices in the octree's pop order.
template <typename Real>
bool VertexClassClusters<Real>::replayLeaf(const LeafView& leaf)
{
    if (!unionArraysReady) {
        // Union bookkeeping is read only for vertices already in a ring, and
        // those entries are written first: no fill needed.
        if (!sizeUnfilled(vc.representative, vc.vertexCount) || !sizeUnfilled(vc.clusterSize, vc.vertexCount))
            return false;
        unionArraysReady = true;
    }
    if (!writeLeafClasses(leaf))
        return false;
    if (leaf.weight > VertexClusterer<Real>::kDenseLeaf) {
        vc.clusterDenseLeaf(members);
        return !vc.poll_.stopped();
    }
    if (vc.poll_.spend(std::uint64_t(members.count) * members.count / 2))
        return false;
    std::sort(members.items, members.items + members.count);
    if (leaf.descending)
        std::reverse(members.items, members.items + members.count);
    for (std::uint32_t i = 0; i < members.count; ++i) {
        const std::uint32_t a = members.items[i];
        for (std::uint32_t j = i + 1; j < members.count; ++j) {
            const std::uint32_t b = members.items[j];
            if (vc.near(a, b))
                vc.unite(a, b);
        }
    }
    return true;
}

// A simple leaf unites only the members of each class: a class of several
// members met here for the first time becomes one cluster, whose ring runs
// against the leaf's pop order.
template <typename Real>
void VertexClassClusters<Real>::settleClasses(const LeafView& leaf)
{
    const std::uint8_t order = leaf.descending ? kAscending : 0;
    for (std::uint32_t i = 0; i < leaf.classes; ++i) {
        const Entry& e = leaf.entries[i];
        std::uint8_t& flags = classFlags.items[e.id];
        if ((flags & (kSettled | kWritten)) == 0 && e.weight >= 2)
            flags |= std::uint8_t(kSettled | order);
    }
}

template <typename Real>
bool VertexClassClusters<Real>::clusterLeaf(const LeafView& leaf)
{
    if (!leafIsSimple(leaf))
        return replayLeaf(leaf);
    settleClasses(leaf);
    return true;
}

template <typename Real>
bool VertexClassClusters<Real>::run()
{
    vc.leavesDone = 0;
    PooledArray<std::uint32_t>& out = *vc.ring;
    out.clear();
    if (!out.resizeFill(vc.vertexCount, kNone))
        return false;
    ring = out.items;
    // A stop on an abort request is an end, not a failure: the clusterer
    // then leaves the ring empty instead of building its own tree.
    if (!gatherClasses())
        return vc.poll_.stopped();
    if (!buildTree())
        return vc.poll_.stopped();
    vc.leafCount = leafCount;
    if (vc.progress != nullptr && leaves.count != 0) {
        vc.progress->beginTask(makeTag("POBD"), "Analyzing vertex clusters");
        vc.progress->setTaskFormat("%s: %u of %u done");
        vc.progress->setMaximum(leaves.count);
        vc.progress->setAbortable(true);
        for (std::uint32_t l = 0; l < leaves.count; ++l) {
            const ClassLeaf& leaf = leaves.items[l];
            vc.progress->setValue(++vc.leavesDone);
            if (vc.poll_.check())
                return true;
            const LeafView view{leafItems.items + leaf.begin, leaf.classes, leaf.weight, leaf.descending != 0};
            if (leaf.simple != 0)
                settleClasses(view);
            else if (!replayLeaf(view))
                return vc.poll_.stopped();
        }
    }
    for (std::uint32_t id = 0; id < classes.count; ++id) {
        if (classFlags.items[id] & kSettled)
            writeRing(id);
    }
    return true;
}

template <typename Real>
bool VertexClusterer<Real>::clusterByClasses()
{
    VertexClassClusters<Real> run(*this);
    return run.run();
}

template bool VertexClusterer<float>::clusterByClasses();
template bool VertexClusterer<double>::clusterByClasses();
