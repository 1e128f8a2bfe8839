// Benchmark of the per-mesh vertex reduction: the full reduction of a real
// scan to its last removable vertex, recorded and restored to full detail,
// next to meshoptimizer's meshopt_simplify taking the same mesh to 1 % of its
// faces.
//
//   bench_reduce [file.ply] [--subdivide] [--double] [--no-peer] [--prepare] [--bound e]
//
// Default input: the Stanford dragon (871,414 faces) from the shared data.
// --subdivide splits every face into four first (about 3.5 M faces).
// --double reduces a double-precision copy instead of the single one.
// --no-peer skips meshopt_simplify (for profiling the reduction alone).
// --prepare prepares the mesh first (non-manifold fans become '#Dup' copies);
// --bound e reduces with the error bound e (model units).
// Prints the time of each phase, faces per second and the peak resident
// memory of each phase (the kernel's high-water mark, reset between phases).
#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchModels.h"
#include "engine/ReductionContext.h"
#include "model/Preparation.h"

namespace {

using namespace benchmodels;

struct Options {
    bool prepare = false;     // split non-manifold fans into '#Dup' copies first
    float errorBound = 0.0f;  // > 0: reduce with this error bound (model units)
};

template <typename Real>
double runReduction(const RawMesh& raw, const Options& options)
{
    MeshCoreT<Real> core;
    buildCore(raw, core);
    if (options.prepare) {
        prepareForEngine(core, true);
        std::printf("  prepared: %u vertices (copies added at non-manifold fans)\n", core.vertexCount);
    }
    const std::uint32_t faces = core.faceCount;
    resetPeak();
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    ReductionContext<Real> context;
    context.core = &core;
    if (options.errorBound > 0.0f) {
        context.errorBoundEnabled = 1;
        context.errorBound = options.errorBound;
    }
    context.reduceMesh();
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    AttributeObjectHandle h;
    core.attributes.find(h, tags::History);
    const MeshHistory* history = h.get<MeshHistory>();
    const double t = seconds(t0, t1);
    std::printf(
        "quorvane reduceMesh (%s): %u faces, %u vertices, %u steps, %.3f s (cpu %.3f s), "
        "%.0f faces/s, peak RSS %ld MB (building the mesh not counted)\n",
        sizeof(Real) == 4 ? "float" : "double", faces, core.vertexCount, history ? history->stepCount() : 0u, t, cpu,
        faces / t, peakKb() / 1024);
    if (history) {
        // Fingerprint of the removal sequence (vertex, target, split code).
        std::uint64_t hash = 1469598103934665603ull;
        for (std::uint32_t s = 1; s <= history->stepCount(); ++s) {
            const std::uint32_t v = history->stepVertex(s);
            for (std::uint32_t x : {v, history->targets.items[v], std::uint32_t(history->splitCodes.items[v])})
                hash = (hash ^ x) * 1099511628211ull;
        }
        std::printf("  sequence fingerprint %016llx\n", (unsigned long long)hash);
        // Replay speed: down to the coarsest step and back.
        auto& hist = const_cast<MeshHistory&>(*history);
        const auto r0 = std::chrono::steady_clock::now();
        hist.goToStep(hist.stepCount());
        const auto r1 = std::chrono::steady_clock::now();
        const std::uint32_t coarsest = core.faceCount;
        hist.goToStep(0);
        const auto r2 = std::chrono::steady_clock::now();
        std::printf("  replay: all steps forward %.3f s, back %.3f s; faces at the last step %u\n", seconds(r0, r1),
                    seconds(r1, r2), coarsest);
    }
    return cpu;
}

double runMeshopt(const RawMesh& raw)
{
    const std::size_t target = raw.indices.size() / 100 / 3 * 3;
    std::vector<std::uint32_t> out(raw.indices.size());
    resetPeak();
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    float error = 0.0f;
    const std::size_t n = meshopt_simplify(out.data(), raw.indices.data(), raw.indices.size(), raw.positions.data(),
                                           raw.positions.size() / 3, 3 * sizeof(float), target, 1.0f, 0, &error);
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    const double t = seconds(t0, t1);
    std::printf("meshopt_simplify to 1%%: %zu -> %zu faces, %.3f s (cpu %.3f s), %.0f faces/s, peak RSS %ld MB\n",
                raw.indices.size() / 3, n / 3, t, cpu, raw.indices.size() / 3 / t, peakKb() / 1024);
    return cpu;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = std::string(QV_SHARED_DATA) + "/ply/dragon_vrip_binLE.ply";
    bool split = false, useDouble = false, peer = true;
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--subdivide") == 0)
            split = true;
        else if (std::strcmp(argv[i], "--double") == 0)
            useDouble = true;
        else if (std::strcmp(argv[i], "--no-peer") == 0)
            peer = false;
        else if (std::strcmp(argv[i], "--prepare") == 0)
            options.prepare = true;
        else if (std::strcmp(argv[i], "--bound") == 0 && i + 1 < argc)
            options.errorBound = float(std::atof(argv[++i]));
        else
            path = argv[i];
    }
    RawMesh raw;
    if (!loadPly(path, raw)) {
        std::fprintf(stderr, "cannot read %s (binary little-endian PLY with float x y z expected)\n", path.c_str());
        return 1;
    }
    if (split)
        subdivide(raw);
    std::printf("input %s%s: %zu vertices, %zu faces\n", path.c_str(), split ? " (subdivided)" : "",
                raw.positions.size() / 3, raw.indices.size() / 3);
    const double ours = useDouble ? runReduction<double>(raw, options) : runReduction<float>(raw, options);
    if (!peer)
        return 0;
    const double theirs = runMeshopt(raw);
    std::printf("ratio reduceMesh / meshopt_simplify (cpu time): %.2f\n", ours / theirs);
    return 0;
}
