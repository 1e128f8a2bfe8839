// Throughput of the STL reader on files of more than a million facets: the
// Stanford bunny (binary STL, 69,451 facets) subdivided 1-to-4 twice
// (1,111,216 facets), written by the STL writer as binary and as ascii into a
// temporary directory. For each file: the body alone (bytes into the facet
// list), the welding of the corners in the octree, and the whole import
// (with the mesh building, which links the corner table). Figures are MB/s
// of file bytes and millions of facets per minute on one core, the best of
// three runs.
//
// Usage: bench_stl_read [directory]   (default: the system temp dir)
#include "formats/ReaderInput.h"
#include "formats/WideText.h"
#include "formats/stl/StlReader.h"
#include "formats/stl/StlWriter.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"
#include "runtime/AsyncFileReader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Each round measures both files once, and Timing keeps the minimum of each phase by itself.
constexpr int kRounds = 3;

// Takes the difference of two plat::ticks() readings. Both operands become double before the
// division, so fractions of a second survive.
double seconds(std::int64_t elapsed) { return double(elapsed) / double(plat::tickFrequency()); }

// Uses the error_code overload, which reports a failure instead of throwing. A size that cannot be
// read becomes 0, and the MB/s figures then print as 0.
std::uint64_t fileSize(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : std::uint64_t(n);
}

// Returns null when the import fails. Otherwise the caller owns the returned tree and must delete
// it.
SceneNode* importPath(const std::string& path)
{
    const WideRefString wide = utf8ToWide(path.c_str());
    return importStlFile(wide.c_str(), Precision::Single, nullptr, nullptr);
}

// One 1-to-4 subdivision: a vertex at the middle of every edge.
MeshBase* subdivide(const MeshBase& in)
{
    // The caller holds a reference to the returned mesh and gives it up with NodePayload::release.
    MeshBase* out = createMesh(Precision::Single);
    const std::uint32_t n = in.vertexCount();
    // The old vertices go in first and in order, so index v means the same vertex in both meshes
    // and the faces below can use a, b and c unchanged.
    for (std::uint32_t v = 0; v < n; ++v) {
        float p[3];
        std::uint32_t index;
        (void)in.getPosition(v, p);
        (void)out->addVertex(p[0], p[1], p[2], index);
    }
    // Maps an edge to the index of its middle vertex. Two faces that share an edge get the same
    // vertex, which keeps the new mesh connected there.
    std::unordered_map<std::uint64_t, std::uint32_t> middle;
    auto mid = [&](std::uint32_t a, std::uint32_t b) {
        // The smaller index fills the high 32 bits, so direction does not matter: edges (5, 2) and
        // (2, 5) both give 2 * 2^32 + 5 = 8589934597. The cast must come before the shift, or the
        // high half would be lost.
        const std::uint64_t key = std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
        auto it = middle.find(key);
        if (it != middle.end())
            return it->second;
        float p[3], q[3];
        (void)in.getPosition(a, p);
        (void)in.getPosition(b, q);
        std::uint32_t index;
        (void)out->addVertex((p[0] + q[0]) * 0.5f, (p[1] + q[1]) * 0.5f, (p[2] + q[2]) * 0.5f, index);
        middle.emplace(key, index);
        return index;
    };
    std::vector<std::uint32_t> faces;
    for (std::uint32_t f = 0; f < in.faceCount(); ++f) {
        std::uint32_t a, b, c;
        (void)in.getFaceVertices(f, a, b, c);
        const std::uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
        // Three corner triangles and the middle one, each in the winding of a, b, c, so the facets
        // keep their orientation. Two passes take 69,451 faces to 277,804 and then to 1,111,216.
        faces.insert(faces.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
    }
    out->addTriangles(faces.data(), std::uint32_t(faces.size() / 3));
    return out;
}

bool writeModel(MeshBase* mesh, const std::string& path, bool binary)
{
    // Deleting root takes the nodes with it but must leave the mesh usable: main passes the same
    // mesh to two calls and releases its own reference afterwards.
    auto* root = new GroupNode();
    root->name = RefString("bunny");
    auto* node = new MeshNode(mesh);
    SceneNode::addChild(root, node);
    StlExportOptions options;
    options.binary = binary ? 1 : 0;
    const WideRefString wide = utf8ToWide(path.c_str());
    const bool ok = writeStlFile(options, root, wide.c_str(), nullptr, nullptr);
    delete root;
    return ok;
}

// The times start at 1e30 so that the first measurement wins the std::min. The counts are simply
// overwritten each round.
struct Timing {
    double body = 1e30, weld = 1e30, import = 1e30;
    std::uint32_t facets = 0, vertices = 0, faces = 0;
};

// The body and the welding step by step, on the reader's own steps.
void timeSteps(const std::string& path, bool binary, Timing& t)
{
    const WideRefString wide = utf8ToWide(path.c_str());
    StlReader reader(nullptr, nullptr);
    const std::int64_t start = plat::ticks();
    {
        // The file is opened and closed inside this block, so both count towards the body time.
        AsyncFileReader file(wide.c_str());
        ReaderInput in(file);
        // A binary STL starts with an 80-byte header, an ascii one with the five letters of
        // "solid". These bytes are consumed here, before the body reader takes over the same
        // stream.
        std::uint8_t head[80];
        if (binary) {
            (void)readBytes(in, head, 80);
            (void)reader.readBinary(in);
        } else {
            (void)readBytes(in, head, 5);
            (void)reader.readAscii(in);
        }
    }
    // One reading ends the body phase and starts the weld phase, so no time falls between them.
    const std::int64_t read = plat::ticks();
    (void)reader.analyzeFacets();
    const std::int64_t welded = plat::ticks();
    t.body = std::min(t.body, seconds(read - start));
    t.weld = std::min(t.weld, seconds(welded - read));
    t.facets = reader.facetCount;
    t.vertices = reader.octree.positions.count;
}

void timeImport(const std::string& path, Timing& t)
{
    const std::int64_t start = plat::ticks();
    SceneNode* model = importPath(path);
    // The clock stops before the tree is inspected and deleted, so freeing the model is not
    // counted.
    const double s = seconds(plat::ticks() - start);
    if (model == nullptr)
        return;
    t.import = std::min(t.import, s);
    // The mesh belongs to the imported tree, so its face count is read before the delete below.
    const MeshBase* mesh = model->asGroup()->firstChild()->meshRef()->mesh;
    t.faces = mesh->faceCount();
    delete model;
}

void report(const char* what, const std::string& path, const Timing& t)
{
    const double mb = double(fileSize(path)) / 1e6;
    const double mFacets = double(t.facets) / 1e6;
    std::printf("%s: %.1f MB, %u facets, %u vertices, %u faces\n", what, mb, t.facets, t.vertices, t.faces);
    // For example, 1,111,216 facets in 0.5 s give 1.111216 * 60 / 0.5 = 133.3 M facets/min.
    std::printf("  body        %7.3f s  %8.1f MB/s  %7.1f M facets/min\n", t.body, mb / t.body, mFacets * 60 / t.body);
    std::printf("  weld        %7.3f s                %7.1f M facets/min\n", t.weld, mFacets * 60 / t.weld);
    // Adds the best body and the best weld, which may come from different rounds, so the sum can
    // be lower than the total of any single round.
    std::printf("  body + weld %7.3f s  %8.1f MB/s  %7.1f M facets/min\n", t.body + t.weld, mb / (t.body + t.weld),
                mFacets * 60 / (t.body + t.weld));
    std::printf("  import      %7.3f s  %8.1f MB/s  %7.1f M facets/min\n", t.import, mb / t.import,
                mFacets * 60 / t.import);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string source = std::string(QV_SHARED_DATA) + "/stl/bunny.bin.stl";
    SceneNode* bunny = importPath(source);
    if (bunny == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", source.c_str());
        return 1;
    }
    // A borrowed pointer into bunny's tree, so bunny can be deleted only after the first
    // subdivision has read it.
    const MeshBase* base = bunny->asGroup()->firstChild()->meshRef()->mesh;
    MeshBase* once = subdivide(*base);
    MeshBase* twice = subdivide(*once);
    NodePayload::release(once);
    delete bunny;

    const std::string binaryPath = dir + "/bench_stl_bunny16.bin.stl";
    const std::string asciiPath = dir + "/bench_stl_bunny16.ascii.stl";
    // If the binary file fails, the ascii one is not attempted.
    const bool written = writeModel(twice, binaryPath, true) && writeModel(twice, asciiPath, false);
    NodePayload::release(twice);
    if (!written) {
        std::fprintf(stderr, "cannot write the test files into %s\n", dir.c_str());
        return 1;
    }

    Timing binary, ascii;
    // The two formats alternate within a round instead of running one after the other in blocks.
    for (int round = 0; round < kRounds; ++round) {
        timeSteps(binaryPath, true, binary);
        timeImport(binaryPath, binary);
        timeSteps(asciiPath, false, ascii);
        timeImport(asciiPath, ascii);
    }
    report("binary STL", binaryPath, binary);
    report("ascii STL", asciiPath, ascii);
    // The files must stay until here, because report() asks for their sizes.
    std::filesystem::remove(binaryPath);
    std::filesystem::remove(asciiPath);
    return 0;
}
