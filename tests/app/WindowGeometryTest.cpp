// The window's size and place between runs: what a start makes of the
// stored values (clamped to the screen) and what closing stores, a maximised
// window included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include <cstdlib>
#include <memory>
#include <optional>

#include "app/MainWindow.h"
#include "tests/support/GuiTestSupport.h"

namespace {

using WindowGeometry = MainWindowTest;

struct StoredGeometry {
    const char* name;
    std::optional<int> posX, posY, sizeX, sizeY;
};

// The window a start makes of the stored values, on an available area of
// W x H with the default size Dw x Dh.
struct ExpectedGeometry {
    int x, y, width, height;
};

ExpectedGeometry expectedFor(const StoredGeometry& stored, int W, int H, int Dw, int Dh)
{
    ExpectedGeometry e{};
    const int sx = stored.sizeX.value_or(Dw), sy = stored.sizeY.value_or(Dh);
    e.width = W < sx ? W : std::max(sx, Dw);
    e.height = H < sy ? H : std::max(sy, Dh);
    const int px = stored.posX.value_or((W - e.width) / 2), py = stored.posY.value_or((H - e.height) / 2);
    e.x = px > W - e.width ? W - e.width : std::max(px, 0);
    e.y = py > H - e.height ? H - e.height : std::max(py, 0);
    return e;
}

TEST_F(WindowGeometry, AStartClampsTheStoredSizeAndPlaceToTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int W = area.width(), H = area.height();
    const int m = QApplication::style()->pixelMetric(QStyle::PM_ButtonIconSize);
    const int f = std::abs(m - 16) * 5;
    const int Dw = 4 * f + 992, Dh = 2 * f + 832;
    ASSERT_GE(W, Dw + 100) << "the virtual screen is too small for this test";
    ASSERT_GE(H, Dh + 100) << "the virtual screen is too small for this test";

    const StoredGeometry cases[] = {
        {"first start: the default size, centred", {}, {}, {}, {}},
        {"too small a size is raised to the default", 10, 20, 600, 400},
        {"too large a size is the screen's", {}, {}, 3 * W, 3 * H},
        {"a place past the right and bottom edges is moved back", W, H, Dw + 50, Dh + 50},
        {"a negative place becomes 0", -40, -7, {}, {}},
        {"a stored size and place inside the screen stay", 33, 44, Dw + 60, Dh + 70},
    };
    for (const StoredGeometry& stored : cases) {
        SCOPED_TRACE(stored.name);
        window.reset();
        QSettings settings;
        settings.clear();
        auto store = [&](const char* key, const std::optional<int>& value) {
            if (value)
                settings.setValue(QStringLiteral("view/") + QString::fromLatin1(key), *value);
        };
        store("posX", stored.posX);
        store("posY", stored.posY);
        store("sizeX", stored.sizeX);
        store("sizeY", stored.sizeY);
        settings.sync();

        window = std::make_unique<Quorvane>();
        const ExpectedGeometry e = expectedFor(stored, W, H, Dw, Dh);
        EXPECT_EQ(window->pos(), QPoint(e.x, e.y));
        EXPECT_EQ(window->size(), QSize(e.width, e.height));
        EXPECT_FALSE(window->isMaximized());
    }
}

TEST_F(WindowGeometry, AFirstStartOnAnHdScreenIsCentred)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.size() != QSize(1920, 1080) || QApplication::style()->pixelMetric(QStyle::PM_ButtonIconSize) != 16)
        GTEST_SKIP() << "needs the 1920 x 1080 virtual screen and 16-pixel icons of the test run";
    EXPECT_EQ(window->size(), QSize(992, 832));
    EXPECT_EQ(window->pos(), QPoint(464, 124));
}

// Closing stores the normal window's place and size, and the next start
// puts the window there.
TEST_F(WindowGeometry, ClosingStoresThePlaceAndSizeForTheNextStart)
{
    window->move(70, 50);
    window->resize(1100, 900);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(1100, 900); }));
    const QPoint place = window->pos();
    window->close();
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("view/maximized")).toInt(), 0);
    EXPECT_EQ(settings.value(QStringLiteral("view/posX")).toInt(), place.x());
    EXPECT_EQ(settings.value(QStringLiteral("view/posY")).toInt(), place.y());
    EXPECT_EQ(settings.value(QStringLiteral("view/sizeX")).toInt(), 1100);
    EXPECT_EQ(settings.value(QStringLiteral("view/sizeY")).toInt(), 900);

    window.reset();
    window = std::make_unique<Quorvane>();
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(window->size(), QSize(1100, 900));
}

// A maximised window stays maximised while it closes (it does not jump back
// to its normal size first); what is stored is the normal window, and the
// next start maximises again over it.
TEST_F(WindowGeometry, AMaximisedWindowStoresItsNormalGeometryWithoutLeavingItsState)
{
    window->move(60, 40);
    window->resize(1000, 850);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(1000, 850); }));
    const QPoint place = window->pos();
    window->showMaximized();
    ASSERT_TRUE(window->isMaximized());

    window->saveSettings();
    EXPECT_TRUE(window->isMaximized()) << "saving leaves the window maximised";
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("view/maximized")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("view/posX")).toInt(), place.x());
    EXPECT_EQ(settings.value(QStringLiteral("view/posY")).toInt(), place.y());
    EXPECT_EQ(settings.value(QStringLiteral("view/sizeX")).toInt(), 1000);
    EXPECT_EQ(settings.value(QStringLiteral("view/sizeY")).toInt(), 850);

    window.reset();
    window = std::make_unique<Quorvane>();
    EXPECT_TRUE(window->isMaximized());
    // Shown once complete, as main() shows it: a window mapped before its
    // docks exist may be left normal by a window manager.
    EXPECT_FALSE(window->isVisible()) << "the constructor showed the window";
    EXPECT_EQ(window->normalGeometry().size(), QSize(1000, 850));
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->normalGeometry().size(), QSize(1000, 850));
}

}  // namespace
