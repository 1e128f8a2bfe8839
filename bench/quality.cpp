// Simplification side by side with meshoptimizer: time and quality.
//
//   bench_quality MODEL SIDE [--samples N] [--threads T] [--rounds R]
//
// MODEL: dragon    the Stanford dragon of the shared data (871,414 faces)
//        horse16   the horse scan split 1-to-4 twice (about 1.55 M faces)
//        dragon4   the dragon split 1-to-4 once (about 3.49 M faces)
// SIDE:  ours      build the model-wide hierarchy (preparation, reduction,
//                  merge), then move it to 50 %, 10 % and 1 % of the faces
//        meshopt   meshopt_simplify from the full mesh to each of the three
//                  face counts; on the dragon also meshopt_generateVertexRemap
//                  and meshopt_optimizeVertexCache, the peers of welding and
//                  face ordering
//        paired    the timing alone, for comparing the two sides on a busy
//                  machine: R rounds (default 5), each building the
//                  hierarchy of a fresh mesh and running meshopt_simplify to
//                  1 % right after it in the same process, the side that
//                  starts taking turns; prints each round's ratio and the
//                  median ratio ("row MODEL paired ratio.build.1 ...")
//
// After each result the sampled symmetric Hausdorff and RMS distances to the
// original (bench/Sampler.h, relative to the bounding-box diagonal) are
// measured; that measurement is not timed. Peak resident memory is the
// kernel's high-water mark, reset once the input is in memory, read before
// the first distance measurement: it covers the simplification alone (plus
// the input arrays both sides hold). The results are made a second time,
// untimed, for the distances.
//
// One side per process, so that each side's peak memory is its own. Output:
// one "row MODEL SIDE KEY VALUE" line per figure, for bench/run_all.sh.
#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchModels.h"
#include "bench/Sampler.h"
#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "model/Mesh.h"

using namespace benchmodels;

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kPercents[] = {50, 10, 1};

struct Settings {
    std::string model;
    std::string side;
    std::size_t samples = 200000;
    unsigned threads = 0;
    unsigned rounds = 5;
};

void row(const Settings& s, const std::string& key, double value)
{
    std::printf("row %s %s %s %.9g\n", s.model.c_str(), s.side.c_str(), key.c_str(), value);
    std::fflush(stdout);
}

bool loadModel(const std::string& model, RawMesh& raw)
{
    const std::string shared = QV_SHARED_DATA;
    if (model == "dragon" || model == "dragon4") {
        if (!loadPly(shared + "/ply/dragon_vrip_binLE.ply", raw))
            return false;
        if (model == "dragon4")
            subdivide(raw);
        return true;
    }
    if (model == "horse16") {
        if (!loadPly(shared + "/ply/horse_binLE_normals.ply", raw))
            return false;
        subdivide(raw);
        subdivide(raw);
        return true;
    }
    return false;
}

sampler::Surface surfaceOf(const RawMesh& raw)
{
    return {raw.positions.data(), raw.positions.size() / 3, raw.indices.data(), raw.indices.size() / 3};
}

std::uint32_t targetFaces(const RawMesh& raw, unsigned percent)
{
    return std::uint32_t(std::uint64_t(raw.indices.size() / 3) * percent / 100);
}

void measureDistance(const Settings& s, const sampler::Reference& reference, const RawMesh& simplified,
                     unsigned percent)
{
    const sampler::Distance d = reference.compare(surfaceOf(simplified));
    row(s, "hausdorff." + std::to_string(percent), d.hausdorff);
    row(s, "rms." + std::to_string(percent), d.rms);
}

// The live faces of a core, as a triangle soup over its positions.
void extractFaces(const MeshCoreF& core, RawMesh& out)
{
    out.positions.resize(std::size_t(core.vertexCount) * 3);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        for (int c = 0; c < 3; ++c)
            out.positions[3 * std::size_t(v) + c] = core.positions.items[v][c];
    out.indices.clear();
    out.indices.reserve(std::size_t(core.faceCount) * 3);
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f)
        if (core.isFaceLive(f))
            for (int k = 0; k < 3; ++k)
                out.indices.push_back(core.cornerVertex.items[3 * f + k]);
}

// The build-hierarchy command on a fresh mesh: seconds, or a negative value
// when no hierarchy was built.
double timeBuild(const RawMesh& raw)
{
    MeshBase* mesh = createMesh(Precision::Single);
    buildCore(raw, static_cast<Mesh<float>*>(mesh)->core);
    mesh->computeBoundingSphere();
    MeshEngine* engine = createMeshEngine(Precision::Single);
    double t = -1.0;
    if (engine != nullptr && engine->addMesh(mesh)) {
        const auto t0 = Clock::now();
        engine->discardDerivedNormals();
        engine->convertToVertexAttribs();
        engine->simplify();
        t = seconds(t0, Clock::now());
        if (engine->hierarchy() == nullptr || engine->hierarchy()->stepCount() == 0)
            t = -1.0;
    }
    delete engine;
    NodePayload::release(mesh);
    return t;
}

double simplifyMeshopt(const RawMesh& raw, unsigned percent, std::vector<std::uint32_t>& out);

int runPaired(const Settings& s, const RawMesh& raw)
{
    std::vector<double> ratios;
    std::vector<std::uint32_t> indices;
    for (unsigned r = 0; r < s.rounds; ++r) {
        double build = 0.0, peer = 0.0;
        if (r % 2 == 0) {
            build = timeBuild(raw);
            peer = simplifyMeshopt(raw, 1, indices);
        } else {
            peer = simplifyMeshopt(raw, 1, indices);
            build = timeBuild(raw);
        }
        if (build < 0.0) {
            std::fprintf(stderr, "no hierarchy was built\n");
            return 1;
        }
        std::fprintf(stderr, "round %u: build %.3f s, meshopt_simplify to 1%% %.3f s, ratio %.3f\n", r + 1, build, peer,
                     build / peer);
        ratios.push_back(build / peer);
    }
    std::sort(ratios.begin(), ratios.end());
    row(s, "ratio.build.1", ratios[ratios.size() / 2]);
    return 0;
}

int runOurs(const Settings& s, const RawMesh& raw)
{
    MeshBase* mesh = createMesh(Precision::Single);
    MeshCoreF& core = static_cast<Mesh<float>*>(mesh)->core;
    buildCore(raw, core);
    mesh->computeBoundingSphere();
    MeshEngine* engine = createMeshEngine(Precision::Single);
    if (engine == nullptr || !engine->addMesh(mesh)) {
        std::fprintf(stderr, "no engine\n");
        return 1;
    }
    resetPeak();
    // The build-hierarchy command: discard derived normals, prepare, simplify.
    const auto t0 = Clock::now();
    engine->discardDerivedNormals();
    engine->convertToVertexAttribs();
    engine->simplify();
    const double build = seconds(t0, Clock::now());
    SimplificationHierarchy* h = engine->hierarchy();
    if (h == nullptr || h->stepCount() == 0) {
        std::fprintf(stderr, "no hierarchy was built\n");
        return 1;
    }
    row(s, "faces.full", h->fullFaceCount());
    row(s, "time.build", build);

    // Move down through the targets, as a user drags the slider; each move
    // starts where the previous one ended.
    for (unsigned percent : kPercents) {
        const auto m0 = Clock::now();
        h->goToFaceCount(targetFaces(raw, percent));
        row(s, "time.move." + std::to_string(percent), seconds(m0, Clock::now()));
        row(s, "faces." + std::to_string(percent), h->faceCount());
    }
    row(s, "rss.kb", double(peakKb()));

    // The same moves again, untimed, for the distances.
    const sampler::Reference reference(surfaceOf(raw), s.samples, s.threads);
    h->goToStep(0);
    RawMesh result;
    for (unsigned percent : kPercents) {
        h->goToFaceCount(targetFaces(raw, percent));
        extractFaces(core, result);
        measureDistance(s, reference, result, percent);
    }
    delete engine;
    NodePayload::release(mesh);
    return 0;
}

// meshopt_simplify to targetFaces into out.indices (positions shared with
// raw); returns seconds.
double simplifyMeshopt(const RawMesh& raw, unsigned percent, std::vector<std::uint32_t>& out)
{
    out.resize(raw.indices.size());
    float error = 0.0f;
    const auto t0 = Clock::now();
    // Error limit 1 (the whole mesh size): the face count alone decides, as
    // it does for the hierarchy move.
    const std::size_t n = meshopt_simplify(out.data(), raw.indices.data(), raw.indices.size(), raw.positions.data(),
                                           raw.positions.size() / 3, 3 * sizeof(float),
                                           std::size_t(targetFaces(raw, percent)) * 3, 1.0f, 0, &error);
    const double t = seconds(t0, Clock::now());
    out.resize(n);
    return t;
}

int runMeshopt(const Settings& s, const RawMesh& raw)
{
    resetPeak();
    std::vector<std::uint32_t> indices;
    for (unsigned percent : kPercents) {
        row(s, "time.simplify." + std::to_string(percent), simplifyMeshopt(raw, percent, indices));
        row(s, "faces." + std::to_string(percent), double(indices.size() / 3));
    }
    row(s, "rss.kb", double(peakKb()));
    if (s.model == "dragon") {
        // Welding's peer: finding the vertices that share a position.
        std::vector<unsigned int> remap(raw.positions.size() / 3);
        const auto w0 = Clock::now();
        const std::size_t unique =
            meshopt_generateVertexRemap(remap.data(), raw.indices.data(), raw.indices.size(), raw.positions.data(),
                                        raw.positions.size() / 3, 3 * sizeof(float));
        row(s, "time.weld", seconds(w0, Clock::now()));
        row(s, "weld.unique", double(unique));
        // Face ordering's peer: reordering the faces for locality.
        std::vector<unsigned int> ordered(raw.indices.size());
        const auto o0 = Clock::now();
        meshopt_optimizeVertexCache(ordered.data(), raw.indices.data(), raw.indices.size(), raw.positions.size() / 3);
        row(s, "time.order", seconds(o0, Clock::now()));
    }
    // The same simplifications again, untimed, for the distances.
    const sampler::Reference reference(surfaceOf(raw), s.samples, s.threads);
    RawMesh result;
    result.positions = raw.positions;
    for (unsigned percent : kPercents) {
        simplifyMeshopt(raw, percent, result.indices);
        measureDistance(s, reference, result, percent);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc)
            s.samples = std::size_t(std::strtoull(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            s.rounds = std::max(1u, unsigned(std::strtoul(argv[++i], nullptr, 10)));
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            s.threads = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (s.model.empty())
            s.model = argv[i];
        else if (s.side.empty())
            s.side = argv[i];
        else {
            std::fprintf(stderr, "unexpected argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (s.threads == 0)
        s.threads = std::max(1u, std::thread::hardware_concurrency());
    if (s.side != "ours" && s.side != "meshopt" && s.side != "paired") {
        std::fprintf(stderr,
                     "usage: bench_quality dragon|horse16|dragon4 ours|meshopt|paired [--samples N] [--threads T] "
                     "[--rounds R]\n");
        return 2;
    }
    RawMesh raw;
    if (!loadModel(s.model, raw)) {
        std::fprintf(stderr, "cannot load model %s\n", s.model.c_str());
        return 1;
    }
    row(s, "faces.input", double(raw.indices.size() / 3));
    if (s.side == "paired")
        return runPaired(s, raw);
    return s.side == "ours" ? runOurs(s, raw) : runMeshopt(s, raw);
}
