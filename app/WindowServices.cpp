/*
 * Forwards calls from panels, engine and scene view to the document, the 3D view and the log pane.
 */
#include "app/WindowServices.h"

#include <QString>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "panels/LogShell.h"
#include "viewer/GLWidget.h"
#include "viewer/SceneView.h"

JobWorker* WindowEngineServices::worker() { return &document_->worker; }

ProgressRecord* WindowEngineServices::progressRecord() { return &document_->progress; }

void WindowEngineServices::suspendPainting() { glWidget_->suspendPainting(); }

void WindowEngineServices::resumePainting() { glWidget_->resumePainting(); }

void WindowViewCallback::viewChanged()
{
    // Marked before the refresh, so the repaint finds the change; without a view the notice still
    // goes out.
    document_->sceneView.displayChanged().notify(-1);
    if (window_->view() != nullptr)
        window_->view()->refresh();
}

void WindowLogSink::writeLine(const char* text)
{
    // Without a pane the line is dropped, not kept; null text gives an empty line.
    if (logShell_ != nullptr)
        logShell_->appendLine(QString::fromUtf8(text != nullptr ? text : ""));
}

void WindowLogSink::clear()
{
    if (logShell_ != nullptr)
        logShell_->clear();
}

GLUpdateGuard::GLUpdateGuard(GLWidget* widget) : widget_(widget)
{
    if (widget_ != nullptr)
        widget_->suspendPainting();
}

GLUpdateGuard::~GLUpdateGuard()
{
    // Runs on every exit from the scope, balancing the constructor's suspend.
    if (widget_ != nullptr)
        widget_->resumePainting();
}
