// Per-mesh vertex reduction: priority key, tolerances, the greedy loop to the
// last vertex, restore to full detail, locks, seams, boundaries, abort, and
// the error bound.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "engine/ReductionContext.h"
#include "engine/VertexPriority.h"
#include "runtime/ProgressRecord.h"
#include "tests/model/ReductionMeshes.h"

using namespace reduction_test;

namespace {

MeshHistory* historyOf(MeshCore& core)
{
    AttributeObjectHandle h;
    if (!core.attributes.find(h, tags::History))
        return nullptr;
    MeshHistory* history = h.get<MeshHistory>();
    return history;
}

// Runs the reduction of one mesh with a fresh context.
MeshHistory* reduce(MeshCoreF& core, ProgressRecord* progress = nullptr, bool keepBoundaries = false)
{
    ReductionContext<float> context;
    context.core = &core;
    context.progress = progress;
    context.keepBoundaries = keepBoundaries ? 1 : 0;
    context.reduceMesh();
    return historyOf(core);
}

// Vertices removed by the recorded steps (step vertices and their copies).
std::set<std::uint32_t> removedVertices(MeshCoreF& core, MeshHistory& h)
{
    h.goToStep(h.stepCount());
    std::set<std::uint32_t> removed;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        if (core.firstCorner(v).isNone())
            removed.insert(v);
    h.goToStep(0);
    return removed;
}

enum class Shape { Grid, Sphere, SeamGrid };

void makeShape(MeshCoreF& core, Shape shape)
{
    std::vector<std::uint32_t> ends;
    std::vector<std::array<std::uint32_t, 2>> pairs;
    switch (shape) {
    case Shape::Grid: makeGrid(core, 7); break;
    case Shape::Sphere: makeSphere(core, 2); break;
    case Shape::SeamGrid: makeSeamGrid(core, 8, ends, pairs); break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Key and tolerances

TEST(PriorityKey, LogarithmAndRanges)
{
    EXPECT_EQ(fastLog2(1.0), 0.0f);
    EXPECT_EQ(fastLog2(2.0), 1.0f);
    EXPECT_EQ(fastLog2(1.5), float(38336.0 / 65536.0));
    EXPECT_EQ(fastLog2(0.25), -2.0f);
    // Within the table's interpolation error of the true logarithm.
    for (double x : {3.0, 10.0, 1e-7, 12345.678})
        EXPECT_NEAR(fastLog2(x), std::log2(x), 2e-3) << x;

    EXPECT_EQ(priorityKey(0.0f), -5000.0f);
    EXPECT_EQ(priorityKey(std::numeric_limits<float>::quiet_NaN()), -5000.0f);
    EXPECT_EQ(priorityKey(-1.0f), -2500.0f);
    EXPECT_EQ(priorityKey(-8.0f), -2497.0f);
    EXPECT_EQ(priorityKey(4.0f), 2.0f);
    // Every positive priority ranks above every negative one.
    EXPECT_GT(priorityKey(1e-30f), priorityKey(-1e30f));
    EXPECT_GT(priorityKey(-1e-30f), priorityKey(0.0f));
}

TEST(ReductionContext, TolerancesFollowModelSize)
{
    ReductionContext<float> context;
    EXPECT_EQ(context.modelSize, 0.0);
    context.setModelSize(2.0);
    EXPECT_DOUBLE_EQ(context.areaEpsilon, 4e-12);
    EXPECT_DOUBLE_EQ(context.volumeScale, 125.0);
    EXPECT_DOUBLE_EQ(context.volumeEpsilon, 8.0 * 9.999999999999997e-22);
    EXPECT_DOUBLE_EQ(context.lengthEpsilon, 2.0 * 9.999999999999997e-22);
    EXPECT_DOUBLE_EQ(context.gramEpsilon, 2e-11);
}

// With modelSize 0 each mesh derives its own size from its bounding box,
// also the second mesh of one run.
TEST(ReductionContext, SizeIsDerivedPerMesh)
{
    MeshCoreF small, large;
    makeGrid(small, 3);  // diagonal about 4.24 (x, y) plus the bump
    makeGrid(large, 3);
    for (std::uint32_t v = 0; v < large.vertexCount; ++v)
        for (int c = 0; c < 3; ++c)
            large.positions.items[v][c] *= 100.0f;
    ReductionContext<float> context;
    context.core = &small;
    context.reduceMesh();
    const double smallEpsilon = context.areaEpsilon;
    EXPECT_EQ(context.modelSize, 0.0);
    context.core = &large;
    context.reduceMesh();
    EXPECT_EQ(context.modelSize, 0.0);
    EXPECT_NEAR(context.areaEpsilon / smallEpsilon, 10000.0, 1.0);
}

// A mesh whose vertices all coincide has size 0: the tolerances fall back to
// a positive size, and every rating stays finite.
TEST(ReductionContext, CoincidentVerticesGiveFiniteTolerances)
{
    MeshCoreF core;
    makeGrid(core, 4);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        core.positions.items[v] = Float3{{1.5f, -2.0f, 3.0f}};
    const std::vector<Tri> before = triangleSet(core);
    ReductionContext<float> context;
    context.core = &core;
    context.reduceMesh();
    EXPECT_TRUE(std::isfinite(context.volumeScale));
    EXPECT_GT(context.areaEpsilon, 0.0);
    MeshHistory* h = historyOf(core);
    ASSERT_NE(h, nullptr);
    for (std::uint32_t s = 1; s <= h->stepCount(); ++s) {
        const float key = h->keys.items[h->stepVertex(s)];
        EXPECT_TRUE(std::isfinite(key)) << "step " << s;
        EXPECT_GT(key, -5000.0f) << "step " << s;  // not a NaN or zero priority
    }
    EXPECT_EQ(triangleSet(core), before);
}

// ---------------------------------------------------------------------------
// Whole runs

class ReduceAndRestore : public ::testing::TestWithParam<Shape> {};

TEST_P(ReduceAndRestore, EndsAtFullDetailWithReplayableSequence)
{
    MeshCoreF core;
    makeShape(core, GetParam());
    const std::vector<Tri> before = triangleSet(core);
    const std::uint32_t V = core.vertexCount;
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->stepCount(), V / 2);
    EXPECT_EQ(h->currentStep(), 0u);
    EXPECT_TRUE(h->heap.empty());
    EXPECT_EQ(h->vertexCount(), V);
    EXPECT_EQ(h->fullVertexCount(), V);
    EXPECT_EQ(h->fullFaceCount(), std::uint32_t(before.size()));
    EXPECT_EQ(h->faceCount(), std::uint32_t(before.size()));
    EXPECT_TRUE(core.isCompact());
    EXPECT_TRUE(topologyOk(core));
    EXPECT_EQ(triangleSet(core), before);
    EXPECT_FALSE(core.faceChannels.hasChannel(tags::SweptVolumeError));
    EXPECT_EQ(h->currentError(), -1.0f);  // no error bound: no errors

    // Forward through every step, then back: each step shows the same mesh
    // from both directions.
    std::vector<std::vector<Tri>> forward;
    std::vector<std::uint32_t> live;
    for (std::uint32_t s = 0; s <= h->stepCount(); ++s) {
        h->goToStep(s);
        ASSERT_EQ(h->currentStep(), s);
        ASSERT_TRUE(topologyOk(core)) << "step " << s;
        ASSERT_TRUE(core.isCompact());
        forward.push_back(triangleSet(core));
        live.push_back(h->vertexCount());
        EXPECT_EQ(h->faceCount(), forward.back().size());
    }
    EXPECT_LT(h->faceCount(), before.size() / 4);
    for (std::uint32_t s = h->stepCount() + 1; s-- > 0;) {
        h->goToStep(s);
        ASSERT_TRUE(topologyOk(core)) << "step " << s;
        ASSERT_EQ(triangleSet(core), forward[s]) << "step " << s;
        EXPECT_EQ(h->vertexCount(), live[s]);
    }
    // Jumps in both directions.
    const std::uint32_t n = h->stepCount();
    for (std::uint32_t s : {n / 2, n / 5, n, 1u, n - 1, 0u}) {
        h->goToStep(s);
        ASSERT_EQ(triangleSet(core), forward[s]) << "jump to " << s;
    }
    EXPECT_EQ(triangleSet(core), before);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReduceAndRestore, ::testing::Values(Shape::Grid, Shape::Sphere, Shape::SeamGrid));

TEST(Reduction, DoublePrecisionMeshRestores)
{
    MeshCoreD core;
    for (std::uint32_t j = 0; j <= 5; ++j)
        for (std::uint32_t i = 0; i <= 5; ++i) {
            const std::uint32_t v = core.addVertex();
            core.positions.items[v] = Double3{{double(i), double(j), 0.1 * std::sin(double(i * j))}};
        }
    for (std::uint32_t j = 0; j < 5; ++j)
        for (std::uint32_t i = 0; i < 5; ++i) {
            const std::uint32_t a = j * 6 + i;
            core.addTriangle(a, a + 1, a + 6);
            core.addTriangle(a + 1, a + 7, a + 6);
        }
    const std::vector<Tri> before = triangleSet(core);
    ReductionContext<double> context;
    context.core = &core;
    context.reduceMesh();
    MeshHistory* h = historyOf(core);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->stepCount(), 20u);
    EXPECT_EQ(triangleSet(core), before);
    h->goToStep(h->stepCount());
    EXPECT_TRUE(topologyOk(core));
    h->goToStep(0);
    EXPECT_EQ(triangleSet(core), before);
}

// No collapse of a tetrahedron passes the link condition.
TEST(Reduction, TetrahedronKeepsAllVertices)
{
    MeshCoreF core;
    addPoint(core, 0, 0, 0);
    addPoint(core, 1, 0, 0);
    addPoint(core, 0, 1, 0);
    addPoint(core, 0, 0, 1);
    addFaces(core, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
    const std::vector<Tri> before = triangleSet(core);
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->stepCount(), 0u);
    EXPECT_EQ(triangleSet(core), before);
    for (std::uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(h->splitCodes.items[v], 3u);  // valences
}

// ---------------------------------------------------------------------------
// Vertices that must stay

TEST(Reduction, AllLockedMeshIsUnchanged)
{
    MeshCoreF core;
    makeSphere(core, 1);
    AttributeHandle locks;
    ASSERT_TRUE(core.vertexChannels.addByteChannelWithDefault(locks, tags::VertexLocks, 1));
    const std::vector<Tri> before = triangleSet(core);
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->stepCount(), 0u);
    EXPECT_EQ(triangleSet(core), before);
    // Valences are still written: 5 at the icosahedron's corners, else 6.
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        EXPECT_EQ(h->splitCodes.items[v], v < 12 ? 5u : 6u) << v;
}

TEST(Reduction, LockedVerticesAreNeverRemoved)
{
    MeshCoreF core;
    makeSphere(core, 2);
    AttributeHandle locks;
    ASSERT_TRUE(core.vertexChannels.addByteChannelWithDefault(locks, tags::VertexLocks, 0));
    std::set<std::uint32_t> locked;
    for (std::uint32_t v = 0; v < core.vertexCount; v += 7) {
        locks.get<std::uint8_t>()[v] = (v % 2) ? 1 : 4;  // any non-zero byte locks
        locked.insert(v);
    }
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->stepCount(), 50u);
    const std::set<std::uint32_t> removed = removedVertices(core, *h);
    EXPECT_EQ(removed.size(), h->stepCount());
    for (std::uint32_t v : locked)
        EXPECT_EQ(removed.count(v), 0u) << v;
}

// On a seam cut by preparation, the seam's end vertices (single vertices
// whose open edge is mirrored by a copy) stay; inner seam vertices go with
// their copy in one step.
TEST(Reduction, SeamEndsStayAndCopiesGoTogether)
{
    MeshCoreF core;
    std::vector<std::uint32_t> ends;
    std::vector<std::array<std::uint32_t, 2>> pairs;
    makeSeamGrid(core, 8, ends, pairs);
    const std::vector<Tri> before = triangleSet(core);
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    const std::set<std::uint32_t> removed = removedVertices(core, *h);
    for (std::uint32_t v : ends)
        EXPECT_EQ(removed.count(v), 0u) << v;
    std::uint32_t removedPairs = 0;
    for (const auto& pr : pairs) {
        EXPECT_EQ(removed.count(pr[0]), removed.count(pr[1])) << pr[0] << " / " << pr[1];
        removedPairs += std::uint32_t(removed.count(pr[0]));
    }
    EXPECT_GT(removedPairs, 0u);
    // Each step that removes a pair removes both copies at once.
    std::uint32_t pairSteps = 0;
    for (std::uint32_t s = 1; s <= h->stepCount(); ++s) {
        const std::uint32_t liveBefore = h->vertexCount();
        h->simplifyStep();
        const std::uint32_t gone = liveBefore - h->vertexCount();
        ASSERT_TRUE(gone == 1 || gone == 2) << "step " << s;
        pairSteps += gone == 2 ? 1 : 0;
    }
    EXPECT_EQ(pairSteps, removedPairs);
    h->goToStep(0);
    EXPECT_EQ(triangleSet(core), before);
}

// An interior vertex with a coincident copy would tear the surface open: it
// is never rated, while its neighbours still go.
TEST(Reduction, InteriorVertexWithCopyStays)
{
    MeshCoreF core;
    makeSphere(core, 2);
    const Float3 p = core.positions.items[5];
    const std::uint32_t copy = addPoint(core, p[0], p[1], p[2]);  // a copy without faces
    addDuplicateRings(core);
    linkRing(core, {5, copy});
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->stepCount(), 100u);
    const std::set<std::uint32_t> removed = removedVertices(core, *h);
    EXPECT_EQ(removed.count(5), 0u);
    EXPECT_EQ(removed.count(copy), 1u);  // it never had faces
}

// Boundary vertices only slide along the boundary: each removal of a vertex
// on an open edge collapses it into one of its two boundary neighbours.
TEST(Reduction, BoundaryVerticesSlideAlongTheBoundary)
{
    MeshCoreF core;
    makeGrid(core, 8);
    MeshHistory* h = reduce(core);
    ASSERT_NE(h, nullptr);
    std::uint32_t boundaryRemovals = 0;
    for (std::uint32_t s = 1; s <= h->stepCount(); ++s) {
        const std::uint32_t b = h->stepVertex(s);
        const CornerId first = core.firstCorner(b);
        ASSERT_TRUE(first.valid());
        if (core.isOpen(first)) {
            ++boundaryRemovals;
            // Boundary neighbours: far end of the open outgoing edge and start
            // of the open incoming edge.
            const std::uint32_t next = core.vertex(first.next());
            CornerId c = first;
            while (core.rotateForward(c).valid())
                c = core.rotateForward(c);
            const std::uint32_t previous = core.vertex(c.prev());
            const std::uint32_t t = h->targets.items[b];
            EXPECT_TRUE(t == next || t == previous) << "step " << s << " vertex " << b;
        }
        h->simplifyStep();
    }
    EXPECT_GT(boundaryRemovals, 10u);
    h->goToStep(0);
}

TEST(Reduction, KeepBoundariesKeepsOpenVertices)
{
    MeshCoreF core;
    makeGrid(core, 6);
    std::vector<std::uint32_t> open;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        if (core.isOpen(core.firstCorner(v)))
            open.push_back(v);
    ASSERT_EQ(open.size(), 24u);
    MeshHistory* h = reduce(core, nullptr, true);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->stepCount(), 10u);
    const std::set<std::uint32_t> removed = removedVertices(core, *h);
    for (std::uint32_t v : open)
        EXPECT_EQ(removed.count(v), 0u) << v;
}

// ---------------------------------------------------------------------------
// Abort

TEST(Reduction, AbortBeforeStartRecordsNothing)
{
    MeshCoreF core;
    makeSphere(core, 2);
    const std::vector<Tri> before = triangleSet(core);
    ProgressRecord progress;
    progress.requestAbort();
    MeshHistory* h = reduce(core, &progress);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(progress.aborted());
    EXPECT_EQ(h->stepCount(), 0u);
    EXPECT_EQ(triangleSet(core), before);
    // 'SmA1' honours the request at its first poll: no valence was counted.
    EXPECT_EQ(h->splitCodes.items[core.vertexCount - 1], 255u);
}

// An abort while the loop runs stops it; the steps done so far form a valid
// shorter sequence and the mesh is back at full detail.
TEST(Reduction, AbortDuringReductionLeavesFullDetail)
{
    MeshCoreF core;
    makeGrid(core, 160);  // 25921 vertices: several progress points
    const std::vector<Tri> before = triangleSet(core);
    ProgressRecord progress;
    // The request lands at the loop's second progress point, as a press of
    // Abort could, whatever the scheduling of the threads.
    progress.requestAbortAtForTesting(makeTag("SmSm"), 8192);
    MeshHistory* h = reduce(core, &progress);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(progress.aborted());
    EXPECT_GT(h->stepCount(), 0u);
    EXPECT_LT(h->stepCount(), core.vertexCount - 100);
    EXPECT_EQ(h->currentStep(), 0u);
    EXPECT_EQ(triangleSet(core), before);
    h->goToStep(h->stepCount());
    EXPECT_TRUE(topologyOk(core));
    h->goToStep(0);
    EXPECT_EQ(triangleSet(core), before);
}

// A mesh reduced beside the one that reports progress has no record of its
// own: it polls its abort source and stops on the same request, its mesh at
// full detail.
TEST(Reduction, AReductionThatReportsNothingStopsOnItsAbortSource)
{
    MeshCoreF core;
    makeGrid(core, 160);
    const std::vector<Tri> before = triangleSet(core);
    ProgressRecord record;
    record.requestAbort();
    ReductionContext<float> context;
    context.core = &core;
    context.abortSource = &record;
    context.reduceMesh();
    MeshHistory* h = historyOf(core);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(record.aborted());
    EXPECT_EQ(h->stepCount(), 0u);
    EXPECT_EQ(triangleSet(core), before);
    const ProgressRecord::Snapshot s = record.snapshot();
    EXPECT_EQ(s.stepTag, 0u) << "it reports nothing";
}

// ---------------------------------------------------------------------------
// Error bound

TEST(Reduction, ErrorBoundLimitsTheSequence)
{
    MeshCoreF free, bounded;
    makeSphere(free, 2);
    makeSphere(bounded, 2);
    const std::vector<Tri> before = triangleSet(bounded);
    MeshHistory* hf = reduce(free);
    ASSERT_NE(hf, nullptr);

    ReductionContext<float> context;
    context.core = &bounded;
    context.errorBoundEnabled = 1;
    context.errorBound = 0.05f;
    context.reduceMesh();
    MeshHistory* h = historyOf(bounded);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->stepCount(), 0u);
    EXPECT_LT(h->stepCount(), hf->stepCount());
    EXPECT_EQ(triangleSet(bounded), before);
    // The scratch channels are gone, the vertex errors stay with the history.
    EXPECT_FALSE(bounded.faceChannels.hasChannel(tags::SweptVolumeError));
    EXPECT_FALSE(bounded.vertexChannels.hasChannel(tags::BoundaryAreaError));
    ASSERT_TRUE(h->errors.isBound());
    EXPECT_EQ(h->currentError(), 0.0f);
    // Errors never decrease along the sequence and never pass the bound.
    const float* errors = h->errors.get<float>();
    float last = 0.0f;
    for (std::uint32_t s = 1; s <= h->stepCount(); ++s) {
        const float e = errors[h->stepVertex(s)];
        EXPECT_GE(e, last) << "step " << s;
        EXPECT_LE(e, 0.05f) << "step " << s;
        last = e;
        h->simplifyStep();
        EXPECT_EQ(h->currentError(), e);
    }
    h->goToStep(0);
    EXPECT_EQ(h->currentError(), 0.0f);
    EXPECT_EQ(triangleSet(bounded), before);
}

// Removing the centre of a flat convex fan sweeps no volume, and every new
// edge is crossed by an old edge through the centre: error 0.
TEST(Reduction, FlatFanCentreHasZeroError)
{
    MeshCoreF core;
    addPoint(core, 0, 0, 0);
    const int n = 6;
    const double step = 2.0 * 3.14159265358979323846 / n;
    for (int i = 0; i < n; ++i)
        addPoint(core, std::cos(step * i), std::sin(step * i), 0);
    std::vector<Tri> faces;
    for (std::uint32_t i = 0; i < std::uint32_t(n); ++i)
        faces.push_back({0, 1 + i, 1 + (i + 1) % n});
    addFaces(core, faces);
    ReductionContext<float> context;
    context.core = &core;
    context.errorBoundEnabled = 1;
    context.errorBound = 1e-6f;  // 0 up to rounding; every rim vertex deviates far more
    context.reduceMesh();
    MeshHistory* h = historyOf(core);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(h->stepCount(), 1u);
    EXPECT_EQ(h->stepVertex(1), 0u);  // the centre goes first
    EXPECT_LT(h->errors.get<float>()[0], 1e-6f);
}
