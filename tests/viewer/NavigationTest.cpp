// Navigation through the real widget: synthetic mouse drags and wheel turns
// under two schemes change the picture as the scheme says; fast navigation;
// painting suspension.
#include "ViewHarness.h"

using namespace viewtest;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

// Zoom is split by direction because the two directions need opposite checks on the covered area.
enum class Effect { Rotate, Pan, ZoomIn, ZoomOut, None };

const char* effectName(Effect e)
{
    switch (e) {
    case Effect::Rotate: return "rotate";
    case Effect::Pan: return "pan";
    case Effect::ZoomIn: return "zoom in";
    case Effect::ZoomOut: return "zoom out";
    default: return "nothing";
    }
}

// Checks what a change from before to after looks like. The model is a
// box seen face on, centred.
void expectEffect(const QImage& before, const QImage& after, Effect effect, const std::string& what)
{
    // The count stands for the model's size in the picture, and cx and cy for its position.
    const Coverage a = coverage(before, kWhite), b = coverage(after, kWhite);
    switch (effect) {
    // No tolerance here: an unbound combo must leave the picture identical to the last pixel.
    case Effect::None: EXPECT_EQ(differingPixels(before, after), 0) << what; break;
    case Effect::Pan:
        // Dragged right and down: the model follows the pointer.
        EXPECT_GT(b.cx, a.cx + 20) << what;
        // Image rows count downwards, so a drag down raises cy. The limits of 20 and 10 lie well
        // below the 60 and 40 pixels dragged.
        EXPECT_GT(b.cy, a.cy + 10) << what;
        EXPECT_NEAR(b.count, a.count, a.count / 10) << what;
        break;
    case Effect::Rotate:
        // The bound scales with the model's own area: if it covers 8000 pixels, more than 2000
        // must differ.
        EXPECT_GT(differingPixels(before, after), a.count / 4) << what;
        EXPECT_NEAR(b.cx, a.cx, 25) << what << ": the model turns about its centre";
        break;
    // With 8000 pixels covered before, zooming in must give more than 10000 and zooming out fewer
    // than 6400, so a slight change in size passes as neither.
    case Effect::ZoomIn: EXPECT_GT(b.count, a.count * 5 / 4) << what; break;
    case Effect::ZoomOut: EXPECT_LT(b.count, a.count * 4 / 5) << what; break;
    }
}

}  // namespace

TEST(Navigation, DragsUnderTwoSchemesMoveTheCameraAsTheSchemeSays)
{
    struct Case {
        int scheme;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        Effect effect;
    };
    // Dragging 60 right and 40 down: zoom follows the larger move (right:
    // in).
    const Case cases[] = {
        {1, Qt::LeftButton, Qt::NoModifier, Effect::Rotate},
        {1, Qt::RightButton, Qt::NoModifier, Effect::ZoomIn},
        {1, Qt::LeftButton | Qt::RightButton, Qt::NoModifier, Effect::Pan},
        {1, Qt::MiddleButton, Qt::NoModifier, Effect::None},
        {4, Qt::MiddleButton, Qt::NoModifier, Effect::Rotate},
        {4, Qt::MiddleButton, Qt::ControlModifier, Effect::ZoomIn},
        {4, Qt::MiddleButton, Qt::ShiftModifier, Effect::Pan},
        {4, Qt::LeftButton, Qt::NoModifier, Effect::None},
        {4, Qt::MiddleButton, Qt::ControlModifier | Qt::ShiftModifier, Effect::None},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case keeps the camera movement of one drag out of the next.
        ViewHarness h(320, 240);
        // The box measures 2 by 1.2 by 0.6; with three different sides, its outline changes when
        // it turns.
        h.addModel({box(-1.0f, -0.6f, -0.3f, 1.0f, 0.6f, 0.3f)});
        h.widget->mouseMapping()->selectScheme(std::uint32_t(c.scheme));
        const QImage before = h.frame();
        h.drag(QPoint(100, 100), QPoint(160, 140), c.buttons, c.modifiers);
        const QImage after = h.frame();
        expectEffect(before, after, c.effect,
                     std::string(MouseMapping::schemeName(std::uint32_t(c.scheme))) + " " + effectName(c.effect));
    }
}

TEST(Navigation, WheelDirectionFollowsTheSchemeAndModifiersStopIt)
{
    struct Case {
        int scheme;
        // Qt reports 120 for one notch of a common wheel, so 120 * 4 is 480, or four notches.
        int delta;
        Qt::KeyboardModifiers modifiers;
        Effect effect;
    };
    const Case cases[] = {
        {1, 120 * 4, Qt::NoModifier, Effect::ZoomOut},  // "Default": the delta as it is
        {8, 120 * 4, Qt::NoModifier, Effect::ZoomIn},   // "Maya": negated
        {1, 120 * 4, Qt::ControlModifier, Effect::None},
    };
    for (const Case& c : cases) {
        ViewHarness h(320, 240);
        h.addModel({box(-1.0f, -0.6f, -0.3f, 1.0f, 0.6f, 0.3f)});
        h.widget->mouseMapping()->selectScheme(std::uint32_t(c.scheme));
        const QImage before = h.frame();
        // The middle of the 320 x 240 widget.
        const QPoint at(160, 120);
        QWheelEvent wheel(QPointF(at), QPointF(h.widget->mapToGlobal(at)), QPoint(), QPoint(0, c.delta), Qt::NoButton,
                          c.modifiers, Qt::NoScrollPhase, false);
        // sendEvent returns only after the widget has handled the event, so the event can live on
        // the stack and the next frame already shows its effect.
        QApplication::sendEvent(h.widget.get(), &wheel);
        const QImage after = h.frame();
        expectEffect(before, after, c.effect, std::string(MouseMapping::schemeName(std::uint32_t(c.scheme))));
    }
}

TEST(Navigation, LoadingAModelResetsTheView)
{
    ViewHarness h(320, 240);
    h.addModel({box(-1.0f, -0.6f, -0.3f, 1.0f, 0.6f, 0.3f)});
    const QImage first = h.frame();
    h.drag(QPoint(100, 100), QPoint(150, 120), Qt::LeftButton);
    h.drag(QPoint(100, 100), QPoint(200, 100), Qt::RightButton);
    // Shows that the drags did move the camera; without this, the zoom check after the second load
    // could pass with no reset at all.
    EXPECT_NE(h.controller.zoom, 1.0f);
    h.addModel({box(5.0f, 5.0f, 5.0f, 6.0f, 6.0f, 6.0f)}, "second");
    (void)h.frame();
    EXPECT_FLOAT_EQ(h.controller.zoom, 1.0f);
    EXPECT_FLOAT_EQ(h.controller.rotation[0], 1.0f);
    // Together the boxes span -1 to 6 in x, which puts the centre at 2.5. Fitting the second box
    // alone would give 5.5.
    EXPECT_FLOAT_EQ(h.controller.centre[0], (-1.0f + 6.0f) / 2.0f) << "fitted to both models";
}

TEST(Navigation, HeavyModelsAreDraggedAsPointsAndDrawnInFullAfterwards)
{
    ViewHarness h(320, 240);
    h.addModel({grid(30, 2.0f)});
    // The reference picture is taken before the threshold drops, with nothing being dragged.
    const QImage full = h.frame();
    h.widget->fastFaceCount = 100;  // the grid's 1800 faces count as heavy
    h.mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    // A move of one pixel starts the drag but hardly changes the view, so the pixel counts below
    // remain comparable.
    h.mouse(QEvent::MouseMove, QPoint(101, 100), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(h.controller.renderer.renderMode, RenderMode::FastNavigation);
    // grabFramebuffer paints a frame itself, and that one frame uses up the fast mode. Any extra
    // paint before it would leave a full picture here.
    const QImage fast = h.widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(h.controller.renderer.renderMode, RenderMode::Full) << "for the next frame only";
    h.mouse(QEvent::MouseButtonRelease, QPoint(101, 100), Qt::LeftButton, Qt::NoButton);
    const QImage after = h.widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const Coverage f = coverage(fast, kWhite), a = coverage(after, kWhite), c = coverage(full, kWhite);
    EXPECT_LT(f.count, c.count / 2) << "points leave most of the grid open";
    // A grid of 30 x 30 cells has 31 x 31 = 961 vertices, so more than 480 pixels must be covered.
    EXPECT_GT(f.count, 31 * 31 / 2) << "but every vertex shows";
    EXPECT_NEAR(a.count, c.count, c.count / 20) << "the frame after the drag is full again";
}

// While painting is suspended no frame is drawn, and every paint shows the
// last frame as it was (a QOpenGLWidget must not show an empty picture in
// the meantime).
TEST(Navigation, SuspendedPaintingNestsAndResumesOnTheLastResume)
{
    ViewHarness h(200, 150);
    h.addModel({box(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f)});
    const QImage before = h.frame();
    h.widget->suspendPainting();
    h.widget->suspendPainting();
    EXPECT_EQ(h.widget->suspendCount(), 2);
    const std::uint64_t frames = h.widget->framesPainted();
    // The conversion is needed because QImage's comparison also takes the format into account.
    EXPECT_EQ(h.widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32), before)
        << "a paint while suspended shows the last frame";
    h.widget->resumePainting();
    EXPECT_EQ(h.widget->suspendCount(), 1) << "the outer suspension holds";
    // A refresh asked for meanwhile waits for the resumption.
    h.setFlags(view_flags::Defaults | view_flags::ShowWireframe);
    // Counted after setFlags, so the check below measures refresh alone.
    const int runs = h.runner.runs;
    h.widget->refresh();
    EXPECT_EQ(h.runner.runs, runs);
    EXPECT_EQ(h.widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32), before);
    // The two grabs above each asked for a paint, yet the counter must stand still.
    EXPECT_EQ(h.widget->framesPainted(), frames) << "no frame is drawn while suspended";
    h.widget->resumePainting();
    EXPECT_EQ(h.widget->suspendCount(), 0);
    // Waited for rather than checked at once, since the preparation need not have run by the time
    // resumePainting returns.
    EXPECT_TRUE(waitFor([&] { return h.runner.runs > runs; }));
    EXPECT_FALSE(h.view.needsPreparation());
    EXPECT_NE(h.frame(), before) << "the wireframe shows once painting resumes";
}

TEST(Navigation, APaintNeverWaitsForThePreparation)
{
    ViewHarness h(200, 150);
    h.addModel({grid(10, 2.0f)});
    (void)h.frame();
    const int runs = h.runner.runs;
    // A change announced without a refresh: the paint that finds it draws
    // what is prepared and has the preparation run after it, outside.
    h.controller.renderer.viewFlags |= view_flags::DirtyShading;
    h.view.displayChanged().notify(-1);
    // Read before update, which only schedules a paint; the wait below lets that paint and the
    // preparation happen in either order.
    const std::uint64_t painted = h.widget->framesPainted();
    h.widget->update();
    EXPECT_TRUE(waitFor([&] { return h.widget->framesPainted() > painted && h.runner.runs > runs; }));
    EXPECT_TRUE(waitFor([&] { return !h.view.needsPreparation(); }));
    // The central check: counting runs alone would not reveal a preparation that ran within a
    // paint and held it up.
    EXPECT_EQ(h.runner.runsInsidePaint, 0);
    {
        // The engine is read under its lock, and the braces end the guard before the harness is
        // destroyed.
        plat::Guard guard(h.engineLock);
        const std::uint32_t mesh = 0;
        EXPECT_TRUE(h.engine->hasMeanCurvature(mesh)) << "the preparation for dirty shading ran";
    }
}
