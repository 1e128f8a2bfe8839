// The hierarchy build stopped by Abort in each of its phases: preparation,
// the valences and the rating of "Analyzing vertices", the reduction, the
// merge of the meshes' orders and the walk back that saves the levels. The
// progress record asks for the abort at a chosen progress point of a step,
// exactly where a press of Abort could land, whatever the scheduling of the
// threads. Each build must end aborted with no hierarchy, the model as it
// was, and the engine able to build the same hierarchy afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Two plain grids: a large one first (45,000 faces, some 22,000 steps, so
// that every step of the build reaches its progress points), a small one
// after it. The reduction runs on one thread, so that the progress points
// fall at the same steps in every run.
struct TwoGrids {
    meshtest::MeshHolder large{meshtest::buildMesh<float>(meshtest::grid(150, 150))};
    meshtest::MeshHolder small{meshtest::buildMesh<float>(meshtest::grid(20, 20))};
    EnginePtr engine = makeEngine();
    ProgressRecord record;

    TwoGrids()
    {
        EXPECT_TRUE(engine->addMesh(large.mesh));
        EXPECT_TRUE(engine->addMesh(small.mesh));
        engine->setProgressRecord(&record);
        hierarchyOf(*engine).threadCount = 1;
    }
    ~TwoGrids()
    {
        engine->setProgressRecord(nullptr);
        engine->clear();
    }
    TwoGrids(const TwoGrids&) = delete;
    TwoGrids& operator=(const TwoGrids&) = delete;

    // What the build command's task runs.
    void build()
    {
        engine->discardDerivedNormals();
        engine->prepareForBuild();
        engine->simplify();
    }
    bool prepared(const meshtest::MeshHolder& m) const { return m.core().duplicateRing.isBound(); }
};

}  // namespace

TEST(BuildAbort, EachPhaseEndsTheBuildWithTheModelAsItWas)
{
    TwoGrids reference;
    reference.build();
    ASSERT_FALSE(reference.record.aborted());
    const std::uint32_t steps = reference.engine->hierarchy()->stepCount();
    ASSERT_GT(steps, 16384u + 4096u);

    const struct {
        const char* tag;
        std::uint32_t value;
        const char* phase;
    } phases[] = {
        {"MVC1", 0, "preparation of the large grid"},
        {"SmA1", 0, "valences"},
        {"SmA2", 0, "rating"},
        {"SmSm", 8192, "reduction"},
        {"SmHB", 16384, "merge"},
        {"SmRH", 16384, "walk back saving the levels"},
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        TwoGrids model;
        const std::vector<meshtest::Tri> large = meshtest::triangles(model.large.core());
        const std::vector<meshtest::Tri> small = meshtest::triangles(model.small.core());
        model.record.reset();
        model.record.requestAbortAtForTesting(fourCharTag(p.tag), p.value);
        model.build();
        EXPECT_TRUE(model.record.aborted());
        SimplificationHierarchy& h = *model.engine->hierarchy();
        EXPECT_EQ(h.stepCount(), 0u);
        EXPECT_EQ(h.fullFaceCount(), 0u);
        EXPECT_EQ(historyOf(model.large.core()), nullptr);
        EXPECT_EQ(historyOf(model.small.core()), nullptr);
        // Plain grids: preparation cuts and splits nothing, so the faces
        // keep their vertices.
        EXPECT_EQ(meshtest::triangles(model.large.core()), large);
        EXPECT_EQ(meshtest::triangles(model.small.core()), small);
        EXPECT_TRUE(meshtest::invariantsHold(model.large.core()));
        EXPECT_TRUE(meshtest::invariantsHold(model.small.core()));
        if (p.tag == std::string("MVC1")) {
            // The mesh being prepared is prepared whole, the next one not
            // at all.
            EXPECT_TRUE(model.prepared(model.large));
            EXPECT_FALSE(model.prepared(model.small));
        }

        // The next build, with nothing asked, is the build without the abort.
        model.record.reset();
        model.build();
        EXPECT_FALSE(model.record.aborted());
        EXPECT_EQ(model.engine->hierarchy()->stepCount(), steps);
        EXPECT_TRUE(model.prepared(model.small));
    }
}

// Every step the build's preparation begins is abortable, so the progress
// dialog's Abort button is on while meshes are prepared; and off again once
// the preparation is over.
TEST(BuildAbort, ThePreparationStepsAreAbortable)
{
    TwoGrids model;
    model.record.reset();
    model.record.requestAbortAtForTesting(fourCharTag("MVC1"), 0);
    model.engine->prepareForBuild();
    const ProgressRecord::Snapshot s = model.record.snapshot();
    EXPECT_EQ(s.stepTag, fourCharTag("MVC1"));
    EXPECT_TRUE(s.abortable);
    EXPECT_TRUE(s.aborted);
    model.record.beginTask(fourCharTag("Next"), "a later step");
    EXPECT_FALSE(model.record.snapshot().abortable);
}
