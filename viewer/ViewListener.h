// ViewListener: what the view controller asks of the scene it shows.
//
// The controller owns the camera and the frame order and draws no geometry
// itself: every pass goes to its listener (the SceneView) with the renderer
// to draw through. The listener also answers for the engine lock, the scene
// box, the picking pass and what a pick means, and holds the change
// notifiers that tell the controller when to redraw or refit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

class ChangeNotifier;
class GLRenderer;
class LogSink;

namespace glv {

// What the picking pass found under the pointer. pickType 0: nothing; 1 a
// vertex, 3 a face (2, an edge, is never produced). objectId is the node id;
// primitiveId the index of the point or triangle within what the picking
// pass drew for that node; depth the window depth in [0, 1].
struct PickResult {
    std::uint32_t pickType = 0;
    std::uint32_t objectId = 0;
    std::uint32_t primitiveId = 0;
    float depth = 1.0f;
};

// Holds a lock that may be absent (a view without a document has none).
class OptionalLock {
public:
    explicit OptionalLock(plat::CriticalSection* lock) : lock_(lock)
    {
        if (lock_ != nullptr)
            lock_->enter();
    }
    ~OptionalLock()
    {
        if (lock_ != nullptr)
            lock_->leave();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    plat::CriticalSection* lock_;
};

inline constexpr std::uint32_t kPickVertex = 1;
inline constexpr std::uint32_t kPickFace = 3;

class ViewListener {
public:
    virtual ~ViewListener() = default;

    virtual bool hasScene() const = 0;
    // The engine lock (recursive), held around every frame, pick and
    // navigation step; null when there is none.
    virtual plat::CriticalSection* lock() = 0;
    virtual LogSink* logSink() { return nullptr; }

    // Passes of the frame, in the controller's order.
    virtual void drawSurfaces(GLRenderer& renderer) = 0;
    virtual void drawWireframe(GLRenderer&) {}
    virtual void drawVertices(GLRenderer&) {}
    virtual void drawSelection(GLRenderer&) {}
    virtual void drawSelectionBoxes(GLRenderer&) {}
    virtual void drawOverlays(GLRenderer&) {}
    virtual void drawPicked(GLRenderer&, const PickResult&) {}
    // The picking pass: draws with the pick program, setting the pick type
    // and object id before each object.
    virtual void drawForPicking(GLRenderer&, bool /*objectsOnly*/) {}
    // CPU-side preparation of the model for drawing (normals, boundary
    // lists, texture pixels); no GL call.
    virtual void prepareForDrawing(GLRenderer&) {}

    virtual bool isPickModeActive() const { return false; }
    // A click in an active pick mode (the controller's pick result).
    virtual void onPickSelect(const PickResult&) {}
    // A click on an object outside any pick mode.
    virtual void onPickObject(const PickResult&) {}
    // The tool-tip text for a pick result; empty when there is nothing to say.
    virtual std::string pickInfoText(const PickResult&) { return std::string(); }

    // The box of what is shown; the outputs stay as they were when there is
    // no valid box.
    virtual void sceneBounds(float min[3], float max[3]) = 0;

    // The seven change notifiers, in this order.
    virtual ChangeNotifier& contentChanged() = 0;
    virtual ChangeNotifier& viewStateChanged() = 0;
    virtual ChangeNotifier& auxChanged() = 0;
    virtual ChangeNotifier& displayChanged() = 0;
    virtual ChangeNotifier& fitRequested() = 0;
    virtual ChangeNotifier& sceneChanged() = 0;
    virtual ChangeNotifier& spareChanged() = 0;
};

}  // namespace glv
