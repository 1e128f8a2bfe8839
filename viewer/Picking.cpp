// The picking pass: the scene is drawn again into a small off-screen
// framebuffer of N x N pixels centred on the pointer, with a program that
// writes (pick type, object id, primitive id) as unsigned integers; the
// pixels are read back and one winner chosen.
//
// The winner: the smallest non-zero pick type (vertices, 1, before faces, 3),
// among those the nearest; among equally near pixels the first in buffer
// order (rows from the bottom left).
//
// A pass whose framebuffer is incomplete, whose program is missing or whose
// read-back failed picks nothing: the read-back arrays are cleared before
// each read, so stale pixels of an earlier pass can never win.
#include <algorithm>
#include <cstdio>

#include "viewer/GLUIController.h"
#include "viewer/LogSink.h"

namespace glv {

void GLUIController::createPickBuffer()
{
    if (pickFramebuffer != 0)
        return;
    const GLsizei n = std::max<GLsizei>(pickRegionSize, 1);
    pickBufferSize = n;
    glGenFramebuffers(1, &pickFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, pickFramebuffer);

    glGenTextures(1, &pickColorTexture);
    glBindTexture(GL_TEXTURE_2D, pickColorTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32UI, n, n, 0, GL_RGB_INTEGER, GL_UNSIGNED_INT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pickColorTexture, 0);

    glGenTextures(1, &pickDepthTexture);
    glBindTexture(GL_TEXTURE_2D, pickDepthTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, n, n, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, pickDepthTexture, 0);

    glReadBuffer(GL_NONE);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    pickBufferComplete = status == GL_FRAMEBUFFER_COMPLETE;
    if (!pickBufferComplete) {
        char line[96];
        std::snprintf(line, sizeof line, "OpenGL: frame buffer init error, status: 0x%x", unsigned(status));
        if (LogSink* sink = log())
            sink->writeLine(line);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Back to the view's own framebuffer (a QOpenGLWidget draws into one of
    // its own, never into framebuffer 0).
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
}

namespace {

// Index of the winning pixel, or -1 when every pixel is empty.
long chooseWinner(const std::vector<std::uint32_t>& pixels, const std::vector<float>& depths, std::size_t count)
{
    long best = -1;
    float bestDepth = 1.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t t = pixels[3 * i];
        if (t == 0)
            continue;
        const float d = depths[i];
        if (best < 0 || t < pixels[3 * std::size_t(best)] || (t == pixels[3 * std::size_t(best)] && d < bestDepth)) {
            best = long(i);
            bestDepth = d;
        }
    }
    return best;
}

}  // namespace

bool GLUIController::pick(int x, int y)
{
    ViewListener* l = listener();
    if (l == nullptr || !l->hasScene())
        return false;
    setupFrame();
    if (!contextUsable() || !pickBufferComplete || renderer.programs[PickProgram] == 0) {
        pickResult.pickType = 0;
        return false;
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float vx = float(viewport[0]), vy = float(viewport[1]);
    const float vw = float(viewport[2]), vh = float(viewport[3]);
    updateViewProjection();

    const GLsizei n = pickBufferSize;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pickFramebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The background colour again for the view's next clear.
    glClearColor(backgroundColor[0], backgroundColor[1], backgroundColor[2], 1.0f);
    glPointSize(pickPointSize);
    glDisable(GL_NORMALIZE);
    renderer.setBlending(false);
    renderer.disableTexturing();
    renderer.setDepthTest(true);
    renderer.setDepthWrites(true);
    glClampColor(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
    glClampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FALSE);
    renderer.disableNormalArray();
    renderer.disableTexCoordArray();
    renderer.usePickProgram();
    glViewport(0, 0, n, n);

    // The N x N pixels around the pointer fill the whole buffer (the pick
    // matrix of (x, vh - y)).
    const float px = float(x), py = vh - float(y), fn = float(n);
    float* m = renderer.pickMatrix;
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    m[0] = vw / fn;
    m[5] = vh / fn;
    m[10] = 1.0f;
    m[12] = (vw - 2.0f * (px - vx)) / fn;
    m[13] = (vh - 2.0f * (py - vy)) / fn;
    m[15] = 1.0f;
    renderer.uploadPickMatrix();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPolygonOffset(0.0f, 0.0f);

    l->drawForPicking(renderer, !l->isPickModeActive());

    renderer.resetProgram();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebuffer);
    glViewport(0, 0, viewportWidth, viewportHeight);

    const std::size_t count = std::size_t(n) * std::size_t(n);
    pickPixels.assign(3 * count, 0u);
    pickDepths.assign(count, 1.0f);
    renderer.collectErrors();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pickFramebuffer);
    glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, n, n, GL_RGB_INTEGER, GL_UNSIGNED_INT, pickPixels.data());
    glReadPixels(0, 0, n, n, GL_DEPTH_COMPONENT, GL_FLOAT, pickDepths.data());
    const bool readFailed = glGetError() != GL_NO_ERROR;
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, defaultFramebuffer);
    glClampColor(GL_CLAMP_READ_COLOR, GL_TRUE);
    glClampColor(GL_CLAMP_VERTEX_COLOR, GL_TRUE);
    renderer.collectErrors();

    const long winner = readFailed ? -1 : chooseWinner(pickPixels, pickDepths, count);
    if (winner < 0) {
        pickResult.pickType = 0;
        return false;
    }
    const std::size_t w = std::size_t(winner);
    const PickResult found{pickPixels[3 * w], pickPixels[3 * w + 1], pickPixels[3 * w + 2], pickDepths[w]};
    if (l->isPickModeActive()) {
        pickResult = found;
        return true;
    }
    l->onPickObject(found);
    return false;
}

}  // namespace glv
