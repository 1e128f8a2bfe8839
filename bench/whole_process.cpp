// The peer of a whole `quorvane-driver simplify` run: a program that loads
// the same binary PLY file, simplifies it with meshopt_simplify to the same
// share of its faces and writes the result as binary PLY. bench/run_all.sh
// times both processes from start to exit.
//
//   bench_whole_process IN.ply OUT.ply PERCENT
//
// The loader is the benchmarks' small binary PLY reader (bench/BenchModels.h).
#include <meshoptimizer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchModels.h"

using namespace benchmodels;

namespace {

bool writePly(const std::string& path, const RawMesh& raw, const std::vector<std::uint32_t>& indices)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const std::size_t vertices = raw.positions.size() / 3, faces = indices.size() / 3;
    std::fprintf(f,
                 "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
                 "property float z\nelement face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                 vertices, faces);
    bool ok = std::fwrite(raw.positions.data(), sizeof(float), raw.positions.size(), f) == raw.positions.size();
    std::vector<unsigned char> record(13);
    record[0] = 3;
    for (std::size_t i = 0; ok && i < faces; ++i) {
        std::memcpy(record.data() + 1, indices.data() + 3 * i, 12);
        ok = std::fwrite(record.data(), 1, record.size(), f) == record.size();
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_whole_process IN.ply OUT.ply PERCENT\n");
        return 2;
    }
    RawMesh raw;
    if (!loadPly(argv[1], raw)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const double percent = std::atof(argv[3]);
    const std::size_t target = std::size_t(double(raw.indices.size() / 3) * percent / 100.0) * 3;
    std::vector<std::uint32_t> out(raw.indices.size());
    float error = 0.0f;
    out.resize(meshopt_simplify(out.data(), raw.indices.data(), raw.indices.size(), raw.positions.data(),
                                raw.positions.size() / 3, 3 * sizeof(float), target, 1.0f, 0, &error));
    return writePly(argv[2], raw, out) ? 0 : 1;
}
