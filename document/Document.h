// The main window's record: the model session (DocumentCore: engine lock,
// engine, scene, worker, progress record) plus what only the desktop program
// has. The main window creates it in its constructor and deletes it in its
// destructor; every other part of the program reaches the model through it.
//
// Construction order (the main window's constructor): the core (lock, kind
// bytes, scene, worker thread, progress record), postImportJoining, the
// scene view and the view controller, the options with their defaults. The
// window then loads the options and makes the engine of their precision.
#pragma once

#include <memory>

#include "document/DocumentEvents.h"
#include "document/Options.h"
#include "session/DocumentCore.h"

class SceneView;
namespace glv {
class GLUIController3D;
}

struct Document : DocumentCore {
    // Set only while the import runs the joins configured for imported
    // models; the join commands then take the "postImport" thresholds.
    bool postImportJoining = false;

private:
    // The two objects below, made and deleted with the Document
    // (Document.cpp), so that this header needs none of the view's GL
    // headers.
    struct ViewParts;
    std::unique_ptr<ViewParts> viewParts_;

public:
    // The 3D view's scene renderer and its view controller (the scene view
    // is the controller's listener); the main window wires both.
    SceneView& sceneView;
    glv::GLUIController3D& controller;

    Options options;
    // engineReplaced and modelChanged (DocumentEvents.h).
    DocumentEvents events;

    // DocumentCore::recreateEngine, then announces the new engine (null
    // when none could be made) through events.engineReplaced. Hides the
    // core's own, so that no engine of the window goes unannounced.
    bool recreateEngine(bool useDoublePrecision);

    // The block of thresholds the join commands use now.
    const JoinThresholds& joinThresholds() const { return postImportJoining ? options.postImport : options.joining; }

    Document();
    // The worker stops before the members above go: a task or the view's
    // preparation job may use them until then.
    ~Document();
};
