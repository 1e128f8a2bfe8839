// MeshHistory ('#SmH'): the per-mesh record of a simplification.
//
// The reduction (engine/Reduction.cpp) records the sequence of vertex
// removals (half-edge collapses) it chose; the record then moves the mesh
// step by step between full detail and the fully reduced form, in both
// directions, any number of times. Step s (counted from 1) removes one vertex
// together with the other members of its '#Dup' ring, each collapsed into its
// own recorded target; undoing it splits them back out in reverse order and
// recreates exactly the faces the collapse removed.
//
// Storage per vertex slot (V = the core's vertex count, which collapses and
// splits do not change: a removed vertex keeps its slot without corners):
//   heap        while reducing: the candidate vertices, highest key on top
//               (runtime/IndexedHeap.h). Its arrays then keep the record:
//               slot V - s of its items the vertex removed by step s
//               (stepVertex), slot V - s of its positions the global number
//               the hierarchy build gave step s (stepNumber)
//   keys        key of each vertex (priorityKey) when it entered or last
//               changed in the heap; a step's key is its vertex's key
//   targets     the vertex each vertex collapses into (-1: not removable)
//   splitCodes  while a vertex is present: its valence (255 = count again);
//               once removed: its split code (below)
//
// Split code: the two wing vertices of a removal (third vertices of the one
// or two faces it deleted) as positions in the target's neighbour ring,
// listed from the target's first corner; for an interior target the
// positions count from the ring's smallest vertex id, so the code survives
// rotations of the first corner. Low nibble: wing 1 (< 16); high nibble:
// wing 2 (<= 14), 15 = no second face. Code 0 means "not encodable": the
// wings are in splitOverflow, one entry per such removal in collapse order.
//
// One thread at a time per record; records of different meshes may step on
// different threads (the encoder's and decoder's ring list is per thread).
#pragma once

#include <cstdint>

#include "engine/SimplificationHierarchy.h"
#include "model/AttributeChannel.h"
#include "model/MeshCore.h"
#include "runtime/IndexedHeap.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

// Wings of a removal whose split code is 0.
struct SplitWings {
    std::uint32_t wing1;
    std::uint32_t wing2;  // -1: one face (open edge)
};

class MeshHistory final : public AttributeObject, public SimplificationHierarchy {
    QV_POOLED_OBJECT(MeshHistory)
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    MeshHistory();
    // Frees the arrays; removes the '#Err' channel from the mesh when
    // `errors` is bound to it.
    ~MeshHistory() override;

    // ---- SimplificationHierarchy, for one mesh ------------------------------
    void simplifyStep() override;
    void refineStep() override;
    // refineStep() for a long walk back (to full detail, to a distant step):
    // the same split, while the fans of the targets a few steps further back
    // are walked a corner per call, so that the cache misses of the coming
    // splits overlap this one. The walk only reads and prefetches.
    void refineStepAhead();
    void goToStep(std::uint32_t step) override;
    void goToFaceCount(std::uint32_t faces) override;  // does nothing
    std::uint32_t vertexCount() const override { return liveVertexCount; }
    std::uint32_t faceCount() const override;
    std::uint32_t fullVertexCount() const override;
    // Faces at full detail (recorded when the history was built).
    std::uint32_t fullFaceCount() const override { return initialFaceCount; }
    std::uint32_t stepCount() const override { return recordedSteps; }
    std::uint32_t currentStep() const override { return appliedSteps; }
    bool canSimplify() const override { return appliedSteps != recordedSteps; }
    bool canRefine() const override { return appliedSteps != 0; }
    float nextStepKey() const override;
    float lastStepKey() const override;
    void updateNormals() override {}
    bool autoUpdateNormals() const override { return false; }
    void setAutoUpdateNormals(bool) override {}
    float currentError() const override { return appliedError; }

    // ---- candidate heap (reduction) ------------------------------------------
    // Sizes the heap and keys for V vertices, all absent.
    bool resetHeap(std::uint32_t V) { return heap.reset(V) && keys.resizeFill(V, 0.0f); }
    bool inHeap(std::uint32_t v) const { return heap.positions.items[v] != kAbsent; }
    void heapInsert(std::uint32_t v, float key)
    {
        keys.items[v] = key;
        heap.insert(v, key);
    }
    void heapUpdate(std::uint32_t v, float key)
    {
        keys.items[v] = key;
        heap.update(v, key);
    }

    // ---- the record of the steps (after the reduction) ----------------------
    std::uint32_t stepVertex(std::uint32_t s) const { return heap.items.items[initialVertexCount - s]; }
    void setStepVertex(std::uint32_t s, std::uint32_t v) { heap.items.items[initialVertexCount - s] = v; }
    std::uint32_t stepNumber(std::uint32_t s) const { return heap.positions.items[initialVertexCount - s]; }
    // Nothing for a step outside the record.
    void setStepNumber(std::uint32_t s, std::uint32_t number)
    {
        const std::uint32_t slot = initialVertexCount - s;
        if (s != 0 && slot < heap.positions.count)
            heap.positions.items[slot] = number;
    }

    // Makes room in the core for the faces of full detail at once (corner
    // arrays and face and corner channels), so that walking back from a
    // reduced state does not grow them face by face.
    void reserveFullDetail();

    // ---- split codes --------------------------------------------------------
    // Code of the wings in target's ring as it is now (after the collapse).
    std::uint8_t encodeSplitWings(std::uint32_t target, std::uint32_t wing1, std::uint32_t wing2) const;
    // Wings of a non-zero code in target's ring as it is now (before the split).
    void decodeSplitWings(std::uint8_t code, std::uint32_t target, std::uint32_t& wing1, std::uint32_t& wing2) const;

    // ---- fields ------------------------------------------------------------------
    MeshCore* core = nullptr;
    std::uint32_t liveVertexCount = 0;
    std::uint32_t initialVertexCount = 0;
    std::uint32_t recordedSteps = 0;
    std::uint32_t appliedSteps = 0;
    IndexedHeap<float, true> heap;
    PooledArray<float> keys;
    PooledArray<std::uint32_t> targets;
    PooledArray<std::uint8_t> splitCodes;
    PooledArray<SplitWings> splitOverflow;
    std::uint32_t overflowCursor = 0;
    AttributeHandle errors;              // vertex '#Err' floats, bound only with an error bound
    float appliedError = -1.0f;          // error of the last applied step
    PooledArray<float> faceSetErrors;    // per face set: error of its last applied collapse
    std::uint32_t initialFaceCount = 0;  // faces at full detail

private:
    std::uint32_t listStepVertices(std::uint32_t v, std::uint32_t out[9]) const;

    static constexpr std::uint32_t kAheadLanes = 8;
    struct AheadLane {
        CornerId first, at;
        std::uint32_t hops = 0;
    };
    AheadLane ahead_[kAheadLanes];
    std::uint32_t aheadLanes_ = 0;
};

// Creates an empty history under '#SmH' in the core's registry and binds h
// (unset). False when the tag is present or memory runs out.
bool addHistory(MeshCore& core, AttributeObjectHandle& h);

// The inverse of MeshCore::collapseHalfEdge: splits `vertex` back out of
// `target`, restoring the face (target, wing1, vertex) and, unless wing2 is
// -1 or equals wing1, the face (target, vertex, wing2), with every twin link
// and fan registration as before the collapse. wing2 == wing1 is the
// reversed case (the vertex had collapsed along its incoming open edge into
// the start of that edge). Returns corner 2 of the first restored face, or
// none when a face cannot be allocated.
CornerId splitVertex(MeshCore& core, std::uint32_t target, std::uint32_t vertex, std::uint32_t wing1,
                     std::uint32_t wing2);

// Lists v's neighbour ring (first fan) into out: from v's first corner the
// vertex of next(c) for each corner c, turning forward until back at the
// start or at an open edge, then the closing vertex of an open fan. Returns
// whether the fan is closed. out is emptied first.
bool listVertexRing(const MeshCore& core, std::uint32_t v, PooledArray<std::uint32_t>& out);
