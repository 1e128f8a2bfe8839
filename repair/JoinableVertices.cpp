// Joinable-vertex analysis: clustering by position, then two refinements of
// the rings (a topology test and an attribute test).
#include "repair/JoinableVertices.h"

#include <algorithm>
#include <cmath>

#include "model/Normals.h"
#include "repair/VertexClusterer.h"
#include "runtime/AbortPoll.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Cosine limit of the topology test, per precision.
float topologyCosLimit(float angle) { return std::cos(angle * 0.017453292f) - 1e-5f; }
double topologyCosLimit(double angle) { return std::cos(angle * 0.017453292519943295) - 5e-9; }

struct AttributeLimits {
    float cosLimit;
    float distSq;
};

// A vertex is interior when its only fan is closed (the corner table
// registers an open fan by the corner of its open edge).
bool isInteriorVertex(const MeshCore& core, std::uint32_t v)
{
    const CornerId c = core.firstCorner(v);
    return c.valid() && core.extraFanList(v) == nullptr && !core.isOpen(c);
}

template <typename Fn>
void forEachRingMember(const std::uint32_t* ring, std::uint32_t v, Fn&& fn)
{
    std::uint32_t m = v;
    do {
        fn(m);
        m = ring[m];
    } while (m != v && m != kNone);
}

// Whether every pair of unit normals agrees within cosLimit, a normal and
// its opposite counting as one. The angle between two normals taken that way
// is a distance, so a ring whose normals all lie within half the limit angle
// of its first agrees, and one with a normal beyond the limit from the first
// does not, each found in one pass; only rings between the two compare
// their pairs.
template <typename Real>
bool normalsAgree(const PooledArray<Float3>& normals, Real cosLimit, AbortPoll& poll)
{
    auto cosine = [](const Float3& a, const Float3& b) {
        return std::fabs(Real(a[0]) * b[0] + Real(a[1]) * b[1] + Real(a[2]) * b[2]);
    };
    const std::uint32_t n = normals.count;
    if (cosLimit <= Real(0))
        return true;  // a limit of 90 degrees or more: every pair agrees
    if (n > 16) {
        // cos(angle / 2) from cos(angle), for the limit angle up to 90 degrees.
        const Real clamped = std::min(cosLimit, Real(1));
        const Real cosHalf = std::sqrt((Real(1) + clamped) / Real(2));
        bool withinHalf = true;
        for (std::uint32_t i = 1; i < n; ++i) {
            const Real c = cosine(normals.items[0], normals.items[i]);
            if (c < cosLimit)
                return false;
            withinHalf = withinHalf && c >= cosHalf;
        }
        if (withinHalf)
            return true;
    }
    for (std::uint32_t r = 0; r < n; ++r) {
        if (poll.spend(n - r))
            return true;  // stopped: the caller drops the rings anyway
        for (std::uint32_t s = r + 1; s < n; ++s) {
            if (cosine(normals.items[r], normals.items[s]) < cosLimit)
                return false;
        }
    }
    return true;
}

// Topology test of the ring of v, its smallest member: a ring of interior
// vertices whose normals all agree (opposite counts as agreeing) is two
// sheets of one surface lying on each other, not a crack: dissolve it.
template <typename Real>
void dissolveAlignedRing(const MeshCoreT<Real>& core, std::uint32_t v, Real cosLimit, std::uint32_t* ring,
                         PooledArray<Float3>& memberNormals, AbortPoll& poll)
{
    std::uint32_t members = 0;
    bool allInterior = true;
    forEachRingMember(ring, v, [&](std::uint32_t m) {
        ++members;
        allInterior = allInterior && isInteriorVertex(core, m);
    });
    if (poll.spend(members) || members < 2 || !allInterior)
        return;
    memberNormals.truncate(0);
    bool complete = true;
    forEachRingMember(ring, v, [&](std::uint32_t m) {
        complete = complete && memberNormals.pushBack(normals::vertexNormalFromFaces(core, m));
    });
    if (!complete || !normalsAgree(memberNormals, cosLimit, poll) || poll.stopped())
        return;
    std::uint32_t m = v;
    do {
        const std::uint32_t next = ring[m];
        ring[m] = kNone;
        m = next;
    } while (m != v && m != kNone);
}

// Attribute test of v's ring: v keeps exactly the members whose normals and
// texture coordinates match its own; the others stay in the old ring.
void splitRingByAttributes(const MeshCore& core, std::uint32_t v, std::uint32_t* ring, const AttributeLimits& limits,
                           IndexBlockList& matching, AbortPoll& poll)
{
    const Float3* n = (core.vertexNormals.isBound() && !(core.flags & MeshCore::VertexNormalsComputed))
                          ? core.vertexNormals.get<Float3>()
                          : nullptr;
    const Float2* uv = core.vertexUVs.isBound() ? core.vertexUVs.get<Float2>() : nullptr;
    const Float2* uv2 = core.vertexUV2s.isBound() ? core.vertexUV2s.get<Float2>() : nullptr;
    auto uvClose = [&](const Float2* t, std::uint32_t a, std::uint32_t b) {
        const float du = t[a][0] - t[b][0];
        const float dv = t[a][1] - t[b][1];
        return du * du + dv * dv <= limits.distSq;
    };
    matching.clear();
    bool all = true;
    for (std::uint32_t m = ring[v]; m != v && m != kNone; m = ring[m]) {
        if (poll.spend(1))
            return;  // stopped: the caller drops the rings
        bool match = true;
        if (n != nullptr)
            match = n[m][0] * n[v][0] + n[m][1] * n[v][1] + n[m][2] * n[v][2] >= limits.cosLimit;
        if (match && uv != nullptr)
            match = uvClose(uv, m, v);
        if (match && uv2 != nullptr)
            match = uvClose(uv2, m, v);
        if (match)
            match = matching.append(m);  // a lost entry leaves m in the old ring
        all = all && match;
    }
    if (all)
        return;
    unlinkRingMember(ring, v);
    matching.forEachNewestFirst([&](std::uint32_t a) {
        unlinkRingMember(ring, a);
        return true;
    });
    matching.forEachNewestFirst([&](std::uint32_t a) {
        if (ring[v] == kNone)
            ring[v] = v;
        ring[a] = a;
        std::swap(ring[v], ring[a]);
        return true;
    });
    matching.clear();
}

template <typename Real>
void runTopologyPass(MeshCoreT<Real>& core, Real angle, std::uint32_t* ring, AbortPoll& poll)
{
    const Real cosLimit = topologyCosLimit(angle);
    const std::uint32_t vertexCount = core.vertexCount;
    ProgressRecord* progress = core.progress;
    if (progress != nullptr) {
        progress->beginTask(makeTag("JVDM"), "Analyzing topology of vertices");
        progress->setTaskFormat("%s: %u of %u done");
        progress->setMaximum(vertexCount);
        progress->setAbortable(true);
    }
    // Each ring is tested once, from its smallest member: the first met in
    // this order. The others are marked as they are met; without the marks
    // (no memory) every member walks its ring to find the smallest.
    PooledArray<Float3> scratch;
    PooledBitArray seen;
    const bool marks = seen.assign(vertexCount, false);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        if (progress != nullptr && (v & 0xFFFFu) == 0) {
            progress->setValue(v + 1);
            if (poll.check())
                return;
        }
        if (ring[v] == kNone)
            continue;
        if (marks) {
            if (seen.test(v))
                continue;
            forEachRingMember(ring, v, [&](std::uint32_t m) { seen.set(m); });
        } else {
            std::uint32_t smallest = v;
            forEachRingMember(ring, v, [&](std::uint32_t m) { smallest = m < smallest ? m : smallest; });
            if (smallest != v)
                continue;
        }
        dissolveAlignedRing(core, v, cosLimit, ring, scratch, poll);
        if (poll.stopped())
            return;
    }
}

bool attributePassApplies(const MeshCore& core)
{
    return core.vertexNormals.isBound() && !(core.flags & MeshCore::VertexNormalsComputed) && core.normals == nullptr &&
           core.uvs == nullptr && core.uv2s == nullptr;
}

void runAttributePass(MeshCore& core, const AttributeJoinLimits& limits, std::uint32_t* ring, AbortPoll& poll)
{
    const AttributeLimits test{std::cos(limits.angle * 0.017453292f) - 1e-5f, limits.uvDistance * limits.uvDistance};
    const std::uint32_t vertexCount = core.vertexCount;
    ProgressRecord* progress = core.progress;
    if (progress != nullptr) {
        progress->beginTask(makeTag("JVDA"), "Analyzing vertex attributes");
        progress->setTaskFormat("%s: %u of %u done");
        progress->setMaximum(vertexCount);
        progress->setAbortable(true);
    }
    IndexBlockList matching;
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        if (progress != nullptr && (v & 0xFFFFu) == 0) {
            progress->setValue(v + 1);
            if (poll.check())
                return;
        }
        if (ring[v] != kNone)
            splitRingByAttributes(core, v, ring, test, matching, poll);
        if (poll.stopped())
            return;
    }
}

// The short-edge test of groupShortEdgeVertices: within the tolerance on
// every axis and in length, a NaN difference counting as short.
template <typename Real>
bool isShortEdge(const Triple<Real>& pa, const Triple<Real>& pb, Real tolerance, Real tolSq)
{
    const Real d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    return !(std::fabs(d[0]) > tolerance || std::fabs(d[1]) > tolerance || std::fabs(d[2]) > tolerance ||
             d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > tolSq);
}

// The members of every short-edge group as a list: only grouped vertices get
// list nodes, so grouping needs no second per-vertex array.
struct GroupLists {
    PooledArray<std::uint32_t> vertex;  // node -> its vertex
    PooledArray<std::uint32_t> next;    // node -> next node of the group, -1 after the last
    PooledArray<std::uint32_t> head;    // group -> first node
    PooledArray<std::uint32_t> tail;    // group -> last node
    PooledArray<std::uint32_t> size;    // group -> members

    [[nodiscard]] bool newGroup() { return head.pushBack(kNone) && tail.pushBack(kNone) && size.pushBack(0); }
    [[nodiscard]] bool add(std::uint32_t g, std::uint32_t v)
    {
        const std::uint32_t node = vertex.count;
        if (!vertex.pushBack(v) || !next.pushBack(kNone))
            return false;
        if (head.items[g] == kNone)
            head.items[g] = node;
        else
            next.items[tail.items[g]] = node;
        tail.items[g] = node;
        ++size.items[g];
        return true;
    }
    // Every member of group `from` joins group `to`.
    void moveInto(std::uint32_t from, std::uint32_t to, std::int32_t* group)
    {
        for (std::uint32_t n = head.items[from]; n != kNone; n = next.items[n])
            group[vertex.items[n]] = std::int32_t(to);
        size.items[to] += size.items[from];
        size.items[from] = 0;
        if (head.items[from] == kNone)
            return;
        if (head.items[to] == kNone)
            head.items[to] = head.items[from];
        else
            next.items[tail.items[to]] = head.items[from];
        tail.items[to] = tail.items[from];
        head.items[from] = tail.items[from] = kNone;
    }
};

// groupShortEdgeVertices, except that groups stays empty when no edge is
// short (every entry would be -1). False when memory ran out.
template <typename Real>
bool groupShortEdges(const MeshCoreT<Real>& core, Real tolerance, PooledArray<std::int32_t>& groups, AbortPoll& poll)
{
    groups.clear();
    std::int32_t* group = nullptr;
    GroupLists lists;
    const Real tolSq = tolerance * tolerance;
    ProgressRecord* progress = core.progress;
    if (progress != nullptr) {
        progress->beginTask(makeTag("JVFG"), "Analyzing face positions");
        progress->setTaskFormat("%s: %u of %u done");
        progress->setMaximum(core.faceCount);
        progress->setAbortable(true);
    }
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (progress != nullptr && (f & 0xFFFu) == 0) {
            progress->setValue(f + 1);
            if (poll.check())
                return false;
        }
        if (!core.isFaceLive(f))
            continue;
        // The three edges are tested on the corners' positions read once;
        // a face without a short edge (nearly every face) ends here.
        const std::uint32_t* corner = core.cornerVertex.items + 3 * f;
        const Triple<Real> p[3] = {core.positions.items[corner[0]], core.positions.items[corner[1]],
                                   core.positions.items[corner[2]]};
        const bool shortEdge[3] = {isShortEdge(p[0], p[1], tolerance, tolSq), isShortEdge(p[1], p[2], tolerance, tolSq),
                                   isShortEdge(p[2], p[0], tolerance, tolSq)};
        if (!(shortEdge[0] || shortEdge[1] || shortEdge[2]))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t a = corner[k];
            const std::uint32_t b = corner[k == 2 ? 0 : k + 1];
            if (group != nullptr && group[a] != -1 && group[a] == group[b])
                continue;
            if (!shortEdge[k])
                continue;
            if (group == nullptr) {
                if (!groups.resizeFill(core.vertexCount, -1))
                    return false;
                group = groups.items;
            }
            bool stored = true;
            if (group[a] == -1 && group[b] == -1) {
                const std::int32_t g = std::int32_t(lists.head.count);
                group[a] = group[b] = g;
                stored = lists.newGroup() && lists.add(std::uint32_t(g), a) && lists.add(std::uint32_t(g), b);
            } else if (group[a] == -1) {
                group[a] = group[b];
                stored = lists.add(std::uint32_t(group[b]), a);
            } else if (group[b] == -1) {
                group[b] = group[a];
                stored = lists.add(std::uint32_t(group[a]), b);
            } else {
                // The smaller group joins the larger: each vertex changes
                // group at most log2(n) times however the faces are ordered.
                const std::uint32_t ga = std::uint32_t(group[a]), gb = std::uint32_t(group[b]);
                if (lists.size.items[ga] < lists.size.items[gb])
                    lists.moveInto(ga, gb, group);
                else
                    lists.moveInto(gb, ga, group);
            }
            if (!stored)
                return false;
        }
    }
    return true;
}

}  // namespace

void unlinkRingMember(std::uint32_t* ring, std::uint32_t m)
{
    if (ring[m] == kNone)
        return;
    std::uint32_t p = m;
    while (ring[p] != m)
        p = ring[p];
    ring[p] = ring[m];
    ring[m] = kNone;
    if (p != m && ring[p] == p)
        ring[p] = kNone;
}

JoinedVertexData* acquireJoinedVertexData(MeshCore& core, AttributeObjectHandle& h)
{
    if (core.attributes.find(h, tags::JoinedVertexData))
        return h.get<JoinedVertexData>();
    if (core.attributes.addObject<JoinedVertexData>(h, tags::JoinedVertexData))
        return h.get<JoinedVertexData>();
    return nullptr;
}

bool joinedDataIsCurrent(const MeshCore& core, const JoinedVertexData& data)
{
    return data.stamp == core.geometryCounter && data.ring.count == core.vertexCount;
}

void discardJoinedVertexData(MeshCore& core) { core.attributes.removeObject(tags::JoinedVertexData); }

template <typename Real>
void groupShortEdgeVertices(const MeshCoreT<Real>& core, Real tolerance, PooledArray<std::int32_t>& groups)
{
    AbortPoll never(nullptr);
    if (!groupShortEdges(core, tolerance, groups, never)) {
        groups.clear();
        return;
    }
    if (groups.count == 0 && !groups.resizeFill(core.vertexCount, -1))
        groups.clear();
}

template <typename Real>
std::uint32_t analyzeJoinableVertices(MeshCoreT<Real>& core, Real tolerance, Real angle, JoinedVertexData& data,
                                      const AttributeJoinLimits* limits)
{
    const std::uint32_t vertexCount = core.vertexCount;
    data.tolerance = double(tolerance);
    data.angle = double(angle);
    data.stamp = core.geometryCounter;
    data.welded = 0;

    // Without a short edge every group would be -1, which is what no group
    // array means to the clusterer: the array is then not made.
    AbortPoll poll(core.progress);
    data.ring.clear();
    PooledArray<std::int32_t> groups;
    if (!groupShortEdges(core, tolerance, groups, poll))
        groups.clear();
    if (poll.stopped())
        return 0;
    PooledArray<std::uint8_t> used;
    if (used.resizeFill(vertexCount, 0)) {
        for (std::uint32_t v = 0; v < vertexCount; ++v)
            used.items[v] = core.vertexCorner.items[v] != kNone ? 1 : 0;
    }

    VertexClusterer<Real> clusterer;
    clusterer.progress = core.progress;
    clusterer.positions = core.positions.items;
    clusterer.vertexCount = vertexCount;
    clusterer.groupIds = groups.count == vertexCount ? groups.items : nullptr;
    clusterer.usedFlags = used.count == vertexCount ? used.items : nullptr;
    clusterer.clusterPositions(data.ring, tolerance);
    if (data.ring.count != vertexCount) {
        data.ring.clear();
        return 0;
    }
    std::uint32_t* ring = data.ring.items;
    if (angle >= Real(0))
        runTopologyPass(core, angle, ring, poll);
    if (limits != nullptr && attributePassApplies(core) && !poll.stopped())
        runAttributePass(core, *limits, ring, poll);
    if (poll.stopped()) {
        data.ring.clear();
        return 0;
    }

    std::uint32_t members = 0;
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        members += ring[v] != kNone ? 1u : 0u;
    return members;
}

template std::uint32_t analyzeJoinableVertices<float>(MeshCoreT<float>&, float, float, JoinedVertexData&,
                                                      const AttributeJoinLimits*);
template std::uint32_t analyzeJoinableVertices<double>(MeshCoreT<double>&, double, double, JoinedVertexData&,
                                                       const AttributeJoinLimits*);
template void groupShortEdgeVertices<float>(const MeshCoreT<float>&, float, PooledArray<std::int32_t>&);
template void groupShortEdgeVertices<double>(const MeshCoreT<double>&, double, PooledArray<std::int32_t>&);
