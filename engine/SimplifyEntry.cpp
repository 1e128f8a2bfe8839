// The simplify command of the engine (main slot 13): brings the per-vertex
// locks and weights into one consistent state, rebuilds the model's
// hierarchy and returns the model to the face count the user saw before.
// Also the engine's hooks for making, emptying and destroying its hierarchy
// object, and the conversion of face-set weights into vertex weights.
#include <new>

#include "engine/EngineOps.h"
#include "engine/Hierarchy.h"
#include "engine/VertexLocksImpl.h"
#include "engine/VertexWeightsImpl.h"
#include "model/FaceSet.h"

namespace {

// Clamps a weight into [0.01, 100]; NaN becomes 0.01.
float clampWeight(float w)
{
    if (w > 100.0f)
        return 100.0f;
    if (!(w >= 0.01f))
        return 0.01f;
    return w;
}

const std::uint32_t* ringLinks(const MeshCore& core)
{
    return core.duplicateRing.isBound() ? core.duplicateRing.get<std::uint32_t>() : nullptr;
}

// Every member of a '#Dup' ring gets the OR of the ring's lock bytes (when
// not 0), so the reduction sees one lock state per position.
void spreadLocksOverRings(VertexLockFacadeImpl& facade)
{
    MeshCore* core = facade.core;
    const std::uint32_t* dup = core ? ringLinks(*core) : nullptr;
    if (dup == nullptr || !facade.locks.isBound())
        return;
    std::uint8_t* bytes = facade.locks.get<std::uint8_t>();
    const std::uint32_t V = core->vertexCount;
    for (std::uint32_t i = 0; i < V; ++i) {
        if (dup[i] == kNoIndex || dup[i] == i)
            continue;
        std::uint8_t all = bytes[i];
        std::uint32_t guard = V;
        for (std::uint32_t x = dup[i]; x != i && x < V && guard-- != 0; x = dup[x])
            all |= bytes[x];
        if (all == 0)
            continue;
        bytes[i] = all;
        guard = V;
        for (std::uint32_t x = dup[i]; x != i && x < V && guard-- != 0; x = dup[x])
            bytes[x] = all;
    }
}

// Sets bit 4 (locked through a face set) on the vertices of every face of a
// locked face set. False when the mesh has no face sets or no lock summary.
bool markLockedFaceSets(VertexLockFacadeImpl& facade)
{
    MeshCore* core = facade.core;
    if (core == nullptr || core->faceSets == nullptr || !facade.summary.isSet())
        return false;
    LockSummary* summary = facade.summaryObject();
    const std::uint32_t sets = core->faceSets->count();
    if (!summary->faceSetLocks.resizeFill(sets, std::uint8_t(0)) || !facade.bindLocks())
        return false;
    std::uint8_t* bytes = facade.locks.get<std::uint8_t>();
    const std::int32_t* setOf = core->faceSets->setIndices();
    if (setOf != nullptr) {
        for (std::uint32_t f = 0; f < core->faceSlotCount; ++f) {
            if (!core->isFaceLive(f))
                continue;
            const std::int32_t s = setOf[f];
            if (s < 0 || std::uint32_t(s) >= sets || summary->faceSetLocks.items[s] == 0)
                continue;
            for (std::uint32_t k = 0; k < 3; ++k)
                bytes[core->cornerVertex.items[3u * f + k]] |= LockFromFaceSet;
        }
    }
    spreadLocksOverRings(facade);
    return true;
}

// A lock changed after the last build (bit 2) becomes a toggle of the lock
// itself.
void applyPendingLockChanges(VertexLockFacadeImpl& facade)
{
    std::uint8_t* bytes = facade.locks.get<std::uint8_t>();
    for (std::uint32_t v = 0; v < facade.core->vertexCount; ++v) {
        if (bytes[v] & LockChangedAfterHistory)
            bytes[v] = std::uint8_t((bytes[v] & ~LockChangedAfterHistory) ^ LockLocked);
    }
    spreadLocksOverRings(facade);
    facade.summaryValid = 0;
}

void clearFaceSetLockBits(VertexLockFacadeImpl& facade)
{
    std::uint8_t* bytes = facade.locks.get<std::uint8_t>();
    for (std::uint32_t v = 0; v < facade.core->vertexCount; ++v)
        bytes[v] &= std::uint8_t(~LockFromFaceSet);
    facade.summaryValid = 0;
}

// Weight of a face's set; faces outside every set weigh 1.
float faceWeight(const MeshCore& core, const FaceSetWeights& fsw, CornerId d)
{
    const std::int32_t* setOf = core.faceSets->setIndices();
    const std::int32_t s = setOf ? setOf[d.face()] : -1;
    return (s >= 0 && std::uint32_t(s) < fsw.weights.count) ? fsw.weights.items[s] : 1.0f;
}

std::int32_t faceSetOf(const MeshCore& core, CornerId d)
{
    const std::int32_t* setOf = core.faceSets->setIndices();
    return setOf ? setOf[d.face()] : -1;
}

// The weights of the face sets around v, each run of consecutive faces of
// one set counted once: their mean. In a closed fan the run that reaches
// the start again continues the first run and is not counted twice.
float vertexWeightFromFaceSets(const MeshCore& core, const FaceSetWeights& fsw, std::uint32_t v)
{
    float sum = 0.0f;
    std::uint32_t runs = 0;
    core.forEachFanStart(v, [&](CornerId start) {
        std::uint32_t fanRuns = 0;
        std::int32_t previous = 0;
        CornerId d = start;
        bool closed = false;
        do {
            const std::int32_t s = faceSetOf(core, d);
            if (fanRuns == 0 || s != previous) {
                sum += faceWeight(core, fsw, d);
                ++fanRuns;
                previous = s;
            }
            d = core.rotateForward(d);
            closed = d == start;
        } while (d.valid() && !closed);
        if (fanRuns > 1 && closed && previous == faceSetOf(core, start)) {
            sum -= faceWeight(core, fsw, start);
            --fanRuns;
        }
        runs += fanRuns;
        return true;
    });
    return runs == 1 ? sum : sum / float(runs);
}

}  // namespace

namespace engineops {

bool convertFaceSetWeights(MeshCore& core)
{
    AttributeObjectHandle object;
    if (core.faceSets == nullptr || !core.attributes.find(object, tags::FaceSetWeights))
        return false;
    FaceSetWeights& fsw = *object.get<FaceSetWeights>();
    if (fsw.converted)
        return false;
    fsw.converted = 1;
    if (!fsw.weights.resizeFill(core.faceSets->count(), 1.0f))
        return false;
    for (float& w : fsw.weights)
        w = clampWeight(w);
    AttributeHandle weights;
    if (!core.vertexChannels.findChannel(weights, tags::VertexWeight) &&
        !core.vertexChannels.addFloatChannel(weights, tags::VertexWeight, 1.0f))
        return false;
    float* out = weights.get<float>();
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (core.firstCorner(v).valid())
            out[v] = vertexWeightFromFaceSets(core, fsw, v);
    }
    return true;
}

template <typename Real>
SimplificationHierarchy* createHierarchy(MeshEngineImpl<Real>& engine)
{
    return new (std::nothrow) ModelHierarchy<Real>(engine);
}

template <typename Real>
void resetHierarchy(MeshEngineImpl<Real>& engine)
{
    if (engine.hierarchyPart != nullptr)
        static_cast<ModelHierarchy<Real>*>(engine.hierarchyPart)->reset();
}

template <typename Real>
void destroyHierarchy(MeshEngineImpl<Real>& engine)
{
    delete engine.hierarchyPart;
    engine.hierarchyPart = nullptr;
}

template <typename Real>
void simplify(MeshEngineImpl<Real>& engine)
{
    auto* hierarchy = static_cast<ModelHierarchy<Real>*>(engine.hierarchy());
    if (hierarchy == nullptr)
        return;
    // What the user saw before: the new hierarchy goes back there.
    const std::uint32_t shownFaces = hierarchy->faceCount();
    hierarchy->goToStep(0);
    hierarchy->reset();

    for (std::uint32_t i = 0; i < engine.meshes.count; ++i) {
        VertexLockFacadeImpl& locks = *engine.lockFacades.items[i];
        markLockedFaceSets(locks);
        if (locks.locks.isBound())
            applyPendingLockChanges(locks);
        MeshCoreT<Real>& core = engine.core(i);
        if (!convertFaceSetWeights(core))
            engine.weightFacades.items[i].clampVertexWeights();
        if (!hierarchy->addCore(&core)) {
            hierarchy->reset();
            return;
        }
    }

    engine.updateModelRadius();
    hierarchy->modelRadius = engine.modelRadius;
    hierarchy->runReductions();

    for (std::uint32_t i = 0; i < engine.lockFacades.count; ++i) {
        VertexLockFacadeImpl& locks = *engine.lockFacades.items[i];
        if (locks.locks.isBound())
            clearFaceSetLockBits(locks);
    }
    if (shownFaces != 0)
        hierarchy->goToFaceCount(shownFaces);
}

#define QV_HIERARCHY_OPS(Real)                                                      \
    template SimplificationHierarchy* createHierarchy<Real>(MeshEngineImpl<Real>&); \
    template void resetHierarchy<Real>(MeshEngineImpl<Real>&);                      \
    template void destroyHierarchy<Real>(MeshEngineImpl<Real>&);                    \
    template void simplify<Real>(MeshEngineImpl<Real>&);
QV_HIERARCHY_OPS(float)
QV_HIERARCHY_OPS(double)
#undef QV_HIERARCHY_OPS

}  // namespace engineops
