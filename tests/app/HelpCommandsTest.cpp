// The Help menu through the real window: the About box, the user guide and
// the licence text (with the desktop's opener replaced, so no browser or
// editor starts), and the update check against a loopback HTTP server, with
// the exact texts of its log lines and boxes.
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

#include "app/HelpCommands.h"
#include "app/MainWindow.h"
#include "app/Updater.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

// Just the path: the loopback server and the refusing port each turn it into a full address with
// url().
const QString versionPath = QStringLiteral("/site/files/QuorvaneFreeVersion.txt");

// What a message box showed.
struct BoxSeen {
    QString title;
    QString text;
    QString informativeText;
    // Kept because the texts may contain characters that look like markup; the tests expect
    // PlainText, which shows them literally.
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
    bool hasIconPixmap = false;
};

// Answers the next modal box with OK, remembering what it showed.
class BoxAnswer {
public:
    // Construct it before the action that opens the box: a modal box can hold up the triggering
    // call until it is answered. The handler captures this, so the object has to stay where it is
    // while it waits.
    BoxAnswer()
        : answer_([this](QWidget* dialog) {
              auto* box = qobject_cast<QMessageBox*>(dialog);
              // A dialog of another kind leaves seen_ empty although it was answered, which is why
              // the tests assert answered() and seen() separately.
              if (box != nullptr)
                  seen_ = BoxSeen{box->windowTitle(), box->text(),      box->informativeText(),
                                  box->textFormat(),  buttonTexts(box), !box->iconPixmap().isNull()};
              // A message box without an OK button is rejected instead, so that its modal loop
              // ends and the test can go on to fail on the recorded buttons.
              if (!pressButton(dialog, QStringLiteral("OK")) && box != nullptr)
                  box->reject();
          })
    {}
    bool answered() const { return answer_.answered(); }
    const std::optional<BoxSeen>& seen() const { return seen_; }

private:
    // Declared before answer_, so it exists before the handler that writes to it and is destroyed
    // after it.
    std::optional<BoxSeen> seen_;
    ModalAnswer answer_;
};

// Lifts QUORVANE_NO_UPDATE_CHECK (which the test programs set) for one scope.
class AutomaticChecksAllowed {
public:
    // The initialisers save the old state before the body removes the variable. had_ is needed
    // beside value_ because qgetenv() gives an empty array both for an unset variable and for one
    // set to nothing.
    AutomaticChecksAllowed() : had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) { qunsetenv(name); }
    ~AutomaticChecksAllowed()
    {
        // A variable that was not set before stays unset, rather than coming back empty.
        if (had_)
            qputenv(name, value_);
    }

private:
    static constexpr const char* name = "QUORVANE_NO_UPDATE_CHECK";
    bool had_;
    QByteArray value_;
};

// The log keeps growing over the cases of one window, so a case compares just the part after the
// count it took beforehand. With no new lines the result is an empty list.
QStringList linesAfter(const QStringList& lines, qsizetype count) { return lines.mid(count); }

// ---- user guide, licence, About ----

class HelpMenu : public MainWindowTest {
protected:
    // The opener is replaced before the base SetUp(), so it is already in place for whatever that
    // creates.
    void SetUp() override
    {
        // No test may start a real browser or editor.
        setHelpUrlOpener([this](const QUrl& url) {
            // The address is recorded even when the opener is about to report failure, so the size
            // of the list counts attempts, not successes.
            opened.append(url);
            return openerSucceeds;
        });
        MainWindowTest::SetUp();
    }
    // The installed opener captures this fixture and would dangle once the fixture is gone, so it
    // is cleared here, after the base teardown. The licence folder is reset too, as a test may
    // have pointed it at a temporary folder that no longer exists.
    void TearDown() override
    {
        MainWindowTest::TearDown();
        setHelpUrlOpener({});
        setLicenseFolder({});
    }

    QList<QUrl> opened;
    bool openerSucceeds = true;
};

TEST_F(HelpMenu, AboutBox)
{
    BoxAnswer answer;
    window->windowUi().actionAbout->trigger();
    ASSERT_TRUE(answer.answered());
    ASSERT_TRUE(answer.seen().has_value());
    const BoxSeen& box = *answer.seen();
    EXPECT_EQ(box.title, QStringLiteral("Quorvane"));
    EXPECT_EQ(box.text, QStringLiteral("Quorvane 2.5.0.591\nCopyright \u00A9 Telmira. All rights reserved."));
    EXPECT_EQ(box.informativeText, QStringLiteral("<a href=\"https://www.telmira.com\">www.telmira.com</a>"));
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(box.hasIconPixmap);
    // Showing the link in the box must not open it.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HelpMenu, UserGuideOpensInTheBrowserOrSaysWhyNot)
{
    const QUrl guide(QStringLiteral("https://www.telmira.com/guide"));
    window->windowUi().actionUserGuide->trigger();
    // The comparison with a one-element list also proves that the guide was asked for exactly
    // once.
    EXPECT_EQ(opened, QList<QUrl>{guide});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // From here the opener still records the address but reports failure, which must lead to a box
    // that spells the address out.
    openerSucceeds = false;
    BoxAnswer answer;
    window->windowUi().actionUserGuide->trigger();
    ASSERT_TRUE(answer.answered());
    ASSERT_TRUE(answer.seen().has_value());
    EXPECT_EQ(answer.seen()->title, QStringLiteral("Quorvane"));
    EXPECT_EQ(answer.seen()->text,
              QStringLiteral("No web browser could be started to show the user guide:\nhttps://www.telmira.com/guide"));
    EXPECT_EQ(answer.seen()->format, Qt::PlainText);
    EXPECT_EQ(answer.seen()->buttons, QStringList{QStringLiteral("OK")});
}

TEST_F(HelpMenu, LicenseTextOpensOrTheProblemIsReported)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    setLicenseFolder(folder.path());
    const QString path = QDir(folder.path()).absoluteFilePath(QStringLiteral("EULA_FREE.txt"));
    // The rest of the test creates its file at this path, so it has to be the one the command
    // looks at.
    ASSERT_EQ(licenseFilePath(), path);

    // No file: said so, and nothing is asked of the desktop.
    {
        // The inner scope ends this answerer before the next trigger, where no box is expected and
        // a leftover one could hide it.
        BoxAnswer answer;
        window->windowUi().actionLicenseAgreement->trigger();
        ASSERT_TRUE(answer.answered());
        ASSERT_TRUE(answer.seen().has_value());
        EXPECT_EQ(answer.seen()->title, QStringLiteral("Quorvane"));
        EXPECT_EQ(answer.seen()->text, QStringLiteral("The license agreement was not found:\n") + path);
        EXPECT_EQ(answer.seen()->format, Qt::PlainText);
        EXPECT_TRUE(opened.isEmpty());
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("licence\n");
    file.close();

    // The file, opened as a local file by the desktop's viewer.
    window->windowUi().actionLicenseAgreement->trigger();
    // The list was empty until now, so one entry means that the earlier attempt without a file
    // added nothing.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // No viewer: said so.
    openerSucceeds = false;
    BoxAnswer answer;
    window->windowUi().actionLicenseAgreement->trigger();
    ASSERT_TRUE(answer.answered());
    ASSERT_TRUE(answer.seen().has_value());
    EXPECT_EQ(answer.seen()->text,
              QStringLiteral("No program could be started to show the license agreement:\n") + path);
    // One successful opening and one failed one; the attempt with the file missing never reached
    // the opener.
    EXPECT_EQ(opened.size(), 2);
}

TEST(HelpLicense, ShipsBesideTheProgram)
{
    // Looks beside the built program itself, not through licenseFilePath(), whose folder the other
    // tests replace. It needs no window, hence no fixture.
    EXPECT_TRUE(QFileInfo(QStringLiteral(QV_APP_PATH)).dir().exists(QStringLiteral("EULA_FREE.txt")));
}

// ---- the update check from the menu ----

struct ManualCase {
    const char* name;
    int status;
    QByteArray body;
    QString boxText;
    QString boxInformative;
    QStringList logLines;  // after "Check for updates has been started."
    // Whether "updater/checkDate" must hold a date afterwards; the cases that end in failure
    // expect none.
    bool dateStored;
};

const QString failedText =
    QStringLiteral("Check for updates failed.\n\nPlease check your Internet connection or firewall settings.");
// Goes with news of a version, in the manual and the start-up check alike; the failed and
// up-to-date boxes have no informative text.
const QString visitText = QStringLiteral("Please visit https://www.telmira.com\nfor the latest version.");

class HelpUpdateCheck : public MainWindowTest {
protected:
    // The address reaches the updater through its own setting, so the window asks the loopback
    // server and the test needs no network.
    void prepareSettings() override
    {
        QSettings().setValue(QStringLiteral("updater/url"), server.url(versionPath).toString());
    }

    // Triggers the menu action and waits for the box that reports the
    // result, which it answers.
    std::optional<BoxSeen> checkFromTheMenu()
    {
        // In place before the trigger, since the box comes at a later time, once the reply has
        // arrived.
        BoxAnswer answer;
        window->windowUi().actionCheckForUpdates->trigger();
        // Pending: the action is off, and asking again does nothing.
        EXPECT_FALSE(window->windowUi().actionCheckForUpdates->isEnabled());
        // Called directly because a disabled action would not pass a trigger on. That this second
        // call sends nothing shows in the caller's count of one request per case.
        window->checkForUpdates();
        // On a timeout the empty result makes the caller's ASSERT_TRUE fail, so it does not read a
        // box that never came.
        if (!waitUntil([&] { return answer.answered(); }))
            return std::nullopt;
        return answer.seen();
    }

    LoopbackHttpServer server;
};

TEST_F(HelpUpdateCheck, ResultsOfAManualCheck)
{
    // The order matters: the cases share one window and one settings store. The second case
    // announces another version, and the third sends the same body again and must find nothing
    // new. The 404 and 302 replies carry build 592, newer than the current 591, so a failure there
    // shows that the body was not used. The HTML page comes with status 200 and fails on its
    // content alone.
    const ManualCase cases[] = {
        {"newer build and two other versions, CR LF",
         200,
         "Quorvane Free 2.5.0.592\r\n>Quorvane Pro 3.1.0.12\r\n>Quorvane Lite 1.0.0.4\r\n\r\n",
         QStringLiteral(
             "New version of Quorvane is available.\n  New version: 2.5.0.592\n  Current version: 2.5.0.591\n\n"
             "Other versions of Quorvane are also available:\n  Quorvane Pro 3.1.0.12\n  Quorvane Lite 1.0.0.4"),
         visitText,
         {QStringLiteral("New version of Quorvane is available."), QStringLiteral("  New version: 2.5.0.592"),
          QStringLiteral("  Current version: 2.5.0.591"),
          QStringLiteral("Other versions of Quorvane are also available:"), QStringLiteral("  Quorvane Pro 3.1.0.12"),
          QStringLiteral("  Quorvane Lite 1.0.0.4")},
         true},
        {"one other version changed, written as markup",
         200,
         "Quorvane Free 2.5.0.591\n><b>Quorvane Pro</b> 3.2\n",
         QStringLiteral("Other version of Quorvane is also available:\n  <b>Quorvane Pro</b> 3.2"),
         visitText,
         {QStringLiteral("Other version of Quorvane is also available:"), QStringLiteral("  <b>Quorvane Pro</b> 3.2")},
         true},
        {"nothing new (the same other version)",
         200,
         "Quorvane Free 2.5.0.591\n><b>Quorvane Pro</b> 3.2\n",
         QStringLiteral("Check for updates: Quorvane is up to date."),
         QString(),
         {QStringLiteral("Check for updates: Quorvane is up to date.")},
         true},
        {"not found",
         404,
         "Quorvane Free 2.5.0.592\n",
         failedText,
         QString(),
         {QStringLiteral("Check for updates failed.")},
         false},
        {"redirect",
         302,
         "Quorvane Free 2.5.0.592\n",
         failedText,
         QString(),
         {QStringLiteral("Check for updates failed.")},
         false},
        {"an HTML page",
         200,
         "<html><body><h1>Sign in to the network</h1></body></html>\n",
         failedText,
         QString(),
         {QStringLiteral("Check for updates failed.")},
         false},
    };
    for (const ManualCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the date left by an earlier successful case, which would otherwise look as if a
        // failing case had stored one.
        QSettings().remove(QStringLiteral("updater/checkDate"));
        // The redirect names another path on the same server, so following it would show up as a
        // second request.
        server.setReply(c.status, c.body, c.status == 302 ? QByteArray("Location: /other.txt\r\n") : QByteArray());
        const qsizetype logBefore = logLines().size();
        const qsizetype requestsBefore = server.requestLines().size();
        // Taken before the check so that a run crossing midnight may store either day.
        const QDate dayBefore = QDate::currentDate();

        const std::optional<BoxSeen> box = checkFromTheMenu();
        // Stops before the box is dereferenced below.
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->title, QStringLiteral("Quorvane"));
        EXPECT_EQ(box->text, c.boxText);
        EXPECT_EQ(box->informativeText, c.boxInformative);
        EXPECT_EQ(box->format, Qt::PlainText);
        EXPECT_EQ(box->buttons, QStringList{QStringLiteral("OK")});

        QStringList expectedLog{QStringLiteral("Check for updates has been started.")};
        expectedLog += c.logLines;
        EXPECT_EQ(linesAfter(logLines(), logBefore), expectedLog);
        // Exactly one request covers two things: the repeated call while pending sent nothing, and
        // the redirect was not followed.
        EXPECT_EQ(server.requestLines().size(), requestsBefore + 1);
        EXPECT_TRUE(window->windowUi().actionCheckForUpdates->isEnabled());

        const QDate stored = QSettings().value(QStringLiteral("updater/checkDate")).toDate();
        if (c.dateStored) {
            EXPECT_TRUE(stored == dayBefore || stored == QDate::currentDate());
        } else {
            // A missing setting converts to an invalid date, so this also proves that nothing was
            // written under the key.
            EXPECT_FALSE(stored.isValid());
        }
    }
}

// ---- the automatic check at start-up ----

struct StartupCase {
    const char* name;
    int status;  // 0: nothing listens
    QByteArray body;
    // Without a value the key is left out of the store, as on a first start, which differs from
    // storing false.
    std::optional<bool> check;   // "updater/check", when stored
    std::optional<int> daysAgo;  // "updater/checkDate", when stored
    QStringList logLines;
    QString boxText;  // empty: no box
    // False in the "checked today" case as well, although a date is there: the test itself put it
    // in.
    bool dateStored;
};

// Uses no window fixture, because every case needs its settings stored before its own window is
// built.
TEST(HelpStartupCheck, ChecksWhenDueAndShowsABoxOnlyForNews)
{
    // Has to live as long as the windows do; with the variable set, the start-up check under test
    // would not be allowed.
    AutomaticChecksAllowed allowed;
    useProgramSettingsStore();
    const QString started = QStringLiteral("Check for updates has been started.");
    // A date 7 days old is due, and today's date is not. The two cases that must not check still
    // offer build 600, so a check sent by mistake would show up as a box, log lines and a request.
    const StartupCase cases[] = {
        {"first start, server unreachable",
         0,
         {},
         std::nullopt,
         std::nullopt,
         {started, QStringLiteral("Check for updates failed.")},
         QString(),
         false},
        {"first start, up to date",
         200,
         "Quorvane 2.5.0.591\n",
         std::nullopt,
         std::nullopt,
         {started, QStringLiteral("Check for updates: Quorvane is up to date.")},
         QString(),
         true},
        {"a week ago, newer build",
         200,
         "Quorvane 2.5.0.600\n",
         true,
         7,
         {started, QStringLiteral("New version of Quorvane is available."), QStringLiteral("  New version: 2.5.0.600"),
          QStringLiteral("  Current version: 2.5.0.591")},
         QStringLiteral(
             "New version of Quorvane is available.\n  New version: 2.5.0.600\n  Current version: 2.5.0.591"),
         true},
        {"checked today", 200, "Quorvane 2.5.0.600\n", true, 0, {}, QString(), false},
        {"automatic checks off", 200, "Quorvane 2.5.0.600\n", false, std::nullopt, {}, QString(), false},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins with an empty store, so no date or choice carries over from the one
        // before.
        QSettings().clear();
        // Nothing listens: a port held bound, which refuses the connection.
        std::optional<RefusingLoopbackPort> refusing;
        // One of the two is filled in per case. Both are declared outside the branches so that
        // they outlive the window, which is destroyed at the end of the loop body.
        std::optional<LoopbackHttpServer> server;
        if (c.status == 0) {
            refusing.emplace();
            ASSERT_TRUE(refusing->isBound());
        } else {
            server.emplace();
            ASSERT_TRUE(server->isListening());
            server->setReply(c.status, c.body);
        }
        const QUrl url = server ? server->url(versionPath) : refusing->url(versionPath);
        QSettings settings;
        settings.setValue(QStringLiteral("updater/url"), url.toString());
        if (c.check)
            settings.setValue(QStringLiteral("updater/check"), *c.check);
        if (c.daysAgo)
            settings.setValue(QStringLiteral("updater/checkDate"), QDate::currentDate().addDays(-*c.daysAgo));
        // Flushes the prepared values before the window is built and reads its settings.
        settings.sync();

        // Waiting before the window exists, as the check starts by itself and could open its box
        // without further action from the test.
        BoxAnswer answer;
        auto window = std::make_unique<Quorvane>();
        window->show();
        // Empty expected lines mark a case where no check is due; the others must log at least the
        // start and a result.
        if (!c.logLines.isEmpty()) {
            // The result is in once the last line is.
            ASSERT_TRUE(waitUntil([&] { return window->logPane()->lines().size() >= c.logLines.size(); }));
            EXPECT_EQ(window->logPane()->lines(), c.logLines);
            // -1 means that no request is pending, so the finished check has let go of its own.
            EXPECT_EQ(window->updateCheck()->requestId(), -1);
        } else {
            // Not due: nothing was sent.
            EXPECT_EQ(window->updateCheck()->requestId(), -1);
            EXPECT_TRUE(window->logPane()->lines().isEmpty());
        }
        EXPECT_TRUE(window->windowUi().actionCheckForUpdates->isEnabled());
        // An automatic check must not leave its quiet mode behind: the next check counts as manual
        // again, and so it does when none ran.
        EXPECT_TRUE(window->updateCheckIsManual());
        // Failure and "up to date" go to the log alone here, unlike in the manual check, which
        // shows a box for both.
        EXPECT_EQ(answer.answered(), !c.boxText.isEmpty());
        if (!c.boxText.isEmpty()) {
            ASSERT_TRUE(answer.seen().has_value());
            EXPECT_EQ(answer.seen()->text, c.boxText);
            EXPECT_EQ(answer.seen()->informativeText, visitText);
        }
        if (server) {
            // A case that is not due must leave the server untouched, which the empty log by
            // itself would not prove.
            EXPECT_EQ(server->requestLines().size(), c.logLines.isEmpty() ? 0 : 1);
        }
        const QDate stored = QSettings().value(QStringLiteral("updater/checkDate")).toDate();
        if (c.dateStored) {
            // Accepts yesterday too, in case midnight passes during the run; the 7-day-old date of
            // the due case would still fail.
            EXPECT_GE(stored, QDate::currentDate().addDays(-1));
        } else if (!c.daysAgo) {
            // Skipped when the test stored a date of its own, since a valid date is then expected
            // to be there.
            EXPECT_FALSE(stored.isValid());
        }

        // Closing keeps the user's choice about automatic checks, even on
        // this first start, when the options are put to their defaults.
        window->close();
        // Where nothing was stored the expected value is true, so closing must write the default
        // out: a missing key would read as false.
        EXPECT_EQ(QSettings().value(QStringLiteral("updater/check")).toBool(), c.check.value_or(true));
        // Destroys the window while the server and the box answerer are still alive.
        window.reset();
    }
    // Leaves the store empty for whichever test uses it next.
    QSettings().clear();
}

}  // namespace
