// The main window's actions, menus, toolbar and status bar, and the two
// action states (editing, simplification) between which the program
// switches.
#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

#include "app/MainWindow.h"
#include "app/MainWindowActions.h"
#include "document/Document.h"
#include "engine/EngineSettings.h"
#include "engine/SimplificationHierarchy.h"
#include "panels/WSimplifierHistory.h"
#include "viewer/SceneView.h"

namespace {

// Expands to the first two fields of a table row, a pointer to the member of MainWindowUi and that
// member's name as a string. QV_ACTION(actionOpen) gives &MainWindowUi::actionOpen, "actionOpen",
// so the slot that is filled and the object name cannot drift apart. The remaining fields are
// text, tooltip, shortcut, icon file and flags, in that order.
#define QV_ACTION(name) &MainWindowUi::name, #name

// Each group's actions are connected by the command file named above it.
const ActionSpec kActions[] = {
    // LoadSaveCommands.cpp (Exit: the window's close()).
    {QV_ACTION(actionOpen), QT_TRANSLATE_NOOP("Quorvane", "Open..."), nullptr, "CTRL+O", "Open.png", 0},
    {QV_ACTION(actionSave), QT_TRANSLATE_NOOP("Quorvane", "Save..."), nullptr, "CTRL+S", "Save.png", 0},
    {QV_ACTION(actionExit), QT_TRANSLATE_NOOP("Quorvane", "Exit"), nullptr, "CTRL+Q", "exit.png", kPixmapIcon},

    // DisplayCommands.cpp: colour themes, backgrounds, view and selection.
    {QV_ACTION(actionColorThemeLight), "Light", nullptr, nullptr, nullptr, kCheckable | kUntranslated},
    {QV_ACTION(actionColorThemeDark), "Dark", nullptr, nullptr, nullptr, kCheckable | kUntranslated},
    {QV_ACTION(actionColorThemeGunMetal), "Gun Metal", nullptr, nullptr, nullptr, kCheckable | kUntranslated},
    {QV_ACTION(actionColorThemeDarkNavy), "Dark Navy", nullptr, nullptr, nullptr, kCheckable | kUntranslated},
    {QV_ACTION(actionColorThemeDarkRed), "Dark Wine", nullptr, nullptr, nullptr, kCheckable | kUntranslated},
    {QV_ACTION(actionColorThemeDarkGreen), "Dark Jade", nullptr, nullptr, nullptr, kCheckable | kUntranslated},

    {QV_ACTION(actionBGColorWhite), "White", nullptr, nullptr, "ColorWhite.png", kUntranslated},
    {QV_ACTION(actionBGColorLightGrey), "Light Grey", nullptr, nullptr, "ColorLightGrey.png", kUntranslated},
    {QV_ACTION(actionBGColorGrey), "Grey", nullptr, nullptr, "ColorGrey.png", kUntranslated},
    {QV_ACTION(actionBGColorDarkGrey), "Dark Grey", nullptr, nullptr, "ColorDarkGrey.png", kUntranslated},
    {QV_ACTION(actionBGColorBlack), "Black", nullptr, nullptr, "ColorBlack.png", kUntranslated},
    {QV_ACTION(actionBGColorBeige), "Beige", nullptr, nullptr, "ColorBeige.png", kUntranslated},
    {QV_ACTION(actionBGColorCerulean), "Cerulean", nullptr, nullptr, "ColorCerulean.png", kUntranslated},
    {QV_ACTION(actionBGColorGunMetal), "Gun Metal", nullptr, nullptr, "ColorGunMetal.png", kUntranslated},
    {QV_ACTION(actionBGColorDarkNavy), "Dark Navy", nullptr, nullptr, "ColorDarkNavy.png", kUntranslated},
    {QV_ACTION(actionBGColorDarkWine), "Dark Wine", nullptr, nullptr, "ColorDarkWine.png", kUntranslated},
    {QV_ACTION(actionBGColorDarkJade), "Dark Jade", nullptr, nullptr, "ColorDarkJade.png", kUntranslated},
    {QV_ACTION(actionBGColorCustom), "Custom", nullptr, nullptr, "ColorCustom.png", kUntranslated},

    {QV_ACTION(actionShowAllBoundaries), QT_TRANSLATE_NOOP("Quorvane", "All Boundaries"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Boundaries"), nullptr, "BoundaryAll.png", kCheckable},
    {QV_ACTION(actionShowSurfaceBoundaries), QT_TRANSLATE_NOOP("Quorvane", "Surface"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Surface Boundaries"), nullptr, "BoundarySurface.png", kCheckable},
    {QV_ACTION(actionShowNormalBoundaries), QT_TRANSLATE_NOOP("Quorvane", "Normal"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Normal Boundaries"), nullptr, "BoundaryNormal.png", kCheckable},
    {QV_ACTION(actionShowSmoothingGroupBoundaries), QT_TRANSLATE_NOOP("Quorvane", "Smoothing Group"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Smoothing Group Boundaries"), nullptr, "BoundarySmoothingGroup.png",
     kCheckable},
    {QV_ACTION(actionShowTextureBoundaries), QT_TRANSLATE_NOOP("Quorvane", "Texture"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Texture Boundaries"), nullptr, "BoundaryUV.png", kCheckable},
    {QV_ACTION(actionShowMaterialBoundaries), QT_TRANSLATE_NOOP("Quorvane", "Material/Layer"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Material/Layer Boundaries"), nullptr, "BoundaryMaterial.png", kCheckable},

    {QV_ACTION(actionShowSolid), QT_TRANSLATE_NOOP("Quorvane", "Solid"), QT_TRANSLATE_NOOP("Quorvane", "Show Solid"),
     "F10", "Solid.png", kCheckable},
    {QV_ACTION(actionShowWireframe), QT_TRANSLATE_NOOP("Quorvane", "Wireframe"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Wireframe"), "F11", "Wireframe.png", kCheckable},
    {QV_ACTION(actionShowVertices), QT_TRANSLATE_NOOP("Quorvane", "Vertices"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Vertices"), "F12", "Vertices.png", kCheckable},
    {QV_ACTION(actionShowTexture), QT_TRANSLATE_NOOP("Quorvane", "Texture"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Texture and Sharp Edges\n(Edges before simplification only)"), "F9",
     "Texture.png", kCheckable},

    {QV_ACTION(actionFlatShading), QT_TRANSLATE_NOOP("Quorvane", "Flat Shading"),
     QT_TRANSLATE_NOOP("Quorvane", "Flat Shading"), nullptr, "Flat.png", kCheckable},
    {QV_ACTION(actionSmoothShading), QT_TRANSLATE_NOOP("Quorvane", "Smooth Shading"),
     QT_TRANSLATE_NOOP("Quorvane", "Smooth Shading"), nullptr, "Smooth.png", kCheckable},
    {QV_ACTION(actionDirtyShading), QT_TRANSLATE_NOOP("Quorvane", "Dirty Shading"),
     QT_TRANSLATE_NOOP("Quorvane", "Dirty Shading"), nullptr, "Smooth.png", kCheckable | kInNoMenu},
    {QV_ACTION(actionShowBackFaces), QT_TRANSLATE_NOOP("Quorvane", "Back Faces"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Back Faces"), nullptr, "BackFaces.png", kCheckable},
    {QV_ACTION(actionShowColoredBackFaces), QT_TRANSLATE_NOOP("Quorvane", "Colored Back Faces"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Colored Back Faces"), nullptr, "BackFacesColored.png", kCheckable},
    {QV_ACTION(actionShowAlternateMaterialColors), QT_TRANSLATE_NOOP("Quorvane", "Alternate Material Colors"),
     QT_TRANSLATE_NOOP("Quorvane", "Show with Alternate Material Colors"), nullptr, "AlternateMaterialColors.png",
     kCheckable},
    {QV_ACTION(actionShowNonManifoldVertices), QT_TRANSLATE_NOOP("Quorvane", "Non-manifold"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Non-manifold Vertices"), nullptr, nullptr, kCheckable | kLateText | kInNoMenu},
    {QV_ACTION(actionShowBoundingBox), QT_TRANSLATE_NOOP("Quorvane", "Bounding Box"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Bounding Box"), nullptr, "BB.png", kCheckable | kLateText | kPixmapIcon},
    {QV_ACTION(actionShowLighting), QT_TRANSLATE_NOOP("Quorvane", "Lighting"),
     QT_TRANSLATE_NOOP("Quorvane", "Enable Lighting"), nullptr, "Lighting.png", kCheckable | kLateText | kPixmapIcon},
    {QV_ACTION(actionResetView), QT_TRANSLATE_NOOP("Quorvane", "Reset View"), nullptr, "Z", nullptr, kLateText},
    {QV_ACTION(actionDrawMouseHelpBox), "Show Mouse Help", nullptr, nullptr, "Mouse.png", kCheckable | kUntranslated},

    {QV_ACTION(actionClearSelection), QT_TRANSLATE_NOOP("Quorvane", "Clear Selection"), nullptr, "ESC", nullptr, 0},
    {QV_ACTION(actionSelectionIsolate), QT_TRANSLATE_NOOP("Quorvane", "Isolate Selection"), nullptr, nullptr, nullptr,
     0},
    {QV_ACTION(actionSelectionBackFromIsolation), QT_TRANSLATE_NOOP("Quorvane", "Back from Isolation"), nullptr,
     nullptr, "BackFromIso.png", 0},
    {QV_ACTION(actionShowSelectionWithEdges), QT_TRANSLATE_NOOP("Quorvane", "Show with Wireframe"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Selection with Wireframe"), nullptr, nullptr, kCheckable | kLateText},
    {QV_ACTION(actionShowSelectionWithSolid), QT_TRANSLATE_NOOP("Quorvane", "Show with Solid"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Selection with Solid"), nullptr, nullptr, kCheckable | kLateText},
    {QV_ACTION(actionShowSelectionWithBoxes), QT_TRANSLATE_NOOP("Quorvane", "Show with Boxes"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Selection with Boxes"), nullptr, nullptr, kCheckable | kLateText},

    // SettingsCommands.cpp.
    {QV_ACTION(actionOptions), QT_TRANSLATE_NOOP("Quorvane", "&Preferences"), nullptr, nullptr, nullptr, kLateText},
    // MeshCommands.cpp: build, normals, locks, fold-overs, joins, repairs,
    // the watertightness test and the strip tools (actionSelectUnits:
    // SettingsCommands.cpp).
    {QV_ACTION(actionSimplify), QT_TRANSLATE_NOOP("Quorvane", "Build"),
     QT_TRANSLATE_NOOP("Quorvane", "Build/Update Simplification Hierarchy"), "CTRL+B", "Simplify.png", 0},
    {QV_ACTION(actionComputeNormals), QT_TRANSLATE_NOOP("Quorvane", "Update Normals"),
     QT_TRANSLATE_NOOP("Quorvane", "Update Smooth Normals"), nullptr, "UpdateNormals.png", 0},
    {QV_ACTION(actionAutoUpdateNormals), QT_TRANSLATE_NOOP("Quorvane", "Auto Update Normals"),
     QT_TRANSLATE_NOOP("Quorvane", "Auto Update Smooth Normals"), nullptr, "AutoNormals.png", kCheckable},
    {QV_ACTION(actionFixVertices), QT_TRANSLATE_NOOP("Quorvane", "Lock Vertices"),
     QT_TRANSLATE_NOOP("Quorvane", "Select Vertices to Lock"), nullptr, "FixVertices.png", kCheckable},
    {QV_ACTION(actionFixBoundaries), QT_TRANSLATE_NOOP("Quorvane", "Lock Boundaries"),
     QT_TRANSLATE_NOOP("Quorvane", "Lock Surface Boundaries"), nullptr, "FixBoundaries.png", kCheckable},
    {QV_ACTION(actionShowFixedVertices), QT_TRANSLATE_NOOP("Quorvane", "Locked Vertices"),
     QT_TRANSLATE_NOOP("Quorvane", "Show Locked Vertices"), nullptr, "FixVertices.png", kCheckable},
    {QV_ACTION(actionPreventUVFoldovers), QT_TRANSLATE_NOOP("Quorvane", "Prevent UV Foldovers"),
     QT_TRANSLATE_NOOP("Quorvane", "Prevent UV (texture coordinates) Foldovers"), nullptr, nullptr,
     kCheckable | kLateText},
    {QV_ACTION(actionPreventXYFoldovers), QT_TRANSLATE_NOOP("Quorvane", "Prevent XY Foldovers"),
     QT_TRANSLATE_NOOP("Quorvane", "Prevent XY (vertical projection) Foldovers"), nullptr, nullptr,
     kCheckable | kLateText},

    {QV_ACTION(actionJoinVertices), QT_TRANSLATE_NOOP("Quorvane", "Join Vertices"), nullptr, nullptr, nullptr,
     kLateText},
    {QV_ACTION(actionJoinNormals), QT_TRANSLATE_NOOP("Quorvane", "Join Normals"), nullptr, nullptr, nullptr, kLateText},
    {QV_ACTION(actionJoinUVs), QT_TRANSLATE_NOOP("Quorvane", "Join Texture Coordinates"), nullptr, nullptr, nullptr,
     kLateText},
    {QV_ACTION(actionFindVerticesToJoin), nullptr, nullptr, nullptr, nullptr, kInNoMenu},
    {QV_ACTION(actionEliminateTJunctions), QT_TRANSLATE_NOOP("Quorvane", "Eliminate T-Junctions"), nullptr, nullptr,
     nullptr, 0},
    {QV_ACTION(actionDiscardNormals), QT_TRANSLATE_NOOP("Quorvane", "Discard Normals"), nullptr, nullptr, nullptr,
     kLateText},
    {QV_ACTION(actionDiscardUVs), QT_TRANSLATE_NOOP("Quorvane", "Discard Texture Coordinates"), nullptr, nullptr,
     nullptr, kLateText},
    {QV_ACTION(actionDiscardSmoothingGroups), QT_TRANSLATE_NOOP("Quorvane", "Discard Smoothing Groups"), nullptr,
     nullptr, nullptr, kLateText},
    {QV_ACTION(actionSelectUnits), QT_TRANSLATE_NOOP("Quorvane", "Units"), nullptr, "CTRL+U", nullptr, 0},
    {QV_ACTION(actionTestWatertightness), QT_TRANSLATE_NOOP("Quorvane", "Watertightness Test"), nullptr, "CTRL+W",
     "Water.png", 0},

    {QV_ACTION(actionStripifierBuildFromConnectivity), nullptr, nullptr, nullptr, nullptr, kInNoMenu},
    {QV_ACTION(actionStripifierImproveAllFaces), nullptr, nullptr, nullptr, nullptr, kInNoMenu},
    {QV_ACTION(actionStripifier_ShowStripsWithColors), nullptr, nullptr, nullptr, nullptr, kCheckable | kInNoMenu},
    {QV_ACTION(actionStripifierSpare), nullptr, nullptr, nullptr, nullptr, kInNoMenu},
    {QV_ACTION(actionStripifier_ImproveFace), nullptr, nullptr, nullptr, nullptr, kCheckable | kInNoMenu},
    {QV_ACTION(actionStripifier_ImproveVertex), nullptr, nullptr, nullptr, nullptr, kCheckable | kInNoMenu},
    {QV_ACTION(actionStripifier_InvertEdgeConnection), nullptr, nullptr, nullptr, nullptr, kCheckable | kInNoMenu},
    {QV_ACTION(actionStripifierSaveOptimizedMesh), nullptr, nullptr, nullptr, nullptr, kInNoMenu},

    // HelpCommands.cpp.
    {QV_ACTION(actionCheckForUpdates), QT_TRANSLATE_NOOP("Quorvane", "Check for Updates..."), nullptr, nullptr, nullptr,
     0},
    {QV_ACTION(actionUserGuide), QT_TRANSLATE_NOOP("Quorvane", "User Guide"), nullptr, "F1", nullptr, 0},
    {QV_ACTION(actionLicenseAgreement), QT_TRANSLATE_NOOP("Quorvane", "License Agreement"), nullptr, nullptr, nullptr,
     0},
    {QV_ACTION(actionAbout), QT_TRANSLATE_NOOP("Quorvane", "About %1"), nullptr, nullptr, nullptr, 0},
};

// The context string has to equal the one in the QT_TRANSLATE_NOOP entries of the table, since Qt
// looks a text up by context and source together. A text with no translation comes back unchanged.
QString translated(const char* text) { return QCoreApplication::translate("Quorvane", text); }

// An action's text: translated unless it is a plain string, with the
// program's name for "%1".
QString textOf(const ActionSpec& spec)
{
    // kUntranslated covers the text only; tooltips go through translated() wherever they are set.
    // A plain text is read as Latin-1, so it must not hold characters outside that set.
    const QString text = (spec.flags & kUntranslated) != 0 ? QString::fromLatin1(spec.text) : translated(spec.text);
    // The marker is filled after translation, so a translation may place the name where its
    // grammar wants it: "About %1" becomes "About Quorvane". The test comes first because
    // QString::arg prints a warning when the string has no marker to replace.
    return text.contains(QLatin1String("%1")) ? text.arg(QStringLiteral("Quorvane")) : text;
}

// Turns the bare file name of a table row into a path in the Qt resources: "Open.png" becomes
// ":/pic/Open.png".
QString iconPath(const char* file) { return QStringLiteral(":/pic/") + QString::fromLatin1(file); }

// Appends entries to a menu or toolbar; null stands for a separator.
template <class Container>
void addEntries(Container* container, std::initializer_list<QAction*> entries)
{
    // Works for QMenu and QToolBar alike, as both offer addSeparator and addAction. Neither takes
    // ownership of the action, which is why one action can sit in a menu and in the toolbar. A ui
    // member that is still null would turn into a separator without any message, so createActions
    // has to run before the lists are built.
    for (QAction* action : entries) {
        if (action == nullptr)
            container->addSeparator();
        else
            container->addAction(action);
    }
}

}  // namespace

// The span refers to the static array itself and copies nothing, so it stays valid for the whole
// run of the program.
std::span<const ActionSpec> actionTable() { return kActions; }

// Makes one action per table row and stores it in ui. It must come before the connect functions,
// the menus, the toolbar and the docks, all of which read those pointers. Adding an action takes a
// member in MainWindowUi and a row in the table; this loop needs no change.
void Quorvane::createActions()
{
    for (const ActionSpec& spec : kActions) {
        // The window is the parent, so Qt deletes the actions together with it.
        auto* action = new QAction(this);
        // The object name is the member's name, so findChild can reach an action by the same word
        // the code uses.
        action->setObjectName(QString::fromLatin1(spec.name));
        // Rows with kLateText stay blank here and get their text in retranslateActions. Rows with
        // a null text, such as the strip tools, keep an empty one.
        if (spec.text != nullptr && (spec.flags & kLateText) == 0)
            action->setText(textOf(spec));
        // Without a tooltip of its own an action shows one that Qt derives from its text, so a
        // null entry in the table still gives a usable hint on a button.
        if (spec.toolTip != nullptr && (spec.flags & kLateText) == 0)
            action->setToolTip(translated(spec.toolTip));
        // QKeySequence parses the portable spelling of the table, such as "CTRL+O" or "F10". Two
        // enabled actions with the same shortcut in one window would make it ambiguous and neither
        // would be triggered, so look through the table before adding a key.
        if (spec.shortcut != nullptr)
            action->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut)));
        if (spec.icon != nullptr) {
            // The two branches differ in when the image is read: addPixmap takes a pixmap loaded
            // at this point, while a QIcon made from a file name reads the file once it is needed.
            if ((spec.flags & kPixmapIcon) != 0) {
                QIcon icon;
                icon.addPixmap(QPixmap(iconPath(spec.icon)));
                action->setIcon(icon);
            } else {
                action->setIcon(QIcon(iconPath(spec.icon)));
            }
        }
        // Done before any code sets check states, because syncActionStates and the mode functions
        // rely on these actions being able to hold one.
        action->setCheckable((spec.flags & kCheckable) != 0);
        // The member access binds before the .* operator, so this reads as ui.*(spec.member): the
        // row of actionOpen writes ui.actionOpen.
        ui.*spec.member = action;
    }
}

// Second pass over the table, for the rows createActions left blank. The constructor runs it after
// the menus and the toolbar exist, which works because they follow later changes of an action's
// text. Calling it again renews only the kLateText rows; the others keep the text they were
// created with.
void Quorvane::retranslateActions()
{
    for (const ActionSpec& spec : kActions) {
        if ((spec.flags & kLateText) == 0)
            continue;
        // Reads back the pointer that createActions stored, so this pass must not run before that
        // one.
        QAction* action = ui.*spec.member;
        action->setText(textOf(spec));
        // Of the late rows some have no tooltip, such as Reset View; those are left with Qt's
        // default.
        if (spec.toolTip != nullptr)
            action->setToolTip(translated(spec.toolTip));
    }
}

// Builds the menu bar from the actions in ui. The contents are listed by hand and the table's
// flags are not consulted, so a new table row appears in no menu until it is added to a list
// below.
void Quorvane::createMenus()
{
    // QMainWindow creates its menu bar on the first call of menuBar(), and the window owns it.
    QMenuBar* bar = menuBar();
    // A menu made through the bar is shown there at once, so the order of the topMenu calls is the
    // order of the titles from left to right.
    auto topMenu = [this, bar](const char* name, const QString& title) {
        QMenu* menu = bar->addMenu(title);
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    // The View menu is only the parent here, which settles ownership. A submenu becomes visible
    // when addMenu puts it into a menu, so the position in the View menu is decided further down.
    auto subMenu = [this](const char* name, const QString& title) {
        auto* menu = new QMenu(title, ui.menuView);
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    ui.menuFile = topMenu("menuFile", tr("&File"));
    ui.menuView = topMenu("menuView", tr("&View"));
    ui.menuSelection = topMenu("menuSelection", tr("&Selection"));
    // The mnemonic is M because S already belongs to Selection. The seven titles use F, V, S, M,
    // T, W and H, and a new one should keep them distinct.
    ui.menuSimplification = topMenu("menuSimplification", tr("Si&mplification"));
    ui.menuTools = topMenu("menuTools", tr("&Tools"));
    ui.menuWindow = topMenu("menuWindow", tr("&Window"));
    ui.menuHelp = topMenu("menuHelp", tr("&Help"));
    // The submenus come after the top menus because subMenu reads ui.menuView for the parent at
    // the moment it is called.
    ui.menuColorThemes = subMenu("menuColorThemes", tr("Color Themes"));
    ui.menuBoundaries = subMenu("menuBoundaries", tr("Boundaries"));
    ui.menuBackgroundColor = subMenu("menuBackgroundColor", tr("Background Color"));
    // Created empty and shown nowhere.
    ui.menuProjection = subMenu("menuProjection", tr("Projection"));

    // The recent-file actions go in between the separator and Exit
    // (createRecentFileActions).
    addEntries(ui.menuFile, {ui.actionOpen, ui.actionSave, nullptr, ui.actionExit});

    // Submenus go in through addMenu, since addEntries accepts actions only. That is why the View
    // menu is filled in two steps, and why the list that follows starts with a null: it separates
    // Boundaries from the display modes.
    ui.menuView->addMenu(ui.menuColorThemes);
    ui.menuView->addMenu(ui.menuBackgroundColor);
    ui.menuView->addSeparator();
    ui.menuView->addMenu(ui.menuBoundaries);
    addEntries(ui.menuView, {nullptr,
                             ui.actionShowSolid,
                             ui.actionShowWireframe,
                             ui.actionShowVertices,
                             ui.actionShowTexture,
                             nullptr,
                             ui.actionFlatShading,
                             ui.actionSmoothShading,
                             nullptr,
                             ui.actionShowBackFaces,
                             ui.actionShowColoredBackFaces,
                             nullptr,
                             ui.actionShowAlternateMaterialColors,
                             ui.actionShowBoundingBox,
                             ui.actionShowLighting,
                             nullptr,
                             ui.actionShowFixedVertices,
                             nullptr,
                             ui.actionDrawMouseHelpBox,
                             nullptr,
                             ui.actionResetView});
    // The menu does not make the themes exclusive: each entry is a separate checkable action, and
    // unchecking the previous theme is left to the theme commands.
    addEntries(ui.menuColorThemes,
               {ui.actionColorThemeLight, ui.actionColorThemeDark, ui.actionColorThemeGunMetal,
                ui.actionColorThemeDarkNavy, ui.actionColorThemeDarkRed, ui.actionColorThemeDarkGreen});
    addEntries(ui.menuBackgroundColor,
               {ui.actionBGColorWhite, ui.actionBGColorLightGrey, ui.actionBGColorGrey, ui.actionBGColorDarkGrey,
                ui.actionBGColorBlack, nullptr, ui.actionBGColorBeige, ui.actionBGColorCerulean, nullptr,
                ui.actionBGColorGunMetal, ui.actionBGColorDarkNavy, ui.actionBGColorDarkWine, ui.actionBGColorDarkJade,
                nullptr, ui.actionBGColorCustom});
    // The five single kinds stand in the same order as on the toolbar; keep the two lists in step.
    addEntries(ui.menuBoundaries,
               {ui.actionShowAllBoundaries, nullptr, ui.actionShowSurfaceBoundaries, ui.actionShowTextureBoundaries,
                ui.actionShowNormalBoundaries, ui.actionShowSmoothingGroupBoundaries, ui.actionShowMaterialBoundaries});
    addEntries(ui.menuSelection, {ui.actionClearSelection, nullptr, ui.actionSelectionIsolate,
                                  ui.actionSelectionBackFromIsolation, nullptr, ui.actionShowSelectionWithEdges,
                                  ui.actionShowSelectionWithSolid, ui.actionShowSelectionWithBoxes});
    // Most of these entries change with the mode: Build is enabled while editing, whereas the two
    // normal updates are enabled once a hierarchy exists. See enterEditingMode and
    // enterSimplificationMode.
    addEntries(ui.menuSimplification, {ui.actionSimplify, nullptr, ui.actionFixVertices, ui.actionFixBoundaries,
                                       nullptr, ui.actionPreventUVFoldovers, ui.actionPreventXYFoldovers, nullptr,
                                       ui.actionComputeNormals, ui.actionAutoUpdateNormals});
    addEntries(ui.menuTools,
               {ui.actionJoinVertices, ui.actionJoinNormals, ui.actionJoinUVs, nullptr, ui.actionEliminateTJunctions,
                nullptr, ui.actionDiscardNormals, ui.actionDiscardUVs, ui.actionDiscardSmoothingGroups, nullptr,
                ui.actionSelectUnits, ui.actionTestWatertightness, nullptr, ui.actionOptions});
    // menuWindow: the toolbar's toggle action (createToolBar), then the
    // docks' (createDocks).
    addEntries(ui.menuHelp,
               {ui.actionUserGuide, ui.actionLicenseAgreement, ui.actionCheckForUpdates, nullptr, ui.actionAbout});
}

// Needs createActions for the buttons and createMenus for the Window menu, which receives the
// toggle entry at the end.
void Quorvane::createToolBar(int iconSize)
{
    ui.toolBar = new QToolBar(this);
    // Qt recognises a toolbar by its object name when it saves or restores the layout of a main
    // window, so changing the name would make a stored layout miss it.
    ui.toolBar->setObjectName(QStringLiteral("toolBar"));
    // The title is also the text of the toggle action, so it is what the Window menu shows for the
    // toolbar.
    ui.toolBar->setWindowTitle(tr("Toolbar"));
    addToolBar(Qt::TopToolBarArea, ui.toolBar);
    // These are the same QAction objects as in the menus, not copies. Enabling or checking one
    // anywhere in the program therefore changes its button and its menu entry together.
    addEntries(ui.toolBar, {ui.actionOpen,
                            ui.actionSave,
                            nullptr,
                            ui.actionShowAllBoundaries,
                            ui.actionShowSurfaceBoundaries,
                            ui.actionShowTextureBoundaries,
                            ui.actionShowNormalBoundaries,
                            ui.actionShowSmoothingGroupBoundaries,
                            ui.actionShowMaterialBoundaries,
                            nullptr,
                            ui.actionShowSolid,
                            ui.actionShowWireframe,
                            ui.actionShowVertices,
                            ui.actionShowTexture,
                            nullptr,
                            ui.actionFlatShading,
                            ui.actionSmoothShading,
                            nullptr,
                            ui.actionShowBackFaces,
                            ui.actionShowColoredBackFaces,
                            nullptr,
                            ui.actionShowAlternateMaterialColors,
                            nullptr,
                            ui.actionTestWatertightness});
    // Keeps the size as it was asked for, before scaling. The field is eight bits wide and signed,
    // so the value has to stay at or below 127; 128 would be stored as -128.
    ui.iconSize = qint8(iconSize);
    // Only the toolbar gets the scaled edge. Comparing ui.iconSize with the toolbar's own size
    // would mix two different measures.
    const int edge = scaledIconSize(this, iconSize);
    ui.toolBar->setIconSize(QSize(edge, edge));
    ui.menuWindow->addAction(ui.toolBar->toggleViewAction());
}

void Quorvane::createStatusBar()
{
    // Installing a bar here means that QMainWindow does not create one of its own on the first
    // statusBar() call. The window takes ownership in setStatusBar.
    ui.statusBar = new QStatusBar(this);
    ui.statusBar->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(ui.statusBar);
}

// Adds a fixed set of hidden entries that are reused for the whole run. The File menu then reads
// Open, Save, separator, recent entries, recentFilesSeparator, Exit. The menus must exist, because
// Exit serves as the insertion point.
void Quorvane::createRecentFileActions()
{
    ui.recentFilesSeparator = new QAction(ui.menuFile);
    ui.recentFilesSeparator->setObjectName(QStringLiteral("recentFilesSeparator"));
    ui.recentFilesSeparator->setSeparator(true);
    // While the recent entries are hidden, this separator directly follows the one after Save.
    // QMenu collapses neighbouring separators by default, so one line is seen.
    ui.menuFile->insertAction(ui.actionExit, ui.recentFilesSeparator);
    for (int i = 0; i < MainWindowUi::kRecentFileCount; ++i) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("recentFileAction%1").arg(i));
        // An entry has no file yet, so it stays out of sight; the constructor calls
        // updateRecentFileActions right after this function.
        action->setVisible(false);
        // The entries share one slot that takes no argument, so the slot itself has to find out
        // which entry was chosen.
        connect(action, &QAction::triggered, this, &Quorvane::openRecentFile);
        // Each entry goes in just before the same separator, so entry 1 lands below entry 0 and
        // the order in the menu equals the index in recentFileActions.
        ui.menuFile->insertAction(ui.recentFilesSeparator, action);
        ui.recentFileActions[i] = action;
    }
}

// Brings the actions in line with the engine and with a window that has no model yet. setChecked
// emits toggled when the state really changes, so connected commands can run from here; the
// constructor therefore calls it after the document, the engine and the view are in place.
void Quorvane::syncActionStates()
{
    syncDisplayActionStates();
    // The engine is dereferenced without a test, so one must exist. The reference is for this call
    // only, as the document can replace its engine later.
    MeshEngine& engine = *document->engine;
    ui.actionDrawMouseHelpBox->setChecked(true);
    ui.actionComputeNormals->setEnabled(false);
    SimplificationHierarchy* hierarchy = engine.hierarchy();
    // Before a build there is no hierarchy; the null test then settles the expression and the box
    // is unchecked.
    ui.actionAutoUpdateNormals->setChecked(hierarchy != nullptr && hierarchy->autoUpdateNormals());
    ui.actionAutoUpdateNormals->setEnabled(false);
    // With no settings object the three boxes keep the state they had.
    if (EngineSettings* settings = engine.settings()) {
        ui.actionFixBoundaries->setChecked(settings->keepBoundaries());
        ui.actionPreventUVFoldovers->setChecked(settings->preventUVFoldovers());
        ui.actionPreventXYFoldovers->setChecked(settings->preventXYFoldovers());
    }
    // Isolation and the watertightness test need a model; applyModelLoadedState turns on the first
    // and the test, while the way back from isolation stays off there too.
    ui.actionSelectionIsolate->setEnabled(false);
    ui.actionSelectionBackFromIsolation->setEnabled(false);
    ui.actionTestWatertightness->setEnabled(false);
}

// Counterpart of enterSimplificationMode. The two functions switch the same eight editing actions
// in opposite directions, so an action added to one list belongs in the other as well.
void Quorvane::enterEditingMode()
{
    for (QAction* action :
         {ui.actionSimplify, ui.actionJoinVertices, ui.actionJoinNormals, ui.actionJoinUVs,
          ui.actionEliminateTJunctions, ui.actionDiscardNormals, ui.actionDiscardUVs, ui.actionDiscardSmoothingGroups})
        action->setEnabled(true);
    // Unchecked as well as disabled, so that the option does not carry over to the next hierarchy:
    // enterSimplificationMode enables the box but leaves its check state alone.
    ui.actionAutoUpdateNormals->setChecked(false);
    ui.actionAutoUpdateNormals->setEnabled(false);
    ui.actionComputeNormals->setEnabled(false);
    ui.actionTestWatertightness->setEnabled(true);
    ui.actionSelectUnits->setEnabled(true);
    // The history panel is made in createDocks, so neither mode can be entered before the docks
    // exist.
    history->setControlsEnabled(false);
    // Lifts the limit to vertices that faces use. Only the flag is set and no repaint is requested
    // here; that is up to the caller.
    document->sceneView.usedVerticesOnly = false;
}

// Entered once a hierarchy is there. The joins, repairs and discards are blocked from now on, as
// is a second Build, until enterEditingMode allows them again.
void Quorvane::enterSimplificationMode()
{
    for (QAction* action :
         {ui.actionSimplify, ui.actionJoinVertices, ui.actionJoinNormals, ui.actionJoinUVs,
          ui.actionEliminateTJunctions, ui.actionDiscardNormals, ui.actionDiscardUVs, ui.actionDiscardSmoothingGroups})
        action->setEnabled(false);
    ui.actionAutoUpdateNormals->setEnabled(true);
    ui.actionComputeNormals->setEnabled(true);
    // Ends the picking of vertices to lock if it was on. The action stays enabled, so only its
    // check state changes.
    ui.actionFixVertices->setChecked(false);
    ui.actionTestWatertightness->setEnabled(false);
    ui.actionSelectUnits->setEnabled(false);
    history->setControlsEnabled(true);
    // Along the hierarchy the view draws only the vertices faces use.
    document->sceneView.usedVerticesOnly = true;
}

// Starts from the editing mode and adds the display defaults for a fresh model. The order matters:
// what follows refines the states that enterEditingMode has just set.
void Quorvane::applyModelLoadedState()
{
    enterEditingMode();
    // Sets the five single kinds; the All Boundaries action is not touched here.
    for (QAction* action :
         {ui.actionShowSurfaceBoundaries, ui.actionShowNormalBoundaries, ui.actionShowSmoothingGroupBoundaries,
          ui.actionShowTextureBoundaries, ui.actionShowMaterialBoundaries})
        action->setChecked(true);
    // A picking mode left on from the previous model is ended, while the display of locked
    // vertices is turned on.
    ui.actionFixVertices->setChecked(false);
    ui.actionShowFixedVertices->setChecked(true);
    ui.actionTestWatertightness->setEnabled(true);
    ui.actionSelectionIsolate->setEnabled(true);
    // Nothing is isolated in a new model, so there is nothing to come back from.
    ui.actionSelectionBackFromIsolation->setEnabled(false);
    ui.actionShowTexture->setChecked(false);
    // The comparison is strict: with a limit of 1000000, a model of exactly 1000000 faces keeps
    // the current shading and one of 1000001 is switched to flat. A later smaller model is not
    // switched back, since there is no other branch.
    if (document->engine->faceCount() > document->options.display.liteFaceCount())
        ui.actionFlatShading->setChecked(true);
}
