/*
 * Carries the 3D view's requests into the main window: drawing preparation to the document's
 * worker, clicks to the workspace tree and the build action.
 */
#include "app/ViewServices.h"

#include <QAction>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "model/SceneNode.h"
#include "panels/ProgressWait.h"
#include "panels/Workspace.h"

bool WindowViewTaskRunner::runTask(WorkerTask& task)
{
    Document& document = *window_->windowDocument();
    document.progress.reset();
    if (!document.worker.post(&task))
        return false;
    // The worker was given the address of the caller's task, so returning before it finishes could
    // leave it a dangling pointer.
    waitWithProgress(window_, &document.worker, &document.progress, 0.3);
    return true;
}

void WindowSceneViewHost::clearSelection() { window_->clearSelection(); }

void WindowSceneViewHost::selectNodeItem(SceneNode* node, bool selected)
{
    // The tree's selection change marks the scene and refreshes the view
    // and the properties panel.
    window_->workspacePanel()->selectNodeItem(node, selected);
}

void WindowSceneViewHost::vertexLocksChanged()
{
    QAction* build = window_->windowUi().actionSimplify;
    if (build != nullptr && !build->isEnabled())
        build->setEnabled(true);
}
