// The wait of every long command: no dialog for a task that ends within the
// delay; after it the modal progress dialog, which Escape cannot close and
// whose Abort stops the task; and the elapsed-time text of the log lines.
#include "panels/ProgressWait.h"
#include "panels/WProgress.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "runtime/ProgressRecord.h"
#include "runtime/ThreadBase.h"
#include "session/DocumentCore.h"
#include "tests/support/GuiTestSupport.h"

namespace {

TEST(FormatElapsedTime, Table)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0.00 sec"},        {3.25, "3.25 sec"},  {59.999, "60.00 sec"},  {60.0, "1:00.00"},
        {65.5, "1:05.50"},        {600.0, "10:00.00"}, {3600.0, "1:00:00.00"}, {3725.25, "1:02:05.25"},
        {36125.0, "10:02:05.00"}, {-2.0, "0.00 sec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatElapsedTime(c.seconds).toStdString(), c.text) << c.seconds;
}

// Reports progress until asked to stop or until released; stops early on an
// abort request as the engine's passes do.
class FakeLongTask final : public WorkerTask {
public:
    explicit FakeLongTask(ProgressRecord& progress) : progress_(progress) {}
    void run() override
    {
        progress_.setGroupText("Fake group");
        progress_.beginTask(0x46414B45, "Counting");
        progress_.setTaskFormat("%s: %u of %u done");
        progress_.setMaximum(1000);
        progress_.setAbortable(true);
        for (std::uint32_t i = 0; !release.load(); i = (i + 1) % 1000) {
            progress_.setValue(i);
            if (progress_.abortRequested()) {
                progress_.markAborted();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::atomic<bool> release{false};

private:
    ProgressRecord& progress_;
};

// Watches for a progress dialog being shown.
class ShowWatcher : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<WProgress*>(object) != nullptr)
            ++shown;
        return false;
    }
    int shown = 0;
};

class ProgressWaitTest : public ::testing::Test {
protected:
    void SetUp() override { qApp->installEventFilter(&watcher); }
    void TearDown() override { qApp->removeEventFilter(&watcher); }
    ShowWatcher watcher;
    JobWorker worker;
    ProgressRecord progress;
};

TEST_F(ProgressWaitTest, ATaskWithinTheDelayOpensNoDialog)
{
    FakeLongTask task(progress);
    task.release = true;
    progress.reset();
    ASSERT_TRUE(worker.post(&task));
    // A delay far longer than the task can take even on a loaded machine,
    // where the worker thread may wait for a core well past the program's
    // 0.3 s: the wait must end when the task does, without a dialog.
    const double delay = kGuiTimeoutMs / 1000.0;
    const double t = waitWithProgress(nullptr, &worker, &progress, delay);
    EXPECT_TRUE(worker.isIdle());
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, delay) << "the wait ends with the task, not with the delay";
    EXPECT_EQ(watcher.shown, 0);
}

TEST_F(ProgressWaitTest, ALongTaskShowsTheDialogAfterTheDelayAndStopsOnAbort)
{
    FakeLongTask task(progress);
    progress.reset();
    ASSERT_TRUE(worker.post(&task));
    const std::int64_t start = plat::ticks();
    double shownAfter = -1.0;
    bool escapeIgnored = false;
    QString title, group, step;
    ModalAnswer answer(
        [&](QWidget* dialog) {
            shownAfter = plat::secondsBetween(start, plat::ticks());
            title = dialog->windowTitle();
            auto* abort = dialog->findChild<QPushButton*>(QStringLiteral("buttonAbort"));
            ASSERT_NE(abort, nullptr);
            // The task has made itself abortable; the refresh shows it.
            ASSERT_TRUE(waitUntil([&] { return abort->isEnabled(); }));
            group = dialog->findChild<QLabel*>(QStringLiteral("labelGroup"))->text();
            step = dialog->findChild<QLabel*>(QStringLiteral("labelTask"))->text();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &escape);
            QCoreApplication::processEvents();
            escapeIgnored = dialog->isVisible();
            abort->click();
            EXPECT_FALSE(abort->isEnabled()) << "an abort cannot be asked twice";
        },
        ModalAnswer::ProgressDialogs::Answer);
    const double t = waitWithProgress(nullptr, &worker, &progress, 0.3);
    ASSERT_TRUE(answer.answered());
    EXPECT_TRUE(worker.isIdle());
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_GE(shownAfter, 0.3) << "the dialog shows only after the delay";
    EXPECT_GE(t, shownAfter);
    EXPECT_EQ(title, QStringLiteral("Progress"));
    EXPECT_EQ(group, QStringLiteral("Fake group"));
    EXPECT_TRUE(step.startsWith(QStringLiteral("Counting: "))) << step.toStdString();
    EXPECT_TRUE(step.endsWith(QStringLiteral(" of 1000 done"))) << step.toStdString();
    EXPECT_TRUE(escapeIgnored) << "Escape must not close the dialog while the task runs";
    EXPECT_TRUE(progress.aborted());
}

TEST_F(ProgressWaitTest, TheDialogClosesByItselfWhenTheTaskEnds)
{
    FakeLongTask task(progress);
    progress.reset();
    ASSERT_TRUE(worker.post(&task));
    bool busyBar = false;
    ModalAnswer answer(
        [&](QWidget* dialog) {
            // The worker may not have begun the task by the time the delay has
            // passed on a loaded machine: wait for the refresh that shows it.
            auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"));
            busyBar = bar != nullptr && waitUntil([&] { return bar->maximum() == 1000; });
            task.release = true;  // the dialog must notice the idle worker on its own
        },
        ModalAnswer::ProgressDialogs::Answer);
    waitWithProgress(nullptr, &worker, &progress, 0.3);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(busyBar);
    EXPECT_TRUE(worker.isIdle());
    EXPECT_FALSE(progress.aborted());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

namespace {

// Counts its runs and the thread it ran on.
class CountingTask final : public WorkerTask {
public:
    void run() override
    {
        ++runs;
        onThread = plat::currentThreadId();
    }
    int runs = 0;
    std::uint64_t onThread = 0;
};

TEST(RunWorkerTask, RunsOnTheWorkerOrHereWhenTheWorkerHasNoThread)
{
    DocumentCore document;
    CountingTask onWorker;
    runWorkerTask(nullptr, document, onWorker);
    EXPECT_EQ(onWorker.runs, 1);
    EXPECT_NE(onWorker.onThread, plat::currentThreadId());

    ThreadBase::failNextStartsForTesting(1);
    DocumentCore threadless;
    ASSERT_FALSE(threadless.worker.hasThread());
    CountingTask here;
    const double t = runWorkerTask(nullptr, threadless, here);
    EXPECT_EQ(here.runs, 1) << "a refused post must not drop the command";
    EXPECT_EQ(here.onThread, plat::currentThreadId());
    EXPECT_GE(t, 0.0);
}

}  // namespace
