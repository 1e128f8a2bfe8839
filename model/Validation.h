// Vertex topology validation: cut chosen edges and split every vertex into
// one vertex per corner fan.
//
// After either pass every vertex has exactly one fan (no extra fan lists),
// so one normal and one texture coordinate per vertex describe the surface
// without crossing a seam. The copies of a split vertex keep its position
// and, unless asked otherwise, join its duplicate ring ('#Dup').
//
// Both passes are linear in the corners: edges are cut in one sweep, then the
// fan registry of every vertex is rebuilt from a vertex-to-corner table and
// each extra fan is moved to a new vertex by rewriting its corners in place
// (the twin links inside a fan stay valid, so no face is unlinked and
// relinked). Vertices are only appended; existing indices stay valid.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"

// Cuts every linked edge whose '#B' byte is non-zero on either side (every
// linked edge with cutAll), splits every vertex with several fans, and sets
// the per-vertex '#N', '#UV', '#UV2' (where bound) of every vertex from the
// indexed record at its fan's first corner (zero when the corner has no
// index); without a record a copy takes its source's per-vertex value.
// skipRings: the copies are not linked into duplicate rings. Also heals a cut
// that split nothing: a fan whose two open edges meet the same neighbour is
// closed again. Reports 'MVC1' on core.progress.
template <typename Real>
void validateVertexTopology(MeshCoreT<Real>& core, bool skipRings, bool cutAll);

// Cuts every linked edge across which the per-vertex texture coordinates
// ('#UV', else '#UV2') fold over (uvTrianglesAgree false), then splits as
// above; the copies always join the ring and take their source's per-vertex
// values. Does nothing without a per-vertex UV channel. Reports 'MVU1'.
template <typename Real>
void validateVertexUVs(MeshCoreT<Real>& core);

// Splits v until it has one fan: every further registered fan moves to a new
// vertex at v's position (joining v's ring unless skipRings), which takes its
// values from the indexed records at the fan's start (else v's per-vertex
// values). Then v takes its values from its own first corner, and a fan
// whose two open edges meet the same neighbour is relinked. O(fans of v).
// True when a copy was made.
template <typename Real>
bool splitVertexFans(MeshCoreT<Real>& core, std::uint32_t v, bool skipRings);

// Unlinks a face and links its three corner edges again (they find their
// neighbours anew).
void relinkFace(MeshCore& core, std::uint32_t face);

// Frees every extra fan node of every vertex (after validation no vertex
// needs one).
void releaseExtraFans(MeshCore& core);

extern template void validateVertexTopology<float>(MeshCoreT<float>&, bool, bool);
extern template void validateVertexTopology<double>(MeshCoreT<double>&, bool, bool);
extern template void validateVertexUVs<float>(MeshCoreT<float>&);
extern template void validateVertexUVs<double>(MeshCoreT<double>&);
extern template bool splitVertexFans<float>(MeshCoreT<float>&, std::uint32_t, bool);
extern template bool splitVertexFans<double>(MeshCoreT<double>&, std::uint32_t, bool);
