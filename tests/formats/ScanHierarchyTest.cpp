// The hierarchy of real scans does not depend on how many threads build it:
// the horse scan alone, and the horse with the cow as a two-mesh model (read
// by the PLY reader, prepared, reduced), built on one thread and on several
// give the same steps, targets, split codes, keys and global order, and the
// same faces at every face count; and that hierarchy stays the one pinned
// below by its fingerprint.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Hierarchy.h"
#include "engine/MeshEngine.h"
#include "formats/WideText.h"
#include "formats/ply/PlyReader.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "tests/SharedData.h"

namespace {

using Face = std::array<std::uint32_t, 3>;

// Everything the build decided, step by step, and the faces at a few
// face counts.
struct BuiltHierarchy {
    std::uint32_t steps = 0;
    std::vector<std::uint32_t> stepVertices, stepNumbers, targets;
    std::vector<float> keys;
    std::vector<std::uint8_t> splitCodes;
    std::vector<std::vector<Face>> facesAt;  // sorted, each face rotated to its smallest vertex first
};

std::vector<Face> liveFaces(const MeshCoreF& core)
{
    std::vector<Face> out;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (!core.isFaceLive(f))
            continue;
        Face t = {core.cornerVertex.items[3 * f], core.cornerVertex.items[3 * f + 1],
                  core.cornerVertex.items[3 * f + 2]};
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::unique_ptr<SceneNode> readScan(const std::string& path, MeshBase*& mesh)
{
    std::unique_ptr<SceneNode> model(
        readPlyFile(utf8ToWide(path.c_str()).c_str(), Precision::Single, nullptr, nullptr));
    mesh = nullptr;
    if (model != nullptr) {
        auto* node = static_cast<MeshNode*>(static_cast<GroupNode*>(model.get())->firstChild());
        if (node != nullptr)
            mesh = node->binding.mesh;
    }
    return model;
}

void buildOnThreads(const std::vector<std::string>& paths, std::uint32_t threads, BuiltHierarchy& out)
{
    std::vector<std::unique_ptr<SceneNode>> models;
    std::vector<MeshCoreF*> cores;
    std::unique_ptr<MeshEngine> engine(createMeshEngine(Precision::Single));
    for (const std::string& path : paths) {
        MeshBase* mesh = nullptr;
        models.push_back(readScan(path, mesh));
        ASSERT_NE(mesh, nullptr) << path;
        ASSERT_TRUE(engine->addMesh(mesh));
        cores.push_back(&static_cast<Mesh<float>*>(mesh)->core);
    }
    auto* hierarchy = static_cast<ModelHierarchy<float>*>(engine->hierarchy());
    hierarchy->threadCount = threads;
    engine->discardDerivedNormals();
    engine->convertToVertexAttribs();
    engine->simplify();
    ASSERT_GT(hierarchy->stepCount(), 1000u);

    for (MeshCoreF* core : cores) {
        AttributeObjectHandle handle;
        ASSERT_TRUE(core->attributes.find(handle, tags::History));
        const MeshHistory& h = *handle.get<MeshHistory>();
        out.steps += h.recordedSteps;
        for (std::uint32_t s = 1; s <= h.recordedSteps; ++s) {
            const std::uint32_t v = h.stepVertex(s);
            out.stepVertices.push_back(v);
            out.stepNumbers.push_back(h.stepNumber(s));
            out.targets.push_back(h.targets.items[v]);
            out.keys.push_back(h.keys.items[v]);
            out.splitCodes.push_back(h.splitCodes.items[v]);
        }
    }
    auto snapshot = [&] {
        for (MeshCoreF* core : cores)
            out.facesAt.push_back(liveFaces(*core));
    };
    const std::uint32_t full = hierarchy->fullFaceCount();
    for (std::uint32_t percent : {50u, 10u, 1u, 30u}) {
        hierarchy->goToFaceCount(std::uint32_t(std::uint64_t(full) * percent / 100));
        snapshot();
    }
    hierarchy->goToStep(0);
    snapshot();
    engine.reset();
}

// FNV-1a over everything the build decided and the faces at the snapshots.
std::uint64_t fingerprint(const BuiltHierarchy& b)
{
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&](std::uint32_t x) { hash = (hash ^ x) * 1099511628211ull; };
    mix(b.steps);
    for (std::size_t i = 0; i < b.stepVertices.size(); ++i) {
        std::uint32_t keyBits;
        std::memcpy(&keyBits, &b.keys[i], sizeof keyBits);
        for (std::uint32_t x :
             {b.stepVertices[i], b.stepNumbers[i], b.targets[i], keyBits, std::uint32_t(b.splitCodes[i])})
            mix(x);
    }
    for (const std::vector<Face>& faces : b.facesAt) {
        mix(std::uint32_t(faces.size()));
        for (const Face& f : faces)
            for (std::uint32_t x : f)
                mix(x);
    }
    return hash;
}

// `pinned`: the fingerprint of the hierarchy as the reduction builds it
// today. Work on the speed of the build must leave every step, target, key
// and split code as it is; a deliberate change of the rating or of the
// collapse rules changes the value, and its quality must then be measured
// again before the new value is written here.
void expectSameHierarchy(const std::vector<std::string>& paths, std::uint64_t pinned)
{
    BuiltHierarchy one, several;
    ASSERT_NO_FATAL_FAILURE(buildOnThreads(paths, 1, one));
    EXPECT_EQ(fingerprint(one), pinned) << std::hex << "fingerprint 0x" << fingerprint(one);
    ASSERT_NO_FATAL_FAILURE(buildOnThreads(paths, 4, several));
    ASSERT_EQ(one.steps, several.steps);
    // The first differing step names where the orders part.
    const auto firstDifference = [](const auto& a, const auto& b) {
        return std::size_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
    };
    EXPECT_EQ(one.stepVertices, several.stepVertices)
        << "step " << firstDifference(one.stepVertices, several.stepVertices) + 1;
    EXPECT_EQ(one.stepNumbers, several.stepNumbers);
    EXPECT_EQ(one.targets, several.targets) << "step " << firstDifference(one.targets, several.targets) + 1;
    EXPECT_EQ(one.keys, several.keys) << "step " << firstDifference(one.keys, several.keys) + 1;
    EXPECT_EQ(one.splitCodes, several.splitCodes);
    ASSERT_EQ(one.facesAt.size(), several.facesAt.size());
    for (std::size_t i = 0; i < one.facesAt.size(); ++i)
        EXPECT_EQ(one.facesAt[i], several.facesAt[i]) << "snapshot " << i;
}

}  // namespace

TEST(ScanHierarchy, OneThreadAndSeveralBuildTheSameHierarchy)
{
    const std::string horse = sharedDataPath("ply/horse_binLE_normals.ply");
    const std::string cow = sharedDataPath("ply/cow_binLE_tristrips.ply");
    QV_REQUIRE_SHARED_FILE(horse);
    QV_REQUIRE_SHARED_FILE(cow);
    {
        SCOPED_TRACE("the horse alone");
        expectSameHierarchy({horse}, 0x60bb71259dc24b8aull);
    }
    {
        SCOPED_TRACE("the horse and the cow");
        expectSameHierarchy({horse, cow}, 0xedc3836dfd8c2aa4ull);
    }
}
