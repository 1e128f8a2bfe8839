// The real main window with small generated models, for the tests of the
// simplification road (history panel, mesh commands, units):
//
//   RoadTest        MainWindowTest whose stored options turn off the joins
//                   run after an import, so every fixture arrives as written
//   gridObj(n, ...) an n x n grid of vertices on a gently curved sheet
//   load(name, text)  writes the OBJ text to the test's folder and opens it
//
// Waits are bounded (tests/support/GuiTestSupport.h) and wait for the state
// they check, never for a time.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/MainWindow.h"
#include "document/Document.h"
#include "document/Options.h"
#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "runtime/JobWorker.h"
#include "tests/TestTmp.h"
#include "tests/support/GuiTestSupport.h"

// An n x n grid over [0, 3] x [0, 3] on the sheet z = 0.3 sin(x) cos(y):
// 2 (n - 1)^2 faces, every interior vertex on six of them. With seam set,
// the column of vertices at x = 1.5 (n odd) is written twice, once for
// each half, so the two halves meet along an open seam of coincident
// vertices.
inline std::string gridObj(int n, bool seam = false)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    const int middle = (n - 1) / 2;
    auto z = [](double x, double y) { return 0.3 * std::sin(x) * std::cos(y); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = 3.0 * i / (n - 1), y = 3.0 * j / (n - 1);
            out << "v " << x << ' ' << y << ' ' << z(x, y) << '\n';
        }
    // The seam copies: index n*n + j + 1 for row j.
    if (seam)
        for (int j = 0; j < n; ++j) {
            const double x = 3.0 * middle / (n - 1), y = 3.0 * j / (n - 1);
            out << "v " << x << ' ' << y << ' ' << z(x, y) << '\n';
        }
    auto index = [&](int i, int j, bool rightHalf) {
        if (seam && rightHalf && i == middle)
            return n * n + j + 1;
        return j * n + i + 1;
    };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const bool right = i >= middle;
            const int a = index(i, j, right), b = index(i + 1, j, right), c = index(i + 1, j + 1, right),
                      d = index(i, j + 1, right);
            out << "f " << a << ' ' << b << ' ' << c << "\nf " << a << ' ' << c << ' ' << d << '\n';
        }
    return out.str();
}

// A closed octahedron: 6 vertices, 8 faces, no open edge.
inline const char* const kOctahedronObj =
    "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
    "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n";

// Holds the document's worker busy until released, as another command's
// task would. A test that fails before releasing it releases it on the way
// out, and waits for the worker to leave run().
class BlockingTask final : public WorkerTask {
public:
    ~BlockingTask() override
    {
        release.store(true);
        if (started.load())
            while (!finished.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void run() override
    {
        started.store(true);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished.store(true);
    }
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

// Makes task the worker's running job. A job posted but not yet taken is
// replaced by a later post (the view posts its preparation when a queued
// refresh runs), so the task is posted again whenever the worker is idle
// until it has started.
inline bool occupyWorker(JobWorker& worker, BlockingTask& task)
{
    return waitUntil([&] {
        if (task.started.load())
            return true;
        if (worker.isIdle())
            (void)worker.post(&task);
        return false;
    });
}

class RoadTest : public MainWindowTest {
protected:
    void prepareSettings() override
    {
        QSettings settings;
        settings.setValue(QStringLiteral("options/formatVersion"), Options::kFormatVersion);
        settings.setValue(QStringLiteral("options/postImport/applyPostImport"), false);
    }

    // Writes text to name in the test's folder and opens it in the window.
    bool load(const std::string& name, const std::string& text)
    {
        const std::filesystem::path folder = std::filesystem::path(qvTestTmp()) / "road";
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / name;
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        return window->loadModelFile(QString::fromStdString(path.string()));
    }

    MeshEngine& engine() { return *window->windowDocument()->engine; }
    SimplificationHierarchy& hierarchy() { return *window->windowDocument()->engine->hierarchy(); }

    // The log lines from the first one that starts with prefix.
    QStringList logFrom(const QString& prefix) const
    {
        const QStringList lines = logLines();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return lines.mid(i);
        return {};
    }
};
