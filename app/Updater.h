// The check for a newer build of the program.
//
// The updater keeps its schedule in the settings group "updater", fetches the
// version file from a web server, parses it and emits checkFinished() once per
// check. The main window decides when to check and what to show; the updater
// only asks, reads and remembers.
//
// The version file is text: a first line whose last blank-separated word is
// the version "a.b.c.d" (d is the build number, the only number compared),
// then up to four lines beginning with '>' that name other versions, ending at
// the first line that does not begin with '>'. Everything the server says is
// untrusted: the reply is bounded in size and time, a redirect or any status
// but 200 fails the check, a reply without a version fails it too, and what is
// kept of it (the version, four lines under 80 characters) is meant to be
// shown as plain text only.
//
// GUI thread only: the network access runs on the thread's event loop.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QSslSocket;
class QTimer;
struct UpdaterOptions;

// What a version file says, or valid == false when its first line carries no
// version.
struct VersionFile {
    bool valid = false;
    QString version;      // "a.b.c.d" as it stands in the file
    int buildNumber = 0;  // d
    QStringList otherVersions;

    // Parses the body of a reply. The text ends at the first NUL byte and is
    // read as Latin-1.
    static VersionFile parse(const QByteArray& body);
};

class Updater : public QObject {
    Q_OBJECT

public:
    // Why the last check failed.
    enum class Failure {
        None,
        BadUrl,     // the address is not https (or http to this machine)
        Network,    // no connection, host not found, TLS refused, ...
        Status,     // a status other than 200
        Redirect,   // a 3xx status: redirects are never followed
        Timeout,    // no complete reply within the timeout
        TooLong,    // a body longer than maxReplyBytes, or headers past maxHeaderBytes
        NoVersion,  // the first line carries no "a.b.c.d" version
    };

    static constexpr qint64 maxReplyBytes = 64 * 1024;
    // The status line and the headers together.
    static constexpr qint64 maxHeaderBytes = 16 * 1024;
    static constexpr int defaultTimeoutMs = 30000;
    static constexpr int maxOtherVersions = 4;
    // A '>' line of this length or more ('>' included) is dropped.
    static constexpr int maxOtherVersionLength = 80;

    // `options` is the updater block of the options record; not owned, never
    // null, and it must outlive the updater. Reads no settings.
    Updater(QObject* parent, UpdaterOptions* options);
    ~Updater() override;

    // Reads the group "updater" into the options block, the stored other
    // versions and the address of the version file, and works out whether an
    // automatic check is due. `reset` says that the options record was just
    // reset to its defaults; the user's choice about automatic checks (on or
    // off, how often) is kept through such a reset all the same. No automatic
    // check is ever due while the environment sets QUORVANE_NO_UPDATE_CHECK.
    void loadSettings(bool reset);
    // Writes "check", "nDays" and, when it is not empty, "otherVersions".
    void saveSettings() const;
    // Writes "checkDate" = today; called after a check that did not fail.
    void storeCheckDate();

    // Sends the request unless one is pending. checkFinished() follows once,
    // also when the address is refused before anything is sent.
    void startCheck();

    // The id of the pending check, -1 when none is pending.
    int requestId() const { return requestId_; }
    bool due() const { return due_; }

    // The result of the last check, valid after checkFinished().
    bool failed() const { return failed_; }
    Failure failure() const { return failure_; }
    bool newVersionAvailable() const { return newVersionAvailable_; }
    bool otherVersionsChanged() const { return otherVersionsChanged_; }
    QString latestVersion() const { return latestVersion_; }
    QStringList otherVersions() const { return otherVersions_; }

    // The address of the version file: the setting "url" of the group, else
    // the maker's. Only https is fetched, and http to this machine.
    QUrl url() const { return url_; }
    void setUrl(const QUrl& url) { url_ = url; }
    static bool isAllowedUrl(const QUrl& url);

    // The bound on one whole check, from sending to the last byte.
    void setTimeout(int milliseconds) { timeoutMs_ = milliseconds; }

signals:
    void checkFinished();

protected:
    // Today, for the schedule and the stored check date.
    virtual QDate currentDate() const;

private:
    void sendRequest();
    void readReply();
    // Takes the status and the body's length and encoding from head_; false
    // when that ended the check.
    bool readHead();
    void replyClosed();
    // Closes the connection and finishes the check; returns false.
    bool endReply(Failure reason);
    void finishCheck();
    void takeVersionFile(const VersionFile& file);

    UpdaterOptions* options_;
    QSslSocket* socket_ = nullptr;  // while a check is pending
    QTimer* timer_ = nullptr;
    QByteArray head_;  // the status line and headers
    QByteArray body_;  // as it came (chunks joined once complete)
    bool headRead_ = false;
    bool chunked_ = false;
    qint64 contentLength_ = -1;  // -1: the body ends when the server closes
    QUrl url_;
    int timeoutMs_ = defaultTimeoutMs;
    int requestId_ = -1;
    int lastRequestId_ = -1;

    bool failed_ = false;
    Failure failure_ = Failure::None;
    bool newVersionAvailable_ = false;
    bool otherVersionsChanged_ = false;
    bool due_ = false;
    QString latestVersion_;
    QStringList otherVersions_;
};
