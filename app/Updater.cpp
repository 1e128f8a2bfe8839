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
    : QObject(parent), options_(options), url_(QString::fromLatin1(product::versionFileUrl))
{
    assert(options != nullptr);
}

Updater::~Updater()
{
    // No signal may reach a half-destroyed updater (or its owner).
    if (reply_ != nullptr) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->abort();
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
    options_->check = settings.value(keyCheck, true).toBool();
    options_->nDays = settings.value(keyDays, 7).toInt();
    if (options_->nDays != 1 && options_->nDays != 7 && options_->nDays != 30) options_->nDays = 7;

    const QDate today = currentDate();
    const QVariant storedDate = settings.value(keyCheckDate);
    QDate lastCheck = storedDate.isValid() ? storedDate.toDate() : today.addDays(-neverCheckedDays);
    if (!lastCheck.isValid()) lastCheck = today;
    const bool automaticAllowed = !qEnvironmentVariableIsSet("QUORVANE_NO_UPDATE_CHECK");
    if (options_->check && automaticAllowed && today >= lastCheck.addDays(options_->nDays)) due_ = true;

    otherVersions_ = settings.value(keyOtherVersions).toStringList();

    const QString url = settings.value(keyUrl).toString();
    url_ = url.isEmpty() ? QUrl(QString::fromLatin1(product::versionFileUrl)) : QUrl(url, QUrl::StrictMode);
    settings.endGroup();
}

void Updater::saveSettings() const
{
    QSettings settings;
    settings.beginGroup(groupName);
    settings.setValue(keyCheck, options_->check);
    settings.setValue(keyDays, options_->nDays);
    // An empty list never erases the stored one.
    if (!otherVersions_.isEmpty()) settings.setValue(keyOtherVersions, otherVersions_);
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
    if (requestId_ != -1) return;  // one check at a time

    failed_ = false;
    failure_ = Failure::None;
    newVersionAvailable_ = false;
    otherVersionsChanged_ = false;
    body_.clear();
    lastRequestId_ = lastRequestId_ == std::numeric_limits<int>::max() ? 0 : lastRequestId_ + 1;
    requestId_ = lastRequestId_;

    if (!isAllowedUrl(url_)) {
        // Nothing is sent; the failure is reported from the event loop like
        // any other, so the caller sees the check start before it ends.
        failure_ = Failure::BadUrl;
        QTimer::singleShot(0, this, &Updater::finishCheck);
        return;
    }

    if (client_ == nullptr) {
        client_ = new QNetworkAccessManager(this);
        client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] { abortReply(Failure::Timeout); });
    }
    // A request to this machine never goes through a proxy, which would take
    // it elsewhere.
    client_->setProxy(isLoopbackHost(url_.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                    : QNetworkProxy(QNetworkProxy::DefaultProxy));

    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    reply_ = client_->get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &Updater::checkReplyStatus);
    connect(reply_, &QNetworkReply::readyRead, this, &Updater::readReplyBody);
    connect(reply_, &QNetworkReply::finished, this, &Updater::replyFinished);
    timer_->start(timeoutMs_);
}

void Updater::checkReplyStatus()
{
    if (reply_ == nullptr) return;
    // A reply of another status fails the check; its body is still bounded
    // but never read as a version file. (Aborting it here would be reported
    // twice over by Qt, which has already marked the reply as an error.)
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200 && failure_ == Failure::None)
        failure_ = status.toInt() >= 300 && status.toInt() < 400 ? Failure::Redirect : Failure::Status;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxReplyBytes) abortReply(Failure::TooLong);
}

void Updater::readReplyBody()
{
    if (reply_ == nullptr) return;
    body_ += reply_->read(maxReplyBytes + 1 - body_.size());
    if (body_.size() > maxReplyBytes) abortReply(Failure::TooLong);
}

void Updater::abortReply(Failure reason)
{
    if (reply_ == nullptr) return;
    if (failure_ == Failure::None) failure_ = reason;
    // finished() follows, possibly from inside abort().
    reply_->abort();
}

void Updater::replyFinished()
{
    QNetworkReply* reply = reply_;
    if (reply == nullptr) return;
    reply_ = nullptr;
    timer_->stop();
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();

    if (failure_ == Failure::None) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            failure_ = Failure::Redirect;
        else if (status != 0 && status != 200)
            failure_ = Failure::Status;
        else if (reply->error() != QNetworkReply::NoError || status != 200)
            failure_ = Failure::Network;
        else {
            body_ += reply->read(maxReplyBytes + 1 - body_.size());
            if (body_.size() > maxReplyBytes) failure_ = Failure::TooLong;
        }
    }
    finishCheck();
}

void Updater::finishCheck()
{
    requestId_ = -1;
    QByteArray body;
    body.swap(body_);
    if (failure_ == Failure::None) {
        latestVersion_.clear();
        const VersionFile file = VersionFile::parse(body);
        if (file.valid)
            takeVersionFile(file);
        else
            failure_ = Failure::NoVersion;
    }
    failed_ = failure_ != Failure::None;
    emit checkFinished();
}

void Updater::takeVersionFile(const VersionFile& file)
{
    latestVersion_ = file.version;
    newVersionAvailable_ = file.buildNumber > product::buildNumber;
    if (!file.otherVersions.isEmpty()) otherVersionsChanged_ = file.otherVersions != otherVersions_;
    otherVersions_ = file.otherVersions;
}
