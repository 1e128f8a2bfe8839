// Moving the model through its hierarchy: single global steps, moves to a
// step or a face count, and the finishing work after a move (face-set order,
// face normals, vertex normals of the touched meshes).
#include <algorithm>
#include <cstring>

#include "engine/Hierarchy.h"
#include "model/FaceSet.h"
#include "model/Normals.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kProgressInterval = 16384;
// A step lists its vertex and at most seven '#Dup' copies (the history's
// own limit).
constexpr std::uint32_t kMaxStepVertices = 8;
// The partial face-normal refresh reads the fans of seeds scattered over
// the mesh and costs some 40 times the sequential full pass per face: past
// one seed per 40 face slots the full pass is the cheaper one.
constexpr std::uint32_t kFaceSlotsPerSeed = 40;

// Lists the marked vertices of marks[0, V) in increasing order into out
// (room for all of them) and clears their marks. Most of a long scan is
// unmarked: eight marks are tested at a time.
std::uint32_t takeMarked(std::uint8_t* marks, std::uint32_t V, std::uint32_t* out)
{
    std::uint32_t n = 0;
    std::uint32_t v = 0;
    for (; v + 8 <= V; v += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, marks + v, sizeof eight);
        if (eight == 0)
            continue;
        for (std::uint32_t x = v; x < v + 8; ++x) {
            if (marks[x]) {
                marks[x] = 0;
                out[n++] = x;
            }
        }
    }
    for (; v < V; ++v) {
        if (marks[v]) {
            marks[v] = 0;
            out[n++] = v;
        }
    }
    return n;
}

}  // namespace

// ---- single steps ---------------------------------------------------------------

template <typename Real>
void ModelHierarchy<Real>::applyNextStep()
{
    if (simplifyQueue.empty())
        return;
    const std::uint32_t m = simplifyQueue.top();
    const std::uint32_t k = simplifyQueue.topKey();
    MeshHistory* h = histories.items[m];
    const Core& core = *cores.items[m];
    recordSeeds(m, h->stepVertex(h->appliedSteps + 1));  // rings before the collapses
    const std::uint32_t f0 = core.faceCount;
    h->simplifyStep();
    upToDate.items[m] = 0;
    const std::uint32_t f1 = core.faceCount;
    liveVertices -= 1;  // one per global step, however many copies it removed
    liveFaces += f1 - f0;
    appliedSteps += 1;
    if (!h->canSimplify())
        simplifyQueue.pop();
    else
        simplifyQueue.update(m, nextStepNumber(m));
    if (refineQueue.contains(m))
        refineQueue.update(m, k);
    else
        refineQueue.insert(m, k);
}

template <typename Real>
void ModelHierarchy<Real>::undoLastStep()
{
    if (refineQueue.empty())
        return;
    const std::uint32_t m = refineQueue.top();
    const std::uint32_t k = refineQueue.topKey();
    MeshHistory* h = histories.items[m];
    const Core& core = *cores.items[m];
    const std::uint32_t v = h->stepVertex(h->appliedSteps);
    const std::uint32_t f0 = core.faceCount;
    h->refineStep();
    recordSeeds(m, v);  // the restored vertices' rings as they are now
    upToDate.items[m] = 0;
    const std::uint32_t f1 = core.faceCount;
    liveVertices += 1;
    liveFaces += f1 - f0;
    appliedSteps -= 1;
    if (h->canRefine())
        refineQueue.update(m, lastStepNumber(m));
    else
        refineQueue.pop();
    if (simplifyQueue.contains(m))
        simplifyQueue.update(m, k);
    else
        simplifyQueue.insert(m, k);
}

template <typename Real>
void ModelHierarchy<Real>::simplifyStep()
{
    if (!intact()) {
        forgetStale();
        return;
    }
    applyNextStep();
    finishMove();
}

template <typename Real>
void ModelHierarchy<Real>::refineStep()
{
    if (!intact()) {
        forgetStale();
        return;
    }
    undoLastStep();
    finishMove();
}

// ---- moves ------------------------------------------------------------------------

template <typename Real>
void ModelHierarchy<Real>::goToFaceCount(std::uint32_t target)
{
    if (!intact())
        forgetStale();
    if (target > fullFaces)
        return;
    ProgressReporter progress(engine.progress);
    progress.setGroupText("Traversing simplification hierarchy...");
    // The step where the walks below stop is known from the face counts of
    // the build: every mesh goes there directly, and the walk then has
    // nothing left to do (it stays as the fallback without the table).
    const std::uint32_t goal = stepForFaceCount(target);
    const std::uint32_t start = liveFaces;
    if (start < target) {
        progress.beginTask(fourCharTag("SmGF"), "Performing refinement steps");
        progress.setTaskFormat("%s: %u of %u faces added");
        progress.setMaximum(target - start);
        if (goal != kNoIndex && goal < appliedSteps)
            jumpTo(goal);
        while (liveFaces < target && appliedSteps != 0 && !refineQueue.empty()) {
            if (appliedSteps % kProgressInterval == 0)
                progress.setValue(liveFaces - start);
            undoLastStep();
        }
    } else if (target < start) {
        progress.beginTask(fourCharTag("SmGf"), "Performing simplification steps");
        progress.setTaskFormat("%s: %u of %u faces removed");
        progress.setMaximum(start - target);
        if (goal != kNoIndex && goal > appliedSteps)
            jumpTo(goal);
        while (liveFaces > target && appliedSteps < recordedSteps && !simplifyQueue.empty()) {
            if (appliedSteps % kProgressInterval == 0)
                progress.setValue(start - liveFaces);
            applyNextStep();
        }
    }
    finishMove();
}

template <typename Real>
void ModelHierarchy<Real>::goToStep(std::uint32_t step)
{
    if (!intact())
        forgetStale();
    if (step > recordedSteps)
        return;
    ProgressReporter progress(engine.progress);
    progress.setGroupText("Traversing simplification hierarchy...");
    const std::uint32_t b = appliedSteps;
    if (step < b) {
        progress.beginTask(fourCharTag("SmGT"), "Performing refinement steps");
        progress.setTaskFormat("%s: %u of %u done");
        progress.setMaximum(b - step);
        jumpTo(step);
        while (appliedSteps != step && !refineQueue.empty()) {
            if (appliedSteps % kProgressInterval == 0)
                progress.setValue(b - appliedSteps);
            undoLastStep();
        }
    } else if (step > b) {
        progress.beginTask(fourCharTag("SmGt"), "Performing simplification steps");
        progress.setTaskFormat("%s: %u of %u done");
        progress.setMaximum(step - b);
        jumpTo(step);
        while (appliedSteps != step && !simplifyQueue.empty()) {
            if (appliedSteps % kProgressInterval == 0)
                progress.setValue(appliedSteps - b);
            applyNextStep();
        }
    }
    finishMove();
}

// ---- finishing a move -----------------------------------------------------------

// Remembers what a step of mesh m changes: for the face normals its seeds
// (the step's vertex, its '#Dup' copies and each one's target: every face
// the step makes or rewrites holds one of them); for the vertex normals the
// seeds and the neighbour ring of each removed vertex, taken while it still
// has its faces (before a collapse, after a split): exactly the vertices
// whose fans the step changes. A later step that rewrites those faces again
// records its own. Past half a mesh's vertices in entries, a full refresh is
// cheaper.
template <typename Real>
void ModelHierarchy<Real>::recordSeeds(std::uint32_t m, std::uint32_t v)
{
    NormalState& state = normalStates_.items[m];
    const Core& core = *cores.items[m];
    // Only a mesh whose normals the move will refresh needs them.
    if (state.overflow || (!(core.flags & MeshCore::FaceNormals) && !engine.options().autoUpdateNormals))
        return;
    if (state.touched.count > core.vertexCount / 2) {
        state.overflow = 1;
        state.seeds.clear();
        state.touched.clear();
        return;
    }
    const MeshHistory& h = *histories.items[m];
    const std::uint32_t* dup =
        core.duplicateRing.isBound() ? core.duplicateRing.template get<std::uint32_t>() : nullptr;
    bool ok = true;
    std::uint32_t b = v;
    std::uint32_t n = 0;
    do {
        const std::uint32_t c = h.targets.items[b];
        ok = ok && state.seeds.pushBack(b) && state.seeds.pushBack(c) && state.touched.pushBack(b) &&
             state.touched.pushBack(c);
        // The ring: the far end of each corner's edge, and the closing
        // vertex of an open fan.
        core.forEachFanStart(b, [&](CornerId start) {
            CornerId d = start;
            CornerId last = start;
            do {
                ok = ok && state.touched.pushBack(core.vertex(d.next()));
                last = d;
                d = core.rotateForward(d);
            } while (d.valid() && d != start);
            if (d.isNone())
                ok = ok && state.touched.pushBack(core.vertex(last.prev()));
            return true;
        });
        b = dup ? dup[b] : kNoIndex;
    } while (++n < kMaxStepVertices && b != kNoIndex && b != v);
    if (!ok)
        state.overflow = 1;
}

template <typename Real>
void ModelHierarchy<Real>::finishMove()
{
    for (std::uint32_t i = 0; i < cores.count; ++i) {
        if (upToDate.items[i] != 0)
            continue;
        upToDate.items[i] = 1;
        refreshMesh(i);
    }
    noteMeshStates();
}

template <typename Real>
void ModelHierarchy<Real>::refreshMesh(std::uint32_t m)
{
    Core& core = *cores.items[m];
    NormalState& state = normalStates_.items[m];
    if (core.faceSets != nullptr)
        core.sortFacesByFaceSet();
    if (!state.overflow && !dedupeSeeds(m))
        state.overflow = 1;

    bool faceNormalsKept = false;
    if (core.flags & MeshCore::FaceNormals)
        faceNormalsKept = refreshFaceNormals(m);
    else
        state.faceNormalsCurrent = 0;
    if (engine.options().autoUpdateNormals)
        refreshVertexNormals(m, faceNormalsKept);
    else
        state.vertexNormalsCurrent = 0;
    state.seeds.truncate(0);
    state.touched.truncate(0);
    state.overflow = 0;
}

// Face normals of the faces at the seeds when the others are known to be
// current and the seeds are few, else of every face. Returns whether the
// normals of the other faces were current before (so that vertex normals
// read from them stay current): what either form then leaves is the same.
template <typename Real>
bool ModelHierarchy<Real>::refreshFaceNormals(std::uint32_t m)
{
    Core& core = *cores.items[m];
    NormalState& state = normalStates_.items[m];
    const bool known = state.faceNormalsCurrent && !state.overflow && normals::hasFloatFaceNormals(core);
    const bool few = state.seeds.count <= core.faceSlotCount / kFaceSlotsPerSeed;
    bool partial = false;
    if (known && few)
        partial = normals::refreshFaceNormalsAround(core, state.seeds.items, state.seeds.count);
    if (partial)
        ++partialFaceRefreshes;
    else
        normals::computeFaceNormals(core);
    state.faceNormalsCurrent = 1;
    return known && (partial || !few);
}

// Vertex normals as MeshCore::recomputeNormals(useFaceNormals) leaves them,
// recomputed only next to the seeds when the rest is known to be current:
// the last refresh was ours (normals stamp unchanged), from the same source,
// and the face normals it read away from the seeds were current already
// (faceNormalsKept, from refreshFaceNormals).
template <typename Real>
void ModelHierarchy<Real>::refreshVertexNormals(std::uint32_t m, bool faceNormalsKept)
{
    Core& core = *cores.items[m];
    NormalState& state = normalStates_.items[m];
    const std::uint8_t fromFaces =
        (core.flags & MeshCore::FaceNormals) && !(core.flags & MeshCore::FaceNormalBytes) ? 1 : 0;
    bool partial = state.vertexNormalsCurrent && !state.overflow && core.normalsCounter == state.stamp &&
                   state.vertexNormalsFromFaces == fromFaces && (!fromFaces || faceNormalsKept);
    if (partial && collectNeighbourhood(m))
        partial = normals::refreshVertexNormals(core, true, scratch_.items, scratch_.count);
    else
        partial = false;
    if (partial)
        ++partialVertexRefreshes;
    else
        normals::recomputeNormals(core, true);
    state.vertexNormalsCurrent = 1;
    state.vertexNormalsFromFaces = fromFaces;
    state.stamp = core.normalsCounter;
}

// Keeps every seed once (their order does not matter to the face-normal
// refresh). A long list comes out in increasing order, read off the marks:
// neighbouring seeds then share the cache lines of their fans. False when
// the marks cannot be had.
template <typename Real>
bool ModelHierarchy<Real>::dedupeSeeds(std::uint32_t m)
{
    const std::uint32_t V = cores.items[m]->vertexCount;
    if (marks_.count < V && !marks_.resizeFill(V, std::uint8_t(0)))
        return false;
    std::uint8_t* marks = marks_.items;
    PooledArray<std::uint32_t>& seeds = normalStates_.items[m].seeds;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < seeds.count; ++i) {
        const std::uint32_t s = seeds.items[i];
        if (s < V && !marks[s]) {
            marks[s] = 1;
            seeds.items[n++] = s;
        }
    }
    seeds.truncate(n);
    if (n > V / 32) {
        (void)takeMarked(marks, V, seeds.items);
    } else {
        for (std::uint32_t s : seeds)
            marks[s] = 0;
    }
    return true;
}

// scratch_ := the vertices the move touched and, on a prepared mesh, every
// '#Dup' copy of those (a group's normal depends on all its copies), once
// each in increasing index order.
template <typename Real>
bool ModelHierarchy<Real>::collectNeighbourhood(std::uint32_t m)
{
    const Core& core = *cores.items[m];
    const NormalState& state = normalStates_.items[m];
    const std::uint32_t V = core.vertexCount;
    if (marks_.count < V && !marks_.resizeFill(V, std::uint8_t(0)))
        return false;
    std::uint8_t* marks = marks_.items;
    scratch_.truncate(0);
    bool ok = true;
    const auto add = [&](std::uint32_t x) {
        if (x < V && !marks[x]) {
            if (scratch_.pushBack(x))
                marks[x] = 1;
            else
                ok = false;
        }
    };
    for (std::uint32_t x : state.touched)
        add(x);
    if (core.duplicateRing.isBound()) {
        const std::uint32_t* dup = core.duplicateRing.template get<std::uint32_t>();
        const std::uint32_t listed = scratch_.count;
        for (std::uint32_t i = 0; i < listed; ++i) {
            const std::uint32_t v = scratch_.items[i];
            std::uint32_t guard = V;
            for (std::uint32_t x = dup[v]; x != kNoIndex && x != v && x < V && guard-- != 0; x = dup[x])
                add(x);
        }
    }
    // Increasing order, and every mark cleared: a scan of the marks when the
    // list is long, else a sort of the list.
    if (scratch_.count > V / 32) {
        (void)takeMarked(marks, V, scratch_.items);
    } else {
        for (std::uint32_t x : scratch_)
            marks[x] = 0;
        std::sort(scratch_.items, scratch_.items + scratch_.count);
    }
    return ok;
}

// ---- queries and the normal slots ------------------------------------------------

template <typename Real>
float ModelHierarchy<Real>::nextStepKey() const
{
    return simplifyQueue.empty() || !intact() ? 0.0f : histories.items[simplifyQueue.top()]->nextStepKey();
}

template <typename Real>
float ModelHierarchy<Real>::lastStepKey() const
{
    return refineQueue.empty() || !intact() ? 0.0f : histories.items[refineQueue.top()]->lastStepKey();
}

template <typename Real>
float ModelHierarchy<Real>::currentError() const
{
    float error = -1e38f;
    if (!intact())
        return error;
    for (std::uint32_t i = 0; i < histories.count; ++i) {
        const MeshHistory* h = histories.items[i];
        if (h != nullptr && h->currentError() > error)
            error = h->currentError();
    }
    return error;
}

template <typename Real>
void ModelHierarchy<Real>::updateNormals()
{
    if (!intact())
        forgetStale();
    for (std::uint32_t i = 0; i < cores.count; ++i) {
        Core& core = *cores.items[i];
        normals::recomputeNormals(core, true);
        NormalState& state = normalStates_.items[i];
        state.vertexNormalsCurrent = 1;
        state.vertexNormalsFromFaces =
            (core.flags & MeshCore::FaceNormals) && !(core.flags & MeshCore::FaceNormalBytes) ? 1 : 0;
        state.stamp = core.normalsCounter;
    }
}

template <typename Real>
bool ModelHierarchy<Real>::autoUpdateNormals() const
{
    return engine.options().autoUpdateNormals != 0;
}

template <typename Real>
void ModelHierarchy<Real>::setAutoUpdateNormals(bool on)
{
    engine.options().autoUpdateNormals = on ? 1 : 0;
}

// The class is instantiated in HierarchyBuild.cpp; these are the members
// defined here.
#define QV_HIERARCHY_TRAVERSAL(Real)                                               \
    template void ModelHierarchy<Real>::applyNextStep();                           \
    template void ModelHierarchy<Real>::undoLastStep();                            \
    template void ModelHierarchy<Real>::simplifyStep();                            \
    template void ModelHierarchy<Real>::refineStep();                              \
    template void ModelHierarchy<Real>::goToFaceCount(std::uint32_t);              \
    template void ModelHierarchy<Real>::goToStep(std::uint32_t);                   \
    template void ModelHierarchy<Real>::recordSeeds(std::uint32_t, std::uint32_t); \
    template void ModelHierarchy<Real>::finishMove();                              \
    template void ModelHierarchy<Real>::refreshMesh(std::uint32_t);                \
    template bool ModelHierarchy<Real>::refreshFaceNormals(std::uint32_t);         \
    template void ModelHierarchy<Real>::refreshVertexNormals(std::uint32_t, bool); \
    template bool ModelHierarchy<Real>::dedupeSeeds(std::uint32_t);                \
    template bool ModelHierarchy<Real>::collectNeighbourhood(std::uint32_t);       \
    template float ModelHierarchy<Real>::nextStepKey() const;                      \
    template float ModelHierarchy<Real>::lastStepKey() const;                      \
    template float ModelHierarchy<Real>::currentError() const;                     \
    template void ModelHierarchy<Real>::updateNormals();                           \
    template bool ModelHierarchy<Real>::autoUpdateNormals() const;                 \
    template void ModelHierarchy<Real>::setAutoUpdateNormals(bool);
QV_HIERARCHY_TRAVERSAL(float)
QV_HIERARCHY_TRAVERSAL(double)
#undef QV_HIERARCHY_TRAVERSAL
