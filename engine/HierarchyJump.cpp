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
    std::uint32_t lo = 0, hi = h->stepCount_;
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
    if (faceCountAtStep_.count != stepCount_ + 1)
        return kNoIndex;
    const std::uint32_t* at = faceCountAtStep_.items;
    // Steps only remove faces: the table never grows with the step.
    if (faces < faceCount_) {
        // First step after the current one whose count is at or below faces.
        const std::uint32_t* p = std::partition_point(at + currentStep_, at + stepCount_ + 1,
                                                      [&](std::uint32_t f) { return f > faces; });
        return std::uint32_t(std::min<std::ptrdiff_t>(p - at, stepCount_));
    }
    if (faces > faceCount_) {
        // Last step before the current one whose count is at or above faces.
        const std::uint32_t* p = std::partition_point(at, at + currentStep_ + 1,
                                                      [&](std::uint32_t f) { return f >= faces; });
        return p == at ? 0 : std::uint32_t(p - at - 1);
    }
    return currentStep_;
}

template <typename Real>
void ModelHierarchy<Real>::jumpTo(std::uint32_t step)
{
    for (std::uint32_t m = 0; m < cores.count; ++m) {
        MeshHistory* h = histories.items[m];
        if (h == nullptr || h->stepCount_ == 0)
            continue;
        const std::uint32_t target = localStepFor(m, step);
        if (target == h->currentStep_)
            continue;
        Core& core = *cores.items[m];
        upToDate.items[m] = 0;

        // The saved level nearest to the target, when starting there is
        // cheaper than stepping from the current step.
        if (m < meshLevels_.count) {
            MeshLevels& ml = meshLevels_.items[m];
            if (ml.usable && ml.slotCounter != core.faceSlotCounter)
                ml.usable = 0;  // edited outside the hierarchy since our last move
            const SavedMeshLevel* best = nullptr;
            std::uint64_t bestCost = distance(target, h->currentStep_);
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

        while (h->currentStep_ < target) {
            recordSeeds(m, h->stepVertex(h->currentStep_ + 1));  // rings before the collapses
            h->simplifyStep();
        }
        while (h->currentStep_ > target) {
            const std::uint32_t v = h->stepVertex(h->currentStep_);
            h->refineStep();
            recordSeeds(m, v);  // the restored vertices' rings as they are now
        }
    }

    faceCount_ = 0;
    for (std::uint32_t m = 0; m < cores.count; ++m) {
        if (histories.items[m] != nullptr)
            faceCount_ += cores.items[m]->faceCount;
    }
    currentStep_ = step;
    vertexCount_ = fullVertexCount_ - step;
    seedTraversal();
}

template <typename Real>
void ModelHierarchy<Real>::noteMeshStates()
{
    for (std::uint32_t m = 0; m < meshLevels_.count && m < cores.count; ++m)
        meshLevels_.items[m].slotCounter = cores.items[m]->faceSlotCounter;
}

template <typename Real>
void ModelHierarchy<Real>::recordBuildStep(std::uint32_t number, std::uint32_t faces)
{
    if (faceCountAtStep_.count == number && !faceCountAtStep_.pushBack(faces))
        faceCountAtStep_.clear();  // no table: moves step one by one
    if (levelSpacing_ == 0 || meshLevels_.count != cores.count)
        return;
    // The spacing shrinks with the square root of the faces left: a level
    // further down costs less to keep and to restore, and the moves into
    // the last few percent (where the meshes look coarse and users look
    // closely) replay few steps.
    if (number != 0) {
        const double left = faceCountAtStep_.count != 0 && faceCountAtStep_.items[0] != 0
                                ? double(faces) / double(faceCountAtStep_.items[0])
                                : 1.0;
        const double spacing = std::max(double(minLevelSpacing), double(levelSpacing_) * std::sqrt(left));
        if (double(number - lastLevelStep_) < spacing)
            return;
    }
    lastLevelStep_ = number;
    for (std::uint32_t m = 0; m < cores.count; ++m) {
        MeshHistory* h = histories.items[m];
        if (h == nullptr || h->stepCount_ == 0 || h->currentStep_ == h->stepCount_)
            continue;
        MeshLevels& ml = meshLevels_.items[m];
        if (ml.levels.count != 0 && ml.levels.items[ml.levels.count - 1]->step == h->currentStep_)
            continue;  // no step of this mesh since its last saved level
        const Core& core = *cores.items[m];
        const std::size_t least = std::size_t(core.faceCount) * 24u + std::size_t(core.vertexCount) * 4u;
        if (savedLevelBytes_ + least > levelBudget_)
            continue;
        SavedMeshLevel* level = saveMeshLevel(core, *h);
        if (level == nullptr)
            continue;
        if (savedLevelBytes_ + level->bytes() > levelBudget_ || !ml.levels.pushBack(level)) {
            delete level;
            continue;
        }
        savedLevelBytes_ += level->bytes();
        ml.usable = 1;
    }
    if (number == 0) {
        levelBudget_ = std::max(kMinLevelBudget, std::min(kMaxLevelBudget, kLevelBudgetFactor * savedLevelBytes_));
    }
}

template <typename Real>
void ModelHierarchy<Real>::freeSavedLevels()
{
    for (std::uint32_t m = 0; m < meshLevels_.count; ++m) {
        MeshLevels& ml = meshLevels_.items[m];
        for (std::uint32_t k = 0; k < ml.levels.count; ++k)
            delete ml.levels.items[k];
        ml.levels.clear();
    }
    meshLevels_.clear();
    faceCountAtStep_.clear();
    savedLevelBytes_ = 0;
    levelSpacing_ = 0;
    lastLevelStep_ = 0;
    levelBudget_ = kMaxLevelBudget;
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
