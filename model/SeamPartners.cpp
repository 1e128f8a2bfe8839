// Seam partners and vertex copies of a prepared mesh.
//
// Preparation cuts a mesh along its normal and texture seams: each vertex on
// a seam is duplicated, every copy belongs to one side, and the copies of one
// position form the circular '#Dup' ring. A cut edge is then two open
// half-edges running in opposite directions whose end vertices are copies of
// each other:
//
//        b  <------ c ------  a          (side 1: c runs a -> b)
//        b' ------- s ------> a'         (side 2: s runs b' -> a')
//
// findSeamPartner finds s for c; collectVertexCopies walks from a vertex
// along the open border through mutual partners and gathers the copies that
// are joined to it (the ones that should share a normal, or a texture
// coordinate), stopping at vertices whose seam byte says the seam is real.
//
// Read-only on the core. Walks are bounded by the ring and fan sizes; the
// guards below only protect against a corrupted ring or fan.
#include "model/DuplicateRingIndex.h"
#include "model/FaceSet.h"
#include "model/MeshCore.h"

namespace {

// Seam classification bits of '#VFB' that end a copy walk.
constexpr std::uint8_t kNormalSeam = 0x02;
constexpr std::uint8_t kTextureSeam = 0x04;
constexpr std::uint8_t kNoCommonSmoothing = 0x20;

constexpr std::uint32_t kMaxSeamCandidates = 4;

// Ring successor of v, or kNoIndex when v is in no ring (a vertex may also
// point at itself: a ring of one is no ring).
std::uint32_t ringNext(const std::uint32_t* ring, std::uint32_t v)
{
    const std::uint32_t next = ring[v];
    return next == v ? kNoIndex : next;
}

// "x is a copy of y": x == y, or x is met following the ring from y. `steps`
// grows by the ring members passed.
bool isCopyOf(const std::uint32_t* ring, std::uint32_t vertexCount, std::uint32_t x, std::uint32_t y,
              std::uint32_t& steps)
{
    if (x == y)
        return true;
    std::uint32_t guard = vertexCount;
    for (std::uint32_t z = ringNext(ring, y); z != kNoIndex && z != y && z < vertexCount && guard-- != 0; z = ring[z]) {
        ++steps;
        if (z == x)
            return true;
    }
    return false;
}

bool listContains(const PooledArray<std::uint32_t>& list, std::uint32_t v)
{
    for (std::uint32_t x : list) {
        if (x == v)
            return true;
    }
    return false;
}

// Counts the candidates that pass a test; answer is set when exactly one does.
template <typename Test>
bool uniqueMatch(const CornerId* candidates, std::uint32_t n, CornerId& answer, Test&& matches)
{
    std::uint32_t hits = 0;
    CornerId hit;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (matches(candidates[i])) {
            ++hits;
            hit = candidates[i];
        }
    }
    if (hits != 1)
        return false;
    answer = hit;
    return true;
}

// The attribute test of the partner choice for one indexed attribute or its
// per-vertex form. Candidate s matches c when the attribute agrees at either
// end of the seam: at a (c against next(s)) or at b (next(c) against s).
template <typename V>
bool uniqueAttributeMatch(const MeshCore& core, CornerId c, const CornerId* candidates, std::uint32_t n,
                          const AttributeHandle* indexHandle, const AttributeHandle& vertexHandle, CornerId& answer)
{
    if (indexHandle != nullptr && indexHandle->isBound()) {
        const std::int32_t* index = indexHandle->get<std::int32_t>();
        return uniqueMatch(candidates, n, answer, [&](CornerId s) {
            return index[c.packed()] == index[s.next().packed()] || index[c.next().packed()] == index[s.packed()];
        });
    }
    if (vertexHandle.isBound()) {
        const V* values = vertexHandle.get<V>();
        const auto same = [&](std::uint32_t x, std::uint32_t y) {
            for (std::size_t i = 0; i < sizeof(V) / sizeof(float); ++i) {
                if (values[x][i] != values[y][i])
                    return false;
            }
            return true;
        };
        return uniqueMatch(candidates, n, answer, [&](CornerId s) {
            return same(core.vertex(c), core.vertex(s.next())) || same(core.vertex(s), core.vertex(c.next()));
        });
    }
    return false;
}

template <typename V>
const AttributeHandle* indexOf(const IndexedAttribute<V>* record)
{
    return record != nullptr ? &record->index : nullptr;
}

// The last corner of the fan of x walked by R from its first corner: the one
// whose incoming edge is open. None for a closed fan or an unused vertex.
CornerId lastCornerOfFan(const MeshCore& core, std::uint32_t x)
{
    const CornerId start = core.firstCorner(x);
    if (start.isNone())
        return start;
    CornerId last = start;
    std::uint32_t guard = core.cornerSlotCount();
    for (;;) {
        const CornerId next = core.rotateForward(last);
        if (next.isNone())
            return last;
        if (next == start || guard-- == 0)
            return CornerId::none();
        last = next;
    }
}

// The mutual partner of the open half-edge e, or none.
CornerId mutualPartner(const MeshCore& core, CornerId e)
{
    if (e.isNone())
        return e;
    const CornerId p = core.findSeamPartner(e);
    if (p.isNone() || core.findSeamPartner(p) != e)
        return CornerId::none();
    return p;
}

// Gathers v and the copies joined to it across seams whose border vertices do
// not carry any of stopBits.
void collectCopies(const MeshCore& core, std::uint32_t v, PooledArray<std::uint32_t>& list, std::uint8_t stopBits)
{
    list.truncate(0);
    if (!list.pushBack(v))
        return;
    if (!core.duplicateRing.isBound())
        return;
    const std::uint32_t* ring = core.duplicateRing.get<std::uint32_t>();
    if (ringNext(ring, v) == kNoIndex)
        return;
    // Only a vertex on an open border has copies joined across a seam.
    const CornerId first = core.firstCorner(v);
    if (first.isNone() || !core.isOpen(first))
        return;
    const std::uint8_t* seamFlags = core.vertexSeamFlags.get<std::uint8_t>();
    const auto stopsAt = [&](std::uint32_t x) { return seamFlags != nullptr && (seamFlags[x] & stopBits) != 0; };

    // Forward: across the seam at x's open outgoing edge; x's own flags decide.
    std::uint32_t x = v;
    while (!stopsAt(x)) {
        const CornerId p = mutualPartner(core, core.firstCorner(x));
        if (p.isNone())
            break;
        const std::uint32_t y = core.vertex(p.next());
        if (y == kNoIndex)
            break;
        if (listContains(list, y))
            break;  // the copies closed a loop around the position
        if (!list.pushBack(y))
            return;
        x = y;
    }

    // Backward: across the seam at x's open incoming edge; the flags of the
    // vertex at the far end of that edge decide.
    x = v;
    for (;;) {
        const CornerId last = lastCornerOfFan(core, x);
        if (last.isNone())
            break;
        const CornerId e = last.prev();
        if (stopsAt(core.vertex(e)))
            break;
        const CornerId p = mutualPartner(core, e);
        if (p.isNone())
            break;
        const std::uint32_t y = core.vertex(p);
        if (y == kNoIndex || listContains(list, y))
            break;
        if (!list.pushBack(y))
            return;
        x = y;
    }
}

}  // namespace

// The open half-edges across the seam from the open half-edge of c (a -> b):
// open half-edges that run from a copy of b to a copy of a.
std::uint32_t MeshCore::findSeamCorners(CornerId c, CornerId out[4]) const
{
    if (!duplicateRing.isBound())
        return 0;
    const std::uint32_t* ring = duplicateRing.get<std::uint32_t>();
    const std::uint32_t a = vertex(c);
    const std::uint32_t b = vertex(c.next());
    std::uint32_t n = 0;

    if (ringNext(ring, b) != kNoIndex) {
        // 1. Look at the first registered corner of every other copy of b.
        //    The walk over b's ring asks of each copy whether its edge ends
        //    at a copy of a, a walk over a's ring: two rings of thousands of
        //    copies (a face repeated thousands of times) would cost their
        //    product in this one call. Once the walks pass the budget the
        //    index of the open scope, if any, answers instead.
        const auto fromIndex = [&](const DuplicateRingIndex* index) {
            n = 0;
            index->forEachOpenCopyTowards(b, a, [&](CornerId s) {
                out[n++] = s;
                return n < kMaxSeamCandidates;
            });
            return n;
        };
        if (const DuplicateRingIndex* index = ringIndex())
            return fromIndex(index);
        std::uint32_t guard = vertexCount;
        std::uint32_t steps = 0;
        for (std::uint32_t x = ring[b]; x != b && x < vertexCount && guard-- != 0; x = ring[x]) {
            ++steps;
            if (steps > kRingWalkBudget && ringLookup_ != nullptr) {
                noteLongRingWalk();
                if (const DuplicateRingIndex* index = ringIndex())
                    return fromIndex(index);
            }
            const CornerId s = firstCorner(x);
            if (s.isNone() || !isOpen(s))
                continue;
            if (isCopyOf(ring, vertexCount, vertex(s.next()), a, steps)) {
                out[n++] = s;
                if (n == kMaxSeamCandidates)
                    break;
            }
        }
        if (steps > kRingWalkBudget)
            noteLongRingWalk();
        return n;
    }
    if (ringNext(ring, a) != kNoIndex) {
        // 2. b has no copies, so the partner is b's own open start: walk
        //    around b backwards from next(c) to the corner whose outgoing
        //    edge is open, and see whether that edge ends at a copy of a.
        CornerId s = c.next();
        std::uint32_t guard = cornerSlotCount();
        while (!isOpen(s)) {
            s = rotateBackward(s);
            if (s == c.next() || guard-- == 0)
                return 0;  // a closed fan has no open edge at b
        }
        const std::uint32_t w = vertex(s.next());
        if (const DuplicateRingIndex* index = ringIndex()) {
            if (w != a && index->isCopyOf(w, a))
                out[n++] = s;
            return n;
        }
        guard = vertexCount;
        std::uint32_t steps = 0;
        for (std::uint32_t z = ring[a]; z != a && z < vertexCount && guard-- != 0; z = ring[z], ++steps) {
            if (z == w) {
                out[n++] = s;
                break;
            }
        }
        if (steps > kRingWalkBudget)
            noteLongRingWalk();
    }
    return n;
}

// One partner among the candidates: the only one, else the only one in c's
// face set, else the only one whose texture coordinates, second texture
// coordinates or normals agree with c's (each test counted over all
// candidates), else the first.
CornerId MeshCore::findSeamPartner(CornerId c, std::uint32_t* count) const
{
    CornerId candidates[kMaxSeamCandidates];
    const std::uint32_t n = findSeamCorners(c, candidates);
    if (count != nullptr)
        *count = n;
    if (n == 0)
        return CornerId::none();
    if (n == 1)
        return candidates[0];

    CornerId answer;
    if (faceSets != nullptr && faceSets->faceSetIndex.isBound()) {
        const std::int32_t* setOf = faceSets->setIndices();
        const std::int32_t own = setOf[c.face()];
        if (uniqueMatch(candidates, n, answer, [&](CornerId s) { return setOf[s.face()] == own; }))
            return answer;
    }
    if (uniqueAttributeMatch<Float2>(*this, c, candidates, n, indexOf(uvs), vertexUVs, answer))
        return answer;
    if (uniqueAttributeMatch<Float2>(*this, c, candidates, n, indexOf(uv2s), vertexUV2s, answer))
        return answer;
    if (uniqueAttributeMatch<Float3>(*this, c, candidates, n, indexOf(normals), vertexNormals, answer))
        return answer;
    return candidates[0];
}

// Copies that should share one normal: the walk stops at normal seams and at
// smoothing-group borders without a common group.
void MeshCore::collectVertexCopies(std::uint32_t v, PooledArray<std::uint32_t>& list) const
{
    collectCopies(*this, v, list, kNormalSeam | kNoCommonSmoothing);
}

// Copies that should share one texture coordinate: the walk stops at texture
// seams and folds.
void MeshCore::collectVertexCopiesForUVs(std::uint32_t v, PooledArray<std::uint32_t>& list) const
{
    collectCopies(*this, v, list, kTextureSeam);
}
