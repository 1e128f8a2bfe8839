// The renderer's uploads and program builds, and a move along the
// simplification hierarchy redrawn with the new face count.
#include "ViewHarness.h"

#include <algorithm>
#include <cmath>

#include "engine/SimplificationHierarchy.h"
#include "viewer/Shaders.h"

using namespace viewtest;

namespace {

// These tests leave the background unset, so the coverage checks rely on the view starting out
// white.
const QRgb kWhite = qRgb(255, 255, 255);

// A wavy sheet, so that simplification has curvature to keep.
RawMesh wavySheet(int n)
{
    RawMesh m = grid(n, 2.0f);
    for (std::size_t v = 0; v < m.positions.size(); v += 3) {
        const float x = m.positions[v], y = m.positions[v + 1];
        // Only z is displaced, by at most 0.25, so the face count and the extent in x and y stay
        // those of the flat grid.
        m.positions[v + 2] = 0.25f * std::sin(3.0f * x) * std::cos(2.0f * y);
    }
    return m;
}

}  // namespace

TEST(Renderer, UploadsEachArrayOnceWithTheMeshsComponentSizes)
{
    struct Case {
        bool doublePrecision;
        std::uint64_t positionBytesPerVertex;
    };
    // Three components of 4 or 8 bytes make 12 or 24 bytes per position. Normals stay float in
    // both runs, so the first frame must add 96 + 96 = 192 bytes in single precision and 192 + 96
    // = 288 in double.
    for (const Case c : {Case{false, 12}, Case{true, 24}}) {
        ViewHarness h(200, 150, c.doublePrecision);
        h.addModel({box(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f)});
        const std::uint64_t before = h.controller.renderer.uploadedBytes;
        (void)h.frame();
        // Eight positions and eight float normals, nothing else.
        EXPECT_EQ(h.controller.renderer.uploadedBytes - before, 8 * c.positionBytesPerVertex + 8 * 12)
            << (c.doublePrecision ? "double" : "single");
        const std::uint64_t afterFirst = h.controller.renderer.uploadedBytes;
        h.drag(QPoint(50, 50), QPoint(90, 60), Qt::LeftButton);
        (void)h.frame();
        EXPECT_EQ(h.controller.renderer.uploadedBytes, afterFirst) << "navigation uploads nothing";
        // A change of the positions uploads them again, into the same buffer.
        const std::int32_t buffer = [&] {
            // The lock covers only the edit and the read of the buffer id, and is released before
            // frame(), which may wait for the worker.
            plat::Guard guard(h.engineLock);
            MeshBase* mesh = h.engine->mesh(0);
            mesh->scalePositions(2.0);
            return mesh->bufferIds[0];
        }();
        h.view.displayChanged().notify(-1);
        (void)h.frame();
        // Only positions are expected again, 96 or 192 bytes; resending the normals would add
        // another 96.
        EXPECT_EQ(h.controller.renderer.uploadedBytes - afterFirst, 8 * c.positionBytesPerVertex);
        EXPECT_EQ(h.engine->mesh(0)->bufferIds[0], buffer);
        EXPECT_EQ(h.log.linesStartingWith("OpenGL:"), std::vector<std::string>{});
    }
}

TEST(Renderer, ProgramBuildFailuresNameTheStageThatFailed)
{
    ViewHarness h(100, 100);
    (void)h.frame();
    // The program calls below run outside a paint, so the widget's context must be made current by
    // hand and stay so until doneCurrent().
    h.widget->makeCurrent();
    const ProgramSources& flat = programSources(FlatLitProgram);
    const char* broken = "#version 410\nvoid main() { this is not glsl; }\n";
    // Each stage compiles alone, but the block this vertex stage writes does
    // not match the one the geometry stage reads: the link fails.
    const char* clashingVertex =
        "#version 410\nlayout(location = 0) in vec3 position;\n"
        "out VertexData { int worldPosition; } vertexOut;\n"
        "void main() { gl_Position = vec4(position, 1.0); vertexOut.worldPosition = 1; }\n";
    struct Case {
        const char* vertex;
        const char* geometry;
        const char* fragment;
        const char* line;
    };
    // Each row replaces one stage of a working program, so the failure can be traced to that
    // stage.
    const Case cases[] = {
        {broken, flat.geometry, flat.fragment, "OpenGL: error compiling vertex shader"},
        {flat.vertex, broken, flat.fragment, "OpenGL: error compiling geometry shader"},
        {flat.vertex, flat.geometry, broken, "OpenGL: error compiling fragment shader"},
        {clashingVertex, flat.geometry, flat.fragment, "OpenGL: error linking shader program"},
    };
    for (const Case& c : cases) {
        CapturingLog log;
        EXPECT_EQ(buildProgram(c.vertex, c.geometry, c.fragment, &log), 0u) << c.line;
        // ASSERT, not EXPECT, because the next line indexes lines[0]. The log is new for each
        // case, so that line comes from this build.
        ASSERT_GE(log.lines.size(), 2u) << c.line << ": the message and the driver's info log";
        EXPECT_EQ(log.lines[0], c.line);
    }
    CapturingLog log;
    const GLuint program = buildProgram(flat.vertex, flat.geometry, flat.fragment, &log);
    EXPECT_NE(program, 0u);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    glDeleteProgram(program);
    h.widget->doneCurrent();
}

TEST(Renderer, AMoveAlongTheHierarchyRedrawsWithTheNewFaceCount)
{
    ViewHarness h(320, 240);
    h.addModel({wavySheet(40)});
    std::uint32_t fullFaces = 0;
    {
        plat::Guard guard(h.engineLock);
        h.engine->convertToVertexAttribs();
        h.engine->simplify();
        fullFaces = h.engine->hierarchy()->fullFaceCount();
    }
    // 40 * 40 cells of two triangles give 3200 faces, the number the later expectations are scaled
    // from.
    ASSERT_EQ(fullFaces, 40u * 40u * 2u);
    h.setFlags(view_flags::Defaults | view_flags::ShowWireframe);
    GLRenderer& r = h.controller.renderer;
    // Index bytes drawn by each frame painted while f runs.
    auto indexBytesPerFrame = [&](auto&& f) {
        // Both counters run on across frames, and one call of f may paint more than once, so the
        // byte difference is divided by the frames painted. At full detail that gives 2 * 12 *
        // 3200 = 76800 bytes a frame.
        const std::uint64_t bytes = r.drawnIndexBytes;
        const std::uint64_t frames = h.widget->framesPainted();
        f();
        EXPECT_GT(h.widget->framesPainted(), frames);
        // EXPECT lets the test go on after a failure, so the max keeps a run without a painted
        // frame from dividing by zero.
        return (r.drawnIndexBytes - bytes) / std::max<std::uint64_t>(h.widget->framesPainted() - frames, 1);
    };
    (void)h.frame();
    QImage full;
    // Surfaces and wireframe: every face twice, three 4-byte indices each.
    EXPECT_EQ(indexBytesPerFrame([&] { full = h.frame(); }), 2ull * 12 * fullFaces);

    const std::uint64_t uploaded = r.uploadedBytes;
    std::uint32_t faces = 0;
    {
        plat::Guard guard(h.engineLock);
        // The target is 3200 / 10 = 320 faces, but the count reached is read back and used for the
        // byte check; the assertion below accepts anything under 640.
        h.engine->hierarchy()->goToFaceCount(fullFaces / 10);
        faces = h.engine->faceCount();
    }
    ASSERT_LT(faces, fullFaces / 5);
    h.view.displayChanged().notify(-1);
    QImage reduced;
    EXPECT_EQ(indexBytesPerFrame([&] { reduced = h.frame(); }), 2ull * 12 * faces);
    EXPECT_GT(differingPixels(full, reduced), 200) << "fewer edges are drawn";
    const Coverage a = coverage(full, kWhite), b = coverage(reduced, kWhite);
    EXPECT_NEAR(b.count, a.count, a.count / 20) << "the sheet keeps its outline";
    // The vertices stay where they were: a move uploads no positions.
    const std::uint64_t positionBytes = 41ull * 41ull * 12ull;
    // Sending all positions again would take 41 * 41 * 12 = 20172 bytes. The bound is not zero, so
    // smaller uploads are still allowed.
    EXPECT_LT(r.uploadedBytes - uploaded, positionBytes);
}
