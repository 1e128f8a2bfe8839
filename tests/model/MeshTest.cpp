// Mesh object: factory, initial state, upload state, used vertices, bounding
// spheres, scaling, per-vertex texture coordinates from indexed ones, double
// dispatch, and the engine passes reached through the interfaces.
#include <cmath>

#include "MeshTestSupport.h"

using namespace meshtest;

namespace {

template <typename Real>
class MeshTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MeshTest, Precisions);

struct RecordingVisitor final : MeshVisitor {
    bool visitDouble(Mesh<double>&) override
    {
        ++doubles;
        return true;
    }
    bool visitSingle(Mesh<float>&) override
    {
        ++singles;
        return false;
    }
    int doubles = 0;
    int singles = 0;
};

}  // namespace

TEST(Mesh, FactoryMakesTheTwoPrecisionsOnly)
{
    for (int value : {2, 3, 5, 7, 0xFF})
        EXPECT_EQ(createMesh(static_cast<Precision>(value)), nullptr) << value;

    struct Case {
        Precision precision;
        bool isDouble;
        std::int32_t positionType;
        int singles, doubles;
    };
    for (const Case& c : {Case{Precision::Single, false, 4, 1, 0}, Case{Precision::Double, true, 5, 0, 1}}) {
        SCOPED_TRACE(c.isDouble);
        MeshHolder mesh(createMesh(c.precision));
        ASSERT_NE(mesh.mesh, nullptr);
        EXPECT_EQ(mesh->precision, c.precision);
        EXPECT_EQ(mesh->positionType, c.positionType);
        EXPECT_EQ(mesh->indexType, 3);
        EXPECT_EQ(mesh->primitiveType, 7);
        EXPECT_EQ(mesh->tag, tags::Mesh);
        EXPECT_EQ(mesh->extraOwners, 0);
        EXPECT_TRUE(mesh->name.empty());
        EXPECT_TRUE(mesh->sourceName.empty());
        EXPECT_EQ(mesh->engineIndex, -1);
        for (std::int32_t id : mesh->bufferIds)
            EXPECT_EQ(id, -1);
        EXPECT_EQ(mesh->sourceAttributes, 0u);
        EXPECT_EQ(mesh->faceSetSourceAttributes.count, 0u);
        EXPECT_EQ(mesh->faceSetSpheres.count, 0u);
        EXPECT_EQ(mesh->sphere.radius, 0.0f);
        EXPECT_EQ(mesh->edgeClasses, nullptr);
        EXPECT_EQ(mesh->vertexCount(), 0u);
        EXPECT_EQ(mesh->faceCount(), 0u);
        EXPECT_TRUE(mesh->isCompact());
        EXPECT_EQ(mesh->componentsPerPosition(), 3u);
        EXPECT_EQ(mesh->verticesPerFace(), 3u);
        EXPECT_EQ(mesh->isDoublePrecision(), c.isDouble);

        RecordingVisitor visitor;
        EXPECT_EQ(mesh->accept(visitor), c.isDouble);  // the visitor's result comes back
        EXPECT_EQ(visitor.singles, c.singles);
        EXPECT_EQ(visitor.doubles, c.doubles);
    }
}

TYPED_TEST(MeshTest, SharedOwnersKeepTheMeshAlive)
{
    MeshBase* mesh = createMesh(precisionOf<TypeParam>);
    ASSERT_NE(mesh, nullptr);
    mesh->acquire();
    NodePayload::release(mesh);  // one owner left
    EXPECT_EQ(mesh->extraOwners, 0);
    std::uint32_t v;
    EXPECT_TRUE(mesh->addVertex(1, 2, 3, v));
    NodePayload::release(mesh);  // last owner: destroyed and back to its pool
}

// The viewer's upload bookkeeping. Each row changes the mesh one way and says
// which of the three states must then answer false.
TYPED_TEST(MeshTest, UploadStateFollowsEveryChange)
{
    struct Case {
        const char* name;
        void (*change)(MeshBase&);
        bool geometry, normals, uvs;
    };
    const Case cases[] = {
        {"add a vertex",
         [](MeshBase& m) {
             std::uint32_t v;
             m.addVertex(5, 5, 5, v);
         },
         false, false, false},
        {"scale positions", [](MeshBase& m) { m.scalePositions(2.0); }, false, true, true},
        {"change one vertex normal",
         [](MeshBase& m) {
             const float n[3] = {0, 1, 0};
             m.setVertexNormal(1, n);
         },
         true, false, true},
        {"change one texture coordinate",
         [](MeshBase& m) {
             const float t[2] = {9, 9};
             m.setVertexUV(1, t);
         },
         true, true, false},
        {"remove vertex normals", [](MeshBase& m) { m.removeVertexNormals(); }, true, false, true},
        {"rebuild texture coordinates from indexed ones",
         [](MeshBase& m) {
             std::uint32_t i;
             m.addUV(0.5f, 0.5f, i);
             m.setFaceUVIndices(0, i, i, i);
             m.updateVertexUVs();
         },
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHolder mesh(createMesh(precisionOf<TypeParam>));
        // A fresh mesh records nothing and has nothing: every state is current.
        EXPECT_TRUE(mesh->isGeometryCurrent());
        EXPECT_TRUE(mesh->normalsState());
        EXPECT_TRUE(mesh->uvState());

        const MeshRecipe recipe = grid(1, 1);
        for (const Vec3& p : recipe.positions) {
            std::uint32_t v;
            ASSERT_TRUE(mesh->addVertex(p[0], p[1], p[2], v));
        }
        std::uint32_t face;
        ASSERT_TRUE(mesh->addTriangle(0, 1, 3, face));
        const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        ASSERT_TRUE(mesh->setVertexNormals(normals, 4, 12));
        ASSERT_TRUE(mesh->setVertexUVs(uvs, 4, 8));
        EXPECT_FALSE(mesh->isGeometryCurrent());
        EXPECT_FALSE(mesh->normalsState());
        EXPECT_FALSE(mesh->uvState());

        mesh->markGeometryCurrent();
        mesh->markNormalsCurrent();
        mesh->markUVsCurrent();
        mesh->bufferIds[0] = 10;
        mesh->bufferIds[1] = 11;
        mesh->bufferIds[2] = 12;
        ASSERT_TRUE(mesh->isGeometryCurrent() && mesh->normalsState() && mesh->uvState());
        EXPECT_EQ(mesh->geometryBufferId(), 10);
        EXPECT_EQ(mesh->normalBufferId(), 11);
        EXPECT_EQ(mesh->uvBufferId(), 12);

        c.change(*mesh.mesh);
        EXPECT_EQ(mesh->isGeometryCurrent(), c.geometry);
        EXPECT_EQ(mesh->normalsState(), c.normals);
        EXPECT_EQ(mesh->uvState(), c.uvs);
        EXPECT_EQ(mesh->geometryBufferId(), c.geometry ? 10 : -1);
        EXPECT_EQ(mesh->normalBufferId(), c.normals ? 11 : -1);
        EXPECT_EQ(mesh->uvBufferId(), c.uvs ? 12 : -1);
    }
}

TYPED_TEST(MeshTest, UsedVerticesSkipIsolatedOnesAndAreCollectedOnce)
{
    MeshHolder mesh(buildMesh<TypeParam>({{{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {0, 1, 0}}, {{0, 1, 3}}}));
    MeshCore& core = mesh.core();
    EXPECT_EQ(mesh->usedVertexList(), nullptr);
    mesh->collectUsedVertices();
    ASSERT_EQ(mesh->usedVertexCount(), 3u);
    const std::uint32_t* used = mesh->usedVertexList();
    EXPECT_EQ(used[0], 0u);
    EXPECT_EQ(used[1], 1u);
    EXPECT_EQ(used[2], 3u);
    EXPECT_TRUE(core.flags & MeshCore::UsedVerticesValid);

    // While the list is current a second call does no work: a marker left in
    // the list survives.
    core.usedVertices.items[0] = 77;
    mesh->collectUsedVertices();
    EXPECT_EQ(mesh->usedVertexList()[0], 77u);

    // An edit clears the derived bits; the next call rebuilds.
    std::uint32_t face;
    ASSERT_TRUE(mesh->addTriangle(1, 2, 3, face));
    EXPECT_FALSE(core.flags & MeshCore::UsedVerticesValid);
    mesh->collectUsedVertices();
    ASSERT_EQ(mesh->usedVertexCount(), 4u);
    EXPECT_EQ(mesh->usedVertexList()[0], 0u);
    EXPECT_EQ(mesh->usedVertexList()[2], 2u);
}

// The sphere's centre is the box centre; its radius reaches the farthest
// point. Nothing to bound (no vertex) gives radius 0 = not valid, never a
// negative radius that later code would take as valid bounds.
TYPED_TEST(MeshTest, BoundingSphereTable)
{
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        Vec3 centre;
        float radius;
        Vec3 half;
    };
    const float s3 = std::sqrt(3.0f);
    const Case cases[] = {
        {"empty mesh", {}, {0, 0, 0}, 0.0f, {0, 0, 0}},
        {"single vertex", {{3, -4, 5}}, {3, -4, 5}, 0.0f, {0, 0, 0}},
        {"segment", {{0, 0, 0}, {2, 0, 0}}, {1, 0, 0}, 1.0f, {1, 0, 0}},
        {"box corners", {{-1, -1, -1}, {1, 1, 1}, {1, -1, 1}}, {0, 0, 0}, s3, {1, 1, 1}},
        {"octahedron", octahedron().positions, {0, 0, 0}, 1.0f, {1, 1, 1}},
        {"flat box, far corner", {{0, 0, 0}, {4, 2, 0}, {4, 0, 0}, {0, 2, 0}}, {2, 1, 0}, std::sqrt(5.0f), {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHolder mesh(buildMesh<TypeParam>({c.points, {}}));
        mesh->sphere.radius = 123.0f;  // stale value must be replaced
        mesh->computeBoundingSphere();
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(mesh->sphere.centre[k], c.centre[k]);
            EXPECT_FLOAT_EQ(mesh->sphere.halfExtents[k], c.half[k]);
        }
        EXPECT_FLOAT_EQ(mesh->sphere.radius, c.radius);
        EXPECT_GE(mesh->sphere.radius, 0.0f);
        for (const Vec3& p : c.points) {
            const float d =
                std::sqrt((p[0] - c.centre[0]) * (p[0] - c.centre[0]) + (p[1] - c.centre[1]) * (p[1] - c.centre[1]) +
                          (p[2] - c.centre[2]) * (p[2] - c.centre[2]));
            EXPECT_LE(d, mesh->sphere.radius * 1.000001f);
        }
    }
}

// Double positions far from the origin keep their small extent: the double
// form computes in double and only stores floats.
TEST(Mesh, DoubleSphereComputesInDouble)
{
    MeshHolder mesh(createMesh(Precision::Double));
    auto& core = static_cast<MeshD*>(mesh.mesh)->core;
    for (double x : {1.0e8, 1.0e8 + 2.0}) {
        const std::uint32_t v = core.addVertex();
        ASSERT_NE(v, kNoIndex);
        core.positions.items[v] = Double3{{x, 0.0, 0.0}};
    }
    mesh->computeBoundingSphere();
    EXPECT_FLOAT_EQ(mesh->sphere.radius, 1.0f);
    EXPECT_FLOAT_EQ(mesh->sphere.halfExtents[0], 1.0f);
}

// Face-set spheres cover the corners of each (sorted, contiguous) set; a set
// without faces keeps what it had.
TYPED_TEST(MeshTest, FaceSetSpheresCoverTheirFaces)
{
    MeshHolder mesh(createMesh(precisionOf<TypeParam>));
    const MeshRecipe recipe = grid(4, 1);  // x from 0 to 4
    for (const Vec3& p : recipe.positions) {
        std::uint32_t v;
        ASSERT_TRUE(mesh->addVertex(p[0], p[1], p[2], v));
    }
    ASSERT_TRUE(mesh->addFaceSets(3));
    std::uint32_t face;
    // set 1: the cell 0..1 (faces 0, 1), set 0: the cell 3..4 (faces 6, 7),
    // added interleaved; set 2 gets no face.
    for (std::uint32_t f : {0u, 6u, 1u, 7u}) {
        ASSERT_TRUE(mesh->setCurrentFaceSet(f < 4 ? 1 : 0));
        ASSERT_TRUE(mesh->addTriangle(recipe.faces[f][0], recipe.faces[f][1], recipe.faces[f][2], face));
    }
    mesh->faceSetSpheres.items[2].radius = 42.0f;
    mesh->sortFacesByFaceSet();
    mesh->computeBoundingSphere();

    const BoundingSphere& set0 = mesh->faceSetSpheres.items[0];
    const BoundingSphere& set1 = mesh->faceSetSpheres.items[1];
    EXPECT_FLOAT_EQ(set0.centre[0], 3.5f);
    EXPECT_FLOAT_EQ(set1.centre[0], 0.5f);
    EXPECT_FLOAT_EQ(set0.radius, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(set1.radius, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(mesh->faceSetSpheres.items[2].radius, 42.0f);
    EXPECT_FLOAT_EQ(mesh->sphere.centre[0], 2.0f);  // every vertex, used or not
}

TYPED_TEST(MeshTest, ScalePositionsScalesPointsAndSpheresAndAdvancesGeometryCounter)
{
    MeshHolder mesh(buildMesh<TypeParam>(octahedron()));
    ASSERT_TRUE(mesh->addFaceSets(1));
    mesh->sortFacesByFaceSet();
    mesh->computeBoundingSphere();
    mesh->faceSetSpheres.items[0] = BoundingSphere{{1, 2, 3}, 4, {0.5f, 0.5f, 0.5f}};
    const std::uint32_t counter = mesh.core().geometryCounter;

    mesh->scalePositions(2.0);

    float p[3];
    ASSERT_TRUE(mesh->getPosition(0, p));
    EXPECT_EQ(p[0], 2.0f);
    ASSERT_TRUE(mesh->getPosition(3, p));
    EXPECT_EQ(p[1], -2.0f);
    EXPECT_FLOAT_EQ(mesh->sphere.radius, 2.0f);
    EXPECT_FLOAT_EQ(mesh->sphere.halfExtents[2], 2.0f);
    const BoundingSphere& s = mesh->faceSetSpheres.items[0];
    EXPECT_FLOAT_EQ(s.centre[2], 6.0f);
    EXPECT_FLOAT_EQ(s.radius, 8.0f);
    EXPECT_FLOAT_EQ(s.halfExtents[0], 1.0f);
    EXPECT_NE(mesh.core().geometryCounter, counter);
}

// Per-vertex '#UV' from the indexed form: the first registered corner of a
// vertex decides; a vertex without a corner, or whose corner has no index,
// gets (0, 0).
TYPED_TEST(MeshTest, UpdateVertexUVsFromFirstCorner)
{
    MeshHolder mesh(
        buildMesh<TypeParam>({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {0, 2, 3}}}));
    mesh->updateVertexUVs();
    EXPECT_FALSE(mesh->hasVertexUVs());  // nothing to build from

    const float values[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ASSERT_EQ(mesh->addUVs(values, 4), 4u);
    ASSERT_TRUE(mesh->setFaceUVIndices(0, 0, 1, 2));
    // Face 1 gives its corners other values; vertex 3 is only in face 1.
    ASSERT_TRUE(mesh->setFaceUVIndices(1, 3, 3, 3));
    MeshCore& core = mesh.core();
    core.uvs->index.get<std::int32_t>()[5] = -1;  // corner 2 of face 1 (vertex 3): no index

    mesh->updateVertexUVs();
    ASSERT_TRUE(mesh->hasVertexUVs());
    for (std::uint32_t v = 0; v < 5; ++v) {
        SCOPED_TRACE(v);
        float expected[2] = {0.0f, 0.0f};
        const CornerId c = core.firstCorner(v);
        if (c.valid()) {
            const std::int32_t i = core.uvs->index.get<std::int32_t>()[c.packed()];
            if (i >= 0) {
                expected[0] = values[2 * i];
                expected[1] = values[2 * i + 1];
            }
        }
        float uv[2];
        ASSERT_TRUE(mesh->getVertexUV(v, uv));
        EXPECT_EQ(uv[0], expected[0]);
        EXPECT_EQ(uv[1], expected[1]);
    }
    float uv[2];
    ASSERT_TRUE(mesh->getVertexUV(3, uv));
    EXPECT_EQ(uv[0], 0.0f);  // vertex 3's only corner has no index
    ASSERT_TRUE(mesh->getVertexUV(4, uv));
    EXPECT_EQ(uv[0], 0.0f);  // isolated
}

// The normal, boundary and edge passes are reached through the mesh itself,
// with no engine in the process: a unit square of two faces facing +z.
TYPED_TEST(MeshTest, NormalAndBoundaryPassesAreReachedThroughTheInterfaces)
{
    MeshHolder mesh(buildMesh<TypeParam>(grid(1, 1)));
    EXPECT_FALSE(mesh->hasFaceNormals());
    mesh->updateFaceNormals();
    EXPECT_TRUE(mesh->hasFaceNormals());
    mesh->computeVertexNormals();
    ASSERT_TRUE(mesh->hasVertexNormals());
    for (std::uint32_t v = 0; v < 4; ++v) {
        float n[3];
        ASSERT_TRUE(mesh->getVertexNormal(v, n));
        EXPECT_EQ((std::array<float, 3>{n[0], n[1], n[2]}), (std::array<float, 3>{0, 0, 1})) << v;
    }
    const std::uint32_t stamp = mesh.core().normalsCounter;
    mesh->recomputeNormals();
    EXPECT_NE(mesh.core().normalsCounter, stamp);

    EXPECT_TRUE(mesh->analyzeEdges(true));
    std::uint32_t open = 0;
    for (std::uint32_t corner = 0; corner < 6; ++corner) {
        std::uint8_t flags = 0;
        ASSERT_TRUE(mesh->getCornerEdgeFlags(corner, flags));
        open += (flags & 1) != 0 ? 1 : 0;
    }
    EXPECT_EQ(open, 4u);  // the square's rim; the diagonal is shared
    const EdgeStatistics counts = mesh->examineMeshEdges();
    EXPECT_EQ(counts.edges, 5u);
    EXPECT_EQ(counts.openEdges, 4u);
    EXPECT_EQ(mesh->buildEdgeClassLists(1), 4u);

    std::uint8_t flags = 0;
    EXPECT_FALSE(mesh->analyzeEdges(true));  // current: nothing to do
    mesh->removeEdgeFlags();
    EXPECT_FALSE(mesh->getCornerEdgeFlags(0, flags));
    EXPECT_TRUE(mesh->analyzeEdges(false));
    EXPECT_TRUE(mesh->getCornerEdgeFlags(0, flags));
}
