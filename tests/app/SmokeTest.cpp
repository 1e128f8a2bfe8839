// The real program started as a user starts it: on the sample model, under
// the test's display, asked for a picture of its window, which it saves and
// then quits; the model it was given is loaded.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include "tests/support/GuiTestSupport.h"

namespace {

TEST(ProgramSmoke, StartsOnTheSampleModelAndDrawsItsWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("window.png"));
    const QString sample =
        QStringLiteral(QV_TEST_DATA) + QStringLiteral("/../../resources/samples/spot/spot_triangulated.obj");
    ASSERT_TRUE(QFileInfo::exists(sample));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    environment.insert(QStringLiteral("QUORVANE_SCREENSHOT"), picture);
    environment.insert(QStringLiteral("QUORVANE_NO_UPDATE_CHECK"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QV_APP_PATH), {QStringLiteral("-ignored"), sample});
    ASSERT_TRUE(program.waitForStarted(kGuiTimeoutMs));
    ASSERT_TRUE(program.waitForFinished(kGuiTimeoutMs)) << "the program did not quit after its picture";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    const QImage image(picture);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 640);
    EXPECT_GE(image.height(), 480);

    // The model named on the command line was loaded: it heads the recent
    // files, as the path was given.
    const QSettings stored(dir.filePath(QStringLiteral("Telmira/Quorvane.conf")), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("RecentFileList")).toStringList(), QStringList{sample});
}

}  // namespace
