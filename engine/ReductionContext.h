// Working state of the per-mesh vertex reduction.
//
// The simplify entry makes one ReductionContext per run, fills the run-wide
// options once, then for each mesh sets `core` (and the per-mesh error bound)
// and calls reduceMesh(). The rating (VertexPriority.cpp), the validity tests
// and error (CollapseValidity.cpp) and the loop (Reduction.cpp) all work on this
// one record and reuse its scratch lists from one vertex to the next, so that
// no allocation happens per rating or per collapse once they have grown.
//
// One instantiation per mesh precision (Real = float or double) with
// identical logic: positions are read in the mesh's precision and every
// difference is widened to double before use, so all geometry of the
// reduction is computed in double in both forms.
//
// A context is used by one thread at a time. The rating of every vertex at
// the start of a mesh runs on several threads, each with a helper context of
// its own (the link test and the split-code lists are per thread); the
// result does not depend on the thread count.
#pragma once

#include <cstdint>

#include "engine/CollapseValidity.h"
#include "engine/MeshHistory.h"
#include "model/AttributeChannel.h"
#include "model/DuplicateRingIndex.h"
#include "model/MeshCore.h"
#include "runtime/KeyTable.h"
#include "runtime/PooledArray.h"
#include "runtime/Vector3.h"

class ProgressRecord;

// Small double-precision helpers shared by the rating and the error; the
// vector arithmetic is runtime/Vector3.h's, reachable under this name too.
namespace reduction_math {

using ::cross3;
using ::dot3;
using ::sub3;

// Product of the two largest of three non-negative values: the largest of
// the three pairwise products (the same multiplication, so the same result
// as picking the pair first, but without unpredictable branches).
inline double twoLargestProduct(double a, double b, double c)
{
    const double ab = a * b, ac = a * c, bc = b * c;
    const double m = ab > ac ? ab : ac;
    return m > bc ? m : bc;
}

// Squared sine of a triangle's smallest angle from its doubled area vector's
// squared length and its three squared edge lengths. A triangle with two
// zero-length edges has no angle to speak of: it counts as flat (0), not as
// 0 / 0.
inline double shapeOf(double crossSq, double a, double b, double c)
{
    const double denominator = twoLargestProduct(a, b, c);
    return denominator > 0.0 ? crossSq / denominator : 0.0;
}

template <typename Real>
inline void loadPosition(const Triple<Real>& p, double* out)
{
    out[0] = double(p.v[0]);
    out[1] = double(p.v[1]);
    out[2] = double(p.v[2]);
}

}  // namespace reduction_math

// One neighbour of the vertex v being rated; face i of the ring lies between
// entry i and entry i + 1. (A face's alignment with the ring's summed normal
// is computed only where a new face turns against it.)
struct RingEntry {
    double offset[3];        // neighbour - v
    double faceCross[3];     // offset(i) x offset(i + 1): twice the face's area vector
    double faceL1;           // |x| + |y| + |z| of faceCross
    double faceCrossSq;      // |faceCross|^2
    double lengthSq;         // |offset|^2
    double ringEdgeSq;       // squared distance to the next neighbour
    double targetDistSq;     // scratch: squared distance to the candidate target
    double targetOffset[3];  // scratch: this neighbour - the candidate target
    std::uint32_t vertex;
};

// The two boundary candidates of a vertex on an open edge (seam copies).
struct BoundarySides {
    std::uint32_t nextTarget;      // far end of the open outgoing half-edge, -1 not possible
    std::uint32_t previousTarget;  // start of the open incoming half-edge, -1 not possible
    float nextPriority;
    float previousPriority;
};

// Maximum number of coincident copies removed together.
constexpr std::uint32_t kMaxCopies = 8;
// The most neighbours a rated fan lists: kMaxRatedFanFaces + 1 met before the
// walk gives up, and the closing vertex of an open fan.
constexpr std::uint32_t kMaxWalkedNeighbours = 14;

// A vertex's first fan walked ahead of its rating (see walkFans): the
// neighbours as collectRing lists them, and how the walk ended.
struct WalkedFan {
    enum : std::uint8_t { Closed, Open, Unrated };  // Unrated: no corner, or too many faces
    std::uint32_t vertex;
    std::uint8_t count;
    std::uint8_t end;
    std::uint32_t neighbours[kMaxWalkedNeighbours];
};
// The most faces the rated vertex and its target may have together for a
// removal to be rated (a target may count 0 while its valence is unknown).
constexpr std::uint32_t kMaxRatedFanFaces = 12;

// The collapse of one step: the popped vertex and its '#Dup' copies, each
// collapsed into its own target.
struct CollapsePlan {
    PooledArray<std::uint32_t> ringVertices;  // rings of all copies, one after the other
    PooledArray<std::uint32_t> ringFaces;     // face between an entry and the next, -1 closes an open ring
    std::uint32_t copy[kMaxCopies];
    std::uint32_t target[kMaxCopies];
    std::uint32_t ringStart[kMaxCopies];
    std::uint32_t ringEnd[kMaxCopies];
    std::uint32_t targetIndex[kMaxCopies];  // index of the target in ringVertices, -1 absent
    CornerId corner[kMaxCopies];            // corner whose half-edge joins copy and target
    std::uint8_t reversed[kMaxCopies];      // corner lies at the target (open half-edge target -> copy)
    std::uint8_t open[kMaxCopies];          // the copy's ring is open
    std::uint32_t copyCount;
};

// Geometry of one ring entry of a planned collapse, for the copy P removed
// into its target T (dT = T - P) and the ring vertex R of the entry.
struct ErrorEntry {
    double offset[3];        // d = R - P
    double oldCross[3];      // d(this) x d(next)
    double targetOffset[3];  // e = R - T
    double newCross[3];      // e(this) x e(next)
    double targetDot;        // e . dT
    double oldCrossLen;
    double newCrossLen;
    double oldAlignment;    // cosine of oldCross against the ring's summed oldCross
    double lengthSq;        // |d|^2
    double targetLengthSq;  // |e|^2
    double ringEdgeSq;      // squared distance to the next ring vertex
    double newEdgeDistSq;   // squared distance from P to the segment T-R
    double ringEdgeDistSq;  // squared distance from P to the segment R-R(next)
    float volumeError;      // '#ErV' of the entry's face
    float sweptVolume;      // |oldCross . dT|
    std::uint8_t containsProjection;
    std::uint8_t farFromTarget;
};

struct CollapseErrorScratch {
    PooledArray<ErrorEntry> entries;  // parallel to the plan's ringVertices
    PooledArray<std::uint32_t> frontArc;
    PooledArray<std::uint32_t> backArc;
    float error[kMaxCopies];
    std::uint32_t crease[kMaxCopies];
    std::uint32_t stop[kMaxCopies];
    float boundaryArea[kMaxCopies];
    float stepError;
};

// Faces in v's first fan, counted until the count passes `limit`: 0 without
// corner, limit + 1 for any larger fan (the walk stops there).
inline std::uint32_t countFanFaces(const MeshCore& m, std::uint32_t v, std::uint32_t limit)
{
    const CornerId first = m.firstCorner(v);
    if (first.isNone())
        return 0;
    std::uint32_t n = 0;
    CornerId c = first;
    do {
        if (++n > limit)
            return n;
        c = m.rotateForward(c);
    } while (c.valid() && c != first);
    return n;
}

template <typename Real>
class ReductionContext {
public:
    using Core = MeshCoreT<Real>;
    using History = MeshHistory;

    ReductionContext();
    ~ReductionContext();
    ReductionContext(const ReductionContext&) = delete;
    ReductionContext& operator=(const ReductionContext&) = delete;

    // modelSize := s (model units) and the tolerances derived from it:
    // volumeScale 1000 / s^3, areaEpsilon 1e-12 s^2, volumeEpsilon ~1e-21 s^3,
    // lengthEpsilon volumeEpsilon / s^2, gramEpsilon 5e-12 s^2. A modelSize
    // of 0 means: reduceMesh derives the size from each mesh's bounding-box
    // diagonal (1 when that is 0, all vertices coinciding) and sets modelSize
    // back to 0 afterwards, so every mesh of a run gets its own size.
    void setModelSize(double s);

    // The whole per-mesh run: rates every vertex, collapses greedily to the
    // last removable vertex, records the sequence in the mesh's '#SmH'
    // history and restores the mesh to full detail through it. Requires
    // `core`. Polls `progress` for abort; an abort leaves a shorter, valid
    // sequence and the mesh at full detail.
    void reduceMesh();
    // One step: pops the top vertex and removes it with its copies when the
    // collapse is valid. False when it was refused (the vertex stays out of
    // the heap until a neighbour's removal rates it again).
    bool reduceStep();
    // Faces in v's first fan, 0 without corner, 255 when above 255.
    std::uint8_t countValence(std::uint32_t v) const;

    // Rating (VertexPriority.cpp). False when v may not be removed now.
    bool vertexPriority(std::uint32_t v, float& priority, std::uint32_t* representative);
    bool ringPriority(std::uint32_t v, float& priority, BoundarySides* sides);

    // Planning and validity (CollapseValidity.cpp).
    bool planCollapse(std::uint32_t v);
    bool linkConditionHolds(std::uint32_t v, std::uint32_t target, CornerId corner);
    bool collapseIsValid();
    float collapseError();
    void recordErrors();

    // --- Per-run fields (set by the owner) -------------------------------
    Core* core = nullptr;
    ProgressRecord* progress = nullptr;  // may be null: no report, no abort
    // Where abort requests are polled while `progress` is null: a mesh
    // reduced beside the one that reports stops on the same request. May be
    // null.
    ProgressRecord* abortSource = nullptr;
    AttributeObjectHandle history;  // the mesh's '#SmH' record, bound by reduceMesh
    AttributeHandle lockFlags;      // '#FxV' bytes, may be unbound
    AttributeHandle weightChannel;  // '#w' floats, may be unbound; weights_ points into it
    AttributeHandle errorVolumes;   // '#ErV' face floats, only with the error bound
    AttributeHandle errorAreas;     // '#ErA' vertex floats, only with the error bound
    double modelSize = 0.0;
    double volumeScale = 0.0;
    double areaEpsilon = 0.0;
    double volumeEpsilon = 0.0;
    double lengthEpsilon = 0.0;
    double gramEpsilon = 0.0;
    std::uint8_t keepBoundaries = 0;
    std::uint8_t preventUVFoldovers = 0;
    std::uint8_t preventXYFoldovers = 0;
    std::uint8_t errorBoundEnabled = 0;
    float errorBound = 0.0f;
    PooledArray<RingEntry> ring;
    PooledArray<std::uint32_t> linkScratch;
    CollapsePlan plan;
    CollapseErrorScratch errorScratch;
    std::uint8_t checkUV = 0;
    std::uint8_t checkUV2 = 0;
    // For an owner that walks the mesh back to full detail itself (the
    // hierarchy build, which saves levels on the way): reduceMesh then leaves
    // the mesh fully reduced (currentStep = stepCount, faces compacted, face
    // sets not re-sorted) instead of restoring it.
    bool keepReduced = false;
    // When set, reduceMesh fills it with the number of faces each recorded
    // step removed, one byte per step.
    PooledArray<std::uint8_t>* stepFaces = nullptr;
    // When not kNoIndex, the reduction stops at the first step that leaves
    // the mesh with at most this many faces (a one-target build of a single
    // mesh: the steps after it would never be applied).
    std::uint32_t stopAtFaces = kNoIndex;
    // Threads for the first rating of a mesh's vertices (0: one per
    // processor, 1: only the calling thread). The result is the same for
    // every count.
    std::uint32_t threadCount = 0;

private:
    struct SeamCopy;
    struct CopyMeasure;
    bool seamPriority(std::uint32_t v, CornerId c0, float& priority, std::uint32_t* representative);
    bool collectRing(std::uint32_t v, bool& open);
    bool fillRingOffsets(std::uint32_t v);
    // Walks the first fans of vertices[0 .. count) (count <= kWalkLanes) side
    // by side, one corner of each fan per round, so that the cache misses of
    // the fans overlap instead of following one another; collectRing then
    // reads the fan of `walked_` from fans_.
    void walkFans(const std::uint32_t* vertices, std::uint32_t count);
    static constexpr std::uint32_t kWalkLanes = 16;
    WalkedFan fans_[kWalkLanes];
    const WalkedFan* walked_ = nullptr;
    // The walk ahead: while a step works on its own neighbourhood, the fans
    // the next step will most likely read (those of the heap's top after
    // the pop, of its target and of its neighbours) are walked a round at a
    // time between the step's own pieces of work, each round reading what
    // the round before asked for and asking for the corners and positions
    // it finds (a neighbour found in one round starts its own fan in the
    // next), so that the next step's cache misses overlap this step's work.
    // It only reads and prefetches: it never decides anything, and it checks
    // every index it follows, since the step edits the mesh while it walks
    // (a wrong guess or a freed face only costs a prefetch).
    struct AheadWalk {
        std::uint32_t vertex = kNoIndex;
        std::uint8_t phase = 0;  // 0 idle, 1 seeded, 2 walking
        std::uint32_t lanes = 0;
        CornerId first[kWalkLanes];
        CornerId at[kWalkLanes];
        std::uint8_t hops[kWalkLanes];
        std::uint8_t collects[kWalkLanes];
        std::uint32_t found[kWalkLanes];  // neighbours whose fans start next round
        std::uint32_t foundCount = 0;
    };
    AheadWalk ahead_;
    void aheadSeed(std::uint32_t v);
    void aheadAdvance();
    void aheadStartLane(std::uint32_t v, bool collect);
    bool boundaryFactor(std::uint32_t m, double& factor, double& angleSum);
    bool openEndsAdjacent(std::uint32_t first, std::uint32_t last) const;
    bool ringsAdjacent(const DuplicateRingIndex& rings, std::uint32_t first, std::uint32_t last) const;
    // After a collapse into target: the classes of the target's neighbours
    // may be joined to its class now.
    void noteJoinedRings(std::uint32_t target);
    // The rated vertex's ring: counts, summed face normal, old area and
    // shape, boundary factor B and angle sum S, weight term w.
    struct RingSummary {
        std::uint32_t n, m;
        bool open;
        double N[3];
        double NSq, oldArea, oldShape, B, S, w;
    };
    bool measureRing(std::uint32_t v, RingSummary& R);
    bool targetEndsCandidates(std::uint32_t target, std::uint32_t after, bool open) const;
    double rateCandidate(std::uint32_t t, const RingSummary& R);
    std::uint32_t liveValence(std::uint32_t v) const;
    bool isCopyOf(std::uint32_t x, std::uint32_t y) const;
    bool endsSeam(CornerId c0) const;
    bool hasCopies(std::uint32_t v) const { return dup_ != nullptr && dup_[v] != kNoIndex && dup_[v] != v; }
    bool foldTest(const Float2* uv) const;
    bool foldTestXY() const;
    float copyError(std::uint32_t j);
    bool measureFaces(std::uint32_t j, CopyMeasure& M);
    double measureOldFaces(CopyMeasure& M, double* N);
    double edgeDeviation(CopyMeasure& M);
    double crossingSpread(const CopyMeasure& M) const;
    double boundaryTerm(std::uint32_t j, const CopyMeasure& M);
    void buildArcs(std::uint32_t i);
    void spreadArc(std::uint32_t i, const PooledArray<std::uint32_t>& arc, bool isBack);
    History* hist() const { return history.get<History>(); }
    // Whether an abort is requested on `progress` (or, without it, on
    // abortSource); marks the record aborted when it is.
    bool abortPolled() const;
    // Steps of reduceMesh.
    bool bindMesh(std::uint32_t V);
    bool countAllValences(std::uint32_t V);
    void rateAllVertices(std::uint32_t V);
    void runCollapses(std::uint32_t V);
    void removeScratchChannels();
    void restoreFullDetail();
    void rerateRing(std::uint32_t j);
    void releaseMesh();
    // Helper contexts (workers 1 .. n-1 of the first rating) share this
    // context's mesh and options; worker 0 is this context.
    bool prepareHelpers(std::uint32_t workers);
    void shareMeshOf(const ReductionContext& owner);
    ReductionContext& worker(std::uint32_t w) { return w == 0 ? *this : *helpers_.items[w - 1]; }

    // The ring classes, made the first time a ring walk turns out long:
    // copies and ring minima are then answered without walking.
    const DuplicateRingIndex* longRings() const;
    void noteRingWalk(std::uint32_t steps) const;
    // Forgets the ring classes and what was learnt through them (the mesh
    // changes, or a helper starts on its owner's mesh).
    void forgetRingClasses();

    PooledArray<ReductionContext*> helpers_;
    const std::uint32_t* dup_ = nullptr;  // '#Dup' ring links, null when the mesh has none
    mutable DuplicateRingIndex ringClasses_;
    mutable std::uint8_t ringClassesState_ = 0;  // 0 none, 1 built, 2 cannot be built
    // What is known of a pair of ring classes (smaller class high): a face
    // found joining a copy of one to a copy of the other, only a hint that is
    // read again before it answers (a collapse may have freed or reshaped
    // it); or kRingsApart, no edge joins them, which holds until a collapse
    // gives a vertex of one an edge to a vertex of the other
    // (noteJoinedRings forgets it then).
    mutable KeyTable ringWitnesses_;
    static std::uint64_t ringPairKey(std::uint32_t a, std::uint32_t b)
    {
        return a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
    }
    static constexpr std::uint32_t kRingsApart = kNoIndex;
    static constexpr std::uint32_t kRingsUnknown = kNoIndex - 1;
    const std::uint8_t* locks_ = nullptr;
    const float* weights_ = nullptr;
    const Float2* uvs_ = nullptr;
    const Float2* uv2s_ = nullptr;
    bool sizeFromMesh_ = false;  // modelSize was 0 on entry: back to 0 after the mesh
};
