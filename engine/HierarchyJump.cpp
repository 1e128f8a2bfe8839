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
        const std::uint32_t* p =
            std::partition_point(at + appliedSteps, at + recordedSteps + 1, [&](std::uint32_t f) { return f > faces; });
        return std::uint32_t(std::min<std::ptrdiff_t>(p - at, recordedSteps));
    }
    if (faces > liveFaces) {
        // Last step before the current one whose count is at or above faces.
        const std::uint32_t* p =
            std::partition_point(at, at + appliedSteps + 1, [&](std::uint32_t f) { return f >= faces; });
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
        // The walk back prefetches the fans of the coming splits (a split
        // costs a few cache misses, and a long move replays many).
        while (h->appliedSteps > target) {
            const std::uint32_t v = h->stepVertex(h->appliedSteps);
            h->refineStepAhead();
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

// Where the levels go. A move replays the steps between its target and
// the nearest level (or the current step), and a step costs about the same
// in either direction: between two levels no target is further than half
// their spacing from one of them, but above the first level only that
// level serves a move back up towards full detail. The first level
// therefore sits half a spacing below full detail (unless full detail has
// a level of its own) and the others a whole spacing apart, which keeps the
// longest replay of a move back up as short as that of any other move.
static double firstLevelStep(double spacing, bool fullDetailSaved) { return fullDetailSaved ? spacing : 0.5 * spacing; }

template <typename Real>
void ModelHierarchy<Real>::planLevels(std::uint32_t total)
{
    // What a copy of every mesh takes at full detail, split into the part
    // that shrinks with the faces and the part that does not.
    std::size_t full = 0, fixed = 0;
    for (std::uint32_t m = 0; m < cores.count; ++m) {
        const MeshHistory* h = histories.items[m];
        if (h == nullptr || h->recordedSteps == 0)
            continue;
        full += levelBytesFor(*cores.items[m], *h, h->initialFaceCount);
        fixed += levelBytesFor(*cores.items[m], *h, 0);
    }
    levelBudget = std::min(kMaxLevelBudget, std::max(minLevelBudget, full / 100 * kLevelBudgetPercent));
    // Full detail is where the mesh is largest and a move from it replays
    // steps anyway: it gets a level only when that leaves most of the budget.
    saveFullDetail = full <= levelBudget / 4;

    // The closest spacing whose levels fit the budget, with the faces left
    // after step s taken as falling evenly to none over the steps.
    const double minSpacing = std::max(minLevelSpacing, 1u);
    const double shrinking = double(full - fixed);
    auto bytesFor = [&](double spacing) {
        double bytes = saveFullDetail ? double(full) : 0.0;
        for (double s = firstLevelStep(spacing, saveFullDetail); s < double(total); s += spacing)
            bytes += double(fixed) + shrinking * (1.0 - s / double(total));
        return bytes;
    };
    // The faces do not fall exactly evenly: planned against the whole
    // budget, the last level may come out a little larger than estimated
    // and not be saved, leaving the coarse end without one.
    const double planned = double(levelBudget - levelBudget / 20);
    double lo = std::max(minSpacing, double(total) / std::max(levelCount, 1u));
    double hi = std::max(lo, double(total) + 1.0);
    if (bytesFor(lo) > planned) {
        for (int i = 0; i < 40 && hi - lo > 1.0; ++i) {
            const double mid = 0.5 * (lo + hi);
            (bytesFor(mid) > planned ? lo : hi) = mid;
        }
        lo = hi;
    }
    levelSpacing = std::uint32_t(std::min(lo, double(0xFFFFFFFFu)));
}

template <typename Real>
void ModelHierarchy<Real>::recordBuildStep(std::uint32_t number, std::uint32_t faces)
{
    if (faceCountAtStep.count == number && !faceCountAtStep.pushBack(faces))
        faceCountAtStep.clear();  // no table: moves step one by one
    if (levelSpacing == 0 || meshLevels.count != cores.count)
        return;
    if (number == 0 && !saveFullDetail) {
        lastLevelStep = 0;
        return;
    }
    if (number != 0) {
        const double gap = lastLevelStep == 0 ? firstLevelStep(levelSpacing, saveFullDetail) : double(levelSpacing);
        if (double(number - lastLevelStep) < gap)
            return;
    }
    lastLevelStep = number;
    for (std::uint32_t m = 0; m < cores.count && m < buildRecords.count; ++m) {
        const MeshHistory* h = histories.items[m];
        if (h == nullptr || h->recordedSteps == 0)
            continue;
        BuildRecord& record = buildRecords.items[m];
        const std::uint32_t step = record.nextStep - 1;
        if (step == h->recordedSteps)
            continue;  // the fully reduced state gets no level
        PooledArray<std::uint32_t>& planned = record.levelSteps;
        if (planned.count != 0 && planned.items[planned.count - 1] == step)
            continue;  // no step of this mesh since its last level
        const std::size_t bytes = levelBytesFor(*cores.items[m], *h, record.faces);
        if (savedLevelBytes + bytes > levelBudget || !planned.pushBack(step))
            continue;
        savedLevelBytes += bytes;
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
    saveFullDetail = true;
}

#define QV_HIERARCHY_JUMP(Real)                                                                    \
    template std::uint32_t ModelHierarchy<Real>::localStepFor(std::uint32_t, std::uint32_t) const; \
    template std::uint32_t ModelHierarchy<Real>::stepForFaceCount(std::uint32_t) const;            \
    template void ModelHierarchy<Real>::jumpTo(std::uint32_t);                                     \
    template void ModelHierarchy<Real>::noteMeshStates();                                          \
    template void ModelHierarchy<Real>::planLevels(std::uint32_t);                                 \
    template void ModelHierarchy<Real>::recordBuildStep(std::uint32_t, std::uint32_t);             \
    template void ModelHierarchy<Real>::freeSavedLevels();
QV_HIERARCHY_JUMP(float)
QV_HIERARCHY_JUMP(double)
