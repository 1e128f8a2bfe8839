#include "model/EdgeStatistics.h"

#include "model/BoundaryFlags.h"
#include "model/DuplicateRingIndex.h"
#include "model/DuplicateRings.h"
#include "runtime/KeyTable.h"
#include "runtime/ProgressRecord.h"

namespace {

void countFlagBits(std::uint8_t flags, EdgeStatistics& s)
{
    if (flags & EdgeOpen)
        ++s.openEdges;
    if (flags & EdgeNormalSeam)
        ++s.normalSeams;
    if (flags & EdgeTextureSeam)
        ++s.textureSeams;
    if (flags & (EdgeSmoothingBorder | EdgeNoCommonSmoothing))
        ++s.smoothingBoundaries;
    // EdgeFaceSetBorder (material) is deliberately not counted.
}

// The flags of half-edge c: the '#B' byte when the channel exists, else
// what the corner table alone can tell (open or not).
std::uint8_t flagsOf(const MeshCore& core, const std::uint8_t* bytes, CornerId c, bool prepared)
{
    if (bytes != nullptr)
        return bytes[c.packed()];
    if (!core.isOpen(c))
        return 0;
    if (prepared && findDuplicateTwinCorner(core, c).valid())
        return 0;  // a seam between copies, not a border
    return EdgeOpen;
}

void beginFaceTask(const ProgressReporter& p, std::uint32_t tag, std::uint32_t faceSlots)
{
    p.beginTask(tag, "Examining mesh edges");
    p.setTaskFormat("%s: %u of %u done");
    p.setMaximum(3u * faceSlots);
}

// Fan starts of a that lead to b: how many, and the smallest packed index
// among them folded into `smallest`. `visited` grows by the starts looked at.
std::uint32_t countStartsTo(const MeshCore& core, std::uint32_t a, std::uint32_t b, std::uint32_t& smallest,
                            std::uint32_t& visited)
{
    std::uint32_t n = 0;
    core.forEachFanStart(a, [&](CornerId d) {
        ++visited;
        if (core.vertex(d.next()) == b) {
            ++n;
            if (d.packed() < smallest)
                smallest = d.packed();
        }
        return true;
    });
    return n;
}

// The registered fan starts of a core by the half-edge each runs along: for
// a core where so many faces meet at a vertex that scanning its fan list for
// every open edge would cost time growing with the square of their number.
class StartsByEdge {
public:
    // False when memory runs out.
    bool build(const MeshCore& core)
    {
        bool ok = true;
        for (std::uint32_t v = 0; v < core.vertexCount && ok; ++v) {
            core.forEachFanStart(v, [&](CornerId s) {
                bool inserted = false;
                std::uint32_t* slot = table_.findOrInsert(keyOf(v, core.vertex(s.next())), entries_.count, inserted);
                if (slot == nullptr || (inserted && !entries_.pushBack(Entry{0, kNoIndex}))) {
                    ok = false;
                    return false;
                }
                Entry& e = entries_.items[*slot];
                ++e.count;
                if (s.packed() < e.smallest)
                    e.smallest = s.packed();
                return true;
            });
        }
        return ok;
    }

    // countStartsTo, from the table.
    std::uint32_t count(std::uint32_t a, std::uint32_t b, std::uint32_t& smallest)
    {
        const std::uint32_t* slot = table_.find(keyOf(a, b));
        if (slot == nullptr)
            return 0;
        const Entry& e = entries_.items[*slot];
        if (e.smallest < smallest)
            smallest = e.smallest;
        return e.count;
    }

private:
    struct Entry {
        std::uint32_t count;
        std::uint32_t smallest;
    };
    static std::uint64_t keyOf(std::uint32_t a, std::uint32_t b) { return (std::uint64_t(a) << 32) | b; }

    KeyTable table_;
    PooledArray<Entry> entries_;
};

// Fan starts one open edge may look at before every start is tabled.
constexpr std::uint32_t kScanBudget = 64;

}  // namespace

EdgeStatistics examineCoreEdges(const MeshCore& core)
{
    EdgeStatistics s;
    const bool prepared = core.duplicateRing.isBound();
    const std::uint8_t* bytes = core.edgeFlags.isBound() ? core.edgeFlags.get<std::uint8_t>() : nullptr;
    const ProgressReporter progress(core.progress);
    beginFaceTask(progress, makeTag("MOCB"), core.faceSlotCount);
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if ((f & 0xFFFFu) == 0)
            progress.setValue(3u * f + 3u);
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            const std::uint32_t a = core.vertex(c);
            const std::uint32_t b = core.vertex(c.next());
            if (prepared) {
                // Seams were cut into open half-edges; only those carry flags.
                if (core.isOpen(c)) {
                    ++s.edges;
                    countFlagBits(flagsOf(core, bytes, c, true), s);
                } else if (a < b) {
                    ++s.edges;
                }
            } else if (core.isOpen(c)) {
                ++s.openEdges;
            } else if (a <= b) {
                ++s.edges;
                countFlagBits(flagsOf(core, bytes, c, false), s);
            }
        }
    }
    if (!prepared)
        s.edges += s.openEdges;
    return s;
}

OpenEdgeClasses classifyOpenEdges(const MeshCore& core, ProgressRecord* record)
{
    OpenEdgeClasses out;
    const bool prepared = core.duplicateRing.isBound();
    const ProgressReporter progress(record);
    beginFaceTask(progress, makeTag("MDCN"), core.faceSlotCount);
    StartsByEdge starts;
    bool tabled = false;
    // A prepared core asks for seam mirrors across its rings; it does not
    // change while it is examined.
    const RingLookupScope rings(core);
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if ((f & 0xFFFu) == 0)
            progress.setValue(3u * f + 3u);
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId c = CornerId::of(f, k);
            if (!core.isOpen(c))
                continue;
            if (prepared) {
                // A half-edge mirrored on copies is a cut seam: the surface
                // is closed there. Any other open half-edge is a border.
                if (findDuplicateTwinCorner(core, c).isNone())
                    ++out.surfaceBoundaries;
                continue;
            }
            const std::uint32_t a = core.vertex(c);
            const std::uint32_t b = core.vertex(c.next());
            // The edge a-b is counted once, at the smallest of the open fan
            // starts running along it in either direction.
            std::uint32_t smallest = kNoIndex;
            std::uint32_t i = 0, j = 0;
            if (tabled) {
                i = starts.count(a, b, smallest);
                j = starts.count(b, a, smallest);
            } else {
                std::uint32_t visited = 0;
                i = countStartsTo(core, a, b, smallest, visited);
                j = countStartsTo(core, b, a, smallest, visited);
                // Long fan lists: every start is tabled once, for the open
                // edges that follow.
                if (visited > kScanBudget)
                    tabled = starts.build(core);
            }
            // An open half-edge is always a registered fan start; should the
            // registry miss it, count the edge here rather than lose it.
            if (i == 0 && j == 0)
                smallest = c.packed();
            if (smallest != c.packed())
                continue;
            if (i <= 1 && j == 0)
                ++out.surfaceBoundaries;
            else
                ++out.surfaceIntersections;
        }
    }
    return out;
}
