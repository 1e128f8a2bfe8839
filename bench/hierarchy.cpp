// Benchmark of the model-wide hierarchy: the whole build (preparation,
// reduction, merge) and the moves a user makes by dragging the face-count
// slider, next to meshoptimizer's meshopt_simplify taking the same mesh to
// 1 % of its faces.
//
//   bench_hierarchy [file.ply] [--no-subdivided] [--check] [--drag] [--normals] [--back]
//
// Default input: the Stanford dragon (871,414 faces) from the shared data,
// then the same scan split 1-to-4 (about 3.5 M faces) unless
// --no-subdivided. Moves run between 100 %, 50 %, 10 % and 1 % of the faces
// and back, three times: without normals, with face normals and automatic
// vertex normals (the partial refresh), and the same with the full refresh
// forced after every move. --check compares the normals left by the moves
// with normals computed from scratch. --drag runs only the slider drags with
// the partial refresh, ten times (for profiling). --normals times only the
// full normal passes: on the mesh as read (plain, quantized, smoothing-group
// vertex normals) and on the prepared mesh at full detail after the build.
// --back times only the moves from 50 %, 10 % and 1 % back to full detail,
// each next to the move down. Every run lists the saved levels and the
// resident memory before, during and after the build.
#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BenchModels.h"
#include "engine/Hierarchy.h"
#include "engine/MeshEngine.h"
#include "model/Mesh.h"
#include "model/Normals.h"

using namespace benchmodels;

namespace {

using Clock = std::chrono::steady_clock;

// --drag: only the slider drags with the partial refresh, repeated (for
// profiling that path).
bool gDragOnly = false;
// --normals: only the full normal passes.
bool gNormalsOnly = false;
// --back: only the moves back to full detail (and the same moves down), for
// profiling them.
bool gBackOnly = false;

double runMeshopt(const RawMesh& raw)
{
    const std::size_t target = raw.indices.size() / 100 / 3 * 3;
    std::vector<std::uint32_t> out(raw.indices.size());
    const auto t0 = Clock::now();
    float error = 0.0f;
    const std::size_t n = meshopt_simplify(out.data(), raw.indices.data(), raw.indices.size(), raw.positions.data(),
                                           raw.positions.size() / 3, 3 * sizeof(float), target, 1.0f, 0, &error);
    const double t = seconds(t0, Clock::now());
    std::printf("  meshopt_simplify to 1%%: %zu -> %zu faces, %.3f s\n", raw.indices.size() / 3, n / 3, t);
    return t;
}

enum class NormalMode { None, Partial, Full };

const char* modeName(NormalMode mode)
{
    switch (mode) {
    case NormalMode::None: return "no normals";
    case NormalMode::Partial: return "face + auto vertex normals (partial refresh)";
    case NormalMode::Full: return "face + auto vertex normals (full refresh forced)";
    }
    return "";
}

// Bitwise comparison of the normals a move left with fresh ones.
bool normalsMatchFresh(MeshCoreF& core)
{
    AttributeHandle fn, vn;
    std::vector<Float3> face, vertex;
    if (core.faceChannels.findChannel(fn, tags::Normal))
        face.assign(fn.get<Float3>(), fn.get<Float3>() + core.faceSlotCount);
    if (core.vertexChannels.findChannel(vn, tags::Normal))
        vertex.assign(vn.get<Float3>(), vn.get<Float3>() + core.vertexCount);
    normals::computeFaceNormals(core);
    normals::recomputeNormals(core, true);
    const bool sameFaces =
        face.empty() || std::memcmp(face.data(), fn.get<Float3>(), face.size() * sizeof(Float3)) == 0;
    bool sameVertices = true;
    for (std::uint32_t v = 0; v < core.vertexCount && !vertex.empty(); ++v)
        if (core.firstCorner(v).valid() && std::memcmp(&vertex[v], vn.get<Float3>() + v, sizeof(Float3)) != 0)
            sameVertices = false;
    return sameFaces && sameVertices;
}

// Back to full detail, with the normals the mode keeps: none, or the
// stored ones made the hierarchy's own by one step there and back.
void startAtFullDetail(MeshEngine& engine, MeshCoreF& core, NormalMode mode)
{
    auto& h = *static_cast<ModelHierarchy<float>*>(engine.hierarchy());
    h.goToStep(0);
    if (mode == NormalMode::None) {
        h.setAutoUpdateNormals(false);
        core.discardFaceNormals();
    } else {
        engine.computeFaceNormals();
        engine.computeNormals(true);
        h.setAutoUpdateNormals(true);
        h.simplifyStep();
        h.refineStep();
    }
}

void runMoves(MeshEngine& engine, MeshCoreF& core, NormalMode mode, bool check)
{
    auto& h = *static_cast<ModelHierarchy<float>*>(engine.hierarchy());
    startAtFullDetail(engine, core, mode);
    const std::uint32_t full = h.fullFaceCount();
    const std::uint32_t bigMoves[] = {50, 10, 1, 10, 50, 100, 1, 100, 10, 100};
    const std::uint32_t noMoves[] = {100};
    const std::uint32_t* percents = gDragOnly ? noMoves : bigMoves;
    const std::size_t moveCount = gDragOnly ? 1 : sizeof bigMoves / sizeof bigMoves[0];
    std::printf("  moves, %s:\n   ", modeName(mode));
    double worst = 0.0;
    std::uint32_t previous = 100;
    const std::uint32_t partialBefore = h.partialVertexRefreshes;
    const std::uint32_t restoresBefore = h.levelRestores;
    for (std::size_t i = 0; i < moveCount; ++i) {
        const std::uint32_t p = percents[i];
        if (mode == NormalMode::Full)
            ++core.normalsCounter;  // someone else touched the normals: no partial refresh
        // Processor time of this thread's work: the figure that does not
        // depend on what else the machine runs.
        const std::clock_t c0 = std::clock();
        const auto t0 = Clock::now();
        h.goToFaceCount(std::uint32_t(std::uint64_t(full) * p / 100));
        const double wall = seconds(t0, Clock::now()) * 1000.0;
        const double ms = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
        worst = ms > worst ? ms : worst;
        std::printf(" %u%%->%u%% %.1f ms (wall %.1f);", previous, p, ms, wall);
        previous = p;
    }
    std::printf("\n    worst move %.1f ms cpu (%u partial vertex refreshes, %u meshes restored from saved levels)\n",
                worst, h.partialVertexRefreshes - partialBefore, h.levelRestores - restoresBefore);
    // A slider drag: 2 % of the faces per move, down from 100 % to 80 % and
    // back, the case where only a small part of the mesh changes per move.
    h.goToFaceCount(full);
    double dragWorst = 0.0, dragSum = 0.0;
    std::uint32_t dragMoves = 0;
    for (int round = 0; round < (gDragOnly ? 10 : 1); ++round) {
        for (int p = 98; p >= 80; p -= 2) {
            if (mode == NormalMode::Full)
                ++core.normalsCounter;
            const std::clock_t c0 = std::clock();
            h.goToFaceCount(std::uint32_t(std::uint64_t(full) * std::uint32_t(p) / 100));
            const double ms = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
            dragWorst = ms > dragWorst ? ms : dragWorst;
            dragSum += ms;
            ++dragMoves;
        }
        for (int p = 82; p <= 100; p += 2) {
            if (mode == NormalMode::Full)
                ++core.normalsCounter;
            const std::clock_t c0 = std::clock();
            h.goToFaceCount(std::uint32_t(std::uint64_t(full) * std::uint32_t(p) / 100));
            const double ms = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
            dragWorst = ms > dragWorst ? ms : dragWorst;
            dragSum += ms;
            ++dragMoves;
        }
    }
    std::printf("    drag in 2%% moves 100%%..80%%..100%%: mean %.1f ms cpu, worst %.1f ms\n", dragSum / dragMoves,
                dragWorst);
    if (check && mode != NormalMode::None) {
        h.goToFaceCount(full / 3);
        std::printf("    normals after the moves %s normals from scratch\n",
                    normalsMatchFresh(core) ? "equal" : "DIFFER FROM");
    }
}

// --back: moves from 50 %, 10 % and 1 % back to full detail, each next to
// the move down to the same face count, five rounds, without normals and
// with the partial refresh; medians of processor time.
void runBackMoves(MeshEngine& engine, MeshCoreF& core)
{
    auto& h = *static_cast<ModelHierarchy<float>*>(engine.hierarchy());
    const std::uint32_t full = h.fullFaceCount();
    for (NormalMode mode : {NormalMode::None, NormalMode::Partial}) {
        startAtFullDetail(engine, core, mode);
        std::printf("  moves back to full detail, %s (median of 5, ms cpu):\n", modeName(mode));
        for (std::uint32_t p : {50u, 10u, 1u}) {
            std::vector<double> down, up;
            const std::uint32_t restoresBefore = h.levelRestores;
            for (int round = 0; round < 5; ++round) {
                std::clock_t c0 = std::clock();
                h.goToFaceCount(std::uint32_t(std::uint64_t(full) * p / 100));
                down.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
                c0 = std::clock();
                h.goToFaceCount(full);
                up.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
            }
            std::sort(down.begin(), down.end());
            std::sort(up.begin(), up.end());
            std::printf("    100%%->%u%% %.1f ms, %u%%->100%% %.1f ms (%u restores)\n", p, down[2], p, up[2],
                        h.levelRestores - restoresBefore);
        }
    }
}

// Best and mean processor time of `repeats` runs of fn, in ms.
template <typename Fn>
void timeNormalPass(const char* what, Fn&& fn)
{
    constexpr int repeats = 20;
    double best = 1e30, sum = 0.0;
    for (int i = 0; i < repeats; ++i) {
        const std::clock_t c0 = std::clock();
        fn();
        const double ms = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
        best = ms < best ? ms : best;
        sum += ms;
    }
    std::printf("    %-52s best %6.1f ms, mean %6.1f ms\n", what, best, sum / repeats);
}

// The full passes on a core built from the raw mesh (no '#Dup'): plain and
// quantized vertex normals, and smoothing-group normals with the groups
// taken from the face normal's main axis (borders all over the mesh).
void timeRawNormalPasses(const RawMesh& raw)
{
    MeshBase* mesh = createMesh(Precision::Single);
    MeshCoreF& core = static_cast<Mesh<float>*>(mesh)->core;
    buildCore(raw, core);
    std::printf("  full normal passes on the mesh as read:\n");
    timeNormalPass("face normals", [&] { normals::computeFaceNormals(core); });
    timeNormalPass("vertex normals from face normals", [&] { normals::computeVertexNormals(core, true); });
    timeNormalPass("vertex normals from the geometry", [&] { normals::computeVertexNormals(core, false); });
    AttributeHandle bytes;
    if (core.vertexChannels.addByte3Channel(bytes, tags::NormalBytes))
        timeNormalPass("quantized vertex normals from face normals",
                       [&] { normals::computeQuantizedVertexNormals(core, true); });
    AttributeHandle fn;
    if (core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0) &&
        core.faceChannels.findChannel(fn, tags::Normal)) {
        std::uint32_t* groups = core.smoothingGroups.get<std::uint32_t>();
        const Float3* n = fn.get<Float3>();
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
            const float ax = std::fabs(n[f].v[0]), ay = std::fabs(n[f].v[1]), az = std::fabs(n[f].v[2]);
            groups[f] = ax >= ay && ax >= az ? 1u : ay >= az ? 2u : 4u;
        }
        timeNormalPass("smoothing-group normals", [&] { normals::computeSmoothingGroupNormals(core); });
    }
    NodePayload::release(mesh);
}

// The passes a move ends with, on the prepared mesh at full detail.
void timePreparedNormalPasses(MeshEngine& engine, MeshCoreF& core)
{
    auto& h = *static_cast<ModelHierarchy<float>*>(engine.hierarchy());
    h.goToStep(0);
    std::printf("  full normal passes on the prepared mesh at full detail (%u faces):\n", core.faceCount);
    timeNormalPass("face normals", [&] { normals::computeFaceNormals(core); });
    timeNormalPass("vertex normals (recomputeNormals from face normals)",
                   [&] { normals::recomputeNormals(core, true); });
    timeNormalPass("vertex normals (recomputeNormals from the geometry)",
                   [&] { normals::recomputeNormals(core, false); });
    normals::recomputeNormals(core, true);
}

void runModel(const RawMesh& raw, const char* name, bool check)
{
    std::printf("%s: %zu vertices, %zu faces\n", name, raw.positions.size() / 3, raw.indices.size() / 3);
    if (gNormalsOnly)
        timeRawNormalPasses(raw);
    MeshBase* mesh = createMesh(Precision::Single);
    MeshCoreF& core = static_cast<Mesh<float>*>(mesh)->core;
    buildCore(raw, core);
    mesh->computeBoundingSphere();
    MeshEngine* engine = createMeshEngine(Precision::Single);
    engine->addMesh(mesh);

    const long residentBefore = residentKb();
    resetPeak();
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    engine->convertToVertexAttribs();
    const auto t1 = Clock::now();
    engine->simplify();
    const auto t2 = Clock::now();
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    const double build = seconds(t0, t2);
    SimplificationHierarchy& h = *engine->hierarchy();
    std::printf(
        "  build: prepare %.3f s, reduce + merge %.3f s, total %.3f s (cpu %.3f s); %u steps, "
        "%u faces at the last step\n",
        seconds(t0, t1), seconds(t1, t2), build, cpu, h.stepCount(), [&] {
            h.goToStep(h.stepCount());
            const std::uint32_t f = h.faceCount();
            h.goToStep(0);
            return f;
        }());
    {
        // The phases as the build timed them: the merge is the ordering of
        // the steps from their keys and the walk back to full detail that
        // saves the levels.
        auto& model = *static_cast<ModelHierarchy<float>*>(engine->hierarchy());
        std::printf("  of which reductions %.3f s, merge: ordering %.3f s, walk back with saved levels %.3f s\n",
                    model.buildTimes.reduce, model.buildTimes.order, model.buildTimes.restore);
        std::uint32_t levels = 0;
        for (std::uint32_t m = 0; m < model.meshLevels.count; ++m)
            levels += model.meshLevels.items[m].levels.count;
        const double meshBytes = double(core.faceCount) * 24.0 + double(core.vertexCount) * 4.0;
        std::printf("  saved levels: %u, %.1f MB (%.1f x the corner table at full detail)\n", levels,
                    double(model.savedLevelBytes) / 1048576.0, double(model.savedLevelBytes) / meshBytes);
        std::printf("   ");
        for (std::uint32_t m = 0; m < model.meshLevels.count; ++m)
            for (std::uint32_t k = 0; k < model.meshLevels.items[m].levels.count; ++k) {
                const SavedMeshLevel& level = *model.meshLevels.items[m].levels.items[k];
                std::printf(" step %u (%.1f %% of the faces, %.1f MB);", level.step,
                            100.0 * level.faceCount / double(h.fullFaceCount()), double(level.bytes()) / 1048576.0);
            }
        std::printf("\n  resident memory: %ld MB before the build, peak %ld MB during it, %ld MB after it\n",
                    residentBefore / 1024, peakKb() / 1024, residentKb() / 1024);
    }
    if (gNormalsOnly) {
        timePreparedNormalPasses(*engine, core);
    } else if (gBackOnly) {
        runBackMoves(*engine, core);
    } else if (gDragOnly) {
        runMoves(*engine, core, NormalMode::Partial, check);
    } else {
        const double peer = runMeshopt(raw);
        std::printf("  build / meshopt_simplify: %.2f\n", build / peer);
        for (NormalMode mode : {NormalMode::None, NormalMode::Partial, NormalMode::Full})
            runMoves(*engine, core, mode, check);
    }

    std::printf("  peak RSS at the end: %ld MB\n", peakKb() / 1024);
    delete engine;
    NodePayload::release(mesh);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = dragonPath();
    bool subdivided = true, check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-subdivided") == 0)
            subdivided = false;
        else if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--drag") == 0)
            gDragOnly = true;
        else if (std::strcmp(argv[i], "--normals") == 0)
            gNormalsOnly = true;
        else if (std::strcmp(argv[i], "--back") == 0)
            gBackOnly = true;
        else
            path = argv[i];
    }
    RawMesh raw;
    if (!loadPly(path, raw)) {
        std::fprintf(stderr, "cannot read %s (binary little-endian PLY with float x y z expected)\n", path.c_str());
        return 1;
    }
    runModel(raw, path.c_str(), check);
    if (subdivided) {
        subdivide(raw);
        runModel(raw, "subdivided 1-to-4", check);
    }
    return 0;
}
