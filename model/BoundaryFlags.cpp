/*
 * Computes a byte of boundary flags per half-edge and then sorts the flagged half-edges into class
 * buckets. recomputeEdgeFlags() zero-fills the channel and picks one of two passes: with
 * duplicateRing bound, just the open corners get a byte; otherwise each live face's edges are
 * compared across their twins. buildEdgeClassLists() later reads those bytes twice, first to count
 * per class and then to place entries at prefix-sum offsets, so bytes and mask must stay the same
 * between the two reads. It expects the flags to have been computed beforehand.
 */
#include "model/BoundaryFlags.h"

#include "model/FaceSet.h"
#include "model/UVFold.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::uint32_t kFaceProgressInterval = 32768;

// The per-corner index array of an indexed record, or null.
template <typename V>
const std::int32_t* indexArray(const IndexedAttribute<V>* record)
{
    return (record && record->index.isBound()) ? record->index.template get<std::int32_t>() : nullptr;
}

// The texture test of one UV set for the linked edge c / d (d = twin(c)).
std::uint8_t uvSeamBits(const IndexedUVs* record, CornerId c, CornerId d, bool foldTest)
{
    const std::int32_t* index = indexArray(record);
    if (index == nullptr)
        return 0;
    // t and u are the indices at the start and end of the edge as c's face sees them; m and w
    // belong to the corners opposite the edge in the two faces.
    const std::int32_t t = index[c.packed()], u = index[c.next().packed()];
    const std::int32_t m = index[c.prev().packed()], w = index[d.prev().packed()];
    const std::uint32_t n = record->values.count;
    // An out-of-range index is as good as none: the set adds nothing.
    auto usable = [n](std::int32_t i) { return i >= 0 && std::uint32_t(i) < n; };
    if (!usable(t) || !usable(u) || !usable(m) || !usable(w))
        return 0;
    // The twin runs the other way, so c's start meets d.next() and c's end meets d. With t = 4 and
    // u = 7 there is no seam when d holds 7 and d.next() holds 4. Past this test both triangles
    // share t and u, so four points are enough for the fold test.
    if (t != index[d.next().packed()] || u != index[d.packed()])
        return EdgeTextureSeam;
    const Float2* uv = record->values.items;
    if (foldTest && !uvTrianglesAgree(uv[t].v, uv[u].v, uv[m].v, uv[w].v))
        return EdgeTextureSeam;
    return 0;
}

std::uint8_t linkedEdgeFlags(const MeshCore& core, CornerId c, CornerId d, bool foldTest)
{
    std::uint8_t flags = 0;
    const std::uint32_t f = c.face(), g = d.face();
    if (core.smoothingGroups.isBound()) {
        const std::uint32_t* sg = core.smoothingGroups.get<std::uint32_t>();
        const std::uint32_t a = sg[f], b = sg[g];
        // Groups 3 and 1 share a bit but differ and give EdgeSmoothingBorder; 1 and 2 share none
        // and give EdgeNoCommonSmoothing; 5 and 5, or 0 and 0, give nothing.
        if ((a & b) != 0) {
            if (a != b)
                flags = EdgeSmoothingBorder;
        } else if ((a | b) != 0) {
            flags = EdgeNoCommonSmoothing;
        }
    }
    if (core.faceSets) {
        const std::int32_t* set = core.faceSets->setIndices();
        if (set && set[f] != set[g])
            flags |= EdgeFaceSetBorder;
    }
    if (const std::int32_t* n = indexArray(core.normals)) {
        // Normals are compared crosswise like the UVs. No range check is needed, because the
        // indices are compared and never used to read a normal.
        if (n[c.packed()] != n[d.next().packed()] || n[d.packed()] != n[c.next().packed()])
            flags |= EdgeNormalSeam;
    }
    flags |= uvSeamBits(core.uvs, c, d, foldTest);
    flags |= uvSeamBits(core.uv2s, c, d, foldTest);
    return flags;
}

void beginFaceTask(const MeshCore& core, std::uint32_t tag, const char* text)
{
    ProgressReporter progress(core.progress);
    progress.beginTask(tag, text);
    progress.setTaskFormat("%s: %u of %u done");
    progress.setMaximum(core.faceSlotCount - 1);
}

}  // namespace

void analyzeBoundaries(MeshCore& core, bool foldTest)
{
    std::uint8_t* bytes = core.edgeFlags.get<std::uint8_t>();
    if (bytes == nullptr)
        return;
    beginFaceTask(core, fourCharTag("MBIA"), "Analyzing boundaries");
    ProgressReporter progress(core.progress);
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (f % kFaceProgressInterval == 0)
            progress.setValue(f);
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            const CornerId d = core.twin(c);
            if (d.isNone()) {
                // The OR relies on the zero fill done by recomputeEdgeFlags(); over a stale byte,
                // old bits would survive.
                bytes[c.packed()] |= EdgeOpen;
                continue;
            }
            // Each linked edge once, from the side whose start vertex is
            // the larger; the result goes to both half-edges.
            if (core.vertex(c) < core.vertex(c.next()))
                continue;
            // The twin's byte is stored now even if its face comes later in the loop. For an edge
            // between vertices 9 and 4, the corner at 9 does the work and the one at 4 is skipped.
            const std::uint8_t flags = linkedEdgeFlags(core, c, d, foldTest);
            bytes[c.packed()] = flags;
            bytes[d.packed()] = flags;
        }
    }
}

void analyzeOpenBoundaries(MeshCore& core)
{
    std::uint8_t* bytes = core.edgeFlags.get<std::uint8_t>();
    if (bytes == nullptr)
        return;
    beginFaceTask(core, fourCharTag("MBVA"), "Analyzing boundaries");
    ProgressReporter progress(core.progress);
    const std::uint8_t* seam = core.vertexSeamFlags.isBound() ? core.vertexSeamFlags.get<std::uint8_t>() : nullptr;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (f % kFaceProgressInterval == 0)
            progress.setValue(f);
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            if (!core.isOpen(c))
                continue;
            const std::uint8_t byte = seam ? seam[core.vertex(c)] : 0;
            // A nonzero vertex byte replaces EdgeOpen instead of being combined with it: 6 is
            // stored as 6, while 0 becomes 1. An open corner of a live face therefore never ends
            // up with a zero byte.
            bytes[c.packed()] = byte != 0 ? byte : std::uint8_t(EdgeOpen);
        }
    }
}

bool recomputeEdgeFlags(MeshCore& core, bool foldTest)
{
    // Cleared before anything can fail, so each early return leaves the channel marked as not
    // current.
    core.flags &= ~MeshCore::EdgeFlagsDone;
    if (!core.isCompact() || core.vertexCount == 0)
        return false;
    // An existing channel is looked up before a new one is added, and a handle already bound skips
    // both steps.
    if (!core.edgeFlags.isBound() && !core.cornerChannels.findChannel(core.edgeFlags, tags::EdgeFlags) &&
        !core.cornerChannels.addByteChannel(core.edgeFlags, tags::EdgeFlags))
        return false;
    // Both passes leave some bytes unwritten, such as those of dead faces, so old values must be
    // wiped first.
    core.cornerChannels.fillByteChannel(core.edgeFlags.data, 0);
    // foldTest has no effect on the open-boundary pass, which does not compare faces.
    if (core.duplicateRing.isBound())
        analyzeOpenBoundaries(core);
    else
        analyzeBoundaries(core, foldTest);
    core.flags |= MeshCore::EdgeFlagsDone;
    return true;
}

// Stores straight into entries.items without growing it or setting its count, so room must be
// reserved first. The offsets must come from counts taken with the same mask, bytes and face
// range, or one class would run into the next one's bucket.
void fillEdgeClassBuckets(EdgeClassLists& lists, const MeshCore& core, std::uint8_t mask, std::uint32_t firstFace,
                          std::uint32_t faceCount, const std::uint32_t offsets[kEdgeClassCount])
{
    // Advancing a copy leaves the caller's offsets pointing at the bucket starts.
    std::uint32_t cursor[kEdgeClassCount];
    for (std::uint32_t i = 0; i < kEdgeClassCount; ++i)
        cursor[i] = offsets[i];
    const std::uint8_t* bytes = core.edgeFlags.get<std::uint8_t>();
    for (std::uint32_t f = firstFace; f < firstFace + faceCount; ++f) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            // The mask 0x3F keeps the six flag bits, so m indexes classOf within 0 to 63. A byte
            // of 5 under mask 4 is filed as 4.
            const std::uint8_t m = bytes[3 * f + k] & mask & 0x3F;
            if (m == 0)
                continue;
            const CornerId c = CornerId::of(f, k);
            lists.entries.items[cursor[lists.classOf.items[m]]++] =
                EdgeClassLists::makeEntry(core.vertex(c), core.vertex(c.next()));
        }
    }
}

namespace {

// Counts the masked bytes of faces [first, first + count) per class.
void countClasses(const EdgeClassLists& lists, const std::uint8_t* bytes, std::uint8_t mask, std::uint32_t first,
                  std::uint32_t count, std::uint32_t counts[kEdgeClassCount])
{
    for (std::uint32_t i = 0; i < kEdgeClassCount; ++i)
        counts[i] = 0;
    // Corners are packed three to a face, so faces 2 and 3 cover bytes 6 to 11. The filter must
    // match the one in fillEdgeClassBuckets(), or the reserved space would not fit the entries.
    for (std::uint32_t p = 3 * first; p < 3 * (first + count); ++p) {
        const std::uint8_t m = bytes[p] & mask & 0x3F;
        if (m != 0)
            ++counts[lists.classOf.items[m]];
    }
}

// offsets[i] = base + the counts before class i. Returns the new base.
std::uint32_t prefixOffsets(const std::uint32_t counts[kEdgeClassCount], std::uint32_t base,
                            std::uint32_t offsets[kEdgeClassCount])
{
    // Starting at base 10, leading counts of 2, 0 and 3 get offsets 10, 12 and 12, and the next
    // class starts at 15. An empty class shares its offset with the one after it.
    for (std::uint32_t i = 0; i < kEdgeClassCount; ++i) {
        offsets[i] = base;
        base += counts[i];
    }
    return base;
}

void emptyLists(EdgeClassLists& lists)
{
    lists.entries.count = 0;
    lists.faceSetBuckets.count = 0;
    for (std::uint32_t i = 0; i < kEdgeClassCount; ++i)
        lists.counts[i] = 0;
}

}  // namespace

std::uint32_t buildEdgeClassLists(EdgeClassLists*& lists, const MeshCore& core, std::uint8_t mask)
{
    if (lists == nullptr && (lists = createEdgeClassLists()) == nullptr)
        return 0;
    EdgeClassLists& l = *lists;
    // Emptied before the checks below, so a return of 0 never leaves entries from an earlier
    // build.
    emptyLists(l);
    const std::uint8_t* bytes = core.edgeFlags.isBound() ? core.edgeFlags.get<std::uint8_t>() : nullptr;
    // Buckets need each face set's faces contiguous and flags that are
    // current for every face slot.
    if (bytes == nullptr || !core.isCompact() || core.faceCount == 0)
        return 0;
    std::uint32_t total = 0;
    const FaceSetTable* sets = core.faceSets;
    // With sorted face sets, each set gets its own counts and offsets, and l.counts stays zero.
    // Running total through prefixOffsets() as the base lays the sets one after another in the
    // single entries array.
    if (sets != nullptr && sets->sorted) {
        for (std::uint32_t s = 0; s < sets->count(); ++s) {
            EdgeClassFaceSetBuckets* b = l.faceSetBuckets.emplaceBack();
            if (b == nullptr) {
                emptyLists(l);
                return 0;
            }
            const FaceSetRecord& r = sets->records.items[s];
            countClasses(l, bytes, mask, r.firstFace, r.faceCount, b->counts);
            total = prefixOffsets(b->counts, total, b->offsets);
        }
        if (total == 0 || !l.entries.reserve(total)) {
            emptyLists(l);
            return 0;
        }
        l.entries.count = total;
        // Filling waits until all sets are counted, since the array is reserved once for the full
        // total. Bucket s pairs with record s by index.
        for (std::uint32_t s = 0; s < sets->count(); ++s) {
            const FaceSetRecord& r = sets->records.items[s];
            fillEdgeClassBuckets(l, core, mask, r.firstFace, r.faceCount, l.faceSetBuckets.items[s].offsets);
        }
        return total;
    }
    // Without sorted sets the whole mesh is one range: faceSetBuckets stays empty and the counts
    // and offsets go into the lists object itself.
    countClasses(l, bytes, mask, 0, core.faceCount, l.counts);
    total = prefixOffsets(l.counts, 0, l.offsets);
    if (total == 0 || !l.entries.reserve(total)) {
        emptyLists(l);
        return 0;
    }
    l.entries.count = total;
    fillEdgeClassBuckets(l, core, mask, 0, core.faceCount, l.offsets);
    return total;
}
