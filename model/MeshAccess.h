// MeshAccess: the building and access interface of a mesh.
//
// File readers build meshes through it, writers and the viewer read them,
// the engine and the panels query them. Every mesh (MeshBase, model/Mesh.h)
// implements it as its second base.
//
// Conventions
// - Corners are packed corner indices p = 3f + k (MeshCore.h), faces are face
//   slots. Arguments are checked against the LIVE counts: a face against
//   faceCount (n_f), a corner against 3 x n_f, a vertex against vertexCount
//   (n_v). A face slot that is free (only after the editing operations,
//   before compaction) answers false in the getters that return vertex
//   indices.
// - Values are single precision: positions in and out as floats (converted
//   in a double-precision mesh; getPositionD reads them as doubles); normals
//   and texture coordinates are floats in both precisions.
// - Operations returning bool return false and change nothing when a check
//   fails. Bulk operations return how many items they took; a short count
//   means a limit (0x3FFFFFFF faces, 0xFFFFFFFF vertices or values), invalid
//   triples, or memory exhaustion.
// - "Clears" below: the operation clears the core's derived-data bits
//   (MeshCore::DerivedMask: edge flags, used-vertex list, curvature), so that
//   each pass recomputes what it needs.
// - Pointers returned by the data getters point into live arrays and stay
//   valid until the next operation that may grow or remove them.
//
// A reader builds a mesh like this:
//
//     MeshBase* mesh = createMesh(Precision::Single);  // null when out of memory
//     mesh->addVertices(xyz, vertexCount, 12);
//     mesh->addNormals(normals, normalCount);        // optional
//     mesh->addFaceSets(materialCount);              // optional
//     mesh->setCurrentFaceSet(material);             // per material
//     mesh->addTriangles(indices, triangleCount);
//     mesh->setFaceNormalIndices(f, na, nb, nc);     // per face, optional
#pragma once

#include <cstdint>

#include "model/EdgeCounts.h"
#include "runtime/PooledArray.h"

class MeshAccess {
public:
    // ---- counts and raw arrays --------------------------------------------------

    // No free face slots (faceSlotCount == faceCount).
    virtual bool isCompact() const = 0;
    virtual std::uint32_t vertexCount() const = 0;
    virtual std::uint32_t componentsPerPosition() const = 0;  // 3
    virtual std::uint32_t verticesPerFace() const = 0;        // 3
    // float[3] or double[3] per vertex (see MeshBase::precision).
    virtual const void* positionData() const = 0;
    // Per-vertex '#N' (float[3]), else per-vertex '#Nb' (int8[3]), else null.
    virtual const void* vertexNormalData() const = 0;
    // Per-vertex '#UV' / '#UV2' (float[2]) or null.
    virtual const float* vertexUVData() const = 0;
    virtual const float* vertexUV2Data() const = 0;
    // Faces of face set i; 0 when not compact or without that set.
    virtual std::uint32_t faceSetFaceCount(std::uint32_t i) const = 0;
    // n_f when compact, else 0.
    virtual std::uint32_t faceCount() const = 0;
    virtual std::uint32_t faceSetCornerCount(std::uint32_t i) const = 0;
    virtual std::uint32_t cornerCount() const = 0;
    // Corner vertices from set i's first face (sorted meshes); null without
    // that set or before the first sort.
    virtual const std::uint32_t* faceSetVertexIndexData(std::uint32_t i) const = 0;
    virtual const std::uint32_t* vertexIndexData() const = 0;
    // Renderer buffer ids, -1 when absent or out of date.
    virtual std::int32_t geometryBufferId() const = 0;
    virtual std::int32_t normalBufferId() const = 0;
    virtual std::int32_t uvBufferId() const = 0;
    // 4 for float '#N', 1 for byte '#Nb', 0 without vertex normals.
    virtual std::uint32_t vertexNormalComponentSize() const = 0;

    // ---- positions and topology -------------------------------------------------

    virtual bool getPosition(std::uint32_t i, float out[3]) const = 0;
    virtual bool getPositionD(std::uint32_t i, double out[3]) const = 0;
    // a = vertex of the corner, b = vertex of the next corner of its face.
    virtual bool getCornerEdge(std::uint32_t corner, std::uint32_t& a, std::uint32_t& b) const = 0;
    // Packed index of the twin; false on an open edge.
    virtual bool getTwinCorner(std::uint32_t corner, std::uint32_t& twin) const = 0;
    virtual bool getCornerFace(std::uint32_t corner, std::uint32_t& face) const = 0;
    virtual bool getFaceVertices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const = 0;
    virtual bool getFaceCorners(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const = 0;
    // bits = 0 first; the face's '#SG' bits when that channel exists.
    virtual bool getFaceSmoothingGroups(std::uint32_t f, std::uint32_t& bits) const = 0;

    // ---- building ---------------------------------------------------------------

    // False when n_v is 0xFFFFFFFF or memory runs out. Does not clear.
    virtual bool addVertex(float x, float y, float z, std::uint32_t& index) = 0;
    // n points read max(stride, 12) bytes apart; returns the number added
    // (0 for a null array). Does not clear.
    virtual std::uint32_t addVertices(const float* xyz, std::uint32_t n, std::uint32_t stride) = 0;
    // False at the face limit, for an index >= n_v, for two equal indices,
    // or when memory runs out. Clears.
    virtual bool addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& face) = 0;
    // n triples; invalid ones are skipped, the face limit ends the loop.
    // Returns the number added. Clears (also when it stops at the limit).
    virtual std::uint32_t addTriangles(const std::uint32_t* abc, std::uint32_t n) = 0;

    // ---- normals ----------------------------------------------------------------

    // Per-vertex '#N' or '#UV' exists.
    virtual bool hasVertexAttributes() const = 0;
    // Indexed normals or indexed texture coordinates exist.
    virtual bool hasIndexedAttributes() const = 0;
    virtual bool hasVertexNormals() const = 0;
    // Creates '#N' from n = n_v normals read max(stride, 12) bytes apart.
    // False for null, n != n_v, or when '#N' or '#Nb' exists. Clears.
    virtual bool setVertexNormals(const float* xyz, std::uint32_t n, std::uint32_t stride) = 0;
    virtual bool getVertexNormal(std::uint32_t i, float out[3]) const = 0;
    // Needs '#N' and no '#Nb'. Clears.
    virtual bool setVertexNormal(std::uint32_t i, const float n[3]) = 0;
    // Clears DerivedMask and VertexNormalsComputed.
    virtual bool removeVertexNormals() = 0;
    // The indexed normals exist.
    virtual bool hasNormals() const = 0;
    // False when they exist. Does not clear.
    virtual bool createNormals(std::uint32_t n) = 0;
    // Creates the record when absent; appends n tightly packed normals.
    // Returns the number appended. Clears.
    virtual std::uint32_t addNormals(const float* xyz, std::uint32_t n) = 0;
    virtual bool addNormal(float x, float y, float z, std::uint32_t& index) = 0;  // clears
    virtual std::uint32_t normalCount() const = 0;
    virtual bool getNormal(std::uint32_t i, float& x, float& y, float& z) const = 0;
    // Indices must be below normalCount(). Clears.
    virtual bool setFaceNormalIndices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
    // -1 (0xFFFFFFFF) for a corner without a normal.
    virtual bool getFaceNormalIndices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const = 0;
    virtual bool removeNormals() = 0;  // clears

    // ---- texture coordinates ----------------------------------------------------

    virtual bool hasVertexUVs() const = 0;
    // n >= n_v pairs read max(stride, 8) bytes apart; n_v are copied. False
    // for null, n < n_v, or when '#UV' exists. Clears.
    virtual bool setVertexUVs(const float* uv, std::uint32_t n, std::uint32_t stride) = 0;
    virtual bool getVertexUV(std::uint32_t i, float out[2]) const = 0;
    virtual bool setVertexUV(std::uint32_t i, const float uv[2]) = 0;  // clears
    virtual bool removeVertexUVs() = 0;                                // clears
    virtual bool hasUVs() const = 0;
    virtual bool createUVs(std::uint32_t n) = 0;                         // clears
    virtual std::uint32_t addUVs(const float* uv, std::uint32_t n) = 0;  // clears
    virtual bool addUV(float u, float v, std::uint32_t& index) = 0;      // clears
    virtual std::uint32_t uvCount() const = 0;
    virtual bool getUV(std::uint32_t i, float& u, float& v) const = 0;
    virtual bool setFaceUVIndices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;  // clears
    virtual bool getFaceUVIndices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const = 0;
    virtual bool removeUVs() = 0;  // clears

    // ---- second texture coordinates ---------------------------------------------

    virtual bool hasVertexUV2s() const = 0;
    virtual bool setVertexUV2s(const float* uv, std::uint32_t n, std::uint32_t stride) = 0;  // clears
    virtual bool getVertexUV2(std::uint32_t i, float out[2]) const = 0;
    virtual bool setVertexUV2(std::uint32_t i, const float uv[2]) = 0;  // clears
    virtual bool removeVertexUV2s() = 0;                                // clears
    virtual bool hasUV2s() const = 0;
    virtual bool createUV2s(std::uint32_t n) = 0;                         // clears
    virtual std::uint32_t addUV2s(const float* uv, std::uint32_t n) = 0;  // clears
    virtual bool addUV2(float u, float v, std::uint32_t& index) = 0;      // clears
    virtual std::uint32_t uv2Count() const = 0;
    virtual bool getUV2(std::uint32_t i, float& u, float& v) const = 0;
    virtual bool setFaceUV2Indices(std::uint32_t f, std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;  // clears
    virtual bool getFaceUV2Indices(std::uint32_t f, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) const = 0;
    virtual bool removeUV2s() = 0;  // does not clear

    // ---- face sets --------------------------------------------------------------

    virtual bool hasFaceSets() const = 0;
    virtual std::uint32_t faceSetCount() const = 0;
    // -1 without that set or before the first sort.
    virtual std::uint32_t faceSetFirstFace(std::uint32_t i) const = 0;
    // n more sets (the first call makes set 0 current). False for n = 0 or
    // past 0x3FFFFFFF sets.
    virtual bool addFaceSets(std::uint32_t n) = 0;
    // Index of the new set, -1 at the limit.
    virtual std::uint32_t addFaceSet() = 0;
    virtual std::uint32_t currentFaceSet() const = 0;  // 0 without sets
    virtual bool setCurrentFaceSet(std::uint32_t i) = 0;
    // The face's set index (-1 for a removed face).
    virtual bool getFaceSet(std::uint32_t f, std::uint32_t& set) const = 0;
    virtual bool faceSetsSorted() const = 0;
    virtual void sortFacesByFaceSet() = 0;

    // ---- boundary flags and edge classes ----------------------------------------

    // Computes '#B' (EdgeFlags) unless it is current (then false). A mesh that
    // is not compact or has no vertex: true, nothing done.
    virtual bool analyzeEdges(bool foldTest) = 0;
    virtual void removeEdgeFlags() = 0;
    virtual bool getCornerEdgeFlags(std::uint32_t corner, std::uint8_t& flags) const = 0;
    virtual bool getFaceEdgeFlags(std::uint32_t f, std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) const = 0;
    // '#B' bytes from set i's first face; needs a sorted table.
    virtual const std::uint8_t* faceSetEdgeFlags(std::uint32_t i) const = 0;
    virtual const std::uint8_t* edgeFlagData() const = 0;
    // Edge statistics from '#B' (model/EdgeCounts.h).
    virtual EdgeStatistics examineMeshEdges() = 0;
    // Rebuilds the edge-class lists for a mask of '#B' bits; the number of
    // entries.
    virtual std::uint32_t buildEdgeClassLists(std::uint8_t mask) = 0;
    // Entries (start vertex low, end vertex high) of one class (0..5) of one
    // face set / of the whole mesh; null when empty or out of range.
    virtual const std::uint64_t* edgeClassEntries(std::uint32_t set, std::uint32_t edgeClass) const = 0;
    virtual const std::uint64_t* edgeClassEntriesAll(std::uint32_t edgeClass) const = 0;
    virtual const std::uint64_t* edgeClassData() const = 0;
    virtual std::uint32_t edgeClassCount(std::uint32_t set, std::uint32_t edgeClass) const = 0;
    virtual std::uint32_t edgeClassTotal(std::uint32_t edgeClass) const = 0;
    // Number of entries of the last build, 0 without lists.
    virtual std::uint32_t edgeClassListsValid() const = 0;

    // ---- output numbering, bounds, normals, preparation -------------------------

    // Output vertex numbers for writers (MeshNumbering.cpp): out gets n_v
    // entries, -1 for a vertex skipped as unused (skipUnused); copies of a
    // prepared mesh that share a position, a normal or a texture coordinate
    // (one numbering each) share the number of their smallest member. count
    // is the number of outputs (n_v for positions without skipUnused). False
    // only when memory runs out.
    virtual bool numberVerticesForPositions(bool skipUnused, bool keepCopies, PooledArray<std::int32_t>& out,
                                            std::uint32_t& count) = 0;
    virtual bool numberVerticesForNormals(bool skipUnused, PooledArray<std::int32_t>& out, std::uint32_t& count) = 0;
    virtual bool numberVerticesForUVs(bool skipUnused, bool ignored, PooledArray<std::int32_t>& out,
                                      std::uint32_t& count) = 0;
    // Component-wise bounds of all positions; an empty mesh gives
    // min = (1e38, ...) > max = (-1e38, ...).
    virtual void computeBoundingBox(float min[3], float max[3]) const = 0;
    // Whether the renderer has normals to draw with: per-vertex '#N' for a
    // prepared mesh or one without smoothing groups and texture coordinates,
    // else the indexed normals.
    virtual bool hasRenderNormals() const = 0;
    // The normal passes the mesh's data calls for (normals::recomputeNormals).
    virtual void recomputeNormals() = 0;
    // '#Dup' exists: the mesh is prepared.
    virtual bool hasDuplicateRings() const = 0;

    virtual ~MeshAccess() = default;
};
