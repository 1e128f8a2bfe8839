// Mesh: the reference-counted triangle-mesh payload of mesh scene nodes.
//
// A mesh embeds a MeshCore (corner table, attribute channels, face sets),
// keeps what the viewer needs to draw it (format codes, buffer ids and the
// identity of the arrays it last uploaded), its bounding spheres, and the
// edge-class lists of the boundary display. It has two interfaces:
//   - the primary one (declared in MeshBase below): upload state, normals and
//     bounds, used vertices, double dispatch by precision (MeshVisitor);
//   - MeshAccess (model/MeshAccess.h): building and reading.
//
// Two precisions (model/Precision.h), made by createMesh: Mesh<float> has
// single-precision positions, Mesh<double> double-precision ones. All other
// data (normals, texture coordinates, channels) is single precision in both.
// Code that does not care about precision holds a MeshBase*; code that does
// uses accept(visitor) or tests `precision` and casts.
//
// Ownership: a new mesh has one owner (its creator); owners are counted by
// NodePayload::acquire / NodePayload::release, and the last release deletes
// it (its block goes back to the pool of its class).
//
// Bounds: `sphere` and the per-face-set spheres have radius 0 while they are
// not computed or when there is nothing to bound (an empty mesh, a single
// point); radius 0 always means "no valid bounds".
#pragma once

#include <cstdint>

#include "model/EdgeClassLists.h"
#include "model/MeshAccess.h"
#include "model/MeshCore.h"
#include "model/MeshVisitor.h"
#include "model/NodePayload.h"
#include "model/Precision.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

// Bounding sphere of a mesh or face set, with the half extents of its box.
// radius 0: not computed / nothing to bound.
struct BoundingSphere {
    float centre[3];
    float radius;
    float halfExtents[3];
};

// Bits of MeshBase::sourceAttributes and faceSetSourceAttributes: what the
// source file gave.
namespace source_attributes {
inline constexpr std::uint32_t Normals = 1;
inline constexpr std::uint32_t TextureCoordinates = 2;
}  // namespace source_attributes

class MeshBase : public NodePayload, public MeshAccess {
public:
    // Frees the edge-class lists and the per-face-set arrays; the core goes
    // with the concrete mesh.
    ~MeshBase() override;

    // ---- upload state, normals, bounds, used vertices ---------------------------

    // Upload state: the array identity, vertex count and change counter equal
    // those recorded by the matching mark. The viewer re-uploads on false.
    virtual bool isGeometryCurrent() const;
    virtual void markGeometryCurrent();
    virtual bool normalsState() const;  // per-vertex '#N'
    virtual void markNormalsCurrent();
    virtual bool uvState() const;  // per-vertex '#UV'
    virtual void markUVsCurrent();
    // (Whether the mesh has indexed normals is MeshAccess::hasNormals.)
    virtual bool hasFaceNormals() const;
    virtual bool hasTextureCoordinates() const;  // indexed texture coordinates
    // Vertex normals from the face normals where the mesh has them, else from
    // the geometry (model/Normals.h).
    virtual void computeVertexNormals();
    // Per-vertex '#UV' from the indexed texture coordinates: the first
    // registered corner of each vertex decides; (0, 0) without one.
    virtual void updateVertexUVs();
    virtual void updateFaceNormals();  // per-face unit normals
    virtual void discardFaceNormals();
    // Spheres of the whole mesh and of every face set that has faces (face
    // sets must be sorted). Radius 0 for an empty mesh.
    virtual void computeBoundingSphere() = 0;
    // Multiplies every position and stored sphere by factor (unit change);
    // advances the geometry counter.
    virtual void scalePositions(double factor) = 0;
    virtual std::uint32_t usedVertexCount() const;
    // Data of usedVertices, null when empty.
    virtual const std::uint32_t* usedVertexList() const;
    // Vertices with a registered corner, in increasing order; does the work
    // only when the list is not current (UsedVerticesValid).
    virtual void collectUsedVertices();
    // Calls visitor.visitSingle / visitDouble with this mesh; returns its
    // result.
    virtual bool accept(MeshVisitor& visitor) = 0;

    // ---- MeshAccess: everything that does not touch positions -------------------
    // (grouped and defined in MeshAccess.cpp; positions are in Mesh<Real>)

    bool isCompact() const override;
    std::uint32_t vertexCount() const override;
    std::uint32_t componentsPerPosition() const override { return 3; }
    std::uint32_t verticesPerFace() const override { return 3; }
    const void* vertexNormalData() const override;
    const float* vertexUVData() const override;
    const float* vertexUV2Data() const override;
    std::uint32_t faceSetFaceCount(std::uint32_t i) const override;
    std::uint32_t faceCount() const override;
    std::uint32_t faceSetCornerCount(std::uint32_t i) const override;
    std::uint32_t cornerCount() const override;
    const std::uint32_t* faceSetVertexIndexData(std::uint32_t i) const override;
    const std::uint32_t* vertexIndexData() const override;
    std::int32_t geometryBufferId() const override;
    std::int32_t normalBufferId() const override;
    std::int32_t uvBufferId() const override;
    std::uint32_t vertexNormalComponentSize() const override;

    bool getCornerEdge(std::uint32_t corner, std::uint32_t& a, std::uint32_t& b) const override;
    bool getTwinCorner(std::uint32_t corner, std::uint32_t& twin) const override;
    bool getCornerFace(std::uint32_t corner, std::uint32_t& face) const override;
    bool getFaceVertices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const override;
    bool getFaceCorners(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const override;
    bool getFaceSmoothingGroups(std::uint32_t f, std::uint32_t& bits) const override;

    bool addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& face) override;
    std::uint32_t addTriangles(const std::uint32_t* abc, std::uint32_t n) override;

    bool hasVertexAttributes() const override;
    bool hasIndexedAttributes() const override;
    bool hasVertexNormals() const override;
    bool setVertexNormals(const float* xyz, std::uint32_t n, std::uint32_t stride) override;
    bool getVertexNormal(std::uint32_t i, float out[3]) const override;
    bool setVertexNormal(std::uint32_t i, const float n[3]) override;
    bool removeVertexNormals() override;
    bool hasNormals() const override;
    bool createNormals(std::uint32_t n) override;
    std::uint32_t addNormals(const float* xyz, std::uint32_t n) override;
    bool addNormal(float x, float y, float z, std::uint32_t& index) override;
    std::uint32_t normalCount() const override;
    bool getNormal(std::uint32_t i, float& x, float& y, float& z) const override;
    bool setFaceNormalIndices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    bool getFaceNormalIndices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const override;
    bool removeNormals() override;

    bool hasVertexUVs() const override;
    bool setVertexUVs(const float* uv, std::uint32_t n, std::uint32_t stride) override;
    bool getVertexUV(std::uint32_t i, float out[2]) const override;
    bool setVertexUV(std::uint32_t i, const float uv[2]) override;
    bool removeVertexUVs() override;
    bool hasUVs() const override;
    bool createUVs(std::uint32_t n) override;
    std::uint32_t addUVs(const float* uv, std::uint32_t n) override;
    bool addUV(float u, float v, std::uint32_t& index) override;
    std::uint32_t uvCount() const override;
    bool getUV(std::uint32_t i, float& u, float& v) const override;
    bool setFaceUVIndices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    bool getFaceUVIndices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const override;
    bool removeUVs() override;

    bool hasVertexUV2s() const override;
    bool setVertexUV2s(const float* uv, std::uint32_t n, std::uint32_t stride) override;
    bool getVertexUV2(std::uint32_t i, float out[2]) const override;
    bool setVertexUV2(std::uint32_t i, const float uv[2]) override;
    bool removeVertexUV2s() override;
    bool hasUV2s() const override;
    bool createUV2s(std::uint32_t n) override;
    std::uint32_t addUV2s(const float* uv, std::uint32_t n) override;
    bool addUV2(float u, float v, std::uint32_t& index) override;
    std::uint32_t uv2Count() const override;
    bool getUV2(std::uint32_t i, float& u, float& v) const override;
    bool setFaceUV2Indices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    bool getFaceUV2Indices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const override;
    bool removeUV2s() override;

    bool hasFaceSets() const override;
    std::uint32_t faceSetCount() const override;
    std::uint32_t faceSetFirstFace(std::uint32_t i) const override;
    bool addFaceSets(std::uint32_t n) override;
    std::uint32_t addFaceSet() override;
    std::uint32_t currentFaceSet() const override;
    bool setCurrentFaceSet(std::uint32_t i) override;
    bool getFaceSet(std::uint32_t f, std::uint32_t& set) const override;
    bool faceSetsSorted() const override;
    void sortFacesByFaceSet() override;

    bool analyzeEdges(bool foldTest) override;
    void removeEdgeFlags() override;
    bool getCornerEdgeFlags(std::uint32_t corner, std::uint8_t& flags) const override;
    bool getFaceEdgeFlags(std::uint32_t f, std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) const override;
    const std::uint8_t* faceSetEdgeFlags(std::uint32_t i) const override;
    const std::uint8_t* edgeFlagData() const override;
    EdgeStatistics examineMeshEdges() override;
    std::uint32_t buildEdgeClassLists(std::uint8_t mask) override;
    const std::uint64_t* edgeClassEntries(std::uint32_t set, std::uint32_t edgeClass) const override;
    const std::uint64_t* edgeClassEntriesAll(std::uint32_t edgeClass) const override;
    const std::uint64_t* edgeClassData() const override;
    std::uint32_t edgeClassCount(std::uint32_t set, std::uint32_t edgeClass) const override;
    std::uint32_t edgeClassTotal(std::uint32_t edgeClass) const override;
    std::uint32_t edgeClassListsValid() const override;

    bool numberVerticesForPositions(bool skipUnused, bool keepCopies, PooledArray<std::int32_t>& out,
                                    std::uint32_t& count) override;
    bool numberVerticesForNormals(bool skipUnused, PooledArray<std::int32_t>& out, std::uint32_t& count) override;
    bool numberVerticesForUVs(bool skipUnused, bool ignored, PooledArray<std::int32_t>& out,
                              std::uint32_t& count) override;
    bool hasRenderNormals() const override;
    void recomputeNormals() override;
    bool hasDuplicateRings() const override;

    // ---- precision-independent view of the core ---------------------------------

    MeshCore& topology() { return *topology_; }
    const MeshCore& topology() const { return *topology_; }
    bool isDoublePrecision() const { return precision == Precision::Double; }

    // ---- fields (after the NodePayload part) ------------------------------------

    const Precision precision;  // of the positions
    // Type codes of the arrays as the viewer hands them to the renderer:
    // positions 4 = 32-bit float, 5 = 64-bit float; corner-vertex indices 3 =
    // u32; primitives 7 = triangles.
    std::int32_t positionType;
    std::int32_t indexType = 3;
    std::int32_t primitiveType = 7;
    std::int32_t engineIndex = -1;  // index in the engine that adopted it, -1 none
    // Renderer buffers of positions, normals, texture coordinates; -1 none.
    // Written by the viewer.
    std::int32_t bufferIds[3] = {-1, -1, -1};
    RefString sourceName;
    std::uint32_t sourceAttributes = 0;                 // source_attributes bits
    PooledArray<std::int32_t> faceSetSourceAttributes;  // one per face set
    BoundingSphere sphere = {{0, 0, 0}, 0, {0, 0, 0}};
    PooledArray<BoundingSphere> faceSetSpheres;  // one per face set
    // Identity of the arrays and counters at the last upload marks.
    const void* uploadedPositions = nullptr;
    const void* uploadedNormals = nullptr;
    const void* uploadedUVs = nullptr;
    std::uint32_t uploadedGeometryCounter = 0;
    std::uint32_t uploadedNormalsCounter = 0;
    std::uint32_t uploadedUVCounter = 0;
    std::uint32_t uploadedGeometryVertices = 0;
    std::uint32_t uploadedNormalVertices = 0;
    std::uint32_t uploadedUVVertices = 0;
    // Built by the boundary display pass; owned, null until the first build.
    EdgeClassLists* edgeClasses = nullptr;

protected:
    MeshBase(Precision meshPrecision, MeshCore& core);

private:
    MeshCore* topology_;
};

// The concrete mesh of one precision (Real = float or double).
template <typename Real>
class Mesh final : public MeshBase {
    QV_POOLED_OBJECT(Mesh)
public:
    Mesh();
    ~Mesh() override = default;

    void computeBoundingSphere() override;
    void scalePositions(double factor) override;
    bool accept(MeshVisitor& visitor) override;

    const void* positionData() const override;
    bool getPosition(std::uint32_t i, float out[3]) const override;
    bool getPositionD(std::uint32_t i, double out[3]) const override;
    bool addVertex(float x, float y, float z, std::uint32_t& index) override;
    std::uint32_t addVertices(const float* xyz, std::uint32_t n, std::uint32_t stride) override;
    void computeBoundingBox(float min[3], float max[3]) const override;

    MeshCoreT<Real> core;
};

using MeshF = Mesh<float>;
using MeshD = Mesh<double>;

extern template class Mesh<float>;
extern template class Mesh<double>;

// A mesh of the given precision; null for a value outside the enumeration or
// when the pool is exhausted. The new mesh has one owner, empty names, engine
// index and buffer ids -1, radius 0, an empty core.
MeshBase* createMesh(Precision precision);

// Calls fn with the mesh's core of its own precision (MeshCoreT<float> or
// MeshCoreT<double>).
template <typename Fn>
decltype(auto) withCore(MeshBase& mesh, Fn&& fn)
{
    if (mesh.isDoublePrecision())
        return fn(static_cast<Mesh<double>&>(mesh).core);
    return fn(static_cast<Mesh<float>&>(mesh).core);
}
