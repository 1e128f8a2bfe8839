// Import throughput side by side: our readers (through the importer
// registry, as the import task calls them) next to tinyobjloader and Assimp
// on the same files.
//
//   bench_peer_import --make DIR         writes DIR/dragon.obj, dragon.ply
//                                        and dragon.stl from the dragon scan
//   bench_peer_import FILE READER        READER: ours | tinyobj | assimp
//
// The files: OBJ with "v" and "f" lines (positions with 7 significant
// digits), binary little-endian PLY (the scan as it is), binary STL (one
// facet per face with its normal). Each measurement is the best of three
// (fewer runs when the first ones take more than 6 s) of whole imports of the
// file into the reader's own in-memory form; ours builds its meshes with the
// corner table, tinyobjloader its shape arrays,
// Assimp its scene (for STL with aiProcess_JoinIdenticalVertices, since our
// STL reader welds the facets' corners into shared vertices as well).
// Output: "row FILE READER KEY VALUE" lines (time.best in seconds, mb.s in
// MB/s of file bytes, faces, rss.kb) for bench/run_all.sh.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchModels.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "model/Mesh.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"

using namespace benchmodels;

namespace {

using Clock = std::chrono::steady_clock;

bool writeObj(const RawMesh& raw, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    for (std::size_t v = 0; v < raw.positions.size(); v += 3)
        std::fprintf(f, "v %.7g %.7g %.7g\n", raw.positions[v], raw.positions[v + 1], raw.positions[v + 2]);
    for (std::size_t i = 0; i < raw.indices.size(); i += 3)
        std::fprintf(f, "f %u %u %u\n", raw.indices[i] + 1, raw.indices[i + 1] + 1, raw.indices[i + 2] + 1);
    return std::fclose(f) == 0;
}

bool writeStl(const RawMesh& raw, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    char header[80] = "binary STL made from the dragon scan for the import benchmark";
    std::fwrite(header, 1, 80, f);
    const std::uint32_t n = std::uint32_t(raw.indices.size() / 3);
    std::fwrite(&n, 4, 1, f);
    for (std::size_t i = 0; i < raw.indices.size(); i += 3) {
        float facet[12];
        const float* a = &raw.positions[3 * std::size_t(raw.indices[i])];
        const float* b = &raw.positions[3 * std::size_t(raw.indices[i + 1])];
        const float* c = &raw.positions[3 * std::size_t(raw.indices[i + 2])];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float nx = u[1] * w[2] - u[2] * w[1], ny = u[2] * w[0] - u[0] * w[2], nz = u[0] * w[1] - u[1] * w[0];
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len > 0) {
            nx /= len;
            ny /= len;
            nz /= len;
        }
        const float values[12] = {nx, ny, nz, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
        std::memcpy(facet, values, sizeof facet);
        std::fwrite(facet, sizeof facet, 1, f);
        const std::uint16_t attributes = 0;
        std::fwrite(&attributes, 2, 1, f);
    }
    return std::fclose(f) == 0;
}

int makeFiles(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    RawMesh raw;
    if (!loadPly(dragonPath(), raw)) {
        std::fprintf(stderr, "cannot read the dragon\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::copy_file(dragonPath(), dir + "/dragon.ply", std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec || !writeObj(raw, dir + "/dragon.obj") || !writeStl(raw, dir + "/dragon.stl")) {
        std::fprintf(stderr, "cannot write the benchmark files into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

// Faces of every mesh node of an imported model.
std::size_t countFaces(SceneNode* node)
{
    std::size_t faces = 0;
    for (SceneIterator it(node); it.current != nullptr; it.next())
        if (it.current->tag == node_tags::Mesh)
            faces += it.current->meshRef()->mesh->faceCount();
    return faces;
}

std::size_t importOurs(const std::string& path)
{
    ImportContext context;
    const WideRefString wide = utf8ToWide(path.c_str());
    SceneNode* node = importFile(context, nullptr, wide.c_str(), Precision::Single);
    if (node == nullptr)
        return 0;
    const std::size_t faces = countFaces(node);
    delete node;
    return faces;
}

std::size_t importTinyObj(const std::string& path)
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str()))
        return 0;
    std::size_t faces = 0;
    for (const auto& shape : shapes)
        faces += shape.mesh.num_face_vertices.size();
    return faces;
}

std::size_t importAssimp(const std::string& path)
{
    Assimp::Importer importer;
    const bool stl = path.size() > 4 && path.compare(path.size() - 4, 4, ".stl") == 0;
    const aiScene* scene = importer.ReadFile(path, stl ? aiProcess_JoinIdenticalVertices : 0u);
    if (scene == nullptr)
        return 0;
    std::size_t faces = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        faces += scene->mMeshes[m]->mNumFaces;
    return faces;
}

}  // namespace

int main(int argc, char** argv)
{
    registerImporters();
    registerExporters();
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0)
        return makeFiles(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_peer_import --make DIR | FILE ours|tinyobj|assimp\n");
        return 2;
    }
    const std::string path = argv[1], reader = argv[2];
    std::function<std::size_t(const std::string&)> import;
    if (reader == "ours")
        import = importOurs;
    else if (reader == "tinyobj")
        import = importTinyObj;
    else if (reader == "assimp")
        import = importAssimp;
    else
        return 2;
    std::error_code ec;
    const double megabytes = double(std::filesystem::file_size(path, ec)) / 1e6;
    if (ec)
        return 1;
    double best = 1e300;
    std::size_t faces = 0;
    resetPeak();
    // Best of three, or of fewer when a reader is slow enough that one run
    // already says it (keeps the suite within its time).
    double spent = 0.0;
    for (int round = 0; round < 3 && spent < 6.0; ++round) {
        const auto t0 = Clock::now();
        faces = import(path);
        const double t = seconds(t0, Clock::now());
        best = std::min(best, t);
        spent += t;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    std::printf("row %s %s faces %zu\n", name.c_str(), reader.c_str(), faces);
    std::printf("row %s %s time.best %.6f\n", name.c_str(), reader.c_str(), best);
    std::printf("row %s %s mb.s %.3f\n", name.c_str(), reader.c_str(), faces != 0 ? megabytes / best : 0.0);
    std::printf("row %s %s rss.kb %ld\n", name.c_str(), reader.c_str(), peakKb());
    return faces != 0 ? 0 : 1;
}
