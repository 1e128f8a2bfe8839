// The update check: its schedule and settings, and what it makes of the
// replies of a loopback HTTP server (never a server outside this machine).
#include "app/Updater.h"
#include "document/UpdaterOptions.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

// Used both to build the address the updater is given and to check the request line the server
// receives, so a request for another path, such as a redirect's target, does not match.
const QString versionPath = QStringLiteral("/site/files/QuorvaneFreeVersion.txt");
// Every wait is bounded, and generously: loaded CI machines are slow.
constexpr int waitBoundMs = 60000;

// An updater whose today is fixed, so that a schedule test cannot straddle
// midnight.
class DatedUpdater : public Updater {
public:
    DatedUpdater(UpdaterOptions* options, QDate today) : Updater(nullptr, options), today_(today) {}

protected:
    // Both the due test and the date storeCheckDate() writes come from this, so a test moves in
    // time by building an updater with another day, not by waiting.
    QDate currentDate() const override { return today_; }

private:
    QDate today_;
};

// Lifts QUORVANE_NO_UPDATE_CHECK (which the test programs set) for one scope.
class AutomaticChecksAllowed {
public:
    // The members take the old state before the body unsets the variable. had_ is kept apart from
    // value_ because qgetenv() gives an empty array both for an unset variable and for one set to
    // nothing.
    AutomaticChecksAllowed() : had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) { qunsetenv(name); }
    ~AutomaticChecksAllowed()
    {
        // Setting it back without this test would leave an empty variable where there was none,
        // and an empty variable still counts as set. Tests that rely on the variable need it back
        // after this scope.
        if (had_)
            qputenv(name, value_);
    }

private:
    static constexpr const char* name = "QUORVANE_NO_UPDATE_CHECK";
    bool had_;
    QByteArray value_;
};

// Each test works through the stored "updater" group: it writes keys, lets an updater load them,
// and reads back what the updater saved. Google Test builds a new fixture for each test, so
// options starts from its defaults while the store outlives the test and has to be cleared.
class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A QSettings made without arguments finds its store by these two names, so they must be
        // set before the first store(), stored() or loadSettings().
        QCoreApplication::setOrganizationName(QStringLiteral("Telmira"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    }
    // Removing a group's name removes the keys below it too. This is done before a test as well as
    // after it, so that keys left by an earlier run cannot change the result.
    void SetUp() override { QSettings().remove(QStringLiteral("updater")); }
    void TearDown() override { QSettings().remove(QStringLiteral("updater")); }

    static void store(const QString& key, const QVariant& value)
    {
        // The temporary QSettings ends with the statement. QSettings objects on the same store in
        // one process share their values, so an updater loading afterwards sees this one without a
        // sync.
        QSettings().setValue(QStringLiteral("updater/") + key, value);
    }
    // Gives an invalid QVariant for a key that is not stored; tests use isValid() to tell "not
    // written" from "written as false or 0".
    static QVariant stored(const QString& key) { return QSettings().value(QStringLiteral("updater/") + key); }

    // Points the updater at `server` through the setting, as a user would.
    static void loadFor(Updater& updater, const LoopbackHttpServer& server)
    {
        // The address must be stored before loadSettings() reads it, and the server must outlive
        // the check. The reply itself may still be set or changed after this.
        store(QStringLiteral("url"), server.url(versionPath).toString());
        updater.loadSettings(false);
    }

    // Runs one check to its end; false when checkFinished() never came.
    static bool runCheck(Updater& updater)
    {
        // The spy is connected before the check starts, so no signal can be missed.
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.startCheck();
        // qWaitFor() runs the event loop and returns once the first signal is seen; the count is
        // then compared with 1, so a check that has reported its end twice by then gives false as
        // well.
        return QTest::qWaitFor([&] { return finished.count() > 0; }, waitBoundMs) && finished.count() == 1;
    }

    UpdaterOptions options;
    const QDate today{2024, 3, 10};
};

// --- schedule and settings ---

struct ScheduleCase {
    const char* name;
    // These three optionals tell a missing key from a stored value: a missing check reads as true
    // and a missing interval as 7 days.
    std::optional<bool> check;   // nullopt: not stored
    std::optional<int> nDays;    // nullopt: not stored
    std::optional<int> daysAgo;  // nullopt: no check date stored
    bool due;
    // The interval expected in the options after loading, which differs from the stored one where
    // that is not accepted: 2 is read as 7.
    int nDaysRead;
};

TEST_F(UpdaterTest, ScheduleFromTheStoredDateAndInterval)
{
    // The rows come in pairs around the limit: with an interval of 7, a check 6 days ago is not
    // yet due and one 7 days ago is. A check switched off is not due however old the date is, nor
    // when there is none.
    const ScheduleCase cases[] = {
        {"first start", std::nullopt, std::nullopt, std::nullopt, true, 7},
        {"weekly, 6 days ago", true, 7, 6, false, 7},
        {"weekly, 7 days ago", true, 7, 7, true, 7},
        {"daily, today", true, 1, 0, false, 1},
        {"daily, yesterday", true, 1, 1, true, 1},
        {"monthly, 29 days ago", true, 30, 29, false, 30},
        {"monthly, 30 days ago", true, 30, 30, true, 30},
        {"2 days reads as 7, 6 days ago", true, 2, 6, false, 7},
        {"2 days reads as 7, 7 days ago", true, 2, 7, true, 7},
        {"off, never checked", false, 7, std::nullopt, false, 7},
        {"off, long ago", false, 1, 1000, false, 1},
    };
    // Without this the variable set by the test program would make due() false in every row.
    AutomaticChecksAllowed allowed;
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows leave out keys they do not store, so values of the row before must go first.
        QSettings().remove(QStringLiteral("updater"));
        if (c.check)
            store(QStringLiteral("check"), *c.check);
        if (c.nDays)
            store(QStringLiteral("nDays"), *c.nDays);
        // Counted back from the fixed day: 6 days before 10 March 2024 stores 4 March.
        if (c.daysAgo)
            store(QStringLiteral("checkDate"), today.addDays(-*c.daysAgo));
        // The options start with the opposite of the expected choice and an interval of 0, which
        // no row expects, so a load that leaves either field alone fails the checks below.
        options = UpdaterOptions{!c.check.value_or(true), 0};
        DatedUpdater updater(&options, today);
        updater.loadSettings(false);
        EXPECT_EQ(updater.due(), c.due);
        EXPECT_EQ(options.check, c.check.value_or(true));
        EXPECT_EQ(options.nDays, c.nDaysRead);
    }
}

TEST_F(UpdaterTest, UnreadableCheckDateCountsAsToday)
{
    AutomaticChecksAllowed allowed;
    // A stored value that is no date differs from a missing one: with no date a check is due at
    // once, but here 0 days count as passed, so the next check waits a full interval.
    store(QStringLiteral("checkDate"), QStringLiteral("not a date"));
    DatedUpdater updater(&options, today);
    updater.loadSettings(false);
    EXPECT_FALSE(updater.due());
}

TEST_F(UpdaterTest, NothingIsDueWhileTheEnvironmentTurnsAutomaticChecksOff)
{
    // A precondition: were the variable not set, the updater would be due and the test would say
    // nothing about the environment.
    ASSERT_TRUE(qEnvironmentVariableIsSet("QUORVANE_NO_UPDATE_CHECK"));
    DatedUpdater updater(&options, today);
    updater.loadSettings(false);  // never checked: due, but for the environment
    EXPECT_FALSE(updater.due());
    // The user's own choice is untouched and saved as it was.
    EXPECT_TRUE(options.check);
    // Saving must write the option itself and not the outcome of due(), or one run under this
    // variable would switch the user's checks off for good.
    updater.saveSettings();
    EXPECT_TRUE(stored(QStringLiteral("check")).toBool());
}

TEST_F(UpdaterTest, ResetOfTheOptionsKeepsTheUsersChoice)
{
    AutomaticChecksAllowed allowed;
    // Both stored values differ from what missing keys give (true and 7), so a load that fell back
    // to those would show.
    store(QStringLiteral("check"), false);
    store(QStringLiteral("nDays"), 30);
    DatedUpdater updater(&options, today);
    // With true as its argument the load still takes the schedule from the store, and the save
    // below writes the same schedule back.
    updater.loadSettings(true);
    EXPECT_FALSE(options.check);
    EXPECT_EQ(options.nDays, 30);
    EXPECT_FALSE(updater.due());
    updater.saveSettings();
    EXPECT_FALSE(stored(QStringLiteral("check")).toBool());
    EXPECT_EQ(stored(QStringLiteral("nDays")).toInt(), 30);
}

TEST_F(UpdaterTest, SaveWritesTheScheduleAndKeepsStoredOtherVersions)
{
    // An interval of 2 is read as 7, and the save below writes that 7 over the stored 2.
    store(QStringLiteral("nDays"), 2);
    store(QStringLiteral("otherVersions"), QStringList{QStringLiteral("Pro 3.1.0.12")});
    Updater updater(nullptr, &options);
    updater.loadSettings(false);
    EXPECT_EQ(updater.otherVersions(), QStringList{QStringLiteral("Pro 3.1.0.12")});

    // The updater works on the options through the pointer it was given, so a change made after
    // loading is what saveSettings() writes.
    options.check = false;
    updater.saveSettings();
    EXPECT_EQ(stored(QStringLiteral("nDays")).toInt(), 7);
    EXPECT_FALSE(stored(QStringLiteral("check")).toBool());
    // No check has run, so the list written back is the one loaded from the store; a save must not
    // empty it.
    EXPECT_EQ(stored(QStringLiteral("otherVersions")).toStringList(), QStringList{QStringLiteral("Pro 3.1.0.12")});
    // The check date and the address are not the saver's business.
    EXPECT_FALSE(stored(QStringLiteral("checkDate")).isValid());
    // Neither key was stored by this test, so an invalid value shows that saving did not create
    // it. A default address written here would from then on count as the user's setting.
    EXPECT_FALSE(stored(QStringLiteral("url")).isValid());
}

TEST_F(UpdaterTest, StoredCheckDateDefersTheNextAutomaticCheck)
{
    AutomaticChecksAllowed allowed;
    // No check date is stored yet, which makes the first updater due.
    DatedUpdater first(&options, today);
    first.loadSettings(false);
    ASSERT_TRUE(first.due());
    first.storeCheckDate();
    EXPECT_EQ(stored(QStringLiteral("checkDate")).toDate(), today);

    // A new updater on the same store stands for a later start of the program. The stored date is
    // 10 March: on the 16th 6 of the 7 days have passed, on the 17th all 7.
    DatedUpdater sixDaysLater(&options, today.addDays(6));
    sixDaysLater.loadSettings(false);
    EXPECT_FALSE(sixDaysLater.due());
    DatedUpdater sevenDaysLater(&options, today.addDays(7));
    sevenDaysLater.loadSettings(false);
    EXPECT_TRUE(sevenDaysLater.due());
}

TEST_F(UpdaterTest, OnlyHttpsOrHttpToThisMachineIsFetched)
{
    Updater updater(nullptr, &options);
    updater.loadSettings(false);
    // No address is stored, so this is the built-in one.
    EXPECT_EQ(updater.url(), QUrl(QStringLiteral("https://www.telmira.com/site/files/QuorvaneFreeVersion.txt")));

    // Scheme and host both count: plain HTTP passes for this machine's own names and addresses but
    // not for one on a private network, and another scheme fails even for this machine. An
    // upper-case scheme passes, since QUrl puts schemes in lower case; an address without a host
    // does not.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://www.telmira.com/site/files/QuorvaneFreeVersion.txt", true},
        {"HTTPS://mirror.example.org/v.txt", true},
        {"http://127.0.0.1:8080/v.txt", true},
        {"http://localhost/v.txt", true},
        {"http://[::1]/v.txt", true},
        {"http://www.telmira.com/site/files/QuorvaneFreeVersion.txt", false},
        {"http://10.0.0.1/v.txt", false},
        {"ftp://127.0.0.1/v.txt", false},
        {"file:///etc/passwd", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Updater::isAllowedUrl(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

TEST_F(UpdaterTest, RefusedAddressFailsWithoutSending)
{
    // Plain HTTP to another machine, which isAllowedUrl() refuses.
    store(QStringLiteral("url"), QStringLiteral("http://www.telmira.com/site/files/QuorvaneFreeVersion.txt"));
    Updater updater(nullptr, &options);
    updater.loadSettings(false);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.startCheck();
    // Reported from the event loop, like any other end of a check.
    EXPECT_NE(updater.requestId(), -1);
    // The signal must not come from within startCheck(): a caller may still be setting itself up
    // when the call returns. Until the event loop reports the failure, the check counts as pending
    // and has a request id.
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, waitBoundMs));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(updater.failed());
    EXPECT_EQ(updater.failure(), Updater::Failure::BadUrl);
    EXPECT_EQ(updater.requestId(), -1);
}

// --- replies of the server ---

struct ReplyCase {
    const char* name;
    int status;
    QByteArray body;
    // Further header lines for the reply, each with its own CR LF.
    QByteArray headers;
    Updater::Failure failure;
    bool newer;
    // Null in the rows that fail, so it may only be read once the failure is known to be None.
    const char* latest;  // after a check that did not fail
    QStringList others;
};

QByteArray longBody(qsizetype size)
{
    // The version line is 24 bytes long and size must not be less. A size of 100 adds 76 times 'x'
    // as a second line without an end, so the length is all that can make the reply fail.
    QByteArray body = "Quorvane Free 2.5.0.592\n";
    body.append(size - body.size(), 'x');
    return body;
}

// Header lines that make the status line and headers of the loopback
// server's reply to a body of bodySize bytes exactly headSize bytes long.
QByteArray headersMaking(qsizetype headSize, qsizetype bodySize)
{
    // This has to repeat byte for byte what the loopback server writes itself, or the two rows at
    // the header limit no longer sit exactly on it. For a 24-byte body it comes to 84 bytes.
    const qsizetype fixed =
        QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(bodySize) +
                   "\r\nConnection: close\r\n\r\n")
            .size();
    QByteArray lines;
    // The loop ends when the lines fill the gap exactly. With 1101 bytes left, the first line
    // takes 12 of name, 1000 of value and 2 of line end, 1014 in all; the 87 left become a line
    // with 73 of value. A gap that is not zero must be at least 14 bytes, the size of a first line
    // without a value.
    for (int n = 0; fixed + lines.size() < headSize; ++n) {
        const QByteArray name = "X-Filler-" + QByteArray::number(n) + ": ";
        const qsizetype left = headSize - fixed - lines.size();
        // Lines of 1000 bytes of value, the last one of what is left.
        const qsizetype value = left > 1100 ? 1000 : left - name.size() - 2;
        lines += name + QByteArray(value, 'h') + "\r\n";
    }
    return lines;
}

TEST_F(UpdaterTest, RepliesOfTheServer)
{
    using F = Updater::Failure;
    const QByteArray newer = "Quorvane Free 2.5.0.592\n";
    const QByteArray location = "Location: /elsewhere.txt\r\n";
    // An array and not a pointer, so that sizeof counts past the NUL in the middle; the row takes
    // off 1 for the terminator. A plain conversion to QByteArray would stop at that NUL, and the
    // row would not test it.
    static const char withNul[] = "Quorvane 2.5.0.591\n>Pro\0>Hidden\n";
    const ReplyCase cases[] = {
        {"newer build, CR LF",
         200,
         "Quorvane Free 2.5.0.592\r\n>Quorvane Pro 3.1.0.12\r\n",
         {},
         F::None,
         true,
         "2.5.0.592",
         {QStringLiteral("Quorvane Pro 3.1.0.12\r")}},
        {"same build", 200, "Quorvane Free 2.5.0.591\n", {}, F::None, false, "2.5.0.591", {}},
        {"older build", 200, "Quorvane Free 2.5.0.590\n", {}, F::None, false, "2.5.0.590", {}},
        {"higher version, lower build", 200, "Quorvane 2.6.0.590\n", {}, F::None, false, "2.6.0.590", {}},
        {"lower version, higher build", 200, "Quorvane 2.4.0.600", {}, F::None, true, "2.4.0.600", {}},
        {"other versions up to an empty line",
         200,
         "Quorvane 2.5.0.591\n>Quorvane Pro 3.1.0.12\n>Quorvane Lite 1.0.0.4\n\n>not read\n",
         {},
         F::None,
         false,
         "2.5.0.591",
         {QStringLiteral("Quorvane Pro 3.1.0.12"), QStringLiteral("Quorvane Lite 1.0.0.4")}},
        {"four kept, 80 characters dropped but counted",
         200,
         "Quorvane 2.5.0.591\n>a\n>" + QByteArray(79, 'b') + "\n>" + QByteArray(78, 'c') + "\n>d\n>e\nrest\n",
         {},
         F::None,
         false,
         "2.5.0.591",
         {QStringLiteral("a"), QString(78, QLatin1Char('c')), QStringLiteral("d")}},
        {"markup is kept as text",
         200,
         "Quorvane 2.5.0.592\n><b>Pro</b> <a href=\"x\">3.1</a>\n",
         {},
         F::None,
         true,
         "2.5.0.592",
         {QStringLiteral("<b>Pro</b> <a href=\"x\">3.1</a>")}},
        {"text ends at a NUL byte",
         200,
         QByteArray(withNul, sizeof withNul - 1),
         {},
         F::None,
         false,
         "2.5.0.591",
         {QStringLiteral("Pro")}},
        {"as long as allowed", 200, longBody(Updater::maxReplyBytes), {}, F::None, true, "2.5.0.592", {}},
        {"too long", 200, longBody(Updater::maxReplyBytes + 1), {}, F::TooLong, false, nullptr, {}},
        {"far too long", 200, longBody(4 * 1024 * 1024), {}, F::TooLong, false, nullptr, {}},
        {"headers as long as allowed",
         200,
         newer,
         headersMaking(Updater::maxHeaderBytes, newer.size()),
         F::None,
         true,
         "2.5.0.592",
         {}},
        {"headers too long",
         200,
         newer,
         headersMaking(Updater::maxHeaderBytes + 1, newer.size()),
         F::TooLong,
         false,
         nullptr,
         {}},
        {"endless headers", 200, newer, headersMaking(8 * 1024 * 1024, newer.size()), F::TooLong, false, nullptr, {}},
        {"two-part version", 200, "Quorvane 2.5\n", {}, F::NoVersion, false, nullptr, {}},
        {"version with a tail", 200, "Quorvane 2.5.0.592</b>\n", {}, F::NoVersion, false, nullptr, {}},
        {"signed number", 200, "Quorvane 2.5.0.+592\n", {}, F::NoVersion, false, nullptr, {}},
        {"empty body", 200, "", {}, F::NoVersion, false, nullptr, {}},
        {"an HTML page",
         200,
         "<!DOCTYPE html>\n<html><head><title>Sign in</title></head>\n<body>Quorvane 2.5.0.592</body></html>\n",
         {},
         F::NoVersion,
         false,
         nullptr,
         {}},
        {"not found", 404, newer, {}, F::Status, false, nullptr, {}},
        {"server error", 500, newer, {}, F::Status, false, nullptr, {}},
        {"moved permanently", 301, newer, location, F::Redirect, false, nullptr, {}},
        {"found", 302, newer, location, F::Redirect, false, nullptr, {}},
        {"see other", 303, newer, location, F::Redirect, false, nullptr, {}},
        {"temporary redirect", 307, newer, location, F::Redirect, false, nullptr, {}},
        {"permanent redirect", 308, newer, location, F::Redirect, false, nullptr, {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row, so that its list of requests holds this row's check alone.
        LoopbackHttpServer server;
        ASSERT_TRUE(server.isListening());
        server.setReply(c.status, c.body, c.headers);
        Updater updater(nullptr, &options);
        loadFor(updater, server);
        ASSERT_TRUE(runCheck(updater));

        EXPECT_EQ(updater.failure(), c.failure);
        EXPECT_EQ(updater.failed(), c.failure != F::None);
        EXPECT_EQ(updater.newVersionAvailable(), c.newer);
        EXPECT_EQ(updater.requestId(), -1);
        if (c.failure == F::None) {
            EXPECT_EQ(updater.latestVersion(), QString::fromLatin1(c.latest));
            EXPECT_EQ(updater.otherVersions(), c.others);
        } else {
            // A failed check must not be taken for a change in the list of other versions.
            EXPECT_FALSE(updater.otherVersionsChanged());
        }
        // Never a redirect followed: one request, for the version file.
        EXPECT_EQ(server.requestLines(),
                  QStringList{QStringLiteral("GET ") + versionPath + QStringLiteral(" HTTP/1.1")});
    }
}

// Replies as servers send them beside the plain one: a body in chunks, a
// body that ends when the server closes, and replies cut short or garbled.
TEST_F(UpdaterTest, RepliesInOtherShapes)
{
    using F = Updater::Failure;
    // Left open on purpose: each row adds the header that frames its body, if any, and the empty
    // line that ends the headers.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    struct Case {
        const char* name;
        QByteArray reply;
        F failure;
    };
    const Case cases[] = {
        {"chunks", head + "Transfer-Encoding: chunked\r\n\r\n9\r\nQuorvane \r\nE;ext=1\r\nFree 2.5.0.592\r\n0\r\n\r\n",
         F::None},
        {"chunks past the bound",
         head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(Updater::maxReplyBytes + 1, 16) + "\r\n" +
             longBody(Updater::maxReplyBytes + 1) + "\r\n0\r\n\r\n",
         F::TooLong},
        {"chunks cut short", head + "Transfer-Encoding: chunked\r\n\r\n20\r\nQuorvane Free 2.5.0.592\n", F::Network},
        {"a chunk size that is no number", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nQuorvane\r\n0\r\n\r\n",
         F::Network},
        {"no length: the body ends with the connection", head + "\r\nQuorvane Free 2.5.0.592\n", F::None},
        {"no length, past the bound", head + "\r\n" + longBody(Updater::maxReplyBytes + 1), F::TooLong},
        {"HTTP/1.0 and bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 24\n\nQuorvane Free 2.5.0.592\n", F::None},
        {"a body shorter than its length", head + "Content-Length: 100\r\n\r\nQuorvane Free 2.5.0.592\n", F::Network},
        {"headers the server never ends", head + "X-Filler: h\r\n", F::Network},
        {"no status line", "Quorvane Free 2.5.0.592\n\n", F::Network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        ASSERT_TRUE(server.isListening());
        // Sent as raw bytes because setReply() writes a well-formed status line and headers of its
        // own.
        server.setRawReply(c.reply);
        Updater updater(nullptr, &options);
        loadFor(updater, server);
        ASSERT_TRUE(runCheck(updater));
        EXPECT_EQ(updater.failure(), c.failure);
        if (c.failure == F::None) {
            EXPECT_EQ(updater.latestVersion(), QStringLiteral("2.5.0.592"));
        }
    }
}

TEST_F(UpdaterTest, OtherVersionsComparedWithTheStoredList)
{
    const QStringList storedList{QStringLiteral("Quorvane Pro 3.1.0.12"), QStringLiteral("Quorvane Lite 1.0.0.4")};
    const struct {
        const char* name;
        QByteArray body;
        // A reply without other versions is not a change, although it leaves the list in memory
        // empty.
        bool changed;
        QStringList inMemory;
    } cases[] = {
        {"same lines", "Quorvane 2.5.0.591\n>Quorvane Pro 3.1.0.12\n>Quorvane Lite 1.0.0.4\n", false, storedList},
        {"one line changed",
         "Quorvane 2.5.0.591\n>Quorvane Pro 3.2.0.1\n>Quorvane Lite 1.0.0.4\n",
         true,
         {QStringLiteral("Quorvane Pro 3.2.0.1"), QStringLiteral("Quorvane Lite 1.0.0.4")}},
        {"one line less",
         "Quorvane 2.5.0.591\n>Quorvane Pro 3.1.0.12\n",
         true,
         {QStringLiteral("Quorvane Pro 3.1.0.12")}},
        {"no lines", "Quorvane 2.5.0.591\n", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove(QStringLiteral("updater"));
        // Stored afresh for each row, since the save at the end of the row before may have
        // replaced the list.
        store(QStringLiteral("otherVersions"), storedList);
        LoopbackHttpServer server;
        server.setReply(200, c.body);
        Updater updater(nullptr, &options);
        loadFor(updater, server);
        ASSERT_TRUE(runCheck(updater));
        ASSERT_FALSE(updater.failed());
        EXPECT_EQ(updater.otherVersionsChanged(), c.changed);
        EXPECT_EQ(updater.otherVersions(), c.inMemory);
        // What is saved: the new list, or the old one when the reply had none.
        updater.saveSettings();
        EXPECT_EQ(stored(QStringLiteral("otherVersions")).toStringList(),
                  c.inMemory.isEmpty() ? storedList : c.inMemory);
    }
}

TEST_F(UpdaterTest, ServerThatNeverAnswersEndsInTheTimeout)
{
    LoopbackHttpServer server;
    server.setNeverAnswer();
    Updater updater(nullptr, &options);
    loadFor(updater, server);
    // Set before the check starts, and far below waitBoundMs, so the updater's own timeout ends
    // the check and not the test's wait.
    updater.setTimeout(300);
    ASSERT_TRUE(runCheck(updater));
    EXPECT_TRUE(updater.failed());
    EXPECT_EQ(updater.failure(), Updater::Failure::Timeout);
    EXPECT_EQ(updater.requestId(), -1);

    // The updater is ready for the next check, which succeeds.
    server.setReply(200, "Quorvane 2.5.0.592\n");
    // The short timeout could end this second check too on a slow machine. runCheck() makes a new
    // spy, so the signal of the first check is not counted again.
    updater.setTimeout(Updater::defaultTimeoutMs);
    ASSERT_TRUE(runCheck(updater));
    EXPECT_FALSE(updater.failed());
    EXPECT_TRUE(updater.newVersionAvailable());
}

TEST_F(UpdaterTest, OneCheckAtATime)
{
    LoopbackHttpServer server;
    server.setNeverAnswer();
    Updater updater(nullptr, &options);
    loadFor(updater, server);
    // runCheck() would wait for the end of the check, and this test has to act while it is
    // pending.
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.startCheck();
    const int pending = updater.requestId();
    ASSERT_NE(pending, -1);
    // The request must have reached the server before answerPending(), which otherwise would have
    // nothing to answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestLines().size() == 1; }, waitBoundMs));

    updater.startCheck();  // ignored: a check is pending
    // The same id shows that the second call neither replaced nor restarted the pending request;
    // the single signal and single request line below show that it was not queued either.
    EXPECT_EQ(updater.requestId(), pending);
    server.setReply(200, "Quorvane 2.5.0.592\n");
    server.answerPending();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, waitBoundMs));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(updater.failed());
    EXPECT_TRUE(updater.newVersionAvailable());
    EXPECT_EQ(server.requestLines().size(), 1);
}

TEST_F(UpdaterTest, DestroyedWhilePendingSendsNothing)
{
    LoopbackHttpServer server;
    server.setNeverAnswer();
    // Declared outside the block because it is read after the updater is gone.
    bool finished = false;
    {
        Updater updater(nullptr, &options);
        loadFor(updater, server);
        QObject::connect(&updater, &Updater::checkFinished, [&finished] { finished = true; });
        updater.startCheck();
        // Waiting for the request makes sure that the updater is destroyed in the middle of a
        // check. What must not be sent is the signal, not the request.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestLines().size() == 1; }, waitBoundMs));
    }
    // Gives anything still queued by the destroyed updater its chance to arrive before the flag is
    // read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
}

}  // namespace
