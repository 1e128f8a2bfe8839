// SceneView: the scene renderer behind the 3D view.
//
// It is the controller's listener: it walks the scene for every drawing and
// picking pass, prepares the model for drawing (CPU work, on the worker
// thread), answers picks (SceneViewOverlays.cpp) and holds the view's display
// switches and the seven change notifiers that tell the controller when to
// redraw or refit.
//
// What is shown: the scene's "Isolated" group when it has a child, else
// "Models". A walk skips nodes without content and hidden nodes with their
// subtrees, and looks through links. A mesh split into face sets is drawn
// through its face-set nodes, each with its own material; a mesh without
// face-set children is drawn whole.
//
// Wiring (plain member assignments, by the main window): scene, engineLock,
// host, progress, log; then it notifies sceneChanged. The engine pointer
// follows the Document's engineReplaced announcement.
//
// Refresh protocol: a command that changed the model or a display setting
// notifies displayChanged (or sceneChanged when what is shown changed) and
// asks the GL widget to refresh: the widget runs prepareForDrawing (on the
// worker) when needsPreparation() says so, and only then repaints. A paint
// never waits for the preparation.
//
// Threads: prepareForDrawing runs on the worker with the engine lock held;
// everything else on the GUI thread under the same (recursive) lock. Every
// walk takes the lock itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/SceneIterator.h"
#include "viewer/ChangeNotifier.h"
#include "viewer/ViewListener.h"

class GLRenderer;
class MeshBase;
class MeshEngine;
class ProgressRecord;
class Scene;
class SceneNode;
struct MeshBinding;

// What a click in the view picks, and what it does with it. None: a click
// selects the object under it in the workspace. LockVertices: a click on a
// vertex locks or unlocks it (Tools > Lock Vertices). The three strip modes
// pick a vertex, an edge or a face for the strip editing commands, which do
// nothing with it yet.
enum class PickMode : std::int32_t {
    None = 0,
    StripVertex = 1,
    StripEdge = 2,
    StripFace = 3,
    LockVertices = 10,
};

// What a pick does outside the view: the workspace selection and the
// "Build" action (the main window implements it).
class SceneViewHost {
public:
    virtual ~SceneViewHost() = default;
    virtual void clearSelection() = 0;
    // Selects or deselects the node's workspace entry (which emits the
    // workspace's selectionOrVisibilityChanged()).
    virtual void selectNodeItem(SceneNode* node, bool selected) = 0;
    // A vertex was locked or unlocked by a click: the hierarchy is stale.
    virtual void vertexLocksChanged() {}
};

class SceneView : public glv::ViewListener {
public:
    SceneView();
    ~SceneView() override;
    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;

    // ---- ViewListener ----------------------------------------------------------------
    bool hasScene() const override { return scene != nullptr; }
    plat::CriticalSection* lock() override { return engineLock; }
    LogSink* logSink() override { return log; }
    void drawSurfaces(GLRenderer& renderer) override;
    void drawWireframe(GLRenderer& renderer) override;
    void drawVertices(GLRenderer& renderer) override;
    void drawSelection(GLRenderer& renderer) override;
    void drawSelectionBoxes(GLRenderer& renderer) override;
    void drawOverlays(GLRenderer& renderer) override;
    void drawPicked(GLRenderer& renderer, const glv::PickResult& pick) override;
    void drawForPicking(GLRenderer& renderer, bool objectsOnly) override;
    void prepareForDrawing(GLRenderer& renderer) override;
    bool isPickModeActive() const override { return pickMask != 0; }
    void onPickSelect(const glv::PickResult& pick) override;
    void onPickObject(const glv::PickResult& pick) override;
    std::string pickInfoText(const glv::PickResult& pick) override;
    void sceneBounds(float min[3], float max[3]) override;
    ChangeNotifier& contentChanged() override { return notifiers[0]; }
    ChangeNotifier& viewStateChanged() override { return notifiers[1]; }
    ChangeNotifier& auxChanged() override { return notifiers[2]; }
    ChangeNotifier& displayChanged() override { return notifiers[3]; }
    ChangeNotifier& fitRequested() override { return notifiers[4]; }
    ChangeNotifier& sceneChanged() override { return notifiers[5]; }
    ChangeNotifier& spareChanged() override { return notifiers[6]; }

    bool picksVertices() const { return (pickMask & 1) != 0; }
    bool picksEdges() const { return (pickMask & 2) != 0; }
    bool picksFaces() const { return (pickMask & 4) != 0; }

    // ---- pick modes ----------------------------------------------------------------------
    // PickMode::None ends a mode.
    void setPickMode(PickMode mode);
    void clearPickMode();

    // ---- preparation ---------------------------------------------------------------------
    // A display or scene change was notified since the last preparation.
    bool needsPreparation() const;
    // Lines the preparation wants in the log (textures that could not be
    // loaded); the GUI thread takes them after the preparation.
    std::vector<std::string> takePendingLogLines();

    // The GL context that held every buffer and texture is gone: every mesh
    // and image of the scene forgets its GL names and upload marks, so the
    // next context uploads them afresh.
    void forgetGpuResources();

    // The group drawn: "Isolated" when it has a child, else "Models"; null
    // without a scene.
    SceneNode* shownGroup() const;
    // The mesh and face-set vertex that a vertex pick names, or -1.
    static std::int64_t usedVertexOf(const MeshBase& mesh, const glv::PickResult& pick);

    // ---- wiring --------------------------------------------------------------------------
    Scene* scene = nullptr;
    MeshEngine* engine = nullptr;
    plat::CriticalSection* engineLock = nullptr;
    SceneViewHost* host = nullptr;
    ProgressRecord* progress = nullptr;
    LogSink* log = nullptr;

    // ---- display switches --------------------------------------------------------------
    float boundaryColors[6][3] = {
        {0.9f, 0.6f, 0.0f},  // open edges
        {0.2f, 0.0f, 0.9f},  // normal seams
        {0.6f, 0.0f, 0.9f},  // texture seams and folds
        {0.9f, 0.0f, 0.6f},  // material boundaries
        {0.2f, 0.6f, 0.6f},  // smoothing-group boundaries
        {0.1f, 0.7f, 0.3f},  // no common smoothing group
    };
    bool showSurfaceBoundaries = true;
    bool showNormalBoundaries = true;
    bool showTextureBoundaries = true;
    bool showMaterialBoundaries = true;
    bool showSmoothingGroupBoundaries = true;
    // The boundary kinds last handed to the engine (set by the preparation).
    std::uint8_t boundaryFilterMask = 0;
    bool showBoundaries = true;
    bool showNonManifoldVertices = false;
    bool alternateMaterialColors = false;
    bool usedVerticesOnly = false;
    bool stripColors = false;
    bool showVerticesToJoin = false;
    bool showLockedVertices = true;
    // Bit 0 vertices, bit 1 edges, bit 2 faces.
    std::uint8_t pickMask = 0;
    // 8 when the last left click held Ctrl alone, else 0 (set by the widget).
    std::uint8_t clickModifiers = 0;
    PickMode pickMode = PickMode::None;
    float boundaryLineWidth = 2.0f;
    // The style's icon size s (16 at 96 dpi): the overlay point sizes follow it.
    std::int32_t iconMetric = 16;

    ChangeNotifier notifiers[7];

private:
    struct WalkHandlers;
    // Walks the shown group (walkModels: "Models") under the engine lock,
    // calling onMesh for mesh nodes and onFaceSet for face-set nodes;
    // meshesOnly does not enter a mesh node's children.
    template <class OnMesh, class OnFaceSet>
    void walk(SceneNode* start, bool meshesOnly, OnMesh&& onMesh, OnFaceSet&& onFaceSet);
    void prepareMeshes(const GLRenderer& renderer);
    void prepareBoundaries();
    void loadTextures();
    void updateCurvature();
    std::uint8_t boundaryMask() const;
    void drawLockedVertices(GLRenderer& renderer, MeshBase& mesh);
    void drawBoundaries(GLRenderer& renderer);

    SceneIterator walker_;
    // Subscriptions of the preparation to displayChanged and sceneChanged.
    ChangeTracker preparedDisplay_;
    ChangeTracker preparedScene_;
    // The topology and geometry the mean curvature was computed for.
    std::uint64_t curvatureStamp_ = 0;
    std::vector<std::string> pendingLogLines_;
};
