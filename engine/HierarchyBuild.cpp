// Building the model-wide hierarchy: per-mesh reductions, then the merge of
// their step sequences into one global order.
#include "engine/Hierarchy.h"

#include <algorithm>

#include "engine/EngineSettingsImpl.h"
#include "engine/ReductionContext.h"
#include "model/FaceSet.h"
#include "runtime/FourCharTag.h"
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
float weightedKey(float key, float weight)
{
    return key >= 0.0f ? key * weight : key / weight;
}

}  // namespace

template <typename Real>
ModelHierarchy<Real>::ModelHierarchy(MeshEngineImpl<Real>& e) : engine(e)
{
}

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

// Reduces one mesh (unless it is locked for simplification) and adds it to
// the totals.
template <typename Real>
static void reduceOneMesh(ModelHierarchy<Real>& hierarchy, ReductionContext<Real>& context, std::uint32_t i)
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
    context.weights.release();
    context.checkUV = 0;
    context.checkUV2 = 0;
    context.core = &core;
    context.reduceMesh();
    context.core = nullptr;

    AttributeObjectHandle h;
    if (!core.attributes.find(h, tags::History))
        return;
    MeshHistory* history = h.get<MeshHistory>();
    hierarchy.histories.items[i] = history;
    hierarchy.fullVertices += core.vertexCount;
    hierarchy.fullFaces += core.faceCount;
    hierarchy.recordedSteps += history->recordedSteps;
}

template <typename Real>
void ModelHierarchy<Real>::runReductions()
{
    if (cores.count == 0)
        return;
    ReductionContext<Real> context;
    const EngineOptions& options = engine.options();
    context.keepBoundaries = options.keepBoundaries;
    context.preventUVFoldovers = options.preventUVFoldovers;
    context.preventXYFoldovers = options.preventXYFoldovers;
    context.progress = engine.progress;
    context.threadCount = threadCount;
    // A radius of 0 lets each mesh take its own size.
    if (modelRadius > 0.0f)
        context.setModelSize(double(modelRadius));
    else
        context.modelSize = 0.0;

    ProgressReporter progress(engine.progress);
    progress.setGroupFormat("Simplifying mesh %u of %u");
    progress.setGroupCount(cores.count);
    progress.setGroupIndex(0);
    for (std::uint32_t i = 0; i < cores.count; ++i) {
        progress.setGroupIndex(i + 1);
        reduceOneMesh(*this, context, i);
    }
    if (progress.aborted()) {
        reset();
        return;
    }
    liveVertices = fullVertices;
    liveFaces = fullFaces;
    appliedSteps = 0;
    simplifyQueue.clear();
    refineQueue.clear();
    if (!simplifyQueue.reset(cores.count) || !refineQueue.reset(cores.count)) {
        reset();
        return;
    }
    buildOrder();
    seedTraversal();
}

template <typename Real>
void ModelHierarchy<Real>::buildOrder()
{
    const std::uint32_t n = cores.count;
    IndexedHeap<float, true> heap;
    PooledArray<float> weights;
    if (!heap.reset(n) || !weights.resizeFill(n, 1.0f))
        return;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        MeshHistory* h = histories.items[i];
        if (h == nullptr || h->recordedSteps == 0)
            continue;
        if (const MeshSimplifyRecord* record = findSimplifyRecord(*cores.items[i]))
            weights.items[i] = 1.0f / (record->density * record->density);
        heap.insert(i, weightedKey(h->nextStepKey(), weights.items[i]));
        total += h->recordedSteps;
    }

    ProgressReporter progress(engine.progress);
    progress.setGroupText("Building hierarchy...");
    progress.beginTask(fourCharTag("SmHB"), "Ordering vertices");
    progress.setTaskFormat("%s: %u of %u done");
    progress.setMaximum(total);

    // Saved levels: the state of every mesh at evenly spaced global steps,
    // so that a long move replays at most half a spacing of steps.
    freeSavedLevels();
    std::uint32_t faces = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (histories.items[i] != nullptr)
            faces += cores.items[i]->faceCount;
    }
    if (faceCountAtStep.reserve(total + 1) && saveLevels && meshLevels.reserve(n)) {
        for (std::uint32_t i = 0; i < n; ++i)
            (void)meshLevels.emplaceBack();
        levelSpacing = std::max(std::max(minLevelSpacing, 1u), (total + levelCount - 1) / std::max(levelCount, 1u));
    }

    // Forward: replay the meshes' steps highest merged key first, numbering
    // each step as it is applied.
    std::uint32_t number = 0;
    while (!heap.empty()) {
        const std::uint32_t m = heap.top();
        MeshHistory* h = histories.items[m];
        h->setStepNumber(h->appliedSteps + 1, number);
        recordBuildStep(number, faces);
        ++number;
        const std::uint32_t before = cores.items[m]->faceCount;
        h->simplifyStep();
        faces = faces - before + cores.items[m]->faceCount;
        if (!h->canSimplify())
            heap.pop();
        else
            heap.update(m, weightedKey(h->nextStepKey(), weights.items[m]));
        if (number % kProgressInterval == 0)
            progress.setValue(number);
    }
    recordBuildStep(number, faces);

    // Backward: every mesh back to full detail, from its first saved level
    // (full detail) when it has one.
    progress.restartTask(fourCharTag("SmRH"));
    std::uint32_t refined = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        MeshHistory* h = histories.items[i];
        if (h == nullptr || h->recordedSteps == 0)
            continue;
        if (i < meshLevels.count && meshLevels.items[i].levels.count != 0 &&
            meshLevels.items[i].levels.items[0]->step == 0)
            (void)restoreMeshLevel(*cores.items[i], *h, *meshLevels.items[i].levels.items[0]);
        while (h->appliedSteps > 0) {
            h->refineStep();
            if (++refined % kProgressInterval == 0)
                progress.setValue(refined);
        }
        if (cores.items[i]->faceSets != nullptr)
            cores.items[i]->sortFacesByFaceSet();
        upToDate.items[i] = 1;
    }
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
