// Opening and saving in the window: every way of opening a model ends in the
// same log lines, title and recent list; the recent list's rules; what a
// drop accepts; the save dialog's filters, names, objects and extension
// fix-ups; models saved as OBJ, PLY, STL and FBX read back with their faces; and
// failures that read as failures.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>

#include "app/Application.h"
#include "document/Document.h"
#include "engine/EngineSettings.h"
#include "engine/VertexLocks.h"
#include "formats/ExportSelection.h"
#include "formats/Registry.h"
#include "formats/images/ImageReaders.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "panels/SaveDialog.h"
#include "panels/WSimplifierHistory.h"
#include "panels/Workspace.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/RoadTestSupport.h"

namespace {

const QString kData = QStringLiteral(QV_TEST_DATA);
const QString kTetrahedron = kData + QStringLiteral("/driver/tetrahedron.obj");
const QString kCube = kData + QStringLiteral("/ply/cube.ply");

// The lines a successful import of a one-mesh model writes, the joins
// included (they are on by default).
QStringList importLines(const QString& path, const QString& name, int vertices, int faces)
{
    return {QStringLiteral("Importing '%1': done in <time>").arg(path),
            QStringLiteral("'%1' properties:").arg(name),
            QStringLiteral("  Number of independent meshes: 1"),
            QStringLiteral("  Total number of vertices: %1").arg(vertices),
            QStringLiteral("  Total number of faces: %1").arg(faces),
            QStringLiteral("Joining vertices with 0.0001 threshold: <n> resulting vertices, done in <time>"),
            QStringLiteral("Joining normals: <n> vertices affected; done in <time>"),
            QStringLiteral("Joining texture coordinates: <n> vertices affected; done in <time>")};
}

QStringList recentFiles() { return QSettings().value(QStringLiteral("RecentFileList")).toStringList(); }

QMimeData* mimeWith(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

// Answers the file dialog that opens next: types name (when not empty),
// picks filter (when not empty), picks the entry `objects` of "Objects to
// save" (when not -1) and accepts.
class FileDialogAnswer {
public:
    FileDialogAnswer(QString name, QString filter = QString(), int objects = -1)
        : answer_([this, name, filter, objects](QWidget* widget) {
              dialog = qobject_cast<QFileDialog*>(widget);
              if (dialog == nullptr) {
                  widget->close();
                  return;
              }
              shownName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
              shownFilter = dialog->selectedNameFilter();
              shownFilters = dialog->nameFilters();
              shownFolder = dialog->directory().absolutePath();
              if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("objectsCombo"))) {
                  comboText = combo->currentText();
                  comboEnabled = combo->isEnabled();
              }
              if (!filter.isEmpty()) {
                  dialog->selectNameFilter(filter);
                  emit dialog->filterSelected(filter);
              }
              if (objects != -1)
                  dialog->findChild<QComboBox*>(QStringLiteral("objectsCombo"))->setCurrentIndex(objects);
              if (!name.isEmpty())
                  dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
              // QFileDialog::accept is protected; QDialog's is the same slot.
              if (name == QLatin1String("<cancel>"))
                  static_cast<QDialog*>(dialog)->reject();
              else
                  static_cast<QDialog*>(dialog)->accept();
          })
    {}
    bool answered() const { return answer_.answered(); }

    QFileDialog* dialog = nullptr;
    QString shownName, shownFilter, shownFolder, comboText;
    QStringList shownFilters;
    bool comboEnabled = false;

private:
    ModalAnswer answer_;
};

TEST(CommandLine, TheFirstArgumentNotBeginningWithADashNamesTheModel)
{
    const struct {
        std::vector<const char*> args;
        const char* model;
    } cases[] = {
        {{"quorvane", "-x", "a.obj", "b.obj"}, "a.obj"},
        {{"quorvane", "-x", "--y"}, ""},
        {{"quorvane"}, ""},
        {{"quorvane", "/models/chair.obj"}, "/models/chair.obj"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(firstModelArgument(int(argv.size()), argv.data()), QString::fromLatin1(c.model));
    }
}

class LoadSaveTest : public MainWindowTest {
protected:
    // Hands a drag event to the window's own handlers, as the system's drag
    // and drop would (without a drag session, QApplication would not route
    // it).
    void deliver(QEvent* event) { static_cast<QObject*>(window.get())->event(event); }
};

TEST_F(LoadSaveTest, OpenFromTheMenuLogsTitlesAndRemembers)
{
    FileDialogAnswer answer(kTetrahedron);
    window->windowUi().actionOpen->trigger();
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(answer.shownFilter, QStringLiteral("All 3D files (*.obj *.ply *.fbx *.dae *.3ds *.wrl *.stl)"));
    EXPECT_TRUE(logLinesMatch(logLines(), importLines(kTetrahedron, QStringLiteral("tetrahedron.obj"), 4, 4)));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("tetrahedron.obj - Quorvane"));
    EXPECT_EQ(window->modelPath(), kTetrahedron);
    EXPECT_EQ(window->openDialogFolder(), QFileInfo(kTetrahedron).absolutePath());
    EXPECT_EQ(recentFiles(), QStringList{kTetrahedron});
    EXPECT_TRUE(window->windowUi().actionSave->isEnabled());

    // Closing stores the folder and the filter for the next start.
    window->close();
    EXPECT_EQ(QSettings().value(QStringLiteral("LastOpenDir")).toString(), QFileInfo(kTetrahedron).absolutePath());
}

// The folder and the filter of the last open come back at the next start;
// the filter chosen in the dialog is the one stored at close.
class OpenDialogMemoryTest : public MainWindowTest {
protected:
    void prepareSettings() override
    {
        QSettings settings;
        settings.setValue(QStringLiteral("LastOpenDir"), kData + QStringLiteral("/ply"));
        settings.setValue(QStringLiteral("OpenFileFilter"), QStringLiteral("PLY files (*.ply)"));
    }
};

TEST_F(OpenDialogMemoryTest, TheOpenDialogStartsWhereTheLastOneEnded)
{
    FileDialogAnswer answer(kTetrahedron, QStringLiteral("OBJ files (*.obj)"));
    window->windowUi().actionOpen->trigger();
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(QFileInfo(answer.shownFolder).canonicalFilePath(),
              QFileInfo(kData + QStringLiteral("/ply")).canonicalFilePath());
    EXPECT_EQ(answer.shownFilter, QStringLiteral("PLY files (*.ply)"));
    EXPECT_EQ(window->modelPath(), kTetrahedron);
    window->close();
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("OpenFileFilter")).toString(), QStringLiteral("OBJ files (*.obj)"));
    EXPECT_EQ(settings.value(QStringLiteral("LastOpenDir")).toString(), QFileInfo(kTetrahedron).absolutePath());
}

TEST_F(LoadSaveTest, ADropLoadsExactlyOneModelFileAsItIs)
{
    std::unique_ptr<QMimeData> mime(mimeWith({kCube}));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(logLinesMatch(logLines(), importLines(kCube, QStringLiteral("cube.ply"), 8, 12)));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("cube.ply - Quorvane"));
}

TEST_F(LoadSaveTest, DropsThatAreRefused)
{
    QTemporaryDir dir;
    const QString upper = dir.filePath(QStringLiteral("MODEL.OBJ"));
    QFile::copy(kTetrahedron, upper);
    const QString material = kData + QStringLiteral("/obj/cube_usemtl.mtl");
    const QString image = kData + QStringLiteral("/obj/cube/cube_texture.png");
    const struct {
        QStringList paths;
        QString accepted;
    } cases[] = {
        {{kTetrahedron}, kTetrahedron},
        {{upper}, upper},
        {{kTetrahedron, kCube}, QString()},  // two files
        {{dir.path()}, QString()},           // a folder
        {{material}, QString()},             // not a model
        {{image}, QString()},
        {{dir.filePath(QStringLiteral("missing.obj"))}, QString()},
        {{}, QString()},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMimeData> mime(mimeWith(c.paths));
        EXPECT_EQ(localFileFromMimeData(mime.get()), c.accepted) << c.paths.join(QLatin1Char(' ')).toStdString();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        deliver(&enter);
        EXPECT_EQ(enter.isAccepted(), !c.accepted.isEmpty()) << c.paths.join(QLatin1Char(' ')).toStdString();
    }
    std::unique_ptr<QMimeData> two(mimeWith({kTetrahedron, kCube}));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, two.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(&drop);
    EXPECT_TRUE(logLines().isEmpty()) << "nothing is loaded";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane"));
}

// The extensions a file dialog filter names: "OBJ files (*.obj)" names obj,
// "All 3D files (*.obj *.ply)" obj and ply.
std::set<QString> filterExtensions(const QStringList& filters)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    std::set<QString> extensions;
    for (const QString& filter : filters)
        for (auto match = pattern.globalMatch(filter); match.hasNext();)
            extensions.insert(match.next().captured(1));
    return extensions;
}

// The open dialog, the drop and the save dialog name their formats in texts
// of their own; each must offer what the registries, filled as the window
// fills them, can read and write. A model format is any importer but the
// texture image readers and the material library, which a model reads for
// itself; every exporter but DAE is offered for saving (no command writes
// DAE).
TEST_F(LoadSaveTest, OpenDropAndSaveOfferEveryFormatOfTheRegistries)
{
    const std::set<const Importer*> imageReaders = {imageReaderJpg(), imageReaderJpeg(), imageReaderBmp(),
                                                    imageReaderPng(), imageReaderPbm(),  imageReaderPpm(),
                                                    imageReaderTif(), imageReaderTiff(), imageReaderTga()};
    std::set<QString> models, written;
    // Index 0 is the registries' default handler.
    for (std::uint16_t i = 1; i < importerCount(); ++i) {
        const Importer* importer = importerAt(i);
        const QString extension = QString::fromLatin1(importer->extension());
        if (imageReaders.count(importer) == 0 && extension != QLatin1String("mtl"))
            models.insert(extension);
    }
    for (std::uint16_t i = 1; i < exporterCount(); ++i)
        written.insert(QString::fromLatin1(exporterAt(i)->extension()));
    ASSERT_GE(models.size(), 7u);
    ASSERT_EQ(written.erase(QStringLiteral("dae")), 1u);

    FileDialogAnswer open(QStringLiteral("<cancel>"));
    window->windowUi().actionOpen->trigger();
    ASSERT_TRUE(open.answered());
    ASSERT_FALSE(open.shownFilters.isEmpty());
    EXPECT_EQ(filterExtensions({open.shownFilters.front()}), models) << "the filter of all model files";
    for (const QString& filter : open.shownFilters.mid(1))
        EXPECT_EQ(filterExtensions({filter}).size(), 1u) << filter.toStdString();
    EXPECT_EQ(filterExtensions(open.shownFilters.mid(1)), models) << "one filter per format";

    QTemporaryDir dir;
    for (const QString& extension : models) {
        const QString path = dir.filePath(QStringLiteral("model.") + extension);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        std::unique_ptr<QMimeData> mime(mimeWith({path}));
        EXPECT_EQ(localFileFromMimeData(mime.get()), path) << "a dropped ." << extension.toStdString() << " file";
    }

    SaveDialog save(window.get(), dir.filePath(QStringLiteral("model.obj")), QStringLiteral("_Reduced"));
    EXPECT_EQ(filterExtensions(save.fileDialog().nameFilters()), written);
}

TEST_F(LoadSaveTest, RecentListKeepsTheNewestEightWithoutDuplicates)
{
    QStringList expected;
    for (int i = 1; i <= 9; ++i) {
        const QString name = QStringLiteral("/models/m%1.obj").arg(i);
        window->setCurrentFile(name);
        expected.prepend(name);
    }
    expected.removeLast();
    EXPECT_EQ(recentFiles(), expected);
    window->setCurrentFile(QStringLiteral("/models/m5.obj"));
    expected.removeAll(QStringLiteral("/models/m5.obj"));
    expected.prepend(QStringLiteral("/models/m5.obj"));
    EXPECT_EQ(recentFiles(), expected);

    const MainWindowUi& ui = window->windowUi();
    EXPECT_TRUE(ui.recentFilesSeparator->isVisible());
    EXPECT_EQ(ui.recentFileActions[0]->text(), QStringLiteral("&1 m5.obj"));
    EXPECT_EQ(ui.recentFileActions[0]->data().toString(), QStringLiteral("/models/m5.obj"));
    EXPECT_EQ(ui.recentFileActions[7]->text(), QStringLiteral("&8 m2.obj"));
    for (QAction* action : ui.recentFileActions)
        EXPECT_TRUE(action->isVisible());

    // An entry without a file name is dropped by the next refresh.
    QSettings().setValue(QStringLiteral("RecentFileList"),
                         QStringList{QStringLiteral("/models/"), QStringLiteral("/models/a.obj")});
    window->updateRecentFileActions();
    EXPECT_EQ(recentFiles(), QStringList{QStringLiteral("/models/a.obj")});
    EXPECT_TRUE(ui.recentFileActions[0]->isVisible());
    EXPECT_FALSE(ui.recentFileActions[1]->isVisible());
}

TEST_F(LoadSaveTest, ARecentEntryLoadsAndAFailingOneMovesToTheEnd)
{
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    const QString missing = QDir::temp().filePath(QStringLiteral("quorvane-missing-model.obj"));
    window->setCurrentFile(missing);  // as if it had loaded once
    ASSERT_TRUE(window->loadModelFile(kCube));
    EXPECT_EQ(recentFiles(), (QStringList{kCube, missing, kTetrahedron}));

    window->windowUi().recentFileActions[2]->trigger();  // the tetrahedron
    EXPECT_EQ(window->windowTitle(), QStringLiteral("tetrahedron.obj - Quorvane"));
    EXPECT_EQ(recentFiles(), (QStringList{kTetrahedron, kCube, missing}));

    window->windowUi().recentFileActions[2]->trigger();  // the missing file
    EXPECT_EQ(recentFiles(), (QStringList{kTetrahedron, kCube, missing}));
    window->windowUi().recentFileActions[1]->trigger();  // the cube, then the failure again from the front
    EXPECT_EQ(recentFiles(), (QStringList{kCube, kTetrahedron, missing}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("cube.ply - Quorvane"));
}

TEST_F(LoadSaveTest, AFailedImportSaysSoAndKeepsTheModel)
{
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    const QStringList loaded = logLines();
    const QString missing = QDir::temp().filePath(QStringLiteral("quorvane-no-such-model.obj"));
    EXPECT_FALSE(window->loadModelFile(missing));
    EXPECT_TRUE(logLinesMatch(
        logLines(),
        loaded + QStringList{
                     QStringLiteral("obj Importer error: cannot open input file: %1").arg(missing),
                     QStringLiteral("Importing '%1' failed after <time>: cannot open input file: %1").arg(missing)}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("tetrahedron.obj - Quorvane"));
    EXPECT_TRUE(window->windowUi().actionSave->isEnabled());
    EXPECT_EQ(window->windowDocument()->engine->faceCount(), 4u);
    EXPECT_EQ(recentFiles(), QStringList{kTetrahedron}) << "a failed import is not remembered";

    QTemporaryDir dir;
    const QString unsupported = dir.filePath(QStringLiteral("notes.txt"));
    QFile(unsupported).open(QIODevice::WriteOnly);
    EXPECT_FALSE(window->loadModelFile(unsupported));
    EXPECT_TRUE(logLinesMatch(
        logLines().mid(logLines().size() - 2),
        {QStringLiteral(" Importer error: Unsupported extension: %1").arg(unsupported),
         QStringLiteral("Importing '%1' failed after <time>: Unsupported extension: %1").arg(unsupported)}));
    EXPECT_EQ(window->modelPath(), kTetrahedron);
}

// A binary STL of random finite float bit patterns: coordinates spread over
// the whole float range, as in a damaged file.
QString writeRandomBitsStl(const QTemporaryDir& dir, std::uint32_t facets)
{
    const QString path = dir.filePath(QStringLiteral("random_bits.stl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(80, ' ');
    auto putU32 = [&bytes](std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            bytes.append(char(v >> (8 * b)));
    };
    putU32(facets);
    std::uint32_t x = 20240611;
    for (std::uint32_t f = 0; f < facets; ++f) {
        for (int k = 0; k < 3; ++k)
            putU32(0);
        for (int k = 0; k < 9; ++k) {
            std::uint32_t bits;
            do {
                x = x * 1664525u + 1013904223u;
                bits = x;
            } while ((bits & 0x7F800000u) == 0x7F800000u);  // finite numbers only
            putU32(bits);
        }
        bytes.append(2, '\0');
    }
    file.write(bytes);
    return path;
}

// Abort pressed while a damaged STL is read: the read ends, the log says so
// with its time, and the model that was open stays. The read stands in its
// welding step until Abort is pressed, so the press lands while the read
// runs however the threads are scheduled.
TEST_F(LoadSaveTest, AbortEndsAnImportAndKeepsTheModel)
{
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    const QStringList loaded = logLines();
    QTemporaryDir dir;
    const QString damaged = writeRandomBitsStl(dir, 50000);
    ASSERT_FALSE(damaged.isEmpty());
    ProgressRecord& progress = window->windowDocument()->progress;
    progress.holdUntilAbortAtForTesting(makeTag("ISC2"), 0);
    const QString held = QStringLiteral("Analyzing facets: 0 of 50000 done");
    bool abortWasEnabled = false;
    QString step;
    ModalAnswer answer(
        [&](QWidget* dialog) {
            auto* abort = dialog->findChild<QPushButton*>(QStringLiteral("buttonAbort"));
            auto* task = dialog->findChild<QLabel*>(QStringLiteral("labelTask"));
            if (abort == nullptr || task == nullptr) {
                progress.requestAbort();  // let the held read go on
                return;
            }
            (void)waitUntil([&] { return task->text() == held; });
            step = task->text();
            abortWasEnabled = abort->isEnabled();
            abort->click();
        },
        ModalAnswer::ProgressDialogs::Answer);
    EXPECT_FALSE(window->loadModelFile(damaged));
    ASSERT_TRUE(answer.answered());
    EXPECT_TRUE(abortWasEnabled) << "the read offers Abort";
    EXPECT_EQ(step, held);
    EXPECT_TRUE(
        logLinesMatch(logLines(),
                      loaded + QStringList{QStringLiteral("Importing '%1': aborted after <time>").arg(damaged)}));
    EXPECT_EQ(window->windowDocument()->engine->faceCount(), 4u);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("tetrahedron.obj - Quorvane"));
    EXPECT_EQ(window->modelPath(), kTetrahedron);
    EXPECT_EQ(recentFiles(), QStringList{kTetrahedron}) << "an aborted import is not remembered";
}

// An open that fails, whatever the reason, leaves the model the user works
// on as it was: its hierarchy and place in it, its locks and densities, the
// title, the Save action and the log, which gains the reason.
class KeepModelTest : public RoadTest {};

TEST_F(KeepModelTest, AFailedOpenKeepsTheModelAndItsPlaceInTheHierarchy)
{
    ASSERT_TRUE(load("grid41.obj", gridObj(41)));
    const QString modelPath = window->modelPath();
    window->windowUi().actionSimplify->trigger();
    ASSERT_GT(hierarchy().stepCount(), 0u);
    WSimplifierHistory& panel = *window->historyPanel();
    panel.editFaces->setFocus();
    panel.editFaces->selectAll();
    panel.editFaces->del();
    QTest::keyClicks(panel.editFaces, QStringLiteral("1000"));
    QTest::keyClick(panel.editFaces, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !panel.hasPendingMove(); }));
    const std::uint32_t faces = engine().faceCount();
    ASSERT_NEAR(double(faces), 1000.0, 10.0);
    const std::uint32_t steps = hierarchy().stepCount(), step = hierarchy().currentStep();
    ASSERT_TRUE(engine().vertexLocks(0)->lockVertex(7, false));
    engine().meshSettings(0)->setDensity(5.0f);

    // The failing files: random bytes named .ply, an empty .obj, a folder, a
    // recent entry whose file was deleted, a PLY cut before its first point.
    QTemporaryDir dir;
    const QString noise = dir.filePath(QStringLiteral("noise.ply"));
    {
        QFile file(noise);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::uint32_t x = 12345;
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i) {
            x = x * 1664525u + 1013904223u;
            bytes.append(char(x >> 24));
        }
        file.write(bytes);
    }
    const QString empty = dir.filePath(QStringLiteral("empty.obj"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString folder = dir.filePath(QStringLiteral("folder.obj"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString deleted = dir.filePath(QStringLiteral("deleted.obj"));
    QSettings().setValue(QStringLiteral("RecentFileList"), QStringList{modelPath, deleted});
    window->updateRecentFileActions();
    ASSERT_EQ(window->windowUi().recentFileActions[1]->data().toString(), deleted);
    const QString cut = kData + QStringLiteral("/driver/truncated.ply");

    const QStringList before = logLines();
    int failures = 0;
    auto expectKept = [&](const QString& path, const QString& reason) {
        SCOPED_TRACE(path.toStdString());
        ++failures;
        // The model's lines stay; each failure adds its reason at the end.
        ASSERT_GE(logLines().size(), before.size() + failures);
        EXPECT_EQ(logLines().mid(0, before.size()), before);
        EXPECT_TRUE(
            logMatches(logLines().last(), QStringLiteral("Importing '%1' failed after <time>: %2").arg(path, reason)))
            << logLines().last().toStdString();
        EXPECT_EQ(engine().faceCount(), faces);
        EXPECT_EQ(engine().meshCount(), 1u);
        EXPECT_EQ(hierarchy().stepCount(), steps);
        EXPECT_EQ(hierarchy().currentStep(), step);
        EXPECT_EQ(panel.editFaces->text(), QString::number(faces));
        EXPECT_TRUE(engine().vertexLocks(0)->isVertexLocked(7));
        EXPECT_FLOAT_EQ(engine().meshSettings(0)->density(), 5.0f);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("grid41.obj - Quorvane"));
        EXPECT_EQ(window->modelPath(), modelPath);
        EXPECT_TRUE(window->windowUi().actionSave->isEnabled());
        EXPECT_EQ(window->workspacePanel()
                      ->tree->findItems(QStringLiteral("grid41.obj"), Qt::MatchExactly | Qt::MatchRecursive)
                      .size(),
                  1);
    };
    EXPECT_FALSE(window->loadModelFile(noise));
    expectKept(noise, QStringLiteral("invalid PLY file"));
    EXPECT_FALSE(window->loadModelFile(empty));
    expectKept(empty, QStringLiteral("cannot open input file: %1").arg(empty));
    EXPECT_FALSE(window->loadModelFile(folder));
    expectKept(folder, QStringLiteral("cannot open input file: %1").arg(folder));
    window->windowUi().recentFileActions[1]->trigger();
    expectKept(deleted, QStringLiteral("cannot open input file: %1").arg(deleted));
    EXPECT_FALSE(window->loadModelFile(cut));
    expectKept(cut, QStringLiteral("no vertices were read from the file"));

    // The kept model still moves and saves.
    panel.fullResolutionButton->click();
    ASSERT_TRUE(waitUntil([&] { return !panel.hasPendingMove() && hierarchy().currentStep() == 0; }));
    EXPECT_EQ(engine().faceCount(), 3200u);
    const QString out = dir.filePath(QStringLiteral("kept.obj"));
    EXPECT_TRUE(window->saveModelFile(out));
    EXPECT_GT(QFileInfo(out).size(), 0);
}

// A point set loads as any model does (title, tree, recent list, log lines)
// and is never written: with no face the file would read back as no model.
// A file that gives not even a point (a PLY cut before its first vertex)
// loads nothing and keeps the model.
TEST_F(LoadSaveTest, APointSetLoadsButIsNotSavedAndAFileWithoutPointsLoadsNothing)
{
    const QString points = kData + QStringLiteral("/driver/points.ply");
    ASSERT_TRUE(window->loadModelFile(points));
    EXPECT_TRUE(logLinesMatch(logLines(), importLines(points, QStringLiteral("points.ply"), 4, 0)));
    EXPECT_EQ(window->windowDocument()->engine->vertexCount(), 4u);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("points.ply - Quorvane"));
    EXPECT_EQ(window->workspacePanel()
                  ->tree->findItems(QStringLiteral("points.ply"), Qt::MatchExactly | Qt::MatchRecursive)
                  .size(),
              1);
    EXPECT_EQ(recentFiles(), QStringList{points});

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("points.obj"));
    EXPECT_FALSE(window->saveModelFile(out));
    EXPECT_TRUE(logLinesMatch(
        logLines().mid(logLines().size() - 2),
        {QStringLiteral(" Importer error: the objects to save hold no faces"),
         QStringLiteral("Exporting '%1' failed after <time>: the objects to save hold no faces").arg(out)}));
    EXPECT_FALSE(QFileInfo::exists(out)) << "no file for a model without faces";

    const QString cut = kData + QStringLiteral("/driver/truncated.ply");
    EXPECT_FALSE(window->loadModelFile(cut));
    EXPECT_TRUE(logLinesMatch(
        logLines().mid(logLines().size() - 3),
        {QStringLiteral("ply Importer error: the header declares more records than the file can hold"),
         QStringLiteral("ply Importer error: element 'vertex': 0 of 100 records read"),
         QStringLiteral("Importing '%1' failed after <time>: no vertices were read from the file").arg(cut)}));
    EXPECT_EQ(window->windowDocument()->engine->vertexCount(), 4u);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("points.ply - Quorvane"));
    EXPECT_EQ(recentFiles(), QStringList{points});
}

// A PLY whose body ends before the records its header declares loads what
// was read, and the log names the element it ended in with its records read
// and declared: a cut inside the faces keeps the faces before it, a cut
// before the first face gives the points, shown as such.
TEST_F(LoadSaveTest, APlyCutShortLoadsWhatWasReadAndSaysWhereItEnded)
{
    // A square of 4 vertices and 2 triangles, big-endian.
    QByteArray whole =
        "ply\nformat binary_big_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
        "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n";
    auto putBigEndian = [&whole](std::uint32_t bits) {
        for (int shift = 24; shift >= 0; shift -= 8)
            whole.append(char(bits >> shift));
    };
    for (float c : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &c, 4);
        putBigEndian(bits);
    }
    const qsizetype vertexEnd = whole.size();
    for (const auto& face : {std::array<std::uint32_t, 3>{0, 1, 2}, std::array<std::uint32_t, 3>{0, 2, 3}}) {
        whole.append(char(3));
        for (std::uint32_t index : face)
            putBigEndian(index);
    }
    const struct {
        qsizetype keep;
        const char* message;
        std::uint32_t faces;
    } cases[] = {
        {whole.size() - 5, "element 'face': 1 of 2 records read", 1},
        {vertexEnd + 6, "element 'face': 0 of 2 records read", 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("square.ply"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(whole.left(c.keep));
        }
        ASSERT_TRUE(window->loadModelFile(path));
        QStringList expected = {QStringLiteral("ply Importer error: %1").arg(QLatin1String(c.message))};
        expected += importLines(path, QStringLiteral("square.ply"), 4, int(c.faces));
        EXPECT_TRUE(logLinesMatch(logLines(), expected)) << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(window->windowDocument()->engine->faceCount(), c.faces);
        EXPECT_EQ(window->windowUi().actionShowVertices->isChecked(), c.faces == 0);
        EXPECT_EQ(window->windowUi().actionSimplify->isEnabled(), c.faces != 0);
        EXPECT_EQ(window->windowUi().actionSave->isEnabled(), c.faces != 0);
    }
}

// Names from the file in the importers' messages read as UTF-8, with
// Latin-1 for the bytes outside it (an older exporter's name).
TEST_F(LoadSaveTest, NamesInImporterMessagesReadAsWritten)
{
    QTemporaryDir dir;
    for (const char* name : {"caf\xC3\xA9", "caf\xE9"}) {
        const QString path = dir.filePath(QStringLiteral("named.wrl"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("#VRML V2.0 utf8\nShape {\n  appearance USE ");
            file.write(name);
            file.write(
                "\n  geometry IndexedFaceSet {\n    coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\n"
                "    coordIndex [0 1 2 -1]\n  }\n}\n");
        }
        (void)window->loadModelFile(path);
        EXPECT_TRUE(logLines().contains(
            QStringLiteral("wrl Importer error: line 3: 'caf\u00E9': undefined node name in USE statement")))
            << logLines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(LoadSaveTest, LoadingTheSameFileTwiceStartsAfresh)
{
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    EXPECT_TRUE(logLinesMatch(logLines(), importLines(kTetrahedron, QStringLiteral("tetrahedron.obj"), 4, 4)));
    EXPECT_EQ(window->windowDocument()->engine->meshCount(), 1u);
    EXPECT_EQ(recentFiles(), QStringList{kTetrahedron});
}

TEST_F(LoadSaveTest, WithoutPostImportNoJoinRuns)
{
    window->windowDocument()->options.applyPostImport = false;
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    QStringList expected = importLines(kTetrahedron, QStringLiteral("tetrahedron.obj"), 4, 4);
    expected.erase(expected.end() - 3, expected.end());
    EXPECT_TRUE(logLinesMatch(logLines(), expected));
}

TEST_F(LoadSaveTest, AFileOpenEventLoadsTheModel)
{
    // What Application::event does with the system's event.
    QFileOpenEvent event(kCube);
    EXPECT_EQ(loadFromFileOpenEvent(event, window.get()), kCube);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("cube.ply - Quorvane"));
    QFileOpenEvent empty{QString()};
    EXPECT_TRUE(loadFromFileOpenEvent(empty, window.get()).isEmpty());
    EXPECT_EQ(window->modelPath(), kCube) << "an empty name loads nothing";
    EXPECT_EQ(loadFromFileOpenEvent(event, nullptr), kCube) << "before the window exists nothing is loaded";
}

// The save dialog as the table of the save command sees it.
struct SaveCase {
    QString current;     // the model file
    QString typed;       // the name typed (empty: accept the suggestion)
    QString filter;      // the filter chosen (empty: the initial one)
    QString suggestion;  // the suggested file name
    QString initialFilter;
    QString result;  // the name returned (file name part)
};

TEST(SaveDialogTest, FiltersSuggestionsAndExtensionFixUps)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString obj = QStringLiteral("OBJ files (*.obj)"), ply = QStringLiteral("PLY files (*.ply)"),
                  fbx = QStringLiteral("FBX files (*.fbx)"), stl = QStringLiteral("STL files (*.stl)");
    const SaveCase cases[] = {
        {QStringLiteral("Chair.V2.OBJ"),
         {},
         {},
         QStringLiteral("Chair.V2_Reduced.obj"),
         obj,
         QStringLiteral("Chair.V2_Reduced.obj")},
        {QStringLiteral("mill.wrl"),
         {},
         {},
         QStringLiteral("mill_Reduced.wrl"),
         obj,
         QStringLiteral("mill_Reduced.wrl.obj")},
        {QStringLiteral("mill.dae"),
         {},
         {},
         QStringLiteral("mill_Reduced.dae"),
         obj,
         QStringLiteral("mill_Reduced.dae.obj")},
        {QStringLiteral("horse.ply"),
         {},
         {},
         QStringLiteral("horse_Reduced.ply"),
         ply,
         QStringLiteral("horse_Reduced.ply")},
        {QStringLiteral("box.fbx"),
         QStringLiteral("scene.dae"),
         {},
         QStringLiteral("box_Reduced.fbx"),
         fbx,
         QStringLiteral("scene.dae.fbx")},
        {QStringLiteral("gear.stl"),
         QStringLiteral("part"),
         {},
         QStringLiteral("gear_Reduced.stl"),
         stl,
         QStringLiteral("part.stl")},
        {QStringLiteral("gear.stl"),
         QStringLiteral("part.PLY"),
         {},
         QStringLiteral("gear_Reduced.stl"),
         stl,
         QStringLiteral("part.PLY")},
        {QStringLiteral("gear.stl"), QStringLiteral("part"), ply, QStringLiteral("gear_Reduced.stl"), stl,
         QStringLiteral("part.ply")},
    };
    for (const SaveCase& c : cases) {
        SaveDialog save(nullptr, folder + QLatin1Char('/') + c.current, QStringLiteral("_Reduced"));
        const QString typed = c.typed.isEmpty() ? QString() : folder + QLatin1Char('/') + c.typed;
        FileDialogAnswer answer(typed, c.filter);
        const QString result = save.getSaveFileName();
        ASSERT_TRUE(answer.answered()) << c.current.toStdString();
        EXPECT_EQ(answer.shownFilters, (QStringList{obj, ply, fbx, stl}));
        EXPECT_EQ(answer.shownName, c.suggestion) << c.current.toStdString();
        EXPECT_EQ(answer.shownFilter, c.initialFilter) << c.current.toStdString();
        EXPECT_EQ(answer.dialog->windowTitle(), QStringLiteral("Save Model"));
        EXPECT_EQ(QFileInfo(answer.dialog->directory().path()).canonicalFilePath(),
                  QFileInfo(folder).canonicalFilePath());
        EXPECT_EQ(QFileInfo(result).fileName(), c.result) << c.current.toStdString();
    }

    // Cancel gives nothing and leaves the selection alone.
    exportSelection() = ExportSelection{1, 0};
    SaveDialog cancelled(nullptr, folder + QStringLiteral("/a.obj"), QStringLiteral("_R"));
    FileDialogAnswer cancel(QStringLiteral("<cancel>"));
    EXPECT_TRUE(cancelled.getSaveFileName().isEmpty());
    EXPECT_EQ(exportSelection().visibleOnly, 1);
    exportSelection() = ExportSelection{};
}

TEST(SaveDialogTest, ObjectsComboFollowsTheFilterAndSetsTheSelection)
{
    QTemporaryDir dir;
    exportSelection() = ExportSelection{};
    {
        SaveDialog save(nullptr, dir.filePath(QStringLiteral("a.obj")), QStringLiteral("_R"));
        QComboBox* combo = save.objectsCombo();
        ASSERT_NE(combo, nullptr);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, (QStringList{QStringLiteral("All model objects"), QStringLiteral("Visible objects only"),
                                      QStringLiteral("Selected objects only"),
                                      QStringLiteral("Selected visible objects only")}));
        combo->setCurrentIndex(2);
        save.filterSelected(QStringLiteral("FBX files (*.fbx)"));
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_FALSE(combo->isEnabled());
        save.filterSelected(QStringLiteral("PLY files (*.ply)"));
        EXPECT_EQ(combo->currentIndex(), 2) << "the earlier choice comes back";
        EXPECT_TRUE(combo->isEnabled());
        combo->setCurrentIndex(1);
        FileDialogAnswer answer(dir.filePath(QStringLiteral("b.ply")));
        EXPECT_FALSE(save.getSaveFileName().isEmpty());
        EXPECT_EQ(exportSelection().visibleOnly, 1);
        EXPECT_EQ(exportSelection().selectedOnly, 0);
    }
    {
        // The next save in the run starts with that choice.
        SaveDialog save(nullptr, dir.filePath(QStringLiteral("a.obj")), QStringLiteral("_R"));
        EXPECT_EQ(save.objectsCombo()->currentIndex(), 1);
    }
    {
        // An FBX model starts locked at "All model objects"; OBJ unlocks it
        // there, and an FBX save clears both flags.
        exportSelection() = ExportSelection{0, 1};
        SaveDialog save(nullptr, dir.filePath(QStringLiteral("a.fbx")), QStringLiteral("_R"));
        QComboBox* combo = save.objectsCombo();
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_FALSE(combo->isEnabled());
        save.filterSelected(QStringLiteral("OBJ files (*.obj)"));
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_TRUE(combo->isEnabled());
        save.filterSelected(QStringLiteral("FBX files (*.fbx)"));
        FileDialogAnswer answer(dir.filePath(QStringLiteral("c.fbx")));
        EXPECT_FALSE(save.getSaveFileName().isEmpty());
        EXPECT_EQ(exportSelection().visibleOnly, 0);
        EXPECT_EQ(exportSelection().selectedOnly, 0);
    }
    exportSelection() = ExportSelection{};
}

TEST_F(LoadSaveTest, SavedThroughTheDialogInEachFormatTheModelReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(window->loadModelFile(kCube));
    const std::uint32_t faces = window->windowDocument()->engine->faceCount();
    ASSERT_EQ(faces, 12u);
    const QString model = kCube;
    for (const char* name : {"saved.obj", "saved.ply", "saved.stl", "saved.fbx"}) {
        ASSERT_TRUE(window->loadModelFile(model));
        const QString path = dir.filePath(QString::fromLatin1(name));
        FileDialogAnswer answer(path);
        window->windowUi().actionSave->trigger();
        ASSERT_TRUE(answer.answered()) << name;
        EXPECT_EQ(answer.shownName, QStringLiteral("cube_Reduced.ply"));
        ASSERT_TRUE(QFileInfo::exists(path)) << name;
        EXPECT_TRUE(logLinesMatch(logLines().mid(logLines().size() - 1),
                                  {QStringLiteral("Exporting '%1': done in <time>").arg(path)}))
            << name;
        EXPECT_EQ(window->modelPath(), model) << "saving changes no current file";
        ASSERT_TRUE(window->loadModelFile(path)) << name;
        EXPECT_EQ(window->windowDocument()->engine->faceCount(), faces) << name;
    }
}

// Three meshes of 2, 4 and 8 faces, one material each, and a mesh of four
// points without faces (an IndexedFaceSet without coordIndex).
const char* const kPartsWrl =
    "#VRML V2.0 utf8\n"
    "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
    "  geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] }\n"
    "    coordIndex [0 1 2 3 -1] } }\n"
    "Shape { appearance Appearance { material Material { diffuseColor 0 1 0 } }\n"
    "  geometry IndexedFaceSet { coord Coordinate { point [2 0 0, 3 0 0, 3 1 0, 2 1 0, 2 2 0, 3 2 0] }\n"
    "    coordIndex [0 1 2 3 -1, 3 2 5 4 -1] } }\n"
    "Shape { appearance Appearance { material Material { diffuseColor 0 0 1 } }\n"
    "  geometry IndexedFaceSet { coord Coordinate { point [4 0 0, 5 0 0, 5 1 0, 4 1 0, 4 2 0, 5 2 0,\n"
    "    4 3 0, 5 3 0, 4 4 0, 5 4 0] }\n"
    "    coordIndex [0 1 2 3 -1, 3 2 5 4 -1, 4 5 7 6 -1, 6 7 9 8 -1] } }\n"
    "Shape { geometry IndexedFaceSet { coord Coordinate { point [6 0 0, 7 0 0, 7 1 0, 6 1 0] } } }\n";

// Saves through the window under "Objects to save" entry `objects`: a
// name typed in the save dialog under its first filter, or, for a DAE
// file, which the dialog offers no filter for, saveModelFile with the
// selection the dialog would set.
void saveChoosing(Quorvane& window, const QString& path, int objects)
{
    if (!path.endsWith(QLatin1String(".dae"))) {
        FileDialogAnswer answer(path, QString(), objects);
        window.windowUi().actionSave->trigger();
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(answer.shownFilter, QStringLiteral("OBJ files (*.obj)"));
        return;
    }
    exportSelection() = ExportSelection{(objects & 1) != 0, objects >= 2};
    window.saveModelFile(path);
}

// The faces of a file as the program reads it back, every mesh node
// counted; -1 when it reads no model.
qint64 facesReadBack(const QString& path)
{
    ImportContext context;
    const std::u16string wide = path.toStdU16String();
    std::unique_ptr<SceneNode> model(importFile(context, nullptr, wide.c_str(), Precision::Single));
    if (model == nullptr)
        return -1;
    qint64 faces = 0;
    for (SceneIterator it(model.get()); it.current != nullptr; it.next())
        if (it.current->tag == node_tags::Mesh)
            faces += static_cast<MeshNode*>(it.current)->binding.mesh->faceCount();
    return faces;
}

// The mesh nodes of the loaded model in walk order.
std::vector<MeshNode*> loadedMeshNodes(Quorvane& window)
{
    std::vector<MeshNode*> nodes;
    for (SceneIterator it(window.windowDocument()->scene.models); it.current != nullptr; it.next())
        if (it.current->tag == node_tags::Mesh)
            nodes.push_back(static_cast<MeshNode*>(it.current));
    return nodes;
}

// The workspace entry that shows node.
WorkspaceItem* entryOf(Quorvane& window, const SceneNode* node)
{
    for (QTreeWidgetItemIterator it(window.workspacePanel()->tree); *it != nullptr; ++it) {
        auto* entry = static_cast<WorkspaceItem*>(*it);
        if (entry->node == node)
            return entry;
    }
    return nullptr;
}

// A mesh is selected in the workspace and hidden with its eye; saved under
// each "Objects to save" entry, in every format (FBX and DAE typed under the
// OBJ filter), the file holds what the entry names, and the entry that
// leaves nothing with faces writes nothing.
TEST_F(LoadSaveTest, EveryObjectsChoiceWritesWhatItNames)
{
    QTemporaryDir dir;
    const QString parts = dir.filePath(QStringLiteral("parts.wrl"));
    {
        QFile file(parts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPartsWrl);
    }
    const struct {
        QString model;
        std::uint32_t chosenFaces;  // the mesh selected and hidden: the first with this many faces
        qint64 all, visible;
    } models[] = {
        {parts, 4, 14, 10},
        {kData + QStringLiteral("/wrl/SOT-23.wrl"), 6, 696, 690},
    };
    int modelIndex = 0;
    for (const auto& m : models) {
        SCOPED_TRACE(m.model.toStdString());
        ++modelIndex;
        exportSelection() = ExportSelection{};
        ASSERT_TRUE(window->loadModelFile(m.model));
        MeshNode* chosen = nullptr;
        for (MeshNode* node : loadedMeshNodes(*window))
            if (chosen == nullptr && node->binding.mesh->faceCount() == m.chosenFaces)
                chosen = node;
        ASSERT_NE(chosen, nullptr);
        WorkspaceItem* entry = entryOf(*window, chosen);
        ASSERT_NE(entry, nullptr);
        window->workspacePanel()->tree->clearSelection();
        entry->setSelected(true);
        window->workspacePanel()->toggleVisibility(entry);
        ASSERT_TRUE(chosen->hasFlag(SceneNode::Selected));
        ASSERT_TRUE(chosen->hasFlag(SceneNode::Hidden));

        const qint64 expected[4] = {m.all, m.visible, m.chosenFaces, 0};
        for (const char* format : {"obj", "ply", "stl", "fbx", "dae"}) {
            for (int objects = 0; objects < 4; ++objects) {
                SCOPED_TRACE(std::string(format) + " objects " + std::to_string(objects));
                const QString base = dir.filePath(QStringLiteral("m%1x%2").arg(modelIndex).arg(objects));
                const QString path = base + QLatin1Char('.') + QLatin1String(format);
                saveChoosing(*window, path, objects);
                if (expected[objects] != 0) {
                    EXPECT_TRUE(
                        logMatches(logLines().last(), QStringLiteral("Exporting '%1': done in <time>").arg(path)))
                        << logLines().last().toStdString();
                    EXPECT_EQ(facesReadBack(path), expected[objects]);
                    continue;
                }
                EXPECT_TRUE(logLinesMatch(logLines().mid(logLines().size() - 2),
                                          {QStringLiteral(" Importer error: the objects to save hold no faces"),
                                           QStringLiteral(
                                               "Exporting '%1' failed after <time>: the objects to save hold no faces")
                                               .arg(path)}));
                EXPECT_FALSE(QFileInfo::exists(path));
                EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".mtl")));
            }
        }
        EXPECT_TRUE(chosen->hasFlag(SceneNode::Hidden)) << "saving changes no flag";
    }
    exportSelection() = ExportSelection{};
}

// A choice whose objects hold no faces, here with nothing selected or with
// only the mesh of points selected, writes no file in any format; the
// model's own faces do not count.
TEST_F(LoadSaveTest, ASaveWhoseObjectsHoldNoFacesWritesNothing)
{
    QTemporaryDir dir;
    const QString parts = dir.filePath(QStringLiteral("parts.wrl"));
    {
        QFile file(parts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPartsWrl);
    }
    ASSERT_TRUE(window->loadModelFile(parts));
    const std::vector<MeshNode*> meshes = loadedMeshNodes(*window);
    ASSERT_EQ(meshes.size(), 4u);
    ASSERT_EQ(meshes[3]->binding.mesh->faceCount(), 0u);
    ASSERT_GT(meshes[3]->binding.mesh->vertexCount(), 0u);
    for (MeshNode* selected : {static_cast<MeshNode*>(nullptr), meshes[3]}) {
        window->workspacePanel()->tree->clearSelection();
        if (selected != nullptr)
            entryOf(*window, selected)->setSelected(true);
        for (const char* format : {"obj", "ply", "stl", "fbx", "dae"}) {
            SCOPED_TRACE(std::string(format) + (selected != nullptr ? " points selected" : " nothing selected"));
            // A name of its own for each save: an existing file would stop at the dialog's question.
            const QString base = dir.filePath(selected != nullptr ? QStringLiteral("points") : QStringLiteral("none"));
            const QString path = base + QLatin1Char('.') + QLatin1String(format);
            saveChoosing(*window, path, 2);
            EXPECT_TRUE(logLinesMatch(
                logLines().mid(logLines().size() - 2),
                {QStringLiteral(" Importer error: the objects to save hold no faces"),
                 QStringLiteral("Exporting '%1' failed after <time>: the objects to save hold no faces").arg(path)}));
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".mtl")));
        }
    }
    exportSelection() = ExportSelection{};
}

TEST_F(LoadSaveTest, AFailedSaveSaysSoAndLeavesNoFile)
{
    ASSERT_TRUE(window->loadModelFile(kCube));
    QTemporaryDir dir;
    for (const char* format : {"ply", "fbx"}) {
        const QString unwritable = dir.filePath(QStringLiteral("no-such-folder/out.%1").arg(QLatin1String(format)));
        EXPECT_FALSE(window->saveModelFile(unwritable));
        EXPECT_TRUE(logLinesMatch(
            logLines().mid(logLines().size() - 2),
            {QStringLiteral("%1 Importer error: cannot create output file: %2").arg(QLatin1String(format), unwritable),
             QStringLiteral("Exporting '%1' failed after <time>: cannot create output file: %1").arg(unwritable)}))
            << format;
        EXPECT_FALSE(QFileInfo::exists(unwritable));
    }

    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        const QStringList before = logLines();
        EXPECT_FALSE(window->saveModelFile(QStringLiteral("/dev/full")));
        ASSERT_GT(logLines().size(), before.size());
        EXPECT_TRUE(logMatches(logLines().back(), QStringLiteral("Exporting '/dev/full' failed after <time>: <any>")))
            << logLines().back().toStdString();
    }
}

TEST_F(LoadSaveTest, ReorderingBeforeTheExportIsLoggedAndBlocksTheJoins)
{
    window->windowDocument()->options.vCacheOptimize = true;
    ASSERT_TRUE(window->loadModelFile(kCube));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ordered.obj"));
    const qsizetype before = logLines().size();
    ASSERT_TRUE(window->saveModelFile(path));
    EXPECT_TRUE(
        logLinesMatch(logLines().mid(before),
                      {QStringLiteral("Reordering faces for efficient vertex cache utilization: done in <time>"),
                       QStringLiteral("Exporting '%1': done in <time>").arg(path)}));
    EXPECT_FALSE(window->windowUi().actionJoinVertices->isEnabled());
    EXPECT_FALSE(window->windowUi().actionJoinNormals->isEnabled());
    EXPECT_FALSE(window->windowUi().actionJoinUVs->isEnabled());
}

}  // namespace
