// Welding benchmark: exact welding (tolerance 0) of triangle soups.
//
// Inputs: the binary STL bunny, read here facet by facet as a soup (the STL
// reader would weld on its own), and the dragon scan subdivided once (about
// 3.5M faces) written as a soup. Reports vertices welded per second on one
// thread, for both precisions; for the bunny also a weld whose tolerance is
// ten times the model (what a percent tolerance becomes when one corrupt
// coordinate makes the model huge: every vertex is near every other), as a
// ratio to the exact weld of the same run.
//
// `bench_weld peer` compares the exact join of the indexed scans (the dragon
// and the horse as read, tolerance 0, no topology test: what the driver's
// `repair --weld 0` and the post-import join run) with
// meshopt_generateVertexRemap on the same arrays, median of five runs each,
// in one process. The two do not do the same work: the peer only maps
// vertices of bit-identical positions onto one index; the weld also keeps
// vertices joined by a face edge apart (short-edge groups), joins positions
// within the tolerance floor (1e-8), averages the members, deletes the
// faces a merge flattens and relinks the corner table. Both figures are
// printed: the analysis alone (which vertices become one) and the whole weld.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchModels.h"
#include "meshoptimizer.h"
#include "model/Tags.h"
#include "repair/Weld.h"

namespace {

using benchmodels::RawMesh;

// Binary STL: 80-byte header, u32 count, then 50 bytes per facet (normal,
// three vertices, attribute count). Every facet gets three new vertices.
bool loadStlSoup(const std::string& path, RawMesh& soup)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char header[84];
    if (!in.read(header, 84))
        return false;
    std::uint32_t count = 0;
    std::memcpy(&count, header + 80, 4);
    std::vector<char> facets(std::size_t(count) * 50);
    if (!in.read(facets.data(), std::streamsize(facets.size())))
        return false;
    soup.positions.resize(std::size_t(count) * 9);
    soup.indices.resize(std::size_t(count) * 3);
    for (std::uint32_t f = 0; f < count; ++f) {
        std::memcpy(&soup.positions[9 * std::size_t(f)], facets.data() + 50 * std::size_t(f) + 12, 36);
        for (std::uint32_t k = 0; k < 3; ++k)
            soup.indices[3 * std::size_t(f) + k] = 3 * f + k;
    }
    return true;
}

RawMesh soupOf(const RawMesh& mesh)
{
    RawMesh soup;
    soup.positions.reserve(mesh.indices.size() * 3);
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            soup.positions.push_back(mesh.positions[3 * std::size_t(mesh.indices[i]) + c]);
        soup.indices.push_back(std::uint32_t(i));
    }
    return soup;
}

template <typename Real>
void run(const char* name, const RawMesh& soup)
{
    MeshCoreT<Real> core;
    benchmodels::buildCore(soup, core);
    const std::uint32_t vertices = core.vertexCount;
    // The analysis alone (clustering), then the whole weld on a fresh copy.
    {
        MeshCoreT<Real> probe;
        benchmodels::buildCore(soup, probe);
        AttributeObjectHandle h;
        JoinedVertexData* data = acquireJoinedVertexData(probe, h);
        const auto a0 = std::chrono::steady_clock::now();
        analyzeJoinableVertices<Real>(probe, Real(0), Real(-1), *data, nullptr);
        const auto a1 = std::chrono::steady_clock::now();
        std::printf("%-8s %-6s analysis %.3f s  %.2f M vertices/s\n", name, sizeof(Real) == 4 ? "float" : "double",
                    benchmodels::seconds(a0, a1), double(vertices) / benchmodels::seconds(a0, a1) * 1e-6);
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint32_t rings = weldVertices<Real>(core, Real(0), Real(-1), true, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    const double s = benchmodels::seconds(t0, t1);
    std::uint32_t used = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        used += core.firstCorner(v).valid() ? 1u : 0u;
    std::printf("%-8s %-6s faces %9u  vertices %9u -> %8u (rings %8u)  %.3f s  %.2f M vertices/s\n", name,
                sizeof(Real) == 4 ? "float" : "double", core.faceCount, vertices, used, rings, s,
                double(vertices) / s * 1e-6);
}

// The weld of a tolerance ten times the model's extent, with the topology
// test the program's join runs (30 degrees), against the exact weld.
template <typename Real>
void runWide(const char* name, const RawMesh& soup)
{
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < soup.positions.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], soup.positions[i]);
        hi[i % 3] = std::max(hi[i % 3], soup.positions[i]);
    }
    const Real extent = Real(std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}));
    double seconds[2];
    std::uint32_t faces[2];
    const Real tolerances[2] = {Real(0), Real(10) * extent};
    for (int k = 0; k < 2; ++k) {
        MeshCoreT<Real> core;
        benchmodels::buildCore(soup, core);
        const auto t0 = std::chrono::steady_clock::now();
        weldVertices<Real>(core, tolerances[k], Real(30), true, nullptr);
        seconds[k] = benchmodels::seconds(t0, std::chrono::steady_clock::now());
        faces[k] = core.faceCount;
    }
    std::printf(
        "%-8s %-6s tolerance 10x the model: %.3f s (faces left %u), exact: %.3f s (faces left %u), "
        "ratio %.2f\n",
        name, sizeof(Real) == 4 ? "float" : "double", seconds[1], faces[1], seconds[0], faces[0],
        seconds[1] / seconds[0]);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The exact join of an indexed mesh next to meshopt_generateVertexRemap.
template <typename Real>
void runPeer(const char* name, const RawMesh& mesh)
{
    constexpr int kRuns = 5;
    std::vector<double> analysis, weld, peer;
    std::uint32_t used = 0, rings = 0;
    std::size_t unique = 0;
    for (int r = 0; r < kRuns; ++r) {
        {
            MeshCoreT<Real> probe;
            benchmodels::buildCore(mesh, probe);
            AttributeObjectHandle h;
            JoinedVertexData* data = acquireJoinedVertexData(probe, h);
            const AttributeJoinLimits defaults;
            const auto a0 = std::chrono::steady_clock::now();
            analyzeJoinableVertices<Real>(probe, Real(0), Real(-1), *data, &defaults);
            analysis.push_back(benchmodels::seconds(a0, std::chrono::steady_clock::now()));
        }
        {
            MeshCoreT<Real> core;
            benchmodels::buildCore(mesh, core);
            const auto t0 = std::chrono::steady_clock::now();
            rings = weldVertices<Real>(core, Real(0), Real(-1), true, nullptr);
            weld.push_back(benchmodels::seconds(t0, std::chrono::steady_clock::now()));
            used = 0;
            for (std::uint32_t v = 0; v < core.vertexCount; ++v)
                used += core.firstCorner(v).valid() ? 1u : 0u;
        }
        {
            std::vector<unsigned int> remap(mesh.positions.size() / 3);
            const auto p0 = std::chrono::steady_clock::now();
            unique = meshopt_generateVertexRemap(remap.data(), mesh.indices.data(), mesh.indices.size(),
                                                 mesh.positions.data(), mesh.positions.size() / 3, 3 * sizeof(float));
            peer.push_back(benchmodels::seconds(p0, std::chrono::steady_clock::now()));
        }
    }
    const double a = median(analysis), w = median(weld), p = median(peer);
    std::printf(
        "%-8s %-6s exact join: analysis %.4f s, weld %.4f s (%u rings, %u vertices left); "
        "meshopt_generateVertexRemap %.4f s (%zu unique); peer/ours: analysis %.2f, weld %.2f\n",
        name, sizeof(Real) == 4 ? "float" : "double", a, w, rings, used, p, unique, p / a, p / w);
}

}  // namespace

// "peer" runs the comparison with meshopt_generateVertexRemap alone.
// Otherwise optional arguments pick a model (bunny, dragon4) and a precision
// (float, double), for profiling one case.
int main(int argc, char** argv)
{
    bool models[2] = {true, true};
    bool precisions[2] = {true, true};
    if (argc > 1 && std::string(argv[1]) == "peer") {
        // An optional third argument (dragon, horse) picks one model.
        const std::string only = argc > 2 ? argv[2] : "";
        const std::string paths[2] = {benchmodels::dragonPath(),
                                      std::string(QV_SHARED_DATA) + "/ply/horse_binLE_normals.ply"};
        const char* names[2] = {"dragon", "horse"};
        for (int m = 0; m < 2; ++m) {
            if (!only.empty() && only != names[m])
                continue;
            RawMesh mesh;
            if (benchmodels::loadPly(paths[m], mesh))
                runPeer<float>(names[m], mesh);
            else
                std::printf("cannot read %s\n", paths[m].c_str());
        }
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "bunny" || a == "dragon4") {
            models[0] = a == "bunny";
            models[1] = a == "dragon4";
        } else if (a == "float" || a == "double") {
            precisions[0] = a == "float";
            precisions[1] = a == "double";
        }
    }
    RawMesh bunny;
    const std::string bunnyPath = std::string(QV_SHARED_DATA) + "/stl/bunny.bin.stl";
    if (!models[0]) {
    } else if (loadStlSoup(bunnyPath, bunny)) {
        if (precisions[0]) {
            run<float>("bunny", bunny);
            runWide<float>("bunny", bunny);
        }
        if (precisions[1]) {
            run<double>("bunny", bunny);
            runWide<double>("bunny", bunny);
        }
    } else {
        std::printf("cannot read %s\n", bunnyPath.c_str());
    }
    RawMesh dragon;
    if (!models[1]) {
    } else if (benchmodels::loadPly(benchmodels::dragonPath(), dragon)) {
        benchmodels::subdivide(dragon);
        const RawMesh soup = soupOf(dragon);
        if (precisions[0])
            run<float>("dragon4", soup);
        if (precisions[1])
            run<double>("dragon4", soup);
    } else {
        std::printf("cannot read %s\n", benchmodels::dragonPath().c_str());
    }
    return 0;
}
