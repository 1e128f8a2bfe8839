// The preferences dialog as the window runs it: the page it opens on, what
// each page shows of the stored options, what it writes (only after OK), what
// "Reset to Defaults" does, and what the window does after OK (the
// precision switch).
#include "viewer/GLWidget.h"  // GLEW first

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>

#include "document/Document.h"
#include "engine/MeshEngine.h"
#include "model/Scene.h"
#include "panels/OptionsPagesImport.h"
#include "panels/OptionsPagesJoinDisplay.h"
#include "panels/WSimplifierHistory.h"
#include "panels/Workspace.h"
#include "tests/support/PreferencesTestSupport.h"
#include "viewer/GLUIController.h"
#include "viewer/SceneView.h"

namespace {

// kData has to stay above kTetrahedron and kSpot: constants at namespace scope are initialised in
// the order they are written, and both paths are concatenated from it. QStringLiteral also needs
// QV_TEST_DATA to expand to a string literal.
const QString kData = QStringLiteral(QV_TEST_DATA);
const QString kTetrahedron = kData + QStringLiteral("/driver/tetrahedron.obj");
// A model with enough faces for a simplification hierarchy.
const QString kSpot = kData + QStringLiteral("/../../resources/samples/spot/spot_triangulated.obj");

using Preferences = MainWindowTest;

// The name of the page the stack shows.
QString shownPage(WOptions& dialog) { return dialog.stackedWidget->currentWidget()->objectName(); }

// Names the tree's current item together with its parent, because the item text alone is
// ambiguous: "Wavefront .obj" stands under both Importers and Exporters. A top-level item gives
// its own text, and no current item gives an empty string.
QString currentItemPath(WOptions& dialog)
{
    QTreeWidgetItem* item = dialog.treeWidget->currentItem();
    if (item == nullptr)
        return QString();
    return item->parent() != nullptr ? item->parent()->text(0) + QStringLiteral(" / ") + item->text(0) : item->text(0);
}

TEST_F(Preferences, TheDialogHasItsFormAndItsTreeOfPages)
{
    runPreferences(*window, WOptions::PageNone, [](WOptions& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(dialog.treeWidget->header()->isHidden());
        // One stack page for each of the twelve tree items listed below, parents included, since a
        // parent such as "Importers" has a page of its own.
        EXPECT_EQ(dialog.stackedWidget->count(), 12);
        QStringList tree;
        // The iterator visits a parent before its children, so indenting the items that have a
        // parent by two spaces is enough to compare the order and the nesting in one flat list.
        for (QTreeWidgetItemIterator it(dialog.treeWidget); *it != nullptr; ++it) {
            QTreeWidgetItem* item = *it;
            EXPECT_TRUE(item->childCount() == 0 || item->isExpanded()) << item->text(0).toStdString();
            EXPECT_EQ(item->type(), int(QTreeWidgetItem::UserType));
            tree << (item->parent() != nullptr ? QStringLiteral("  ") : QString()) + item->text(0);
        }
        EXPECT_EQ(tree, (QStringList{QStringLiteral("Importers"), QStringLiteral("  Wavefront .obj"),
                                     QStringLiteral("  Autodesk FBX .fbx"), QStringLiteral("Exporters"),
                                     QStringLiteral("  Wavefront .obj"), QStringLiteral("  PLY .ply"),
                                     QStringLiteral("  Stereolithography .stl"), QStringLiteral("  Autodesk FBX .fbx"),
                                     QStringLiteral("Joining"), QStringLiteral("Display"), QStringLiteral("Mouse"),
                                     QStringLiteral("Update Check")}));
        QStringList buttons;
        // Button texts can carry a '&' that marks the keyboard shortcut, so it is removed before
        // the comparison.
        for (QAbstractButton* button : dialog.buttonBox->buttons())
            buttons << button->text().remove(QLatin1Char('&'));
        // Sorted because a button box arranges its buttons by the platform's conventions; only the
        // set of buttons is checked.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
        pressButton(&dialog, QStringLiteral("Cancel"));
    });
}

// The EPage values name the pages the tree offers, except the STL exporter
// page; from PageExporterFbx on a value is not its page's stack index.
TEST_F(Preferences, OpensOnThePageAskedFor)
{
    // The page is kept as an int so that it prints as a number in the failure messages; it is cast
    // to EPage when the dialog is opened.
    struct Case {
        int page;
        const char* item;  // the tree's current item, "parent / item"
        const char* pageName;
        int stackIndex;
    };
    // The stack indexes run from 0 to 11 without 6, which leaves that one for the STL page between
    // PLY (5) and FBX (7). A page inserted into the stack moves the index of each page after it,
    // so these rows have to follow.
    const Case cases[] = {
        {WOptions::PageImporters, "Importers", "importer", 0},
        {WOptions::PageImporterObj, "Importers / Wavefront .obj", "importerObj", 1},
        {WOptions::PageImporterFbx, "Importers / Autodesk FBX .fbx", "importerFbx", 2},
        {WOptions::PageExporters, "Exporters", "exporter", 3},
        {WOptions::PageExporterObj, "Exporters / Wavefront .obj", "exporterObj", 4},
        {WOptions::PageExporterPly, "Exporters / PLY .ply", "exporterPly", 5},
        {WOptions::PageExporterFbx, "Exporters / Autodesk FBX .fbx", "exporterFbx", 7},
        {WOptions::PageJoining, "Joining", "join", 8},
        {WOptions::PageDisplay, "Display", "display", 9},
        {WOptions::PageMouse, "Mouse", "mouse", 10},
        {WOptions::PageUpdateCheck, "Update Check", "updaterOptions", 11},
    };
    for (const Case& c : cases) {
        runPreferences(*window, WOptions::EPage(c.page), [&](WOptions& dialog) {
            EXPECT_EQ(currentItemPath(dialog), QString::fromLatin1(c.item)) << "page " << c.page;
            EXPECT_EQ(shownPage(dialog), QString::fromLatin1(c.pageName)) << "page " << c.page;
            EXPECT_EQ(dialog.stackedWidget->currentIndex(), c.stackIndex) << "page " << c.page;
            pressButton(&dialog, QStringLiteral("Cancel"));
        });
    }
    // No page, the unused value 11, and the menu's command: the first page.
    for (int page : {int(WOptions::PageNone), 11}) {
        runPreferences(*window, WOptions::EPage(page), [&](WOptions& dialog) {
            EXPECT_EQ(shownPage(dialog), QStringLiteral("importer")) << "page " << page;
            pressButton(&dialog, QStringLiteral("Cancel"));
        });
    }
    bool seen = false;
    // The answer is set up before the command is triggered, because the dialog has to be met and
    // closed by the time trigger() returns. If no dialog came up, the expectations inside the
    // lambda would not run at all; seen turns that case into a failure.
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<WOptions*>(modal);
        // An ASSERT leaves the lambda only, not the test. With a modal of another type seen stays
        // false, and the check after the trigger fails as well.
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(shownPage(*dialog), QStringLiteral("importer"));
        dialog->reject();
    });
    window->windowUi().actionOptions->trigger();
    EXPECT_TRUE(seen);
}

TEST_F(Preferences, TheViewAsksForTheMousePage)
{
    bool seen = false;
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<WOptions*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(shownPage(*dialog), QStringLiteral("mouse"));
        dialog->reject();
    });
    // Emitting the view's signal by hand stands in for the user's action in the view, so this
    // covers the connection from the view to the window and the page number it carries.
    emit window->view()->showOptions(WOptions::PageMouse);
    EXPECT_TRUE(seen);
}

TEST_F(Preferences, TheTreeReachesEveryPageTheStlPageToo)
{
    // Opened on the mouse page so that the first click has to change the page. The STL exporter
    // page has no EPage value, which leaves the tree as the way to it.
    runPreferences(*window, WOptions::PageMouse, [](WOptions& dialog) {
        ASSERT_TRUE(clickTreeItem(dialog, QStringLiteral("Exporters"), QStringLiteral("Stereolithography .stl")));
        EXPECT_EQ(shownPage(dialog), QStringLiteral("exporterStl"));
        ASSERT_TRUE(clickTreeItem(dialog, QString(), QStringLiteral("Joining")));
        EXPECT_EQ(shownPage(dialog), QStringLiteral("join"));
        // No current item: the page of the previous one stays.
        dialog.changePage(nullptr, dialog.treeWidget->topLevelItem(0));
        // The join page was showing before the call, so seeing "importer" here proves that the
        // second argument chose the page: top-level item 0 is "Importers".
        EXPECT_EQ(shownPage(dialog), QStringLiteral("importer"));
        // With neither item there is nothing to choose a page from, and the stack stays where it
        // was.
        dialog.changePage(nullptr, nullptr);
        EXPECT_EQ(shownPage(dialog), QStringLiteral("importer"));
        pressButton(&dialog, QStringLiteral("Cancel"));
    });
}

// ---- one stored key per page: load, Cancel, Reset, OK, store, restart --------------------------

struct StoredCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from row to row.
    const char* name;
    WOptions::EPage page;
    const char* treeParent;  // with treeItem: a page the tree alone reaches
    const char* treeItem;
    const char* pageName;
    // The control whose shown value is checked. It need not be the one that edit changes: the
    // Display row moves a slider and reads the line edit, and the STL and FBX rows click
    // "radioBinary" and read "radioAscii".
    const char* controlName;
    const char* key;  // settings key, groups joined with '/'
    QVariant stored;
    // The control's state as shownValue() words it: "on" or "off" for check boxes and radio
    // buttons, the text for line edits and combo boxes.
    const char* shownStored;
    std::function<void(QWidget* page)> edit;
    const char* shownEdited;
    // What the settings hold after OK and closing the window. It can differ from what was entered,
    // as in the Importers row, where 250 is typed and 180 is saved.
    QVariant savedAfterOk;
    const char* shownAfterReset;  // null: the page has no reset button
};

// googletest finds this overload through the parameter's namespace, so it has to stay in the same
// namespace as StoredCase. Without it a failing case would be printed as raw bytes rather than by
// its name.
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

// Gives null when the page has no descendant of that type and name. The edit lambdas use the
// result at once, so the names in the table have to match the object names in the forms.
template <class W>
W* child(QWidget* page, const char* name)
{
    return page->findChild<W*>(QString::fromLatin1(name));
}

// Each edit has to leave a value other than the stored one, or Cancel and OK could not be told
// apart. Importers: 60 is stored, 250 is typed, the next dialog and the settings give 180, and
// Reset gives 45. ExporterStl: binary is stored as false, so "radioAscii" is on; clicking
// "radioBinary" turns it off and saves true. UpdateCheck: 30 days show as "radioMonth" on, and
// choosing "radioDay" saves 1.
const StoredCase kStoredCases[] = {
    {"Importers", WOptions::PageImporters, nullptr, nullptr, "importer", "editJoinNormalsThreshold",
     "options/postImport/joinNormalsThreshold", QVariant(60.0f), "60",
     [](QWidget* page) { child<QLineEdit>(page, "editJoinNormalsThreshold")->setText(QStringLiteral("250")); }, "180",
     QVariant(180.0f), "45"},
    {"ImporterObj", WOptions::PageImporterObj, nullptr, nullptr, "importerObj", "checkBuildHierarchy",
     "options/importOBJ/buildHierarchy", QVariant(false), "off",
     [](QWidget* page) { child<QCheckBox>(page, "checkBuildHierarchy")->setChecked(true); }, "on", QVariant(true),
     nullptr},
    {"Exporters", WOptions::PageExporters, nullptr, nullptr, "exporter", "lineEditSuffix", "options/export/saveSuffix",
     QVariant(QStringLiteral("_Low")), "_Low", [](QWidget* page) { child<QLineEdit>(page, "lineEditSuffix")->clear(); },
     "", QVariant(QString()), nullptr},
    {"ExporterObj", WOptions::PageExporterObj, nullptr, nullptr, "exporterObj", "checkSaveNormals",
     "options/exportOBJ/saveNormals", QVariant(false), "off",
     [](QWidget* page) { child<QCheckBox>(page, "checkSaveNormals")->click(); }, "on", QVariant(true), nullptr},
    {"ExporterPly", WOptions::PageExporterPly, nullptr, nullptr, "exporterPly", "cbVertexIndices",
     "options/exportPLY/vertexIndexType", QVariant(2), "uint16",
     [](QWidget* page) { child<QComboBox>(page, "cbVertexIndices")->setCurrentIndex(1); }, "int16", QVariant(1),
     nullptr},
    {"ExporterStl", WOptions::PageExporters, "Exporters", "Stereolithography .stl", "exporterStl", "radioAscii",
     "options/exportSTL/binary", QVariant(false), "on",
     [](QWidget* page) { child<QRadioButton>(page, "radioBinary")->click(); }, "off", QVariant(true), nullptr},
    {"ExporterFbx", WOptions::PageExporterFbx, nullptr, nullptr, "exporterFbx", "radioAscii",
     "options/exportFBX/binary", QVariant(false), "on",
     [](QWidget* page) { child<QRadioButton>(page, "radioBinary")->click(); }, "off", QVariant(true), nullptr},
    {"Joining", WOptions::PageJoining, nullptr, nullptr, "join", "editJoinVerticesThreshold",
     "options/joining/joinVerticesThreshold", QVariant(0.5f), "0.5",
     [](QWidget* page) { child<QLineEdit>(page, "editJoinVerticesThreshold")->setText(QStringLiteral("0.25")); },
     "0.25", QVariant(0.25f), "0.0001"},
    {"Display", WOptions::PageDisplay, nullptr, nullptr, "display", "editVertexSize", "options/display/vertexSize",
     QVariant(7), "7", [](QWidget* page) { child<QSlider>(page, "sliderVertexSize")->setValue(9); }, "9", QVariant(9),
     "3"},
    {"UpdateCheck", WOptions::PageUpdateCheck, nullptr, nullptr, "updaterOptions", "radioMonth", "updater/nDays",
     QVariant(30), "on", [](QWidget* page) { child<QRadioButton>(page, "radioDay")->click(); }, "off", QVariant(1),
     nullptr},
};

class PreferencesStore : public MainWindowTest, public ::testing::WithParamInterface<StoredCase> {
protected:
    // Puts the case's value into the settings. It has to be there before the window reads its
    // options, since the first dialog of the test already expects to show it.
    void prepareSettings() override
    {
        QSettings settings;
        settings.setValue(QStringLiteral("options/formatVersion"), 25);
        settings.setValue(QString::fromLatin1(GetParam().key), GetParam().stored);
    }

    // Opens the dialog on the case's page and hands the page to inspect.
    void onPage(const std::function<void(WOptions&, QWidget*)>& inspect)
    {
        const StoredCase& c = GetParam();
        runPreferences(*window, c.page, [&](WOptions& dialog) {
            // For the STL row c.page opens the Exporters page first, and the click then moves on
            // to the page under test.
            if (c.treeItem != nullptr)
                clickTreeItem(dialog, QString::fromLatin1(c.treeParent), QString::fromLatin1(c.treeItem));
            // Taken after the click, which may have changed the current page.
            QWidget* page = dialog.stackedWidget->currentWidget();
            EXPECT_EQ(page->objectName(), QString::fromLatin1(c.pageName));
            inspect(dialog, page);
        });
    }

    // Looked up as a plain QWidget, so that one function serves line edits, check boxes, radio
    // buttons and combo boxes alike.
    QString shown(QWidget* page) const { return shownValue(child<QWidget>(page, GetParam().controlName)); }
};

// Each onPage() call runs the dialog anew, so what it shows comes from the options and not from
// controls left over from the last edit. The Display row in full: 7 is shown, 9 is set and
// cancelled; 7 again, 9 is set, Reset gives 3, cancelled; 7 again, 9 is set and confirmed; then 9,
// and 9 once more after a restart.
TEST_P(PreferencesStore, LoadsTheStoredValueAndWritesOnlyAfterOk)
{
    const StoredCase& c = GetParam();
    const QString stored = QString::fromLatin1(c.shownStored);
    const QString edited = QString::fromLatin1(c.shownEdited);

    // Cancel after an edit writes nothing: the next dialog shows the record.
    onPage([&](WOptions& dialog, QWidget* page) {
        EXPECT_EQ(shown(page), stored);
        c.edit(page);
        pressButton(&dialog, QStringLiteral("Cancel"));
    });
    if (c.shownAfterReset != nullptr) {
        // Reset refills the page alone.
        onPage([&](WOptions& dialog, QWidget* page) {
            EXPECT_EQ(shown(page), stored);
            // The edit comes before Reset so that the button has something to undo. In the rows
            // with a Reset button the edited value also differs from the default, so a Reset that
            // did nothing would be noticed.
            c.edit(page);
            child<QPushButton>(page, "pushButtonReset")->click();
            EXPECT_EQ(shown(page), QString::fromLatin1(c.shownAfterReset));
            pressButton(&dialog, QStringLiteral("Cancel"));
        });
    }
    onPage([&](WOptions& dialog, QWidget* page) {
        EXPECT_EQ(shown(page), stored) << "Cancel and Reset left the record alone";
        c.edit(page);
        pressButton(&dialog, QStringLiteral("OK"));
    });
    onPage([&](WOptions& dialog, QWidget* page) {
        EXPECT_EQ(shown(page), edited) << "OK wrote the record";
        pressButton(&dialog, QStringLiteral("Cancel"));
    });

    // Closing the window stores the value; the next start shows it.
    window->close();
    // Compared as strings because a text-based settings format hands numbers and booleans back as
    // strings, and a QVariant holding "180" need not equal one holding 180.0f.
    EXPECT_EQ(QSettings().value(QString::fromLatin1(c.key)).toString(), c.savedAfterOk.toString());
    // The old window goes first. Assigning the new one directly would construct it while the old
    // one still existed, which is not what a restart looks like.
    window.reset();
    window = std::make_unique<Quorvane>();
    window->show();
    onPage([&](WOptions& dialog, QWidget* page) {
        EXPECT_EQ(shown(page), edited) << "after a restart";
        pressButton(&dialog, QStringLiteral("Cancel"));
    });
}

INSTANTIATE_TEST_SUITE_P(Pages, PreferencesStore, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// ---- what the window does after OK -------------------------------------------------------------

// Pixels of the view's frame that are not its background, the mouse help box
// left out.
int coloursOtherThanBackground(Quorvane& window)
{
    // Grabbing the framebuffer renders a frame on the spot, so the count reflects the view's
    // present state without waiting for a paint event. The conversion gives each pixel the same
    // layout as the QRgb it is compared with.
    const QImage image = window.view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const float* c = window.windowDocument()->controller.backgroundColor;
    // The colour components are fractions of one; adding 0.5 before the cut to int rounds to the
    // nearest step, so 0.5 becomes 127.5 + 0.5 = 128. Plain truncation could miss the drawn
    // background by one and count the whole frame.
    const QRgb background = qRgb(int(c[0] * 255.0f + 0.5f), int(c[1] * 255.0f + 0.5f), int(c[2] * 255.0f + 0.5f));
    const QRect box = window.view()->mouseIconRect();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!box.contains(x, y) && (image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                ++n;
    return n;
}

// The wireframe drawn 1 pixel wide, then 9 pixels wide once the Display page
// says so: the view takes the width after OK, not before.
TEST_F(Preferences, ADisplayOptionChangedRedrawsTheView)
{
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    Document& document = *window->windowDocument();
    // With the solid faces hidden the edges alone make up the count, so it depends on their width.
    window->windowUi().actionShowSolid->setChecked(false);
    window->windowUi().actionShowWireframe->setChecked(true);
    // The frame is counted only once the view has prepared the model; before that it might not
    // show the edges yet.
    ASSERT_TRUE(waitUntil([&] { return !document.sceneView.needsPreparation(); }));
    const int thin = coloursOtherThanBackground(*window);
    // A count of zero would also make the last check, against 3 * thin, nearly meaningless.
    ASSERT_GT(thin, 0) << "the wireframe is drawn";

    runPreferences(*window, WOptions::PageDisplay, [&](WOptions& dialog) {
        dialog.display->sliderEdgeWidth->setValue(9);
        EXPECT_EQ(coloursOtherThanBackground(*window), thin) << "nothing changes before OK";
        pressButton(&dialog, QStringLiteral("OK"));
    });
    // The width passes through two places: OK writes the option, and the window hands it on to the
    // controller as a float. Both are checked, so a failure tells which step broke.
    EXPECT_EQ(document.options.display.edgeWidth, 9);
    EXPECT_FLOAT_EQ(document.controller.edgeWidth, 9.0f);
    ASSERT_TRUE(waitUntil([&] { return !document.sceneView.needsPreparation(); }));
    // Nine times the width gives at most about nine times the pixels, and less where edges overlap
    // at the corners. The factor 3 leaves room for that: with 1000 thin pixels more than 3000 are
    // wanted.
    EXPECT_GT(coloursOtherThanBackground(*window), 3 * thin) << "the edges are drawn wider";
}

// ---- the geometry precision ---------------------------------------------------------------------

const char* const kPrecisionWarning =
    "Changing the geometry precision\nwill close the currently loaded model.\nAny simplificaion results will be "
    "lost.";

// Chooses index in the precision combo; returns the text of the warning it
// raised, empty when none.
QString choosePrecision(WOptions& dialog, int index)
{
    // The box is raised while setCurrentIndex() runs, so the answer has to exist before that call,
    // and the text is complete when it returns. Choosing the index that is already current emits
    // no change and gives an empty text.
    QString warning;
    ModalAnswer answer([&](QWidget* box) {
        warning = box->windowTitle() + QStringLiteral(" | ") + messageBoxText(box);
        pressButton(box, QStringLiteral("OK"));
    });
    dialog.importer->cbPrecision->setCurrentIndex(index);
    return warning;
}

TEST_F(Preferences, ThePrecisionSwitchDropsTheModelAndRebuildsTheEngine)
{
    ASSERT_TRUE(window->loadModelFile(kSpot));
    Document& document = *window->windowDocument();
    // A plain pointer kept to compare identity: an equal pointer later means the engine was not
    // rebuilt. The Document owns the engine, so after the switch this pointer must not be used any
    // more.
    const MeshEngine* before = document.engine.get();
    ASSERT_EQ(before->precision(), Precision::Single);
    ASSERT_GT(before->faceCount(), 0u);
    window->windowUi().actionSimplify->trigger();
    // These checks make sure that the history panel and the workspace tree hold something of the
    // model. Otherwise the checks that they are empty after the switch would pass without proving
    // anything.
    ASSERT_NE(window->historyPanel()->shownHierarchy(), nullptr);
    ASSERT_NE(window->workspacePanel()->rootItem, nullptr);
    ASSERT_GT(window->workspacePanel()->rootItem->childCount(), 0);

    // Cancel after choosing "double": nothing changes.
    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        EXPECT_EQ(choosePrecision(dialog, 1), QStringLiteral("Quorvane | ") + QString::fromLatin1(kPrecisionWarning));
        pressButton(&dialog, QStringLiteral("Cancel"));
    });
    EXPECT_EQ(document.engine.get(), before);
    EXPECT_FALSE(document.options.doublePrecision);
    EXPECT_GT(document.engine->faceCount(), 0u);

    // OK without a precision change keeps the model too.
    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        // The warning depends on the stored precision and not on the combo's last choice: going
        // from 0 to 1 raises it, going back from 1 to 0 does not. As the final choice equals the
        // stored one, OK finds no precision change and keeps the engine.
        EXPECT_EQ(choosePrecision(dialog, 1), QStringLiteral("Quorvane | ") + QString::fromLatin1(kPrecisionWarning));
        EXPECT_EQ(choosePrecision(dialog, 0), QString()) << "the stored precision again warns of nothing";
        pressButton(&dialog, QStringLiteral("OK"));
    });
    EXPECT_EQ(document.engine.get(), before);
    EXPECT_GT(document.engine->faceCount(), 0u);
    EXPECT_TRUE(window->windowUi().actionSave->isEnabled());

    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        choosePrecision(dialog, 1);
        pressButton(&dialog, QStringLiteral("OK"));
    });
    EXPECT_TRUE(document.options.doublePrecision);
    // Stops the test here if there is no engine, since the lines below dereference it.
    ASSERT_NE(document.engine, nullptr);
    EXPECT_EQ(document.engine->precision(), Precision::Double);
    EXPECT_TRUE(document.doublePrecision());
    EXPECT_EQ(document.engine->faceCount(), 0u);
    EXPECT_FALSE(document.scene.models->hasChildren()) << "the model is dropped";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane"));
    EXPECT_FALSE(window->windowUi().actionSave->isEnabled());
    // The view keeps its own pointer to the engine. It has to be moved to the new one in the
    // switch, or it would still point at the engine that was replaced.
    EXPECT_EQ(document.sceneView.engine, document.engine.get()) << "the view draws from the new engine";
    // Read from the panel again, not kept from before the switch, as the tree may have been
    // rebuilt with another root item.
    ASSERT_NE(window->workspacePanel()->rootItem, nullptr);
    EXPECT_EQ(window->workspacePanel()->rootItem->childCount(), 0) << "the workspace tree shows no model";
    EXPECT_EQ(window->historyPanel()->shownHierarchy(), nullptr) << "the history panel lets go of the old hierarchy";
    EXPECT_EQ(window->historyPanel()->labelTotalFaces->text(), QStringLiteral("0"));
    EXPECT_FALSE(window->historyPanel()->mainSlider->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !document.sceneView.needsPreparation(); }));
    EXPECT_EQ(coloursOtherThanBackground(*window), 0) << "the view shows no model";

    // A model loads in the new precision, and the panels count it from the
    // new engine.
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    EXPECT_EQ(document.engine->precision(), Precision::Double);
    EXPECT_GT(document.engine->faceCount(), 0u);
    EXPECT_EQ(window->historyPanel()->labelTotalFaces->text(), QStringLiteral("4"));
    window->close();
    EXPECT_TRUE(QSettings().value(QStringLiteral("options/doublePrecision")).toBool());
}

// After OK the Document announces a changed model once when any option
// changed, a precision switch included (which also announces its new
// engine), and not at all when none did.
TEST_F(Preferences, AChangeOfTheOptionsIsAnnouncedOnce)
{
    ASSERT_TRUE(window->loadModelFile(kTetrahedron));
    // The rows run in order on one window, and each starts from what the last one left. The
    // precision goes from single to double in the third row and back in the fourth, and the edge
    // width goes to 7 and then to 3. Run on its own, the fourth row would choose the precision
    // already in force and replace no engine.
    const struct {
        const char* change;
        std::function<void(WOptions&)> make;
        int engines;
        int models;
    } cases[] = {
        {"none", [](WOptions&) {}, 0, 0},
        {"the edge width", [](WOptions& dialog) { dialog.display->sliderEdgeWidth->setValue(7); }, 0, 1},
        {"the precision", [](WOptions& dialog) { choosePrecision(dialog, 1); }, 1, 1},
        {"the precision and the edge width",
         [](WOptions& dialog) {
             choosePrecision(dialog, 0);
             dialog.display->sliderEdgeWidth->setValue(3);
         },
         1, 1},
    };
    DocumentEvents& events = window->windowDocument()->events;
    for (const auto& c : cases) {
        // New spies for each row, so the counts start at zero and loading the model above is not
        // included.
        QSignalSpy engines(&events, &DocumentEvents::engineReplaced);
        QSignalSpy models(&events, &DocumentEvents::modelChanged);
        // The dialog opens on the Importers page for each row; the edge width slider is reached
        // through dialog.display although its page is not showing.
        runPreferences(*window, WOptions::PageImporters, [&](WOptions& dialog) {
            c.make(dialog);
            pressButton(&dialog, QStringLiteral("OK"));
        });
        EXPECT_EQ(engines.count(), c.engines) << c.change;
        EXPECT_EQ(models.count(), c.models) << c.change;
    }
    EXPECT_FALSE(window->windowDocument()->doublePrecision());
    EXPECT_EQ(window->windowDocument()->options.display.edgeWidth, 3);
}

TEST_F(Preferences, ResetWithDoublePrecisionStoredWarnsAndChoosesSingle)
{
    // Set in the options directly, so that the dialog opens on "double" without a precision switch
    // having run first.
    window->windowDocument()->options.doublePrecision = true;
    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        EXPECT_EQ(dialog.importer->cbPrecision->currentText(), QStringLiteral("double"));
        QString warning;
        ModalAnswer answer([&](QWidget* box) {
            warning = messageBoxText(box);
            pressButton(box, QStringLiteral("OK"));
        });
        // Reset changes the combo from double to single, away from the stored value, and so raises
        // the same warning as a choice by hand.
        dialog.importer->pushButtonReset->click();
        EXPECT_EQ(warning, QString::fromLatin1(kPrecisionWarning));
        EXPECT_EQ(dialog.importer->cbPrecision->currentText(), QStringLiteral("single"));
        pressButton(&dialog, QStringLiteral("Cancel"));
    });
    // Reset changed the page only, and Cancel dropped that change, so the stored precision is
    // still double.
    EXPECT_TRUE(window->windowDocument()->options.doublePrecision);
}

}  // namespace
