// The per-mesh reduction loop: greedy half-edge collapses, vertex after
// vertex, until no removable vertex is left; the sequence is recorded in the
// mesh's MeshHistory and the mesh is then restored to full detail through it.
//
// Cost: every vertex is rated once, then after each removal only the
// neighbours of the removed vertices are rated again, and the candidate heap
// is indexed (decrease-key in place), so a mesh of n vertices takes
// O(n log n). Collapses leave their face slots free (no compaction per step);
// the free slots are closed once, before the restore.
#include <cmath>

#include "engine/ReductionContext.h"
#include "engine/VertexPriority.h"
#include "model/FaceSet.h"
#include "model/Tags.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kNone = kNoIndex;
constexpr const char* kCountFormat = "%s: %u of %u done";

// Progress intervals (powers of two: the lock is taken only at these points).
constexpr std::uint32_t kValenceInterval = 65536;
constexpr std::uint32_t kRatingInterval = 32768;
constexpr std::uint32_t kReduceInterval = 8192;
constexpr std::uint32_t kRestoreInterval = 4096;

// Polls for abort after a progress write; marks the record when asked.
bool abortNow(ProgressRecord* progress)
{
    if (progress && progress->abortRequested()) {
        progress->markAborted();
        return true;
    }
    return false;
}

}  // namespace

template <typename Real>
std::uint8_t ReductionContext<Real>::countValence(std::uint32_t v) const
{
    const Core& m = *core;
    const CornerId first = m.firstCorner(v);
    if (first.isNone())
        return 0;
    std::uint32_t n = 0;
    CornerId c = first;
    do {
        if (++n > 255)
            return 255;
        c = m.rotateForward(c);
    } while (c.valid() && c != first);
    return std::uint8_t(n);
}

template <typename Real>
void ReductionContext<Real>::reduceMesh()
{
    if (!core)
        return;
    const std::uint32_t V = core->vertexCount;
    sizeFromMesh_ = false;
    if (modelSize == 0.0) {
        Real lo[3], hi[3];
        core->computeBoundingBox(lo, hi);
        const Real d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        const Real diagonal = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double s = double(diagonal);
        // A mesh whose vertices all coincide (or that has none) has no size;
        // any positive length keeps the tolerances finite.
        if (!(s > 0.0) || !std::isfinite(s))
            s = 1.0;
        setModelSize(s);
        sizeFromMesh_ = true;
    }
    if (!bindMesh(V)) {
        releaseMesh();
        return;
    }
    if (countAllValences(V)) {
        rateAllVertices(V);
        runCollapses(V);
    }
    History* h = hist();
    while (!h->heap.empty())
        h->heap.pop();
    removeScratchChannels();
    // Collapses left their face slots free; close the holes once.
    if (core->faceSlotCount != core->faceCount)
        core->compactFacesAndChannels();
    h->overflowCursor = h->splitOverflow.count;
    restoreFullDetail();
    if (core->faceSets)
        core->sortFacesByFaceSet();
    releaseMesh();
}

// Binds the history (made empty when the mesh has none), the lock, weight,
// ring and texture channels, and the error scratch channels.
template <typename Real>
bool ReductionContext<Real>::bindMesh(std::uint32_t V)
{
    Core& m = *core;
    history.release();
    lockFlags.release();
    weights.release();
    errorVolumes.release();
    errorAreas.release();
    if (!m.attributes.find(history, tags::History) && !addHistory(m, history))
        return false;
    History* h = hist();
    // A record left from an earlier run is taken back to full detail and
    // emptied; the hierarchy build removes old records before a run anyway.
    h->goToStep(0);
    h->core = &m;
    h->recordedSteps = 0;
    h->appliedSteps = 0;
    h->splitOverflow.count = 0;
    h->overflowCursor = 0;
    h->appliedError = -1.0f;
    h->liveVertexCount = V;
    h->initialVertexCount = V;
    h->initialFaceCount = m.faceCount;
    h->targets.count = 0;
    h->splitCodes.count = 0;
    // Valences start as "count again" so that a run stopped early still
    // reads sound bytes.
    if (!h->resetHeap(V) || !h->targets.resizeFillInvalid(V) || !h->splitCodes.resizeFill(V, 255))
        return false;
    locks_ = m.vertexChannels.findChannel(lockFlags, tags::VertexLocks) ? lockFlags.get<std::uint8_t>() : nullptr;
    weights_ = m.vertexChannels.findChannel(weights, tags::VertexWeight) ? weights.get<float>() : nullptr;
    dup_ = m.duplicateRing.isBound() ? m.duplicateRing.template get<std::uint32_t>() : nullptr;
    ringClassesState_ = 0;
    uvs_ = m.vertexUVs.isBound() ? m.vertexUVs.template get<Float2>() : nullptr;
    uv2s_ = m.vertexUV2s.isBound() ? m.vertexUV2s.template get<Float2>() : nullptr;
    checkUV = preventUVFoldovers && uvs_ ? 1 : 0;
    checkUV2 = preventUVFoldovers && uv2s_ ? 1 : 0;
    if (errorBoundEnabled) {
        m.faceChannels.getOrAddFloatChannel(errorVolumes, tags::SweptVolumeError, 0.0f);
        m.vertexChannels.getOrAddFloatChannel(errorAreas, tags::BoundaryAreaError, 0.0f);
        h->errors.release();
        m.vertexChannels.getOrAddFloatChannel(h->errors, tags::VertexError, 0.0f);
        h->faceSetErrors.count = 0;
        if (m.faceSets)
            (void)h->faceSetErrors.resizeFill(m.faceSets->count(), 0.0f);
    } else {
        // Without a bound the history carries no errors (a record reused
        // from a bounded run drops its old ones).
        if (h->errors.isBound())
            m.vertexChannels.removeChannelOf(h->errors, tags::VertexError);
        h->errors.release();
        h->faceSetErrors.count = 0;
    }
    return true;
}

// 'SmA1': the valence of every vertex, and room in the overflow list for the
// removals whose wings may not fit a split code (targets of valence > 15).
// Polls for abort like the other abortable steps; false when stopped.
template <typename Real>
bool ReductionContext<Real>::countAllValences(std::uint32_t V)
{
    ProgressReporter report(progress);
    report.beginTask(makeTag("SmA1"), "Analyzing vertices");
    report.setTaskFormat(kCountFormat);
    report.setMaximum(V - 1);
    report.setAbortable(true);
    History* h = hist();
    std::uint8_t* valence = h->splitCodes.items;
    std::uint32_t high = 0;
    for (std::uint32_t j = 0; j < V; ++j) {
        if (j % kValenceInterval == 0) {
            report.setValue(j);
            if (abortNow(progress))
                return false;
        }
        valence[j] = countValence(j);
        if (valence[j] > 15)
            ++high;
    }
    (void)h->splitOverflow.reserve(high);
    return true;
}

// 'SmA2': rates every vertex and fills the heap (only representatives of
// seam rings are rated).
template <typename Real>
void ReductionContext<Real>::rateAllVertices(std::uint32_t V)
{
    ProgressReporter report(progress);
    report.restartTask(makeTag("SmA2"));
    History* h = hist();
    for (std::uint32_t i = 0; i < V; ++i) {
        if (i % kRatingInterval == 0) {
            report.setValue(i);
            if (abortNow(progress))
                return;
        }
        float p;
        if (core->firstCorner(i).valid() && vertexPriority(i, p, nullptr))
            h->heapInsert(i, priorityKey(p));
    }
}

// 'SmSm': removes the top vertex until the heap is empty.
template <typename Real>
void ReductionContext<Real>::runCollapses(std::uint32_t V)
{
    ProgressReporter report(progress);
    report.beginTask(makeTag("SmSm"), "Reducing vertices");
    report.setTaskFormat(kCountFormat);
    report.setMaximum(V - 1);
    report.setAbortable(true);
    History* h = hist();
    while (!h->heap.empty()) {
        const std::uint32_t done = V - h->heap.size;
        if (done % kReduceInterval == 0) {
            report.setValue(done);
            if (abortNow(progress))
                return;
        }
        reduceStep();
    }
}

template <typename Real>
void ReductionContext<Real>::removeScratchChannels()
{
    core->faceChannels.removeChannelOf(errorVolumes, tags::SweptVolumeError);
    core->vertexChannels.removeChannelOf(errorAreas, tags::BoundaryAreaError);
    errorVolumes.release();
    errorAreas.release();
}

// 'SmRH': undoes every recorded step, back to full detail.
template <typename Real>
void ReductionContext<Real>::restoreFullDetail()
{
    History* h = hist();
    ProgressReporter report(progress);
    report.beginTask(makeTag("SmRH"), "Reconstructing vertices");
    report.setTaskFormat(kCountFormat);
    report.setMaximum(h->recordedSteps);
    // The splits re-create every face removed: make room for all of them at
    // once instead of growing the arrays face by face.
    const std::uint32_t faces = h->initialFaceCount;
    Core& m = *core;
    if (faces > m.faceSlotCount) {
        (void)m.cornerVertex.reserve(3 * faces);
        (void)m.twins.reserve(3 * faces);
        // The channel sets go to their final element count at once, so the
        // re-created faces find their elements in place.
        if (m.faceChannels.setElementCount(faces) && !m.cornerChannels.setElementCount(3 * faces))
            m.faceChannels.truncate(m.faceSlotCount);  // grown face by face instead
    }
    while (h->appliedSteps != 0) {
        if (h->appliedSteps % kRestoreInterval == 0)
            report.setValue(h->recordedSteps - h->appliedSteps);
        h->refineStep();
    }
}

template <typename Real>
void ReductionContext<Real>::releaseMesh()
{
    lockFlags.release();
    weights.release();
    errorVolumes.release();
    errorAreas.release();
    locks_ = nullptr;
    weights_ = nullptr;
    dup_ = nullptr;
    ringClassesState_ = 0;
    uvs_ = nullptr;
    uv2s_ = nullptr;
    if (sizeFromMesh_) {
        // The size came from this mesh: the next mesh derives its own.
        modelSize = 0.0;
        sizeFromMesh_ = false;
    }
}

// ---------------------------------------------------------------------------
// reduceStep
//
//           g                     Collapse of copy c into target d at corner b
//         /   \                   (c -> d). g: third vertex of b's face; o:
//        c --b-> d                third vertex across the edge (-1 when open).
//         \   /                   c's valence byte becomes its split code.
//           o

template <typename Real>
bool ReductionContext<Real>::reduceStep()
{
    History* h = hist();
    Core& m = *core;
    const std::uint32_t a = h->heap.top();
    h->heap.pop();
    if (!planCollapse(a) || !collapseIsValid())
        return false;
    std::uint8_t* bytes = h->splitCodes.items;
    for (std::uint32_t j = 0; j < plan.copyCount; ++j) {
        const std::uint32_t c = plan.copy[j];
        const std::uint32_t d = plan.target[j];
        const CornerId b = plan.corner[j];
        const std::uint32_t g = m.vertex(b.prev());
        const CornerId tb = m.twin(b);
        const std::uint32_t o = tb.isNone() ? kNone : m.vertex(tb.prev());
        m.collapseHalfEdge(b, c, d, false);
        --h->liveVertexCount;

        // Valences: d gains c's faces less the one or two removed; each wing
        // loses one. 255 means "count again".
        if (bytes[c] == 255 || bytes[d] == 255) {
            bytes[d] = countValence(d);
        } else {
            const int merged = int(bytes[c]) + int(bytes[d]) - (o == kNone ? 2 : 4);
            bytes[d] = (merged < 0 || merged > 254) ? 255 : std::uint8_t(merged);
        }
        bytes[g] = (bytes[g] == 255 || bytes[g] == 0) ? countValence(g) : std::uint8_t(bytes[g] - 1);
        if (o != kNone)
            bytes[o] = (bytes[o] == 255 || bytes[o] == 0) ? countValence(o) : std::uint8_t(bytes[o] - 1);

        const std::uint32_t w2 = plan.reversed[j] ? g : o;
        const std::uint8_t code = h->encodeSplitWings(d, g, w2);
        bytes[c] = code;
        if (code == 0)
            (void)h->splitOverflow.pushBack(SplitWings{g, w2});
    }
    for (std::uint32_t j = 0; j < plan.copyCount; ++j)
        rerateRing(j);
    if (errorBoundEnabled)
        recordErrors();
    ++h->recordedSteps;
    ++h->appliedSteps;
    h->setStepVertex(h->appliedSteps, a);
    return true;
}

// Rates the planned ring of copy j again (the target included).
template <typename Real>
void ReductionContext<Real>::rerateRing(std::uint32_t j)
{
    History* h = hist();
    const Core& m = *core;
    const std::uint32_t* rv = plan.ringVertices.items;
    const std::uint32_t end = plan.ringEnd[j];
    // The ring's vertices lie scattered over the arrays: start every first
    // load at once, and the first face of the next vertex while rating one.
    for (std::uint32_t l = plan.ringStart[j]; l < end; ++l) {
        __builtin_prefetch(&m.vertexCorner.items[rv[l]]);
        __builtin_prefetch(&m.positions.items[rv[l]]);
        __builtin_prefetch(&h->heap.positions.items[rv[l]]);
    }
    for (std::uint32_t l = plan.ringStart[j]; l < end; ++l) {
        if (l + 1 < end) {
            const CornerId next = m.firstCorner(rv[l + 1]);
            if (next.valid()) {
                __builtin_prefetch(&m.cornerVertex.items[next.packed()]);
                __builtin_prefetch(&m.twins.items[next.packed()]);
            }
        }
        const std::uint32_t x = rv[l];
        std::uint32_t r = x;
        float p;
        if (vertexPriority(x, p, &r)) {
            const float key = priorityKey(p);
            if (h->inHeap(r))
                h->heapUpdate(r, key);
            else
                h->heapInsert(r, key);
        } else if (h->inHeap(r)) {
            h->heap.remove(r);
            h->targets.items[r] = kNone;
        }
    }
}

#define QV_INSTANTIATE_REDUCTION(Real)                                              \
    template std::uint8_t ReductionContext<Real>::countValence(std::uint32_t) const; \
    template void ReductionContext<Real>::reduceMesh();                             \
    template bool ReductionContext<Real>::bindMesh(std::uint32_t);                  \
    template bool ReductionContext<Real>::countAllValences(std::uint32_t);          \
    template void ReductionContext<Real>::rateAllVertices(std::uint32_t);           \
    template void ReductionContext<Real>::runCollapses(std::uint32_t);              \
    template void ReductionContext<Real>::removeScratchChannels();                  \
    template void ReductionContext<Real>::restoreFullDetail();                      \
    template void ReductionContext<Real>::releaseMesh();                            \
    template bool ReductionContext<Real>::reduceStep();                             \
    template void ReductionContext<Real>::rerateRing(std::uint32_t);

QV_INSTANTIATE_REDUCTION(float)
QV_INSTANTIATE_REDUCTION(double)
