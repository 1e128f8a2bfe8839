// Every action of the window with its text, tool tip, shortcut, icon and
// checkable state; the menus, the toolbar and the status bar in their order;
// the enable and check states before and after a model is loaded.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>

#include "document/Document.h"
#include "tests/support/GuiTestSupport.h"

namespace {

struct ActionRow {
    const char* name;
    const char* text;
    const char* toolTip;  // null: the text (Qt's default)
    const char* shortcut;
    bool icon;
    bool checkable;
};

// The action table, in the record's order.
const ActionRow kActions[] = {
    {"actionOpen", "Open...", nullptr, "Ctrl+O", true, false},
    {"actionSave", "Save...", nullptr, "Ctrl+S", true, false},
    {"actionExit", "Exit", nullptr, "Ctrl+Q", true, false},
    {"actionColorThemeLight", "Light", nullptr, "", false, true},
    {"actionColorThemeDark", "Dark", nullptr, "", false, true},
    {"actionColorThemeGunMetal", "Gun Metal", nullptr, "", false, true},
    {"actionColorThemeDarkNavy", "Dark Navy", nullptr, "", false, true},
    {"actionColorThemeDarkRed", "Dark Wine", nullptr, "", false, true},
    {"actionColorThemeDarkGreen", "Dark Jade", nullptr, "", false, true},
    {"actionBGColorWhite", "White", nullptr, "", true, false},
    {"actionBGColorLightGrey", "Light Grey", nullptr, "", true, false},
    {"actionBGColorGrey", "Grey", nullptr, "", true, false},
    {"actionBGColorDarkGrey", "Dark Grey", nullptr, "", true, false},
    {"actionBGColorBlack", "Black", nullptr, "", true, false},
    {"actionBGColorBeige", "Beige", nullptr, "", true, false},
    {"actionBGColorCerulean", "Cerulean", nullptr, "", true, false},
    {"actionBGColorGunMetal", "Gun Metal", nullptr, "", true, false},
    {"actionBGColorDarkNavy", "Dark Navy", nullptr, "", true, false},
    {"actionBGColorDarkWine", "Dark Wine", nullptr, "", true, false},
    {"actionBGColorDarkJade", "Dark Jade", nullptr, "", true, false},
    {"actionBGColorCustom", "Custom", nullptr, "", true, false},
    {"actionShowAllBoundaries", "All Boundaries", "Show Boundaries", "", true, true},
    {"actionShowSurfaceBoundaries", "Surface", "Show Surface Boundaries", "", true, true},
    {"actionShowNormalBoundaries", "Normal", "Show Normal Boundaries", "", true, true},
    {"actionShowSmoothingGroupBoundaries", "Smoothing Group", "Show Smoothing Group Boundaries", "", true, true},
    {"actionShowTextureBoundaries", "Texture", "Show Texture Boundaries", "", true, true},
    {"actionShowMaterialBoundaries", "Material/Layer", "Show Material/Layer Boundaries", "", true, true},
    {"actionShowSolid", "Solid", "Show Solid", "F10", true, true},
    {"actionShowWireframe", "Wireframe", "Show Wireframe", "F11", true, true},
    {"actionShowVertices", "Vertices", "Show Vertices", "F12", true, true},
    {"actionShowTexture", "Texture", "Show Texture and Sharp Edges\n(Edges before simplification only)", "F9", true,
     true},
    {"actionFlatShading", "Flat Shading", "Flat Shading", "", true, true},
    {"actionSmoothShading", "Smooth Shading", "Smooth Shading", "", true, true},
    {"actionDirtyShading", "Dirty Shading", "Dirty Shading", "", true, true},
    {"actionShowBackFaces", "Back Faces", "Show Back Faces", "", true, true},
    {"actionShowColoredBackFaces", "Colored Back Faces", "Show Colored Back Faces", "", true, true},
    {"actionShowAlternateMaterialColors", "Alternate Material Colors", "Show with Alternate Material Colors", "", true,
     true},
    {"actionShowNonManifoldVertices", "Non-manifold", "Show Non-manifold Vertices", "", false, true},
    {"actionShowBoundingBox", "Bounding Box", "Show Bounding Box", "", true, true},
    {"actionShowLighting", "Lighting", "Enable Lighting", "", true, true},
    {"actionResetView", "Reset View", nullptr, "Z", false, false},
    {"actionDrawMouseHelpBox", "Show Mouse Help", nullptr, "", true, true},
    {"actionClearSelection", "Clear Selection", nullptr, "Esc", false, false},
    {"actionSelectionIsolate", "Isolate Selection", nullptr, "", false, false},
    {"actionSelectionBackFromIsolation", "Back from Isolation", nullptr, "", true, false},
    {"actionShowSelectionWithEdges", "Show with Wireframe", "Show Selection with Wireframe", "", false, true},
    {"actionShowSelectionWithSolid", "Show with Solid", "Show Selection with Solid", "", false, true},
    {"actionShowSelectionWithBoxes", "Show with Boxes", "Show Selection with Boxes", "", false, true},
    {"actionOptions", "&Preferences", "Preferences", "", false, false},
    {"actionSimplify", "Build", "Build/Update Simplification Hierarchy", "Ctrl+B", true, false},
    {"actionComputeNormals", "Update Normals", "Update Smooth Normals", "", true, false},
    {"actionAutoUpdateNormals", "Auto Update Normals", "Auto Update Smooth Normals", "", true, true},
    {"actionFixVertices", "Lock Vertices", "Select Vertices to Lock", "", true, true},
    {"actionFixBoundaries", "Lock Boundaries", "Lock Surface Boundaries", "", true, true},
    {"actionShowFixedVertices", "Locked Vertices", "Show Locked Vertices", "", true, true},
    {"actionPreventUVFoldovers", "Prevent UV Foldovers", "Prevent UV (texture coordinates) Foldovers", "", false,
     true},
    {"actionPreventXYFoldovers", "Prevent XY Foldovers", "Prevent XY (vertical projection) Foldovers", "", false,
     true},
    {"actionJoinVertices", "Join Vertices", nullptr, "", false, false},
    {"actionJoinNormals", "Join Normals", nullptr, "", false, false},
    {"actionJoinUVs", "Join Texture Coordinates", nullptr, "", false, false},
    {"actionFindVerticesToJoin", "", nullptr, "", false, false},
    {"actionEliminateTJunctions", "Eliminate T-Junctions", nullptr, "", false, false},
    {"actionDiscardNormals", "Discard Normals", nullptr, "", false, false},
    {"actionDiscardUVs", "Discard Texture Coordinates", nullptr, "", false, false},
    {"actionDiscardSmoothingGroups", "Discard Smoothing Groups", nullptr, "", false, false},
    {"actionSelectUnits", "Units", nullptr, "Ctrl+U", false, false},
    {"actionTestWatertightness", "Watertightness Test", nullptr, "Ctrl+W", true, false},
    {"actionStripifierBuildFromConnectivity", "", nullptr, "", false, false},
    {"actionStripifierImproveAllFaces", "", nullptr, "", false, false},
    {"actionStripifier_ShowStripsWithColors", "", nullptr, "", false, true},
    {"actionStripifierSpare", "", nullptr, "", false, false},
    {"actionStripifier_ImproveFace", "", nullptr, "", false, true},
    {"actionStripifier_ImproveVertex", "", nullptr, "", false, true},
    {"actionStripifier_InvertEdgeConnection", "", nullptr, "", false, true},
    {"actionStripifierSaveOptimizedMesh", "", nullptr, "", false, false},
    {"actionCheckForUpdates", "Check for Updates...", nullptr, "", false, false},
    {"actionUserGuide", "User Guide", nullptr, "F1", false, false},
    {"actionLicenseAgreement", "License Agreement", nullptr, "", false, false},
    {"actionAbout", "About Quorvane", nullptr, "", false, false},
};

// A menu's or toolbar's entries: texts, "---" for separators, ">" + title
// for a sub-menu.
QStringList entries(const QList<QAction*>& actions)
{
    QStringList list;
    for (QAction* action : actions) {
        if (action->isSeparator())
            list << QStringLiteral("---");
        else if (action->menu() != nullptr)
            list << QStringLiteral(">") + action->menu()->title();
        else
            list << action->objectName();
    }
    return list;
}

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out << QString::fromLatin1(name);
    return out;
}

using ActionsTest = MainWindowTest;

TEST_F(ActionsTest, EveryActionHasItsTextShortcutIconAndCheckableState)
{
    for (const ActionRow& row : kActions) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(row.name));
        ASSERT_NE(action, nullptr) << row.name;
        EXPECT_EQ(action->text(), QString::fromLatin1(row.text)) << row.name;
        if (row.toolTip != nullptr) {
            EXPECT_EQ(action->toolTip(), QString::fromLatin1(row.toolTip)) << row.name;
        }
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(row.shortcut)) << row.name;
        EXPECT_EQ(!action->icon().isNull(), row.icon) << row.name;
        EXPECT_EQ(action->isCheckable(), row.checkable) << row.name;
        EXPECT_TRUE(action->statusTip().isEmpty()) << row.name;
    }
    // The window's own actions (panels keep actions of their own).
    EXPECT_EQ(window->findChildren<QAction*>(QRegularExpression(QStringLiteral("^action")), Qt::FindDirectChildrenOnly)
                  .size(),
              qsizetype(std::size(kActions)));
}

TEST_F(ActionsTest, MenusToolbarAndStatusBarInTheirOrder)
{
    QStringList bar;
    for (QAction* action : window->menuBar()->actions())
        bar << action->text();
    EXPECT_EQ(bar, names({"&File", "&View", "&Selection", "Si&mplification", "&Tools", "&Window", "&Help"}));

    const MainWindowUi& ui = window->ui;
    QStringList file = names({"actionOpen", "actionSave", "---"});
    for (int i = 0; i < MainWindowUi::kRecentFileCount; ++i)
        file << QStringLiteral("recentFileAction%1").arg(i);
    file << QStringLiteral("---") << QStringLiteral("actionExit");
    EXPECT_EQ(entries(ui.menuFile->actions()), file);
    EXPECT_EQ(entries(ui.menuView->actions()),
              names({">Color Themes", ">Background Color", "---", ">Boundaries", "---", "actionShowSolid",
                     "actionShowWireframe", "actionShowVertices", "actionShowTexture", "---", "actionFlatShading",
                     "actionSmoothShading", "---", "actionShowBackFaces", "actionShowColoredBackFaces", "---",
                     "actionShowAlternateMaterialColors", "actionShowBoundingBox", "actionShowLighting", "---",
                     "actionShowFixedVertices", "---", "actionDrawMouseHelpBox", "---", "actionResetView"}));
    EXPECT_EQ(entries(ui.menuColorThemes->actions()),
              names({"actionColorThemeLight", "actionColorThemeDark", "actionColorThemeGunMetal",
                     "actionColorThemeDarkNavy", "actionColorThemeDarkRed", "actionColorThemeDarkGreen"}));
    EXPECT_EQ(entries(ui.menuBackgroundColor->actions()),
              names({"actionBGColorWhite", "actionBGColorLightGrey", "actionBGColorGrey", "actionBGColorDarkGrey",
                     "actionBGColorBlack", "---", "actionBGColorBeige", "actionBGColorCerulean", "---",
                     "actionBGColorGunMetal", "actionBGColorDarkNavy", "actionBGColorDarkWine",
                     "actionBGColorDarkJade", "---", "actionBGColorCustom"}));
    EXPECT_EQ(entries(ui.menuBoundaries->actions()),
              names({"actionShowAllBoundaries", "---", "actionShowSurfaceBoundaries", "actionShowTextureBoundaries",
                     "actionShowNormalBoundaries", "actionShowSmoothingGroupBoundaries",
                     "actionShowMaterialBoundaries"}));
    EXPECT_EQ(entries(ui.menuSelection->actions()),
              names({"actionClearSelection", "---", "actionSelectionIsolate", "actionSelectionBackFromIsolation",
                     "---", "actionShowSelectionWithEdges", "actionShowSelectionWithSolid",
                     "actionShowSelectionWithBoxes"}));
    EXPECT_EQ(entries(ui.menuSimplification->actions()),
              names({"actionSimplify", "---", "actionFixVertices", "actionFixBoundaries", "---",
                     "actionPreventUVFoldovers", "actionPreventXYFoldovers", "---", "actionComputeNormals",
                     "actionAutoUpdateNormals"}));
    EXPECT_EQ(entries(ui.menuTools->actions()),
              names({"actionJoinVertices", "actionJoinNormals", "actionJoinUVs", "---", "actionEliminateTJunctions",
                     "---", "actionDiscardNormals", "actionDiscardUVs", "actionDiscardSmoothingGroups", "---",
                     "actionSelectUnits", "actionTestWatertightness", "---", "actionOptions"}));
    EXPECT_EQ(entries(ui.menuHelp->actions()),
              names({"actionUserGuide", "actionLicenseAgreement", "actionCheckForUpdates", "---", "actionAbout"}));
    EXPECT_TRUE(ui.menuProjection->actions().isEmpty());
    EXPECT_EQ(ui.menuProjection->parent(), ui.menuView);

    EXPECT_EQ(entries(ui.toolBar->actions()),
              names({"actionOpen", "actionSave", "---", "actionShowAllBoundaries", "actionShowSurfaceBoundaries",
                     "actionShowTextureBoundaries", "actionShowNormalBoundaries",
                     "actionShowSmoothingGroupBoundaries", "actionShowMaterialBoundaries", "---", "actionShowSolid",
                     "actionShowWireframe", "actionShowVertices", "actionShowTexture", "---", "actionFlatShading",
                     "actionSmoothShading", "---", "actionShowBackFaces", "actionShowColoredBackFaces", "---",
                     "actionShowAlternateMaterialColors", "---", "actionTestWatertightness"}));
    EXPECT_EQ(ui.toolBar->windowTitle(), QStringLiteral("Toolbar"));
    EXPECT_EQ(window->toolBarArea(ui.toolBar), Qt::TopToolBarArea);
    EXPECT_EQ(window->statusBar(), ui.statusBar);

    // In no menu and no toolbar, but reachable by name.
    for (const char* name : {"actionDirtyShading", "actionShowNonManifoldVertices", "actionFindVerticesToJoin",
                             "actionStripifierSpare"}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(action->associatedObjects().isEmpty()) << name << " is shown somewhere";
    }
}

TEST_F(ActionsTest, IconSizeStepsScaleTheToolbar)
{
    const int metric = window->style()->pixelMetric(QStyle::PM_ButtonIconSize);
    EXPECT_EQ(scaledIconSize(window.get(), 0), metric);
    EXPECT_EQ(scaledIconSize(window.get(), 2), 2 * metric);
    EXPECT_EQ(window->ui.toolBar->iconSize(), QSize(3 * metric / 2, 3 * metric / 2)) << "default step 1";
    window->ui.setIconSize(2);
    EXPECT_EQ(window->ui.toolBar->iconSize().width(), scaledIconSize(window->ui.toolBar, 2));
    window->ui.toolBar->setIconSize(QSize(5, 5));
    window->ui.setIconSize(2);  // unchanged value: the toolbar is left alone
    EXPECT_EQ(window->ui.toolBar->iconSize(), QSize(5, 5));
}

TEST_F(ActionsTest, StatesBeforeAndAfterAnImport)
{
    const MainWindowUi& ui = window->ui;
    struct State {
        QAction* action;
        bool enabled;
    };
    const State before[] = {
        {ui.actionSimplify, true},           {ui.actionJoinVertices, true},
        {ui.actionDiscardNormals, true},     {ui.actionSave, false},
        {ui.actionTestWatertightness, false}, {ui.actionSelectionIsolate, false},
        {ui.actionSelectionBackFromIsolation, false}, {ui.actionComputeNormals, false},
        {ui.actionAutoUpdateNormals, false},
    };
    for (const State& s : before)
        EXPECT_EQ(s.action->isEnabled(), s.enabled) << s.action->objectName().toStdString() << " before";
    EXPECT_TRUE(ui.actionDrawMouseHelpBox->isChecked());
    EXPECT_TRUE(ui.actionPreventUVFoldovers->isChecked());
    EXPECT_FALSE(ui.actionPreventXYFoldovers->isChecked());
    EXPECT_FALSE(ui.actionFixBoundaries->isChecked());
    EXPECT_FALSE(ui.recentFilesSeparator->isVisible());

    ASSERT_TRUE(window->loadModelFile(QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj")));
    const State after[] = {
        {ui.actionSave, true},
        {ui.actionTestWatertightness, true},
        {ui.actionSelectionIsolate, true},
        {ui.actionSelectionBackFromIsolation, false},
        {ui.actionSimplify, true},
        {ui.actionSelectUnits, true},
        {ui.actionComputeNormals, false},
        {ui.actionAutoUpdateNormals, false},
    };
    for (const State& s : after)
        EXPECT_EQ(s.action->isEnabled(), s.enabled) << s.action->objectName().toStdString() << " after";
    for (QAction* kind : {ui.actionShowSurfaceBoundaries, ui.actionShowNormalBoundaries,
                          ui.actionShowSmoothingGroupBoundaries, ui.actionShowTextureBoundaries,
                          ui.actionShowMaterialBoundaries, ui.actionShowFixedVertices})
        EXPECT_TRUE(kind->isChecked()) << kind->objectName().toStdString();
    EXPECT_FALSE(ui.actionFixVertices->isChecked());
    EXPECT_FALSE(ui.actionShowTexture->isChecked());
    EXPECT_FALSE(ui.actionShowVertices->isChecked()) << "a model with faces";

    window->enterSimplificationMode();
    for (QAction* off : {ui.actionSimplify, ui.actionJoinVertices, ui.actionJoinNormals, ui.actionJoinUVs,
                         ui.actionEliminateTJunctions, ui.actionDiscardNormals, ui.actionDiscardUVs,
                         ui.actionDiscardSmoothingGroups, ui.actionTestWatertightness, ui.actionSelectUnits})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    EXPECT_TRUE(ui.actionComputeNormals->isEnabled());
    EXPECT_TRUE(ui.actionAutoUpdateNormals->isEnabled());
    window->enterEditingMode();
    EXPECT_TRUE(ui.actionSimplify->isEnabled());
    EXPECT_FALSE(ui.actionAutoUpdateNormals->isChecked());
}

// A model above the option's limit (in millions of faces) is shown flat;
// one at the limit is not.
TEST_F(ActionsTest, AModelAboveTheLiteLimitIsShownFlat)
{
    const QString tetrahedron = QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj");
    float& limit = window->document->options.display.megaTriToLiteViz;
    limit = 4.5e-6f;  // four faces, the tetrahedron's count
    ASSERT_TRUE(window->loadModelFile(tetrahedron));
    EXPECT_FALSE(window->ui.actionFlatShading->isChecked());
    limit = 3.5e-6f;  // three
    ASSERT_TRUE(window->loadModelFile(tetrahedron));
    EXPECT_TRUE(window->ui.actionFlatShading->isChecked());
}

// A point set is no model to simplify: the import fails and names why, and
// the display switches stay as they were.
TEST_F(ActionsTest, APointSetIsRefusedAndLeavesTheDisplayAsItWas)
{
    QTemporaryDir dir;
    const QString points = dir.filePath(QStringLiteral("points.obj"));
    QFile file(points);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    file.close();
    const bool vertices = window->ui.actionShowVertices->isChecked();
    EXPECT_FALSE(window->loadModelFile(points));
    EXPECT_TRUE(window->document->engine->isEmpty());
    EXPECT_TRUE(logMatches(window->logShell->lines().last(),
                           QStringLiteral("Importing '%1' failed after <time>: the model has no faces (3 vertices "
                                          "were read)")
                               .arg(points)));
    EXPECT_EQ(window->ui.actionShowVertices->isChecked(), vertices);
}

}  // namespace
