// The main window as it starts and ends: title, docks, log pane and menus;
// the services it hands out; closing saves the options and the window's
// settings; destroying it leaves no worker thread behind.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "panels/WSimplifierHistory.h"
#include "panels/Workspace.h"
#include "runtime/JobWorker.h"
#include "tests/support/GuiTestSupport.h"
#include "viewer/GLWidget.h"
#include "viewer/SceneView.h"

namespace {

// Threads of this process that carry the worker's name.
int workerThreads()
{
    // Linux lists each thread of the process as a directory under /proc/self/task, with its name
    // in the file comm. The kernel keeps only 15 bytes of a name, so a longer kThreadName would
    // never match here. getline drops the trailing newline, which the exact comparison needs. A
    // thread that ends between the listing and the open leaves the name empty and is not counted.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == JobWorker::kThreadName)
            ++count;
    }
    return count;
}

using MainWindowStart = MainWindowTest;

TEST_F(MainWindowStart, TitleDocksAndLogPane)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane"));
    EXPECT_EQ(window->centralWidget(), window->view());

    struct Dock {
        const char* name;
        const char* title;
        Qt::DockWidgetArea area;
    };
    const Dock docks[] = {{"simplificationDock", "Simplification", Qt::LeftDockWidgetArea},
                          {"workspaceDock", "Workspace", Qt::LeftDockWidgetArea},
                          {"propertiesDock", "Properties", Qt::LeftDockWidgetArea},
                          {"logDock", "Log", Qt::BottomDockWidgetArea}};
    // The table only proves that its own docks exist; this count also fails the test when a fifth
    // dock is added without an entry.
    EXPECT_EQ(window->findChildren<QDockWidget*>().size(), 4);
    for (const Dock& d : docks) {
        // The lookup goes by object name, not by title, so renaming the object breaks it even if
        // the window looks the same.
        auto* dock = window->findChild<QDockWidget*>(QString::fromLatin1(d.name));
        ASSERT_NE(dock, nullptr) << d.name;
        EXPECT_EQ(dock->windowTitle(), QString::fromLatin1(d.title));
        EXPECT_EQ(window->dockWidgetArea(dock), d.area) << d.name;
        // Qt reports a widget as visible only when its ancestors are shown too, so the window must
        // already be on screen here.
        EXPECT_TRUE(dock->isVisible()) << d.name;
    }
    auto* logView = window->findChild<QTextEdit*>(QStringLiteral("logView"));
    ASSERT_NE(logView, nullptr);
    EXPECT_TRUE(logView->isReadOnly());
    // The dock pointer is used without a check because the loop above has already ended the test
    // if logDock is missing.
    EXPECT_EQ(window->findChild<QDockWidget*>(QStringLiteral("logDock"))->widget(), window->logPane());

    // The Window menu: the toolbar's toggle, a separator, the four docks'.
    QStringList windowMenu;
    for (QAction* action : window->windowUi().menuWindow->actions())
        windowMenu << (action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(windowMenu,
              (QStringList{QStringLiteral("Toolbar"), QStringLiteral("---"), QStringLiteral("Simplification"),
                           QStringLiteral("Workspace"), QStringLiteral("Properties"), QStringLiteral("Log")}));
}

TEST_F(MainWindowStart, DocumentEngineAndWorkerAreReady)
{
    Document* document = window->windowDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->engine, nullptr);
    EXPECT_EQ(document->engine->precision(), Precision::Single);
    EXPECT_EQ(document->scene.workingUnits, 2);
    EXPECT_TRUE(document->worker.hasThread());
    EXPECT_TRUE(document->worker.isIdle());
    EXPECT_TRUE(document->options.optionsReset) << "a first start takes the defaults";

    EngineServices* services = window->panelServices();
    ASSERT_NE(services, nullptr);
    // These compare addresses: the services must hand out the document's own worker and progress
    // record, not second instances.
    EXPECT_EQ(services->document(), document);
    EXPECT_EQ(services->worker(), &document->worker);
    EXPECT_EQ(services->progressRecord(), &document->progress);
}

// Every engine the Document makes is announced; the view takes it from the
// announcement, the panels from the Document, and a model change rebuilds
// the tree before the history panel counts the faces.
TEST_F(MainWindowStart, TheViewAndThePanelsFollowTheDocumentsAnnouncements)
{
    Document& document = *window->windowDocument();
    EXPECT_EQ(document.sceneView.engine, document.engine.get());
    EXPECT_EQ(window->panelServices()->document(), &document);
    ASSERT_TRUE(window->loadModelFile(QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj")));
    ASSERT_NE(window->workspacePanel()->rootItem, nullptr);
    ASSERT_EQ(window->workspacePanel()->rootItem->childCount(), 1);
    EXPECT_EQ(window->historyPanel()->labelTotalFaces->text(), QStringLiteral("4"));

    std::vector<MeshEngine*> announced;
    // A connection to a plain lambda runs inside the emit, so the list is filled by the time
    // recreateEngine returns.
    QObject::connect(&document.events, &DocumentEvents::engineReplaced,
                     [&announced](MeshEngine* engine) { announced.push_back(engine); });
    ASSERT_TRUE(document.recreateEngine(true));
    // Exactly one announcement is expected, carrying the engine the document now holds. The
    // assertion also guards announced[0] below against an empty list.
    ASSERT_EQ(announced, std::vector<MeshEngine*>{document.engine.get()});
    // The engine started in single precision, so Double shows that the argument true took effect.
    EXPECT_EQ(announced[0]->precision(), Precision::Double);
    EXPECT_EQ(document.sceneView.engine, document.engine.get());

    // The new engine dropped the model.
    emit document.events.modelChanged();
    // With no model the root item still exists and merely has no children.
    ASSERT_NE(window->workspacePanel()->rootItem, nullptr);
    EXPECT_EQ(window->workspacePanel()->rootItem->childCount(), 0);
    EXPECT_EQ(window->historyPanel()->labelTotalFaces->text(), QStringLiteral("0"));

    // A model loaded into the new engine is what the panels count.
    ASSERT_TRUE(window->loadModelFile(QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj")));
    // Loading must fill the engine made by recreateEngine, not make another one.
    EXPECT_EQ(document.engine.get(), announced[0]);
    EXPECT_EQ(window->historyPanel()->labelTotalFaces->text(), QStringLiteral("4"));
}

// Suspensions are counted, not flagged. The count goes 0, 1 for the outer guard, 2 for the inner,
// 3 for the direct call, back to 2 on resumePainting, 1 when the inner guard leaves its scope and
// 0 after the outer. A direct suspendPainting needs its own resumePainting, while a guard releases
// itself.
TEST_F(MainWindowStart, PaintingGuardsNest)
{
    GLWidget* view = window->view();
    EXPECT_EQ(view->suspendCount(), 0);
    {
        GLUpdateGuard outer(view);
        EXPECT_EQ(view->suspendCount(), 1);
        {
            GLUpdateGuard inner(view);
            window->panelServices()->suspendPainting();
            EXPECT_EQ(view->suspendCount(), 3);
            window->panelServices()->resumePainting();
        }
        EXPECT_EQ(view->suspendCount(), 1) << "painting resumes only with the outer guard";
        // The counter is read while painting is already suspended, so a difference could only come
        // from the grab, which asks for a render at once.
        const std::uint64_t frames = view->framesPainted();
        (void)view->grabFramebuffer();
        EXPECT_EQ(view->framesPainted(), frames) << "no frame is drawn while suspended";
    }
    EXPECT_EQ(view->suspendCount(), 0);
}

TEST_F(MainWindowStart, LogSinkWritesLinesAndClears)
{
    window->viewLog().writeLine("first");
    window->viewLog().writeLine("");
    window->viewLog().writeLine("<b>not bold</b> & \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(logLines(),
              (QStringList{QStringLiteral("first"), QString(), QStringLiteral("<b>not bold</b> & \u00e9t\u00e9")}));
    window->viewLog().clear();
    window->viewLog().writeLine("only");
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("only")});
}

TEST_F(MainWindowStart, ClosingSavesTheOptionsAndTheWindowSettings)
{
    // The suffix is changed in memory only, so finding it in the settings below proves that
    // closing wrote it.
    window->windowDocument()->options.saveSuffix = QStringLiteral("_Closed");
    window->setOpenDialogStart(QStringLiteral("/models"), QStringLiteral("PLY files (*.ply)"));
    EXPECT_TRUE(window->close()) << "closing is never refused";
    // QSettings objects on the same store share their data within a process, so this one sees the
    // values without a sync.
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("options/formatVersion")).toInt(), 25);
    EXPECT_EQ(settings.value(QStringLiteral("options/export/saveSuffix")).toString(), QStringLiteral("_Closed"));
    EXPECT_EQ(settings.value(QStringLiteral("LastOpenDir")).toString(), QStringLiteral("/models"));
    EXPECT_EQ(settings.value(QStringLiteral("OpenFileFilter")).toString(), QStringLiteral("PLY files (*.ply)"));
}

TEST(MainWindowLifetime, DestroyingTheWindowLeavesNoWorkerThread)
{
    // The store is chosen before the clear, because a default QSettings acts on whichever store is
    // current.
    useProgramSettingsStore();
    QSettings().clear();
    // The count is compared with this starting value, not with zero, so worker threads that exist
    // already do not matter.
    const int before = workerThreads();
    {
        // The inner scope destroys the window before the next count; closing alone does not end
        // its lifetime.
        Quorvane window;
        window.show();
        EXPECT_EQ(workerThreads(), before + 1);
        window.close();
    }
    EXPECT_EQ(workerThreads(), before);
    // The next start reads what the first one saved.
    Quorvane again;
    // False means that saved options were found, in contrast to a first start, where the flag is
    // true.
    EXPECT_FALSE(again.windowDocument()->options.optionsReset);
    QSettings().clear();
}

}  // namespace
