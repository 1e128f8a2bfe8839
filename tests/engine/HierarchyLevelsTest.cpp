// Long moves from saved levels must leave exactly what replaying every step
// leaves: the same faces with the same face sets and texture corners, a
// sound corner table, the same counts and errors, and normals equal to a
// fresh computation.
#include <algorithm>
#include <array>
#include <tuple>

#include "engine/HierarchyLevels.h"
#include "tests/engine/HierarchyTestSupport.h"

using namespace hierarchytest;

namespace {

// A face as compared between two meshes: vertices rotated to start at the
// smallest, the texture indices rotated with them, the face set, and the
// bytes of every other face and corner channel (corners in the same
// rotation), normals aside.
using FaceKey =
    std::tuple<std::array<std::uint32_t, 3>, std::array<std::uint32_t, 3>, std::int32_t, std::vector<std::uint8_t>>;

void appendBytes(const AttributeChannelSet& set, std::uint32_t element, std::vector<std::uint8_t>& out)
{
    for (std::uint32_t i = 0; i < set.channelSlots.count; ++i) {
        const ChannelSlot* slot = set.channelSlots.items[i];
        if (slot == nullptr || slot->tag == tags::Normal || slot->tag == tags::NormalBytes)
            continue;
        const std::size_t size = slot->channel->elementSize();
        const auto* bytes = static_cast<const std::uint8_t*>(slot->channel->data()) + size * element;
        out.insert(out.end(), bytes, bytes + size);
    }
}

std::vector<FaceKey> faceKeys(MeshBase& mesh)
{
    MeshCoreF& core = static_cast<Mesh<float>&>(mesh).core;
    std::vector<FaceKey> keys;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        std::array<std::uint32_t, 3> v{}, uv{kNoIndex, kNoIndex, kNoIndex};
        if (!core.getFaceVertices(f, v[0], v[1], v[2]))
            continue;
        (void)mesh.getFaceUVIndices(f, uv[0], uv[1], uv[2]);
        std::uint32_t first = 0;
        while (v[0] > v[1] || v[0] > v[2]) {
            std::rotate(v.begin(), v.begin() + 1, v.end());
            std::rotate(uv.begin(), uv.begin() + 1, uv.end());
            ++first;
        }
        const std::int32_t set = core.faceSets ? core.faceSets->setIndices()[f] : -1;
        std::vector<std::uint8_t> bytes;
        appendBytes(core.faceChannels, f, bytes);
        for (std::uint32_t k = 0; k < 3; ++k)
            appendBytes(core.cornerChannels, 3 * f + (first + k) % 3, bytes);
        keys.emplace_back(v, uv, set, std::move(bytes));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Two meshes: a sphere with two texture charts ('#Dup' copies after the
// preparation) and a smaller one in two face sets.
struct Model {
    MeshHolder a{sphereMesh(4)};
    MeshHolder b{sphereMesh(3, 0.5, 3.0)};
    EnginePtr engine = makeEngine();

    explicit Model(bool levels, bool tightBudget = false)
    {
        addTwoCharts(a.mesh);
        addTwoFaceSets(coreOf(b), 1);
        // A corner channel of no meaning to the engine, carried along by
        // every step like texture corners before the preparation.
        MeshCoreF& core = coreOf(b);
        AttributeHandle marks;
        EXPECT_TRUE(core.cornerChannels.addIntChannel(marks, makeTag("#tst"), 0));
        for (std::uint32_t c = 0; c < 3 * core.faceCount; ++c)
            marks.get<std::int32_t>()[c] = std::int32_t(core.cornerVertex.items[c] * 3 + c % 3);
        marks.release();
        EXPECT_TRUE(engine->addMesh(a.mesh));
        EXPECT_TRUE(engine->addMesh(b.mesh));
        ModelHierarchy<float>& h = hierarchyOf(*engine);
        h.saveLevels = levels;
        h.minLevelSpacing = 50;
        h.levelCount = 40;
        if (tightBudget)
            h.minLevelBudget = 0;  // the share of the model's own size alone
        engine->convertToVertexAttribs();
        engine->simplify();
    }
    ModelHierarchy<float>& hierarchy() { return hierarchyOf(*engine); }
};

::testing::AssertionResult sameState(Model& x, Model& y)
{
    ModelHierarchy<float>& hx = x.hierarchy();
    ModelHierarchy<float>& hy = y.hierarchy();
    if (hx.currentStep() != hy.currentStep() || hx.faceCount() != hy.faceCount() ||
        hx.vertexCount() != hy.vertexCount())
        return ::testing::AssertionFailure()
               << "counts differ at step " << hx.currentStep() << " / " << hy.currentStep();
    if (hx.currentError() != hy.currentError())
        return ::testing::AssertionFailure() << "errors " << hx.currentError() << " vs " << hy.currentError();
    for (auto [mx, my] : {std::pair{x.a.mesh, y.a.mesh}, std::pair{x.b.mesh, y.b.mesh}}) {
        if (!meshtest::invariantsHold(static_cast<Mesh<float>*>(mx)->core))
            return meshtest::invariantsHold(static_cast<Mesh<float>*>(mx)->core);
        if (faceKeys(*mx) != faceKeys(*my))
            return ::testing::AssertionFailure() << "faces differ at step " << hx.currentStep();
        if (mx->faceSetsSorted() != my->faceSetsSorted())
            return ::testing::AssertionFailure() << "face-set order differs";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(HierarchyLevels, LongMovesLeaveWhatReplayingEveryStepLeaves)
{
    Model saved(true), replayed(false);
    ModelHierarchy<float>& hs = saved.hierarchy();
    ModelHierarchy<float>& hr = replayed.hierarchy();
    ASSERT_EQ(hs.stepCount(), hr.stepCount());
    ASSERT_GT(hs.stepCount(), 2000u);
    const std::uint32_t full = hs.fullFaceCount();

    // Face counts in both directions, steps, and single steps in between,
    // including the ends.
    const std::uint32_t percents[] = {50, 10, 1, 10, 73, 100, 0, 100, 33, 34, 2, 95, 0, 60};
    for (std::uint32_t p : percents) {
        hs.goToFaceCount(full * p / 100);
        hr.goToFaceCount(full * p / 100);
        ASSERT_TRUE(sameState(saved, replayed)) << "after the move to " << p << " %";
        hs.simplifyStep();
        hr.simplifyStep();
        ASSERT_TRUE(sameState(saved, replayed)) << "after a step beyond " << p << " %";
        hs.refineStep();
        hr.refineStep();
    }
    for (std::uint32_t step : {hs.stepCount() / 3, hs.stepCount(), 7u, hs.stepCount() - 1, 0u}) {
        hs.goToStep(step);
        hr.goToStep(step);
        ASSERT_TRUE(sameState(saved, replayed)) << "after the move to step " << step;
    }
    EXPECT_GT(hs.levelRestores, 10u);
    EXPECT_EQ(hr.levelRestores, 0u);
}

// Held to a share of what a full-detail copy of the meshes takes, the levels
// are fewer (full detail itself gets none) but still serve the moves, which
// leave exactly what replaying every step leaves.
TEST(HierarchyLevels, LevelsStayWithinAShareOfAFullDetailCopy)
{
    Model tight(true, true), roomy(true), replayed(false);
    ModelHierarchy<float>& ht = tight.hierarchy();
    ModelHierarchy<float>& hm = roomy.hierarchy();
    ModelHierarchy<float>& hr = replayed.hierarchy();
    std::size_t fullCopy = 0;
    std::uint32_t tightLevels = 0, roomyLevels = 0;
    for (std::uint32_t m = 0; m < ht.cores.count; ++m) {
        fullCopy += levelBytesFor(*ht.cores.items[m], *ht.histories.items[m], ht.histories.items[m]->initialFaceCount);
        for (std::uint32_t k = 0; k < ht.meshLevels.items[m].levels.count; ++k) {
            EXPECT_NE(ht.meshLevels.items[m].levels.items[k]->step, 0u) << "full detail took a level";
            ++tightLevels;
        }
        roomyLevels += hm.meshLevels.items[m].levels.count;
    }
    EXPECT_LE(ht.levelBudget, fullCopy / 100 * ModelHierarchy<float>::kLevelBudgetPercent);
    EXPECT_GT(ht.savedLevelBytes, 0u);
    EXPECT_LE(ht.savedLevelBytes, ht.levelBudget);
    EXPECT_GT(tightLevels, 1u);
    EXPECT_LT(tightLevels, roomyLevels);

    const std::uint32_t full = ht.fullFaceCount();
    for (std::uint32_t p : {50u, 10u, 1u, 100u, 30u, 0u, 75u}) {
        ht.goToFaceCount(full * p / 100);
        hr.goToFaceCount(full * p / 100);
        ASSERT_TRUE(sameState(tight, replayed)) << "after the move to " << p << " %";
    }
    EXPECT_GT(ht.levelRestores, 0u);
}

TEST(HierarchyLevels, NormalsAfterARestoreEqualNormalsFromScratch)
{
    Model model(true);
    ModelHierarchy<float>& h = model.hierarchy();
    model.engine->computeFaceNormals();
    model.engine->computeNormals(true);
    h.setAutoUpdateNormals(true);
    const std::uint32_t full = h.fullFaceCount();
    for (std::uint32_t p : {5u, 100u, 40u}) {
        const std::uint32_t before = h.levelRestores;
        h.goToFaceCount(full * p / 100);
        EXPECT_GT(h.levelRestores, before) << p << " %";
        for (MeshBase* mesh : {model.a.mesh, model.b.mesh}) {
            MeshCoreF& core = static_cast<Mesh<float>*>(mesh)->core;
            const NormalSnapshot moved = snapshot(core);
            normals::computeFaceNormals(core);
            normals::recomputeNormals(core, true);
            const NormalSnapshot fresh = snapshot(core);
            ASSERT_FALSE(moved.face.empty());
            EXPECT_TRUE(sameNormals(moved.face, fresh.face)) << p << " %";
            EXPECT_TRUE(sameNormals(moved.vertex, fresh.vertex)) << p << " %";
        }
    }
}

// The view makes the boundary flags ('#B', a corner channel) once the
// hierarchy is built, and again after every move: a channel the levels were
// saved without. Long moves still start from the levels, and the flags the
// view makes after each move equal those made after replaying every step.
TEST(HierarchyLevels, BoundaryFlagsMadeAfterTheBuildKeepTheLevelsInUse)
{
    Model saved(true), replayed(false);
    ModelHierarchy<float>& hs = saved.hierarchy();
    ModelHierarchy<float>& hr = replayed.hierarchy();
    ASSERT_TRUE(saved.engine->constructBoundaries(false));
    ASSERT_TRUE(replayed.engine->constructBoundaries(false));
    ASSERT_TRUE(coreOf(saved.a).cornerChannels.hasChannel(tags::EdgeFlags));
    const std::uint32_t full = hs.fullFaceCount();
    for (std::uint32_t p : {50u, 10u, 1u, 100u, 30u, 0u, 75u}) {
        hs.goToFaceCount(full * p / 100);
        hr.goToFaceCount(full * p / 100);
        (void)saved.engine->constructBoundaries(false);
        (void)replayed.engine->constructBoundaries(false);
        ASSERT_TRUE(sameState(saved, replayed)) << "after the move to " << p << " %";
    }
    EXPECT_GT(hs.levelRestores, 2u);
    // Some corners carry flags (the texture charts' seams are open edges on
    // the prepared mesh), so the comparison above saw them.
    const MeshCoreF& core = coreOf(saved.a);
    const std::uint8_t* flags = core.edgeFlags.get<std::uint8_t>();
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(std::any_of(flags, flags + 3 * core.faceCount, [](std::uint8_t b) { return b != 0; }));
}

// A mesh changed outside the hierarchy (here: two faces swapped, which
// changes no face but every slot-based copy) is never put back from a level
// saved before the change.
TEST(HierarchyLevels, MeshEditedOutsideTheHierarchyIsNotRestored)
{
    Model saved(true), replayed(false);
    ModelHierarchy<float>& hs = saved.hierarchy();
    ModelHierarchy<float>& hr = replayed.hierarchy();
    const std::uint32_t full = hs.fullFaceCount();
    hs.goToFaceCount(full / 2);
    hr.goToFaceCount(full / 2);
    coreOf(saved.a).swapFaces(0, 1);
    coreOf(replayed.a).swapFaces(0, 1);
    const std::uint32_t before = hs.levelRestores;
    hs.goToFaceCount(full);
    hr.goToFaceCount(full);
    ASSERT_TRUE(sameState(saved, replayed));
    // Mesh b was not edited and may still use its levels; mesh a may not.
    hs.goToFaceCount(full / 50);
    hr.goToFaceCount(full / 50);
    ASSERT_TRUE(sameState(saved, replayed));
    EXPECT_LE(hs.levelRestores - before, 2u);
}

// A saved level refuses a mesh whose channels changed since it was taken
// (a channel it could not fill), and the move falls back to the steps.
TEST(HierarchyLevels, LevelWithOtherChannelsIsRefused)
{
    Model model(true);
    MeshCoreF& core = coreOf(model.a);
    SavedMeshLevel* level = saveMeshLevel(core, *model.hierarchy().histories.items[0]);
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(canRestoreMeshLevel(core, *level));
    AttributeHandle extra;
    ASSERT_TRUE(core.cornerChannels.addIntChannel(extra, makeTag("#tst"), 7));
    EXPECT_FALSE(canRestoreMeshLevel(core, *level));
    EXPECT_FALSE(restoreMeshLevel(core, *model.hierarchy().histories.items[0], *level));
    EXPECT_TRUE(meshtest::invariantsHold(core));
    delete level;
}
