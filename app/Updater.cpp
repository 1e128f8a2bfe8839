#include "app/Updater.h"

#include "app/SettingsStore.h"
#include "document/UpdaterOptions.h"
#include "resources/ProductInfo.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSettings>
#include <QSslSocket>
#include <QTimer>
#include <QVariant>

#include <cassert>
#include <limits>

namespace {

// The schedule before the first check: far enough back that the first start
// with automatic checks on is due at once.
constexpr int neverCheckedDays = 500;

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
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
    if (socket_ != nullptr) {
        disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
    }
}

QDate Updater::currentDate() const { return QDate::currentDate(); }

void Updater::loadSettings(bool reset)
{
    // A reset of the options record puts every option to its default, but
    // whether and how often the program talks to the network is the user's
    // choice and stays as stored.
    Q_UNUSED(reset);

    const QSettings settings;
    options_->check = readSetting(settings, WindowKey::UpdaterCheck).toBool();
    options_->nDays = readSetting(settings, WindowKey::UpdaterDays).toInt();
    if (options_->nDays != 1 && options_->nDays != 7 && options_->nDays != 30)
        options_->nDays = 7;

    const QDate today = currentDate();
    const QVariant storedDate = readSetting(settings, WindowKey::UpdaterCheckDate);
    QDate lastCheck = storedDate.isValid() ? storedDate.toDate() : today.addDays(-neverCheckedDays);
    if (!lastCheck.isValid())
        lastCheck = today;
    const bool automaticAllowed = !qEnvironmentVariableIsSet("QUORVANE_NO_UPDATE_CHECK");
    if (options_->check && automaticAllowed && today >= lastCheck.addDays(options_->nDays))
        due_ = true;

    otherVersions_ = readSetting(settings, WindowKey::UpdaterOtherVersions).toStringList();

    const QString url = readSetting(settings, WindowKey::UpdaterUrl).toString();
    url_ = url.isEmpty() ? QUrl(QString::fromLatin1(product::versionFileUrl)) : QUrl(url, QUrl::StrictMode);
}

void Updater::saveSettings() const
{
    QSettings settings;
    writeSetting(settings, WindowKey::UpdaterCheck, options_->check);
    writeSetting(settings, WindowKey::UpdaterDays, options_->nDays);
    // An empty list never erases the stored one.
    if (!otherVersions_.isEmpty())
        writeSetting(settings, WindowKey::UpdaterOtherVersions, otherVersions_);
}

void Updater::storeCheckDate()
{
    QSettings settings;
    writeSetting(settings, WindowKey::UpdaterCheckDate, currentDate());
}

bool Updater::isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

void Updater::startCheck()
{
    if (requestId_ != -1)
        return;  // one check at a time

    failed_ = false;
    failure_ = Failure::None;
    newVersionAvailable_ = false;
    otherVersionsChanged_ = false;
    head_.clear();
    body_.clear();
    headRead_ = false;
    chunked_ = false;
    contentLength_ = -1;
    lastRequestId_ = lastRequestId_ == std::numeric_limits<int>::max() ? 0 : lastRequestId_ + 1;
    requestId_ = lastRequestId_;

    if (!isAllowedUrl(url_)) {
        // Nothing is sent; the failure is reported from the event loop like
        // any other, so the caller sees the check start before it ends.
        failure_ = Failure::BadUrl;
        QTimer::singleShot(0, this, &Updater::finishCheck);
        return;
    }

    if (timer_ == nullptr) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] { endReply(Failure::Timeout); });
    }
    // The exchange runs on a socket of its own rather than through Qt's
    // HTTP client, which keeps every header line a server sends: here the
    // whole reply, its headers too, is bounded as it arrives.
    socket_ = new QSslSocket(this);
    // A request to this machine never goes through a proxy, which would take
    // it elsewhere.
    socket_->setProxy(isLoopbackHost(url_.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                  : QNetworkProxy(QNetworkProxy::DefaultProxy));
    connect(socket_, &QSslSocket::readyRead, this, &Updater::readReply);
    connect(socket_, &QSslSocket::disconnected, this, &Updater::replyClosed);
    connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            replyClosed();
        else
            endReply(Failure::Network);
    });
    const QString host = url_.host(QUrl::FullyEncoded);
    if (url_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        connect(socket_, &QSslSocket::encrypted, this, &Updater::sendRequest);
        socket_->connectToHostEncrypted(host, quint16(url_.port(443)));
    } else {
        connect(socket_, &QSslSocket::connected, this, &Updater::sendRequest);
        socket_->connectToHost(host, quint16(url_.port(80)));
    }
    timer_->start(timeoutMs_);
}

void Updater::sendRequest()
{
    if (socket_ == nullptr)
        return;
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray authority = url_.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    // One request on a connection the server closes after its reply; the
    // body as it is stored (no compression).
    socket_->write("GET " + target + " HTTP/1.1\r\nHost: " + authority +
                   "\r\nConnection: close\r\nAccept-Encoding: identity\r\nUser-Agent: Quorvane\r\n\r\n");
}

namespace {

// The end of the header block: the index just past its empty line, or -1
// while the empty line has not come.
qsizetype headEnd(const QByteArray& bytes)
{
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

enum class Chunks { Incomplete, Complete, TooLong, Malformed };

// The body of a reply sent in chunks (hexadecimal size, CR LF, the bytes,
// CR LF; a chunk of size 0 ends it) into out.
Chunks joinChunks(const QByteArray& raw, QByteArray& out)
{
    out.clear();
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf('\n', at);
        if (lineEnd < 0)
            return Chunks::Incomplete;
        QByteArray sizeText = raw.mid(at, lineEnd - at).trimmed();
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Chunks::Malformed;
        if (size == 0)
            return Chunks::Complete;  // trailer lines are not read
        if (out.size() + size > Updater::maxReplyBytes)
            return Chunks::TooLong;
        const qsizetype dataStart = lineEnd + 1;
        if (raw.size() < dataStart + size + 2)
            return Chunks::Incomplete;
        out += raw.mid(dataStart, size);
        at = dataStart + size;
        if (raw[at] == '\r')
            ++at;
        if (raw[at] != '\n')
            return Chunks::Malformed;
        ++at;
    }
}

}  // namespace

bool Updater::readHead()
{
    const QList<QByteArray> lines = head_.split('\n');
    // "HTTP/1.1 200 OK"
    const QList<QByteArray> status = lines.constFirst().trimmed().split(' ');
    bool numeric = false;
    const int code = status.size() >= 2 && status[0].startsWith("HTTP/1.") ? status[1].toInt(&numeric) : 0;
    if (!numeric)
        return endReply(Failure::Network);
    // A reply of another status fails the check; its body is never read.
    if (code >= 300 && code < 400)
        return endReply(Failure::Redirect);
    if (code != 200)
        return endReply(Failure::Status);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed().toLower();
        if (name == "content-length") {
            bool ok = false;
            contentLength_ = value.toLongLong(&ok);
            if (!ok || contentLength_ < 0)
                return endReply(Failure::Network);
            if (contentLength_ > maxReplyBytes)
                return endReply(Failure::TooLong);
        } else if (name == "transfer-encoding") {
            chunked_ = value.endsWith("chunked");
            if (!chunked_ && value != "identity")
                return endReply(Failure::Network);
        }
    }
    return true;
}

void Updater::readReply()
{
    while (socket_ != nullptr && socket_->bytesAvailable() > 0) {
        if (!headRead_) {
            // The status line and the headers, bounded like the body.
            head_ += socket_->read(maxHeaderBytes + 1 - head_.size());
            const qsizetype end = headEnd(head_);
            if (end < 0 || end > maxHeaderBytes) {
                if (head_.size() > maxHeaderBytes)
                    endReply(Failure::TooLong);
                continue;
            }
            body_ = head_.mid(end);
            head_.truncate(end);
            headRead_ = true;
            if (!readHead())
                return;
        } else {
            // A chunked body carries its framing: room for it, beyond the bound.
            const qint64 room = (chunked_ ? maxReplyBytes + maxHeaderBytes : maxReplyBytes) + 1 - body_.size();
            body_ += socket_->read(room);
        }
        if (chunked_) {
            if (body_.size() > maxReplyBytes + maxHeaderBytes) {
                endReply(Failure::TooLong);
                return;
            }
            QByteArray joined;
            const Chunks chunks = joinChunks(body_, joined);
            if (chunks == Chunks::Malformed) {
                endReply(Failure::Network);
            } else if (chunks == Chunks::TooLong) {
                endReply(Failure::TooLong);
            } else if (chunks == Chunks::Complete) {
                body_ = joined;
                endReply(Failure::None);
            }
        } else if (body_.size() > maxReplyBytes) {
            endReply(Failure::TooLong);
        } else if (contentLength_ >= 0 && body_.size() >= contentLength_) {
            body_.truncate(contentLength_);
            endReply(Failure::None);
        }
    }
}

void Updater::replyClosed()
{
    if (socket_ == nullptr)
        return;
    readReply();
    if (socket_ == nullptr)
        return;
    // The server closed the connection: that ends a body of no stated
    // length; anything else is a reply cut short.
    const bool whole = headRead_ && !chunked_ && contentLength_ < 0;
    endReply(whole ? Failure::None : Failure::Network);
}

bool Updater::endReply(Failure reason)
{
    QSslSocket* socket = socket_;
    if (socket == nullptr)
        return false;
    socket_ = nullptr;
    timer_->stop();
    if (failure_ == Failure::None)
        failure_ = reason;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
    if (failure_ != Failure::None)
        body_.clear();
    finishCheck();
    return false;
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
    if (!file.otherVersions.isEmpty())
        otherVersionsChanged_ = file.otherVersions != otherVersions_;
    otherVersions_ = file.otherVersions;
}
