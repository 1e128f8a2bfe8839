// Corner-table editing primitives: half-edge collapse, face release and
// removal, unlinking a face from its neighbours, and the fan-registry repairs
// they need.
//
// Every operation leaves the invariants of the corner table intact (see
// MeshCore.h): twins are symmetric, and each fan of a vertex is reachable from
// exactly one registered start, an open fan being registered by its own start.
// Face-slot moves and compaction live with the core (MeshCore.cpp).
//
// No operation checks its arguments: callers pass live faces and corners that
// satisfy the stated preconditions (the reduction tests a collapse for
// validity before it asks for it). Nothing allocates except the fan-list node
// that reRegisterCutFan may push.
#include "model/FaceSet.h"
#include "model/MeshCore.h"

namespace {

// Face-set bookkeeping of a face that leaves the mesh: its set loses one face,
// the table is no longer sorted and the face's set index becomes -1.
void leaveFaceSet(MeshCore& core, std::uint32_t f)
{
    FaceSetTable* table = core.faceSets;
    if (table == nullptr || !table->faceSetIndex.isBound())
        return;
    std::int32_t* setOf = table->faceSetIndex.get<std::int32_t>();
    const std::int32_t s = setOf[f];
    if (s == -1)
        return;
    table->sorted = 0;
    if (std::uint32_t(s) < table->records.count && table->records.items[s].faceCount > 0)
        --table->records.items[s].faceCount;
    setOf[f] = -1;
}

// Cuts the twin pair of corner c (both sides become open). No effect on an
// open corner.
void cutTwinPair(MeshCore& core, CornerId c)
{
    const CornerId t = core.twin(c);
    if (t.isNone())
        return;
    core.twins.items[t.packed()] = kNoIndex;
    core.twins.items[c.packed()] = kNoIndex;
}

// Makes a and b twins without touching the fan registries: used where the
// registries were already brought into their final state.
void joinTwins(MeshCore& core, CornerId a, CornerId b)
{
    core.twins.items[a.packed()] = b.id;
    core.twins.items[b.packed()] = a.id;
}

// The registration of vertex v whose fan, walked by R, reaches corner c;
// found() is false when none does.
FanRegistration registrationReaching(const MeshCore& core, std::uint32_t v, CornerId c)
{
    FanRegistration r;
    const CornerId first = core.firstCorner(v);
    if (first.isNone())
        return r;
    if (first == c || core.fanContains(first, c)) {
        r.vertex = v;
        return r;
    }
    if (core.registrationsIndexed(v)) {
        // Where thousands of fans meet at v (a weld of many vertices on one
        // position), walking each registered fan for every cut costs the
        // whole valence each time. The fans that R walks to c from their
        // start are those whose start R' reaches from c: back to the start
        // of c's fan when it is open, round it when it is closed. The index
        // tells in constant time whether a corner met is registered. One
        // registration met is the answer; none or several (a registry caught
        // between two edits) leave it to the walk below, which takes the
        // first in registry order.
        FanRegistration met;
        std::uint32_t registrations = 0;
        bool walked = false;
        CornerId x = c;
        for (std::uint32_t steps = 0, most = core.cornerSlotCount(); steps <= most; ++steps) {
            const FanRegistration q = core.findRegistration(v, x);
            if (q.found() && ++registrations == 1)
                met = q;
            x = core.rotateBackward(x);
            if (x.isNone() || x == c) {
                walked = true;
                break;
            }
        }
        if (walked && registrations == 0)
            return r;
        if (walked && registrations == 1 && met.node != nullptr)
            return met;
    }
    VertexFanList* prev = nullptr;
    for (VertexFanList* n = core.extraFanList(v); n != nullptr; prev = n, n = n->next) {
        if (n->corner == c || core.fanContains(n->corner, c)) {
            r.vertex = v;
            r.node = n;
            r.prevNode = prev;
            return r;
        }
    }
    return r;
}

// The two faces of a collapse and their outer twins (see the sketch at
// MeshCore::collapseHalfEdge). g, tn2 and tp2 are none on an open edge.
struct CollapseSite {
    std::uint32_t f = kNoIndex;
    std::uint32_t g = kNoIndex;
    CornerId t, tn, tp, tn2, tp2;

    bool survives(CornerId x) const { return x.valid() && x.face() != f && x.face() != g; }
};

std::uint32_t fanListLength(const MeshCore& core, std::uint32_t v)
{
    std::uint32_t n = 0;
    for (const VertexFanList* x = core.extraFanList(v); x != nullptr; x = x->next)
        ++n;
    return n;
}

// Exchanges kept's first registration with the one whose fan reaches target,
// so that the fan holding the collapsed edge is kept's first fan.
void bringFanToFront(MeshCore& core, std::uint32_t kept, CornerId target)
{
    const FanRegistration r = registrationReaching(core, kept, target);
    if (!r.found() || r.node == nullptr)
        return;
    const CornerId first = core.firstCorner(kept);
    core.vertexCorner.items[kept] = r.node->corner.id;
    r.node->corner = first;
}

// When kept's first fan is open and its start disappears with f, the corner
// that starts the merged fan afterwards. Returns whether a choice was made
// (the choice may be none: kept keeps no corner). A start that is itself a
// corner of f or g would leave the registry naming a freed slot; the other
// candidate is taken then.
bool chooseMergedFanStart(const MeshCore& core, CornerId c, std::uint32_t removed, std::uint32_t kept,
                          const CollapseSite& site, CornerId& choice)
{
    const CornerId s = core.firstCorner(kept);
    if (s.isNone() || !core.isOpen(s))
        return false;
    const CornerId removedStart = core.firstCorner(removed);
    if (core.vertex(s.next()) == removed) {
        // kept's open edge leads to removed: removed's own start goes on as
        // the start of the merged fan. When removed had no corner but the one
        // in f, the corner across f's edge X -> kept starts it.
        choice = site.survives(removedStart) ? removedStart : site.tp;
        return true;
    }
    if (s == c.next()) {
        // kept's start is its corner in f: the corner across f's edge
        // X -> removed, which now lies at kept, starts the fan (or, when that
        // edge was open too, removed's own start).
        choice = site.tp.valid() ? site.tp : (site.survives(removedStart) ? removedStart : CornerId::none());
        return true;
    }
    return false;
}

// Writes kept into every corner of the fan walked by R from start, except
// the corners of the two faces that are about to go.
void moveFanCorners(MeshCore& core, CornerId start, std::uint32_t kept, const CollapseSite& site)
{
    if (start.isNone())
        return;
    CornerId x = start;
    std::uint32_t guard = core.cornerSlotCount();  // only a corrupted fan would need it
    do {
        if (x.face() != site.f && x.face() != site.g)
            core.cornerVertex.items[x.packed()] = kept;
        x = core.rotateForward(x);
    } while (x.valid() && x != start && guard-- != 0);
}

// When the fan registered first at v is open but registered by another of
// its corners, registers its start instead (the corner whose outgoing edge
// is open, reached by walking R'). A closed fan stays as it is.
void registerOpenFanStart(MeshCore& core, std::uint32_t v)
{
    const CornerId first = core.firstCorner(v);
    if (first.isNone() || core.isOpen(first))
        return;
    CornerId x = first;
    std::uint32_t guard = core.cornerSlotCount();  // only a corrupted fan would need it
    while (!core.isOpen(x)) {
        x = core.rotateBackward(x);
        if (x == first || guard-- == 0)
            return;  // closed
    }
    core.vertexCorner.items[v] = x.id;
}

}  // namespace

// Collapse of the edge between `removed` and `kept` at corner c.
//
//                 kept                     c       : removed -> kept, in f
//                /  |  \                   t       : kept -> removed, in g
//        tn ... / f | g \ ... tp2          tn, tp  : outer twins of f
//              /    |    \                 tn2, tp2: outer twins of g
//             X  c  |  t  Y
//              \    |    /
//        tp ... \   |   / ... tn2
//                removed
//
// Every corner of removed's fan outside f and g moves to kept; f and g are
// released; the outer edges of each deleted face are joined to each other
// (X-kept with X-removed, Y-kept with Y-removed), so the surface closes over
// the collapsed edge.
void MeshCore::collapseHalfEdge(CornerId c, std::uint32_t removed, std::uint32_t kept, bool compact)
{
    forgetLinkIndex();  // the corners of `removed` reach `kept` without being linked there
    // 1. Record the neighbourhood before anything changes.
    CollapseSite site;
    site.f = c.face();
    site.tn = twin(c.next());
    site.tp = twin(c.prev());
    site.t = twin(c);
    if (site.t.valid()) {
        site.g = site.t.face();
        site.tn2 = twin(site.t.next());
        site.tp2 = twin(site.t.prev());
    }

    // 2. Make the fan of kept that holds the collapsed edge its first fan, so
    //    that the fan-start repair below works on the right registration.
    if (extraFanList(kept) != nullptr)
        bringFanToFront(*this, kept, c.next());

    // 3. Choose the start of the merged fan (before the faces go).
    CornerId choice;
    const bool haveChoice = chooseMergedFanStart(*this, c, removed, kept, site, choice);

    // 4. Move removed's corners to kept. Only the first fan: collapses run on
    //    prepared meshes, where every vertex has one fan.
    moveFanCorners(*this, firstCorner(removed), kept, site);

    // 5. Release the deleted faces. When f and g were all of kept's first
    //    fan, its registration goes with them and the slot takes kept's next
    //    fan (a non-manifold vertex): that fan must stay registered.
    const std::uint32_t otherFans = fanListLength(*this, kept);
    releaseCollapsedFace(site.f);
    if (site.t.valid())
        releaseCollapsedFace(site.g);
    const bool firstFanDropped = fanListLength(*this, kept) < otherFans;

    // 6. removed has no corner any more; kept takes the chosen start, as a
    //    fan of its own when the first-fan slot now holds another fan.
    vertexCorner.items[removed] = kNoIndex;
    if (haveChoice) {
        if (!firstFanDropped)
            vertexCorner.items[kept] = choice.id;
        else if (choice.valid())
            addVertexCorner(kept, choice);
    }

    // 7. Close the surface over each deleted face. Where only one outer edge
    //    existed, the remaining one stays open (step 5 cut it).
    if (site.tn.valid() && site.tp.valid())
        joinTwins(*this, site.tn, site.tp);
    if (site.tn2.valid() && site.tp2.valid())
        joinTwins(*this, site.tn2, site.tp2);

    // 8. A border vertex collapsed into an interior one opens kept's fan,
    //    which step 3 (made for fans that were open already) does not see:
    //    an open fan must be registered by its start.
    registerOpenFanStart(*this, kept);

    flags &= ~DerivedMask;

    // 9. The history replays collapses on a compact mesh and wants it compact
    //    afterwards; the reduction compacts once at its end.
    if (compact && !isCompact())
        compactFacesAndChannels();
}

void MeshCore::releaseCollapsedFace(std::uint32_t f)
{
    leaveFaceSet(*this, f);
    releaseFaceVertexCorners(f);
    releaseFace(f);
}

// Before face f disappears, every fan registration naming one of its corners
// moves to the neighbouring corner of the same fan: preferably the one across
// the corner's incoming edge (R), else the one across its outgoing edge (R');
// a corner with both edges open was a fan of its own and its registration
// goes.
void MeshCore::releaseFaceVertexCorners(std::uint32_t f)
{
    const CornerId corner[3] = {CornerId::of(f, 0), CornerId::of(f, 1), CornerId::of(f, 2)};
    const CornerId t[3] = {twin(corner[0]), twin(corner[1]), twin(corner[2])};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const FanRegistration r = findRegistration(vertex(corner[k]), corner[k]);
        if (!r.found())
            continue;
        const CornerId incoming = t[(k + 2) % 3];
        if (incoming.valid())
            setRegisteredCorner(r, incoming);
        else if (t[k].valid())
            setRegisteredCorner(r, t[k].next());
        else
            dropRegistration(r);
    }
    for (std::uint32_t k = 0; k < 3; ++k)
        cutTwinPair(*this, corner[k]);
    cornerVertex.items[3u * f] = kNoIndex;
}

void MeshCore::removeFace(std::uint32_t f)
{
    leaveFaceSet(*this, f);
    unlinkFace(f);
    cornerVertex.items[3u * f] = kNoIndex;
    releaseFace(f);
}

// Detaches face (A, B, C) from its neighbours while keeping it.
//
//              C
//             / \            t0 = twin of A->B (at B)
//        t2  /   \  t1       t1 = twin of B->C (at C)
//           / f   \          t2 = twin of C->A (at A)
//          A ----- B
//              t0
//
// Each linked edge that is cut opens a fan at the vertex where the
// neighbour's corner lies (B for t0, C for t1, A for t2); reRegisterCutFan
// makes that neighbour corner a registered start. A corner of f whose two
// edges at its vertex were both open was a fan by itself and loses its
// registration.
void MeshCore::unlinkFace(std::uint32_t f)
{
    const CornerId c0 = CornerId::of(f, 0);
    const CornerId c1 = CornerId::of(f, 1);
    const CornerId c2 = CornerId::of(f, 2);
    const std::uint32_t a = vertex(c0);
    const std::uint32_t b = vertex(c1);
    const std::uint32_t c = vertex(c2);
    const CornerId t0 = twin(c0);
    const CornerId t1 = twin(c1);
    const CornerId t2 = twin(c2);

    // 1. Re-register the fans that the cuts open, while the links are intact.
    if (t0.valid())
        reRegisterCutFan(b, t0, c1);
    if (t1.valid())
        reRegisterCutFan(c, t1, c2);
    if (t2.valid())
        reRegisterCutFan(a, t2, c0);

    // 2.-4. Cut the pairs; drop the registrations of corners that were fans
    //       of their own.
    if (t0.valid())
        cutTwinPair(*this, c0);
    else if (t2.isNone())
        removeFanRegistration(a, c0);
    if (t1.valid())
        cutTwinPair(*this, c1);
    else if (t0.isNone())
        removeFanRegistration(b, c1);
    if (t2.valid())
        cutTwinPair(*this, c2);
    else if (t1.isNone())
        removeFanRegistration(c, c2);

    flags &= ~DerivedMask;
}

// The edge between corner a (whose outgoing edge is about to be cut) and
// corner b (of the face being detached, at the same vertex v) is cut; a then
// starts an open fan.
void MeshCore::reRegisterCutFan(std::uint32_t v, CornerId a, CornerId b)
{
    // 1. The registration whose fan contains a. With a single fan there is
    //    only the first-corner slot.
    FanRegistration r;
    if (extraFanList(v) != nullptr)
        r = registrationReaching(*this, v, a);
    if (!r.found())
        r.vertex = v;

    const CornerId registered = registeredCorner(r);
    if (registered.isNone()) {
        // No fan is registered at all (not reachable through the building
        // operations); register a so that the fan is not lost.
        addVertexCorner(v, a);
        return;
    }
    // 2. A closed fan becomes open and starts at a; so does an open fan that
    //    was started by the corner that leaves with the face.
    if (!isOpen(registered) || registered == b) {
        setRegisteredCorner(r, a);
        return;
    }
    // 3. Otherwise the open fan splits in two: its old start keeps the part
    //    before the cut, a starts the part beyond it.
    addVertexCorner(v, a);
}
