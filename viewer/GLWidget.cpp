/*
 * Hosts the 3D view in a QOpenGLWidget: Qt events go to the controller, and each paint draws a GL
 * frame and then a QPainter overlay on top. A drag passes through the mouse mapping to the
 * controller's camera and ends in update(); a hover only sets a flag, and the next paint does the
 * pick and draws its text. Three pieces of shared state decide what may run: suspendCount_ stops
 * frames, lockDepth_ counts the handlers holding the engine lock, and refreshPending_ remembers a
 * refresh that had to wait. refresh() prepares the model, on the worker when there is a runner,
 * and must not start while either count is above zero. GL objects are released while controller,
 * view and context are all still there.
 */
#include "viewer/GLWidget.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "engine/MeshEngine.h"
#include "runtime/JobWorker.h"
#include "viewer/GLUIController.h"
#include "viewer/LogSink.h"
#include "viewer/SceneView.h"

// The widget's mapping moves the controller's camera.
class GLWidget::ViewMouseMapping final : public MouseMapping {
public:
    // Not owned; setController() keeps it equal to the widget's controller_. While it is null the
    // three overrides return false, so they report no change of the view.
    glv::GLUIController3D* controller = nullptr;
    bool rotate(int x, int y) override { return controller != nullptr && controller->rotate(x, y); }
    bool zoom(int x, int y) override { return controller != nullptr && controller->dragZoom(x, y); }
    bool pan(int x, int y) override { return controller != nullptr && controller->pan(x, y); }
};

// The model's preparation for drawing, run on the worker under the engine
// lock.
class GLWidget::PrepareTask final : public WorkerTask {
public:
    explicit PrepareTask(GLWidget& widget) : widget_(widget) {}
    void run() override
    {
        // Both pointers are read when the task runs, not when it is built, so the one task made in
        // the constructor serves whichever controller and view are set at that moment.
        glv::GLUIController3D* controller = widget_.controller_;
        SceneView* view = widget_.view_;
        if (controller == nullptr || view == nullptr)
            return;
        // This is the same lock that HeldLock takes. If the GUI thread held it while waiting for
        // this task, neither could go on, which is why refresh() turns back while lockDepth_ is
        // above zero.
        glv::OptionalLock guard(view->lock());
        view->prepareForDrawing(controller->renderer);
    }

private:
    GLWidget& widget_;
};

// The engine lock, held by one of the widget's own handlers. A refresh asked
// for meanwhile (a click's selection reports to the window, which refreshes)
// is put off until the handler is done: the preparation runs on the worker,
// which needs the lock.
class GLWidget::HeldLock {
public:
    // The depth goes up after the lock is taken and comes down before it is released, because the
    // destructor's body runs before its members are destroyed. It counts nested holders, and it
    // also counts when lock() returns null.
    explicit HeldLock(GLWidget& widget) : widget_(widget), lock_(widget.controller_->lock()) { ++widget_.lockDepth_; }
    ~HeldLock() { --widget_.lockDepth_; }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    GLWidget& widget_;
    glv::OptionalLock lock_;
};

namespace {

// Indexed by the Hint values, so the order must match that enumeration and there must be at least
// HintCount entries. Entries from HintKeyCtrl on are key caps and are scaled wider than the mouse
// pictures.
const char* const kHintPaths[] = {
    ":/pic/Mouse.png",     ":/pic/MouseNone.png", ":/pic/MouseLeft.png",  ":/pic/MouseRight.png",
    ":/pic/MouseBoth.png", ":/pic/MouseMid.png",  ":/pic/MouseWheel.png", ":/pic/KeyCtrl.png",
    ":/pic/KeyShift.png",  ":/pic/KeyCmd.png",    ":/pic/KeyAlt.png",
};

// Translates Qt's modifier flags into the mouse_combo bits that dispatch() is given; other
// modifiers, such as the keypad flag, are dropped.
std::uint8_t modifierBits(Qt::KeyboardModifiers modifiers)
{
    std::uint8_t bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= mouse_combo::Ctrl;
    if (modifiers & Qt::ShiftModifier)
        bits |= mouse_combo::Shift;
    if (modifiers & Qt::AltModifier)
        bits |= mouse_combo::Alt;
    if (modifiers & Qt::MetaModifier)
        bits |= mouse_combo::Meta;
    return bits;
}

// Stays squared to avoid a root, so callers compare it with a squared limit: a move of (3, 3)
// gives 18 and one of (4, 2) gives 20.
int squaredDistance(const QPoint& a, const QPoint& b)
{
    const QPoint d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

}  // namespace

GLWidget::GLWidget(QWidget* parent) : QOpenGLWidget(parent), mapping_(std::make_unique<ViewMouseMapping>())
{
    prepareTask_ = std::make_unique<PrepareTask>(*this);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // The picture stays in the framebuffer between paints: a paint while
    // painting is suspended (a long command runs, the window is grabbed or
    // shown again) draws nothing and must show the last frame, not an
    // emptied buffer. Every frame clears what it draws over.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    // Without tracking, move events arrive only while a button is held, so mouseMoveEvent() deals
    // with drags alone. Hovering is noticed through tool tip events in event() instead.
    setMouseTracking(false);
    iconMetric_ = style()->pixelMetric(QStyle::PM_ButtonIconSize);
    if (iconMetric_ <= 0)
        iconMetric_ = 16;
    const int s = iconMetric_;
    // Every overlay size follows from the style's icon size. A metric of 16 gives icons of 24 and
    // key caps 36 wide; a metric of 48 would give 72, is capped at 64, and makes the key caps 96
    // wide.
    iconSize_ = std::min(s + s / 2, 64);
    keyIconWidth_ = iconSize_ + iconSize_ / 2;
    const int a = iconSize_;
    mouseIconRect_ = QRect(0, 4, a, a);
    lockBoxRect_ = QRect(a / 4, a / 4, a, a);
    isolationBoxRect_ = QRect(a / 4, a / 4, a, a);
    for (int i = 0; i < HintCount; ++i) {
        // A picture that fails to load leaves its hints_ entry null; the painting code tests for
        // that and leaves the place empty.
        QPixmap p(QString::fromLatin1(kHintPaths[i]));
        if (!p.isNull())
            hints_[i] =
                p.scaled(i >= HintKeyCtrl ? keyIconWidth_ : a, a, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    mapping_->selectScheme(1);
}

GLWidget::~GLWidget()
{
    // The context goes with the base class: release while it still exists,
    // and let its last signal find no slot of this half-destroyed object.
    releaseGL();
    if (QOpenGLContext* glContext = context())
        disconnect(glContext, nullptr, this, nullptr);
}

MouseMapping* GLWidget::mouseMapping() const { return mapping_.get(); }

void GLWidget::setActions(const Actions& actions) { actions_ = actions; }

void GLWidget::detachView()
{
    // Has to come first: releaseGL() reaches the GL objects through controller_ and view_, which
    // the next lines clear.
    releaseGL();
    setController(nullptr);
    view_ = nullptr;
    runner_ = nullptr;
}

// The widget and its mapping each hold the pointer, so it should be changed only here; otherwise
// drags would move a different camera from the one being drawn.
void GLWidget::setController(glv::GLUIController3D* controller)
{
    controller_ = controller;
    mapping_->controller = controller;
}

// Converts Qt's logical position to the device pixels the controller works in, cutting off
// fractions only after scaling. At a ratio of 1.5 the point (101, 50) becomes (151, 75). The y
// axis still runs downward.
QPoint GLWidget::toDevice(const QPointF& position) const
{
    const qreal ratio = devicePixelRatioF();
    return QPoint(int(position.x() * ratio), int(position.y() * ratio));
}

// ---- painting suspension and refresh ------------------------------------------------------

// Suspension only skips the GL frame: the widget's updates stay on. A
// QOpenGLWidget whose updates are off drops out of the window's picture, and
// the model would vanish for the whole command; a paint while suspended
// shows the last frame instead (the framebuffer keeps it).
void GLWidget::suspendPainting() { ++suspendCount_; }

// Calls must pair with suspendPainting(), and only the outermost one restarts drawing. It also
// restarts the frame timing, so frames from before the suspension do not count towards the slow
// rendering check.
void GLWidget::resumePainting()
{
    --suspendCount_;
    if (suspendCount_ == 0) {
        slowCheckArmed_ = true;
        frameTimeCount_ = 0;
    }
    if (suspendCount_ <= 0) {
        frozenFrame_ = QImage();
        // A refresh that came in during the suspension is queued rather than run here, so it
        // starts from the event loop after the caller has finished. It ends with its own update(),
        // hence the either-or.
        if (refreshPending_)
            QMetaObject::invokeMethod(this, &GLWidget::refresh, Qt::QueuedConnection);
        else
            update();
    }
}

void GLWidget::refresh()
{
    // The caller's own handler holds the lock, so the refresh is queued to run after it returns.
    // The pending flag keeps several requests within one handler from queueing several calls.
    if (lockDepth_ > 0) {
        if (!refreshPending_)
            QMetaObject::invokeMethod(this, &GLWidget::refresh, Qt::QueuedConnection);
        refreshPending_ = true;
        return;
    }
    // Only the mark is set here and nothing is queued; resumePainting() looks at it when the
    // suspension ends.
    if (suspendCount_ > 0 || refreshing_) {
        refreshPending_ = true;
        return;
    }
    refreshPending_ = false;
    if (view_ != nullptr && controller_ != nullptr && view_->needsPreparation()) {
        // No paint may start while the worker prepares: the progress
        // dialog's event loop keeps running meanwhile.
        refreshing_ = true;
        // The count is raised directly instead of through suspendPainting() and resumePainting(),
        // because resuming would also restart the frame timing and ask for another repaint or
        // refresh.
        ++suspendCount_;
        bool ran = true;
        // Without a runner the task runs right here on the GUI thread, which always counts as
        // done. With one, false means the task was not accepted and the retry below applies.
        if (runner_ != nullptr)
            ran = runner_->runTask(*prepareTask_);
        else
            prepareTask_->run();
        --suspendCount_;
        refreshing_ = false;
        flushViewLog();
        if (!ran) {
            // The worker runs a task of its own: try again shortly, and
            // repaint with what is prepared meanwhile.
            refreshPending_ = true;
            QTimer::singleShot(100, this, &GLWidget::refresh);
        }
    }
    update();
}

void GLWidget::flushViewLog()
{
    if (view_ == nullptr)
        return;
    // The waiting lines are taken from the view even when it has no log, in which case they are
    // dropped rather than piling up.
    for (const std::string& line : view_->takePendingLogLines())
        if (view_->log != nullptr)
            view_->log->writeLine(line.c_str());
}

void GLWidget::setIsolationMode(bool on)
{
    isolationMode_ = on;
    const int a = iconSize_;
    // Makes room for the isolation box, which takes the lock box's usual place at the left edge.
    // With icons of 24 the lock box moves from x = 6 to 24 + 2 * 6 = 36, leaving a gap of 6 after
    // the isolation box, which ends at 29.
    lockBoxRect_.moveLeft(on ? a + 2 * (a / 4) : a / 4);
}

// ---- GL lifecycle ----------------------------------------------------------------------------

void GLWidget::initializeGL()
{
    // All GL state is set up by the controller's frame setup; the GL objects
    // of this context go when it does.
    glReady_ = true;
    // Covers the case where Qt destroys the context before the widget, as when the widget moves to
    // another window. initializeGL() then runs again for the new context and makes this connection
    // anew.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLWidget::releaseGL, Qt::UniqueConnection);
}

void GLWidget::releaseGL()
{
    // Release can be asked for by detachView(), by the destructor and by the context's signal. The
    // flag, cleared before any work is done, turns all but the first call into no-ops until
    // initializeGL() sets it again.
    if (!glReady_)
        return;
    glReady_ = false;
    makeCurrent();
    if (controller_ != nullptr) {
        HeldLock guard(*this);
        controller_->releaseGL();
        if (view_ != nullptr)
            view_->forgetGpuResources();
    }
    doneCurrent();
}

// The picture has to be read before the base class handles the event, since that replaces the
// framebuffer. Only the first resize of a suspension reads it: after that the buffer no longer
// holds the frame, and frozenFrame_ is kept until painting resumes.
void GLWidget::resizeEvent(QResizeEvent* event)
{
    // The framebuffer of the old size goes with this resize: while nothing
    // may be drawn, keep its picture to show in the new one.
    if (suspendCount_ > 0 && frozenFrame_.isNull() && glReady_ && framesPainted_ > 0)
        frozenFrame_ = readFrame(event->oldSize());
    QOpenGLWidget::resizeEvent(event);
}

QImage GLWidget::readFrame(QSize size)
{
    const qreal ratio = devicePixelRatioF();
    const int w = int(size.width() * ratio);
    const int h = int(size.height() * ratio);
    if (w <= 0 || h <= 0)
        return QImage();
    // Four bytes per pixel make each row a multiple of four bytes, so the image's rows match GL's
    // with a pack alignment of 4 and the pixels can be read straight into it. The format ignores
    // the alpha left in the framebuffer.
    QImage image(w, h, QImage::Format_RGBX8888);
    if (image.isNull())
        return image;
    makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // GL's rows run bottom up.
    image = std::move(image).mirrored();
    // Lets the painter show the picture at its logical size: 1200 by 900 pixels at a ratio of 1.5
    // are drawn as 800 by 600.
    image.setDevicePixelRatio(ratio);
    return image;
}

void GLWidget::resizeGL(int, int)
{
    // QRect's right edge is its last pixel, hence the extra 1. In a view 800 wide the icon ends at
    // pixel 795, leaving 796 to 799 as a margin of four.
    mouseIconRect_.moveTopRight(QPoint(width() - 4 - 1, 4));
    if (controller_ != nullptr) {
        const qreal ratio = devicePixelRatioF();
        controller_->setViewportSize(int(width() * ratio), int(height() * ratio));
    }
}

void GLWidget::drawFrame()
{
    HeldLock guard(*this);
    controller_->defaultFramebuffer = defaultFramebufferObject();
    QElapsedTimer timer;
    timer.start();
    // Read before drawing, because the mode is set back to Full at the end. FastNavigation thus
    // lasts for one frame and each drag event must ask for it again, and the fast frames never
    // enter the timings.
    const bool full = controller_->renderer.renderMode == RenderMode::Full;
    glv::ViewListener* listener = controller_->listener();
    controller_->setupFrame();
    if (listener == nullptr || !listener->hasScene()) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        controller_->syncWithListener();
        controller_->drawFrame();
    }
    controller_->reportGLErrors();
    if (controller_->contextUsable())
        controller_->renderer.resetState();
    // Waits for the frame, so the time is the frame's, not its submission's.
    glFinish();
    const float seconds = float(timer.nsecsElapsed()) / 1e9f;
    if (full) {
        // Keeps the last two full frames, the newer in the second slot once both are filled.
        // Frames of 3.0, 0.2 and 1.4 seconds leave first 3.0 and 0.2, then 0.2 and 1.4.
        if (frameTimeCount_ == 2) {
            frameTimes_[0] = frameTimes_[1];
            frameTimes_[1] = seconds;
        } else {
            frameTimes_[frameTimeCount_++] = seconds;
        }
    }
    controller_->renderer.renderMode = RenderMode::Full;
}

void GLWidget::paintGL()
{
    painting_ = true;
    // Clears the flag on every way out of the paint, including the early return without a
    // controller.
    struct PaintingScope {
        bool& flag;
        ~PaintingScope() { flag = false; }
    } scope{painting_};
    if (controller_ == nullptr) {
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    if (suspendCount_ <= 0) {
        // While the count is raised, refresh() starts no preparation, so the worker cannot change
        // the renderer's data in the middle of a frame.
        ++suspendCount_;
        // A change was notified without a refresh: draw what is prepared now
        // and prepare outside the paint.
        if (view_ != nullptr && view_->needsPreparation() && !refreshing_ && !refreshPending_) {
            refreshPending_ = true;
            QMetaObject::invokeMethod(this, &GLWidget::refresh, Qt::QueuedConnection);
        }
        // Puts the GL attributes changed by the pick and the frame back before QPainter draws on
        // the same context.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // The pick belongs to the paint because it needs the context and must come before the
        // frame that shows its highlight. hoverPending_ stays set until paintHintText() has drawn
        // the matching text.
        if (hoverPending_) {
            HeldLock guard(*this);
            controller_->defaultFramebuffer = defaultFramebufferObject();
            controller_->hoverState = 1;
            const QPoint p = toDevice(lastPos_);
            controller_->hoverPick(p.x(), p.y());
        }
        drawFrame();
        glPopAttrib();
        ++framesPainted_;
        // Two full frames are needed after a resume, so a slow first one does not raise the signal
        // by itself. Times of 3.0 and 0.2 seconds stay silent; a following 1.4 emits, and then the
        // check rests until painting resumes again.
        if (slowCheckArmed_ && frameTimeCount_ == 2 && frameTimes_[1] > 1.0f) {
            slowCheckArmed_ = false;
            Q_EMIT slowRendering(frameTimes_[1]);
        }
        --suspendCount_;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The count is back at its value from before the paint, so zero or less means that a frame was
    // just drawn. In a suspended paint the overlay is left out, as the kept picture already
    // contains it.
    if (suspendCount_ <= 0) {
        paintOverlay(painter);
    } else if (!frozenFrame_.isNull()) {
        // A view resized while suspended: the last frame, centred, on the
        // background.
        const float* c = controller_->backgroundColor;
        // Clamps first, so that a colour component out of range still gives a valid QColor, and
        // rounds to nearest: 0.45 gives 114.75 + 0.5, cut to 115.
        auto channel = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        painter.fillRect(rect(), QColor(channel(c[0]), channel(c[1]), channel(c[2])));
        const QSize shown = (QSizeF(frozenFrame_.size()) / frozenFrame_.devicePixelRatio()).toSize();
        painter.drawImage(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), frozenFrame_);
    }
    painter.end();
    Q_EMIT framePainted();
}

// ---- mouse ----------------------------------------------------------------------------------

void GLWidget::mousePressEvent(QMouseEvent* event)
{
    if (controller_ == nullptr)
        return;
    makeCurrent();
    const QPoint pos = event->position().toPoint();
    const QPoint d = toDevice(event->position());
    HeldLock guard(*this);
    // The press position stays fixed for the whole drag, as the click and menu tests on release
    // measure from it; lastPos_ follows the pointer.
    lastPos_ = pressPos_ = pos;
    dragDistance_ = 0;
    controller_->mousePress(d.x(), d.y());
}

void GLWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (controller_ == nullptr)
        return;
    makeCurrent();
    const QPoint pos = event->position().toPoint();
    // Adds the distance from the press point at every event, not the step since the last one, so a
    // pointer that strays and comes back still counts as a drag. Offsets of 3, 5, 3 and 0 add up
    // to 11, which is too much for the context menu's limit of 10.
    dragDistance_ += std::uint32_t(std::abs(pressPos_.x() - pos.x()) + std::abs(pressPos_.y() - pos.y()));
    lastPos_ = pos;
    const QPoint d = toDevice(event->position());
    bool dispatched = false;
    {
        HeldLock guard(*this);
        dispatched =
            mapping_->dispatch(std::uint32_t(event->buttons()), modifierBits(event->modifiers()), d.x(), d.y());
    }
    if (!dispatched)
        return;
    const MeshEngine* engine = view_ != nullptr ? view_->engine : nullptr;
    // A negative fastFaceCount counts as zero; cast directly, -1 would become 4294967295 and no
    // mesh would ever be heavy.
    const bool heavy = engine != nullptr && engine->faceCount() > std::uint32_t(std::max(fastFaceCount, 0));
    if (heavy || lastFrameSeconds() > fastFrameTime)
        controller_->renderer.renderMode = RenderMode::FastNavigation;
    update();
}

void GLWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (controller_ == nullptr)
        return;
    makeCurrent();
    const QPoint pos = event->position().toPoint();
    const QPoint d = toDevice(event->position());
    // Acts like a button: both press and release must fall inside the box. The action is triggered
    // with no HeldLock alive, so a refresh it asks for need not wait for this handler.
    if (isolationMode_ && isolationBoxRect_.contains(pos) && isolationBoxRect_.contains(pressPos_)) {
        if (actions_.backFromIsolation != nullptr)
            actions_.backFromIsolation->trigger();
        return;
    }
    {
        HeldLock guard(*this);
        controller_->mouseRelease(d.x(), d.y());
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int moved = squaredDistance(pressPos_, pos);
    // A click is the left button with no modifier or Ctrl alone, moved by a squared distance below
    // 20: (3, 3) with 18 still picks, (4, 2) with 20 does not.
    if (event->button() == Qt::LeftButton && (mods & ~Qt::ControlModifier) == Qt::NoModifier && moved < 20) {
        HeldLock guard(*this);
        makeCurrent();
        controller_->defaultFramebuffer = defaultFramebufferObject();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        if (view_ != nullptr)
            view_->clickModifiers = (mods == Qt::ControlModifier) ? 8 : 0;
        // The pick runs under the lock and may report a selection to the window; a refresh coming
        // from that is put off by lockDepth_.
        if (!controller_->pickAndReport(d.x(), d.y()))
            controller_->clickWithoutPick(d.x(), d.y());
        controller_->reportGLErrors();
        glPopAttrib();
    }
    // Tested after both lock scopes have closed, because the menu runs its own event loop and its
    // actions must not run with the engine lock held. The path length is checked too, so a
    // right-button drag that returns to its start opens no menu.
    if (event->button() == Qt::RightButton && mods == Qt::NoModifier && moved <= 20 && dragDistance_ <= 10) {
        showContextMenu(event->globalPosition().toPoint());
        return;
    }
    // Replaces the last fast frame of a drag with a full one.
    controller_->renderer.renderMode = RenderMode::Full;
    update();
}

void GLWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    makeCurrent();
    lastPos_ = event->position().toPoint();
    if (showMouseHelp && mouseIconRect_.contains(lastPos_))
        Q_EMIT showOptions(kMouseOptionsPage);
}

void GLWidget::wheelEvent(QWheelEvent* event)
{
    if (controller_ == nullptr)
        return;
    makeCurrent();
    // With a modifier held the wheel does not zoom; ignoring the event lets Qt offer it to the
    // parent widget.
    if (event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y();
    {
        HeldLock guard(*this);
        controller_->wheelZoom(mapping_->wheelFlag() ? delta : -delta);
    }
    update();
}

// The hint box is part of the painted picture, so it takes a repaint to remove it once the pointer
// has left.
void GLWidget::leaveEvent(QEvent*) { update(); }

void GLWidget::contextMenuEvent(QContextMenuEvent*)
{
    // The view's menu opens from the right button's release.
}

void GLWidget::showContextMenu(const QPoint& globalPosition)
{
    QMenu menu(this);
    // Entries of Actions may be null and are then left out. The menu does not own the actions
    // added to it, so they outlive this local object.
    auto add = [&](QAction* action) {
        if (action != nullptr)
            menu.addAction(action);
    };
    add(actions_.showSolid);
    add(actions_.showWireframe);
    add(actions_.showVertices);
    menu.addSeparator();
    add(actions_.showBackFaces);
    add(actions_.showColoredBackFaces);
    menu.addSeparator();
    add(actions_.showBoundingBox);
    if (actions_.backgroundColorMenu != nullptr)
        menu.addMenu(actions_.backgroundColorMenu);
    menu.addSeparator();
    add(actions_.drawMouseHelp);
    menu.addSeparator();
    add(actions_.resetView);
    menu.exec(globalPosition);
}

// Uses Qt's tool tip event as the sign that the pointer has come to rest. Over an icon box or in a
// pick mode it asks for a paint that does the hover pick; anywhere else it repaints only if a hint
// box is still showing and has to go.
bool GLWidget::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QOpenGLWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    lastPos_ = help->pos();
    if (controller_ == nullptr)
        return true;
    const bool lockChecked = actions_.lockVertices != nullptr && actions_.lockVertices->isChecked();
    const bool overBox = (showMouseHelp && mouseIconRect_.contains(lastPos_)) ||
                         (isolationMode_ && isolationBoxRect_.contains(lastPos_)) ||
                         (lockChecked && lockBoxRect_.contains(lastPos_));
    if (overBox || (view_ != nullptr && view_->isPickModeActive())) {
        hoverPending_ = true;
        controller_->renderer.renderMode = RenderMode::Full;
        update();
    } else if (tooltipShown_) {
        tooltipShown_ = false;
        controller_->renderer.renderMode = RenderMode::Full;
        update();
    }
    // Qt's own tool tips never appear over the view.
    return true;
}

// ---- overlay --------------------------------------------------------------------------------

void GLWidget::paintOverlay(QPainter& painter)
{
    if (showMouseHelp && !hints_[HintMouse].isNull())
        painter.drawPixmap(mouseIconRect_.topLeft(), hints_[HintMouse]);
    if (isolationMode_ && actions_.backFromIsolation != nullptr)
        actions_.backFromIsolation->icon().paint(&painter, isolationBoxRect_);
    if (actions_.lockVertices != nullptr && actions_.lockVertices->isChecked())
        actions_.lockVertices->icon().paint(&painter, lockBoxRect_);
    if (hoverPending_)
        paintHintText(painter);
    else
        hintText_.clear();
}

void GLWidget::paintHintText(QPainter& painter)
{
    // Both flags are cleared at once, so a hint and its highlight last for one paint. The next
    // repaint without a new tool tip event draws neither.
    controller_->hoverState = -1;
    hoverPending_ = false;
    const bool lockChecked = actions_.lockVertices != nullptr && actions_.lockVertices->isChecked();
    if (showMouseHelp && mouseIconRect_.contains(lastPos_)) {
        paintMouseTable(painter);
        return;
    }
    QString text;
    if (isolationMode_ && isolationBoxRect_.contains(lastPos_)) {
        text = tr("Back from Isolation");
    } else if (lockChecked && lockBoxRect_.contains(lastPos_)) {
        // The icon boxes come before the pick result, because the picking pass also ran under them
        // and may have hit the model behind.
        text = tr("Select Vertices to Lock");
    } else if (controller_->pickResult.pickType != 0 && view_ != nullptr) {
        HeldLock guard(*this);
        text = QString::fromStdString(view_->pickInfoText(controller_->pickResult));
    }
    hintText_ = text;
    if (text.isEmpty())
        return;
    paintTextBox(painter, text);
}

void GLWidget::paintTextBox(QPainter& painter, const QString& text)
{
    tooltipShown_ = true;
    painter.setFont(QToolTip::font());
    const QFontMetrics metrics(painter.font());
    const int s = iconMetric_;
    const int margin = metrics.descent() + iconSize_ / 3;
    // The oversized rectangle keeps the text from being wrapped or cut, so the result is its
    // natural size; line breaks in the text still count.
    QRect textRect = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, text);
    textRect.moveTopLeft(lastPos_ + QPoint(24 * s / 16, 24 * s / 16));
    QRect frame = textRect.adjusted(-margin, -margin, margin, margin);
    if (frame.bottom() > height() - 2) {
        const int up = frame.bottom() - (height() - 2);
        frame.translate(0, -up);
        textRect.translate(0, -up);
    }
    if (frame.right() > width() - 2) {
        // A box too far right goes to the other side of the pointer instead of just to the edge,
        // where it could cover the pointer. In a view 800 wide with the pointer at 700 and a
        // metric of 16, a right edge of 850 moves left by 850 - 684 = 166 and ends at 684.
        const int left = frame.right() - (lastPos_.x() - s);
        frame.translate(-left, 0);
        textRect.translate(-left, 0);
    }
    const QPalette palette = QToolTip::palette();
    painter.setPen(palette.color(QPalette::ToolTipText));
    painter.setBrush(palette.color(QPalette::ToolTipBase));
    painter.drawRect(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawText(textRect, Qt::AlignLeft, text);
}

void GLWidget::paintMouseTable(QPainter& painter)
{
    tooltipShown_ = true;
    painter.setFont(QToolTip::font());
    const QFontMetrics metrics(painter.font());
    const int s = iconMetric_;
    const int a = iconSize_;
    const int margin = metrics.descent() + a / 3;
    const int rowHeight = std::max(metrics.lineSpacing(), a) + a / 4;
    const QString labels[3] = {tr("Rotate"), tr("Zoom"), tr("Pan")};
    const QString footer[2] = {tr("Double-click"), tr("to change")};

    struct Row {
        Hint button;
        Hint keys[2];
        int keyCount;
    };
    Row rows[3];
    int keyColumns = 0;
    for (int r = 0; r < 3; ++r) {
        // Actions 1, 2 and 3 are rotate, zoom and pan, in the order of the labels. The table asks
        // the mapping each time, so it shows the scheme now in use.
        const std::uint8_t combo = mapping_->actionCombo(std::uint32_t(r + 1));
        Hint button = r == 1 ? HintMouseWheel : HintMouseNone;
        // The low three bits hold the buttons. A combination without a picture keeps the default:
        // the wheel for zoom, the plain mouse for the others.
        switch (combo & 7) {
        case mouse_combo::Left: button = HintMouseLeft; break;
        case mouse_combo::Right: button = HintMouseRight; break;
        case mouse_combo::Middle: button = HintMouseMid; break;
        case mouse_combo::Left | mouse_combo::Right: button = HintMouseBoth; break;
        default: break;
        }
        Row row{button, {HintKeyCmd, HintKeyCmd}, 0};
        const std::pair<std::uint8_t, Hint> order[4] = {{mouse_combo::Meta, HintKeyCmd},
                                                        {mouse_combo::Alt, HintKeyAlt},
                                                        {mouse_combo::Shift, HintKeyShift},
                                                        {mouse_combo::Ctrl, HintKeyCtrl}};
        int count = 0;
        for (const auto& [bit, hint] : order)
            if (combo & bit)
                ++count;
        // A row has room for two key caps, so a combination of three or more modifiers shows none
        // instead of an incomplete set.
        if (count <= 2)
            for (const auto& [bit, hint] : order)
                if (combo & bit)
                    row.keys[row.keyCount++] = hint;
        rows[r] = row;
        keyColumns = std::max(keyColumns, row.keyCount);
    }
    int labelWidth = 0;
    for (const QString& l : labels)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(l));
    int footerWidth = 0;
    for (const QString& l : footer)
        footerWidth = std::max(footerWidth, metrics.horizontalAdvance(l));
    const int gap = a / 4;
    const int tableWidth = std::max(labelWidth + gap + a + keyColumns * (keyIconWidth_ + gap), footerWidth);
    // Three rows, a gap shared by both sides of the dividing line, and two footer lines. With
    // icons of 24 and a line spacing of 15 a row is 30 high, so the total is 90 + 6 + 30 = 126;
    // the line lies at 93 and the footer runs from 96 to 126.
    const int tableHeight = 3 * rowHeight + gap + 2 * metrics.lineSpacing();
    QRect table(lastPos_ + QPoint(24 * s / 16, 24 * s / 16), QSize(tableWidth, tableHeight));
    QRect frame = table.adjusted(-margin, -margin, margin, margin);
    if (frame.bottom() > height() - 2) {
        const int up = frame.bottom() - (height() - 2);
        frame.translate(0, -up);
        table.translate(0, -up);
    }
    if (frame.right() > width() - 2) {
        const int left = frame.right() - (lastPos_.x() - s);
        frame.translate(-left, 0);
        table.translate(-left, 0);
    }
    const QPalette palette = QToolTip::palette();
    painter.setPen(palette.color(QPalette::ToolTipText));
    painter.setBrush(palette.color(QPalette::ToolTipBase));
    painter.drawRect(frame);
    painter.setBrush(Qt::NoBrush);
    QStringList lines;
    for (int r = 0; r < 3; ++r) {
        const int y = table.top() + r * rowHeight;
        painter.drawText(QRect(table.left(), y, labelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, labels[r]);
        int x = table.left() + labelWidth + gap;
        if (!hints_[rows[r].button].isNull())
            painter.drawPixmap(x, y + (rowHeight - a) / 2, hints_[rows[r].button]);
        // Moves on even when a picture is missing, so the key columns of all rows stay aligned.
        x += a + gap;
        for (int k = 0; k < rows[r].keyCount; ++k) {
            if (!hints_[rows[r].keys[k]].isNull())
                painter.drawPixmap(x, y + (rowHeight - a) / 2, hints_[rows[r].keys[k]]);
            x += keyIconWidth_ + gap;
        }
        lines << labels[r];
    }
    const int lineY = table.top() + 3 * rowHeight + gap / 2;
    painter.drawLine(table.left(), lineY, table.right(), lineY);
    for (int i = 0; i < 2; ++i)
        painter.drawText(QRect(table.left(), lineY + gap / 2 + i * metrics.lineSpacing(), tableWidth,
                               metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, footer[i]);
    lines << footer[0] << footer[1];
    // Keeps the table's words as plain text, one per line, just as paintHintText() keeps the text
    // of an ordinary hint.
    hintText_ = lines.join(QLatin1Char('\n'));
}
