/*
 * Sends one HTTP/1.x request per TCP connection and returns its reply through a coroutine.
 * httpSend() builds the request bytes, then an HttpExchange connects, writes them and feeds what
 * arrives to a ReplyParser, which goes from the headers to one of several body framings until it
 * is Done or Failed. A large reply runs its exchange on a shared worker thread and reports its end
 * back to the requesting one. Failures are kept as state in the exchange and become exceptions
 * only in httpSend(). Size limits are copied into the parser at construction, so changing them
 * leaves running requests alone.
 */
#include "http_client.h"

#include "service_address.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <qcoro/qcorosignal.h>

namespace {

constexpr qsizetype maxHeadSize = 64 * 1024; // status line and headers of one reply
constexpr qsizetype maxChunkLine = 4 * 1024; // a chunk-size line with its extensions
constexpr qint64 defaultReplyLimit = 64LL * 1024 * 1024;

// The limit of large replies, when set apart from the other override.
qint64 &largeReplyLimitOverride()
{
    static qint64 limit = 0;
    return limit;
}

// The limit that replaces both defaults; 0 when none does.
qint64 &replyLimitOverride()
{
    // Read from the environment once, at first use. Text that is not a number, or a value of 0 or
    // less, counts as no override.
    static qint64 limit = [] {
        bool ok = false;
        const qint64 fromEnv = qEnvironmentVariable("KASSA_MAX_REPLY_BYTES").trimmed().toLongLong(&ok);
        return ok && fromEnv > 0 ? fromEnv : 0;
    }();
    return limit;
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Reads one reply from the bytes of a connection as they arrive. Never throws: a reply that is
// not HTTP or is cut off ends in Failed with a description.
class ReplyParser
{
public:
    enum class Result { NeedMore, Done, Failed };

    // A sink is only offered a body of known length; chunked bodies and those that run until the
    // close are gathered in memory even when a sink is given.
    ReplyParser(bool headRequest, qint64 bodyLimit, std::shared_ptr<HttpBodySink> sink = nullptr)
        : m_headRequest(headRequest), m_bodyLimit(bodyLimit), m_sink(std::move(sink))
    {
    }
    // A timeout or an abort ends the exchange without telling the parser, so a sink still in the
    // middle of a body hears end(false) here.
    ~ReplyParser() { endSink(false); }

    // Reads what the connection holds: the bulk of a body of known length straight into the body,
    // the rest through feed(); of a body of known length, about `budget` bytes at most.
    Result readFrom(QIODevice &device, qint64 budget)
    {
        // The caller is a slot run by Qt's event loop, through which an exception must not pass,
        // so running out of memory becomes a Failed result.
        try {
            // A read is not cut to what is left of the budget: with 1 MiB of budget and 3 MiB
            // waiting for the body, one pass takes all 3 MiB and the loop then stops.
            while (m_result == Result::NeedMore && device.bytesAvailable() > 0 && budget > 0) {
                if (m_stage != Stage::FixedBody) {
                    // This may switch the stage to FixedBody, and the next pass then reads
                    // directly.
                    feed(device.readAll());
                    continue;
                }
                const qint64 take = qMin<qint64>(m_remaining, device.bytesAvailable());
                budget -= take;
                if (m_sinkOpen) {
                    // room() must offer at least `take` bytes, which can be the whole rest of the
                    // body.
                    const qint64 got = device.read(m_sink->room(), take);
                    if (got <= 0)
                        break;
                    m_remaining -= got;
                    m_sink->took(got);
                    if (m_remaining == 0)
                        done();
                    continue;
                }
                const qsizetype at = m_response.body.size();
                m_response.body.resize(at + qsizetype(take)); // within the room reserved for it
                const qint64 got = device.read(m_response.body.data() + at, take);
                // Cuts off what a short or failed read left unfilled, so size() equals the bytes
                // received: 1000 held, 500 asked for and 300 read gives 1300.
                m_response.body.resize(at + qsizetype(qMax<qint64>(got, 0)));
                if (got <= 0)
                    break;
                m_remaining -= got;
                if (m_remaining == 0)
                    done();
            }
        } catch (const std::bad_alloc &) {
            outOfMemory();
        }
        return m_result;
    }

    Result feed(const QByteArray &data)
    {
        try {
            return feedUnguarded(data);
        } catch (const std::bad_alloc &) {
            return outOfMemory();
        }
    }

    // Body bytes that need no parsing skip the buffer; headers and chunks are collected in
    // m_buffer and taken apart by process(). Bytes that come after the end or a failure are
    // ignored.
    Result feedUnguarded(const QByteArray &data)
    {
        if (m_result != Result::NeedMore)
            return m_result;
        if (m_stage == Stage::UntilClose) {
            if (m_response.body.size() + data.size() > m_bodyLimit)
                return refuseLarge();
            m_response.body.append(data);
            return m_result;
        }
        if (m_stage == Stage::FixedBody) {
            // The bulk of a large reply: straight into the body, no copy through the buffer.
            const qint64 take = qMin<qint64>(m_remaining, data.size());
            if (m_sinkOpen) {
                std::memcpy(m_sink->room(), data.constData(), size_t(take));
                m_sink->took(take);
            } else
                m_response.body.append(data.constData(), qsizetype(take));
            // Bytes beyond the stated length are dropped: with 10 still due and 15 given, 10 are
            // kept and the reply is done.
            m_remaining -= take;
            if (m_remaining == 0)
                return done();
            return m_result;
        }
        m_buffer.append(data);
        return process();
    }

    // The connection closed: what has arrived is all there is.
    Result finishOnClose()
    {
        if (m_result != Result::NeedMore)
            return m_result;
        // Only a body without a stated length may end with the connection; in every other stage
        // the reply is incomplete.
        switch (m_stage) {
        case Stage::UntilClose:
            return done();
        case Stage::Head:
            return fail(m_sawBytes ? QStringLiteral("the reply was cut off in its headers")
                                   : QStringLiteral("the connection closed before any reply"));
        default:
            return fail(QStringLiteral("the reply was cut off in its body"));
        }
    }

    // Moves the reply out, so it is good for one call, after Done.
    HttpResponse take() { return std::move(m_response); }
    QString error() const { return m_error; }
    // Also true when memory ran out, so httpSend() reports both cases as HttpTooLarge.
    bool tooLarge() const { return m_tooLarge; }
    qint64 limit() const { return m_bodyLimit; }

private:
    enum class Stage { Head, FixedBody, ChunkSize, ChunkData, Trailers, UntilClose };

    // Tells a sink that took the body how it ended, once.
    void endSink(bool whole)
    {
        // The flag is cleared before the call, so done(), fail() and the destructor can all come
        // here and end() still runs at most once. It does nothing when the sink declined the body.
        if (std::exchange(m_sinkOpen, false))
            m_sink->end(whole);
    }

    Result done()
    {
        endSink(true);
        m_buffer.clear();
        m_result = Result::Done;
        return m_result;
    }
    Result refuseLarge()
    {
        m_response.body = QByteArray();
        m_tooLarge = true;
        return fail(QStringLiteral("the reply is larger than %1 bytes").arg(m_bodyLimit));
    }
    Result outOfMemory()
    {
        // Both are released first, so that the error text composed later in httpSend() has room.
        m_response.body = QByteArray();
        m_buffer = QByteArray();
        m_tooLarge = true;
        return fail(QStringLiteral("no memory left to hold the reply"));
    }

    Result fail(const QString &why)
    {
        endSink(false);
        m_error = why;
        m_buffer.clear();
        m_result = Result::Failed;
        return m_result;
    }

    // The next line ending in CRLF from m_pos, without its CRLF; nullopt while it is incomplete.
    std::optional<QByteArray> takeLine()
    {
        const qsizetype end = m_buffer.indexOf("\r\n", m_pos);
        if (end < 0)
            return std::nullopt;
        QByteArray line = m_buffer.mid(m_pos, end - m_pos);
        m_pos = end + 2;
        return line;
    }

    void compact()
    {
        // Removing the consumed front shifts the rest, so it waits until at least half the buffer
        // is used up: at m_pos 600 of 1000 bytes the front goes, at 400 it stays.
        if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
    }

    // Works through the buffered bytes until they run out or the reply ends. Each `break` goes
    // round again with the current stage, so one packet may carry headers, chunks and trailers
    // together.
    Result process()
    {
        // Remembered apart from the buffer, which is emptied along the way, so finishOnClose() can
        // tell silence from a reply cut short.
        m_sawBytes = m_sawBytes || !m_buffer.isEmpty();
        for (;;) {
            switch (m_stage) {
            case Stage::Head: {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n", m_pos);
                if (end < 0) {
                    // Without this cap a service that never ends its headers would make the buffer
                    // grow without bound.
                    if (m_buffer.size() - m_pos > maxHeadSize)
                        return fail(QStringLiteral("the reply headers are too long"));
                    compact();
                    return m_result;
                }
                const QByteArray head = m_buffer.mid(m_pos, end - m_pos);
                m_pos = end + 4;
                // NeedMore means carry on here: either the stage has moved to a body, or an
                // interim reply was skipped and the next head begins at m_pos.
                if (const Result r = readHead(head); r != Result::NeedMore)
                    return r;
                break;
            }
            case Stage::FixedBody: {
                // Only reached with bytes left over in the buffer after the headers.
                const QByteArray rest = m_buffer.mid(m_pos);
                // From here on the body bypasses the buffer. feedUnguarded() sees FixedBody and
                // does not come back into process().
                m_buffer.clear();
                m_pos = 0;
                return feedUnguarded(rest);
            }
            case Stage::ChunkSize: {
                const auto line = takeLine();
                if (!line) {
                    if (m_buffer.size() - m_pos > maxChunkLine)
                        return fail(QStringLiteral("a chunk size line is too long"));
                    compact();
                    return m_result;
                }
                const qsizetype extension = line->indexOf(';');
                const QByteArray size = (extension < 0 ? *line : line->left(extension)).trimmed();
                // Fifteen hexadecimal digits are 60 bits, so the number fits a qint64 and adding
                // the body size cannot overflow. The line "1A;x=1" leaves "1A" here and gives n =
                // 26.
                bool ok = !size.isEmpty() && size.size() <= 15;
                const qint64 n = ok ? size.toLongLong(&ok, 16) : 0;
                if (!ok || n < 0 || size.startsWith('+') || size.startsWith('-'))
                    return fail(QStringLiteral("a chunk size is not a hexadecimal number"));
                // Checked on the announced size, before the data is waited for: with a limit of
                // 100 and 80 bytes held, a chunk of "1e" (30) is refused at once. This also bounds
                // what the buffer gathers for one chunk.
                if (m_response.body.size() + n > m_bodyLimit)
                    return refuseLarge();
                m_remaining = n;
                m_stage = n == 0 ? Stage::Trailers : Stage::ChunkData;
                break;
            }
            case Stage::ChunkData: {
                // A chunk is taken whole, along with its closing CRLF: "hello" is announced as 5
                // and waits for 7 bytes.
                if (m_buffer.size() - m_pos < m_remaining + 2) {
                    compact();
                    return m_result;
                }
                m_response.body.append(m_buffer.constData() + m_pos, qsizetype(m_remaining));
                m_pos += qsizetype(m_remaining);
                // If size and data disagree, every later chunk boundary would be misread.
                if (m_buffer.mid(m_pos, 2) != "\r\n")
                    return fail(QStringLiteral("a chunk does not end where its size says"));
                m_pos += 2;
                m_stage = Stage::ChunkSize;
                break;
            }
            case Stage::Trailers: {
                const auto line = takeLine();
                if (!line) {
                    if (m_buffer.size() - m_pos > maxHeadSize)
                        return fail(QStringLiteral("the reply trailers are too long"));
                    compact();
                    return m_result;
                }
                // The blank line after the zero-sized chunk ends the reply; trailer lines before
                // it are read over and not kept.
                if (line->isEmpty())
                    return done();
                break;
            }
            case Stage::UntilClose:
                // Takes only what arrived along with the headers; later bytes are appended
                // directly in feedUnguarded().
                if (m_response.body.size() + m_buffer.size() - m_pos > m_bodyLimit)
                    return refuseLarge();
                m_response.body.append(m_buffer.constData() + m_pos, m_buffer.size() - m_pos);
                m_buffer.clear();
                m_pos = 0;
                return m_result;
            }
        }
    }

    // Checks a head, passed without its closing blank line, and picks how the body is delimited.
    // Returns NeedMore when a body or another head follows, else the final result.
    Result readHead(const QByteArray &head)
    {
        // The split is on LF alone, so lines still carry their CR, which is chopped below; the
        // last has none, as its CRLF was part of the blank-line mark.
        const QList<QByteArray> lines = head.split('\n');
        QByteArray statusLine = lines.first();
        if (statusLine.endsWith('\r'))
            statusLine.chop(1);
        // "HTTP/1.1 200 OK": the version, a blank, three digits, then an optional reason.
        if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ' ||
            (statusLine.size() > 12 && statusLine[12] != ' '))
            return fail(QStringLiteral("the reply does not start with an HTTP status line"));
        int status = 0;
        for (qsizetype i = 9; i < 12; ++i) {
            if (!std::isdigit(uchar(statusLine[i])))
                return fail(QStringLiteral("the reply status is not a number"));
            status = status * 10 + (statusLine[i] - '0');
        }
        if (status < 100)
            return fail(QStringLiteral("the reply status is not a number"));

        // Built apart from m_response, so the headers of an interim reply never mix with those of
        // the final one.
        HttpResponse response;
        response.status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            // A line that starts with a blank would continue the header above it; such folding is
            // refused, as are names that are empty or hold a blank.
            if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t') ||
                line.left(colon).contains(' ') || line.left(colon).contains('\t'))
                return fail(QStringLiteral("a reply header is malformed"));
            response.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }

        if (status < 200) {
            if (status == 101)
                return fail(QStringLiteral("the service switched protocols"));
            return Result::NeedMore; // an interim reply; the real one follows
        }
        m_response = std::move(response);

        // These replies carry no body whatever their headers say. The answer to a HEAD may state
        // the length a GET would have had, and the parser would wait for bytes that do not come.
        if (m_headRequest || status == 204 || status == 304)
            return done();

        bool chunked = false;
        std::optional<qint64> length;
        for (const auto &[name, value] : std::as_const(m_response.headers)) {
            if (sameName(name, "Transfer-Encoding")) {
                chunked = value.toLower().contains("chunked");
            } else if (sameName(name, "Content-Length")) {
                bool digits = !value.isEmpty();
                for (const char c : value)
                    digits = digits && std::isdigit(uchar(c));
                // Fifteen digits always fit a qint64. A repeated header passes if the numbers
                // agree: 5 and 5 is accepted, 5 and 6 is refused because the end of the body would
                // be in doubt.
                const qint64 n = digits && value.size() <= 15 ? value.toLongLong(&digits) : -1;
                if (!digits || n < 0 || (length && *length != n))
                    return fail(QStringLiteral("the reply's Content-Length is not one number"));
                length = n;
            }
        }
        // Chunked framing wins over a Content-Length when both are present.
        if (chunked) {
            m_stage = Stage::ChunkSize;
        } else if (length) {
            // Refused before a byte of the body is kept.
            if (*length > m_bodyLimit)
                return refuseLarge();
            m_remaining = *length;
            // An empty body ends here, so a sink is never asked to begin one.
            if (m_remaining == 0)
                return done();
            m_stage = Stage::FixedBody;
            // begin() may decline; the body is then kept in memory as if there were no sink.
            m_sinkOpen = m_sink && m_sink->begin(m_response.status, m_remaining);
            // Room for the whole body at once, and for the padding a fast JSON reader reads past
            // its end, so neither the growth nor that reader copies it.
            if (!m_sinkOpen)
                m_response.body.reserve(qsizetype(m_remaining) + 64);
        } else {
            m_stage = Stage::UntilClose;
        }
        return Result::NeedMore;
    }

    const bool m_headRequest;
    const qint64 m_bodyLimit;
    // For a large reply its begin(), room() and took() are called on the thread of large replies,
    // not on the requesting one.
    const std::shared_ptr<HttpBodySink> m_sink;
    bool m_sinkOpen = false;
    Stage m_stage = Stage::Head;
    // Leaves NeedMore once and never returns to it.
    Result m_result = Result::NeedMore;
    QByteArray m_buffer;
    // Start of the unread part of m_buffer; the bytes before it are consumed and wait for
    // compact().
    qsizetype m_pos = 0;
    // Bytes still due of a body of known length, or the full size of the current chunk, which is
    // not counted down.
    qint64 m_remaining = 0;
    bool m_sawBytes = false;
    bool m_tooLarge = false;
    HttpResponse m_response;
    QString m_error;
};

// Where the request goes: its own address, else the fiscal service's.
const ServiceAddress &destinationOf(const HttpRequest &req)
{
    // The reference may point into `req` and must not outlive it; the exchange keeps a copy.
    return req.address ? *req.address : serviceAddress();
}

// One request on one connection. Reports once through `finished`; a socket that fails at once
// may report from within start(), so the caller checks isDone() before awaiting.
class HttpExchange : public QObject
{
    Q_OBJECT
public:
    HttpExchange(const HttpRequest &req, QByteArray wire)
        : m_address(destinationOf(req)), m_wire(std::move(wire)),
          m_parser(req.method == "HEAD", req.largeReply ? httpLargeReplyLimit() : httpReplyLimit(),
                   req.bodySink),
          m_timeoutReply(req.timeoutReply), m_timeoutFails(req.timeoutFails)
    {
        // With this cap Qt stops taking bytes from the connection until onReadyRead() has made
        // room.
        if (req.largeReply)
            m_socket.setReadBufferSize(kSocketBufferOfLargeReply);
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            m_connected = true;
            m_socket.write(m_wire);
        });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(kReadPerTurn); });
        connect(&m_socket, &QTcpSocket::disconnected, this, &HttpExchange::onClosed);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onError);
        if (req.timeout) {
            // The limit covers the whole exchange, from connecting to the last byte of the body,
            // and is not restarted when data arrives.
            m_hasTimeout = true;
            m_timer.setSingleShot(true);
            m_timer.setInterval(*req.timeout);
            connect(&m_timer, &QTimer::timeout, this, [this] {
                // A caller may prefer a reply of its own choice to an error; httpSend() then
                // treats it like one from the service.
                if (!m_timeoutFails) {
                    finish(m_timeoutReply);
                    return;
                }
                m_timedOut = true;
                fail(QStringLiteral("no reply within %1 ms").arg(m_timer.interval()));
            });
        }
        if (req.abort) {
            // The connection below only catches an abort still to come; one already made is kept
            // in this flag for start().
            m_aborted = req.abort->isAborted();
            connect(req.abort, &HttpAbort::aborted, this, [this] {
                if (!m_done)
                    fail(QStringLiteral("abandoned by the caller"));
            });
        }
    }

    // Runs on the thread the exchange lives on by then, so the timer and the socket are started
    // where their events are handled.
    void start()
    {
        if (m_aborted) {
            fail(QStringLiteral("abandoned by the caller"));
            return;
        }
        if (m_hasTimeout)
            m_timer.start();
        m_socket.connectToHost(m_address.host, m_address.port);
    }

    bool isDone() const { return m_done; }
    bool timedOut() const { return m_timedOut; }
    bool connectFailed() const { return m_connectFailed; }
    bool tooLarge() const { return m_parser.tooLarge(); }
    qint64 limit() const { return m_parser.limit(); }
    // Empty after a failure, which is how httpSend() tells the two endings apart.
    std::optional<HttpResponse> &response() { return m_response; }
    QString error() const { return m_error; }

signals:
    void finished();

private:
    // A large reply is read a megabyte per turn of its thread's event loop, so that the time limit
    // and an abort are seen between reads, even into memory not yet mapped in (a megabyte then
    // takes milliseconds); what is left is read on the next turn.
    static constexpr qint64 kReadPerTurn = 1 << 20;
    // Qt copies all the connection holds into its own buffer in one event: for a large reply that
    // copy, into fresh memory, is kept to a megabyte too.
    static constexpr qint64 kSocketBufferOfLargeReply = 1 << 20;

    void onReadyRead(qint64 budget)
    {
        // A queued turn can arrive after the exchange has ended.
        if (m_done)
            return;
        const ReplyParser::Result result = m_parser.readFrom(m_socket, budget);
        // readyRead is not emitted again for bytes the socket already holds, so the exchange calls
        // itself back. The flag keeps at most one such call waiting, however many signals come in
        // between.
        if (result == ReplyParser::Result::NeedMore && m_socket.bytesAvailable() > 0 && !m_readQueued) {
            m_readQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_readQueued = false;
                    onReadyRead(kReadPerTurn);
                },
                Qt::QueuedConnection);
        }
        switch (result) {
        case ReplyParser::Result::Done:
            finish(m_parser.take());
            break;
        case ReplyParser::Result::Failed:
            fail(m_parser.error());
            break;
        case ReplyParser::Result::NeedMore:
            break;
        }
    }

    void onClosed()
    {
        if (m_done)
            return;
        onReadyRead(std::numeric_limits<qint64>::max()); // all there is: nothing more will come
        // That read may itself have completed or failed the reply, and finished() must not be
        // emitted twice.
        if (m_done)
            return;
        if (m_parser.finishOnClose() == ReplyParser::Result::Done)
            finish(m_parser.take());
        else
            fail(m_parser.error());
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (m_done)
            return;
        // Qt reports a close by the service as an error, yet it is the normal end of a reply
        // without a length, so the parser decides whether the reply is whole.
        if (error == QAbstractSocket::RemoteHostClosedError && m_connected) {
            onClosed();
            return;
        }
        // The request is written only once connected, so an error before that means nothing was
        // sent.
        m_connectFailed = !m_connected;
        fail(m_socket.errorString());
    }

    void fail(const QString &why)
    {
        m_error = why.isEmpty() ? QStringLiteral("the request failed") : why;
        end();
    }

    void finish(HttpResponse response)
    {
        m_response = std::move(response);
        end();
    }

    void end()
    {
        // Set before the socket is touched and finished() is emitted, so code reached from either
        // sees the exchange as over.
        m_done = true;
        m_timer.stop();
        // Nothing more is read from this connection; closing it also abandons a timed-out request.
        m_socket.disconnect(this);
        // abort() can emit disconnected, which after the line above no longer reaches onClosed().
        m_socket.abort();
        emit finished();
    }

    const ServiceAddress m_address;
    QByteArray m_wire;
    // Its children, so that they move with it to the thread of large replies.
    QTcpSocket m_socket{this};
    QTimer m_timer{this};
    ReplyParser m_parser;
    HttpResponse m_timeoutReply;
    bool m_timeoutFails = false;
    bool m_timedOut = false;
    bool m_connected = false;
    bool m_connectFailed = false;
    bool m_aborted = false;
    bool m_hasTimeout = false;
    bool m_done = false;
    bool m_readQueued = false;
    std::optional<HttpResponse> m_response;
    QString m_error;
};

// An exchange may live on the thread of large replies and must not be deleted from another;
// deleteLater() leaves its destruction, with its socket and timer, to its own event loop.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Tells the requesting thread that an exchange run on the thread of large replies has ended.
class EndNotice : public QObject
{
    Q_OBJECT
signals:
    void ended();
};

// Large replies are read on a thread of their own: copying hundreds of megabytes out of the
// socket, into memory not yet mapped in, took hundreds of milliseconds of the UI thread's turns.
// Stopped when the application object goes.
std::mutex largeReplyThreadMutex;
// Guarded by the mutex; null before the first large reply and again after stopLargeReplyThread(),
// so a later call starts a fresh thread.
QThread *largeReplyThreadRunning = nullptr;

void stopLargeReplyThread()
{
    std::lock_guard lock(largeReplyThreadMutex);
    if (!largeReplyThreadRunning)
        return;
    largeReplyThreadRunning->quit();
    // A running QThread must not be destroyed, so its end is awaited first. The mutex is held
    // meanwhile, so nothing run on that thread may call largeReplyThread().
    largeReplyThreadRunning->wait();
    delete std::exchange(largeReplyThreadRunning, nullptr);
}

// Started on the first large reply and shared by later ones, whose exchanges take turns in its one
// event loop.
QThread *largeReplyThread()
{
    std::lock_guard lock(largeReplyThreadMutex);
    if (!largeReplyThreadRunning) {
        largeReplyThreadRunning = new QThread;
        largeReplyThreadRunning->setObjectName(QStringLiteral("large replies"));
        largeReplyThreadRunning->start();
        qAddPostRoutine(stopLargeReplyThread);
    }
    return largeReplyThreadRunning;
}

// Bytes that never stand in a request target as they are; a caller's "%XX" escapes pass through.
QByteArray encodeTargetBytes(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : raw) {
        const uchar u = uchar(c);
        // Covers blanks, control bytes, DEL, bytes outside ASCII and a few printable ones: "/a b"
        // becomes "/a%20b" and the two UTF-8 bytes of é become "%C3%A9". CR and LF are escaped
        // too, so a path cannot break the request line.
        if (u <= 0x20 || u >= 0x7f || QByteArrayView("\"#<>\\^`{|}").contains(c)) {
            out.append('%');
            out.append(hex[u >> 4]);
            out.append(hex[u & 0xf]);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Refuses only CR, LF and NUL; blanks and colons are left for buildRequest() to check where they
// matter.
bool isTokenSafe(const QByteArray &text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// Throws HttpError, before any connection is opened, on a method or header that would alter the
// shape of the request. Path and query need no such check, as httpRequestTarget() escapes them.
QByteArray buildRequest(const HttpRequest &req)
{
    if (req.method.isEmpty() || !isTokenSafe(req.method) || req.method.contains(' '))
        throw HttpError("the request method is not a token");
    const ServiceAddress &address = destinationOf(req);
    // An IPv6 address needs brackets to keep its colons apart from the one before the port: ::1 on
    // port 8080 is sent as [::1]:8080.
    const QString host = address.host.contains(u':') ? u'[' + address.host + u']' : address.host;

    QByteArray wire = req.method + ' ' + httpRequestTarget(req) + " HTTP/1.1\r\n";
    wire += "Host: " + host.toUtf8() + ':' + QByteArray::number(address.port) + "\r\n";
    for (const auto &[name, value] : req.headers) {
        if (name.isEmpty() || !isTokenSafe(name) || name.contains(':') || !isTokenSafe(value))
            throw HttpError("a request header holds a line break");
        wire += name + ": " + value + "\r\n";
    }
    // POST, PUT and PATCH state a length of 0 even without a body, so the service need not guess
    // whether one follows; a GET without a body states none.
    const bool sendsBody =
        !req.body.isEmpty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (sendsBody)
        wire += "Content-Length: " + QByteArray::number(req.body.size()) + "\r\n";
    // One request per connection: the service may close as soon as it has replied.
    wire += "Connection: close\r\n\r\n";
    wire += req.body;
    return wire;
}

} // namespace

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The first match wins, and a missing header looks the same as an empty one.
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

QString HttpResponse::utf8Text() const
{
    return QString::fromUtf8(body);
}

QString HttpResponse::charsetText() const
{
    QByteArray charset;
    const QList<QByteArray> parts = header("Content-Type").split(';');
    // Part 0 is the media type itself. From text/html; charset="windows-1251" the loop takes
    // windows-1251 without its quotes; if a charset is given twice, the last counts.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && sameName(part.left(eq).trimmed(), "charset")) {
            charset = part.mid(eq + 1).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // Latin-1 maps every byte to a character, so text with no charset, or one Qt does not know,
    // still decodes.
    return QString::fromLatin1(body);
}

QByteArray httpRequestTarget(const HttpRequest &req)
{
    QByteArray target = encodeTargetBytes(req.path.toUtf8());
    if (!req.query.isEmpty()) {
        target += '?';
        for (qsizetype i = 0; i < req.query.size(); ++i) {
            if (i > 0)
                target += '&';
            // Unlike in the path, '%' is escaped here as well. The value "a&b" becomes "a%26b" and
            // cannot start another pair.
            target += QUrl::toPercentEncoding(req.query[i].first) + '=' +
                      QUrl::toPercentEncoding(req.query[i].second);
        }
    } else if (req.emptyQueryMark) {
        target += '?';
    }
    return target;
}

// Taken by value, the request stays in the coroutine's frame and can still be used after co_await,
// for the error text and the status check.
QCoro::Task<HttpResponse> httpSend(HttpRequest req)
{
    std::unique_ptr<HttpExchange, DeleteLater> exchange(new HttpExchange(req, buildRequest(req)));
    if (req.largeReply) {
        // Once it has ended it is left alone there, so its results are read here.
        EndNotice notice;
        // The notice lives on this thread, so the queued signal brings the end back here. It is
        // connected before the start, so the end cannot be missed.
        QObject::connect(exchange.get(), &HttpExchange::finished, &notice, &EndNotice::ended,
                         Qt::QueuedConnection);
        // Only its current thread may push a QObject to another, so the move comes before anything
        // runs in the exchange.
        exchange->moveToThread(largeReplyThread());
        QMetaObject::invokeMethod(exchange.get(), &HttpExchange::start, Qt::QueuedConnection);
        co_await qCoro(&notice, &EndNotice::ended);
    } else {
        exchange->start();
        // If start() has already ended the exchange, the signal is past and awaiting it would
        // never resume.
        if (!exchange->isDone())
            co_await qCoro(exchange.get(), &HttpExchange::finished);
    }

    if (!exchange->response()) {
        const std::string why = QStringLiteral("%1 %2: %3")
                                    .arg(QString::fromLatin1(req.method), req.path, exchange->error())
                                    .toStdString();
        // The flags pick the exception type; what none of them covers, such as an abort, a
        // malformed reply or a connection lost midway, is a plain HttpError.
        if (exchange->timedOut())
            throw HttpTimeout(why);
        if (exchange->connectFailed())
            throw HttpConnectError(why);
        if (exchange->tooLarge())
            throw HttpTooLarge(why, exchange->limit());
        throw HttpError(why);
    }
    HttpResponse response = std::move(*exchange->response());
    // A reply given in place of a timeout passes through this check as well.
    if (req.require2xx && (response.status < 200 || response.status > 299))
        throw HttpError(QStringLiteral("%1 %2: status %3")
                            .arg(QString::fromLatin1(req.method), req.path)
                            .arg(response.status)
                            .toStdString());
    co_return response;
}

// A result of 0 means the system did not tell.
qint64 physicalMemoryBytes()
{
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status;
    // GlobalMemoryStatusEx() fails unless the size is filled in first.
    status.dwLength = sizeof(status);
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullTotalPhys) : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // Widened before multiplying: where long has 32 bits, 2097152 pages of 4096 bytes (8 GiB)
    // would overflow it.
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
#endif
}

qint64 httpReplyLimit()
{
    const qint64 set = replyLimitOverride();
    return set > 0 ? set : defaultReplyLimit;
}

qint64 httpLargeReplyLimit()
{
    if (largeReplyLimitOverride() > 0)
        return largeReplyLimitOverride();
    const qint64 set = replyLimitOverride();
    if (set > 0)
        return set;
    static const qint64 fromMemory = physicalMemoryBytes() / 4;
    // A quarter of the memory, but no less than the ordinary default: 16 GiB gives 4 GiB, while
    // 128 MiB would give 32 MiB and is raised to 64 MiB, as is an unknown size of 0.
    return qMax(fromMemory, defaultReplyLimit);
}

// Replaces both overrides on each call. (1000, 0) applies 1000 to both kinds of reply, (1000,
// 5000) sets them apart, and (0, 5000) clears both, including a value from the environment.
void setHttpReplyLimit(qint64 bytes, qint64 largeBytes)
{
    replyLimitOverride() = bytes > 0 ? bytes : 0;
    largeReplyLimitOverride() = bytes > 0 && largeBytes > 0 ? largeBytes : 0;
}

#include "http_client.moc"
