// MeshHistory: heap, split codes, step replay and the vertex split.
#include "engine/MeshHistory.h"

#include "model/FaceSet.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxStepVertices = 8;

// One ring list per thread, shared by every history: the encoder and decoder
// fill it with a target's neighbour ring (meshes are reduced and replayed on
// several threads at once, one thread per mesh).
thread_local PooledArray<std::uint32_t> tRingScratch;

const std::uint32_t* dupLinks(const MeshCore& core)
{
    return core.duplicateRing.isBound() ? core.duplicateRing.get<std::uint32_t>() : nullptr;
}

inline void link(MeshCore& core, CornerId a, CornerId b)
{
    core.twins.items[a.packed()] = b.id;
    core.twins.items[b.packed()] = a.id;
}

inline void cut(MeshCore& core, CornerId a)
{
    const CornerId t = core.twin(a);
    core.twins.items[a.packed()] = kNone;
    if (t.valid())
        core.twins.items[t.packed()] = kNone;
}

// Index of the first occurrence of the smallest vertex id.
std::uint32_t smallestPosition(const PooledArray<std::uint32_t>& ring)
{
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < ring.count; ++i)
        if (ring.items[i] < ring.items[best])
            best = i;
    return best;
}

std::uint32_t lastPosition(const PooledArray<std::uint32_t>& ring, std::uint32_t v)
{
    for (std::uint32_t i = ring.count; i-- > 0;)
        if (ring.items[i] == v)
            return i;
    return kNone;
}

// Where the ring positions of a split code count from: the smallest vertex id
// for an interior target (its first corner may rotate between collapse and
// split), position 0 for a target on an open edge (its first corner is the
// fan's start, which is fixed).
std::uint32_t ringOrigin(const MeshCore& core, std::uint32_t target, const PooledArray<std::uint32_t>& ring)
{
    const CornerId first = core.firstCorner(target);
    if (first.valid() && !core.isOpen(first))
        return smallestPosition(ring);
    return 0;
}

// Face-set membership and smoothing bits of a face the split re-creates:
// what MeshCore::addTriangle gives a new face, without linking.
bool initNewFace(MeshCore& core, std::uint32_t f)
{
    if (core.faceChannels.elementCount < core.faceSlotCount) {
        if (!core.faceChannels.setElementCount(core.faceSlotCount) ||
            !core.cornerChannels.setElementCount(3u * core.faceSlotCount))
            return false;
    }
    FaceSetTable* sets = core.faceSets;
    if (sets && sets->current != kNone && sets->current < sets->records.count && sets->faceSetIndex.isBound()) {
        sets->sorted = 0;
        sets->records.items[sets->current].faceCount += 1;
        sets->faceSetIndex.get<std::int32_t>()[f] = std::int32_t(sets->current);
    }
    if (core.smoothingGroups.isBound())
        core.smoothingGroups.get<std::uint32_t>()[f] = core.currentSmoothingGroups;
    return true;
}

}  // namespace

bool listVertexRing(const MeshCore& core, std::uint32_t v, PooledArray<std::uint32_t>& out)
{
    out.count = 0;
    const CornerId start = core.firstCorner(v);
    if (start.isNone())
        return false;
    CornerId c = start;
    for (;;) {
        (void)out.pushBack(core.vertex(c.next()));
        const CornerId r = core.rotateForward(c);
        if (r.isNone()) {
            (void)out.pushBack(core.vertex(c.prev()));
            return false;
        }
        if (r == start)
            return true;
        c = r;
    }
}

bool addHistory(MeshCore& core, AttributeObjectHandle& h)
{
    return core.attributes.addObject<MeshHistory>(h, tags::History);
}

// ---------------------------------------------------------------------------
// Life cycle

MeshHistory::MeshHistory() = default;

MeshHistory::~MeshHistory()
{
    if (errors.isBound() && core)
        core->vertexChannels.removeChannelOf(errors, tags::VertexError);
    errors.release();
}

std::uint32_t MeshHistory::faceCount() const { return core ? core->faceCount : 0; }

std::uint32_t MeshHistory::fullVertexCount() const { return core ? core->vertexCount : 0; }

float MeshHistory::nextStepKey() const
{
    if (appliedSteps >= recordedSteps || initialVertexCount == 0)
        return 0.0f;
    return keys.items[stepVertex(appliedSteps + 1)];
}

float MeshHistory::lastStepKey() const
{
    if (appliedSteps == 0 || initialVertexCount == 0)
        return 0.0f;
    return keys.items[stepVertex(appliedSteps)];
}

void MeshHistory::goToFaceCount(std::uint32_t) {}

// ---------------------------------------------------------------------------
// Split codes

std::uint8_t MeshHistory::encodeSplitWings(std::uint32_t target, std::uint32_t wing1, std::uint32_t wing2) const
{
    if (!core || core->extraFanList(target) != nullptr)
        return 0;  // non-manifold target: its ring is not one list
    PooledArray<std::uint32_t>& ring = tRingScratch;
    listVertexRing(*core, target, ring);
    const std::uint32_t n = ring.count;
    if (n == 0)
        return 0;
    const std::uint32_t start = ringOrigin(*core, target, ring);
    const std::uint32_t p1 = lastPosition(ring, wing1);
    if (p1 == kNone)
        return 0;
    auto offset = [&](std::uint32_t p) { return p >= start ? p - start : p + n - start; };
    std::uint32_t high = 15;
    if (wing2 != kNone) {
        const std::uint32_t p2 = wing2 == wing1 ? p1 : lastPosition(ring, wing2);
        if (p2 == kNone)
            return 0;
        high = offset(p2);
        if (high > 14)
            return 0;
    }
    const std::uint32_t low = offset(p1);
    if (low > 15)
        return 0;
    // 0 is reserved for "see the overflow list", also when both offsets are 0.
    return std::uint8_t(high * 16 + low);
}

void MeshHistory::decodeSplitWings(std::uint8_t code, std::uint32_t target, std::uint32_t& wing1,
                                   std::uint32_t& wing2) const
{
    PooledArray<std::uint32_t>& ring = tRingScratch;
    listVertexRing(*core, target, ring);
    const std::uint32_t n = ring.count;
    wing1 = kNone;
    wing2 = kNone;
    if (n == 0)
        return;
    const std::uint32_t l = ringOrigin(*core, target, ring);
    wing1 = ring.items[(l + (code & 15u)) % n];
    if (code < 0xF0)
        wing2 = ring.items[(l + (code >> 4)) % n];
}

// ---------------------------------------------------------------------------
// Steps

// The vertex of a step and its '#Dup' ring members in ring order.
std::uint32_t MeshHistory::listStepVertices(std::uint32_t v, std::uint32_t out[9]) const
{
    std::uint32_t n = 0;
    out[n++] = v;
    const std::uint32_t* dup = dupLinks(*core);
    if (dup && dup[v] != kNone && dup[v] != v) {
        for (std::uint32_t z = dup[v]; z != v && n < kMaxStepVertices; z = dup[z])
            out[n++] = z;
    }
    return n;
}

void MeshHistory::simplifyStep()
{
    if (!core || appliedSteps >= recordedSteps)
        return;
    MeshCore& m = *core;
    m.flags &= ~MeshCore::DerivedMask;
    const bool withFaceSetErrors = m.faceSets != nullptr && errors.isBound();
    ++appliedSteps;
    const std::uint32_t v = stepVertex(appliedSteps);
    std::uint32_t list[9];
    const std::uint32_t n = listStepVertices(v, list);
    const float* err = errors.isBound() ? errors.get<float>() : nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t b = list[i];
        const std::uint32_t c = targets.items[b];
        if (splitCodes.items[b] == 0)
            ++overflowCursor;
        // The corner of b whose half-edge leads to c; in the reversed case
        // (b reached c only over its incoming open edge) c's first corner,
        // whose open half-edge leads to b.
        CornerId corner;
        m.forEachFanStart(b, [&](CornerId start) {
            CornerId k = start;
            do {
                if (m.vertex(k.next()) == c) {
                    corner = k;
                    return false;
                }
                k = m.rotateForward(k);
            } while (k.valid() && k != start);
            return true;
        });
        if (corner.isNone())
            corner = m.firstCorner(c);
        if (corner.isNone())
            continue;  // corrupt record: nothing to collapse
        m.collapseHalfEdge(corner, b, c, true);
        --liveVertexCount;
        if (withFaceSetErrors && err) {
            const CornerId fc = m.firstCorner(c);
            const std::int32_t* setIndex = m.faceSets->setIndices();
            if (fc.valid() && setIndex) {
                const std::int32_t fs = setIndex[fc.face()];
                if (fs >= 0 && std::uint32_t(fs) < faceSetErrors.count)
                    faceSetErrors.items[fs] = err[b];
            }
        }
    }
    if (err)
        appliedError = err[v];
}

void MeshHistory::refineStep()
{
    if (!core || appliedSteps == 0)
        return;
    MeshCore& m = *core;
    m.flags &= ~MeshCore::DerivedMask;
    --appliedSteps;
    const std::uint32_t v = stepVertex(appliedSteps + 1);
    std::uint32_t list[9];
    const std::uint32_t n = listStepVertices(v, list);
    for (std::uint32_t i = n; i-- > 0;) {
        const std::uint32_t b = list[i];
        const std::uint32_t c = targets.items[b];
        std::uint32_t wing1, wing2;
        const std::uint8_t code = splitCodes.items[b];
        if (code != 0) {
            decodeSplitWings(code, c, wing1, wing2);
        } else {
            if (overflowCursor == 0)
                continue;  // corrupt record
            --overflowCursor;
            wing1 = splitOverflow.items[overflowCursor].wing1;
            wing2 = splitOverflow.items[overflowCursor].wing2;
        }
        splitVertex(m, c, b, wing1, wing2);
        ++liveVertexCount;
    }
    if (errors.isBound()) {
        const float* err = errors.get<float>();
        appliedError = appliedSteps == 0 ? 0.0f : err[stepVertex(appliedSteps)];
    }
}

// Steps ahead of the one refined at which the walk asks for a step's vertex
// records, for its target's first corner, and starts walking its target's fan.
namespace {
constexpr std::uint32_t kRecordDistance = 24;
constexpr std::uint32_t kCornerDistance = 12;
constexpr std::uint32_t kFanDistance = 8;
constexpr std::uint32_t kMaxAheadHops = 16;
}  // namespace

void MeshHistory::refineStepAhead()
{
    if (!core || appliedSteps == 0)
        return;
    const MeshCore& m = *core;
    const std::uint32_t s = appliedSteps;
    const std::uint32_t V = m.vertexCount;
    const std::uint32_t* cornerVertex = m.cornerVertex.items;
    const std::uint32_t* twins = m.twins.items;
    auto inRange = [&](CornerId c) { return c.face() < m.faceSlotCount && c.k() < 3; };
    if (s > kRecordDistance) {
        const std::uint32_t v = stepVertex(s - kRecordDistance);
        if (v < targets.count && v < splitCodes.count) {
            __builtin_prefetch(&targets.items[v]);
            __builtin_prefetch(&splitCodes.items[v]);
            // The step's copies are listed through the '#Dup' ring.
            if (const std::uint32_t* dup = dupLinks(m); dup != nullptr && v < V)
                __builtin_prefetch(&dup[v]);
        }
    }
    if (s > kCornerDistance) {
        const std::uint32_t v = stepVertex(s - kCornerDistance);
        const std::uint32_t c = v < targets.count ? targets.items[v] : kAbsent;
        if (c < V)
            __builtin_prefetch(&m.vertexCorner.items[c]);
    }
    // One corner further along each fan being walked.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < aheadLanes_; ++i) {
        AheadLane lane = ahead_[i];
        if (!inRange(lane.at))
            continue;
        const CornerId t(twins[lane.at.prev().packed()]);
        if (t.isNone() || t == lane.first || ++lane.hops > kMaxAheadHops || !inRange(t))
            continue;
        __builtin_prefetch(&cornerVertex[t.next().packed()]);
        __builtin_prefetch(&twins[t.prev().packed()]);
        lane.at = t;
        ahead_[kept++] = lane;
    }
    aheadLanes_ = kept;
    if (s > kFanDistance && aheadLanes_ < kAheadLanes) {
        const std::uint32_t v = stepVertex(s - kFanDistance);
        const std::uint32_t c = v < targets.count ? targets.items[v] : kAbsent;
        const CornerId first = c < V ? m.firstCorner(c) : CornerId();
        if (inRange(first)) {
            __builtin_prefetch(&cornerVertex[first.next().packed()]);
            __builtin_prefetch(&twins[first.prev().packed()]);
            ahead_[aheadLanes_++] = {first, first, 0};
        }
    }
    refineStep();
}

void MeshHistory::reserveFullDetail()
{
    if (!core)
        return;
    MeshCore& m = *core;
    const std::uint32_t faces = initialFaceCount;
    if (faces > m.faceSlotCount) {
        (void)m.cornerVertex.reserve(3 * faces);
        (void)m.twins.reserve(3 * faces);
        // The channel sets go to their final element count at once, so the
        // re-created faces find their elements in place.
        if (m.faceChannels.setElementCount(faces) && !m.cornerChannels.setElementCount(3 * faces))
            m.faceChannels.truncate(m.faceSlotCount);  // grown face by face instead
    }
}

void MeshHistory::goToStep(std::uint32_t step)
{
    if (step > recordedSteps)
        return;
    while (appliedSteps > step)
        refineStepAhead();
    while (appliedSteps < step)
        simplifyStep();
}

// ---------------------------------------------------------------------------
// splitVertex
//
//   Before the split (after the collapse)   After the split
//
//          wing1                                  wing1
//         /     \                                /  |  \ .
//   ... c  ---- ...   kW1: c -> wing1     ... c - F1 - b ...
//         \     /     kW2: c -> wing2          \  F2 /
//          wing2                                  wing2
//
// The corners of c from kW1 up to (not including) kW2 go back to b; the two
// faces (c, wing1, b) and (c, b, wing2) are re-created and linked between
// them.

namespace {

struct SplitSearch {
    CornerId kW1, kW2, start, openEnd;
};

// Finds kW1 (c -> wing1) and, in the same fan, kW2 (c -> w2).
bool findSplitCorners(const MeshCore& m, std::uint32_t c, std::uint32_t wing1, std::uint32_t w2, SplitSearch& s)
{
    bool found = false;
    m.forEachFanStart(c, [&](CornerId start) {
        CornerId k = start, last = start, kW1, kW2;
        bool endedOpen = false;
        for (;;) {
            const std::uint32_t w = m.vertex(k.next());
            if (w == wing1 && kW1.isNone())
                kW1 = k;
            if (w2 != kNone && w == w2 && kW2.isNone())
                kW2 = k;
            const CornerId r = m.rotateForward(k);
            if (r.isNone()) {
                endedOpen = true;
                last = k;
                break;
            }
            if (r == start)
                break;
            k = r;
        }
        if (kW1.isNone())
            return true;  // next fan
        found = true;
        s.kW1 = kW1;
        s.kW2 = kW2;
        s.start = start;
        if (endedOpen && (kW2.isNone() || m.isOpen(kW2))) {
            s.kW2 = CornerId();
            s.openEnd = last.prev();
        }
        return false;
    });
    return found;
}

// Re-creates the face (c, wing1, b) (reversed: (b, wing1, c)) and, when w2
// is not -1, (c, b, w2), and links them to the corners the split found.
// Returns F1, or -1 when a face cannot be allocated.
std::uint32_t restoreFaces(MeshCore& m, const SplitSearch& s, std::uint32_t c, std::uint32_t b, std::uint32_t wing1,
                           std::uint32_t w2, bool reversed, CornerId t1, CornerId t2)
{
    // New faces take the face set and smoothing bits of kW1's face.
    const std::uint32_t f0 = s.kW1.face();
    if (m.faceSets && m.faceSets->faceSetIndex.isBound()) {
        const std::int32_t fs = m.faceSets->setIndices()[f0];
        m.faceSets->current = fs < 0 ? kNone : std::uint32_t(fs);
    }
    if (m.smoothingGroups.isBound())
        m.currentSmoothingGroups = m.smoothingGroups.get<std::uint32_t>()[f0];

    const std::uint32_t F1 = m.allocateFace();
    if (F1 == kNone)
        return kNone;
    const std::uint32_t a1 = reversed ? b : c, c1 = reversed ? c : b;
    m.cornerVertex.items[3 * F1] = a1;
    m.cornerVertex.items[3 * F1 + 1] = wing1;
    m.cornerVertex.items[3 * F1 + 2] = c1;
    initNewFace(m, F1);
    std::uint32_t F2 = kNone;
    if (w2 != kNone) {
        F2 = m.allocateFace();
        if (F2 == kNone)
            return kNone;
        m.cornerVertex.items[3 * F2] = c;
        m.cornerVertex.items[3 * F2 + 1] = b;
        m.cornerVertex.items[3 * F2 + 2] = w2;
        initNewFace(m, F2);
    }

    link(m, s.kW1, CornerId::of(F1, 1));
    if (t1.valid())
        link(m, t1, CornerId::of(F1, 0));
    if (F2 != kNone) {
        link(m, CornerId::of(F1, 2), CornerId::of(F2, 0));
        const CornerId g = t2.valid() ? t2 : s.openEnd;
        if (g.valid())
            link(m, g, CornerId::of(F2, 1));
        if (s.kW2.valid())
            link(m, s.kW2, CornerId::of(F2, 2));
        if (s.openEnd.valid()) {
            // openEnd started w2's open fan; its edge is linked now, and the
            // new corner at w2 (open towards c) starts the fan instead.
            const FanRegistration r = m.findRegistration(w2, s.openEnd);
            if (r.found())
                m.setRegisteredCorner(r, CornerId::of(F2, 2));
        }
    }
    return F1;
}

}  // namespace

CornerId splitVertex(MeshCore& m, std::uint32_t c, std::uint32_t b, std::uint32_t wing1, std::uint32_t wing2)
{
    const std::uint32_t w2 = wing2 == wing1 ? kNone : wing2;
    const bool reversed = wing2 == wing1;
    SplitSearch s;
    if (!findSplitCorners(m, c, wing1, w2, s))
        return CornerId();
    // The fan of kW1 becomes c's first fan.
    if (s.start != m.firstCorner(c)) {
        const FanRegistration r = m.findRegistration(c, s.start);
        if (r.found()) {
            const CornerId oldFirst = m.firstCorner(c);
            m.setRegisteredCorner(r, oldFirst);
            m.vertexCorner.items[c] = s.start.id;
        }
    }
    bool moveFirst = false;
    const CornerId first = m.firstCorner(c);
    if (!m.isOpen(first))
        m.vertexCorner.items[c] = m.twin(s.kW1).next().id;  // stays at c
    else if (first == s.kW1)
        moveFirst = true;

    const CornerId t1 = m.twin(s.kW1);
    const CornerId t2 = s.kW2.valid() ? m.twin(s.kW2) : CornerId();
    if (t1.valid())
        cut(m, s.kW1);
    if (s.kW2.valid() && t2.valid())
        cut(m, s.kW2);

    // Hand b's former corners back.
    CornerId k = reversed ? s.start : s.kW1;
    const CornerId stop = reversed ? s.kW1 : s.kW2;
    const CornerId walkStart = k;
    while (k.valid() && k != stop) {
        m.cornerVertex.items[k.packed()] = b;
        k = m.rotateForward(k);
        if (k == walkStart)
            break;
    }

    const std::uint32_t F1 = restoreFaces(m, s, c, b, wing1, w2, reversed, t1, t2);
    if (F1 == kNone)
        return CornerId();
    if (moveFirst)
        m.vertexCorner.items[c] = CornerId::of(F1, 0).id;
    if (reversed) {
        m.vertexCorner.items[b] = s.start.id;
        m.vertexCorner.items[c] = CornerId::of(F1, 2).id;
    } else {
        m.vertexCorner.items[b] = CornerId::of(F1, 2).id;
    }
    return CornerId::of(F1, 2);
}
