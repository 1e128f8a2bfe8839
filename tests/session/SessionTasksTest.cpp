// The model session without any GUI: the document record's engine and
// shutdown, and the worker tasks on small fixtures, run both on the worker
// and on the calling thread.
#include "session/DocumentCore.h"
#include "session/Tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "formats/Registry.h"
#include "formats/WideText.h"
#include "model/Mesh.h"
#include "model/MeshCore.h"
#include "model/SceneNode.h"
#include "runtime/FourCharTag.h"
#include "tests/TestTmp.h"

namespace {

const std::string kData = QV_TEST_DATA;

bool waitIdle(JobWorker& worker)
{
    for (int i = 0; i < 60000; ++i) {
        if (worker.isIdle())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return worker.isIdle();
}

// Posts the task and waits for the worker, as the program's commands do.
void postAndWait(DocumentCore& document, SessionTask& task)
{
    document.progress.reset();
    ASSERT_TRUE(document.worker.post(&task));
    ASSERT_TRUE(waitIdle(document.worker));
}

std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = std::string(qvTestTmp()) + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(document.recreateEngine(false)); }
    DocumentCore document;
};

TEST_F(SessionTest, EngineFollowsThePrecisionAndAReplacedEngineDropsTheModel)
{
    EXPECT_EQ(document.engine->precision(), Precision::Single);
    ImportTask import(document, utf8ToWide((kData + "/driver/tetrahedron.obj").c_str()));
    postAndWait(document, import);
    ASSERT_EQ(import.status, ImportTask::Status::Imported);
    EXPECT_EQ(document.engine->faceCount(), 4u);

    ASSERT_TRUE(document.recreateEngine(true));
    EXPECT_TRUE(document.doublePrecision());
    EXPECT_EQ(document.engine->precision(), Precision::Double);
    EXPECT_TRUE(document.engine->isEmpty());
    EXPECT_FALSE(document.scene.models->hasChildren()) << "the model goes with the old engine";

    // A model read now comes in double precision and is taken by the engine.
    ImportTask again(document, utf8ToWide((kData + "/driver/tetrahedron.obj").c_str()));
    postAndWait(document, again);
    ASSERT_EQ(again.status, ImportTask::Status::Imported);
    EXPECT_EQ(document.engine->meshCount(), 1u);
}

TEST_F(SessionTest, ImportStatusesAndMessages)
{
    struct Case {
        std::string path;
        ImportTask::Status status;
        bool messages;
        bool refuseEmpty = false;
    };
    const std::string unsupported = writeFile("model.xyz", "1 2 3\n");
    const Case cases[] = {
        {kData + "/ply/cube.ply", ImportTask::Status::Imported, false},
        {kData + "/driver/truncated.ply", ImportTask::Status::Imported, true},  // what was read, with a message
        {kData + "/driver/bad_header.ply", ImportTask::Status::Failed, true},
        {std::string(qvTestTmp()) + "/no-such-file.obj", ImportTask::Status::Failed, true},
        {unsupported, ImportTask::Status::Failed, true},
        // As the window asks: points without faces are a model, a file that
        // gave not one vertex is not.
        {kData + "/driver/points.ply", ImportTask::Status::Imported, false, true},
        {kData + "/driver/truncated.ply", ImportTask::Status::Empty, true, true},
    };
    for (const Case& c : cases) {
        plat::Guard lock(document.engineLock);
        document.engine->clear();
        document.scene.clear();
        ImportTask task(document, utf8ToWide(c.path.c_str()));
        task.refuseEmpty = c.refuseEmpty;
        task.run();  // the calling thread, as the driver without a terminal
        EXPECT_EQ(task.status, c.status) << c.path;
        EXPECT_EQ(task.result != nullptr, c.status == ImportTask::Status::Imported) << c.path;
        EXPECT_EQ(!task.context.log.isEmpty(), c.messages) << c.path;
        EXPECT_GE(task.seconds(), 0.0);
    }
}

TEST_F(SessionTest, ExportWritesTheModelAndReportsAFailedWrite)
{
    ImportTask import(document, utf8ToWide((kData + "/driver/tetrahedron.obj").c_str()));
    postAndWait(document, import);
    ASSERT_NE(import.result, nullptr);

    const std::string out = std::string(qvTestTmp()) + "/session-out.stl";
    ExportTask good(document, utf8ToWide(out.c_str()));
    postAndWait(document, good);
    EXPECT_TRUE(good.result);
    EXPECT_TRUE(std::filesystem::exists(out));

    const std::string missingFolder = std::string(qvTestTmp()) + "/no-such-folder/out.stl";
    ExportTask bad(document, utf8ToWide(missingFolder.c_str()));
    postAndWait(document, bad);
    EXPECT_FALSE(bad.result);
    EXPECT_FALSE(bad.context.log.isEmpty()) << "a failed export says why";
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
}

TEST_F(SessionTest, JoinTasksUseTheThresholdsCopiedWhenBuilt)
{
    ImportTask import(document, utf8ToWide((kData + "/driver/tetrahedron.obj").c_str()));
    postAndWait(document, import);
    ASSERT_NE(import.result, nullptr);

    JoinThresholds thresholds;
    thresholds.joinVerticesThreshold = 0.5f;
    JoinVerticesTask join(document, thresholds);
    thresholds.joinVerticesThreshold = 0.25f;  // a later edit does not reach the task
    postAndWait(document, join);
    EXPECT_FLOAT_EQ(join.distanceUsed, 0.5f);

    JoinThresholds noNormalTest;
    noNormalTest.dontJoinVerticesWithCloseNormals = false;
    EXPECT_FLOAT_EQ(noNormalTest.vertexJoinNormalAngle(), -1.0f);
    EXPECT_FLOAT_EQ(JoinThresholds().vertexJoinNormalAngle(), 30.0f);
}

// The vertex count after a join: the vertices faces use, and the points of
// a mesh without faces, which the join leaves as they are.
TEST_F(SessionTest, AJoinCountsThePointsOfAMeshWithoutFaces)
{
    ImportTask points(document, utf8ToWide((kData + "/driver/points.ply").c_str()));
    postAndWait(document, points);
    ASSERT_NE(points.result, nullptr);
    ASSERT_EQ(document.engine->faceCount(), 0u);
    ASSERT_EQ(document.engine->vertexCount(), 4u);
    JoinVerticesTask join(document, JoinThresholds());
    postAndWait(document, join);
    EXPECT_EQ(join.resultingVertices, 4u);

    // Beside a model with faces: its four vertices and the four points.
    ImportTask solid(document, utf8ToWide((kData + "/driver/tetrahedron.obj").c_str()));
    postAndWait(document, solid);
    ASSERT_NE(solid.result, nullptr);
    ASSERT_EQ(document.engine->meshCount(), 2u);
    JoinVerticesTask both(document, JoinThresholds());
    postAndWait(document, both);
    EXPECT_EQ(both.resultingVertices, 8u);
}

// A soup as an OBJ file: every face of an n x n grid with vertices of its
// own.
std::string gridSoupObj(std::uint32_t n)
{
    std::string text;
    std::string faces;
    std::uint32_t v = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::string x0 = std::to_string(i), x1 = std::to_string(i + 1);
            const std::string y0 = std::to_string(j), y1 = std::to_string(j + 1);
            text += "v " + x0 + " " + y0 + " 0\nv " + x1 + " " + y0 + " 0\nv " + x1 + " " + y1 + " 0\n";
            text += "v " + x0 + " " + y0 + " 0\nv " + x1 + " " + y1 + " 0\nv " + x0 + " " + y1 + " 0\n";
            for (int f = 0; f < 2; ++f, v += 3)
                faces +=
                    "f " + std::to_string(v + 1) + " " + std::to_string(v + 2) + " " + std::to_string(v + 3) + "\n";
        }
    }
    return text + faces;
}

std::uint32_t usedVertices(MeshEngine& engine, std::uint32_t mesh)
{
    const MeshCore& core = engine.mesh(mesh)->topology();
    std::uint32_t used = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        used += core.firstCorner(v).valid() ? 1u : 0u;
    return used;
}

// An abort stops a vertex join in the mesh it reaches: the meshes before it
// are joined, that one and those after it stay as they were. The first
// model's 2 faces report once; the second's 5,000 faces report again at
// face 4,096.
TEST_F(SessionTest, AnAbortedJoinStopsInTheMeshItReaches)
{
    const std::string small = writeFile("soup2.obj", gridSoupObj(1));
    const std::string large = writeFile("soup50.obj", gridSoupObj(50));
    for (const std::uint32_t at : {1u, 4097u}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(document.recreateEngine(false));
        for (const std::string& path : {small, large}) {
            ImportTask import(document, utf8ToWide(path.c_str()));
            postAndWait(document, import);
            ASSERT_NE(import.result, nullptr);
        }
        ASSERT_EQ(document.engine->meshCount(), 2u);
        document.progress.requestAbortAtForTesting(fourCharTag("JVFG"), at);
        JoinVerticesTask join(document, JoinThresholds());
        postAndWait(document, join);
        EXPECT_TRUE(document.progress.aborted());
        const bool firstJoined = at > 1;
        EXPECT_EQ(join.result, firstJoined ? 2u : 0u);
        EXPECT_EQ(usedVertices(*document.engine, 0), firstJoined ? 4u : 6u);
        EXPECT_EQ(usedVertices(*document.engine, 1), 15000u);
        EXPECT_EQ(document.engine->faceCount(), 5002u);
    }
}

// An import stopped by an abort gives no model, no message, and leaves the
// model that was there.
TEST_F(SessionTest, AnAbortedImportLeavesTheModelThatWasThere)
{
    ImportTask first(document, utf8ToWide((kData + "/driver/tetrahedron.obj").c_str()));
    first.replaceModels = true;
    postAndWait(document, first);
    ASSERT_NE(first.result, nullptr);
    // A binary STL of 2,000 facets, its corners on a line.
    std::string stl(80, ' ');
    auto put = [&stl](std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            stl.push_back(char(v >> (8 * b)));
    };
    put(2000);
    for (std::uint32_t f = 0; f < 2000; ++f) {
        for (int k = 0; k < 12; ++k) {
            const float x = k < 3 ? 0.0f : float(f) + float(k);
            std::uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put(bits);
        }
        stl.append(2, '\0');
    }
    ImportTask damaged(document, utf8ToWide(writeFile("aborted.stl", stl).c_str()));
    damaged.replaceModels = true;
    document.progress.requestAbortAtForTesting(fourCharTag("ISC2"), 0);
    postAndWait(document, damaged);
    EXPECT_EQ(damaged.result, nullptr);
    EXPECT_EQ(damaged.status, ImportTask::Status::Failed);
    EXPECT_TRUE(document.progress.aborted());
    EXPECT_EQ(damaged.context.log.first(), nullptr);
    EXPECT_EQ(document.engine->meshCount(), 1u);
    EXPECT_EQ(document.engine->faceCount(), 4u);
}

TEST_F(SessionTest, WatertightnessAndBuildOnClosedAndOpenModels)
{
    struct Case {
        const char* file;
        std::uint32_t boundaries;
    };
    for (const Case& c : {Case{"tetrahedron.obj", 0}, Case{"open_triangle.obj", 3}}) {
        {
            plat::Guard lock(document.engineLock);
            document.engine->clear();
            document.scene.clear();
        }
        ImportTask import(document, utf8ToWide((kData + "/driver/" + c.file).c_str()));
        postAndWait(document, import);
        ASSERT_NE(import.result, nullptr) << c.file;
        WatertightnessTask test(document);
        postAndWait(document, test);
        EXPECT_EQ(test.result.surfaceBoundaries, c.boundaries) << c.file;
        EXPECT_EQ(test.result.surfaceIntersections, 0u) << c.file;
    }
    BuildHierarchyTask build(document);
    postAndWait(document, build);
    EXPECT_TRUE(document.engine->allMeshesPrepared());
    EXPECT_FALSE(document.progress.aborted());
}

// A task that holds the worker until released, to stand for a long one.
class HeldTask final : public SessionTask {
public:
    using SessionTask::SessionTask;
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};

protected:
    void work() override
    {
        started = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The engine still exists while a task runs.
        finished = document_.engine != nullptr;
    }
};

TEST(SessionShutdown, TheWorkerStopsBeforeTheEngineGoes)
{
    auto document = std::make_unique<DocumentCore>();
    ASSERT_TRUE(document->recreateEngine(false));
    HeldTask task(*document);
    ASSERT_TRUE(document->worker.post(&task));
    for (int i = 0; i < 60000 && !task.started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(task.started);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        task.release = true;
    });
    document.reset();  // waits for the task, then drops the engine
    releaser.join();
    EXPECT_TRUE(task.finished);
}

}  // namespace
