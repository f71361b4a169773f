#pragma once

// The HTTP/1.1 client of the local fiscal service, and of the update feed on this machine.
//
// One connection per request, never a retry: a posting whose connection drops must reach the
// service once at most, so a lost reply is the caller's failure, not a reason to send again.
// There is no limit on requests under way at once. A reply larger than its limit is cut off: the
// small httpReplyLimit() for every reply but the catalogue, which may take httpLargeReplyLimit().

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "service_address.h"

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, names in their own case

    // The first header of that name (compared without case), or an empty array.
    QByteArray header(const QByteArray &name) const;
    // The body read as UTF-8 (invalid sequences become U+FFFD).
    QString utf8Text() const;
    // The body read in the character set that "Content-Type" names; Latin-1 when it names none or
    // one this system cannot decode.
    QString charsetText() const;
};

// Takes a reply's body as it arrives, on the thread that reads the reply (for a large reply one of
// its own, else the thread of the request), instead of the reply holding it: a large body can then
// be read while it is on its way. Only a body of declared length is
// offered; the client still applies its size limit and its failures.
class HttpBodySink
{
public:
    virtual ~HttpBodySink() = default;
    // The reply's status and the body's length, before its first byte: true takes the body, which
    // the reply then no longer holds; false leaves it to the reply.
    virtual bool begin(int status, qint64 length) = 0;
    // Where the next bytes of a body taken go, room for the rest of its `length`; took() says
    // how many were put there. The client writes nothing else there.
    virtual char *room() = 0;
    virtual void took(qint64 bytes) = 0;
    // The body taken has ended: whole, or cut off (the request failed, or was abandoned).
    virtual void end(bool whole) = 0;
};

// The caller's handle for abandoning a request under way (a periodic check that has not been
// answered by its next turn).
class HttpAbort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void abort()
    {
        m_aborted = true;
        emit aborted();
    }
    bool isAborted() const { return m_aborted; }

signals:
    void aborted();

private:
    bool m_aborted = false;
};

struct HttpRequest
{
    // Where the request goes when not to the fiscal service at serviceAddress().
    std::optional<ServiceAddress> address;
    QByteArray method = "GET";
    // The request path, "/api/v1/...", sent as given: a caller that puts an id or a text in it
    // percent-encodes that segment itself (QUrl::toPercentEncoding).
    QString path;
    // Query parameters in order; names and values are percent-encoded as UTF-8 here.
    QList<QPair<QString, QString>> query;
    // With no query parameters, the request target still ends in "?".
    bool emptyQueryMark = false;
    // Sent after "Host"; "Content-Length" is added for a body.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Limit for the whole exchange, from connecting to the last byte of the reply. When it runs
    // out the connection is closed and the caller gets `timeoutReply` in place of the reply; the
    // service may still act on what it received.
    std::optional<std::chrono::milliseconds> timeout;
    HttpResponse timeoutReply;
    // With `timeout`: fail with HttpTimeout instead of handing back `timeoutReply`.
    bool timeoutFails = false;
    // Any status outside 200-299 fails with HttpError (the client of the unsent-receipt poll).
    bool require2xx = false;
    // When set, abort() on it closes the connection and the request fails with HttpError; a reply
    // that arrives after that is never read.
    QPointer<HttpAbort> abort;
    // The reply may be as large as httpLargeReplyLimit() instead of httpReplyLimit(), and is read
    // on a thread of its own; the request still ends on the requesting thread.
    bool largeReply = false;
    // Offered the body as it arrives, on the thread that reads the reply.
    std::shared_ptr<HttpBodySink> bodySink;
};

// No connection (HttpConnectError), a connection lost before the whole reply, a reply that is not
// HTTP, or a status outside 200-299 under `require2xx`.
class HttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// No connection could be made: the service cannot be reached (refused, no such host, no route).
// Once connected, a reply that is cut off or is not HTTP is a plain HttpError.
class HttpConnectError : public HttpError
{
public:
    using HttpError::HttpError;
};

// The time limit of a request with `timeoutFails` ran out; the connection is closed, and the
// service may have acted on what it received.
class HttpTimeout : public HttpError
{
public:
    using HttpError::HttpError;
};

// The reply was larger than its limit, or this machine had no memory left to hold it.
class HttpTooLarge : public HttpError
{
public:
    HttpTooLarge(const std::string &why, qint64 limit) : HttpError(why), m_limit(limit) {}
    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

// The largest reply body read, in bytes: KASSA_MAX_REPLY_BYTES when set to a positive number (read
// once), else 64 MiB. A longer reply fails with HttpTooLarge and its connection is closed.
qint64 httpReplyLimit();
// The limit of a request with `largeReply`: KASSA_MAX_REPLY_BYTES when set, else a quarter of the
// machine's memory (the text read from the reply and the records made of it take about as much
// again each), and never below httpReplyLimit().
qint64 httpLargeReplyLimit();
// Replaces both limits for the rest of the run (tests), the large one by `largeBytes` when that is
// positive; 0 or less brings back the defaults.
void setHttpReplyLimit(qint64 bytes, qint64 largeBytes = 0);
// The machine's physical memory in bytes; 0 when it cannot be told.
qint64 physicalMemoryBytes();

// Sends the request to `req.address`, else to the service at serviceAddress(), and completes with
// its reply.
QCoro::Task<HttpResponse> httpSend(HttpRequest req);

// The request target as sent: the path, then "?" and the encoded query when there is one.
QByteArray httpRequestTarget(const HttpRequest &req);
