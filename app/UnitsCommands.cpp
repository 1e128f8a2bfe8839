// The units of the model: the working units the user picks (optionally
// converting the coordinates) and the units given to an imported model.
#include <QAction>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "engine/MeshEngine.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "panels/WAttribs.h"
#include "panels/WSimplifierHistory.h"
#include "panels/WUnits.h"
#include "platform/Platform.h"
#include "viewer/SceneView.h"

void Quorvane::selectUnits()
{
    UnitsOptions& units = document->options.units;
    WUnits dialog(this, &units, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The picked unit takes effect even when the coordinates stay as they are: a factor of 0 skips
    // only the scaling and the camera's refit, while the panels are still refreshed below.
    document->scene.workingUnits = units.working;
    const double factor = dialog.scaleFactor();
    if (factor > 0.0) {
        {
            // One lock spans the scaling and the new bounds, so other holders of engineLock cannot
            // run between the two. It is released before the view is notified.
            plat::Guard lock(document->engineLock);
            document->engine->scaleMeshes(factor);
            document->scene.models->updateBounds();
        }
        // The camera refits to the scaled model.
        SceneView& view = document->sceneView;
        view.clearPickMode();
        view.sceneChanged().notify(-1);
    }
    history->onModelChanged();
    updateMeshView();
    attribs->onWorkspaceSelectionChanged();
}

void Quorvane::assignUnitsOnImport()
{
    UnitsOptions& units = document->options.units;
    if (units.askOnImport) {
        WUnits dialog(this, &units, true);
        // Cancelling leaves the scene's working unit alone, even when assignOnImport is set.
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Without the question, the stored options decide. Only the unit is assigned here; no
    // coordinates are scaled.
    if (units.assignOnImport) {
        units.working = units.import;
        document->scene.workingUnits = units.working;
    }
}

void Quorvane::connectUnitsActions()
{
    connect(ui.actionSelectUnits, &QAction::triggered, this, &Quorvane::selectUnits);
}
