// The corner table: building, linking of half-edges, the fan registry, the
// free-slot list and compaction, indexed attributes and face normals.
//
// Notation (see MeshCore.h): c a CornerId, p = c.packed(), R(c) =
// twin(c.prev()) the next corner around vertex(c), R'(c) = twin(c).next().

#include "model/MeshCore.h"

#include <algorithm>
#include <cassert>

#include "model/CornerLinkIndex.h"
#include "model/FaceSet.h"
#include "runtime/KeyTable.h"
#include "runtime/StaticPools.h"

namespace {

// Room for need elements. Growth is exact: the allocator's block rounding
// and in-place growth of medium and huge blocks supply the spare room (a
// geometric size hint measured slower, as it defeats in-place growth).
template <typename A>
bool growFor(A& array, std::uint32_t need)
{
    return need <= array.capacity || array.reserve(need, 0);
}

// Both registry entries of a vertex in flight at once: on a big mesh each is
// a cache miss of its own, and the list head would otherwise be read only
// after the walk of the first fan.
inline void prefetchRegistry(const MeshCore& core, std::uint32_t v)
{
    __builtin_prefetch(core.vertexCorner.items + v, 0, 3);
    __builtin_prefetch(core.extraFans.items + v, 0, 3);
}

}  // namespace

MeshCore::MeshCore() = default;

MeshCore::~MeshCore()
{
    destroyNormals();
    destroyUVs();
    destroyUV2s();
    if (faceSets != nullptr) {
        poolDelete(faceSets);
        faceSets = nullptr;
    }
    // The well-known handles, the channel sets and the registry release
    // themselves as members; the fan-list nodes are owned here.
    releaseFanLists();
    forgetLinkIndex();
    while (spareFanNodes_ != nullptr) {
        VertexFanList* next = spareFanNodes_->next;
        poolDelete(spareFanNodes_);
        spareFanNodes_ = next;
    }
}

VertexFanList* MeshCore::takeFanNode()
{
    VertexFanList* node = spareFanNodes_;
    if (node == nullptr) {
        node = poolNew<VertexFanList>();
        if (node != nullptr)
            ++extraFanNodes_;
        return node;
    }
    spareFanNodes_ = node->next;
    --spareFanCount_;
    ++extraFanNodes_;
    return node;
}

void MeshCore::dropFanNode(VertexFanList* node)
{
    --extraFanNodes_;
    if (spareFanCount_ >= kSpareFanNodes) {
        poolDelete(node);
        return;
    }
    node->next = spareFanNodes_;
    spareFanNodes_ = node;
    ++spareFanCount_;
}

void MeshCore::releaseFanLists()
{
    for (std::uint32_t v = 0; v < extraFans.count; ++v) {
        VertexFanList* node = extraFans.items[v];
        extraFans.items[v] = nullptr;
        while (node != nullptr) {
            VertexFanList* next = node->next;
            poolDelete(node);
            --extraFanNodes_;
            node = next;
        }
    }
}

// ---------------------------------------------------------------------------
// Reads

bool MeshCore::getFaceVertices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const
{
    if (!isFaceLive(f))
        return false;
    a = cornerVertex.items[3u * f];
    b = cornerVertex.items[3u * f + 1];
    c = cornerVertex.items[3u * f + 2];
    return true;
}

// ---------------------------------------------------------------------------
// Vertices

std::uint32_t MeshCore::appendVertexRecord()
{
    if (vertexCount == kNoIndex)
        return kNoIndex;
    const std::uint32_t v = vertexCount;
    if (!growFor(vertexCorner, v + 1) || !growFor(extraFans, v + 1))
        return kNoIndex;
    if (!vertexChannels.setElementCount(v + 1))
        return kNoIndex;
    vertexCorner.items[v] = kNoIndex;
    extraFans.items[v] = nullptr;
    vertexCorner.count = v + 1;
    extraFans.count = v + 1;
    vertexCount = v + 1;
    return v;
}

void MeshCore::dropLastVertexRecord()
{
    assert(vertexCount > 0);
    --vertexCount;
    vertexCorner.count = vertexCount;
    extraFans.count = vertexCount;
    vertexChannels.truncate(vertexCount);
}

bool MeshCore::reserveFaces(std::uint32_t n)
{
    const std::uint64_t corners = 3ull * n;
    if (n > kFaceLimit)
        return false;
    bool ok = cornerVertex.reserve(static_cast<std::uint32_t>(corners));
    ok = twins.reserve(static_cast<std::uint32_t>(corners)) && ok;
    ok = faceChannels.reserve(n) && ok;
    ok = cornerChannels.reserve(static_cast<std::uint32_t>(corners)) && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// Faces

std::uint32_t MeshCore::allocateFace()
{
    ++faceSlotCounter;
    if (freeFaceHead != kNoIndex) {
        const std::uint32_t f = freeFaceHead;
        freeFaceHead = cornerVertex.items[3u * f + 1];
        cornerVertex.items[3u * f + 1] = kNoIndex;
        ++faceCount;
        return f;
    }
    // Corner ids 4f + k must fit 32 bits: no slot beyond the face limit.
    if (faceSlotCount >= kFaceLimit)
        return kNoIndex;
    const std::uint32_t need = cornerVertex.count + 3;
    if (!growFor(cornerVertex, need) || !growFor(twins, need))
        return kNoIndex;
    for (std::uint32_t i = cornerVertex.count; i < need; ++i) {
        cornerVertex.items[i] = kNoIndex;
        twins.items[i] = kNoIndex;
    }
    cornerVertex.count = need;
    twins.count = need;
    ++faceSlotCount;
    ++faceCount;
    return faceSlotCount - 1;
}

std::uint32_t MeshCore::addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // The building interface checks these too; checking here as well keeps a
    // reader that builds the core directly from file data from indexing the
    // vertex arrays out of range or linking a corner to its own face.
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount || a == b || b == c || a == c)
        return kNoIndex;
    if (deferredFrom_ != kNoIndex && freeFaceHead != kNoIndex)
        linkDeferredFaces();  // a free slot would be linked out of order
    const bool appended = freeFaceHead == kNoIndex;
    const std::uint32_t f = allocateFace();
    if (f == kNoIndex)
        return kNoIndex;

    // Grow the channels before anything is linked, so that a failure can
    // hand the slot back and leave the table as it was.
    const std::uint32_t oldFaceElements = faceChannels.elementCount;
    if (oldFaceElements < faceSlotCount) {
        if (!faceChannels.setElementCount(faceSlotCount)) {
            abandonFace(f, appended);
            return kNoIndex;
        }
        if (!cornerChannels.setElementCount(cornerVertex.count)) {
            faceChannels.truncate(oldFaceElements);
            abandonFace(f, appended);
            return kNoIndex;
        }
    }

    // The three links read the registries of b and c only after walking the
    // fans of a: ask for them now.
    prefetchRegistry(*this, b);
    prefetchRegistry(*this, c);
    cornerVertex.items[3u * f] = a;
    cornerVertex.items[3u * f + 1] = b;
    cornerVertex.items[3u * f + 2] = c;
    if (deferredFrom_ == kNoIndex) {
        linkCornerEdge(CornerId::of(f, 0));
        linkCornerEdge(CornerId::of(f, 1));
        linkCornerEdge(CornerId::of(f, 2));
    }

    if (faceSets != nullptr && faceSets->current < faceSets->records.count && faceSets->faceSetIndex.isBound()) {
        faceSets->sorted = 0;
        faceSets->records.items[faceSets->current].faceCount += 1;
        faceSets->faceSetIndex.get<std::int32_t>()[f] = static_cast<std::int32_t>(faceSets->current);
    }
    if (smoothingGroups.isBound())
        smoothingGroups.get<std::uint32_t>()[f] = currentSmoothingGroups;
    return f;
}

std::uint32_t MeshCore::addTriangles(const std::uint32_t* abc, std::uint32_t n)
{
    // Appending unlinked faces to a core without free slots, face sets or
    // smoothing groups is a copy; anything else goes face by face.
    if (deferredFrom_ == kNoIndex || freeFaceHead != kNoIndex || faceSets != nullptr || smoothingGroups.isBound() ||
        n > kFaceLimit - faceSlotCount || faceChannels.elementCount != faceSlotCount) {
        std::uint32_t added = 0;
        while (added < n && addTriangle(abc[3u * added], abc[3u * added + 1], abc[3u * added + 2]) != kNoIndex)
            ++added;
        return added;
    }
    std::uint32_t valid = 0;
    for (; valid < n; ++valid) {
        const std::uint32_t a = abc[3u * valid], b = abc[3u * valid + 1], c = abc[3u * valid + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount || a == b || b == c || a == c)
            break;
    }
    const std::uint32_t slots = faceSlotCount + valid;
    if (!growFor(cornerVertex, 3u * slots) || !growFor(twins, 3u * slots) || !faceChannels.setElementCount(slots))
        return 0;
    if (!cornerChannels.setElementCount(3u * slots)) {
        faceChannels.truncate(faceSlotCount);
        return 0;
    }
    std::copy(abc, abc + 3u * valid, cornerVertex.items + 3u * faceSlotCount);
    std::fill(twins.items + 3u * faceSlotCount, twins.items + 3u * slots, kNoIndex);
    cornerVertex.count = twins.count = 3u * slots;
    faceSlotCount = slots;
    faceCount += valid;
    faceSlotCounter += valid;
    return valid;
}

void MeshCore::abandonFace(std::uint32_t f, bool appended)
{
    if (appended && f + 1 == faceSlotCount) {
        --faceSlotCount;
        --faceCount;
        cornerVertex.count -= 3;
        twins.count -= 3;
    } else {
        releaseFace(f);
    }
}

void MeshCore::releaseFace(std::uint32_t f)
{
    ++faceSlotCounter;
    cornerVertex.items[3u * f] = kNoIndex;
    cornerVertex.items[3u * f + 1] = freeFaceHead;
    cornerVertex.items[3u * f + 2] = kNoIndex;
    twins.items[3u * f] = kNoIndex;
    twins.items[3u * f + 1] = kNoIndex;
    twins.items[3u * f + 2] = kNoIndex;
    freeFaceHead = f;
    --faceCount;
}

namespace {

// Extra fan registrations from which compaction looks them up instead of
// walking the lists.
constexpr std::uint32_t kIndexedFanNodes = 64;

}  // namespace

// The registrations of the extra fan lists, by vertex and corner. Moving a
// face renames its corners' registrations, and finding each by walking its
// vertex's list costs the length of the list: where thousands of fans meet
// at a vertex (a weld of many vertices on one position), compaction grew
// with the square of it.
class FanNodeIndex {
public:
    // Files every node, the first of a vertex's list first. False when
    // memory runs out (the index is then not to be used).
    bool build(const MeshCore& core)
    {
        for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
            for (VertexFanList* n = core.extraFanList(v); n != nullptr; n = n->next) {
                if (!file(v, n))
                    return false;
            }
        }
        return true;
    }
    // The first node of v's list that names c, as the walk finds it; null
    // when there is none or the index cannot tell (the caller walks then).
    VertexFanList* find(std::uint32_t v, CornerId c, bool& known) const
    {
        known = true;
        const std::uint32_t* i = nodeOf_.find(keyOf(v, c));
        if (i == nullptr)
            return nullptr;
        VertexFanList* node = nodes_.items[*i];
        if (node->corner == c)
            return node;
        known = false;  // renamed since it was filed
        return nullptr;
    }
    // The node found for c now names d.
    bool renamed(std::uint32_t v, VertexFanList* node, CornerId d)
    {
        bool inserted = false;
        std::uint32_t* i = nodeOf_.findOrInsert(keyOf(v, d), nodes_.count, inserted);
        if (i == nullptr || !nodes_.pushBack(node))
            return false;
        *i = nodes_.count - 1;
        return true;
    }

private:
    static std::uint64_t keyOf(std::uint32_t v, CornerId c) { return (std::uint64_t(v) << 32) | c.id; }
    bool file(std::uint32_t v, VertexFanList* node)
    {
        bool inserted = false;
        const std::uint32_t* i = nodeOf_.findOrInsert(keyOf(v, node->corner), nodes_.count, inserted);
        return i != nullptr && (!inserted || nodes_.pushBack(node));
    }
    KeyTable nodeOf_;
    PooledArray<VertexFanList*> nodes_;
};

void MeshCore::moveFace(std::uint32_t from, std::uint32_t to) { moveFace(from, to, nullptr); }

void MeshCore::moveFace(std::uint32_t from, std::uint32_t to, FanNodeIndex* nodes)
{
    forgetLinkIndex();
    ++faceSlotCounter;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const CornerId c = CornerId::of(from, k);
        const CornerId d = CornerId::of(to, k);
        const CornerId t = twin(c);
        if (t.valid())
            twins.items[t.packed()] = d.id;
        cornerVertex.items[d.packed()] = cornerVertex.items[c.packed()];
        twins.items[d.packed()] = t.id;
        const std::uint32_t v = vertex(c);
        if (nodes != nullptr && v < vertexCount && firstCorner(v) != c) {
            bool known = false;
            VertexFanList* node = nodes->find(v, c, known);
            if (known) {
                if (node != nullptr) {
                    node->corner = d;
                    if (!nodes->renamed(v, node, d))
                        nodes = nullptr;  // out of memory: walk from here on
                }
                continue;
            }
        }
        const FanRegistration r = findRegistration(v, c);
        if (r.found())
            setRegisteredCorner(r, d);
    }
}

void MeshCore::compactFaces()
{
    if (faceSlotCount == faceCount)
        return;
    // The free slots are taken in the free list's order, each below
    // faceCount by the highest live face not moved yet. Files saved after
    // an edit list their faces in this order, so it stays as it is even
    // where a scan through the slots would touch memory in a friendlier way.
    std::uint32_t n = faceSlotCount - 1;
    const bool cornerData = cornerChannels.hasChannels();
    // A few extra fans are found by walking their vertex's list; many are
    // looked up (see FanNodeIndex).
    FanNodeIndex index;
    FanNodeIndex* nodes = nullptr;
    if (extraFanNodes_ >= kIndexedFanNodes && index.build(*this))
        nodes = &index;
    bool exhausted = false;
    while (freeFaceHead != kNoIndex) {
        const std::uint32_t a = freeFaceHead;
        freeFaceHead = cornerVertex.items[3u * a + 1];
        cornerVertex.items[3u * a + 1] = kNoIndex;
        if (a >= faceCount || exhausted)
            continue;
        // The highest live slot not moved yet; free slots (and a face whose
        // corners are being released) have cornerVertex[3n] = -1.
        while (n > a && cornerVertex.items[3u * n] == kNoIndex)
            --n;
        if (n <= a) {
            exhausted = true;
            continue;
        }
        moveFace(n, a, nodes);
        faceChannels.copyElement(n, a);
        if (cornerData) {
            for (std::uint32_t k = 0; k < 3; ++k)
                cornerChannels.copyElement(3u * n + k, 3u * a + k);
        }
        --n;
    }
    faceSlotCount = faceCount;
    cornerVertex.count = 3u * faceCount;
    twins.count = 3u * faceCount;
}

void MeshCore::compactFacesAndChannels()
{
    if (faceSlotCount == faceCount)
        return;
    compactFaces();
    faceChannels.truncate(faceCount);
    cornerChannels.truncate(3u * faceCount);
}

// ---------------------------------------------------------------------------
// Fan registry

FanRegistration MeshCore::findRegistration(std::uint32_t v, CornerId c) const
{
    FanRegistration r;
    if (v >= vertexCount || c.isNone())
        return r;
    if (firstCorner(v) == c) {
        r.vertex = v;
        return r;
    }
    if (extraFanNodes_ == 0)
        return r;  // no vertex has a second fan
    if (linkIndex_ != nullptr && linkIndex_->isIndexed(v)) {
        linkIndex_->findListed(*this, v, c, r);
        return r;
    }
    VertexFanList* prevNode = nullptr;
    for (VertexFanList* n = extraFans.items[v]; n != nullptr; prevNode = n, n = n->next) {
        if (n->corner == c) {
            r.vertex = v;
            r.node = n;
            r.prevNode = prevNode;
            return r;
        }
    }
    return r;
}

bool MeshCore::registrationsIndexed(std::uint32_t v) const { return linkIndex_ != nullptr && linkIndex_->isIndexed(v); }

void MeshCore::setRegisteredCorner(const FanRegistration& r, CornerId c)
{
    if (r.node != nullptr) {
        if (linkIndex_ != nullptr && !linkIndex_->noteRenamed(r.vertex, r.node->corner, c))
            dropFailedLinkIndex();
        r.node->corner = c;
    } else {
        vertexCorner.items[r.vertex] = c.id;
    }
}

void MeshCore::dropRegistration(const FanRegistration& r)
{
    const std::uint32_t v = r.vertex;
    if (r.node == nullptr) {
        VertexFanList* head = extraFans.items[v];
        if (head == nullptr) {
            vertexCorner.items[v] = kNoIndex;
        } else {
            if (linkIndex_ != nullptr)
                linkIndex_->noteUnlinked(v, nullptr, head);
            vertexCorner.items[v] = head->corner.id;
            extraFans.items[v] = head->next;
            dropFanNode(head);
        }
        return;
    }
    if (linkIndex_ != nullptr)
        linkIndex_->noteUnlinked(v, r.prevNode, r.node);
    if (r.prevNode != nullptr)
        r.prevNode->next = r.node->next;
    else
        extraFans.items[v] = r.node->next;
    dropFanNode(r.node);
}

void MeshCore::removeFanRegistration(std::uint32_t v, CornerId c)
{
    const FanRegistration r = findRegistration(v, c);
    if (r.found())
        dropRegistration(r);
}

void MeshCore::addVertexCorner(std::uint32_t v, CornerId c)
{
    if (vertexCorner.items[v] == kNoIndex) {
        vertexCorner.items[v] = c.id;
        return;
    }
    VertexFanList* node = takeFanNode();
    if (node == nullptr)
        return;  // out of memory: the fan stays unregistered
    node->corner = c;
    node->next = extraFans.items[v];
    extraFans.items[v] = node;
    if (linkIndex_ != nullptr && !linkIndex_->notePushed(v, node))
        dropFailedLinkIndex();
}

bool MeshCore::fanContains(CornerId start, CornerId c) const
{
    CornerId x = start;
    do {
        if (x == c)
            return true;
        x = rotateForward(x);
    } while (x.valid() && x != start);
    return false;
}

CornerId MeshCore::findCornerToVertex(std::uint32_t v, std::uint32_t w) const
{
    CornerId found;
    forEachCornerAt(v, [&](CornerId x) {
        if (vertex(x.next()) != w)
            return true;
        found = x;
        return false;
    });
    return found;
}

namespace {

// Whether the fan of s is closed: walking R' from s comes back to s before
// an open edge.
bool fanIsClosedFrom(const MeshCore& core, CornerId s)
{
    CornerId x = s;
    while (!core.isOpen(x)) {
        x = core.rotateBackward(x);
        if (x == s)
            return true;
    }
    return false;
}

}  // namespace

bool MeshCore::updateVertexFans(const FanRegistration& r)
{
    const CornerId s = registeredCorner(r);
    // A corner whose own outgoing edge is open starts its fan: keep it.
    if (isOpen(s) || fanIsClosedFrom(*this, s))
        return false;
    dropRegistration(r);
    return true;
}

void MeshCore::addVertexFan(std::uint32_t v, CornerId c)
{
    if (findRegistration(v, c).found())
        return;
    // Nodes whose fan became open somewhere else are registered by that
    // fan's own start (or will be): drop them.
    VertexFanList* prevNode = nullptr;
    VertexFanList* n = extraFans.items[v];
    while (n != nullptr) {
        VertexFanList* next = n->next;
        if (!isOpen(n->corner) && !fanIsClosedFrom(*this, n->corner)) {
            if (linkIndex_ != nullptr)
                linkIndex_->noteUnlinked(v, prevNode, n);
            if (prevNode != nullptr)
                prevNode->next = next;
            else
                extraFans.items[v] = next;
            dropFanNode(n);
        } else {
            prevNode = n;
        }
        n = next;
    }
    const CornerId first = firstCorner(v);
    if (first.valid() && !isOpen(first)) {
        FanRegistration r;
        r.vertex = v;
        updateVertexFans(r);
    }
    addVertexCorner(v, c);
}

void MeshCore::setTwins(CornerId c, CornerId d)
{
    twins.items[c.packed()] = d.id;
    twins.items[d.packed()] = c.id;

    const std::uint32_t v = vertex(c);
    if (vertexCorner.items[v] == kNoIndex)
        vertexCorner.items[v] = c.id;
    else if (findCornerToVertex(v, vertex(c.next())).isNone())
        addVertexCorner(v, c);

    const std::uint32_t u = vertex(d);
    const FanRegistration r = findRegistration(u, d);
    if (r.found())
        updateVertexFans(r);
}

namespace {

// What one walk of the fans of v finds for a new half-edge v -> w: a corner
// at v whose half-edge already leads to w (the first in registry and walk
// order, as findCornerToVertex returns it), and, when there is none, the
// corners visited whose incoming half-edge comes from w. Those decide,
// without a second walk, whether the new corner's fan is registered once the
// edge is linked (see linkTwins).
struct VertexWalk {
    static constexpr std::uint32_t kIncoming = 4;
    CornerId found;
    CornerId incoming[kIncoming];
    std::uint32_t incomingCount = 0;  // may pass kIncoming: the list is then partial
};

// Walks the fans of v for walk. Returns the corners visited.
[[gnu::always_inline]] inline std::uint32_t walkVertex(const MeshCore& core, std::uint32_t v, std::uint32_t w,
                                                       VertexWalk& walk)
{
    const std::uint32_t* vertices = core.cornerVertex.items;
    const std::uint32_t* twins = core.twins.items;
    std::uint32_t steps = 0;
    // Walks one fan; false when it found a corner leading to w.
    const auto walkFan = [&](CornerId s) {
        CornerId x = s;
        do {
            ++steps;
            const CornerId n = x.next();
            const CornerId p = x.prev();
            if (vertices[n.packed()] == w) {
                walk.found = x;
                return false;
            }
            if (vertices[p.packed()] == w) {
                if (walk.incomingCount < VertexWalk::kIncoming)
                    walk.incoming[walk.incomingCount] = x;
                ++walk.incomingCount;
            }
            x = CornerId(twins[p.packed()]);
        } while (x.valid() && x != s);
        return true;
    };
    // The order of forEachFanStart: the first corner, then the list.
    const CornerId first = core.firstCorner(v);
    if (first.isNone())
        return steps;
    VertexFanList* n = core.extraFanList(v);
    if (!walkFan(first))
        return steps;
    for (; n != nullptr; n = n->next) {
        if (!walkFan(n->corner))
            return steps;
    }
    return steps;
}

// What one pass over the fan registry of w finds for a new half-edge v -> w:
// the partner t, the first corner at w leading to v in registry and walk order
// (findCornerToVertex(w, v)); how many registered starts of w lead to v; and
// where the first of those is registered. When exactly one start leads to v,
// the partner is a registered start only as that start, so its registration
// comes from the same pass.
struct PartnerWalk {
    CornerId found;
    std::uint32_t candidates = 0;
    CornerId candidate;
    FanRegistration candidateRegistration;
};

// Walks the registry and fans of w for walk. Returns the registry entries
// and corners visited.
[[gnu::always_inline]] inline std::uint32_t walkPartner(const MeshCore& core, std::uint32_t w, std::uint32_t v,
                                                        PartnerWalk& walk)
{
    const std::uint32_t* vertices = core.cornerVertex.items;
    const std::uint32_t* twins = core.twins.items;
    std::uint32_t steps = 0;
    const auto visit = [&](CornerId s, VertexFanList* node, VertexFanList* prevNode) {
        ++steps;
        if (vertices[s.next().packed()] == v && walk.candidates++ == 0) {
            walk.candidate = s;
            walk.candidateRegistration.vertex = w;
            walk.candidateRegistration.node = node;
            walk.candidateRegistration.prevNode = prevNode;
        }
        if (walk.found.valid())
            return;
        CornerId x = s;
        std::uint32_t k = 0;
        do {
            if (vertices[x.next().packed()] == v) {
                walk.found = x;
                break;
            }
            ++k;
            x = CornerId(twins[x.prev().packed()]);
        } while (x.valid() && x != s);
        steps += k;
    };
    const CornerId first = core.firstCorner(w);
    if (first.isNone())
        return steps;
    VertexFanList* head = core.extraFanList(w);
    visit(first, nullptr, nullptr);
    VertexFanList* prevNode = nullptr;
    for (VertexFanList* n = head; n != nullptr; prevNode = n, n = n->next)
        visit(n->corner, n, prevNode);
    return steps;
}

// Whether x lies in the fan that ends at `pending`, a corner being linked
// (its own edge still open): that fan has no registered start until the link
// is done, so a walk of the registered fans does not see it. Walks R from
// pending and R' from x in step, so the answer costs the shorter of the two
// walks: the fan of pending up to its open end, or x's way to its fan's
// start (pending itself when x is in that fan).
bool inPendingFan(const MeshCore& core, CornerId pending, CornerId x)
{
    CornerId a = pending, b = x;
    for (;;) {
        a = core.rotateForward(a);
        if (a == x)
            return true;
        if (a.isNone() || a == pending)
            return false;
        b = core.rotateBackward(b);
        if (b == pending)
            return true;
        if (b.isNone() || b == x)
            return false;
    }
}

// The walk's answers for an indexed vertex. The corner at v leading to w:
// any one serves, since two or more such corners are all open (a second
// same-way edge cuts the pair on the first) and an open one leaves the new
// edge open whichever it is. Corners of the pending fan are not seen, as the
// walk does not see them.
CornerId indexedSameWay(const MeshCore& core, CornerLinkIndex& index, CornerId c, std::uint32_t v, std::uint32_t w)
{
    CornerId found;
    index.forEachCorner(core, v, w, [&](CornerId x) {
        if (x == c || inPendingFan(core, c, x))
            return true;
        found = x;
        return false;
    });
    return found;
}

// The partner side for an indexed w: a corner leading back to v, and how
// many of those are registered starts of w, counted up to two (only "exactly
// one" links). An open corner starts its fan and is registered; a linked one
// only when it starts a closed fan, which its registry entry tells.
void indexedPartner(const MeshCore& core, CornerLinkIndex& index, std::uint32_t w, std::uint32_t v, PartnerWalk& walk)
{
    index.forEachCorner(core, w, v, [&](CornerId y) {
        if (walk.found.isNone())
            walk.found = y;
        const FanRegistration r = core.isOpen(y) ? FanRegistration{} : core.findRegistration(w, y);
        if ((core.isOpen(y) || r.found()) && walk.candidates++ == 0)
            walk.candidate = y;
        return walk.candidates < 2;
    });
    if (walk.candidates == 1)
        walk.candidateRegistration = core.findRegistration(w, walk.candidate);
}

// Cuts the twin pair (a, b): both edges become open.
void cutPair(PooledArray<std::uint32_t>& twins, CornerId a, CornerId b)
{
    twins.items[a.packed()] = kNoIndex;
    twins.items[b.packed()] = kNoIndex;
}

// setTwins(c, t) for a new edge v -> w (v != w) after no corner of v leading
// to w was found. Of the rotations, the link changes only R(t.next()) at v
// (it now continues to c) and R(c.next()) at w, so a registered fan of v
// reaches a corner leading to w after the link exactly when the walk visited
// t.next(): the same answer setTwins gets from walking v's fans again.
// `reached` says whether it did; with walk set, it is read from the walk
// instead (with consistent twins the walk meets at most one such corner; a
// longer list than the walk kept falls back to the walk). partnerRegistration
// is where t is registered at w (found() false when it is not).
void linkTwins(MeshCore& core, CornerId c, CornerId t, std::uint32_t v, std::uint32_t w, const VertexWalk* walk,
               bool reached, const FanRegistration& partnerRegistration)
{
    core.twins.items[c.packed()] = t.id;
    core.twins.items[t.packed()] = c.id;

    if (core.vertexCorner.items[v] == kNoIndex) {
        core.vertexCorner.items[v] = c.id;
    } else {
        if (walk != nullptr && walk->incomingCount > VertexWalk::kIncoming) {
            reached = core.findCornerToVertex(v, w).valid();
        } else if (walk != nullptr) {
            const CornerId entry = t.next();
            reached = false;
            for (std::uint32_t i = 0; i < walk->incomingCount; ++i)
                reached = reached || walk->incoming[i] == entry;
        }
        if (!reached)
            core.addVertexCorner(v, c);
    }

    if (partnerRegistration.found())
        core.updateVertexFans(partnerRegistration);
}

}  // namespace

[[gnu::always_inline]] inline void MeshCore::linkCorner(CornerId c, std::uint32_t v, std::uint32_t w, LinkWalks& walks)
{
    // An existing half-edge v -> w runs the same way as the new one: the
    // orientation disagrees, so that edge cannot be shared. Cut any pair on
    // it and leave the new edge open.
    prefetchRegistry(*this, w);
    VertexWalk walk;
    CornerLinkIndex* indexV = linkIndex_ != nullptr && linkIndex_->isIndexed(v) ? linkIndex_ : nullptr;
    CornerId e;
    if (indexV == nullptr) {
        walks.atV = walkVertex(*this, v, w, walk);
        e = walk.found;
    } else {
        e = indexedSameWay(*this, *indexV, c, v, w);
    }
    if (e.valid()) {
        const CornerId t = twin(e);
        if (t.valid()) {
            cutPair(twins, e, t);
            registerCutFan(e, t.next());
            registerCutFan(t, e.next());
        }
        addVertexCorner(v, c);
        return;
    }

    PartnerWalk partner;
    if (linkIndex_ != nullptr && linkIndex_->isIndexed(w))
        indexedPartner(*this, *linkIndex_, w, v, partner);
    else
        walks.atW = walkPartner(*this, w, v, partner);
    const CornerId t = partner.found;
    if (t.isNone()) {
        addVertexCorner(v, c);
        return;
    }
    const CornerId tt = twin(t);
    if (tt.valid()) {
        // The edge already joins two faces: a third face makes it
        // non-manifold, and all three stay open along it.
        cutPair(twins, t, tt);
        registerCutFan(t, tt.next());
        registerCutFan(tt, t.next());
        addVertexCorner(v, c);
        return;
    }

    // Link only when exactly one open half-edge w -> v is registered; with
    // two or more the edge is ambiguous and stays open.
    if (partner.candidates != 1) {
        addVertexCorner(v, c);
        return;
    }
    if (v == w) {
        setTwins(c, t);
        return;
    }
    const FanRegistration none;
    const FanRegistration& registration = partner.candidate == t ? partner.candidateRegistration : none;
    if (indexV != nullptr) {
        // The walk would have seen t.next() unless it lies in the pending fan.
        const bool reached = !inPendingFan(*this, c, t.next());
        linkTwins(*this, c, t, v, w, nullptr, reached, registration);
    } else {
        linkTwins(*this, c, t, v, w, &walk, false, registration);
    }
}

void MeshCore::linkCornerEdge(CornerId c)
{
    const std::uint32_t v = vertex(c);
    const std::uint32_t w = vertex(c.next());
    LinkWalks walks;
    linkCorner(c, v, w, walks);
    if (linkIndex_ != nullptr)
        fileLinkedCorner(c);
    // Inside a scope, a vertex whose walk was long is indexed for the links
    // to come. The walks of this link are over by now; at its end v has no
    // unregistered fan, and w at most the one that holds c.next() when that
    // corner is still to be linked (corners are linked in the order 0, 1, 2).
    if (linkScopes_ != 0 && (walks.atV > linkWalkBudget_ || walks.atW > linkWalkBudget_)) [[unlikely]] {
        if (walks.atV > linkWalkBudget_)
            (void)linkIndexFor(v, CornerId::none());
        if (walks.atW > linkWalkBudget_ && w != v)
            (void)linkIndexFor(w, c.k() < 2 ? c.next() : CornerId::none());
    }
}

namespace {

// After the edge leaving c was cut (`other`, the corner after c's former
// twin, lies across the cut): whether c and other still share a fan, that is
// whether their fan was closed before the cut. Walks R from c and R' from
// other in step; an open fan stops one of the walks at its open end.
bool cutFanWasClosed(const MeshCore& core, CornerId c, CornerId other)
{
    CornerId a = c, b = other;
    for (;;) {
        a = core.rotateForward(a);
        if (a == other)
            return true;
        if (a.isNone() || a == c)
            return false;
        b = core.rotateBackward(b);
        if (b == c)
            return true;
        if (b.isNone() || b == other)
            return false;
    }
}

}  // namespace

void MeshCore::registerCutFan(CornerId c, CornerId other)
{
    const std::uint32_t v = vertex(c);
    if (linkIndex_ == nullptr || !linkIndex_->isIndexed(v)) {
        addVertexFan(v, c);
        return;
    }
    // addVertexFan(v, c) without its sweep over every fan of v. The cut
    // leaves one registration wrong at most: an open fan kept its start
    // across the cut, on other's side; a closed fan, now open and started by
    // c, was registered by one of its corners, the one the sweep would drop.
    if (findRegistration(v, c).found())
        return;
    if (cutFanWasClosed(*this, c, other)) {
        for (CornerId x = rotateForward(c); x.valid() && x != c; x = rotateForward(x)) {
            const FanRegistration r = findRegistration(v, x);
            if (r.found()) {
                dropRegistration(r);
                break;
            }
        }
    }
    addVertexCorner(v, c);
}

// ---------------------------------------------------------------------------
// Linking scopes

CornerLinkIndex* MeshCore::linkIndexFor(std::uint32_t v, CornerId pending)
{
    if (linkIndexFailed_)
        return nullptr;
    if (linkIndex_ == nullptr) {
        linkIndex_ = poolNew<CornerLinkIndex>();
        if (linkIndex_ == nullptr) {
            linkIndexFailed_ = true;
            return nullptr;
        }
    }
    if (!linkIndex_->indexVertex(*this, v, pending)) {
        dropFailedLinkIndex();
        return nullptr;
    }
    return linkIndex_;
}

void MeshCore::fileLinkedCorner(CornerId c)
{
    if (linkIndex_ != nullptr && !linkIndex_->file(*this, c))
        dropFailedLinkIndex();
}

void MeshCore::releaseLinkIndex()
{
    poolDelete(linkIndex_);
    linkIndex_ = nullptr;
}

void MeshCore::dropFailedLinkIndex()
{
    forgetLinkIndex();
    linkIndexFailed_ = true;
}

void MeshCore::endLinkScope()
{
    assert(linkScopes_ > 0);
    if (--linkScopes_ != 0)
        return;
    forgetLinkIndex();
    linkIndexFailed_ = false;
}

// ---------------------------------------------------------------------------
// Indexed attributes

namespace {

template <typename Record>
bool createIndexed(Record*& record, std::uint32_t n, AttributeChannelSet& corners, std::uint32_t tag)
{
    Record* r = poolNew<Record>();
    if (r == nullptr)
        return false;
    if ((n != 0 && !r->values.reserve(n)) || !corners.addIntChannel(r->index, tag, -1)) {
        poolDelete(r);
        return false;
    }
    record = r;
    return true;
}

template <typename Record>
void destroyIndexed(Record*& record, AttributeChannelSet& corners, std::uint32_t tag)
{
    if (record == nullptr)
        return;
    corners.removeChannelOf(record->index, tag);
    poolDelete(record);
    record = nullptr;
}

}  // namespace

bool MeshCore::createNormals(std::uint32_t n) { return createIndexed(normals, n, cornerChannels, tags::NormalIndex); }

bool MeshCore::createUVs(std::uint32_t n) { return createIndexed(uvs, n, cornerChannels, tags::UV); }

bool MeshCore::createUV2s(std::uint32_t n) { return createIndexed(uv2s, n, cornerChannels, tags::UV2); }

void MeshCore::destroyNormals() { destroyIndexed(normals, cornerChannels, tags::NormalIndex); }

void MeshCore::destroyUVs() { destroyIndexed(uvs, cornerChannels, tags::UV); }

void MeshCore::destroyUV2s() { destroyIndexed(uv2s, cornerChannels, tags::UV2); }

std::uint32_t MeshCore::appendNormal(const float n[3])
{
    assert(normals != nullptr);
    PooledArray<Float3>& values = normals->values;
    const std::uint32_t index = values.count;
    if (index == kNoIndex || !growFor(values, index + 1))
        return kNoIndex;
    values.items[index] = Float3{{n[0], n[1], n[2]}};
    values.count = index + 1;
    return index;
}

// ---------------------------------------------------------------------------
// Face normals

bool MeshCore::acquireFaceNormals(AttributeHandle& h)
{
    if (flags & FaceNormalBytes) {
        AttributeHandle bytes;
        if (faceChannels.findChannel(bytes, tags::NormalBytes))
            faceChannels.removeChannelOf(bytes, tags::NormalBytes);
    }
    if (!faceChannels.findChannel(h, tags::Normal) && !faceChannels.addVec3Channel(h, tags::Normal))
        return false;
    flags = (flags | FaceNormals) & ~FaceNormalBytes;
    return true;
}

void MeshCore::discardFaceNormals()
{
    if (!(flags & FaceNormals))
        return;
    const std::uint32_t tag = (flags & FaceNormalBytes) ? tags::NormalBytes : tags::Normal;
    AttributeHandle h;
    if (faceChannels.findChannel(h, tag))
        faceChannels.removeChannelOf(h, tag);
    flags &= ~FaceNormals;
}

// ---------------------------------------------------------------------------
// Positions

template <typename Real>
std::uint32_t MeshCoreT<Real>::addVertex()
{
    if (vertexCount == kNoIndex || !growFor(positions, positions.count + 1))
        return kNoIndex;
    const std::uint32_t v = appendVertexRecord();
    if (v == kNoIndex)
        return kNoIndex;
    positions.items[v] = Position{{Real(0), Real(0), Real(0)}};
    positions.count = v + 1;
    return v;
}

template <typename Real>
bool MeshCoreT<Real>::adoptWrittenPositions()
{
    const std::uint32_t n = positions.count;
    assert(n >= vertexCount);
    const std::uint32_t old = vertexCount;
    if (n == kNoIndex || !vertexCorner.resizeFill(n, kNoIndex) || !extraFans.resizeFill(n, nullptr) ||
        !vertexChannels.setElementCount(n)) {
        vertexCorner.truncate(old);
        extraFans.truncate(old);
        positions.count = old;
        return false;
    }
    vertexCount = n;
    return true;
}

template <typename Real>
bool MeshCoreT<Real>::reserveVertices(std::uint32_t n)
{
    bool ok = vertexCorner.reserve(n);
    ok = extraFans.reserve(n) && ok;
    ok = positions.reserve(n) && ok;
    ok = vertexChannels.reserve(n) && ok;
    return ok;
}

template <typename Real>
void MeshCoreT<Real>::computeBoundingBox(Real min[3], Real max[3]) const
{
    Real s;
    if constexpr (sizeof(Real) == sizeof(float))
        s = Real(1e38f);
    else
        s = Real(1e308);
    for (int i = 0; i < 3; ++i) {
        min[i] = s;
        max[i] = -s;
    }
    for (std::uint32_t v = 0; v < positions.count; ++v) {
        const Position& p = positions.items[v];
        for (int i = 0; i < 3; ++i) {
            if (p.v[i] < min[i])
                min[i] = p.v[i];
            if (p.v[i] > max[i])
                max[i] = p.v[i];
        }
    }
}

template class MeshCoreT<float>;
template class MeshCoreT<double>;
