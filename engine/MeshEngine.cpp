/*
 * Carries out model-wide operations on a list of meshes of one precision, mostly by looping over
 * the list and handing the work to mesh or model functions. Meshes enter through setScene or
 * addMesh, which claim them through engineIndex, so that one engine holds a mesh at a time. Three
 * facade lists run parallel to the mesh list, entry i serving mesh i, and whatever changes the
 * mesh list must leave them in step. A bound duplicateRing marks a mesh as already prepared, which
 * the preparation methods use to skip it.
 */
#include "engine/MeshEngine.h"

#include <new>

#include "engine/Hierarchy.h"
#include "engine/MeshEngineImpl.h"
#include "engine/MeshGroupWalk.h"
#include "model/BoundaryFlags.h"
#include "model/Normals.h"
#include "model/Preparation.h"
#include "model/Scene.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"

// The caller owns the returned engine. The result is null when memory runs out or when the
// precision matches no case, so it has to be tested before use.
MeshEngine* createMeshEngine(Precision precision)
{
    MeshEngine* engine = nullptr;
    switch (precision) {
    case Precision::Single: engine = new (std::nothrow) MeshEngineImpl<float>(); break;
    case Precision::Double: engine = new (std::nothrow) MeshEngineImpl<double>(); break;
    }
    return engine;
}

// ---- mesh list --------------------------------------------------------------

template <typename Real>
MeshEngineImpl<Real>::~MeshEngineImpl()
{
    // The hierarchy is reset inside clear while the meshes are still listed, so this has to come
    // before the hierarchy is deleted.
    clear();
    delete hierarchyPart;
}

// Adds one entry to each facade list or leaves all three as they were: a failed step undoes the
// earlier ones in reverse order. Callers rely on this to drop just the mesh itself after a
// failure. The lock facade lives on the heap and is owned by its list; the other two are stored by
// value in theirs.
template <typename Real>
bool MeshEngineImpl<Real>::appendFacades(MeshType* m)
{
    VertexLockFacadeImpl* locks = new VertexLockFacadeImpl();
    if (locks == nullptr)
        return false;
    locks->bind(&m->core);
    if (!lockFacades.pushBack(locks)) {
        delete locks;
        return false;
    }
    if (!weightFacades.pushBack(VertexWeightFacadeImpl(&m->core))) {
        lockFacades.popBack();
        delete locks;
        return false;
    }
    if (!settingsFacades.pushBack(MeshSimplifySettingsImpl(&m->core))) {
        weightFacades.popBack();
        lockFacades.popBack();
        delete locks;
        return false;
    }
    return true;
}

// Truncating lockFacades only drops its pointers, so the objects behind them are deleted first.
template <typename Real>
void MeshEngineImpl<Real>::destroyFacades()
{
    for (std::uint32_t i = 0; i < lockFacades.count; ++i)
        delete lockFacades.items[i];
    lockFacades.truncate(0);
    weightFacades.truncate(0);
    settingsFacades.truncate(0);
}

// Every mesh leaves the engine: it may be taken again by this engine's next
// setScene or by another engine.
template <typename Real>
void MeshEngineImpl<Real>::releaseMeshes()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        meshes.items[i]->engineIndex = -1;
    meshes.truncate(0);
}

// Takes a mesh only if it has this engine's precision and belongs to no engine. On failure the
// mesh stays unclaimed, because engineIndex is written only after the list and the facades have
// both grown.
template <typename Real>
bool MeshEngineImpl<Real>::addMesh(MeshBase* base)
{
    if (base == nullptr || base->precision != kPrecision || base->engineIndex != -1)
        return false;
    // The precision test above is what makes this downcast valid.
    MeshType* m = static_cast<MeshType*>(base);
    if (!meshes.pushBack(m))
        return false;
    if (!appendFacades(m)) {
        meshes.popBack();
        return false;
    }
    // The index is the slot just filled: as the third mesh it gets 2.
    m->engineIndex = std::int32_t(meshes.count - 1);
    m->core.progress = progress;
    return true;
}

template <typename Real>
bool MeshEngineImpl<Real>::removeLastMesh()
{
    if (meshes.count == 0)
        return false;
    // The mesh must be marked free while its list entry can still be reached, and likewise the
    // lock facade is deleted before its pointer is popped.
    meshes.items[meshes.count - 1]->engineIndex = -1;
    meshes.popBack();
    settingsFacades.popBack();
    weightFacades.popBack();
    delete lockFacades.items[lockFacades.count - 1];
    lockFacades.popBack();
    return true;
}

template <typename Real>
void MeshEngineImpl<Real>::setScene(Scene* scene)
{
    // Releasing first sets the old meshes back to -1; otherwise a mesh that is also in the new
    // scene would fail the engineIndex test below and be left out.
    releaseMeshes();
    if (scene != nullptr && scene->models != nullptr) {
        SceneIterator it(scene->models);
        for (; it.current != nullptr; it.next()) {
            if (it.current->tag != node_tags::Mesh)
                continue;
            const MeshBinding* binding = it.current->meshRef();
            MeshBase* m = binding ? binding->mesh : nullptr;
            // A mesh referenced by several nodes is taken once: the first visit sets its
            // engineIndex and later visits skip it.
            if (m == nullptr || m->precision != kPrecision || m->engineIndex != -1)
                continue;
            if (!meshes.pushBack(static_cast<MeshType*>(m)))
                break;
            m->engineIndex = std::int32_t(meshes.count - 1);
        }
    }
    updateModelRadius();
    // Up to here the facade lists still describe the previous meshes, so they are emptied before
    // the loop appends one set per new mesh.
    destroyFacades();
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        meshes.items[i]->core.progress = progress;
        if (!appendFacades(meshes.items[i])) {
            // Out of memory: keep the invariant by letting the rest go.
            for (std::uint32_t j = i; j < meshes.count; ++j)
                meshes.items[j]->engineIndex = -1;
            // The failed appendFacades has undone its own entries, so each facade list holds i
            // entries. If it fails at i = 2 of 5 meshes, meshes 2 to 4 are freed and two meshes
            // with two sets of facades remain.
            meshes.truncate(i);
            break;
        }
    }
}

template <typename Real>
void MeshEngineImpl<Real>::clear()
{
    modelRadius = 0.0f;
    if (hierarchyPart != nullptr)
        static_cast<ModelHierarchy<Real>*>(hierarchyPart)->reset();
    destroyFacades();
    releaseMeshes();
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::faceCount() const
{
    // Live faces, also of a mesh that holds free slots in the middle of a
    // hierarchy move (the access interface answers 0 for those).
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        sum += core(i).faceCount;
    return sum;
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::vertexCount() const
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        sum += core(i).vertexCount;
    return sum;
}

// ---- preparation, radius, scaling ------------------------------------------

template <typename Real>
void MeshEngineImpl<Real>::convertToVertexAttribs()
{
    forEachMeshInGroup(*this, "Preparing mesh %u of %u", [&](std::uint32_t i) {
        if (!core(i).duplicateRing.isBound())
            prepareForEngine(core(i), uvFoldSeamsOption);
    });
}

// Like convertToVertexAttribs, but can be interrupted between meshes and within one. Meshes not
// reached keep their ring unbound, so allMeshesPrepared tells the caller whether the work is
// complete.
template <typename Real>
void MeshEngineImpl<Real>::prepareForBuild()
{
    if (progress != nullptr)
        progress->setStepsAbortable(true);
    bool stopped = false;
    forEachMeshInGroup(*this, "Preparing mesh %u of %u", [&](std::uint32_t i) {
        // The callback cannot end the group walk, so after a stop the remaining calls return at
        // once.
        if (stopped || core(i).duplicateRing.isBound())
            return;
        if (progress != nullptr && progress->stopOnAbortRequest()) {
            stopped = true;
            return;
        }
        // A failed preparation alone does not stop the walk; the next mesh is still tried. It
        // stops only when the failure coincides with an abort request, which is why the request is
        // queried only after a failure.
        stopped = !prepareForEngine(core(i), uvFoldSeamsOption, true) && progress != nullptr &&
                  progress->stopOnAbortRequest();
    });
    if (progress != nullptr)
        progress->setStepsAbortable(false);
}

template <typename Real>
void MeshEngineImpl<Real>::convertToRawAtVertexAttribs(bool cutAll)
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        convertToRawVertexAttribs(core(i), cutAll);
}

// Takes the largest sphere radius, not a sum or a sphere around all meshes: radii 2, 5 and 3 give
// 5. An empty list gives 0.
template <typename Real>
void MeshEngineImpl<Real>::updateModelRadius()
{
    float radius = 0.0f;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        MeshType* m = meshes.items[i];
        // A sphere that was never computed has radius 0: compute it, so the
        // percent tolerances never scale by 0.
        if (!(m->sphere.radius > 0.0f))
            m->computeBoundingSphere();
        if (m->sphere.radius > radius)
            radius = m->sphere.radius;
    }
    modelRadius = radius;
}

template <typename Real>
void MeshEngineImpl<Real>::scaleMeshes(double factor)
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        meshes.items[i]->scalePositions(factor);
    // Percent tolerances and the reduction scale by the model radius.
    updateModelRadius();
}

// True for an empty list as well, since no mesh is found unprepared.
template <typename Real>
bool MeshEngineImpl<Real>::allMeshesPrepared() const
{
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        if (!core(i).duplicateRing.isBound())
            return false;
    }
    return true;
}

// ---- facades ------------------------------------------------------------------

template <typename Real>
MeshSimplifySettings* MeshEngineImpl<Real>::meshSettings(std::uint32_t i)
{
    // The pointer leads into the list's own storage, so it must not be kept across a change of the
    // mesh list. vertexWeights works the same way, while vertexLocks returns a separate heap
    // object that lives until its mesh leaves the list.
    return i < settingsFacades.count ? &settingsFacades.items[i] : nullptr;
}

template <typename Real>
VertexLockFacade* MeshEngineImpl<Real>::vertexLocks(std::uint32_t i)
{
    return i < lockFacades.count ? lockFacades.items[i] : nullptr;
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::lockedVertexCount()
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < lockFacades.count; ++i)
        sum += lockFacades.items[i]->lockedVertexCount();
    return sum;
}

template <typename Real>
VertexWeightFacade* MeshEngineImpl<Real>::vertexWeights(std::uint32_t i)
{
    return i < weightFacades.count ? &weightFacades.items[i] : nullptr;
}

// ---- boundaries -----------------------------------------------------------------

template <typename Real>
bool MeshEngineImpl<Real>::constructBoundaries(bool force)
{
    // Becomes true once a single mesh gets new flags. False therefore also covers the case where
    // every mesh was already done and force was off.
    bool worked = false;
    forEachMeshInGroup(*this, "Constructing boundaries of mesh %u of %u", [&](std::uint32_t i) {
        Core& c = core(i);
        if (!force && (c.flags & MeshCore::EdgeFlagsDone))
            return;
        // A mesh that is not compact (or empty) is skipped and does not count
        // as done: it keeps its flag clear and gets no new flags.
        if (recomputeEdgeFlags(c, uvFoldSeamsOption))
            worked = true;
    });
    return worked;
}

template <typename Real>
void MeshEngineImpl<Real>::discardBoundaries()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        meshes.items[i]->removeEdgeFlags();
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::classifiedEdgeCount()
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        sum += meshes.items[i]->edgeClassListsValid();
    return sum;
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::filterBoundaries(std::uint8_t mask)
{
    std::uint32_t sum = 0;
    forEachMeshInGroup(*this, "Filtering boundaries of mesh %u of %u",
                       [&](std::uint32_t i) { sum += meshes.items[i]->buildEdgeClassLists(mask); });
    return sum;
}

template <typename Real>
void MeshEngineImpl<Real>::collectUsedVertices()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        meshes.items[i]->collectUsedVertices();
}

// The option is read by the preparation methods and by constructBoundaries. Changing it only
// clears the derived flags; an already prepared mesh keeps its ring and is not prepared again.
// Setting the same value returns early, so the derived flags survive.
template <typename Real>
void MeshEngineImpl<Real>::setUVFoldSeams(bool on)
{
    if (uvFoldSeamsOption == on)
        return;
    uvFoldSeamsOption = on;
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        core(i).flags &= ~MeshCore::DerivedMask;
}

// ---- discards -------------------------------------------------------------------
//
// Each removes one attribute from every mesh that has it, clears the mesh's
// derived data, and (for normals and texture coordinates) forgets that the
// source file gave it; the count is of the meshes changed.

namespace {

// Meshes for which has is false keep their flags and source bits and are not counted. The source
// bit is cleared both for the whole mesh and for each face set, so the two records agree
// afterwards: a value of 6 with bit 2 removed becomes 4.
template <typename Meshes, typename Has, typename Remove>
std::uint32_t discardFromMeshes(Meshes& meshes, std::uint32_t sourceBit, Has&& has, Remove&& remove)
{
    std::uint32_t changed = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        auto& mesh = *meshes.items[i];
        auto& c = mesh.core;
        if (!has(c))
            continue;
        c.flags &= ~MeshCore::DerivedMask;
        remove(c);
        mesh.sourceAttributes &= ~sourceBit;
        for (std::uint32_t s = 0; s < mesh.faceSetSourceAttributes.count; ++s)
            mesh.faceSetSourceAttributes.items[s] &= ~std::int32_t(sourceBit);
        ++changed;
    }
    return changed;
}

}  // namespace

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::discardNormals()
{
    return discardFromMeshes(
        meshes, source_attributes::Normals, [](Core& c) { return c.normals != nullptr; },
        [](Core& c) { c.destroyNormals(); });
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::discardUVs()
{
    return discardFromMeshes(
        meshes, source_attributes::TextureCoordinates, [](Core& c) { return c.uvs != nullptr; },
        [](Core& c) { c.destroyUVs(); });
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::discardSmoothingGroups()
{
    // With a source bit of 0 the masks become ~0, so the source attributes stay unchanged.
    return discardFromMeshes(
        meshes, 0, [](Core& c) { return c.smoothingGroups.isBound(); },
        [](Core& c) { c.faceChannels.removeChannelOf(c.smoothingGroups, tags::SmoothingGroups); });
}

template <typename Real>
bool MeshEngineImpl<Real>::hasFaceNormals() const
{
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        if (core(i).flags & MeshCore::FaceNormals)
            return true;
    }
    return false;
}

template <typename Real>
void MeshEngineImpl<Real>::discardDerivedNormals()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        core(i).discardFaceNormals();
}

// The engine does not own the record; it hands the same pointer to each mesh core, and addMesh and
// setScene pass it on to meshes that come later. The record must therefore outlive its use here,
// or be replaced by null before it goes away.
template <typename Real>
void MeshEngineImpl<Real>::setProgressRecord(ProgressRecord* record)
{
    progress = record;
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        core(i).progress = record;
}

// ---- normals ------------------------------------------------------------------

template <typename Real>
void MeshEngineImpl<Real>::computeNormals(bool useFaceNormals)
{
    forEachMeshInGroup(*this, "Computing normals of mesh %u of %u",
                       [&](std::uint32_t i) { normals::recomputeNormals(core(i), useFaceNormals); });
}

template <typename Real>
void MeshEngineImpl<Real>::computeFaceNormals()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        normals::computeFaceNormals(core(i));
}

// The member templates are defined in this source file, so other units link against these two
// instantiations. They match the two cases in createMeshEngine, and a further precision would need
// both.
template class MeshEngineImpl<float>;
template class MeshEngineImpl<double>;
