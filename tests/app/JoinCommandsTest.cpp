// The join commands on the real window: the import runs them with the
// thresholds for imported models and the Tools menu with its own; a model
// that cannot be joined offers a reload; the units an import assigns.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include "document/Document.h"
#include "model/Tags.h"
#include "runtime/FourCharTag.h"
#include "tests/support/GuiTestSupport.h"

namespace {

const QString kCube = QStringLiteral(QV_TEST_DATA "/ply/cube.ply");

// Two triangles along one diagonal whose shared corners lie 0.002 apart: too
// far for the import's joins, near enough for a join within 1 % of the
// model's size.
QString writeNearlyJoinedPair(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("pair.obj"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "v 1.002 0 0\nv 1 1 0\nv 0 1.002 0\n"
        "f 1 2 3\nf 4 5 6\n");
    return path;
}

using JoinCommandsTest = MainWindowTest;

TEST_F(JoinCommandsTest, TheImportAndTheMenuJoinWithTheirOwnThresholds)
{
    QTemporaryDir dir;
    const QString pair = writeNearlyJoinedPair(dir);
    ASSERT_FALSE(pair.isEmpty());
    window->windowDocument()->options.joining.joinVerticesThreshold = 1.0f;
    ASSERT_TRUE(window->loadModelFile(pair));
    EXPECT_TRUE(
        logLinesMatch(logLines(),
                      {QStringLiteral("Importing '%1': done in <time>").arg(pair),
                       QStringLiteral("'pair.obj' properties:"), QStringLiteral("  Number of independent meshes: 1"),
                       QStringLiteral("  Total number of vertices: 6"), QStringLiteral("  Total number of faces: 2"),
                       QStringLiteral("Joining vertices with 0.0001 threshold: 6 resulting vertices, done in <time>"),
                       QStringLiteral("Joining normals: <n> vertices affected; done in <time>"),
                       QStringLiteral("Joining texture coordinates: <n> vertices affected; done in <time>")}));
    EXPECT_FALSE(window->windowDocument()->postImportJoining);

    const qsizetype before = logLines().size();
    window->windowUi().actionJoinVertices->trigger();
    ASSERT_EQ(logLines().size(), before + 1);
    EXPECT_TRUE(logMatches(logLines().back(),
                           QStringLiteral("Joining vertices with 1 threshold: 4 resulting vertices, done in <time>")))
        << logLines().back().toStdString();

    window->windowUi().actionJoinNormals->trigger();
    EXPECT_TRUE(logMatches(logLines().back(), QStringLiteral("Joining normals: <n> vertices affected; done in <time>")))
        << logLines().back().toStdString();
    window->windowUi().actionJoinUVs->trigger();
    EXPECT_TRUE(logMatches(logLines().back(),
                           QStringLiteral("Joining texture coordinates: <n> vertices affected; done in <time>")))
        << logLines().back().toStdString();
}

// Abort in a join: the log says that the join was aborted, with its time;
// during an import it also ends the import's joins, while the model stays
// loaded. The abort is asked for where the join's first step reports, as a
// press of Abort there would.
TEST_F(JoinCommandsTest, AnAbortedJoinIsLoggedAndEndsTheImportsJoins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pair.obj"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\n"
            "f 1/1/1 2/1/1 3/1/1\nf 4/1/1 5/1/1 6/1/1\n");
    }
    ProgressRecord& progress = window->windowDocument()->progress;
    progress.requestAbortAtForTesting(makeTag("JVFG"), 0);
    ASSERT_TRUE(window->loadModelFile(path));
    EXPECT_TRUE(
        logLinesMatch(logLines(),
                      {QStringLiteral("Importing '%1': done in <time>").arg(path),
                       QStringLiteral("'pair.obj' properties:"), QStringLiteral("  Number of independent meshes: 1"),
                       QStringLiteral("  Total number of vertices: 6"), QStringLiteral("  Total number of faces: 2"),
                       QStringLiteral("Joining vertices: aborted after <time>")}));
    EXPECT_EQ(window->modelPath(), path);
    EXPECT_EQ(window->windowDocument()->engine->faceCount(), 2u);
    EXPECT_EQ(window->windowDocument()->engine->vertexCount(), 6u);

    const struct {
        QAction* action;
        const char* step;
        QString aborted;
    } joins[] = {{window->windowUi().actionJoinVertices, "JVFG",
                  QStringLiteral("Joining vertices: aborted after <time>")},
                 {window->windowUi().actionJoinNormals, "HMJA",
                  QStringLiteral("Joining normals: aborted after <time>")},
                 {window->windowUi().actionJoinUVs, "HMJA",
                  QStringLiteral("Joining texture coordinates: aborted after <time>")}};
    for (const auto& join : joins) {
        SCOPED_TRACE(join.step);
        progress.requestAbortAtForTesting(fourCharTag(join.step), 0);
        join.action->trigger();
        EXPECT_TRUE(logMatches(logLines().back(), join.aborted)) << logLines().back().toStdString();
    }
    // Nothing was joined; a join that is not aborted says it is done.
    window->windowUi().actionJoinVertices->trigger();
    EXPECT_TRUE(
        logMatches(logLines().back(),
                   QStringLiteral("Joining vertices with 0.0001 threshold: 4 resulting vertices, done in <time>")))
        << logLines().back().toStdString();
}

// What the box says, and what its two buttons do: with no model (an engine
// without meshes counts as converted) Ok leaves everything as it was; after
// a save that reordered the faces for the vertex cache, Reload imports the
// model again.
TEST_F(JoinCommandsTest, AModelThatCannotBeJoinedOffersAReload)
{
    const QString text = QStringLiteral(
        "Joining of vertices, normals and UVs cannot be applied, since the model has been converted to a different "
        "representation for Texture vizualization.");
    const QString informative = QStringLiteral("To join vertices, normals or UVs, please, reload the model.");
    auto answerWith = [&](const QString& button) {
        return [=](QWidget* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Quorvane"));
            EXPECT_EQ(messageBoxText(box), text);
            EXPECT_EQ(messageBoxInformativeText(box), informative);
            QStringList buttons = buttonTexts(box);
            buttons.sort();
            EXPECT_EQ(buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Reload")}));
            EXPECT_TRUE(pressButton(box, button));
        };
    };

    {
        ModalAnswer answer(answerWith(QStringLiteral("OK")));
        window->windowUi().actionJoinVertices->trigger();
        EXPECT_TRUE(answer.answered());
        EXPECT_TRUE(logLines().isEmpty());
        EXPECT_TRUE(window->modelPath().isEmpty());
    }

    window->windowDocument()->options.vCacheOptimize = true;
    ASSERT_TRUE(window->loadModelFile(kCube));
    QTemporaryDir dir;
    ASSERT_TRUE(window->saveModelFile(dir.filePath(QStringLiteral("ordered.obj"))));
    ASSERT_FALSE(window->windowUi().actionJoinNormals->isEnabled());
    {
        // The action is disabled; the command is still reachable.
        ModalAnswer answer(answerWith(QStringLiteral("Reload")));
        window->joinNormals();
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_TRUE(logMatches(logLines().value(0), QStringLiteral("Importing '%1': done in <time>").arg(kCube)))
        << logLines().value(0).toStdString() << " (the log starts afresh with the reload)";
    EXPECT_EQ(window->windowDocument()->engine->faceCount(), 12u);
    EXPECT_TRUE(window->windowUi().actionJoinNormals->isEnabled()) << "the reloaded model can be joined again";
}

TEST_F(JoinCommandsTest, AnImportAssignsItsUnitsOnlyWhenAskedTo)
{
    UnitsOptions& units = window->windowDocument()->options.units;
    units.working = 2;
    units.import = 5;
    units.assignOnImport = false;
    ASSERT_TRUE(window->loadModelFile(kCube));
    EXPECT_EQ(units.working, 2);
    EXPECT_EQ(window->windowDocument()->scene.workingUnits, 2);

    units.assignOnImport = true;
    ASSERT_TRUE(window->loadModelFile(kCube));
    EXPECT_EQ(units.working, 5);
    EXPECT_EQ(window->windowDocument()->scene.workingUnits, 5);
}

}  // namespace
