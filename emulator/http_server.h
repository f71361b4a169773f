#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace emu {

// One request as it came over the wire.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as in the request line: path and query
    QByteArray path;   // the target up to "?" (still percent-encoded)
    QByteArray query;  // after "?", without it; empty when there is none
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

struct HttpReply
{
    int status = 200;
    QByteArray body;
    // Absent: no Content-Type header at all.
    std::optional<QByteArray> contentType = QByteArray("application/json; charset=utf-8");
};

// One client connection; answers exactly one request and then closes.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    explicit HttpConnection(QTcpSocket *socket, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Connections open now, across all servers of the process.
    static int openCount();
    // The largest request body accepted, in bytes; a longer one is answered 413 before it is read.
    static void setMaxBody(qsizetype bytes);
    static qsizetype maxBody();

    void reply(const HttpReply &reply);
    // Closes the connection without sending anything.
    void drop();

signals:
    void requestReady(const HttpRequest &request);

private:
    void onReadyRead();
    bool parseHead();
    void fail(const QByteArray &reason, int status = 400);

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    HttpRequest m_request;
    qsizetype m_bodyLength = -1; // -1 while the head is still incomplete
    // A refused body still on its way: read and dropped before closing, so the client sees the
    // refusal rather than a reset connection.
    qint64 m_discard = 0;
    bool m_closeWhenDiscarded = false;
    bool m_done = false;
};

// A deliberately small HTTP/1.1 server: request line, headers, Content-Length body, one reply per
// connection. A reply may be given later (timers), or never (a dropped connection).
class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, QPointer<HttpConnection>)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    void onNewConnection();

    QTcpServer m_server;
    Handler m_handler;
};

} // namespace emu
