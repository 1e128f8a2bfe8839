// The desktop program adopts the user's locale; under a German one its log
// lines and stored options still write numbers with a dot.
#include <gtest/gtest.h>

#include <QLocale>
#include <QSettings>

#include "app/Document.h"
#include "app/Options.h"
#include "app/ProgressWait.h"
#include "tests/support/GuiTestSupport.h"

namespace {

class GermanLocaleTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The premise: the locale in force writes a decimal comma.
        ASSERT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(GermanLocaleTest, LogLinesAndOptionsKeepTheDot)
{
    EXPECT_EQ(formatElapsedTime(3.25), QStringLiteral("3.25 sec"));
    EXPECT_EQ(formatElapsedTime(3725.25), QStringLiteral("1:02:05.25"));

    ASSERT_TRUE(window->loadModelFile(QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj")));
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(logMatches(lines[0], QStringLiteral("Importing '<any>': done in <time>"))) << lines[0].toStdString();
    EXPECT_TRUE(logMatches(lines[5], QStringLiteral("Joining vertices with 0.0001 threshold: <n> resulting "
                                                    "vertices, done in <time>")))
        << lines[5].toStdString();

    Options options;
    options.joining.joinVerticesThreshold = 0.25f;
    options.display.megaTriToLiteViz = 12.5f;
    options.save();
    Options loaded;
    loaded.load();
    EXPECT_FLOAT_EQ(loaded.joining.joinVerticesThreshold, 0.25f);
    EXPECT_FLOAT_EQ(loaded.display.megaTriToLiteViz, 12.5f);
}

}  // namespace
