#include "app/MainWindow.h"
#include "panels/WOptions.h"
#include "viewer/SceneView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QStyle>

#include "app/SettingsStore.h"
#include "document/Document.h"
#include "document/UiMetric.h"
#include "formats/Registry.h"
#include "formats/images/ImageReaders.h"
#include "formats_builtin/BuiltinRegistration.h"
#include "panels/LogShell.h"
#include "panels/WAttribs.h"
#include "panels/WSimplifierHistory.h"
#include "panels/Workspace.h"
#include "style/StylePlain.h"
#include "viewer/GLWidget.h"

Quorvane::Quorvane(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // The settings store every QSettings() of the program uses.
    QCoreApplication::setOrganizationName(QStringLiteral("Telmira"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    const QString refusedSettings = placeSettingsStore();

    const bool maximize = restoreWindowGeometry();

    QIcon icon;
    icon.addPixmap(QPixmap(QStringLiteral(":/pic/QuorvaneIconKVex32.png")), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap(QStringLiteral(":/pic/QuorvaneIconKVex64.png")), QIcon::Normal, QIcon::Off);
    setWindowIcon(icon);

    // The application owns the style once it is installed.
    plainStyle = new StylePlain;
    QApplication::setStyle(plainStyle);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    uiIconMetric = QApplication::style()->pixelMetric(QStyle::PM_ButtonIconSize);

    document = new Document;
    document->options.load();
    // The engine is pointed at its users once they exist
    // (connectDocumentEvents).
    document->recreateEngine(document->options.doublePrecision);
    document->scene.workingUnits = document->options.units.working;

    ui.iconSize = 0;
    createActions();
    // Each command group connects its actions as they are made; nothing
    // triggers them before syncActionStates below.
    connectLoadSaveActions();
    connectMeshActions();
    connectHelpActions();
    connectDisplayActions();
    connectUnitsActions();
    connectSettingsActions();
    createMenus();
    createToolBar(document->options.display.iconSize);
    createStatusBar();
    retranslateActions();
    createRecentFileActions();
    updateRecentFileActions();

    glWidget = new GLWidget(this);
    setCentralWidget(glWidget);
    engineServices = new WindowEngineServices(document, glWidget);
    viewCallback = new WindowViewCallback(document, this);
    createDocks();
    connectDocumentEvents();

    setUpView();
    connect(glWidget, &GLWidget::slowRendering, this, &Quorvane::onSlowRendering);
    connect(glWidget, &GLWidget::showOptions, this, [this](int page) { options(WOptions::EPage(page)); });
    syncActionStates();

    // The format registries: the built-in importers, the nine texture image
    // readers, the built-in exporters.
    registerImporters();
    registerImageReaders();
    registerExporters();

    loadSettings();
    applyViewOptions();
    applyThemeBackground = false;
    setColorTheme();

    setAcceptDrops(true);
    windowTitleBase = tr("Quorvane");
    setCurrentFile(QString());
    createUpdater();
    if (!refusedSettings.isEmpty())
        log(tr("The settings file '%1' is not a regular file: the default settings are used, and nothing is saved "
               "to it")
                .arg(refusedSettings));

    // Maximised only now that the window is complete: the GL view has the
    // window made anew, which forgets a state given before, and a window
    // manager may leave a window mapped before its docks exist normal.
    if (maximize)
        setWindowState(windowState() | Qt::WindowMaximized);
}

Quorvane::~Quorvane()
{
    // The view lets go of the controller and the scene view (and of its GL
    // objects, while its context exists) before the Document goes.
    tearDownView();
    delete viewCallback;
    viewCallback = nullptr;
    if (document != nullptr) {
        // The worker stops and joins before the engine and the scene go.
        document->shutdown();
        delete document;
        document = nullptr;
    }
    logSink.setLogShell(nullptr);
    releaseImporters();
    releaseExporters();
}

void Quorvane::addDock(QDockWidget* dock, Qt::DockWidgetAreas allowed, QWidget* widget, Qt::DockWidgetArea area)
{
    dock->setAllowedAreas(allowed);
    dock->setWidget(widget);
    addDockWidget(area, dock);
    ui.menuWindow->addAction(dock->toggleViewAction());
}

void Quorvane::createDocks()
{
    workspace = new Workspace(this);
    workspace->scene = &document->scene;
    workspace->ui = &ui;
    connect(workspace, &Workspace::selectionOrVisibilityChanged, this, &Quorvane::updateMeshView);
    history = new WSimplifierHistory(this, workspace, engineServices, &document->options.simplification);
    attribs = new WAttribs(this, workspace, engineServices);
    connect(workspace, &Workspace::itemSelectionChanged, attribs, &WAttribs::onWorkspaceSelectionChanged);

    logShell = new WLogShell(this);
    logSink.setLogShell(logShell);

    ui.menuWindow->addSeparator();
    const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
    auto* simplificationDock = new QDockWidget(tr("Simplification"), this);
    simplificationDock->setObjectName(QStringLiteral("simplificationDock"));
    simplificationDock->toggleViewAction()->setIcon(ui.actionSimplify->icon());
    addDock(simplificationDock, sides, history, Qt::LeftDockWidgetArea);
    auto* workspaceDock = new QDockWidget(tr("Workspace"), this);
    workspaceDock->setObjectName(QStringLiteral("workspaceDock"));
    addDock(workspaceDock, sides, workspace, Qt::LeftDockWidgetArea);
    auto* propertiesDock = new QDockWidget(tr("Properties"), this);
    propertiesDock->setObjectName(QStringLiteral("propertiesDock"));
    addDock(propertiesDock, sides, attribs, Qt::LeftDockWidgetArea);
    auto* logDock = new QDockWidget(tr("Log"), this);
    logDock->setObjectName(QStringLiteral("logDock"));
    addDock(logDock, Qt::BottomDockWidgetArea, logShell, Qt::BottomDockWidgetArea);
}

void Quorvane::connectDocumentEvents()
{
    DocumentEvents& events = document->events;
    // The engine's users that hold it: the 3D view and the engine's view
    // callback (the panels take it from the Document each time). The
    // replacement is announced under the engine lock.
    connect(&events, &DocumentEvents::engineReplaced, this, [this](MeshEngine* engine) {
        document->sceneView.engine = engine;
        if (engine != nullptr)
            engine->setViewCallback(viewCallback);
    });
    // In this order: the tree first, then the history panel's counts.
    connect(&events, &DocumentEvents::modelChanged, workspace, &Workspace::rebuildTree);
    connect(&events, &DocumentEvents::modelChanged, history, &WSimplifierHistory::onModelChanged);
    // A move along the hierarchy, in this order: the history panel's counts,
    // then the view and the properties panel's counts.
    connect(&events, &DocumentEvents::meshChanged, history, &WSimplifierHistory::onMeshChanged);
    connect(&events, &DocumentEvents::meshChanged, this, &Quorvane::updateAllViews);
    // The engine made before these connections.
    emit events.engineReplaced(document->engine.get());
}

void Quorvane::log(const QString& line)
{
    if (logShell != nullptr)
        logShell->appendLine(line);
}

void Quorvane::closeEvent(QCloseEvent* event)
{
    document->options.save();
    saveSettings();
    event->accept();
}

bool Quorvane::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Move && isVisible() &&
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0)
        normalFramePosition = pos();
    return handled;
}

void Quorvane::onSlowRendering(float) {}
