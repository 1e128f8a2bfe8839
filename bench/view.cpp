// Benchmark of the 3D view on real scans: the dragon (871,414 faces) and the
// same scan split 1-to-4 (3.49 M faces), drawn by the program's view (GL
// widget, controller, scene view, renderer) in an 800 x 600 window.
//
//   bench_view [file.ply] [--no-subdivided] [--frames N] [--snapshots DIR]
//
// Reports, per model:
//   - time to the first frame: the model's preparation for drawing (normals,
//     boundary lists) and the first frame (uploads and drawing);
//   - frame time while rotating (full frames, and fast-navigation frames
//     that draw lit points), as the widget measures it (to glFinish);
//   - the floor: the same triangles drawn by a bare program from a vertex
//     and an index buffer into a framebuffer of the same size, in the same
//     context (ours/floor is the view's overhead);
//   - with --snapshots, pictures of the model lit, in wireframe, rotated and
//     at 10 % of its faces (PNG files in DIR);
//   - moving along the simplification hierarchy (built as the window's
//     command builds it) to 50 %, 10 %, 1 % and back to 100 %, and a drag
//     of the slider in 2 % moves: the engine's move with the view attached,
//     next to the same move of the same mesh in an engine of its own (no
//     scene, no view: what bench/hierarchy.cpp times), in processor time;
//     the refresh and frame after it, the bytes uploaded to GL for the move
//     and the index bytes each frame reads from client memory.
//
// Run it under Xvfb with GLX, as the tests do (bench/run_view.sh does):
//   QT_XCB_GL_INTEGRATION=xcb_glx xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_view
#include "viewer/GLWidget.h"  // GLEW first

#include <QApplication>
#include <QSurfaceFormat>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchModels.h"
#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "model/Mesh.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "runtime/ProgressRecord.h"
#include "viewer/GLUIController.h"
#include "viewer/LogSink.h"
#include "viewer/SceneView.h"

using namespace benchmodels;

namespace {

using Clock = std::chrono::steady_clock;

// --snapshots DIR: where the pictures go (empty: none).
std::string gSnapshots;

struct PrintLog final : LogSink {
    void writeLine(const char* text) override { std::printf("  log: %s\n", text); }
};

// Runs the preparation on the worker and waits, as the main window does
// (without its dialog).
class WorkerRunner final : public ViewTaskRunner {
public:
    explicit WorkerRunner(JobWorker& worker) : worker_(worker) {}
    bool runTask(WorkerTask& task) override
    {
        if (!worker_.post(&task))
            return false;
        while (!worker_.isIdle())
            plat::sleepMs(1);
        return true;
    }

private:
    JobWorker& worker_;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processor time (of the whole process: the engine may use every core)
// and wall time of fn, in seconds.
struct Times {
    double cpu = 0.0;
    double wall = 0.0;
};

template <typename Fn>
Times timed(Fn&& fn)
{
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    fn();
    return {double(std::clock() - c0) / CLOCKS_PER_SEC, seconds(t0, Clock::now())};
}

// The hierarchy bench's side of a move: the same mesh in an engine of its
// own, without a scene or a view, built and moved as bench/hierarchy.cpp
// and bench/quality.cpp do.
class BareEngine {
public:
    explicit BareEngine(const RawMesh& raw)
    {
        mesh_ = createMesh(Precision::Single);
        if (mesh_ == nullptr)
            return;
        buildCore(raw, static_cast<Mesh<float>*>(mesh_)->core);
        mesh_->computeBoundingSphere();
        engine_.reset(createMeshEngine(Precision::Single));
        if (engine_ == nullptr || !engine_->addMesh(mesh_))
            return;
        engine_->discardDerivedNormals();
        engine_->convertToVertexAttribs();
        engine_->simplify();
    }
    ~BareEngine()
    {
        engine_.reset();
        if (mesh_ != nullptr)
            NodePayload::release(mesh_);
    }
    BareEngine(const BareEngine&) = delete;
    BareEngine& operator=(const BareEngine&) = delete;

    SimplificationHierarchy* hierarchy() const { return engine_ != nullptr ? engine_->hierarchy() : nullptr; }

private:
    MeshBase* mesh_ = nullptr;
    std::unique_ptr<MeshEngine> engine_;
};

// The floor: the mesh's triangles from GPU buffers (vertices and indices),
// one colour, no state changes, into a framebuffer of the view's size.
class BareDraw {
public:
    BareDraw(const RawMesh& raw, int width, int height) : raw_(raw), width_(width), height_(height)
    {
        const char* vs =
            "#version 410\nlayout(location = 0) in vec3 position;\nuniform mat4 m;\n"
            "void main() { gl_Position = m * vec4(position, 1.0); }\n";
        const char* fs =
            "#version 410\nlayout(location = 0) out vec4 color;\n"
            "void main() { color = vec4(0.6, 0.6, 0.6, 1.0); }\n";
        program_ = glCreateProgram();
        for (auto [type, src] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
            const GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(program_, s);
            glDeleteShader(s);
        }
        glLinkProgram(program_);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(2, buffers_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(raw.positions.size() * 4), raw.positions.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(raw.indices.size() * 4), raw.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        count_ = GLsizei(raw.indices.size());
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, rbo_);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rbo_[1]);
    }

    ~BareDraw()
    {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, rbo_);
        glDeleteBuffers(2, buffers_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteProgram(program_);
    }

    // Seconds of one frame with the camera matrix mvp; clientIndices reads
    // the indices from client memory instead of the index buffer.
    double frame(const float* mvp, GLuint restoreFramebuffer, bool clientIndices)
    {
        const auto t0 = Clock::now();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glEnable(GL_DEPTH_TEST);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program_);
        glUniformMatrix4fv(glGetUniformLocation(program_, "m"), 1, GL_FALSE, mvp);
        glBindVertexArray(vao_);
        if (clientIndices) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glDrawElements(GL_TRIANGLES, count_, GL_UNSIGNED_INT, raw_.indices.data());
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        } else {
            glDrawElements(GL_TRIANGLES, count_, GL_UNSIGNED_INT, nullptr);
        }
        glBindVertexArray(0);
        glUseProgram(0);
        glFinish();
        const double t = seconds(t0, Clock::now());
        glBindFramebuffer(GL_FRAMEBUFFER, restoreFramebuffer);
        return t;
    }

private:
    const RawMesh& raw_;
    int width_, height_;
    GLuint program_ = 0, vao_ = 0, buffers_[2] = {0, 0}, fbo_ = 0, rbo_[2] = {0, 0};
    GLsizei count_ = 0;
};

struct View {
    plat::CriticalSection engineLock;
    ProgressRecord progress;
    Scene scene;
    std::unique_ptr<MeshEngine> engine;
    JobWorker worker;
    SceneView view;
    glv::GLUIController3D controller;
    PrintLog log;
    WorkerRunner runner{worker};
    std::unique_ptr<GLWidget> widget;

    View(int width, int height)
    {
        engine.reset(createMeshEngine(Precision::Single));
        engine->setProgressRecord(&progress);
        view.scene = &scene;
        view.engine = engine.get();
        view.engineLock = &engineLock;
        view.progress = &progress;
        view.log = &log;
        controller.setListener(&view);
        widget = std::make_unique<GLWidget>();
        widget->setController(&controller);
        widget->setView(&view);
        widget->setTaskRunner(&runner);
        widget->resize(width, height);
        widget->show();
        while (!widget->isVisible() || widget->context() == nullptr)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        view.sceneChanged().notify(-1);
        // One empty frame first: the programs are built (and compiled by the
        // driver) before the model's first frame is timed.
        (void)refreshAndPaint();
    }

    ~View()
    {
        widget.reset();
        plat::Guard guard(engineLock);
        engine->clear();
        scene.clear();
    }

    bool addMesh(const RawMesh& raw)
    {
        plat::Guard guard(engineLock);
        MeshBase* mesh = createMesh(Precision::Single);
        if (mesh == nullptr)
            return false;
        mesh->addVertices(raw.positions.data(), std::uint32_t(raw.positions.size() / 3), 12);
        mesh->addTriangles(raw.indices.data(), std::uint32_t(raw.indices.size() / 3));
        GroupNode* group = new GroupNode();
        MeshNode* node = new MeshNode(mesh);
        NodePayload::release(mesh);
        SceneNode::addChild(group, node);
        group->updateTransform();
        if (!scene.addModel(group))
            return false;
        scene.models->updateBounds();
        engine->setScene(&scene);
        view.sceneChanged().notify(-1);
        return true;
    }

    // Seconds until the widget has painted one more frame (the window
    // update included).
    double paintOnce()
    {
        const std::uint64_t painted = widget->framesPainted();
        const auto t0 = Clock::now();
        widget->update();
        while (widget->framesPainted() == painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return seconds(t0, Clock::now());
    }

    // Seconds of the preparation and of the frame that follows.
    std::pair<double, double> refreshAndPaint()
    {
        const auto t0 = Clock::now();
        widget->refresh();
        const auto t1 = Clock::now();
        // refresh() asked for the repaint; wait for it.
        const std::uint64_t painted = widget->framesPainted();
        while (widget->framesPainted() == painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return {seconds(t0, t1), seconds(t1, Clock::now())};
    }
};

void snapshot(View& v, const char* label, const char* what)
{
    if (gSnapshots.empty())
        return;
    std::string name = gSnapshots + "/" + label + "-" + what + ".png";
    for (char& c : name)
        if (c == ' ')
            c = '_';
    v.widget->grabFramebuffer().save(QString::fromStdString(name));
}

void runModel(const char* label, const RawMesh& raw, int frames)
{
    const int width = 800, height = 600;
    std::printf("%s: %zu vertices, %zu faces\n", label, raw.positions.size() / 3, raw.indices.size() / 3);
    View v(width, height);
    const auto tLoad = Clock::now();
    if (!v.addMesh(raw)) {
        std::printf("  cannot build the mesh\n");
        return;
    }
    std::printf("  mesh build (corner table): %.3f s\n", seconds(tLoad, Clock::now()));

    GLRenderer& r = v.controller.renderer;
    const std::uint64_t uploaded0 = r.uploadedBytes;
    const auto [prepare, first] = v.refreshAndPaint();
    std::printf("  first frame: preparation %.3f s + frame %.3f s = %.3f s (uploaded %.1f MB)\n", prepare, first,
                prepare + first, double(r.uploadedBytes - uploaded0) / 1e6);
    snapshot(v, label, "lit");
    if (!gSnapshots.empty()) {
        r.viewFlags = view_flags::Defaults | view_flags::ShowWireframe;
        v.view.displayChanged().notify(-1);
        (void)v.refreshAndPaint();
        snapshot(v, label, "wireframe");
        r.viewFlags = view_flags::Defaults;
        v.view.displayChanged().notify(-1);
        (void)v.refreshAndPaint();
    }

    // Rotating: each frame follows one drag step.
    std::vector<double> full, fast, wall;
    v.widget->makeCurrent();
    v.controller.mousePress(400, 300);
    for (int i = 0; i < frames; ++i) {
        {
            plat::Guard guard(v.engineLock);
            v.controller.rotate(400 + 8 * (i + 1), 300 + 3 * (i + 1));
        }
        wall.push_back(v.paintOnce());
        full.push_back(v.widget->lastFrameSeconds());
    }
    for (int i = 0; i < frames; ++i) {
        {
            plat::Guard guard(v.engineLock);
            v.controller.rotate(400 - 8 * (i + 1), 300);
        }
        r.renderMode = RenderMode::FastNavigation;
        fast.push_back(v.paintOnce());
    }
    snapshot(v, label, "rotated");
    // The floor, with the camera of the last frame.
    v.widget->makeCurrent();
    double floor = 0.0, floorClient = 0.0;
    {
        BareDraw bare(raw, width, height);
        std::vector<double> bareTimes, clientTimes;
        for (int i = 0; i < frames; ++i) {
            bareTimes.push_back(
                bare.frame(v.controller.modelViewProjection, v.widget->defaultFramebufferObject(), false));
            clientTimes.push_back(
                bare.frame(v.controller.modelViewProjection, v.widget->defaultFramebufferObject(), true));
        }
        floor = median(bareTimes);
        floorClient = median(clientTimes);
    }
    v.widget->doneCurrent();
    std::printf("  rotating, full frame:   %.3f s (median of %d; %.3f s with the window update)\n", median(full),
                frames, median(wall));
    std::printf("  rotating, fast (points): %.3f s with the window update\n", median(fast));
    std::printf("  floor (bare VBO+IBO draw): %.3f s; ours/floor %.2f; the same with client indices %.3f s\n", floor,
                floor > 0 ? median(full) / floor : 0.0, floorClient);

    // Along the hierarchy, built as the window's command builds it.
    const auto tBuild = Clock::now();
    std::uint32_t fullFaces = 0;
    {
        plat::Guard guard(v.engineLock);
        v.engine->discardDerivedNormals();
        v.engine->convertToVertexAttribs();
        v.engine->simplify();
        fullFaces = v.engine->hierarchy()->fullFaceCount();
    }
    std::printf("  hierarchy build: %.3f s\n", seconds(tBuild, Clock::now()));
    v.view.displayChanged().notify(-1);
    (void)v.refreshAndPaint();
    BareEngine bare(raw);
    if (bare.hierarchy() == nullptr || bare.hierarchy()->fullFaceCount() != fullFaces) {
        std::printf("  the engine alone built another hierarchy\n");
        return;
    }
    std::printf(
        "  moves: the view's engine, then the same move of the engine alone (no scene, no view, "
        "as bench/hierarchy.cpp moves it); processor time\n");
    for (double fraction : {0.5, 0.1, 0.01, 1.0}) {
        const std::uint64_t up = r.uploadedBytes, idx = r.drawnIndexBytes;
        const std::uint64_t painted = v.widget->framesPainted();
        const std::uint32_t faces = std::uint32_t(double(fullFaces) * fraction);
        const Times move = timed([&] {
            plat::Guard guard(v.engineLock);
            v.engine->hierarchy()->goToFaceCount(faces);
        });
        const Times alone = timed([&] { bare.hierarchy()->goToFaceCount(faces); });
        v.view.displayChanged().notify(-1);
        const auto [prep, frame] = v.refreshAndPaint();
        const std::uint64_t framesDrawn = std::max<std::uint64_t>(v.widget->framesPainted() - painted, 1);
        // Read before the wireframe picture below draws frames of its own.
        const std::uint64_t uploaded = r.uploadedBytes - up;
        const double indexBytesPerFrame = double(r.drawnIndexBytes - idx) / double(framesDrawn);
        if (fraction == 0.1 && !gSnapshots.empty()) {
            r.viewFlags = view_flags::Defaults | view_flags::ShowWireframe;
            v.view.displayChanged().notify(-1);
            (void)v.refreshAndPaint();
            snapshot(v, label, "ten-percent-wireframe");
            r.viewFlags = view_flags::Defaults;
            v.view.displayChanged().notify(-1);
            (void)v.refreshAndPaint();
        }
        std::printf(
            "  move to %5.1f %% (%u faces): move %.1f ms (wall %.1f), alone %.1f ms (wall %.1f), "
            "view/alone %.2f; preparation %.3f s, frame %.3f s, uploaded %llu bytes, index bytes per "
            "frame %.1f MB\n",
            fraction * 100.0, v.engine->faceCount(), move.cpu * 1e3, move.wall * 1e3, alone.cpu * 1e3, alone.wall * 1e3,
            alone.cpu > 0.0 ? move.cpu / alone.cpu : 0.0, prep, frame, static_cast<unsigned long long>(uploaded),
            indexBytesPerFrame / 1e6);
    }

    // A drag of the slider: 2 % of the faces a move, from full detail down
    // to 80 % and back, each move followed by the refresh and a frame.
    std::vector<std::uint32_t> percents;
    for (std::uint32_t p = 98; p >= 80; p -= 2)
        percents.push_back(p);
    for (std::uint32_t p = 82; p <= 100; p += 2)
        percents.push_back(p);
    double dragMove = 0.0, dragAlone = 0.0, dragPrep = 0.0, dragFrame = 0.0;
    for (std::uint32_t p : percents) {
        const std::uint32_t faces = std::uint32_t(std::uint64_t(fullFaces) * p / 100);
        dragMove += timed([&] {
                        plat::Guard guard(v.engineLock);
                        v.engine->hierarchy()->goToFaceCount(faces);
                    }).cpu;
        dragAlone += timed([&] { bare.hierarchy()->goToFaceCount(faces); }).cpu;
        v.view.displayChanged().notify(-1);
        const auto [prep, frame] = v.refreshAndPaint();
        dragPrep += prep;
        dragFrame += frame;
    }
    const double dragMoves = double(percents.size());
    std::printf(
        "  drag in 2 %% moves 100 %%..80 %%..100 %%: move %.1f ms, alone %.1f ms, view/alone %.2f; "
        "preparation %.3f s, frame %.3f s (means of %zu)\n",
        dragMove * 1e3 / dragMoves, dragAlone * 1e3 / dragMoves, dragAlone > 0.0 ? dragMove / dragAlone : 0.0,
        dragPrep / dragMoves, dragFrame / dragMoves, percents.size());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = dragonPath();
    bool subdivided = true;
    int frames = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-subdivided") == 0)
            subdivided = false;
        else if (std::strcmp(argv[i], "--snapshots") == 0 && i + 1 < argc)
            gSnapshots = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else
            path = argv[i];
    }
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    // Frames are timed, not paced by the display.
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);

    RawMesh raw;
    if (!loadPly(path, raw)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    runModel("dragon", raw, frames);
    if (subdivided) {
        subdivide(raw);
        runModel("dragon split 1-to-4", raw, frames);
    }
    return 0;
}
