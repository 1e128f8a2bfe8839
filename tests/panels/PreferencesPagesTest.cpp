// The preferences pages one by one, in the dialog the window runs: texts,
// which controls enable which, how typed numbers are read and clamped, and
// what each page writes into its record after OK.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <array>

#include "document/Document.h"
#include "exchange/FbxFormats.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "panels/OptionsPagesExport.h"
#include "panels/OptionsPagesImport.h"
#include "panels/OptionsPagesJoinDisplay.h"
#include "panels/WUpdaterOptions.h"
#include "tests/support/PreferencesTestSupport.h"

namespace {

using PreferencesPages = MainWindowTest;

// The callbacks given to runPreferences end with one of these two, because the code after the call
// looks at the records once the dialog has closed.
void ok(WOptions& dialog) { pressButton(&dialog, QStringLiteral("OK")); }
void cancel(WOptions& dialog) { pressButton(&dialog, QStringLiteral("Cancel")); }

// QValidator::validate() takes the text and the cursor position by non-const reference and may
// change both, hence the local copies. The edit must have a validator, since the pointer is used
// unchecked. Asking the validator directly shows what typing would allow; setText() does not
// consult it.
QValidator::State validate(const QLineEdit* edit, const char* text)
{
    QString input = QString::fromLatin1(text);
    int position = 0;
    return edit->validator()->validate(input, position);
}

// ---- Importers ---------------------------------------------------------------------------------

TEST_F(PreferencesPages, ImporterUnitsAskOrAUnit)
{
    // A reference into the window's options, so the checks after each dialog read what OK has just
    // written there.
    UnitsOptions& units = window->windowDocument()->options.units;
    // "Ask" takes item 0, so a unit's stored number is also its item index: 6 is inches in the
    // record and in the list.
    units.import = 6;
    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        WImporter& page = *dialog.importer;
        QStringList items;
        for (int i = 0; i < page.cbUnits->count(); ++i)
            items << page.cbUnits->itemText(i);
        EXPECT_EQ(items, (QStringList{QStringLiteral("Ask"), QStringLiteral("\u00b5m:\tmicrons"),
                                      QStringLiteral("mm:\tmillimetres"), QStringLiteral("cm:\tcentimetres"),
                                      QStringLiteral("m:\tmetres"), QStringLiteral("km:\tkilometres"),
                                      QStringLiteral("in:\tinches"), QStringLiteral("ft:\tfeet"),
                                      QStringLiteral("yd:\tyards")}));
        EXPECT_EQ(page.cbUnits->currentIndex(), 6);
        // Disabled while "Assign working units" is off, from the start.
        EXPECT_FALSE(page.checkUnits->isChecked());
        EXPECT_FALSE(page.cbUnits->isEnabled());
        // click() acts as the user would and does nothing on a disabled control; the tests use it
        // where that matters.
        page.checkUnits->click();
        EXPECT_TRUE(page.cbUnits->isEnabled());
        page.cbUnits->setCurrentIndex(0);
        ok(dialog);
    });
    EXPECT_TRUE(units.assignOnImport);
    // Item 0 is not a unit. It sets the ask flag and must not be written as a unit number, so the
    // 6 from before is still there.
    EXPECT_TRUE(units.askOnImport);
    EXPECT_EQ(units.import, 6) << "with \"Ask\" the import unit keeps its value";

    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        // The record now holds both the ask flag and unit 6; the flag wins when the page is
        // loaded, so the combo shows "Ask" and not inches.
        EXPECT_EQ(dialog.importer->cbUnits->currentIndex(), 0);
        EXPECT_TRUE(dialog.importer->cbUnits->isEnabled());
        dialog.importer->cbUnits->setCurrentIndex(3);
        ok(dialog);
    });
    // Choosing a real unit clears the flag and stores the item index, here 3 for centimetres.
    EXPECT_FALSE(units.askOnImport);
    EXPECT_EQ(units.import, 3);
}

TEST_F(PreferencesPages, ImporterJoinRowsEnableEachOther)
{
    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        WImporter& page = *dialog.importer;
        EXPECT_EQ(page.checkJoinVertices->text(), QStringLiteral("Join vertices if closer than"));
        EXPECT_EQ(page.checkJoinVerticesNormalThreshold->text(),
                  QStringLiteral("Don't join vertices if their normals\ndiverge by less than"));
        EXPECT_EQ(page.checkJoinNormals->text(), QStringLiteral("Join normals if diverge by less than "));
        EXPECT_EQ(page.checkJoinUVs->text(), QStringLiteral("Join texture coordinates if closer than  "));
        EXPECT_EQ(page.groupApplyAfterImport->title(), QStringLiteral("Apply after Importing"));
        // Reads the three dependent controls in a fixed order: the distance edit, the normals box,
        // the angle edit. It is a lambda so that each expectation sees the state after the latest
        // click.
        auto enabled = [&] {
            return QList<bool>{page.editJoinVerticesThreshold->isEnabled(),
                               page.checkJoinVerticesNormalThreshold->isEnabled(),
                               page.editJoinVerticesNormalThreshold->isEnabled()};
        };
        EXPECT_EQ(enabled(), (QList<bool>{true, true, true}));
        // The angle edit needs two things: its own box and the vertex box above it. Switching off
        // its own box leaves the distance edit and the box itself enabled.
        page.checkJoinVerticesNormalThreshold->click();
        EXPECT_EQ(enabled(), (QList<bool>{true, true, false}));
        page.checkJoinVertices->click();
        // Without vertex joining the whole group of three goes dark, whatever the state of the
        // normals box.
        EXPECT_EQ(enabled(), (QList<bool>{false, false, false}));
        page.checkJoinVertices->click();
        EXPECT_EQ(enabled(), (QList<bool>{true, true, false})) << "row 1's edit follows its own box";
        page.checkJoinVerticesNormalThreshold->click();
        EXPECT_EQ(enabled(), (QList<bool>{true, true, true}));

        // The normals and texture rows are simpler: each edit follows only the box beside it.
        page.checkJoinNormals->click();
        EXPECT_FALSE(page.editJoinNormalsThreshold->isEnabled());
        page.checkJoinUVs->click();
        EXPECT_FALSE(page.editJoinUVsThreshold->isEnabled());
        // An unchecked QGroupBox disables its children but leaves their check marks alone, so OK
        // can still read the boxes inside.
        page.groupApplyAfterImport->setChecked(false);
        EXPECT_FALSE(page.checkJoinVertices->isEnabled()) << "the unchecked group disables its content";
        ok(dialog);
    });
    const Options& options = window->windowDocument()->options;
    // The disabled content was stored as it stood: vertices on, normals and texture coordinates
    // off. The group's own check mark goes to applyPostImport.
    EXPECT_TRUE(options.joinVertices);
    EXPECT_FALSE(options.joinNormals);
    EXPECT_FALSE(options.joinUVs);
    EXPECT_FALSE(options.applyPostImport);
    // Its box was clicked twice, off and on again, so the flag ends as it began.
    EXPECT_TRUE(options.postImport.dontJoinVerticesWithCloseNormals);
}

// What a typed threshold becomes on OK; the importer and joining pages read
// their four edits alike.
TEST_F(PreferencesPages, TypedThresholdsAreReadAndClamped)
{
    // One row per typed text: the field is set to the stored value, the text is entered and OK
    // pressed, and the field must then hold the expected value.
    struct Case {
        const char* edit;
        const char* text;
        // A pointer to member names a threshold without naming a record, so the same rows serve
        // both the import block and the joining block.
        float JoinThresholds::*field;
        float stored;  // the record's value before
        float expected;
    };
    // Text that gives no usable number keeps the stored value: an empty edit leaves 45 and "x"
    // leaves 30. Numbers are clamped to their range: 250 becomes 180, 0.5 becomes 0.01 and -3
    // becomes 0. The number 1e39 does not fit a float, whose largest value is about 3.4e38, so it
    // counts as unreadable and 0.0001 stays instead of the upper limit 1. A "nan" ends at the
    // lower limit 0.
    const Case cases[] = {
        {"editJoinNormalsThreshold", "", &JoinThresholds::joinNormalsThreshold, 45.0f, 45.0f},
        {"editJoinNormalsThreshold", "250", &JoinThresholds::joinNormalsThreshold, 45.0f, 180.0f},
        {"editJoinNormalsThreshold", "12.25", &JoinThresholds::joinNormalsThreshold, 45.0f, 12.25f},
        {"editJoinUVsThreshold", "0.01", &JoinThresholds::joinUVsThreshold, 0.0001f, 0.01f},
        {"editJoinUVsThreshold", "0.5", &JoinThresholds::joinUVsThreshold, 0.0001f, 0.01f},
        {"editJoinUVsThreshold", "0", &JoinThresholds::joinUVsThreshold, 0.0001f, 0.0f},
        {"editJoinVerticesThreshold", "1e-5", &JoinThresholds::joinVerticesThreshold, 0.0001f, 1e-5f},
        {"editJoinVerticesThreshold", "1e39", &JoinThresholds::joinVerticesThreshold, 0.0001f, 0.0001f},
        {"editJoinVerticesThreshold", "nan", &JoinThresholds::joinVerticesThreshold, 0.0001f, 0.0f},
        {"editJoinVerticesNormalThreshold", "-3", &JoinThresholds::dontJoinVerticesNormalsThreshold, 30.0f, 0.0f},
        {"editJoinVerticesNormalThreshold", "x", &JoinThresholds::dontJoinVerticesNormalsThreshold, 30.0f, 30.0f},
    };
    struct PageCase {
        WOptions::EPage page;
        const char* pageName;
        JoinThresholds Options::*block;
    };
    // Each page is paired with the block it edits; the block is again a pointer to member,
    // resolved against the window's options inside the loop.
    const PageCase pages[] = {{WOptions::PageImporters, "importer", &Options::postImport},
                              {WOptions::PageJoining, "join", &Options::joining}};
    for (const PageCase& p : pages) {
        for (const Case& c : cases) {
            JoinThresholds& block = window->windowDocument()->options.*p.block;
            // Set before the dialog opens, since the page loads its edits from the record, and set
            // again for every case so that no result leaks into the next one.
            block.*c.field = c.stored;
            runPreferences(*window, p.page, [&](WOptions& dialog) {
                QLineEdit* edit = control<QLineEdit>(dialog, p.pageName, c.edit);
                ASSERT_NE(edit, nullptr);
                // setText() goes past the validator, so texts that could not be typed, such as "x"
                // or "-3", still reach the code that reads the edits on OK.
                edit->setText(QString::fromLatin1(c.text));
                ok(dialog);
            });
            // The comparison is exact on purpose: a clamped value has to be the very float 0.01f
            // or 180.0f, not a close one.
            EXPECT_EQ(block.*c.field, c.expected) << p.pageName << " " << c.edit << " \"" << c.text << "\"";
        }
    }
}

TEST_F(PreferencesPages, ThresholdEditsValidateAndExplainTheirRanges)
{
    runPreferences(*window, WOptions::PageImporters, [](WOptions& dialog) {
        WImporter& page = *dialog.importer;
        EXPECT_EQ(page.editJoinVerticesThreshold->toolTip(),
                  QStringLiteral("Valid range is 0 to 1.\nEnter 0 to join vertices with exactly the same position"));
        EXPECT_EQ(page.editJoinVerticesNormalThreshold->whatsThis(),
                  QStringLiteral("Valid range is 0 to 90.\nEnter 0 to skip joininig non-boundary vertices\nno matter "
                                 "how their normals diverge."));
        EXPECT_EQ(page.editJoinNormalsThreshold->toolTip(),
                  QStringLiteral("Valid range is 0 to 180.\nEnter 0 to join exactly the same normals only"));
        EXPECT_EQ(page.editJoinUVsThreshold->toolTip(),
                  QStringLiteral(
                      "Valid range is 0 to 0.01.\nEnter 0 to join exactly the same texture coordinates only"));
        EXPECT_EQ(page.checkJoinVerticesNormalThreshold->toolTip(),
                  QStringLiteral("This option affects non-boundary vertices only.\nClear this option to always join "
                                 "non-boundary vertices."));
        // Small values are written in plain decimals, not as an exponent. Eight characters just
        // hold "0.000001", which the validator accepts further down.
        EXPECT_EQ(page.editJoinVerticesThreshold->text(), QStringLiteral("0.0001"));
        EXPECT_EQ(page.editJoinVerticesThreshold->maxLength(), 8);
        // A minus sign and surplus decimals cannot be typed; a number above
        // the top can stand while typing (it is clamped on OK).
        EXPECT_EQ(validate(page.editJoinNormalsThreshold, "-1"), QValidator::Invalid);
        EXPECT_EQ(validate(page.editJoinNormalsThreshold, "1.234"), QValidator::Invalid);
        EXPECT_EQ(validate(page.editJoinNormalsThreshold, "250"), QValidator::Intermediate);
        EXPECT_EQ(validate(page.editJoinNormalsThreshold, "1,5"), QValidator::Invalid)
            << "numbers are typed with a dot whatever the locale";
        EXPECT_EQ(validate(page.editJoinVerticesThreshold, "0.000001"), QValidator::Acceptable);
        // This test only looks at the page, so it leaves through Cancel and no record changes.
        cancel(dialog);
    });
    // The joining page's texts end in full stops.
    runPreferences(*window, WOptions::PageJoining, [](WOptions& dialog) {
        WJoin& page = *dialog.join;
        EXPECT_EQ(page.editJoinVerticesThreshold->toolTip(),
                  QStringLiteral("Valid range is 0 to 1.\nEnter 0 to join vertices with exactly the same position."));
        EXPECT_EQ(page.editJoinNormalsThreshold->toolTip(),
                  QStringLiteral("Valid range is 0 to 180.\nEnter 0 to join exactly the same normals only."));
        EXPECT_EQ(page.editJoinUVsThreshold->whatsThis(),
                  QStringLiteral("Valid range is 0 to 0.01.\nEnter 0 to join exactly the same texture coordinates "
                                 "only."));
        // The texts are compared to the last blank: this label ends in four spaces, while the
        // importer page's ends in two.
        EXPECT_EQ(page.checkJoinUVs->text(), QStringLiteral("Join texture coordinates if closer than    "));
        cancel(dialog);
    });
}

// Switching the angle test off greys its edit, but the number in it is still stored, so the user
// finds it again when the test is switched back on.
TEST_F(PreferencesPages, JoiningAngleIsKeptWhileItsTestIsOff)
{
    runPreferences(*window, WOptions::PageJoining, [](WOptions& dialog) {
        WJoin& page = *dialog.join;
        EXPECT_TRUE(page.editJoinVerticesNormalThreshold->isEnabled());
        page.checkJoinVerticesNormalThreshold->click();
        EXPECT_FALSE(page.editJoinVerticesNormalThreshold->isEnabled());
        // A disabled edit still accepts setText(), which lets the test change the number after the
        // box is off and prove that OK reads the edit regardless.
        page.editJoinVerticesNormalThreshold->setText(QStringLiteral("12"));
        ok(dialog);
    });
    const JoinThresholds& joining = window->windowDocument()->options.joining;
    EXPECT_FALSE(joining.dontJoinVerticesWithCloseNormals);
    EXPECT_EQ(joining.dontJoinVerticesNormalsThreshold, 12.0f);
    // Both pages edit a JoinThresholds, one in postImport and one in joining. The import block
    // must still equal a default one after the joining page was saved.
    EXPECT_EQ(window->windowDocument()->options.postImport, JoinThresholds()) << "the import's block is another one";

    // Reset, then OK: the defaults.
    window->windowDocument()->options.joining.joinNormalsThreshold = 99.0f;
    // The dialog opens on the state left by the first run, with the angle test off, plus the 99
    // set above. Reset has to undo all of that on the page, including the enabled state of the
    // angle edit.
    runPreferences(*window, WOptions::PageJoining, [](WOptions& dialog) {
        EXPECT_FALSE(dialog.join->editJoinVerticesNormalThreshold->isEnabled());
        dialog.join->pushButtonReset->click();
        EXPECT_TRUE(dialog.join->editJoinVerticesNormalThreshold->isEnabled());
        ok(dialog);
    });
    // Compares the whole block, so the angle of 12, the cleared flag and the 99 must all be gone.
    EXPECT_EQ(window->windowDocument()->options.joining, JoinThresholds());
}

TEST_F(PreferencesPages, ObjImportSplitWarnsOnlyOnTheUsersClick)
{
    // A reference to the importer's own record, which outlives this test and is not part of the
    // window's options. The next line therefore takes a copy by value, and the last line puts it
    // back.
    ObjImportOptions& record = *objImportOptions();
    const ObjImportOptions saved = record;
    runPreferences(*window, WOptions::PageImporterObj, [](WOptions& dialog) {
        WImporterObj& page = *dialog.importerObj;
        EXPECT_FALSE(page.checkBuildHierarchy->isEnabled());
        QString warning;
        // Set up before the click, because click() does not return until the warning box has been
        // answered. The handler notes the title and text and then presses OK.
        ModalAnswer answer([&](QWidget* box) {
            warning = box->windowTitle() + QStringLiteral(" | ") + messageBoxText(box);
            pressButton(box, QStringLiteral("OK"));
        });
        page.checkSplit->click();
        // The string is already filled here, since click() came back only after the box was
        // closed.
        EXPECT_EQ(warning,
                  QStringLiteral("Warning | The model will be split into independent meshes.\n\nPlease note that "
                                 "preservation of joined material boundaries\nas well as vertex joining (Tools | Join "
                                 "Vertices) will be\nlimited to the vertices within the same mesh\nresulting in "
                                 "gaps/cracks at the joined mesh boundaries."));
        EXPECT_TRUE(page.checkBuildHierarchy->isEnabled());
        // The box starts checked, so this one click clears it; the record must then hold split on
        // and hierarchy off.
        page.checkBuildHierarchy->click();
        ok(dialog);
    });
    EXPECT_TRUE(record.splitByGroups);
    EXPECT_FALSE(record.buildHierarchy);
    // Loading the page with the flag set raises nothing (a box would block
    // this call until answered).
    runPreferences(*window, WOptions::PageImporterObj, [](WOptions& dialog) {
        EXPECT_TRUE(dialog.importerObj->checkSplit->isChecked());
        // Loading the page has to set the dependent box as well, without going through the code
        // path that shows the warning.
        EXPECT_TRUE(dialog.importerObj->checkBuildHierarchy->isEnabled());
        // Switching the split off must not warn either: no handler is waiting here, so a box would
        // leave the test stuck.
        dialog.importerObj->checkSplit->click();
        EXPECT_FALSE(dialog.importerObj->checkBuildHierarchy->isEnabled());
        cancel(dialog);
    });
    // The click above was cancelled, so the record still has the split on from the first dialog.
    EXPECT_TRUE(record.splitByGroups);
    record = saved;
}

TEST_F(PreferencesPages, FbxImportMergeFlagsLiveForTheRunOnly)
{
    // The record is shared by the program, so it is copied here and restored at the end.
    FbxImportOptions& record = fbxImportOptions();
    const FbxImportOptions saved = record;
    runPreferences(*window, WOptions::PageImporterFbx, [](WOptions& dialog) {
        WImporterFbx& page = *dialog.importerFbx;
        EXPECT_TRUE(page.checkMergeIntoSingleMesh->isChecked());
        EXPECT_TRUE(page.checkForceMerge->isEnabled());
        // Comes before the next click, because that one disables this box and a click on a
        // disabled box does nothing. The box must then be greyed and still checked.
        page.checkForceMerge->click();
        page.checkMergeIntoSingleMesh->click();
        EXPECT_FALSE(page.checkForceMerge->isEnabled());
        EXPECT_TRUE(page.checkForceMerge->isChecked());
        ok(dialog);
    });
    // The two flags are stored independently: forceMerge stays 1 although merging itself is off
    // and its box was disabled.
    EXPECT_EQ(record.mergeIntoSingleMesh, 0);
    EXPECT_EQ(record.forceMerge, 1);
    // The window is closed first, so that anything it stores on closing is already in the settings
    // when the keys are searched.
    window->close();
    QSettings settings;
    // Looking for "erge" finds a key with either "Merge" or "merge" in it, whatever the group it
    // is stored under.
    for (const QString& key : settings.allKeys())
        EXPECT_FALSE(key.contains(QLatin1String("erge"))) << key.toStdString();
    record = saved;
}

// ---- Exporters ---------------------------------------------------------------------------------

TEST_F(PreferencesPages, ExporterPagesKeepHiddenChoices)
{
    runPreferences(*window, WOptions::PageExporters, [](WOptions& dialog) {
        WExporter& page = *dialog.exporter;
        EXPECT_EQ(page.lineEditSuffix->text(), QStringLiteral("_Reduced"));
        EXPECT_EQ(page.lineEditSuffix->maxLength(), 24);
        // The group has to be on before the radio button is clicked, since an unchecked group
        // disables its content. Turning it off again afterwards must not lose the choice.
        page.groupVertexCacheOptimization->setChecked(true);
        page.radioStripReconstruction->click();
        page.groupVertexCacheOptimization->setChecked(false);
        EXPECT_FALSE(page.radioStripReconstruction->isEnabled());
        EXPECT_TRUE(page.radioStripReconstruction->isChecked());
        ok(dialog);
    });
    // The switch and the choice are separate fields, so optimisation is off while the strip
    // setting is remembered.
    EXPECT_FALSE(window->windowDocument()->options.vCacheOptimize);
    EXPECT_TRUE(window->windowDocument()->options.vCacheForTriStrips);

    runPreferences(*window, WOptions::PageExporterObj, [](WOptions& dialog) {
        WExporterObj& page = *dialog.exporterObj;
        EXPECT_EQ(page.checkSaveNotConnectedVertices->toolTip(),
                  QStringLiteral(
                      "Ensure that all meshes of different level of details have exactly the same vertices"));
        EXPECT_EQ(page.checkDupVertexAttributes->whatsThis(),
                  QStringLiteral("Recommended for faster rendering when vertex cache optimization is in use"));
        // One click turns the normals off. The box below it is greyed but keeps its check mark,
        // and that mark is what OK stores.
        page.checkSaveNormals->click();
        EXPECT_FALSE(page.checkSaveNormalsIfOrg->isEnabled());
        EXPECT_TRUE(page.checkSaveNormalsIfOrg->isChecked());
        page.checkDupVertexAttributes->click();
        ok(dialog);
    });
    const ObjExportOptions& obj = objExportOptions();
    EXPECT_FALSE(obj.saveNormals);
    EXPECT_TRUE(obj.saveNormalsIfOrg);
    EXPECT_TRUE(obj.duplicateVertexAttribs);
    EXPECT_TRUE(obj.saveSmoothingGroups) << "no page edits the smoothing-group flag";

    runPreferences(*window, WOptions::PageExporterPly, [](WOptions& dialog) {
        WExporterPly& page = *dialog.exporterPly;
        // Item 2 is "uint16" and the item index is what the record stores. It is picked before
        // ASCII is chosen, as the combo is disabled from then on.
        page.cbVertexIndices->setCurrentIndex(2);
        page.radioAscii->click();
        EXPECT_FALSE(page.cbVertexIndices->isEnabled());
        EXPECT_EQ(page.cbVertexIndices->currentText(), QStringLiteral("uint16"));
        ok(dialog);
    });
    EXPECT_FALSE(plyExportOptions().binary);
    // The index type is stored even though an ASCII file was chosen and the combo was disabled.
    EXPECT_EQ(plyExportOptions().vertexIndexType, 2);
    // A second dialog proves that loading sets the enabled state too, not just a click on the
    // radio button.
    runPreferences(*window, WOptions::PageExporterPly, [](WOptions& dialog) {
        EXPECT_TRUE(dialog.exporterPly->radioAscii->isChecked());
        EXPECT_FALSE(dialog.exporterPly->cbVertexIndices->isEnabled());
        cancel(dialog);
    });
    // The window's next start reads the writers' records from the store
    // again, so these changes end with the test's settings.
}

// The normals box on this page is display only: it shows unchecked whatever the record says, a
// click does not check it, and OK stores that unchecked state.
TEST_F(PreferencesPages, FbxExportNormalsCannotBeChosen)
{
    FbxExportOptions& record = fbxExportOptions();
    // Every accepted dialog writes the flag; start from its default.
    record.setDefaults();
    // Makes sure the flag really starts at 1, so the 0 found after OK can only have been written
    // by the dialog.
    ASSERT_EQ(record.saveNormals, 1);
    runPreferences(*window, WOptions::PageExporterFbx, [](WOptions& dialog) {
        QCheckBox* normals = dialog.exporterFbx->checkSaveNormals;
        EXPECT_EQ(normals->text(), QStringLiteral("Save normals"));
        EXPECT_FALSE(normals->isChecked());
        normals->click();
        EXPECT_FALSE(normals->isChecked());
        // A setting that can be changed on the same page, used to show that OK does store this
        // page's choices.
        dialog.exporterFbx->radioAscii->click();
        ok(dialog);
    });
    EXPECT_EQ(record.saveNormals, 0);
    EXPECT_EQ(record.binary, 0);
    // The stored value is read after the window has closed, from a fresh QSettings, and not from
    // the record in memory.
    window->close();
    EXPECT_FALSE(QSettings().value(QStringLiteral("options/exportFBX/binary")).toBool());
    // Puts the shared record back to its defaults for whichever test runs next.
    record.setDefaults();
}

// ---- Display -----------------------------------------------------------------------------------

TEST_F(PreferencesPages, DisplayShowsAndReadsTheFastViewThreshold)
{
    struct Case {
        float stored;
        const char* shown;
        const char* typed;
        float expected;
    };
    // The value is shown with one decimal, so 100 reads "100.0". Typed numbers are clamped to 0.1
    // and 999.9, an empty edit keeps 2.5, and 12.75 is stored with both its decimals although the
    // page would show just one.
    const Case cases[] = {
        {2.5f, "2.5", "0", 0.1f},       {100.0f, "100.0", "1000", 999.9f}, {2.5f, "2.5", "", 2.5f},
        {2.5f, "2.5", "12.75", 12.75f}, {0.1f, "0.1", "nan", 0.1f},
    };
    for (const Case& c : cases) {
        DisplayOptions& display = window->windowDocument()->options.display;
        // Written before the dialog opens, so the first check sees this value and not the result
        // of the previous case.
        display.megaTriToLiteViz = c.stored;
        runPreferences(*window, WOptions::PageDisplay, [&](WOptions& dialog) {
            QLineEdit* edit = dialog.display->editMegaTriToLiteViz;
            EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
            edit->setText(QString::fromLatin1(c.typed));
            ok(dialog);
        });
        EXPECT_EQ(display.megaTriToLiteViz, c.expected) << "typed \"" << c.typed << "\"";
    }
    runPreferences(*window, WOptions::PageDisplay, [](WOptions& dialog) {
        EXPECT_EQ(dialog.display->editMegaTriToLiteViz->toolTip(), QStringLiteral("Valid range is 0.1 to 999.9"));
        // Five characters are just enough for the upper limit, "999.9".
        EXPECT_EQ(dialog.display->editMegaTriToLiteViz->maxLength(), 5);
        cancel(dialog);
    });
}

TEST_F(PreferencesPages, DisplaySlidersShowTheirValues)
{
    DisplayOptions& display = window->windowDocument()->options.display;
    // Both values are set in the record first, to show that the sliders and their edits are loaded
    // from it; the boundary width is left alone and must show 2.
    display.edgeWidth = 1;
    display.fpsToFast = 60;
    runPreferences(*window, WOptions::PageDisplay, [](WOptions& dialog) {
        WDisplay& page = *dialog.display;
        EXPECT_EQ(page.editEdgeWidth->text(), QStringLiteral("1"));
        EXPECT_EQ(page.editFPS->text(), QStringLiteral("60"));
        EXPECT_EQ(page.editBoundaryWidth->text(), QStringLiteral("2"));
        // The edits beside the sliders are mere displays of the value; the number is changed with
        // the slider.
        EXPECT_TRUE(page.editVertexSize->isReadOnly());
        EXPECT_EQ(page.sliderSelectionWidth->maximum(), 9);
        EXPECT_EQ(page.sliderFPS->maximum(), 60);
        page.sliderSelectionWidth->setValue(5);
        // The edit must follow the slider at once, before OK.
        EXPECT_EQ(page.editSelectionWidth->text(), QStringLiteral("5"));
        page.sliderFPS->setValue(24);
        page.sliderBoundaryWidth->setValue(9);
        ok(dialog);
    });
    EXPECT_EQ(display.selectionWidth, 5);
    EXPECT_EQ(display.fpsToFast, 24);
    EXPECT_EQ(display.boundaryWidth, 9);

    // Reset, then OK, stores the defaults.
    runPreferences(*window, WOptions::PageDisplay, [](WOptions& dialog) {
        // Reset changes the page only; the record gets the defaults through the OK that follows.
        dialog.display->pushButtonReset->click();
        EXPECT_EQ(dialog.display->editFPS->text(), QStringLiteral("15"));
        ok(dialog);
    });
    // The whole record is compared, so a field that Reset left out, such as the edge width or one
    // of the colours, would fail here.
    EXPECT_EQ(display, DisplayOptions());
}

TEST_F(PreferencesPages, DisplayColoursComeFromTheColourDialog)
{
    DisplayOptions& display = window->windowDocument()->options.display;
    // Picks a colour with a button's colour dialog, which opens on the
    // page's colour; an invalid colour cancels the dialog.
    auto pick = [](WDisplay& page, QToolButton* button, WDisplay::ColorSlot slot, const QColor& colour) {
        // Waits for the colour dialog before the action opens it, because trigger() returns only
        // after that dialog is closed.
        ModalAnswer answer([&](QWidget* modal) {
            auto* colours = qobject_cast<QColorDialog*>(modal);
            ASSERT_NE(colours, nullptr);
            // Checked against the page and not the record: after an earlier pick the page's colour
            // may already differ from the stored one.
            EXPECT_EQ(colours->currentColor(), page.pageColor(slot));
            // A default QColor() is invalid, and the caller uses it to ask for a cancelled dialog.
            if (colour.isValid()) {
                colours->setCurrentColor(colour);
                colours->accept();
            } else {
                colours->reject();
            }
        });
        button->defaultAction()->trigger();
        // Needed for the cancelled pick above all: the colour stays the same there, so a button
        // that opened no dialog would otherwise go unnoticed.
        EXPECT_TRUE(answer.answered());
    };
    runPreferences(*window, WOptions::PageDisplay, [&](WOptions& dialog) {
        WDisplay& page = *dialog.display;
        EXPECT_EQ(page.pageColor(WDisplay::BackColor), QColor(80, 255, 192));
        pick(page, page.buttonBackColor, WDisplay::BackColor, QColor(1, 2, 3));
        // The picked colour is on the page at once, while the record keeps the old one until OK;
        // the Cancel that follows drops it.
        EXPECT_EQ(page.pageColor(WDisplay::BackColor), QColor(1, 2, 3));
        cancel(dialog);
    });
    EXPECT_EQ(display.backColor[0], 80) << "Cancel keeps the record's colour";

    runPreferences(*window, WOptions::PageDisplay, [&](WOptions& dialog) {
        WDisplay& page = *dialog.display;
        pick(page, page.buttonEdgeColor, WDisplay::EdgeColor, QColor(10, 20, 30));
        pick(page, page.buttonVertexColor, WDisplay::VertexColor, QColor());
        EXPECT_EQ(page.pageColor(WDisplay::VertexColor), QColor(115, 76, 50)) << "a cancelled pick keeps the colour";
        ok(dialog);
    });
    // Gathers the three components in arrays so that one expectation compares, and on failure
    // prints, the whole colour.
    EXPECT_EQ((std::array<int, 3>{display.edgeColor[0], display.edgeColor[1], display.edgeColor[2]}),
              (std::array<int, 3>{10, 20, 30}));
    EXPECT_EQ((std::array<int, 3>{display.vertexColor[0], display.vertexColor[1], display.vertexColor[2]}),
              (std::array<int, 3>{115, 76, 50}));
}

TEST_F(PreferencesPages, IconSizePreviewGrowsAtOnceAndTheToolbarAfterOk)
{
    // All expected sizes come from the style's button icon size b, so the test holds under any
    // style: b for item 0, b * 3 / 2 for item 1 and 2 * b for item 2. With b = 16 these are 16, 24
    // and 32.
    const int b = window->style()->pixelMetric(QStyle::PM_ButtonIconSize);
    // Noted before the dialog opens, as the measure for the toolbar staying unchanged while the
    // preview moves.
    const QSize toolbarBefore = window->windowUi().toolBar->iconSize();
    ASSERT_EQ(toolbarBefore, QSize(b * 3 / 2, b * 3 / 2)) << "the default is Medium";
    runPreferences(*window, WOptions::PageDisplay, [&](WOptions& dialog) {
        WDisplay& page = *dialog.display;
        EXPECT_EQ(page.cbIconSize->currentText(), QStringLiteral("Medium"));
        EXPECT_EQ(page.toolButton->iconSize(), QSize(b * 3 / 2, b * 3 / 2));
        page.cbIconSize->setCurrentIndex(2);
        EXPECT_EQ(page.toolButton->iconSize(), QSize(2 * b, 2 * b));
        EXPECT_EQ(window->windowUi().toolBar->iconSize(), toolbarBefore) << "the toolbar waits for OK";
        // Going down after going up shows that the preview follows the combo both ways. The last
        // change returns to item 2, which is the size OK then stores and gives the toolbar.
        page.cbIconSize->setCurrentIndex(0);
        EXPECT_EQ(page.toolButton->iconSize(), QSize(b, b));
        page.cbIconSize->setCurrentIndex(2);
        ok(dialog);
    });
    EXPECT_EQ(window->windowDocument()->options.display.iconSize, 2);
    EXPECT_EQ(window->windowUi().toolBar->iconSize(), QSize(2 * b, 2 * b));
}

// ---- Update check ------------------------------------------------------------------------------

TEST_F(PreferencesPages, UpdateCheckPeriodAndSwitch)
{
    UpdaterOptions& updater = window->windowDocument()->options.updater;
    // No radio button stands for two days, so the page has to fall back to one of them when it
    // loads.
    updater.nDays = 2;
    runPreferences(*window, WOptions::PageUpdateCheck, [](WOptions& dialog) {
        WUpdaterOptions& page = *dialog.updaterOptions;
        EXPECT_EQ(page.labelPrivacy->text(),
                  QStringLiteral("Privacy statement:\nQuorvane anonymously retrieves a file with the most recent "
                                 "version number from the Telmira server without sending any private data to the "
                                 "server."));
        EXPECT_TRUE(page.labelPrivacy->wordWrap());
        EXPECT_TRUE(page.radioDay->isChecked()) << "an odd period shows as daily";
        // Clicked while the group is still on, because the unchecked group disables its radio
        // buttons. The choice must survive that and be stored.
        page.radioMonth->click();
        page.groupAutoCheck->setChecked(false);
        EXPECT_FALSE(page.radioMonth->isEnabled());
        EXPECT_TRUE(page.radioMonth->isChecked());
        ok(dialog);
    });
    EXPECT_FALSE(updater.check);
    // "Month" is stored as 30 days, and it is stored even though the check itself was switched
    // off.
    EXPECT_EQ(updater.nDays, 30);
    // The settings are read after closing the window, so the stored keys show what the next start
    // would find.
    window->close();
    QSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("updater/check")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("updater/nDays")).toInt(), 30);
}

}  // namespace
