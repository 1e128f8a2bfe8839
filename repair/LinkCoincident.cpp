// Linking coincident vertices into duplicate rings (see LinkCoincident.h).
#include "repair/LinkCoincident.h"

#include "model/DuplicateRings.h"
#include "model/Preparation.h"
#include "model/Tags.h"
#include "model/Validation.h"
#include "repair/JoinableVertices.h"
#include "repair/Weld.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Drops '#B' so that the topology check cuts no edge, and makes the empty
// ring channels. False when the channels cannot be made.
bool beginPreparation(MeshCore& core)
{
    if (core.edgeFlags.isBound())
        core.cornerChannels.removeChannelOf(core.edgeFlags, tags::EdgeFlags);
    core.flags &= ~MeshCore::EdgeFlagsDone;
    return createRingChannels(core);
}

// Joins the '#Dup' rings of every ring of joinable vertices, each handled once
// from its smallest member k, and leaves the rings in representative form
// (members hold k, k holds -1). Counts every member, representatives included.
std::uint32_t linkRings(MeshCore& core, std::uint32_t* ring, std::uint32_t vertexCount)
{
    std::uint32_t links = 0;
    for (std::uint32_t k = 0; k < vertexCount; ++k) {
        const std::uint32_t d = ring[k];
        if (d == kNone || d >= vertexCount || ring[d] == kNone)
            continue;
        if (d == k) {
            ring[k] = kNone;
            continue;
        }
        std::uint32_t m = d;
        // The walk is bounded by the vertex count so that a malformed ring
        // (one that never returns to k) cannot loop for ever.
        for (std::uint32_t steps = 0; m != k && m < vertexCount && steps < vertexCount; ++steps) {
            const std::uint32_t next = ring[m];
            mergeDupRings(core, k, m);
            ring[m] = k;
            ++links;
            m = next;
        }
        ring[k] = kNone;
        ++links;
    }
    return links;
}

}  // namespace

template <typename Real>
std::uint32_t linkCoincidentVerticesAsDuplicates(MeshCoreT<Real>& core, Real tolerance, Real angle, bool uvFoldSeams)
{
    if (core.duplicateRing.isBound() || core.vertexChannels.hasChannel(tags::DuplicateRing))
        return 0;
    if (!beginPreparation(core))
        return 0;
    validateVertexTopology(core, false, false);

    AttributeObjectHandle handle;
    JoinedVertexData* data = acquireJoinedVertexData(core, handle);
    std::uint32_t links = 0;
    if (data != nullptr) {
        // Always analysed afresh: the topology check above may have added
        // vertices, so any stored rings describe other geometry.
        analyzeJoinableVertices(core, tolerance, angle, *data, nullptr);
        if (data->ring.count == core.vertexCount)
            links = linkRings(core, data->ring.items, core.vertexCount);
        // Stamp the representative form for the current geometry: the lock
        // and weight merges accept only current data, and no weld may take it
        // for rings.
        data->stamp = core.geometryCounter;
        data->welded = 1;
    }
    handle.release();
    if (links == 0)
        discardJoinedVertexData(core);

    if (uvFoldSeams)
        validateVertexUVs(core);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        classifyVertex(core, v, uvFoldSeams);
    return links;
}

template std::uint32_t linkCoincidentVerticesAsDuplicates<float>(MeshCoreT<float>&, float, float, bool);
template std::uint32_t linkCoincidentVerticesAsDuplicates<double>(MeshCoreT<double>&, double, double, bool);
