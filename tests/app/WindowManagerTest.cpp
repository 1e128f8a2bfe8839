// The window's size, place and state between runs under a window manager
// (openbox), which frames the window, places it and maximises it: a normal
// window comes back exactly where it was closed, run after run, and a
// maximised one comes back maximised over the screen with its docks at
// their width.
//
// A window manager takes the whole display, and the other GUI tests share
// theirs without one: these tests start openbox only on a display of their
// own (QV_TEST_OWN_DISPLAY, set by the CTest test WindowManager.Geometry,
// which runs them under tools/with-display.sh) and skip elsewhere, or when
// openbox is not installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "tests/TestTmp.h"
#include "tests/support/GuiTestSupport.h"
#include "viewer/GLWidget.h"

namespace {

std::string text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QV_TEST_OWN_DISPLAY"))
            GTEST_SKIP() << "starts a window manager, so runs only on a display of its own "
                            "(the CTest test WindowManager.Geometry)";
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            GTEST_SKIP() << "openbox is not installed";
        useProgramSettingsStore();
        QSettings().clear();
        // openbox runs its start-up command once it manages the display.
        const QString ready = QString::fromLocal8Bit(qvTestTmp()) + QStringLiteral("/openbox-ready");
        QFile::remove(ready);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.setStandardErrorFile(QProcess::nullDevice());
        manager_.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                 QStringLiteral("touch '%1'").arg(ready)});
        ASSERT_TRUE(manager_.waitForStarted(kGuiTimeoutMs));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); })) << "openbox did not start";
    }

    void TearDown() override
    {
        window.reset();
        QSettings().clear();
        if (manager_.state() != QProcess::NotRunning) {
            manager_.terminate();
            if (!manager_.waitForFinished(kGuiTimeoutMs))
                manager_.kill();
            manager_.waitForFinished(kGuiTimeoutMs);
        }
    }

    static void store(int x, int y, int width, int height, bool maximized)
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("view"));
        settings.setValue(QStringLiteral("posX"), x);
        settings.setValue(QStringLiteral("posY"), y);
        settings.setValue(QStringLiteral("sizeX"), width);
        settings.setValue(QStringLiteral("sizeY"), height);
        settings.setValue(QStringLiteral("maximized"), maximized ? 1 : 0);
        settings.endGroup();
        settings.sync();
    }

    static QRect storedGeometry()
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("view"));
        return QRect(settings.value(QStringLiteral("posX")).toInt(), settings.value(QStringLiteral("posY")).toInt(),
                     settings.value(QStringLiteral("sizeX")).toInt(), settings.value(QStringLiteral("sizeY")).toInt());
    }

    static bool storedMaximized() { return QSettings().value(QStringLiteral("view/maximized")).toInt() > 0; }

    // The window as the program starts it: built, then shown.
    void start()
    {
        window = std::make_unique<Quorvane>();
        window->show();
    }

    std::unique_ptr<Quorvane> window;

private:
    QProcess manager_;
};

// The frame's corner stays at the stored place and the inside keeps the
// stored size, start after start.
TEST_F(UnderWindowManager, ANormalWindowComesBackExactlyWhereItWasClosed)
{
    const QRect place(70, 50, 1100, 900);
    store(place.x(), place.y(), place.width(), place.height(), false);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        start();
        ASSERT_TRUE(waitUntil([&] {
            return window->isVisible() && window->frameGeometry().topLeft() == place.topLeft() &&
                   window->size() == place.size() && window->frameGeometry() != window->geometry();
        })) << "framed at "
            << text(window->frameGeometry()) << ", inside " << text(window->geometry());
        EXPECT_FALSE(window->isMaximized());
        window->close();
        EXPECT_EQ(storedGeometry(), place);
        EXPECT_FALSE(storedMaximized());
        window.reset();
    }
}

// A window closed maximised comes back maximised, over the whole available
// area, with its docks and view as in a window maximised by hand (it used
// to come back normal, its docks squeezed). The normal place and size stay
// stored as they were (they used to creep one pixel right and down at each
// close: the maximised window's frame has no border).
TEST_F(UnderWindowManager, AMaximisedWindowComesBackMaximised)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The docks and the view in a window maximised by the user.
    store(60, 40, 1000, 850, false);
    start();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->frameGeometry() != window->geometry(); }));
    window->showMaximized();
    ASSERT_TRUE(waitUntil([&] { return window->isMaximized() && window->frameGeometry() == area; }))
        << "framed at " << text(window->frameGeometry());
    auto* history = window->findChild<QDockWidget*>(QStringLiteral("simplificationDock"));
    ASSERT_NE(history, nullptr);
    const int dockWidth = history->width();
    const QSize viewSize = window->view()->size();
    window->close();
    EXPECT_TRUE(storedMaximized());
    EXPECT_EQ(storedGeometry(), QRect(60, 40, 1000, 850));
    window.reset();

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        start();
        ASSERT_TRUE(waitUntil([&] {
            return window->isMaximized() && window->frameGeometry() == area && window->view()->size() == viewSize;
        })) << "framed at "
            << text(window->frameGeometry()) << ", maximised: " << window->isMaximized() << ", view "
            << window->view()->width() << "x" << window->view()->height();
        history = window->findChild<QDockWidget*>(QStringLiteral("simplificationDock"));
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->width(), dockWidth) << "the docks keep their width";
        EXPECT_EQ(window->normalGeometry().size(), QSize(1000, 850));
        window->close();
        EXPECT_TRUE(storedMaximized());
        EXPECT_EQ(storedGeometry(), QRect(60, 40, 1000, 850));
        window.reset();
    }
}

}  // namespace
