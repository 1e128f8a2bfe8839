// The whole road on a real scan: load, build, move to a tenth of the faces
// by typing the count, save; the saved file has the count the panel showed.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include "formats/WideText.h"
#include "panels/WSimplifierHistory.h"
#include "session/DocumentCore.h"
#include "session/Tasks.h"
#include "tests/SharedData.h"
#include "tests/TestTmp.h"
#include "tests/support/RoadTestSupport.h"

namespace {

// The faces of a model file as the program's importer reads it.
std::uint32_t facesInFile(const std::string& path)
{
    DocumentCore document;
    if (!document.recreateEngine(false))
        return 0;
    ImportTask task(document, utf8ToWide(path.c_str()));
    task.run();
    return task.result != nullptr ? document.engine->faceCount() : 0;
}

using RealScanRoad = MainWindowTest;

TEST_F(RealScanRoad, LoadBuildMoveToATenthAndSave)
{
    const std::string scan = sharedDataPath("ply/horse_binLE_normals.ply");
    QV_REQUIRE_SHARED_FILE(scan);
    ASSERT_TRUE(window->loadModelFile(QString::fromStdString(scan)));
    MeshEngine& engine = *window->windowDocument()->engine;
    const std::uint32_t full = engine.faceCount();
    ASSERT_GT(full, 10000u);

    {
        // Should the scan warn about its boundaries, build anyway.
        ModalAnswer anyway([](QWidget* dialog) { pressButton(dialog, QStringLiteral("Yes")); });
        window->windowUi().actionSimplify->trigger();
    }
    WSimplifierHistory& history = *window->historyPanel();
    ASSERT_NE(history.shownHierarchy(), nullptr);
    EXPECT_EQ(history.labelTotalFaces->text(), QString::number(full));

    const std::uint32_t tenth = full / 10;
    history.editFaces->setFocus();
    history.editFaces->selectAll();
    QTest::keyClicks(history.editFaces, QString::number(tenth));
    QTest::keyClick(history.editFaces, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !history.hasPendingMove(); }));
    const std::uint32_t shown = history.editFaces->text().toUInt();
    EXPECT_EQ(shown, engine.faceCount());
    EXPECT_LE(shown, tenth + 10);
    EXPECT_GE(shown + 10, tenth);
    EXPECT_EQ(history.editPercent->text(), QString::asprintf("%.3g", double(shown) / double(full) * 100.0));

    const std::filesystem::path folder = std::filesystem::path(qvTestTmp()) / "road";
    std::filesystem::create_directories(folder);
    const std::string saved = (folder / "horse_tenth.ply").string();
    ASSERT_TRUE(window->saveModelFile(QString::fromStdString(saved)));
    EXPECT_EQ(facesInFile(saved), shown);
}

}  // namespace
