// The simplify command of the engine: brings the per-vertex locks and
// weights into one consistent state, rebuilds the model's hierarchy and
// returns the model to the face count the user saw before; and the engine's
// hierarchy object, made on first use.
#include <new>

#include "engine/Hierarchy.h"
#include "engine/VertexLocksImpl.h"
#include "engine/VertexWeightsImpl.h"
#include "model/FaceSet.h"

namespace {

const std::uint32_t* ringLinks(const MeshCore& core)
{
    return core.duplicateRing.isBound() ? core.duplicateRing.get<std::uint32_t>() : nullptr;
}

// Every member of a '#Dup' ring gets the OR of the ring's lock bytes (when
// not 0), so the reduction sees one lock state per position. A ring is
// walked once, from its first member in index order: walking it again from
// each member would cost the square of its length, and where thousands of
// faces meet at one position the ring holds thousands of copies.
void spreadLocksOverRings(VertexLockFacadeImpl& facade)
{
    MeshCore* core = facade.core;
    const std::uint32_t* dup = core ? ringLinks(*core) : nullptr;
    if (dup == nullptr || !facade.locks.isBound())
        return;
    std::uint8_t* bytes = facade.locks.get<std::uint8_t>();
    const std::uint32_t V = core->vertexCount;
    // Without memory for the marks every member walks its ring, as before.
    PooledArray<std::uint8_t> walked;
    std::uint8_t* met = walked.resizeFill(V, std::uint8_t(0)) ? walked.items : nullptr;
    for (std::uint32_t i = 0; i < V; ++i) {
        if (dup[i] == kNoIndex || dup[i] == i || (met != nullptr && met[i] != 0))
            continue;
        std::uint8_t all = bytes[i];
        std::uint32_t guard = V;
        for (std::uint32_t x = dup[i]; x != i && x < V && guard-- != 0; x = dup[x]) {
            all |= bytes[x];
            if (met != nullptr)
                met[x] = 1;
        }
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

}  // namespace

template <typename Real>
SimplificationHierarchy* MeshEngineImpl<Real>::hierarchy()
{
    if (hierarchyPart == nullptr)
        hierarchyPart = new (std::nothrow) ModelHierarchy<Real>(*this);
    return hierarchyPart;
}

// The locks and weights of every mesh brought into one state, the meshes
// handed to the hierarchy and reduced; `target` null builds the whole
// hierarchy at full detail.
template <typename Real>
static void buildHierarchy(MeshEngineImpl<Real>& engine, ModelHierarchy<Real>& model,
                           const MeshEngine::FaceTarget* target)
{
    model.goToStep(0);
    model.reset();

    for (std::uint32_t i = 0; i < engine.meshes.count; ++i) {
        VertexLockFacadeImpl& locks = *engine.lockFacades.items[i];
        markLockedFaceSets(locks);
        if (locks.locks.isBound())
            applyPendingLockChanges(locks);
        auto& c = engine.core(i);
        if (!convertFaceSetWeights(c))
            engine.weightFacades.items[i].clampVertexWeights();
        if (!model.addCore(&c)) {
            model.reset();
            return;
        }
    }

    engine.updateModelRadius();
    model.modelRadius = engine.modelRadius;
    model.runReductions(target);

    for (std::uint32_t i = 0; i < engine.lockFacades.count; ++i) {
        VertexLockFacadeImpl& locks = *engine.lockFacades.items[i];
        if (locks.locks.isBound())
            clearFaceSetLockBits(locks);
    }
}

template <typename Real>
void MeshEngineImpl<Real>::simplify()
{
    auto* model = static_cast<ModelHierarchy<Real>*>(hierarchy());
    if (model == nullptr)
        return;
    // What the user saw before: the new hierarchy goes back there.
    const std::uint32_t shownFaces = model->faceCount();
    buildHierarchy(*this, *model, nullptr);
    if (shownFaces != 0)
        model->goToFaceCount(shownFaces);
}

template <typename Real>
void MeshEngineImpl<Real>::simplifyTo(const FaceTarget& target)
{
    auto* model = static_cast<ModelHierarchy<Real>*>(hierarchy());
    if (model == nullptr)
        return;
    buildHierarchy(*this, *model, &target);
    model->finishMove();
}

template SimplificationHierarchy* MeshEngineImpl<float>::hierarchy();
template SimplificationHierarchy* MeshEngineImpl<double>::hierarchy();
template void MeshEngineImpl<float>::simplify();
template void MeshEngineImpl<double>::simplify();
template void MeshEngineImpl<float>::simplifyTo(const FaceTarget&);
template void MeshEngineImpl<double>::simplifyTo(const FaceTarget&);
