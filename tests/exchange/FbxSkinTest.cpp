// Skinned meshes: posing at import, the bind pose and weights kept for an
// export, and the per-vertex import index.
#include "ExchangeFixtures.h"

#include "exchange/FbxFormats.h"
#include "model/MeshCore.h"

#include <cmath>
#include <limits>

namespace {

using fixture::Imported;

std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

// The rig of these tests, in the mesh's own space (identity placement):
//
//        Bone2 at (0, 2, 0) in the bind pose; the animation puts it at
//        `moved` (and `scaled`) at time 0
//   Bone1 at the origin, not moved
//
// Every vertex is given its weights on the two bones by the case.
struct Weighted {
    aiVector3D bind;
    float bone1;  // 0: no influence of Bone1
    float bone2;
};

fixture::Scene rig(const std::vector<Weighted>& vertices, const aiVector3D& moved, const aiVector3D& scaled)
{
    fixture::Scene scene;
    fixture::Mesh body;
    body.name = "Body";
    fixture::Bone bone1{"Bone1", aiMatrix4x4(), {}};
    fixture::Bone bone2{"Bone2", fixture::translation(0, -2, 0), {}};
    for (unsigned v = 0; v < vertices.size(); ++v) {
        body.positions.push_back(vertices[v].bind);
        if (vertices[v].bone1 != 0)
            bone1.weights.push_back({v, vertices[v].bone1});
        if (vertices[v].bone2 != 0)
            bone2.weights.push_back({v, vertices[v].bone2});
    }
    for (unsigned v = 0; v + 2 < vertices.size(); v += 3)
        body.faces.push_back({v, v + 1, v + 2});
    body.bones = {bone1, bone2};
    scene.meshes.push_back(body);
    fixture::Node bone2Node{"Bone2", fixture::translation(0, 2, 0), {}, {}};
    fixture::Node bone1Node{"Bone1", aiMatrix4x4(), {}, {bone2Node}};
    scene.root.children = {{"Body", aiMatrix4x4(), {0}, {}}, {"Armature", aiMatrix4x4(), {}, {bone1Node}}};
    scene.animation = {{"Bone2", moved, scaled}};
    return scene;
}

aiVector3D positionOf(const MeshBase& mesh, std::uint32_t v)
{
    float p[3];
    mesh.getPosition(v, p);
    return aiVector3D(p[0], p[1], p[2]);
}

// The vertex whose kept bind-pose point is `bind`.
std::int32_t vertexWithBind(MeshBase& mesh, const aiVector3D& bind)
{
    FbxUndeformedPoints* kept = findUndeformedPoints(mesh.topology());
    AttributeHandle rows;
    if (kept == nullptr || !mesh.topology().vertexChannels.findChannel(rows, tags::ImportIndex))
        return -1;
    for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        const Double3& p = kept->points.items[rows.get<std::uint32_t>()[v]];
        if (p[0] == bind.x && p[1] == bind.y && p[2] == bind.z)
            return std::int32_t(v);
    }
    return -1;
}

// Posed by the bones at time 0: the moved bone carries its vertices with it,
// weights below 1 in sum are scaled up to 1, sums of 1 or more are kept,
// weights of sum 0 leave a vertex where it is.
TEST(ExchangeSkin, VerticesArePosedByTheirBonesAtTimeZero)
{
    struct Case {
        Weighted vertex;
        aiVector3D posed;
    };
    // Bone2 moves by (3, 0, 0) at time 0.
    const Case cases[] = {
        {{{0, 0, 0}, 1, 0}, {0, 0, 0}},                 // Bone1 alone: stays
        {{{1, 3, 0}, 0, 1}, {4, 3, 0}},                 // Bone2 alone: moves
        {{{2, 3, 0}, 0.25f, 0.25f}, {3.5f, 3, 0}},      // 0.5 / 0.5 after scaling: half the move
        {{{3, 3, 0}, 0.75f, 0.75f}, {6.75f, 4.5f, 0}},  // 1.5 in sum: kept as it is
        {{{4, 3, 0}, 0, 0.5f}, {7, 3, 0}},              // 0.5 scaled to 1
        {{{5, 3, 0}, 0, 0}, {5, 3, 0}},                 // no influence
    };
    std::vector<Weighted> vertices;
    for (const Case& c : cases)
        vertices.push_back(c.vertex);
    const std::string path = fixture::tmpPath("posed.fbx");
    fixture::write(rig(vertices, aiVector3D(3, 2, 0), aiVector3D(1, 1, 1)), "fbxa", path);

    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    ASSERT_EQ(model.meshNodes().size(), 1u);
    MeshBase& mesh = *model.meshNodes()[0]->binding.mesh;
    ASSERT_EQ(mesh.vertexCount(), vertices.size());
    for (const Case& c : cases) {
        const std::int32_t v = vertexWithBind(mesh, c.vertex.bind);
        ASSERT_GE(v, 0) << "a vertex keeps the bind point " << c.vertex.bind.x;
        const aiVector3D p = positionOf(mesh, std::uint32_t(v));
        EXPECT_NEAR(p.x, c.posed.x, 1e-5f) << "vertex bound at x = " << c.vertex.bind.x;
        EXPECT_NEAR(p.y, c.posed.y, 1e-5f) << "vertex bound at x = " << c.vertex.bind.x;
        EXPECT_NEAR(p.z, c.posed.z, 1e-5f) << "vertex bound at x = " << c.vertex.bind.x;
    }
}

// Numbers of the skin that are not finite. A weight that is not a number
// leaves the weights of its vertex without a positive sum: the vertex
// keeps its bind point, as one without influence. A bone matrix that is not
// finite poses its vertices nowhere: they keep their bind points and their
// triangles are dropped with "invalid vertex coordinates". The other
// triangle is posed as usual.
TEST(ExchangeSkin, SkinNumbersThatAreNotFiniteLeaveNothingNonFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* label;
        const char* formatId;
        const char* file;
        float weight;       // of the last triangle's second vertex on Bone2
        float offsetShift;  // added to Bone2's offset translation
        std::uint32_t faces;
        std::vector<std::string> messages;
    };
    // Assimp's FBX writer derives the bone matrices from the node tree; its
    // COLLADA writer keeps the offsets given.
    const Case cases[] = {
        {"weight not a number", "fbxa", "nonfinite-weight.fbx", nan, 0.0f, 2, {}},
        {"bone matrix not a number",
         "collada",
         "nonfinite-bone.dae",
         1.0f,
         nan,
         1,
         {"dae Importer error: invalid vertex coordinates"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<Weighted> vertices = {{{0, 0, 0}, 1, 0}, {{1, 3, 0}, 0, 1},        {{1, 0, 0}, 1, 0},
                                                {{5, 0, 0}, 1, 0}, {{6, 3, 0}, 0, c.weight}, {{6, 0, 0}, 1, 0}};
        fixture::Scene scene = rig(vertices, aiVector3D(3, 2, 0), aiVector3D(1, 1, 1));
        scene.meshes[0].bones[1].offset.b4 += c.offsetShift;
        if (c.offsetShift != c.offsetShift) {
            // Bone2 binds the first triangle too: only the last one keeps it.
            scene.meshes[0].bones[1].weights = {{4, 1.0f}};
        }
        const std::string path = fixture::tmpPath(c.file);
        fixture::write(scene, c.formatId, path);
        Imported model = fixture::import(path);
        ASSERT_NE(model.group, nullptr);
        EXPECT_EQ(model.messages, c.messages);
        MeshBase& mesh = *model.meshNodes()[0]->binding.mesh;
        EXPECT_EQ(mesh.faceCount(), c.faces);
        for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
            const aiVector3D p = positionOf(mesh, v);
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "vertex " << v;
        }
        const std::int32_t unposed = vertexWithBind(mesh, aiVector3D(6, 3, 0));
        ASSERT_GE(unposed, 0);
        EXPECT_EQ(positionOf(mesh, std::uint32_t(unposed)), aiVector3D(6, 3, 0)) << "at its bind point";
    }
}

// A bone scaled on one axis scales its vertices on that axis alone.
TEST(ExchangeSkin, ABoneScaleActsOnEachAxis)
{
    const std::vector<Weighted> vertices = {{{0, 0, 0}, 1, 0}, {{1, 3, 0}, 0, 1}, {{1, 3, 1}, 0, 1}};
    const std::string path = fixture::tmpPath("scaled.fbx");
    fixture::write(rig(vertices, aiVector3D(0, 2, 0), aiVector3D(2, 1, 3)), "fbxa", path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    MeshBase& mesh = *model.meshNodes()[0]->binding.mesh;
    // Bone2's space has its origin at (0, 2, 0): (1, 3, 1) is (1, 1, 1) there.
    const std::int32_t v = vertexWithBind(mesh, aiVector3D(1, 3, 1));
    ASSERT_GE(v, 0);
    const aiVector3D p = positionOf(mesh, std::uint32_t(v));
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.y, 3.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

// After the import: the pose differs from the bind pose; '#AFM' holds the
// bind-pose point and the file's weights of every vertex, '#VIx' numbers
// the vertices by their row; the conversion's working channels are gone.
TEST(ExchangeSkin, TheBindPoseAndWeightsAreKeptForTheExport)
{
    const std::vector<Weighted> vertices = {{{0, 0, 0}, 1, 0}, {{1, 0, 0}, 0.5f, 0.5f}, {{1, 3, 0}, 0, 1}};
    const std::string path = fixture::tmpPath("kept.fbx");
    fixture::Scene scene = rig(vertices, aiVector3D(0, 2, 5), aiVector3D(1, 1, 1));
    // A second mesh node without skin, placed like the first: no merging in
    // a file with a skeleton, and it keeps its points too.
    scene.meshes.push_back(fixture::quad("Prop"));
    scene.root.children.push_back({"Prop", aiMatrix4x4(), {1}, {}});
    fixture::write(scene, "fbxa", path);

    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    const std::vector<MeshNode*> nodes = model.meshNodes();
    ASSERT_EQ(nodes.size(), 2u) << "no merging with a skeleton";

    MeshBase& body = *nodes[0]->binding.mesh;
    MeshCore& core = body.topology();
    EXPECT_FALSE(core.vertexChannels.hasChannel(tags::SkinWeights));
    EXPECT_FALSE(core.vertexChannels.hasChannel(tags::OriginalPositions));
    FbxUndeformedPoints* kept = findUndeformedPoints(core);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->rowCount(), body.vertexCount());
    AttributeHandle rows;
    ASSERT_TRUE(core.vertexChannels.findChannel(rows, tags::ImportIndex));
    std::vector<std::string> boneNames;
    for (const FbxSkinBone& b : kept->bones)
        boneNames.push_back(str(b.name));
    EXPECT_EQ(boneNames, (std::vector<std::string>{"Bone1", "Bone2"}));

    fixture::Box posed, bind;
    for (std::uint32_t v = 0; v < body.vertexCount(); ++v) {
        const std::uint32_t row = rows.get<std::uint32_t>()[v];
        EXPECT_EQ(row, v) << "at import each vertex is its own row";
        const Double3& point = kept->points.items[row];
        const float b[3] = {float(point[0]), float(point[1]), float(point[2])};
        bind.add(b);
        const aiVector3D p = positionOf(body, v);
        const float q[3] = {p.x, p.y, p.z};
        posed.add(q);
        // The file's weights, unscaled.
        const Weighted* source = nullptr;
        for (const Weighted& w : vertices)
            if (w.bind.x == point[0] && w.bind.y == point[1] && w.bind.z == point[2])
                source = &w;
        ASSERT_NE(source, nullptr);
        float weightOf[2] = {0, 0};
        for (std::uint32_t k = kept->firstWeight(row); k < kept->endWeight(row); ++k)
            weightOf[kept->weights.items[k].bone] += kept->weights.items[k].weight;
        EXPECT_FLOAT_EQ(weightOf[0], source->bone1);
        EXPECT_FLOAT_EQ(weightOf[1], source->bone2);
    }
    EXPECT_FLOAT_EQ(bind.max[2], 0.0f);
    EXPECT_NEAR(posed.max[2], 5.0f, 1e-5f) << "Bone2's vertex moved 5 along z";

    MeshBase& prop = *nodes[1]->binding.mesh;
    FbxUndeformedPoints* propKept = findUndeformedPoints(prop.topology());
    ASSERT_NE(propKept, nullptr);
    ASSERT_EQ(propKept->rowCount(), prop.vertexCount());
    EXPECT_TRUE(propKept->bones.empty());
    for (std::uint32_t v = 0; v < prop.vertexCount(); ++v) {
        const aiVector3D p = positionOf(prop, v);
        EXPECT_EQ(propKept->points.items[v][0], p.x);
        EXPECT_EQ(propKept->points.items[v][1], p.y);
        EXPECT_EQ(propKept->points.items[v][2], p.z);
    }
}

TEST(ExchangeSkin, AFileWithoutSkinKeepsNoBindPose)
{
    fixture::Scene scene;
    scene.meshes.push_back(fixture::quad("Plain"));
    scene.root.children.push_back({"Plain", aiMatrix4x4(), {0}, {}});
    const std::string path = fixture::tmpPath("plain.fbx");
    fixture::write(scene, "fbxa", path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    MeshCore& core = model.meshNodes()[0]->binding.mesh->topology();
    EXPECT_EQ(findUndeformedPoints(core), nullptr);
    EXPECT_FALSE(core.vertexChannels.hasChannel(tags::ImportIndex));
}

// The shared skinned model: its skeleton at time 0 is its bind pose, so the
// posed vertices stay on their bind points; every vertex keeps the weights
// the file gives it on the armature's bones.
TEST(ExchangeSkin, TheSharedSkinnedModelKeepsItsBindPoseAndWeights)
{
    const std::string path = fixture::sharedExchange("fbx/huesitos.fbx");
    QV_NEED_SHARED_FILE(path);
    Imported model = fixture::import(path);
    ASSERT_NE(model.group, nullptr);
    ASSERT_EQ(model.meshNodes().size(), 1u);
    MeshBase& mesh = *model.meshNodes()[0]->binding.mesh;
    FbxUndeformedPoints* kept = findUndeformedPoints(mesh.topology());
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->rowCount(), mesh.vertexCount());
    EXPECT_FALSE(kept->bones.empty());
    for (const FbxSkinBone& bone : kept->bones)
        EXPECT_EQ(str(bone.name).rfind("Bone", 0), 0u) << str(bone.name);
    for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        const aiVector3D p = positionOf(mesh, v);
        EXPECT_NEAR(p.x, kept->points.items[v][0], 1e-4);
        EXPECT_NEAR(p.y, kept->points.items[v][1], 1e-4);
        EXPECT_NEAR(p.z, kept->points.items[v][2], 1e-4);
        EXPECT_LT(kept->firstWeight(v), kept->endWeight(v)) << "vertex " << v << " has weights";
        for (std::uint32_t k = kept->firstWeight(v); k < kept->endWeight(v); ++k) {
            EXPECT_GT(kept->weights.items[k].weight, 0.0f);
            EXPECT_LE(kept->weights.items[k].weight, 1.0f);
            EXPECT_LT(kept->weights.items[k].bone, kept->bones.count);
        }
    }
}

}  // namespace
