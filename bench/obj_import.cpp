// Benchmark of the OBJ import: a ~40 MB and a ~400 MB OBJ file made from a
// real scan, read by the OBJ importer (through the registry, as the import
// task does: parsing, mesh building with the corner table) and, in the same
// run, by tinyobjloader and by Assimp's OBJ importer.
//
//   bench_obj_import [work-dir] [--small-only] [--no-peers] [--repeat N]
//
// The inputs are written once into work-dir (default: a directory under
// /tmp) from the Stanford dragon of the shared data:
//   dragon.obj        the scan as it is: v and f lines (~35 MB)
//   dragon_x4.obj     every face split into four, with vt and vn per vertex
//                     and v/vt/vn face tokens (~400 MB)
// Every run is a fresh process (a cold heap, as in a first import). Prints
// for each reader the best wall time of N runs (default 3 for the small
// file, 1 for the large one), its throughput, the ratio to ours and the
// process CPU time of that run (all threads, page faults included).
#include "bench/BenchModels.h"
#include "formats/Registry.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using benchmodels::RawMesh;

void writeObj(const RawMesh& mesh, const std::string& path, bool withAttributes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    std::fprintf(f, "# made by bench_obj_import from the Stanford dragon\n");
    const std::size_t n = mesh.positions.size() / 3;
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(f, "v %.6f %.6f %.6f\n", double(mesh.positions[3 * i]), double(mesh.positions[3 * i + 1]),
                     double(mesh.positions[3 * i + 2]));
    if (withAttributes) {
        // Texture coordinates from x and y, normals from the direction to
        // the centre: values of the usual shape, not of any meaning.
        for (std::size_t i = 0; i < n; ++i)
            std::fprintf(f, "vt %.6f %.6f\n", double(mesh.positions[3 * i] * 4.0f + 0.5f),
                         double(mesh.positions[3 * i + 1] * 4.0f));
        for (std::size_t i = 0; i < n; ++i) {
            const double x = mesh.positions[3 * i], y = mesh.positions[3 * i + 1] - 0.1, z = mesh.positions[3 * i + 2];
            const double l = std::sqrt(x * x + y * y + z * z) + 1e-9;
            std::fprintf(f, "vn %.6f %.6f %.6f\n", x / l, y / l, z / l);
        }
    }
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
        const std::uint32_t a = mesh.indices[i] + 1, b = mesh.indices[i + 1] + 1, c = mesh.indices[i + 2] + 1;
        if (withAttributes)
            std::fprintf(f, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c, c, c);
        else
            std::fprintf(f, "f %u %u %u\n", a, b, c);
    }
    std::fclose(f);
}

double g_lastCpu = 0;  // CPU seconds of the last timed work

double seconds(const std::function<void()>& work)
{
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_lastCpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return wall;
}

struct Result {
    const char* reader;
    double time = 0;
    std::uint64_t faces = 0;
    double cpu = 0;
};

Result runOurs(const std::string& path)
{
    Result r{"ours"};
    const std::u16string wide(path.begin(), path.end());
    SceneNode* node = nullptr;
    r.time = seconds([&] {
        ImportContext context;
        node = importFile(context, nullptr, wide.c_str(), Precision::Single);
    });
    r.cpu = g_lastCpu;
    if (node != nullptr && node->asGroup() != nullptr)
        for (SceneNode* c = node->asGroup()->firstChild(); c != nullptr; c = c->nextSibling())
            if (c->meshRef() != nullptr)
                r.faces += c->meshRef()->mesh->topology().faceCount;
    delete node;
    return r;
}

Result runTinyObj(const std::string& path)
{
    Result r{"tinyobj"};
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    r.time = seconds([&] { tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str()); });
    r.cpu = g_lastCpu;
    for (const auto& s : shapes)
        r.faces += s.mesh.num_face_vertices.size();
    return r;
}

Result runAssimp(const std::string& path)
{
    Result r{"assimp"};
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    r.time = seconds([&] { scene = importer.ReadFile(path, 0); });
    r.cpu = g_lastCpu;
    if (scene != nullptr)
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            r.faces += scene->mMeshes[i]->mNumFaces;
    return r;
}

// Each run is a process of its own (this program with --run): a reader
// that runs after another in the same process would find the heap already
// grown and its pages mapped, which a first import in the application never
// does. The best of `repeat` cold runs counts.
Result coldRun(const char* self, const char* reader, const std::string& path, int repeat)
{
    Result result{reader, 1e30};
    for (int i = 0; i < repeat; ++i) {
        const std::string command = std::string("'") + self + "' --run " + reader + " '" + path + "'";
        std::FILE* child = popen(command.c_str(), "r");
        if (child == nullptr)
            continue;
        Result r{reader};
        unsigned long long faces = 0;
        if (std::fscanf(child, "%lf %lf %llu", &r.time, &r.cpu, &faces) == 3 && r.time < result.time) {
            r.faces = faces;
            result = r;
        }
        pclose(child);
    }
    return result;
}

Result runReader(const std::string& reader, const std::string& path)
{
    if (reader == "tinyobj")
        return runTinyObj(path);
    if (reader == "assimp")
        return runAssimp(path);
    return runOurs(path);
}

const char* readerName(const std::string& reader)
{
    if (reader == "tinyobj")
        return "tinyobjloader LoadObj";
    if (reader == "assimp")
        return "Assimp ReadFile (OBJ)";
    return "Quorvane OBJ importer";
}

void benchFile(const char* self, const std::string& path, bool peers, int repeat)
{
    const double megabytes = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    std::printf("\n%s (%.1f MB), best of %d cold runs\n", path.c_str(), megabytes, repeat);
    std::vector<Result> results;
    results.push_back(coldRun(self, "ours", path, repeat));
    if (peers) {
        results.push_back(coldRun(self, "tinyobj", path, repeat));
        results.push_back(coldRun(self, "assimp", path, repeat));
    }
    const double ours = results[0].time;
    for (const Result& r : results)
        std::printf("  %-24s %8.3f s  %7.1f MB/s  %9llu faces  %5.2fx ours  cpu %7.3f s\n", readerName(r.reader),
                    r.time, megabytes / r.time, static_cast<unsigned long long>(r.faces), r.time / ours, r.cpu);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    registerImporters();
    registerExporters();
    std::string dir = "/tmp/quorvane-bench-obj";
    bool smallOnly = false, peers = true;
    int repeat = 0;
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) {
        const Result r = runReader(argv[2], argv[3]);
        std::printf("%.6f %.6f %llu\n", r.time, r.cpu, static_cast<unsigned long long>(r.faces));
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--small-only") == 0)
            smallOnly = true;
        else if (std::strcmp(argv[i], "--no-peers") == 0)
            peers = false;
        else
            dir = argv[i];
    }
    std::filesystem::create_directories(dir);
    const std::string small = dir + "/dragon.obj";
    const std::string large = dir + "/dragon_x4.obj";
    if (!std::filesystem::exists(small) || (!smallOnly && !std::filesystem::exists(large))) {
        RawMesh dragon;
        if (!benchmodels::loadPly(benchmodels::dragonPath(), dragon)) {
            std::fprintf(stderr, "cannot read the dragon scan\n");
            return 1;
        }
        if (!std::filesystem::exists(small))
            writeObj(dragon, small, false);
        if (!smallOnly && !std::filesystem::exists(large)) {
            benchmodels::subdivide(dragon);
            writeObj(dragon, large, true);
        }
    }
    benchFile(argv[0], small, peers, repeat > 0 ? repeat : 3);
    if (!smallOnly)
        benchFile(argv[0], large, peers, repeat > 0 ? repeat : 1);
    return 0;
}
