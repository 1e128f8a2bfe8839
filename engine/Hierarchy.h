// The engine's simplification hierarchy over the whole model.
//
// Every unlocked mesh is reduced on its own into a MeshHistory; the per-mesh
// step sequences are then merged into one global order by the key of each
// mesh's next step, highest first, weighted by the mesh's density. Step g of
// the model is the step whose global order number is g (0 .. stepCount - 1);
// each history stores the numbers of its steps (MeshHistory::stepNumber).
//
// The traversal replays the histories in that order: simplifyQueue holds
// the meshes that have a step left, keyed by the global number of their next
// step (min-queue); refineQueue the meshes with an applied step, keyed by
// the number of their last applied step (max-queue). Invariants between
// public operations:
//   - the top of simplifyQueue has next step number currentStep, the top of
//     refineQueue last step number currentStep - 1;
//   - faceCount is the sum of the live faces of the meshes with a history;
//     vertexCount = fullVertexCount - currentStep;
//   - every mesh touched by a move has had its face sets re-sorted and its
//     face normals (and, with autoUpdateNormals, vertex normals) refreshed.
//
// Normal refresh after a move: a step changes the faces around the vertices
// it removes or restores and their targets (its "seeds"); the normals of
// every face at a seed and of every vertex whose fan a step changed (the
// seeds and the removed vertices' neighbours) are recomputed, with results
// identical to a full pass, as long as the stored normals were current
// before the move. Whenever that is not known (first move after a
// build, normals recomputed by someone else, face normals added, too many
// seeds) the full passes run instead.
//
// One instantiation per engine precision. The engine owns the object
// (engine.hierarchyPart); the histories belong to the meshes' registries.
// Called with the engine lock held; nothing here throws or reports errors.
#pragma once

#include <cstdint>

#include "engine/HierarchyLevels.h"
#include "engine/MeshEngineImpl.h"
#include "engine/MeshHistory.h"
#include "engine/SimplificationHierarchy.h"
#include "runtime/IndexedHeap.h"
#include "runtime/PooledArray.h"

template <typename Real>
class ModelHierarchy final : public SimplificationHierarchy {
public:
    using Core = MeshCoreT<Real>;

    // Options (keep boundaries, fold-over tests, error bound, automatic
    // normal update), the progress record, the model radius and the per-mesh
    // settings are read from the engine.
    explicit ModelHierarchy(MeshEngineImpl<Real>& engine);
    ~ModelHierarchy() override;
    ModelHierarchy(const ModelHierarchy&) = delete;
    ModelHierarchy& operator=(const ModelHierarchy&) = delete;

    // ---- SimplificationHierarchy --------------------------------------------
    void simplifyStep() override;
    void refineStep() override;
    void goToStep(std::uint32_t step) override;
    // Simplifying stops at the first step that reaches or goes below the
    // target; refining at the first that reaches or passes it (one or two
    // faces above). A target above fullFaceCount is ignored.
    void goToFaceCount(std::uint32_t faces) override;
    std::uint32_t vertexCount() const override { return liveVertices; }
    std::uint32_t faceCount() const override { return liveFaces; }
    std::uint32_t fullVertexCount() const override { return fullVertices; }
    std::uint32_t fullFaceCount() const override { return fullFaces; }
    std::uint32_t stepCount() const override { return recordedSteps; }
    std::uint32_t currentStep() const override { return appliedSteps; }
    bool canSimplify() const override { return !simplifyQueue.empty(); }
    bool canRefine() const override { return !refineQueue.empty(); }
    float nextStepKey() const override;
    float lastStepKey() const override;
    void updateNormals() override;
    bool autoUpdateNormals() const override;
    void setAutoUpdateNormals(bool on) override;
    float currentError() const override;

    // ---- build (HierarchyBuild.cpp) ------------------------------------------
    // Appends a mesh to the build (cores, a null history, upToDate 1).
    bool addCore(Core* core);
    // Reduces every mesh of cores and builds the global order; an aborted
    // run leaves the hierarchy empty and the meshes at full detail. With a
    // target (MeshEngine::simplifyTo) the model is left at the first global
    // step at or below it instead, without saved levels; finishMove is then
    // the caller's.
    void runReductions(const MeshEngine::FaceTarget* target = nullptr);
    void seedTraversal();
    void reset();

    // ---- traversal (HierarchyTraversal.cpp) ------------------------------------
    void applyNextStep();
    void undoLastStep();
    void finishMove();

    // ---- long moves (HierarchyJump.cpp) --------------------------------------------
    // Moves every mesh to its own step for global step `step` (each mesh
    // from the saved level nearest to its target when that is cheaper than
    // stepping from where it is), recording the normal seeds of the steps it
    // replays, then re-seeds both queues. Leaves finishMove to the caller.
    void jumpTo(std::uint32_t step);
    // The global step a move towards `faces` stops at, from faceCountAtStep:
    // simplifying, the first step at or below the target; refining, the
    // first at or above it. kNoIndex when the table is not there.
    std::uint32_t stepForFaceCount(std::uint32_t faces) const;
    // Number of mesh m's steps whose global number is below `step`.
    std::uint32_t localStepFor(std::uint32_t m, std::uint32_t step) const;
    // Before the forward pass of buildOrder over `total` steps: the byte budget of the saved levels (a share of what a
    // full-detail copy of the meshes takes), the spacing that spends it, and
    // whether full detail itself is worth a level.
    void planLevels(std::uint32_t total);
    // Called by buildOrder before global step `number` (and once after the
    // last): records the face count and, at the level spacing, plans a
    // saved level of every mesh at its own step (within the budget).
    void recordBuildStep(std::uint32_t number, std::uint32_t faces);
    void freeSavedLevels();
    // Remembers each mesh's face-slot counter after a move: a mesh whose
    // counter changed since was edited by someone else, and its saved levels
    // are not used any more.
    void noteMeshStates();

    // Whether the hierarchy's meshes are still exactly the engine's meshes,
    // in engine order, each holding its history. A mesh that left the engine
    // (setScene, removeLastMesh) may be destroyed with its history: a
    // hierarchy that is not intact touches none of those meshes and is
    // forgotten at the next move.
    bool intact() const;
    // Forgets a hierarchy that is no longer intact: the meshes still in the
    // engine go back to full detail and lose their records; the others are
    // not touched.
    void forgetStale();

    // Global order number of mesh m's next / last applied step.
    std::uint32_t nextStepNumber(std::uint32_t m) const;
    std::uint32_t lastStepNumber(std::uint32_t m) const;

    MeshEngineImpl<Real>& engine;
    std::uint32_t liveVertices = 0;
    std::uint32_t fullVertices = 0;
    std::uint32_t liveFaces = 0;
    std::uint32_t fullFaces = 0;
    std::uint32_t recordedSteps = 0;
    std::uint32_t appliedSteps = 0;
    float modelRadius = 0.0f;
    IndexedHeap<std::uint32_t, false> simplifyQueue;  // meshes by next step number
    IndexedHeap<std::uint32_t, true> refineQueue;     // meshes by last applied step number
    PooledArray<Core*> cores;                         // engine order
    PooledArray<MeshHistory*> histories;              // null: the mesh has none (locked)
    PooledArray<std::uint8_t> upToDate;               // 0: a step changed the mesh since finishMove
    // Refreshes done in the partial form (face and vertex normals counted
    // apart): lets tests and benchmarks see which form ran.
    std::uint32_t partialFaceRefreshes = 0;
    std::uint32_t partialVertexRefreshes = 0;
    // Meshes put back from a saved level (for tests and benchmarks).
    std::uint32_t levelRestores = 0;
    // Wall time of the last build's phases, in seconds (for benchmarks):
    // the per-mesh reductions, the merge of their orders, and the walk back
    // to full detail that saves the levels.
    struct BuildTimes {
        double reduce = 0.0;
        double order = 0.0;
        double restore = 0.0;
    };
    BuildTimes buildTimes;
    // Set before the build: whether levels are saved, and the fewest global
    // steps between two of them (tests take small models through many).
    bool saveLevels = true;
    std::uint32_t minLevelSpacing = kMinLevelSpacing;
    // The fewest bytes the saved levels may take, whatever the model's size
    // (tests take small models through a tight budget with 0).
    std::size_t minLevelBudget = kMinLevelBudget;
    std::uint32_t levelCount = kLevelCount;
    // Threads of the reduction (0: one per processor). The hierarchy is the
    // same for every count.
    std::uint32_t threadCount = 0;

    // Saved levels of each mesh (parallel to cores), in increasing step.
    struct MeshLevels {
        PooledArray<SavedMeshLevel*> levels;
        std::uint32_t slotCounter = 0;  // faceSlotCounter after our last move
        std::uint8_t usable = 0;        // 0 after a foreign edit
    };
    PooledArray<MeshLevels> meshLevels;
    // Per mesh, while the hierarchy is built: the faces each step removes,
    // the merge's position in the mesh's steps and its faces there, and the
    // steps at which the mesh gets a saved level (increasing).
    struct BuildRecord {
        PooledArray<std::uint8_t> stepFaces;
        PooledArray<std::uint32_t> levelSteps;
        std::uint32_t nextStep = 1;
        std::uint32_t faces = 0;
    };
    PooledArray<BuildRecord> buildRecords;
    // liveFaces before each global step (recordedSteps + 1 entries when built).
    PooledArray<std::uint32_t> faceCountAtStep;
    std::uint32_t levelSpacing = 0;  // between two levels; the first is half of it below full detail
    std::uint32_t lastLevelStep = 0;
    std::size_t savedLevelBytes = 0;
    // Saved levels over the whole hierarchy (at most, the budget allowing)
    // and the fewest global steps between two. All levels together take at
    // most a share (in percent) of the bytes of a full-detail copy of the
    // meshes, so that the whole build stays within the memory a one-shot
    // simplification of the model needs; small models (below the floor)
    // keep every level.
    static constexpr std::uint32_t kLevelCount = 64;
    static constexpr std::uint32_t kMinLevelSpacing = 4096;
    static constexpr std::size_t kLevelBudgetPercent = 150;
    static constexpr std::size_t kMinLevelBudget = std::size_t(8) << 20;
    static constexpr std::size_t kMaxLevelBudget = std::size_t(1) << 30;
    std::size_t levelBudget = kMaxLevelBudget;
    bool saveFullDetail = true;  // full detail gets a level (it is cheap next to the budget)

private:
    // Merges the per-mesh orders into the global one from the records the
    // reductions left (buildRecords), then walks every mesh back to full
    // detail, or, with a target face count (not kNoIndex), to the first
    // global step at or below it. Runs once per build, from runReductions:
    // the records are gone afterwards, and without them it does nothing.
    void buildOrder(std::uint32_t targetFaces);

    // Per-mesh bookkeeping of the partial normal refresh.
    struct NormalState {
        PooledArray<std::uint32_t> seeds;    // removed / restored vertices and their targets
        PooledArray<std::uint32_t> touched;  // the seeds and the rings of the removed vertices
        std::uint32_t stamp = 0;             // normalsCounter after the last refresh
        std::uint8_t faceNormalsCurrent = 0;
        std::uint8_t vertexNormalsCurrent = 0;
        std::uint8_t vertexNormalsFromFaces = 0;  // source of the last refresh
        std::uint8_t overflow = 0;                // too many seeds: refresh everything
    };

    void recordSeeds(std::uint32_t m, std::uint32_t stepVertex);
    void refreshMesh(std::uint32_t m);
    bool refreshFaceNormals(std::uint32_t m);
    void refreshVertexNormals(std::uint32_t m, bool faceNormalsKept);
    bool dedupeSeeds(std::uint32_t m);
    bool collectNeighbourhood(std::uint32_t m);
    void clearNormalStates();
    bool inEngine(std::uint32_t i) const;
    bool holdsHistory(std::uint32_t i) const;

    PooledArray<NormalState> normalStates_;  // parallel to cores
    PooledArray<std::uint32_t> scratch_;     // the vertices to refresh
    // One byte per vertex of the largest mesh, all 0 between uses: marks
    // vertices already listed, so lists are built without sorting.
    PooledArray<std::uint8_t> marks_;
};

extern template class ModelHierarchy<float>;
extern template class ModelHierarchy<double>;
