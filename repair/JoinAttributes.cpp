// The shared pass of the normal and texture-coordinate joins.
//
// Per vertex and per fan: neighbouring corners (consecutive in the fan walk;
// the first and last too when the fan is closed) whose values are equal by
// index or close by the value test are linked into runs (cycles of fan
// positions, merged by swapping successors). A run whose corners do not all
// share one index gets one value slot: a slot freed by the run itself or
// earlier (reference count 0), else a new value.
#include "repair/JoinAttributes.h"

#include <cmath>

#include "repair/VertexClusterer.h"
#include "runtime/AbortPoll.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

namespace {

constexpr std::int32_t kNoValue = -1;

// Value access of the normal join.
struct NormalValues {
    NormalJoinContext& ctx;
    IndexedNormals& record;

    std::uint32_t count() const { return record.values.count; }
    bool close(std::int32_t a, std::int32_t b) const
    {
        const Float3& p = record.values.items[a];
        const Float3& q = record.values.items[b];
        return p[1] * q[1] + p[0] * q[0] + p[2] * q[2] > ctx.threshold;
    }
    void resetSum() { ctx.sum[0] = ctx.sum[1] = ctx.sum[2] = 0.0f, ctx.count = 0; }
    void add(std::int32_t i)
    {
        for (int a = 0; a < 3; ++a)
            ctx.sum[a] += record.values.items[i][a];
        ++ctx.count;
    }
    std::uint32_t appendZero()
    {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        return ctx.core->appendNormal(zero);
    }
    // A sum of zero length (opposite or zero normals) has no direction: the
    // slot gets the zero vector, as the normal passes leave a zero sum.
    void write(std::uint32_t slot)
    {
        const float lengthSq = ctx.sum[0] * ctx.sum[0] + ctx.sum[1] * ctx.sum[1] + ctx.sum[2] * ctx.sum[2];
        const float scale = lengthSq > 0.0f ? 1.0f / std::sqrt(lengthSq) : 0.0f;
        Float3& n = record.values.items[slot];
        for (int a = 0; a < 3; ++a)
            n[a] = ctx.sum[a] * scale;
    }
};

// Value access of the texture-coordinate join.
struct UVValues {
    UVJoinContext& ctx;
    IndexedUVs& record;

    std::uint32_t count() const { return record.values.count; }
    bool close(std::int32_t a, std::int32_t b) const
    {
        const Float2& p = record.values.items[a];
        const Float2& q = record.values.items[b];
        const float du = p[0] - q[0];
        const float dv = p[1] - q[1];
        return std::sqrt(dv * dv + du * du) < ctx.tolerance;
    }
    void resetSum() { ctx.sum[0] = ctx.sum[1] = 0.0f, ctx.count = 0; }
    void add(std::int32_t i)
    {
        ctx.sum[0] += record.values.items[i][0];
        ctx.sum[1] += record.values.items[i][1];
        ++ctx.count;
    }
    std::uint32_t appendZero()
    {
        const std::uint32_t slot = record.values.count;
        return record.values.pushBack(Float2{{0.0f, 0.0f}}) ? slot : kNoIndex;
    }
    void write(std::uint32_t slot)
    {
        const float inv = 1.0f / float(ctx.count);
        record.values.items[slot][0] = ctx.sum[0] * inv;
        record.values.items[slot][1] = ctx.sum[1] * inv;
    }
};

// Working state of one pass, reused from fan to fan.
struct JoinScratch {
    PooledArray<std::int32_t> refCounts;
    IndexBlockList freeSlots;
    PooledArray<std::uint32_t> fanCorners;  // corner ids in walk order
    PooledArray<std::int32_t> fanLinks;
    PooledArray<std::uint32_t> runCorners;
};

// Links fan positions j and i (= j - 1, or n - 1 for j = 0) into one run.
void linkPositions(std::int32_t* link, std::int32_t j, std::int32_t i)
{
    if (link[j] == -1) {
        link[j] = j;
        if (link[i] == -1)
            link[i] = i;
    } else if (link[i] == -1) {
        link[i] = i;
    } else {
        std::int32_t p = link[j];
        while (p != j && p != i)
            p = link[p];
        if (p == i)
            return;  // one run already
    }
    std::swap(link[j], link[i]);
}

// Merges one run into a single value slot. Returns whether it changed.
template <typename Values>
bool mergeRun(Values& values, std::int32_t* index, JoinScratch& s)
{
    const std::uint32_t* run = s.runCorners.items;
    const std::uint32_t n = s.runCorners.count;
    const std::int32_t first = index[CornerId(run[0]).packed()];
    bool uniform = true;
    for (std::uint32_t r = 1; r < n && uniform; ++r)
        uniform = index[CornerId(run[r]).packed()] == first;
    if (uniform)
        return false;

    for (std::uint32_t r = 0; r < n; ++r) {
        const std::int32_t i = index[CornerId(run[r]).packed()];
        if (--s.refCounts.items[i] == 0)
            s.freeSlots.append(std::uint32_t(i));
    }
    std::uint32_t slot;
    if (!s.freeSlots.empty()) {
        slot = s.freeSlots.pop();
    } else {
        slot = values.appendZero();
        if (slot == kNoIndex || !s.refCounts.pushBack(0)) {
            // Out of memory: restore the counts; the run keeps its values.
            for (std::uint32_t r = 0; r < n; ++r)
                ++s.refCounts.items[index[CornerId(run[r]).packed()]];
            return false;
        }
    }
    ++s.refCounts.items[slot];
    values.resetSum();
    for (std::uint32_t r = 0; r < n; ++r) {
        std::int32_t& i = index[CornerId(run[r]).packed()];
        values.add(i);  // read before the slot is written
        i = std::int32_t(slot);
    }
    values.write(slot);
    return true;
}

// Walks one fan from start, links its close neighbours and merges its runs.
template <typename Values>
bool joinFan(const MeshCore& core, Values& values, std::int32_t* index, CornerId start, JoinScratch& s)
{
    s.fanCorners.truncate(0);
    CornerId c = start;
    do {
        if (!s.fanCorners.pushBack(c.id))
            return false;
        c = core.rotateForward(c);
    } while (c.valid() && c != start);
    const bool closed = c.valid();
    const std::int32_t n = std::int32_t(s.fanCorners.count);
    s.fanLinks.truncate(0);
    if (!s.fanLinks.resizeFill(std::uint32_t(n), -1))
        return false;
    std::int32_t* link = s.fanLinks.items;
    for (std::int32_t j = closed ? 0 : 1; j < n; ++j) {
        const std::int32_t i = j == 0 ? n - 1 : j - 1;
        if (i == j)
            continue;
        const std::int32_t a = index[CornerId(s.fanCorners.items[j]).packed()];
        const std::int32_t b = index[CornerId(s.fanCorners.items[i]).packed()];
        if (a == kNoValue || b == kNoValue)
            continue;
        if (a == b || values.close(a, b))
            linkPositions(link, j, i);
    }
    bool changed = false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (link[i] == -1)
            continue;
        s.runCorners.truncate(0);
        std::int32_t p = i;
        do {
            (void)s.runCorners.pushBack(s.fanCorners.items[p]);
            const std::int32_t q = link[p];
            link[p] = -1;
            p = q;
        } while (p != i);
        if (s.runCorners.count != 0 && mergeRun(values, index, s))
            changed = true;
    }
    return changed;
}

template <typename Values>
std::uint32_t joinCornerValues(MeshCore& core, Values& values, std::int32_t* index)
{
    JoinScratch s;
    if (!s.refCounts.resizeFill(values.count(), 0))
        return 0;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::int32_t i = index[3 * f + k];
            if (i != kNoValue)
                ++s.refCounts.items[i];
        }
    }
    for (std::uint32_t i = 0; i < s.refCounts.count; ++i) {
        if (s.refCounts.items[i] == 0)
            s.freeSlots.append(i);
    }
    ProgressRecord* progress = core.progress;
    if (progress != nullptr) {
        progress->beginTask(makeTag("HMJA"), "Joining attributes of vertices");
        progress->setTaskFormat("%s: %u of %u done");
        progress->setMaximum(core.vertexCount);
        progress->setAbortable(true);
    }
    // Stopped by an abort request between two vertices: the vertices done
    // keep their joined values, the others their own.
    AbortPoll poll(progress);
    std::uint32_t changed = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v) {
        if (progress != nullptr && (v & 0xFFFFu) == 0) {
            progress->setValue(v + 1);
            if (poll.check())
                break;
        }
        bool vertexChanged = false;
        std::uint32_t corners = 0;
        core.forEachFanStart(v, [&](CornerId start) {
            vertexChanged = joinFan(core, values, index, start, s) || vertexChanged;
            corners += s.fanCorners.count;
            return true;
        });
        changed += vertexChanged ? 1u : 0u;
        if (poll.spend(corners))
            break;
    }
    return changed;
}

IndexedUVs* uvRecord(MeshCore& core, std::uint8_t set) { return set == 0 ? core.uvs : core.uv2s; }

}  // namespace

std::uint32_t joinCornerNormals(MeshCore& core, NormalJoinContext& context)
{
    if (core.normals == nullptr || !core.normals->index.isBound())
        return 0;
    NormalValues values{context, *core.normals};
    return joinCornerValues(core, values, core.normals->index.get<std::int32_t>());
}

std::uint32_t joinCornerUVs(MeshCore& core, UVJoinContext& context)
{
    IndexedUVs* record = uvRecord(core, context.uvSet);
    if (record == nullptr || !record->index.isBound())
        return 0;
    UVValues values{context, *record};
    return joinCornerValues(core, values, record->index.get<std::int32_t>());
}

std::uint32_t joinNormalsByAngle(MeshCore& core, float angle)
{
    if (core.normals == nullptr)
        return 0;
    core.flags &= ~MeshCore::DerivedMask;
    NormalJoinContext context{&core, float(std::cos(double(angle) * 0.017453292519943295)) - 1e-5f, {0, 0, 0}, 0};
    return joinCornerNormals(core, context);
}

std::uint32_t joinUVsByDistance(MeshCore& core, float distance)
{
    core.flags &= ~MeshCore::DerivedMask;
    const float tolerance = distance >= 1e-8f ? distance : 1e-8f;  // NaN fails the test
    std::uint32_t result = 0;
    for (std::uint8_t set = 0; set < 2; ++set) {
        if (uvRecord(core, set) == nullptr || (core.progress != nullptr && core.progress->aborted()))
            continue;
        UVJoinContext context{&core, tolerance, {0, 0}, 0, set};
        result += joinCornerUVs(core, context);
    }
    return result;
}
