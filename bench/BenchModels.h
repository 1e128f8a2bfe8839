// Models shared by the benchmarks: a small loader for the binary PLY scans
// of the shared data, a 1-to-4 midpoint subdivision to make bigger meshes,
// timing and memory helpers, and building a core from the raw arrays.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/MeshCore.h"

namespace benchmodels {

struct RawMesh {
    std::vector<float> positions;        // x, y, z per vertex
    std::vector<std::uint32_t> indices;  // three per face
};

// A small loader for binary little-endian PLY files with float vertex
// properties (x, y, z first) and "list uchar int" faces: enough for the
// benchmark inputs, not a general reader.
inline bool loadPly(const std::string& path, RawMesh& mesh)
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
inline void subdivide(RawMesh& mesh)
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

// A "Name:" line of /proc/self/status, in kB; -1 when there is none.
inline long statusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    return -1;
}

// Peak resident memory in kB since the last reset (Linux /proc).
inline long peakKb() { return statusKb("VmHWM:"); }

// Resident memory now, in kB.
inline long residentKb() { return statusKb("VmRSS:"); }

inline void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

inline double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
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

// The dragon scan of the shared data (871,414 faces).
inline std::string dragonPath() { return std::string(QV_SHARED_DATA) + "/ply/dragon_vrip_binLE.ply"; }

}  // namespace benchmodels
