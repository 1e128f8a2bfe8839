// Vertex and face-set locks and weights.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/MeshEngine.h"
#include "engine/VertexLocksImpl.h"
#include "model/FaceSet.h"
#include "tests/model/PreparedMeshSupport.h"

using namespace preparedtest;

namespace {

// Pairs one single-precision engine with one mesh, so that the tests reach that mesh's facades
// under index 0. The constructor uses EXPECT_TRUE because a gtest ASSERT returns from the
// function, which a constructor does not allow. The destructor body runs before any member is
// destroyed, so the engine is cleared while the mesh holder still exists; the holder, declared
// last, then goes before the engine.
struct EngineWith {
    std::unique_ptr<MeshEngine> engine{createMeshEngine(Precision::Single)};
    MeshHolder mesh;
    explicit EngineWith(MeshBase* m) : mesh(m) { EXPECT_TRUE(engine->addMesh(m)); }
    ~EngineWith() { engine->clear(); }
    VertexLockFacade& locks() { return *engine->vertexLocks(0); }
    VertexWeightFacade& weights() { return *engine->vertexWeights(0); }
};

// A 3 x 3 vertex grid with `sets` face sets, numbered from 0. The result is a raw pointer that the
// tests hand straight to EngineWith, whose holder takes it.
MeshBase* gridWithFaceSets(std::uint32_t sets)
{
    MeshBase* mesh = meshtest::buildMesh<float>(meshtest::grid(2, 2));
    EXPECT_TRUE(mesh->addFaceSets(sets));
    return mesh;
}

}  // namespace

TEST(VertexLocks, ToggleAndReadBack)
{
    EngineWith e(meshtest::buildMesh<float>(meshtest::grid(2, 2)));
    VertexLockFacade& locks = e.locks();
    EXPECT_FALSE(locks.hasVertexLocks());
    EXPECT_FALSE(locks.isVertexLocked(1));
    // No lock array exists yet, so this first lock also creates it. The second argument asks for a
    // toggle: the same call again unlocks the vertex, while with false a repeated call leaves it
    // locked. The result is true in both directions, so it does not tell the new state.
    EXPECT_TRUE(locks.lockVertex(1, true));
    EXPECT_TRUE(locks.isVertexLocked(1));
    EXPECT_EQ(locks.lockBytes()[1], 1);
    EXPECT_TRUE(locks.lockVertex(1, true));
    EXPECT_FALSE(locks.isVertexLocked(1));
    EXPECT_TRUE(locks.lockVertex(1, false));
    EXPECT_TRUE(locks.lockVertex(1, false));
    EXPECT_EQ(locks.lockBytes()[1], 1);
    EXPECT_FALSE(locks.lockVertex(9, true));  // 3 x 3 grid: vertices 0..8
    EXPECT_FALSE(locks.createVertexLocks());  // exists already
}

TEST(VertexLocks, LockedListOrdersByByteThenIndex)
{
    EngineWith e(meshtest::buildMesh<float>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                                             {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}, {4, 5, 3}}}));
    VertexLockFacade& locks = e.locks();
    ASSERT_TRUE(locks.createVertexLocks());
    // Bytes 1, 2 and 3 form the three counted groups: vertices 0 and 4, vertex 2, vertex 3. That
    // makes 2 + 1 + 1 = 4 locked vertices; vertex 1 (byte 0) and vertex 5 (byte 4) are in none.
    const std::uint8_t bytes[6] = {1, 0, 2, 3, 1, 4};
    for (std::uint32_t v = 0; v < 6; ++v)
        locks.lockBytes()[v] = bytes[v];
    EXPECT_EQ(locks.lockedListSize(), 0u);  // no count since the change
    // Asked before the list is read, since writing through lockBytes() does not bring the list up
    // to date.
    EXPECT_EQ(locks.lockedVertexCount(), 4u);
    EXPECT_EQ(locks.lockedCount1(), 2u);
    EXPECT_EQ(locks.lockedCount2(), 1u);
    EXPECT_EQ(locks.lockedCount3(), 1u);
    const std::uint32_t* list = locks.lockedVertices();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::vector<std::uint32_t>(list, list + 4), (std::vector<std::uint32_t>{0, 4, 2, 3}));
    EXPECT_EQ(*locks.lockedVertices2(), 2u);
    EXPECT_EQ(*locks.lockedVertices3(), 3u);
    EXPECT_EQ(e.engine->lockedVertexCount(), 4u);
}

TEST(VertexLocks, LocksSurviveTheEngineAndSpreadOverRings)
{
    // Held apart from EngineWith because the mesh has to outlive its first engine and be added to
    // a second one.
    MeshHolder cubeMesh(meshtest::buildMesh<float>(cube()));
    addSideNormals(cubeMesh.mesh);
    std::unique_ptr<MeshEngine> engine(createMeshEngine(Precision::Single));
    ASSERT_TRUE(engine->addMesh(cubeMesh.mesh));
    engine->convertToVertexAttribs();
    ASSERT_TRUE(engine->vertexLocks(0)->lockVertex(0, false));
    // Every copy of the corner (0, 0, 0) is locked.
    const std::vector<std::uint32_t> ring = ringOf(cubeMesh.core(), 0);
    ASSERT_EQ(ring.size(), 3u);
    for (std::uint32_t v : ring)
        EXPECT_TRUE(engine->vertexLocks(0)->isVertexLocked(v));
    // The total counts copies, not positions: one locked cube corner gives 3.
    EXPECT_EQ(engine->lockedVertexCount(), 3u);

    // A new engine's facade finds the locks the mesh already has.
    engine->clear();
    std::unique_ptr<MeshEngine> other(createMeshEngine(Precision::Single));
    ASSERT_TRUE(other->addMesh(cubeMesh.mesh));
    EXPECT_TRUE(other->vertexLocks(0)->hasVertexLocks());
    EXPECT_TRUE(other->vertexLocks(0)->isVertexLocked(ring[1]));
    other->clear();
}

TEST(VertexLocks, AfterAHistoryTheChangeBitIsUsed)
{
    EngineWith e(meshtest::buildMesh<float>(meshtest::grid(1, 1)));
    // Any object under '#SmH' marks a history.
    AttributeObjectHandle h;
    // The type stored here does not matter to the test; lockVertex has only to find the tag, and
    // then writes byte 2 where it would otherwise write 1.
    ASSERT_TRUE(e.mesh.core().attributes.addObject<LockSummary>(h, tags::History));
    h.release();
    EXPECT_TRUE(e.locks().lockVertex(0, true));
    EXPECT_EQ(e.locks().lockBytes()[0], 2);
}

TEST(VertexLocks, FaceSetLocks)
{
    EngineWith e(gridWithFaceSets(3));
    VertexLockFacade& locks = e.locks();
    EXPECT_FALSE(locks.hasFaceSetLocks());
    EXPECT_TRUE(locks.lockFaceSet(2, true));
    // Here the second argument is the wanted state, not a toggle: repeating it returns false and
    // the set stays locked, so the summary below counts it once.
    EXPECT_FALSE(locks.lockFaceSet(2, true));
    EXPECT_TRUE(locks.isFaceSetLocked(2));
    EXPECT_FALSE(locks.isFaceSetLocked(1));
    EXPECT_FALSE(locks.lockFaceSet(3, true));
    auto* impl = static_cast<VertexLockFacadeImpl*>(&locks);
    EXPECT_EQ(impl->summaryObject()->lockedFaceSetCount, 1u);
    EXPECT_TRUE(locks.lockFaceSet(2, false));
    EXPECT_EQ(impl->summaryObject()->lockedFaceSetCount, 0u);

    EngineWith noSets(meshtest::buildMesh<float>(meshtest::grid(1, 1)));
    EXPECT_FALSE(noSets.locks().lockFaceSet(0, true));
}

TEST(VertexWeights, ReadBackExclusionAndClamp)
{
    EngineWith e(gridWithFaceSets(2));
    VertexWeightFacade& w = e.weights();
    EXPECT_EQ(w.vertexWeight(0), 1.0f);
    // Out of range, a vertex weight reads 0, but a face-set weight reads the default 1, as set 7
    // of 2 shows further down.
    EXPECT_EQ(w.vertexWeight(99), 0.0f);
    EXPECT_EQ(w.faceSetWeight(1), 1.0f);
    EXPECT_TRUE(w.setVertexWeight(3, 2.5f));
    EXPECT_EQ(w.vertexWeight(3), 2.5f);
    EXPECT_EQ(w.vertexWeight(4), 1.0f);
    EXPECT_TRUE(w.hasVertexWeights());
    EXPECT_FALSE(w.setFaceSetWeight(0, 3.0f));  // a mesh has one form of weights
    EXPECT_FALSE(w.createVertexWeights());

    // Writing to the array directly skips any range check, so the clamp has to bring the values
    // into 0.01 to 100: 0 becomes 0.01, 250 becomes 100, and 2.5 stays. NaN compares false with
    // both bounds and must still end at 0.01.
    w.weights()[0] = 0.0f;
    w.weights()[1] = 250.0f;
    w.weights()[2] = NAN;
    w.clampVertexWeights();
    EXPECT_EQ(w.vertexWeight(0), 0.01f);
    EXPECT_EQ(w.vertexWeight(1), 100.0f);
    EXPECT_EQ(w.vertexWeight(2), 0.01f);
    EXPECT_EQ(w.vertexWeight(3), 2.5f);
    EXPECT_EQ(w.minWeight(), 0.01f);
    EXPECT_EQ(w.maxWeight(), 100.0f);

    // A fresh mesh is needed, as the first one already carries vertex weights and refuses face-set
    // weights.
    EngineWith sets(gridWithFaceSets(2));
    VertexWeightFacade& fw = sets.weights();
    EXPECT_TRUE(fw.setFaceSetWeight(1, 4.0f));
    EXPECT_TRUE(fw.hasFaceSetWeights());
    EXPECT_EQ(fw.faceSetWeight(1), 4.0f);
    EXPECT_EQ(fw.faceSetWeight(0), 1.0f);
    EXPECT_EQ(fw.faceSetWeight(7), 1.0f);
    EXPECT_FALSE(fw.setVertexWeight(0, 2.0f));
    // Refused because face-set weights exist, whereas the same call above failed on a mesh that
    // already had vertex weights.
    EXPECT_FALSE(fw.createVertexWeights());
}
