// Long moves along the model-wide hierarchy: each mesh goes straight to its
// own step for the target, from a saved level when that is cheaper than
// stepping from where it is.
#include <algorithm>
#include <cmath>

#include "engine/Hierarchy.h"

namespace {

// Restoring a saved level copies about 30 bytes per face (2-3 ns); one
// replayed step, a walk around a vertex somewhere in memory, costs as much
// as copying a few hundred faces. The estimate leans towards stepping.
constexpr std::uint32_t kFacesPerStep = 128;

std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

template <typename Real>
std::uint32_t ModelHierarchy<Real>::localStepFor(std::uint32_t m, std::uint32_t step) const
{
    const MeshHistory* h = histories.items[m];
    // The global numbers of the mesh's steps 1 .. stepCount grow with the
    // step.
    std::uint32_t lo = 0, hi = h->recordedSteps;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo + 1) / 2;
        if (h->stepNumber(mid) < step)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

template <typename Real>
std::uint32_t ModelHierarchy<Real>::stepForFaceCount(std::uint32_t faces) const
{
    if (faceCountAtStep.count != recordedSteps + 1)
        return kNoIndex;
    const std::uint32_t* at = faceCountAtStep.items;
    // Steps only remove faces: the table never grows with the step.
    if (faces < liveFaces) {
        // First step after the current one whose count is at or below faces.
        const std::uint32_t* p = std::partition_point(at + appliedSteps, at + recordedSteps + 1,
                                                      [&](std::uint32_t f) { return f > faces; });
        return std::uint32_t(std::min<std::ptrdiff_t>(p - at, recordedSteps));
    }
    if (faces > liveFaces) {
        // Last step before the current one whose count is at or above faces.
        const std::uint32_t* p = std::partition_point(at, at + appliedSteps + 1,
                                                      [&](std::uint32_t f) { return f >= faces; });
        return p == at ? 0 : std::uint32_t(p - at - 1);
    }
    return appliedSteps;
}

template <typename Real>
void ModelHierarchy<Real>::jumpTo(std::uint32_t step)
{
    for (std::uint32_t m = 0; m < cores.count; ++m) {
        MeshHistory* h = histories.items[m];
        if (h == nullptr || h->recordedSteps == 0)
            continue;
        const std::uint32_t target = localStepFor(m, step);
        if (target == h->appliedSteps)
            continue;
        Core& core = *cores.items[m];
        upToDate.items[m] = 0;

        // The saved level nearest to the target, when starting there is
        // cheaper than stepping from the current step.
        if (m < meshLevels.count) {
            MeshLevels& ml = meshLevels.items[m];
            if (ml.usable && ml.slotCounter != core.faceSlotCounter)
                ml.usable = 0;  // edited outside the hierarchy since our last move
            const SavedMeshLevel* best = nullptr;
            std::uint64_t bestCost = distance(target, h->appliedSteps);
            for (std::uint32_t k = 0; ml.usable && k < ml.levels.count; ++k) {
                const SavedMeshLevel* level = ml.levels.items[k];
                const std::uint64_t cost =
                    std::uint64_t(distance(target, level->step)) + level->faceCount / kFacesPerStep;
                if (cost < bestCost) {
                    bestCost = cost;
                    best = level;
                }
            }
            if (best != nullptr && restoreMeshLevel(core, *h, *best)) {
                ++levelRestores;
                NormalState& state = normalStates_.items[m];
                state.overflow = 1;  // every face changed: full normal passes
                state.seeds.clear();
                state.touched.clear();
            }
        }

        while (h->appliedSteps < target) {
            recordSeeds(m, h->stepVertex(h->appliedSteps + 1));  // rings before the collapses
            h->simplifyStep();
        }
        while (h->appliedSteps > target) {
            const std::uint32_t v = h->stepVertex(h->appliedSteps);
            h->refineStep();
            recordSeeds(m, v);  // the restored vertices' rings as they are now
        }
    }

    liveFaces = 0;
    for (std::uint32_t m = 0; m < cores.count; ++m) {
        if (histories.items[m] != nullptr)
            liveFaces += cores.items[m]->faceCount;
    }
    appliedSteps = step;
    liveVertices = fullVertices - step;
    seedTraversal();
}

template <typename Real>
void ModelHierarchy<Real>::noteMeshStates()
{
    for (std::uint32_t m = 0; m < meshLevels.count && m < cores.count; ++m)
        meshLevels.items[m].slotCounter = cores.items[m]->faceSlotCounter;
}

template <typename Real>
void ModelHierarchy<Real>::recordBuildStep(std::uint32_t number, std::uint32_t faces)
{
    if (faceCountAtStep.count == number && !faceCountAtStep.pushBack(faces))
        faceCountAtStep.clear();  // no table: moves step one by one
    if (levelSpacing == 0 || meshLevels.count != cores.count)
        return;
    // The spacing shrinks with the square root of the faces left: a level
    // further down costs less to keep and to restore, and the moves into
    // the last few percent (where the meshes look coarse and users look
    // closely) replay few steps.
    if (number != 0) {
        const double left = faceCountAtStep.count != 0 && faceCountAtStep.items[0] != 0
                                ? double(faces) / double(faceCountAtStep.items[0])
                                : 1.0;
        const double spacing = std::max(double(minLevelSpacing), double(levelSpacing) * std::sqrt(left));
        if (double(number - lastLevelStep) < spacing)
            return;
    }
    lastLevelStep = number;
    for (std::uint32_t m = 0; m < cores.count; ++m) {
        MeshHistory* h = histories.items[m];
        if (h == nullptr || h->recordedSteps == 0 || h->appliedSteps == h->recordedSteps)
            continue;
        MeshLevels& ml = meshLevels.items[m];
        if (ml.levels.count != 0 && ml.levels.items[ml.levels.count - 1]->step == h->appliedSteps)
            continue;  // no step of this mesh since its last saved level
        const Core& core = *cores.items[m];
        const std::size_t least = std::size_t(core.faceCount) * 24u + std::size_t(core.vertexCount) * 4u;
        if (savedLevelBytes + least > levelBudget)
            continue;
        SavedMeshLevel* level = saveMeshLevel(core, *h);
        if (level == nullptr)
            continue;
        if (savedLevelBytes + level->bytes() > levelBudget || !ml.levels.pushBack(level)) {
            delete level;
            continue;
        }
        savedLevelBytes += level->bytes();
        ml.usable = 1;
    }
    if (number == 0) {
        levelBudget = std::max(kMinLevelBudget, std::min(kMaxLevelBudget, kLevelBudgetFactor * savedLevelBytes));
    }
}

template <typename Real>
void ModelHierarchy<Real>::freeSavedLevels()
{
    for (std::uint32_t m = 0; m < meshLevels.count; ++m) {
        MeshLevels& ml = meshLevels.items[m];
        for (std::uint32_t k = 0; k < ml.levels.count; ++k)
            delete ml.levels.items[k];
        ml.levels.clear();
    }
    meshLevels.clear();
    faceCountAtStep.clear();
    savedLevelBytes = 0;
    levelSpacing = 0;
    lastLevelStep = 0;
    levelBudget = kMaxLevelBudget;
}

#define QV_HIERARCHY_JUMP(Real)                                                              \
    template std::uint32_t ModelHierarchy<Real>::localStepFor(std::uint32_t, std::uint32_t) const; \
    template std::uint32_t ModelHierarchy<Real>::stepForFaceCount(std::uint32_t) const;      \
    template void ModelHierarchy<Real>::jumpTo(std::uint32_t);                               \
    template void ModelHierarchy<Real>::noteMeshStates();                                    \
    template void ModelHierarchy<Real>::recordBuildStep(std::uint32_t, std::uint32_t);      \
    template void ModelHierarchy<Real>::freeSavedLevels();
QV_HIERARCHY_JUMP(float)
QV_HIERARCHY_JUMP(double)
