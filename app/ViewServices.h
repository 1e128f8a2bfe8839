// The 3D view's links into the main window, without the view depending on
// it:
//
//   WindowViewTaskRunner  runs the view's preparation for drawing on the
//                         Document's worker behind the progress wait;
//   WindowSceneViewHost   what a click in the view does outside it: the
//                         workspace selection and the "Build" action.
//
// Both are used on the GUI thread only and live as long as the window.
#pragma once

#include "viewer/GLWidget.h"
#include "viewer/SceneView.h"

class Quorvane;

class WindowViewTaskRunner final : public ViewTaskRunner {
public:
    explicit WindowViewTaskRunner(Quorvane* window) : window_(window) {}
    // Resets the progress record, posts the task and waits for the worker
    // with the standard 0.3 s delay; false when the worker was busy and the
    // task did not run.
    bool runTask(WorkerTask& task) override;

private:
    Quorvane* window_;  // not owned
};

class WindowSceneViewHost final : public SceneViewHost {
public:
    explicit WindowSceneViewHost(Quorvane* window) : window_(window) {}
    void clearSelection() override;
    void selectNodeItem(SceneNode* node, bool selected) override;
    // Enables a disabled "Build" action: the locks changed what a build
    // would make.
    void vertexLocksChanged() override;

private:
    Quorvane* window_;  // not owned
};
