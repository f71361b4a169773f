/*
 * Turns raw TCP bytes into one HTTP request per connection and sends one reply back. A connection
 * gathers bytes until the blank line ends the head, then until the body has the length the head
 * announced, and emits the request. The server's slot hands it to the handler with a guarded
 * pointer, through which the reply may come at once or later. Malformed or oversized requests are
 * answered inside the connection and do not reach the handler. The body limit and the count of
 * open connections are statics shared by the whole process.
 */
#include "http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace emu {

namespace {

// Applies while the blank line that ends the head has not been found, so a client cannot make the
// buffer grow without ever finishing its head.
constexpr qsizetype kMaxHead = 64 * 1024;
// Far above any real request (a receipt of a thousand lines is some 500 KB), so a hostile body
// never reaches the parser, the journal or memory in bulk.
qsizetype s_maxBody = 8 * 1024 * 1024;
// Counts HttpConnection objects, not sockets: one that has disconnected but still waits for its
// deferred deletion is included.
int s_open = 0;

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

// Names match in any letter case and the first of several equal headers wins. An absent header and
// one with an empty value both give an empty array, so callers cannot tell them apart.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

int HttpConnection::openCount()
{
    return s_open;
}

void HttpConnection::setMaxBody(qsizetype bytes)
{
    // The limit is read when a head is parsed, so a change affects requests whose head is still
    // incomplete.
    s_maxBody = bytes;
}

qsizetype HttpConnection::maxBody()
{
    return s_maxBody;
}

HttpConnection::~HttpConnection()
{
    --s_open;
}

// Takes ownership of the socket by becoming its parent. The object deletes itself once the socket
// disconnects, so code that keeps it for a later reply needs a QPointer.
HttpConnection::HttpConnection(QTcpSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    ++s_open;
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void HttpConnection::onReadyRead()
{
    // The request was already handed over or refused, so whatever still arrives is read and thrown
    // away. After a refusal for size, the socket closes when the announced body has been used up.
    if (m_done) {
        m_discard -= m_socket->readAll().size();
        if (m_discard <= 0 && m_closeWhenDiscarded) {
            m_closeWhenDiscarded = false;
            m_socket->disconnectFromHost();
        }
        return;
    }
    m_buffer += m_socket->readAll();
    if (m_bodyLength < 0) {
        if (!parseHead())
            return;
    }
    // The body may come in pieces: with Content-Length 10 and 6 bytes buffered this waits, and 4
    // more bytes complete it. A length of 0 passes at once.
    if (m_bodyLength < 0 || m_buffer.size() < m_bodyLength)
        return;
    // Bytes beyond the announced length are dropped with the buffer, so a second request sent on
    // the same connection is not served.
    m_request.body = m_buffer.left(m_bodyLength);
    m_buffer.clear();
    // Set before the signal, because a later byte would otherwise pass the length test again.
    // After an empty body, one stray byte would be enough to emit a second request.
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
    // Leaves only the start of the body in the buffer, which the length tests here and in
    // onReadyRead rely on.
    m_buffer.remove(0, end + 4);

    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Exactly three parts are needed, so a doubled space, which yields an empty part, is refused
    // too.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail("malformed request line");
        return false;
    }
    m_request.method = requestLine[0];
    m_request.target = requestLine[1];
    // "/a?b=1" gives the path "/a" and the query "b=1".
    const qsizetype q = m_request.target.indexOf('?');
    m_request.path = q < 0 ? m_request.target : m_request.target.left(q);
    m_request.query = q < 0 ? QByteArray() : m_request.target.mid(q + 1);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon as well as one whose name is empty.
        if (colon <= 0) {
            fail("malformed header line");
            return false;
        }
        m_request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // The end of the body is found only by Content-Length, so a body framed in another way could
    // not be delimited.
    if (!m_request.header("Transfer-Encoding").isEmpty()) {
        fail("chunked request bodies are not accepted; send Content-Length");
        return false;
    }
    const QByteArray lengthText = m_request.header("Content-Length");
    bool ok = true;
    // A missing Content-Length means no body; text that is not a number clears ok.
    const qlonglong length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0) {
        fail("bad Content-Length");
        return false;
    }
    if (length > s_maxBody) {
        // Must be set before fail(), since reply() looks at it to decide whether to close at once.
        // For an announced 9000000 bytes of which 1000 have arrived, 8999000 are still to be
        // dropped.
        m_discard = length - m_buffer.size();
        fail("request body larger than " + QByteArray::number(s_maxBody) + " bytes", 413);
        return false;
    }
    m_bodyLength = length;
    return true;
}

void HttpConnection::fail(const QByteArray &reason, int status)
{
    m_done = true;
    m_buffer.clear();
    HttpReply r;
    r.status = status;
    // The reason is pasted into the JSON text unescaped, so it must hold no quotes or backslashes.
    r.body = R"({"success":false,"data":{"error":")" + reason + R"("}})";
    reply(r);
}

void HttpConnection::reply(const HttpReply &reply)
{
    // The client may have left before a delayed reply, in which case there is nobody to write to
    // and only the object is cleaned up.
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
    if (m_discard > 0) {
        m_closeWhenDiscarded = true;
        // A client that stops sending is not waited for long.
        QTimer::singleShot(10000, this, [this] { m_socket->abort(); });
        return;
    }
    m_socket->disconnectFromHost(); // flushes first, then closes
}

void HttpConnection::drop()
{
    // Unlike disconnectFromHost(), this discards data not yet written.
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
    // One newConnection signal may stand for several waiting sockets, so the queue is drained
    // until it yields null.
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

} // namespace emu
