// The view controller: camera, navigation, frame setup and the frame.
// The picking pass is in Picking.cpp.
#include "viewer/GLUIController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "viewer/LogSink.h"
#include "viewer/MatrixMath.h"
#include "viewer/Shaders.h"

namespace glv {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// The zoom is a divisor in rotate, pan and updateProjection, so it must stay above zero.
constexpr float kMinimumZoom = 0.03f;

const float kOverlayGreen[3] = {0.2f, 0.9f, 0.2f};

// GLEW loads the entry points of the driver once per run.
void initialiseGlewOnce()
{
    static bool done = false;
    if (done)
        return;
    // Set before the load and without looking at its result, so a failed load is not repeated.
    // checkContext finds missing entry points by testing the function pointers for null.
    done = true;
    (void)glewInit();
    // glewInit leaves GL_INVALID_ENUM behind on some drivers.
    while (glGetError() != GL_NO_ERROR) {
    }
}

const char* errorName(int bit)
{
    // The names follow the order of the GL error codes from GL_INVALID_ENUM upwards; a bit outside
    // the table gets the general text.
    static const char* const names[] = {"GL_INVALID_ENUM",
                                        "GL_INVALID_VALUE",
                                        "GL_INVALID_OPERATION",
                                        "GL_STACK_OVERFLOW",
                                        "GL_STACK_UNDERFLOW",
                                        "GL_OUT_OF_MEMORY",
                                        "GL_INVALID_FRAMEBUFFER_OPERATION",
                                        "GL_CONTEXT_LOST"};
    return bit >= 0 && bit < 8 ? names[bit] : "an unknown error";
}

// zoom limited to its floor (a NaN included).
float clampZoom(float zoom) { return zoom >= kMinimumZoom ? zoom : kMinimumZoom; }

}  // namespace

// ---- GLUIController ------------------------------------------------------------------------

GLUIController::GLUIController()
{
    identityMatrix(projection);
    identityMatrix(modelView);
    identityMatrix(modelViewProjection);
}

GLUIController::~GLUIController() = default;

// Null when there is no listener or the listener has no sink, so callers test the result before
// writing.
LogSink* GLUIController::log() const
{
    ViewListener* l = listener();
    return l != nullptr ? l->logSink() : nullptr;
}

// Sets the point from which the next movement is measured. The 3D drag methods call it after each
// step, so every step covers only the distance since the one before.
void GLUIController::mousePress(int x, int y)
{
    lastX = x;
    lastY = y;
}

// The base class does not navigate: this and the other movement methods return false for "nothing
// changed", and GLUIController3D overrides them.
bool GLUIController::rotate(int, int) { return false; }

bool GLUIController::pan(int, int) { return false; }

bool GLUIController::dragZoom(int, int) { return false; }

void GLUIController::mouseRelease(int x, int y)
{
    lastX = x;
    lastY = y;
    // Ends the hover highlight, which drawFrame shows only in state 1.
    hoverState = -1;
}

bool GLUIController::hasMovedSincePress(int, int) const { return false; }

bool GLUIController::wheelZoom(int) { return false; }

bool GLUIController::pickAndReport(int x, int y)
{
    if (!pick(x, y))
        return false;
    if (ViewListener* l = listener())
        l->onPickSelect(pickResult);
    // Cleared once the listener has been told, because drawFrame calls drawPicked for a nonzero
    // type and a finished click should not stay highlighted.
    pickResult.pickType = 0;
    return true;
}

bool GLUIController::clickWithoutPick(int x, int y)
{
    clickHook(x, y);
    return true;
}

bool GLUIController::hoverPick(int x, int y)
{
    // Both pairs get the same point, so syncWithListener sees no difference until lastX or lastY
    // moves away from the hover position.
    lastX = hoverX = x;
    lastY = hoverY = y;
    // A hover only looks. Outside a pick mode the pass hands what it finds
    // to onPickObject as a click would, and a pointer resting on a hint box
    // would select the model behind it; nor is there anything to show then.
    const ViewListener* l = listener();
    if (l == nullptr || !l->isPickModeActive())
        return false;
    return pick(x, y);
}

// Null without a listener or a scene; the caller must be ready to go on without a lock.
plat::CriticalSection* GLUIController::lock()
{
    ViewListener* l = listener();
    return l != nullptr && l->hasScene() ? l->lock() : nullptr;
}

void GLUIController::setViewportSize(int width, int height)
{
    viewportWidth = width;
    viewportHeight = height;
}

// An offset unit is tied to the smallest depth step the buffer can resolve, so a finer buffer
// needs more units for a visible separation. With 16 bits the unit is 300, and the wireframe
// offset of 0.7 times that is 210.
void GLUIController::choosePolygonOffsetUnits()
{
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    switch (bits) {
    case 8: renderer.polygonOffsetUnit = 30.0f; break;
    case 16: renderer.polygonOffsetUnit = 300.0f; break;
    case 24:
    case 32: renderer.polygonOffsetUnit = 30000.0f; break;
    default: renderer.polygonOffsetUnit = 1000.0f; break;
    }
}

// Decides whether the current context can run the view, and leaves contextState_ as Usable or
// Refused. It needs a current context and is called from setupFrame while the state is Unchecked.
void GLUIController::checkContext()
{
    initialiseGlewOnce();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The zeros matter: a context older than 3.0 does not know the version queries and leaves the
    // variables alone, so it counts as version 0.0 and is refused.
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The profile mask exists from OpenGL 3.2 on; below that profile stays 0.
    if (major > 3 || (major == 3 && minor >= 2))
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Drops errors raised by the queries above, so reportGLErrors does not put them down to
    // drawing.
    while (glGetError() != GL_NO_ERROR) {
    }
    ++contextsChecked_;
    const bool recentEnough = major > 4 || (major == 4 && minor >= 1);
    const bool compatibility = (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
    // The view draws from client-side arrays and sets fixed-function state:
    // a core context cannot run it, and neither can one before 4.1 (separate
    // program uniforms, the "#version 410" programs).
    if (recentEnough && compatibility && glUseProgram != nullptr && glProgramUniform1i != nullptr) {
        contextState_ = ContextState::Usable;
        return;
    }
    contextState_ = ContextState::Refused;
    char line[640];
    // The last part is added only when the version is high enough but the profile is wrong: a 4.6
    // core context gets it, a 3.3 context does not.
    std::snprintf(line, sizeof line,
                  "OpenGL: the 3D view needs OpenGL 4.1 or later with the compatibility profile; the driver gives "
                  "\"%s\" (%s)%s, so the model is not drawn",
                  version != nullptr ? version : "no version", rendererName != nullptr ? rendererName : "no renderer",
                  compatibility || !recentEnough ? "" : " without the compatibility profile");
    if (LogSink* sink = log())
        sink->writeLine(line);
}

// Logs each kind of error once until releaseGL clears reportedErrors_, so an error that recurs
// every frame does not flood the log. With pending bits 101 and reported bits 001, fresh is 100
// and only GL_INVALID_OPERATION is written.
void GLUIController::reportGLErrors()
{
    renderer.collectErrors();
    const std::uint32_t fresh = renderer.pendingErrors & ~reportedErrors_;
    renderer.pendingErrors = 0;
    if (fresh == 0)
        return;
    reportedErrors_ |= fresh;
    LogSink* sink = log();
    if (sink == nullptr)
        return;
    // Eight named bits and a ninth, for which errorName returns its general text.
    for (int bit = 0; bit < 9; ++bit) {
        if (!(fresh & (1u << bit)))
            continue;
        char line[160];
        std::snprintf(line, sizeof line, "OpenGL: %s while drawing the 3D view", errorName(bit));
        sink->writeLine(line);
    }
}

void GLUIController::setupFrame()
{
    // The check waits until here because the constructor cannot count on a current context. After
    // releaseGL the state is Unchecked again, so the next context is examined too.
    if (contextState_ == ContextState::Unchecked)
        checkContext();
    // On a refused context only the clear colour is set; the calls further down may have no entry
    // point there.
    if (contextState_ != ContextState::Usable) {
        glClearColor(backgroundColor[0], backgroundColor[1], backgroundColor[2], 1.0f);
        return;
    }
    renderer.reassertState();
    if (renderer.texturesInvalid)
        renderer.deleteResources();
    else
        renderer.resetState();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_POINT);
    setupFrameHook();
    choosePolygonOffsetUnits();
    glClearColor(backgroundColor[0], backgroundColor[1], backgroundColor[2], 1.0f);
    glPointSize(pointSize);
    glLineWidth(edgeWidth);
    glDepthFunc(GL_LEQUAL);
    // Before the first size is known the viewport is left as it is, rather than set to an empty
    // one.
    if (viewportWidth != 0 && viewportHeight != 0)
        glViewport(0, 0, viewportWidth, viewportHeight);
    createPickBuffer();
    buildMissingPrograms(renderer, log());
}

// Compares the listener's change reports with the last ones seen and returns true when a new frame
// is needed.
bool GLUIController::syncWithListener()
{
    ViewListener* l = listener();
    if (l == nullptr || !l->hasScene())
        return false;
    ChangeTracker& content = trackers[0];
    ChangeTracker& viewState = trackers[1];
    // Not polled below: a change here does not ask for a frame by itself and is acknowledged along
    // with the others.
    ChangeTracker& aux = trackers[2];
    ChangeTracker& display = trackers[3];
    ChangeTracker& fit = trackers[4];
    ChangeTracker& scene = trackers[5];
    // All polls run before the test, because a chain of || would stop at the first true one and
    // leave the later trackers unpolled.
    const bool contentReported = content.poll(l->contentChanged());
    const bool viewStateReported = viewState.poll(l->viewStateChanged());
    const bool displayReported = display.poll(l->displayChanged());
    const bool fitReported = fit.poll(l->fitRequested());
    const bool sceneReported = scene.poll(l->sceneChanged());
    bool result = false;
    if (contentReported || viewStateReported || displayReported || sceneReported) {
        content.acknowledge(l->contentChanged());
        viewState.acknowledge(l->viewStateChanged());
        aux.acknowledge(l->auxChanged());
        display.acknowledge(l->displayChanged());
        scene.acknowledge(l->sceneChanged());
        result = true;
    }
    if (fitReported || sceneReported) {
        // Only a new scene also resets rotation, pan and zoom; a plain fit request keeps them.
        fitToScene(sceneReported);
        fit.acknowledge(l->fitRequested());
        result = true;
    }
    // The pointer has left the place the highlight belongs to, so the picture is out of date.
    if (hoverState == 1 && (lastX != hoverX || lastY != hoverY))
        result = true;
    return result;
}

void GLUIController::drawSurfaces()
{
    if (!renderer.hasFlag(view_flags::ShowSolid) || renderer.renderMode != RenderMode::Full)
        return;
    // Translucent surfaces must not write depth, or the ones drawn first would hide those behind
    // them. Both settings are put back after the draw.
    if (renderer.alphaByte != 255) {
        renderer.setBlending(true);
        renderer.setDepthWrites(false);
    }
    renderer.setFlatShadeModel(renderer.hasFlag(view_flags::FlatShading));
    if (renderer.hasFlag(view_flags::ShowBackFaces))
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    else
        glPolygonMode(GL_FRONT, GL_FILL);
    // The listener is not tested for null here; drawFrame has done that before calling.
    listener()->drawSurfaces(renderer);
    renderer.setBlending(false);
    renderer.setDepthWrites(true);
}

void GLUIController::drawVertices()
{
    // During fast navigation drawSurfaces returns early and the points stand in for the model,
    // even if ShowVertices is off.
    const bool fast = renderer.renderMode == RenderMode::FastNavigation;
    if (!fast && !(renderer.hasFlag(view_flags::ShowVertices) && renderer.renderMode == RenderMode::Full))
        return;
    // Points are lit only when neither surfaces nor wireframe are shown, as they then have to
    // convey the shape alone. Otherwise they get the plain vertex colour.
    const bool litPoints = renderer.hasFlag(view_flags::UseLighting) && !renderer.hasFlag(view_flags::ShowSolid) &&
                           !renderer.hasFlag(view_flags::ShowWireframe);
    if (litPoints || fast)
        renderer.useSmoothLitProgram(DrawRecord());
    else
        renderer.useColorProgram(vertexColor);
    glPointSize(pointSize);
    listener()->drawVertices(renderer);
    renderer.setModelTransform(nullptr);
}

// Draws one frame in layers: surfaces, wireframe, vertices, selection, overlays, bounding box and
// hover highlight. Each pass sets the program, offset and polygon mode it depends on, since the
// pass before may have been skipped.
void GLUIController::drawFrame()
{
    ViewListener* l = listener();
    if (l == nullptr || !l->hasScene())
        return;
    // An Unchecked context is treated like a refused one, so setupFrame must have run once before
    // the model can appear.
    if (contextState_ != ContextState::Usable) {
        glClearColor(backgroundColor[0], backgroundColor[1], backgroundColor[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // Done before updateProjection, which reads the zoom and pan that the reset changes.
    if (resetViewPending) {
        resetView();
        resetViewPending = false;
    }
    setupFrame();
    updateProjection();
    applyViewPreset();
    // Comes last of the three because it multiplies the matrices the calls before it may have
    // changed.
    updateViewProjection();

    const bool full = renderer.renderMode == RenderMode::Full;
    const float u = renderer.polygonOffsetUnit;
    renderer.setDepthTest(true);
    // glClear obeys the depth mask, so with depth writes off the depth buffer would keep the last
    // frame.
    renderer.setDepthWrites(true);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.setFaceCulling(!renderer.hasFlag(view_flags::ShowBackFaces));

    // A larger offset pushes a layer further back. Surfaces use u, wireframe 0.7 u, selection 0.65
    // u, vertices 0.5 u and the hover highlight 0.4 u, so with u = 300 they lie at 300, 210, 195,
    // 150 and 120 and lines do not flicker against the faces they lie on.
    glPolygonOffset(0.0f, u);
    drawSurfaces();

    if (renderer.hasFlag(view_flags::ShowWireframe) && full) {
        renderer.setModelTransform(nullptr);
        renderer.useColorProgram(edgeColor);
        glLineWidth(edgeWidth);
        glPolygonOffset(0.0f, 0.7f * u);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        l->drawWireframe(renderer);
    }

    glPolygonOffset(0.0f, 0.5f * u);
    drawVertices();

    renderer.alpha = 0.3f;
    // The same opacity as a byte: 0.3 * 255 is 76.5, cut to 76. The two fields must be changed
    // together.
    renderer.alphaByte = 76;
    renderer.setBlending(true);
    if (renderer.hasFlag(view_flags::ShowSelectionSurfaces) && full) {
        renderer.useColorProgram(selectionColor);
        glPolygonOffset(0.0f, 0.65f * u);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        renderer.setModelTransform(nullptr);
        l->drawSelection(renderer);
    }
    if (renderer.hasFlag(view_flags::ShowSelectionEdges) && full) {
        renderer.useColorProgram(selectionColor);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glPolygonOffset(0.0f, 0.65f * u);
        glLineWidth(selectionWidth);
        renderer.setModelTransform(nullptr);
        l->drawSelection(renderer);
    }
    if (renderer.hasFlag(view_flags::ShowSelectionBoxes) && full) {
        renderer.setModelTransform(nullptr);
        renderer.useColorProgram(selectionColor);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glLineWidth(selectionWidth);
        // The boxes are opaque although blending stays on, since an alpha of 1 replaces the colour
        // beneath.
        renderer.alpha = 1.0f;
        renderer.alphaByte = 255;
        l->drawSelectionBoxes(renderer);
    }
    // Also needed when the box pass was skipped: with 76 left in alphaByte, drawSurfaces would
    // draw the next frame translucent.
    renderer.alpha = 1.0f;
    renderer.alphaByte = 255;
    if (showOverlays && full) {
        renderer.setModelTransform(nullptr);
        renderer.useColorProgram(kOverlayGreen);
        glPolygonOffset(0.0f, 0.0f);
        l->drawOverlays(renderer);
    }
    // Unlike the passes above, the bounding box and the highlight do not require full render mode,
    // so they stay visible during fast navigation.
    if (showBoundingBox) {
        renderer.useColorProgram(kOverlayGreen);
        renderer.setModelTransform(nullptr);
        drawBoundingBox();
    }
    if (hoverState == 1) {
        glPolygonOffset(0.0f, 0.4f * u);
        renderer.setModelTransform(nullptr);
        renderer.useColorProgram(pickHighlightColor);
        glPointSize(pointSize);
        glLineWidth(edgeWidth);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        if (pickResult.pickType != 0)
            l->drawPicked(renderer, pickResult);
    }
    renderer.resetProgram();
    // Later painters of the context (the widget's overlay) expect the
    // default fill mode and no blending.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    renderer.setBlending(false);
}

// Must run with the context that owns the objects current, before that context goes away.
void GLUIController::releaseGL()
{
    // On a context that was refused or not checked the delete functions may not be loaded, so only
    // the bookkeeping below is done.
    if (contextState_ == ContextState::Usable) {
        for (GLuint& p : renderer.programs)
            if (p != 0)
                glDeleteProgram(p);
        renderer.deleteResources();
        if (pickFramebuffer != 0)
            glDeleteFramebuffers(1, &pickFramebuffer);
        if (pickColorTexture != 0)
            glDeleteTextures(1, &pickColorTexture);
        if (pickDepthTexture != 0)
            glDeleteTextures(1, &pickDepthTexture);
    }
    renderer.forgetResources();
    // Zeroed in either case: names from the old context mean nothing in the next one.
    pickFramebuffer = pickColorTexture = pickDepthTexture = 0;
    pickBufferComplete = false;
    pickBufferSize = 0;
    contextState_ = ContextState::Unchecked;
    reportedErrors_ = 0;
}

// ---- GLUIController3D ------------------------------------------------------------------------

GLUIController3D::GLUIController3D()
{
    // The first frame resets the view, which makes the rotation the identity.
    identityMatrix(rotation);
}

// The third row of the column-major rotation: the view's z axis in model coordinates, pointing
// from the model to the viewer. For the identity it is (0, 0, 1).
void GLUIController3D::viewDirection(float out[3]) const
{
    out[0] = rotation[2];
    out[1] = rotation[6];
    out[2] = rotation[10];
}

bool GLUIController3D::hasMovedSincePress(int x, int y) const { return x != lastX || y != lastY; }

void GLUIController3D::updateProjection()
{
    const float S = sceneSize, D = distanceFactor;
    const float w = float(std::max(viewportWidth, 1)), h = float(std::max(viewportHeight, 1));
    const float a = w / h;
    const float k = a >= 1.0f ? S * a : S;
    // The vertical field of view; the scene size cancels out. A wide view gives atan(1 / (zoom *
    // D)). In a tall one the angle grows so that the width still fits: at a = 0.5 it is atan(2 /
    // (zoom * D)).
    const float theta = std::atan(k / (S * zoom * D * a));
    // The planes lie half a scene size before and behind the centre. With S = 10, D = 2 and no pan
    // in depth they are at 15 and 25.
    const float zNear = (D - 0.5f) * S - panOffset[2];
    const float zFar = (D + 0.5f) * S - panOffset[2];
    identityMatrix(projection);
    // An empty scene has size 0, which makes the planes coincide and theta a NaN. The negated
    // tests catch both, and the projection stays the identity.
    if (!(zFar > zNear) || !(theta > 0.0f && theta < kPi))
        return;
    const float t = std::tan(theta / 2.0f);
    projection[0] = 1.0f / (a * t);
    projection[5] = 1.0f / t;
    projection[10] = -(zFar + zNear) / (zFar - zNear);
    projection[11] = -1.0f;
    projection[14] = -2.0f * zFar * zNear / (zFar - zNear);
    projection[15] = 0.0f;
}

// Moves the scene centre to the origin, turns the model there and then pushes it away from the
// eye. Turning first keeps the rotation about the scene centre, whatever the pan.
void GLUIController3D::updateModelView()
{
    float toCentre[16], back[16], tmp[16];
    translationMatrix(toCentre, -centre[0], -centre[1], -centre[2]);
    translationMatrix(back, -panOffset[0], -panOffset[1], panOffset[2] - distanceFactor * sceneSize);
    multiplyMatrices(tmp, rotation, toCentre);
    multiplyMatrices(modelView, back, tmp);
}

void GLUIController3D::updateViewProjection()
{
    multiplyMatrices(modelViewProjection, projection, modelView);
    renderer.setMatrices(modelView, projection, modelViewProjection);
}

// The projection is not recomputed here although the zoom changes; drawFrame does that in every
// frame.
void GLUIController3D::resetView()
{
    identityMatrix(rotation);
    panOffset[0] = panOffset[1] = panOffset[2] = 0.0f;
    zoom = 1.0f;
    updateModelView();
}

void GLUIController3D::fitToScene(bool resetViewToo)
{
    ViewListener* l = listener();
    if (l == nullptr || !l->hasScene())
        return;
    // Starts from the present box, so a listener that leaves the values alone keeps it.
    float lo[3] = {boxMin[0], boxMin[1], boxMin[2]};
    float hi[3] = {boxMax[0], boxMax[1], boxMax[2]};
    l->sceneBounds(lo, hi);
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        boxMin[i] = lo[i];
        boxMax[i] = hi[i];
        centre[i] = (lo[i] + hi[i]) / 2.0f;
        d2 += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    }
    // The box diagonal, so the scene fits between the clipping planes at any rotation. A box of 3
    // by 4 by 12 gives 13.
    sceneSize = std::sqrt(d2);
    resetViewPending = resetViewToo;
}

bool GLUIController3D::rotate(int x, int y)
{
    // Besides saving work, this keeps length above zero for the divisions below.
    if (x == lastX && y == lastY)
        return false;
    const float dx = float(x - lastX), dy = float(y - lastY);
    const float m = float(std::max(std::min(viewportWidth, viewportHeight), 1));
    const float length = std::sqrt(dx * dx + dy * dy);
    // A drag over the shorter viewport side is half a turn at zoom 1 and a quarter turn at zoom 2,
    // so a magnified model turns more slowly.
    const float angle = kPi * length / (m * zoom);
    float turn[16], result[16];
    // The axis lies in the screen plane at right angles to the drag: a purely horizontal drag
    // turns about the vertical axis.
    rotationMatrix(turn, dy / length, dx / length, 0.0f, angle);
    // The new turn is applied after the existing rotation, so it follows the screen axes and not
    // those of the model.
    multiplyMatrices(result, turn, rotation);
    std::memcpy(rotation, result, sizeof rotation);
    updateModelView();
    mousePress(x, y);
    return true;
}

bool GLUIController3D::pan(int x, int y)
{
    if (x == lastX && y == lastY)
        return false;
    const float dx = float(x - lastX), dy = float(y - lastY);
    const float m = float(std::max(std::min(viewportWidth, viewportHeight), 1));
    // Scene units per pixel: with a scene size of 10, a shorter side of 500 and zoom 1, a drag of
    // 50 pixels moves the model by 1.
    const float s = sceneSize / (m * zoom);
    // updateModelView subtracts the offset, so the model follows the pointer. The y sign differs
    // because window y grows downwards.
    panOffset[0] -= dx * s;
    panOffset[1] += dy * s;
    updateModelView();
    mousePress(x, y);
    return true;
}

bool GLUIController3D::dragZoom(int x, int y)
{
    if (x == lastX && y == lastY)
        return false;
    const int dx = x - lastX, dy = y - lastY;
    // The axis with the larger movement decides, and its sign gives the direction; on a tie dy is
    // used.
    const float e = float(std::abs(dx) > std::abs(dy) ? dx : dy);
    // Moving down by half the viewport height doubles the zoom; moving up as far would give 0,
    // which clampZoom raises to the floor.
    zoom = clampZoom(zoom + 2.0f * zoom * e / float(std::max(viewportHeight, 1)));
    mousePress(x, y);
    return true;
}

bool GLUIController3D::wheelZoom(int delta)
{
    // Proportional to the present zoom: a delta of 120 takes off 5 percent, one of -120 adds 5
    // percent.
    zoom = clampZoom(zoom - zoom * float(delta) / 2400.0f);
    return true;
}

// Leaves the polygon mode and line width changed; drawFrame sets both again before the highlight
// and returns to fill mode at its end.
void GLUIController3D::drawBoundingBox()
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(1.0f);
    renderer.drawBoxOutline(boxMin, boxMax);
}

}  // namespace glv
