#include "http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <exception>

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

HttpConnection::HttpConnection(QTcpSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void HttpConnection::onReadyRead()
{
    if (m_done) {
        m_socket->readAll();
        return;
    }
    m_buffer += m_socket->readAll();
    if (m_bodyLength < 0) {
        if (!parseHead())
            return;
    }
    if (m_bodyLength < 0 || m_buffer.size() < m_bodyLength)
        return;
    m_request.body = m_buffer.left(m_bodyLength);
    m_buffer.clear();
    m_done = true;
    emit requestReady(m_request);
}

// Returns true once the head is complete and valid; on a malformed head it answers 400 itself.
bool HttpConnection::parseHead()
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHead)
            fail("request head too large");
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);

    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail("malformed request line");
        return false;
    }
    m_request.method = requestLine[0];
    m_request.target = requestLine[1];
    const qsizetype q = m_request.target.indexOf('?');
    m_request.path = q < 0 ? m_request.target : m_request.target.left(q);
    m_request.query = q < 0 ? QByteArray() : m_request.target.mid(q + 1);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail("malformed header line");
            return false;
        }
        m_request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    if (!m_request.header("Transfer-Encoding").isEmpty()) {
        fail("chunked request bodies are not accepted; send Content-Length");
        return false;
    }
    const QByteArray lengthText = m_request.header("Content-Length");
    bool ok = true;
    const qlonglong length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBody) {
        fail("bad Content-Length");
        return false;
    }
    m_bodyLength = length;
    return true;
}

void HttpConnection::fail(const QByteArray &reason)
{
    m_done = true;
    HttpReply r;
    r.status = 400;
    r.body = R"({"success":false,"data":{"error":")" + reason + R"("}})";
    reply(r);
}

void HttpConnection::reply(const HttpReply &reply)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        deleteLater();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (reply.contentType)
        out += "Content-Type: " + *reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    m_socket->write(out);
    m_socket->disconnectFromHost(); // flushes first, then closes
}

void HttpConnection::drop()
{
    m_socket->abort();
    deleteLater();
}

HttpServer::HttpServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

bool HttpServer::listen(quint16 port)
{
    // Loopback only: the service has no authentication.
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QString HttpServer::errorString() const
{
    return m_server.errorString();
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *conn = new HttpConnection(socket, this);
        connect(conn, &HttpConnection::requestReady, this, [this, conn](const HttpRequest &request) {
            // No exception may leave this slot: a fault in a handler answers 500 instead.
            try {
                m_handler(request, QPointer<HttpConnection>(conn));
            } catch (const std::exception &e) {
                HttpReply r;
                r.status = 500;
                r.body = QByteArray(R"({"success":false,"data":{"error":"internal error"}})");
                conn->reply(r);
                qWarning("handler failed: %s", e.what());
            } catch (...) {
                HttpReply r;
                r.status = 500;
                r.body = QByteArray(R"({"success":false,"data":{"error":"internal error"}})");
                conn->reply(r);
            }
        });
    }
}
