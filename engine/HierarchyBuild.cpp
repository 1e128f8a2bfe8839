// Building the model-wide hierarchy: per-mesh reductions, then the merge of
// their step sequences into one global order.
#include "engine/Hierarchy.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/EngineSettingsImpl.h"
#include "engine/ReductionContext.h"
#include "model/FaceSet.h"
#include "platform/Platform.h"
#include "runtime/FourCharTag.h"
#include "runtime/ParallelFor.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kProgressInterval = 16384;

// The mesh's '#SmA' record when it has one (never made here: a mesh without
// a record is simplified with the defaults).
const MeshSimplifyRecord* findSimplifyRecord(MeshCore& core)
{
    AttributeObjectHandle h;
    return core.attributes.find(h, tags::SimplifySettings) ? h.get<MeshSimplifyRecord>() : nullptr;
}

// Merge key of a step: its priority key scaled by the mesh's weight
// w = 1 / density^2. A denser mesh (w < 1) must have every step move later
// in the merged order, so that it keeps its detail longer. The keys are
// logarithms of either sign: multiplying a negative key by w < 1 would bring
// it closer to 0, i.e. *earlier*, so negative keys are divided by w instead.
// The mapping stays strictly increasing in the key for any w > 0, so the
// mesh's own steps keep their relative order.
float weightedKey(float key, float weight) { return key >= 0.0f ? key * weight : key / weight; }

}  // namespace

template <typename Real>
ModelHierarchy<Real>::ModelHierarchy(MeshEngineImpl<Real>& e) : engine(e)
{}

template <typename Real>
ModelHierarchy<Real>::~ModelHierarchy()
{
    reset();
}

template <typename Real>
bool ModelHierarchy<Real>::addCore(Core* core)
{
    if (!cores.pushBack(core))
        return false;
    if (!histories.pushBack(nullptr) || !upToDate.pushBack(1) || normalStates_.emplaceBack() == nullptr) {
        cores.popBack();
        histories.truncate(cores.count);
        upToDate.truncate(cores.count);
        normalStates_.truncate(cores.count < normalStates_.count ? cores.count : normalStates_.count);
        return false;
    }
    return true;
}

// Reduces one mesh (unless it is locked for simplification), leaving it
// fully reduced (or at the first step at or below `stopAtFaces`) with the
// faces of each step in `stepFaces`.
template <typename Real>
static void reduceOneMesh(ModelHierarchy<Real>& hierarchy, ReductionContext<Real>& context, std::uint32_t i,
                          PooledArray<std::uint8_t>& stepFaces, std::uint32_t stopAtFaces)
{
    MeshCoreT<Real>& core = *hierarchy.cores.items[i];
    const MeshSimplifyRecord* record = findSimplifyRecord(core);
    if (record != nullptr && record->locked)
        return;
    const EngineOptions& options = hierarchy.engine.options();
    float bound = 0.0f;
    if (options.errorBoundEnabled) {
        bound = options.errorBound;
        if (record != nullptr)
            bound /= record->density;
    }
    context.errorBoundEnabled = bound > 0.0f ? 1 : 0;
    if (bound > 0.0f)
        context.errorBound = bound;

    context.history.release();
    context.lockFlags.release();
    context.weightChannel.release();
    context.checkUV = 0;
    context.checkUV2 = 0;
    context.core = &core;
    context.keepReduced = true;
    context.stepFaces = &stepFaces;
    context.stopAtFaces = stopAtFaces;
    context.reduceMesh();
    context.core = nullptr;
    context.stepFaces = nullptr;

    AttributeObjectHandle h;
    if (core.attributes.find(h, tags::History))
        hierarchy.histories.items[i] = h.get<MeshHistory>();
}

// Whether the user asked to stop the build; marks the record aborted.
template <typename Real>
static bool abortRequested(const ModelHierarchy<Real>& hierarchy)
{
    ProgressRecord* record = hierarchy.engine.progress;
    return record != nullptr && record->stopOnAbortRequest();
}

// The run-wide options of a reduction context.
template <typename Real>
static void setUpContext(ModelHierarchy<Real>& hierarchy, ReductionContext<Real>& context, ProgressRecord* progress,
                         std::uint32_t threads)
{
    const EngineOptions& options = hierarchy.engine.options();
    context.keepBoundaries = options.keepBoundaries;
    context.preventUVFoldovers = options.preventUVFoldovers;
    context.preventXYFoldovers = options.preventXYFoldovers;
    context.progress = progress;
    context.abortSource = hierarchy.engine.progress;
    context.threadCount = threads;
    // A radius of 0 lets each mesh take its own size.
    if (hierarchy.modelRadius > 0.0f)
        context.setModelSize(double(hierarchy.modelRadius));
    else
        context.modelSize = 0.0;
}

// Walks one fully reduced mesh back to its step `stopAt` (0: full detail),
// saving its planned levels on the way (the mesh passes every step once).
// With `abortable`, an abort request (polled every 4096 steps) drops the
// levels and takes the mesh on to full detail, the record marked aborted.
template <typename Real>
static void restoreOneMesh(ModelHierarchy<Real>& hierarchy, std::uint32_t i, ProgressReporter* report,
                           std::atomic<std::uint32_t>& refined, std::uint32_t stopAt = 0, bool abortable = false)
{
    MeshHistory* h = hierarchy.histories.items[i];
    if (h == nullptr)
        return;
    MeshCoreT<Real>& core = *hierarchy.cores.items[i];
    if (stopAt == 0)
        h->reserveFullDetail();
    const PooledArray<std::uint32_t>* planned =
        i < hierarchy.buildRecords.count ? &hierarchy.buildRecords.items[i].levelSteps : nullptr;
    std::uint32_t next = planned != nullptr ? planned->count : 0;  // planned levels, in increasing step
    PooledArray<SavedMeshLevel*> saved;                            // in decreasing step
    std::uint32_t done = 0;
    for (;;) {
        if (next != 0 && planned->items[next - 1] == h->appliedSteps) {
            --next;
            SavedMeshLevel* level = saveMeshLevel(core, *h);
            if (level != nullptr && !saved.pushBack(level))
                delete level;
        }
        if (h->appliedSteps <= stopAt)
            break;
        h->refineStepAhead();
        if (++done % 4096 == 0) {
            const std::uint32_t total = refined.fetch_add(4096) + 4096;
            if (report != nullptr && total % kProgressInterval < 4096)
                report->setValue(total);
            if (abortable && abortRequested(hierarchy)) {
                // The rest of the walk is the way back to full detail.
                abortable = false;
                stopAt = 0;
                next = 0;
                for (std::uint32_t k = 0; k < saved.count; ++k)
                    delete saved.items[k];
                saved.count = 0;
            }
        }
    }
    if (core.faceSets != nullptr && stopAt == 0)
        core.sortFacesByFaceSet();
    if (i < hierarchy.meshLevels.count) {
        auto& ml = hierarchy.meshLevels.items[i];
        for (std::uint32_t k = saved.count; k-- > 0;) {
            if (!ml.levels.pushBack(saved.items[k]))
                delete saved.items[k];
        }
        ml.usable = ml.levels.count != 0 ? 1 : 0;
    } else {
        for (std::uint32_t k = 0; k < saved.count; ++k)
            delete saved.items[k];
    }
}

// Takes every mesh back to full detail after an abort and forgets the
// partial hierarchy.
template <typename Real>
static void discardAbortedBuild(ModelHierarchy<Real>& hierarchy)
{
    std::atomic<std::uint32_t> refined{0};
    hierarchy.freeSavedLevels();
    for (std::uint32_t i = 0; i < hierarchy.buildRecords.count; ++i)
        hierarchy.buildRecords.items[i].levelSteps.clear();
    parallelBlocks(hierarchy.cores.count, 1, hierarchy.threadCount, [&](std::uint32_t, std::uint32_t i, std::uint32_t) {
        restoreOneMesh(hierarchy, i, nullptr, refined);
        return true;
    });
    hierarchy.buildRecords.clear();
    hierarchy.reset();
}

template <typename Real>
void ModelHierarchy<Real>::runReductions(const MeshEngine::FaceTarget* target)
{
    if (cores.count == 0)
        return;
    // An abort asked for while the meshes were prepared: nothing is built.
    if (abortRequested(*this)) {
        reset();
        return;
    }
    const std::uint32_t n = cores.count;
    // One target: its face count among the meshes simplified; when only one
    // mesh is, the global order is its own and its reduction stops there.
    std::uint32_t targetFaces = kNoIndex;
    std::uint32_t stopMesh = kNoIndex;
    if (target != nullptr) {
        std::uint64_t faces = 0;
        std::uint32_t reduced = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const MeshSimplifyRecord* record = findSimplifyRecord(*cores.items[i]);
            if (record != nullptr && record->locked)
                continue;
            faces += cores.items[i]->faceCount;
            ++reduced;
            stopMesh = i;
        }
        const double wanted =
            target->percent >= 0.0 ? std::round(double(faces) * target->percent / 100.0) : double(target->faces);
        targetFaces = wanted < double(kNoIndex) ? std::uint32_t(wanted) : kNoIndex - 1;
        if (reduced != 1)
            stopMesh = kNoIndex;
    }
    buildRecords.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (buildRecords.emplaceBack() == nullptr) {
            buildRecords.clear();
            return;
        }
    }

    ProgressReporter progress(engine.progress);
    progress.setGroupFormat("Simplifying mesh %u of %u");
    progress.setGroupCount(n);
    progress.setGroupIndex(0);
    // Meshes are reduced side by side, each on one thread (its rating on
    // several when it is the only mesh); the calling thread reports
    // progress and polls for abort for the meshes it takes.
    const std::uint32_t workers = parallelWorkerCount(threadCount, n);
    buildTimes = BuildTimes{};
    const std::int64_t reduceStart = plat::ticks();
    parallelBlocks(n, 1, workers, [&](std::uint32_t w, std::uint32_t i, std::uint32_t) {
        ReductionContext<Real> context;
        setUpContext(*this, context, w == 0 ? engine.progress : nullptr, workers > 1 ? 1 : threadCount);
        if (w == 0)
            progress.setGroupIndex(i + 1);
        reduceOneMesh(*this, context, i, buildRecords.items[i].stepFaces, i == stopMesh ? targetFaces : kNoIndex);
        return !progress.aborted();
    });
    buildTimes.reduce = plat::secondsBetween(reduceStart, plat::ticks());
    for (std::uint32_t i = 0; i < n; ++i) {
        MeshHistory* h = histories.items[i];
        if (h == nullptr)
            continue;
        fullVertices += cores.items[i]->vertexCount;
        fullFaces += h->initialFaceCount;
        recordedSteps += h->recordedSteps;
    }
    if (progress.aborted()) {
        discardAbortedBuild(*this);
        return;
    }
    liveVertices = fullVertices;
    liveFaces = fullFaces;
    appliedSteps = 0;
    simplifyQueue.clear();
    refineQueue.clear();
    if (!simplifyQueue.reset(cores.count) || !refineQueue.reset(cores.count)) {
        std::atomic<std::uint32_t> refined{0};
        for (std::uint32_t i = 0; i < n; ++i)
            restoreOneMesh(*this, i, nullptr, refined);
        buildRecords.clear();
        reset();
        return;
    }
    buildOrder(targetFaces);
    seedTraversal();
}

// The merge needs no replay: each mesh's steps carry their keys and the
// faces they remove, so the global order, the face count before every
// global step and the steps at which levels are saved are computed from
// the records; then every mesh walks back from its reduced state to full
// detail once, saving its levels as it passes them.
template <typename Real>
void ModelHierarchy<Real>::buildOrder(std::uint32_t targetFaces)
{
    const std::uint32_t n = cores.count;
    // The records are made by runReductions for this one merge and cleared
    // by it: a second call on a built hierarchy finds none.
    if (n == 0 || buildRecords.count != n)
        return;
    const std::int64_t orderStart = plat::ticks();
    IndexedHeap<float, true> heap;
    PooledArray<float> weights;
    if (!heap.reset(n) || !weights.resizeFill(n, 1.0f))
        return;
    std::uint32_t total = 0;
    std::uint32_t faces = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        MeshHistory* h = histories.items[i];
        if (h == nullptr)
            continue;
        faces += h->initialFaceCount;
        BuildRecord& record = buildRecords.items[i];
        record.nextStep = 1;
        record.faces = h->initialFaceCount;
        if (h->recordedSteps == 0)
            continue;
        if (const MeshSimplifyRecord* simplify = findSimplifyRecord(*cores.items[i]))
            weights.items[i] = 1.0f / (simplify->density * simplify->density);
        heap.insert(i, weightedKey(h->keys.items[h->stepVertex(1)], weights.items[i]));
        total += h->recordedSteps;
    }

    ProgressReporter progress(engine.progress);
    progress.setGroupText("Building hierarchy...");
    progress.beginTask(fourCharTag("SmHB"), "Ordering vertices");
    progress.setTaskFormat("%s: %u of %u done");
    progress.setMaximum(total);
    progress.setAbortable(true);

    // Saved levels: the state of the meshes at a few global steps, so that
    // a long move replays few steps.
    freeSavedLevels();
    const bool oneTarget = targetFaces != kNoIndex;
    if (faceCountAtStep.reserve(total + 1) && saveLevels && !oneTarget && meshLevels.reserve(n)) {
        for (std::uint32_t i = 0; i < n; ++i)
            (void)meshLevels.emplaceBack();
        planLevels(total);
    }

    // Forward: the meshes' steps highest merged key first, numbered in that
    // order.
    std::uint32_t number = 0;
    // One target: the first global step at or below it (as a move from full
    // detail stops), where every mesh's walk back ends.
    std::uint32_t stopStep = oneTarget ? kNoIndex : 0;
    while (!heap.empty()) {
        if (stopStep == kNoIndex && faces <= targetFaces)
            stopStep = number;
        const std::uint32_t m = heap.top();
        MeshHistory* h = histories.items[m];
        BuildRecord& record = buildRecords.items[m];
        h->setStepNumber(record.nextStep, number);
        recordBuildStep(number, faces);
        ++number;
        const std::uint32_t removed =
            record.nextStep <= record.stepFaces.count ? record.stepFaces.items[record.nextStep - 1] : 0;
        faces -= removed;
        record.faces -= removed;
        ++record.nextStep;
        if (record.nextStep > h->recordedSteps)
            heap.pop();
        else
            heap.update(m, weightedKey(h->keys.items[h->stepVertex(record.nextStep)], weights.items[m]));
        if (number % kProgressInterval == 0) {
            progress.setValue(number);
            if (abortRequested(*this)) {
                discardAbortedBuild(*this);
                return;
            }
        }
    }
    recordBuildStep(number, faces);
    if (stopStep == kNoIndex)
        stopStep = number;
    // A target above the model's face count moves nothing: full detail.
    if (oneTarget && targetFaces > fullFaces)
        stopStep = 0;
    const std::int64_t restoreStart = plat::ticks();
    buildTimes.order = plat::secondsBetween(orderStart, restoreStart);

    // Backward: every mesh from its reduced state to full detail, the
    // meshes side by side.
    progress.restartTask(fourCharTag("SmRH"));
    std::atomic<std::uint32_t> refined{0};
    parallelBlocks(n, 1, threadCount, [&](std::uint32_t w, std::uint32_t i, std::uint32_t) {
        const MeshHistory* h = histories.items[i];
        const std::uint32_t stopAt = h != nullptr && stopStep != 0 ? localStepFor(i, stopStep) : 0;
        restoreOneMesh(*this, i, w == 0 ? &progress : nullptr, refined, stopAt, true);
        // A mesh left above full detail waits for finishMove.
        upToDate.items[i] = stopAt == 0 ? 1 : 0;
        return true;
    });
    if (progress.aborted()) {
        discardAbortedBuild(*this);
        return;
    }
    if (stopStep != 0) {
        appliedSteps = stopStep;
        liveVertices = fullVertices - stopStep;
        liveFaces = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (histories.items[i] != nullptr)
                liveFaces += cores.items[i]->faceCount;
        }
    }
    savedLevelBytes = 0;
    for (std::uint32_t i = 0; i < meshLevels.count; ++i) {
        const MeshLevels& ml = meshLevels.items[i];
        for (std::uint32_t k = 0; k < ml.levels.count; ++k)
            savedLevelBytes += ml.levels.items[k]->bytes();
    }
    buildRecords.clear();
    buildTimes.restore = plat::secondsBetween(restoreStart, plat::ticks());
    // The replay re-created faces (possibly starting at another corner): no
    // stored normal is known to match a fresh computation any more.
    clearNormalStates();
    noteMeshStates();
}

template <typename Real>
void ModelHierarchy<Real>::seedTraversal()
{
    simplifyQueue.clear();
    refineQueue.clear();
    for (std::uint32_t i = 0; i < cores.count; ++i) {
        MeshHistory* h = histories.items[i];
        if (h == nullptr || h->recordedSteps == 0)
            continue;
        if (h->appliedSteps < h->recordedSteps)
            simplifyQueue.insert(i, nextStepNumber(i));
        if (h->appliedSteps != 0)
            refineQueue.insert(i, lastStepNumber(i));
    }
}

template <typename Real>
void ModelHierarchy<Real>::reset()
{
    liveVertices = fullVertices = liveFaces = fullFaces = recordedSteps = appliedSteps = 0;
    for (std::uint32_t i = 0; i < cores.count; ++i) {
        if (inEngine(i))
            cores.items[i]->attributes.removeObject(tags::History);
    }
    freeSavedLevels();
    cores.truncate(0);
    histories.truncate(0);
    upToDate.truncate(0);
    normalStates_.truncate(0);
    simplifyQueue.clear();
    refineQueue.clear();
}

template <typename Real>
bool ModelHierarchy<Real>::inEngine(std::uint32_t i) const
{
    const Core* core = cores.items[i];
    if (i < engine.meshes.count && &engine.core(i) == core)
        return true;
    for (std::uint32_t j = 0; j < engine.meshes.count; ++j) {
        if (&engine.core(j) == core)
            return true;
    }
    return false;
}

// Whether the core's '#SmH' entry is still this history. A mesh that left
// the engine and was destroyed may have its address reused by a new mesh:
// the pointer alone proves nothing, the record the mesh holds does.
template <typename Real>
bool ModelHierarchy<Real>::holdsHistory(std::uint32_t i) const
{
    const MeshHistory* h = histories.items[i];
    if (h == nullptr)
        return true;
    const MeshAttributeRegistry& registry = cores.items[i]->attributes;
    for (std::uint32_t e = registry.tags.count; e-- > 0;) {
        if (registry.tags.items[e] == tags::History)
            return registry.objects.items[e] == static_cast<const AttributeObject*>(h);
    }
    return false;
}

template <typename Real>
bool ModelHierarchy<Real>::intact() const
{
    if (cores.count != engine.meshes.count)
        return false;
    for (std::uint32_t i = 0; i < cores.count; ++i) {
        if (&engine.core(i) != cores.items[i] || !holdsHistory(i))
            return false;
    }
    return true;
}

template <typename Real>
void ModelHierarchy<Real>::forgetStale()
{
    for (std::uint32_t i = 0; i < cores.count; ++i) {
        if (histories.items[i] == nullptr || !inEngine(i) || !holdsHistory(i))
            continue;
        histories.items[i]->goToStep(0);
        if (cores.items[i]->faceSets != nullptr)
            cores.items[i]->sortFacesByFaceSet();
    }
    reset();
}

template <typename Real>
void ModelHierarchy<Real>::clearNormalStates()
{
    for (std::uint32_t i = 0; i < normalStates_.count; ++i) {
        NormalState& s = normalStates_.items[i];
        s.seeds.truncate(0);
        s.faceNormalsCurrent = 0;
        s.vertexNormalsCurrent = 0;
        s.overflow = 0;
    }
}

template <typename Real>
std::uint32_t ModelHierarchy<Real>::nextStepNumber(std::uint32_t m) const
{
    const MeshHistory* h = histories.items[m];
    return h->stepNumber(h->appliedSteps + 1);
}

template <typename Real>
std::uint32_t ModelHierarchy<Real>::lastStepNumber(std::uint32_t m) const
{
    const MeshHistory* h = histories.items[m];
    return h->stepNumber(h->appliedSteps);
}

template class ModelHierarchy<float>;
template class ModelHierarchy<double>;
