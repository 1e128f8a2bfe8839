#include "engine/MeshEngine.h"

#include <new>

#include "engine/BoundaryFlags.h"
#include "engine/EngineOps.h"
#include "engine/MeshEngineImpl.h"
#include "engine/Normals.h"
#include "engine/Preparation.h"
#include "model/Scene.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "repair/EdgeStatistics.h"
#include "runtime/ProgressRecord.h"

namespace {

// Group progress of a pass over the engine's meshes: "... mesh %u of %u".
void beginMeshGroup(ProgressRecord* record, const char* format, std::uint32_t meshCount)
{
    ProgressReporter progress(record);
    progress.setGroupFormat(format);
    progress.setGroupCount(meshCount);
    progress.setGroupIndex(0);
}

}  // namespace

MeshEngine* createMeshEngine(Precision precision)
{
    MeshEngine* engine = nullptr;
    switch (precision) {
    case Precision::Single: engine = new (std::nothrow) MeshEngineImpl<float>(); break;
    case Precision::Double: engine = new (std::nothrow) MeshEngineImpl<double>(); break;
    }
    if (engine != nullptr) {
        installBoundaryPasses();
        normals::installNormalPasses();
        installEdgeStatisticsPass();
    }
    return engine;
}

// ---- mesh list --------------------------------------------------------------

template <typename Real>
MeshEngineImpl<Real>::~MeshEngineImpl()
{
    clear();
    if (hierarchyPart != nullptr)
        engineops::destroyHierarchy(*this);
}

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

template <typename Real>
bool MeshEngineImpl<Real>::addMesh(MeshBase* base)
{
    if (base == nullptr || base->precision != kPrecision || base->engineIndex != -1)
        return false;
    MeshType* m = static_cast<MeshType*>(base);
    if (!meshes.pushBack(m))
        return false;
    if (!appendFacades(m)) {
        meshes.popBack();
        return false;
    }
    m->engineIndex = std::int32_t(meshes.count - 1);
    m->core.progress = progress;
    return true;
}

template <typename Real>
bool MeshEngineImpl<Real>::removeLastMesh()
{
    if (meshes.count == 0)
        return false;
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
    releaseMeshes();
    if (scene != nullptr && scene->models != nullptr) {
        SceneIterator it(scene->models);
        for (; it.current != nullptr; it.next()) {
            if (it.current->tag != node_tags::Mesh)
                continue;
            const MeshBinding* binding = it.current->meshRef();
            MeshBase* m = binding ? binding->mesh : nullptr;
            if (m == nullptr || m->precision != kPrecision || m->engineIndex != -1)
                continue;
            if (!meshes.pushBack(static_cast<MeshType*>(m)))
                break;
            m->engineIndex = std::int32_t(meshes.count - 1);
        }
    }
    updateModelRadius();
    destroyFacades();
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        meshes.items[i]->core.progress = progress;
        if (!appendFacades(meshes.items[i])) {
            // Out of memory: keep the invariant by letting the rest go.
            for (std::uint32_t j = i; j < meshes.count; ++j)
                meshes.items[j]->engineIndex = -1;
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
        engineops::resetHierarchy(*this);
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
    beginMeshGroup(progress, "Preparing mesh %u of %u", meshes.count);
    ProgressReporter reporter(progress);
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        reporter.setGroupIndex(i + 1);
        if (!core(i).duplicateRing.isBound())
            prepareForEngine(core(i), uvFoldSeamsOption);
    }
}

template <typename Real>
void MeshEngineImpl<Real>::convertToRawAtVertexAttribs(bool cutAll)
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        convertToRawVertexAttribs(core(i), cutAll);
}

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
    beginMeshGroup(progress, "Constructing boundaries of mesh %u of %u", meshes.count);
    ProgressReporter reporter(progress);
    bool worked = false;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        reporter.setGroupIndex(i + 1);
        Core& c = core(i);
        if (!force && (c.flags & MeshCore::EdgeFlagsDone))
            continue;
        // A mesh that is not compact (or empty) is skipped and does not count
        // as done: it keeps its flag clear and gets no new flags.
        if (recomputeEdgeFlags(c, uvFoldSeamsOption))
            worked = true;
    }
    return worked;
}

template <typename Real>
void MeshEngineImpl<Real>::discardBoundaries()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        Core& c = core(i);
        if (c.edgeFlags.isBound())
            c.cornerChannels.removeChannelOf(c.edgeFlags, tags::EdgeFlags);
        c.flags &= ~MeshCore::EdgeFlagsDone;
    }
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
    beginMeshGroup(progress, "Filtering boundaries of mesh %u of %u", meshes.count);
    ProgressReporter reporter(progress);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        reporter.setGroupIndex(i + 1);
        sum += buildEdgeClassLists(meshes.items[i]->edgeClasses, core(i), mask);
    }
    return sum;
}

template <typename Real>
void MeshEngineImpl<Real>::collectUsedVertices()
{
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        meshes.items[i]->collectUsedVertices();
}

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

namespace {

void clearSourceBit(MeshBase& m, std::uint32_t bit)
{
    m.sourceAttributes &= ~bit;
    for (std::uint32_t s = 0; s < m.faceSetSourceAttributes.count; ++s)
        m.faceSetSourceAttributes.items[s] &= ~std::int32_t(bit);
}

}  // namespace

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::discardNormals()
{
    std::uint32_t changed = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        Core& c = core(i);
        if (c.normals == nullptr)
            continue;
        c.flags &= ~MeshCore::DerivedMask;
        c.destroyNormals();
        clearSourceBit(*meshes.items[i], source_attributes::Normals);
        ++changed;
    }
    return changed;
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::discardUVs()
{
    std::uint32_t changed = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        Core& c = core(i);
        if (c.uvs == nullptr)
            continue;
        c.flags &= ~MeshCore::DerivedMask;
        c.destroyUVs();
        clearSourceBit(*meshes.items[i], source_attributes::TextureCoordinates);
        ++changed;
    }
    return changed;
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::discardSmoothingGroups()
{
    std::uint32_t changed = 0;
    for (std::uint32_t i = 0; i < meshes.count; ++i) {
        Core& c = core(i);
        if (!c.smoothingGroups.isBound())
            continue;
        c.flags &= ~MeshCore::DerivedMask;
        c.faceChannels.removeChannelOf(c.smoothingGroups, tags::SmoothingGroups);
        ++changed;
    }
    return changed;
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

template <typename Real>
void MeshEngineImpl<Real>::setProgressRecord(ProgressRecord* record)
{
    progress = record;
    for (std::uint32_t i = 0; i < meshes.count; ++i)
        core(i).progress = record;
}

// ---- forwarded slots (engine/EngineOps.h) -----------------------------------------

template <typename Real>
void MeshEngineImpl<Real>::simplify()
{
    engineops::simplify(*this);
}

template <typename Real>
SimplificationHierarchy* MeshEngineImpl<Real>::hierarchy()
{
    if (hierarchyPart == nullptr)
        hierarchyPart = engineops::createHierarchy(*this);
    return hierarchyPart;
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::findJoinableVertices(float tol, bool percent, float angle)
{
    return engineops::findJoinableVertices(*this, tol, percent, angle);
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinVerticesAndAttributes(float tol, bool percent,
                                                              const AttributeJoinLimits* limits)
{
    return engineops::joinVerticesAndAttributes(*this, tol, percent, limits);
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinCoincidentVertices(float tol, bool percent, float angle)
{
    return engineops::joinCoincidentVertices(*this, tol, percent, angle);
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinMeshNormals(float angle)
{
    return engineops::joinMeshNormals(*this, angle);
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::joinMeshUVs(float distance)
{
    return engineops::joinMeshUVs(*this, distance);
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::fixTJunctions(float tol)
{
    return engineops::fixTJunctions(*this, tol);
}

template <typename Real>
std::uint32_t MeshEngineImpl<Real>::linkVertexDuplicates(float tol, bool percent, float angle)
{
    return engineops::linkVertexDuplicates(*this, tol, percent, angle);
}

template <typename Real>
EdgeStatistics MeshEngineImpl<Real>::analyzeBoundaryEdges()
{
    return engineops::analyzeBoundaryEdges(*this);
}

template <typename Real>
OpenEdgeClasses MeshEngineImpl<Real>::analyzeWatertightness()
{
    return engineops::analyzeWatertightness(*this);
}

template <typename Real>
void MeshEngineImpl<Real>::computeNormals(bool useFaceNormals)
{
    engineops::computeNormals(*this, useFaceNormals);
}

template <typename Real>
void MeshEngineImpl<Real>::computeMeanCurvature(bool logistic)
{
    engineops::computeMeanCurvature(*this, logistic);
}

template <typename Real>
void MeshEngineImpl<Real>::computeGaussianCurvature(bool logistic)
{
    engineops::computeGaussianCurvature(*this, logistic);
}

template <typename Real>
void MeshEngineImpl<Real>::computeVertexRingValue()
{
    engineops::computeVertexRingValue(*this);
}

template <typename Real>
bool MeshEngineImpl<Real>::hasGaussianCurvature(std::uint32_t meshIndex)
{
    return meshIndex < meshes.count && engineops::hasGaussianCurvature(*this, meshIndex);
}

template <typename Real>
bool MeshEngineImpl<Real>::hasMeanCurvature(std::uint32_t meshIndex)
{
    return meshIndex < meshes.count && engineops::hasMeanCurvature(*this, meshIndex);
}

template <typename Real>
const float* MeshEngineImpl<Real>::meanCurvature(std::uint32_t meshIndex)
{
    return meshIndex < meshes.count ? engineops::meanCurvature(*this, meshIndex) : nullptr;
}

template <typename Real>
const float* MeshEngineImpl<Real>::gaussianCurvature(std::uint32_t meshIndex)
{
    return meshIndex < meshes.count ? engineops::gaussianCurvature(*this, meshIndex) : nullptr;
}

template <typename Real>
const float* MeshEngineImpl<Real>::vertexRingValues(std::uint32_t meshIndex)
{
    return meshIndex < meshes.count ? engineops::vertexRingValues(*this, meshIndex) : nullptr;
}

template <typename Real>
void MeshEngineImpl<Real>::computeFaceNormals()
{
    engineops::computeFaceNormals(*this);
}

template <typename Real>
void MeshEngineImpl<Real>::buildStripsFromConnectivity()
{
    engineops::buildStripsFromConnectivity(*this);
}

template <typename Real>
bool MeshEngineImpl<Real>::orderFaces(bool strips)
{
    return engineops::orderFaces(*this, strips);
}

template class MeshEngineImpl<float>;
template class MeshEngineImpl<double>;
