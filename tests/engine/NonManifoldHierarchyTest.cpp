// The hierarchy of a mesh that was never prepared and has a non-manifold
// vertex: a closed surface and an open sheet that touch at one vertex. The
// build must come back to the mesh it started from, and the steps must run
// to the coarsest level and back. A fault in the fan registry shows as a
// walk that never ends, so the work runs in a child process bounded in time
// and the parent checks what it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/ChildProcess.h"
#include "tests/engine/HierarchyTestSupport.h"

using namespace hierarchytest;

namespace {

// A level-2 sphere and a disc of `rimCount` faces around a centre vertex
// outside the sphere; the disc's rim passes through sphere vertex 0, whose
// fan in the disc holds the two faces on the edge centre-0.
MeshBase* sphereWithTouchingDisc(std::uint32_t rimCount)
{
    MeshBase* m = sphereMesh(2);
    MeshCoreF& core = static_cast<Mesh<float>*>(m)->core;
    const Float3 p = core.positions.items[0];
    const double len = std::sqrt(double(p.v[0]) * p.v[0] + double(p.v[1]) * p.v[1] + double(p.v[2]) * p.v[2]);
    const double d[3] = {p.v[0] / len, p.v[1] / len, p.v[2] / len};
    // w: a unit vector across d.
    double w[3] = {-d[1], d[0], 0.0};
    if (std::fabs(d[2]) > 0.9)
        w[0] = 0.0, w[1] = -d[2], w[2] = d[1];
    const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (double& x : w)
        x /= wl;
    const double radius = 0.5;
    const double centre[3] = {p.v[0] + radius * d[0], p.v[1] + radius * d[1], p.v[2] + radius * d[2]};
    const std::uint32_t c = reduction_test::addPoint(core, centre[0], centre[1], centre[2]);
    std::vector<std::uint32_t> rim = {0};
    for (std::uint32_t i = 1; i < rimCount; ++i) {
        const double a = 6.283185307179586 * double(i) / double(rimCount);
        const double u = -std::cos(a), v = std::sin(a);
        rim.push_back(reduction_test::addPoint(core, centre[0] + radius * (u * d[0] + v * w[0]),
                                               centre[1] + radius * (u * d[1] + v * w[1]),
                                               centre[2] + radius * (u * d[2] + v * w[2])));
    }
    std::vector<reduction_test::Tri> faces;
    for (std::uint32_t i = 0; i < rimCount; ++i)
        faces.push_back({c, rim[i], rim[(i + 1) % rimCount]});
    reduction_test::addFaces(core, faces);
    m->computeBoundingSphere();
    return m;
}

// Builds the hierarchy of the mesh, runs it to the coarsest level and back
// to full detail; the first fault found, or "ok".
std::string buildAndTraverse(MeshBase* mesh)
{
    MeshCore& core = mesh->topology();
    const std::vector<reduction_test::Tri> full = reduction_test::triangleSet(core);
    EnginePtr engine = makeEngine();
    if (!engine->addMesh(mesh))
        return "mesh refused";
    engine->simplify();
    SimplificationHierarchy& h = *engine->hierarchy();
    std::string fault;
    if (h.stepCount() == 0)
        fault = "no steps recorded";
    else if (!core.checkTopology() || reduction_test::triangleSet(core) != full)
        fault = "the build did not return to the original mesh";
    if (fault.empty()) {
        h.goToStep(h.stepCount());
        if (!core.checkTopology())
            fault = "broken at the coarsest level";
    }
    if (fault.empty()) {
        h.goToStep(0);
        if (!core.checkTopology() || reduction_test::triangleSet(core) != full)
            fault = "the way back did not restore the original mesh";
    }
    engine->clear();
    return fault.empty() ? "ok" : fault;
}

struct Job {
    std::uint32_t rimCount;
};

int traverseInChild(void* arg, int output)
{
    MeshHolder mesh(sphereWithTouchingDisc(static_cast<Job*>(arg)->rimCount));
    const std::string result = buildAndTraverse(mesh.mesh);
    return plat::writeToParent(output, result.data(), result.size()) ? 0 : 1;
}

bool collect(void* context, const void* bytes, std::size_t count)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), count);
    return true;
}

}  // namespace

TEST(NonManifoldHierarchy, UnpreparedSheetTouchingASurfaceBuildsAndTraverses)
{
    for (std::uint32_t rimCount : {4u, 6u, 9u}) {
        SCOPED_TRACE("disc of " + std::to_string(rimCount) + " faces");
        Job job{rimCount};
        std::string result;
        // Far above what the work takes; a walk that never ends is stopped.
        const plat::ChildLimits limits{300.0, std::uint64_t(2) << 30};
        EXPECT_EQ(plat::runInChild(traverseInChild, &job, limits, collect, &result), plat::ChildOutcome::Finished);
        EXPECT_EQ(result, "ok");
    }
}
