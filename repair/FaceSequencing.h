// Face ordering: sequences of edge-sharing faces, written one after another
// so that consecutive faces mostly share an edge (two vertices).
//
// There is no cache model and no score. Every face is linked with at most
// two of its edge neighbours so that the links form disjoint chains (paths)
// and rings (cycles) of faces, the sequences; as many links as possible are
// made by growing the set with augmenting paths (a breadth-first search per
// face for an alternating path of unlinked and linked edges ending at a face
// with a free slot). Then the faces are written sequence by sequence:
//   - the strip walk writes every sequence whole from one end;
//   - the default walk also enters, at any face, a cycle not yet written
//     that touches the face's free edge, writes it, and resumes where it
//     left (a stack of interrupted walks).
// The result is the mesh's FaceOrder ('#FcO', model/FaceOrder.h), stamped
// with the core's face-slot counter: once any face slot changes, the order
// is stale and currentFaceOrder() no longer hands it out.
//
// Link byte, one per face:
//   bits 0-1  link 0: edge (0..2) across which the face is linked; 3 none
//   bits 2-3  link 1: a second linked edge; 3 none
//   bits 4-5  search mark, even levels: the face's corner on the edge the
//             search came in through; 3 unmarked
//   bits 6-7  search mark, odd levels
// Link 0 fills first, so a face has a free slot exactly when link 1 is 3.
#pragma once

#include <cstdint>

#include "model/AttributeRegistry.h"
#include "model/FaceOrder.h"
#include "model/MeshCore.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

class ProgressRecord;

// The search depth (in alternating levels) of one augmenting-path search.
// Unbounded searches make ordering quadratic on meshes where many faces can
// never be linked (each failed search floods its whole component); a short
// bound keeps it near linear and loses only links whose augmenting path is
// longer than this, which are rare.
inline constexpr std::uint32_t kFaceOrderDepthLimit = 16;

struct SequenceEnds {
    std::uint32_t first;   // the face a walk starts at
    std::uint32_t second;  // the other end of a path; kNoIndex for a cycle
};

class FaceSequencer {
public:
    FaceSequencer() = default;
    FaceSequencer(const FaceSequencer&) = delete;
    FaceSequencer& operator=(const FaceSequencer&) = delete;

    // Links every face (index order) as far as augmenting paths allow.
    // False when memory runs out (links then empty).
    bool analyzeFaces();
    // Adds one link at face s through an augmenting path; false when s has
    // no free slot or no path within depthLimit exists.
    bool linkFace(std::uint32_t s);
    // Numbers the sequences (each at its smallest face), their lengths and,
    // with withEnds, their ends. False when memory runs out.
    bool collectSequences(bool withEnds);
    // Labels the faces from f (entered from `from`) carrying `value` with
    // from's sequence number; end receives the path's end or kNoIndex.
    std::uint32_t labelSequence(std::uint32_t f, std::uint32_t from, std::uint32_t value, std::uint32_t& end);
    // The default walk ('StOb') and the strip walk ('StOf'): order receives
    // one entry per live face. False when memory runs out.
    bool buildFaceSequences(PooledArray<std::uint32_t>& order);
    bool buildStripOrder(PooledArray<std::uint32_t>& order);
    // Frees every array.
    void release();

    // The face across edge k of f, or kNoIndex on an open edge.
    std::uint32_t across(std::uint32_t f, std::uint32_t k) const;

    MeshCore* core = nullptr;
    PooledArray<std::uint8_t> links;
    PooledArray<std::uint32_t> faceSequence;
    PooledArray<std::uint32_t> sequenceLength;
    PooledBitArray visited;
    PooledArray<SequenceEnds> sequenceEnds;
    std::uint32_t depthLimit = kFaceOrderDepthLimit;
    ProgressRecord* progress = nullptr;

private:
    struct QueueEntry {
        std::uint32_t face;
        std::uint32_t parity;
    };
    struct ResumePoint {
        std::uint32_t face;
        std::uint32_t prev;
    };
    bool searchAugmentingPath(std::uint32_t s);
    bool pathIsSimple(std::uint32_t b, std::uint32_t s);
    void flipPath(std::uint32_t b, std::uint32_t s);
    void clearSearchMarks(std::uint32_t s);
    void chooseContinuation(std::uint32_t f, std::uint32_t prev, std::uint32_t& next, CornerId& g, CornerId& o) const;
    bool finishOrder(PooledArray<std::uint32_t>& order, std::uint32_t position);

    // Reused by every search; cleared per search, freed by release().
    PooledArray<QueueEntry> queue_;
    PooledArray<std::uint32_t> flood_;
    PooledArray<ResumePoint> stack_;
};

// '#Str': the consecutive-face links of slot 54.
class StripSet final : public AttributeObject {
    QV_POOLED_OBJECT(StripSet)
public:
    StripSet() = default;
    ~StripSet() override = default;

    // Links each face i to i + 1 when they share an edge and both have a
    // free slot. The sequence arrays are emptied.
    void linkConsecutiveFaces();

    FaceSequencer sequencer;
};

// Orders the faces of one core into its '#FcO' (created when missing).
// depthLimit bounds each augmenting-path search. False when the object or
// its arrays cannot be made (the mesh then has no usable order).
bool orderMeshFaces(MeshCore& core, bool strips, ProgressRecord* progress,
                    std::uint32_t depthLimit = kFaceOrderDepthLimit);

// The mesh's face order when it is still current (no face slot changed since
// it was made), bound to h (which must be unset); else null, h unset.
const FaceOrder* currentFaceOrder(MeshCore& core, AttributeObjectHandle& h);
