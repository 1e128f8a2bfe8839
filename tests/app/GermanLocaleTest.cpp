// The desktop program adopts the user's locale; under a German one its log
// lines and stored options still write numbers with a dot.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QSettings>
#include <QValidator>

#include "document/Document.h"
#include "document/Options.h"
#include "panels/OptionsPagesJoinDisplay.h"
#include "panels/ProgressWait.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/PreferencesTestSupport.h"

namespace {

// Commits the dialog; the expectations placed after runPreferences() rely on the edited values
// having reached the document's options this way.
void ok(WOptions& dialog) { pressButton(&dialog, QStringLiteral("OK")); }

class GermanLocaleTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The German default is in force before the base SetUp() runs, so whatever that builds
        // already meets the decimal comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The premise: the locale in force writes a decimal comma.
        ASSERT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        // The base tears down while German is still the default; only then is the locale put back.
        MainWindowTest::TearDown();
        // The default locale belongs to the whole process, so leaving German in place would change
        // number formatting in later tests of the same program.
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(GermanLocaleTest, LogLinesAndOptionsKeepTheDot)
{
    EXPECT_EQ(formatElapsedTime(3.25), QStringLiteral("3.25 sec"));
    // 3725.25 s is 1 h (3600) + 2 min (120) + 5.25 s; minutes and seconds are padded to two
    // digits.
    EXPECT_EQ(formatElapsedTime(3725.25), QStringLiteral("1:02:05.25"));

    ASSERT_TRUE(window->loadModelFile(QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj")));
    const QStringList lines = logLines();
    // Stops here on a short log, since lines[0] and lines[5] are indexed below.
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(logMatches(lines[0], QStringLiteral("Importing '<any>': done in <time>"))) << lines[0].toStdString();
    EXPECT_TRUE(logMatches(lines[5], QStringLiteral("Joining vertices with 0.0001 threshold: <n> resulting "
                                                    "vertices, done in <time>")))
        << lines[5].toStdString();

    Options options;
    options.joining.joinVerticesThreshold = 0.25f;
    options.display.megaTriToLiteViz = 12.5f;
    options.save();
    // A second object does the loading, so the values can come only from what save() stored.
    Options loaded;
    loaded.load();
    EXPECT_FLOAT_EQ(loaded.joining.joinVerticesThreshold, 0.25f);
    EXPECT_FLOAT_EQ(loaded.display.megaTriToLiteViz, 12.5f);
}

// The preferences show numbers with a dot and read a typed dot as the
// decimal point, never as the German thousands separator.
TEST_F(GermanLocaleTest, PreferencesShowAndReadTheDot)
{
    runPreferences(*window, WOptions::PageJoining, [](WOptions& dialog) {
        WJoin& page = *dialog.join;
        EXPECT_EQ(page.editJoinVerticesThreshold->text(), QStringLiteral("0.0001"));
        QString typed = QStringLiteral("0.500");
        int position = 0;
        // validate() takes both arguments by non-const reference, hence the named variables.
        EXPECT_EQ(page.editJoinVerticesThreshold->validator()->validate(typed, position), QValidator::Acceptable);
        page.editJoinVerticesThreshold->setText(typed);
        ok(dialog);
    });
    EXPECT_FLOAT_EQ(window->windowDocument()->options.joining.joinVerticesThreshold, 0.5f);
    window->windowDocument()->options.display.megaTriToLiteViz = 100.0f;
    runPreferences(*window, WOptions::PageDisplay, [](WOptions& dialog) {
        // A whole number keeps one decimal, so the dot shows even for 100.
        EXPECT_EQ(dialog.display->editMegaTriToLiteViz->text(), QStringLiteral("100.0"));
        // With the dot as a German group separator this would be 2500; the 2.5 expected below
        // tells the two readings apart.
        dialog.display->editMegaTriToLiteViz->setText(QStringLiteral("2.500"));
        ok(dialog);
    });
    EXPECT_FLOAT_EQ(window->windowDocument()->options.display.megaTriToLiteViz, 2.5f);
}

}  // namespace
