// A 3D view as the main window wires it, without the main window: engine
// lock, scene, engine, worker, progress record, scene view, controller and
// a shown GLWidget whose model preparation runs on the worker.
//
//     ViewHarness h;
//     h.addModel(cube());                  // or h.load(path)
//     QImage frame = h.frame();            // refresh, then the widget's pixels
//
// Models come from tiny meshes built here or from the shared data
// (sharedDataPath skips the test when the data is absent, and fails instead
// under QV_REQUIRE_SHARED_DATA=1).
#pragma once

#include <gtest/gtest.h>

#include "viewer/GLWidget.h"  // GLEW before any other GL header

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/MeshEngine.h"
#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats/images/ImageReaders.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/Scene.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "runtime/ProgressRecord.h"
#include "viewer/GLUIController.h"
#include "viewer/LogSink.h"
#include "viewer/SceneView.h"

namespace viewtest {

// The path of a shared data file, or "" after skipping (or failing) the
// test when the shared data is absent.
#define QV_SHARED_DATA_OR_SKIP(var, relative)                               \
    const std::string var = std::string(QV_SHARED_DATA) + "/" + (relative); \
    if (!std::filesystem::exists(var)) {                                    \
        const char* require = std::getenv("QV_REQUIRE_SHARED_DATA");        \
        if (require != nullptr && std::string(require) == "1")              \
            FAIL() << "shared data missing: " << var;                       \
        GTEST_SKIP() << "shared data missing: " << var;                     \
    }

struct CapturingLog final : LogSink {
    std::vector<std::string> lines;
    void writeLine(const char* text) override { lines.emplace_back(text); }
    // Lines that begin with prefix.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
};

// Posts the preparation to the worker and waits until the worker is idle,
// recording whether it was ever asked to from inside a paint.
class WorkerRunner final : public ViewTaskRunner {
public:
    WorkerRunner(JobWorker& worker, const GLWidget*& widget) : worker_(worker), widget_(widget) {}
    bool runTask(WorkerTask& task) override
    {
        ++runs;
        if (widget_ != nullptr && widget_->isPainting())
            ++runsInsidePaint;
        if (!worker_.post(&task))
            return false;
        while (!worker_.isIdle())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    int runs = 0;
    int runsInsidePaint = 0;

private:
    JobWorker& worker_;
    const GLWidget*& widget_;
};

// A triangle mesh built from raw arrays (single precision unless asked).
struct RawMesh {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
};

// An axis-aligned box from min to max, outward-facing triangles.
inline RawMesh box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    RawMesh m;
    m.positions = {x0, y0, z0, x1, y0, z0, x1, y1, z0, x0, y1, z0, x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1};
    m.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    return m;
}

// A square in the plane z = 0 facing +z, subdivided n x n.
inline RawMesh grid(int n, float size)
{
    RawMesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            m.positions.push_back(-size / 2 + size * float(i) / float(n));
            m.positions.push_back(-size / 2 + size * float(j) / float(n));
            m.positions.push_back(0.0f);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::uint32_t a = std::uint32_t(j * (n + 1) + i), b = a + 1, c = a + std::uint32_t(n + 1) + 1,
                                d = a + std::uint32_t(n + 1);
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    return m;
}

inline void registerFormatsOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (importerCount() == 0) {
        registerImporters();
        registerImageReaders();
    }
    if (exporterCount() == 0)
        registerExporters();
}

// Non-background pixels of an image: their count, bounding box and centroid.
struct Coverage {
    int count = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    double cx = 0.0, cy = 0.0;
};

inline Coverage coverage(const QImage& image, QRgb background)
{
    Coverage c;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (background & 0xFFFFFF))
                continue;
            ++c.count;
            c.minX = std::min(c.minX, x);
            c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y);
            c.maxY = std::max(c.maxY, y);
            c.cx += x;
            c.cy += y;
        }
    if (c.count > 0) {
        c.cx /= c.count;
        c.cy /= c.count;
    }
    return c;
}

// Pixels that differ between two images of the same size.
inline int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                ++n;
    return n;
}

// Processes events until done() holds, at most timeoutMs.
template <class Done>
bool waitFor(Done&& done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

class ViewHarness {
public:
    explicit ViewHarness(int width = 320, int height = 240, bool doublePrecision = false)
    {
        registerFormatsOnce();
        engine.reset(createMeshEngine(doublePrecision ? Precision::Double : Precision::Single));
        engine->setProgressRecord(&progress);
        view.scene = &scene;
        view.engine = engine.get();
        view.engineLock = &engineLock;
        view.progress = &progress;
        view.log = &log;
        controller.setListener(&view);
        widget = std::make_unique<GLWidget>();
        widgetPointer = widget.get();
        widget->setController(&controller);
        widget->setView(&view);
        widget->setTaskRunner(&runner);
        widget->resize(width, height);
        widget->show();
        EXPECT_TRUE(waitFor([&] { return widget->isVisible() && widget->context() != nullptr; }));
        view.sceneChanged().notify(-1);
    }

    ~ViewHarness()
    {
        widgetPointer = nullptr;
        widget.reset();
        plat::Guard guard(engineLock);
        engine->clear();
        scene.clear();
    }

    // Adds a model group holding one mesh node per raw mesh.
    SceneNode* addModel(const std::vector<RawMesh>& meshes, const char* name = "model")
    {
        plat::Guard guard(engineLock);
        GroupNode* group = new GroupNode();
        group->name = RefString(name);
        for (const RawMesh& raw : meshes) {
            MeshBase* mesh = createMesh(engine->precision());
            mesh->addVertices(raw.positions.data(), std::uint32_t(raw.positions.size() / 3), 12);
            mesh->addTriangles(raw.indices.data(), std::uint32_t(raw.indices.size() / 3));
            MeshNode* node = new MeshNode(mesh);
            NodePayload::release(mesh);
            SceneNode::addChild(group, node);
        }
        return adopt(group);
    }

    // Imports a model file through the registries.
    SceneNode* load(const std::string& path)
    {
        plat::Guard guard(engineLock);
        ImportContext context;
        context.progress = &progress;
        std::u16string wide(path.begin(), path.end());
        SceneNode* node = importFile(context, nullptr, wide.c_str(), engine->precision());
        if (node == nullptr)
            return nullptr;
        return adopt(node);
    }

    // Refreshes the view (preparing on the worker) and grabs its pixels.
    // With QV_VIEWER_SNAPSHOTS=<dir> in the environment every frame is also
    // saved there as <suite>.<test>-<n>.png, for people to look at.
    QImage frame()
    {
        widget->refresh();
        QApplication::processEvents();
        QImage image = widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        if (const char* dir = std::getenv("QV_VIEWER_SNAPSHOTS"); dir != nullptr && *dir != 0) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = std::string(dir) + "/" + info->test_suite_name() + "." + info->name() + "-" +
                                     std::to_string(++snapshots_) + ".png";
            image.save(QString::fromStdString(name));
        }
        return image;
    }

    // Changes the view flags as the display commands do.
    void setFlags(std::uint32_t flags)
    {
        controller.renderer.viewFlags = flags;
        view.displayChanged().notify(-1);
    }

    // A mouse event sent to the widget (positions in widget pixels).
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, modifiers);
        QApplication::sendEvent(widget.get(), &event);
    }

    // A drag from a to b in steps, holding buttons.
    void drag(QPoint a, QPoint b, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              int steps = 4)
    {
        Qt::MouseButton first = (buttons & Qt::LeftButton)    ? Qt::LeftButton
                                : (buttons & Qt::RightButton) ? Qt::RightButton
                                                              : Qt::MiddleButton;
        mouse(QEvent::MouseButtonPress, a, first, buttons, modifiers);
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::MouseMove, a + (b - a) * i / steps, Qt::NoButton, buttons, modifiers);
        mouse(QEvent::MouseButtonRelease, b, first, buttons & ~first, modifiers);
    }

    QRgb background() const
    {
        const float* c = controller.backgroundColor;
        return qRgb(int(c[0] * 255.0f + 0.5f), int(c[1] * 255.0f + 0.5f), int(c[2] * 255.0f + 0.5f));
    }

    plat::CriticalSection engineLock;
    ProgressRecord progress;
    Scene scene;
    std::unique_ptr<MeshEngine> engine;
    JobWorker worker;
    SceneView view;
    glv::GLUIController3D controller;
    CapturingLog log;
    const GLWidget* widgetPointer = nullptr;
    WorkerRunner runner{worker, widgetPointer};
    std::unique_ptr<GLWidget> widget;

private:
    int snapshots_ = 0;

    SceneNode* adopt(SceneNode* node)
    {
        node->updateTransform();
        if (!scene.addModel(node)) {
            delete node;
            return nullptr;
        }
        scene.models->updateBounds();
        scene.assignRandomColors();
        engine->setScene(&scene);
        view.sceneChanged().notify(-1);
        return node;
    }
};

}  // namespace viewtest
