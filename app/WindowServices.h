// The small objects through which the rest of the program reaches what the
// main window owns, without depending on the main window class:
//
//   WindowEngineServices  the Document, worker, progress record and painting
//                         switch, for the simplification history panel;
//   WindowViewCallback    registered with the engine (which only stores it);
//   WindowLogSink         the log pane, for the scene view and controller;
//   GLUpdateGuard         suspends the 3D view's painting for one scope.
//
// All of them are used on the GUI thread only.
#pragma once

#include "engine/ViewCallback.h"
#include "panels/EngineServices.h"
#include "viewer/LogSink.h"

class GLWidget;
class Quorvane;
class WLogShell;

class WindowEngineServices final : public EngineServices {
public:
    WindowEngineServices(Document* document, GLWidget* glWidget) : document_(document), glWidget_(glWidget) {}
    Document* document() override { return document_; }
    JobWorker* worker() override;
    ProgressRecord* progressRecord() override;
    void suspendPainting() override;
    void resumePainting() override;

private:
    Document* document_;  // not owned
    GLWidget* glWidget_;  // not owned
};

class WindowViewCallback final : public ViewCallback {
public:
    WindowViewCallback(Document* document, Quorvane* window) : document_(document), window_(window) {}
    // Marks the scene view's display changed and repaints the 3D view.
    void viewChanged() override;
    void viewReset() override {}

private:
    Document* document_;  // not owned
    Quorvane* window_;    // not owned
};

class WindowLogSink final : public LogSink {
public:
    // One new line in the log pane (nothing while no pane is set).
    void writeLine(const char* text) override;
    // Empties the log pane; the import does it before each model.
    void clear();
    void setLogShell(WLogShell* logShell) { logShell_ = logShell; }
    WLogShell* logShell() const { return logShell_; }

private:
    WLogShell* logShell_ = nullptr;  // not owned; set by the dock creation
};

// Suspends the 3D view's painting from construction to destruction. Guards
// nest: painting resumes when the outermost one ends.
class GLUpdateGuard {
public:
    explicit GLUpdateGuard(GLWidget* widget);
    ~GLUpdateGuard();
    GLUpdateGuard(const GLUpdateGuard&) = delete;
    GLUpdateGuard& operator=(const GLUpdateGuard&) = delete;

private:
    GLWidget* widget_;
};
