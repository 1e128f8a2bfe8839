// Mesh preparation: indexed attributes to per-vertex attributes.
//
// A mesh arrives with per-corner indices into normal and texture-coordinate
// value arrays. Preparation cuts every edge that separates different values,
// face sets or smoothing groups, splits every vertex into one vertex per
// remaining fan, links the copies of a position into a duplicate ring ('#Dup',
// model/DuplicateRings.h), classifies every vertex on an open edge ('#VFB'),
// fills per-vertex '#N', '#UV', '#UV2' and drops the indexed records. See the
// prepared-mesh contract in engine/MeshEngine.h.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"

// '#VFB' bits of a vertex whose first corner starts an open fan.
enum VertexSeamFlags : std::uint8_t {
    SeamOpenBoundary = 0x01,      // no partner edge on a copy: a real border
    SeamNormal = 0x02,            // normals differ across the edge
    SeamTexture = 0x04,           // UVs or second UVs differ, or fold, across it
    SeamFaceSet = 0x08,           // the two faces lie in different face sets
    SeamSmoothing = 0x10,         // smoothing-group bits differ
    SeamNoCommonSmoothing = 0x20  // no shared smoothing group (not both 0)
};

// Prepares one mesh; nothing when it is prepared already. A mesh with free
// face slots is compacted first (its channels truncated), so that its edges
// can be flagged and its seams cut. uvFoldSeams: a UV fold counts as a
// texture seam. Reports on core.progress. With stopOnAbort, an abort
// requested on core.progress before the seams are cut leaves the mesh
// unprepared (its edge flags dropped); once they are cut the mesh is
// prepared whole. Returns whether the mesh is prepared.
template <typename Real>
bool prepareForEngine(MeshCoreT<Real>& core, bool uvFoldSeams, bool stopOnAbort = false);

// Per-vertex conversion without rings or seam bytes (the mesh stays
// unprepared): with cutAll every face corner gets a vertex of its own. Skips
// a prepared mesh and one without any indexed record, face sets or '#SG'.
// Returns whether the mesh was converted.
template <typename Real>
bool convertToRawVertexAttribs(MeshCoreT<Real>& core, bool cutAll);

// Computes, stores and returns the '#VFB' byte of v. A vertex without a
// corner, or whose first corner's edge is linked, is left alone (returns 0).
std::uint8_t classifyVertex(MeshCore& core, std::uint32_t v, bool uvFoldSeams);

// Makes the empty '#Dup' ring channel and, unless present, the '#VFB' seam
// byte channel. False (nothing added) when memory runs out.
bool createRingChannels(MeshCore& core);

// Remove an indexed record with its corner index channel. The first two also
// clear the derived-data flags; the second-UV form does not.
void dropIndexedNormals(MeshCore& core);
void dropIndexedUVs(MeshCore& core);
void dropIndexedUV2s(MeshCore& core);

extern template bool prepareForEngine<float>(MeshCoreT<float>&, bool, bool);
extern template bool prepareForEngine<double>(MeshCoreT<double>&, bool, bool);
extern template bool convertToRawVertexAttribs<float>(MeshCoreT<float>&, bool);
extern template bool convertToRawVertexAttribs<double>(MeshCoreT<double>&, bool);
