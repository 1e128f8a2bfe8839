// The view controller of the 3D view: camera, navigation, the frame in its
// fixed order, and the picking pass.
//
// glv::GLUIController holds the frame, state-tracking and picking machinery;
// glv::GLUIController3D adds the perspective camera (an accumulated
// rotation, a pan offset and a zoom factor, fitted to the scene's box). The
// controller draws no geometry itself: each pass goes to its listener (the
// SceneView) through the embedded GLRenderer.
//
// Calling order, all on the GUI thread with the view's GL context current
// and the lock that lock() returns held (the GLWidget does this):
//   paint:   setupFrame(), syncWithListener(), drawFrame(), renderer.resetState()
//   resize:  setViewportSize(w, h)           (device pixels)
//   mouse:   mousePress / rotate / pan / dragZoom / mouseRelease / wheelZoom
//   click:   pickAndReport(x, y), else clickWithoutPick(x, y)
// Window positions are device pixels with y downward.
//
// Camera (S the scene box diagonal, D = distanceFactor, a = w / h):
//   projection: perspective with vertical field of view atan(1 / (zoom D))
//               for a wide view, atan(1 / (zoom D a)) for a tall one; near and
//               far planes (D -+ 0.5) S - pan.z; the identity when degenerate.
//   modelView:  T(-pan.x, -pan.y, pan.z - D S) rotation T(-centre)
// Zooming narrows the field of view; the camera stays D S from the centre.
//
// Context: the first frame checks that the context is OpenGL 4.1 or later
// with the compatibility profile; when it is not, it draws nothing but the
// background colour and writes an "OpenGL:" line to the log naming the
// driver's version and renderer. GL errors found after a frame or a pick are written to the log,
// each error code once per context.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "viewer/ChangeNotifier.h"
#include "viewer/GLRenderer.h"
#include "viewer/ViewListener.h"

namespace glv {

class GLUIController {
public:
    GLUIController();
    // Forgets the listener subscriptions. GL objects are released by
    // releaseGL(), which the widget calls while its context still exists.
    virtual ~GLUIController();
    GLUIController(const GLUIController&) = delete;
    GLUIController& operator=(const GLUIController&) = delete;

    // ---- navigation (true: the view changed) -------------------------------------
    virtual void mousePress(int x, int y);
    virtual bool rotate(int x, int y);
    virtual bool pan(int x, int y);
    virtual bool dragZoom(int x, int y);
    virtual void mouseRelease(int x, int y);
    virtual bool hasMovedSincePress(int x, int y) const;
    virtual bool wheelZoom(int delta);

    // ---- picking -----------------------------------------------------------------------
    // A click: in a pick mode hands the pick to the listener's onPickSelect
    // and returns true; outside one the picking pass itself hands a hit
    // object to onPickObject and this returns false.
    virtual bool pickAndReport(int x, int y);
    virtual bool clickWithoutPick(int x, int y);
    // The hover pick at the start of a paint (records the position); only
    // in a pick mode, so a hover never reports an object.
    virtual bool hoverPick(int x, int y);
    virtual bool mapToWorldIfArmed(int, int) { return false; }

    // ---- frame -----------------------------------------------------------------------
    virtual void fitToScene(bool resetView) = 0;
    // Repeatable: runs once from the widget, again inside drawFrame and in
    // every pick.
    virtual void setupFrame();
    virtual void setupFrameHook() {}
    virtual void choosePolygonOffsetUnits();
    // The listener's lock when the listener has a scene, else null.
    plat::CriticalSection* lock();
    virtual ViewListener* listener() const = 0;
    virtual void clickHook(int, int) {}
    virtual void updateProjection() {}
    virtual void applyViewPreset() {}
    virtual void resetView() {}
    virtual void updateViewProjection() {}
    virtual void drawBoundingBox() {}
    virtual void drawSurfaces();
    virtual void drawVertices();

    void setViewportSize(int width, int height);
    // The next frame setup deletes every texture and buffer the renderer
    // made (the model they belonged to is gone).
    void invalidateTextures() { renderer.texturesInvalid = true; }
    // Polls the listener's change notifiers: refits and resets the view after
    // a scene change. True when something changed.
    bool syncWithListener();
    void drawFrame();
    // The picking pass at (x, y): see Picking.cpp.
    bool pick(int x, int y);
    void createPickBuffer();
    // With the context current, before it is destroyed: deletes the programs,
    // the pick buffer and every texture and buffer, and forgets them, so a
    // new context starts clean.
    void releaseGL();
    // Writes the GL errors the renderer collected to the log (each code once
    // per context) and clears them.
    void reportGLErrors();
    // The context passed the version check (false before the first frame).
    bool contextUsable() const { return contextState_ == ContextState::Usable; }
    // GL contexts checked so far (one per context the view has drawn in).
    std::uint32_t contextsChecked() const { return contextsChecked_; }

    // ---- state (the display commands write these directly) -----------------------
    ChangeTracker trackers[7];
    bool showBoundingBox = false;
    bool showOverlays = true;
    float pointSize = 3.0f;
    float edgeWidth = 1.0f;
    float selectionWidth = 1.0f;
    float pickPointSize = 3.0f;
    std::int32_t pickRegionSize = 5;
    float backgroundColor[3] = {1.0f, 1.0f, 1.0f};
    float edgeColor[3] = {0.0f, 0.0f, 0.0f};
    float vertexColor[3] = {0.45f, 0.3f, 0.25f};
    float selectionColor[3] = {0.55f, 0.85f, 0.0f};
    const float pickHighlightColor[3] = {1.0f, 0.92f, 0.2f};
    bool resetViewPending = true;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
    float sceneSize = 2.0f;
    float zoom = 1.0f;
    std::int32_t lastX = 0;
    std::int32_t lastY = 0;
    std::int32_t hoverX = 0;
    std::int32_t hoverY = 0;
    PickResult pickResult;
    float projection[16];
    float modelView[16];
    float modelViewProjection[16];
    GLRenderer renderer;
    // 1 while the highlight of a hover pick is to be drawn, else -1.
    std::int32_t hoverState = -1;
    // The framebuffer the view draws into (QOpenGLWidget has its own); the
    // widget sets it before each frame and pick.
    GLuint defaultFramebuffer = 0;
    // The pick buffer (Picking.cpp).
    GLuint pickFramebuffer = 0;
    GLuint pickColorTexture = 0;
    GLuint pickDepthTexture = 0;
    bool pickBufferComplete = false;
    std::int32_t pickBufferSize = 0;
    std::vector<std::uint32_t> pickPixels;
    std::vector<float> pickDepths;

protected:
    enum class ContextState { Unchecked, Usable, Refused };
    // Checks the context once: version, profile, GLEW.
    void checkContext();
    LogSink* log() const;

    ContextState contextState_ = ContextState::Unchecked;
    std::uint32_t contextsChecked_ = 0;
    std::uint32_t reportedErrors_ = 0;
};

// The view direction and similar queries handed to the listener.
class IViewerInfo {
public:
    virtual ~IViewerInfo() = default;
    // The model-space direction that the rotation turns toward the viewer
    // (the rotation's third row).
    virtual void viewDirection(float out[3]) const = 0;
};

class GLUIController3D : public GLUIController, public IViewerInfo {
public:
    GLUIController3D();

    bool rotate(int x, int y) override;
    bool pan(int x, int y) override;
    bool dragZoom(int x, int y) override;
    bool wheelZoom(int delta) override;
    bool hasMovedSincePress(int x, int y) const override;
    void fitToScene(bool resetView) override;
    ViewListener* listener() const override { return listener_; }
    void updateProjection() override;
    void applyViewPreset() override { updateModelView(); }
    void resetView() override;
    void updateViewProjection() override;
    void drawBoundingBox() override;
    virtual void updateModelView();

    void viewDirection(float out[3]) const override;

    void setListener(ViewListener* listener) { listener_ = listener; }

    float rotation[16];
    float distanceFactor = 2.0f;
    float boxMin[3] = {-1.0f, -1.0f, -1.0f};
    float boxMax[3] = {1.0f, 1.0f, 1.0f};
    float centre[3] = {0.0f, 0.0f, 0.0f};
    // Pan offset in scene units; navigation changes x and y only.
    float panOffset[3] = {0.0f, 0.0f, 0.0f};

private:
    ViewListener* listener_ = nullptr;
};

}  // namespace glv
