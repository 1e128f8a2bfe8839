/*
 * Serves HTTP on the loopback interface from signal handlers. A new connection gets an empty
 * buffer in m_pending, readyRead fills it until the request head is complete, and then the
 * prepared bytes in m_reply are written and the connection closed. When no answer is wanted, the
 * socket is put in m_held and stays open until answerPending(), a disconnect or the destructor
 * ends it. Both containers hold bare pointers, so the disconnected handler takes a socket out of
 * them before deleting it.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <utility>

namespace {

// A request head longer than this is not one the updater sends.
constexpr qsizetype maxRequestBytes = 16 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One newConnection signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_pending.insert(socket, {});
            QObject::connect(socket, &QTcpSocket::readyRead, &m_server, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [this, socket] {
                m_pending.remove(socket);
                m_held.removeAll(socket);
                // Deferred, because this handler runs inside a signal of the socket itself.
                socket->deleteLater();
            });
        }
    });
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    setReply(404, "not set\n");
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server.close();
    // The sockets are children of the server; no handler of theirs may run
    // once the server is gone.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // Disconnecting comes first: abort() emits disconnected, and that handler would remove the
        // entry from m_pending under this loop's iterator.
        QObject::disconnect(it.key(), nullptr, &m_server, nullptr);
        it.key()->abort();
    }
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void LoopbackHttpServer::setReply(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    m_neverAnswer = false;
    // The length is taken from the body: the constructor's "not set\n" gives Content-Length 8.
    m_reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n" +
              "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
              "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void LoopbackHttpServer::setRawReply(const QByteArray& bytes)
{
    m_neverAnswer = false;
    m_reply = bytes;
}

void LoopbackHttpServer::setNeverAnswer() { m_neverAnswer = true; }

void LoopbackHttpServer::answerPending()
{
    // Emptied before the loop, since a disconnect during it changes m_held.
    const QList<QTcpSocket*> held = std::exchange(m_held, {});
    for (QTcpSocket* socket : held) {
        socket->write(m_reply);
        socket->disconnectFromHost();
    }
}

void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    // A head may arrive in pieces, so bytes add up until the blank line.
    it.value() += socket->readAll();
    const qsizetype headEnd = it.value().indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (it.value().size() > maxRequestBytes)
            socket->abort();
        // After abort() the disconnected handler may have removed the entry, so `it` must not be
        // used again.
        return;
    }
    const QByteArray head = it.value().left(headEnd);
    it.value().clear();
    m_requestLines.append(QString::fromLatin1(head.left(head.indexOf("\r\n"))));
    if (m_neverAnswer) {
        m_held.append(socket);
        return;
    }
    socket->write(m_reply);
    // Closes only after the buffered reply is written, unlike abort(), which would drop it.
    socket->disconnectFromHost();
}

RefusingLoopbackPort::RefusingLoopbackPort()
{
    // Without SO_REUSEADDR: no other socket may bind the port meanwhile.
    m_socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
}

QUrl RefusingLoopbackPort::url(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_socket.localPort());
    url.setPath(path);
    return url;
}
