// Full verification of the corner-table invariants (see MeshCore.h). Used by
// tests and debugging checks of every pass that edits topology.

#include "model/MeshCore.h"

namespace {

// Checks a mesh in stages and returns false at the first broken rule, leaving a message and one
// number in the report if the caller passed one. That number is a face slot, corner, vertex or
// count, depending on the message. The order matters: array sizes come first because later stages
// index by them, then the free list, then the twin links of live faces, and last the fan walks,
// which rely on those links.
bool fail(TopologyReport* report, const char* problem, std::uint32_t index)
{
    if (report != nullptr) {
        report->problem = problem;
        report->index = index;
    }
    return false;
}

}  // namespace

bool MeshCore::checkTopology(TopologyReport* report) const
{
    if (cornerVertex.count != 3u * faceSlotCount || twins.count != 3u * faceSlotCount)
        return fail(report, "per-corner arrays do not hold 3 entries per face slot", faceSlotCount);
    if (vertexCorner.count != vertexCount || extraFans.count != vertexCount)
        return fail(report, "per-vertex arrays do not hold one entry per vertex", vertexCount);
    // Also keeps the unsigned difference faceSlotCount - faceCount below from wrapping.
    if (faceCount > faceSlotCount)
        return fail(report, "more live faces than face slots", faceCount);

    // Free list: bounded walk, every free slot in the free layout.
    std::uint32_t freeSlots = 0;
    for (std::uint32_t f = freeFaceHead; f != kNoIndex; f = cornerVertex.items[3u * f + 1]) {
        // The range test runs before the slot is read, and the count ends a cyclic list: with 10
        // slots and 8 live faces, the third slot visited fails.
        if (f >= faceSlotCount || ++freeSlots > faceSlotCount - faceCount)
            return fail(report, "free list leaves the slot range or is too long", f);
        // Entry 1 is left out because it holds the link to the next free slot.
        if (cornerVertex.items[3u * f] != kNoIndex || cornerVertex.items[3u * f + 2] != kNoIndex)
            return fail(report, "free slot has corner vertices", f);
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (twins.items[3u * f + k] != kNoIndex)
                return fail(report, "free slot has a twin link", f);
        }
    }
    // The walk has already rejected a longer list, so only a shorter one gets here.
    if (freeSlots != faceSlotCount - faceCount)
        return fail(report, "free list is shorter than the free slots", freeSlots);

    // Corners of live faces: vertices in range, distinct, twins consistent.
    std::uint32_t live = 0;
    for (std::uint32_t f = 0; f < faceSlotCount; ++f) {
        if (!isFaceLive(f))
            continue;
        ++live;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            const std::uint32_t v = vertex(c);
            if (v >= vertexCount)
                return fail(report, "corner vertex out of range", c.packed());
            const CornerId t = twin(c);
            if (t.isNone())
                continue;
            if (t.k() > 2 || !isFaceLive(t.face()))
                return fail(report, "twin is not a corner of a live face", c.packed());
            if (twin(t) != c)
                return fail(report, "twin link is not symmetric", c.packed());
            // If c runs from vertex 4 to vertex 7, t must sit at 7 and t.next() at 4.
            if (vertex(t) != vertex(c.next()) || vertex(t.next()) != v)
                return fail(report, "twin half-edge does not run opposite", c.packed());
        }
    }
    if (live != faceCount)
        return fail(report, "live slots differ from faceCount", live);

    // Fan registry: every live corner reached from exactly one registration.
    PooledArray<std::uint8_t> seen;
    // One byte per corner, indexed by packed(), which equals 3 * f + k. Failed allocation also
    // returns false, so false alone does not prove a broken mesh.
    if (!seen.resizeFill(cornerSlotCount(), 0))
        return fail(report, "out of memory while checking", 0);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        if (firstCorner(v).isNone() && extraFans.items[v] != nullptr)
            return fail(report, "fan list without a first corner", v);
        // Carries a failure out of the lambda, whose own return value goes to forEachFanStart.
        bool ok = true;
        forEachFanStart(v, [&](CornerId s) {
            if (s.k() > 2 || !isFaceLive(s.face()) || vertex(s) != v) {
                ok = fail(report, "registered start is not a live corner of its vertex", v);
                return false;
            }
            CornerId x = s;
            do {
                // Also bounds the walk: a loop that never comes back to s meets a marked corner
                // and ends here.
                if (seen.items[x.packed()] != 0) {
                    ok = fail(report, "fan reached from two registrations", v);
                    return false;
                }
                seen.items[x.packed()] = 1;
                x = rotateForward(x);
            } while (x.valid() && x != s);
            // A walk that ended at an open edge covered an open fan: only its
            // own start (open outgoing edge) reaches all of it.
            if (x.isNone() && !isOpen(s)) {
                ok = fail(report, "open fan registered by a corner other than its start", v);
                return false;
            }
            return true;
        });
        if (!ok)
            return false;
    }
    for (std::uint32_t f = 0; f < faceSlotCount; ++f) {
        if (!isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            // The walks above rule out a second visit; this rules out none, which catches a fan
            // missing from the registry.
            if (seen.items[3u * f + k] == 0)
                return fail(report, "corner not reached from any registered fan start", 3u * f + k);
        }
    }
    return true;
}
