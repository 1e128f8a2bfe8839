// The engine object: mesh list, scene collection, facades, settings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/MeshEngine.h"
#include "engine/MeshEngineImpl.h"
#include "engine/SimplificationHierarchy.h"
#include "engine/VertexLocksImpl.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"
#include "tests/model/PreparedMeshSupport.h"

using namespace preparedtest;

namespace {

using EnginePtr = std::unique_ptr<MeshEngine>;

EnginePtr singleEngine() { return EnginePtr(createMeshEngine(Precision::Single)); }

// A model group with one mesh node per given mesh, added under "Models".
// The nodes take over the meshes.
GroupNode* addModel(Scene& scene, std::initializer_list<MeshBase*> meshes)
{
    GroupNode* model = new GroupNode();
    for (MeshBase* m : meshes) {
        MeshNode* node = new MeshNode(m);
        // This comes after the node is built around the mesh: the node must hold the mesh before
        // this function gives up its own claim to it.
        NodePayload::release(m);
        SceneNode::addChild(model, node);
    }
    scene.addModel(model);
    return model;
}

// Scales a fresh cube about the origin. The unscaled cube reaches 0.5 along each axis, so a cube
// of scale s has its corners at a distance of s / 2 * sqrt(3). The caller owns the mesh it gets
// back.
MeshBase* scaledCube(float scale)
{
    MeshRecipe recipe = cube();
    for (auto& p : recipe.positions)
        for (float& x : p)
            x *= scale;
    return meshtest::buildMesh<float>(recipe);
}

}  // namespace

TEST(MeshEngine, CreateByPrecision)
{
    EnginePtr single(createMeshEngine(Precision::Single));
    EnginePtr dbl(createMeshEngine(Precision::Double));
    ASSERT_NE(single, nullptr);
    ASSERT_NE(dbl, nullptr);
    EXPECT_EQ(single->precision(), Precision::Single);
    EXPECT_EQ(dbl->precision(), Precision::Double);
    // Values that name neither precision give null instead of falling back to one of the two
    // engines.
    EXPECT_EQ(createMeshEngine(static_cast<Precision>(2)), nullptr);
    EXPECT_EQ(createMeshEngine(static_cast<Precision>(0xFF)), nullptr);
}

TEST(MeshEngine, EmptyEngineAnswers)
{
    EnginePtr engine = singleEngine();
    EXPECT_TRUE(engine->isEmpty());
    EXPECT_EQ(engine->meshCount(), 0u);
    EXPECT_EQ(engine->faceCount(), 0u);
    EXPECT_EQ(engine->vertexCount(), 0u);
    // With no meshes there is none left to prepare, so the answer is true, while the question
    // about face normals is answered with false.
    EXPECT_TRUE(engine->allMeshesPrepared());
    EXPECT_FALSE(engine->hasFaceNormals());
    // Index 0 is already past the end of an empty list, and each of the per-mesh getters answers
    // that with null.
    EXPECT_EQ(engine->mesh(0), nullptr);
    EXPECT_EQ(engine->vertexLocks(0), nullptr);
    EXPECT_EQ(engine->vertexWeights(0), nullptr);
    EXPECT_EQ(engine->meshSettings(0), nullptr);
    EXPECT_FALSE(engine->removeLastMesh());
    EXPECT_FALSE(engine->constructBoundaries(true));
    engine->updateModelRadius();
    // The cast to the float implementation holds only because the engine was created with
    // Precision::Single.
    EXPECT_EQ(static_cast<MeshEngineImpl<float>*>(engine.get())->modelRadius, 0.0f);
    EXPECT_TRUE(engine->uvFoldSeams());
    EngineSettings* s = engine->settings();
    EXPECT_FALSE(s->keepBoundaries());
    EXPECT_TRUE(s->preventUVFoldovers());
    EXPECT_FALSE(s->preventXYFoldovers());
    EXPECT_FALSE(s->errorBoundEnabled());
    EXPECT_EQ(s->errorBound(), 0.0f);
    // The hierarchy of an empty engine exists and holds nothing.
    ASSERT_NE(engine->hierarchy(), nullptr);
    EXPECT_EQ(engine->hierarchy()->stepCount(), 0u);
    EXPECT_EQ(engine->hierarchy()->fullFaceCount(), 0u);
}

TEST(MeshEngine, AddMeshRefusesOtherKindAndSecondAdoption)
{
    EnginePtr engine = singleEngine();
    MeshHolder d(meshtest::buildMesh<double>(cube()));
    MeshHolder f(meshtest::buildMesh<float>(cube()));
    // The engine is single precision and the mesh double, so it is refused and leaves the counts
    // as they were.
    EXPECT_FALSE(engine->addMesh(d.mesh));
    EXPECT_TRUE(engine->addMesh(f.mesh));
    EXPECT_EQ(f->engineIndex, 0);
    // The mesh already has engineIndex 0. A mesh sits in the list at most once, so this second
    // call fails and the count stays at 1.
    EXPECT_FALSE(engine->addMesh(f.mesh));
    EXPECT_EQ(engine->meshCount(), 1u);
    EXPECT_EQ(engine->faceCount(), 12u);
    EXPECT_EQ(engine->vertexCount(), 8u);
    EXPECT_EQ(engine->mesh(0), f.mesh);
    ASSERT_NE(engine->vertexLocks(0), nullptr);

    // A mesh that leaves the engine can be adopted again.
    EXPECT_TRUE(engine->removeLastMesh());
    // An engineIndex of -1 marks a mesh that no engine holds, and both removeLastMesh and clear
    // must put it back, or the mesh could not be adopted again.
    EXPECT_EQ(f->engineIndex, -1);
    EXPECT_TRUE(engine->addMesh(f.mesh));
    engine->clear();
    EXPECT_EQ(f->engineIndex, -1);
    EXPECT_TRUE(engine->isEmpty());
}

TEST(MeshEngine, SecondModelKeepsTheFirstModelsMeshes)
{
    Scene scene;
    EnginePtr engine = singleEngine();
    addModel(scene, {scaledCube(1.0f), scaledCube(2.0f)});
    engine->setScene(&scene);
    ASSERT_EQ(engine->meshCount(), 2u);

    // Import of a second model: the scene keeps the first one.
    addModel(scene, {scaledCube(3.0f)});
    // The same scene is set a second time with three meshes in it. The two already held must keep
    // their places, so that engineIndex still equals the position in the list, and only the new
    // one is appended.
    engine->setScene(&scene);
    ASSERT_EQ(engine->meshCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(engine->mesh(i)->engineIndex, std::int32_t(i));
        EXPECT_NE(engine->vertexLocks(i), nullptr);
        EXPECT_NE(engine->meshSettings(i), nullptr);
    }
    // Radius from bounds computed on demand, never 0 for real meshes.
    const float radius = static_cast<MeshEngineImpl<float>*>(engine.get())->modelRadius;
    // The cube of scale 3 is the largest and decides the radius: its corners lie at (1.5, 1.5,
    // 1.5), which is 1.5 * sqrt(3), about 2.598, from the origin.
    EXPECT_NEAR(radius, 1.5f * std::sqrt(3.0f), 1e-5f);

    // A mesh that already belongs elsewhere is passed over.
    MeshBase* foreign = scaledCube(1.0f);
    // Set by hand so that the mesh looks as if another engine had adopted it.
    foreign->engineIndex = 0;
    addModel(scene, {foreign});
    engine->setScene(&scene);
    EXPECT_EQ(engine->meshCount(), 3u);
    // The engine never took this mesh, so its clear() would not reset the mark; the test undoes it
    // itself. The engine then lets go of its meshes before the scene drops the nodes that hold
    // them.
    foreign->engineIndex = -1;
    engine->clear();
    scene.clear();
}

TEST(MeshEngine, ScalingUpdatesTheModelRadius)
{
    EnginePtr engine = singleEngine();
    MeshHolder m(scaledCube(2.0f));
    ASSERT_TRUE(engine->addMesh(m.mesh));
    engine->updateModelRadius();
    auto* impl = static_cast<MeshEngineImpl<float>*>(engine.get());
    EXPECT_NEAR(impl->modelRadius, std::sqrt(3.0f), 1e-5f);
    // No updateModelRadius call follows: scaleMeshes must refresh the radius itself. It goes from
    // about 1.732 to 17.32, hence the wider tolerance below.
    engine->scaleMeshes(10.0);
    EXPECT_NEAR(impl->modelRadius, 10.0f * std::sqrt(3.0f), 1e-4f);
    // The holder is declared after the engine and so destroyed before it. Clearing here keeps the
    // engine from listing a mesh that is already gone.
    engine->clear();
}

TEST(MeshEngine, PreparesEveryMeshOnce)
{
    EnginePtr engine = singleEngine();
    MeshHolder a(meshtest::buildMesh<float>(cube()));
    MeshHolder b(meshtest::buildMesh<float>(cube()));
    addSideNormals(a.mesh);
    ASSERT_TRUE(engine->addMesh(a.mesh));
    ASSERT_TRUE(engine->addMesh(b.mesh));
    EXPECT_FALSE(engine->allMeshesPrepared());
    engine->convertToVertexAttribs();
    EXPECT_TRUE(engine->allMeshesPrepared());
    // With side normals, each of the cube's 8 corners splits into one vertex per adjoining side, 8
    // * 3 = 24. The second cube has no normals and keeps its 8, which makes 32.
    EXPECT_EQ(engine->vertexCount(), 24u + 8u);
    // A repeated call must find both meshes prepared and split nothing further.
    engine->convertToVertexAttribs();
    EXPECT_EQ(engine->vertexCount(), 24u + 8u);
    engine->clear();
}

TEST(MeshEngine, ConstructBoundariesReportsOnlyMeshesItAnalyzed)
{
    EnginePtr engine = singleEngine();
    MeshHolder m(meshtest::buildMesh<float>(cube()));
    ASSERT_TRUE(engine->addMesh(m.mesh));
    // The argument forces a new analysis. With false, only meshes whose edge flags are out of date
    // are analysed, and the result is true only if at least one was.
    EXPECT_TRUE(engine->constructBoundaries(false));
    EXPECT_FALSE(engine->constructBoundaries(false));  // flags current
    EXPECT_TRUE(engine->constructBoundaries(true));
    EXPECT_EQ(engine->filterBoundaries(0x3F), 0u);  // closed cube

    // A mesh with a free face slot cannot be analysed: no success for it.
    m.core().removeFace(0);
    EXPECT_FALSE(engine->constructBoundaries(false));
    // The flag must stay clear, or later calls would take the skipped mesh for an analysed one.
    EXPECT_FALSE(m.core().flags & MeshCore::EdgeFlagsDone);

    engine->discardBoundaries();
    EXPECT_FALSE(m.core().edgeFlags.isBound());
    engine->clear();
}

TEST(MeshEngine, DiscardsAndFoldOption)
{
    EnginePtr engine = singleEngine();
    MeshHolder m(meshtest::buildMesh<float>(cube()));
    addSideNormals(m.mesh);
    m->sourceAttributes = 3;
    ASSERT_TRUE(engine->addMesh(m.mesh));
    EXPECT_EQ(engine->discardNormals(), 1u);
    EXPECT_EQ(engine->discardNormals(), 0u);
    // Discarding normals clears the lowest bit of sourceAttributes and keeps the other: 3 becomes
    // 2.
    EXPECT_EQ(m->sourceAttributes, 2u);
    EXPECT_EQ(m.core().normals, nullptr);

    // Set by hand, without an analysis, to show whether the option's setter clears it. Only a real
    // change of the option may do so, since edges classified under the old value no longer apply.
    m.core().flags |= MeshCore::EdgeFlagsDone;
    engine->setUVFoldSeams(true);  // unchanged value: flags kept
    EXPECT_TRUE(m.core().flags & MeshCore::EdgeFlagsDone);
    engine->setUVFoldSeams(false);
    EXPECT_FALSE(engine->uvFoldSeams());
    EXPECT_FALSE(m.core().flags & MeshCore::EdgeFlagsDone);
    engine->clear();
}

TEST(MeshSettings, DensityLockAndDefaults)
{
    EnginePtr engine = singleEngine();
    MeshHolder m(meshtest::buildMesh<float>(cube()));
    ASSERT_TRUE(engine->addMesh(m.mesh));
    MeshSimplifySettings* s = engine->meshSettings(0);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(m.core().attributes.contains(tags::SimplifySettings));
    EXPECT_EQ(s->density(), 1.0f);
    EXPECT_TRUE(m.core().attributes.contains(tags::SimplifySettings));  // getter attaches the record
    EXPECT_TRUE(s->preventUVFoldovers());
    EXPECT_FALSE(s->isLocked());

    EXPECT_TRUE(s->setDensity(4.0f));
    // A density must be finite and above zero. A refused value leaves the stored one alone, so 4
    // is still read back afterwards.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_FALSE(s->setDensity(bad)) << bad;
    EXPECT_EQ(s->density(), 4.0f);
    EXPECT_TRUE(s->setLocked(true));
    EXPECT_TRUE(s->isLocked());
    s->setErrorBound(true, 0.5f);
    EXPECT_TRUE(s->errorBoundEnabled());
    EXPECT_EQ(s->errorBound(), 0.5f);

    // The record belongs to the mesh: a new engine reads the same values.
    engine->clear();
    EnginePtr other = singleEngine();
    ASSERT_TRUE(other->addMesh(m.mesh));
    EXPECT_EQ(other->meshSettings(0)->density(), 4.0f);
    EXPECT_TRUE(other->meshSettings(0)->isLocked());
    other->clear();
}

TEST(MeshEngine, DoubleEngineTakesDoubleMeshesAndReportsProgress)
{
    std::unique_ptr<MeshEngine> engine(createMeshEngine(Precision::Double));
    MeshHolder f(meshtest::buildMesh<float>(cube()));
    MeshHolder d(meshtest::buildMesh<double>(cube()));
    addSideNormals(d.mesh);
    EXPECT_FALSE(engine->addMesh(f.mesh));
    ASSERT_TRUE(engine->addMesh(d.mesh));

    ProgressRecord record;
    engine->setProgressRecord(&record);
    // The mesh was added before the record was set, so the setter has to hand the record on to
    // meshes in the list.
    EXPECT_EQ(d.core().progress, &record);  // meshes already held report too
    engine->convertToVertexAttribs();
    const ProgressRecord::Snapshot s = record.snapshot();
    EXPECT_STREQ(s.groupFormat, "Preparing mesh %u of %u");
    EXPECT_EQ(s.groupCount, 1u);
    EXPECT_EQ(s.groupIndex, 1u);
    EXPECT_EQ(s.stepTag, fourCharTag("MVC1"));
    EXPECT_EQ(engine->vertexCount(), 24u);

    EXPECT_TRUE(engine->constructBoundaries(true));
    EXPECT_STREQ(record.snapshot().groupFormat, "Constructing boundaries of mesh %u of %u");
    EXPECT_EQ(record.snapshot().stepTag, fourCharTag("MBVA"));
    // Only the side diagonals stay linked: 36 - 12 = 24 open half-edges,
    // each flagged with its start vertex's seam byte (a normal seam).
    EXPECT_EQ(engine->filterBoundaries(2), 24u);
    EXPECT_EQ(engine->classifiedEdgeCount(), 24u);
    EXPECT_EQ(d->edgeClassTotal(EdgeClassNormalBoundary), 24u);
    EXPECT_EQ(engine->filterBoundaries(1), 0u);  // no real border
    // The record is a local declared after the engine and goes away first, so the engine is
    // detached from it here.
    engine->setProgressRecord(nullptr);
    engine->clear();
}
