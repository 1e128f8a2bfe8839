// The per-mesh reduction loop: greedy half-edge collapses, vertex after
// vertex, until no removable vertex is left; the sequence is recorded in the
// mesh's MeshHistory and the mesh is then restored to full detail through it.
//
// Cost: every vertex is rated once, then after each removal only the
// neighbours of the removed vertices are rated again, and the candidate heap
// is indexed (decrease-key in place), so a mesh of n vertices takes
// O(n log n). Collapses leave their face slots free (no compaction per step);
// the free slots are closed once, before the restore.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "engine/ReductionContext.h"
#include "engine/VertexPriority.h"
#include "model/FaceSet.h"
#include "model/Tags.h"
#include "runtime/ParallelFor.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kNone = kNoIndex;
constexpr const char* kCountFormat = "%s: %u of %u done";

// Progress intervals (powers of two: the lock is taken only at these points).
constexpr std::uint32_t kValenceInterval = 65536;
constexpr std::uint32_t kRatingInterval = 32768;
constexpr std::uint32_t kReduceInterval = 8192;
constexpr std::uint32_t kRestoreInterval = 4096;
// Vertices per block of the parallel passes (a divisor of both intervals
// above, so the calling thread reports at the same vertex numbers).
constexpr std::uint32_t kParallelBlock = 4096;
// Between two polls for abort in 'SmSm', at most this much work: ring
// entries planned and rated again. The progress points come with removals,
// which the heap's refills can hold back for a long time.
constexpr std::uint32_t kPollWork = 65536;

}  // namespace

template <typename Real>
bool ReductionContext<Real>::abortPolled() const
{
    ProgressRecord* record = progress != nullptr ? progress : abortSource;
    return record != nullptr && record->stopOnAbortRequest();
}

template <typename Real>
std::uint8_t ReductionContext<Real>::countValence(std::uint32_t v) const
{
    return std::uint8_t(std::min<std::uint32_t>(countFanFaces(*core, v, 255), 255));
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
    if (!keepReduced) {
        restoreFullDetail();
        if (core->faceSets)
            core->sortFacesByFaceSet();
    }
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
    weightChannel.release();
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
    if (stepFaces != nullptr) {
        stepFaces->clear();
        if (!stepFaces->reserve(V))
            return false;
    }
    locks_ = m.vertexChannels.findChannel(lockFlags, tags::VertexLocks) ? lockFlags.get<std::uint8_t>() : nullptr;
    weights_ = m.vertexChannels.findChannel(weightChannel, tags::VertexWeight) ? weightChannel.get<float>() : nullptr;
    dup_ = m.duplicateRing.isBound() ? m.duplicateRing.template get<std::uint32_t>() : nullptr;
    forgetRingClasses();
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
// Each vertex's byte depends on the mesh alone, so blocks of vertices are
// counted on several threads. Polls for abort like the other abortable
// steps; false when stopped.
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
    std::atomic<std::uint32_t> high{0};
    // The start is reported and polled here: worker 0 may get no block.
    std::uint32_t reported = 0;  // worker 0's last progress mark
    report.setValue(0);
    if (abortPolled())
        return false;
    const bool done =
        parallelBlocks(V, kParallelBlock, threadCount, [&](std::uint32_t w, std::uint32_t begin, std::uint32_t end) {
            if (w == 0) {
                const std::uint32_t mark = begin - begin % kValenceInterval;
                if (mark != reported)
                    report.setValue(reported = mark);
                if (abortPolled())
                    return false;
            }
            std::uint32_t count = 0;
            for (std::uint32_t j = begin; j < end; ++j) {
                valence[j] = countValence(j);
                if (valence[j] > 15)
                    ++count;
            }
            high.fetch_add(count, std::memory_order_relaxed);
            return true;
        });
    if (!done)
        return false;
    (void)h->splitOverflow.reserve(high.load());
    return true;
}

template <typename Real>
void ReductionContext<Real>::shareMeshOf(const ReductionContext& owner)
{
    core = owner.core;
    progress = nullptr;
    modelSize = owner.modelSize;
    volumeScale = owner.volumeScale;
    areaEpsilon = owner.areaEpsilon;
    volumeEpsilon = owner.volumeEpsilon;
    lengthEpsilon = owner.lengthEpsilon;
    gramEpsilon = owner.gramEpsilon;
    keepBoundaries = owner.keepBoundaries;
    preventUVFoldovers = owner.preventUVFoldovers;
    preventXYFoldovers = owner.preventXYFoldovers;
    errorBoundEnabled = owner.errorBoundEnabled;
    errorBound = owner.errorBound;
    checkUV = owner.checkUV;
    checkUV2 = owner.checkUV2;
    history.release();
    (void)core->attributes.find(history, tags::History);
    dup_ = owner.dup_;
    forgetRingClasses();  // a helper makes its own ring classes when it needs them
    locks_ = owner.locks_;
    weights_ = owner.weights_;
    uvs_ = owner.uvs_;
    uv2s_ = owner.uv2s_;
}

// Makes (once per run) and binds the helper contexts of workers 1 .. n-1.
// False when one cannot be made: the caller then rates on one thread.
template <typename Real>
bool ReductionContext<Real>::prepareHelpers(std::uint32_t workers)
{
    while (helpers_.count + 1 < workers) {
        ReductionContext* helper = new (std::nothrow) ReductionContext;
        if (helper == nullptr || !helpers_.pushBack(helper)) {
            delete helper;
            return false;
        }
    }
    for (std::uint32_t w = 1; w < workers; ++w) {
        worker(w).shareMeshOf(*this);
        if (!worker(w).history.isSet())
            return false;
    }
    return true;
}

// 'SmA2': rates every vertex and fills the heap (only representatives of
// seam rings are rated). A rating reads the mesh and writes only the rated
// vertex's (and its seam copies') targets, so blocks of vertices are rated
// on several threads, each with its own scratch; the heap is then filled in
// vertex order, exactly as one thread rating vertex after vertex fills it.
template <typename Real>
void ReductionContext<Real>::rateAllVertices(std::uint32_t V)
{
    ProgressReporter report(progress);
    report.restartTask(makeTag("SmA2"));
    // The start is reported and polled here: worker 0 may get no block.
    report.setValue(0);
    if (abortPolled())
        return;
    History* h = hist();
    PooledArray<std::uint8_t> rated;
    if (!rated.resizeFill(V, 0))
        return;
    std::uint32_t workers = parallelWorkerCount(threadCount, (std::uint64_t(V) + kParallelBlock - 1) / kParallelBlock);
    if (workers > 1 && !prepareHelpers(workers))
        workers = 1;
    float* keys = h->keys.items;
    std::uint8_t* ok = rated.items;
    // Blocks in increasing order: after an abort every vertex below the
    // first block not rated was rated.
    std::atomic<std::uint32_t> stop{V};
    std::uint32_t reported = 0;  // worker 0's last progress mark
    parallelBlocks(V, kParallelBlock, workers, [&](std::uint32_t w, std::uint32_t begin, std::uint32_t end) {
        if (w == 0) {
            const std::uint32_t mark = begin - begin % kRatingInterval;
            if (mark != reported)
                report.setValue(reported = mark);
            if (abortPolled()) {
                stop.store(begin);
                return false;
            }
        }
        ReductionContext& c = worker(w);
        for (std::uint32_t i = begin; i < end; ++i) {
            float p;
            if (core->firstCorner(i).valid() && c.vertexPriority(i, p, nullptr)) {
                keys[i] = priorityKey(p);
                ok[i] = 1;
            }
        }
        return true;
    });
    for (std::uint32_t w = 1; w < workers; ++w)
        worker(w).history.release();
    const std::uint32_t last = stop.load();
    for (std::uint32_t i = 0; i < last; ++i) {
        if (ok[i])
            h->heapInsert(i, keys[i]);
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
    std::uint32_t work = 0;  // since the last poll
    while (!h->heap.empty() && (stopAtFaces == kNoIndex || core->faceCount > stopAtFaces)) {
        const std::uint32_t done = V - h->heap.size;
        const bool point = done % kReduceInterval == 0;
        if (point)
            report.setValue(done);
        if (point || work >= kPollWork) {
            if (abortPolled())
                return;
            work = 0;
        }
        reduceStep();
        work += 1 + plan.ringVertices.count;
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
    h->reserveFullDetail();
    while (h->appliedSteps != 0) {
        if (h->appliedSteps % kRestoreInterval == 0)
            report.setValue(h->recordedSteps - h->appliedSteps);
        h->refineStepAhead();
    }
}

template <typename Real>
void ReductionContext<Real>::releaseMesh()
{
    lockFlags.release();
    weightChannel.release();
    errorVolumes.release();
    errorAreas.release();
    locks_ = nullptr;
    weights_ = nullptr;
    dup_ = nullptr;
    forgetRingClasses();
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
    if (!h->heap.empty())
        aheadSeed(h->heap.top());
    if (!planCollapse(a))
        return false;
    aheadAdvance();
    if (!collapseIsValid())
        return false;
    aheadAdvance();
    std::uint8_t* bytes = h->splitCodes.items;
    const std::uint32_t facesBefore = m.faceCount;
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
        aheadAdvance();
    }
    for (std::uint32_t j = 0; j < plan.copyCount; ++j)
        noteJoinedRings(plan.target[j]);
    for (std::uint32_t j = 0; j < plan.copyCount; ++j)
        rerateRing(j);
    if (errorBoundEnabled)
        recordErrors();
    ++h->recordedSteps;
    ++h->appliedSteps;
    h->setStepVertex(h->appliedSteps, a);
    if (stepFaces != nullptr)
        (void)stepFaces->pushBack(std::uint8_t(facesBefore - m.faceCount));
    return true;
}

// Rates the planned ring of copy j again (the target included). The ratings
// read the mesh, which stays as it is until the next step, so the fans of
// the ring's vertices are walked first, side by side (walkFans), and each
// rating takes its fan from there; the heap changes in ring order as before.
template <typename Real>
void ReductionContext<Real>::rerateRing(std::uint32_t j)
{
    History* h = hist();
    const Core& m = *core;
    const std::uint32_t* rv = plan.ringVertices.items;
    const std::uint32_t end = plan.ringEnd[j];
    for (std::uint32_t chunk = plan.ringStart[j]; chunk < end; chunk += kWalkLanes) {
        const std::uint32_t chunkEnd = end - chunk > kWalkLanes ? chunk + kWalkLanes : end;
        // The ring's vertices lie scattered over the arrays: start every
        // first load at once.
        for (std::uint32_t l = chunk; l < chunkEnd; ++l) {
            __builtin_prefetch(&m.vertexCorner.items[rv[l]]);
            __builtin_prefetch(&m.positions.items[rv[l]]);
            __builtin_prefetch(&h->heap.positions.items[rv[l]]);
            if (dup_ != nullptr)
                __builtin_prefetch(&dup_[rv[l]]);  // the rating asks for its copies first
        }
        walkFans(rv + chunk, chunkEnd - chunk);
        // The heap slots the ratings will move (their keys, and where a sift
        // looks first), now that the slot numbers have arrived.
        const IndexedHeap<float, true>& heap = h->heap;
        for (std::uint32_t l = chunk; l < chunkEnd; ++l) {
            const std::uint32_t slot = heap.positions.items[rv[l]];
            if (slot < heap.size) {
                __builtin_prefetch(&heap.slotKeys.items[slot]);
                if (slot > 0)
                    __builtin_prefetch(&heap.slotKeys.items[(slot - 1) / 2]);
                if (2 * slot + 1 < heap.size)
                    __builtin_prefetch(&heap.slotKeys.items[2 * slot + 1]);
            }
        }
        for (std::uint32_t l = chunk; l < chunkEnd; ++l) {
            const std::uint32_t x = rv[l];
            walked_ = &fans_[l - chunk];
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
            aheadAdvance();
        }
        walked_ = nullptr;
    }
}

template <typename Real>
void ReductionContext<Real>::aheadSeed(std::uint32_t v)
{
    ahead_.vertex = v;
    ahead_.phase = 1;
    ahead_.lanes = 0;
    ahead_.foundCount = 0;
    __builtin_prefetch(&core->vertexCorner.items[v]);
    __builtin_prefetch(&hist()->targets.items[v]);
}

template <typename Real>
void ReductionContext<Real>::aheadStartLane(std::uint32_t v, bool collect)
{
    const Core& m = *core;
    AheadWalk& a = ahead_;
    if (v >= m.vertexCount || a.lanes == kWalkLanes)
        return;
    const CornerId c = m.firstCorner(v);
    if (c.face() >= m.faceSlotCount || c.k() > 2)
        return;  // none, or not a corner of this mesh
    a.first[a.lanes] = c;
    a.at[a.lanes] = c;
    a.hops[a.lanes] = 0;
    a.collects[a.lanes] = collect ? 1 : 0;
    __builtin_prefetch(&m.cornerVertex.items[c.next().packed()]);
    __builtin_prefetch(&m.twins.items[c.prev().packed()]);
    ++a.lanes;
}

template <typename Real>
void ReductionContext<Real>::aheadAdvance()
{
    AheadWalk& a = ahead_;
    if (a.phase == 0)
        return;
    const Core& m = *core;
    const History* h = hist();
    if (a.phase == 1) {
        aheadStartLane(a.vertex, true);
        if (a.vertex < m.vertexCount)
            aheadStartLane(h->targets.items[a.vertex], false);
        a.phase = 2;
        return;
    }
    const std::uint32_t V = m.vertexCount;
    const std::uint32_t* cornerVertex = m.cornerVertex.items;
    const std::uint32_t* twins = m.twins.items;
    auto found = [&](std::uint32_t w, bool collect) {
        if (w >= V)
            return;
        __builtin_prefetch(&m.positions.items[w]);
        __builtin_prefetch(&m.vertexCorner.items[w]);
        __builtin_prefetch(&h->splitCodes.items[w]);
        __builtin_prefetch(&h->heap.positions.items[w]);
        if (dup_ != nullptr)
            __builtin_prefetch(&dup_[w]);
        if (collect && a.foundCount < kWalkLanes)
            a.found[a.foundCount++] = w;
    };
    // The neighbours found by the round before start their own fans now
    // that their first corners have had time to arrive.
    const std::uint32_t pending = a.foundCount;
    a.foundCount = 0;
    for (std::uint32_t i = 0; i < pending; ++i)
        aheadStartLane(a.found[i], false);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < a.lanes; ++i) {
        const CornerId c = a.at[i];
        if (c.face() >= m.faceSlotCount)
            continue;  // the step has closed the slot range meanwhile
        const bool collect = a.collects[i] != 0;
        found(cornerVertex[c.next().packed()], collect);
        const CornerId t(twins[c.prev().packed()]);
        if (t.isNone()) {
            found(cornerVertex[c.prev().packed()], collect);
            continue;
        }
        if (t == a.first[i] || ++a.hops[i] > kMaxRatedFanFaces || t.face() >= m.faceSlotCount || t.k() > 2)
            continue;
        __builtin_prefetch(&cornerVertex[t.next().packed()]);
        __builtin_prefetch(&twins[t.prev().packed()]);
        a.first[kept] = a.first[i];
        a.at[kept] = t;
        a.hops[kept] = a.hops[i];
        a.collects[kept] = a.collects[i];
        ++kept;
    }
    a.lanes = kept;
    if (kept == 0 && a.foundCount == 0)
        a.phase = 0;
}

#define QV_INSTANTIATE_REDUCTION(Real)                                               \
    template std::uint8_t ReductionContext<Real>::countValence(std::uint32_t) const; \
    template void ReductionContext<Real>::reduceMesh();                              \
    template bool ReductionContext<Real>::abortPolled() const;                       \
    template bool ReductionContext<Real>::bindMesh(std::uint32_t);                   \
    template bool ReductionContext<Real>::countAllValences(std::uint32_t);           \
    template void ReductionContext<Real>::rateAllVertices(std::uint32_t);            \
    template void ReductionContext<Real>::runCollapses(std::uint32_t);               \
    template void ReductionContext<Real>::removeScratchChannels();                   \
    template void ReductionContext<Real>::restoreFullDetail();                       \
    template void ReductionContext<Real>::releaseMesh();                             \
    template bool ReductionContext<Real>::reduceStep();                              \
    template void ReductionContext<Real>::rerateRing(std::uint32_t);                 \
    template void ReductionContext<Real>::aheadSeed(std::uint32_t);                  \
    template void ReductionContext<Real>::aheadAdvance();                            \
    template void ReductionContext<Real>::aheadStartLane(std::uint32_t, bool);

QV_INSTANTIATE_REDUCTION(float)
QV_INSTANTIATE_REDUCTION(double)
