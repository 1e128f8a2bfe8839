// Display commands: how the model is shown, not the model itself (boundary
// overlays, display modes, shading, texture, back faces, lighting, material
// colours, bounding box, mouse help, the selection display and isolation,
// the background, the camera reset); the transfer of the display options
// into the view; the wiring of the 3D view into the window; the view's part
// of the window's stored settings.
//
// Every command writes one piece of view state (the renderer's view flags,
// the scene view's switches, the controller's colours and sizes, the
// widget's hint boxes), adjusts the actions that depend on it and refreshes
// the view: updateMeshView() notifies the scene view's displayChanged
// notifier and has the widget prepare (when the change calls for it) and
// repaint. An on/off switch with no rule of its own is one row of
// kDisplaySwitches (DisplaySwitches.h: action, state, the window's settings
// key that stores it, the switch it is enabled by), which connects, checks
// at start-up, stores and restores it.
#include "viewer/GLWidget.h"  // GLEW first

#include <QAction>
#include <QColorDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include "app/DisplaySwitches.h"
#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "app/ViewServices.h"
#include "document/Document.h"
#include "document/UiMetric.h"
#include "engine/SimplificationHierarchy.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "panels/ProgressWait.h"
#include "panels/Workspace.h"
#include "session/Tasks.h"
#include "viewer/GLUIController.h"
#include "viewer/SceneView.h"

namespace {

// Sets or clears one bit and leaves the others alone: binary 0101 with bit 0100 switched off gives
// 0001.
void setFlag(std::uint32_t& flags, std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// Sets an action's check state (its toggled slot runs when it changes).
void check(QAction* action, bool on)
{
    // A null action is skipped. An action that already has the wanted state emits no signal, so no
    // slot runs for it.
    if (action != nullptr)
        action->setChecked(on);
}

// Maps 0 to 255 onto 0 to 1. The factor is 1/255 rounded, so 51 becomes about 0.2 and 255 about 1.
void bytesToColour(const std::uint8_t rgb[3], float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = float(rgb[i]) * 0.003921569f;
}

// Describes a switch kept as one bit of the renderer's flag word. It points at the live word, so
// the document must exist whenever a row's state function is called.
SwitchState viewFlag(Quorvane& window, std::uint32_t bit)
{
    return {&window.windowDocument()->controller.renderer.viewFlags, bit, nullptr};
}

// Describes a switch kept in a bool of its own, held by address; the flag-word pointer is null
// here, as the bool pointer is in viewFlag.
SwitchState flag(bool& value) { return {nullptr, 0, &value}; }

// A new on/off switch without a rule of its own is one row here (see
// DisplaySwitches.h); in the order the window's start-up checks them.
const DisplaySwitch kDisplaySwitches[] = {
    {&MainWindowUi::actionShowAllBoundaries,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showBoundaries); }, WindowKey::AllBoundaries, nullptr},
    {&MainWindowUi::actionShowSurfaceBoundaries,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showSurfaceBoundaries); }, std::nullopt,
     &MainWindowUi::actionShowAllBoundaries},
    {&MainWindowUi::actionShowNormalBoundaries,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showNormalBoundaries); }, std::nullopt,
     &MainWindowUi::actionShowAllBoundaries},
    {&MainWindowUi::actionShowSmoothingGroupBoundaries,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showSmoothingGroupBoundaries); }, std::nullopt,
     &MainWindowUi::actionShowAllBoundaries},
    {&MainWindowUi::actionShowTextureBoundaries,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showTextureBoundaries); }, std::nullopt,
     &MainWindowUi::actionShowAllBoundaries},
    {&MainWindowUi::actionShowMaterialBoundaries,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showMaterialBoundaries); }, std::nullopt,
     &MainWindowUi::actionShowAllBoundaries},
    {&MainWindowUi::actionShowBackFaces, [](Quorvane& w) { return viewFlag(w, view_flags::ShowBackFaces); },
     WindowKey::BackFaces, nullptr},
    {&MainWindowUi::actionShowColoredBackFaces, [](Quorvane& w) { return viewFlag(w, view_flags::ColorBackFaces); },
     WindowKey::ColoredBackFaces, &MainWindowUi::actionShowBackFaces},
    {&MainWindowUi::actionShowAlternateMaterialColors,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.alternateMaterialColors); }, std::nullopt, nullptr},
    {&MainWindowUi::actionShowBoundingBox,
     [](Quorvane& w) { return flag(w.windowDocument()->controller.showBoundingBox); }, std::nullopt, nullptr},
    {&MainWindowUi::actionShowLighting, [](Quorvane& w) { return viewFlag(w, view_flags::UseLighting); }, std::nullopt,
     nullptr},
    {&MainWindowUi::actionShowNonManifoldVertices,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showNonManifoldVertices); }, std::nullopt, nullptr},
    {&MainWindowUi::actionShowSelectionWithEdges,
     [](Quorvane& w) { return viewFlag(w, view_flags::ShowSelectionEdges); }, std::nullopt, nullptr},
    {&MainWindowUi::actionShowSelectionWithSolid,
     [](Quorvane& w) { return viewFlag(w, view_flags::ShowSelectionSurfaces); }, std::nullopt, nullptr},
    {&MainWindowUi::actionShowSelectionWithBoxes,
     [](Quorvane& w) { return viewFlag(w, view_flags::ShowSelectionBoxes); }, std::nullopt, nullptr},
    {&MainWindowUi::actionShowFixedVertices,
     [](Quorvane& w) { return flag(w.windowDocument()->sceneView.showLockedVertices); }, std::nullopt, nullptr},
    {&MainWindowUi::actionDrawMouseHelpBox, [](Quorvane& w) { return flag(w.view()->showMouseHelp); }, std::nullopt,
     nullptr},
};

}  // namespace

// The span refers to a static array, so it stays valid for the whole run and a caller may keep it.
std::span<const DisplaySwitch> displaySwitches() { return kDisplaySwitches; }

// ---- the view in the window ----------------------------------------------------------------

void Quorvane::setUpView()
{
    // Joins the document's controller and scene view to the GL widget. Pair each call with
    // tearDownView(): a second call in a row would overwrite the pointers to the two helper
    // objects made here without freeing the first pair.
    Document& d = *document;
    glv::GLUIController3D& controller = d.controller;
    SceneView& view = d.sceneView;
    controller.setListener(&view);
    std::uint32_t& flags = controller.renderer.viewFlags;
    // Back faces start shown and wireframe hidden; the other flags keep the values the renderer
    // came with.
    setFlag(flags, view_flags::ShowBackFaces, true);
    setFlag(flags, view_flags::ShowWireframe, false);
    // Both pick sizes grow with the icon metric: 16 gives a point size of 3 and a region size of
    // 5, 32 gives 5 and 9.
    controller.pickPointSize = float(2 * (uiIconMetric / 16) + 1);
    controller.pickRegionSize = 2 * ((2 * uiIconMetric) / 16) + 1;

    // The window owns these two helpers through plain pointers and frees them in tearDownView();
    // the widget and the scene view are only handed their addresses.
    viewTaskRunner = new WindowViewTaskRunner(this);
    sceneViewHost = new WindowSceneViewHost(this);
    glWidget->setController(&controller);
    glWidget->setView(&view);
    glWidget->setTaskRunner(viewTaskRunner);
    GLWidget::Actions actions;
    actions.backFromIsolation = ui.actionSelectionBackFromIsolation;
    actions.lockVertices = ui.actionFixVertices;
    actions.showSolid = ui.actionShowSolid;
    actions.showWireframe = ui.actionShowWireframe;
    actions.showVertices = ui.actionShowVertices;
    actions.showBackFaces = ui.actionShowBackFaces;
    actions.showColoredBackFaces = ui.actionShowColoredBackFaces;
    actions.showBoundingBox = ui.actionShowBoundingBox;
    actions.backgroundColorMenu = ui.menuBackgroundColor;
    actions.drawMouseHelp = ui.actionDrawMouseHelpBox;
    actions.resetView = ui.actionResetView;
    glWidget->setActions(actions);

    view.scene = &d.scene;
    view.engineLock = &d.engineLock;
    view.host = sceneViewHost;
    view.progress = &d.progress;
    view.log = &logSink;
    view.iconMetric = uiIconMetric;
    // Sent once the scene, the lock, the host and the log are in place, so whatever reacts to it
    // finds the view fully set up.
    view.sceneChanged().notify(-1);
    // The mapping goes from the widget into the options, not the other way round, so the options
    // start with what the widget uses.
    d.options.mouseMapping = glWidget->mouseMapping();
}

void Quorvane::tearDownView()
{
    // Detaching comes first, because the widget was given the task runner and the view that refers
    // to the host, and both helpers are deleted next.
    if (glWidget != nullptr)
        glWidget->detachView();
    delete viewTaskRunner;
    // Cleared so that a second call deletes a null pointer, which does nothing.
    viewTaskRunner = nullptr;
    delete sceneViewHost;
    sceneViewHost = nullptr;
}

// Run this once per window: connecting again would make every slot run twice for one change.
void Quorvane::connectDisplayActions()
{
    const std::pair<QAction*, void (Quorvane::*)(bool)> toggles[] = {
        {ui.actionShowSolid, &Quorvane::toggleShowSolid},
        {ui.actionShowWireframe, &Quorvane::toggleShowWireframe},
        {ui.actionShowVertices, &Quorvane::toggleShowVertices},
        {ui.actionShowTexture, &Quorvane::toggleShowTexture},
        {ui.actionFlatShading, &Quorvane::toggleFlatShading},
        {ui.actionSmoothShading, &Quorvane::toggleSmoothShading},
        {ui.actionDirtyShading, &Quorvane::toggleDirtyShading},
        {ui.actionColorThemeLight, &Quorvane::setColorThemeLight},
        {ui.actionColorThemeDark, &Quorvane::setColorThemeDark},
        {ui.actionColorThemeGunMetal, &Quorvane::setColorThemeGunMetal},
        {ui.actionColorThemeDarkNavy, &Quorvane::setColorThemeDarkNavy},
        {ui.actionColorThemeDarkRed, &Quorvane::setColorThemeDarkRed},
        {ui.actionColorThemeDarkGreen, &Quorvane::setColorThemeDarkGreen},
    };
    // toggled is emitted for any change of the check state, including one made by setChecked in
    // code. The slots for display modes, shading and texture rely on this to switch each other,
    // and each begins by comparing the request with the flag, which stops the mutual calls from
    // going round in circles.
    for (const auto& [action, slot] : toggles)
        connect(action, &QAction::toggled, this, slot);
    // The lambda keeps row by reference, which works because the table is static and outlives the
    // connection; a table local to this function would leave the reference dangling.
    for (const DisplaySwitch& row : kDisplaySwitches)
        connect(ui.*row.action, &QAction::toggled, this, [this, &row](bool on) {
            // The state is written before updateMeshView(), so the refresh already sees the new
            // value.
            row.state(*this).set(on);
            // Actions that name this one in enabledBy are enabled or greyed with it but keep their
            // check marks: switching all boundaries off greys the five boundary kinds, and
            // switching them on again brings back the earlier choice.
            for (const DisplaySwitch& other : kDisplaySwitches)
                if (other.enabledBy == row.action)
                    (ui.*other.action)->setEnabled(on);
            updateMeshView();
        });
    const std::pair<QAction*, void (Quorvane::*)()> triggers[] = {
        {ui.actionClearSelection, &Quorvane::clearSelection},
        {ui.actionSelectionIsolate, &Quorvane::selectionIsolate},
        {ui.actionSelectionBackFromIsolation, &Quorvane::selectionBackFromIsolation},
        {ui.actionBGColorWhite, &Quorvane::onBGColorWhite},
        {ui.actionBGColorLightGrey, &Quorvane::onBGColorLightGrey},
        {ui.actionBGColorGrey, &Quorvane::onBGColorGrey},
        {ui.actionBGColorDarkGrey, &Quorvane::onBGColorDarkGrey},
        {ui.actionBGColorBlack, &Quorvane::onBGColorBlack},
        {ui.actionBGColorBeige, &Quorvane::onBGColorBeige},
        {ui.actionBGColorCerulean, &Quorvane::onBGColorCerulean},
        {ui.actionBGColorGunMetal, &Quorvane::onBGColorGunMetal},
        {ui.actionBGColorDarkNavy, &Quorvane::onBGColorDarkNavy},
        {ui.actionBGColorDarkWine, &Quorvane::onBGColorDarkWine},
        {ui.actionBGColorDarkJade, &Quorvane::onBGColorDarkJade},
        {ui.actionBGColorCustom, &Quorvane::onBGColorCustom},
        {ui.actionResetView, &Quorvane::resetView},
    };
    // triggered carries a bool, which Qt drops here because these slots take no argument.
    for (const auto& [action, slot] : triggers)
        connect(action, &QAction::triggered, this, slot);
}

// Makes the check marks follow the view state, never the reverse. Where an action changes, its
// mode or shading slot finds the flag already equal to the request and returns at once; a table
// switch writes back the value it already has.
void Quorvane::syncDisplayActionStates()
{
    // A copy taken on entry, so all the mode and shading checks below are based on the same state.
    const std::uint32_t flags = document->controller.renderer.viewFlags;
    auto has = [flags](std::uint32_t bit) { return (flags & bit) != 0; };
    check(ui.actionShowSolid, has(view_flags::ShowSolid));
    check(ui.actionShowWireframe, has(view_flags::ShowWireframe));
    check(ui.actionShowVertices, has(view_flags::ShowVertices));
    check(ui.actionFlatShading, has(view_flags::FlatShading));
    check(ui.actionSmoothShading, !has(view_flags::FlatShading));
    check(ui.actionDirtyShading, has(view_flags::DirtyShading));
    // After the display modes, which enable and disable the back-face
    // switches of their own.
    for (const DisplaySwitch& row : kDisplaySwitches)
        check(ui.*row.action, row.state(*this).on());
    // A separate pass, because it reads the check marks of the enabling actions and these are
    // final only when the loop above is done. Coloured back faces, for example, are enabled only
    // while back faces are checked.
    for (const DisplaySwitch& row : kDisplaySwitches)
        if (row.enabledBy != nullptr)
            (ui.*row.action)->setEnabled((ui.*row.enabledBy)->isChecked());
    // The strip colours have no row in kDisplaySwitches, so they are synchronised by hand.
    check(ui.actionStripifier_ShowStripsWithColors, document->sceneView.stripColors);
}

// ---- display modes: at least one of solid, wireframe and vertices stays on ------------------

void Quorvane::toggleShowSolid(bool on)
{
    std::uint32_t& flags = document->controller.renderer.viewFlags;
    if (on == ((flags & view_flags::ShowSolid) != 0))
        return;
    // The flag is written before any other action is touched, so slots called from here see the
    // new state.
    setFlag(flags, view_flags::ShowSolid, on);
    // With solid going off and no other mode on, checking the vertices action runs
    // toggleShowVertices(true), which sets that flag and refreshes the view; hence no refresh of
    // its own in that branch.
    if (on || (flags & (view_flags::ShowWireframe | view_flags::ShowVertices)) != 0)
        updateMeshView();
    else
        ui.actionShowVertices->setChecked(true);
    // These actions are available only with solid faces. This runs on both paths above, so it must
    // not be skipped by an early return; only the enabled state changes, not the check marks.
    for (QAction* action : {ui.actionFlatShading, ui.actionSmoothShading, ui.actionDirtyShading, ui.actionShowTexture,
                            ui.actionShowBackFaces, ui.actionShowColoredBackFaces})
        action->setEnabled(on);
}

void Quorvane::toggleShowWireframe(bool on)
{
    std::uint32_t& flags = document->controller.renderer.viewFlags;
    if (on == ((flags & view_flags::ShowWireframe) != 0))
        return;
    setFlag(flags, view_flags::ShowWireframe, on);
    // If wireframe was the last mode on, solid takes over: its slot sets the flag, enables the
    // actions tied to solid and refreshes the view. The return avoids refreshing twice.
    if (!on && (flags & (view_flags::ShowSolid | view_flags::ShowVertices)) == 0) {
        ui.actionShowSolid->setChecked(true);
        return;
    }
    updateMeshView();
}

void Quorvane::toggleShowVertices(bool on)
{
    std::uint32_t& flags = document->controller.renderer.viewFlags;
    if (on == ((flags & view_flags::ShowVertices) != 0))
        return;
    setFlag(flags, view_flags::ShowVertices, on);
    // The same rule as for wireframe: the last mode to go off brings solid back, and the solid
    // slot does the refresh.
    if (!on && (flags & (view_flags::ShowSolid | view_flags::ShowWireframe)) == 0) {
        ui.actionShowSolid->setChecked(true);
        return;
    }
    updateMeshView();
}

// ---- shading: flat and smooth are a pair; dirty shading is a kind of smooth -------------------

void Quorvane::toggleFlatShading(bool on)
{
    std::uint32_t& flags = document->controller.renderer.viewFlags;
    if (on == ((flags & view_flags::FlatShading) != 0))
        return;
    // While flat shading is on, dirty shading cannot be checked, since it belongs to smooth
    // shading.
    ui.actionDirtyShading->setCheckable(!on);
    // Must precede the change to the smooth action. With flat going on, toggleSmoothShading(false)
    // then finds the flat bit set, sees that false already matches "not flat" and returns.
    setFlag(flags, view_flags::FlatShading, on);
    ui.actionSmoothShading->setChecked(!on);
    updateMeshView();
}

void Quorvane::toggleSmoothShading(bool on)
{
    std::uint32_t& flags = document->controller.renderer.viewFlags;
    // The request is already in force when smooth equals "not flat".
    if (on != ((flags & view_flags::FlatShading) != 0))
        return;
    // The flat bit is the only record of the pair; smooth has no bit of its own. Writing it first
    // makes the flat slot, called by the next line, return at once.
    setFlag(flags, view_flags::FlatShading, !on);
    ui.actionFlatShading->setChecked(!on);
    // If dirty shading was on, this runs its slot, which clears the dirty bit. Unchecking comes
    // before setCheckable so that the slot sees an ordinary change to off.
    ui.actionDirtyShading->setChecked(false);
    ui.actionDirtyShading->setCheckable(on);
    updateMeshView();
}

void Quorvane::toggleDirtyShading(bool on)
{
    std::uint32_t& flags = document->controller.renderer.viewFlags;
    if (on == ((flags & view_flags::DirtyShading) != 0))
        return;
    setFlag(flags, view_flags::DirtyShading, on);
    ui.actionDirtyShading->setChecked(on);
    if (on) {
        // Dirty shading implies smooth. When flat is already off, both actions are in place and
        // these two calls change nothing.
        ui.actionSmoothShading->setChecked(true);
        ui.actionFlatShading->setChecked(false);
    }
    updateMeshView();
}

// ---- texture display ------------------------------------------------------------------------

void Quorvane::toggleShowTexture(bool on)
{
    std::uint32_t& flags = document->controller.renderer.viewFlags;
    if (on == ((flags & view_flags::ShowTexture) != 0))
        return;
    MeshEngine& engine = *document->engine;
    const SimplificationHierarchy* hierarchy = engine.hierarchy();
    // A hierarchy without any steps counts as none, so the model still needs the conversion unless
    // its meshes are all prepared.
    const bool hasHierarchy = hierarchy != nullptr && hierarchy->stepCount() != 0;
    // Only switching on can lead to a conversion; switching off goes straight to the flag.
    if (on && !hasHierarchy && !engine.allMeshesPrepared()) {
        // Textures are drawn from per-vertex texture coordinates: the model
        // must first be converted to them.
        Options& options = document->options;
        if (!options.dontRemindConvertForTexture) {
            QMessageBox box(this);
            box.setWindowTitle(QStringLiteral("Quorvane"));
            box.setText(
                tr("To view Textures and Sharp Edges before simplification,the model should be converted to "
                   "store vertex attributes differently.\nNote that after convertsion joining of vertices, "
                   "normals or UVs will no longer be possible."));
            box.setInformativeText(tr("Press OK to convert to the model and to view Textures and Sharp Edges."));
            box.setIcon(QMessageBox::Warning);
            QPushButton* dontRemind = box.addButton(tr("OK, don't remind me again"), QMessageBox::AcceptRole);
            box.addButton(QMessageBox::Ok);
            QPushButton* cancel = box.addButton(QMessageBox::Cancel);
            // Closing the box or pressing Escape then counts as Cancel.
            box.setEscapeButton(cancel);
            box.exec();
            // This choice both silences the question for later calls and goes on with the
            // conversion now; plain OK only goes on.
            if (box.clickedButton() == dontRemind)
                options.dontRemindConvertForTexture = true;
            if (box.clickedButton() == cancel || box.clickedButton() == nullptr) {
                // The texture flag has not been written yet, so there is nothing to undo:
                // unchecking calls this slot again with false, which matches the flag and returns.
                ui.actionShowTexture->setChecked(false);
                return;
            }
        }
        // The converted model keeps all its boundaries through a later
        // simplification: a model with too many of them asks first.
        if (checkMeshQuality(false)) {
            // A true result from the check stops the switch in the same way as Cancel, before
            // anything is converted.
            ui.actionShowTexture->setChecked(false);
            return;
        }
        GLUpdateGuard guard(glWidget);
        // The task is a local object handed to the worker by address, so this block must not be
        // left before the wait has returned.
        ConvertForTextureTask task(*document);
        // Reset before posting, because the worker may start on the task at once and use the same
        // progress object.
        document->progress.reset();
        document->worker.post(&task);
        (void)waitWithProgress(this, &document->worker, &document->progress, 0.3);
    }
    setFlag(flags, view_flags::ShowTexture, on);
    // Alternate material colours go off on any real change of the texture display, in either
    // direction.
    ui.actionShowAlternateMaterialColors->setChecked(false);
    updateMeshView();
}

// ---- selection and isolation --------------------------------------------------------------------

void Quorvane::clearSelection()
{
    // The tree's selection change clears the scene's flags and refreshes.
    workspace->clearSelection();
}

// The scene changes first, then pick mode is cleared and listeners are told, and only then does
// the widget enter isolation mode and refresh. Keep this order, so that the refresh meets the
// isolated scene.
void Quorvane::selectionIsolate()
{
    // Links the selected entries' nodes under "Isolated" and clears the
    // selection.
    workspace->isolateSelection();
    document->sceneView.clearPickMode();
    document->sceneView.sceneChanged().notify(-1);
    glWidget->setIsolationMode(true);
    updateMeshView();
    // Exactly one of the two actions is enabled afterwards, which keeps isolation from being
    // entered twice; selectionBackFromIsolation() swaps them back.
    ui.actionSelectionIsolate->setEnabled(false);
    ui.actionSelectionBackFromIsolation->setEnabled(true);
}

// Mirrors selectionIsolate() step by step; a step added to one usually needs its counterpart in
// the other.
void Quorvane::selectionBackFromIsolation()
{
    workspace->backFromIsolation();
    document->sceneView.clearPickMode();
    document->sceneView.sceneChanged().notify(-1);
    glWidget->setIsolationMode(false);
    updateMeshView();
    ui.actionSelectionIsolate->setEnabled(true);
    ui.actionSelectionBackFromIsolation->setEnabled(false);
}

// ---- background and camera --------------------------------------------------------------------

void Quorvane::setBackground(float r, float g, float b)
{
    // The controller's array is the only place this class keeps the background; the themes write
    // to it too, and saveViewSwitches() reads it back from there.
    float* c = document->controller.backgroundColor;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    updateMeshView();
}

// Presets as fractions from 0 to 1. Dark grey, gun metal, navy, wine and jade repeat values from
// kBackground in ColorThemes.cpp, so a change to one should be made in both.
void Quorvane::onBGColorWhite() { setBackground(1.0f, 1.0f, 1.0f); }
void Quorvane::onBGColorLightGrey() { setBackground(0.7f, 0.7f, 0.7f); }
void Quorvane::onBGColorGrey() { setBackground(0.5f, 0.5f, 0.5f); }
void Quorvane::onBGColorDarkGrey() { setBackground(0.2f, 0.2f, 0.2f); }
void Quorvane::onBGColorBlack() { setBackground(0.0f, 0.0f, 0.0f); }
void Quorvane::onBGColorBeige() { setBackground(0.78f, 0.7f, 0.6f); }
void Quorvane::onBGColorCerulean() { setBackground(0.0f, 0.44f, 0.74f); }
void Quorvane::onBGColorGunMetal() { setBackground(0.1f, 0.1f, 0.1f); }
void Quorvane::onBGColorDarkNavy() { setBackground(0.04f, 0.07f, 0.1f); }
void Quorvane::onBGColorDarkWine() { setBackground(0.1f, 0.07f, 0.07f); }
void Quorvane::onBGColorDarkJade() { setBackground(0.07f, 0.1f, 0.07f); }

// The int cast cuts off the fraction, so the factor is slightly above 255: a channel stored as
// 188/255 comes back as 188 even if the float is a hair too small. 1.0 gives 255 and 0.7 gives
// 178. The mask keeps each channel within the range QColor accepts.
QColor Quorvane::backgroundAsColor() const
{
    const float* c = document->controller.backgroundColor;
    return QColor(int(c[0] * 255.001f) & 0xFF, int(c[1] * 255.001f) & 0xFF, int(c[2] * 255.001f) & 0xFF);
}

void Quorvane::onBGColorCustom()
{
    const QColor colour = QColorDialog::getColor(backgroundAsColor(), this);
    // A cancelled dialog returns an invalid colour, and the background then stays as it is.
    if (!colour.isValid())
        return;
    setBackground(float(colour.red()) * 0.003921569f, float(colour.green()) * 0.003921569f,
                  float(colour.blue()) * 0.003921569f);
}

void Quorvane::resetView()
{
    {
        // The inner block holds the engine lock just for the fit, which works on the scene; it is
        // released before the refresh.
        plat::Guard guard(document->engineLock);
        document->controller.fitToScene(true);
    }
    updateMeshView();
}

// ---- the lighter display ----------------------------------------------------------------------

bool Quorvane::switchToLiteViz()
{
    // Solid with vertices counts as heavy only in combination; either of them alone does not.
    // Wireframe, all boundaries, texture or flat shading is enough by itself.
    const bool heavySettings = ui.actionShowWireframe->isChecked() ||
                               (ui.actionShowSolid->isChecked() && ui.actionShowVertices->isChecked()) ||
                               ui.actionShowAllBoundaries->isChecked() || ui.actionShowTexture->isChecked() ||
                               ui.actionFlatShading->isChecked();
    if (!heavySettings)
        return false;
    // The limit itself already counts as too many: with a limit of 1000, 999 faces pass without a
    // question and 1000 do not.
    if (document->engine->faceCount() < document->options.display.liteFaceCount())
        return false;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Quorvane"));
    box.setText(tr("The mesh has too many triangles for interactive visualization with the current View settings."));
    box.setInformativeText(
        tr("Press OK to switch to Solid only View mode or Ignore to proceed with the current settings.\n\nYou can "
           "adjust the treshold number of triangles to dispaly this Warning in\nTools | Preferences | Display | "
           "Rendering | Switch to fast rendering"));
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Ignore);
    if (box.exec() == QMessageBox::Ok) {
        // Going through the actions lets their slots keep the rules. If wireframe was the only
        // mode, unchecking it makes toggleShowWireframe switch solid on.
        for (QAction* action :
             {ui.actionShowWireframe, ui.actionShowTexture, ui.actionFlatShading, ui.actionShowAllBoundaries})
            if (action->isChecked())
                action->setChecked(false);
        // Tested after the loop, because the loop may have just switched solid on.
        if (ui.actionShowVertices->isChecked() && ui.actionShowSolid->isChecked())
            ui.actionShowVertices->setChecked(false);
    }
    // True means that the question was asked, whether the answer was OK or Ignore; the caller
    // cannot tell the two apart from the result.
    return true;
}

// ---- options into the view ---------------------------------------------------------------------

void Quorvane::applyViewOptions()
{
    // Copies the display options into the controller, the renderer, the scene view and the widget.
    // There is no call of updateMeshView() here, so a caller that wants the result on screen at
    // once must see to the refresh.
    const DisplayOptions& display = document->options.display;
    glv::GLUIController3D& controller = document->controller;
    bytesToColour(display.vertexColor, controller.vertexColor);
    bytesToColour(display.edgeColor, controller.edgeColor);
    bytesToColour(display.selectionColor, controller.selectionColor);
    controller.selectionWidth = float(display.selectionWidth);
    document->setFaceColour(display.faceColor);
    float back[3];
    bytesToColour(display.backColor, back);
    controller.renderer.setBackColor(back);
    controller.pointSize = float(display.vertexSize);
    controller.edgeWidth = float(display.edgeWidth);
    document->sceneView.boundaryLineWidth = float(std::int8_t(display.boundaryWidth));
    // Turns a frame rate into seconds per frame: 10 frames per second gives 0.1. The option must
    // not be zero.
    glWidget->fastFrameTime = 1.0f / float(display.fpsToFast);
    // The same limit that switchToLiteViz() compares with the face count.
    glWidget->fastFaceCount = std::int32_t(display.liteFaceCount());
    ui.setIconSize(display.iconSize);
}

// ---- the view's stored settings ----------------------------------------------------------------

void Quorvane::saveViewSwitches(QSettings& settings) const
{
    // Rows without a settings key are skipped, so only all boundaries, back faces and coloured
    // back faces are stored.
    for (const DisplaySwitch& row : kDisplaySwitches)
        if (row.storedAs)
            writeSetting(settings, *row.storedAs, (ui.*row.action)->isChecked());
    const QColor c = backgroundAsColor();
    // Red goes into the lowest byte, then green and blue, with 255 in the top byte. Cerulean (0,
    // 0.44, 0.74) becomes 0, 112, 188 and is stored as 0xFFBC7000.
    const std::uint32_t packed =
        std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16) | (255u << 24);
    writeSetting(settings, WindowKey::BackgroundColor, packed);
}

// Reads what saveViewSwitches() wrote, by the same rows and the same byte order, so both must
// change together.
void Quorvane::loadViewSwitches(const QSettings& settings)
{
    // Restoring goes through setChecked, so once the actions are connected, the toggled handler
    // writes the view state and updates the dependent actions.
    for (const DisplaySwitch& row : kDisplaySwitches)
        if (row.storedAs)
            (ui.*row.action)->setChecked(readSetting(settings, *row.storedAs).toBool());
    const std::uint32_t packed = readSetting(settings, WindowKey::BackgroundColor).toUInt();
    float* c = document->controller.backgroundColor;
    // The top byte is ignored. Dividing by 255 undoes the packing: 188 becomes about 0.737, which
    // backgroundAsColor() turns into 188 again, so repeated saving and loading does not shift the
    // colour.
    c[0] = float(packed & 0xFF) / 255.0f;
    c[1] = float((packed >> 8) & 0xFF) / 255.0f;
    c[2] = float((packed >> 16) & 0xFF) / 255.0f;
}
