// Building a mesh through the access interface and editing its corner table.
//
//   bench_mesh_edit [n]    torus grid of 2 n^2 faces (default n = 708: ~1M faces)
//
// For each precision:
//   build    addVertices + addTriangles of the whole grid
//   collapse one half-edge collapse at every third vertex in both directions
//            (one-rings apart, so every collapse is valid), no compaction
//   compact  closing the free slots the collapses left
//   remove   removeFace on every fifth face of a fresh grid, then compaction
//   number   numberVerticesForPositions over the whole mesh
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/Mesh.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Closed torus grid: every vertex of valence 6.
MeshBase* buildTorus(Precision precision, std::uint32_t n, double& ms)
{
    std::vector<float> xyz;
    xyz.reserve(std::size_t(n) * n * 3);
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            xyz.push_back(float(i));
            xyz.push_back(float(j));
            // Heights repeat a fixed pattern from 0 to 0.16, so every run gets the same bumpy
            // surface: i = 2, j = 1 gives 27 % 17 = 10, hence 0.10.
            xyz.push_back(0.01f * float((i * 7 + j * 13) % 17));
        }
    std::vector<std::uint32_t> tri;
    tri.reserve(std::size_t(n) * n * 6);
    // The modulo closes the grid in both directions: with n = 708, column 708 maps back to column
    // 0. Only the connectivity is a torus; the positions stay a flat sheet, so the wrapping faces
    // stretch across it.
    const auto v = [n](std::uint32_t i, std::uint32_t j) { return (j % n) * n + (i % n); };
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t q[6] = {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j), v(i + 1, j + 1), v(i, j + 1)};
            tri.insert(tri.end(), q, q + 6);
        }
    // The clock starts once the input arrays are filled, so the build time covers only creating
    // the mesh and the two add calls.
    const Clock::time_point start = Clock::now();
    MeshBase* mesh = createMesh(precision);
    if (mesh == nullptr)
        return nullptr;
    mesh->addVertices(xyz.data(), n * n, 12);
    mesh->addTriangles(tri.data(), std::uint32_t(tri.size() / 3));
    ms = msSince(start);
    return mesh;
}

// Walks the corners around `from` until the next corner in the face lies at `to`. It returns none
// when the walk runs out or comes back to its start. `from` must have a corner, because the first
// one is used before any validity test.
CornerId halfEdge(const MeshCore& core, std::uint32_t from, std::uint32_t to)
{
    const CornerId first = core.firstCorner(from);
    CornerId x = first;
    do {
        if (core.vertex(x.next()) == to)
            return x;
        x = core.rotateForward(x);
    } while (x.valid() && x != first);
    return CornerId::none();
}

void run(Precision precision, std::uint32_t n)
{
    const char* name = precision == Precision::Double ? "double" : "single";
    double buildMs = 0;
    MeshBase* mesh = buildTorus(precision, n, buildMs);
    if (mesh == nullptr) {
        std::printf("%s: out of memory\n", name);
        return;
    }
    MeshCore& core = mesh->topology();
    // Copied before any edit, since the count is still needed after this mesh has been released.
    const std::uint32_t faces = core.faceCount;

    std::uint32_t collapses = 0;
    Clock::time_point start = Clock::now();
    // Adding 3 on the left avoids unsigned wraparound and keeps the collapses off the wrapping
    // seam. For n = 708 the last index is 702, giving 235 values per direction and at most 55,225
    // collapses.
    for (std::uint32_t j = 0; j + 3 < n; j += 3)
        for (std::uint32_t i = 0; i + 3 < n; i += 3) {
            const std::uint32_t removed = j * n + i;
            const std::uint32_t kept = removed + 1;
            const CornerId c = halfEdge(core, removed, kept);
            if (c.isNone())
                continue;
            core.collapseHalfEdge(c, removed, kept, false);
            ++collapses;
        }
    const double collapseMs = msSince(start);
    start = Clock::now();
    core.compactFacesAndChannels();
    const double compactMs = msSince(start);

    PooledArray<std::int32_t> numbers;
    std::uint32_t count = 0;
    start = Clock::now();
    mesh->numberVerticesForPositions(true, false, numbers, count);
    const double numberMs = msSince(start);
    // Released before the second build so the two meshes never coexist; `core` must not be used
    // from here on.
    NodePayload::release(mesh);

    double rebuildMs = 0;
    mesh = buildTorus(precision, n, rebuildMs);
    if (mesh == nullptr)
        return;
    MeshCore& fresh = mesh->topology();
    start = Clock::now();
    std::uint32_t removedFaces = 0;
    // The face numbers refer to the untouched grid, so compaction has to wait until the loop ends.
    for (std::uint32_t f = 0; f < faces; f += 5, ++removedFaces)
        fresh.removeFace(f);
    fresh.compactFacesAndChannels();
    const double removeMs = msSince(start);
    NodePayload::release(mesh);

    std::printf("%s precision, %u faces\n", name, faces);
    std::printf("  build    %8.1f ms  (%.1f M faces/s)\n", buildMs, faces / buildMs / 1000.0);
    std::printf("  collapse %8.1f ms  (%u collapses, %.1f M/s)\n", collapseMs, collapses,
                collapses / collapseMs / 1000.0);
    // In a closed mesh each collapse takes away the two faces beside its edge, so 55,225 collapses
    // leave 892,078 of 1,002,528 faces.
    std::printf("  compact  %8.1f ms  (%u faces left)\n", compactMs, faces - 2 * collapses);
    std::printf("  remove   %8.1f ms  (%u faces removed, compaction included)\n", removeMs, removedFaces);
    std::printf("  number   %8.1f ms  (%u outputs)\n", numberMs, count);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint32_t n = argc > 1 ? std::uint32_t(std::strtoul(argv[1], nullptr, 10)) : 708;
    // Text that is not a number parses as 0 and is turned away here too; n = 4 is the smallest
    // grid that yields a collapse.
    if (n < 4) {
        std::printf("n must be at least 4\n");
        return 1;
    }
    run(Precision::Single, n);
    run(Precision::Double, n);
    return 0;
}
