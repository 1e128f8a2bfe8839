// The main window: owns the Document for the program's lifetime, builds the
// actions, menus, toolbar, docks and the 3D view, and offers every command.
//
// This header holds the wiring only. The commands live in one source file per
// group, each implementing the members of its block below:
//
//   MainWindow.cpp        construction and destruction, docks, title, close
//   MainWindowActions.cpp actions, menus, toolbar, status bar, action states
//   LoadSaveCommands.cpp  open, save, recent files, drag and drop, message logs
//   DisplayCommands.cpp   view and selection display, background, themes
//   MeshCommands.cpp      build, normals, joins, repairs, tests, view refresh
//   SettingsCommands.cpp  preferences, units, precision, stored window state
//   HelpCommands.cpp      user guide, licence, about, update check
//
// A group's actions are created by MainWindowActions.cpp and connected by
// the group's own file, in its connect function called from the constructor.
#pragma once

#include <QMainWindow>
#include <QPalette>
#include <QPoint>
#include <QString>

#include <cstdint>

#include "app/WindowServices.h"
#include "document/MainWindowUi.h"
#include "panels/WOptionsPage.h"

class EngineServices;
class QColor;
class QSettings;
class WindowSceneViewHost;
class WindowViewTaskRunner;
class GLWidget;
class MeshEngine;
class MessageLog;
class QDockWidget;
class QMimeData;
class StylePlain;
class Updater;
class WAttribs;
class WLogShell;
class WSimplifierHistory;
class Workspace;
struct Document;
enum class LogOrigin;

class Quorvane : public QMainWindow {
    Q_OBJECT

public:
    explicit Quorvane(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~Quorvane() override;

    // Appends one line to the log pane, as plain text.
    void log(const QString& line);

    // ---- Loading and saving (LoadSaveCommands.cpp) ----
    // Every way of opening a file ends here (menu, recent list, drop, command
    // line, file-open event, reload). True when a model was loaded.
    bool loadModelFile(const QString& fileName);
    // Exports the loaded model; true when the writer reported success.
    bool saveModelFile(const QString& fileName);
    // Records the model file: title, actionSave, recent-file list.
    void setCurrentFile(const QString& fileName);
    void updateRecentFileActions();
    // Prints an import's or export's numbered messages, one line each.
    void writeMessageLog(const MessageLog& log, LogOrigin origin);

public slots:
    void open();
    // Asks for the name, format and objects with the save dialog, then saves.
    void save();
    void openRecentFile();

    // ---- Actions, menus, toolbar, status bar (MainWindowActions.cpp) ----
public:
    void syncActionStates();
    // A model was loaded and has no hierarchy yet.
    void enterEditingMode();
    // A hierarchy was built.
    void enterSimplificationMode();
    // After a successful import.
    void applyModelLoadedState();

    // ---- Display commands and colour themes (DisplayCommands.cpp, ColorThemes.cpp) ----
public slots:
    void toggleShowSolid(bool on);
    void toggleShowWireframe(bool on);
    void toggleShowVertices(bool on);
    void toggleShowTexture(bool on);
    void toggleFlatShading(bool on);
    void toggleSmoothShading(bool on);
    void toggleDirtyShading(bool on);
    void clearSelection();
    void selectionIsolate();
    void selectionBackFromIsolation();
    void onBGColorWhite();
    void onBGColorLightGrey();
    void onBGColorGrey();
    void onBGColorDarkGrey();
    void onBGColorBlack();
    void onBGColorBeige();
    void onBGColorCerulean();
    void onBGColorGunMetal();
    void onBGColorDarkNavy();
    void onBGColorDarkWine();
    void onBGColorDarkJade();
    void onBGColorCustom();
    // Fits the camera to what is shown, unrotated, at zoom 1.
    void resetView();
    // Offers the solid-only display for a model above the "megaTriToLiteViz"
    // threshold while a heavy display mode is on; true when it asked.
    bool switchToLiteViz();
    void setColorThemeLight(bool on);
    void setColorThemeDark(bool on);
    void setColorThemeGunMetal(bool on);
    void setColorThemeDarkNavy(bool on);
    void setColorThemeDarkRed(bool on);
    void setColorThemeDarkGreen(bool on);
    // Checks (or unchecks) the action of theme 1 to 6 (the stored numbering).
    void selectColorThemeAction(int theme, bool on);
    // The start-up theme: the stored "ColorTheme", else Dark with its
    // background.
    void setColorTheme();

public:
    // The display options into the view (colours, sizes, the default
    // material, the fast-navigation thresholds, the toolbar icon size).
    void applyViewOptions();

    // ---- Mesh commands (MeshCommands.cpp) ----
public slots:
    // Builds the simplification hierarchy (after the boundary-quality
    // warning, which the user may decline).
    void simplify();
    void computeNormals();
    void toggleAutoUpdateNormals(bool on);
    void toggleFixVertices(bool on);
    void toggleFixBoundaries(bool on);
    void togglePreventUVFoldovers(bool on);
    void togglePreventXYFoldovers(bool on);
    void joinVertices();
    void joinNormals();
    void joinUVs();
    void showCantJoinAndReload();
    void findVerticesToJoin();
    void eliminateTJunctions();
    void discardNormals();
    void discardUVs();
    void discardSmoothingGroups();
    void convertToVertexAttribs();
    void convertToRawAtVertexAttribs();
    void weldAtVertexAttribsToVDups();
    void testWatertightness();
    void stripifierBuildFromConnectivity();
    void stripifierImproveAllFaces();
    void stripifierAnalyzeStrips();
    void stripifierSaveOptimizedMesh();
    void on_actionStripifier_ImproveVertex_triggered();
    void on_actionStripifier_InvertEdgeConnection_triggered();
    void on_actionStripifier_ImproveFace_triggered();
    void on_actionStripifier_ShowStripsWithColors_triggered();
    // Marks the view changed and repaints it.
    void updateMeshView();
    // updateMeshView, then the properties panel's counts.
    void updateAllViews();

public:
    // Before the hierarchy is built (forSimplify) or the model is converted
    // for textures: when most edges of some kind are boundaries, asks whether
    // to go on. True when the user declined.
    bool checkMeshQuality(bool forSimplify);

    // ---- Settings, units and precision (SettingsCommands.cpp) ----
public slots:
    // The preferences dialog, opened on page (PageNone: its first page).
    // After OK the engine is rebuilt when the precision changed (which drops
    // the loaded model), the display options go to the view and the toolbar,
    // and the panels are refreshed when the options changed.
    void options(preferences_page::EPage page);
    void options();
    void saveSettings();
    void loadSettings();
    // Size and position from the group "view", clamped to the screen; true
    // when the window was closed maximised (the constructor maximises it
    // once it is complete).
    bool restoreWindowGeometry();

    // ---- Units (UnitsCommands.cpp) ----
public slots:
    // The units dialog in working mode: the scene's units, and the model
    // scaled when the user asked for a conversion.
    void selectUnits();
    // After an import: the units dialog in import mode when the options ask
    // for it, then the import units as working units when they say so.
    void assignUnitsOnImport();

    // ---- Help, about and update check (HelpCommands.cpp) ----
public slots:
    // Starts a check unless one is running; the result comes to
    // updaterCheckFinished.
    void checkForUpdates();
    void openUserGuide();
    void openEULA();
    void about();
    // Reports the result of every check, automatic or manual.
    void updaterCheckFinished();

public slots:
    // Connected to the view's slowRendering signal; does nothing.
    void onSlowRendering(float fps);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // ---- The window's parts, for tests and the window's service objects ----
    // Set once by the constructor; each lives as long as the window.
    // The actions, menus, toolbar and status bar.
    const MainWindowUi& windowUi() const { return ui; }
    Document* windowDocument() const { return document; }
    // The 3D view.
    GLWidget* view() const { return glWidget; }
    Workspace* workspacePanel() const { return workspace; }
    WSimplifierHistory* historyPanel() const { return history; }
    WAttribs* propertiesPanel() const { return attribs; }
    const WLogShell* logPane() const { return logShell; }
    // What the panels reach of the window.
    EngineServices* panelServices() const { return engineServices; }
    // The log that the scene view and the view controller write to.
    WindowLogSink& viewLog() { return logSink; }
    // The loaded model's path as the import got it; empty when none.
    const QString& modelPath() const { return currentFile; }
    // The folder the open dialog starts in.
    const QString& openDialogFolder() const { return lastOpenDir; }
    // The folder the next open dialog starts in and the filter it selects.
    void setOpenDialogStart(const QString& folder, const QString& filter)
    {
        lastOpenDir = folder;
        openFileFilter = filter;
    }
    // The colour theme, 1 to 6 (0 before the first is applied).
    std::uint8_t colorThemeNumber() const { return colorTheme; }
    const Updater* updateCheck() const { return updater; }
    // False while an update check that the window started by itself is
    // outstanding.
    bool updateCheckIsManual() const { return manualUpdateCheck; }

private:
    // The window's parts. The commands reach them directly; the pointers
    // are set once by the constructor and live as long as the window
    // (widgets are children of the window and deleted by Qt).
    MainWindowUi ui;
    GLWidget* glWidget = nullptr;
    WLogShell* logShell = nullptr;
    Workspace* workspace = nullptr;  // the workspace tree
    WAttribs* attribs = nullptr;     // the properties panel
    QString currentFile;             // the loaded model's path as the import got it
    QString lastOpenDir;             // where the open dialog starts
    QString windowTitleBase;         // the bare title
    QString openFileFilter;          // the filter last chosen in the open dialog
    // Where the normal window's frame was last seen (its place while the
    // window is maximised; the frame of a maximised window may differ).
    QPoint normalFramePosition;
    Document* document = nullptr;                // owned
    EngineServices* engineServices = nullptr;    // lives as long as the program
    WindowViewCallback* viewCallback = nullptr;  // owned
    WSimplifierHistory* history = nullptr;       // the simplification history panel
    WindowLogSink logSink;
    WindowViewTaskRunner* viewTaskRunner = nullptr;  // owned; the view's preparation on the worker
    WindowSceneViewHost* sceneViewHost = nullptr;    // owned; what a click in the view selects
    StylePlain* plainStyle = nullptr;                // the application style, once in the build
    Updater* updater = nullptr;                      // the update check, once in the build
    bool manualUpdateCheck = true;
    std::uint8_t colorTheme = 0;
    bool applyThemeBackground = false;
    QPalette themePalette;

    void createDocks();
    // Points the 3D view and the panels at the engine now and on every
    // engineReplaced of the Document, and refreshes the panels (and, after
    // a move, the view) on every modelChanged and meshChanged
    // (document/DocumentEvents.h).
    void connectDocumentEvents();
    void addDock(QDockWidget* dock, Qt::DockWidgetAreas allowed, QWidget* widget, Qt::DockWidgetArea area);
    void createActions();
    void createMenus();
    void createToolBar(int iconSize);
    void createStatusBar();
    void retranslateActions();
    void createRecentFileActions();
    // Each command file connects the actions of its group.
    void connectLoadSaveActions();
    void connectMeshActions();
    void connectHelpActions();
    void connectSettingsActions();
    // Replaces the engine by one of the precision the options ask for; the
    // loaded model is dropped.
    void switchPrecision();
    // Creates the update check and starts it when an automatic check is due.
    void createUpdater();
    void connectDisplayActions();
    // The 3D view in the window (DisplayCommands.cpp): wiring at
    // construction, detaching before the Document goes, the check states of
    // the display actions, the view's stored switches and background.
    void setUpView();
    void tearDownView();
    void syncDisplayActionStates();
    void saveViewSwitches(QSettings& settings) const;
    void loadViewSwitches(const QSettings& settings);
    void setBackground(float r, float g, float b);
    QColor backgroundAsColor() const;
    void applyColorTheme(std::uint8_t theme, bool on);
    void connectUnitsActions();
    // The discard commands: discard is the engine's pass, which returns the
    // number of meshes it changed; message has %1 for that number and %2
    // for the number of meshes.
    void discardFromMeshes(std::uint32_t (MeshEngine::*discard)(), const QString& message);
};

// The loadable model file a drag carries: exactly one local file with the
// extension obj, ply, wrl, fbx, dae, 3ds or stl (any letter case) that exists
// and is not a directory; otherwise empty. The path is used as it is.
QString localFileFromMimeData(const QMimeData* mime);
