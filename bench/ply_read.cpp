// Throughput of the PLY reader on binary files:
// - the dragon scan (binary little-endian, 437,645 vertices, 871,414 faces);
// - a 1-to-4 subdivision of it (about 3.5 million faces), written by the
//   PLY writer into a temporary directory;
// - the big-endian twin of each, made by swapping the body.
// For each file: the body alone (opening the stream, header and body into
// the mesh's arrays: the parsing this benchmark is about; the corner table
// is not linked and the release is not timed) and the whole import (with
// the linking), in MB/s of file bytes. Each
// figure is the best of three runs, next to the rate of the file stream
// alone (AsyncFileReader, no parsing), the ceiling of any body rate.
//
// Usage: bench_ply_read [directory [keep]]   (default: the system temp dir;
// with "keep" the files written there are left for profiling)
#include "formats/ExportSelection.h"
#include "formats/ReaderInput.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats/ply/PlyReader.h"
#include "formats/ply/PlyWriter.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"
#include "runtime/AsyncFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 3;

double seconds(std::int64_t elapsed) { return double(elapsed) / double(plat::tickFrequency()); }

std::uint64_t fileSize(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : std::uint64_t(n);
}

// Header and body into the mesh, its faces not linked yet; returns seconds,
// or a negative value when the file cannot be read.
double timeBody(const std::string& path, std::uint64_t& triangles)
{
    WideRefString wide = utf8ToWide(path.c_str());
    const std::int64_t start = plat::ticks();
    AsyncFileReader file(wide.c_str());
    ReaderInput in(file);
    PlyReader reader(nullptr, nullptr);
    if (!reader.readHeader(in, wide.c_str()) || !reader.beginModel<float>(wide.c_str()))
        return -1;
    if (!reader.readBody<float>(in))
        return -1;
    const double s = seconds(plat::ticks() - start);
    triangles = reader.trianglesMade;
    return s;
}

double timeImport(const std::string& path, std::uint32_t& faces)
{
    WideRefString wide = utf8ToWide(path.c_str());
    const std::int64_t start = plat::ticks();
    SceneNode* model = readPlyFile(wide.c_str(), Precision::Single, nullptr, nullptr);
    const double s = seconds(plat::ticks() - start);
    if (model == nullptr)
        return -1;
    auto* node = static_cast<MeshNode*>(static_cast<GroupNode*>(model)->firstChild());
    faces = node->binding.mesh->faceCount();
    delete model;
    return s;
}

// The stream alone (no parsing): the ceiling of any body rate.
double timeStream(const std::string& path)
{
    WideRefString wide = utf8ToWide(path.c_str());
    static unsigned char buffer[256 * 1024];
    const std::int64_t start = plat::ticks();
    AsyncFileReader file(wide.c_str());
    while (!file.atEnd())
        (void)file.getBytes(buffer, sizeof buffer);
    return seconds(plat::ticks() - start);
}

void report(const char* label, const std::string& path)
{
    const double mb = double(fileSize(path)) / 1e6;
    double bestBody = 1e30;
    double bestImport = 1e30;
    double bestStream = 1e30;
    std::uint64_t triangles = 0;
    std::uint32_t faces = 0;
    for (int r = 0; r < kRounds; ++r) {
        const double b = timeBody(path, triangles);
        const double i = timeImport(path, faces);
        if (b < 0 || i < 0) {
            std::printf("%-34s cannot be read: %s\n", label, path.c_str());
            return;
        }
        const double st = timeStream(path);
        if (st < bestStream)
            bestStream = st;
        if (b < bestBody)
            bestBody = b;
        if (i < bestImport)
            bestImport = i;
    }
    std::printf(
        "%-30s %6.1f MB %8llu tri  stream %6.1f MB/s  body %6.1f MB/s (%.3f s)  import %6.1f MB/s (%.3f s, "
        "%u faces)\n",
        label, mb, static_cast<unsigned long long>(triangles), mb / bestStream, mb / bestBody, bestBody,
        mb / bestImport, bestImport, faces);
}

// One 1-to-4 subdivision of the mesh: each triangle (a, b, c) becomes four
// through the midpoints of its edges, one new vertex per edge.
MeshBase* subdivide(MeshBase& in)
{
    MeshBase* out = createMesh(Precision::Single);
    const std::uint32_t nv = in.vertexCount();
    const std::uint32_t nf = in.faceCount();
    std::vector<float> xyz(std::size_t(nv) * 3);
    for (std::uint32_t v = 0; v < nv; ++v)
        in.getPosition(v, &xyz[std::size_t(v) * 3]);
    // Edge midpoints, keyed by the sorted vertex pair.
    std::vector<std::uint64_t> keys;
    keys.reserve(std::size_t(nf) * 3);
    for (std::uint32_t f = 0; f < nf; ++f) {
        std::uint32_t t[3];
        in.getFaceVertices(f, t[0], t[1], t[2]);
        for (int k = 0; k < 3; ++k) {
            std::uint32_t a = t[k], b = t[(k + 1) % 3];
            if (a > b)
                std::swap(a, b);
            keys.push_back(std::uint64_t(a) << 32 | b);
        }
    }
    std::vector<std::uint64_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (std::uint64_t key : sorted) {
        const std::uint32_t a = std::uint32_t(key >> 32), b = std::uint32_t(key);
        for (int k = 0; k < 3; ++k)
            xyz.push_back(0.5f * (xyz[std::size_t(a) * 3 + k] + xyz[std::size_t(b) * 3 + k]));
    }
    out->addVertices(xyz.data(), std::uint32_t(xyz.size() / 3), 12);
    std::vector<std::uint32_t> tri;
    tri.reserve(std::size_t(nf) * 12);
    for (std::uint32_t f = 0; f < nf; ++f) {
        std::uint32_t t[3], m[3];
        in.getFaceVertices(f, t[0], t[1], t[2]);
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t key = keys[std::size_t(f) * 3 + k];
            m[k] = nv + std::uint32_t(std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin());
        }
        const std::uint32_t quad[12] = {t[0], m[0], m[2], m[0], t[1], m[1], m[2], m[1], t[2], m[0], m[1], m[2]};
        tri.insert(tri.end(), quad, quad + 12);
    }
    out->addTriangles(tri.data(), std::uint32_t(tri.size() / 3));
    return out;
}

// Rewrites a binary little-endian PLY file of float x, y, z and uchar/int
// face lists as big-endian.
bool convertToBigEndian(const std::string& from, const std::string& to)
{
    FILE* f = std::fopen(from.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::vector<unsigned char> bytes(fileSize(from));
    const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok)
        return false;
    std::string text(bytes.begin(), bytes.end());
    const std::size_t headerEnd = text.find("end_header") + 10;
    std::size_t body = headerEnd;
    while (bytes[body] == '\r' || bytes[body] == '\n')
        ++body;
    std::string header = text.substr(0, body);
    const std::size_t at = header.find("binary_little_endian");
    header.replace(at, 20, "binary_big_endian");
    unsigned long vertices = 0, faces = 0;
    std::sscanf(text.c_str() + text.find("element vertex"), "element vertex %lu", &vertices);
    std::sscanf(text.c_str() + text.find("element face"), "element face %lu", &faces);
    std::size_t p = body;
    for (unsigned long i = 0; i < vertices * 3; ++i, p += 4)
        std::reverse(&bytes[p], &bytes[p] + 4);
    for (unsigned long i = 0; i < faces; ++i) {
        const unsigned n = bytes[p++];
        for (unsigned k = 0; k < n; ++k, p += 4)
            std::reverse(&bytes[p], &bytes[p] + 4);
    }
    FILE* o = std::fopen(to.c_str(), "wb");
    if (o == nullptr)
        return false;
    std::fwrite(header.data(), 1, header.size(), o);
    std::fwrite(bytes.data() + body, 1, bytes.size() - body, o);
    return std::fclose(o) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    registerImporters();
    registerExporters();
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const bool keep = argc > 2 && std::strcmp(argv[2], "keep") == 0;
    const std::string dragon = std::string(QV_SHARED_DATA) + "/ply/dragon_vrip_binLE.ply";
    report("dragon (binary LE)", dragon);
    const std::string dragonBigPath = dir + "/qv_bench_dragon_be.ply";
    if (convertToBigEndian(dragon, dragonBigPath))
        report("dragon (binary BE)", dragonBigPath);
    if (!keep)
        std::remove(dragonBigPath.c_str());

    // The subdivided dragon, written by the PLY writer.
    WideRefString wideDragon = utf8ToWide(dragon.c_str());
    SceneNode* model = readPlyFile(wideDragon.c_str(), Precision::Single, nullptr, nullptr);
    if (model == nullptr) {
        std::printf("cannot read %s\n", dragon.c_str());
        return 1;
    }
    auto* node = static_cast<MeshNode*>(static_cast<GroupNode*>(model)->firstChild());
    MeshBase* fine = subdivide(*node->binding.mesh);
    delete model;
    GroupNode root;
    auto* fineNode = new MeshNode(fine);
    NodePayload::release(fine);
    SceneNode::addChild(&root, fineNode);
    const std::string finePath = dir + "/qv_bench_dragon4.ply";
    const std::string fineBigPath = dir + "/qv_bench_dragon4_be.ply";
    WideRefString wideFine = utf8ToWide(finePath.c_str());
    plyExportOptions().binary = 1;
    ExportContext context;
    const std::int64_t start = plat::ticks();
    if (!exportFile(context, &root, "ply", wideFine.c_str())) {
        std::printf("cannot write %s\n", finePath.c_str());
        return 1;
    }
    const double writeSeconds = seconds(plat::ticks() - start);
    std::printf("%-34s %8.1f MB  written in %.3f s (%.1f MB/s)\n", "subdivided dragon (writer)",
                double(fileSize(finePath)) / 1e6, writeSeconds, double(fileSize(finePath)) / 1e6 / writeSeconds);
    report("subdivided dragon (binary LE)", finePath);
    if (convertToBigEndian(finePath, fineBigPath))
        report("subdivided dragon (binary BE)", fineBigPath);
    if (!keep) {
        std::remove(finePath.c_str());
        std::remove(fineBigPath.c_str());
    }
    return 0;
}
