// The view controller's camera: projection, navigation steps, the fit, and
// the change trackers that tell it when to refit.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/GLUIController.h"
#include "viewer/MatrixMath.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// A listener with a fixed box and nothing to draw.
class BoxListener final : public glv::ViewListener {
public:
    bool hasScene() const override { return true; }
    plat::CriticalSection* lock() override { return nullptr; }
    void drawSurfaces(GLRenderer&) override {}
    void sceneBounds(float min[3], float max[3]) override
    {
        // Leaving both arrays as the caller filled them is how this listener says that the scene
        // has no box.
        if (!valid)
            return;
        for (int i = 0; i < 3; ++i) {
            min[i] = lo[i];
            max[i] = hi[i];
        }
    }
    // Every signal has a notifier of its own, so a test can raise one and leave the others quiet.
    ChangeNotifier& contentChanged() override { return n[0]; }
    ChangeNotifier& viewStateChanged() override { return n[1]; }
    ChangeNotifier& auxChanged() override { return n[2]; }
    ChangeNotifier& displayChanged() override { return n[3]; }
    ChangeNotifier& fitRequested() override { return n[4]; }
    ChangeNotifier& sceneChanged() override { return n[5]; }
    ChangeNotifier& spareChanged() override { return n[6]; }

    bool valid = true;
    // The box is centred on the origin with sides 2, 4 and 6, so its diagonal is sqrt(4 + 16 +
    // 36), about 7.48. The fit and pan tests count on both facts.
    float lo[3] = {-1.0f, -2.0f, -3.0f};
    float hi[3] = {1.0f, 2.0f, 3.0f};
    ChangeNotifier n[7];
};

// A controller that has been through its first frame. The listener is declared before the
// controller, so it is destroyed after it and the pointer given to setListener() stays good
// throughout.
struct Camera {
    BoxListener listener;
    glv::GLUIController3D controller;
    Camera(int w, int h)
    {
        controller.setListener(&listener);
        controller.setViewportSize(w, h);
        controller.syncWithListener();  // the first frame's fit
        controller.resetView();
        // Lowered by hand so that a test which later finds the flag raised knows that its own
        // calls raised it.
        controller.resetViewPending = false;
    }
};

// Vertical field of view of a perspective matrix, in degrees.
float verticalFov(const float* p) { return 2.0f * std::atan(1.0f / p[5]) * 180.0f / kPi; }

}  // namespace

TEST(Camera, FieldOfViewFollowsTheAspectAndTheZoom)
{
    struct Case {
        int w, h;
        float zoom;
        float fovDegrees;
    };
    // The expected angles correspond to D = 2. At zoom 1 a wide or square view gives atan(1 / 2),
    // about 26.6 degrees; the tall one has a = 100 / 200, so atan(1 / (2 * 0.5)) is 45; zoom 2
    // gives atan(1 / 4), about 14.0.
    const Case cases[] = {
        {200, 100, 1.0f, std::atan(0.5f) * 180.0f / kPi},  // wide: atan(1 / (zoom D))
        {100, 100, 1.0f, std::atan(0.5f) * 180.0f / kPi},
        {100, 200, 1.0f, 45.0f},                            // tall: atan(1 / (zoom D a))
        {200, 100, 2.0f, std::atan(0.25f) * 180.0f / kPi},  // zooming narrows the view
    };
    for (const Case& c : cases) {
        Camera cam(c.w, c.h);
        cam.controller.zoom = c.zoom;
        cam.controller.updateProjection();
        EXPECT_NEAR(verticalFov(cam.controller.projection), c.fovDegrees, 1e-3) << c.w << "x" << c.h;
        // Equal scale on both axes: for 200 x 100, element 5 is about 4.236 and element 0 half of
        // that, so a square in the scene stays square on screen.
        EXPECT_NEAR(cam.controller.projection[0] * float(c.w) / float(c.h), cam.controller.projection[5], 1e-5);
    }
}

TEST(Camera, ZeroSizeBoxGivesTheIdentityProjection)
{
    Camera cam(100, 100);
    // Both corners lie at 5 rather than at the origin, which shows that the size comes from the
    // box's extent and not from its position.
    cam.listener.lo[0] = cam.listener.hi[0] = 5.0f;
    cam.listener.lo[1] = cam.listener.hi[1] = 5.0f;
    cam.listener.lo[2] = cam.listener.hi[2] = 5.0f;
    cam.controller.fitToScene(true);
    EXPECT_EQ(cam.controller.sceneSize, 0.0f);
    cam.controller.updateProjection();
    float identity[16];
    identityMatrix(identity);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cam.controller.projection[i], identity[i]) << i;
}

TEST(Camera, FitTakesTheBoxAndKeepsItWhenTheSceneHasNone)
{
    Camera cam(100, 100);
    EXPECT_FLOAT_EQ(cam.controller.sceneSize, std::sqrt(4.0f + 16.0f + 36.0f));
    EXPECT_FLOAT_EQ(cam.controller.centre[1], 0.0f);
    cam.listener.valid = false;
    cam.controller.fitToScene(true);
    EXPECT_FLOAT_EQ(cam.controller.sceneSize, std::sqrt(4.0f + 16.0f + 36.0f)) << "no box: the last fit stays";
    // The fixture lowered this flag, so the fit asks for a view reset even when it found no box.
    EXPECT_TRUE(cam.controller.resetViewPending);
}

TEST(Camera, WheelNotchesZoomByFivePercentDownToTheFloor)
{
    Camera cam(100, 100);
    // One notch is 120 units. Notches multiply, so one in and one out give 0.95 * 1.05 = 0.9975
    // and not 1 again.
    EXPECT_TRUE(cam.controller.wheelZoom(120));
    EXPECT_FLOAT_EQ(cam.controller.zoom, 0.95f);
    EXPECT_TRUE(cam.controller.wheelZoom(-120));
    EXPECT_FLOAT_EQ(cam.controller.zoom, 0.95f * 1.05f);
    // Far more than needed: from 0.9975, about 69 notches of 0.95 reach the floor.
    for (int i = 0; i < 200; ++i)
        cam.controller.wheelZoom(120);
    EXPECT_FLOAT_EQ(cam.controller.zoom, 0.03f);
    // About 833 notches in one event: the factor 1 - 0.05 * 833.3 is near -40.7, so the floor must
    // also catch a negative result.
    cam.controller.wheelZoom(100000);  // would go negative
    EXPECT_FLOAT_EQ(cam.controller.zoom, 0.03f);
}

TEST(Camera, DragsAcrossTheShorterSideTurnHalfATurn)
{
    struct Case {
        int dx, dy;
        // Stored column by column: elements 8 to 10 are where (0, 0, 1) goes, which is (-1, 0, 0)
        // in the last case.
        float expected[16];  // the rotation after the drag
    };
    // Horizontal: about the eye's vertical axis; vertical: about its
    // horizontal axis.
    const Case cases[] = {
        {100, 0, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {0, 100, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        // A quarter turn to the left: the point in front, (0, 0, 1), goes to
        // the left, (-1, 0, 0).
        {-50, 0, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // The uneven viewport tells the two sides apart: 100 pixels are 180 degrees by the height,
        // but would be only 60 by the width.
        Camera cam(300, 100);  // m = 100
        cam.controller.mousePress(10, 10);
        EXPECT_TRUE(cam.controller.rotate(10 + c.dx, 10 + c.dy));
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(cam.controller.rotation[i], c.expected[i], 1e-5) << c.dx << "," << c.dy << " element " << i;
        // The drag moves the recorded position along, so the next move is measured from here and
        // not from the press.
        EXPECT_EQ(cam.controller.lastX, 10 + c.dx);
    }
}

TEST(Camera, ADragToTheRecordedPositionChangesNothing)
{
    Camera cam(100, 100);
    cam.controller.mousePress(40, 40);
    const float zoom = cam.controller.zoom;
    EXPECT_FALSE(cam.controller.rotate(40, 40));
    EXPECT_FALSE(cam.controller.pan(40, 40));
    EXPECT_FALSE(cam.controller.dragZoom(40, 40));
    // Exact comparison is right here, as a drag of no length must not touch the zoom at all.
    EXPECT_EQ(cam.controller.zoom, zoom);
    EXPECT_EQ(cam.controller.panOffset[0], 0.0f);
    EXPECT_TRUE(cam.controller.clickWithoutPick(1, 1));
    EXPECT_FALSE(cam.controller.mapToWorldIfArmed(1, 1));
}

TEST(Camera, PanFollowsThePointerAndDragZoomFollowsTheLargerMove)
{
    Camera cam(200, 100);  // m = 100
    const float S = cam.controller.sceneSize;
    cam.controller.mousePress(0, 0);
    EXPECT_TRUE(cam.controller.pan(100, 50));
    // Pixels are scaled by S / m: 100 * S / 100 = S across and 50 * S / 100 = S / 2 down the
    // window.
    EXPECT_FLOAT_EQ(cam.controller.panOffset[0], -S);
    EXPECT_FLOAT_EQ(cam.controller.panOffset[1], S / 2.0f);
    // The model moves with the pointer: its centre maps to the right and up.
    float centre[4] = {0.0f, 0.0f, 0.0f, 1.0f}, eye[4];
    // With no rotation and the box centred on the origin, the centre's eye position is the pan
    // offset with its sign turned.
    transformVector(eye, cam.controller.modelView, centre);
    EXPECT_FLOAT_EQ(eye[0], S);
    EXPECT_FLOAT_EQ(eye[1], -S / 2.0f);

    // Starts a new drag at the origin; without it the next move would be measured from (100, 50),
    // where the pan ended.
    cam.controller.mousePress(0, 0);
    EXPECT_TRUE(cam.controller.dragZoom(10, 50));  // |dy| larger: e = 50
    EXPECT_FLOAT_EQ(cam.controller.zoom, 1.0f + 2.0f * 50.0f / 100.0f);
    // Measured from (10, 50), so dx = -100 and dy = 0. The step scales with the current zoom,
    // which the first drag raised from 1 to 2.
    EXPECT_TRUE(cam.controller.dragZoom(-90, 50));  // e = -100
    EXPECT_FLOAT_EQ(cam.controller.zoom, 0.03f) << "2 + 2 * 2 * -100 / 100 falls below the floor";
}

TEST(Camera, ASceneChangeRefitsAndResetsTheViewAtTheNextSync)
{
    Camera cam(100, 100);
    // Turns and zooms the view away from its defaults, so that the reset at the end has something
    // to undo.
    cam.controller.mousePress(0, 0);
    cam.controller.rotate(30, 0);
    cam.controller.wheelZoom(120);
    EXPECT_FALSE(cam.controller.syncWithListener()) << "nothing notified since the first sync";
    // The larger box alone tells the controller nothing. boxMax still reads 1 after the display
    // change, which proves that no refit took place, and 9 only after the scene change.
    cam.listener.hi[0] = 9.0f;
    cam.listener.displayChanged().notify(-1);
    EXPECT_TRUE(cam.controller.syncWithListener());
    EXPECT_FALSE(cam.controller.resetViewPending) << "a display change only redraws";
    EXPECT_FLOAT_EQ(cam.controller.boxMax[0], 1.0f);
    cam.listener.sceneChanged().notify(-1);
    EXPECT_TRUE(cam.controller.syncWithListener());
    EXPECT_TRUE(cam.controller.resetViewPending);
    EXPECT_FLOAT_EQ(cam.controller.boxMax[0], 9.0f);
    // The sync refits and raises the flag; the reset is a separate call, made here by the test as
    // in the fixture.
    cam.controller.resetView();
    EXPECT_FLOAT_EQ(cam.controller.zoom, 1.0f);
    EXPECT_FLOAT_EQ(cam.controller.rotation[0], 1.0f);
}

TEST(ChangeNotifiers, TrackersResubscribeToANotifierThatReplacesTheirs)
{
    ChangeTracker tracker;
    // Held on the heap so that the notifier can end before the tracker that subscribes to it.
    auto first = std::make_unique<ChangeNotifier>();
    EXPECT_TRUE(tracker.poll(*first)) << "a fresh subscription reports a change";
    tracker.acknowledge(*first);
    EXPECT_FALSE(tracker.poll(*first));
    first->notify(-1);
    EXPECT_TRUE(tracker.poll(*first));
    tracker.acknowledge(*first);
    // Repeated polls and acknowledgements share one subscription instead of adding more.
    EXPECT_EQ(first->subscriberCount(), 1u);
    first.reset();
    EXPECT_EQ(tracker.token, nullptr);
    EXPECT_EQ(tracker.dirty.load(), 1) << "the notifier's end marks the tracker dirty";
    ChangeNotifier second;
    // The cleared token makes this poll subscribe to the new notifier, and that again counts as a
    // change.
    EXPECT_TRUE(tracker.poll(second));
    EXPECT_EQ(second.subscriberCount(), 1u);
    tracker.leave();
    EXPECT_EQ(second.subscriberCount(), 0u);
    EXPECT_TRUE(second.differs(5));
    EXPECT_FALSE(second.differs(-1));
}
