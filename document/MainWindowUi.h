// The main window's actions, menus, toolbar, status bar and recent-file
// actions. Built once by the main window's constructor (createActions,
// createMenus, createToolBar, createStatusBar, retranslateActions,
// createRecentFileActions, in this order); every action is a child of the
// window whose objectName is its member name, so tests and other parts find
// it with findChild<QAction*>("actionOpen").
//
// The record only holds the objects; the command files connect the actions
// they serve (see app/MainWindow.h for which file connects which).
#pragma once

#include <QtGlobal>

class QAction;
class QMenu;
class QStatusBar;
class QToolBar;
class QWidget;

struct MainWindowUi {
    QAction* actionOpen = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionExit = nullptr;

    // Colour themes.
    QAction* actionColorThemeLight = nullptr;
    QAction* actionColorThemeDark = nullptr;
    QAction* actionColorThemeGunMetal = nullptr;
    QAction* actionColorThemeDarkNavy = nullptr;
    QAction* actionColorThemeDarkRed = nullptr;
    QAction* actionColorThemeDarkGreen = nullptr;

    // Background colours.
    QAction* actionBGColorWhite = nullptr;
    QAction* actionBGColorLightGrey = nullptr;
    QAction* actionBGColorGrey = nullptr;
    QAction* actionBGColorDarkGrey = nullptr;
    QAction* actionBGColorBlack = nullptr;
    QAction* actionBGColorBeige = nullptr;
    QAction* actionBGColorCerulean = nullptr;
    QAction* actionBGColorGunMetal = nullptr;
    QAction* actionBGColorDarkNavy = nullptr;
    QAction* actionBGColorDarkWine = nullptr;
    QAction* actionBGColorDarkJade = nullptr;
    QAction* actionBGColorCustom = nullptr;

    // Boundaries: all, then the five kinds.
    QAction* actionShowAllBoundaries = nullptr;
    QAction* actionShowSurfaceBoundaries = nullptr;
    QAction* actionShowNormalBoundaries = nullptr;
    QAction* actionShowSmoothingGroupBoundaries = nullptr;
    QAction* actionShowTextureBoundaries = nullptr;
    QAction* actionShowMaterialBoundaries = nullptr;

    // Display modes.
    QAction* actionShowSolid = nullptr;
    QAction* actionShowWireframe = nullptr;
    QAction* actionShowVertices = nullptr;
    QAction* actionShowTexture = nullptr;

    QAction* actionFlatShading = nullptr;
    QAction* actionSmoothShading = nullptr;
    QAction* actionDirtyShading = nullptr;
    QAction* actionShowBackFaces = nullptr;
    QAction* actionShowColoredBackFaces = nullptr;
    QAction* actionShowAlternateMaterialColors = nullptr;
    QAction* actionShowNonManifoldVertices = nullptr;
    QAction* actionShowBoundingBox = nullptr;
    QAction* actionShowLighting = nullptr;
    QAction* actionResetView = nullptr;
    QAction* actionDrawMouseHelpBox = nullptr;

    // Selection.
    QAction* actionClearSelection = nullptr;
    QAction* actionSelectionIsolate = nullptr;
    QAction* actionSelectionBackFromIsolation = nullptr;
    QAction* actionShowSelectionWithEdges = nullptr;
    QAction* actionShowSelectionWithSolid = nullptr;
    QAction* actionShowSelectionWithBoxes = nullptr;

    // Simplification.
    QAction* actionOptions = nullptr;
    QAction* actionSimplify = nullptr;
    QAction* actionComputeNormals = nullptr;
    QAction* actionAutoUpdateNormals = nullptr;
    QAction* actionFixVertices = nullptr;
    QAction* actionFixBoundaries = nullptr;
    QAction* actionShowFixedVertices = nullptr;
    QAction* actionPreventUVFoldovers = nullptr;
    QAction* actionPreventXYFoldovers = nullptr;

    // Tools. The seven from actionJoinVertices to actionDiscardSmoothingGroups
    // without actionFindVerticesToJoin are the repair actions.
    QAction* actionJoinVertices = nullptr;
    QAction* actionJoinNormals = nullptr;
    QAction* actionJoinUVs = nullptr;
    QAction* actionFindVerticesToJoin = nullptr;
    QAction* actionEliminateTJunctions = nullptr;
    QAction* actionDiscardNormals = nullptr;
    QAction* actionDiscardUVs = nullptr;
    QAction* actionDiscardSmoothingGroups = nullptr;
    QAction* actionSelectUnits = nullptr;
    QAction* actionTestWatertightness = nullptr;

    // Face-strip tools (in no menu).
    QAction* actionStripifierBuildFromConnectivity = nullptr;
    QAction* actionStripifierImproveAllFaces = nullptr;
    QAction* actionStripifier_ShowStripsWithColors = nullptr;
    QAction* actionStripifierSpare = nullptr;
    QAction* actionStripifier_ImproveFace = nullptr;
    QAction* actionStripifier_ImproveVertex = nullptr;
    QAction* actionStripifier_InvertEdgeConnection = nullptr;
    QAction* actionStripifierSaveOptimizedMesh = nullptr;

    // Help.
    QAction* actionCheckForUpdates = nullptr;
    QAction* actionUserGuide = nullptr;
    QAction* actionLicenseAgreement = nullptr;
    QAction* actionAbout = nullptr;

    static constexpr int kRecentFileCount = 8;
    QAction* recentFileActions[kRecentFileCount] = {};
    QAction* recentFilesSeparator = nullptr;

    QToolBar* toolBar = nullptr;
    QStatusBar* statusBar = nullptr;

    QMenu* menuFile = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuColorThemes = nullptr;
    QMenu* menuBoundaries = nullptr;
    QMenu* menuBackgroundColor = nullptr;
    QMenu* menuProjection = nullptr;
    QMenu* menuSelection = nullptr;
    QMenu* menuSimplification = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuWindow = nullptr;
    QMenu* menuHelp = nullptr;

    // The "iconSize" option value the toolbar icons were last sized for.
    qint8 iconSize = 0;

    // Resizes the toolbar icons when iconSize differs from the stored value.
    void setIconSize(int iconSize);
};

// The toolbar icon edge in pixels for an "iconSize" value:
// m * (iconSize + 2) / 2, m being the widget style's button-icon size.
int scaledIconSize(const QWidget* widget, int iconSize);
