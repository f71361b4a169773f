// The fiscal-service HTTP client: status rules, framing, malformed replies, time limits, charsets,
// concurrency, and that a posting whose connection drops reaches the service once.

#include "emulator_fixture.h"
#include "platform/http_client.h"
#include "platform/service_address.h"
#include "scripted_server.h"
#include "services/fm_requests.h"
#include "services/group_save_limit.h"
#include "services/station_settings.h"

#include <QPointer>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using Json = EmulatorFixture::Json;

namespace {

// What one exchange came to, as plain values a test can compare. Either response is set and the
// other fields keep their defaults, or the request ended in an HttpError and response stays empty.
struct Outcome
{
    std::optional<HttpResponse> response;
    QString error;
    bool connectFailed = false; // HttpConnectError: no connection was made
    bool tooLarge = false;      // HttpTooLarge: the reply was above its limit
};

// Turns an HttpError into an Outcome; any other exception passes through and fails the test. The
// request is taken by value so that it lives in the coroutine's frame: a reference could dangle
// once the coroutine is suspended and the caller has moved on.
QCoro::Task<Outcome> attempt(HttpRequest request)
{
    // The awaited value is taken into a variable first: GCC 12 destroys a temporary twice when
    // co_await stands inside a braced initialiser.
    Outcome outcome;
    try {
        HttpResponse response = co_await httpSend(std::move(request));
        outcome.response = std::move(response);
    } catch (const HttpError &e) {
        outcome.error = QString::fromUtf8(e.what());
        // The pointer form of dynamic_cast gives null for another type instead of throwing, so a
        // plain HttpError leaves both flags false. One catch clause can thus tell three kinds of
        // failure apart.
        outcome.connectFailed = dynamic_cast<const HttpConnectError *>(&e) != nullptr;
        outcome.tooLarge = dynamic_cast<const HttpTooLarge *>(&e) != nullptr;
    }
    co_return outcome;
}

// Blocks the test by running an event loop until attempt() has finished, so sockets and timers go
// on working meanwhile. A test that needs several requests in flight awaits attempt() directly, as
// manyRequestsAtOnce does.
Outcome send(HttpRequest request)
{
    return QCoro::waitFor(attempt(std::move(request)));
}

// Sets the path and leaves the other fields at their defaults. Tests that post start from here
// too, and then overwrite method, headers and body.
HttpRequest get(const QString &path)
{
    HttpRequest request;
    request.path = path;
    return request;
}

// Requests carry a path but no host, so the address is set apart from them. Call this after the
// server exists, since its port is read from it, and before sending: an earlier test leaves its
// own port behind.
void pointAt(quint16 port)
{
    setServiceAddress({QStringLiteral("127.0.0.1"), port});
}

// The length counts bytes, not characters: {"a":"бв"} is 10 characters but 12 bytes in UTF-8, and
// 12 is what is declared.
QByteArray okReply(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Keeps what the client hands a body sink: the body of a 200 reply, as the catalogue's reader would.
struct RecordingSink : HttpBodySink
{
    bool began = false;
    // Stays -1 until begin() accepts a body, so a sink that was not used differs from one given a
    // body of length 0.
    qint64 length = -1;
    QByteArray bytes; // sized to the body when it begins; `filled` of it taken
    qint64 filled = 0;
    // A counter rather than a flag, so that a second call of end() for the same body is noticed.
    int ends = 0;
    bool whole = false;
    QThread *readOn = nullptr; // the thread that handed over the bytes

    // Returning false declines the body, and the reply then keeps it in its own body field.
    // Accepting sizes the buffer to the declared length at once; nothing resizes it afterwards, so
    // a pointer from room() stays valid while the body is read.
    bool begin(int status, qint64 declared) override
    {
        if (status != 200)
            return false;
        began = true;
        length = declared;
        bytes.resize(declared);
        return true;
    }
    // The place for the next bytes. There is space for length minus filled bytes and no more: with
    // 10 declared and 4 taken, 6 may be written here.
    char *room() override { return bytes.data() + filled; }
    // Must follow each write into room(), since the next room() starts where this leaves off. The
    // thread noted is that of the latest piece.
    void took(qint64 n) override
    {
        filled += n;
        readOn = QThread::currentThread();
    }
    void end(bool wasWhole) override
    {
        ++ends;
        whole = wasWhole;
    }
};

} // namespace

// Needed for addColumn and QFETCH to carry these types. The macro specialises a Qt template, so it
// has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(ScriptedServer::Script)
Q_DECLARE_METATYPE(HttpResponse)

class tst_HttpClient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls private slots by name: initTestCase once before the tests, and for a test X
    // the rows come from X_data. Renaming one of such a pair without the other leaves the test
    // without its rows.
    void initTestCase();

    void statusRules_data();
    void statusRules();
    void requestOnTheWire_data();
    void requestOnTheWire();
    void replyFraming_data();
    void replyFraming();
    void brokenReplyFails_data();
    void brokenReplyFails();
    void bodySinkTakesABodyOfDeclaredLength_data();
    void bodySinkTakesABodyOfDeclaredLength();
    void replyLimits_data();
    void replyLimits();
    void defaultLimits();
    void unreachableServiceFails();
    void timeLimitCoversWholeExchange_data();
    void timeLimitCoversWholeExchange();
    void delayedServiceGivesSubstitute();
    void charsets_data();
    void charsets();
    void manyRequestsAtOnce();
    void droppedPostReachesServiceOnce();
    void queryValuesArePercentEncoded_data();
    void queryValuesArePercentEncoded();

private:
    // Not a slot, or Qt Test would run it as a test of its own.
    bool useEmulator();

    EmulatorFixture m_emulator;
    bool m_emulatorStarted = false;
};

void tst_HttpClient::initTestCase()
{
    // A failed start is only a warning here. The tests with a scripted server do not need the
    // emulator and still run; those that do need it fail in useEmulator().
    m_emulatorStarted = m_emulator.start();
    if (!m_emulatorStarted)
        qWarning("emulator not started: %s", qPrintable(m_emulator.errorString()));
}

// Tests wrap this in QVERIFY, so a missing emulator fails them rather than skipping them. It
// points the client away from the last scripted server and resets the emulator, because those
// tests expect a journal holding just their own request.
bool tst_HttpClient::useEmulator()
{
    if (!m_emulatorStarted) {
        qWarning("%s", qPrintable(m_emulator.errorString()));
        return false;
    }
    pointAt(m_emulator.port());
    return m_emulator.reset();
}

// With require2xx off, each status is handed to the caller, 500 and 302 included. With it on, a
// status outside 200 to 299 becomes an error.
void tst_HttpClient::statusRules_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("require2xx");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("fails");

    const QByteArray r200 = okReply("{}");
    const QByteArray r201 = "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}";
    const QByteArray r204 = "HTTP/1.1 204 No Content\r\n\r\n";
    const QByteArray r500 = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\n\r\n{}";
    const QByteArray r302 = "HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n";
    QTest::newRow("200") << r200 << false << 200 << false;
    QTest::newRow("201") << r201 << false << 201 << false;
    QTest::newRow("204") << r204 << false << 204 << false;
    QTest::newRow("500 handed to caller") << r500 << false << 500 << false;
    QTest::newRow("302 not followed") << r302 << false << 302 << false;
    QTest::newRow("2xx client 200") << r200 << true << 200 << false;
    QTest::newRow("2xx client 201") << r201 << true << 201 << false;
    QTest::newRow("2xx client 204") << r204 << true << 204 << false;
    // The 0 is a filler: the test compares the status only when a response is expected.
    QTest::newRow("2xx client 500") << r500 << true << 0 << true;
    QTest::newRow("2xx client 302") << r302 << true << 0 << true;
}

void tst_HttpClient::statusRules()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, require2xx);
    QFETCH(int, status);
    QFETCH(bool, fails);

    ScriptedServer server({reply});
    pointAt(server.port());
    HttpRequest request = get(QStringLiteral("/api/v1/unsentCount"));
    request.require2xx = require2xx;
    const Outcome outcome = send(request);

    QCOMPARE(outcome.response.has_value(), !fails);
    if (!fails)
        QCOMPARE(outcome.response->status, status);
    // One request shows that the 302 was not followed to its Location and that the 500 was not
    // tried again.
    QCOMPARE(server.requests.size(), 1);
}

void tst_HttpClient::requestOnTheWire_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("emptyQueryMark");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected"); // PORT stands for the server's port

    QTest::newRow("GET, no body")
        << QByteArray("GET") << "/api/v1/info" << false << QByteArray() << QByteArray()
        << QByteArray("GET /api/v1/info HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nConnection: close\r\n\r\n");
    // The flag puts a bare question mark after the path although there are no query values.
    QTest::newRow("GET with an empty query")
        << QByteArray("GET") << "/api/v1/contragents" << true << QByteArray() << QByteArray()
        << QByteArray("GET /api/v1/contragents? HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                      "Connection: close\r\n\r\n");
    // The length is in bytes: 8 ASCII characters and 4 Cyrillic letters of 2 bytes each make 16.
    QTest::newRow("POST, UTF-8 JSON body")
        << QByteArray("POST") << "/api/v1/operations" << false << QByteArray("Content-Type")
        << QByteArray("{\"n\":\"Хлеб\"}")
        << QByteArray("POST /api/v1/operations HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                      "Content-Type: application/json\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
                      "{\"n\":\"Хлеб\"}");
    // The blank becomes %20 and the line break %0D%0A, so "X: 1" stays part of the path. Sent raw,
    // the break would end the request line and turn the rest into a header line.
    QTest::newRow("path with a blank and a line break")
        << QByteArray("GET") << "/api/v1/x y\r\nX: 1" << false << QByteArray() << QByteArray()
        << QByteArray("GET /api/v1/x%20y%0D%0AX:%201 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                      "Connection: close\r\n\r\n");
}

void tst_HttpClient::requestOnTheWire()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, emptyQueryMark);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);

    ScriptedServer server({okReply("{}")});
    pointAt(server.port());
    HttpRequest request = get(path);
    request.method = method;
    request.emptyQueryMark = emptyQueryMark;
    // An empty name in the row means no extra header. Where there is one, its value is the same in
    // each row, so the row holds just the name.
    if (!header.isEmpty())
        request.headers.append({header, "application/json"});
    request.body = body;
    QVERIFY(send(request).response);

    QCOMPARE(server.requests.size(), 1);
    // The whole request is compared byte by byte, so the order of the headers is fixed as well.
    // The port is known only once the server listens, hence the replacement at this point.
    QCOMPARE(server.requests.first(), expected.replace("PORT", QByteArray::number(server.port())));
}

// The sizes fit the limits the test sets, 2000 bytes for an ordinary reply and 8000 for a large
// one: 1000 passes both, 4000 passes the large one only, 10000 passes neither.
void tst_HttpClient::replyLimits_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("large"); // the request's reply may be large
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("tooLarge"); // fails as too large; an empty body with false: fails otherwise

    const QByteArray within(1000, 'a');
    const QByteArray above(4000, 'b');
    const QByteArray huge(10000, 'c');
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Ten chunks of hexadecimal 3e8, which is 1000 bytes, make 10000 in all. No single chunk is
    // above a limit, so the client has to add them up.
    for (int i = 0; i < 10; ++i)
        chunked += "3e8\r\n" + QByteArray(1000, 'd') + "\r\n";
    chunked += "0\r\n\r\n";
    // Declares 6000 bytes, which the large limit allows, but delivers 3000. It must therefore fail
    // as a broken reply and not as one that is too large.
    const QByteArray cut = "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n" + QByteArray(3000, 'e');

    QTest::newRow("within the small limit") << okReply(within) << 0 << false << within << false;
    QTest::newRow("above the small limit") << okReply(above) << 0 << false << QByteArray() << true;
    // No length is declared here, so the excess over 2000 can only be noticed while the bytes
    // arrive.
    QTest::newRow("above the small limit, until close")
        << "HTTP/1.1 200 OK\r\n\r\n" + above << 500 << false << QByteArray() << true;
    QTest::newRow("large reply above the small limit") << okReply(above) << 0 << true << above << false;
    QTest::newRow("large reply in small pieces") << okReply(above) << 700 << true << above << false;
    QTest::newRow("large reply until close")
        << "HTTP/1.1 200 OK\r\n\r\n" + above << 500 << true << above << false;
    QTest::newRow("above the large limit") << okReply(huge) << 0 << true << QByteArray() << true;
    QTest::newRow("above the large limit, chunked") << chunked << 900 << true << QByteArray() << true;
    QTest::newRow("large reply cut off in its body") << cut << 0 << true << QByteArray() << false;
}

void tst_HttpClient::replyLimits()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, pieceSize);
    QFETCH(bool, large);
    QFETCH(QByteArray, body);
    QFETCH(bool, tooLarge);

    setHttpReplyLimit(2000, 8000);
    // QCOMPARE and QVERIFY return from the function when they fail, so the limits are put back by
    // a guard and not by a last line. Zero brings back the defaults, as defaultLimits checks.
    const auto restore = qScopeGuard([] { setHttpReplyLimit(0); });
    // The middle value is how many bytes go out before the server falls silent, as the time limit
    // rows use it; -1 holds nothing back.
    ScriptedServer server({reply, -1, pieceSize});
    pointAt(server.port());
    HttpRequest request = get(QStringLiteral("/api/v1/products"));
    request.largeReply = large;
    const Outcome outcome = send(request);
    QCOMPARE(outcome.tooLarge, tooLarge);
    if (body.isEmpty()) {
        QVERIFY(!outcome.response);
        QVERIFY(!outcome.error.isEmpty());
    } else {
        QVERIFY2(outcome.response, qPrintable(outcome.error));
        QCOMPARE(outcome.response->body, body);
    }
}

void tst_HttpClient::defaultLimits()
{
    // Every reply but the catalogue's keeps the small limit; the catalogue's grows with the machine.
    if (qEnvironmentVariableIsSet("KASSA_MAX_REPLY_BYTES"))
        QSKIP("KASSA_MAX_REPLY_BYTES sets the limits");
    QCOMPARE(httpReplyLimit(), 64LL * 1024 * 1024);
    QVERIFY(physicalMemoryBytes() > 0);
    // A quarter of the memory, but not less than the ordinary limit: 16 GiB gives 4 GiB, while 128
    // MiB would give 32 MiB and so gets 64 MiB.
    QCOMPARE(httpLargeReplyLimit(), qMax(physicalMemoryBytes() / 4, httpReplyLimit()));
    // With one argument, both limits take the value.
    setHttpReplyLimit(5000);
    QCOMPARE(httpReplyLimit(), 5000);
    QCOMPARE(httpLargeReplyLimit(), 5000);
    setHttpReplyLimit(0);
    QCOMPARE(httpReplyLimit(), 64LL * 1024 * 1024);
}

void tst_HttpClient::replyFraming_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QByteArray>("body");

    // Chunk sizes count bytes in hexadecimal: 4 for {"a", then 6 for a colon, a quote and two
    // Cyrillic letters, then 2 for the end. The extension after the semicolon and the trailer
    // header must not reach the body.
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "4\r\n{\"a\"\r\n"
                               "6;ext=1\r\n:\"бв\r\n"
                               "2\r\n\"}\r\n"
                               "0\r\nX-Trailer: 1\r\n\r\n";
    QTest::newRow("Content-Length") << okReply("{\"a\":\"бв\"}") << 0 << QByteArray("{\"a\":\"бв\"}");
    QTest::newRow("Content-Length, byte by byte") << okReply("{\"a\":1}") << 1 << QByteArray("{\"a\":1}");
    QTest::newRow("bytes after Content-Length ignored")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}garbage") << 0 << QByteArray("{}");
    // The names are matched without regard to case, and the blank after the colon may be missing.
    // Of the six bytes sent, the declared three are kept.
    QTest::newRow("header names in any case")
        << QByteArray("HTTP/1.1 200 OK\r\ncontent-LENGTH:3\r\n\r\nabcdef") << 0 << QByteArray("abc");
    QTest::newRow("chunked") << chunked << 0 << QByteArray("{\"a\":\"бв\"}");
    // Pieces of 3 bytes split the size lines and line breaks, so the reader has to keep its place
    // between reads.
    QTest::newRow("chunked, in small pieces") << chunked << 3 << QByteArray("{\"a\":\"бв\"}");
    // With neither a length nor chunks, the closed connection marks the end, so here a close is
    // not a failure.
    QTest::newRow("until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\n{\"a\":1}") << 2
                                 << QByteArray("{\"a\":1}");
    // The 100 reply is passed over and the final one after it is returned.
    QTest::newRow("interim 100 first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + okReply("{}") << 0 << QByteArray("{}");
    QTest::newRow("no reason phrase")
        << QByteArray("HTTP/1.0 200\r\nContent-Length: 1\r\n\r\n1") << 0 << QByteArray("1");
}

void tst_HttpClient::replyFraming()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, pieceSize);
    QFETCH(QByteArray, body);

    ScriptedServer server({reply, -1, pieceSize});
    pointAt(server.port());
    const Outcome outcome = send(get(QStringLiteral("/api/v1/products")));
    QVERIFY2(outcome.response, qPrintable(outcome.error));
    QCOMPARE(outcome.response->status, 200);
    QCOMPARE(outcome.response->body, body);
}

// A sink is given a body only if the status suits it and a length within the limit was declared.
// Otherwise the reply keeps the body, or the request fails without the sink having begun.
void tst_HttpClient::bodySinkTakesABodyOfDeclaredLength_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("taken");      // the sink took the body
    QTest::addColumn<QByteArray>("body"); // what the sink or the reply holds; empty: the request fails

    const QByteArray body = R"({"data":[{"product_name":"Хлеб"}]})";
    QTest::newRow("Content-Length") << okReply(body) << 0 << true << body;
    QTest::newRow("Content-Length, byte by byte") << okReply(body) << 1 << true << body;
    QTest::newRow("bytes after Content-Length ignored")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}garbage") << 0 << true
        << QByteArray("{}");
    QTest::newRow("chunked: the reply keeps it")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n") << 3
        << false << QByteArray("{}");
    QTest::newRow("until close: the reply keeps it")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + body << 5 << false << body;
    QTest::newRow("another status: the reply keeps it")
        << QByteArray("HTTP/1.1 500 Error\r\nContent-Length: 2\r\n\r\n{}") << 0 << false << QByteArray("{}");
    // The sink accepts the declared 6000 bytes and gets fewer. It must still be told of the end,
    // once and as not whole, so that it can drop what it has.
    QTest::newRow("cut off in its body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n") + body << 0 << true << QByteArray();
    const QByteArray large(9 << 20, 'y'); // more than is read in one turn of the event loop
    QTest::newRow("larger than one turn's read") << okReply(large) << 0 << true << large;
    // 17 MiB against a limit of 16 MiB: the declared length is enough to refuse it, so the sink
    // does not begin.
    QTest::newRow("above the limit") << okReply(QByteArray(17 << 20, 'x')) << 0 << false << QByteArray();
}

void tst_HttpClient::bodySinkTakesABodyOfDeclaredLength()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, pieceSize);
    QFETCH(bool, taken);
    QFETCH(QByteArray, body);

    setHttpReplyLimit(2000, 16 << 20);
    const auto restore = qScopeGuard([] { setHttpReplyLimit(0); });
    ScriptedServer server({reply, -1, pieceSize});
    pointAt(server.port());
    // Shared with the request, which is moved away in send(), so the test can still look at the
    // sink afterwards.
    auto sink = std::make_shared<RecordingSink>();
    HttpRequest request = get(QStringLiteral("/api/v1/products"));
    request.largeReply = true;
    request.bodySink = sink;
    const Outcome outcome = send(request);
    QCOMPARE(sink->began, taken);
    QCOMPARE(sink->ends, taken ? 1 : 0); // told once how a body it took ended
    if (body.isEmpty()) {
        QVERIFY(!outcome.response);
        // Holds for both failing rows: the cut body ends with false, and the one above the limit
        // leaves the field at its default.
        QVERIFY(!sink->whole);
        return;
    }
    QVERIFY2(outcome.response, qPrintable(outcome.error));
    if (taken) {
        // A large reply is read off the requesting thread, the UI thread in the till.
        QVERIFY(sink->readOn && sink->readOn != QThread::currentThread());
        QVERIFY(sink->whole);
        QCOMPARE(sink->length, body.size());
        QCOMPARE(sink->filled, body.size());
        QCOMPARE(sink->bytes, body);
        // The bytes are in the sink alone; a large body is not held twice.
        QVERIFY(outcome.response->body.isEmpty());
    } else {
        QCOMPARE(outcome.response->body, body);
    }
}

// Each row breaks the reply in one way. A lenient reader could make something of several of them,
// but a half-read fiscal reply must not pass for a real one.
void tst_HttpClient::brokenReplyFails_data()
{
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("closed without a reply") << QByteArray();
    QTest::newRow("cut off in the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le");
    QTest::newRow("cut off in the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"");
    // The closing chunk of size 0 is missing, so the close counts as a cut although the chunk
    // received was complete.
    QTest::newRow("cut off between chunks")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n");
    QTest::newRow("not HTTP") << QByteArray("{\"success\":true}\r\n\r\n");
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n");
    QTest::newRow("Content-Length not a number")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n{}");
    // Lengths that disagree leave no way to tell where the body ends, so neither is used.
    QTest::newRow("two Content-Lengths")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}x");
    QTest::newRow("chunk size not hexadecimal")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n");
    // After the one declared byte a line break is due, but the second brace follows.
    QTest::newRow("chunk longer than its size")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{}\r\n0\r\n\r\n");
    QTest::newRow("header line without a colon")
        << QByteArray("HTTP/1.1 200 OK\r\nbroken\r\nContent-Length: 0\r\n\r\n");
}

void tst_HttpClient::brokenReplyFails()
{
    QFETCH(QByteArray, reply);

    ScriptedServer server({reply});
    pointAt(server.port());
    const Outcome outcome = send(get(QStringLiteral("/api/v1/info")));
    QVERIFY(!outcome.response);
    QVERIFY(!outcome.error.isEmpty());
    // The service was reached: not a missing connection.
    QVERIFY(!outcome.connectFailed);
    // A broken reply does not make the client send the request again.
    QCOMPARE(server.requests.size(), 1);
}

void tst_HttpClient::unreachableServiceFails()
{
    quint16 freePort = 0;
    {
        // Listening without a port number lets the system pick a free one. The inner block closes
        // the listener again, which leaves a port on which nothing answers.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    pointAt(freePort);
    const Outcome outcome = send(get(QStringLiteral("/api/v1/info")));
    QVERIFY(!outcome.response);
    QVERIFY2(outcome.connectFailed, qPrintable(outcome.error));
}

// The limit must cover waiting for the status, the body and each chunk alike, so the server falls
// silent at a different point in each row.
void tst_HttpClient::timeLimitCoversWholeExchange_data()
{
    QTest::addColumn<ScriptedServer::Script>("script");
    QTest::addColumn<HttpResponse>("substitute");
    QTest::addColumn<bool>("expectSubstitute");

    const QByteArray full = okReply("{\"data\":{\"success\":true}}");
    QTest::newRow("no reply at all") << ScriptedServer::Script{full, 0} << timeLimits::fmSetUpReply() << true;
    // The headers' end takes 4 bytes, so stopping 8 after its start lets 4 bytes of the body
    // through.
    QTest::newRow("status and headers, then the body stalls")
        << ScriptedServer::Script{full, full.indexOf("\r\n\r\n") + 8} << timeLimits::printerListReply()
        << true;
    const QByteArray chunkedStart = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab";
    // The chunk declares 5 bytes and 2 are sent. Giving the full size as the stopping point keeps
    // the connection open afterwards; a close would be a cut reply, not a late one.
    QTest::newRow("chunked body stalls")
        << ScriptedServer::Script{chunkedStart, chunkedStart.size()} << timeLimits::groupSaveReply() << true;
    QTest::newRow("reply within the limit")
        << ScriptedServer::Script{full} << timeLimits::fmSetUpReply() << false;
}

void tst_HttpClient::timeLimitCoversWholeExchange()
{
    QFETCH(ScriptedServer::Script, script);
    QFETCH(HttpResponse, substitute);
    QFETCH(bool, expectSubstitute);

    ScriptedServer server(script);
    pointAt(server.port());
    HttpRequest request = get(QStringLiteral("/api/v1/fiscal/set_up_fm"));
    // Short enough for a test, long for a loopback reply that is not held back.
    request.timeout = expectSubstitute ? 200ms : 60s;
    // On running out of time the request returns this reply instead of throwing, so callers handle
    // a late service through the same path as an answer.
    request.timeoutReply = substitute;
    const Outcome outcome = send(request);

    QVERIFY2(outcome.response, qPrintable(outcome.error));
    if (expectSubstitute) {
        QCOMPARE(outcome.response->status, substitute.status);
        QCOMPARE(outcome.response->body, substitute.body);
        // The abandoned request's connection is closed, not left open.
        QTRY_COMPARE(server.closedByClient, 1);
    } else {
        QCOMPARE(outcome.response->status, 200);
        QCOMPARE(outcome.response->body, QByteArray("{\"data\":{\"success\":true}}"));
    }
}

void tst_HttpClient::delayedServiceGivesSubstitute()
{
    QVERIFY(useEmulator());
    // The delay of 10 s is far above the limit of 100 ms below, so the emulator's own reply cannot
    // arrive first.
    QVERIFY(m_emulator.force({{"path", "/api/v1/fiscal/set_up_fm"}, {"delay_ms", 10000}}));
    HttpRequest request = get(QStringLiteral("/api/v1/fiscal/set_up_fm"));
    request.timeout = 100ms;
    request.timeoutReply = timeLimits::fmSetUpReply();
    const Outcome outcome = send(request);

    QVERIFY2(outcome.response, qPrintable(outcome.error));
    QCOMPARE(outcome.response->status, 504);
    QCOMPARE(outcome.response->body, QByteArray());
    // The service did get the request; only the waiting was given up.
    QCOMPARE(m_emulator.journal().size(), 1u);
}

// charsetText follows the charset named in Content-Type and falls back to Latin-1 when none is
// named or the name is unknown. utf8Text reads the same bytes as UTF-8 whatever the header says.
void tst_HttpClient::charsets_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("charsetText");
    QTest::addColumn<QString>("utf8Text");

    const QByteArray utf8 = QStringLiteral("Хлеб é").toUtf8();
    const QByteArray cp1251 = QStringEncoder("windows-1251").encode(QStringLiteral("Хлеб"));
    QTest::newRow("utf-8 named") << QByteArray("application/json; charset=utf-8") << utf8
                                 << QStringLiteral("Хлеб é") << QStringLiteral("Хлеб é");
    QTest::newRow("windows-1251 named") << QByteArray("text/plain;charset=windows-1251") << cp1251
                                        << QStringLiteral("Хлеб") << QString::fromUtf8(cp1251);
    QTest::newRow("latin-1 named, quoted")
        << QByteArray("text/plain; Charset=\"ISO-8859-1\"") << QByteArray("caf\xe9") << QStringLiteral("café")
        << QString::fromUtf8("caf\xe9");
    // In Latin-1 each byte is one character, so the 11 bytes of this text become 11 characters.
    QTest::newRow("none named") << QByteArray("application/json") << utf8 << QString::fromLatin1(utf8)
                                << QStringLiteral("Хлеб é");
    QTest::newRow("no Content-Type") << QByteArray() << utf8 << QString::fromLatin1(utf8)
                                     << QStringLiteral("Хлеб é");
    QTest::newRow("unknown charset") << QByteArray("text/plain; charset=no-such-set") << utf8
                                     << QString::fromLatin1(utf8) << QStringLiteral("Хлеб é");
}

void tst_HttpClient::charsets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, charsetText);
    QFETCH(QString, utf8Text);

    QByteArray reply = "HTTP/1.1 200 OK\r\n";
    // An empty value means the header is left out; the lookup below must then give an empty value
    // as well.
    if (!contentType.isEmpty())
        reply += "Content-Type: " + contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    ScriptedServer server({reply});
    pointAt(server.port());
    const Outcome outcome = send(get(QStringLiteral("/api/v1/products")));

    QVERIFY2(outcome.response, qPrintable(outcome.error));
    QCOMPARE(outcome.response->header("content-type"), contentType);
    QCOMPARE(outcome.response->charsetText(), charsetText);
    QCOMPARE(outcome.response->utf8Text(), utf8Text);
}

void tst_HttpClient::manyRequestsAtOnce()
{
    // More requests than a pooled client would open at once; the server answers none of them
    // until all have arrived (after 5 s it gives up and the test fails).
    constexpr int count = 10;
    ScriptedServer server({okReply("{}")});
    server.gatherRequests = count;
    pointAt(server.port());

    int answered = 0;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < count; ++i) {
        // The counter is a parameter and not a capture. Captures live in the lambda object, a
        // temporary that is gone after this statement, while parameters are kept in the
        // coroutine's frame until it ends.
        tasks.push_back([](int &answered) -> QCoro::Task<> {
            HttpRequest request = get(QStringLiteral("/api/v1/unsentCount"));
            const Outcome outcome = co_await attempt(std::move(request));
            if (outcome.response && outcome.response->status == 200)
                ++answered;
        }(answered));
    }
    // Runs the event loop while waiting. The 10 s exceed the server's own 5 s, so its giving up is
    // seen first.
    QTRY_COMPARE_WITH_TIMEOUT(answered, count, 10000);
    QCOMPARE(server.requests.size(), count);
}

void tst_HttpClient::droppedPostReachesServiceOnce()
{
    QVERIFY(useEmulator());
    // The emulator records the posting and then drops the connection, so the client cannot know
    // whether it was carried out.
    QVERIFY(m_emulator.force({{"path", "/api/v1/operations"}, {"method", "POST"}, {"drop", true}}));
    const QByteArray body = "{\"module_operation_type\":\"3\",\"receipt_cashier_name\":\"Иванов\"}";
    HttpRequest request = get(QStringLiteral("/api/v1/operations"));
    request.method = "POST";
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    request.body = body;
    const Outcome outcome = send(request);

    QVERIFY(!outcome.response);
    const Json journal = m_emulator.journal();
    // Sending it again by itself could register the same receipt twice, so the failure goes to the
    // caller instead.
    QCOMPARE(journal.size(), 1u);
    QCOMPARE(journal[0]["method"].get<std::string>(), "POST");
    QCOMPARE(journal[0]["path"].get<std::string>(), "/api/v1/operations");
    QCOMPARE(QByteArray::fromStdString(journal[0]["body"].get<std::string>()), body);
}

void tst_HttpClient::queryValuesArePercentEncoded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");

    QTest::newRow("Cyrillic") << QStringLiteral("Хлеб")
                              << QStringLiteral("text=%D0%A5%D0%BB%D0%B5%D0%B1&lang=ru");
    // Escaped, the text stays one value; left raw, it would add a second lang parameter ahead of
    // the real one.
    QTest::newRow("ampersand and equals")
        << QStringLiteral("a&lang=uz=") << QStringLiteral("text=a%26lang%3Duz%3D&lang=ru");
    // A blank becomes %20 and not a plus, and a real plus becomes %2B, so the two cannot be mixed
    // up.
    QTest::newRow("blanks, plus, percent, hash")
        << QStringLiteral(" 1+1 %#") << QStringLiteral("text=%201%2B1%20%25%23&lang=ru");
    QTest::newRow("empty") << QString() << QStringLiteral("text=&lang=ru");
}

void tst_HttpClient::queryValuesArePercentEncoded()
{
    QFETCH(QString, text);
    QFETCH(QString, query);

    QVERIFY(useEmulator());
    HttpRequest request = get(QStringLiteral("/api/v1/products/by_params"));
    // The pairs are sent in this order, which the expected text relies on.
    request.query = {{QStringLiteral("text"), text}, {QStringLiteral("lang"), QStringLiteral("ru")}};
    const Outcome outcome = send(request);
    QVERIFY2(outcome.response, qPrintable(outcome.error));

    const Json journal = m_emulator.journal();
    QCOMPARE(journal.size(), 1u);
    QCOMPARE(QString::fromStdString(journal[0]["query"].get<std::string>()), query);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_HttpClient)
#include "tst_http_client.moc"
