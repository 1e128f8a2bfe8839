// Welding: merges every ring of joinable vertices ('#JVD') into one vertex.
//
// The ring's smallest vertex survives at the mean position of the used
// members; faces with an edge between two members collapse and are deleted;
// every other face of the members moves onto the survivor and is re-linked.
// Welded-away vertices keep their slots without corners (the vertex count
// does not change); the faces are compacted afterwards.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"
#include "repair/JoinableVertices.h"

struct IndexBlockList;

// Merges every ring; returns the number of rings merged. The stored '#JVD'
// is reused when it was made for this geometry with the same tolerance and
// angle and no limits; otherwise the analysis runs (limits or the defaults).
// Advances the core's geometryCounter when anything moved; the rings are then
// left in representative form for the lock and weight merges (discard
// removes '#JVD' at the end instead).
//
// Abort: an abort request found during the analysis leaves the mesh as it
// was (no ring, 0 merged); one found while merging stops between two rings:
// the rings merged so far stay merged, the others apart, and the mesh is
// compacted and sorted by face set as after a whole weld. Either way the
// core's progress record is marked aborted.
template <typename Real>
std::uint32_t weldVertices(MeshCoreT<Real>& core, Real tolerance, Real angle, bool discard,
                           const AttributeJoinLimits* limits);

// The two halves of merging one ring: every `ring` entry of a member already
// names rep.
void removeCollapsingFaces(MeshCore& core, const IndexBlockList& members, const std::uint32_t* ring, std::uint32_t rep);
void relinkRingFaces(MeshCore& core, const IndexBlockList& members, std::uint32_t rep);

// Carry lock bytes (one per vertex, the '#FxV' channel; may be null) and
// weights of welded-away vertices over to their representatives (read from
// '#JVD' in representative form; nothing when '#JVD' is missing or made for
// other geometry). The lock merge answers whether it ran.
bool mergeLocksAfterJoin(MeshCore& core, std::uint8_t* lockBytes);
void mergeWeightsAfterJoin(MeshCore& core);
