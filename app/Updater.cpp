#include "app/Updater.h"

#include "document/UpdaterOptions.h"
#include "resources/ProductInfo.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QVariant>

#include <cassert>
#include <limits>

namespace {

const QString groupName = QStringLiteral("updater");
const QString keyCheck = QStringLiteral("check");
const QString keyDays = QStringLiteral("nDays");
const QString keyCheckDate = QStringLiteral("checkDate");
const QString keyOtherVersions = QStringLiteral("otherVersions");
const QString keyUrl = QStringLiteral("url");

// The schedule before the first check: far enough back that the first start
// with automatic checks on is due at once.
constexpr int neverCheckedDays = 500;

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

VersionFile VersionFile::parse(const QByteArray& body)
{
    VersionFile file;
    const qsizetype nul = body.indexOf('\0');
    const QString text = QString::fromLatin1(nul >= 0 ? body.left(nul) : body);

    // Lines end with LF; the first may end with CR LF.
    QStringList lines = text.split(QLatin1Char('\n'));
    QString first = lines.takeFirst();
    while (first.size() > 1 && (first.endsWith(QLatin1Char('\n')) || first.endsWith(QLatin1Char('\r'))))
        first.chop(1);

    // The last word of the first line is the version; the words before it
    // name the product. Only four plain decimal numbers make a version, so
    // what is kept of the line is short and means one thing.
    const QString word = first.split(QLatin1Char(' ')).constLast();
    static const QRegularExpression versionPattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})")));
    const QRegularExpressionMatch match = versionPattern.match(word);
    if (match.hasMatch()) {
        file.valid = true;
        file.version = word;
        file.buildNumber = match.captured(4).toInt();
    }

    // Then the other versions: the '>' lines up to the first empty line or
    // line of another kind. Every one of them counts toward the four kept;
    // long ones are dropped. A CR at the end stays part of the text.
    int index = 0;
    while (!lines.isEmpty() && !lines.constFirst().isEmpty() && lines.constFirst().front() == QLatin1Char('>')) {
        const QString line = lines.takeFirst();
        if (line.size() < Updater::maxOtherVersionLength && index < Updater::maxOtherVersions)
            file.otherVersions.append(line.mid(1));
        ++index;
    }
    return file;
}

Updater::Updater(QObject* parent, UpdaterOptions* options)
    : QObject(parent), m_options(options), m_url(QString::fromLatin1(product::versionFileUrl))
{
    assert(options != nullptr);
}

Updater::~Updater()
{
    // No signal may reach a half-destroyed updater (or its owner).
    if (m_reply != nullptr) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

QDate Updater::currentDate() const { return QDate::currentDate(); }

void Updater::loadSettings(bool reset)
{
    // A reset of the options record puts every option to its default, but
    // whether and how often the program talks to the network is the user's
    // choice and stays as stored.
    Q_UNUSED(reset);

    QSettings settings;
    settings.beginGroup(groupName);
    m_options->check = settings.value(keyCheck, true).toBool();
    m_options->nDays = settings.value(keyDays, 7).toInt();
    if (m_options->nDays != 1 && m_options->nDays != 7 && m_options->nDays != 30) m_options->nDays = 7;

    const QDate today = currentDate();
    const QVariant storedDate = settings.value(keyCheckDate);
    QDate lastCheck = storedDate.isValid() ? storedDate.toDate() : today.addDays(-neverCheckedDays);
    if (!lastCheck.isValid()) lastCheck = today;
    const bool automaticAllowed = !qEnvironmentVariableIsSet("QUORVANE_NO_UPDATE_CHECK");
    if (m_options->check && automaticAllowed && today >= lastCheck.addDays(m_options->nDays)) m_due = true;

    m_otherVersions = settings.value(keyOtherVersions).toStringList();

    const QString url = settings.value(keyUrl).toString();
    m_url = url.isEmpty() ? QUrl(QString::fromLatin1(product::versionFileUrl)) : QUrl(url, QUrl::StrictMode);
    settings.endGroup();
}

void Updater::saveSettings() const
{
    QSettings settings;
    settings.beginGroup(groupName);
    settings.setValue(keyCheck, m_options->check);
    settings.setValue(keyDays, m_options->nDays);
    // An empty list never erases the stored one.
    if (!m_otherVersions.isEmpty()) settings.setValue(keyOtherVersions, m_otherVersions);
    settings.endGroup();
}

void Updater::storeCheckDate()
{
    QSettings settings;
    settings.setValue(groupName + QLatin1Char('/') + keyCheckDate, currentDate());
}

bool Updater::isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

void Updater::startCheck()
{
    if (m_requestId != -1) return;  // one check at a time

    m_failed = false;
    m_failure = Failure::None;
    m_newVersionAvailable = false;
    m_otherVersionsChanged = false;
    m_body.clear();
    m_lastRequestId = m_lastRequestId == std::numeric_limits<int>::max() ? 0 : m_lastRequestId + 1;
    m_requestId = m_lastRequestId;

    if (!isAllowedUrl(m_url)) {
        // Nothing is sent; the failure is reported from the event loop like
        // any other, so the caller sees the check start before it ends.
        m_failure = Failure::BadUrl;
        QTimer::singleShot(0, this, &Updater::finishCheck);
        return;
    }

    if (m_client == nullptr) {
        m_client = new QNetworkAccessManager(this);
        m_client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { abortReply(Failure::Timeout); });
    }
    // A request to this machine never goes through a proxy, which would take
    // it elsewhere.
    m_client->setProxy(isLoopbackHost(m_url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                    : QNetworkProxy(QNetworkProxy::DefaultProxy));

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_client->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Updater::checkReplyStatus);
    connect(m_reply, &QNetworkReply::readyRead, this, &Updater::readReplyBody);
    connect(m_reply, &QNetworkReply::finished, this, &Updater::replyFinished);
    m_timer->start(m_timeoutMs);
}

void Updater::checkReplyStatus()
{
    if (m_reply == nullptr) return;
    // A reply of another status fails the check; its body is still bounded
    // but never read as a version file. (Aborting it here would be reported
    // twice over by Qt, which has already marked the reply as an error.)
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200 && m_failure == Failure::None)
        m_failure = status.toInt() >= 300 && status.toInt() < 400 ? Failure::Redirect : Failure::Status;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxReplyBytes) abortReply(Failure::TooLong);
}

void Updater::readReplyBody()
{
    if (m_reply == nullptr) return;
    m_body += m_reply->read(maxReplyBytes + 1 - m_body.size());
    if (m_body.size() > maxReplyBytes) abortReply(Failure::TooLong);
}

void Updater::abortReply(Failure reason)
{
    if (m_reply == nullptr) return;
    if (m_failure == Failure::None) m_failure = reason;
    // finished() follows, possibly from inside abort().
    m_reply->abort();
}

void Updater::replyFinished()
{
    QNetworkReply* reply = m_reply;
    if (reply == nullptr) return;
    m_reply = nullptr;
    m_timer->stop();
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();

    if (m_failure == Failure::None) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            m_failure = Failure::Redirect;
        else if (status != 0 && status != 200)
            m_failure = Failure::Status;
        else if (reply->error() != QNetworkReply::NoError || status != 200)
            m_failure = Failure::Network;
        else {
            m_body += reply->read(maxReplyBytes + 1 - m_body.size());
            if (m_body.size() > maxReplyBytes) m_failure = Failure::TooLong;
        }
    }
    finishCheck();
}

void Updater::finishCheck()
{
    m_requestId = -1;
    QByteArray body;
    body.swap(m_body);
    if (m_failure == Failure::None) {
        m_latestVersion.clear();
        const VersionFile file = VersionFile::parse(body);
        if (file.valid)
            takeVersionFile(file);
        else
            m_failure = Failure::NoVersion;
    }
    m_failed = m_failure != Failure::None;
    emit checkFinished();
}

void Updater::takeVersionFile(const VersionFile& file)
{
    m_latestVersion = file.version;
    m_newVersionAvailable = file.buildNumber > product::buildNumber;
    if (!file.otherVersions.isEmpty()) m_otherVersionsChanged = file.otherVersions != m_otherVersions;
    m_otherVersions = file.otherVersions;
}
