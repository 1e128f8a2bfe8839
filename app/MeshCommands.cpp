// Commands that analyse or change the loaded model. Each long one runs as a
// worker task behind the progress wait and writes one log line ending with
// its time.
#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QPushButton>

#include "app/Document.h"
#include "app/MainWindow.h"
#include "app/ProgressWait.h"
#include "session/Tasks.h"
#include "viewer/GLWidget.h"

void Quorvane::joinVertices()
{
    if (document->engine->allMeshesPrepared()) {
        showCantJoinAndReload();
        return;
    }
    GLUpdateGuard guard(glWidget);
    JoinVerticesTask task(*document, document->joinThresholds());
    const double t = runWorkerTask(this, *document, task);
    log(tr("Joining vertices with %1 threshold: %2 resulting vertices, done in %3")
            .arg(double(task.distanceUsed), 0, 'g', 6)
            .arg(task.resultingVertices)
            .arg(formatElapsedTime(t)));
    if (!document->postImportJoining)
        updateAllViews();
}

void Quorvane::joinNormals()
{
    if (document->engine->allMeshesPrepared()) {
        showCantJoinAndReload();
        return;
    }
    GLUpdateGuard guard(glWidget);
    JoinNormalsTask task(*document, document->joinThresholds());
    const double t = runWorkerTask(this, *document, task);
    log(tr("Joining normals: %1 vertices affected; done in %2").arg(task.result).arg(formatElapsedTime(t)));
    if (!document->postImportJoining)
        updateAllViews();
}

void Quorvane::joinUVs()
{
    if (document->engine->allMeshesPrepared()) {
        showCantJoinAndReload();
        return;
    }
    GLUpdateGuard guard(glWidget);
    JoinUVsTask task(*document, document->joinThresholds());
    const double t = runWorkerTask(this, *document, task);
    log(tr("Joining texture coordinates: %1 vertices affected; done in %2")
            .arg(task.result)
            .arg(formatElapsedTime(t)));
    if (!document->postImportJoining)
        updateAllViews();
}

void Quorvane::showCantJoinAndReload()
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Quorvane"));
    box.setText(tr("Joining of vertices, normals and UVs cannot be applied, since the model has been converted to a "
                   "different representation for Texture vizualization."));
    box.setInformativeText(tr("To join vertices, normals or UVs, please, reload the model."));
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    QPushButton* reload = box.addButton(tr("Reload"), QMessageBox::HelpRole);
    box.exec();
    if (box.clickedButton() == reload)
        loadModelFile(currentFile);
}

void Quorvane::updateMeshView()
{
    document->sceneView.displayChanged().notify(-1);
    // Prepares the model for drawing (on the worker) when the change calls
    // for it, then repaints.
    glWidget->refresh();
}

void Quorvane::updateAllViews()
{
    updateMeshView();
    // The properties panel (panels/) refreshes its counts here.
}

void Quorvane::connectMeshActions()
{
    connect(ui.actionJoinVertices, &QAction::triggered, this, &Quorvane::joinVertices);
    connect(ui.actionJoinNormals, &QAction::triggered, this, &Quorvane::joinNormals);
    connect(ui.actionJoinUVs, &QAction::triggered, this, &Quorvane::joinUVs);
}
