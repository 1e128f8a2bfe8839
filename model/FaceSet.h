// Face sets: groups of faces that share one material.
//
// Sets are stored as a face count per set plus a per-face set index (the face
// channel '#FSi'). Drawing and export need each set's faces contiguous, so the
// core reorders its faces by set on demand (MeshCore::sortFacesByFaceSet) and
// remembers whether it is sorted. firstFace is valid only while sorted.
#pragma once

#include <cstdint>

#include "model/AttributeChannel.h"
#include "runtime/PooledArray.h"

struct FaceSetRecord {
    std::uint32_t faceCount;
    std::uint32_t firstFace;  // 0xFFFFFFFF until the first sort
};

// Owned by the MeshCore, null until the first face set is added.
struct FaceSetTable {
    // The most face sets a mesh may have.
    static constexpr std::uint32_t kMaxFaceSets = 0x3FFFFFFF;

    PooledArray<FaceSetRecord> records;
    // The set new faces join; -1 in a fresh record, 0 once the table exists.
    std::uint32_t current = 0xFFFFFFFFu;
    // Face channel '#FSi': int32 per face, default 0; -1 for a removed face.
    AttributeHandle faceSetIndex;
    // True after a sort; cleared by every face added to or removed from a set.
    std::uint8_t sorted = 0;

    std::uint32_t count() const { return records.count; }
    const std::int32_t* setIndices() const { return faceSetIndex.get<std::int32_t>(); }
};
