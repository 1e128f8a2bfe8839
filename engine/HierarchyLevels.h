// Saved levels of a mesh history: the whole topology of a mesh at one step.
//
// A move along the hierarchy replays one collapse or split per step, and a
// step costs a walk around a vertex at a random place in memory: a move over
// hundreds of thousands of steps takes a visible fraction of a second on a
// million-face mesh. While the hierarchy is built, the state of each mesh is
// therefore copied at a few evenly spaced steps; a long move restores the
// copy nearest to its target and replays only the steps from there.
//
// What a copy holds is everything a step changes: the corner table
// (cornerVertex, twins, vertexCorner; the mesh is compact at every step, so
// the face slots are exactly its faces), the face and corner channels, the
// face-set records and the face set / smoothing bits new faces join, and the
// history's own position (step, live vertices, overflow cursor, errors).
// Positions and vertex channels are not touched by steps and not copied.
//
// The history is stated in vertices (targets, split codes counted in the
// target's ring from its smallest neighbour), never in face slots, so a mesh
// restored from a copy goes on stepping exactly as one that replayed every
// step: the same faces at every step, possibly in other slots or starting at
// another corner, as after any face-set sort.
//
// Normals and boundary flags ('#B') are derived data: their channels are not
// compared or copied; a restored mesh has all its normals recomputed and its
// boundary flags marked stale (as after any step).
#pragma once

#include <cstdint>

#include "model/FaceSet.h"
#include "model/MeshCore.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

class MeshHistory;

struct SavedMeshLevel {
    QV_POOLED_OBJECT(SavedMeshLevel)
public:
    // Position of the history.
    std::uint32_t step = 0;
    std::uint32_t liveVertexCount = 0;
    std::uint32_t overflowCursor = 0;
    float currentError = -1.0f;
    PooledArray<float> faceSetErrors;

    // Topology (3 entries per face; the mesh is compact).
    std::uint32_t faceCount = 0;
    PooledArray<std::uint32_t> cornerVertex;
    PooledArray<std::uint32_t> twins;
    PooledArray<std::uint32_t> vertexCorner;

    // Face and corner channels other than normals: tag and element size of
    // each, in slot order, and their elements one channel after the other.
    PooledArray<std::uint32_t> faceChannelTags;
    PooledArray<std::uint32_t> faceChannelSizes;
    PooledArray<std::uint8_t> faceChannelBytes;
    PooledArray<std::uint32_t> cornerChannelTags;
    PooledArray<std::uint32_t> cornerChannelSizes;
    PooledArray<std::uint8_t> cornerChannelBytes;

    // Face sets.
    bool hasFaceSets = false;
    PooledArray<FaceSetRecord> faceSetRecords;
    std::uint32_t currentFaceSet = 0;
    std::uint8_t faceSetsSorted = 0;
    std::uint32_t currentSmoothingGroups = 0;

    // Bytes held by the copy.
    std::size_t bytes() const;
};

// Bytes a saved level of core would hold at `faces` faces, with the core's
// channels and face sets as they are now (what bytes() of that level gives).
std::size_t levelBytesFor(const MeshCore& core, const MeshHistory& history, std::uint32_t faces);

// Copies the core and the history's position into a new saved level. Null
// when memory runs out or the mesh is not in a state a copy can stand for
// (free face slots, several fans at a vertex).
SavedMeshLevel* saveMeshLevel(const MeshCore& core, const MeshHistory& history);

// Whether level can be restored into core: same vertex count, no extra fans,
// and the same face and corner channels (normals and boundary flags aside).
bool canRestoreMeshLevel(const MeshCore& core, const SavedMeshLevel& level);

// Puts the core and the history back into the saved state. False, with the
// core unchanged, when canRestoreMeshLevel is false or the arrays cannot
// grow. Clears the derived-data bits and advances faceSlotCounter.
bool restoreMeshLevel(MeshCore& core, MeshHistory& history, const SavedMeshLevel& level);
