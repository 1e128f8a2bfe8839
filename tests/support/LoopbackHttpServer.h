// A small HTTP server on 127.0.0.1 for the tests of the update check, so that
// no test ever reaches outside this machine.
//
// It listens on a free port from construction to destruction and answers
// every request with the one reply set last, then closes the connection; or
// never answers, holding the connection open, to test timeouts. It runs on
// the event loop of the thread that made it: the test waits (QSignalSpy::wait
// and the like) while it serves.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool isListening() const { return m_server.isListening(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;

    // Every later request gets this reply: the status line, the headers
    // Content-Type text/plain, Content-Length and Connection close, then
    // `extraHeaders` (each ending with CR LF), then the body.
    void setReply(int status, const QByteArray& body, const QByteArray& extraHeaders = {});
    // Every later request gets exactly these bytes, then the connection is
    // closed (a reply the server builds as it likes).
    void setRawReply(const QByteArray& bytes);
    // Every later request is read and never answered.
    void setNeverAnswer();
    // Answers the requests held so far with the reply set last.
    void answerPending();

    // The request line ("GET /path HTTP/1.1") of each request received.
    QStringList requestLines() const { return m_requestLines; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QTcpSocket*> m_held;  // requests read and not answered
    QByteArray m_reply;
    bool m_neverAnswer = false;
    QStringList m_requestLines;
};

// A port on 127.0.0.1 that refuses every connection, for the tests of a
// server that cannot be reached. The port stays bound (exclusively, and
// never listening) while the object lives, so no server of a test program
// running beside this one can be handed it: a port merely closed again
// could be, and its requests would reach that other program's server.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

    bool isBound() const { return m_socket.state() == QAbstractSocket::BoundState; }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;

private:
    QTcpSocket m_socket;
};
