// Transforms, world matrices, node bounds, mesh nodes and display colours.
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/Scene.h"
#include "model/SceneBounds.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "model/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// Applies a node's world matrix (identity when it has none) to a point.
void toWorld(const SceneNode* node, const float p[3], float out[3])
{
    if (node->worldMatrix == nullptr) {
        for (int i = 0; i < 3; ++i)
            out[i] = p[i];
        return;
    }
    const float v[4] = {p[0], p[1], p[2], 1.0f};
    float r[4];
    mulMat4Vec4(r, v, node->worldMatrix->m);
    for (int i = 0; i < 3; ++i)
        out[i] = r[i] / r[3];
}

void expectPoint(const float* actual, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(actual[0], x, 1e-5f) << what;
    EXPECT_NEAR(actual[1], y, 1e-5f) << what;
    EXPECT_NEAR(actual[2], z, 1e-5f) << what;
}

Transform* newTransform()
{
    Transform* t = new Transform();
    EXPECT_NE(t, nullptr);
    return t;
}

// Gives node a transform it holds alone.
Transform* attach(SceneNode* node, Transform* t)
{
    node->setTransform(t);
    NodePayload::release(t);
    return t;
}

// A mesh with the given points and one triangle per three points (the rest
// unused), single precision. The caller owns it.
MeshBase* meshOf(const std::vector<float>& xyz)
{
    MeshBase* mesh = createMesh(Precision::Single);
    EXPECT_NE(mesh, nullptr);
    const std::uint32_t n = std::uint32_t(xyz.size() / 3);
    EXPECT_EQ(mesh->addVertices(xyz.data(), n, 12), n);
    for (std::uint32_t v = 0; v + 2 < n; v += 3) {
        std::uint32_t face = 0;
        EXPECT_TRUE(mesh->addTriangle(v, v + 1, v + 2, face));
    }
    return mesh;
}

// A mesh node over mesh under parent; the node holds the only share.
MeshNode* meshNode(MeshBase* mesh, GroupNode* parent)
{
    MeshNode* node = new MeshNode(mesh);
    NodePayload::release(mesh);
    if (parent != nullptr)
        SceneNode::addChild(parent, node);
    return node;
}

bool sphereContains(const NodeBounds& b, const float p[3], float slack)
{
    const float dx = p[0] - b.center[0];
    const float dy = p[1] - b.center[1];
    const float dz = p[2] - b.center[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= b.radius + slack;
}

bool boxContains(const NodeBounds& b, const float p[3], float slack)
{
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(p[i] - b.center[i]) > b.halfExtents[i] + slack)
            return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Matrices and local transforms

TEST(Transform, MatrixHelpersAreColumnMajorAndPreMultiply)
{
    float m[16];
    identityMatrix4(m);
    const float t[3] = {1, 2, 3};
    translateMatrix4(m, t);
    EXPECT_FLOAT_EQ(m[12], 1.0f);
    EXPECT_FLOAT_EQ(m[13], 2.0f);
    EXPECT_FLOAT_EQ(m[14], 3.0f);

    // a scales x by 2: a x m translates first, then scales.
    float a[16];
    identityMatrix4(a);
    a[0] = 2.0f;
    multiplyMatrix4(m, a);
    const float p[4] = {1, 1, 1, 1};
    float out[4];
    mulMat4Vec4(out, p, m);
    expectPoint(out, 4.0f, 3.0f, 4.0f, "scale after translate");
    EXPECT_FLOAT_EQ(out[3], 1.0f);

    // out may alias v.
    float v[4] = {1, 0, 0, 1};
    mulMat4Vec4(v, v, m);
    expectPoint(v, 4.0f, 2.0f, 3.0f, "aliased");
}

TEST(Transform, LocalMatrixComposesTranslationCenterRotationScale)
{
    // M = T(translation) T(center) R S T(-center).
    Transform* t = newTransform();
    EXPECT_EQ(t->tag, payload_tags::Transform);
    ASSERT_TRUE(t->setCenter(1, 0, 0));
    ASSERT_TRUE(t->setScale(2, 2, 2));
    ASSERT_TRUE(t->setRotation(0, 0, 1, kPi / 2));
    ASSERT_TRUE(t->setTranslation(0, 0, 5));
    EXPECT_EQ(t->valid, 0);
    t->computeLocalMatrix();
    EXPECT_EQ(t->valid, 1);
    const float p[4] = {2, 0, 0, 1};
    float out[4];
    mulMat4Vec4(out, p, t->localMatrix);
    // (2,0,0) - c = (1,0,0); x2 = (2,0,0); 90 deg about z = (0,2,0); + c = (1,2,0); + t.
    expectPoint(out, 1.0f, 2.0f, 5.0f, "composed");

    // The center is a fixed point of rotation and scale.
    const float c[4] = {1, 0, 0, 1};
    mulMat4Vec4(out, c, t->localMatrix);
    expectPoint(out, 1.0f, 0.0f, 5.0f, "center");
    NodePayload::release(t);
}

TEST(Transform, SettersMarkTheMatrixStale)
{
    Transform* t = newTransform();
    ASSERT_TRUE(t->setTranslation(1, 0, 0));
    t->computeLocalMatrix();
    EXPECT_FLOAT_EQ(t->localMatrix[12], 1.0f);
    ASSERT_TRUE(t->setTranslation(7, 0, 0));
    EXPECT_EQ(t->valid, 0);
    t->computeLocalMatrix();
    EXPECT_FLOAT_EQ(t->localMatrix[12], 7.0f);
    NodePayload::release(t);
}

TEST(Transform, RotationAxisIsNormalised)
{
    // Axes as files store them: scaled, or zero.
    struct Case {
        float axis[3];
        float expected[3];  // image of (1, 0, 0) under a quarter turn
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}},
        {{0, 0, 3}, {0, 1, 0}},
        {{0, 0, 0.25f}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}},  // no axis: no rotation
    };
    for (const Case& c : cases) {
        Transform* t = newTransform();
        ASSERT_TRUE(t->setRotation(c.axis[0], c.axis[1], c.axis[2], kPi / 2));
        t->computeLocalMatrix();
        const float p[4] = {1, 0, 0, 1};
        float out[4];
        mulMat4Vec4(out, p, t->localMatrix);
        expectPoint(out, c.expected[0], c.expected[1], c.expected[2], "axis");
        EXPECT_NEAR(out[3], 1.0f, 1e-6f);
        NodePayload::release(t);
    }
}

// ---------------------------------------------------------------------------
// World matrices

TEST(WorldMatrix, NoTransformAnywhereLeavesEveryMatrixNull)
{
    GroupNode model;
    GroupNode* inner = new GroupNode();
    SceneNode::addChild(&model, inner);
    MaterialsNode* leaf = new MaterialsNode();
    SceneNode::addChild(inner, leaf);
    model.updateTransform();
    for (const SceneNode* n : std::vector<const SceneNode*>{&model, inner, leaf}) {
        EXPECT_EQ(n->worldMatrix, nullptr);
        EXPECT_FLOAT_EQ(n->worldScale, 1.0f);
    }
}

TEST(WorldMatrix, NestedTransformsComposeAndChildrenShareBlocks)
{
    GroupNode model;
    Transform* outer = attach(&model, newTransform());
    ASSERT_TRUE(outer->setTranslation(10, 0, 0));
    ASSERT_TRUE(outer->setScale(2, 2, 2));
    GroupNode* middle = new GroupNode();
    SceneNode::addChild(&model, middle);  // no transform: shares the block
    GroupNode* inner = new GroupNode();
    SceneNode::addChild(middle, inner);
    Transform* innerT = attach(inner, newTransform());
    ASSERT_TRUE(innerT->setRotation(0, 0, 1, kPi / 2));
    ASSERT_TRUE(innerT->setScale(3, 3, 3));
    MaterialsNode* leaf = new MaterialsNode();
    SceneNode::addChild(inner, leaf);

    for (int round = 0; round < 3; ++round) {
        model.updateTransform();
        ASSERT_NE(model.worldMatrix, nullptr);
        EXPECT_EQ(middle->worldMatrix, model.worldMatrix);
        EXPECT_EQ(model.worldMatrix->extraOwners, 1);  // model and middle
        ASSERT_NE(inner->worldMatrix, nullptr);
        EXPECT_NE(inner->worldMatrix, model.worldMatrix);
        EXPECT_EQ(leaf->worldMatrix, inner->worldMatrix);
        EXPECT_EQ(inner->worldMatrix->extraOwners, 1);  // inner and leaf
        // x scales 2 and 3: 6, however often the update runs.
        EXPECT_FLOAT_EQ(inner->worldScale, 6.0f);
        EXPECT_FLOAT_EQ(leaf->worldScale, 6.0f);
        EXPECT_FLOAT_EQ(middle->worldScale, 2.0f);

        // world(inner) = outer x inner: (1,0,0) -> x3 -> rotate (0,3,0) -> x2 (0,6,0) -> + (10,0,0).
        const float p[3] = {1, 0, 0};
        float out[3];
        toWorld(leaf, p, out);
        expectPoint(out, 10.0f, 6.0f, 0.0f, "nested");
    }

    // Removing the inner transform makes inner share its parent's block again.
    inner->setTransform(nullptr);
    model.updateTransform();
    EXPECT_EQ(inner->worldMatrix, model.worldMatrix);
    EXPECT_EQ(leaf->worldMatrix, model.worldMatrix);
    EXPECT_EQ(model.worldMatrix->extraOwners, 3);
    EXPECT_FLOAT_EQ(leaf->worldScale, 2.0f);
}

TEST(WorldMatrix, WorldScaleUsesTheLargestAxisScale)
{
    struct Case {
        float scale[3];
        float expected;
    };
    const Case cases[] = {
        {{2, 2, 2}, 2.0f},
        {{1, 3, 2}, 3.0f},  // not the x scale alone
        {{0.5f, 0.25f, 0.1f}, 0.5f},
        {{-4, 1, 1}, 4.0f},  // a mirror still stretches by 4
    };
    for (const Case& c : cases) {
        GroupNode node;
        Transform* t = attach(&node, newTransform());
        ASSERT_TRUE(t->setScale(c.scale[0], c.scale[1], c.scale[2]));
        node.updateTransform();
        EXPECT_FLOAT_EQ(node.worldScale, c.expected);
    }
}

// ---------------------------------------------------------------------------
// Bounds

TEST(NodeBounds, GroupBoundsFromChildren)
{
    GroupNode group;
    // No child with valid bounds: not valid.
    GroupNode* a = new GroupNode();
    GroupNode* b = new GroupNode();
    SceneNode::addChild(&group, a);
    SceneNode::addChild(&group, b);
    group.bounds = NodeBounds{{5, 5, 5}, 3, {1, 1, 1}};
    computeGroupBounds(group.bounds, &group);
    EXPECT_EQ(group.bounds.radius, 0.0f);

    // Only an empty point set's record (negative radius, inverted box): still
    // not valid, not a unit box at the origin.
    a->bounds = NodeBounds{{0, 0, 0}, -1e38f, {-1e38f, -1e38f, -1e38f}};
    computeGroupBounds(group.bounds, &group);
    EXPECT_EQ(group.bounds.radius, 0.0f);

    // One valid child: the same centre, half extents and radius.
    a->bounds = NodeBounds{{0, 0, 0}, 1, {1, 1, 1}};
    computeGroupBounds(group.bounds, &group);
    expectPoint(group.bounds.center, 0, 0, 0, "one child");
    expectPoint(group.bounds.halfExtents, 1, 1, 1, "one child");
    EXPECT_FLOAT_EQ(group.bounds.radius, 1.0f);

    // Children that are not valid do not count, whatever their numbers say:
    // radius 0, a negative radius (empty point set), NaN.
    b->bounds = NodeBounds{{100, 100, 100}, -1e38f, {-1e38f, -1e38f, -1e38f}};
    GroupNode* c = new GroupNode();
    SceneNode::addChild(&group, c);
    c->bounds = NodeBounds{{0, 0, 0}, std::nanf(""), {1, 1, 1}};
    computeGroupBounds(group.bounds, &group);
    expectPoint(group.bounds.center, 0, 0, 0, "invalid children skipped");
    EXPECT_FLOAT_EQ(group.bounds.radius, 1.0f);

    // Two spheres: the box spans both, the sphere holds both.
    b->bounds = NodeBounds{{4, 0, 0}, 1, {1, 1, 1}};
    computeGroupBounds(group.bounds, &group);
    expectPoint(group.bounds.center, 2, 0, 0, "two");
    expectPoint(group.bounds.halfExtents, 3, 1, 1, "two");
    EXPECT_FLOAT_EQ(group.bounds.radius, 3.0f);

    // A child sphere larger than its box corner: the radius grows to hold it.
    b->bounds = NodeBounds{{4, 0, 0}, 2, {1, 1, 1}};
    computeGroupBounds(group.bounds, &group);
    EXPECT_FLOAT_EQ(group.bounds.radius, 4.0f);
}

TEST(NodeBounds, TransformBoundsPassesOnInvalidRecords)
{
    GroupNode node;
    Transform* t = attach(&node, newTransform());
    ASSERT_TRUE(t->setTranslation(1, 2, 3));
    node.updateTransform();
    const NodeBounds emptySet = {{0, 0, 0}, -1e38f, {-1e38f, -1e38f, -1e38f}};
    transformBounds(&node, emptySet);
    EXPECT_FALSE(node.bounds.isValid());
    EXPECT_EQ(node.bounds.radius, 0.0f);

    const NodeBounds unit = {{0, 0, 0}, 1, {0.5f, 0.5f, 0.5f}};
    transformBounds(&node, unit);
    expectPoint(node.bounds.center, 1, 2, 3, "moved");
    EXPECT_FLOAT_EQ(node.bounds.radius, 1.0f);
    expectPoint(node.bounds.halfExtents, 1, 1, 1, "cube around the sphere");
}

TEST(NodeBounds, WithoutTransformsEveryNodeHasItsMeshRecord)
{
    GroupNode model;
    MeshBase* mesh = meshOf({0, 0, 0, 4, 0, 0, 0, 2, 0});
    MeshNode* node = meshNode(mesh, &model);
    model.updateTransform();
    model.updateBounds();
    ASSERT_TRUE(mesh->sphere.radius > 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(node->bounds.center[i], mesh->sphere.centre[i]);
        EXPECT_FLOAT_EQ(node->bounds.halfExtents[i], mesh->sphere.halfExtents[i]);
    }
    EXPECT_FLOAT_EQ(node->bounds.radius, mesh->sphere.radius);
    EXPECT_EQ(node->worldMatrix, nullptr);
    EXPECT_FLOAT_EQ(model.bounds.radius, node->bounds.radius);
}

TEST(NodeBounds, TranslationMovesTheCentreAndKeepsTheRadius)
{
    GroupNode model;
    Transform* t = attach(&model, newTransform());
    ASSERT_TRUE(t->setTranslation(1, 2, 3));
    MeshBase* mesh = meshOf({-1, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0});
    MeshNode* node = meshNode(mesh, &model);
    model.updateTransform();
    model.updateBounds();
    const float r = mesh->sphere.radius;
    ASSERT_FLOAT_EQ(r, 1.0f);
    expectPoint(node->bounds.center, 1, 2, 3, "translated centre");
    EXPECT_FLOAT_EQ(node->bounds.radius, r);
    expectPoint(node->bounds.halfExtents, r, r, r, "cube around the sphere");
}

// The mended rule: under a scale the radius grows with the half extents, and
// a non-uniform scale uses its largest axis, so the bounds contain the node.
TEST(NodeBounds, ScaledBoundsContainEveryVertex)
{
    const std::vector<float> points = {-1, -1, -1, 1, 0.5f, 0, 0.25f, 1, 1, 0, 0, 0, 0.5f, -0.5f, 0.75f, -1, 1, 0};
    struct Case {
        const char* what;
        float scale[3];
        float rotationZ;
    };
    const Case cases[] = {
        {"uniform 2", {2, 2, 2}, 0},
        {"stretched along y", {1, 5, 1}, 0},
        {"stretched along z and turned", {0.5f, 1, 4}, 0.7f},
        {"shrunk", {0.1f, 0.2f, 0.1f}, 1.3f},
    };
    for (const Case& c : cases) {
        GroupNode model;
        Transform* t = attach(&model, newTransform());
        ASSERT_TRUE(t->setScale(c.scale[0], c.scale[1], c.scale[2]));
        ASSERT_TRUE(t->setRotation(0, 0, 1, c.rotationZ));
        ASSERT_TRUE(t->setTranslation(3, -2, 1));
        MeshBase* mesh = meshOf(points);
        MeshNode* node = meshNode(mesh, &model);
        model.updateTransform();
        model.updateBounds();
        const float largest = std::fmax(c.scale[0], std::fmax(c.scale[1], c.scale[2]));
        EXPECT_FLOAT_EQ(node->bounds.radius, largest * mesh->sphere.radius) << c.what;
        for (std::size_t i = 0; i < points.size(); i += 3) {
            float world[3];
            toWorld(node, &points[i], world);
            EXPECT_TRUE(sphereContains(node->bounds, world, 1e-4f)) << c.what << " vertex " << i / 3;
            EXPECT_TRUE(boxContains(node->bounds, world, 1e-4f)) << c.what << " vertex " << i / 3;
            EXPECT_TRUE(sphereContains(model.bounds, world, 1e-4f)) << c.what << " group, vertex " << i / 3;
            EXPECT_TRUE(boxContains(model.bounds, world, 1e-4f)) << c.what << " group, vertex " << i / 3;
        }
    }
}

TEST(NodeBounds, EmptyMeshesTakeNoPartInGroupBounds)
{
    GroupNode model;
    MeshNode* empty = meshNode(meshOf({}), &model);
    model.updateTransform();
    model.updateBounds();
    EXPECT_FALSE(empty->bounds.isValid());
    EXPECT_EQ(model.bounds.radius, 0.0f);

    // Beside a real mesh, far from the origin, the empty one changes nothing.
    MeshNode* real = meshNode(meshOf({10, 10, 10, 12, 10, 10, 10, 12, 10}), &model);
    model.updateBounds();
    ASSERT_TRUE(real->bounds.isValid());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(model.bounds.center[i], real->bounds.center[i]);
        EXPECT_FLOAT_EQ(model.bounds.halfExtents[i], real->bounds.halfExtents[i]);
    }
    EXPECT_FLOAT_EQ(model.bounds.radius, real->bounds.radius);

    // The same through a translation (the empty mesh must not turn into a
    // box at the translated origin).
    Transform* t = attach(&model, newTransform());
    ASSERT_TRUE(t->setTranslation(-5, 0, 0));
    model.updateTransform();
    model.updateBounds();
    EXPECT_FALSE(empty->bounds.isValid());
    EXPECT_FLOAT_EQ(model.bounds.center[0], real->bounds.center[0]);
    EXPECT_FLOAT_EQ(model.bounds.radius, real->bounds.radius);
}

TEST(NodeBounds, FaceSetNodesUseTheirFaceSetRecord)
{
    GroupNode model;
    MeshBase* mesh = createMesh(Precision::Single);
    ASSERT_NE(mesh, nullptr);
    const float xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 0, 0, 12, 0, 0, 10, 2, 0};
    ASSERT_EQ(mesh->addVertices(xyz, 6, 12), 6u);
    ASSERT_TRUE(mesh->addFaceSets(2));
    std::uint32_t face = 0;
    ASSERT_TRUE(mesh->setCurrentFaceSet(1));
    ASSERT_TRUE(mesh->addTriangle(3, 4, 5, face));
    ASSERT_TRUE(mesh->setCurrentFaceSet(0));
    ASSERT_TRUE(mesh->addTriangle(0, 1, 2, face));
    MeshNode* node = meshNode(mesh, &model);
    MeshGroupNode* faceSets = new MeshGroupNode(node);
    EXPECT_EQ(faceSets->parent, node);
    EXPECT_EQ(mesh->extraOwners, 1);
    MeshFaceSetNode* first = new MeshFaceSetNode(mesh, 0);
    MeshFaceSetNode* second = new MeshFaceSetNode(mesh, 1);
    MeshFaceSetNode* bogus = new MeshFaceSetNode(mesh, 7);
    SceneNode::addChild(faceSets, first);
    SceneNode::addChild(faceSets, second);
    SceneNode::addChild(faceSets, bogus);
    EXPECT_EQ(mesh->extraOwners, 4);

    model.updateTransform();
    model.updateBounds();
    ASSERT_TRUE(first->bounds.isValid());
    ASSERT_TRUE(second->bounds.isValid());
    expectPoint(first->bounds.center, 0.5f, 0.5f, 0, "set 0");
    expectPoint(second->bounds.center, 11, 1, 0, "set 1");
    EXPECT_FALSE(bogus->bounds.isValid());
    // The mesh-group node encloses its face sets.
    expectPoint(faceSets->bounds.center, 6, 1, 0, "mesh group");
}

// ---------------------------------------------------------------------------
// Mesh nodes and their counts

TEST(MeshNodes, KindsCountsAndRelease)
{
    const std::int32_t meshes = staticPoolOf<MeshF>().live();
    const std::int32_t materials = staticPoolOf<Material>().live();
    {
        Scene scene;
        GroupNode* model = new GroupNode();
        MeshBase* mesh = meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0});
        MeshNode* node = new MeshNode(mesh);
        EXPECT_EQ(mesh->extraOwners, 1);
        NodePayload::release(mesh);  // the reader drops its creation share
        EXPECT_EQ(mesh->extraOwners, 0);
        EXPECT_STREQ(node->typeName(), "mesh");
        EXPECT_EQ(node->tag, node_tags::Mesh);
        EXPECT_TRUE(node->hasFlag(SceneNode::HasContent));
        ASSERT_EQ(node->meshRef(), &node->binding);
        EXPECT_EQ(node->binding.faceSetIndex, -1);
        EXPECT_EQ(node->binding.material, nullptr);
        EXPECT_EQ(node->asGroup(), node);

        Material* material = new Material();
        node->binding.setMaterial(material);
        NodePayload::release(material);
        SceneNode::addChild(model, node);
        EXPECT_TRUE(model->hasFlag(SceneNode::HasContent));

        MeshGroupNode* group = new MeshGroupNode(node);
        EXPECT_STREQ(group->typeName(), "meshGroup");
        EXPECT_EQ(group->meshRef(), nullptr);
        MeshFaceSetNode* faceSet = new MeshFaceSetNode(mesh, 0);
        faceSet->binding.setMaterial(material);
        SceneNode::addChild(group, faceSet);
        faceSet->markHasContent();
        EXPECT_STREQ(faceSet->typeName(), "meshFaceSet");
        EXPECT_EQ(mesh->extraOwners, 2);
        EXPECT_EQ(material->extraOwners, 1);
        scene.addModel(model);
        EXPECT_TRUE(scene.models->hasFlag(SceneNode::HasContent));

        // A clone shares mesh, material, name and token, but not the children
        // or the colour.
        node->binding.color[0] = 200;
        node->name = RefString("part");
        SceneNode* copy = node->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->tag, node_tags::Mesh);
        EXPECT_FALSE(copy->hasChildren());
        EXPECT_EQ(copy->meshRef()->mesh, mesh);
        EXPECT_EQ(copy->meshRef()->material, material);
        EXPECT_EQ(copy->meshRef()->color[0], 0);
        EXPECT_STREQ(copy->name.c_str(), "part");
        EXPECT_TRUE(copy->hasFlag(SceneNode::HasContent));
        EXPECT_EQ(mesh->extraOwners, 3);
        EXPECT_EQ(material->extraOwners, 2);
        delete copy;
        EXPECT_EQ(mesh->extraOwners, 2);
        EXPECT_EQ(material->extraOwners, 1);

        // The clone of a mesh group is a plain group of cloned children.
        SceneNode* groupCopy = group->clone();
        ASSERT_NE(groupCopy, nullptr);
        EXPECT_EQ(groupCopy->tag, node_tags::Group);
        EXPECT_FALSE(groupCopy->hasChildren());  // face-set nodes are not cloned
        delete groupCopy;
        EXPECT_EQ(staticPoolOf<MeshF>().live(), meshes + 1);
    }
    // The scene took every node, and with them each share, exactly once.
    EXPECT_EQ(staticPoolOf<MeshF>().live(), meshes);
    EXPECT_EQ(staticPoolOf<Material>().live(), materials);
}

// ---------------------------------------------------------------------------
// Display colours

TEST(SceneColors, RandomColoursAreReproducibleAndReadable)
{
    Scene scene;
    GroupNode* model = new GroupNode();
    std::vector<MeshBinding*> bindings;
    for (int i = 0; i < 20; ++i) {
        MeshNode* node = meshNode(meshOf({0, 0, 0, 1, 0, 0, 0, 1, 0}), model);
        bindings.push_back(&node->binding);
    }
    MeshNode* withSets = static_cast<MeshNode*>(model->firstChild());
    MeshFaceSetNode* faceSet = new MeshFaceSetNode(withSets->binding.mesh, 0);
    SceneNode::addChild(withSets, faceSet);
    bindings.push_back(&faceSet->binding);
    scene.addModel(model);
    // A mesh reached only through a link is coloured only by the walk of
    // "Models"; isolated links are not walked.
    ASSERT_TRUE(scene.isolateNode(model));

    scene.assignRandomColors();
    std::vector<int> first;
    int distinct = 0;
    int readable = 0;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::uint8_t* c = bindings[i]->color;
        const int sum = c[0] + c[1] + c[2];
        first.push_back(c[0] << 16 | c[1] << 8 | c[2]);
        EXPECT_NE(sum, 0) << i;
        if (sum >= 301 && sum <= 700)
            ++readable;
        if (i > 0 && first[i] != first[i - 1])
            ++distinct;
    }
    // The fallback after four failed tries may leave the window; nearly all
    // colours lie inside it.
    EXPECT_GE(readable, int(bindings.size()) - 2);
    EXPECT_GE(distinct, int(bindings.size()) - 3);

    for (MeshBinding* b : bindings)
        b->color[0] = b->color[1] = b->color[2] = 0;
    scene.assignRandomColors();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::uint8_t* c = bindings[i]->color;
        EXPECT_EQ(c[0] << 16 | c[1] << 8 | c[2], first[i]) << i;
    }
}
