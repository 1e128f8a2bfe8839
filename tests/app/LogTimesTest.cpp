// The elapsed time that ends a command's log line in the real window: the
// time the task took, not the wait's polling step, written in the form that
// suits its length. The wait runs on a clock of the test's own, so every
// time is exact.
#include <gtest/gtest.h>

#include <QAction>

#include <chrono>
#include <cstdint>
#include <thread>

#include "panels/ProgressWait.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "tests/support/RoadTestSupport.h"
#include "viewer/SceneView.h"

namespace {

using LogTimes = RoadTest;

// Waits, without running events (the command is in the middle of its wait),
// until the worker is idle; bounded.
bool workerFinishes(JobWorker& worker)
{
    for (int i = 0; i < kGuiTimeoutMs && !worker.isIdle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return worker.isIdle();
}

TEST_F(LogTimes, TheLoggedTimeIsTheTasksOwn)
{
    ASSERT_TRUE(load("octahedron.obj", kOctahedronObj));
    QAction* action = window->windowUi().actionEliminateTJunctions;
    ASSERT_TRUE(action->isEnabled());
    DocumentCore& document = *window->windowDocument();

    const struct {
        double taskSeconds;
        const char* line;
    } cases[] = {
        {0.0, "Eliminating T-Junctions: 0 edge splits; done in 0.00 sec"},
        {3.25, "Eliminating T-Junctions: 0 edge splits; done in 3.25 sec"},
        {65.5, "Eliminating T-Junctions: 0 edge splits; done in 1:05.50"},
        {3725.25, "Eliminating T-Junctions: 0 edge splits; done in 1:02:05.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(waitUntil(
            [&] { return document.worker.isIdle() && !window->windowDocument()->sceneView.needsPreparation(); }));
        // The engine lock, held here, keeps the task from starting until
        // the wait's first pause, which lets it run and end while the clock
        // moves on by the task's time.
        const std::int64_t frequency = plat::tickFrequency();
        std::int64_t now = 0;
        bool holding = true;
        bool paused = false;
        document.engineLock.enter();
        const WaitClock programClock = setWaitClock(WaitClock{[&] { return now; },
                                                              [&](int milliseconds) {
                                                                  now += std::int64_t(milliseconds) * frequency / 1000;
                                                                  if (paused)
                                                                      return;
                                                                  paused = true;
                                                                  now +=
                                                                      std::int64_t(c.taskSeconds * double(frequency));
                                                                  holding = false;
                                                                  document.engineLock.leave();
                                                                  EXPECT_TRUE(workerFinishes(document.worker));
                                                              }});
        action->trigger();
        setWaitClock(programClock);
        if (holding)
            document.engineLock.leave();
        EXPECT_TRUE(paused) << "the task ran before the wait looked at the worker";
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_EQ(logLines().last(), QString::fromLatin1(c.line));
    }
}

}  // namespace
