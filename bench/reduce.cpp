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
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Preparation.h"
#include "engine/ReductionContext.h"

namespace {

struct RawMesh {
    std::vector<float> positions;        // x, y, z per vertex
    std::vector<std::uint32_t> indices;  // three per face
};

// A small loader for binary little-endian PLY files with float vertex
// properties (x, y, z first) and "list uchar int" faces: enough for the
// benchmark inputs, not a general reader.
bool loadPly(const std::string& path, RawMesh& mesh)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    std::uint64_t vertices = 0, faces = 0;
    std::uint32_t vertexFloats = 0;
    bool inVertex = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "element") {
            std::string kind;
            std::uint64_t n = 0;
            words >> kind >> n;
            inVertex = kind == "vertex";
            if (inVertex)
                vertices = n;
            else if (kind == "face")
                faces = n;
        } else if (word == "property" && inVertex) {
            std::string type;
            words >> type;
            if (type != "float")
                return false;
            ++vertexFloats;
        } else if (word == "format") {
            std::string format;
            words >> format;
            if (format != "binary_little_endian")
                return false;
        } else if (word == "end_header") {
            break;
        }
    }
    if (vertexFloats < 3 || vertices == 0 || faces == 0)
        return false;
    std::vector<float> raw(vertices * vertexFloats);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size() * sizeof(float)));
    mesh.positions.resize(vertices * 3);
    for (std::uint64_t v = 0; v < vertices; ++v)
        for (int c = 0; c < 3; ++c)
            mesh.positions[v * 3 + c] = raw[v * vertexFloats + c];
    mesh.indices.reserve(faces * 3);
    for (std::uint64_t f = 0; f < faces; ++f) {
        unsigned char n = 0;
        in.read(reinterpret_cast<char*>(&n), 1);
        std::int32_t idx[3];
        if (n != 3)
            return false;
        in.read(reinterpret_cast<char*>(idx), sizeof idx);
        for (int k = 0; k < 3; ++k) {
            if (idx[k] < 0 || std::uint64_t(idx[k]) >= vertices)
                return false;
            mesh.indices.push_back(std::uint32_t(idx[k]));
        }
    }
    return bool(in);
}

// One-to-four split of every face with shared edge midpoints.
void subdivide(RawMesh& mesh)
{
    const std::size_t faceCount = mesh.indices.size() / 3;
    std::vector<std::uint32_t> out;
    out.reserve(faceCount * 12);
    // Edge -> midpoint, by sorting the edge keys once.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> edges;
    edges.reserve(faceCount * 3);
    for (std::size_t f = 0; f < faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            std::uint32_t a = mesh.indices[3 * f + k], b = mesh.indices[3 * f + (k + 1) % 3];
            if (a > b)
                std::swap(a, b);
            edges.push_back({(std::uint64_t(a) << 32) | b, 0});
        }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end(),
                            [](const auto& x, const auto& y) { return x.first == y.first; }),
                edges.end());
    for (auto& e : edges) {
        const std::uint32_t a = std::uint32_t(e.first >> 32), b = std::uint32_t(e.first);
        e.second = std::uint32_t(mesh.positions.size() / 3);
        for (int c = 0; c < 3; ++c)
            mesh.positions.push_back(0.5f * (mesh.positions[3 * a + c] + mesh.positions[3 * b + c]));
    }
    auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
        if (a > b)
            std::swap(a, b);
        const std::uint64_t key = (std::uint64_t(a) << 32) | b;
        const auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(key, 0u));
        return it->second;
    };
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint32_t a = mesh.indices[3 * f], b = mesh.indices[3 * f + 1], c = mesh.indices[3 * f + 2];
        const std::uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
        const std::uint32_t tris[12] = {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca};
        out.insert(out.end(), tris, tris + 12);
    }
    mesh.indices.swap(out);
}

// Peak resident memory in kB since the last reset (Linux /proc).
long peakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

template <typename Real>
void buildCore(const RawMesh& raw, MeshCoreT<Real>& core)
{
    const std::uint32_t vertices = std::uint32_t(raw.positions.size() / 3);
    (void)core.reserveVertices(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v) {
        const std::uint32_t i = core.addVertex();
        for (int c = 0; c < 3; ++c)
            core.positions.items[i][c] = Real(raw.positions[3 * v + c]);
    }
    const std::uint32_t faces = std::uint32_t(raw.indices.size() / 3);
    (void)core.cornerVertex.reserve(3 * faces);
    (void)core.twins.reserve(3 * faces);
    for (std::uint32_t f = 0; f < faces; ++f)
        core.addTriangle(raw.indices[3 * f], raw.indices[3 * f + 1], raw.indices[3 * f + 2]);
}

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
    std::printf("quorvane reduceMesh (%s): %u faces, %u vertices, %u steps, %.3f s (cpu %.3f s), "
                "%.0f faces/s, peak RSS %ld MB (building the mesh not counted)\n",
                sizeof(Real) == 4 ? "float" : "double", faces, core.vertexCount,
                history ? history->stepCount() : 0u, t, cpu, faces / t, peakKb() / 1024);
    if (history) {
        // Fingerprint of the removal sequence (vertex, target, split code).
        std::uint64_t hash = 1469598103934665603ull;
        const std::uint32_t V = core.vertexCount;
        for (std::uint32_t s = 1; s <= history->stepCount(); ++s) {
            const std::uint32_t v = history->order.items[V - s];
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
        std::printf("  replay: all steps forward %.3f s, back %.3f s; faces at the last step %u\n",
                    seconds(r0, r1), seconds(r1, r2), coarsest);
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
    const std::size_t n =
        meshopt_simplify(out.data(), raw.indices.data(), raw.indices.size(), raw.positions.data(),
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
        std::fprintf(stderr, "cannot read %s (binary little-endian PLY with float x y z expected)\n",
                     path.c_str());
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
