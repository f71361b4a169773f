#pragma once

// A small hostile service for client tests: it answers every connection with one scripted reply,
// written as given (so replies can be cut off, malformed, huge or held back), and records the raw
// requests.

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "platform/service_address.h"

class ScriptedServer : public QObject
{
public:
    struct Script
    {
        QByteArray reply;
        qsizetype sendOnly = -1; // send this many bytes of the reply, then hold the connection
        int pieceSize = 0;       // > 0: write the reply in pieces, one per turn of the event loop
    };

    explicit ScriptedServer(Script script) : m_script(std::move(script))
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    // Replies are held back until this many requests have arrived (or a held request is released).
    int gatherRequests = 1;
    QList<QByteArray> requests;
    int closedByClient = 0;

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        bool complete = false;
    };

    void accept(QTcpSocket *socket)
    {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (!socket->property("closedByServer").toBool())
                ++closedByClient;
        });
        // A held connection is closed after a while, so a client that ignores its limit ends in
        // a failure the test can report rather than in a hang.
        QTimer::singleShot(5000, socket, [this, socket] { closeFromServer(socket); });
    }

    void read(const std::shared_ptr<Connection> &connection)
    {
        connection->received += connection->socket->readAll();
        if (connection->complete)
            return;
        const qsizetype headEnd = connection->received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : connection->received.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (connection->received.size() < headEnd + 4 + length)
            return;
        connection->complete = true;
        requests.append(connection->received.left(headEnd + 4 + length));
        m_waiting.append(connection->socket);
        if (requests.size() >= gatherRequests) {
            for (const QPointer<QTcpSocket> &socket : std::exchange(m_waiting, {}))
                if (socket)
                    reply(socket, 0);
        }
    }

    void reply(QTcpSocket *socket, qsizetype from)
    {
        const qsizetype end = m_script.sendOnly >= 0 ? m_script.sendOnly : m_script.reply.size();
        const qsizetype piece = m_script.pieceSize > 0 ? m_script.pieceSize : end - from;
        const qsizetype to = qMin(end, from + piece);
        socket->write(m_script.reply.mid(from, to - from));
        socket->flush();
        if (to < end) {
            QTimer::singleShot(0, socket, [this, socket, to] { reply(socket, to); });
            return;
        }
        if (m_script.sendOnly < 0)
            closeFromServer(socket);
    }

    void closeFromServer(QTcpSocket *socket)
    {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->setProperty("closedByServer", true);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    Script m_script;
    QList<QPointer<QTcpSocket>> m_waiting;
};

// While it lives, the client's requests go to a server that reads each one and never answers (it
// closes a held connection itself only after 5 s); then they go where they went before.
class SilentService
{
public:
    SilentService() : m_before(serviceAddress())
    {
        setServiceAddress({QStringLiteral("127.0.0.1"), server.port()});
    }
    ~SilentService() { setServiceAddress(m_before); }
    SilentService(const SilentService &) = delete;
    SilentService &operator=(const SilentService &) = delete;

    ScriptedServer server{{QByteArray("HTTP/1.1 200 OK\r\n"), 0}};

private:
    ServiceAddress m_before;
};

// While it lives, the client's requests go to a server that answers each with `reply`, or, for a
// null `reply`, to a port where nothing listens any more; then they go where they went before.
class ReplyingService
{
public:
    explicit ReplyingService(const QByteArray &reply) : m_before(serviceAddress())
    {
        quint16 port = 0;
        if (reply.isNull()) {
            QTcpServer closed;
            if (closed.listen(QHostAddress::LocalHost))
                port = closed.serverPort();
        } else {
            server = std::make_unique<ScriptedServer>(ScriptedServer::Script{reply});
            port = server->port();
        }
        setServiceAddress({QStringLiteral("127.0.0.1"), port});
    }
    ~ReplyingService() { setServiceAddress(m_before); }
    ReplyingService(const ReplyingService &) = delete;
    ReplyingService &operator=(const ReplyingService &) = delete;

    std::unique_ptr<ScriptedServer> server; // none for a null reply

private:
    ServiceAddress m_before;
};
