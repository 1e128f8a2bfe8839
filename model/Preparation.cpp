/*
 * Turns a mesh with indexed normals and texture coordinates into one whose values sit per vertex,
 * by two routes. Preparing for the engine compacts the mesh, recomputes edge flags, makes the
 * vertex and ring channels, runs the topology validation, stores a byte of seam bits per open
 * vertex and then drops the indexed records. The raw conversion replaces the vertex channels,
 * validates with other settings and also removes the smoothing groups. The duplicate-ring channel
 * marks a prepared mesh: the first route then returns true at once, the second refuses. In both,
 * channels must exist before validation and the indexed records go only after it.
 */
#include "model/Preparation.h"

#include "model/BoundaryFlags.h"
#include "model/DuplicateRingIndex.h"
#include "model/DuplicateRings.h"
#include "model/FaceSet.h"
#include "model/UVFold.h"
#include "model/Validation.h"
#include "runtime/ProgressRecord.h"

namespace {

// Gives null for an unbound handle, which callers treat as "the mesh has no such data" and skip
// the test.
template <typename T>
T* boundData(const AttributeHandle& h)
{
    return h.isBound() ? h.get<T>() : nullptr;
}

// Comparison is exact, with no tolerance: the smallest difference makes a seam, and a NaN
// component never equals itself, so it counts as a difference too.
bool sameValue(const Float3& a, const Float3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool sameValue(const Float2& a, const Float2& b) { return a[0] == b[0] && a[1] == b[1]; }

// Per-vertex channels the split fills: made when the indexed record exists
// and the vertex channel does not.
void createVertexChannels(MeshCore& core)
{
    if (core.normals && !core.vertexNormals.isBound() &&
        !core.vertexChannels.findChannel(core.vertexNormals, tags::Normal))
        core.vertexChannels.addVec3Channel(core.vertexNormals, tags::Normal);
    if (core.uvs && !core.vertexUVs.isBound() && !core.vertexChannels.findChannel(core.vertexUVs, tags::UV))
        core.vertexChannels.addVec2Channel(core.vertexUVs, tags::UV);
    if (core.uv2s && !core.vertexUV2s.isBound() && !core.vertexChannels.findChannel(core.vertexUV2s, tags::UV2))
        core.vertexChannels.addVec2Channel(core.vertexUV2s, tags::UV2);
}

// The derived flags are cleared only when compaction really ran; an already compact mesh keeps
// them.
void compactIfNeeded(MeshCore& core)
{
    if (!core.isCompact()) {
        core.compactFacesAndChannels();
        core.flags &= ~MeshCore::DerivedMask;
    }
}

void dropEdgeFlags(MeshCore& core)
{
    if (core.edgeFlags.isBound())
        core.cornerChannels.removeChannelOf(core.edgeFlags, tags::EdgeFlags);
    core.edgeFlags.release();
    core.flags &= ~MeshCore::EdgeFlagsDone;
}

// The seam tests of a vertex whose open edge v -> e (corner a) has the
// mutual partner p running q -> d on the other side (d a copy of v, q a copy
// of e); f and g are the third vertices of the two faces.
//
//        e  q
//   a  / |  | \  p
//  f  /  |  |  \  g
//     \  |  |  /
//        v  d
std::uint8_t seamBitsAcross(const MeshCore& core, CornerId a, CornerId p, std::uint8_t byte, bool uvFoldSeams)
{
    // The two faces run along the shared edge in opposite directions, so p's next vertex d pairs
    // with v, and p's own vertex q pairs with e.
    const std::uint32_t v = core.vertex(a), e = core.vertex(a.next()), f = core.vertex(a.prev());
    const std::uint32_t q = core.vertex(p), d = core.vertex(p.next()), g = core.vertex(p.prev());
    // Bits already in the incoming byte are kept and their tests skipped; this function only ever
    // adds bits.
    if (!(byte & SeamNormal)) {
        if (const Float3* n = boundData<Float3>(core.vertexNormals)) {
            if (!sameValue(n[d], n[v]) || !sameValue(n[q], n[e]))
                byte |= SeamNormal;
        }
    }
    if (!(byte & SeamTexture)) {
        for (const AttributeHandle* h : {&core.vertexUVs, &core.vertexUV2s}) {
            const Float2* uv = boundData<Float2>(*h);
            if (uv == nullptr || (byte & SeamTexture))
                continue;
            // Both texture channels feed the same bit. The fold test is reached only when the
            // values agree at both ends of the edge, and it looks at the v coordinate alone.
            if (!sameValue(uv[d], uv[v]) || !sameValue(uv[q], uv[e]))
                byte |= SeamTexture;
            else if (uvFoldSeams && !uvTrianglesAgree(uv[v].v, uv[e].v, uv[f].v, uv[g].v))
                byte |= SeamTexture;
        }
    }
    if (!(byte & SeamFaceSet) && core.faceSets) {
        const std::int32_t* set = core.faceSets->setIndices();
        if (set && set[a.face()] != set[p.face()])
            byte |= SeamFaceSet;
    }
    // Group sets are compared here only while no edge flags are bound. Sets 1 and 3 differ but
    // share a bit, giving SeamSmoothing alone; 1 and 2, or 0 and 4, give both bits; 0 and 0 give
    // neither.
    if (core.smoothingGroups.isBound() && !core.edgeFlags.isBound()) {
        const std::uint32_t* sg = core.smoothingGroups.get<std::uint32_t>();
        const std::uint32_t s1 = sg[a.face()], s2 = sg[p.face()];
        if (s1 != s2)
            byte |= SeamSmoothing;
        if ((s1 & s2) == 0 && (s1 | s2) != 0)
            byte |= SeamNoCommonSmoothing;
    }
    return byte;
}

}  // namespace

bool createRingChannels(MeshCore& core)
{
    if (!core.vertexChannels.addIndexChannel(core.duplicateRing, tags::DuplicateRing))
        return false;
    if (!core.vertexSeamFlags.isBound() &&
        !core.vertexChannels.findChannel(core.vertexSeamFlags, tags::VertexSeamFlags) &&
        !core.vertexChannels.addByteChannelWithDefault(core.vertexSeamFlags, tags::VertexSeamFlags, 0)) {
        // The ring channel must not outlive a failure here, because its mere presence makes
        // prepareForEngine report the mesh as already prepared.
        core.vertexChannels.removeChannelOf(core.duplicateRing, tags::DuplicateRing);
        return false;
    }
    return true;
}

void dropIndexedNormals(MeshCore& core)
{
    if (core.normals == nullptr)
        return;
    core.destroyNormals();
    core.flags &= ~MeshCore::DerivedMask;
}

void dropIndexedUVs(MeshCore& core)
{
    if (core.uvs == nullptr)
        return;
    core.destroyUVs();
    core.flags &= ~MeshCore::DerivedMask;
}

void dropIndexedUV2s(MeshCore& core) { core.destroyUV2s(); }

// Returns the seam byte of v and stores it when the seam channel is bound. An index out of range,
// a vertex without a corner or one whose first corner is not open returns 0 and leaves the stored
// byte untouched.
std::uint8_t classifyVertex(MeshCore& core, std::uint32_t v, bool uvFoldSeams)
{
    if (v >= core.vertexCount)
        return 0;
    const CornerId a = core.firstCorner(v);
    if (a.isNone() || !core.isOpen(a))
        return 0;
    const std::uint8_t* edge = boundData<std::uint8_t>(core.edgeFlags);
    std::uint8_t byte = edge ? edge[a.packed()] : 0;

    std::uint32_t candidates = 0;
    const CornerId p = core.findSeamPartner(a, &candidates);
    // A partner counts only if the search from its side leads back to a; otherwise the pairing is
    // ambiguous and no values are compared across it.
    const bool mutual = p.valid() && core.findSeamPartner(p) == a;
    if (!mutual) {
        // Candidates without a mutual partner mark a seam for each kind of data the mesh carries,
        // since equality cannot be shown. With no candidate at all the edge is a true open
        // boundary.
        if (candidates > 0) {
            if (core.vertexNormals.isBound())
                byte |= SeamNormal;
            if (core.vertexUVs.isBound() || core.vertexUV2s.isBound())
                byte |= SeamTexture;
            if (core.faceSets)
                byte |= SeamFaceSet;
        } else {
            byte |= SeamOpenBoundary;
        }
    } else {
        byte = seamBitsAcross(core, a, p, byte, uvFoldSeams);
    }
    // Open boundary yields to any other bit: a byte holding SeamOpenBoundary and SeamNormal ends
    // as SeamNormal alone.
    if ((byte & SeamOpenBoundary) && (byte & ~SeamOpenBoundary))
        byte &= ~SeamOpenBoundary;
    if (std::uint8_t* seam = boundData<std::uint8_t>(core.vertexSeamFlags))
        seam[v] = byte;
    return byte;
}

// True means the mesh is prepared, now or earlier; false means an abort was seen or the ring
// channels could not be made.
template <typename Real>
bool prepareForEngine(MeshCoreT<Real>& core, bool uvFoldSeams, bool stopOnAbort)
{
    if (core.duplicateRing.isBound() || core.vertexChannels.hasChannel(tags::DuplicateRing))
        return true;
    const ProgressReporter progress(stopOnAbort ? core.progress : nullptr);
    if (progress.abortRequested())
        return false;
    compactIfNeeded(core);
    // Must precede classification, which takes the flags of a vertex's first corner as its
    // starting byte; they are dropped again once the seam bytes are written.
    recomputeEdgeFlags(core, uvFoldSeams);
    // The last point where the mesh can stay as it was: the cut and the
    // split that follow are undone only by preparing it to the end.
    if (progress.abortRequested()) {
        dropEdgeFlags(core);
        return false;
    }
    createVertexChannels(core);
    if (!createRingChannels(core))
        return false;
    validateVertexTopology(core, false, false);
    {
        // Classifying writes only the seam bytes: the rings and the corner
        // table stay as they are while it asks for seam partners.
        const RingLookupScope rings(core);
        for (std::uint32_t v = 0; v < core.vertexCount; ++v)
            classifyVertex(core, v, uvFoldSeams);
    }
    dropIndexedNormals(core);
    dropIndexedUVs(core);
    dropIndexedUV2s(core);
    dropEdgeFlags(core);
    releaseExtraFans(core);
    return true;
}

// Returns false, before changing anything, for a prepared mesh or one with no indexed records,
// face sets or smoothing groups to split by.
template <typename Real>
bool convertToRawVertexAttribs(MeshCoreT<Real>& core, bool cutAll)
{
    if (core.duplicateRing.isBound() || core.vertexChannels.hasChannel(tags::DuplicateRing))
        return false;
    if (core.normals) {
        // Unlike prepareForEngine, which keeps an existing vertex channel, this discards the old
        // normals so that the indexed ones take their place, and clears the flag that called them
        // computed.
        if (core.vertexNormals.isBound()) {
            core.vertexChannels.removeChannelOf(core.vertexNormals, tags::Normal);
            core.flags &= ~MeshCore::VertexNormalsComputed;
        }
        if (!core.vertexNormals.isBound())
            core.vertexChannels.addVec3Channel(core.vertexNormals, tags::Normal);
    } else if (!core.uvs && !core.uv2s && !core.faceSets && !core.smoothingGroups.isBound()) {
        return false;
    }
    compactIfNeeded(core);
    if (core.uvs) {
        if (core.vertexUVs.isBound())
            core.vertexChannels.removeChannelOf(core.vertexUVs, tags::UV);
        core.vertexChannels.addVec2Channel(core.vertexUVs, tags::UV);
    }
    if (core.uv2s) {
        if (core.vertexUV2s.isBound())
            core.vertexChannels.removeChannelOf(core.vertexUV2s, tags::UV2);
        core.vertexChannels.addVec2Channel(core.vertexUV2s, tags::UV2);
    }
    // Has to run while the indexed records and smoothing groups still exist, as they are removed
    // right below.
    validateVertexTopology(core, true, cutAll);
    dropIndexedNormals(core);
    dropIndexedUVs(core);
    dropIndexedUV2s(core);
    if (core.smoothingGroups.isBound()) {
        core.faceChannels.removeChannelOf(core.smoothingGroups, tags::SmoothingGroups);
        core.smoothingGroups.release();
        core.flags &= ~MeshCore::DerivedMask;
    }
    return true;
}

// The template bodies are visible only in this source file, so callers elsewhere link against
// these instantiations; a further position type would need its own lines here.
template bool prepareForEngine<float>(MeshCoreT<float>&, bool, bool);
template bool prepareForEngine<double>(MeshCoreT<double>&, bool, bool);
template bool convertToRawVertexAttribs<float>(MeshCoreT<float>&, bool);
template bool convertToRawVertexAttribs<double>(MeshCoreT<double>&, bool);
