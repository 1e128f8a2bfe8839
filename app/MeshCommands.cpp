// Commands that analyse or change the loaded model. Each long one runs as a
// worker task behind the progress wait and writes one log line ending with
// its time; the short ones call the engine on the GUI thread under the
// engine lock and refresh the view once they have left it (the view prepares
// what it draws on the worker, under that lock).
#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "panels/ProgressWait.h"
#include "panels/WAttribs.h"
#include "panels/WSimplifierHistory.h"
#include "platform/Platform.h"
#include "session/Tasks.h"
#include "viewer/GLWidget.h"
#include "viewer/SceneView.h"

namespace {

// The joining distance as the log writes it.
QString thresholdText(float distance) { return QString::number(double(distance), 'g', 6); }

// A kind of boundary is flagged when more than half of all edges are of
// that kind.
bool mostly(std::uint32_t count, std::uint32_t edges) { return float(count) / float(edges) > 0.5f; }

}  // namespace

// ---- building and normals ---------------------------------------------------------------

void Quorvane::simplify()
{
    // An empty engine ends the command without a log line. A model with points but no faces gets a
    // message instead, because there the action may have been offered again.
    if (document->engine->isEmpty())
        return;
    if (document->engine->faceCount() == 0) {
        // Points alone (Build is disabled for them; a setting change may
        // have offered it again).
        log(tr("Building simplification hierarchy failed: the model has no faces"));
        return;
    }
    // True means the user answered No, so nothing has been changed yet when this returns. Once a
    // hierarchy with steps exists the check passes at once, so a rebuild doesn't repeat the
    // question.
    if (checkMeshQuality(true))
        return;
    // Placed after every early return, so a refused build never reaches the history panel. It also
    // has to stay ahead of the task that builds the hierarchy.
    history->applyTolerance();

    // Lives until the method returns, so it covers the build and the view refresh that follows.
    GLUpdateGuard guard(glWidget);
    BuildHierarchyTask task(*document);
    const double t = runWorkerTask(this, *document, task);
    // Read right after the task and kept in a local: updateAllViews below can start more work on
    // the worker, and the answer has to be the one for this build.
    const bool aborted = document->progress.aborted();

    // Runs after an aborted build too. The mode, the views and the history panel are brought up to
    // date first, and only then do the two outcomes part.
    enterSimplificationMode();
    updateAllViews();
    history->onHierarchyBuilt();
    // In tolerance mode the panel's button handler is called directly, as if the user had pressed
    // it. It comes after onHierarchyBuilt, so the panel already knows of the new hierarchy.
    if (history->isToleranceMode())
        history->on_lowestResolutionButton_clicked();
    if (aborted) {
        // The user can build again.
        ui.actionSimplify->setEnabled(true);
        // Follows onHierarchyBuilt on purpose: after an abort the panel is told once more that the
        // model has changed, and the log then gives the time spent instead of a finished build.
        history->onModelChanged();
        log(tr("Building simplification hierarchy: aborted after %1").arg(formatElapsedTime(t)));
        return;
    }
    log(tr("Building simplification hierarchy: done in %1").arg(formatElapsedTime(t)));
}

// Refreshes the mesh view alone. The attributes panel is not notified, unlike after the joins,
// which go through updateAllViews.
void Quorvane::computeNormals()
{
    GLUpdateGuard guard(glWidget);
    ComputeNormalsTask task(*document);
    const double t = runWorkerTask(this, *document, task);
    log(tr("Updating normals:  done in %1").arg(formatElapsedTime(t)));
    updateMeshView();
}

// Returns true when the caller should stop, that is, when the warning was shown and not answered
// with Yes. It returns false without asking when a hierarchy with steps exists, when there are no
// edges or when no kind of boundary is in the majority. The flag forSimplify changes only the
// wording, so it suits both simplifying and converting.
bool Quorvane::checkMeshQuality(bool forSimplify)
{
    // The pointer is null until there is a hierarchy, so it is tested before its steps are
    // counted. With steps present the boundary count, a worker task of its own, is skipped.
    SimplificationHierarchy* hierarchy = document->engine->hierarchy();
    if (hierarchy != nullptr && hierarchy->stepCount() != 0)
        return false;

    GLUpdateGuard guard(glWidget);
    BoundaryStatsTask task(*document);
    runWorkerTask(this, *document, task);
    // A reference into the task, which is a local of this method and therefore outlives every use
    // of the counts.
    const EdgeStatistics& stats = task.result;
    const std::uint32_t edges = stats.edges;
    // Has to stay ahead of the mostly() calls, which divide by this number.
    if (edges == 0)
        return false;
    // Each kind is judged by itself against the same total, so several can be flagged together.
    // With 1000 edges, 501 open ones flag the surface, while exactly 500 do not.
    const bool surface = mostly(stats.openEdges, edges);
    const bool texture = mostly(stats.textureSeams, edges);
    const bool normals = mostly(stats.normalSeams, edges);
    const bool smoothing = mostly(stats.smoothingBoundaries, edges);
    // The number of flagged kinds, from 0 to 4. Zero ends the check without a question; above that
    // it picks the separators and the joining words below.
    const int k = int(surface) + int(texture) + int(normals) + int(smoothing);
    if (k == 0)
        return false;

    // The flagged kinds joined into one phrase: a separator follows an item
    // only when another item follows it.
    auto joinItems = [](const QList<QPair<bool, QString>>& items, const QStringList& separators) {
        QString text;
        // The first pass finds the last flagged item, so that the second pass can leave out the
        // separator after it. If nothing is flagged it stays -1 and the text stays empty.
        int last = -1;
        for (int i = 0; i < items.size(); ++i)
            if (items[i].first)
                last = i;
        for (int i = 0; i < items.size(); ++i) {
            if (!items[i].first)
                continue;
            text += items[i].second;
            // The separator belongs to the position of the item, not to the count of items written
            // so far. Both lists therefore need one separator entry for each item, even the unused
            // empty one at the end.
            if (i != last)
                text += separators[i];
        }
        return text;
    };
    // Two kinds are joined by "and", more by commas. With texture, normals and smoothing flagged,
    // k is 3 and the phrase reads "texture coordinates, normals and smoothing groups"; with
    // surface and normals alone it reads "surface and normals".
    const QString listSeparator = k > 2 ? QStringLiteral(", ") : QStringLiteral(" and ");
    const QString kinds = joinItems({{surface, tr("surface")},
                                     {texture, tr("texture coordinates")},
                                     {normals, tr("normals")},
                                     {smoothing, tr("smoothing groups")}},
                                    {listSeparator, listSeparator, QStringLiteral(" and "), QString()});
    // Keeps the order of the kinds above, so each remedy lines up with the boundary it cures. A
    // new kind needs an entry in both lists, a flag in k and a clause in the text below.
    const QString remedies = joinItems({{surface, tr("Join Vertices")},
                                        {texture, tr("'Join Texture Coordinates'")},
                                        {normals, tr("'Join Normals'")},
                                        {smoothing, tr("'Discard Smoothing Groups'")}},
                                       {QStringLiteral(" and "), listSeparator, QStringLiteral(" and "), QString()});

    QString text = tr("The model has too many ") + kinds + tr(" boundaries.\n\n");
    text += forSimplify ? tr("The model simplification can be limited, since all the boundaries will be preserved.")
                        : tr("Converting the model now (required for viewing Textures and Sharp Edges) will limit "
                             "the model simplification process later, since all the boundaries will be preserved.");

    QString info;
    // The hint is left out when the boundaries are already on view.
    if (!document->sceneView.showBoundaries)
        info += tr("Please inspect the boundaries by turning on 'Show Boundaries'.\n\n");
    info += tr("The model has probably ");
    if (surface) {
        info += tr("many disjoint vertices");
        // With k above 1 another clause is sure to follow, so the "and" never ends the sentence.
        // Surface with smoothing gives "many disjoint vertices and unnecessarily different
        // smoothing groups".
        if (k > 1)
            info += tr(" and ");
    }
    // Normals and texture coordinates share one adjective, so it is written once. Both flagged
    // gives "unoptimized (duplicated) normals and texture coordinates"; one flagged gives just
    // that noun.
    if (normals || texture) {
        info += tr("unoptimized (duplicated)");
        if (normals) {
            info += tr(" normals");
            if (texture)
                info += tr(" and") + tr(" texture coordinates");
        } else {
            info += tr(" texture coordinates");
        }
    }
    if (smoothing) {
        // Needed only after the normals or texture clause. After the surface clause alone the
        // "and" has already been written, and a second one would double it.
        if (normals || texture)
            info += tr(", and ");
        info += tr("unnecessarily different smoothing groups");
    }
    info += QStringLiteral(".\n") + tr("To solve this, apply ") + remedies + tr(" from Menu/Tools.\n\n");
    info += forSimplify ? tr("Would you like to simplify the model anyway?\n")
                        : tr("Would you like to convert the model anyway?\n");

    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Quorvane"));
    box.setIcon(QMessageBox::Warning);
    box.setText(text);
    box.setInformativeText(info);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // No is the default for the Enter key and, through the next line, for Escape, so dismissing
    // the box never starts the long operation.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() != QMessageBox::Yes;
}

// ---- simplification switches ---------------------------------------------------------------

void Quorvane::toggleAutoUpdateNormals(bool on)
{
    // Before a hierarchy exists there is nothing to pass the switch to, and only the state of the
    // manual command changes.
    if (SimplificationHierarchy* hierarchy = document->engine->hierarchy())
        hierarchy->setAutoUpdateNormals(on);
    // The manual command is offered only while the automatic update is off.
    ui.actionComputeNormals->setEnabled(!on);
}

// While picking is on, the display of fixed vertices is forced on and its action disabled, so the
// user can't hide what is being clicked. Switching off enables that action again but leaves it
// checked, so the locked vertices stay visible until the user hides them.
void Quorvane::toggleFixVertices(bool on)
{
    // Lock-vertex picking: a click in the view locks or unlocks a vertex.
    if (on) {
        document->sceneView.setPickMode(PickMode::LockVertices);
        ui.actionShowFixedVertices->setChecked(true);
        ui.actionShowFixedVertices->setEnabled(false);
    } else {
        document->sceneView.setPickMode(PickMode::None);
        ui.actionShowFixedVertices->setEnabled(true);
    }
    updateMeshView();
}

void Quorvane::toggleFixBoundaries(bool on)
{
    document->engine->settings()->setKeepBoundaries(on);
    // A changed setting makes a new build worthwhile, so Simplify is offered again. The two
    // foldover switches do the same.
    ui.actionSimplify->setEnabled(true);
}

void Quorvane::togglePreventUVFoldovers(bool on)
{
    {
        // The inner block exists to end the lock before the refresh. Both engine calls sit under
        // one lock, so the worker can't see the new setting combined with the old seam state.
        plat::Guard lock(document->engineLock);
        document->engine->settings()->setPreventUVFoldovers(on);
        document->engine->setUVFoldSeams(on);
    }
    ui.actionSimplify->setEnabled(true);
    // The refresh prepares the view on the worker, which takes the lock.
    updateMeshView();
}

void Quorvane::togglePreventXYFoldovers(bool on)
{
    document->engine->settings()->setPreventXYFoldovers(on);
    ui.actionSimplify->setEnabled(true);
}

// ---- joins and repairs ---------------------------------------------------------------------

void Quorvane::joinVertices()
{
    // Checked before any task starts. Once the meshes are converted a join can't be applied, and
    // the user is offered a reload instead. joinNormals and joinUVs open with the same test.
    if (document->engine->allMeshesPrepared()) {
        showCantJoinAndReload();
        return;
    }
    GLUpdateGuard guard(glWidget);
    JoinVerticesTask task(*document, document->joinThresholds());
    // The task's results are read only after this returns, and only if the progress was not
    // aborted; an aborted join logs just its time. The distance logged is the one the task reports
    // having used, not the requested threshold.
    const double t = runWorkerTask(this, *document, task);
    if (document->progress.aborted())
        log(tr("Joining vertices: aborted after %1").arg(formatElapsedTime(t)));
    else
        log(tr("Joining vertices with %1 threshold: %2 resulting vertices, done in %3")
                .arg(double(task.distanceUsed), 0, 'g', 6)
                .arg(task.resultingVertices)
                .arg(formatElapsedTime(t)));
    // With postImportJoining set the refresh is skipped. The other joins and the T-junction
    // command follow the same rule, so a new command of this kind should keep it.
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
    // The affected count is logged only for a completed run, so a partial number is never shown as
    // the result.
    if (document->progress.aborted())
        log(tr("Joining normals: aborted after %1").arg(formatElapsedTime(t)));
    else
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
    // The same split as in joinNormals: time alone after an abort, count and time otherwise.
    if (document->progress.aborted())
        log(tr("Joining texture coordinates: aborted after %1").arg(formatElapsedTime(t)));
    else
        log(tr("Joining texture coordinates: %1 vertices affected; done in %2")
                .arg(task.result)
                .arg(formatElapsedTime(t)));
    if (!document->postImportJoining)
        updateAllViews();
}

// Explains why a join was refused and offers to load the current file again. The callers return
// straight after it, so a join is not repeated by itself once the model has been reloaded.
void Quorvane::showCantJoinAndReload()
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Quorvane"));
    box.setText(
        tr("Joining of vertices, normals and UVs cannot be applied, since the model has been converted to a "
           "different representation for Texture vizualization."));
    box.setInformativeText(tr("To join vertices, normals or UVs, please, reload the model."));
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    // The box owns this button, so the pointer is valid only while the box lives. For a button
    // with custom text the return value of exec() is not a standard button, which is why
    // clickedButton() is compared below.
    QPushButton* reload = box.addButton(tr("Reload"), QMessageBox::HelpRole);
    box.exec();
    if (box.clickedButton() == reload)
        loadModelFile(currentFile);
}

void Quorvane::findVerticesToJoin()
{
    plat::Guard lock(document->engineLock);
    GLUpdateGuard guard(glWidget);
    const JoinThresholds& thresholds = document->joinThresholds();
    // No dialog offers Abort here: a request left from the last task must
    // not stop the analysis.
    document->progress.reset();
    // No worker task runs here to supply a time, so it is measured by hand, around the engine call
    // alone; logging and refreshing are not counted.
    const std::int64_t start = plat::ticks();
    const std::uint32_t found = document->engine->findJoinableVertices(thresholds.joinVerticesThreshold, true,
                                                                       thresholds.vertexJoinNormalAngle());
    const double t = plat::secondsBetween(start, plat::ticks());
    log(tr("Joining vertices with %1 threshold: %2 vertices found, done in %3")
            .arg(thresholdText(thresholds.joinVerticesThreshold))
            .arg(found)
            .arg(formatElapsedTime(t)));
    // Set before the refresh so that the same redraw takes it into account.
    document->sceneView.showVerticesToJoin = true;
    updateAllViews();
}

void Quorvane::eliminateTJunctions()
{
    GLUpdateGuard guard(glWidget);
    EliminateTJunctionsTask task(*document);
    const double t = runWorkerTask(this, *document, task);
    // The engine splits edges at the vertices that lie on them; it adds no
    // vertex.
    log(tr("Eliminating T-Junctions: %1 edge splits; done in %2").arg(task.result).arg(formatElapsedTime(t)));
    if (!document->postImportJoining)
        updateAllViews();
}

// Shared body of the three discard commands: the caller supplies the engine method and a message
// with two places. The message arrives already translated, because tr() has to see the literal
// text at each caller.
void Quorvane::discardFromMeshes(std::uint32_t (MeshEngine::*discard)(), const QString& message)
{
    plat::Guard lock(document->engineLock);
    GLUpdateGuard guard(glWidget);
    MeshEngine& engine = *document->engine;
    // The parentheses are required, since a call binds more tightly than the member pointer
    // operator.
    const std::uint32_t changed = (engine.*discard)();
    // The first arg() fills %1 and the second %2, so 3 changed meshes out of 10 read "from 3 of 10
    // meshes". A translation has to keep both places.
    log(message.arg(changed).arg(engine.meshCount()));
    updateAllViews();
}

void Quorvane::discardNormals()
{
    discardFromMeshes(&MeshEngine::discardNormals, tr("Normals have been discarded from %1 of %2 meshes."));
}

void Quorvane::discardUVs()
{
    discardFromMeshes(&MeshEngine::discardUVs, tr("Texture coordinates have been discarded from %1 of %2 meshes."));
}

void Quorvane::discardSmoothingGroups()
{
    discardFromMeshes(&MeshEngine::discardSmoothingGroups,
                      tr("Smoothing groups have been discarded from %1 of %2 meshes."));
}

void Quorvane::convertToVertexAttribs()
{
    {
        // The lock ends with the inner block, before updateAllViews: the refresh prepares the view
        // on the worker under this same lock, and would wait for it if it were still held here.
        plat::Guard lock(document->engineLock);
        document->engine->convertToVertexAttribs();
    }
    updateAllViews();
}

void Quorvane::convertToRawAtVertexAttribs()
{
    {
        // The same order as in convertToVertexAttribs: engine call under the lock, refresh after
        // it.
        plat::Guard lock(document->engineLock);
        document->engine->convertToRawAtVertexAttribs(true);
    }
    updateAllViews();
}

void Quorvane::weldAtVertexAttribsToVDups()
{
    plat::Guard lock(document->engineLock);
    GLUpdateGuard guard(glWidget);
    // Always the Tools menu's thresholds.
    const JoinThresholds& thresholds = document->options.joining;
    document->progress.reset();  // as in findVerticesToJoin
    // Takes its distance and normal angle in the same form as findVerticesToJoin, but from the
    // options and not from joinThresholds().
    document->engine->linkVertexDuplicates(thresholds.joinVerticesThreshold, true, thresholds.vertexJoinNormalAngle());
    updateAllViews();
}

void Quorvane::testWatertightness()
{
    // Declared outside the block because the task is gone when the block ends. The block also
    // releases the update guard before the message box opens and waits for the user.
    std::uint32_t boundaries = 0, intersections = 0;
    {
        GLUpdateGuard guard(glWidget);
        WatertightnessTask task(*document);
        const double t = runWorkerTask(this, *document, task);
        log(tr("Watertightness test: done in %1").arg(formatElapsedTime(t)));
        boundaries = task.result.surfaceBoundaries;
        intersections = task.result.surfaceIntersections;
    }
    // Intersection edges alone do not make a model leak.
    const bool watertight = boundaries == 0;
    QMessageBox box(this);
    box.setWindowTitle(tr("Watertightness Test"));
    box.setText(watertight ? tr("The model is watertight !") : tr("The model is NOT watertight."));
    // The first number is the sum of the other two. With 0 boundaries and 4 intersections it shows
    // 4 and the model still counts as watertight; with 2 and 4 it shows 6 and the model does not.
    box.setInformativeText(tr("Non-manifold edges: %1\n  Surface boundaries: %2\n  Surface intersections (ok): %3\n")
                               .arg(boundaries + intersections)
                               .arg(boundaries)
                               .arg(intersections));
    box.setStandardButtons(QMessageBox::Ok);
    box.setIconPixmap(
        QPixmap(watertight ? QStringLiteral("://pic/SignOk.png") : QStringLiteral("://pic/SignMinus.png")));
    box.exec();
}

// ---- face strips ---------------------------------------------------------------------------------

void Quorvane::stripifierBuildFromConnectivity()
{
    {
        // Held only for the build of the strips and released before the refresh, which needs it on
        // the worker.
        plat::Guard lock(document->engineLock);
        document->engine->buildStripsFromConnectivity();
    }
    updateMeshView();
}

void Quorvane::stripifierImproveAllFaces() {}
void Quorvane::stripifierAnalyzeStrips() {}
void Quorvane::stripifierSaveOptimizedMesh() {}

// The strip pick modes are independent switches: unchecking any of them ends
// picking.
void Quorvane::on_actionStripifier_ImproveVertex_triggered()
{
    // The action has already changed its check mark when triggered is emitted, so isChecked()
    // gives the new state. The other strip actions read theirs the same way.
    const bool on = ui.actionStripifier_ImproveVertex->isChecked();
    document->sceneView.setPickMode(on ? PickMode::StripVertex : PickMode::None);
}

void Quorvane::on_actionStripifier_InvertEdgeConnection_triggered()
{
    const bool on = ui.actionStripifier_InvertEdgeConnection->isChecked();
    document->sceneView.setPickMode(on ? PickMode::StripEdge : PickMode::None);
}

void Quorvane::on_actionStripifier_ImproveFace_triggered()
{
    const bool on = ui.actionStripifier_ImproveFace->isChecked();
    document->sceneView.setPickMode(on ? PickMode::StripFace : PickMode::None);
}

void Quorvane::on_actionStripifier_ShowStripsWithColors_triggered()
{
    document->sceneView.stripColors = ui.actionStripifier_ShowStripsWithColors->isChecked();
}

// ---- view refresh ------------------------------------------------------------------------------------

void Quorvane::updateMeshView()
{
    // Listeners hear of the change before the widget refreshes, so what they update is in place
    // when the model is prepared and drawn.
    document->sceneView.displayChanged().notify(-1);
    // Prepares the model for drawing (on the worker) when the change calls
    // for it, then repaints.
    glWidget->refresh();
}

// For changes that can alter the mesh attributes as well as the picture: the attributes panel is
// notified after the mesh view has been refreshed. Use updateMeshView alone when only the drawing
// is affected.
void Quorvane::updateAllViews()
{
    updateMeshView();
    attribs->onWorkspaceSelectionChanged();
}

// Needs the actions in ui to exist already. Call it once: a second call would add a second
// connection for each action, and every click would then run its command twice.
void Quorvane::connectMeshActions()
{
    connect(ui.actionSimplify, &QAction::triggered, this, &Quorvane::simplify);
    connect(ui.actionComputeNormals, &QAction::triggered, this, &Quorvane::computeNormals);
    // The switches use toggled, which also fires when code changes the check mark, so the engine
    // follows a state set with setChecked(). The commands use triggered, which setChecked() does
    // not emit.
    connect(ui.actionAutoUpdateNormals, &QAction::toggled, this, &Quorvane::toggleAutoUpdateNormals);
    connect(ui.actionFixVertices, &QAction::toggled, this, &Quorvane::toggleFixVertices);
    connect(ui.actionFixBoundaries, &QAction::toggled, this, &Quorvane::toggleFixBoundaries);
    connect(ui.actionPreventUVFoldovers, &QAction::toggled, this, &Quorvane::togglePreventUVFoldovers);
    connect(ui.actionPreventXYFoldovers, &QAction::toggled, this, &Quorvane::togglePreventXYFoldovers);
    connect(ui.actionJoinVertices, &QAction::triggered, this, &Quorvane::joinVertices);
    connect(ui.actionJoinNormals, &QAction::triggered, this, &Quorvane::joinNormals);
    connect(ui.actionJoinUVs, &QAction::triggered, this, &Quorvane::joinUVs);
    connect(ui.actionFindVerticesToJoin, &QAction::triggered, this, &Quorvane::findVerticesToJoin);
    connect(ui.actionEliminateTJunctions, &QAction::triggered, this, &Quorvane::eliminateTJunctions);
    connect(ui.actionDiscardNormals, &QAction::triggered, this, &Quorvane::discardNormals);
    connect(ui.actionDiscardUVs, &QAction::triggered, this, &Quorvane::discardUVs);
    connect(ui.actionDiscardSmoothingGroups, &QAction::triggered, this, &Quorvane::discardSmoothingGroups);
    connect(ui.actionTestWatertightness, &QAction::triggered, this, &Quorvane::testWatertightness);
    connect(ui.actionStripifierBuildFromConnectivity, &QAction::triggered, this,
            &Quorvane::stripifierBuildFromConnectivity);
    connect(ui.actionStripifierImproveAllFaces, &QAction::triggered, this, &Quorvane::stripifierImproveAllFaces);
    connect(ui.actionStripifierSaveOptimizedMesh, &QAction::triggered, this, &Quorvane::stripifierSaveOptimizedMesh);
    // These checkable actions are connected to triggered, so only a user's click or a call of
    // trigger() changes the pick mode; setting the check mark from code does not.
    connect(ui.actionStripifier_ImproveVertex, &QAction::triggered, this,
            &Quorvane::on_actionStripifier_ImproveVertex_triggered);
    connect(ui.actionStripifier_InvertEdgeConnection, &QAction::triggered, this,
            &Quorvane::on_actionStripifier_InvertEdgeConnection_triggered);
    connect(ui.actionStripifier_ImproveFace, &QAction::triggered, this,
            &Quorvane::on_actionStripifier_ImproveFace_triggered);
    connect(ui.actionStripifier_ShowStripsWithColors, &QAction::triggered, this,
            &Quorvane::on_actionStripifier_ShowStripsWithColors_triggered);
}
