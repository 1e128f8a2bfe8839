#include "model/DuplicateRings.h"

#include "model/DuplicateRingIndex.h"

namespace {

bool inRing(const std::uint32_t* dup, std::uint32_t v) { return dup[v] != kNoIndex && dup[v] != v; }

}  // namespace

bool isCopyOf(const MeshCore& core, std::uint32_t x, std::uint32_t y)
{
    if (x == y)
        return true;
    const std::uint32_t* dup = duplicateRingData(core);
    if (dup == nullptr || !inRing(dup, y))
        return false;
    if (const DuplicateRingIndex* rings = core.ringIndex())
        return rings->isCopyOf(x, y);
    // A ring is never longer than the vertex count; the bound keeps a
    // damaged channel from looping.
    std::uint32_t steps = 0;
    for (std::uint32_t m = dup[y]; m != y && m != kNoIndex && steps < core.vertexCount; m = dup[m], ++steps) {
        if (m == x)
            return true;
    }
    if (steps > MeshCore::kRingWalkBudget)
        core.noteLongRingWalk();
    return false;
}

void mergeDupRings(MeshCore& core, std::uint32_t a, std::uint32_t b)
{
    std::uint32_t* dup = duplicateRingData(core);
    if (dup == nullptr || a == b)
        return;
    if (dup[a] == kNoIndex) {
        dup[a] = a;
    } else if (dup[b] != kNoIndex) {
        if (isCopyOf(core, b, a))
            return;
        const std::uint32_t t = dup[a];
        dup[a] = dup[b];
        dup[b] = t;
        return;
    }
    if (dup[b] == kNoIndex)
        dup[b] = b;
    const std::uint32_t t = dup[a];
    dup[a] = dup[b];
    dup[b] = t;
}

CornerId findDuplicateTwinCorner(const MeshCore& core, CornerId a)
{
    const std::uint32_t* dup = duplicateRingData(core);
    if (dup == nullptr)
        return CornerId::none();
    const std::uint32_t p = core.vertex(a);
    const std::uint32_t q = core.vertex(a.next());
    if (!inRing(dup, q)) {
        if (!inRing(dup, p))
            return CornerId::none();
        // q has no copies: the seam, if any, turns at q. Walk around q from
        // next(a) across linked edges to the corner whose outgoing edge is
        // open; it mirrors a when it leads back to a copy of p.
        CornerId c = a.next();
        std::uint32_t steps = 0;
        while (!core.isOpen(c) && steps++ < core.cornerSlotCount())
            c = core.twin(c).next();
        if (core.isOpen(c) && isCopyOf(core, core.vertex(c.next()), p))
            return c;
        return CornerId::none();
    }
    if (!inRing(dup, p) && core.extraFanList(p) == nullptr) {
        // p has no copies and one fan: the only open half-edge entering p
        // ends that fan, so it is the mirror or there is none. It mirrors a
        // when it starts at a copy of q other than q and is that copy's
        // first corner (the copy the ring walk below would stop at).
        CornerId x = a.prev();
        std::uint32_t steps = 0;
        while (!core.isOpen(x)) {
            x = core.twin(x).prev();
            if (x == a.prev() || steps++ > core.cornerSlotCount())
                return CornerId::none();  // a closed fan has no open edge entering p
        }
        const std::uint32_t d = core.vertex(x);
        return d != q && isCopyOf(core, d, q) && core.firstCorner(d) == x ? x : CornerId::none();
    }
    if (const DuplicateRingIndex* rings = core.ringIndex()) {
        CornerId found;
        rings->forEachOpenCopyTowards(q, p, [&](CornerId first) {
            found = first;
            return false;
        });
        return found;
    }
    std::uint32_t steps = 0;
    for (std::uint32_t k = dup[q]; k != q && k != kNoIndex && steps < core.vertexCount; k = dup[k], ++steps) {
        const CornerId first = core.firstCorner(k);
        if (first.isNone() || !core.isOpen(first))
            continue;
        const std::uint32_t x = core.vertex(first.next());
        if (x == p || isCopyOf(core, x, p))
            return first;
    }
    if (steps > MeshCore::kRingWalkBudget)
        core.noteLongRingWalk();
    return CornerId::none();
}
