// The 3D view in the main window: the first frame, a loaded model, clicks
// that select, isolation, the display commands, the colour themes and the
// view's stored settings.
#include "viewer/GLWidget.h"  // GLEW first

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QColorDialog>
#include <QDockWidget>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/DisplaySwitches.h"
#include "app/MainWindow.h"
#include "document/Document.h"
#include "engine/MeshEngine.h"
#include "engine/VertexLocks.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "model/Mesh.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "panels/ProgressWait.h"
#include "panels/WAttribs.h"
#include "panels/WMouse.h"
#include "panels/WOptions.h"
#include "panels/Workspace.h"
#include "session/Tasks.h"
#include "tests/TestTmp.h"
#include "tests/support/GuiTestSupport.h"
#include "viewer/GLUIController.h"
#include "viewer/MatrixMath.h"
#include "viewer/SceneView.h"

namespace {

const QString kSample =
    QStringLiteral(QV_TEST_DATA) + QStringLiteral("/../../resources/samples/spot/spot_triangulated.obj");

// The view's pixels, its mouse help box (a picture over the frame) painted
// over in black.
QImage viewPixels(Quorvane& window)
{
    QImage image = window.view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRect box = window.view()->mouseIconRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.rect().contains(x, y))
                image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

// Pixels of image that are not colour, outside the mouse help box.
int pixelsOtherThan(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF) && (image.pixel(x, y) & 0xFFFFFF) != 0)
                ++n;
    return n;
}

int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                ++n;
    return n;
}

QRgb backgroundPixel(const Quorvane& window)
{
    const float* c = window.windowDocument()->controller.backgroundColor;
    return qRgb(int(c[0] * 255.0f + 0.5f), int(c[1] * 255.0f + 0.5f), int(c[2] * 255.0f + 0.5f));
}

void click(QWidget* widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The mesh node of the loaded sample.
SceneNode* sampleMesh(Quorvane& window)
{
    for (SceneIterator it(window.windowDocument()->scene.models); it.current != nullptr; it.next())
        if (it.current->tag == node_tags::Mesh)
            return it.current;
    return nullptr;
}

class ViewInWindow : public MainWindowTest {
protected:
    void loadSample()
    {
        ASSERT_TRUE(window->loadModelFile(kSample));
        ASSERT_TRUE(waitUntil([&] { return !window->windowDocument()->sceneView.needsPreparation(); }));
    }
    std::uint32_t flags() const { return window->windowDocument()->controller.renderer.viewFlags; }
};

}  // namespace

TEST_F(ViewInWindow, FirstStartShowsTheDarkThemeAndThenTheModel)
{
    EXPECT_EQ(window->colorThemeNumber(), 2);
    EXPECT_TRUE(window->windowUi().actionColorThemeDark->isChecked());
    const QImage empty = viewPixels(*window);
    EXPECT_EQ(pixelsOtherThan(empty, qRgb(51, 51, 51)), 0) << "the Dark theme's background everywhere";
    // The first frame took the context and wrote nothing to the log.
    ASSERT_TRUE(waitUntil([&] { return window->view()->framesPainted() > 0; }));
    EXPECT_TRUE(window->windowDocument()->controller.contextUsable());
    EXPECT_EQ(logLines(), QStringList());

    loadSample();
    const QImage model = viewPixels(*window);
    const QPoint centre(model.width() / 2, model.height() / 2);
    EXPECT_NE(model.pixel(centre) & 0xFFFFFF, qRgb(51, 51, 51) & 0xFFFFFF) << "the model covers the centre";
    EXPECT_GT(pixelsOtherThan(model, qRgb(51, 51, 51)), model.width() * model.height() / 20);
    for (const QString& line : logLines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("OpenGL:"))) << line.toStdString();
}

// A file of points alone opens with the vertex display on, and its points
// are what the view draws.
TEST_F(ViewInWindow, AFileOfPointsOpensShowingItsPoints)
{
    const QString path = QString::fromUtf8(qvTestTmp()) + QStringLiteral("/grid-points.ply");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            "ply\nformat ascii 1.0\nelement vertex 25\nproperty float x\nproperty float y\n"
            "property float z\nend_header\n");
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                file.write(QStringLiteral("%1 %2 0\n").arg(i).arg(j).toLatin1());
    }
    const QRgb background = backgroundPixel(*window);
    EXPECT_EQ(pixelsOtherThan(viewPixels(*window), background), 0);
    ASSERT_TRUE(window->loadModelFile(path));
    ASSERT_TRUE(waitUntil([&] { return !window->windowDocument()->sceneView.needsPreparation(); }));
    EXPECT_TRUE(window->windowUi().actionShowVertices->isChecked());
    // Twenty-five points apart from each other: at least a pixel each.
    EXPECT_GE(pixelsOtherThan(viewPixels(*window), background), 25);
}

TEST_F(ViewInWindow, AClickSelectsTheMeshAndIsolationShowsOnlyIt)
{
    loadSample();
    SceneNode* mesh = sampleMesh(*window);
    ASSERT_NE(mesh, nullptr);
    GLWidget* view = window->view();
    const QImage unselected = viewPixels(*window);
    click(view, QPoint(5, 5));
    EXPECT_FALSE(mesh->hasFlag(SceneNode::Selected)) << "the background selects nothing";
    click(view, QPoint(view->width() / 2, view->height() / 2));
    EXPECT_TRUE(mesh->hasFlag(SceneNode::Selected));
    // The click selects the mesh's entry in the workspace tree.
    const QList<WorkspaceItem*> entries = window->workspacePanel()->selectedItems();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front()->node, mesh);

    ASSERT_TRUE(window->windowUi().actionSelectionIsolate->isEnabled());
    window->windowUi().actionSelectionIsolate->trigger();
    EXPECT_TRUE(view->isolationMode());
    EXPECT_TRUE(window->windowDocument()->scene.isolated->hasChildren());
    EXPECT_FALSE(window->windowUi().actionSelectionIsolate->isEnabled());
    EXPECT_TRUE(window->windowUi().actionSelectionBackFromIsolation->isEnabled());
    EXPECT_EQ(window->windowDocument()->sceneView.shownGroup(), window->windowDocument()->scene.isolated);
    // Isolating ends the selection.
    EXPECT_FALSE(mesh->hasFlag(SceneNode::Selected));
    EXPECT_TRUE(window->workspacePanel()->selectedItems().isEmpty());

    // The back-from-isolation box at the top left leaves isolation.
    click(view, view->isolationBoxRect().center());
    EXPECT_FALSE(view->isolationMode());
    EXPECT_FALSE(window->windowDocument()->scene.isolated->hasChildren());
    EXPECT_TRUE(window->windowUi().actionSelectionIsolate->isEnabled());
    EXPECT_FALSE(window->windowUi().actionSelectionBackFromIsolation->isEnabled());
    EXPECT_EQ(differingPixels(unselected, viewPixels(*window)), 0) << "the whole model again, nothing selected";

    click(view, QPoint(view->width() / 2, view->height() / 2));
    ASSERT_TRUE(mesh->hasFlag(SceneNode::Selected));
    window->windowUi().actionClearSelection->trigger();
    EXPECT_FALSE(mesh->hasFlag(SceneNode::Selected));
    EXPECT_TRUE(window->workspacePanel()->selectedItems().isEmpty());
}

// Two meshes side by side, "a" a tetrahedron on the left, "b" an octahedron
// on the right, split by their groups.
const char* const kTwoSolidsObj =
    "v -4 -1 -1\nv -2 -1 -1\nv -3 1 -1\nv -3 0 1\n"
    "v 4.2 0 0\nv 1.8 0 0\nv 3 1.2 0\nv 3 -1.2 0\nv 3 0 1.2\nv 3 0 -1.2\n"
    "g a\nf 1 2 3\nf 1 4 2\nf 2 4 3\nf 3 4 1\n"
    "g b\nf 5 7 9\nf 7 6 9\nf 6 8 9\nf 8 5 9\nf 7 5 10\nf 6 7 10\nf 8 6 10\nf 5 8 10\n";

// Where the centre of a mesh's vertices appears in the view.
QPoint shownCentre(Quorvane& window, MeshBase& mesh)
{
    float sum[3] = {0, 0, 0};
    for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        float p[4] = {0, 0, 0, 1};
        EXPECT_TRUE(mesh.getPosition(v, p));
        for (int k = 0; k < 3; ++k)
            sum[k] += p[k];
    }
    const float n = float(mesh.vertexCount());
    float centre[4] = {sum[0] / n, sum[1] / n, sum[2] / n, 1.0f}, clip[4];
    transformVector(clip, window.windowDocument()->controller.modelViewProjection, centre);
    const QWidget* view = window.view();
    return QPoint(int(std::lround((clip[0] / clip[3] + 1.0f) * 0.5f * float(view->width()))),
                  int(std::lround((1.0f - clip[1] / clip[3]) * 0.5f * float(view->height()))));
}

TEST_F(ViewInWindow, AClickedMeshFillsThePropertiesPanel)
{
    const std::filesystem::path folder = std::filesystem::path(qvTestTmp()) / "view-properties";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "solids.obj";
    {
        std::ofstream out(path, std::ios::binary);
        out << kTwoSolidsObj;
    }
    ObjImportOptions& obj = *objImportOptions();
    const std::uint8_t splitBefore = obj.splitByGroups;
    obj.splitByGroups = 1;
    const bool loaded = window->loadModelFile(QString::fromStdString(path.string()));
    obj.splitByGroups = splitBefore;
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(waitUntil([&] { return !window->windowDocument()->sceneView.needsPreparation(); }));

    Workspace& workspace = *window->workspacePanel();
    workspace.tree->expandAll();
    auto entry = [&](const QString& name) -> WorkspaceItem* {
        const QList<QTreeWidgetItem*> items = workspace.tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : static_cast<WorkspaceItem*>(items.first());
    };
    WorkspaceItem* a = entry(QStringLiteral("a"));
    WorkspaceItem* b = entry(QStringLiteral("b"));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    MeshBase& meshA = *a->node->meshRef()->mesh;
    MeshBase& meshB = *b->node->meshRef()->mesh;
    // Settings of their own, so that the panel shows each mesh's and not
    // the defaults.
    MeshEngine& engine = *window->windowDocument()->engine;
    ASSERT_EQ(engine.meshCount(), 2u);
    engine.meshSettings(std::uint32_t(meshA.engineIndex))->setDensity(5.0f);
    engine.meshSettings(std::uint32_t(meshB.engineIndex))->setLocked(true);

    const WAttribsGeneral& general = *window->propertiesPanel()->general;
    const WAttribsSimplification& simplification = *window->propertiesPanel()->simplification;
    // "type | label1 line1 | label2 line2" of the General section, and
    // "state | density | slider position | lock" of the Simplification one.
    auto properties = [&] {
        return QStringLiteral("%1 | %2 %3 | %4 %5 || %6 | %7 | %8 | %9")
            .arg(general.lineType->text(), general.labelAux1->text(), general.lineAux1->text(),
                 general.labelAux2->text(), general.lineAux2->text(),
                 simplification.isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                 simplification.editDensity->text(), QString::number(simplification.sliderDensity->value()),
                 simplification.buttonLock->isChecked() ? QStringLiteral("locked") : QStringLiteral("free"));
    };

    GLWidget* view = window->view();
    const QPoint atA = shownCentre(*window, meshA), atB = shownCentre(*window, meshB);
    ASSERT_LT(atA.x(), atB.x()) << "a is drawn left of b";
    click(view, atA);
    ASSERT_TRUE(a->node->hasFlag(SceneNode::Selected));
    EXPECT_EQ(properties(), QStringLiteral("mesh | Vertices: 4 | Faces: 4 || enabled | 5 | 13 | free"));

    click(view, atB);
    EXPECT_FALSE(a->node->hasFlag(SceneNode::Selected));
    ASSERT_TRUE(b->node->hasFlag(SceneNode::Selected));
    EXPECT_EQ(properties(), QStringLiteral("mesh | Vertices: 6 | Faces: 8 || enabled | 1 | 9 | locked"));
    EXPECT_EQ(workspace.selectedItems(), QList<WorkspaceItem*>{b});

    // A click on the background picks nothing: the selection and the panel
    // stay as they were.
    click(view, QPoint(5, view->height() - 5));
    EXPECT_TRUE(b->node->hasFlag(SceneNode::Selected));
    EXPECT_EQ(properties(), QStringLiteral("mesh | Vertices: 6 | Faces: 8 || enabled | 1 | 9 | locked"));

    // Ctrl adds the other mesh: the panel speaks of both.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(atA), QPointF(view->mapToGlobal(atA)), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(atA), QPointF(view->mapToGlobal(atA)), Qt::LeftButton,
                        Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(view, &release);
    EXPECT_TRUE(a->node->hasFlag(SceneNode::Selected));
    EXPECT_TRUE(b->node->hasFlag(SceneNode::Selected));
    EXPECT_EQ(properties(), QStringLiteral("mixed | Items: 2 | Faces: 12 || enabled | 3 | 12 | locked"));
}

namespace {

// The hint the view paints after the pointer rested at `at` (a tool-tip
// event, then a frame).
QString restPointer(GLWidget* view, QPoint at)
{
    QHelpEvent event(QEvent::ToolTip, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &event);
    (void)view->grabFramebuffer();
    return view->hintText();
}

// Turns the wheel towards the model until it covers every point of `points`
// (bounded: false when it never does).
bool zoomUntilCovered(Quorvane& window, const QList<QPoint>& points)
{
    GLWidget* view = window.view();
    for (int notch = 0; notch < 60; ++notch) {
        // The model's own pixels, without the mouse box over them.
        view->showMouseHelp = false;
        const QImage image = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        view->showMouseHelp = true;
        bool covered = true;
        for (const QPoint& p : points)
            covered = covered && (image.pixel(p) & 0xFFFFFF) != (backgroundPixel(window) & 0xFFFFFF);
        if (covered)
            return true;
        const QPointF centre(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }
    return false;
}

}  // namespace

// Resting the pointer on the mouse help box or on the isolation box shows
// their hints and never selects the model behind them: only a click
// selects.
TEST_F(ViewInWindow, AHoverOverTheHintBoxesKeepsTheSelection)
{
    loadSample();
    SceneNode* mesh = sampleMesh(*window);
    ASSERT_NE(mesh, nullptr);
    GLWidget* view = window->view();
    const QRect mouseBox = view->mouseIconRect();
    const QRect isolationBox = view->isolationBoxRect();
    // The mouse box's centre, the isolation box's corners (its picture
    // covers its centre) and the view's centre.
    const QList<QPoint> aroundTheBoxes = {mouseBox.center(),
                                          isolationBox.topLeft() + QPoint(-2, -2),
                                          isolationBox.topRight() + QPoint(2, -2),
                                          isolationBox.bottomLeft() + QPoint(-2, 2),
                                          isolationBox.bottomRight() + QPoint(2, 2),
                                          QPoint(view->width() / 2, view->height() / 2)};
    ASSERT_TRUE(zoomUntilCovered(*window, aroundTheBoxes)) << "the model fills the view";
    const QLineEdit* type = window->propertiesPanel()->general->lineType;
    // The model lies behind the mouse box: a click there selects it.
    click(view, mouseBox.center());
    ASSERT_TRUE(mesh->hasFlag(SceneNode::Selected));
    window->windowUi().actionClearSelection->trigger();
    ASSERT_FALSE(mesh->hasFlag(SceneNode::Selected));
    const QString typeBefore = type->text();

    EXPECT_EQ(restPointer(view, mouseBox.center()), QStringLiteral("Rotate\nZoom\nPan\nDouble-click\nto change"));
    EXPECT_FALSE(mesh->hasFlag(SceneNode::Selected)) << "the hover over the mouse box selected the model";
    EXPECT_TRUE(window->workspacePanel()->selectedItems().isEmpty());
    EXPECT_EQ(type->text(), typeBefore) << "the Properties panel was refilled";

    // Isolated (which ends the selection), the model again fills the view.
    click(view, QPoint(view->width() / 2, view->height() / 2));
    ASSERT_TRUE(mesh->hasFlag(SceneNode::Selected));
    window->windowUi().actionSelectionIsolate->trigger();
    ASSERT_TRUE(view->isolationMode());
    ASSERT_FALSE(mesh->hasFlag(SceneNode::Selected));
    ASSERT_TRUE(zoomUntilCovered(*window, aroundTheBoxes));
    const QString isolatedType = type->text();
    EXPECT_EQ(restPointer(view, isolationBox.center()), QStringLiteral("Back from Isolation"));
    EXPECT_FALSE(mesh->hasFlag(SceneNode::Selected)) << "the hover over the isolation box selected the model";
    EXPECT_TRUE(window->workspacePanel()->selectedItems().isEmpty());
    EXPECT_EQ(type->text(), isolatedType);
    EXPECT_TRUE(view->isolationMode()) << "a hover is no click on the box";
}

namespace {

// Runs Join Normals with its task held back by the engine lock until the
// progress dialog has shown and whileShown has looked at the window; false
// (with a failure) when the dialog never showed.
bool runCommandHeldBehindItsDialog(Quorvane& window, const std::function<void(QWidget* dialog)>& whileShown)
{
    Document& document = *window.windowDocument();
    if (!waitUntil([&] { return document.worker.isIdle() && !document.sceneView.needsPreparation(); })) {
        ADD_FAILURE() << "the view did not settle";
        return false;
    }
    // The command's task waits for the engine lock, held here until the
    // progress dialog has been looked at (bounded, so a failure cannot hang).
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        plat::Guard lock(document.engineLock);
        held = true;
        for (int ms = 0; ms < 2 * kGuiTimeoutMs && !release; ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Joiner {
        std::atomic<bool>& release;
        std::thread& thread;
        ~Joiner()
        {
            release = true;
            if (thread.joinable())
                thread.join();
        }
    } joiner{release, holder};
    // No events are processed while the lock is held before the command:
    // a paint or a view refresh still queued from the load would take the
    // lock on this thread (or post the preparation to the worker) and wait
    // for the holder.
    for (int ms = 0; ms < kGuiTimeoutMs && !held; ++ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!held) {
        ADD_FAILURE() << "the lock was not taken";
        return false;
    }
    bool progressShown = false;
    ModalAnswer answer(
        [&](QWidget* dialog) {
            progressShown = dialog->inherits("WProgress");
            whileShown(dialog);
            release = true;
        },
        ModalAnswer::ProgressDialogs::Answer);
    if (!window.windowUi().actionJoinNormals->isEnabled()) {
        ADD_FAILURE() << "Join Normals is disabled";
        return false;
    }
    window.windowUi().actionJoinNormals->trigger();
    release = true;
    holder.join();
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(progressShown);
    return answer.answered() && progressShown;
}

}  // namespace

// While a command's task runs behind the progress dialog, the view keeps
// showing the model: in its own picture and where the window draws it.
TEST_F(ViewInWindow, TheViewKeepsShowingTheModelDuringALongCommand)
{
    loadSample();
    GLWidget* view = window->view();
    const QImage before = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRgb background = backgroundPixel(*window);
    ASSERT_GT(pixelsOtherThan(before, background), before.width() * before.height() / 20);

    QImage during, inWindow;
    ASSERT_TRUE(runCommandHeldBehindItsDialog(*window, [&](QWidget*) {
        during = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const QRect place(view->mapTo(window.get(), QPoint(0, 0)), view->size());
        inWindow = window->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    }));
    EXPECT_EQ(differingPixels(before, during), 0) << "the view's picture is its last frame";
    ASSERT_EQ(inWindow.size(), before.size());
    EXPECT_LT(differingPixels(before, inWindow), before.width() * before.height() / 100)
        << "the window shows the model where the view is";
    EXPECT_TRUE(logMatches(logLines().last(), QStringLiteral("Joining normals: <n> vertices affected; done in <time>")))
        << logLines().last().toStdString();
}

// A view resized while its painting is suspended gets a new framebuffer: it
// still shows the last frame (not an empty or undefined picture), and the
// model is drawn at the new size once the command ends.
TEST_F(ViewInWindow, AViewResizedDuringALongCommandKeepsShowingTheModel)
{
    loadSample();
    GLWidget* view = window->view();
    const QImage before = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRgb background = backgroundPixel(*window);
    const int modelPixels = pixelsOtherThan(before, background);
    ASSERT_GT(modelPixels, before.width() * before.height() / 20);
    const QSize grown = window->size() + QSize(120, 80);

    QImage during;
    QSize viewDuring;
    ASSERT_TRUE(runCommandHeldBehindItsDialog(*window, [&](QWidget*) {
        const QSize oldSize = view->size();
        window->resize(grown);
        waitUntil([&] { return view->size() != oldSize; });
        viewDuring = view->size();
        during = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }));
    ASSERT_NE(viewDuring, before.size()) << "the view did not grow";
    ASSERT_EQ(during.size(), viewDuring * view->devicePixelRatio());
    // The last frame, whole and unscaled, in the grown picture; the rest is
    // background.
    EXPECT_EQ(pixelsOtherThan(during, background), modelPixels);

    ASSERT_EQ(view->suspendCount(), 0);
    const QImage after = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(after.size(), during.size());
    EXPECT_GT(pixelsOtherThan(after, background), after.width() * after.height() / 20);
}

TEST_F(ViewInWindow, DoubleClickOnTheMouseHelpBoxOpensTheMousePreferences)
{
    GLWidget* view = window->view();
    // Double-clicks at, and tells what opened: the dialog's title, the
    // current page's tree item and whether the Mouse page is shown; empty
    // when nothing opened.
    auto doubleClickOpens = [&](QPoint at) {
        QString seen;
        ModalAnswer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<WOptions*>(modal);
            if (dialog == nullptr) {
                seen = QStringLiteral("another dialog: ") + modal->windowTitle();
                modal->close();
                return;
            }
            const QTreeWidgetItem* item = dialog->treeWidget->currentItem();
            seen = QStringLiteral("%1 | %2 | %3")
                       .arg(dialog->windowTitle(), item != nullptr ? item->text(0) : QStringLiteral("no item"),
                            dialog->stackedWidget->currentWidget() == dialog->mouse ? QStringLiteral("mouse page")
                                                                                    : QStringLiteral("other page"));
            if (!pressButton(dialog, QStringLiteral("Cancel")))
                dialog->reject();
        });
        // The dialog is modal: a double-click that opens it returns once the
        // answer above has closed it.
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
        return seen;
    };

    const QRect box = view->mouseIconRect();
    ASSERT_TRUE(view->rect().contains(box)) << "the box is inside the view";
    EXPECT_EQ(doubleClickOpens(box.center()), QStringLiteral("Preferences | Mouse | mouse page"));
    EXPECT_EQ(doubleClickOpens(QPoint(view->width() / 2, view->height() / 2)), QString()) << "outside the box";
    // With the box switched off, its place is part of the view.
    window->windowUi().actionDrawMouseHelpBox->setChecked(false);
    ASSERT_FALSE(view->showMouseHelp);
    EXPECT_EQ(doubleClickOpens(box.center()), QString());
    window->windowUi().actionDrawMouseHelpBox->setChecked(true);
    EXPECT_EQ(doubleClickOpens(box.center()), QStringLiteral("Preferences | Mouse | mouse page"));
}

// Each row of the program's table of display switches: its action shows
// the row's state and flips it, and no other row's; a second flip brings
// the same picture back.
TEST_F(ViewInWindow, EveryDisplaySwitchFlipsItsOwnState)
{
    loadSample();
    const std::span<const DisplaySwitch> rows = displaySwitches();
    auto states = [&] {
        std::vector<bool> on;
        for (const DisplaySwitch& row : rows)
            on.push_back(row.state(*window).on());
        return on;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QAction* action = window->windowUi().*rows[i].action;
        const std::string name = action->objectName().toStdString();
        ASSERT_TRUE(action->isEnabled()) << name;
        std::vector<bool> expected = states();
        EXPECT_EQ(action->isChecked(), expected[i]) << name << ": the check state shows the state";
        const QImage before = viewPixels(*window);
        action->trigger();
        expected[i] = !expected[i];
        EXPECT_EQ(states(), expected) << name << ": its state flips, no other";
        action->trigger();
        expected[i] = !expected[i];
        EXPECT_EQ(states(), expected) << name;
        EXPECT_EQ(differingPixels(before, viewPixels(*window)), 0) << name << ": back to the same picture";
    }
}

// The switches with rules of their own, and a few rows of the table, with
// the state each names and whether it shows in the picture.
TEST_F(ViewInWindow, EachDisplayToggleSetsTheStateItNames)
{
    loadSample();
    Document& d = *window->windowDocument();
    struct Toggle {
        QAction* action;
        std::function<bool()> state;
        bool changesPicture;
    };
    auto bit = [&](std::uint32_t b) { return [&d, b] { return (d.controller.renderer.viewFlags & b) != 0; }; };
    auto flag = [](const bool& b) { return [&b] { return b; }; };
    const Toggle toggles[] = {
        {window->windowUi().actionShowWireframe, bit(view_flags::ShowWireframe), true},
        {window->windowUi().actionShowVertices, bit(view_flags::ShowVertices), true},
        {window->windowUi().actionFlatShading, bit(view_flags::FlatShading), true},
        {window->windowUi().actionDirtyShading, bit(view_flags::DirtyShading), true},
        {window->windowUi().actionShowBackFaces, bit(view_flags::ShowBackFaces), false},
        // Surfaces keep the light their programs last received: lighting
        // shows on vertices drawn alone (OneOfSolidWireframeAndVerticesStaysOn).
        {window->windowUi().actionShowLighting, bit(view_flags::UseLighting), false},
        {window->windowUi().actionShowBoundingBox, [&d] { return d.controller.showBoundingBox; }, true},
        {window->windowUi().actionDrawMouseHelpBox, [this] { return window->view()->showMouseHelp; }, false},
        {window->windowUi().actionShowAllBoundaries, flag(d.sceneView.showBoundaries), false},
        {window->windowUi().actionShowAlternateMaterialColors, flag(d.sceneView.alternateMaterialColors), true},
    };
    for (const Toggle& t : toggles) {
        const std::string name = t.action->objectName().toStdString();
        ASSERT_TRUE(t.action->isEnabled()) << name;
        const bool before = t.state();
        EXPECT_EQ(t.action->isChecked(), before) << name << ": the check state shows the flag";
        const QImage a = viewPixels(*window);
        t.action->trigger();
        EXPECT_EQ(t.state(), !before) << name;
        if (t.changesPicture) {
            EXPECT_GT(differingPixels(a, viewPixels(*window)), 100) << name;
        }
        t.action->trigger();
        EXPECT_EQ(t.state(), before) << name;
        EXPECT_EQ(differingPixels(a, viewPixels(*window)), 0) << name << ": back to the same picture";
    }
}

TEST_F(ViewInWindow, AMoveAlongTheHierarchyRedrawsWithTheNewFaceCount)
{
    loadSample();
    Document& d = *window->windowDocument();
    const GLRenderer& r = d.controller.renderer;
    // The picture and the index bytes its one frame drew.
    auto frame = [&](std::uint64_t& bytes) {
        const std::uint64_t before = r.drawnIndexBytes, frames = window->view()->framesPainted();
        const QImage image = viewPixels(*window);
        EXPECT_EQ(window->view()->framesPainted(), frames + 1);
        bytes = r.drawnIndexBytes - before;
        return image;
    };
    // A task on the worker behind the progress wait, as the commands run it.
    auto run = [&](WorkerTask& task) {
        d.progress.reset();
        ASSERT_TRUE(d.worker.post(&task));
        (void)waitWithProgress(window.get(), &d.worker, &d.progress, 0.3);
    };
    const std::uint32_t fullFaces = d.engine->faceCount();
    ASSERT_EQ(fullFaces, 5856u);
    BuildHierarchyTask build(d);
    run(build);
    window->updateAllViews();
    std::uint64_t bytes = 0;
    const QImage full = frame(bytes);
    // Solid surfaces: three 4-byte indices per face.
    EXPECT_EQ(bytes, 12ull * fullFaces);

    MoveToFaceCountTask move(d, 300);
    run(move);
    window->updateAllViews();
    const std::uint32_t faces = d.engine->faceCount();
    ASSERT_LT(faces, fullFaces / 10);
    const QImage reduced = frame(bytes);
    EXPECT_EQ(bytes, 12ull * faces);
    EXPECT_GT(differingPixels(full, reduced), 500) << "the coarse model looks different";
    EXPECT_NE(reduced.pixel(reduced.width() / 2, reduced.height() / 2) & 0xFFFFFF, backgroundPixel(*window) & 0xFFFFFF)
        << "and still covers the centre";
}

TEST_F(ViewInWindow, LockVertexModeLocksTheClickedVertexAndDrawsIt)
{
    loadSample();
    Document& d = *window->windowDocument();
    GLWidget* view = window->view();
    SceneNode* node = sampleMesh(*window);
    ASSERT_NE(node, nullptr);
    MeshBase& mesh = *node->meshRef()->mesh;
    const QImage before = viewPixels(*window);
    // Vertices by their distance from the view's centre, where they appear.
    struct Seen {
        std::uint32_t vertex;
        QPoint at;
    };
    std::vector<Seen> seen;
    for (std::uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        float p[4] = {0, 0, 0, 1}, clip[4];
        ASSERT_TRUE(mesh.getPosition(v, p));
        transformVector(clip, d.controller.modelViewProjection, p);
        seen.push_back({v, QPoint(int(std::lround((clip[0] / clip[3] + 1.0f) * 0.5f * float(view->width()))),
                                  int(std::lround((1.0f - clip[1] / clip[3]) * 0.5f * float(view->height()))))});
    }
    const QPoint centre(view->width() / 2, view->height() / 2);
    std::sort(seen.begin(), seen.end(), [&](const Seen& a, const Seen& b) {
        return (a.at - centre).manhattanLength() < (b.at - centre).manhattanLength();
    });
    window->windowUi().actionSimplify->setEnabled(false);
    d.sceneView.setPickMode(PickMode::LockVertices);
    // A click on a vertex hidden behind the surface finds none: the first
    // visible one near the centre is locked.
    const Seen* clicked = nullptr;
    for (const Seen& s : seen) {
        click(view, s.at);
        if (d.engine->lockedVertexCount() != 0) {
            clicked = &s;
            break;
        }
    }
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(d.engine->lockedVertexCount(), 1u);
    const VertexLockFacade* locks = d.engine->vertexLocks(0);
    ASSERT_NE(locks, nullptr);
    // The vertex locked is one drawn within the pick square around the
    // pointer (the nearest of them to the eye).
    const Seen* lockedVertex = nullptr;
    for (const Seen& s : seen)
        if (locks->isVertexLocked(s.vertex))
            lockedVertex = &s;
    ASSERT_NE(lockedVertex, nullptr);
    const int reach = d.controller.pickRegionSize / 2 + 1;
    EXPECT_LE(std::abs(lockedVertex->at.x() - clicked->at.x()), reach);
    EXPECT_LE(std::abs(lockedVertex->at.y() - clicked->at.y()), reach);
    EXPECT_TRUE(window->windowUi().actionSimplify->isEnabled()) << "locking enables Build";
    EXPECT_FALSE(node->hasFlag(SceneNode::Selected)) << "a click in the mode selects nothing";

    // The overlay: a dark red dot with a yellow-orange centre on the vertex.
    const QImage locked = viewPixels(*window);
    const QRgb outer = qRgb(191, 38, 46), inner = qRgb(255, 178, 59);
    QRect dot;
    int innerPixels = 0;
    for (int y = 0; y < locked.height(); ++y)
        for (int x = 0; x < locked.width(); ++x) {
            const QRgb p = locked.pixel(x, y) & 0xFFFFFF;
            if (p == (outer & 0xFFFFFF))
                dot |= QRect(x, y, 1, 1);
            innerPixels += p == (inner & 0xFFFFFF) ? 1 : 0;
        }
    EXPECT_GT(innerPixels, 4);
    EXPECT_LE((dot.center() - lockedVertex->at).manhattanLength(), 2);
    EXPECT_LE(dot.width(), 8);
    EXPECT_LT(differingPixels(before, locked), 64) << "nothing but the dot changed";

    // A second click unlocks it.
    click(view, clicked->at);
    EXPECT_EQ(d.engine->lockedVertexCount(), 0u);
    EXPECT_EQ(differingPixels(before, viewPixels(*window)), 0);
}

TEST_F(ViewInWindow, OneOfSolidWireframeAndVerticesStaysOn)
{
    loadSample();
    const MainWindowUi& ui = window->windowUi();
    ASSERT_TRUE(ui.actionShowSolid->isChecked());
    ASSERT_FALSE(ui.actionShowWireframe->isChecked());
    ASSERT_FALSE(ui.actionShowVertices->isChecked());
    ui.actionShowSolid->trigger();  // off, alone: vertices come on instead
    EXPECT_FALSE(ui.actionShowSolid->isChecked());
    EXPECT_TRUE(ui.actionShowVertices->isChecked());
    EXPECT_EQ(flags() & (view_flags::ShowSolid | view_flags::ShowVertices), view_flags::ShowVertices);
    for (QAction* a : {ui.actionFlatShading, ui.actionSmoothShading, ui.actionDirtyShading, ui.actionShowTexture,
                       ui.actionShowBackFaces, ui.actionShowColoredBackFaces})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // Vertices alone are lit points, or points in the vertex colour without
    // lighting.
    const QImage lit = viewPixels(*window);
    ui.actionShowLighting->trigger();
    const QImage plain = viewPixels(*window);
    EXPECT_GT(differingPixels(lit, plain), 100);
    ui.actionShowLighting->trigger();
    ui.actionShowVertices->trigger();  // the last one off: solid again
    EXPECT_TRUE(ui.actionShowSolid->isChecked());
    EXPECT_FALSE(ui.actionShowVertices->isChecked());
    EXPECT_EQ(flags() & (view_flags::ShowSolid | view_flags::ShowVertices | view_flags::ShowWireframe),
              view_flags::ShowSolid);
    EXPECT_TRUE(ui.actionFlatShading->isEnabled());
}

TEST_F(ViewInWindow, SmoothFlatAndDirtyShadingAreExclusive)
{
    loadSample();
    const MainWindowUi& ui = window->windowUi();
    ASSERT_TRUE(ui.actionSmoothShading->isChecked());
    ui.actionDirtyShading->trigger();
    EXPECT_TRUE(ui.actionDirtyShading->isChecked());
    ui.actionSmoothShading->trigger();  // unchecked: flat, and dirty goes
    EXPECT_TRUE(ui.actionFlatShading->isChecked());
    EXPECT_FALSE(ui.actionDirtyShading->isChecked());
    EXPECT_FALSE(ui.actionDirtyShading->isCheckable());
    EXPECT_EQ(flags() & (view_flags::FlatShading | view_flags::DirtyShading), view_flags::FlatShading);
    ui.actionSmoothShading->trigger();
    EXPECT_FALSE(ui.actionFlatShading->isChecked());
    EXPECT_TRUE(ui.actionDirtyShading->isCheckable());
    ui.actionFlatShading->trigger();
    // Dirty shading while flat: back to smooth.
    window->toggleDirtyShading(true);
    EXPECT_TRUE(ui.actionSmoothShading->isChecked());
    EXPECT_FALSE(ui.actionFlatShading->isChecked());
    EXPECT_EQ(flags() & (view_flags::FlatShading | view_flags::DirtyShading), view_flags::DirtyShading);
}

TEST_F(ViewInWindow, TextureDisplayAsksToConvertFirst)
{
    loadSample();
    MeshEngine& engine = *window->windowDocument()->engine;
    ASSERT_FALSE(engine.allMeshesPrepared());
    QString text, informative;
    QStringList buttons;
    {
        ModalAnswer answer([&](QWidget* box) {
            text = messageBoxText(box);
            informative = messageBoxInformativeText(box);
            buttons = buttonTexts(box);
            pressButton(box, QStringLiteral("Cancel"));
        });
        window->windowUi().actionShowTexture->trigger();
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_EQ(text, QStringLiteral("To view Textures and Sharp Edges before simplification,the model should be "
                                   "converted to store vertex attributes differently.\nNote that after convertsion "
                                   "joining of vertices, normals or UVs will no longer be possible."));
    EXPECT_EQ(informative, QStringLiteral("Press OK to convert to the model and to view Textures and Sharp Edges."));
    EXPECT_TRUE(buttons.contains(QStringLiteral("OK, don't remind me again")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("OK")));
    EXPECT_FALSE(window->windowUi().actionShowTexture->isChecked()) << "cancelled";
    EXPECT_EQ(flags() & view_flags::ShowTexture, 0u);
    EXPECT_FALSE(engine.allMeshesPrepared());

    {
        ModalAnswer answer([](QWidget* box) { pressButton(box, QStringLiteral("OK, don't remind me again")); });
        window->windowUi().actionShowTexture->trigger();
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_TRUE(window->windowUi().actionShowTexture->isChecked());
    EXPECT_NE(flags() & view_flags::ShowTexture, 0u);
    EXPECT_TRUE(engine.allMeshesPrepared()) << "converted to per-vertex attributes";
    EXPECT_TRUE(window->windowDocument()->options.dontRemindConvertForTexture);
    EXPECT_FALSE(window->windowUi().actionShowAlternateMaterialColors->isChecked());
}

TEST_F(ViewInWindow, ThemesSetThePaletteAndTheBackground)
{
    struct Theme {
        QAction* MainWindowUi::*action;
        int number;
        QRgb background;
        QRgb windowActive, baseActive, toolTipBase, link;
    };
    // In the menu's order.
    const Theme themes[] = {
        {&MainWindowUi::actionColorThemeLight, 1, qRgb(255, 255, 255), qRgb(240, 240, 240), qRgb(255, 255, 255),
         qRgb(248, 248, 248), qRgb(31, 91, 192)},
        {&MainWindowUi::actionColorThemeDark, 2, qRgb(51, 51, 51), qRgb(64, 64, 64), qRgb(48, 48, 48),
         qRgb(224, 224, 224), qRgb(51, 153, 255)},
        {&MainWindowUi::actionColorThemeGunMetal, 6, qRgb(26, 26, 26), qRgb(45, 45, 45), qRgb(33, 33, 33),
         qRgb(212, 212, 212), qRgb(51, 153, 255)},
        {&MainWindowUi::actionColorThemeDarkNavy, 3, qRgb(10, 18, 26), qRgb(33, 35, 40), qRgb(18, 21, 27),
         qRgb(220, 220, 240), qRgb(51, 153, 255)},
        {&MainWindowUi::actionColorThemeDarkRed, 4, qRgb(26, 18, 18), qRgb(40, 35, 35), qRgb(27, 21, 21),
         qRgb(240, 220, 220), qRgb(51, 153, 255)},
        {&MainWindowUi::actionColorThemeDarkGreen, 5, qRgb(18, 26, 18), qRgb(35, 37, 35), qRgb(21, 25, 21),
         qRgb(220, 240, 220), qRgb(51, 153, 255)},
    };
    for (const Theme& t : themes) {
        QAction* action = window->windowUi().*t.action;
        if (action->isChecked())
            action->trigger();  // unchecking changes nothing
        action->trigger();
        const std::string name = action->objectName().toStdString();
        EXPECT_EQ(window->colorThemeNumber(), t.number) << name;
        int checked = 0;
        for (QAction* a : window->windowUi().menuColorThemes->actions())
            checked += a->isChecked() ? 1 : 0;
        EXPECT_EQ(checked, 1) << name << ": one theme checked";
        const QPalette p = QApplication::palette();
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Window).rgb(), t.windowActive) << name;
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Base).rgb(), t.baseActive) << name;
        EXPECT_EQ(p.color(QPalette::Inactive, QPalette::ToolTipBase).rgb(), t.toolTipBase) << name;
        EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Link).rgb(), t.link) << name;
        EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Light).rgb(), t.windowActive) << name;
        EXPECT_EQ(pixelsOtherThan(viewPixels(*window), t.background), 0) << name;
    }
    // Light keeps the AlternateBase of the theme it replaces.
    window->windowUi().actionColorThemeDark->trigger();
    window->windowUi().actionColorThemeLight->trigger();
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::AlternateBase).rgb(), qRgb(80, 80, 80));
    // Clicking the checked theme unchecks it and changes nothing else.
    const QPalette before = QApplication::palette();
    window->windowUi().actionColorThemeLight->trigger();
    EXPECT_FALSE(window->windowUi().actionColorThemeLight->isChecked());
    EXPECT_EQ(QApplication::palette(), before);
    EXPECT_EQ(window->colorThemeNumber(), 1);
    window->close();
    EXPECT_EQ(QSettings().value(QStringLiteral("view/ColorTheme")).toInt(), 1);
}

// The float and close buttons of the docks draw their glyphs in the dock's
// WindowText colour, so they show on every theme's title bars.
TEST_F(ViewInWindow, DockButtonsShowOnEveryTheme)
{
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("workspaceDock"));
    ASSERT_NE(dock, nullptr);
    for (QAction* theme : window->windowUi().menuColorThemes->actions()) {
        if (!theme->isChecked())
            theme->trigger();
        QCoreApplication::processEvents();
        const QRgb text = dock->palette().color(QPalette::WindowText).rgb();
        for (const char* name : {"qt_dockwidget_floatbutton", "qt_dockwidget_closebutton"}) {
            auto* button = dock->findChild<QAbstractButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            ASSERT_TRUE(button->isVisible()) << name;
            const QImage image = button->grab().toImage();
            int glyph = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    glyph += (image.pixel(x, y) & 0xFFFFFF) == (text & 0xFFFFFF) ? 1 : 0;
            EXPECT_GE(glyph, 8) << theme->objectName().toStdString() << ", " << name
                                << ": the glyph in the WindowText colour";
        }
    }
}

TEST_F(ViewInWindow, BackgroundsAndTheCustomDialogOfferTheCurrentColour)
{
    window->windowUi().actionBGColorDarkNavy->trigger();
    const float* c = window->windowDocument()->controller.backgroundColor;
    EXPECT_FLOAT_EQ(c[0], 0.04f);
    EXPECT_FLOAT_EQ(c[1], 0.07f);
    EXPECT_FLOAT_EQ(c[2], 0.1f);
    QColor offered;
    {
        ModalAnswer answer([&](QWidget* dialog) {
            auto* colours = qobject_cast<QColorDialog*>(dialog);
            ASSERT_NE(colours, nullptr);
            offered = colours->currentColor();
            colours->reject();
        });
        window->windowUi().actionBGColorCustom->trigger();
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_EQ(offered, QColor(10, 17, 25));
    EXPECT_FLOAT_EQ(c[0], 0.04f) << "a cancelled dialog changes nothing";
    window->windowUi().actionBGColorCerulean->trigger();
    EXPECT_EQ(pixelsOtherThan(viewPixels(*window), backgroundPixel(*window)), 0);
    EXPECT_EQ(backgroundPixel(*window), qRgb(0, 112, 189));
}

// A switch that means something only under another is enabled only while
// that one is on (the rows of the display-switch table that name the switch
// they are enabled by); so after a start that restores it off.
TEST_F(ViewInWindow, SwitchesUnderAnotherAreEnabledOnlyWhileItIsOn)
{
    // Each switch that governs others, with those it governs, from the table.
    auto groups = [this] {
        std::vector<std::pair<QAction*, std::vector<QAction*>>> out;
        for (const DisplaySwitch& row : displaySwitches()) {
            if (row.enabledBy == nullptr)
                continue;
            QAction* over = window->windowUi().*row.enabledBy;
            auto group = std::find_if(out.begin(), out.end(), [over](const auto& g) { return g.first == over; });
            if (group == out.end())
                group = out.insert(out.end(), {over, {}});
            group->second.push_back(window->windowUi().*row.action);
        }
        return out;
    };
    // Among them the five boundary kinds under all boundaries, coloured back
    // faces under back faces.
    auto governedBy = [&](QAction* over) {
        for (const auto& [action, under] : groups())
            if (action == over)
                return under;
        return std::vector<QAction*>{};
    };
    const MainWindowUi& ui = window->windowUi();
    EXPECT_EQ(governedBy(ui.actionShowAllBoundaries),
              (std::vector<QAction*>{ui.actionShowSurfaceBoundaries, ui.actionShowNormalBoundaries,
                                     ui.actionShowSmoothingGroupBoundaries, ui.actionShowTextureBoundaries,
                                     ui.actionShowMaterialBoundaries}));
    EXPECT_EQ(governedBy(ui.actionShowBackFaces), std::vector<QAction*>{ui.actionShowColoredBackFaces});

    for (const auto& [over, under] : groups()) {
        const std::string name = over->objectName().toStdString();
        ASSERT_TRUE(over->isChecked()) << name;
        over->trigger();
        for (QAction* a : under)
            EXPECT_FALSE(a->isEnabled()) << name << " off: " << a->objectName().toStdString();
        over->trigger();
        for (QAction* a : under)
            EXPECT_TRUE(a->isEnabled()) << name << " on: " << a->objectName().toStdString();
        over->trigger();  // off for the next start
    }
    window->close();
    window.reset();
    window = std::make_unique<Quorvane>();
    window->show();
    for (const auto& [over, under] : groups()) {
        const std::string name = over->objectName().toStdString();
        EXPECT_FALSE(over->isChecked()) << name;
        for (QAction* a : under)
            EXPECT_FALSE(a->isEnabled()) << name << " restored off: " << a->objectName().toStdString();
    }
}

// Each row of the display-switch table that names a key of the window's
// settings starts from the key's value for a missing key when the store has
// none, writes its check state there when the window closes and comes back
// with it at the next start.
TEST_F(ViewInWindow, EveryStoredDisplaySwitchRoundTripsThroughTheSettings)
{
    struct Stored {
        const DisplaySwitch* row;
        const char* path;
        bool whenMissing;
    };
    std::vector<Stored> stored;
    for (const DisplaySwitch& row : displaySwitches())
        if (row.storedAs) {
            const WindowSetting& setting = windowSetting(*row.storedAs);
            stored.push_back({&row, setting.path, setting.whenMissing.toBool()});
        }
    ASSERT_FALSE(stored.empty());
    for (const Stored& s : stored) {
        QAction* action = window->windowUi().*s.row->action;
        EXPECT_EQ(action->isChecked(), s.whenMissing) << s.path << ": nothing stored yet";
        // Also where a switch above has just disabled it.
        action->setChecked(!s.whenMissing);
    }
    window->close();
    QSettings settings;
    for (const Stored& s : stored) {
        ASSERT_TRUE(settings.contains(QString::fromLatin1(s.path))) << s.path;
        EXPECT_EQ(settings.value(QString::fromLatin1(s.path)).toBool(), !s.whenMissing) << s.path;
    }

    window.reset();
    window = std::make_unique<Quorvane>();
    window->show();
    for (const Stored& s : stored) {
        EXPECT_EQ((window->windowUi().*s.row->action)->isChecked(), !s.whenMissing) << s.path << ": restored";
        EXPECT_EQ(s.row->state(*window).on(), !s.whenMissing) << s.path << ": the view follows";
    }
}

TEST_F(ViewInWindow, TheViewsSwitchesBackgroundThemeAndMouseSchemeAreStored)
{
    window->windowUi().actionShowAllBoundaries->trigger();
    window->windowUi().actionShowBackFaces->trigger();
    window->windowUi().actionBGColorDarkNavy->trigger();
    window->windowUi().actionColorThemeGunMetal->trigger();
    window->view()->mouseMapping()->selectScheme(4);
    window->close();
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("view/AllBoundaries")).toBool(), false);
    EXPECT_EQ(settings.value(QStringLiteral("view/BackFaces")).toBool(), false);
    EXPECT_EQ(settings.value(QStringLiteral("view/ColoredBackFaces")).toBool(), true);
    EXPECT_EQ(settings.value(QStringLiteral("view/ColorTheme")).toInt(), 6);
    EXPECT_EQ(settings.value(QStringLiteral("view/BackgroundColor")).toUInt() & 0xFFFFFFu,
              25u | (25u << 8) | (25u << 16))
        << "the theme's background, each channel as int(c x 255.001)";
    EXPECT_EQ(settings.value(QStringLiteral("options/mouse")).toUInt() & 127u, 4u);

    // The next start restores them; a stored theme keeps the stored
    // background.
    settings.setValue(QStringLiteral("view/BackgroundColor"), 10u | (17u << 8) | (25u << 16) | (255u << 24));
    settings.sync();
    window.reset();
    window = std::make_unique<Quorvane>();
    window->show();
    EXPECT_FALSE(window->windowUi().actionShowAllBoundaries->isChecked());
    EXPECT_FALSE(window->windowDocument()->sceneView.showBoundaries);
    EXPECT_FALSE(window->windowUi().actionShowBackFaces->isChecked());
    EXPECT_EQ(window->windowDocument()->controller.renderer.viewFlags & view_flags::ShowBackFaces, 0u);
    EXPECT_EQ(window->colorThemeNumber(), 6);
    EXPECT_EQ(backgroundPixel(*window), qRgb(10, 17, 25));
    EXPECT_EQ(window->view()->mouseMapping()->currentScheme(), 4u);
}
