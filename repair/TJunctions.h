// T-junction elimination: splitting open edges at the boundary vertices
// that lie on them.
//
// A T-junction is a vertex inside an open edge of another face: the two
// sides of a crack have their vertices at different places and welding
// cannot close it. Each open half-edge p -> q that has a suitable boundary
// vertex w near it (relative distance from the edge's line at most the
// tolerance, parameter along it in [0.01, 0.99]) has its face (p, q, r)
// replaced by (p, w, r) and (w, q, r), which the corner table links to the
// other side of the crack. Normals and texture coordinates of the new corner
// are interpolated along the edge.
//
// Candidates come only from the boundary neighbours of the edge's ends (and
// their fans and, on a prepared mesh, their copies), never from a search
// over all vertices. An end where many fans or copies meet (a book of pages
// on one spine, one triangle repeated) is searched through an index of its
// candidates' positions: the same vertex is found as by looking at every
// fan, without every open edge there looking at all of them. A split at
// such an end drops its index, which is made anew once looking fan by fan
// there has cost as much again.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"

class ProgressRecord;

// Splits the T-junctions of one mesh. tolerance is relative to the length
// of the edge, clamped to [0, 0.5] (negative or NaN: 0); a floor keeps
// exact hits working at 0. Returns the number of EDGE SPLITS made (each
// adds one face; a split on a prepared mesh that needs a copy of the found
// vertex also adds one vertex). A split that would pass the face limit or
// run out of memory is not made: no face is ever lost. Afterwards the core
// is compact, face sets are sorted again, existing face normals refreshed
// and the derived-data flags cleared. Progress 'TJPF' on `progress`.
// `examined`, when given, receives the number of candidate vertices, fan
// starts and index boxes the call looked at: the measure of its work, which
// stays within a constant times the faces (and the log of the fans at one
// place) however many faces share an edge or a vertex. An end with more
// than `indexAbove` fans or copies is searched through its index (tests
// pass 0 to index every end, or kNoIndex to index none: the result is the
// same).
constexpr std::uint32_t kTJunctionIndexAbove = 32;
template <typename Real>
std::uint32_t fixMeshTJunctions(MeshCoreT<Real>& core, float tolerance, bool uvFoldSeams, ProgressRecord* progress,
                                std::uint64_t* examined = nullptr, std::uint32_t indexAbove = kTJunctionIndexAbove);
