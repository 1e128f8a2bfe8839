// Mesh preparation on a million faces: cut seams, split fans, build duplicate
// rings and classify seam vertices.
//
//   bench_prepare [n]      grid of 2 n^2 faces (default n = 708: ~1M faces)
//
// Three variants of the same grid: no attributes (nothing to split), smooth
// per-vertex normals with a normal seam every 16 columns, and faceted normals
// (every face its own normal: every vertex splits into one copy per face).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/Mesh.h"
#include "model/Preparation.h"

namespace {

enum class Variant { Plain, Seams, Faceted };

MeshBase* buildGrid(std::uint32_t n, Variant variant)
{
    MeshBase* mesh = createMesh(Precision::Single);
    if (mesh == nullptr)
        return nullptr;
    std::vector<float> xyz;
    xyz.reserve(std::size_t(n + 1) * (n + 1) * 3);
    for (std::uint32_t j = 0; j <= n; ++j)
        for (std::uint32_t i = 0; i <= n; ++i) {
            xyz.push_back(float(i));
            xyz.push_back(float(j));
            xyz.push_back(0.01f * float((i * 7 + j * 13) % 17));
        }
    mesh->addVertices(xyz.data(), (n + 1) * (n + 1), 12);
    std::vector<std::uint32_t> tri;
    tri.reserve(std::size_t(n) * n * 6);
    auto v = [n](std::uint32_t i, std::uint32_t j) { return j * (n + 1) + i; };
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t q[6] = {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j), v(i + 1, j + 1), v(i, j + 1)};
            tri.insert(tri.end(), q, q + 6);
        }
    const std::uint32_t faces = mesh->addTriangles(tri.data(), std::uint32_t(tri.size() / 3));
    if (variant == Variant::Plain)
        return mesh;
    if (variant == Variant::Faceted) {
        mesh->createNormals(faces);
        for (std::uint32_t f = 0; f < faces; ++f) {
            std::uint32_t index = 0;
            mesh->addNormal(0, 0, 1, index);
            mesh->setFaceNormalIndices(f, index, index, index);
        }
        return mesh;
    }
    // One normal per vertex, plus a second set for the columns right of
    // every 16th column line, so that those lines are normal seams.
    const std::uint32_t vertices = (n + 1) * (n + 1);
    mesh->createNormals(2 * vertices);
    for (std::uint32_t k = 0; k < 2 * vertices; ++k) {
        std::uint32_t index = 0;
        mesh->addNormal(0, k < vertices ? 0.0f : 0.1f, 1, index);
    }
    for (std::uint32_t f = 0; f < faces; ++f) {
        std::uint32_t a = 0, b = 0, c = 0;
        mesh->getFaceVertices(f, a, b, c);
        const std::uint32_t column = (f / 2) % n;
        const std::uint32_t shift = (column / 16) % 2 ? vertices : 0;
        mesh->setFaceNormalIndices(f, a + shift, b + shift, c + shift);
    }
    return mesh;
}

void run(std::uint32_t n, Variant variant, const char* name)
{
    MeshBase* mesh = buildGrid(n, variant);
    if (mesh == nullptr) {
        std::printf("%s: cannot build\n", name);
        return;
    }
    MeshCoreF& core = static_cast<MeshF*>(mesh)->core;
    const std::uint32_t faces = core.faceCount, before = core.vertexCount;
    const auto t0 = std::chrono::steady_clock::now();
    prepareForEngine(core, true);
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    std::printf("%-8s %9u faces  %9u -> %9u vertices  %8.3f s  %6.2f M faces/s\n", name, faces, before,
                core.vertexCount, s, faces / s * 1e-6);
    NodePayload::release(mesh);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint32_t n = argc > 1 ? std::uint32_t(std::strtoul(argv[1], nullptr, 10)) : 708;
    run(n, Variant::Plain, "plain");
    run(n, Variant::Seams, "seams");
    run(n, Variant::Faceted, "faceted");
    return 0;
}
