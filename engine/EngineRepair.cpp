// The engine's join, repair, analysis, curvature and face-order commands.
//
// Each walks the engine's meshes and runs the pass of repair/ or model/ on
// every core; what belongs to the engine alone is done here: percent
// tolerances scaled by the model radius, the progress group, and carrying
// lock bytes and weights across a join.
#include "engine/MeshEngineImpl.h"
#include "engine/MeshGroupWalk.h"
#include "model/EdgeStatistics.h"
#include "repair/Curvature.h"
#include "repair/FaceSequencing.h"
#include "repair/JoinAttributes.h"
#include "repair/JoinableVertices.h"
#include "repair/LinkCoincident.h"
#include "repair/TJunctions.h"
#include "repair/Weld.h"

// ---- joins ------------------------------------------------------------------

template <typename Real>
float MeshEngineImpl<Real>::absoluteTolerance(float tol, bool percent) const
{
    // With percent set, tol counts hundredths of the model radius: tol 0.5 on a radius of 200
    // gives 0.5 * 0.01 * 200 = 1 model unit. Without it tol is already in model units. Convert
    // once per command; a second pass through here would scale the value again.
    return percent ? tol * 0.01f * modelRadius : tol;
}

// Finishes a join on mesh i by merging its lock bytes first, then its weights, and dropping the
// joined vertex data last. The discard stays at the end so that both merges run while that data
// still exists.
template <typename Real>
void MeshEngineImpl<Real>::mergeLockAndWeightsAfterJoin(std::uint32_t i)
{
    Core& c = core(i);
    // The facade list can be shorter than the mesh list and can hold null entries. A mesh without
    // a facade skips the lock step, but its weights are still merged.
    VertexLockFacadeImpl* locks = i < lockFacades.count ? lockFacades.items[i] : nullptr;
    // The summary is marked stale only when the merge answers true; otherwise a valid summary is
    // kept.
    if (locks != nullptr && mergeLocksAfterJoin(c, locks->lockBytes()))
        locks->summaryValid = 0;
    mergeWeightsAfterJoin(c);
    discardJoinedVertexData(c);
}

// The analysis counterpart of the weld: it fills each mesh's joined vertex data and adds up the
// counts, but calls neither the weld nor the lock and weight merge. It opens no progress group and
// does not look at the abort request.
template <typename Real>
std::uint32_t MeshEngineImpl<Real>::findJoinableVertices(float tol, bool percent, float angle)
{
    tol = absoluteTolerance(tol, percent);
    // These limits are fixed here and are the same for every mesh; the caller's angle travels
    // separately as its own argument.
    const AttributeJoinLimits limits{5.0f, 0.0001f};
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        Core& c = core(i);
        AttributeObjectHandle h;
        JoinedVertexData* data = acquireJoinedVertexData(c, h);
        // A mesh whose joined vertex data cannot be acquired is passed over and adds nothing, so
        // the total covers only the meshes that were analyzed.
        if (data != nullptr)
            total += analyzeJoinableVertices(c, Real(tol), Real(angle), *data, &limits);
    }
    return total;
}

// Whether a pass has stopped on the user's abort request: the joins then
// leave the meshes after it as they are.
template <typename Real>
bool MeshEngineImpl<Real>::joinAborted() const
{
    // Without a progress object there is nobody to ask, so the joins run to the end.
    return progress != nullptr && progress->aborted();
}

// Common body of the two vertex join commands. A null limits means a plain weld; otherwise each
// mesh's normals and texture coordinates are joined after its vertices.
template <typename Real>
std::uint32_t MeshEngineImpl<Real>::weldMeshes(float tol, bool percent, float angle, const AttributeJoinLimits* limits)
{
    // Scaled before the walk, so every mesh is welded with the same absolute distance whatever its
    // own size.
    tol = absoluteTolerance(tol, percent);
    std::uint32_t total = 0;
    forEachMeshInGroup(*this, "Joining vertices of mesh %u of %u", [&](std::uint32_t i) {
        // This return leaves only the lambda, not the command: any later mesh the walk visits
        // returns here too, and the total keeps what was counted before the abort.
        if (joinAborted())
            return;
        Core& c = core(i);
        total += weldVertices(c, Real(tol), Real(angle), false, limits);
        // After an abort too: the rings merged before it carry their locks
        // and weights, and '#JVD' goes.
        mergeLockAndWeightsAfterJoin(i);
        // The abort is asked about again because it may have arrived during the weld just above.
        // The block needs at least one per-corner array, and the results of its two joins are not
        // added, so the total counts the vertex weld alone.
        if (limits != nullptr && !joinAborted() && (c.normals != nullptr || c.uvs != nullptr || c.uv2s != nullptr)) {
            joinNormalsByAngle(c, clampJoinAngle(limits->angle));
            joinUVsByDistance(c, limits->uvDistance);
        }
    });
    return total;
}

// Passing null limits makes weldMeshes skip the joining of normals and texture coordinates.
template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinCoincidentVertices(float tol, bool percent, float angle)
{
    return weldMeshes(tol, percent, angle, nullptr);
}

// The weld angle is fixed at 45 here, while limits->angle governs only the later joining of
// normals. With null limits this is a plain weld at that angle.
template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinVerticesAndAttributes(float tol, bool percent,
                                                              const AttributeJoinLimits* limits)
{
    return weldMeshes(tol, percent, 45.0f, limits);
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinMeshNormals(float angle)
{
    // Clamped once before the walk, the same way weldMeshes treats the angle in its limits.
    angle = clampJoinAngle(angle);
    std::uint32_t total = 0;
    forEachMeshInGroup(*this, "Joining normals of mesh %u of %u", [&](std::uint32_t i) {
        if (!joinAborted())
            total += joinNormalsByAngle(core(i), angle);
    });
    return total;
}

// The distance goes to the pass unchanged: there is no percent form, as the model radius says
// nothing about texture space.
template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinMeshUVs(float distance)
{
    std::uint32_t total = 0;
    forEachMeshInGroup(*this, "Joining texture coordinates of mesh %u of %u", [&](std::uint32_t i) {
        if (!joinAborted())
            total += joinUVsByDistance(core(i), distance);
    });
    return total;
}

// Links coincident vertices as duplicates on meshes whose attributes are bound per vertex, then
// carries locks and weights over as the weld does. It has no progress group and no abort check.
template <typename Real>
std::uint32_t MeshEngineImpl<Real>::linkVertexDuplicates(float tol, bool percent, float angle)
{
    tol = absoluteTolerance(tol, percent);
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        Core& c = core(i);
        // Per-corner attributes carry their own seams: preparation handles them.
        if (c.normals != nullptr || c.uvs != nullptr || c.uv2s != nullptr)
            continue;
        // With no per-vertex normals or texture coordinates bound either, the mesh is skipped.
        if (!c.vertexNormals.isBound() && !c.vertexUVs.isBound() && !c.vertexUV2s.isBound())
            continue;
        // Zero links means the merge below is skipped for this mesh. Results of 0, 4 and 2 give a
        // total of 6, with the merge run for the second and third mesh only.
        const std::uint32_t n = linkCoincidentVerticesAsDuplicates(c, Real(tol), Real(angle), uvFoldSeamsOption);
        if (n == 0)
            continue;
        total += n;
        mergeLockAndWeightsAfterJoin(i);
    }
    return total;
}

// ---- repair and analysis ------------------------------------------------------

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::fixTJunctions(float tol)
{
    // The tolerance is passed on as given, without the percent scaling of the joins. The progress
    // object goes into the pass itself, and no abort is checked between meshes.
    std::uint32_t splits = 0;
    forEachMeshInGroup(*this, "Eliminating T-Junctions of mesh %u of %u", [&](std::uint32_t i) {
        splits += fixMeshTJunctions(core(i), tol, uvFoldSeamsOption, progress);
    });
    return splits;
}

template <typename Real>
EdgeStatistics MeshEngineImpl<Real>::analyzeBoundaryEdges()
{
    EdgeStatistics sum;
    // Each mesh is examined separately and its counts are added field by field, so a counter added
    // to EdgeStatistics needs its own line here to reach the sum.
    forEachMeshInGroup(*this, "Analyzing boundary edges of mesh %u of %u", [&](std::uint32_t i) {
        const EdgeStatistics s = examineCoreEdges(core(i));
        sum.edges += s.edges;
        sum.normalSeams += s.normalSeams;
        sum.textureSeams += s.textureSeams;
        sum.smoothingBoundaries += s.smoothingBoundaries;
        sum.openEdges += s.openEdges;
    });
    return sum;
}

template <typename Real>
OpenEdgeClasses MeshEngineImpl<Real>::analyzeWatertightness()
{
    OpenEdgeClasses sum;
    // As with the edge statistics, the classes are summed field by field over the meshes.
    forEachMeshInGroup(*this, "Analyzing watertightness of mesh %u of %u", [&](std::uint32_t i) {
        const OpenEdgeClasses c = classifyOpenEdges(core(i), progress);
        sum.surfaceBoundaries += c.surfaceBoundaries;
        sum.surfaceIntersections += c.surfaceIntersections;
    });
    return sum;
}

// ---- curvature ------------------------------------------------------------------

template <typename Real>
void MeshEngineImpl<Real>::computeMeanCurvature(bool logistic)
{
    // The leading :: on the pass is required: inside this member the bare name would find the
    // member itself and not the free function.
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        ::computeMeanCurvature(core(i), logistic);
        // The flag is set after the pass has run on that mesh; the Gaussian and ring value
        // commands set none here.
        core(i).flags |= MeshCore::MeanCurvatureDone;
    }
}

template <typename Real>
void MeshEngineImpl<Real>::computeGaussianCurvature(bool logistic)
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        ::computeGaussianCurvature(core(i), logistic);
}

template <typename Real>
void MeshEngineImpl<Real>::computeVertexRingValue()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        ::computeVertexRingValue(core(i));
}

// Presence is simply a non-null value pointer, so an index past the last mesh answers false.
template <typename Real>
bool MeshEngineImpl<Real>::hasGaussianCurvature(std::uint32_t meshIndex)
{
    return gaussianCurvature(meshIndex) != nullptr;
}

template <typename Real>
bool MeshEngineImpl<Real>::hasMeanCurvature(std::uint32_t meshIndex)
{
    return meanCurvature(meshIndex) != nullptr;
}

template <typename Real>
const float* MeshEngineImpl<Real>::meanCurvature(std::uint32_t meshIndex)
{
    // The index is tested before core() is called, so an out-of-range index yields null. The two
    // getters below keep the same order.
    return meshIndex < meshes.count ? meanCurvatureValues(core(meshIndex)) : nullptr;
}

template <typename Real>
const float* MeshEngineImpl<Real>::gaussianCurvature(std::uint32_t meshIndex)
{
    return meshIndex < meshes.count ? gaussianCurvatureValues(core(meshIndex)) : nullptr;
}

template <typename Real>
const float* MeshEngineImpl<Real>::vertexRingValues(std::uint32_t meshIndex)
{
    return meshIndex < meshes.count ? ringValues(core(meshIndex)) : nullptr;
}

// ---- face order ---------------------------------------------------------------------

template <typename Real>
void MeshEngineImpl<Real>::buildStripsFromConnectivity()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        MeshCore& c = core(i);
        AttributeObjectHandle h;
        // An existing strip set is reused and a new one is added only when the look-up fails. If
        // neither works, the mesh is skipped and the others still get their strips.
        if (!c.attributes.find(h, tags::StripSet) && !c.attributes.addObject<StripSet>(h, tags::StripSet))
            continue;
        StripSet& set = *h.get<StripSet>();
        // The core pointer is set on each run, for a found set as well as a new one, and before
        // the linking that follows.
        set.sequencer.core = &c;
        set.linkConsecutiveFaces();
    }
}

template <typename Real>
bool MeshEngineImpl<Real>::orderFaces(bool strips)
{
    forEachMeshInGroup(*this, "Ordering faces for mesh %u of %u",
                       [&](std::uint32_t i) { (void)orderMeshFaces(core(i), strips, progress); });
    // True whatever happened to the single meshes: their results are dropped by the cast to void.
    return true;
}

// The members defined in this file, for both precisions (the rest of the
// class is instantiated with MeshEngine.cpp).
#define QV_ENGINE_REPAIR_MEMBERS(Real)                                                                               \
    template float MeshEngineImpl<Real>::absoluteTolerance(float, bool) const;                                       \
    template void MeshEngineImpl<Real>::mergeLockAndWeightsAfterJoin(std::uint32_t);                                 \
    template bool MeshEngineImpl<Real>::joinAborted() const;                                                         \
    template std::uint32_t MeshEngineImpl<Real>::findJoinableVertices(float, bool, float);                           \
    template std::uint32_t MeshEngineImpl<Real>::weldMeshes(float, bool, float, const AttributeJoinLimits*);         \
    template std::uint32_t MeshEngineImpl<Real>::joinCoincidentVertices(float, bool, float);                         \
    template std::uint32_t MeshEngineImpl<Real>::joinVerticesAndAttributes(float, bool, const AttributeJoinLimits*); \
    template std::uint32_t MeshEngineImpl<Real>::joinMeshNormals(float);                                             \
    template std::uint32_t MeshEngineImpl<Real>::joinMeshUVs(float);                                                 \
    template std::uint32_t MeshEngineImpl<Real>::linkVertexDuplicates(float, bool, float);                           \
    template std::uint32_t MeshEngineImpl<Real>::fixTJunctions(float);                                               \
    template EdgeStatistics MeshEngineImpl<Real>::analyzeBoundaryEdges();                                            \
    template OpenEdgeClasses MeshEngineImpl<Real>::analyzeWatertightness();                                          \
    template void MeshEngineImpl<Real>::computeMeanCurvature(bool);                                                  \
    template void MeshEngineImpl<Real>::computeGaussianCurvature(bool);                                              \
    template void MeshEngineImpl<Real>::computeVertexRingValue();                                                    \
    template bool MeshEngineImpl<Real>::hasGaussianCurvature(std::uint32_t);                                         \
    template bool MeshEngineImpl<Real>::hasMeanCurvature(std::uint32_t);                                             \
    template const float* MeshEngineImpl<Real>::meanCurvature(std::uint32_t);                                        \
    template const float* MeshEngineImpl<Real>::gaussianCurvature(std::uint32_t);                                    \
    template const float* MeshEngineImpl<Real>::vertexRingValues(std::uint32_t);                                     \
    template void MeshEngineImpl<Real>::buildStripsFromConnectivity();                                               \
    template bool MeshEngineImpl<Real>::orderFaces(bool);
// The bodies above are visible only in this source file, so other units link against these two
// expansions. A member added here must also be added to the macro's list, or its callers may fail
// to link.
QV_ENGINE_REPAIR_MEMBERS(float)
QV_ENGINE_REPAIR_MEMBERS(double)
#undef QV_ENGINE_REPAIR_MEMBERS
