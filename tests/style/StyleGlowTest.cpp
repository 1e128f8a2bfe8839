// The glow of running and busy progress bars, driven by an injected clock.
#include "style/StylePlain.h"

#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPixmapCache>
#include <QProgressBar>
#include <QTimer>

namespace {

// Processes events until `done` holds or `ms` milliseconds have passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class PlainStyleGlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        style.setAnimationClock([this] { return now; });
        bar.setStyle(&style);
        QPalette pal = bar.palette();
        pal.setColor(QPalette::Highlight, QColor(0, 0, 255));
        pal.setColor(QPalette::Base, QColor(255, 255, 255));
        bar.setPalette(pal);
        bar.setTextVisible(false);
        bar.setRange(0, 100);
        bar.setValue(50);
        bar.resize(300, 20);
    }

    // Paints the bar at the start of a sweep, when the glow lies wholly
    // outside the chunk, and keeps that image to tell the glow from the bar.
    void startSweep()
    {
        paint();
        reference = grabWidget(&bar);
    }

    // Where the glow is brightest along the bar (x for a horizontal bar, y
    // for a vertical one, on the middle line), or -1 without a glow.
    int brightest()
    {
        const QImage image = grabWidget(&bar);
        const bool vertical = bar.orientation() == Qt::Vertical;
        const int n = vertical ? image.height() : image.width();
        int best = -1, bestGain = 0;
        for (int i = 0; i < n; ++i) {
            const int x = vertical ? image.width() / 2 : i;
            const int y = vertical ? i : image.height() / 2;
            const int gain = qGray(image.pixel(x, y)) - qGray(reference.pixel(x, y));
            if (gain > bestGain) {
                best = i;
                bestGain = gain;
            }
        }
        return best;
    }

    void paint() { (void)grabWidget(&bar); }

    qint64 now = 1'000'000;
    QImage reference;
    StylePlain style;
    QProgressBar bar;
};

// The glow advances 250 pixels a second along the filled part, entering
// from the side the bar fills from.
TEST_F(PlainStyleGlow, AdvancesWithTime)
{
    struct Case {
        const char* name;
        Qt::Orientation orientation;
        bool inverted;
        Qt::LayoutDirection direction;
        int firstMs;      // a time at which the glow lies inside the chunk
        int step;         // pixels it moves in the next 200 ms
        int firstCentre;  // where its middle is at firstMs
    };
    // At 50 % a horizontal bar's chunk covers 150 of its 300 pixels; the
    // glow is 120 long, so at p pixels into the sweep its middle is at
    // p - 60 from the chunk's start.
    const Case cases[] = {
        {"left to right", Qt::Horizontal, false, Qt::LeftToRight, 400, 50, 40},
        {"inverted", Qt::Horizontal, true, Qt::LeftToRight, 400, -50, 299 - 40},
        {"right to left", Qt::Horizontal, false, Qt::RightToLeft, 400, -50, 299 - 40},
        {"right to left, inverted", Qt::Horizontal, true, Qt::RightToLeft, 400, 50, 40},
        {"vertical, filling upwards", Qt::Vertical, false, Qt::LeftToRight, 800, -50, 299 + 120 - 200 + 60},
    };
    for (const Case& c : cases) {
        bar.setOrientation(c.orientation);
        bar.setInvertedAppearance(c.inverted);
        bar.setLayoutDirection(c.direction);
        bar.resize(c.orientation == Qt::Horizontal ? QSize(300, 20) : QSize(20, 300));
        bar.reset();
        bar.setValue(50);
        startSweep();
        EXPECT_EQ(style.animatedWidgetCount(), 1) << c.name;
        now += c.firstMs;
        const int first = brightest();
        now += 200;
        const int second = brightest();
        EXPECT_NEAR(first, c.firstCentre, 1) << c.name;
        EXPECT_NEAR(second - first, c.step, 1) << c.name;
        // Next case: a fresh sweep.
        bar.setValue(0);
        paint();
        EXPECT_EQ(style.animatedWidgetCount(), 0) << c.name;
    }
}

// Past the chunk the glow starts a new sweep: 2g pixels after its start
// (g = 120) plus the chunk's length.
TEST_F(PlainStyleGlow, StartsANewSweepAfterPassingTheChunk)
{
    startSweep();
    now += 400;
    const int early = brightest();
    now += 4 * (2 * 120 + 150 + 1) - 400;  // just past the end of the sweep
    paint();
    now += 400;
    EXPECT_EQ(brightest(), early);
    EXPECT_EQ(style.animatedWidgetCount(), 1);
}

// A bar at 0 % or at 100 % has no glow; a busy bar glows over its whole
// length and keeps sweeping.
TEST_F(PlainStyleGlow, OnlyRunningAndBusyBarsGlow)
{
    for (int value : {0, 100}) {
        bar.setValue(value);
        paint();
        EXPECT_EQ(style.animatedWidgetCount(), 0) << value;
        const QImage before = grabWidget(&bar);
        now += 400;
        EXPECT_EQ(grabWidget(&bar), before) << value << ": no glow";
    }

    // Busy: the glow runs over a Base ground (made grey here, where a white
    // glow shows).
    QPalette pal = bar.palette();
    pal.setColor(QPalette::Base, QColor(128, 128, 128));
    bar.setPalette(pal);
    bar.setRange(0, 0);
    startSweep();
    EXPECT_EQ(style.animatedWidgetCount(), 1);
    now += 800;
    EXPECT_NEAR(brightest(), 200 - 60, 1);
    const qint64 sweep = 4 * (2 * 120 + 300 + 1);
    for (int round = 0; round < 3; ++round) {
        now += sweep;  // past the end of the sweep: a new one starts
        paint();
        EXPECT_EQ(style.animatedWidgetCount(), 1) << round;
        now += 800;
        EXPECT_NEAR(brightest(), 200 - 60, 1) << round;
    }
}

// Hiding a bar drops its record at the next tick; the timer stops when no
// record is left.
TEST_F(PlainStyleGlow, HiddenBarStopsTheTimer)
{
    style.setAnimationClock({});  // the real monotonic clock
    bar.show();
    paint();
    ASSERT_EQ(style.animatedWidgetCount(), 1);
    EXPECT_TRUE(style.isAnimationTimerActive());
    bar.hide();
    EXPECT_TRUE(waitUntil([&] { return style.animatedWidgetCount() == 0 && !style.isAnimationTimerActive(); }));
}

TEST_F(PlainStyleGlow, BarsOfOneSizeShareTheGlowPixmap)
{
    QPixmapCache::clear();
    QProgressBar other;
    other.setStyle(&style);
    other.setRange(0, 10);
    other.setValue(3);
    other.resize(500, 30);
    paint();
    QPixmap first;
    ASSERT_TRUE(QPixmapCache::find(QStringLiteral("progress-120-14"), &first));
    EXPECT_EQ(first.size(), QSize(120, 14));
    (void)grabWidget(&other);
    QPixmap second;
    ASSERT_TRUE(QPixmapCache::find(QStringLiteral("progress-120-14"), &second));
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(style.animatedWidgetCount(), 2);
}

// A widget destroyed while animated leaves no dangling record behind: the
// next tick drops it, and the other bar keeps its glow.
TEST_F(PlainStyleGlow, DestroyedBarIsForgotten)
{
    auto other = std::make_unique<QProgressBar>();
    other->setStyle(&style);
    other->setRange(0, 0);
    other->resize(200, 20);
    (void)grabWidget(other.get());
    bar.show();
    startSweep();
    ASSERT_EQ(style.animatedWidgetCount(), 2);
    other.reset();
    EXPECT_TRUE(waitUntil([&] { return style.animatedWidgetCount() == 1; }));
    now += 400;
    EXPECT_NEAR(brightest(), 40, 1);
}

}  // namespace
