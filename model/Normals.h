// Face and vertex normals of a mesh.
//
// Positions are read in the mesh's precision (Real = float or double) and
// every cross product, sum and normalisation is done in that precision; all
// normals are stored as single-precision floats.
//
// A normal counts as zero when |x| + |y| + |z| is 0 or NaN; normalising
// multiplies by 1 / sqrt(x^2 + y^2 + z^2) and is applied only to a non-zero
// vector. Every face of a fan weighs the same (its unit normal), whatever its
// area or angle; degenerate faces add nothing, and a vertex whose fan has no
// usable face gets the zero vector.
//
// Fans: a vertex normal walks the first fan of the vertex from its first
// corner, turning forward (prev, then across), until back at the start or at
// an open edge; the core keeps an open fan's first corner at its open start,
// so the walk covers the whole fan. Only the smoothing-group pass also visits
// the extra fans of a non-manifold vertex.
//
// Storage written (the passes replace their target wholesale):
//   computeFaceNormals            face '#N' for every face; core flag 1 set, 2 cleared
//   computeVertexNormals          vertex '#N' of every vertex with a corner; flag 4
//   computeQuantizedVertexNormals vertex '#Nb' (component x 127, truncated); flag 4
//   computeDuplicateAwareVertexNormals  vertex '#N' of a prepared mesh, one normal
//                                 shared by the copies joined across seams
//   computeMeshNormals            indexed normals, one value per vertex
//   computeSmoothingGroupNormals  indexed normals, one value per smoothing run
// Vertices without a corner keep what their channel held.
//
// Progress: each pass reports one step on the core's ProgressRecord (when
// set), written every 4096 items. Nothing is reported as failure: a channel
// that cannot be made leaves the pass without effect.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"
#include "runtime/PooledArray.h"

namespace normals {

// Per-face unit normals into face '#N' (step 'MFN').
template <typename Real>
void computeFaceNormals(MeshCoreT<Real>& core);
// Whether the float face '#N' channel is there for every face slot (core
// flag 1 set, flag 2 clear): computeFaceNormals then rewrites it in place.
bool hasFloatFaceNormals(MeshCore& core);
// Face normals of the faces of every fan of the listed vertices only (each
// face as computeFaceNormals computes it). Requires the float face '#N'
// channel; false (nothing written) without it.
template <typename Real>
bool refreshFaceNormalsAround(MeshCoreT<Real>& core, const std::uint32_t* vertices, std::uint32_t count);

// Normal of vertex v from the geometry of its first fan.
template <typename Real>
Float3 vertexNormalFromFaces(const MeshCoreT<Real>& core, std::uint32_t v);
// Normal of vertex v from stored face normals (3 floats per face slot).
Float3 vertexNormalFromFaceNormals(const MeshCore& core, std::uint32_t v, const Float3* faceNormals);

// Vertex '#N' (step 'MVN'). A prepared mesh (one with '#Dup') is handed to
// computeDuplicateAwareVertexNormals instead. With useFaceNormals, stored
// float face normals are the source when core flag 1 says they exist.
template <typename Real>
void computeVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals);
// Vertex '#Nb' (step 'MVNB'); not diverted for prepared meshes.
template <typename Real>
void computeQuantizedVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals);
// Vertex '#N' of a prepared mesh (step 'MVND'): the copies of a vertex that
// MeshCore::collectVertexCopies joins share the normalised sum of their own
// normals; the smallest copy computes and writes the group. Sets no flag.
template <typename Real>
void computeDuplicateAwareVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals);
// Indexed normals, one value per vertex, every corner indexed by its vertex
// (step 'MEN').
template <typename Real>
void computeMeshNormals(MeshCoreT<Real>& core, bool useFaceNormals);
// Indexed normals split where the faces around a vertex share no smoothing
// group (face '#SG' bit sets disjoint, not both empty): one value per run of
// faces between such borders (step 'MVNS').
template <typename Real>
void computeSmoothingGroupNormals(MeshCoreT<Real>& core);

// Advances the normals stamp, then runs the passes the mesh's data calls for:
// a prepared mesh gets duplicate-aware vertex normals and nothing else;
// otherwise smoothing-group normals when '#SG' exists, else per-vertex
// indexed normals when the mesh has indexed texture coordinates; then '#Nb'
// when that channel exists, else '#N'.
template <typename Real>
void recomputeNormals(MeshCoreT<Real>& core, bool useFaceNormals);

// What recomputeNormals writes, redone only for the listed vertices, with
// identical results provided the stored vertex normals of every other
// vertex are current. For a prepared mesh the list must hold whole '#Dup'
// rings in increasing index order (a group's normal depends on every copy,
// and a vertex reached from two groups must end with the value of the later
// writer, as in the full pass); for other meshes any order will do.
// Advances the normals stamp. False, with nothing written, when the mesh's
// normals are not per-vertex (smoothing groups or indexed texture
// coordinates on a mesh that is not prepared) or the target channel is
// missing: the caller then runs recomputeNormals.
template <typename Real>
bool refreshVertexNormals(MeshCoreT<Real>& core, bool useFaceNormals, const std::uint32_t* vertices,
                          std::uint32_t count);

}  // namespace normals
