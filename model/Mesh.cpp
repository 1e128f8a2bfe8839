// Mesh object: factory, primary interface, positions and bounds.
//
// The precision-independent access operations are in MeshAccess.cpp; the
// vertex numbering for writers in MeshNumbering.cpp.
#include "model/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/FaceSet.h"
#include "model/Normals.h"

namespace {

// Sphere of a point set given by an accessor point(i) -> const Real*, i < n.
// The box centre is the centre; the radius starts at the largest half extent
// and grows to the farthest point. Computed in Real, stored as floats. With
// no points there is nothing to bound: radius 0 (not valid), centre and half
// extents 0.
template <typename Real, typename PointAt>
BoundingSphere sphereOfPoints(std::uint32_t n, PointAt&& point)
{
    BoundingSphere out = {{0, 0, 0}, 0, {0, 0, 0}};
    if (n == 0)
        return out;
    // Start values beyond ordinary coordinates, yet inside the range of Real, so the first point
    // replaces both bounds on each axis.
    constexpr Real S = sizeof(Real) == sizeof(float) ? Real(1e38f) : Real(1e308);
    Real lo[3] = {S, S, S};
    Real hi[3] = {-S, -S, -S};
    for (std::uint32_t i = 0; i < n; ++i) {
        const Real* p = point(i);
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k])
                lo[k] = p[k];
            if (p[k] > hi[k])
                hi[k] = p[k];
        }
    }
    Real centre[3];
    Real half[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = (lo[k] + hi[k]) / Real(2);
        half[k] = (hi[k] - lo[k]) / Real(2);
    }
    // Example: points (0,0,0) and (2,4,0) give centre (1,2,0) and half extents (1,2,0), so r
    // starts at 2. Both points lie at squared distance 5, above 4, and r grows to about 2.236. A
    // single point leaves r at 0, which counts as no valid bounds.
    Real r = half[0];
    if (half[1] > r)
        r = half[1];
    if (half[2] > r)
        r = half[2];
    for (std::uint32_t i = 0; i < n; ++i) {
        const Real* p = point(i);
        const Real dx = p[0] - centre[0];
        const Real dy = p[1] - centre[1];
        const Real dz = p[2] - centre[2];
        const Real d2 = dx * dx + dy * dy + dz * dz;
        // Comparing squares means a root is taken only when the radius grows.
        if (d2 > r * r)
            r = std::sqrt(d2);
    }
    for (int k = 0; k < 3; ++k) {
        out.centre[k] = float(centre[k]);
        out.halfExtents[k] = float(half[k]);
    }
    out.radius = float(r);
    return out;
}

// Scaling is about the origin, so the centre moves along with the sizes: centre (1,2,0) and radius
// 3 become (10,20,0) and 30 for factor 10.
void scaleSphere(BoundingSphere& s, float factor)
{
    for (int k = 0; k < 3; ++k) {
        s.centre[k] *= factor;
        s.halfExtents[k] *= factor;
    }
    s.radius *= factor;
}

}  // namespace

MeshBase* createMesh(Precision precision)
{
    switch (precision) {
    case Precision::Single: return new Mesh<float>();
    case Precision::Double: return new Mesh<double>();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// MeshBase: construction, upload state, attributes, used vertices.

MeshBase::MeshBase(Precision meshPrecision, MeshCore& core)
    : NodePayload(tags::Mesh),
      precision(meshPrecision),
      positionType(meshPrecision == Precision::Double ? 5 : 4),
      topology_(&core)
{}

// The core is a member of the derived Mesh and is already destroyed when this body runs, so
// topology() must not be used here.
MeshBase::~MeshBase()
{
    destroyEdgeClassLists(edgeClasses);
    edgeClasses = nullptr;
}

bool MeshBase::isGeometryCurrent() const
{
    const MeshCore& core = topology();
    // Each test catches a different change: the pointer a reallocated array, the count vertices
    // added within the same block, the counter values rewritten in place.
    return positionData() == uploadedPositions && core.vertexCount == uploadedGeometryVertices &&
           core.geometryCounter == uploadedGeometryCounter;
}

// Call this once the current arrays have been uploaded; a change made between upload and mark
// would be recorded as already seen.
void MeshBase::markGeometryCurrent()
{
    const MeshCore& core = topology();
    uploadedPositions = positionData();
    uploadedGeometryVertices = core.vertexCount;
    uploadedGeometryCounter = core.geometryCounter;
}

bool MeshBase::normalsState() const
{
    const MeshCore& core = topology();
    // The vertex count is recorded separately from the geometry mark, so normals and positions can
    // be uploaded at different times.
    return core.vertexNormals.data == uploadedNormals && core.vertexCount == uploadedNormalVertices &&
           core.normalsCounter == uploadedNormalsCounter;
}

void MeshBase::markNormalsCurrent()
{
    const MeshCore& core = topology();
    uploadedNormals = core.vertexNormals.data;
    uploadedNormalVertices = core.vertexCount;
    uploadedNormalsCounter = core.normalsCounter;
}

bool MeshBase::uvState() const
{
    const MeshCore& core = topology();
    return core.vertexUVs.data == uploadedUVs && core.vertexCount == uploadedUVVertices &&
           core.uvCounter == uploadedUVCounter;
}

void MeshBase::markUVsCurrent()
{
    const MeshCore& core = topology();
    uploadedUVs = core.vertexUVs.data;
    uploadedUVVertices = core.vertexCount;
    uploadedUVCounter = core.uvCounter;
}

bool MeshBase::hasFaceNormals() const { return (topology().flags & MeshCore::FaceNormals) != 0; }

// Tests only that the indexed set exists; a set that holds no values yet still gives true.
bool MeshBase::hasTextureCoordinates() const { return topology().uvs != nullptr; }

void MeshBase::computeVertexNormals()
{
    // The normals depend on positions, so the work is done on the core of the mesh's own
    // precision.
    withCore(*this, [](auto& core) { normals::computeVertexNormals(core, true); });
}

void MeshBase::updateVertexUVs()
{
    MeshCore& core = topology();
    if (core.uvs == nullptr)
        return;
    // The channel is added on the first call and reused later. If it cannot be added, the counter
    // stays as it was and no new upload is asked for.
    if (!core.vertexUVs.isBound() && !core.vertexChannels.addVec2Channel(core.vertexUVs, tags::UV))
        return;
    Float2* out = core.vertexUVs.get<Float2>();
    const std::int32_t* index = core.uvs->index.get<std::int32_t>();
    const PooledArray<Float2>& values = core.uvs->values;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        const CornerId c = core.firstCorner(v);
        // The texture index is stored per corner, so a vertex whose corners disagree, as on a
        // seam, keeps just the first corner's value. If that corner is 7 and index[7] is 3, the
        // vertex takes values.items[3], or (0, 0) when there are only 3 values.
        const std::int32_t i = c.isNone() || index == nullptr ? -1 : index[c.packed()];
        if (i < 0 || std::uint32_t(i) >= values.count)
            out[v] = Float2{{0.0f, 0.0f}};
        else
            out[v] = values.items[i];
    }
    // The data may have changed in place: make the viewer upload it again.
    ++core.uvCounter;
}

void MeshBase::updateFaceNormals()
{
    withCore(*this, [](auto& core) { normals::computeFaceNormals(core); });
}

void MeshBase::discardFaceNormals() { topology().discardFaceNormals(); }

// Reports the list as last collected and does not rebuild it; call collectUsedVertices first.
std::uint32_t MeshBase::usedVertexCount() const { return topology().usedVertices.count; }

const std::uint32_t* MeshBase::usedVertexList() const
{
    const PooledArray<std::uint32_t>& used = topology().usedVertices;
    return used.count == 0 ? nullptr : used.items;
}

void MeshBase::collectUsedVertices()
{
    MeshCore& core = topology();
    if (core.flags & MeshCore::UsedVerticesValid)
        return;
    core.usedVertices.truncate(0);
    // Room for every vertex is reserved up front because the loop below writes entries directly,
    // without a capacity check.
    if (!core.usedVertices.reserve(core.vertexCount, 0))
        return;  // out of memory: the list stays empty and not current
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (core.vertexCorner.items[v] != kNoIndex)
            core.usedVertices.items[core.usedVertices.count++] = v;
    }
    // Set last, so a call that ran out of memory above is tried again next time.
    core.flags |= MeshCore::UsedVerticesValid;
}

// ---------------------------------------------------------------------------
// Mesh<Real>: positions.

template <typename Real>
Mesh<Real>::Mesh() : MeshBase(precisionOf<Real>, core)
{}

template <typename Real>
bool Mesh<Real>::accept(MeshVisitor& visitor)
{
    // Just the branch matching Real is compiled, so the visitor receives the concrete mesh type
    // without a cast.
    if constexpr (sizeof(Real) == sizeof(double))
        return visitor.visitDouble(*this);
    else
        return visitor.visitSingle(*this);
}

template <typename Real>
void Mesh<Real>::computeBoundingSphere()
{
    const Triple<Real>* positions = core.positions.items;
    // Covers all vertices, including those no face uses, whereas the set spheres below cover only
    // the corners of their faces.
    sphere = sphereOfPoints<Real>(core.vertexCount, [&](std::uint32_t i) { return positions[i].v; });

    const FaceSetTable* table = core.faceSets;
    if (table == nullptr)
        return;
    // The sphere array may be shorter or longer than the table; only entries present in both are
    // touched.
    const std::uint32_t sets = std::min(faceSetSpheres.count, table->count());
    for (std::uint32_t k = 0; k < sets; ++k) {
        // With 10 face slots, a set with firstFace 8 and faceCount 3 is skipped because 3 exceeds
        // 10 - 8. Subtracting, after firstFace has been checked, avoids a sum that could wrap.
        const FaceSetRecord& r = table->records.items[k];
        // A set without faces keeps its sphere; so does one whose range is not
        // known yet (never sorted) or does not fit the face slots.
        if (r.faceCount == 0 || r.firstFace == kNoIndex || r.firstFace > core.faceSlotCount ||
            r.faceCount > core.faceSlotCount - r.firstFace)
            continue;
        // Three corners per face: firstFace 2 starts at corner 6. The product is formed in size_t.
        const std::uint32_t* corners = core.cornerVertex.items + 3u * std::size_t(r.firstFace);
        const std::uint32_t vertexCount = core.vertexCount;
        bool inRange = true;
        // One corner index at or above vertexCount rules out the whole set, so positions is not
        // read past its vertices.
        for (std::uint32_t i = 0; i < 3u * r.faceCount; ++i)
            inRange = inRange && corners[i] < vertexCount;
        if (!inRange)
            continue;
        // A vertex shared by several faces is visited repeatedly, which changes neither the box
        // nor the farthest distance.
        faceSetSpheres.items[k] =
            sphereOfPoints<Real>(3u * r.faceCount, [&](std::uint32_t i) { return positions[corners[i]].v; });
    }
}

template <typename Real>
void Mesh<Real>::scalePositions(double factor)
{
    const Real f = Real(factor);
    for (std::uint32_t i = 0; i < core.vertexCount; ++i) {
        Triple<Real>& p = core.positions.items[i];
        p.v[0] *= f;
        p.v[1] *= f;
        p.v[2] *= f;
    }
    const float sphereFactor = float(factor);
    // The stored spheres are scaled, not recomputed, so one with radius 0 stays marked as not
    // valid.
    scaleSphere(sphere, sphereFactor);
    for (BoundingSphere& s : faceSetSpheres)
        scaleSphere(s, sphereFactor);
    // Positions moved in place: the view and cached analyses (joinable
    // vertices) compare this counter to notice.
    ++core.geometryCounter;
}

template <typename Real>
const void* Mesh<Real>::positionData() const
{
    // The element type is Real, so a reader must consult positionType or precision before using
    // the pointer.
    return core.positions.items;
}

template <typename Real>
bool Mesh<Real>::getPosition(std::uint32_t i, float out[3]) const
{
    // On a bad index out is left untouched.
    if (i >= core.vertexCount)
        return false;
    const Triple<Real>& p = core.positions.items[i];
    out[0] = float(p.v[0]);
    out[1] = float(p.v[1]);
    out[2] = float(p.v[2]);
    return true;
}

template <typename Real>
bool Mesh<Real>::getPositionD(std::uint32_t i, double out[3]) const
{
    if (i >= core.vertexCount)
        return false;
    const Triple<Real>& p = core.positions.items[i];
    // Exact in both precisions, while getPosition rounds a double mesh to float.
    out[0] = double(p.v[0]);
    out[1] = double(p.v[1]);
    out[2] = double(p.v[2]);
    return true;
}

template <typename Real>
bool Mesh<Real>::addVertex(float x, float y, float z, std::uint32_t& index)
{
    const std::uint32_t v = core.addVertex();
    if (v == kNoIndex)
        return false;
    // The core only makes the slot; the position is filled in here. The inputs are floats, so a
    // double mesh gains no digits from them.
    core.positions.items[v] = Triple<Real>{{Real(x), Real(y), Real(z)}};
    index = v;
    return true;
}

template <typename Real>
std::uint32_t Mesh<Real>::addVertices(const float* xyz, std::uint32_t n, std::uint32_t stride)
{
    if (xyz == nullptr)
        return 0;
    // Summed in 64 bits: 4294967290 vertices plus 10 would wrap to 4 in 32 bits and is instead
    // capped at kNoIndex.
    const std::uint64_t wanted = std::uint64_t(core.vertexCount) + n;
    // Best effort: a failed reservation only means the loop grows the arrays.
    (void)core.reserveVertices(wanted > kNoIndex ? kNoIndex : std::uint32_t(wanted));
    // The stride is in bytes. Anything below 12, including 0, means tightly packed triples; 32
    // would step over 20 bytes of other data after each position.
    const std::size_t step = stride < 12 ? 12 : stride;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(xyz);
    std::uint32_t added = 0;
    for (; added < n && core.vertexCount != kNoIndex; ++added, at += step) {
        float p[3];
        std::memcpy(p, at, sizeof p);  // the stride need not keep floats aligned
        const std::uint32_t v = core.addVertex();
        if (v == kNoIndex)
            break;
        core.positions.items[v] = Triple<Real>{{Real(p[0]), Real(p[1]), Real(p[2])}};
    }
    // Less than n when the vertices ran out of room; those already added stay in the mesh.
    return added;
}

template <typename Real>
void Mesh<Real>::computeBoundingBox(float min[3], float max[3]) const
{
    Real lo[3];
    Real hi[3];
    // The box is found in Real and rounded to float only afterwards.
    core.computeBoundingBox(lo, hi);
    for (int k = 0; k < 3; ++k) {
        min[k] = float(lo[k]);
        max[k] = float(hi[k]);
    }
}

// The member templates are defined in this source file and the header declares both instantiations
// extern, so these lines supply their code; another Real would need its own line.
template class Mesh<float>;
template class Mesh<double>;
