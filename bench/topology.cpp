// The topology of the files the whole-process runs wrote, next to their
// input's (bench/Topology.h: manifold, pieces, boundary loops, genus; vertices
// at one position count as one).
//
//   bench_topology MODEL SIDE KEY INPUT.ply RESULT.(ply|obj)
//
// Prints "row MODEL SIDE manifold.KEY ...", pieces, loops and genus, and
// topology.KEY: 1 when the result keeps the input's shape (manifold where
// the input is, the same pieces, loops and genus), else 0. PLY files are
// binary little-endian with float positions (bench/BenchModels.h); OBJ files
// are read for their `v` and triangle `f` lines alone.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchModels.h"
#include "bench/Topology.h"

using namespace benchmodels;

namespace {

bool loadObj(const std::string& path, RawMesh& mesh)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            float p[3];
            if (!(words >> p[0] >> p[1] >> p[2]))
                return false;
            mesh.positions.insert(mesh.positions.end(), p, p + 3);
        } else if (kind == "f") {
            std::uint32_t corners = 0;
            std::string corner;
            while (words >> corner) {
                const long index = std::strtol(corner.c_str(), nullptr, 10);
                if (index <= 0 || corners == 3)
                    return false;
                mesh.indices.push_back(std::uint32_t(index - 1));
                ++corners;
            }
            if (corners != 3)
                return false;
        }
    }
    for (std::uint32_t i : mesh.indices)
        if (i >= mesh.positions.size() / 3)
            return false;
    return true;
}

bool load(const std::string& path, RawMesh& mesh)
{
    const bool obj = path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0;
    return obj ? loadObj(path, mesh) : loadPly(path, mesh);
}

topology::Summary summaryOf(const RawMesh& raw)
{
    const std::vector<std::uint32_t> at = topology::weldByPosition(raw.positions.data(), raw.positions.size() / 3);
    std::vector<std::uint32_t> welded(raw.indices.size());
    for (std::size_t i = 0; i < welded.size(); ++i)
        welded[i] = at[raw.indices[i]];
    return topology::summarize(welded.data(), welded.size() / 3, raw.positions.size() / 3);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_topology MODEL SIDE KEY INPUT.ply RESULT.(ply|obj)\n");
        return 2;
    }
    RawMesh input, result;
    if (!load(argv[4], input) || !load(argv[5], result)) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[4], argv[5]);
        return 1;
    }
    const topology::Summary in = summaryOf(input), out = summaryOf(result);
    const std::string prefix = std::string("row ") + argv[1] + " " + argv[2] + " ";
    const std::string key = argv[3];
    std::printf("%smanifold.%s %d\n", prefix.c_str(), key.c_str(), out.manifold ? 1 : 0);
    std::printf("%spieces.%s %lld\n", prefix.c_str(), key.c_str(), static_cast<long long>(out.pieces));
    std::printf("%sloops.%s %lld\n", prefix.c_str(), key.c_str(), static_cast<long long>(out.boundaryLoops));
    std::printf("%sgenus.%s %lld\n", prefix.c_str(), key.c_str(), static_cast<long long>(out.genus));
    std::printf("%stopology.%s %d\n", prefix.c_str(), key.c_str(), out.keeps(in) ? 1 : 0);
    std::printf("%smanifold.input %d\n%spieces.input %lld\n%sloops.input %lld\n%sgenus.input %lld\n", prefix.c_str(),
                in.manifold ? 1 : 0, prefix.c_str(), static_cast<long long>(in.pieces), prefix.c_str(),
                static_cast<long long>(in.boundaryLoops), prefix.c_str(), static_cast<long long>(in.genus));
    return 0;
}
