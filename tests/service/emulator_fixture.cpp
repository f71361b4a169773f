/*
 * Runs the emulator as a child process and talks to it over blocking sockets. start() has to
 * succeed first, because it learns the port that request() connects to and publishes it to the
 * client under test. The control calls build on request(), which opens a new connection for each
 * exchange. Failures come back as status 0, which the control calls turn into false or a null
 * Json.
 */
#include "emulator_fixture.h"

#include "platform/service_address.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

constexpr int startLimitMs = 20000;
constexpr int requestLimitMs = 20000;

} // namespace

// Ends the child process even when a test leaves early; after an explicit stop() this does
// nothing.
EmulatorFixture::~EmulatorFixture()
{
    stop();
}

// The order matters: launch, read the port from the first line, set the environment variable, and
// only then let serviceAddress() be read. Each failure sets m_error, and those after the launch
// also stop the process.
bool EmulatorFixture::start(const QStringList &extraArguments)
{
    const QString program = qEnvironmentVariable("KASSA_EMULATOR");
    if (program.isEmpty()) {
        m_error = QStringLiteral("KASSA_EMULATOR is not set");
        return false;
    }
    m_process.setProgram(program);
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extraArguments);
    // The emulator's error output goes straight to the test's own, while standard output stays
    // readable here for the first line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(startLimitMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }

    QByteArray firstLine;
    const QDeadlineTimer deadline(startLimitMs);
    // Waits in slices of 100 ms, so an early exit of the emulator is noticed without sitting out
    // the whole limit.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("the emulator wrote no first line");
            stop();
            return false;
        }
        m_process.waitForReadyRead(100);
    }
    firstLine = m_process.readLine().trimmed();
    drainOutput();

    static const QRegularExpression listening(
        QStringLiteral("^kassa-emulator listening on 127\\.0\\.0\\.1:(\\d+)$"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(firstLine));
    // A line that does not match, or a number too large for toUInt(), gives 0. The range is
    // checked before narrowing, since 65537 would otherwise become port 1.
    const uint port = match.hasMatch() ? match.captured(1).toUInt() : 0;
    if (port == 0 || port > 65535) {
        m_error = QStringLiteral("unexpected first line: %1").arg(QString::fromUtf8(firstLine));
        stop();
        return false;
    }
    m_port = quint16(port);

    qputenv("KASSA_SERVICE_ADDRESS", "127.0.0.1:" + QByteArray::number(m_port));
    // The client reads the setting once; a test that made a request before start() would
    // otherwise talk to another address without noticing.
    if (serviceAddress().port != m_port) {
        m_error = QStringLiteral("the service address was read before the emulator started");
        stop();
        return false;
    }
    return true;
}

// terminate() is a request the process may ignore, so after five seconds it is killed. The second
// wait lets the killed process be collected before m_process is reused or destroyed.
void EmulatorFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void EmulatorFixture::drainOutput()
{
    // The emulator's further lines are of no interest; reading them keeps its pipe from filling.
    m_process.readAllStandardOutput();
}

EmulatorFixture::Reply EmulatorFixture::request(const QByteArray &method, const QByteArray &target,
                                                const QByteArray &body)
{
    drainOutput();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(requestLimitMs))
        return {};
    // Asking for the connection to be closed lets a reply without Content-Length end at the
    // disconnect.
    QByteArray wire = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                      "\r\nConnection: close\r\n";
    // A POST with an empty body still announces a length of 0, so the receiver need not wait for
    // one.
    if (!body.isEmpty() || method == "POST")
        wire +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    wire += "\r\n" + body;
    socket.write(wire);

    QByteArray received;
    qsizetype headEnd = -1;
    qint64 length = -1;
    const QDeadlineTimer deadline(requestLimitMs);
    while (!deadline.hasExpired()) {
        // Each wait is cut to what remains of the overall limit, so data arriving in small pieces
        // cannot extend it.
        const bool more = socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        received += socket.readAll();
        if (headEnd < 0 && (headEnd = received.indexOf("\r\n\r\n")) >= 0) {
            static const QRegularExpression contentLength(QStringLiteral("\\r\\ncontent-length:\\s*(\\d+)"),
                                                          QRegularExpression::CaseInsensitiveOption);
            // The pattern starts with a line break, so it matches only at the start of a header
            // line, in either letter case.
            const auto match = contentLength.match(QString::fromLatin1(received.left(headEnd + 2)));
            if (match.hasMatch())
                length = match.captured(1).toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headEnd 80 and length 15, the reply is
        // complete at 99 bytes.
        if (headEnd >= 0 && length >= 0 && received.size() >= headEnd + 4 + length)
            break;
        // A failed wait alone is no end, since the socket may still be connected; the deadline
        // decides then.
        if (!more && socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    // Twelve bytes are the least that hold a status: "HTTP/1.1 " takes nine and the code the next
    // three.
    if (headEnd < 0 || !received.startsWith("HTTP/1.") || received.size() < 12)
        return {};
    Reply reply;
    reply.status = received.mid(9, 3).toInt();
    // A length of -1 makes mid() take everything after the head.
    reply.body = received.mid(headEnd + 4, length >= 0 ? length : -1);
    return reply;
}

// Only status 200 counts as accepted; other statuses and a missing reply both give false.
bool EmulatorFixture::post(const QByteArray &path, const Json &body)
{
    const Reply reply = request("POST", path, QByteArray::fromStdString(body.dump()));
    return reply.status == 200;
}

bool EmulatorFixture::reset()
{
    return post("/__emu/reset", Json::object());
}

bool EmulatorFixture::setPrinter(bool connected)
{
    return post("/__emu/printer", {{"connected", connected}});
}

// "present" is left out of the body when not given, rather than sent as false or null.
bool EmulatorFixture::setFmCode(int code, std::optional<bool> present)
{
    Json body = {{"code", code}};
    if (present)
        body["present"] = *present;
    return post("/__emu/fm", body);
}

bool EmulatorFixture::setTaxLink(bool up)
{
    return post("/__emu/tax_link", {{"up", up}});
}

bool EmulatorFixture::force(const Json &spec)
{
    return post("/__emu/force", spec);
}

bool EmulatorFixture::clearForces()
{
    return request("DELETE", "/__emu/force").status == 200;
}

// The last argument of parse() turns exceptions off, so broken text yields a discarded value that
// fails is_object(). The contains() check must come before the lookup, because operator[] on a
// const Json requires the key to exist.
EmulatorFixture::Json EmulatorFixture::journal()
{
    const Reply reply = request("GET", "/__emu/journal");
    if (reply.status != 200)
        return {};
    const Json parsed = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("requests") || !parsed["requests"].is_array())
        return {};
    return parsed["requests"];
}

bool EmulatorFixture::clearJournal()
{
    return request("DELETE", "/__emu/journal").status == 200;
}

// A discarded parse result is turned into null, so callers have one failure value to test for.
EmulatorFixture::Json EmulatorFixture::state()
{
    const Reply reply = request("GET", "/__emu/state");
    if (reply.status != 200)
        return {};
    const Json parsed = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}
