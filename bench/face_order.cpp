// Face ordering speed and quality: faces per second of the sequence
// linking and both walks, and how many consecutive faces of the order share
// an edge, for several search-depth limits.
//
// Default input: the dragon scan of the shared data (871,414 faces), loaded
// by the benchmark loader. Usage: bench_face_order [model.ply] [depth...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchModels.h"
#include "repair/FaceSequencing.h"

namespace {

std::uint32_t sharedPairs(const MeshCore& core, const PooledArray<std::uint32_t>& order)
{
    std::uint32_t shared = 0;
    for (std::uint32_t i = 0; i + 1 < order.count; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const CornerId t = core.twin(CornerId::of(order.items[i], k));
            if (t.valid() && t.face() == order.items[i + 1]) {
                ++shared;
                break;
            }
        }
    }
    return shared;
}

void run(MeshCoreF& core, std::uint32_t depth, bool strips)
{
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const bool ok = orderMeshFaces(core, strips, nullptr, depth);
    const auto t1 = clock::now();
    AttributeObjectHandle h;
    const FaceOrder* fo = currentFaceOrder(core, h);
    const double s = benchmodels::seconds(t0, t1);
    const std::uint32_t shared = fo ? sharedPairs(core, fo->order) : 0;
    std::printf("depth %10u  %-6s  %s  %8.3f s  %10.0f faces/s  shared edges %.4f\n", depth, strips ? "strips" : "walk",
                ok ? "ok  " : "FAIL", s, double(core.faceCount) / s,
                core.faceCount > 1 ? double(shared) / double(core.faceCount - 1) : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 && argv[1][0] != '\0' ? argv[1] : benchmodels::dragonPath();
    benchmodels::RawMesh raw;
    if (!benchmodels::loadPly(path, raw)) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 1;
    }
    MeshCoreF core;
    benchmodels::buildCore(raw, core);
    std::printf("%s: %u faces\n", path.c_str(), core.faceCount);
    std::vector<std::uint32_t> depths;
    for (int i = 2; i < argc; ++i)
        depths.push_back(std::uint32_t(std::strtoul(argv[i], nullptr, 10)));
    if (depths.empty())
        depths = {4, 8, kFaceOrderDepthLimit, 64};
    for (const std::uint32_t d : depths) {
        run(core, d, false);
        run(core, d, true);
    }
    return 0;
}
