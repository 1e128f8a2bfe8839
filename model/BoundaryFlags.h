// Boundary flags ('#B') and edge class lists.
//
// '#B' is a corner channel of one byte per corner (packed index); the byte
// describes the half-edge from the corner's vertex to the next corner's
// vertex:
//   1  open edge (no opposite half-edge)
//   2  normal seam: different normal indices at either end
//   4  texture seam: different UV indices (set 0 or 1), or the UV triangles
//      fold over the edge (with the fold test)
//   8  the two faces lie in different face sets
//   16 smoothing groups share a bit but differ
//   32 smoothing groups share no bit (and are not both 0)
// On an unprepared mesh an open edge carries only 1; on a prepared mesh only
// open edges carry flags: the '#VFB' byte of the start vertex, or 1.
// Core flag EdgeFlagsDone says the channel is current.
#pragma once

#include <cstdint>

#include "model/EdgeClassLists.h"
#include "model/MeshCore.h"

enum EdgeFlagBits : std::uint8_t {
    EdgeOpen = 1,
    EdgeNormalSeam = 2,
    EdgeTextureSeam = 4,
    EdgeFaceSetBorder = 8,
    EdgeSmoothingBorder = 16,
    EdgeNoCommonSmoothing = 32,
};

// Writes the byte of every corner of an unprepared, compact mesh. '#B' must
// be bound and zero-filled. Reports 'MBIA' on core.progress.
void analyzeBoundaries(MeshCore& core, bool foldTest);
// Writes the byte of every open corner of a prepared mesh ('MBVA').
void analyzeOpenBoundaries(MeshCore& core);
// Clears EdgeFlagsDone; on a compact mesh with vertices makes '#B' when
// missing, zero-fills it, runs the fitting analysis and sets EdgeFlagsDone.
// Returns whether the flags were computed (false: not compact or empty).
bool recomputeEdgeFlags(MeshCore& core, bool foldTest);

// Sorts the flagged half-edges of a mesh into class buckets for a mask of
// flag bits, creating `lists` when null. Returns the number of entries (0
// when nothing matches or memory runs out; the lists are then empty).
std::uint32_t buildEdgeClassLists(EdgeClassLists*& lists, const MeshCore& core, std::uint8_t mask);
// Appends the flagged half-edges of faces [firstFace, firstFace + faceCount)
// at the given bucket offsets (copied and used as write cursors).
void fillEdgeClassBuckets(EdgeClassLists& lists, const MeshCore& core, std::uint8_t mask, std::uint32_t firstFace,
                          std::uint32_t faceCount, const std::uint32_t offsets[kEdgeClassCount]);
