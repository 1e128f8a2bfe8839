// The model-wide hierarchy: build (simplify entry), merged order, moves to a
// step or face count, locked meshes, and normals brought up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/EngineSettingsImpl.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"
#include "tests/engine/HierarchyTestSupport.h"

using namespace hierarchytest;

namespace {

MeshHistory* historyOf(MeshCore& core)
{
    AttributeObjectHandle h;
    return core.attributes.find(h, tags::History) ? h.get<MeshHistory>() : nullptr;
}

// Key and global number of step s (1-based) of a history.
float stepKey(const MeshHistory& h, std::uint32_t s) { return h.keys.items[h.stepVertex(s)]; }

std::uint32_t stepNumber(const MeshHistory& h, std::uint32_t s) { return h.stepNumber(s); }

// The merge as it must come out for two meshes: the mesh on top keeps the
// top while its weighted key is not below the other's (ties keep the
// incumbent; mesh 0 is inserted first). Returns, per global step, the mesh.
std::vector<int> referenceMerge(const MeshHistory& a, float wa, const MeshHistory& b, float wb)
{
    auto weighted = [](float k, float w) { return k >= 0.0f ? k * w : k / w; };
    std::uint32_t sa = 0, sb = 0;
    std::vector<int> out;
    int top = -1;
    while (sa < a.recordedSteps || sb < b.recordedSteps) {
        const bool hasA = sa < a.recordedSteps, hasB = sb < b.recordedSteps;
        const float ka = hasA ? weighted(stepKey(a, sa + 1), wa) : 0.0f;
        const float kb = hasB ? weighted(stepKey(b, sb + 1), wb) : 0.0f;
        if (!hasB)
            top = 0;
        else if (!hasA)
            top = 1;
        else if (top == -1)
            top = kb > ka ? 1 : 0;
        else if (top == 0 && kb > ka)
            top = 1;
        else if (top == 1 && ka > kb)
            top = 0;
        out.push_back(top);
        (top == 0 ? sa : sb) += 1;
    }
    return out;
}

// Which mesh each global step belongs to, read from the histories.
std::vector<int> builtMerge(const MeshHistory& a, const MeshHistory& b)
{
    std::vector<int> out(a.recordedSteps + b.recordedSteps, -1);
    for (std::uint32_t s = 1; s <= a.recordedSteps; ++s)
        out.at(stepNumber(a, s)) = 0;
    for (std::uint32_t s = 1; s <= b.recordedSteps; ++s)
        out.at(stepNumber(b, s)) = 1;
    return out;
}

}  // namespace

TEST(Hierarchy, OneMeshKeepsItsOwnOrderAndReturnsToFullDetail)
{
    MeshHolder mesh(sphereMesh(2));
    const std::vector<reduction_test::Tri> full = reduction_test::triangleSet(coreOf(mesh));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(mesh.mesh));
    engine->simplify();
    SimplificationHierarchy& h = *engine->hierarchy();
    MeshHistory* history = historyOf(coreOf(mesh));
    ASSERT_NE(history, nullptr);
    ASSERT_GT(h.stepCount(), 10u);
    EXPECT_EQ(h.stepCount(), history->recordedSteps);
    EXPECT_EQ(h.fullFaceCount(), coreOf(mesh).faceCount);
    EXPECT_EQ(h.fullVertexCount(), coreOf(mesh).vertexCount);
    EXPECT_EQ(h.currentStep(), 0u);
    EXPECT_EQ(h.lastStepKey(), 0.0f);
    EXPECT_EQ(h.nextStepKey(), history->nextStepKey());
    for (std::uint32_t s = 1; s <= history->recordedSteps; ++s)
        ASSERT_EQ(stepNumber(*history, s), s - 1) << "step " << s;

    // One by one: the mesh's own steps, the counts following the mesh.
    for (std::uint32_t s = 1; s <= 25; ++s) {
        h.simplifyStep();
        EXPECT_EQ(h.currentStep(), s);
        EXPECT_EQ(history->appliedSteps, s);
        EXPECT_EQ(h.faceCount(), coreOf(mesh).faceCount);
        EXPECT_EQ(h.vertexCount(), h.fullVertexCount() - s);
    }
    h.goToStep(h.stepCount());
    EXPECT_FALSE(h.canSimplify());
    EXPECT_EQ(h.nextStepKey(), 0.0f);
    EXPECT_EQ(h.faceCount(), coreOf(mesh).faceCount);
    h.goToStep(0);
    EXPECT_FALSE(h.canRefine());
    EXPECT_EQ(h.faceCount(), h.fullFaceCount());
    EXPECT_EQ(h.vertexCount(), h.fullVertexCount());
    EXPECT_EQ(reduction_test::triangleSet(coreOf(mesh)), full);
    EXPECT_TRUE(reduction_test::topologyOk(coreOf(mesh)));

    // Out of range: ignored.
    h.goToStep(h.stepCount() + 1);
    h.goToFaceCount(h.fullFaceCount() + 1);
    EXPECT_EQ(h.currentStep(), 0u);
}

// The merge takes the global order from records the build clears once it
// has used them; a second merge over a built hierarchy would read records
// that are gone. It is the build's own step and cannot be called from
// outside.
template <typename H>
concept MergeCallable = requires(H& h)
{
    h.buildOrder();
};
static_assert(!MergeCallable<ModelHierarchy<float>> && !MergeCallable<ModelHierarchy<double>>,
              "the merge runs only inside the build");

TEST(Hierarchy, BuildTimesItsPhasesAndARebuildGivesTheSameOrder)
{
    MeshHolder mesh(sphereMesh(3));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(mesh.mesh));
    engine->simplify();
    auto& h = static_cast<ModelHierarchy<float>&>(*engine->hierarchy());
    ASSERT_GT(h.stepCount(), 100u);
    EXPECT_GT(h.buildTimes.reduce, 0.0);
    EXPECT_GT(h.buildTimes.order, 0.0);
    EXPECT_GT(h.buildTimes.restore, 0.0);
    MeshHistory* history = historyOf(coreOf(mesh));
    ASSERT_NE(history, nullptr);
    std::vector<std::uint32_t> first;
    for (std::uint32_t s = 1; s <= history->recordedSteps; ++s)
        first.push_back(history->stepVertex(s));

    // A rebuild over the built hierarchy reduces again and merges once more.
    engine->simplify();
    history = historyOf(coreOf(mesh));
    ASSERT_NE(history, nullptr);
    std::vector<std::uint32_t> second;
    for (std::uint32_t s = 1; s <= history->recordedSteps; ++s)
        second.push_back(history->stepVertex(s));
    EXPECT_EQ(first, second);
    EXPECT_EQ(h.currentStep(), 0u);
    h.goToStep(h.stepCount());
    h.goToStep(0);
    EXPECT_EQ(h.faceCount(), h.fullFaceCount());
    EXPECT_TRUE(reduction_test::topologyOk(coreOf(mesh)));
}

TEST(Hierarchy, TwoMeshesInterleaveByWeightedKeys)
{
    // The second mesh is denser: it is given density 2, and its merge
    // weight 1 / 4 must push each of its steps later whatever the key's sign.
    MeshHolder a(sphereMesh(2, 1.0, 0.0));
    MeshHolder b(sphereMesh(3, 0.5, 4.0));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ASSERT_TRUE(engine->addMesh(b.mesh));

    engine->simplify();
    const std::vector<int> plain = builtMerge(*historyOf(coreOf(a)), *historyOf(coreOf(b)));
    EXPECT_EQ(plain, referenceMerge(*historyOf(coreOf(a)), 1.0f, *historyOf(coreOf(b)), 1.0f));

    ASSERT_TRUE(engine->meshSettings(1)->setDensity(2.0f));
    engine->simplify();
    const MeshHistory& ha = *historyOf(coreOf(a));
    const MeshHistory& hb = *historyOf(coreOf(b));
    const std::vector<int> dense = builtMerge(ha, hb);
    EXPECT_EQ(dense, referenceMerge(ha, 1.0f, hb, 0.25f));

    // Both signs of key occur, so the weighting is exercised on both.
    bool negative = false, positive = false;
    for (std::uint32_t s = 1; s <= hb.recordedSteps; ++s) {
        negative = negative || stepKey(hb, s) < 0.0f;
        positive = positive || stepKey(hb, s) > 0.0f;
    }
    EXPECT_TRUE(negative);
    // With density 2, at every prefix of the global order the dense mesh
    // has had at most as many steps as without it.
    ASSERT_EQ(dense.size(), plain.size());
    std::uint32_t withDensity = 0, without = 0;
    bool later = false;
    for (std::size_t g = 0; g < dense.size(); ++g) {
        withDensity += dense[g] == 1;
        without += plain[g] == 1;
        ASSERT_LE(withDensity, without) << "global step " << g;
        later = later || withDensity < without;
    }
    EXPECT_TRUE(later);

    // Stepping one at a time visits the order numbers 0, 1, 2, ... and back.
    SimplificationHierarchy& h = *engine->hierarchy();
    for (std::uint32_t g = 0; g < 200; ++g) {
        const int m = dense[g];
        const MeshHistory& hm = m == 0 ? ha : hb;
        const std::uint32_t before = hm.appliedSteps;
        h.simplifyStep();
        ASSERT_EQ(hm.appliedSteps, before + 1) << "global step " << g;
    }
    for (std::uint32_t g = 200; g-- > 0;) {
        const MeshHistory& hm = dense[g] == 0 ? ha : hb;
        const std::uint32_t before = hm.appliedSteps;
        h.refineStep();
        ASSERT_EQ(hm.appliedSteps, before - 1) << "global step " << g;
    }
    EXPECT_EQ(h.currentStep(), 0u);
    EXPECT_EQ(h.faceCount(), h.fullFaceCount());
}

TEST(Hierarchy, FaceCountTargetsLandAtOrBelowWhenSimplifyingAndAboveWhenRefining)
{
    MeshHolder a(sphereMesh(3));
    MeshHolder b(sphereMesh(2, 1.0, 3.0));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ASSERT_TRUE(engine->addMesh(b.mesh));
    engine->simplify();
    SimplificationHierarchy& h = *engine->hierarchy();
    const std::uint32_t full = h.fullFaceCount();
    ASSERT_EQ(full, coreOf(a).faceCount + coreOf(b).faceCount);
    const std::uint32_t targets[] = {full - 1, full / 2 + 1, full / 3, full / 10 + 1, 57, full / 2, full - 3};
    for (std::uint32_t target : targets) {
        const std::uint32_t before = h.faceCount();
        h.goToFaceCount(target);
        const std::uint32_t got = h.faceCount();
        ASSERT_EQ(got, coreOf(a).faceCount + coreOf(b).faceCount);
        if (target < before) {
            // Simplified: at or below, and one step fewer would be above.
            EXPECT_LE(got, target) << "target " << target;
            h.refineStep();
            EXPECT_GT(h.faceCount(), target) << "target " << target;
            h.simplifyStep();
        } else if (target > before) {
            // Refined: at or above (a step adds one or two faces), and one
            // step more would be below.
            EXPECT_GE(got, target) << "target " << target;
            EXPECT_LE(got, target + 2 * 8) << "target " << target;
            h.simplifyStep();
            EXPECT_LT(h.faceCount(), target) << "target " << target;
            h.refineStep();
        }
        EXPECT_EQ(h.faceCount(), got);
        EXPECT_EQ(h.vertexCount(), h.fullVertexCount() - h.currentStep());
    }
    h.goToFaceCount(0);
    EXPECT_FALSE(h.canSimplify());
    EXPECT_EQ(h.currentStep(), h.stepCount());
    h.goToFaceCount(full);
    EXPECT_EQ(h.faceCount(), full);
    EXPECT_EQ(h.currentStep(), 0u);
}

namespace {

// A model of one or more spheres, made the same way for each engine that
// builds it.
struct OneTargetModel {
    const char* name;
    std::vector<int> levels;  // one sphere per entry, side by side
    int lockedMesh;           // -1: none
    bool charts;              // texture seams, prepared into '#Dup' copies
    bool faceSets;
};

struct BuiltModel {
    std::vector<std::unique_ptr<MeshHolder>> meshes;
    EnginePtr engine = makeEngine();

    explicit BuiltModel(const OneTargetModel& model)
    {
        for (std::size_t i = 0; i < model.levels.size(); ++i) {
            meshes.push_back(std::make_unique<MeshHolder>(sphereMesh(model.levels[i], 1.0, 3.0 * double(i))));
            if (model.charts)
                addTwoCharts(meshes.back()->mesh);
            if (model.faceSets)
                addTwoFaceSets(coreOf(*meshes.back()), 1);
            EXPECT_TRUE(engine->addMesh(meshes.back()->mesh));
        }
        if (model.lockedMesh >= 0) {
            EXPECT_TRUE(engine->meshSettings(std::uint32_t(model.lockedMesh))->setLocked(true));
        }
        engine->convertToVertexAttribs();
    }

    std::vector<std::vector<reduction_test::Tri>> faces() const
    {
        std::vector<std::vector<reduction_test::Tri>> out;
        for (const auto& m : meshes)
            out.push_back(reduction_test::triangleSet(coreOf(*m)));
        return out;
    }
};

}  // namespace

// The one-shot build leaves the model exactly where a whole build and a move
// from full detail to the same face count leave it (the same faces, counts
// and step), whether one mesh is simplified (its reduction stops at the
// target), several are (the merge decides where each mesh stops), or one of
// two is locked; by a face count or by a share of the faces; and the
// hierarchy it leaves still moves back to full detail and down again.
TEST(Hierarchy, SimplifyToEndsWhereABuildAndAMoveEnd)
{
    const OneTargetModel models[] = {
        {"one sphere", {3}, -1, false, false},
        {"one sphere with texture seams and face sets", {3}, -1, true, true},
        {"two spheres", {3, 2}, -1, false, false},
        {"three spheres with seams", {2, 3, 2}, -1, true, false},
        {"two spheres, the second locked", {3, 2}, 1, false, true},
    };
    for (const OneTargetModel& model : models) {
        SCOPED_TRACE(model.name);
        BuiltModel whole(model);
        whole.engine->simplify();
        SimplificationHierarchy& w = *whole.engine->hierarchy();
        const std::uint32_t full = w.fullFaceCount();
        const auto fullFaces = whole.faces();
        ASSERT_GT(w.stepCount(), 50u);
        struct Target {
            std::uint32_t faces;
            double percent;
        };
        const Target targets[] = {{0, 50.0}, {0, 10.0},    {0, 1.0},         {full / 3 + 1, -1.0},
                                  {0, -1.0}, {full, -1.0}, {full + 7, -1.0}, {0, 100.0}};
        for (const Target& t : targets) {
            const std::uint32_t faces =
                t.percent >= 0.0 ? std::uint32_t(std::llround(double(full) * t.percent / 100.0)) : t.faces;
            SCOPED_TRACE(::testing::Message() << "target " << faces << " faces (" << t.percent << " %)");
            w.goToStep(0);
            w.goToFaceCount(faces);

            BuiltModel once(model);
            MeshEngine::FaceTarget target;
            target.faces = t.faces;
            target.percent = t.percent;
            once.engine->simplifyTo(target);
            SimplificationHierarchy& o = *once.engine->hierarchy();
            EXPECT_EQ(o.fullFaceCount(), full);
            EXPECT_EQ(o.faceCount(), w.faceCount());
            EXPECT_EQ(o.vertexCount(), w.vertexCount());
            EXPECT_EQ(o.currentStep(), w.currentStep());
            EXPECT_EQ(once.faces(), whole.faces());
            for (const auto& m : once.meshes) {
                EXPECT_TRUE(reduction_test::topologyOk(coreOf(*m)));
                if (model.faceSets) {
                    EXPECT_EQ(coreOf(*m).faceSets->sorted, 1);
                }
            }

            o.goToStep(0);
            EXPECT_EQ(o.faceCount(), full);
            EXPECT_EQ(once.faces(), fullFaces);
            o.goToFaceCount(faces);
            EXPECT_EQ(once.faces(), whole.faces());
        }
    }
}

TEST(Hierarchy, LockedMeshStaysWholeAndOutOfTheCounts)
{
    MeshHolder a(sphereMesh(2));
    MeshHolder b(sphereMesh(2, 1.0, 3.0));
    const std::vector<reduction_test::Tri> lockedFaces = reduction_test::triangleSet(coreOf(b));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ASSERT_TRUE(engine->addMesh(b.mesh));
    ASSERT_TRUE(engine->meshSettings(1)->setLocked(true));
    ASSERT_TRUE(engine->settings()->setKeepBoundaries(false));
    engine->simplify();
    SimplificationHierarchy& h = *engine->hierarchy();
    EXPECT_EQ(historyOf(coreOf(b)), nullptr);
    ASSERT_NE(historyOf(coreOf(a)), nullptr);
    EXPECT_EQ(h.stepCount(), historyOf(coreOf(a))->recordedSteps);
    EXPECT_EQ(h.fullFaceCount(), coreOf(a).faceCount);
    EXPECT_EQ(h.fullVertexCount(), coreOf(a).vertexCount);
    for (std::uint32_t target : {h.fullFaceCount() / 2, 0u, h.fullFaceCount() / 3}) {
        h.goToFaceCount(target);
        EXPECT_EQ(reduction_test::triangleSet(coreOf(b)), lockedFaces);
        EXPECT_EQ(h.faceCount(), coreOf(a).faceCount);
    }
    // The locked mesh has no history: the error is the other mesh's.
    EXPECT_EQ(h.currentError(), historyOf(coreOf(a))->currentError());

    // All meshes locked: an empty hierarchy that ignores moves.
    ASSERT_TRUE(engine->meshSettings(0)->setLocked(true));
    engine->simplify();
    EXPECT_EQ(h.stepCount(), 0u);
    EXPECT_EQ(h.fullFaceCount(), 0u);
    h.goToFaceCount(0);
    h.goToStep(0);
    h.simplifyStep();
    EXPECT_EQ(h.currentStep(), 0u);
    EXPECT_EQ(h.currentError(), -1e38f);
}

TEST(Hierarchy, RebuildReturnsToTheFaceCountShownBefore)
{
    MeshHolder a(sphereMesh(3));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    engine->simplify();
    SimplificationHierarchy& h = *engine->hierarchy();
    h.goToFaceCount(300);
    const std::uint32_t shown = h.faceCount();
    ASSERT_LE(shown, 300u);
    engine->simplify();
    EXPECT_LE(h.faceCount(), shown);
    EXPECT_GT(h.currentStep(), 0u);
    EXPECT_EQ(h.faceCount(), coreOf(a).faceCount);
    // Clearing the engine forgets the hierarchy and its records.
    h.goToStep(0);
    engine->clear();
    EXPECT_EQ(h.stepCount(), 0u);
    EXPECT_EQ(historyOf(coreOf(a)), nullptr);
}

TEST(Hierarchy, PendingLockChangeSpreadsOverTheRingAndClears)
{
    MeshHolder a(sphereMesh(2));
    addTwoCharts(a.mesh);
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    engine->convertToVertexAttribs();
    MeshCoreF& core = coreOf(a);
    ASSERT_TRUE(core.duplicateRing.isBound());
    const std::uint32_t* dup = core.duplicateRing.get<std::uint32_t>();
    std::uint32_t v = 0;
    while (v < core.vertexCount && (dup[v] == kNoIndex || dup[v] == v))
        ++v;
    ASSERT_LT(v, core.vertexCount);
    const std::uint32_t copy = dup[v];
    engine->simplify();
    // After a build a lock is recorded as a pending change (bit 2) ...
    VertexLockFacade* locks = engine->vertexLocks(0);
    ASSERT_TRUE(locks->lockVertex(v, false));
    locks->lockBytes()[copy] = 0;  // ... and say only v carries it
    EXPECT_EQ(locks->lockBytes()[v], 2);
    engine->simplify();
    EXPECT_EQ(locks->lockBytes()[v], 1);
    EXPECT_EQ(locks->lockBytes()[copy], 1);
    // The locked position survives full reduction.
    engine->hierarchy()->goToFaceCount(0);
    EXPECT_TRUE(core.firstCorner(v).valid());
}

TEST(Hierarchy, NormalsAfterMovesEqualNormalsComputedFromScratch)
{
    // Plain and prepared (two texture charts, '#Dup' copies), each with face
    // normals and automatic vertex normals.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "plain");
        MeshHolder a(sphereMesh(4));
        MeshHolder b(sphereMesh(3, 0.7, 3.0));
        if (prepared)
            addTwoCharts(a.mesh);
        EnginePtr engine = makeEngine();
        ASSERT_TRUE(engine->addMesh(a.mesh));
        ASSERT_TRUE(engine->addMesh(b.mesh));
        if (prepared)
            engine->convertToVertexAttribs();
        engine->simplify();
        ModelHierarchy<float>& h = hierarchyOf(*engine);
        engine->computeFaceNormals();
        engine->computeNormals(true);
        h.setAutoUpdateNormals(true);
        EXPECT_TRUE(h.autoUpdateNormals());

        const std::uint32_t full = h.fullFaceCount();
        struct Move {
            bool byFaces;
            std::uint32_t value;
        };
        const Move moves[] = {{true, full * 9 / 10}, {true, full * 8 / 10}, {false, 40},
                              {true, full / 2},      {true, full * 6 / 10}, {false, 1},
                              {true, full},          {true, full / 20},     {true, full / 20 + 40}};
        for (const Move& move : moves) {
            // Several moves in a row between checks: the partial refresh
            // builds on its own previous results.
            for (int repeat = 0; repeat < 2; ++repeat) {
                if (move.byFaces)
                    h.goToFaceCount(move.value - std::uint32_t(repeat) * 7);
                else
                    h.goToStep(move.value + std::uint32_t(repeat) * 3);
            }
            for (MeshHolder* m : {&a, &b}) {
                MeshCoreF& core = coreOf(*m);
                const NormalSnapshot moved = snapshot(core);
                normals::computeFaceNormals(core);
                normals::recomputeNormals(core, true);
                const NormalSnapshot fresh = snapshot(core);
                ASSERT_FALSE(fresh.face.empty());
                ASSERT_FALSE(fresh.vertex.empty());
                EXPECT_TRUE(sameNormals(moved.face, fresh.face)) << "face normals, target " << move.value;
                EXPECT_TRUE(sameNormals(moved.vertex, fresh.vertex)) << "vertex normals, target " << move.value;
            }
            // The comparison recomputed the normals (the stamp moved): give
            // the next moves a current state of the hierarchy's own making.
            h.simplifyStep();
            h.refineStep();
            h.updateNormals();
        }
        EXPECT_GT(h.partialFaceRefreshes, 0u);
        EXPECT_GT(h.partialVertexRefreshes, 0u);
    }
}

TEST(Hierarchy, AutomaticNormalsTouchOnlyMovedMeshes)
{
    MeshHolder a(sphereMesh(2));
    MeshHolder b(sphereMesh(2, 1.0, 3.0));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ASSERT_TRUE(engine->addMesh(b.mesh));
    engine->simplify();
    engine->computeNormals(true);
    SimplificationHierarchy& h = *engine->hierarchy();
    h.setAutoUpdateNormals(true);
    const std::uint32_t stampA = coreOf(a).normalsCounter, stampB = coreOf(b).normalsCounter;
    // A single step changes exactly one mesh.
    h.simplifyStep();
    const bool movedA = historyOf(coreOf(a))->appliedSteps == 1;
    EXPECT_EQ(coreOf(a).normalsCounter != stampA, movedA);
    EXPECT_EQ(coreOf(b).normalsCounter != stampB, !movedA);
    // Off: no normal work at all.
    h.setAutoUpdateNormals(false);
    const std::uint32_t stampA2 = coreOf(a).normalsCounter, stampB2 = coreOf(b).normalsCounter;
    h.goToFaceCount(h.fullFaceCount() / 2);
    EXPECT_EQ(coreOf(a).normalsCounter, stampA2);
    EXPECT_EQ(coreOf(b).normalsCounter, stampB2);
}

TEST(Hierarchy, AbortedBuildLeavesNoHierarchy)
{
    MeshHolder a(sphereMesh(3));
    const std::vector<reduction_test::Tri> full = reduction_test::triangleSet(coreOf(a));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ProgressRecord record;
    engine->setProgressRecord(&record);
    record.requestAbort();
    engine->simplify();
    EXPECT_TRUE(record.aborted());
    SimplificationHierarchy& h = *engine->hierarchy();
    EXPECT_EQ(h.stepCount(), 0u);
    EXPECT_EQ(h.fullFaceCount(), 0u);
    EXPECT_EQ(historyOf(coreOf(a)), nullptr);
    EXPECT_EQ(reduction_test::triangleSet(coreOf(a)), full);
    engine->setProgressRecord(nullptr);
}

TEST(Hierarchy, MeshesThatLeftTheEngineAreNeverTouched)
{
    // A mesh leaves the engine after the build and is destroyed with its
    // history: the next move must forget the hierarchy without reading it,
    // and bring the mesh that stayed back to full detail.
    MeshHolder a(sphereMesh(2));
    const std::vector<reduction_test::Tri> full = reduction_test::triangleSet(coreOf(a));
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    SimplificationHierarchy* h = nullptr;
    {
        MeshHolder b(sphereMesh(2, 1.0, 3.0));
        ASSERT_TRUE(engine->addMesh(b.mesh));
        engine->simplify();
        h = engine->hierarchy();
        h->goToFaceCount(h->fullFaceCount() / 3);
        ASSERT_LT(coreOf(a).faceCount, full.size());
        ASSERT_TRUE(engine->removeLastMesh());
    }
    // A new mesh may take the freed one's place (and address) in the engine.
    MeshHolder c(sphereMesh(1, 1.0, 6.0));
    ASSERT_TRUE(engine->addMesh(c.mesh));
    EXPECT_EQ(h->nextStepKey(), 0.0f);
    EXPECT_EQ(h->currentError(), -1e38f);
    h->goToFaceCount(0);
    EXPECT_EQ(h->stepCount(), 0u);
    EXPECT_EQ(h->fullFaceCount(), 0u);
    EXPECT_EQ(reduction_test::triangleSet(coreOf(a)), full);
    EXPECT_EQ(historyOf(coreOf(a)), nullptr);
    // A new build over what the engine now holds works as usual.
    engine->simplify();
    EXPECT_EQ(h->fullFaceCount(), coreOf(a).faceCount + coreOf(c).faceCount);
    EXPECT_GT(h->stepCount(), 0u);
    engine->clear();  // c goes before the engine
}

TEST(Hierarchy, LockedFaceSetKeepsItsVerticesAndItsMarksAreCleared)
{
    MeshHolder a(sphereMesh(3));
    MeshCoreF& core = coreOf(a);
    addTwoFaceSets(core);
    std::vector<std::uint32_t> lockedVertices;
    for (std::uint32_t f = 0; f < core.faceCount; ++f)
        if (core.faceSets->setIndices()[f] == 1)
            for (std::uint32_t k = 0; k < 3; ++k)
                lockedVertices.push_back(core.cornerVertex.items[3 * f + k]);
    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ASSERT_TRUE(engine->vertexLocks(0)->lockFaceSet(1, true));
    engine->simplify();
    SimplificationHierarchy& h = *engine->hierarchy();
    ASSERT_GT(h.stepCount(), 0u);
    h.goToFaceCount(0);
    for (std::uint32_t v : lockedVertices)
        ASSERT_TRUE(core.firstCorner(v).valid()) << "vertex " << v;
    // The face-set marks served the build only.
    const std::uint8_t* bytes = engine->vertexLocks(0)->lockBytes();
    ASSERT_NE(bytes, nullptr);
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        ASSERT_EQ(bytes[v] & 4, 0) << "vertex " << v;
    // Face sets stay contiguous after every move.
    EXPECT_TRUE(a->faceSetsSorted());
    h.goToFaceCount(h.fullFaceCount() / 2);
    EXPECT_TRUE(a->faceSetsSorted());
}

TEST(Hierarchy, FaceSetWeightsBecomeVertexWeightsOnce)
{
    // Apex 0 of a closed fan whose faces run through sets A, A, B, B, A
    // (weights 1 and 4): runs A, B, A, the last joining the first, so the
    // apex weighs (1 + 4) / 2.
    MeshHolder m(createMesh(Precision::Single));
    ASSERT_TRUE(m->addFaceSets(2));
    const std::uint32_t n = 5;
    const std::uint32_t sets[n] = {0, 0, 1, 1, 0};
    std::uint32_t index = 0;
    ASSERT_TRUE(m->addVertex(0, 0, 0.5f, index));
    for (std::uint32_t i = 0; i < n; ++i) {
        const float angle = 6.2831853f * float(i) / float(n);
        ASSERT_TRUE(m->addVertex(std::cos(angle), std::sin(angle), 0, index));
    }
    ASSERT_TRUE(m->addVertex(0, 0, -0.5f, index));
    for (std::uint32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(m->setCurrentFaceSet(sets[i]));
        ASSERT_TRUE(m->addTriangle(0, 1 + i, 1 + (i + 1) % n, index));
    }
    ASSERT_TRUE(m->setCurrentFaceSet(0));
    for (std::uint32_t i = 0; i < n; ++i)
        ASSERT_TRUE(m->addTriangle(n + 1, 1 + (i + 1) % n, 1 + i, index));

    EnginePtr engine = makeEngine();
    ASSERT_TRUE(engine->addMesh(m.mesh));
    VertexWeightFacade* weights = engine->vertexWeights(0);
    ASSERT_TRUE(weights->setFaceSetWeight(0, 1.0f));
    ASSERT_TRUE(weights->setFaceSetWeight(1, 4.0f));
    engine->simplify();
    ASSERT_NE(weights->weights(), nullptr);
    EXPECT_FLOAT_EQ(weights->weights()[0], 2.5f);
    EXPECT_FLOAT_EQ(weights->weights()[n + 1], 1.0f);  // bottom apex: set A only

    // Unchanged face-set weights are not converted again: an edited vertex
    // weight stays (clamped into [0.01, 100] like every weight).
    weights->weights()[0] = 7.0f;
    weights->weights()[n + 1] = 1000.0f;
    engine->simplify();
    EXPECT_FLOAT_EQ(weights->weights()[0], 7.0f);
    EXPECT_FLOAT_EQ(weights->weights()[n + 1], 100.0f);
    // A changed face-set weight converts again (clamped to 100).
    ASSERT_TRUE(weights->setFaceSetWeight(1, 500.0f));
    engine->simplify();
    EXPECT_FLOAT_EQ(weights->weights()[0], (1.0f + 100.0f) / 2.0f);
}

TEST(Hierarchy, DoublePrecisionModelAndProgressTexts)
{
    MeshHolder a(createMesh(Precision::Double));
    MeshCoreF scratch;
    reduction_test::makeSphere(scratch, 3);
    MeshCoreD& core = static_cast<Mesh<double>*>(a.mesh)->core;
    for (std::uint32_t v = 0; v < scratch.vertexCount; ++v) {
        const std::uint32_t i = core.addVertex();
        for (int k = 0; k < 3; ++k)
            core.positions.items[i].v[k] = double(scratch.positions.items[v].v[k]);
    }
    for (std::uint32_t f = 0; f < scratch.faceCount; ++f) {
        std::uint32_t x, y, z;
        ASSERT_TRUE(scratch.getFaceVertices(f, x, y, z));
        ASSERT_NE(core.addTriangle(x, y, z), kNoIndex);
    }
    EnginePtr engine(createMeshEngine(Precision::Double));
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ProgressRecord record;
    engine->setProgressRecord(&record);
    engine->simplify();
    EXPECT_STREQ(record.snapshot().groupText, "Building hierarchy...");
    EXPECT_EQ(record.snapshot().stepTag, fourCharTag("SmRH"));
    SimplificationHierarchy& h = *engine->hierarchy();
    ASSERT_GT(h.stepCount(), 100u);
    h.goToFaceCount(h.fullFaceCount() / 4);
    EXPECT_LE(h.faceCount(), h.fullFaceCount() / 4);
    EXPECT_EQ(h.faceCount(), core.faceCount);
    EXPECT_STREQ(record.snapshot().groupText, "Traversing simplification hierarchy...");
    EXPECT_EQ(record.snapshot().stepTag, fourCharTag("SmGf"));
    h.goToStep(0);
    EXPECT_EQ(record.snapshot().stepTag, fourCharTag("SmGT"));
    EXPECT_EQ(h.faceCount(), h.fullFaceCount());
    EXPECT_TRUE(reduction_test::topologyOk(core));
    engine->setProgressRecord(nullptr);
}
