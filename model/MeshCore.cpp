// The corner table: building, linking of half-edges, the fan registry, the
// free-slot list and compaction, indexed attributes and face normals.
//
// Notation (see MeshCore.h): c a CornerId, p = c.packed(), R(c) =
// twin(c.prev()) the next corner around vertex(c), R'(c) = twin(c).next().

#include "model/MeshCore.h"

#include <cassert>

#include "model/FaceSet.h"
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
    while (spareFanNodes_ != nullptr) {
        VertexFanList* next = spareFanNodes_->next;
        poolDelete(spareFanNodes_);
        spareFanNodes_ = next;
    }
}

VertexFanList* MeshCore::takeFanNode()
{
    VertexFanList* node = spareFanNodes_;
    if (node == nullptr)
        return poolNew<VertexFanList>();
    spareFanNodes_ = node->next;
    --spareFanCount_;
    return node;
}

void MeshCore::dropFanNode(VertexFanList* node)
{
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
    linkCornerEdge(CornerId::of(f, 0));
    linkCornerEdge(CornerId::of(f, 1));
    linkCornerEdge(CornerId::of(f, 2));

    if (faceSets != nullptr && faceSets->current < faceSets->records.count && faceSets->faceSetIndex.isBound()) {
        faceSets->sorted = 0;
        faceSets->records.items[faceSets->current].faceCount += 1;
        faceSets->faceSetIndex.get<std::int32_t>()[f] = static_cast<std::int32_t>(faceSets->current);
    }
    if (smoothingGroups.isBound())
        smoothingGroups.get<std::uint32_t>()[f] = currentSmoothingGroups;
    return f;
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

void MeshCore::moveFace(std::uint32_t from, std::uint32_t to)
{
    ++faceSlotCounter;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const CornerId c = CornerId::of(from, k);
        const CornerId d = CornerId::of(to, k);
        const CornerId t = twin(c);
        if (t.valid())
            twins.items[t.packed()] = d.id;
        cornerVertex.items[d.packed()] = cornerVertex.items[c.packed()];
        twins.items[d.packed()] = t.id;
        const FanRegistration r = findRegistration(vertex(c), c);
        if (r.found())
            setRegisteredCorner(r, d);
    }
}

void MeshCore::compactFaces()
{
    if (faceSlotCount == faceCount)
        return;
    std::uint32_t n = faceSlotCount - 1;
    const bool cornerData = cornerChannels.hasChannels();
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
        moveFace(n, a);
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

void MeshCore::setRegisteredCorner(const FanRegistration& r, CornerId c)
{
    if (r.node != nullptr)
        r.node->corner = c;
    else
        vertexCorner.items[r.vertex] = c.id;
}

void MeshCore::dropRegistration(const FanRegistration& r)
{
    const std::uint32_t v = r.vertex;
    if (r.node == nullptr) {
        VertexFanList* head = extraFans.items[v];
        if (head == nullptr) {
            vertexCorner.items[v] = kNoIndex;
        } else {
            vertexCorner.items[v] = head->corner.id;
            extraFans.items[v] = head->next;
            dropFanNode(head);
        }
        return;
    }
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
    forEachFanStart(v, [&](CornerId s) {
        CornerId x = s;
        do {
            if (vertex(x.next()) == w) {
                found = x;
                return false;
            }
            x = rotateForward(x);
        } while (x.valid() && x != s);
        return true;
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

void walkVertex(const MeshCore& core, std::uint32_t v, std::uint32_t w, VertexWalk& walk)
{
    const std::uint32_t* vertices = core.cornerVertex.items;
    const std::uint32_t* twins = core.twins.items;
    // Walks one fan; false when it found a corner leading to w.
    const auto walkFan = [&](CornerId s) {
        CornerId x = s;
        do {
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
        return;
    VertexFanList* n = core.extraFanList(v);
    if (!walkFan(first))
        return;
    for (; n != nullptr; n = n->next) {
        if (!walkFan(n->corner))
            return;
    }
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

void walkPartner(const MeshCore& core, std::uint32_t w, std::uint32_t v, PartnerWalk& walk)
{
    const std::uint32_t* vertices = core.cornerVertex.items;
    const std::uint32_t* twins = core.twins.items;
    const auto visit = [&](CornerId s, VertexFanList* node, VertexFanList* prevNode) {
        if (vertices[s.next().packed()] == v && walk.candidates++ == 0) {
            walk.candidate = s;
            walk.candidateRegistration.vertex = w;
            walk.candidateRegistration.node = node;
            walk.candidateRegistration.prevNode = prevNode;
        }
        if (walk.found.valid())
            return;
        CornerId x = s;
        do {
            if (vertices[x.next().packed()] == v) {
                walk.found = x;
                return;
            }
            x = CornerId(twins[x.prev().packed()]);
        } while (x.valid() && x != s);
    };
    const CornerId first = core.firstCorner(w);
    if (first.isNone())
        return;
    VertexFanList* head = core.extraFanList(w);
    visit(first, nullptr, nullptr);
    VertexFanList* prevNode = nullptr;
    for (VertexFanList* n = head; n != nullptr; prevNode = n, n = n->next)
        visit(n->corner, n, prevNode);
}

// Cuts the twin pair (a, b): both edges become open.
void cutPair(PooledArray<std::uint32_t>& twins, CornerId a, CornerId b)
{
    twins.items[a.packed()] = kNoIndex;
    twins.items[b.packed()] = kNoIndex;
}

// setTwins(c, t) for a new edge v -> w (v != w) after walk found no corner
// of v leading to w. Of the rotations, the link changes only R(t.next()) at v
// (it now continues to c) and R(c.next()) at w, so a registered fan of v
// reaches a corner leading to w after the link exactly when the walk visited
// t.next(): the same answer setTwins gets from walking v's fans again. With
// consistent twins the walk meets at most one such corner; a longer list
// than the walk kept falls back to the walk. partnerRegistration is where t
// is registered at w (found() false when it is not).
void linkTwins(MeshCore& core, CornerId c, CornerId t, std::uint32_t v, std::uint32_t w, const VertexWalk& walk,
               const FanRegistration& partnerRegistration)
{
    core.twins.items[c.packed()] = t.id;
    core.twins.items[t.packed()] = c.id;

    if (core.vertexCorner.items[v] == kNoIndex) {
        core.vertexCorner.items[v] = c.id;
    } else {
        bool reached = false;
        if (walk.incomingCount > VertexWalk::kIncoming) {
            reached = core.findCornerToVertex(v, w).valid();
        } else {
            const CornerId entry = t.next();
            for (std::uint32_t i = 0; i < walk.incomingCount; ++i)
                reached = reached || walk.incoming[i] == entry;
        }
        if (!reached)
            core.addVertexCorner(v, c);
    }

    if (partnerRegistration.found())
        core.updateVertexFans(partnerRegistration);
}

}  // namespace

void MeshCore::linkCornerEdge(CornerId c)
{
    const std::uint32_t v = vertex(c);
    const std::uint32_t w = vertex(c.next());

    // An existing half-edge v -> w runs the same way as the new one: the
    // orientation disagrees, so that edge cannot be shared. Cut any pair on
    // it and leave the new edge open.
    prefetchRegistry(*this, w);
    VertexWalk walk;
    walkVertex(*this, v, w, walk);
    const CornerId e = walk.found;
    if (e.valid()) {
        const CornerId t = twin(e);
        if (t.valid()) {
            cutPair(twins, e, t);
            addVertexFan(vertex(e), e);
            addVertexFan(vertex(t), t);
        }
        addVertexCorner(v, c);
        return;
    }

    PartnerWalk partner;
    walkPartner(*this, w, v, partner);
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
        addVertexFan(vertex(t), t);
        addVertexFan(vertex(tt), tt);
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
    linkTwins(*this, c, t, v, w, walk, partner.candidate == t ? partner.candidateRegistration : none);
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

bool MeshCore::createNormals(std::uint32_t n)
{
    return createIndexed(normals, n, cornerChannels, tags::NormalIndex);
}

bool MeshCore::createUVs(std::uint32_t n)
{
    return createIndexed(uvs, n, cornerChannels, tags::UV);
}

bool MeshCore::createUV2s(std::uint32_t n)
{
    return createIndexed(uv2s, n, cornerChannels, tags::UV2);
}

void MeshCore::destroyNormals()
{
    destroyIndexed(normals, cornerChannels, tags::NormalIndex);
}

void MeshCore::destroyUVs()
{
    destroyIndexed(uvs, cornerChannels, tags::UV);
}

void MeshCore::destroyUV2s()
{
    destroyIndexed(uv2s, cornerChannels, tags::UV2);
}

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
