// The mesh commands in the real window: the watertightness box, joins,
// T-junction removal, discards, the boundary-quality warning before a
// build, the cannot-join box, the units command and the units asked after
// an import, and densities and locks of the properties panel in the next
// build.
#include "viewer/GLWidget.h"  // GLEW first

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "model/Mesh.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "panels/WAttribs.h"
#include "panels/WSimplifierHistory.h"
#include "panels/WUnits.h"
#include "panels/Workspace.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"
#include "tests/model/MeshTestSupport.h"
#include "tests/support/RoadTestSupport.h"
#include "viewer/GLUIController.h"
#include "viewer/SceneView.h"
#include "viewer/ViewFlags.h"

namespace {

// Two triangles left of x = 1 and three right of it; the vertex (1, 0.5)
// of the right ones lies on the left triangle's edge from (1, 0) to (1, 1):
//
//   (0,1) 4 ----- 3 (1,1) ---- 7 (2,1)
//         |     / |  \        |
//         |   /   |    5 ---- |         5 = (1, 0.5)
//         | /     |  /      \ |
//   (0,0) 1 ----- 2 (1,0) ---- 6 (2,0)
const char* const kTJunctionObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 1 0.5 0\nv 2 0 0\nv 2 1 0\n"
    "f 1 2 3\nf 1 3 4\nf 2 6 5\nf 5 6 7\nf 5 7 3\n";

// Three meshes when split by groups; only "a" has normals and texture
// coordinates, only "b" smoothing groups.
const char* const kThreeMeshesObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 4 0 0\nv 5 0 0\nv 5 1 0\n"
    "vn 0 0 1\nvt 0 0\nvt 1 0\nvt 1 1\n"
    "g a\nf 1/1/1 2/2/1 3/3/1\ng b\ns 1\nf 4 5 6\ng c\ns off\nf 7 8 9\n";

// Every edge of the octahedron is a normal seam (a normal per face), a
// texture seam (texture coordinates per corner) and a smoothing boundary (a
// group per face); none is open.
std::string facetedOctahedronObj()
{
    std::string text = "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n";
    const int faces[8][3] = {{1, 3, 5}, {3, 2, 5}, {2, 4, 5}, {4, 1, 5}, {3, 1, 6}, {2, 3, 6}, {4, 2, 6}, {1, 4, 6}};
    for (int f = 0; f < 8; ++f) {
        text += "vn " + std::to_string(f % 2 ? 1 : -1) + " " + std::to_string(f / 4 ? 1 : -1) + " " +
                std::to_string(f % 4 < 2 ? 1 : -1) + "\n";
        for (int k = 0; k < 3; ++k)
            text += "vt " + std::to_string(f) + " " + std::to_string(k) + "\n";
    }
    for (int f = 0; f < 8; ++f) {
        text += "s " + std::to_string(f + 1) + "\nf";
        for (int k = 0; k < 3; ++k)
            text +=
                " " + std::to_string(faces[f][k]) + "/" + std::to_string(3 * f + k + 1) + "/" + std::to_string(f + 1);
        text += "\n";
    }
    return text;
}

// Eight triangles that share no vertex: every edge is open.
std::string triangleSoupObj()
{
    std::string text;
    for (int t = 0; t < 8; ++t) {
        const std::string x = std::to_string(2 * t);
        text += "v " + x + " 0 0\nv " + x + ".5 0 0.2\nv " + x + " 1 0.1\n";
    }
    for (int t = 0; t < 8; ++t)
        text +=
            "f " + std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + " " + std::to_string(3 * t + 3) + "\n";
    return text;
}

// The OBJ reader splits the next loads by groups (one mesh per group) while
// it lives.
class SplitByGroups {
public:
    SplitByGroups() : saved_(objImportOptions()->splitByGroups) { objImportOptions()->splitByGroups = 1; }
    ~SplitByGroups() { objImportOptions()->splitByGroups = saved_; }

private:
    std::uint8_t saved_;
};

struct BoxText {
    QString title, text, info;
    QStringList buttons;
};

// Answers the next message box with the button text, recording what it
// said.
class BoxAnswer {
public:
    explicit BoxAnswer(const QString& button)
        : answer_([this, button](QWidget* dialog) {
              auto* box = qobject_cast<QMessageBox*>(dialog);
              if (box != nullptr) {
                  seen.title = box->windowTitle();
                  seen.text = box->text();
                  seen.info = box->informativeText();
                  seen.buttons = buttonTexts(box);
                  seen.buttons.sort();
              }
              if (!pressButton(dialog, button) && box != nullptr)
                  box->reject();
          })
    {}
    bool answered() const { return answer_.answered(); }
    BoxText seen;

private:
    ModalAnswer answer_;
};

class MeshCommandsTest : public RoadTest {
protected:
    // The watertightness box's texts for the loaded model.
    BoxText watertightness()
    {
        BoxAnswer answer(QStringLiteral("OK"));
        window->windowUi().actionTestWatertightness->trigger();
        EXPECT_TRUE(answer.answered());
        EXPECT_TRUE(logMatches(logLines().last(), QStringLiteral("Watertightness test: done in <time>")))
            << logLines().last().toStdString();
        return answer.seen;
    }
};

TEST_F(MeshCommandsTest, WatertightnessOfAClosedAndAnOpenModel)
{
    ASSERT_TRUE(load("octahedron.obj", kOctahedronObj));
    BoxText box = watertightness();
    EXPECT_EQ(box.title, QStringLiteral("Watertightness Test"));
    EXPECT_EQ(box.text, QStringLiteral("The model is watertight !"));
    EXPECT_EQ(box.info,
              QStringLiteral("Non-manifold edges: 0\n  Surface boundaries: 0\n  Surface intersections (ok): 0\n"));

    // A 5 x 5 grid: 16 edges on its rim.
    ASSERT_TRUE(load("grid5.obj", gridObj(5)));
    box = watertightness();
    EXPECT_EQ(box.text, QStringLiteral("The model is NOT watertight."));
    EXPECT_EQ(box.info,
              QStringLiteral("Non-manifold edges: 16\n  Surface boundaries: 16\n  Surface intersections (ok): 0\n"));
}

TEST_F(MeshCommandsTest, JoiningVerticesClosesASeam)
{
    // The middle column of a 5 x 5 grid written twice: 5 pairs of
    // coincident vertices along an open seam (8 more open edges).
    ASSERT_TRUE(load("seam.obj", gridObj(5, true)));
    EXPECT_EQ(watertightness().info,
              QStringLiteral("Non-manifold edges: 24\n  Surface boundaries: 24\n  Surface intersections (ok): 0\n"));

    window->windowUi().actionFindVerticesToJoin->trigger();
    EXPECT_TRUE(logMatches(logLines().last(),
                           QStringLiteral("Joining vertices with 0.0001 threshold: 10 vertices found, done in <time>")))
        << logLines().last().toStdString();

    window->windowUi().actionJoinVertices->trigger();
    // The 30 vertices written, less one of each pair.
    EXPECT_TRUE(logMatches(logLines().last(),
                           QStringLiteral("Joining vertices with 0.0001 threshold: 25 resulting vertices, done in "
                                          "<time>")))
        << logLines().last().toStdString();
    EXPECT_EQ(watertightness().info,
              QStringLiteral("Non-manifold edges: 16\n  Surface boundaries: 16\n  Surface intersections (ok): 0\n"));
}

// What the commands switch in the 3D view: vertices to join, lock picking,
// the strip pick modes, and the simplification mode, which draws only the
// vertices faces use from the build until the next import.
TEST_F(MeshCommandsTest, CommandsSetTheViewsModes)
{
    ASSERT_TRUE(load("seam.obj", gridObj(5, true)));
    SceneView& view = window->windowDocument()->sceneView;
    EXPECT_FALSE(view.showVerticesToJoin);
    window->windowUi().actionFindVerticesToJoin->trigger();
    EXPECT_TRUE(view.showVerticesToJoin);

    window->windowUi().actionFixVertices->setChecked(true);
    EXPECT_EQ(view.pickMode, PickMode::LockVertices);
    EXPECT_TRUE(view.picksVertices());
    EXPECT_FALSE(window->windowUi().actionShowFixedVertices->isEnabled());
    window->windowUi().actionFixVertices->setChecked(false);
    EXPECT_EQ(view.pickMask, 0);
    EXPECT_TRUE(window->windowUi().actionShowFixedVertices->isEnabled());

    struct StripMode {
        QAction* action;
        PickMode pickMode;
    };
    for (const StripMode& mode :
         {StripMode{window->windowUi().actionStripifier_ImproveVertex, PickMode::StripVertex},
          StripMode{window->windowUi().actionStripifier_InvertEdgeConnection, PickMode::StripEdge},
          StripMode{window->windowUi().actionStripifier_ImproveFace, PickMode::StripFace}}) {
        mode.action->trigger();
        ASSERT_TRUE(mode.action->isChecked()) << int(mode.pickMode);
        EXPECT_EQ(view.pickMode, mode.pickMode);
        EXPECT_NE(view.pickMask, 0) << int(mode.pickMode);
        mode.action->trigger();
        EXPECT_EQ(view.pickMode, PickMode::None);
        EXPECT_EQ(view.pickMask, 0) << int(mode.pickMode);
    }
    window->windowUi().actionStripifier_ShowStripsWithColors->trigger();
    EXPECT_EQ(view.stripColors, window->windowUi().actionStripifier_ShowStripsWithColors->isChecked());

    EXPECT_FALSE(view.usedVerticesOnly);
    {
        ModalAnswer anyway([](QWidget* dialog) { pressButton(dialog, QStringLiteral("Yes")); });
        window->windowUi().actionSimplify->trigger();
    }
    ASSERT_NE(window->historyPanel()->shownHierarchy(), nullptr);
    EXPECT_TRUE(view.usedVerticesOnly);
    ASSERT_TRUE(load("grid.obj", gridObj(5)));
    EXPECT_FALSE(view.usedVerticesOnly);
}

TEST_F(MeshCommandsTest, EliminatingTJunctionsSplitsTheEdge)
{
    ASSERT_TRUE(load("tjunction.obj", kTJunctionObj));
    ASSERT_EQ(engine().faceCount(), 5u);
    window->windowUi().actionEliminateTJunctions->trigger();
    // One edge split at the vertex on it: the left triangle becomes two, and
    // no vertex is added.
    EXPECT_TRUE(logMatches(logLines().last(), QStringLiteral("Eliminating T-Junctions: 1 edge splits; done in <time>")))
        << logLines().last().toStdString();
    EXPECT_EQ(engine().faceCount(), 6u);
    EXPECT_EQ(engine().vertexCount(), 7u);
    // The open edge (1,0)-(1,1) is gone: only the rim is open.
    EXPECT_EQ(watertightness().info,
              QStringLiteral("Non-manifold edges: 6\n  Surface boundaries: 6\n  Surface intersections (ok): 0\n"));
}

TEST_F(MeshCommandsTest, DiscardsCountTheMeshesTheyChange)
{
    SplitByGroups split;
    ASSERT_TRUE(load("three.obj", kThreeMeshesObj));
    ASSERT_EQ(engine().meshCount(), 3u);
    const struct {
        QAction* action;
        const char* first;
        const char* second;
    } cases[] = {
        {window->windowUi().actionDiscardNormals, "Normals have been discarded from 1 of 3 meshes.",
         "Normals have been discarded from 0 of 3 meshes."},
        {window->windowUi().actionDiscardUVs, "Texture coordinates have been discarded from 1 of 3 meshes.",
         "Texture coordinates have been discarded from 0 of 3 meshes."},
        {window->windowUi().actionDiscardSmoothingGroups, "Smoothing groups have been discarded from 1 of 3 meshes.",
         "Smoothing groups have been discarded from 0 of 3 meshes."},
    };
    for (const auto& c : cases) {
        c.action->trigger();
        EXPECT_EQ(logLines().last(), QString::fromLatin1(c.first));
        c.action->trigger();
        EXPECT_EQ(logLines().last(), QString::fromLatin1(c.second));
    }
    EXPECT_EQ(window->view()->suspendCount(), 0);
}

TEST_F(MeshCommandsTest, JoinsWithoutAModelShowTheCannotJoinBox)
{
    for (QAction* action : {window->windowUi().actionJoinVertices, window->windowUi().actionJoinNormals,
                            window->windowUi().actionJoinUVs}) {
        BoxAnswer answer(QStringLiteral("OK"));
        // The actions wait for a model; the commands are reached directly.
        if (action == window->windowUi().actionJoinVertices)
            window->joinVertices();
        else if (action == window->windowUi().actionJoinNormals)
            window->joinNormals();
        else
            window->joinUVs();
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(answer.seen.title, QStringLiteral("Quorvane"));
        EXPECT_EQ(answer.seen.text,
                  QStringLiteral("Joining of vertices, normals and UVs cannot be applied, since the model has been "
                                 "converted to a different representation for Texture vizualization."));
        EXPECT_EQ(answer.seen.info, QStringLiteral("To join vertices, normals or UVs, please, reload the model."));
        EXPECT_EQ(answer.seen.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Reload")}));
    }
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(MeshCommandsTest, QualityWarningBeforeTheBuild)
{
    // Every edge open: surface boundaries alone.
    ASSERT_TRUE(load("soup.obj", triangleSoupObj()));
    const QString inspect = window->windowUi().actionShowAllBoundaries->isChecked()
                                ? QString()
                                : QStringLiteral("Please inspect the boundaries by turning on 'Show Boundaries'.\n\n");
    {
        BoxAnswer answer(QStringLiteral("No"));
        window->windowUi().actionSimplify->trigger();
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(answer.seen.title, QStringLiteral("Quorvane"));
        EXPECT_EQ(answer.seen.text, QStringLiteral("The model has too many surface boundaries.\n\nThe model "
                                                   "simplification can be limited, since all the boundaries will be "
                                                   "preserved."));
        EXPECT_EQ(answer.seen.info, inspect + QStringLiteral("The model has probably many disjoint vertices.\nTo solve "
                                                             "this, apply Join Vertices from Menu/Tools.\n\nWould you "
                                                             "like to simplify the model anyway?\n"));
        EXPECT_EQ(answer.seen.buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
    }
    // Declined: nothing was built.
    EXPECT_EQ(hierarchy().stepCount(), 0u);
    EXPECT_FALSE(logLines().last().startsWith(QStringLiteral("Building")));
    EXPECT_EQ(window->view()->suspendCount(), 0);

    // Seams of three kinds on a closed model.
    ASSERT_TRUE(load("faceted.obj", facetedOctahedronObj()));
    {
        BoxAnswer answer(QStringLiteral("Yes"));
        window->windowUi().actionSimplify->trigger();
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(answer.seen.text,
                  QStringLiteral("The model has too many texture coordinates, normals and smoothing groups "
                                 "boundaries.\n\nThe model simplification can be limited, since all the boundaries "
                                 "will be preserved."));
        EXPECT_EQ(answer.seen.info,
                  inspect + QStringLiteral("The model has probably unoptimized (duplicated) normals and texture "
                                           "coordinates, and unnecessarily different smoothing groups.\nTo solve "
                                           "this, apply 'Join Texture Coordinates', 'Join Normals' and 'Discard "
                                           "Smoothing Groups' from Menu/Tools.\n\nWould you like to simplify the "
                                           "model anyway?\n"));
    }
    // Accepted: built.
    EXPECT_TRUE(logMatches(logLines().last(), QStringLiteral("Building simplification hierarchy: done in <time>")));
    EXPECT_FALSE(window->windowUi().actionSimplify->isEnabled());
}

// Turning on texture display converts the model, which keeps all its
// boundaries through a later simplification: on a model with too many of
// them the boundary question comes first, and a No leaves the model and the
// display as they were.
TEST_F(MeshCommandsTest, TextureDisplayAsksTheBoundaryQuestionBeforeConverting)
{
    ASSERT_TRUE(load("soup.obj", triangleSoupObj()));
    // The conversion prompt is off; the boundary question still comes.
    window->windowDocument()->options.dontRemindConvertForTexture = true;
    const QString inspect = window->windowUi().actionShowAllBoundaries->isChecked()
                                ? QString()
                                : QStringLiteral("Please inspect the boundaries by turning on 'Show Boundaries'.\n\n");
    {
        BoxAnswer answer(QStringLiteral("No"));
        window->windowUi().actionShowTexture->trigger();
        ASSERT_TRUE(answer.answered()) << "no question before converting";
        EXPECT_EQ(answer.seen.title, QStringLiteral("Quorvane"));
        EXPECT_EQ(answer.seen.text,
                  QStringLiteral("The model has too many surface boundaries.\n\nConverting the model now (required for "
                                 "viewing Textures and Sharp Edges) will limit the model simplification process later, "
                                 "since all the boundaries will be preserved."));
        EXPECT_EQ(answer.seen.info, inspect + QStringLiteral("The model has probably many disjoint vertices.\nTo solve "
                                                             "this, apply Join Vertices from Menu/Tools.\n\nWould you "
                                                             "like to convert the model anyway?\n"));
        EXPECT_EQ(answer.seen.buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
    }
    EXPECT_FALSE(window->windowUi().actionShowTexture->isChecked());
    EXPECT_EQ(window->windowDocument()->controller.renderer.viewFlags & view_flags::ShowTexture, 0u);
    EXPECT_FALSE(engine().allMeshesPrepared()) << "declined: not converted";
    EXPECT_EQ(window->view()->suspendCount(), 0);

    {
        BoxAnswer answer(QStringLiteral("Yes"));
        window->windowUi().actionShowTexture->trigger();
        ASSERT_TRUE(answer.answered());
    }
    EXPECT_TRUE(window->windowUi().actionShowTexture->isChecked());
    EXPECT_NE(window->windowDocument()->controller.renderer.viewFlags & view_flags::ShowTexture, 0u);
    EXPECT_TRUE(engine().allMeshesPrepared());
}

// A build ended by Abort says so in the log, with its time, and the model
// can be built again.
TEST_F(MeshCommandsTest, AnAbortedBuildIsLoggedAsAborted)
{
    ASSERT_TRUE(load("grid21.obj", gridObj(21)));
    // What the Abort button asks for, landing at the first progress point of
    // the reduction whatever the scheduling of the threads.
    window->windowDocument()->progress.requestAbortAtForTesting(makeTag("SmA1"), 0);
    window->windowUi().actionSimplify->trigger();
    ASSERT_TRUE(window->windowDocument()->progress.aborted());
    EXPECT_TRUE(
        logMatches(logLines().last(), QStringLiteral("Building simplification hierarchy: aborted after <time>")))
        << logLines().last().toStdString();
    EXPECT_TRUE(window->windowUi().actionSimplify->isEnabled()) << "the user can build again";

    window->windowUi().actionSimplify->trigger();
    EXPECT_TRUE(logMatches(logLines().last(), QStringLiteral("Building simplification hierarchy: done in <time>")))
        << logLines().last().toStdString();
    EXPECT_GT(hierarchy().stepCount(), 0u);
}

// The OBJ text of a recipe whose coordinates are whole numbers.
std::string objText(const meshtest::MeshRecipe& recipe)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (const meshtest::Vec3& p : recipe.positions)
        out << "v " << int(p[0]) << ' ' << int(p[1]) << ' ' << int(p[2]) << '\n';
    for (const meshtest::Tri& t : recipe.faces)
        out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
    return out.str();
}

// Hands the next progress dialog to the handler; other modal dialogs are
// left to their own answers.
class ProgressDialogAnswer {
public:
    explicit ProgressDialogAnswer(std::function<void(QWidget*)> handler) : handler_(std::move(handler))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || answered_ || !modal->inherits("WProgress"))
                return;
            answered_ = true;
            timer_.stop();
            handler_(modal);
        });
        timer_.start();
    }
    bool answered() const { return answered_; }

private:
    std::function<void(QWidget*)> handler_;
    QTimer timer_;
    bool answered_ = false;
};

// Abort pressed on the progress dialog while the build stands in one of its
// phases ends the build, the log says so, and the model builds again. The
// record holds the build at a progress point of the phase until the button
// is pressed, so the dialog shows, and the press lands in that phase, on
// any machine. The grid on seven positions is the model whose build took
// minutes and ignored Abort in "Analyzing vertices"; the plain grid has
// steps enough for the progress points of the later phases.
TEST_F(MeshCommandsTest, AbortOnTheProgressDialogEndsTheBuildInEachPhase)
{
    const std::string seven = objText(meshtest::gridOnSevenPositions(100));
    const std::string plain = gridObj(151);
    const struct {
        const char* phase;
        const std::string& model;
        const char* tag;
        std::uint32_t value;
    } phases[] = {
        {"preparation", seven, "MVC1", 0},  {"valences", seven, "SmA1", 0},  {"rating", seven, "SmA2", 0},
        {"reduction", plain, "SmSm", 8192}, {"merge", plain, "SmHB", 16384}, {"levels", plain, "SmRH", 16384},
    };
    ProgressRecord& record = window->windowDocument()->progress;
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        ASSERT_TRUE(load(std::string(p.phase) + ".obj", p.model));
        const std::uint32_t verticesRead = engine().vertexCount();
        record.holdUntilAbortAtForTesting(fourCharTag(p.tag), p.value);
        // The boundary question comes first on the grid of seven positions.
        BoxAnswer question(QStringLiteral("Yes"));
        QString group, step;
        bool ended = false;
        ProgressDialogAnswer abort([&](QWidget* dialog) {
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("buttonAbort"));
            auto* labelGroup = dialog->findChild<QLabel*>(QStringLiteral("labelGroup"));
            auto* labelTask = dialog->findChild<QLabel*>(QStringLiteral("labelTask"));
            ASSERT_TRUE(button != nullptr && labelGroup != nullptr && labelTask != nullptr);
            // The build stands at the phase's point, and the dialog shows it.
            ASSERT_TRUE(waitUntil([&] {
                const ProgressRecord::Snapshot s = record.snapshot();
                char line[256];
                ProgressRecord::stepLine(s, line, sizeof line);
                return s.stepTag == fourCharTag(p.tag) && s.value >= p.value && button->isEnabled() &&
                       labelTask->text() == QString::fromLatin1(line);
            }));
            group = labelGroup->text();
            step = labelTask->text();
            button->click();
            ended = waitUntil([&] { return window->windowDocument()->worker.isIdle(); });
        });
        window->windowUi().actionSimplify->trigger();
        ASSERT_TRUE(abort.answered());
        EXPECT_TRUE(ended) << "the build goes on after Abort";
        EXPECT_TRUE(record.aborted());
        EXPECT_TRUE(
            logMatches(logLines().last(), QStringLiteral("Building simplification hierarchy: aborted after <time>")))
            << logLines().last().toStdString();
        EXPECT_EQ(hierarchy().stepCount(), 0u);

        // The model builds again; the counts of its hierarchy are those the
        // dialog showed.
        BoxAnswer again(QStringLiteral("Yes"));
        window->windowUi().actionSimplify->trigger();
        EXPECT_TRUE(logMatches(logLines().last(), QStringLiteral("Building simplification hierarchy: done in <time>")))
            << logLines().last().toStdString();
        ASSERT_GT(hierarchy().stepCount(), 0u);
        const QString vertices = QString::number(hierarchy().fullVertexCount() - 1);
        const QString steps = QString::number(hierarchy().stepCount());
        const QString value = QString::number(p.value);
        const std::string tag = p.tag;
        if (tag == "MVC1") {
            EXPECT_EQ(group, QStringLiteral("Preparing mesh 1 of 1"));
            EXPECT_EQ(step, QStringLiteral("Validating topology of vertices: 0 of %1 done").arg(verticesRead - 1));
        } else if (tag == "SmA1" || tag == "SmA2") {
            EXPECT_EQ(group, QStringLiteral("Simplifying mesh 1 of 1"));
            EXPECT_EQ(step, QStringLiteral("Analyzing vertices: %1 of %2 done").arg(value, vertices));
        } else if (tag == "SmSm") {
            EXPECT_EQ(group, QStringLiteral("Simplifying mesh 1 of 1"));
            EXPECT_EQ(step, QStringLiteral("Reducing vertices: %1 of %2 done").arg(value, vertices));
        } else {
            EXPECT_EQ(group, QStringLiteral("Building hierarchy..."));
            EXPECT_EQ(step, QStringLiteral("Ordering vertices: %1 of %2 done").arg(value, steps));
        }
    }
}

TEST_F(MeshCommandsTest, SelectUnitsConvertsTheModelWhenAsked)
{
    ASSERT_TRUE(load("grid5.obj", gridObj(5)));
    Scene& scene = window->windowDocument()->scene;
    EXPECT_EQ(scene.workingUnits, 2);
    const float radius = scene.models->bounds.radius;
    ASSERT_GT(radius, 0.0f);

    // Metres, converted: the coordinates shrink a thousandfold.
    ModalAnswer toMetres([](QWidget* dialog) {
        auto* units = qobject_cast<WUnits*>(dialog);
        ASSERT_NE(units, nullptr);
        units->cbUnits->setCurrentIndex(3);
        units->checkBoxAsk->setChecked(true);
        pressButton(dialog, QStringLiteral("OK"));
    });
    window->windowUi().actionSelectUnits->trigger();
    ASSERT_TRUE(toMetres.answered());
    EXPECT_EQ(scene.workingUnits, 4);
    EXPECT_EQ(window->windowDocument()->options.units.working, 4);
    EXPECT_FLOAT_EQ(scene.models->bounds.radius, radius * 0.001f);
    EXPECT_EQ(window->historyPanel()->labelExtent->text(),
              QStringLiteral("%1 m").arg(2.0 * double(scene.models->bounds.radius), 0, 'f', 3));

    // Centimetres, not converted: only the unit changes.
    ModalAnswer toCentimetres([](QWidget* dialog) {
        auto* units = qobject_cast<WUnits*>(dialog);
        ASSERT_NE(units, nullptr);
        units->cbUnits->setCurrentIndex(2);
        pressButton(dialog, QStringLiteral("OK"));
    });
    window->windowUi().actionSelectUnits->trigger();
    ASSERT_TRUE(toCentimetres.answered());
    EXPECT_EQ(scene.workingUnits, 3);
    EXPECT_FLOAT_EQ(scene.models->bounds.radius, radius * 0.001f);
    EXPECT_TRUE(window->historyPanel()->labelExtent->text().endsWith(QStringLiteral(" cm")));

    // Cancelled: nothing changes.
    ModalAnswer cancel([](QWidget* dialog) {
        auto* units = qobject_cast<WUnits*>(dialog);
        ASSERT_NE(units, nullptr);
        units->cbUnits->setCurrentIndex(7);
        units->checkBoxAsk->setChecked(true);
        pressButton(dialog, QStringLiteral("Cancel"));
    });
    window->windowUi().actionSelectUnits->trigger();
    ASSERT_TRUE(cancel.answered());
    EXPECT_EQ(scene.workingUnits, 3);
    EXPECT_FLOAT_EQ(scene.models->bounds.radius, radius * 0.001f);
}

class UnitsOnImportTest : public MeshCommandsTest {
protected:
    void prepareSettings() override
    {
        MeshCommandsTest::prepareSettings();
        QSettings().setValue(QStringLiteral("options/Units/askOnImport"), true);
    }
};

TEST_F(UnitsOnImportTest, TheDialogAsksAfterTheImport)
{
    ModalAnswer inches([](QWidget* dialog) {
        auto* units = qobject_cast<WUnits*>(dialog);
        ASSERT_NE(units, nullptr);
        EXPECT_TRUE(units->importMode());
        units->cbUnits->setCurrentIndex(6);
        units->checkBoxAsk->setChecked(true);
        pressButton(dialog, QStringLiteral("OK"));
    });
    ASSERT_TRUE(load("grid5.obj", gridObj(5)));
    ASSERT_TRUE(inches.answered());
    const UnitsOptions& units = window->windowDocument()->options.units;
    EXPECT_EQ(units.import, 6);
    EXPECT_TRUE(units.assignOnImport);
    EXPECT_FALSE(units.askOnImport);
    EXPECT_EQ(units.working, 6);
    EXPECT_EQ(window->windowDocument()->scene.workingUnits, 6);
}

// Densities and locks set in the properties panel decide the next build.
TEST_F(MeshCommandsTest, DensitiesAndLocksChangeTheNextBuild)
{
    // Two equal grids, "a" and "b", as two meshes.
    std::string text = gridObj(9);
    const std::size_t firstFace = text.find("\nf ");
    std::string secondGrid;
    {
        // The second grid: the same vertices moved 5 units along y, the same
        // faces renumbered.
        std::istringstream lines(text);
        std::string line;
        std::string vertices, faces;
        while (std::getline(lines, line)) {
            if (line.rfind("v ", 0) == 0) {
                double x, y, z;
                std::istringstream values(line.substr(2));
                values.imbue(std::locale::classic());
                values >> x >> y >> z;
                std::ostringstream moved;
                moved.imbue(std::locale::classic());
                moved << "v " << x << ' ' << y + 5.0 << ' ' << z << '\n';
                vertices += moved.str();
            } else if (line.rfind("f ", 0) == 0) {
                int a, b, c;
                std::istringstream values(line.substr(2));
                values >> a >> b >> c;
                faces +=
                    "f " + std::to_string(a + 81) + " " + std::to_string(b + 81) + " " + std::to_string(c + 81) + "\n";
            }
        }
        secondGrid = vertices + "g b\n" + faces;
    }
    text.insert(firstFace + 1, "g a\n");
    SplitByGroups split;
    ASSERT_TRUE(load("pair.obj", text + secondGrid));
    ASSERT_EQ(engine().meshCount(), 2u);

    Workspace& workspace = *window->workspacePanel();
    workspace.tree->expandAll();
    auto entry = [&](const QString& name) -> WorkspaceItem* {
        QList<QTreeWidgetItem*> items = workspace.tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : static_cast<WorkspaceItem*>(items.first());
    };
    WorkspaceItem* a = entry(QStringLiteral("a"));
    WorkspaceItem* b = entry(QStringLiteral("b"));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    MeshBase* meshA = a->node->meshRef()->mesh;
    MeshBase* meshB = b->node->meshRef()->mesh;
    WSimplifierHistory& history = *window->historyPanel();
    auto moveToPercent = [&](const char* percent) {
        history.editPercent->setText(QString::fromLatin1(percent));
        emit history.editPercent->editingFinished();
        return waitUntil([&] { return !history.hasPendingMove(); });
    };

    // Equal densities: half the faces leaves each grid about half.
    window->windowUi().actionSimplify->trigger();
    ASSERT_TRUE(moveToPercent("50"));
    const int evenA = int(meshA->faceCount()), evenB = int(meshB->faceCount());
    EXPECT_LE(std::abs(evenA - evenB), 16) << evenA << " / " << evenB;

    // Density 100 on "a": it keeps more of its faces than "b".
    workspace.clearSelection();
    a->setSelected(true);
    WAttribsSimplification& section = *window->propertiesPanel()->simplification;
    ASSERT_TRUE(section.isEnabled());
    section.sliderDensity->setValue(18);
    EXPECT_EQ(engine().meshSettings(std::uint32_t(meshA->engineIndex))->density(), 100.0f);
    ASSERT_TRUE(window->windowUi().actionSimplify->isEnabled());
    window->windowUi().actionSimplify->trigger();
    ASSERT_TRUE(moveToPercent("30"));
    EXPECT_GT(int(meshA->faceCount()), int(meshB->faceCount()) + 40)
        << meshA->faceCount() << " / " << meshB->faceCount();

    // "b" locked: at the lowest detail it still has all its faces.
    workspace.clearSelection();
    b->setSelected(true);
    section.buttonLock->click();
    ASSERT_TRUE(engine().meshSettings(std::uint32_t(meshB->engineIndex))->isLocked());
    window->windowUi().actionSimplify->trigger();
    history.lowestResolutionButton->click();
    ASSERT_TRUE(
        waitUntil([&] { return !history.hasPendingMove() && hierarchy().currentStep() == hierarchy().stepCount(); }));
    EXPECT_EQ(meshB->faceCount(), 128u);
    EXPECT_LT(meshA->faceCount(), 128u);
}

}  // namespace
