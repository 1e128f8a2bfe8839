// Linking coincident vertices: records groups of vertices that lie within a
// tolerance of each other as '#Dup' rings instead of merging them.
//
// Meant for meshes whose normals or texture coordinates arrive per vertex:
// they have no per-corner indices from which preparation could find seams,
// so copies of one position are separate vertices. Linking them makes the
// reduction treat each group as one vertex while positions, attribute values
// and faces stay as they are. The mesh leaves prepared ('#Dup', '#VFB').
#pragma once

#include <cstdint>

#include "model/MeshCore.h"

// Returns the number of vertices in linked groups (representatives included);
// 0 when the mesh was already prepared (then nothing changes) or nothing
// coincides. When something was linked, '#JVD' is left in representative form
// for the lock and weight merges; the caller discards it afterwards.
template <typename Real>
std::uint32_t linkCoincidentVerticesAsDuplicates(MeshCoreT<Real>& core, Real tolerance, Real angle, bool uvFoldSeams);
