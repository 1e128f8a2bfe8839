#include "model/DuplicateRings.h"

namespace {

bool inRing(const std::uint32_t* dup, std::uint32_t v)
{
    return dup[v] != kNoIndex && dup[v] != v;
}

}  // namespace

bool isCopyOf(const MeshCore& core, std::uint32_t x, std::uint32_t y)
{
    if (x == y)
        return true;
    const std::uint32_t* dup = duplicateRingData(core);
    if (dup == nullptr || !inRing(dup, y))
        return false;
    // A ring is never longer than the vertex count; the bound keeps a
    // damaged channel from looping.
    std::uint32_t steps = 0;
    for (std::uint32_t m = dup[y]; m != y && m != kNoIndex && steps < core.vertexCount; m = dup[m], ++steps) {
        if (m == x)
            return true;
    }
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
    std::uint32_t steps = 0;
    for (std::uint32_t k = dup[q]; k != q && k != kNoIndex && steps < core.vertexCount; k = dup[k], ++steps) {
        const CornerId first = core.firstCorner(k);
        if (first.isNone() || !core.isOpen(first))
            continue;
        const std::uint32_t x = core.vertex(first.next());
        if (x == p || isCopyOf(core, x, p))
            return first;
    }
    return CornerId::none();
}
