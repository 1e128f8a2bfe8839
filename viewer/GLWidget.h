// GLWidget: the QOpenGLWidget that hosts the 3D view in the main window.
//
// It owns nothing of the scene: it drives the view controller, which draws
// through the SceneView. It runs the paint cycle (the frame under the engine
// lock), suspends painting while long commands run, switches to fast
// navigation (lit points) while a heavy model is dragged, turns mouse, wheel
// and tool-tip events into controller calls through its mouse mapping, and
// paints small hint boxes over the frame.
//
// Refreshing: refresh() is how a command shows what it changed. When the
// scene view asks for it (a display or scene change was notified), the
// model's CPU-side preparation runs first, through the task runner (the main
// window posts it to the worker and waits with its progress dialog); then the
// widget repaints. paintGL itself never waits for anything: a paint that
// finds the preparation stale draws what is prepared and asks for a refresh.
//
// GL objects are created by the controller's first frame and released, with
// the context current, when the context is about to be destroyed.
#pragma once

#include "viewer/QtOpenGLHeaders.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <memory>

#include "viewer/MouseMapping.h"

class QAction;
class QMenu;
class QPainter;
class SceneView;
class WorkerTask;

namespace glv {
class GLUIController3D;
}

// How the widget runs the model's preparation for drawing. The main window
// posts the task to the document's worker and waits with the progress
// dialog; without a runner the widget runs it on the GUI thread.
class ViewTaskRunner {
public:
    virtual ~ViewTaskRunner() = default;
    // Runs task to its end and returns true, or returns false when it
    // could not run it now (the worker was busy).
    virtual bool runTask(WorkerTask& task) = 0;
};

class GLWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    // The actions the view shows or triggers; each may be null.
    struct Actions {
        QAction* backFromIsolation = nullptr;
        QAction* lockVertices = nullptr;
        // The context menu, in this order (null entries are left out).
        QAction* showSolid = nullptr;
        QAction* showWireframe = nullptr;
        QAction* showVertices = nullptr;
        QAction* showBackFaces = nullptr;
        QAction* showColoredBackFaces = nullptr;
        QAction* showBoundingBox = nullptr;
        QMenu* backgroundColorMenu = nullptr;
        QAction* drawMouseHelp = nullptr;
        QAction* resetView = nullptr;
    };

    // The preferences page the double click on the mouse box opens.
    static constexpr int kMouseOptionsPage = 9;

    explicit GLWidget(QWidget* parent = nullptr);
    ~GLWidget() override;

    void setActions(const Actions& actions);
    void setController(glv::GLUIController3D* controller);
    void setView(SceneView* view) { view_ = view; }
    void setTaskRunner(ViewTaskRunner* runner) { runner_ = runner; }
    glv::GLUIController3D* controller() const { return controller_; }
    MouseMapping* mouseMapping() const;

    // Nesting count: while suspended no frame is drawn and the view keeps
    // showing its last one; the last resumption repaints (refreshing first
    // when a refresh was asked for meanwhile).
    void suspendPainting();
    void resumePainting();
    int suspendCount() const { return suspendCount_; }
    // Before the controller and the scene view go (the main window's
    // destructor): releases the GL objects while the context exists and
    // forgets the controller, the view and the task runner.
    void detachView();

    void setIsolationMode(bool on);
    bool isolationMode() const { return isolationMode_; }

    // Fast navigation: a drag renders lit points when the model has more
    // faces than fastFaceCount or the last full frame took longer than
    // fastFrameTime seconds.
    float fastFrameTime = 0.05f;
    std::int32_t fastFaceCount = 3000000;
    bool showMouseHelp = true;

    // Seconds of the last full frame (0 before one) and frames painted.
    float lastFrameSeconds() const { return frameTimeCount_ > 0 ? frameTimes_[frameTimeCount_ - 1] : 0.0f; }
    std::uint64_t framesPainted() const { return framesPainted_; }
    // Inside paintGL (nothing may wait for the worker then).
    bool isPainting() const { return painting_; }
    // The hint boxes (device-independent pixels).
    QRect mouseIconRect() const { return mouseIconRect_; }
    QRect lockBoxRect() const { return lockBoxRect_; }
    QRect isolationBoxRect() const { return isolationBoxRect_; }
    // The text the last overlay painted at the pointer (empty when none).
    QString hintText() const { return hintText_; }

public Q_SLOTS:
    // Prepares the model when the scene view asks for it, then repaints.
    void refresh();

Q_SIGNALS:
    void showOptions(int page);
    // seconds: the time of the slow frame.
    void slowRendering(float seconds);
    // A frame (full or fast) was drawn.
    void framePainted();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    class ViewMouseMapping;
    class PrepareTask;
    class HeldLock;

    void releaseGL();
    // Widget position to the controller's device pixels.
    QPoint toDevice(const QPointF& position) const;
    void drawFrame();
    void paintOverlay(QPainter& painter);
    // The frame of the current framebuffer at size (device-independent
    // pixels), read back.
    QImage readFrame(QSize size);
    void paintHintText(QPainter& painter);
    void paintTextBox(QPainter& painter, const QString& text);
    void paintMouseTable(QPainter& painter);
    void showContextMenu(const QPoint& globalPosition);
    void flushViewLog();

    glv::GLUIController3D* controller_ = nullptr;
    SceneView* view_ = nullptr;
    ViewTaskRunner* runner_ = nullptr;
    std::unique_ptr<ViewMouseMapping> mapping_;
    std::unique_ptr<PrepareTask> prepareTask_;
    Actions actions_;

    QPoint lastPos_;
    QPoint pressPos_;
    std::uint32_t dragDistance_ = 0;
    QRect mouseIconRect_;
    QRect lockBoxRect_;
    QRect isolationBoxRect_;
    int iconSize_ = 24;
    int iconMetric_ = 16;
    int keyIconWidth_ = 36;
    enum Hint {
        HintMouse,
        HintMouseNone,
        HintMouseLeft,
        HintMouseRight,
        HintMouseBoth,
        HintMouseMid,
        HintMouseWheel,
        HintKeyCtrl,
        HintKeyShift,
        HintKeyCmd,
        HintKeyAlt,
        HintCount
    };
    QPixmap hints_[HintCount];
    float frameTimes_[2] = {0.0f, 0.0f};
    int frameTimeCount_ = 0;
    int suspendCount_ = 0;
    bool tooltipShown_ = false;
    bool hoverPending_ = false;
    bool isolationMode_ = false;
    bool slowCheckArmed_ = true;
    bool refreshPending_ = false;
    bool refreshing_ = false;
    bool glReady_ = false;
    bool painting_ = false;
    // Handlers of this widget holding the engine lock.
    int lockDepth_ = 0;
    std::uint64_t framesPainted_ = 0;
    // The last frame, read back when the view is resized while painting is
    // suspended (the new size comes with a new, empty framebuffer); shown
    // in its place until painting resumes.
    QImage frozenFrame_;
    QString hintText_;
};
