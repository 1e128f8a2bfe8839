// MeshCore: the corner-table topology and attribute store of a mesh.
//
// ===========================================================================
// Corner ids versus packed corner indices -- read this first
// ===========================================================================
// Faces are triangles in face slots f = 0 .. faceSlotCount-1; a slot is live
// or free. Each face has three corners k = 0, 1, 2, and a corner has TWO
// numberings:
//
//   corner id       c = 4f + k     (4f + 3 is never used)
//                   Used for every topological link: twins, fan starts,
//                   rotation. face = c >> 2, k = c & 3, and next/prev are a
//                   mask plus a 3-entry table lookup.
//   packed index    p = 3f + k     = c - (c >> 2)
//                   Used to subscript every per-corner ARRAY: cornerVertex,
//                   twins, and every corner channel ('#B', '#Ni', '#UV', ...).
//                   The MeshAccess interface exposes corners by packed index.
//                   Back to an id: c = p + p / 3.
//
// To keep the two apart, a corner id has its own type, CornerId, and only a
// CornerId can be asked for next(), prev(), face(), or handed to the topology
// operations. A packed index is a plain uint32_t and is obtained only through
// CornerId::packed() (or written as 3 * f + k by code that walks faces).
// Converting back is the named CornerId::fromPacked(p). Vertex and face
// indices are plain uint32_t.
//
//   CornerId c = CornerId::of(f, k);
//   uint32_t v = core.vertex(c);                 // cornerVertex[c.packed()]
//   CornerId t = core.twin(c);                   // twins[c.packed()], -1 open
//   uint8_t  e = edgeFlags.get<uint8_t>()[c.packed()];
//
// Half-edges and rotation
//   The half-edge of corner c runs from vertex(c) to vertex(c.next()); a face
//   (A, B, C) is oriented A -> B -> C. twin(c) is the corner of the adjacent
//   face whose half-edge runs the other way (it lies at vertex(c.next())), or
//   none on an open edge; twin links are symmetric.
//
//                w
//               /|\              c at v (face f) runs v -> w
//              / | \             t = twin(c) at w (face g) runs w -> v
//             /  |  \            R'(c) = t.next(): the corner of g at v
//            / f | g \           R(c)  = twin(c.prev()): the corner across
//            \   |   /                   the edge that enters v in face f
//             \  |  /
//              \ | /
//                v
//
// Fans and their registry
//   A fan is a maximal set of corners at one vertex connected by twin links.
//   An open fan has exactly one corner whose outgoing half-edge is open: its
//   start; walking R from it visits the whole fan. A closed fan is a cycle of
//   R. Each vertex registers one start per fan: vertexCorner[v] (none = -1 for
//   a vertex no face uses) plus further starts in extraFans[v] (non-manifold
//   vertices only). Invariant after every completed operation: each fan of v
//   is reachable from exactly one registered start, and an open fan is
//   registered by its own start.
//
// Free face slots
//   A freed slot has cornerVertex[3f] = cornerVertex[3f+2] = -1, its middle
//   entry cornerVertex[3f+1] holding the next free slot (-1 ends the list), and
//   all three twins -1; freeFaceHead is the first free slot. A core is compact
//   when faceSlotCount == faceCount. isFaceLive(f) tells a live slot from a
//   free one; never read the vertices of a slot without it on a core that is
//   not compact (getFaceVertices does the check).
//
// Precision: all topology lives in MeshCore and exists once. MeshCoreT<Real>
// adds the position array (float or double), addVertex and the bounding box;
// MeshCoreF / MeshCoreD are the two forms a Mesh embeds.
//
// Where the operations are defined:
//   MeshCore.cpp       building, linking, fan registry, free list,
//                      compaction, indexed attributes, face normals
//   CornerLinkIndex.cpp  the half-edge index of linking scopes
//   CornerTableBuild.cpp deferred linking: a whole table in one pass
//   MeshCoreCheck.cpp  checkTopology
//   FaceSet.cpp        face-set table, sortFacesByFaceSet, swapFaces
//   MeshEdit.cpp       collapseHalfEdge, releaseCollapsedFace,
//                      releaseFaceVertexCorners, removeFace, unlinkFace,
//                      reRegisterCutFan
//   SeamPartners.cpp   findSeamCorners, findSeamPartner,
//                      collectVertexCopies, collectVertexCopiesForUVs
// Passes of the engine and repair libraries are free functions over a
// MeshCore&; they do not add members.
//
// Nothing here is locked: a core is used by one thread holding the engine
// lock. Nothing throws; failures are -1 (0xFFFFFFFF) or false as stated.
#pragma once

#include <cstdint>

#include "model/AttributeChannel.h"
#include "model/Tags.h"
#include "runtime/PooledArray.h"

class CornerLinkIndex;
class FanNodeIndex;
class DuplicateRingIndex;
class ProgressRecord;
class RingLookupScope;
struct FaceSetTable;

// The "none" value of every 32-bit vertex, face, slot or corner field.
inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// A corner id, 4 * face + k. Default-constructed: none (0xFFFFFFFF).
struct CornerId {
    std::uint32_t id = kNoIndex;

    constexpr CornerId() = default;
    constexpr explicit CornerId(std::uint32_t rawId) : id(rawId) {}

    static constexpr CornerId none() { return CornerId(); }
    // Corner k (0..2) of face slot f.
    static constexpr CornerId of(std::uint32_t f, std::uint32_t k) { return CornerId(4u * f + k); }
    // The corner id of a packed index p = 3f + k.
    static constexpr CornerId fromPacked(std::uint32_t p) { return CornerId(p + p / 3u); }

    constexpr bool isNone() const { return id == kNoIndex; }
    constexpr bool valid() const { return id != kNoIndex; }
    constexpr std::uint32_t face() const { return id >> 2; }
    constexpr std::uint32_t k() const { return id & 3u; }
    // The index of this corner in every per-corner array: 3f + k.
    constexpr std::uint32_t packed() const { return id - (id >> 2); }
    // Next and previous corner of the same face (k must be 0..2).
    constexpr CornerId next() const { return CornerId((id & ~3u) + kNext[id & 3u]); }
    constexpr CornerId prev() const { return CornerId((id & ~3u) + kPrev[id & 3u]); }

    friend constexpr bool operator==(CornerId a, CornerId b) { return a.id == b.id; }
    friend constexpr bool operator!=(CornerId a, CornerId b) { return a.id != b.id; }
    // Orders by face, then corner (for sorting and ordered containers).
    friend constexpr bool operator<(CornerId a, CornerId b) { return a.id < b.id; }

private:
    static constexpr std::uint32_t kNext[4] = {1, 2, 0, 0};
    static constexpr std::uint32_t kPrev[4] = {2, 0, 1, 0};
};

static_assert(sizeof(CornerId) == 4);
static_assert(CornerId::of(5, 2).packed() == 17);
static_assert(CornerId::fromPacked(17) == CornerId::of(5, 2));
static_assert(CornerId::of(3, 2).next() == CornerId::of(3, 0));
static_assert(CornerId::of(3, 0).prev() == CornerId::of(3, 2));

// A node of a vertex's list of further fan starts (non-manifold vertices).
// Nodes come from one fixed-block pool.
struct VertexFanList {
    VertexFanList* next;
    CornerId corner;
};

// Where one fan start of a vertex is registered: the vertex's first-corner
// slot (node null) or a node of its extraFans list (with its predecessor, null
// for the head). found() is false when the corner is not registered.
struct FanRegistration {
    std::uint32_t vertex = kNoIndex;
    VertexFanList* node = nullptr;
    VertexFanList* prevNode = nullptr;

    bool found() const { return vertex != kNoIndex; }
    bool isFirstCorner() const { return found() && node == nullptr; }
};

// What checkTopology found wrong first: a static text and the vertex, face or
// packed corner it concerns.
struct TopologyReport {
    const char* problem = nullptr;
    std::uint32_t index = 0xFFFFFFFFu;
};

// Indexed normals or texture coordinates: a value array and a corner channel
// of i32 indices into it ('#Ni', '#UV' or '#UV2', -1 = the corner has none).
// A corner's value is values.items[index.get<int32_t>()[c.packed()]].
template <typename V>
struct IndexedAttribute {
    PooledArray<V> values;
    AttributeHandle index;
};
using IndexedNormals = IndexedAttribute<Float3>;
using IndexedUVs = IndexedAttribute<Float2>;

class MeshCore {
public:
    // Bits of flags. DerivedMask covers data derived from topology, normals
    // or texture coordinates; every edit of those clears it.
    static constexpr std::uint32_t FaceNormals = 0x001;
    static constexpr std::uint32_t FaceNormalBytes = 0x002;
    static constexpr std::uint32_t VertexNormalsComputed = 0x004;
    static constexpr std::uint32_t EdgeFlagsDone = 0x010;
    static constexpr std::uint32_t UsedVerticesValid = 0x040;
    static constexpr std::uint32_t MeanCurvatureDone = 0x100;
    static constexpr std::uint32_t GaussianCurvatureDone = 0x200;
    static constexpr std::uint32_t RingValuesDone = 0x400;
    static constexpr std::uint32_t DerivedMask = 0x7F0;
    // Cleared when vertex normals are removed.
    static constexpr std::uint32_t VertexNormalsMask = DerivedMask | VertexNormalsComputed;

    // The most faces a core may hold (enforced by the building interface).
    static constexpr std::uint32_t kFaceLimit = 0x3FFFFFFF;

    MeshCore();
    ~MeshCore();
    MeshCore(const MeshCore&) = delete;
    MeshCore& operator=(const MeshCore&) = delete;

    // ---- corner-table reads (inline, no checks beyond asserts) -------------

    std::uint32_t vertex(CornerId c) const { return cornerVertex.items[c.packed()]; }
    CornerId twin(CornerId c) const { return CornerId(twins.items[c.packed()]); }
    bool isOpen(CornerId c) const { return twins.items[c.packed()] == kNoIndex; }
    // R(c): the next corner around vertex(c) across the edge entering it, or
    // none when that edge is open.
    CornerId rotateForward(CornerId c) const { return twin(c.prev()); }
    // R'(c): the corner around vertex(c) across c's own outgoing edge, or none.
    CornerId rotateBackward(CornerId c) const
    {
        const CornerId t = twin(c);
        return t.isNone() ? t : t.next();
    }
    // First registered fan start of v, none for an unused vertex.
    CornerId firstCorner(std::uint32_t v) const { return CornerId(vertexCorner.items[v]); }
    // Further fan starts of v, newest first; null for a vertex with one fan.
    VertexFanList* extraFanList(std::uint32_t v) const { return extraFanNodes_ == 0 ? nullptr : extraFans.items[v]; }
    // Whether any vertex has more than one fan. Lets the hot paths skip the
    // per-vertex look-up (a cache miss on a large mesh) on manifold meshes.
    bool hasExtraFans() const { return extraFanNodes_ != 0; }

    bool isCompact() const { return faceSlotCount == faceCount; }
    // f names a slot that holds a face (not free, not out of range).
    bool isFaceLive(std::uint32_t f) const { return f < faceSlotCount && cornerVertex.items[3u * f] != kNoIndex; }
    // Vertices of a live face; false (outputs untouched) for a free slot or f
    // out of range, so free-list links never leak out as vertex indices.
    bool getFaceVertices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const;
    // Elements of every per-corner array: 3 x faceSlotCount.
    std::uint32_t cornerSlotCount() const { return 3u * faceSlotCount; }

    // Verifies every invariant of the corner table: corner vertices in range,
    // symmetric and geometrically consistent twins, a well-formed free list,
    // and a fan registry in which every live corner is reached from exactly
    // one registered start of its vertex (open fans from their own start).
    // Linear time, allocates one byte per corner. For tests and debugging
    // checks; false with the first problem in *report (may be null).
    bool checkTopology(TopologyReport* report = nullptr) const;

    // ---- building ------------------------------------------------------------

    // Takes a free slot (clearing its free-list link) or appends three -1
    // entries to cornerVertex and twins. Does not link corners or grow the
    // channel sets. Returns the slot, or kNoIndex when the arrays cannot grow
    // (nothing changed then).
    std::uint32_t allocateFace();
    // Adds face (A, B, C) and links it into the corner table; grows the face
    // and corner channels, joins the current face set, applies the current
    // smoothing groups. Returns the face slot, or kNoIndex (nothing changed)
    // when a vertex is out of range or repeated, or an array or channel
    // cannot grow.
    std::uint32_t addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // addTriangle for n faces (a, b, c) in a row, with the growth done once:
    // the same slots, links, channel elements, face-set and smoothing-group
    // entries. Stops at the first face addTriangle would refuse; returns the
    // number of faces added.
    std::uint32_t addTriangles(const std::uint32_t* abc, std::uint32_t n);
    // Capacity for n face slots in cornerVertex, twins and the face and
    // corner channels (bulk builders call it before their loop). False when
    // n passes the face limit or memory runs out.
    bool reserveFaces(std::uint32_t n);
    // Links the half-edge of corner c whose cornerVertex entry was just
    // written. Called for 4f, 4f+1, 4f+2 in that order (readers that append
    // faces themselves call it the same way).
    void linkCornerEdge(CornerId c);
    // Makes c and d twins and updates both vertices' fan registries.
    void setTwins(CornerId c, CornerId d);
    // A corner at v whose half-edge leads to w, or none.
    CornerId findCornerToVertex(std::uint32_t v, std::uint32_t w) const;
    // Drops the registration r of vertex r.vertex when its fan is open and no
    // longer started by the registered corner. Returns whether it was dropped.
    bool updateVertexFans(const FanRegistration& r);
    // Registers c, whose outgoing edge just became open, as a fan start of v.
    void addVertexFan(std::uint32_t v, CornerId c);
    // vertexCorner[v] = c when it is none, else pushes c onto extraFans[v].
    void addVertexCorner(std::uint32_t v, CornerId c);

    // ---- linking in bulk -------------------------------------------------------

    // While a linking scope is open (CornerLinkScope below), a vertex whose
    // fans took a long walk to answer a link is indexed by half-edge
    // (CornerLinkIndex.h), and the links that follow answer from the index
    // instead of walking, so that building stays linear however many faces
    // meet at one vertex (a polygon's fan, a cone's apex, a hostile file).
    // The table built is the same as without a scope. Inside a scope a corner
    // may reach a vertex only by being linked there (its cornerVertex entry
    // written, then linkCornerEdge); faces may be added, removed and unlinked
    // freely. Scopes nest; closing the last one frees the index.
    //
    // walkBudget (taken from the outermost scope) is the longest walk that
    // does not index its vertex: far above the valence of any surface made
    // by a scanner or a modeller, so that ordinary meshes never pay for an
    // index. Tests pass 0 to index every vertex.
    static constexpr std::uint32_t kLinkWalkBudget = 96;
    void beginLinkScope(std::uint32_t walkBudget = kLinkWalkBudget)
    {
        if (linkScopes_++ == 0)
            linkWalkBudget_ = walkBudget;
    }
    void endLinkScope();

    // ---- deferred linking --------------------------------------------------------

    // While links are deferred (DeferredLinkScope below), addTriangle appends
    // faces without linking them; closing the last scope links them all at
    // once, in face order, and the table is the same as when each face was
    // linked as it came. On a core that had no faces, and where no directed
    // edge repeats and no edge joins more than two faces, the table is made
    // by one cache-friendly pass over the corners sorted by vertex; anything
    // else links face after face. Deferring does nothing on a core with free
    // slots. Between the two calls the appended faces are not in the table:
    // only add faces (and write their channels) meanwhile. Scopes nest.
    void beginDeferredLinks();
    void endDeferredLinks();
    bool linksDeferred() const { return deferredFrom_ != kNoIndex; }

    // ---- fan registry helpers -----------------------------------------------

    // Where corner c is registered at vertex v; found() false when it is not a
    // registered start of v.
    FanRegistration findRegistration(std::uint32_t v, CornerId c) const;
    // Whether an open linking scope has indexed v's registrations, so that
    // findRegistration answers for v without walking its fan list.
    bool registrationsIndexed(std::uint32_t v) const;
    // The corner a registration names.
    CornerId registeredCorner(const FanRegistration& r) const
    {
        return r.node != nullptr ? r.node->corner : firstCorner(r.vertex);
    }
    // Makes the registration name corner c instead.
    void setRegisteredCorner(const FanRegistration& r, CornerId c);
    // Removes a registration: the first-corner slot takes the head of the
    // list (or none), a node is unlinked and freed.
    void dropRegistration(const FanRegistration& r);
    // Removes the registration of corner c at v (no effect when absent).
    void removeFanRegistration(std::uint32_t v, CornerId c);
    // Visits every registered start of v, first corner first; stops early
    // when fn returns false.
    template <typename Fn>
    void forEachFanStart(std::uint32_t v, Fn&& fn) const
    {
        const CornerId first = firstCorner(v);
        if (first.isNone())
            return;
        if (!fn(first))
            return;
        for (VertexFanList* n = extraFanList(v); n != nullptr; n = n->next) {
            if (!fn(n->corner))
                return;
        }
    }
    // Visits every corner of every fan of v, first fan first, each walked by
    // R from its start until the start returns or an open edge; stops early
    // when fn returns false, and then returns false.
    template <typename Fn>
    bool forEachCornerAt(std::uint32_t v, Fn&& fn) const
    {
        bool all = true;
        forEachFanStart(v, [&](CornerId start) {
            CornerId c = start;
            do {
                if (!fn(c)) {
                    all = false;
                    return false;
                }
                c = rotateForward(c);
            } while (c.valid() && c != start);
            return true;
        });
        return all;
    }
    // Whether walking R from start reaches c (before an open edge or the
    // start again).
    bool fanContains(CornerId start, CornerId c) const;

    // ---- face slots ------------------------------------------------------------

    // Puts live slot f at the head of the free list and decrements faceCount.
    // The caller has already detached the face (no twin or registration names
    // its corners any more).
    void releaseFace(std::uint32_t f);
    // Copies slot `from` into slot `to`, rewriting every twin and fan
    // registration that names its corners. `from` keeps its contents.
    void moveFace(std::uint32_t from, std::uint32_t to);
    // Fills the free slots below faceCount with the highest live faces,
    // moving their face and corner channel elements along; afterwards the
    // core is compact and cornerVertex and twins hold 3 x faceCount entries.
    // The channel sets keep their element counts; callers truncate them.
    void compactFaces();
    // compactFaces, then truncates the face and corner channel sets.
    void compactFacesAndChannels();

    // ---- editing and seams (defined with the Mesh object's editing code) ----

    void collapseHalfEdge(CornerId c, std::uint32_t removed, std::uint32_t kept, bool compact);
    void releaseCollapsedFace(std::uint32_t f);
    void releaseFaceVertexCorners(std::uint32_t f);
    void removeFace(std::uint32_t f);
    void unlinkFace(std::uint32_t f);
    void reRegisterCutFan(std::uint32_t v, CornerId a, CornerId b);
    std::uint32_t findSeamCorners(CornerId c, CornerId out[4]) const;
    // Ring walks longer than this (in ring members) ask an open
    // RingLookupScope for its index; rings of a model's seams hold two or
    // three copies.
    static constexpr std::uint32_t kRingWalkBudget = 32;
    // The index of the open RingLookupScope once it is built, else null.
    const DuplicateRingIndex* ringIndex() const;
    // A ring walk took more than kRingWalkBudget steps: builds the open
    // scope's index (no effect without one).
    void noteLongRingWalk() const;
    CornerId findSeamPartner(CornerId c, std::uint32_t* count = nullptr) const;
    void collectVertexCopies(std::uint32_t v, PooledArray<std::uint32_t>& list) const;
    void collectVertexCopiesForUVs(std::uint32_t v, PooledArray<std::uint32_t>& list) const;

    // ---- face sets (FaceSet.cpp) -------------------------------------------------

    // Appends n face-set records {0 faces, first face -1}; the first call
    // creates the table and the face channel '#FSi' (default 0) and makes set
    // 0 current. False when n is 0, the count would pass 0x3FFFFFFF, or memory
    // runs out.
    bool addFaceSetRecords(std::uint32_t n);
    std::uint32_t faceSetCount() const;
    // Makes every face set's faces contiguous, in set order, moving corner
    // and face channel elements with their faces. No effect without a table.
    void sortFacesByFaceSet();
    // Exchanges two face slots with every twin and fan registration naming
    // their corners. Channel elements are not touched.
    void swapFaces(std::uint32_t a, std::uint32_t b);

    // ---- indexed attributes and normals --------------------------------------

    // Create the record (values reserved for n entries) and its corner index
    // channel ('#Ni', '#UV', '#UV2'; every corner reads -1). They do not check
    // for an existing record: callers test first. False when the channel or
    // record cannot be made.
    bool createNormals(std::uint32_t n);
    bool createUVs(std::uint32_t n);
    bool createUV2s(std::uint32_t n);
    // Appends to normals->values (the record must exist). Returns the new
    // index, or kNoIndex when the array cannot grow.
    std::uint32_t appendNormal(const float n[3]);
    // Frees an indexed record with its index channel; the pointer becomes
    // null. No effect when absent.
    void destroyNormals();
    void destroyUVs();
    void destroyUV2s();
    // Binds h (unbound) to the face channel '#N', creating it when absent
    // or replacing a byte face-normal channel '#Nb'. Sets FaceNormals, clears
    // FaceNormalBytes. False when the channel cannot be made.
    bool acquireFaceNormals(AttributeHandle& h);
    // Removes the face-normal channel ('#Nb' when FaceNormalBytes, else '#N')
    // and clears FaceNormals.
    void discardFaceNormals();

    // ---- fields, in declaration order -----------------------------------------

    PooledArray<std::uint32_t> cornerVertex;  // packed index -> vertex; free-slot layout above
    PooledArray<std::uint32_t> twins;         // packed index -> twin corner id, -1 open
    PooledArray<std::uint32_t> vertexCorner;  // vertex -> first fan start id, -1 none
    PooledArray<VertexFanList*> extraFans;    // vertex -> further fan starts, null none
    std::uint32_t vertexCount = 0;
    std::uint32_t faceCount = 0;      // live faces
    std::uint32_t faceSlotCount = 0;  // live + free slots
    std::uint32_t freeFaceHead = kNoIndex;
    ProgressRecord* progress = nullptr;  // not owned; passes report through it when set
    AttributeHandle edgeFlags;           // corner '#B', uint8 EdgeFlags
    AttributeChannelSet vertexChannels;  // elementCount = vertexCount
    AttributeChannelSet cornerChannels;  // elementCount = 3 x faceSlotCount
    AttributeChannelSet faceChannels;    // elementCount = faceSlotCount
    MeshAttributeRegistry attributes;
    std::uint32_t geometryCounter = 0;
    std::uint32_t normalsCounter = 0;
    std::uint32_t uvCounter = 0;
    std::uint32_t flags = 0;
    PooledArray<std::uint32_t> usedVertices;  // valid while UsedVerticesValid
    AttributeHandle vertexNormals;            // vertex '#N', Float3
    AttributeHandle vertexNormalBytes;        // vertex '#Nb', Byte3
    IndexedNormals* normals = nullptr;
    IndexedUVs* uvs = nullptr;
    IndexedUVs* uv2s = nullptr;
    AttributeHandle vertexUVs;        // vertex '#UV', Float2
    AttributeHandle vertexUV2s;       // vertex '#UV2', Float2
    AttributeHandle duplicateRing;    // vertex '#Dup', uint32 ring successor, -1 none
    AttributeHandle vertexSeamFlags;  // vertex '#VFB', uint8
    FaceSetTable* faceSets = nullptr;
    AttributeHandle smoothingGroups;  // face '#SG', uint32 bits
    std::uint32_t currentSmoothingGroups = 0;
    // Bumped whenever a face slot is taken, freed, moved or swapped: records
    // that name faces by slot (a stored face order) keep the value they were
    // made at and are stale once it differs.
    std::uint32_t faceSlotCounter = 0;

protected:
    // Appends the topology part of a vertex (vertexCorner, extraFans, vertex
    // channels). kNoIndex when full or an array cannot grow (nothing changed).
    std::uint32_t appendVertexRecord();
    // Undoes the last appendVertexRecord (used when the position cannot grow).
    void dropLastVertexRecord();

private:
    // Gives back a slot allocateFace just handed out (before it was linked).
    void abandonFace(std::uint32_t f, bool appended);
    // Corners and registry entries the walks of one link visited, at the new
    // corner's vertex and at the vertex it leads to.
    struct LinkWalks {
        std::uint32_t atV = 0;
        std::uint32_t atW = 0;
    };
    void linkCorner(CornerId c, std::uint32_t v, std::uint32_t w, LinkWalks& walks);
    // The linking index, made on first need inside a scope; null when there
    // is none or it failed (linking then walks, as outside a scope).
    CornerLinkIndex* linkIndexFor(std::uint32_t v, CornerId pending);
    // addVertexFan(vertex(c), c) for a corner whose outgoing edge was just
    // cut; `other` is the corner after its former twin.
    void registerCutFan(CornerId c, CornerId other);
    // Files a just-linked corner in the index (when there is one).
    void fileLinkedCorner(CornerId c);
    // Drops the index: edits that move corners without linking them (a
    // collapse, a face move or swap) call it; a later link builds it anew.
    // moveFace, finding the moved corners' registrations in `nodes` when
    // given (compaction of a core where many fans meet at a vertex).
    void moveFace(std::uint32_t from, std::uint32_t to, FanNodeIndex* nodes);
    void forgetLinkIndex()
    {
        if (linkIndex_ != nullptr)
            releaseLinkIndex();
    }
    void releaseLinkIndex();
    void dropFailedLinkIndex();
    void releaseFanLists();
    // Fan-list nodes: building registers and drops temporary fan starts by
    // the million (a face that touches a vertex apart from its other faces
    // starts a fan until the gap closes), so dropped nodes are kept for reuse
    // rather than sent through the locked pool each time. At most
    // kSpareFanNodes are kept; all go back to the pool with the core.
    static constexpr std::uint32_t kSpareFanNodes = 256;
    VertexFanList* takeFanNode();
    void dropFanNode(VertexFanList* node);
    VertexFanList* spareFanNodes_ = nullptr;
    std::uint32_t spareFanCount_ = 0;
    std::uint32_t extraFanNodes_ = 0;  // nodes in the extraFans lists
    friend class RingLookupScope;
    mutable const RingLookupScope* ringLookup_ = nullptr;
    CornerLinkIndex* linkIndex_ = nullptr;
    std::uint32_t linkScopes_ = 0;
    std::uint32_t linkWalkBudget_ = kLinkWalkBudget;
    bool linkIndexFailed_ = false;  // out of memory in this scope: walk only
    // First face slot appended unlinked, kNoIndex while links are not deferred.
    std::uint32_t deferredFrom_ = kNoIndex;
    std::uint32_t deferScopes_ = 0;
    // Links the faces appended since deferredFrom_ and stops deferring.
    void linkDeferredFaces();
    // Links every face of a core whose faces were all appended unlinked in
    // one pass; false (the table untouched) where it does not apply.
    bool linkAllFacesInBulk();
};

// Defers linking on a core for its lifetime (see beginDeferredLinks): bulk
// builders hold one around their face loops, inside their CornerLinkScope.
class DeferredLinkScope {
public:
    explicit DeferredLinkScope(MeshCore& core) : core_(core) { core_.beginDeferredLinks(); }
    ~DeferredLinkScope() { core_.endDeferredLinks(); }
    DeferredLinkScope(const DeferredLinkScope&) = delete;
    DeferredLinkScope& operator=(const DeferredLinkScope&) = delete;

private:
    MeshCore& core_;
};

// Opens a linking scope on a core for its lifetime (see beginLinkScope):
// readers and bulk builders hold one around their face loops.
class CornerLinkScope {
public:
    explicit CornerLinkScope(MeshCore& core, std::uint32_t walkBudget = MeshCore::kLinkWalkBudget) : core_(core)
    {
        core_.beginLinkScope(walkBudget);
    }
    ~CornerLinkScope() { core_.endLinkScope(); }
    CornerLinkScope(const CornerLinkScope&) = delete;
    CornerLinkScope& operator=(const CornerLinkScope&) = delete;

private:
    MeshCore& core_;
};

// A core with positions of type Real (float or double).
template <typename Real>
class MeshCoreT : public MeshCore {
public:
    using Position = Triple<Real>;

    // Appends a vertex: no fan, an empty fan list, an uninitialised position
    // (the caller writes it) and channel elements with their defaults.
    // Returns its index, or kNoIndex when vertexCount is 0xFFFFFFFF or an
    // array cannot grow (nothing changed then).
    std::uint32_t addVertex();
    // Capacity for n vertices in every per-vertex array and vertex channel.
    bool reserveVertices(std::uint32_t n);
    // Makes vertices of the positions past vertexCount, which a reader wrote
    // straight into the array (positions.count > vertexCount): no fan, an
    // empty fan list, channel elements with their defaults, as addVertex
    // gives. False when memory runs out: positions.count is then back at
    // vertexCount and nothing else changed.
    bool adoptWrittenPositions();
    // Component-wise bounds of all positions. Starts from min = (S, S, S),
    // max = (-S, -S, -S), S = 1e38 (float) or 1e308 (double); an empty core
    // returns the start values.
    void computeBoundingBox(Real min[3], Real max[3]) const;

    PooledArray<Position> positions;
};

using MeshCoreF = MeshCoreT<float>;
using MeshCoreD = MeshCoreT<double>;

extern template class MeshCoreT<float>;
extern template class MeshCoreT<double>;
