// The building and access interface of a mesh: the operations that do not
// depend on the precision of the positions (those are in Mesh.cpp), grouped
// as in MeshAccess.h.
#include <cstring>

#include "model/BoundaryFlags.h"
#include "model/EdgeStatistics.h"
#include "model/FaceSet.h"
#include "model/Mesh.h"
#include "model/Normals.h"

namespace {

// Packed corner indices below the live corner count; the corner's face slot
// must hold a face (a free slot keeps its free-list link in cornerVertex).
bool isLiveCorner(const MeshCore& core, std::uint32_t corner)
{
    // The range test runs first, so isFaceLive is only asked about a slot below faceCount. Corner
    // 7 belongs to slot 7 / 3 = 2.
    return corner < 3u * core.faceCount && core.isFaceLive(corner / 3u);
}

// A value array that grows to hold one more value; false at 0xFFFFFFFF
// values or when memory runs out.
template <typename V>
bool appendValue(PooledArray<V>& values, const V& value)
{
    // One more value here would get the index kNoIndex, which the rest of the code reads as
    // "none", so the array stops one short of it.
    if (values.count == kNoIndex)
        return false;
    return values.pushBack(value);
}

// Appends n tightly packed values of Width floats, stopping early at
// 0xFFFFFFFF values or when memory runs out. Returns the number appended.
template <typename V, std::uint32_t Width>
std::uint32_t appendValues(PooledArray<V>& values, const float* data, std::uint32_t n)
{
    // Summed in 64 bits so that the cap below sees the true total: 0xFFFFFFF0 values plus 0x20
    // more would wrap to 0x10 in 32 bits and reserve almost nothing.
    const std::uint64_t wanted = std::uint64_t(values.count) + n;
    // Best effort: a failed reservation only means the loop grows the array.
    (void)values.reserve(wanted > kNoIndex ? kNoIndex : std::uint32_t(wanted), 0);
    // Declared outside the loop because it is also the result after an early break: values
    // appended before the failure stay in the array and are counted.
    std::uint32_t added = 0;
    for (; added < n; ++added) {
        V value;
        // Width must be the number of floats in V, since the source advances by Width while sizeof
        // value.v bytes are copied. The offset is widened first, as added * Width could wrap in 32
        // bits.
        std::memcpy(value.v, data + std::size_t(added) * Width, sizeof value.v);
        if (!appendValue(values, value))
            break;
    }
    return added;
}

// Writes the three corner indices of face f into an indexed attribute.
template <typename V>
bool setFaceIndices(MeshCore& core, IndexedAttribute<V>* record, std::uint32_t f, std::uint32_t a, std::uint32_t b,
                    std::uint32_t c)
{
    // An attribute without a record, or whose index channel is not bound, refuses the write
    // instead of creating anything. Values therefore have to be added before faces can refer to
    // them.
    if (record == nullptr || f >= core.faceCount || !record->index.isBound())
        return false;
    const std::uint32_t n = record->values.count;
    // The three indices are checked before the first is written, so a refused call leaves the
    // face's old indices whole. With no values yet n is 0 and any index fails.
    if (a >= n || b >= n || c >= n)
        return false;
    std::int32_t* index = record->index.template get<std::int32_t>();
    // Corner data lies three to a face slot: face 4 owns entries 12, 13 and 14. The channel stores
    // signed integers, and getFaceIndices casts them back to unsigned.
    index[3u * f] = std::int32_t(a);
    index[3u * f + 1] = std::int32_t(b);
    index[3u * f + 2] = std::int32_t(c);
    // Whatever was derived from the previous indices no longer matches them; clearing the bits
    // marks it as out of date.
    core.flags &= ~MeshCore::DerivedMask;
    return true;
}

// The reading counterpart of setFaceIndices. It returns what is stored without comparing it with
// the value count, so a stored -1 comes back as 0xFFFFFFFF. On false the outputs keep their old
// contents.
template <typename V>
bool getFaceIndices(const MeshCore& core, const IndexedAttribute<V>* record, std::uint32_t f, std::uint32_t& a,
                    std::uint32_t& b, std::uint32_t& c)
{
    if (record == nullptr || f >= core.faceCount || !record->index.isBound())
        return false;
    const std::int32_t* index = record->index.template get<std::int32_t>();
    a = std::uint32_t(index[3u * f]);
    b = std::uint32_t(index[3u * f + 1]);
    c = std::uint32_t(index[3u * f + 2]);
    return true;
}

// Creates a per-vertex float[Width] channel from n >= minimum values read
// max(stride, Width * 4) bytes apart; n_v values are copied.
template <typename V, std::uint32_t Width>
bool createVertexChannel(MeshCore& core, AttributeHandle& handle, std::uint32_t tag, const float* data,
                         std::uint32_t stride)
{
    // The width selects the channel type at compile time: 3 floats make a Vec3 channel, the other
    // instantiations a Vec2 one. The handle may be read only once this has succeeded.
    bool created;
    if constexpr (Width == 3)
        created = core.vertexChannels.addVec3Channel(handle, tag);
    else
        created = core.vertexChannels.addVec2Channel(handle, tag);
    if (!created)
        return false;
    V* out = handle.get<V>();
    // A stride too small for one value, 0 included, means tightly packed data. For Width 3, stride
    // 0 gives steps of 12 bytes, while stride 32 picks the value out of a 32-byte vertex
    // structure.
    const std::size_t step = stride < Width * sizeof(float) ? Width * sizeof(float) : stride;
    // The stride counts bytes, so the walk uses a byte pointer; copying with memcpy also allows a
    // stride that leaves the floats unaligned.
    const unsigned char* at = reinterpret_cast<const unsigned char*>(data);
    // The loop is bounded by the vertex count, not by the number of values supplied. The caller
    // must already have checked that there are enough, as setVertexValues does.
    for (std::uint32_t i = 0; i < core.vertexCount; ++i, at += step)
        std::memcpy(out[i].v, at, sizeof out[i].v);
    core.flags &= ~MeshCore::DerivedMask;
    return true;
}

// The bits to clear are a parameter because the attributes differ in what depends on them: see
// removeVertexClears in AttributeKind. An unbound handle gives false and leaves the flags alone.
bool removeVertexChannel(MeshCore& core, AttributeHandle& handle, std::uint32_t tag, std::uint32_t clearBits)
{
    if (!handle.isBound())
        return false;
    core.vertexChannels.removeChannelOf(handle, tag);
    core.flags &= ~clearBits;
    return true;
}

// V must be the type the channel was created with, and out needs room for that many floats: three
// for Float3, two for Float2. It is not written on failure.
template <typename V>
bool getVertexValue(const MeshCore& core, const AttributeHandle& handle, std::uint32_t i, float* out)
{
    if (i >= core.vertexCount || !handle.isBound())
        return false;
    std::memcpy(out, handle.get<V>()[i].v, sizeof(V::v));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts and raw arrays.

bool MeshBase::isCompact() const { return topology().isCompact(); }

// Reported whether or not the mesh is compact, unlike faceCount and cornerCount, which then give
// 0.
std::uint32_t MeshBase::vertexCount() const { return topology().vertexCount; }

// Float normals win over byte normals. The untyped pointer can only be interpreted together with
// vertexNormalComponentSize, which tests the two channels in the same order; change both together.
const void* MeshBase::vertexNormalData() const
{
    const MeshCore& core = topology();
    if (core.vertexNormals.isBound())
        return core.vertexNormals.data;
    if (core.vertexNormalBytes.isBound())
        return core.vertexNormalBytes.data;
    return nullptr;
}

const float* MeshBase::vertexUVData() const { return static_cast<const float*>(topology().vertexUVs.data); }

const float* MeshBase::vertexUV2Data() const { return static_cast<const float*>(topology().vertexUV2s.data); }

// The 0 is ambiguous: it stands for an empty set, a set out of range, a mesh without sets, and a
// mesh that is not compact.
std::uint32_t MeshBase::faceSetFaceCount(std::uint32_t i) const
{
    const MeshCore& core = topology();
    if (!core.isCompact() || core.faceSets == nullptr || i >= core.faceSets->count())
        return 0;
    return core.faceSets->records.items[i].faceCount;
}

// A mesh that is not compact reports 0, so a caller looping over the count does nothing. The
// accessors that take a face index test core.faceCount directly and answer in either state.
std::uint32_t MeshBase::faceCount() const { return isCompact() ? topology().faceCount : 0; }

// Inherits the zero cases of faceSetFaceCount; a set of 12 faces gives 36.
std::uint32_t MeshBase::faceSetCornerCount(std::uint32_t i) const { return 3u * faceSetFaceCount(i); }

std::uint32_t MeshBase::cornerCount() const { return isCompact() ? 3u * topology().faceCount : 0; }

const std::uint32_t* MeshBase::faceSetVertexIndexData(std::uint32_t i) const
{
    const MeshCore& core = topology();
    if (core.faceSets == nullptr || i >= core.faceSets->count())
        return nullptr;
    // kNoIndex marks a set that has no first face. A first face equal to faceSlotCount passes the
    // test and gives the end of the array, a pointer that may be formed but not read.
    const std::uint32_t first = core.faceSets->records.items[i].firstFace;
    if (first == kNoIndex || first > core.faceSlotCount)
        return nullptr;
    // Three corners per face: a set that starts at face 10 starts at entry 30. The product is
    // taken in size_t so that it cannot wrap at 32 bits.
    return core.cornerVertex.items + 3u * std::size_t(first);
}

const std::uint32_t* MeshBase::vertexIndexData() const { return topology().cornerVertex.items; }

// An id is handed out only while the matching state test holds. Slots 0, 1 and 2 of bufferIds
// belong to geometry, normals and texture coordinates, and -1 means there is no current buffer.
std::int32_t MeshBase::geometryBufferId() const { return isGeometryCurrent() ? bufferIds[0] : -1; }

std::int32_t MeshBase::normalBufferId() const { return normalsState() ? bufferIds[1] : -1; }

std::int32_t MeshBase::uvBufferId() const { return uvState() ? bufferIds[2] : -1; }

// Bytes per component: 4 for float normals, 1 for byte normals, 0 when vertexNormalData has
// nothing to return.
std::uint32_t MeshBase::vertexNormalComponentSize() const
{
    const MeshCore& core = topology();
    if (core.vertexNormals.isBound())
        return 4;
    return core.vertexNormalBytes.isBound() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Topology.

bool MeshBase::getCornerEdge(std::uint32_t corner, std::uint32_t& a, std::uint32_t& b) const
{
    const MeshCore& core = topology();
    // Liveness matters here because a free slot keeps its free-list link in cornerVertex, and that
    // link would otherwise be returned as a vertex.
    if (!isLiveCorner(core, corner))
        return false;
    // The edge of a corner runs from its own vertex to the vertex of the next corner, so a and b
    // follow the face's winding.
    const CornerId c = CornerId::fromPacked(corner);
    a = core.vertex(c);
    b = core.vertex(c.next());
    return true;
}

// False has two meanings: the corner is out of range, or it has no twin. In both cases twin is
// left unchanged.
bool MeshBase::getTwinCorner(std::uint32_t corner, std::uint32_t& twin) const
{
    const MeshCore& core = topology();
    if (corner >= 3u * core.faceCount)
        return false;
    const CornerId t = core.twin(CornerId::fromPacked(corner));
    if (t.isNone())
        return false;
    twin = t.packed();
    return true;
}

// Pure arithmetic: corner 11 gives face 3. Nothing is read from the slot, so the answer does not
// say whether it holds a face.
bool MeshBase::getCornerFace(std::uint32_t corner, std::uint32_t& face) const
{
    if (corner >= 3u * topology().faceCount)
        return false;
    face = corner / 3u;
    return true;
}

bool MeshBase::getFaceVertices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const
{
    const MeshCore& core = topology();
    if (f >= core.faceCount)
        return false;
    return core.getFaceVertices(f, a, b, c);  // false for a free slot
}

// Gives packed corner numbers, not vertices: face 4 yields 12, 13 and 14, which the corner-based
// accessors accept.
bool MeshBase::getFaceCorners(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const
{
    if (f >= topology().faceCount)
        return false;
    a = 3u * f;
    b = 3u * f + 1;
    c = 3u * f + 2;
    return true;
}

bool MeshBase::getFaceSmoothingGroups(std::uint32_t f, std::uint32_t& bits) const
{
    const MeshCore& core = topology();
    // Cleared before the range test, so bits is defined even on false. A mesh without smoothing
    // groups answers true with 0.
    bits = 0;
    if (f >= core.faceCount)
        return false;
    if (core.smoothingGroups.isBound())
        bits = core.smoothingGroups.get<std::uint32_t>()[f];
    return true;
}

// ---------------------------------------------------------------------------
// Building. (addVertex and addVertices write positions: Mesh.cpp.)

bool MeshBase::addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& face)
{
    MeshCore& core = topology();
    if (core.faceCount >= MeshCore::kFaceLimit)
        return false;
    const std::uint32_t n = core.vertexCount;
    // Besides indices out of range, triangles that use a vertex twice are refused, since one of
    // their edges would run from a vertex to itself.
    if (a >= n || b >= n || c >= n || a == b || b == c || a == c)
        return false;
    const std::uint32_t f = core.addTriangle(a, b, c);
    if (f == kNoIndex)
        return false;
    // Written only on success; after a refusal the caller's variable holds its former value.
    face = f;
    core.flags &= ~MeshCore::DerivedMask;
    return true;
}

// Bad triples are skipped, not fatal, so the result can be less than n and input positions need
// not match the new faces: with 4 triples of which the second repeats a vertex, 3 is returned.
std::uint32_t MeshBase::addTriangles(const std::uint32_t* abc, std::uint32_t n)
{
    if (abc == nullptr)
        return 0;
    MeshCore& core = topology();
    // Reserve once for the whole batch (capped at the face limit); a failed
    // reservation only means the loop grows the arrays as it goes.
    std::uint64_t faces = std::uint64_t(core.faceSlotCount) + n;
    // The sum above is 64-bit, so a huge n is caught by this cap and does not wrap to a small
    // reservation.
    if (faces > MeshCore::kFaceLimit)
        faces = MeshCore::kFaceLimit;
    (void)core.cornerVertex.reserve(std::uint32_t(3 * faces), 0);
    (void)core.twins.reserve(std::uint32_t(3 * faces), 0);
    (void)core.faceChannels.reserve(std::uint32_t(faces));
    (void)core.cornerChannels.reserve(std::uint32_t(3 * faces));

    // Read once, as the loop adds no vertices and the limit for valid indices cannot move.
    const std::uint32_t vertices = core.vertexCount;
    std::uint32_t added = 0;
    // Both scopes cover the whole loop and last until the function returns, early break included.
    // They end in reverse order: the deferred scope closes while the outer one is still open, so
    // the order of these two declarations matters.
    const CornerLinkScope scope(core);
    const DeferredLinkScope deferred(core);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (core.faceCount >= MeshCore::kFaceLimit)
            break;
        // The position is widened before multiplying; 3 * i in 32 bits would wrap once i passes
        // 1431655765.
        const std::uint32_t a = abc[3u * std::size_t(i)];
        const std::uint32_t b = abc[3u * std::size_t(i) + 1];
        const std::uint32_t c = abc[3u * std::size_t(i) + 2];
        if (a >= vertices || b >= vertices || c >= vertices || a == b || b == c || a == c)
            continue;
        if (core.addTriangle(a, b, c) == kNoIndex)
            break;  // out of memory
        ++added;
    }
    // Also when the loop ended early: faces added so far changed the topology.
    core.flags &= ~MeshCore::DerivedMask;
    return added;
}

// ---------------------------------------------------------------------------
// Normals, texture coordinates and second texture coordinates.
//
// Each of the three has an indexed form (values plus three indices per face)
// and a per-vertex channel, and every operation on them has one
// implementation below, parameterised by the attribute's record. The
// intended difference between them is which change counter an edit of the
// per-vertex channel advances (the viewer re-uploads on it): normals
// advance normalsCounter, texture coordinates uvCounter, and the second
// texture coordinates none, as no buffer is drawn from them. The remaining
// fields record what the interface promises of each (MeshAccess.h).

namespace {

// Describes one attribute through pointers to MeshCore members, so that the templates below can
// reach its channel, record and functions as core.*kind.member. One instance exists per attribute,
// and a difference in behaviour belongs in a field here, not in a copied function.
template <typename V>
struct AttributeKind {
    // The width follows from the value type: Float3 gives 12 / 4 = 3, Float2 gives 8 / 4 = 2.
    static constexpr std::uint32_t kWidth = sizeof(V::v) / sizeof(float);
    std::uint32_t tag;  // the per-vertex channel
    AttributeHandle MeshCore::*vertexChannel;
    IndexedAttribute<V>* MeshCore::*record;  // the indexed form
    bool (MeshCore::*create)(std::uint32_t);
    void (MeshCore::*destroy)();
    std::uint32_t MeshCore::*counter;  // null: none advanced
    // A channel that stands in for the per-vertex one and blocks its
    // creation and edits (the byte normals '#Nb'); null: none.
    AttributeHandle MeshCore::*rival;
    bool exactVertexCount;             // setVertex...s takes n == n_v values, else n >= n_v
    std::uint32_t removeVertexClears;  // bits cleared by removeVertex...s
    bool createClears;                 // create... clears the derived bits
    bool removeClears;                 // remove... clears the derived bits
};

// Initialised by position, so the order must follow the fields of AttributeKind. Creating the
// indexed record leaves the derived bits set; they fall when values are added or face indices are
// written.
const AttributeKind<Float3> kNormals{tags::Normal,
                                     &MeshCore::vertexNormals,
                                     &MeshCore::normals,
                                     &MeshCore::createNormals,
                                     &MeshCore::destroyNormals,
                                     &MeshCore::normalsCounter,
                                     &MeshCore::vertexNormalBytes,
                                     true,
                                     MeshCore::VertexNormalsMask,
                                     false,
                                     true};
// No channel competes with the texture coordinates, so rival is null. Surplus input values are
// accepted, and removing either form clears the derived bits.
const AttributeKind<Float2> kUVs{tags::UV,
                                 &MeshCore::vertexUVs,
                                 &MeshCore::uvs,
                                 &MeshCore::createUVs,
                                 &MeshCore::destroyUVs,
                                 &MeshCore::uvCounter,
                                 nullptr,
                                 false,
                                 MeshCore::DerivedMask,
                                 true,
                                 true};
// No pass derives anything from the second texture coordinates: dropping
// them leaves the derived data current.
const AttributeKind<Float2> kUV2s{tags::UV2,
                                  &MeshCore::vertexUV2s,
                                  &MeshCore::uv2s,
                                  &MeshCore::createUV2s,
                                  &MeshCore::destroyUV2s,
                                  nullptr,
                                  nullptr,
                                  false,
                                  MeshCore::DerivedMask,
                                  true,
                                  false};

template <typename V>
void advanceCounter(MeshCore& core, const AttributeKind<V>& kind)
{
    // The parentheses are needed: ++ binds tighter than .*, so without them the increment would
    // apply to core.
    if (kind.counter != nullptr)
        ++(core.*kind.counter);
}

template <typename V>
bool rivalBound(const MeshCore& core, const AttributeKind<V>& kind)
{
    // The null test must come first, because applying a null member pointer is undefined.
    return kind.rival != nullptr && (core.*kind.rival).isBound();
}

// Creates the channel and never overwrites one: a bound channel has to be removed before a new set
// is given, or edited value by value through setVertexValue.
template <typename V>
bool setVertexValues(MeshCore& core, const AttributeKind<V>& kind, const float* data, std::uint32_t n,
                     std::uint32_t stride)
{
    // With 100 vertices, 120 normals are refused, whereas 120 texture coordinates are accepted and
    // the first 100 copied. Too few values fail for either.
    const bool countFits = kind.exactVertexCount ? n == core.vertexCount : n >= core.vertexCount;
    if (data == nullptr || !countFits || (core.*kind.vertexChannel).isBound() || rivalBound(core, kind))
        return false;
    if (!createVertexChannel<V, AttributeKind<V>::kWidth>(core, core.*kind.vertexChannel, kind.tag, data, stride))
        return false;
    // Reached only once the channel exists, so a refused call does not trigger a new upload. The
    // derived bits were already cleared by createVertexChannel.
    advanceCounter(core, kind);
    return true;
}

template <typename V>
bool setVertexValue(MeshCore& core, const AttributeKind<V>& kind, std::uint32_t i, const float* value)
{
    AttributeHandle& channel = core.*kind.vertexChannel;
    // An edit needs an existing channel; unlike the indexed adders, this does not create one on
    // demand.
    if (i >= core.vertexCount || !channel.isBound() || rivalBound(core, kind))
        return false;
    std::memcpy(channel.get<V>()[i].v, value, sizeof(V::v));
    core.flags &= ~MeshCore::DerivedMask;
    // Changed in place: the array identity alone would not tell the viewer.
    advanceCounter(core, kind);
    return true;
}

template <typename V>
bool createIndexed(MeshCore& core, const AttributeKind<V>& kind, std::uint32_t n)
{
    // An existing record is refused, not replaced, which protects its values and face indices. The
    // test stands first so that create runs only when the record is absent.
    if (core.*kind.record != nullptr || !(core.*kind.create)(n))
        return false;
    if (kind.createClears)
        core.flags &= ~MeshCore::DerivedMask;
    return true;
}

// The indexed record, created (values reserved for `reserve`) when absent.
// Null when it cannot be made.
template <typename V>
IndexedAttribute<V>* ensureIndexed(MeshCore& core, const AttributeKind<V>& kind, std::uint32_t reserve)
{
    // An existing record is returned as it is and the reservation is ignored; appendValues
    // reserves for itself.
    if (core.*kind.record == nullptr && !(core.*kind.create)(reserve))
        return nullptr;
    return core.*kind.record;
}

// May add fewer than n. The new values occupy consecutive indices from the old count on: with 10
// values present, adding 4 gives 10 to 13. Non-null data with n of 0 still creates the record.
template <typename V>
std::uint32_t addIndexedValues(MeshCore& core, const AttributeKind<V>& kind, const float* data, std::uint32_t n)
{
    if (data == nullptr)
        return 0;
    IndexedAttribute<V>* record = ensureIndexed(core, kind, n);
    if (record == nullptr)
        return 0;
    const std::uint32_t added = appendValues<V, AttributeKind<V>::kWidth>(record->values, data, n);
    core.flags &= ~MeshCore::DerivedMask;
    return added;
}

template <typename V>
bool addIndexedValue(MeshCore& core, const AttributeKind<V>& kind, const V& value, std::uint32_t& index)
{
    IndexedAttribute<V>* record = ensureIndexed(core, kind, 1);
    if (record == nullptr || !appendValue(record->values, value))
        return false;
    // The value was appended at the end, so its index is the new count less one. Equal values are
    // not merged: adding the same one twice gives two indices.
    index = record->values.count - 1;
    core.flags &= ~MeshCore::DerivedMask;
    return true;
}

// 0 covers both an absent record and an empty one; the has... queries tell the two apart.
template <typename V>
std::uint32_t indexedCount(const MeshCore& core, const AttributeKind<V>& kind)
{
    const IndexedAttribute<V>* record = core.*kind.record;
    return record != nullptr ? record->values.count : 0;
}

// Points into the value array itself, which may move when it grows. The callers below copy the
// components out at once and do not keep the pointer.
template <typename V>
const V* indexedValue(const MeshCore& core, const AttributeKind<V>& kind, std::uint32_t i)
{
    const IndexedAttribute<V>* record = core.*kind.record;
    if (record == nullptr || i >= record->values.count)
        return nullptr;
    return &record->values.items[i];
}

template <typename V>
bool removeIndexed(MeshCore& core, const AttributeKind<V>& kind)
{
    // Having nothing to remove is reported as false, with the flags untouched.
    if (core.*kind.record == nullptr)
        return false;
    (core.*kind.destroy)();
    // Normals and first texture coordinates clear the bits here; the second texture coordinates
    // keep them.
    if (kind.removeClears)
        core.flags &= ~MeshCore::DerivedMask;
    return true;
}

}  // namespace

// Asks about float normals and first texture coordinates only. Byte normals and second texture
// coordinates do not count.
bool MeshBase::hasVertexAttributes() const
{
    return topology().vertexNormals.isBound() || topology().vertexUVs.isBound();
}

// As above for the indexed forms: a record counts even while it has no values, and the second
// texture coordinates are left out.
bool MeshBase::hasIndexedAttributes() const { return topology().normals != nullptr || topology().uvs != nullptr; }

// ---- normals

bool MeshBase::hasVertexNormals() const { return topology().vertexNormals.isBound(); }

// Takes exactly one normal per vertex, and fails while float or byte normals are already bound.
bool MeshBase::setVertexNormals(const float* xyz, std::uint32_t n, std::uint32_t stride)
{
    return setVertexValues(topology(), kNormals, xyz, n, stride);
}

// Reads the float channel only, so a mesh with byte normals alone answers false.
bool MeshBase::getVertexNormal(std::uint32_t i, float out[3]) const
{
    return getVertexValue<Float3>(topology(), topology().vertexNormals, i, out);
}

bool MeshBase::setVertexNormal(std::uint32_t i, const float n[3]) { return setVertexValue(topology(), kNormals, i, n); }

// Removes the float channel only and clears just VertexNormalsMask, not the whole derived set.
bool MeshBase::removeVertexNormals()
{
    return removeVertexChannel(topology(), topology().vertexNormals, kNormals.tag, kNormals.removeVertexClears);
}

bool MeshBase::hasNormals() const { return topology().normals != nullptr; }

// n is room to reserve, not a number of values: normalCount is still 0 until normals are added.
bool MeshBase::createNormals(std::uint32_t n) { return createIndexed(topology(), kNormals, n); }

std::uint32_t MeshBase::addNormals(const float* xyz, std::uint32_t n)
{
    return addIndexedValues(topology(), kNormals, xyz, n);
}

bool MeshBase::addNormal(float x, float y, float z, std::uint32_t& index)
{
    return addIndexedValue(topology(), kNormals, Float3{{x, y, z}}, index);
}

std::uint32_t MeshBase::normalCount() const { return indexedCount(topology(), kNormals); }

bool MeshBase::getNormal(std::uint32_t i, float& x, float& y, float& z) const
{
    const Float3* n = indexedValue(topology(), kNormals, i);
    if (n == nullptr)
        return false;
    x = n->v[0];
    y = n->v[1];
    z = n->v[2];
    return true;
}

// Call after adding the normals: the indices must lie below normalCount, and without a record the
// call fails.
bool MeshBase::setFaceNormalIndices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return setFaceIndices(topology(), topology().normals, f, a, b, c);
}

bool MeshBase::getFaceNormalIndices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const
{
    return getFaceIndices(topology(), topology().normals, f, a, b, c);
}

bool MeshBase::removeNormals() { return removeIndexed(topology(), kNormals); }

// ---- texture coordinates

bool MeshBase::hasVertexUVs() const { return topology().vertexUVs.isBound(); }

// For interleaved vertices pass the address of the first pair and the vertex size as stride; 0
// means packed pairs of 8 bytes.
bool MeshBase::setVertexUVs(const float* uv, std::uint32_t n, std::uint32_t stride)
{
    return setVertexValues(topology(), kUVs, uv, n, stride);
}

bool MeshBase::getVertexUV(std::uint32_t i, float out[2]) const
{
    return getVertexValue<Float2>(topology(), topology().vertexUVs, i, out);
}

bool MeshBase::setVertexUV(std::uint32_t i, const float uv[2]) { return setVertexValue(topology(), kUVs, i, uv); }

bool MeshBase::removeVertexUVs()
{
    return removeVertexChannel(topology(), topology().vertexUVs, kUVs.tag, kUVs.removeVertexClears);
}

bool MeshBase::hasUVs() const { return topology().uvs != nullptr; }

bool MeshBase::createUVs(std::uint32_t n) { return createIndexed(topology(), kUVs, n); }

std::uint32_t MeshBase::addUVs(const float* uv, std::uint32_t n) { return addIndexedValues(topology(), kUVs, uv, n); }

// Creates the indexed record on first use, so createUVs beforehand is optional and merely reserves
// room.
bool MeshBase::addUV(float u, float v, std::uint32_t& index)
{
    return addIndexedValue(topology(), kUVs, Float2{{u, v}}, index);
}

std::uint32_t MeshBase::uvCount() const { return indexedCount(topology(), kUVs); }

bool MeshBase::getUV(std::uint32_t i, float& u, float& v) const
{
    const Float2* t = indexedValue(topology(), kUVs, i);
    if (t == nullptr)
        return false;
    u = t->v[0];
    v = t->v[1];
    return true;
}

bool MeshBase::setFaceUVIndices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return setFaceIndices(topology(), topology().uvs, f, a, b, c);
}

bool MeshBase::getFaceUVIndices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const
{
    return getFaceIndices(topology(), topology().uvs, f, a, b, c);
}

bool MeshBase::removeUVs() { return removeIndexed(topology(), kUVs); }

// ---- second texture coordinates

bool MeshBase::hasVertexUV2s() const { return topology().vertexUV2s.isBound(); }

// Works as setVertexUVs, but no change counter advances, since kUV2s has none.
bool MeshBase::setVertexUV2s(const float* uv, std::uint32_t n, std::uint32_t stride)
{
    return setVertexValues(topology(), kUV2s, uv, n, stride);
}

bool MeshBase::getVertexUV2(std::uint32_t i, float out[2]) const
{
    return getVertexValue<Float2>(topology(), topology().vertexUV2s, i, out);
}

bool MeshBase::setVertexUV2(std::uint32_t i, const float uv[2]) { return setVertexValue(topology(), kUV2s, i, uv); }

bool MeshBase::removeVertexUV2s()
{
    return removeVertexChannel(topology(), topology().vertexUV2s, kUV2s.tag, kUV2s.removeVertexClears);
}

bool MeshBase::hasUV2s() const { return topology().uv2s != nullptr; }

bool MeshBase::createUV2s(std::uint32_t n) { return createIndexed(topology(), kUV2s, n); }

std::uint32_t MeshBase::addUV2s(const float* uv, std::uint32_t n) { return addIndexedValues(topology(), kUV2s, uv, n); }

bool MeshBase::addUV2(float u, float v, std::uint32_t& index)
{
    return addIndexedValue(topology(), kUV2s, Float2{{u, v}}, index);
}

std::uint32_t MeshBase::uv2Count() const { return indexedCount(topology(), kUV2s); }

bool MeshBase::getUV2(std::uint32_t i, float& u, float& v) const
{
    const Float2* t = indexedValue(topology(), kUV2s, i);
    if (t == nullptr)
        return false;
    u = t->v[0];
    v = t->v[1];
    return true;
}

bool MeshBase::setFaceUV2Indices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return setFaceIndices(topology(), topology().uv2s, f, a, b, c);
}

bool MeshBase::getFaceUV2Indices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const
{
    return getFaceIndices(topology(), topology().uv2s, f, a, b, c);
}

// The derived bits stay set, because kUV2s has removeClears false.
bool MeshBase::removeUV2s() { return removeIndexed(topology(), kUV2s); }

// ---------------------------------------------------------------------------
// Face sets.

bool MeshBase::hasFaceSets() const { return topology().faceSets != nullptr; }

std::uint32_t MeshBase::faceSetCount() const { return topology().faceSetCount(); }

// kNoIndex is returned for a set that does not exist and is also what a set without a first face
// holds, so the result alone does not separate the two.
std::uint32_t MeshBase::faceSetFirstFace(std::uint32_t i) const
{
    const FaceSetTable* table = topology().faceSets;
    if (table == nullptr || i >= table->count())
        return kNoIndex;
    return table->records.items[i].firstFace;
}

// The mesh keeps two arrays beside the table, one entry per set: what the
// source gave for the set, and its bounding sphere.
bool MeshBase::addFaceSets(std::uint32_t n)
{
    const std::uint32_t existing = faceSetCount();
    // The room left is found by subtraction, because existing + n could wrap in 32 bits and pass.
    // Asking for 0 sets is a failure.
    if (n == 0 || n > FaceSetTable::kMaxFaceSets || n > FaceSetTable::kMaxFaceSets - existing)
        return false;
    // The old sizes are taken from the arrays themselves, so the rollback restores each one
    // exactly.
    const std::uint32_t oldAttributes = faceSetSourceAttributes.count;
    const std::uint32_t oldSpheres = faceSetSpheres.count;
    const BoundingSphere none = {{0, 0, 0}, 0, {0, 0, 0}};
    // The order matters: the two side arrays grow first because they can be cut back, and the
    // table comes last so that no later step can fail after it. The || stops at the first failure.
    if (!faceSetSourceAttributes.resizeFill(oldAttributes + n, 0) || !faceSetSpheres.resizeFill(oldSpheres + n, none) ||
        !topology().addFaceSetRecords(n)) {
        // A failed resize leaves its array as it was, so both are at least
        // their old size: take back what was added.
        faceSetSourceAttributes.truncate(oldAttributes);
        faceSetSpheres.truncate(oldSpheres);
        return false;
    }
    return true;
}

std::uint32_t MeshBase::addFaceSet()
{
    // Read before adding: the old count is the index of the new set, so 3 existing sets give index
    // 3.
    const std::uint32_t index = faceSetCount();
    if (index >= FaceSetTable::kMaxFaceSets || !addFaceSets(1))
        return kNoIndex;
    return index;
}

std::uint32_t MeshBase::currentFaceSet() const
{
    const FaceSetTable* table = topology().faceSets;
    // Without a table this is 0 as well, so 0 does not prove that a set exists; hasFaceSets does.
    return table != nullptr ? table->current : 0;
}

bool MeshBase::setCurrentFaceSet(std::uint32_t i)
{
    FaceSetTable* table = topology().faceSets;
    // Without a table even set 0 is refused, although currentFaceSet reports 0 then.
    if (table == nullptr || i >= table->count())
        return false;
    table->current = i;
    return true;
}

// Needs the per-face index channel as well as the table: sets may exist before any face carries an
// index, and the answer is then false.
bool MeshBase::getFaceSet(std::uint32_t f, std::uint32_t& set) const
{
    const MeshCore& core = topology();
    if (core.faceSets == nullptr || f >= core.faceCount || !core.faceSets->faceSetIndex.isBound())
        return false;
    set = std::uint32_t(core.faceSets->setIndices()[f]);
    return true;
}

bool MeshBase::faceSetsSorted() const
{
    const FaceSetTable* table = topology().faceSets;
    return table != nullptr && table->sorted != 0;
}

void MeshBase::sortFacesByFaceSet()
{
    // Without a table there is no order to establish, so the call does nothing.
    if (topology().faceSets != nullptr)
        topology().sortFacesByFaceSet();
}

// ---------------------------------------------------------------------------
// Boundary flags and edge classes.

bool MeshBase::analyzeEdges(bool foldTest)
{
    MeshCore& core = topology();
    // False here means that the flags are already current, not that something went wrong. To
    // compute them again, for instance with another foldTest, call removeEdgeFlags first.
    if (core.flags & MeshCore::EdgeFlagsDone)
        return false;
    // True without any work: no flags are computed and EdgeFlagsDone is not set here, so a later
    // call on a compact, non-empty mesh still does the analysis.
    if (!core.isCompact() || core.vertexCount == 0)
        return true;
    return recomputeEdgeFlags(core, foldTest);
}

void MeshBase::removeEdgeFlags()
{
    MeshCore& core = topology();
    if (core.edgeFlags.isBound())
        core.cornerChannels.removeChannelOf(core.edgeFlags, tags::EdgeFlags);
    // Cleared even when no channel was bound, since analyzeEdges would otherwise go on refusing to
    // run.
    core.flags &= ~MeshCore::EdgeFlagsDone;
}

bool MeshBase::getCornerEdgeFlags(std::uint32_t corner, std::uint8_t& flags) const
{
    const MeshCore& core = topology();
    if (!core.edgeFlags.isBound() || corner >= 3u * core.faceCount)
        return false;
    flags = core.edgeFlags.get<std::uint8_t>()[corner];
    return true;
}

bool MeshBase::getFaceEdgeFlags(std::uint32_t f, std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) const
{
    const MeshCore& core = topology();
    if (!core.edgeFlags.isBound() || f >= core.faceCount)
        return false;
    // One byte per corner, three to a face: face 5 reads bytes 15, 16 and 17, in the corner order
    // of getFaceCorners.
    const std::uint8_t* bytes = core.edgeFlags.get<std::uint8_t>() + 3u * std::size_t(f);
    a = bytes[0];
    b = bytes[1];
    c = bytes[2];
    return true;
}

const std::uint8_t* MeshBase::faceSetEdgeFlags(std::uint32_t i) const
{
    const MeshCore& core = topology();
    const FaceSetTable* table = core.faceSets;
    // A start pointer describes a set only if its faces lie in one run, hence the demand for a
    // sorted table.
    if (table == nullptr || !table->sorted || i >= faceSetCount() || !core.edgeFlags.isBound())
        return nullptr;
    const std::uint32_t first = table->records.items[i].firstFace;
    if (first == kNoIndex || first > core.faceSlotCount)
        return nullptr;
    return core.edgeFlags.get<std::uint8_t>() + 3u * std::size_t(first);
}

const std::uint8_t* MeshBase::edgeFlagData() const { return topology().edgeFlags.get<std::uint8_t>(); }

EdgeStatistics MeshBase::examineMeshEdges() { return examineCoreEdges(topology()); }

std::uint32_t MeshBase::buildEdgeClassLists(std::uint8_t mask)
{
    // The leading :: is required: inside the member the plain name finds the member itself, which
    // takes only the mask.
    return ::buildEdgeClassLists(edgeClasses, topology(), mask);
}

// The bucket readers give nothing without lists, for empty lists, for a face
// set or class out of range, and for a bucket with no entries.
const std::uint64_t* MeshBase::edgeClassEntries(std::uint32_t set, std::uint32_t edgeClass) const
{
    const EdgeClassLists* lists = edgeClasses;
    if (lists == nullptr || lists->entries.count == 0 || set >= lists->faceSetBuckets.count ||
        edgeClass >= kEdgeClassCount)
        return nullptr;
    const EdgeClassFaceSetBuckets& b = lists->faceSetBuckets.items[set];
    // The offset is checked too, so the returned pointer has at least one entry behind it. With
    // offset 12 and count 5, entries 12 to 16 are the bucket; edgeClassCount gives the 5.
    if (b.counts[edgeClass] == 0 || b.offsets[edgeClass] >= lists->entries.count)
        return nullptr;
    return lists->entries.items + b.offsets[edgeClass];
}

// Uses the offsets and counts of the lists as a whole, not those of one face set; edgeClassTotal
// gives the matching length.
const std::uint64_t* MeshBase::edgeClassEntriesAll(std::uint32_t edgeClass) const
{
    const EdgeClassLists* lists = edgeClasses;
    if (lists == nullptr || lists->entries.count == 0 || edgeClass >= kEdgeClassCount)
        return nullptr;
    if (lists->counts[edgeClass] == 0 || lists->offsets[edgeClass] >= lists->entries.count)
        return nullptr;
    return lists->entries.items + lists->offsets[edgeClass];
}

const std::uint64_t* MeshBase::edgeClassData() const
{
    if (edgeClasses == nullptr || edgeClasses->entries.count == 0)
        return nullptr;
    return edgeClasses->entries.items;
}

std::uint32_t MeshBase::edgeClassCount(std::uint32_t set, std::uint32_t edgeClass) const
{
    const EdgeClassLists* lists = edgeClasses;
    if (lists == nullptr || lists->entries.count == 0 || set >= lists->faceSetBuckets.count ||
        edgeClass >= kEdgeClassCount)
        return 0;
    return lists->faceSetBuckets.items[set].counts[edgeClass];
}

std::uint32_t MeshBase::edgeClassTotal(std::uint32_t edgeClass) const
{
    const EdgeClassLists* lists = edgeClasses;
    if (lists == nullptr || lists->entries.count == 0 || edgeClass >= kEdgeClassCount)
        return 0;
    return lists->counts[edgeClass];
}

// Returns the number of entries, which doubles as a truth value: lists that were built but came
// out empty count as not valid, in line with the readers above.
std::uint32_t MeshBase::edgeClassListsValid() const { return edgeClasses != nullptr ? edgeClasses->entries.count : 0; }

// ---------------------------------------------------------------------------
// Normals for rendering, preparation.

// A prepared mesh, or one without smoothing groups and texture coordinates,
// is drawn with per-vertex normals; otherwise the indexed normals are what
// the renderer splits the vertices by.
bool MeshBase::hasRenderNormals() const
{
    const MeshCore& core = topology();
    // With smoothing groups and no duplicate ring the answer comes from the indexed normals alone:
    // per-vertex normals, even if present, then do not count.
    if (core.duplicateRing.isBound() || (!core.smoothingGroups.isBound() && core.uvs == nullptr))
        return core.vertexNormals.isBound();
    return core.normals != nullptr;
}

void MeshBase::recomputeNormals()
{
    // The lambda takes auto& because withCore supplies the core in its own position type; this
    // keeps the method independent of the precision.
    withCore(*this, [](auto& core) { normals::recomputeNormals(core, false); });
}

// The bound channel is what hasRenderNormals takes as the sign of a prepared mesh.
bool MeshBase::hasDuplicateRings() const { return topology().duplicateRing.isBound(); }
