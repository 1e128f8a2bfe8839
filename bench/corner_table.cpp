// Building the corner table of a scan: faces linked one by one as they are
// added, next to faces added with links deferred and linked together when
// the scope closes (what the readers do). Both build the same table.
//
//   bench_corner_table [PLY] [ROUNDS]      (default: the dragon, 7 rounds)
//
// Prints the best time of each way over the rounds, run alternately on the
// same core contents, their ratio, and whether the two tables are the same.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchModels.h"
#include "model/MeshCore.h"

using namespace benchmodels;

namespace {

using Clock = std::chrono::steady_clock;

// Whether both ways made the same table: twins, first fan starts and the
// further fan lists in order.
bool sameTable(const MeshCore& a, const MeshCore& b)
{
    if (a.cornerSlotCount() != b.cornerSlotCount() || a.vertexCount != b.vertexCount)
        return false;
    for (std::uint32_t p = 0; p < a.cornerSlotCount(); ++p)
        if (a.twins.items[p] != b.twins.items[p] || a.cornerVertex.items[p] != b.cornerVertex.items[p])
            return false;
    for (std::uint32_t v = 0; v < a.vertexCount; ++v) {
        if (a.vertexCorner.items[v] != b.vertexCorner.items[v])
            return false;
        const VertexFanList* x = a.extraFanList(v);
        const VertexFanList* y = b.extraFanList(v);
        for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
            if (x->corner != y->corner)
                return false;
        if (x != y)
            return false;
    }
    return true;
}

// Adds the scan's vertices and faces to `core`, the faces linked one by one
// or deferred; returns the seconds spent adding and linking the faces.
double build(const RawMesh& raw, bool deferred, MeshCoreF& core)
{
    const std::uint32_t vertices = std::uint32_t(raw.positions.size() / 3);
    const std::uint32_t faces = std::uint32_t(raw.indices.size() / 3);
    (void)core.reserveVertices(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v)
        core.addVertex();
    (void)core.reserveFaces(faces);
    const auto t0 = Clock::now();
    {
        const CornerLinkScope scope(core);
        if (deferred)
            core.beginDeferredLinks();
        for (std::uint32_t f = 0; f < faces; ++f)
            core.addTriangle(raw.indices[3 * f], raw.indices[3 * f + 1], raw.indices[3 * f + 2]);
        if (deferred)
            core.endDeferredLinks();
    }
    return seconds(t0, Clock::now());
}

double buildOnce(const RawMesh& raw, bool deferred)
{
    MeshCoreF core;
    return build(raw, deferred, core);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : dragonPath();
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    RawMesh raw;
    if (!loadPly(path, raw)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    double oneByOne = 1e300, together = 1e300;
    for (int r = 0; r < rounds; ++r) {
        oneByOne = std::min(oneByOne, buildOnce(raw, false));
        together = std::min(together, buildOnce(raw, true));
    }
    MeshCoreF oneByOneCore, togetherCore;
    build(raw, false, oneByOneCore);
    build(raw, true, togetherCore);
    std::printf("faces %zu\n", raw.indices.size() / 3);
    const bool same = sameTable(oneByOneCore, togetherCore);
    std::printf("same table: %s\n", same ? "yes" : "NO");
    std::printf("linked one by one: %.2f ms\n", oneByOne * 1e3);
    std::printf("linked together:   %.2f ms\n", together * 1e3);
    std::printf("ratio: %.2f\n", oneByOne / together);
    return same ? 0 : 1;
}
