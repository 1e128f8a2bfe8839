// Welding the rings of joinable vertices, and the engine's join commands.
#include "repair/Weld.h"

#include "model/FaceSet.h"
#include "repair/JoinAttributes.h"
#include "repair/VertexClusterer.h"
#include "runtime/AbortPoll.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

bool analysisReusable(const MeshCore& core, const JoinedVertexData& data, double tolerance, double angle,
                      const AttributeJoinLimits* limits)
{
    return limits == nullptr && data.welded == 0 && joinedDataIsCurrent(core, data) && data.tolerance == tolerance &&
           data.angle == angle;
}

// Lists reused ring after ring: pooled blocks would be taken from and given
// back to their locked pool several times for every ring.
struct WeldScratch {
    PooledArray<std::uint32_t> members;
    PooledArray<std::uint32_t> faces;
    PooledArray<std::uint32_t> corners;
};

// Visits a flat member list as an IndexBlockList of the same entries would
// be visited: last collected first.
struct FlatMembers {
    const PooledArray<std::uint32_t>& list;
    template <typename Fn>
    void forEachNewestFirst(Fn&& fn) const
    {
        for (std::uint32_t i = list.count; i-- > 0;) {
            if (!fn(list.items[i]))
                return;
        }
    }
};

template <typename Members>
void removeCollapsing(MeshCore& core, const Members& members, const std::uint32_t* ring, std::uint32_t rep,
                      PooledArray<std::uint32_t>& faces)
{
    faces.truncate(0);
    members.forEachNewestFirst([&](std::uint32_t m) {
        core.forEachCornerAt(m, [&](CornerId c) {
            if (ring[core.vertex(c.next())] == rep)
                (void)faces.pushBack(c.face());  // a lost entry leaves that face in place
            return true;
        });
        // removeFace keeps face-set counts and the fan registry right.
        while (faces.count != 0) {
            const std::uint32_t f = faces.items[faces.count - 1];
            faces.popBack();
            core.removeFace(f);
        }
        return true;
    });
}

template <typename Members>
void relinkFaces(MeshCore& core, const Members& members, std::uint32_t rep, PooledArray<std::uint32_t>& corners)
{
    corners.truncate(0);
    members.forEachNewestFirst([&](std::uint32_t m) {
        if (m == rep)
            return true;
        core.forEachCornerAt(m, [&](CornerId c) {
            (void)corners.pushBack(c.id);
            return true;
        });
        while (corners.count != 0) {
            const CornerId c(corners.items[corners.count - 1]);
            corners.popBack();
            const std::uint32_t f = c.face();
            core.unlinkFace(f);
            // The detached face's corners may still stand as fans of their
            // own; drop those registrations so that relinking registers each
            // corner once, at its new vertex.
            for (std::uint32_t k = 0; k < 3; ++k) {
                const CornerId ck = CornerId::of(f, k);
                core.removeFanRegistration(core.vertex(ck), ck);
            }
            core.cornerVertex.items[c.packed()] = rep;
            for (std::uint32_t k = 0; k < 3; ++k)
                core.linkCornerEdge(CornerId::of(f, k));
        }
        return true;
    });
}

// Takes up the ring of j: its members point at j, j at -1. Returns whether
// the ring was merged (it had at least two used members).
template <typename Real>
bool mergeRing(MeshCoreT<Real>& core, std::uint32_t* ring, std::uint32_t j, WeldScratch& scratch)
{
    PooledArray<std::uint32_t>& members = scratch.members;
    members.truncate(0);
    std::uint32_t m = j;
    do {
        (void)members.pushBack(m);  // a lost entry leaves that member unmerged
        m = ring[m];
    } while (m != j);
    Real sum[3] = {0, 0, 0};
    std::uint32_t used = 0;
    for (std::uint32_t i = members.count; i-- > 0;) {
        const std::uint32_t v = members.items[i];
        ring[v] = j;
        if (core.firstCorner(v).valid()) {
            for (int a = 0; a < 3; ++a)
                sum[a] += core.positions.items[v][a];
            ++used;
        }
    }
    bool merged = false;
    if (used > 1) {
        const Real scale = Real(1) / Real(used);
        for (int a = 0; a < 3; ++a)
            core.positions.items[j][a] = sum[a] * scale;
        const FlatMembers list{members};
        removeCollapsing(core, list, ring, j, scratch.faces);
        relinkFaces(core, list, j, scratch.corners);
        merged = true;
    }
    ring[j] = kNone;
    return merged;
}

}  // namespace

void removeCollapsingFaces(MeshCore& core, const IndexBlockList& members, const std::uint32_t* ring, std::uint32_t rep)
{
    PooledArray<std::uint32_t> faces;
    removeCollapsing(core, members, ring, rep, faces);
}

void relinkRingFaces(MeshCore& core, const IndexBlockList& members, std::uint32_t rep)
{
    PooledArray<std::uint32_t> corners;
    relinkFaces(core, members, rep, corners);
}

template <typename Real>
std::uint32_t weldVertices(MeshCoreT<Real>& core, Real tolerance, Real angle, bool discard,
                           const AttributeJoinLimits* limits)
{
    const std::uint32_t vertexCount = core.vertexCount;
    const std::uint32_t derived = core.flags & MeshCore::DerivedMask;
    core.flags &= ~MeshCore::DerivedMask;
    AttributeObjectHandle handle;
    JoinedVertexData* data = acquireJoinedVertexData(core, handle);
    if (data == nullptr)
        return 0;
    ProgressRecord* progress = core.progress;
    if (!analysisReusable(core, *data, double(tolerance), double(angle), limits)) {
        const AttributeJoinLimits defaults{5.0f, 0.0001f};
        analyzeJoinableVertices(core, tolerance, angle, *data, limits != nullptr ? limits : &defaults);
    }
    if (data->ring.count != vertexCount) {
        // An analysis stopped by an abort request has changed nothing.
        if (progress != nullptr && progress->aborted())
            core.flags |= derived;
        return 0;
    }

    if (progress != nullptr) {
        progress->beginTask(makeTag("TJWV"), "Welding vertices");
        progress->setTaskFormat("%s: %u of %u done");
        progress->setMaximum(vertexCount);
        progress->setAbortable(true);
    }
    AbortPoll poll(progress);
    std::uint32_t* ring = data->ring.items;
    std::uint32_t merged = 0;
    WeldScratch scratch;
    // A ring of many members becomes a vertex where all their faces meet:
    // the scope indexes it as relinking makes it long.
    const CornerLinkScope scope(core);
    for (std::uint32_t j = 0; j < vertexCount; ++j) {
        if (progress != nullptr && (j & 0xFFFFu) == 0) {
            progress->setValue(j + 1);
            if (poll.check())
                break;
        }
        // A ring is taken up at its smallest member, so an entry below j
        // names a representative already done (whose entry is -1): the test
        // ring[r] == -1 needs no read of that far entry then.
        const std::uint32_t r = ring[j];
        if (r == kNone || r < j || ring[r] == kNone)
            continue;
        merged += mergeRing(core, ring, j, scratch) ? 1u : 0u;
        // Stopped between two rings: those merged so far stay merged, the
        // others stay apart (their entries still rings, which the lock and
        // weight merges pass over), and the faces are compacted below.
        if (poll.spend(scratch.members.count))
            break;
    }

    if (core.faceCount != core.faceSlotCount)
        core.compactFacesAndChannels();
    if (core.faceSets != nullptr)
        core.sortFacesByFaceSet();
    // Rings found before this weld no longer describe the geometry: advance
    // the counter, and mark the data as consumed so that no later weld takes
    // the representative form for rings.
    if (merged != 0)
        ++core.geometryCounter;
    data->stamp = core.geometryCounter;
    data->welded = 1;
    handle.release();
    if (discard)
        discardJoinedVertexData(core);
    return merged;
}

bool mergeLocksAfterJoin(MeshCore& core, std::uint8_t* lock)
{
    if (lock == nullptr)
        return false;
    AttributeObjectHandle handle;
    if (!core.attributes.find(handle, tags::JoinedVertexData))
        return false;
    const JoinedVertexData& data = *handle.get<JoinedVertexData>();
    if (!joinedDataIsCurrent(core, data))
        return false;
    const std::uint32_t* ring = data.ring.items;
    for (std::uint32_t a = 0; a < core.vertexCount; ++a) {
        const std::uint32_t p = ring[a];
        if (p != kNone && ring[p] == kNone && lock[a] != 0) {
            lock[p] = lock[a];  // copied, not combined: the highest member wins
            lock[a] = 0;
        }
    }
    return true;
}

void mergeWeightsAfterJoin(MeshCore& core)
{
    AttributeHandle weights;
    if (!core.vertexChannels.findChannel(weights, tags::VertexWeight))
        return;
    AttributeObjectHandle handle;
    if (!core.attributes.find(handle, tags::JoinedVertexData) || core.vertexCount == 0)
        return;
    JoinedVertexData& data = *handle.get<JoinedVertexData>();
    if (!joinedDataIsCurrent(core, data))
        return;
    float* w = weights.get<float>();
    const std::uint32_t* ring = data.ring.items;
    const std::uint32_t vertexCount = core.vertexCount;
    PooledArray<std::uint32_t> counts;
    if (!counts.resizeFill(vertexCount, 0u))
        return;
    for (std::uint32_t l = 0; l < vertexCount; ++l) {
        const std::uint32_t p = ring[l];
        if (p == kNone || core.firstCorner(l).valid())
            continue;
        if (counts.items[p] == 0)
            counts.items[p] = 1;  // the representative's own weight
        ++counts.items[p];
        w[p] += w[l];
    }
    for (std::uint32_t p = 0; p < vertexCount; ++p) {
        if (counts.items[p] != 0 && core.firstCorner(p).valid())
            w[p] = w[p] / float(counts.items[p]);
    }
}

template std::uint32_t weldVertices<float>(MeshCoreT<float>&, float, float, bool, const AttributeJoinLimits*);
template std::uint32_t weldVertices<double>(MeshCoreT<double>&, double, double, bool, const AttributeJoinLimits*);
