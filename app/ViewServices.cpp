#include "app/ViewServices.h"

#include <QAction>

#include "app/Document.h"
#include "app/MainWindow.h"
#include "app/ProgressWait.h"
#include "model/SceneNode.h"

bool WindowViewTaskRunner::runTask(WorkerTask& task)
{
    Document& document = *window_->document;
    document.progress.reset();
    if (!document.worker.post(&task))
        return false;
    waitWithProgress(window_, &document.worker, &document.progress, 0.3);
    return true;
}

void WindowSceneViewHost::clearSelection()
{
    window_->clearSelection();
}

void WindowSceneViewHost::selectNodeItem(SceneNode* node, bool selected)
{
    // The workspace tree (panels/) selects the node's entry here once it is
    // in the build, which also reports the change; until then the node's
    // flags are the selection.
    {
        plat::Guard guard(window_->document->engineLock);
        node->setSelected(selected);
    }
    window_->updateAllViews();
}

void WindowSceneViewHost::vertexLocksChanged()
{
    QAction* build = window_->ui.actionSimplify;
    if (build != nullptr && !build->isEnabled())
        build->setEnabled(true);
}
