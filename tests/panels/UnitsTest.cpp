// The unit table, the conversion of lengths between units, and the units
// dialog in its two modes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>

#include "document/Options.h"
#include "document/Units.h"
#include "panels/WUnits.h"

namespace {

// The rows run through every code from 0 to 8 and one code beyond each end, so a lookup that
// indexed its table without checking the range would show up at 9 or -1. The combo text is checked
// separately because it is built from two of these texts: display, colon, tab, name.
TEST(UnitTable, TextsOfEveryCode)
{
    // The code is signed so that a negative value can be a row. The texts are UTF-16 literals
    // because the micro sign is not ASCII, and a plain char literal would depend on the execution
    // character set.
    struct Row {
        std::int32_t code;
        const char16_t* name;
        const char16_t* display;
        const char16_t* symbol;
    };
    const Row rows[] = {
        {0, u"NA", u"NA", u"NA"},
        {1, u"microns", u"\u00b5m", u"\u00b5m"},
        {2, u"millimetres", u"mm", u"mm"},
        {3, u"centimetres", u"cm", u"cm"},
        {4, u"metres", u"m", u"m"},
        {5, u"kilometres", u"km", u"km"},
        {6, u"inches", u"inches", u"in"},
        {7, u"feet", u"feet", u"ft"},
        {8, u"yards", u"yards", u"yd"},
        // Outside the table: the texts of code 0.
        {9, u"NA", u"NA", u"NA"},
        {-1, u"NA", u"NA", u"NA"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(units::unitName(row.code), QString::fromUtf16(row.name)) << row.code;
        EXPECT_EQ(units::unitDisplay(row.code), QString::fromUtf16(row.display)) << row.code;
        // Symbol and display differ just for codes 6, 7 and 8, such as "in" against "inches", so
        // those rows are the ones that catch the two lookups being swapped.
        EXPECT_EQ(units::unitSymbol(row.code), QString::fromUtf16(row.symbol)) << row.code;
    }
    EXPECT_EQ(units::unitComboText(2), QStringLiteral("mm:\tmillimetres"));
    EXPECT_EQ(units::unitComboText(1), QString::fromUtf16(u"\u00b5m:\tmicrons"));
}

// Two rules meet here, and their order matters. Equal codes return the value untouched even when
// the code is no unit, so 9 to 9 keeps 7. With different codes, a code without a unit on either
// side gives 0, so 0 to 4 turns 7 into 0.
TEST(ConvertUnits, LengthsBetweenUnits)
{
    struct Case {
        std::int32_t from;
        float value;
        std::int32_t to;
        float expected;
    };
    const Case cases[] = {
        {2, 5.0f, 3, 0.5f},                            // millimetres to centimetres
        {4, 1.0f, 6, 39.37008f},                       // a metre in inches
        {4, 1.0f, 7, 3.28084f},                        // in feet
        {4, 1.0f, 8, 1.0936133f},                      // in yards
        {6, 1.0f, 3, 2.54f},                           // an inch in centimetres
        {5, 2.0f, 2, 2.0e6f},                          // kilometres to millimetres
        {1, 1000.0f, 2, 1.0f},                         // microns to millimetres
        {3, 0.5f, 4, 0.005f},                          // centimetres to metres
        {0, 7.0f, 0, 7.0f},                            // equal codes: unchanged, whatever the code
        {9, 7.0f, 9, 7.0f},       {0, 7.0f, 4, 0.0f},  // no unit on one side: 0
        {4, 7.0f, 0, 0.0f},       {4, 7.0f, 9, 0.0f}, {-3, 7.0f, 4, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(convertUnits(c.from, c.value, c.to), c.expected) << c.from << " -> " << c.to;
}

QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The list starts at code 1, so without a leading entry the combo index is the code minus one:
// millimetres, code 2, sit at index 1. Import mode puts one entry in front, which makes index and
// code equal.
QStringList unitItems()
{
    QStringList items;
    for (std::int32_t code = 1; code <= 8; ++code)
        items << units::unitComboText(code);
    return items;
}

// Clicks the real button, so the dialog's own accept handling writes the record. The click is
// delivered directly, which lets the tests work without showing the dialog or running its event
// loop.
void pressOk(WUnits& dialog) { dialog.buttonBox->button(QDialogButtonBox::Ok)->click(); }

// The last constructor argument selects the mode; false is the choice of working units. A scale
// factor of 0 means that no conversion is wanted, which differs from 1, a conversion between equal
// units.
TEST(WUnitsDialog, WorkingModeConvertText)
{
    UnitsOptions record;
    record.working = 2;
    WUnits dialog(nullptr, &record, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Units"));
    EXPECT_EQ(dialog.groupBox->title(), QStringLiteral("Select the working units"));
    EXPECT_EQ(comboItems(dialog.cbUnits), unitItems());
    EXPECT_EQ(dialog.cbUnits->currentIndex(), 1);  // millimetres
    EXPECT_FALSE(dialog.checkBoxAsk->isChecked());
    EXPECT_EQ(dialog.checkBoxAsk->text(), QStringLiteral("Convert"));
    EXPECT_EQ(dialog.scaleFactor(), 0.0);

    dialog.checkBoxAsk->setChecked(true);
    EXPECT_EQ(dialog.checkBoxAsk->text(), QStringLiteral("Convert from millimetres | Scale factor: 1"));
    EXPECT_EQ(dialog.scaleFactor(), 1.0);

    struct Choice {
        int index;
        const char* text;
        double factor;
    };
    // Each factor is measured from the record's unit, millimetres, and not from the previous
    // choice: microns give 1000 although inches were selected just before. Index 5 is code 6,
    // inches, so the factor is 1 / 25.4 = 0.03937007874015748. The text rounds it to six
    // significant digits, while scaleFactor() must keep double precision.
    const Choice choices[] = {
        {3, "Convert from millimetres | Scale factor: 0.001", 0.001},
        {2, "Convert from millimetres | Scale factor: 0.1", 0.1},
        {5, "Convert from millimetres | Scale factor: 0.0393701", 0.03937007874015748},
        {0, "Convert from millimetres | Scale factor: 1000", 1000.0},
        {1, "Convert from millimetres | Scale factor: 1", 1.0},
    };
    for (const Choice& choice : choices) {
        dialog.cbUnits->setCurrentIndex(choice.index);
        EXPECT_EQ(dialog.checkBoxAsk->text(), QString::fromLatin1(choice.text));
        EXPECT_DOUBLE_EQ(dialog.scaleFactor(), choice.factor);
    }

    dialog.checkBoxAsk->setChecked(false);
    EXPECT_EQ(dialog.checkBoxAsk->text(), QStringLiteral("Convert"));
    EXPECT_EQ(dialog.scaleFactor(), 0.0);
    // Unchecked, the unit no longer changes the text.
    dialog.cbUnits->setCurrentIndex(3);
    EXPECT_EQ(dialog.checkBoxAsk->text(), QStringLiteral("Convert"));
}

// Each dialog lives in its own block, so the record is read after the dialog is gone and the
// second dialog has to start from what the first one wrote.
TEST(WUnitsDialog, WorkingModeOkAndCancel)
{
    UnitsOptions record;
    record.working = 2;
    {
        WUnits dialog(nullptr, &record, false);
        dialog.cbUnits->setCurrentIndex(3);  // metres
        pressOk(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.scaleFactor(), 0.0);  // not converted
    }
    EXPECT_EQ(record.working, 4);
    {
        WUnits dialog(nullptr, &record, false);
        // The accepted code 4 comes back as index 3, which shows that the new dialog reads the
        // record.
        EXPECT_EQ(dialog.cbUnits->currentIndex(), 3);
        dialog.cbUnits->setCurrentIndex(7);
        dialog.checkBoxAsk->setChecked(true);
        dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Index 7 would have stored code 8; Cancel must leave the record at 4 even though both the
    // unit and the box were changed.
    EXPECT_EQ(record.working, 4);
    EXPECT_FALSE(record.assignOnImport);
    EXPECT_FALSE(record.askOnImport);
}

// In this mode the box works as the inverse of askOnImport: accepting with it unchecked leaves the
// flag true, accepting with it checked sets it to false. The first entry of the list stands for no
// unit of its own and is stored through assignOnImport.
TEST(WUnitsDialog, ImportMode)
{
    UnitsOptions record;
    record.import = 3;
    record.assignOnImport = true;
    record.askOnImport = true;
    {
        WUnits dialog(nullptr, &record, true);
        EXPECT_EQ(dialog.groupBox->title(), QStringLiteral("Select the units for the imported model"));
        EXPECT_EQ(dialog.checkBoxAsk->text(), QStringLiteral("Always use this setting"));
        EXPECT_EQ(comboItems(dialog.cbUnits),
                  QStringList{QStringLiteral("Use the current working units")} + unitItems());
        EXPECT_EQ(dialog.cbUnits->currentIndex(), 3);  // centimetres
        // Checking the box changes no text in import mode.
        dialog.checkBoxAsk->setChecked(true);
        EXPECT_EQ(dialog.checkBoxAsk->text(), QStringLiteral("Always use this setting"));
        dialog.checkBoxAsk->setChecked(false);
        dialog.cbUnits->setCurrentIndex(0);
        pressOk(dialog);
    }
    // The current working units: nothing to assign, the import unit kept.
    EXPECT_EQ(record.import, 3);
    EXPECT_FALSE(record.assignOnImport);
    EXPECT_TRUE(record.askOnImport);
    {
        WUnits dialog(nullptr, &record, true);
        dialog.cbUnits->setCurrentIndex(6);  // inches
        dialog.checkBoxAsk->setChecked(true);
        pressOk(dialog);
    }
    // Index 6 is stored as code 6 without an offset, and choosing a real unit turns assignOnImport
    // back on after the first dialog had cleared it.
    EXPECT_EQ(record.import, 6);
    EXPECT_TRUE(record.assignOnImport);
    EXPECT_FALSE(record.askOnImport);
}

}  // namespace
