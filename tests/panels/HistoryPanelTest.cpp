// The simplification history panel in the real window: the build, moves by
// the sliders, the step buttons, the face count and percentage fields, the
// announcement of each move, the lower slider's window and zoom, the
// tolerance modes, and moves asked for while the worker is busy.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "document/DocumentEvents.h"
#include "document/Units.h"
#include "model/Scene.h"
#include "panels/ProgressWait.h"
#include "panels/WAttribs.h"
#include "panels/WSimplifierHistory.h"
#include "panels/Workspace.h"
#include "tests/support/RoadTestSupport.h"

namespace {

class HistoryPanelTest : public RoadTest {
protected:
    WSimplifierHistory& panel() { return *window->historyPanel(); }

    // Loads a grid and builds its hierarchy with the window's Build action.
    void loadAndBuild(int n)
    {
        ASSERT_TRUE(load("grid" + std::to_string(n) + ".obj", gridObj(n)));
        build();
    }

    void build()
    {
        ASSERT_TRUE(window->windowUi().actionSimplify->isEnabled());
        window->windowUi().actionSimplify->trigger();
        ASSERT_NE(panel().shownHierarchy(), nullptr);
        ASSERT_GT(hierarchy().stepCount(), 0u);
    }

    // Waits until no move is pending and the model stands at step.
    ::testing::AssertionResult reachesStep(std::uint32_t step)
    {
        if (waitUntil([&] { return !panel().hasPendingMove() && hierarchy().currentStep() == step; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the model stands at step " << hierarchy().currentStep() << ", not " << step;
    }

    ::testing::AssertionResult settles()
    {
        if (waitUntil([&] { return !panel().hasPendingMove(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a move stays pending";
    }

    // The panel shows where the model stands.
    void expectLabelsMatchTheModel()
    {
        const std::uint32_t faces = hierarchy().faceCount();
        const std::uint32_t full = hierarchy().fullFaceCount();
        EXPECT_EQ(faces, engine().faceCount());
        EXPECT_EQ(panel().editFaces->text(), QString::number(faces));
        EXPECT_EQ(panel().labelTotalFaces->text(), QString::number(full));
        EXPECT_EQ(panel().editPercent->text(), QString::asprintf("%.3g", double(faces) / double(full) * 100.0));
        EXPECT_EQ(panel().mainSlider->value(), int(hierarchy().currentStep()));
    }

    // The model stands within a step of the face count asked for (above it
    // when reached by refining, below when reached by simplifying).
    ::testing::AssertionResult nearFaceCount(std::uint32_t wanted)
    {
        const std::uint32_t faces = hierarchy().faceCount();
        if (faces + 10 >= wanted && faces <= wanted + 10)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << faces << " faces for " << wanted;
    }

    static void typeInto(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

TEST_F(HistoryPanelTest, BuildShowsTheHierarchy)
{
    ASSERT_TRUE(load("grid21.obj", gridObj(21)));
    // Before the build: the model's count, no move control.
    EXPECT_EQ(panel().labelTotalFaces->text(), QStringLiteral("800"));
    EXPECT_EQ(panel().editFaces->text(), QStringLiteral("800"));
    EXPECT_FALSE(panel().mainSlider->isEnabled());
    EXPECT_TRUE(panel().editFaces->isReadOnly());

    build();
    EXPECT_TRUE(logMatches(logLines().last(), QStringLiteral("Building simplification hierarchy: done in <time>")))
        << logLines().last().toStdString();
    // Built: the action waits for a changed setting; the model stays at full
    // detail in "Entire Hierarchy" mode.
    EXPECT_FALSE(window->windowUi().actionSimplify->isEnabled());
    EXPECT_EQ(hierarchy().currentStep(), 0u);
    EXPECT_EQ(panel().mainSlider->minimum(), 0);
    EXPECT_EQ(panel().mainSlider->maximum(), int(hierarchy().stepCount()));
    EXPECT_TRUE(panel().mainSlider->isEnabled());
    EXPECT_FALSE(panel().editFaces->isReadOnly());
    EXPECT_EQ(panel().editPercent->text(), QStringLiteral("100"));
    expectLabelsMatchTheModel();
}

TEST_F(HistoryPanelTest, SlidersAndStepButtonsMoveTheModel)
{
    loadAndBuild(21);
    const auto n = hierarchy().stepCount();

    panel().mainSlider->setValue(int(n / 2));
    ASSERT_TRUE(reachesStep(n / 2));
    expectLabelsMatchTheModel();
    EXPECT_LT(hierarchy().faceCount(), hierarchy().fullFaceCount());

    panel().decimationStepButton->click();
    ASSERT_TRUE(reachesStep(n / 2 + 1));
    expectLabelsMatchTheModel();
    panel().refinementStepButton->click();
    panel().refinementStepButton->click();
    ASSERT_TRUE(reachesStep(n / 2 - 1));
    expectLabelsMatchTheModel();

    panel().lowestResolutionButton->click();
    ASSERT_TRUE(reachesStep(n));
    expectLabelsMatchTheModel();
    // At the last step the decimation button has nowhere to go.
    panel().decimationStepButton->click();
    EXPECT_FALSE(panel().hasPendingMove());

    panel().fullResolutionButton->click();
    ASSERT_TRUE(reachesStep(0));
    EXPECT_EQ(hierarchy().faceCount(), hierarchy().fullFaceCount());
    expectLabelsMatchTheModel();

    // The lower slider moves the model too.
    panel().windowSlider->setValue(7);
    EXPECT_EQ(panel().mainSlider->value(), 7);
    ASSERT_TRUE(reachesStep(7));
    expectLabelsMatchTheModel();

    // A burst of changes ends where the last one points, with one move.
    for (int step = 20; step <= 30; ++step)
        panel().mainSlider->setValue(step);
    ASSERT_TRUE(reachesStep(30));
    expectLabelsMatchTheModel();
}

TEST_F(HistoryPanelTest, FaceCountAndPercentageFields)
{
    loadAndBuild(21);
    const std::uint32_t full = hierarchy().fullFaceCount();
    ASSERT_EQ(full, 800u);

    typeInto(panel().editFaces, QStringLiteral("300"));
    ASSERT_TRUE(settles());
    EXPECT_TRUE(nearFaceCount(300));
    expectLabelsMatchTheModel();

    // Typing the current count changes nothing.
    const std::uint32_t step = hierarchy().currentStep();
    typeInto(panel().editFaces, panel().editFaces->text());
    EXPECT_FALSE(panel().hasPendingMove());
    EXPECT_EQ(hierarchy().currentStep(), step);

    typeInto(panel().editPercent, QStringLiteral("50"));
    ASSERT_TRUE(settles());
    EXPECT_TRUE(nearFaceCount(400));
    expectLabelsMatchTheModel();

    typeInto(panel().editPercent, QStringLiteral("100"));
    ASSERT_TRUE(reachesStep(0));
    EXPECT_EQ(panel().editFaces->text(), QStringLiteral("800"));
    EXPECT_EQ(panel().editPercent->text(), QStringLiteral("100"));

    // Texts that are no count in range put the current values back.
    panel().lowestResolutionButton->click();
    ASSERT_TRUE(reachesStep(hierarchy().stepCount()));
    const QString faces = panel().editFaces->text(), percent = panel().editPercent->text();
    const struct {
        QLineEdit* edit;
        const char* text;
    } rejected[] = {
        {panel().editPercent, "101"}, {panel().editPercent, "-1"}, {panel().editPercent, "abc"},
        {panel().editFaces, "801"},   {panel().editFaces, "-5"},   {panel().editFaces, "x12"},
    };
    for (const auto& r : rejected) {
        // Set directly: the validators would not let every one be typed.
        r.edit->setText(QString::fromLatin1(r.text));
        emit r.edit->editingFinished();
        EXPECT_FALSE(panel().hasPendingMove()) << r.text;
        EXPECT_EQ(panel().editFaces->text(), faces) << r.text;
        EXPECT_EQ(panel().editPercent->text(), percent) << r.text;
        EXPECT_EQ(hierarchy().currentStep(), hierarchy().stepCount()) << r.text;
    }
    // Typed texts the fields' validators hold back: Return restores them too.
    typeInto(panel().editPercent, QStringLiteral("101"));
    typeInto(panel().editFaces, QStringLiteral("801"));
    EXPECT_FALSE(panel().hasPendingMove());
    EXPECT_EQ(panel().editFaces->text(), faces);
    EXPECT_EQ(panel().editPercent->text(), percent);
    // A count followed by other text is read up to where the number ends.
    panel().editFaces->setText(QStringLiteral("400 faces"));
    emit panel().editFaces->editingFinished();
    ASSERT_TRUE(settles());
    EXPECT_TRUE(nearFaceCount(400));
    expectLabelsMatchTheModel();
}

// Each move is announced once, by the Document: then the labels and the
// properties panel's count show where the model stands, and the workspace
// tree, which a move leaves as it is, is not built again.
TEST_F(HistoryPanelTest, EachMoveIsAnnouncedOnceByTheDocument)
{
    loadAndBuild(21);
    Workspace& workspace = *window->workspacePanel();
    WorkspaceItem* modelEntry = workspace.rootItem->childItem(0);
    ASSERT_NE(modelEntry, nullptr);
    modelEntry->setSelected(true);
    const QLineEdit& propertiesFaces = *window->propertiesPanel()->general->lineAux2;
    ASSERT_EQ(propertiesFaces.text(), QStringLiteral("800"));
    DocumentEvents& events = window->windowDocument()->events;
    QSignalSpy moves(&events, &DocumentEvents::meshChanged);
    QSignalSpy replacements(&events, &DocumentEvents::modelChanged);

    const auto middle = hierarchy().stepCount() / 2;
    panel().mainSlider->setValue(int(middle));
    ASSERT_TRUE(reachesStep(middle));
    EXPECT_EQ(moves.count(), 1);
    expectLabelsMatchTheModel();
    EXPECT_EQ(propertiesFaces.text(), QString::number(engine().faceCount()));
    EXPECT_NE(propertiesFaces.text(), QStringLiteral("800"));

    typeInto(panel().editFaces, QStringLiteral("600"));
    ASSERT_TRUE(settles());
    EXPECT_TRUE(nearFaceCount(600));
    EXPECT_EQ(moves.count(), 2);
    expectLabelsMatchTheModel();
    EXPECT_EQ(propertiesFaces.text(), QString::number(engine().faceCount()));

    panel().fullResolutionButton->click();
    ASSERT_TRUE(reachesStep(0));
    EXPECT_EQ(moves.count(), 3);
    EXPECT_EQ(propertiesFaces.text(), QStringLiteral("800"));

    EXPECT_EQ(replacements.count(), 0);
    EXPECT_EQ(workspace.rootItem->childItem(0), modelEntry) << "the tree is not built again";
    EXPECT_TRUE(modelEntry->isSelected());
}

TEST_F(HistoryPanelTest, LowerSliderWindowAndZoom)
{
    loadAndBuild(41);
    const int n = int(hierarchy().stepCount());
    ASSERT_GT(n / 16, 48) << "the grid should give well over 768 steps";
    int w = n / 16;
    EXPECT_EQ(panel().zoomWidth(), w);
    EXPECT_EQ(panel().windowSlider->minimum(), 0);
    EXPECT_EQ(panel().windowSlider->maximum(), 2 * w);

    // The window keeps its width 2w and is shifted, not cut, at the ends.
    const struct {
        int value, low, high;
    } windows[] = {{10, 0, 2 * w}, {n - 10, n - 2 * w, n}, {n / 2, n / 2 - w, n / 2 + w}};
    for (const auto& c : windows) {
        panel().mainSlider->setValue(c.value);
        EXPECT_EQ(panel().windowLow(), c.low) << c.value;
        EXPECT_EQ(panel().windowHigh(), c.high) << c.value;
        EXPECT_EQ(panel().windowSlider->minimum(), c.low) << c.value;
        EXPECT_EQ(panel().windowSlider->maximum(), c.high) << c.value;
        EXPECT_EQ(panel().windowSlider->value(), c.value) << c.value;
        ASSERT_TRUE(reachesStep(std::uint32_t(c.value)));
    }

    // Zooming in halves the width down to below 24, then stops.
    while (w >= 24) {
        panel().zoomInButton->click();
        w /= 2;
        EXPECT_EQ(panel().zoomWidth(), w);
    }
    panel().zoomInButton->click();
    EXPECT_EQ(panel().zoomWidth(), w);
    EXPECT_EQ(panel().windowHigh() - panel().windowLow(), 2 * w);
    // Zooming out doubles it while it is at most a fifth of the steps.
    while (w <= n / 5) {
        panel().zoomOutButton->click();
        w *= 2;
        EXPECT_EQ(panel().zoomWidth(), w);
    }
    panel().zoomOutButton->click();
    EXPECT_EQ(panel().zoomWidth(), w);
}

TEST_F(HistoryPanelTest, ToleranceInPixelsAndInUnits)
{
    loadAndBuild(21);
    const std::uint32_t entireSteps = hierarchy().stepCount();
    const float extent = panel().modelExtent();
    EXPECT_FLOAT_EQ(extent, 2.0f * window->windowDocument()->scene.models->bounds.radius);
    EXPECT_EQ(panel().labelExtent->text(), QStringLiteral("%1 mm").arg(double(extent), 0, 'f', 3));

    // Tolerance in pixels: 1 pixel when the model fills a 480-pixel view.
    panel().cbSimplificationType->setCurrentIndex(1);
    EXPECT_TRUE(window->windowUi().actionSimplify->isEnabled());  // a setting changed: build again
    panel().cbErrorType->setCurrentIndex(0);
    EXPECT_FALSE(panel().cbViewport->isHidden());
    EXPECT_TRUE(panel().labelExtent->isHidden());
    EXPECT_EQ(panel().labelViewport->text(), QStringLiteral("Viewport:"));
    QStringList presets;
    for (int i = 0; i < panel().cbError->count(); ++i)
        presets << panel().cbError->itemText(i);
    EXPECT_EQ(presets.join(QLatin1Char(' ')), QStringLiteral("1 2 3 4 5 7 10"));
    panel().cbViewport->setCurrentIndex(9);
    EXPECT_EQ(panel().cbViewport->currentText(), QStringLiteral("480 x 480"));
    panel().cbError->setEditText(QStringLiteral("1"));
    EXPECT_EQ(window->windowDocument()->options.simplification.pixelError, 1.0f);
    EXPECT_EQ(window->windowDocument()->options.simplification.viewport, 480);

    build();
    // The Build command takes a tolerance-bounded model to its lowest detail.
    ASSERT_TRUE(reachesStep(hierarchy().stepCount()));
    EXPECT_LT(hierarchy().stepCount(), entireSteps);
    const float bound = extent * 1.0f / 480.0f;
    const float error = hierarchy().currentError();
    EXPECT_GE(error, 0.0f);
    EXPECT_LE(error, bound * 1.0001f);
    // The field shows the current error in pixels.
    EXPECT_EQ(panel().cbError->currentText(), QString::number(480.0 / double(extent) * double(error), 'f', 2));
    expectLabelsMatchTheModel();

    // The same error in centimetres, the scene being in millimetres.
    panel().cbErrorType->setCurrentIndex(3);
    EXPECT_EQ(panel().labelViewport->text(), QStringLiteral("Extent:"));
    EXPECT_TRUE(panel().cbViewport->isHidden());
    EXPECT_FALSE(panel().labelExtent->isHidden());
    EXPECT_EQ(panel().cbError->currentText(), QString::number(double(convertUnits(2, error, 3)), 'f', 4));

    // A tolerance of 0.001 cm (0.01 model units) bounds the next build.
    panel().cbError->setEditText(QStringLiteral("0.001"));
    EXPECT_FLOAT_EQ(window->windowDocument()->options.simplification.unitError, 0.001f);
    ASSERT_TRUE(window->windowUi().actionSimplify->isEnabled());
    build();
    ASSERT_TRUE(reachesStep(hierarchy().stepCount()));
    EXPECT_LE(hierarchy().currentError(), 0.01f * 1.0001f);
    EXPECT_EQ(panel().cbError->currentText(),
              QString::number(double(convertUnits(2, hierarchy().currentError(), 3)), 'f', 4));

    // Back to the entire hierarchy: no bound, the model where the build left it.
    panel().cbSimplificationType->setCurrentIndex(0);
    EXPECT_TRUE(panel().cbError->isHidden());
    build();
    EXPECT_EQ(hierarchy().stepCount(), entireSteps);
}

// Moves asked for while another task holds the worker: they wait, and are
// made once the worker is free, also when the panel's timer fires inside
// another command's progress dialog.
TEST_F(HistoryPanelTest, MoveRequestedWhileTheWorkerIsBusyIsRetried)
{
    loadAndBuild(21);
    const auto target = hierarchy().stepCount() / 2;
    Document& document = *window->windowDocument();

    BlockingTask blocker;
    ASSERT_TRUE(occupyWorker(document.worker, blocker));
    panel().mainSlider->setValue(int(target));
    ASSERT_TRUE(waitUntil([&] { return panel().deferredMoves() >= 1; }));
    // Nothing moved and nothing claims it did.
    EXPECT_TRUE(panel().hasPendingMove());
    EXPECT_EQ(hierarchy().currentStep(), 0u);
    EXPECT_EQ(panel().editFaces->text(), QStringLiteral("800"));
    EXPECT_EQ(panel().mainSlider->value(), int(target));

    // Another command waits for the worker with its progress dialog; the
    // worker is let go once the move timer has fired inside that dialog.
    const int firedBefore = panel().deferredMoves();
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (panel().deferredMoves() >= firedBefore + 2)
            blocker.release.store(true);
    });
    release.start(10);
    waitWithProgress(window.get(), &document.worker, &document.progress, 0.0);
    release.stop();
    ASSERT_TRUE(blocker.release.load());

    ASSERT_TRUE(reachesStep(target));
    expectLabelsMatchTheModel();

    // A typed count waits the same way, and keeps its text meanwhile.
    BlockingTask second;
    ASSERT_TRUE(occupyWorker(document.worker, second));
    typeInto(panel().editFaces, QStringLiteral("200"));
    EXPECT_TRUE(panel().hasPendingMove());
    EXPECT_EQ(panel().editFaces->text(), QStringLiteral("200"));
    EXPECT_EQ(hierarchy().currentStep(), target);
    second.release.store(true);
    ASSERT_TRUE(settles());
    EXPECT_TRUE(nearFaceCount(200));
    expectLabelsMatchTheModel();
}

// A stored tolerance is shown as it was stored, in the mode stored.
class StoredToleranceTest : public HistoryPanelTest {
protected:
    void prepareSettings() override
    {
        HistoryPanelTest::prepareSettings();
        QSettings settings;
        settings.setValue(QStringLiteral("simplification/type"), 1);
        settings.setValue(QStringLiteral("simplification/errorType"), 0);
        settings.setValue(QStringLiteral("simplification/pixelError"), 1.5);
        settings.setValue(QStringLiteral("simplification/viewport"), 500);
    }
};

TEST_F(StoredToleranceTest, ShownAtStart)
{
    EXPECT_EQ(panel().cbSimplificationType->currentIndex(), 1);
    EXPECT_EQ(panel().cbErrorType->currentIndex(), 0);
    EXPECT_EQ(panel().cbError->currentText(), QStringLiteral("1.5"));
    // 500 is not offered: the next larger size.
    EXPECT_EQ(panel().cbViewport->currentText(), QStringLiteral("640 x 640"));
    EXPECT_FALSE(panel().cbError->isHidden());
    EXPECT_FALSE(panel().cbViewport->isHidden());
    // Showing it stored nothing new.
    EXPECT_EQ(window->windowDocument()->options.simplification.pixelError, 1.5f);
    EXPECT_EQ(window->windowDocument()->options.simplification.type, 1);
    EXPECT_EQ(window->windowDocument()->options.simplification.errorType, 0);

    QStringList errorTypes;
    for (int i = 0; i < panel().cbErrorType->count(); ++i)
        errorTypes << panel().cbErrorType->itemText(i);
    EXPECT_EQ(errorTypes.join(QLatin1Char(' ')), QString::fromUtf16(u"pixels \u00b5m mm cm m km inches feet yards"));
}

}  // namespace
