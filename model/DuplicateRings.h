// Duplicate rings ('#Dup'): the copies of one geometric vertex.
//
// The vertex channel '#Dup' holds, per vertex, the next member of a circular
// singly linked list of vertices that share one position (copies made by
// splitting a vertex along seams, or vertices declared coincident). -1, or
// the vertex's own index, means it is in no ring. All members of a ring have
// the same position. The existence of the channel marks a prepared mesh.
#pragma once

#include <cstdint>

#include "model/MeshCore.h"

// The '#Dup' array of a prepared mesh, else null.
inline std::uint32_t* duplicateRingData(const MeshCore& core)
{
    return core.duplicateRing.isBound() ? core.duplicateRing.get<std::uint32_t>() : nullptr;
}

// Whether x is y or one of y's copies (walks y's ring; false without rings).
bool isCopyOf(const MeshCore& core, std::uint32_t x, std::uint32_t y);

// Puts a and b into one ring. Two members of one ring stay as they are; two
// rings of m and n members become one of m + n. Swapping the successors of
// one member of each ring joins them, and the walk first rules out that both
// are already one ring (where a swap would split it). No effect without '#Dup'.
void mergeDupRings(MeshCore& core, std::uint32_t a, std::uint32_t b);

// For the open half-edge p -> q of corner a on a prepared mesh: the open
// half-edge that mirrors it across a seam between copies (it runs from a
// copy of q to a copy of p), or none. Used by the removal priority and the
// T-junction repair to tell a seam from a real border.
CornerId findDuplicateTwinCorner(const MeshCore& core, CornerId a);
