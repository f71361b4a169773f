// The emulator's own refusals and its control API, checked with plain HTTP requests.

#include <QDateTime>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// One HTTP reply cut into the parts the tests compare. A dropped connection leaves status 0 and
// the other fields empty.
struct Reply
{
    bool dropped = false;
    int status = 0;
    QByteArray contentType; // "<none>" when the header is absent
    QByteArray body;
    // Parsing does not throw: a body that is no JSON gives a discarded value, for which
    // is_object() is false. Tests that expect an object have to check that first.
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

// Reads one reply (the emulator closes the connection after it).
Reply readReply(QTcpSocket &socket)
{
    // The end of the reply is the end of the connection, so no length is read. Each wait lasts at
    // most 10 seconds; a silent emulator ends the loop with whatever has arrived.
    QByteArray raw;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        raw += socket.readAll();
    // Bytes that came in together with the disconnect are still buffered when the loop stops.
    raw += socket.readAll();
    Reply r;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // Without the blank line after the headers there is no usable reply, whether the connection
    // closed at once or broke off midway.
    if (end < 0) {
        r.dropped = true;
        return r;
    }
    const QList<QByteArray> lines = raw.left(end).split('\n');
    // "HTTP/1.1 200 OK" gives 200. value() returns an empty item when a part is missing, so a
    // malformed line yields 0 instead of an out-of-range access.
    r.status = lines.value(0).split(' ').value(1).toInt();
    r.contentType = "<none>";
    for (const QByteArray &l : lines.mid(1)) {
        // Header names are matched without regard to case, and 13 is the length of
        // "content-type:". Trimming also removes the carriage return that splitting at the line
        // feed left behind.
        if (l.toLower().startsWith("content-type:"))
            r.contentType = l.mid(13).trimmed();
    }
    r.body = raw.mid(end + 4);
    return r;
}

// QVERIFY returns from the enclosing function, so this has to be void. A failed connection ends
// only this helper; the caller goes on and reads a dropped reply.
void sendRequest(QTcpSocket &socket, quint16 port, const QByteArray &method, const QByteArray &target,
                 const QByteArray &body, const QByteArray &extraHeaders = {})
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(socket.waitForConnected(5000));
    // Each line in extraHeaders must bring its own line ending, because the next header or the
    // closing blank line follows directly.
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    // A null body means no body headers at all, as for a GET. An empty but non-null body is still
    // announced, with length 0.
    if (!body.isNull())
        out +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n" + body;
    socket.write(out);
    // Pushes the request out now, without an event loop. The delay test counts on its slow request
    // being under way before the next one starts.
    socket.flush();
}

// JSON values compared as their text, which also shows them when a comparison fails.
QByteArray d(const Json &j)
{
    return QByteArray::fromStdString(j.dump());
}

// Doubles keep their decimal point in the text, so 600000.0 is sent as 600000.0 and not as 600000.
// The emulator refuses the second form for floating amounts.
QByteArray text(const Json &j)
{
    return QByteArray::fromStdString(j.dump());
}

// Local time with milliseconds. The receipt time in the emulator's reply is read back without
// them.
QString requestTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The same terminal id goes into sales, further payments and the reference a refund makes to its
// receipt.
const char *kFm = "UZ191211502738";

// One receipt line with the price in sums and the total as price times count. The numbers are
// doubles, so a weighed item can have a count of 0.5.
Json item(double price, double count, const char *name = "Вода «Hydrolife» 0,5 л",
          const char *code = "02201001001001001")
{
    return Json{{"classifier_class_code", code},
                {"product_mark", true},
                {"product_name", name},
                {"product_label", "label"},
                {"product_barcode", ""},
                {"product_price", price},
                {"total_product_price", price * count},
                {"product_without_vat", false},
                {"product_discount", 0.0},
                {"count", count},
                {"useWeight", "бутылка"},
                {"product_vat_percent", 12},
                {"other", 0}};
}

// Part of every posting with items; the "missing key" row below erases it to see the refusal.
Json location()
{
    return Json{{"latitude", 41.311081}, {"longitude", 69.240562}};
}

// The sum, cash and card are in tiyin, 100 to the sum, while item prices are in sums: two items at
// 3000.0 make a receipt_sum of 600000.0. Nothing is derived from the items here, so tests can pass
// amounts that do not match. Type "3" is a sale, "4" a refund, "8" an advance and "10" a credit
// receipt.
Json sale(const char *type, double sumTiyin, double cash, double card, const Json &items)
{
    return Json{{"module_operation_type", type},
                {"receipt_sum", sumTiyin},
                {"module_gnk_terminalid", kFm},
                {"receipt_cashier_name", "Каримов Бобур"},
                {"receipt_gnk_receivedcash", cash},
                {"receipt_gnk_receivedcard", card},
                {"receipt_gnk_time", requestTime().toStdString()},
                {"items", items},
                {"location", location()}};
}

// Type "1" opens the shift and "2" closes it; neither takes items or amounts.
Json shift(const char *type)
{
    return Json{{"module_operation_type", type},
                {"receipt_gnk_time", requestTime().toStdString()},
                {"receipt_cashier_name", "Каримов Бобур"}};
}

} // namespace

// Requests run through call(), which opens a connection, sends with sendRequest() and collects the
// answer with readReply(). The shared emulator is reset before each row; the restart test starts
// processes of its own and passes their port.
class tst_Emulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void refusals_data();
    void refusals();
    void secondShiftOpeningIsRefusedWithAResult();
    void pinIsSetOncePerLogin();
    void refundIsLimitedToUnitsNotYetRefunded();
    void furtherPaymentChecksSequenceAndRemainder();
    void zReportTotalsFollowPostings();
    void taxLinkDownKeepsReceiptsWaiting();
    void forceReplacesReply_data();
    void forceReplacesReply();
    void forceAppliesGivenTimesOnly();
    void delayedReplyDoesNotBlockOthers();
    void journalKeepsRawRequests();
    void journalKeepsOneShortCopyOfABody_data();
    void journalKeepsOneShortCopyOfABody();
    void hostileBodiesAreRefused_data();
    void hostileBodiesAreRefused();
    void numbersOutOfRangeAreRefused_data();
    void numbersOutOfRangeAreRefused();
    void resetRestoresSeededShop();
    void stateSurvivesRestartWithDb();

private:
    std::unique_ptr<QProcess> start(const QStringList &args, quint16 *port);
    // Port 0 stands for the shared emulator.
    Reply call(const QByteArray &method, const QByteArray &target, const QByteArray &body = QByteArray(),
               quint16 port = 0);
    Reply post(const QByteArray &path, const Json &body) { return call("POST", path, text(body)); }
    // Despite the name it does not fail the test. A refusal is only logged, and the caller gets
    // the reply to judge for itself.
    Json postOk(const QByteArray &path, const Json &body);

    std::unique_ptr<QProcess> m_emulator;
    quint16 m_port = 0;
};

// The caller owns the process. On failure the result is null and the port is left as it was.
std::unique_ptr<QProcess> tst_Emulator::start(const QStringList &args, quint16 *port)
{
    auto p = std::make_unique<QProcess>();
    // Port 0 lets the system choose a free one, so runs side by side do not collide. The emulator
    // reports the choice in its first line of output.
    p->start(qEnvironmentVariable("KASSA_EMULATOR"),
             QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
    if (!p->waitForStarted(10000))
        return nullptr;
    // Output may arrive in pieces, so this waits for a whole line. It gives up when the process
    // ends or stays silent for 10 seconds.
    while (!p->canReadLine() && p->waitForReadyRead(10000)) {
    }
    const QByteArray first = p->readLine().trimmed();
    const QByteArray prefix = "kassa-emulator listening on 127.0.0.1:";
    // Anything but the expected announcement means there is no port to read.
    if (!first.startsWith(prefix))
        return nullptr;
    *port = quint16(first.mid(prefix.size()).toUInt());
    return p;
}

void tst_Emulator::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("KASSA_EMULATOR").isEmpty(), "KASSA_EMULATOR names the emulator binary");
    m_emulator = start({}, &m_port);
    QVERIFY(m_emulator);
    QVERIFY(m_port != 0);
}

void tst_Emulator::init()
{
    // Seeded data, journal and shift go back to their start, so every row may assume a closed
    // shift and an empty journal.
    QCOMPARE(call("POST", "/__emu/reset", "{}").status, 200);
}

void tst_Emulator::cleanupTestCase()
{
    // Null when the start failed, since Qt runs the clean-up in that case too. Waiting lets the
    // process end before the QProcess object is destroyed.
    if (m_emulator) {
        m_emulator->kill();
        m_emulator->waitForFinished();
    }
}

Reply tst_Emulator::call(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                         quint16 port)
{
    QTcpSocket socket;
    // The socket lives for one exchange, in line with the emulator closing the connection after
    // each reply.
    sendRequest(socket, port ? port : m_port, method, target, body);
    return readReply(socket);
}

Json tst_Emulator::postOk(const QByteArray &path, const Json &body)
{
    const Reply r = post(path, body);
    // Callers index this copy freely: on a non-const object a missing key reads as null.
    Json j = r.json();
    if (r.status != 200 || !j.is_object() || j.value("success", false) != true)
        qWarning("refused: %d %s", r.status, r.body.constData());
    return j;
}

// The status tells the kinds of refusal apart. A posting that is well formed but not allowed gets
// 200 with success false; a malformed one gets 400. Sign-in calls answer 401 for wrong
// credentials, 403 for a step out of order and 404 for an unknown cashier.
void tst_Emulator::refusals_data()
{
    QTest::addColumn<bool>("openShift");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // empty: accepted

    // 2 × 3000 sums is 6000 sums, or 600000 tiyin, the figure the rows below vary.
    Json water2 = Json::array({item(3000.0, 2.0)});
    QTest::newRow("sale accepted") << true << QByteArray("/api/v1/operations")
                                   << text(sale("3", 600000.0, 600000.0, 0.0, water2)) << 200 << QString();
    // The stated sum may differ from the items by one tiyin. Cash is raised to 700000 so that
    // payment cannot be the reason for a refusal, here or in the next row.
    QTest::newRow("sum one tiyin off is accepted")
        << true << QByteArray("/api/v1/operations") << text(sale("3", 600001.0, 700000.0, 0.0, water2)) << 200
        << QString();
    QTest::newRow("sum two tiyin off")
        << true << QByteArray("/api/v1/operations") << text(sale("3", 600002.0, 700000.0, 0.0, water2)) << 200
        << "differs";
    // 1234.5678 sums are 123456.78 tiyin, and the payment covers just the whole 123456. The
    // fraction is not asked for.
    QTest::newRow("paid to the cut tiyin is accepted")
        << true << QByteArray("/api/v1/operations")
        << text(sale("3", 123456.78, 123456.0, 0.0, Json::array({item(1234.5678, 1.0)}))) << 200 << QString();
    // 500000 + 99999 is 599999, a single tiyin short.
    QTest::newRow("underpaid sale") << true << QByteArray("/api/v1/operations")
                                    << text(sale("3", 600000.0, 500000.0, 99999.0, water2)) << 200
                                    << "do not cover";
    // For an advance the payment need not cover the sum: 100000 of 600000 is enough.
    QTest::newRow("advance may be paid in part")
        << true << QByteArray("/api/v1/operations") << text(sale("8", 600000.0, 100000.0, 0.0, water2)) << 200
        << QString();
    QTest::newRow("sale with the shift closed")
        << false << QByteArray("/api/v1/operations") << text(sale("3", 600000.0, 600000.0, 0.0, water2))
        << 200 << "shift is closed";
    Json amountAsText = sale("3", 600000.0, 600000.0, 0.0, water2);
    amountAsText["receipt_sum"] = "600000.0";
    QTest::newRow("amount as text") << true << QByteArray("/api/v1/operations") << text(amountAsText) << 400
                                    << "\"receipt_sum\" must be a floating-point number";
    Json wholeAmount = sale("3", 600000.0, 600000.0, 0.0, water2);
    // An integer is dumped as 600000, without a decimal point, and the emulator checks the type as
    // well as the value.
    wholeAmount["receipt_gnk_receivedcash"] = 600000;
    QTest::newRow("floating amount written as integer")
        << true << QByteArray("/api/v1/operations") << text(wholeAmount) << 400
        << "\"receipt_gnk_receivedcash\" must be";
    Json typeAsNumber = sale("3", 600000.0, 600000.0, 0.0, water2);
    typeAsNumber["module_operation_type"] = 3;
    QTest::newRow("type code as number") << true << QByteArray("/api/v1/operations") << text(typeAsNumber)
                                         << 400 << "\"module_operation_type\" must be text";
    Json missingKey = sale("3", 600000.0, 600000.0, 0.0, water2);
    missingKey.erase("location");
    QTest::newRow("missing key") << true << QByteArray("/api/v1/operations") << text(missingKey) << 400
                                 << "missing key \"location\"";
    // Written by hand, because a Json object cannot produce text that breaks off.
    QTest::newRow("broken JSON") << true << QByteArray("/api/v1/operations")
                                 << QByteArray(R"({"module_operation_type":"3",)") << 400 << "broken JSON";
    QTest::newRow("open an open shift")
        << true << QByteArray("/api/v1/operations") << text(shift("1")) << 200 << "already open";
    // The shift is open but has no postings yet, which is what blocks the closing.
    QTest::newRow("close an empty shift")
        << true << QByteArray("/api/v1/operations") << text(shift("2")) << 200 << "holds no receipt";
    QTest::newRow("login accepted") << false << QByteArray("/api/v1/auth/login")
                                    << text(Json{{"username", "aziza"},
                                                 {"password", "kassa123"},
                                                 {"profile_id", "1001"}})
                                    << 200 << QString();
    QTest::newRow("unknown login") << false << QByteArray("/api/v1/auth/login")
                                   << text(Json{{"username", "nobody"},
                                                {"password", "kassa123"},
                                                {"profile_id", "1001"}})
                                   << 401 << "unknown login";
    QTest::newRow("wrong password") << false << QByteArray("/api/v1/auth/login")
                                    << text(Json{{"username", "aziza"},
                                                 {"password", "kassa124"},
                                                 {"profile_id", "1001"}})
                                    << 401 << "wrong password";
    QTest::newRow("PIN accepted") << false << QByteArray("/api/v1/auth/use_pincode")
                                  << text(Json{{"profile_id", "1002"}, {"pincode", "123456"}}) << 200
                                  << QString();
    QTest::newRow("wrong PIN") << false << QByteArray("/api/v1/auth/use_pincode")
                               << text(Json{{"profile_id", "1002"}, {"pincode", "654321"}}) << 401
                               << "wrong PIN";
    // The name and password are right here, so the 404 comes from the profile alone.
    QTest::newRow("login of an unknown cashier")
        << false << QByteArray("/api/v1/auth/login")
        << text(Json{{"username", "aziza"}, {"password", "kassa123"}, {"profile_id", "9999"}}) << 404
        << "unknown profile_id";
    QTest::newRow("PIN of an unknown cashier")
        << false << QByteArray("/api/v1/auth/use_pincode")
        << text(Json{{"profile_id", "9999"}, {"pincode", "123456"}}) << 404 << "unknown profile_id";
    // The row comes straight after a reset, so no login has happened for this cashier.
    QTest::newRow("PIN set without a login")
        << false << QByteArray("/api/v1/auth/set_pincode")
        << text(Json{{"profile_id", "1001"}, {"pincode", "111111"}}) << 403 << "log in before setting a PIN";
    // The cashier exists, so it is the type that is refused: ids are text even when they look like
    // numbers.
    QTest::newRow("profile id as number")
        << false << QByteArray("/api/v1/auth/get_pincode") << text(Json{{"profile_id", 1002}}) << 400
        << "\"profile_id\" must be text";
}

void tst_Emulator::refusals()
{
    QFETCH(bool, openShift);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);

    // Each row starts with the shift closed, so the opening must succeed before the row's own
    // request is sent.
    if (openShift)
        QCOMPARE(d(postOk("/api/v1/operations", shift("1"))["success"]), d(true));
    const Reply r = call("POST", path, body);
    QCOMPARE(r.status, status);
    QCOMPARE(r.contentType, QByteArray("application/json; charset=utf-8"));
    Json j = r.json();
    QVERIFY(j.is_object());
    // An empty expectation means acceptance, and then the reply may not carry an error either.
    if (error.isEmpty()) {
        QCOMPARE(d(j["success"]), d(true));
        QVERIFY(!j["data"].contains("error"));
    } else {
        QCOMPARE(d(j["success"]), d(false));
        const QString reason = QString::fromStdString(j["data"]["error"].get<std::string>());
        // Only a part of the reason is compared, so its wording may grow around the key phrase.
        QVERIFY2(reason.contains(error), qPrintable(reason));
    }
}

// The bench's steps run twice against one emulator: the second opening is answered at once, as a
// refusal the till can read, and the open shift stays as it was.
void tst_Emulator::secondShiftOpeningIsRefusedWithAResult()
{
    const Json first = postOk("/api/v1/operations", shift("1"));
    QCOMPARE(d(first["data"]["result"]["success"]), d(true));
    const int number = first["data"]["result"]["ShiftNumber"].get<int>();
    const Reply again = post("/api/v1/operations", shift("1"));
    QCOMPARE(again.status, 200);
    const Json j = again.json();
    QCOMPARE(d(j["success"]), d(false));
    // The result has to hold this one key. A shift number beside it could be taken for a new
    // shift.
    QCOMPARE(d(j["data"]["result"]), d(Json{{"success", false}}));
    QVERIFY(QString::fromStdString(j["data"].value("error", "")).contains("already open"));
    const Json state = call("GET", "/__emu/state").json();
    QCOMPARE(d(state["shift_open"]), d(true));
    // The same number as at the first opening shows that no new shift was started behind the
    // refusal.
    QCOMPARE(d(state["shift_number"]), d(number));
}

// A login allows one PIN to be set. The second attempt gets 403, and the first PIN must still work
// afterwards.
void tst_Emulator::pinIsSetOncePerLogin()
{
    const Json pin{{"profile_id", "1001"}, {"pincode", "111111"}};
    QCOMPARE(call("POST", "/api/v1/auth/login",
                  text(Json{{"username", "aziza"}, {"password", "kassa123"}, {"profile_id", "1001"}}))
                 .status,
             200);
    QCOMPARE(call("POST", "/api/v1/auth/set_pincode", text(pin)).status, 200);
    const Reply twice =
        call("POST", "/api/v1/auth/set_pincode", text(Json{{"profile_id", "1001"}, {"pincode", "222222"}}));
    QCOMPARE(twice.status, 403);
    QCOMPARE(call("POST", "/api/v1/auth/use_pincode", text(pin)).status, 200);
    // The refused request is in the journal like every other.
    const Json requests = call("GET", "/__emu/journal").json()["requests"];
    int sets = 0;
    for (const Json &r : requests)
        sets += r["path"] == "/api/v1/auth/set_pincode";
    QCOMPARE(sets, 2);
}

void tst_Emulator::refundIsLimitedToUnitsNotYetRefunded()
{
    postOk("/api/v1/operations", shift("1"));
    // 2 × 3000 + 0.5 × 18000 is 15000 sums, hence 1500000 tiyin. The second item is sold by
    // weight, so the limit is also tried with a fraction.
    Json sold = postOk(
        "/api/v1/operations",
        sale("3", 1500000.0, 1500000.0, 0.0,
             Json::array({item(3000.0, 2.0), item(18000.0, 0.5, "Яблоки «Голден»", "00808001001001001")})));
    Json data = sold["data"]; // indexing a copy: a missing key reads as null, never asserts
    QVERIFY(data["receipt_gnk_receiptseq"].is_string());
    QCOMPARE(data["receipt_gnk_fiscalsign"].get<std::string>().size(), size_t(12));
    QVERIFY(!data["receipt_gnk_qrcodeurl"].get<std::string>().empty());

    const QString time = QString::fromStdString(data["receipt_gnk_time"].get<std::string>());
    const QDateTime dt = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(dt.isValid());
    // The reference to the receipt writes midnight as hour 24, so the hour cannot come from a
    // format string. A receipt of 00:05:09 gets 240509 after its date.
    const int hour = dt.time().hour() == 0 ? 24 : dt.time().hour();
    const QString digits = dt.toString(QStringLiteral("yyyyMMdd")) +
                           QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) +
                           dt.toString(QStringLiteral("mmss"));
    // Refunds the given amounts of both items from the receipt above. refund(1.0, 0.5) asks for
    // (3000 + 9000) × 100 = 1200000 tiyin. An item with amount 0 is still listed.
    auto refund = [&](double water, double apples) {
        const double sum = (3000.0 * water + 18000.0 * apples) * 100.0;
        Json r = sale("4", sum, sum, 0.0,
                      Json::array({item(3000.0, water),
                                   item(18000.0, apples, "Яблоки «Голден»", "00808001001001001")}));
        // A refund names the terminal inside RefundInfo, together with the number, time and sign
        // that identify the receipt.
        r.erase("module_gnk_terminalid");
        r["RefundInfo"] = Json{{"TerminalID", kFm},
                               {"ReceiptSeq", data["receipt_gnk_receiptseq"]},
                               {"DateTime", digits.toStdString()},
                               {"FiscalSign", data["receipt_gnk_fiscalsign"]}};
        return post("/api/v1/operations", r).json();
    };
    QCOMPARE(d(refund(1.0, 0.0)["success"]), d(true));
    // One of the two bottles is already back, so two more exceed what is left. The reason has to
    // name the item concerned.
    Json over = refund(2.0, 0.0);
    QCOMPARE(d(over["success"]), d(false));
    QVERIFY(over["data"]["error"].get<std::string>().find("Вода") != std::string::npos);
    // Takes exactly the rest, one bottle and half a unit of apples. That it passes also shows that
    // the refused request used nothing up.
    QCOMPARE(d(refund(1.0, 0.5)["success"]), d(true));
    // No apples are left, so the same amount is now refused.
    QCOMPARE(d(refund(0.0, 0.5)["success"]), d(false));
}

void tst_Emulator::furtherPaymentChecksSequenceAndRemainder()
{
    postOk("/api/v1/operations", shift("1"));
    // A credit receipt of 100 000 sums with 30 000 paid at once.
    Json credit = postOk("/api/v1/operations",
                         sale("10", 10000000.0, 3000000.0, 0.0, Json::array({item(100000.0, 1.0)})));
    Json sign = credit["data"]["receipt_gnk_fiscalsign"];
    // Sends one further payment on the credit receipt, in tiyin. The amounts here are integers,
    // unlike the floating ones in sale(). The sequence number goes in twice, at the top level and
    // inside "payment", as does the fiscal sign.
    auto pay = [&](long long seq, long long cash, long long card) {
        Json b{{"avansed", 0},
               {"module_operation_type", "11"},
               {"receipt_sum", 7000000},
               {"module_gnk_terminalid", kFm},
               {"receipt_cashier_name", "Каримов Бобур"},
               {"receipt_gnk_receivedcash", cash},
               {"receipt_gnk_receivedcard", card},
               {"receipt_gnk_fiscalsign", sign},
               {"receipt_gnk_receiptseq", seq},
               {"receipt_gnk_time", requestTime().toStdString()},
               {"items", Json::array({item(100000.0, 1.0)})},
               {"payment",
                {{"avansed", 0},
                 {"paid", double(card ? card : cash)},
                 {"receipt_gnk_fiscalsign", sign},
                 {"total_sum", 100000},
                 {"credited", double(card ? card : cash) / 100.0},
                 {"receipt_gnk_receiptseq", seq},
                 {"type", "credit"}}},
               {"location", location()}};
        return post("/api/v1/operations", b).json();
    };
    QCOMPARE(d(pay(1, 1000000, 0)["success"]),
             d(false)); // the credit receipt itself is the first of its chain
    // 10000000 less the 3000000 paid at once leaves 7000000. Cash and card both count, so 2000000
    // more brings it to 5000000.
    Json first = pay(2, 1000000, 1000000);
    QCOMPARE(d(first["success"]), d(true));
    QCOMPARE(d(first["data"]["avansed"]), d(5000000));
    // Number 2 is taken by the payment before, so repeating it is refused even though money is
    // still owed.
    QCOMPARE(d(pay(2, 1000000, 0)["success"]), d(false));
    // One tiyin more than the remaining 5000000.
    QCOMPARE(d(pay(3, 5000001, 0)["success"]), d(false));
    // Number 3 is still free, because the refused payment did not use it, and paying the exact
    // remainder is allowed.
    QCOMPARE(d(pay(3, 5000000, 0)["success"]), d(true));
}

void tst_Emulator::zReportTotalsFollowPostings()
{
    postOk("/api/v1/operations", shift("1"));
    // 6 000 sums paid with 10 000 in cash: 4 000 go back as change.
    postOk("/api/v1/operations", sale("3", 600000.0, 1000000.0, 0.0, Json::array({item(3000.0, 2.0)})));
    // Split between cash and card: 100000 + 200000 tiyin.
    postOk("/api/v1/operations", sale("3", 300000.0, 100000.0, 200000.0, Json::array({item(3000.0, 1.0)})));
    Json result = call("GET", "/api/v1/zReport").json()["data"]["result"];
    QVERIFY(result["OpenTime"].is_string());
    // 600000 from the first sale without its change, plus 100000 from the second. Counting the
    // cash handed over would give 1100000.
    QCOMPARE(d(result["TotalSaleCash"]), d(700000));
    QCOMPARE(d(result["TotalSaleCard"]), d(200000));
    QCOMPARE(d(result["TotalSaleCount"]), d(2));
    // The tax is part of the price: 900000 × 12 / 112 is 96428.57, rounded to 96429 tiyin.
    QCOMPARE(d(result["TotalSaleVAT"]), d(96429)); // 9 000 sums with 12 % included
    QCOMPARE(d(result["TotalRefundCount"]), d(0));

    QCOMPARE(d(postOk("/api/v1/operations", shift("2"))["data"]["result"]["success"]), d(true));
    // After closing, the report has no opening time and its sale count is back at 0, while Count
    // shows one.
    Json closed = call("GET", "/api/v1/zReport").json()["data"]["result"];
    QVERIFY(closed["OpenTime"].is_null());
    QCOMPARE(d(closed["Count"]), d(1));
    QCOMPARE(d(closed["TotalSaleCount"]), d(0));
}

// Sales are accepted while the link is down and pile up as unsent. Only a send with the link up
// clears them.
void tst_Emulator::taxLinkDownKeepsReceiptsWaiting()
{
    postOk("/api/v1/operations", shift("1"));
    QCOMPARE(post("/__emu/tax_link", Json{{"up", false}}).status, 200);
    postOk("/api/v1/operations", sale("3", 300000.0, 300000.0, 0.0, Json::array({item(3000.0, 1.0)})));
    postOk("/api/v1/operations", sale("3", 300000.0, 300000.0, 0.0, Json::array({item(3000.0, 1.0)})));
    QCOMPARE(d(call("GET", "/api/v1/unsentCount").json()["data"]["result"]["Count"]), d(2));
    // This attempt has to leave both receipts in the queue; losing them here would show as a lower
    // count.
    call("GET", "/api/v1/sendOfflineReceipts");
    QCOMPARE(d(call("GET", "/api/v1/unsentCount").json()["data"]["result"]["Count"]), d(2));
    QCOMPARE(post("/__emu/tax_link", Json{{"up", true}}).status, 200);
    QCOMPARE(call("GET", "/api/v1/sendOfflineReceipts").status, 200);
    QCOMPARE(d(call("GET", "/api/v1/unsentCount").json()["data"]["result"]["Count"]), d(0));
}

// Each row forces a reply for one path and lists what a GET on it must then see. Where the body is
// left empty and the status is not 204, the normal handler is expected to answer.
void tst_Emulator::forceReplacesReply_data()
{
    QTest::addColumn<QByteArray>("force");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("status and raw body")
        << QByteArray(R"({"path":"/api/v1/zReport","status":500,"body":"not json"})") << false << 500
        << QByteArray("application/json; charset=utf-8") << QByteArray("not json");
    QTest::newRow("other content type")
        << QByteArray(R"({"path":"/api/v1/zReport","method":"GET","body":"{}","content_type":"text/plain"})")
        << false << 200 << QByteArray("text/plain") << QByteArray("{}");
    // An empty content_type removes the header altogether instead of sending a blank one.
    QTest::newRow("no content type") << QByteArray(
                                            R"({"path":"/api/v1/zReport","status":204,"content_type":""})")
                                     << false << 204 << QByteArray("<none>") << QByteArray();
    QTest::newRow("dropped") << QByteArray(R"({"path":"/api/v1/zReport","drop":true})") << true << 0
                             << QByteArray() << QByteArray();
    // The force is for POST and the test sends GET, so the ordinary reply must come through.
    QTest::newRow("other method does not match")
        << QByteArray(R"({"path":"/api/v1/zReport","method":"POST","status":500})") << false << 200
        << QByteArray("application/json; charset=utf-8") << QByteArray();
}

void tst_Emulator::forceReplacesReply()
{
    QFETCH(QByteArray, force);
    QFETCH(bool, dropped);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    QCOMPARE(call("POST", "/__emu/force", force).status, 200);
    const Reply r = call("GET", "/api/v1/zReport");
    QCOMPARE(r.dropped, dropped);
    // Without a reply there is nothing left to compare.
    if (dropped)
        return;
    QCOMPARE(r.status, status);
    QCOMPARE(r.contentType, contentType);
    // An empty body is compared literally only for 204. Otherwise it marks a row where the forced
    // reply must not apply.
    if (!body.isEmpty() || status == 204)
        QCOMPARE(r.body, body);
    else
        QVERIFY(r.json().contains("success")); // the normal handler answered
}

void tst_Emulator::forceAppliesGivenTimesOnly()
{
    // Limited to one use: the first opening gets 503 and the second reaches the real handler.
    QCOMPARE(call("POST", "/__emu/force", R"({"path":"/api/v1/operations","status":503,"times":1})").status,
             200);
    QCOMPARE(post("/api/v1/operations", shift("1")).status, 503);
    // The forced request changed nothing: the shift opens only now.
    Json opened = post("/api/v1/operations", shift("1")).json();
    QCOMPARE(d(opened["success"]), d(true));

    // No count is given here, so the force is taken away by the DELETE before it is ever used.
    QCOMPARE(call("POST", "/__emu/force", R"({"path":"/api/v1/info","status":500})").status, 200);
    QCOMPARE(call("DELETE", "/__emu/force").status, 200);
    QCOMPARE(call("GET", "/api/v1/info").status, 200);
}

// Puts one request on hold for 1500 ms and sends another meanwhile. A server that slept through
// the delay would keep both waiting.
void tst_Emulator::delayedReplyDoesNotBlockOthers()
{
    QCOMPARE(
        call("POST", "/__emu/force", R"({"path":"/api/v1/fiscal/printer_status","delay_ms":1500})").status,
        200);
    // The socket is handled by hand, as call() would block until the delayed reply had come.
    QTcpSocket slow;
    sendRequest(slow, m_port, "GET", "/api/v1/fiscal/printer_status", QByteArray());
    QCOMPARE(call("GET", "/api/v1/info").status, 200); // answered while the other one waits
    QVERIFY(!slow.waitForReadyRead(50));               // a sleeping server would have answered it first
    // Each wait in readReply() allows 10 seconds, well over the delay.
    const Reply r = readReply(slow);
    QCOMPARE(r.status, 200);
    QCOMPARE(d(r.json()["connect"]), d(true)); // after the delay the normal reply follows
}

void tst_Emulator::journalKeepsRawRequests()
{
    // A call to the control API is not recorded, so the journal below holds two entries, not
    // three.
    call("GET", "/__emu/state");
    QTcpSocket socket;
    const QByteArray body = R"({"profile_id":"1001"})";
    // The escaped query and the header with letters outside ASCII have to be recorded as sent.
    sendRequest(socket, m_port, "POST", "/api/v1/auth/get_pincode?x=%26%3D", body, "X-Probe: Раз\r\n");
    QCOMPARE(readReply(socket).status, 200);
    call("GET", "/api/v1/products/by_params?text=%D0%B2%D0%BE%D0%B4%D0%B0%20%26&lang=ru");

    Json requests = call("GET", "/__emu/journal").json()["requests"];
    QCOMPARE(requests.size(), size_t(2));
    Json first = requests[0];
    QCOMPARE(d(first["method"]), d("POST"));
    QCOMPARE(d(first["path"]), d("/api/v1/auth/get_pincode"));
    QCOMPARE(d(first["query"]), d("x=%26%3D"));
    QCOMPARE(d(first["body"]), d(body.toStdString()));
    QVERIFY(!first.contains("body_base64")); // one copy of the body
    // The size counts bytes, as QByteArray does.
    QCOMPARE(d(first["body_size"]), d(body.size()));
    bool probe = false;
    // The sent headers include Host and the content headers, so the pair is searched for and not
    // expected at a fixed place.
    for (const Json &h : first["headers"])
        probe = probe || (h[0] == "X-Probe" && h[1] == "Раз");
    QVERIFY(probe);
    QCOMPARE(d(requests[1]["query"]), d("text=%D0%B2%D0%BE%D0%B4%D0%B0%20%26&lang=ru"));

    QCOMPARE(call("DELETE", "/__emu/journal").status, 200);
    // Neither the DELETE nor this GET leaves an entry of its own.
    QCOMPARE(call("GET", "/__emu/journal").json()["requests"].size(), size_t(0));
}

void tst_Emulator::journalKeepsOneShortCopyOfABody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("key");  // where the copy is
    QTest::addColumn<QByteArray>("kept"); // what it holds

    const QByteArray longText = "{\"x\":\"" + QByteArray(100000, 'a') + "\"}";
    QTest::newRow("UTF-8") << QByteArray(R"({"a":"б"})") << QByteArray("body") << QByteArray(R"({"a":"б"})");
    // Cut after the first 16 × 1024 bytes. The text is ASCII, so the cut cannot split a character.
    QTest::newRow("long UTF-8") << longText << QByteArray("body") << longText.left(16 * 1024);
    // 0xff and 0xfe cannot occur in UTF-8, so these bytes could not be stored as a JSON string and
    // are kept as base64. The length is given so that exactly four bytes are taken.
    const QByteArray binary("\xff\xfe{}", 4);
    QTest::newRow("not UTF-8") << binary << QByteArray("body_base64") << binary.toBase64();
}

void tst_Emulator::journalKeepsOneShortCopyOfABody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, kept);

    // The status is ignored: none of these bodies is a valid posting, but a refused request is
    // recorded all the same.
    call("POST", "/api/v1/operations", body);
    const Json requests = call("GET", "/__emu/journal").json()["requests"];
    QCOMPARE(requests.size(), size_t(1));
    const Json &entry = requests[0];
    QCOMPARE(d(entry[key.toStdString()]), d(kept.toStdString()));
    // Two booleans added up: exactly one of the two forms may be present.
    QCOMPARE(entry.contains("body") + entry.contains("body_base64"), 1);
    // This is the length received, not the length kept, so a reader can tell how much was cut.
    QCOMPARE(d(entry["body_size"]), d(body.size()));
    QCOMPARE(d(entry["body_cut"]), d(body.size() > 16 * 1024));
}

void tst_Emulator::hostileBodiesAreRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const int levels = 100000; // far past any stack: a parse that walks it would crash the emulator
    const QByteArray deep = QByteArray(levels, '[') + QByteArray(levels, ']');
    // The nesting sits under a key and another key follows, so the outer value looks like an
    // ordinary request object.
    const QByteArray deepInKey = "{\"a\":" + deep + ",\"b\":1}";
    QTest::newRow("deep posting") << QByteArray("/api/v1/operations") << deepInKey << 400;
    QTest::newRow("deep sign-in") << QByteArray("/api/v1/auth/login") << deepInKey << 400;
    QTest::newRow("deep control call") << QByteArray("/__emu/force") << deepInKey << 400;
    // 255 arrays inside the object make 256 levels, which must still be accepted. Without this row
    // a limit set far too low would go unnoticed.
    QTest::newRow("just within the depth")
        << QByteArray("/__emu/force")
        << "{\"path\":\"/x\",\"n\":" + QByteArray(255, '[') + QByteArray(255, ']') + "}" << 200;
    // 9 MiB of plain text: the size alone must lead to 413, before the content matters.
    const QByteArray large = "{\"x\":\"" + QByteArray(9 * 1024 * 1024, 'a') + "\"}";
    QTest::newRow("large posting") << QByteArray("/api/v1/operations") << large << 413;
    QTest::newRow("large control call") << QByteArray("/__emu/force") << large << 413;
}

void tst_Emulator::hostileBodiesAreRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    QCOMPARE(call("POST", path, body).status, status);
    // Still up, and the journal holds no bulk of the body.
    QCOMPARE(call("GET", "/api/v1/info").status, 200);
    const Json journal = call("GET", "/__emu/journal").json();
    for (const Json &entry : journal["requests"])
        QVERIFY(entry.dump().size() < 40000);
}

// Values that an unchecked conversion would turn into something acceptable or undefined. Each must
// be refused by name, not wrapped.
void tst_Emulator::numbersOutOfRangeAreRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    Json vat = sale("3", 300000.0, 300000.0, 0.0, Json::array({item(3000.0, 1.0)}));
    // Cut to 32 bits this would be 12, a perfectly ordinary rate.
    vat["items"][0]["product_vat_percent"] = (std::uint64_t(1) << 32) + 12;
    QTest::newRow("VAT rate 2^32 + 12") << QByteArray("/api/v1/operations") << text(vat) << 400
                                        << "items[0].product_vat_percent is out of range";
    Json other = sale("3", 300000.0, 300000.0, 0.0, Json::array({item(3000.0, 1.0)}));
    // One above the largest signed 64-bit value.
    other["items"][0]["other"] = std::uint64_t(1) << 63;
    QTest::newRow("other 2^63") << QByteArray("/api/v1/operations") << text(other) << 400
                                << "\"items[0].other\" is out of range";
    // A valid floating number, so it passes the type check, but no integer type can hold it.
    Json sum = sale("3", 1e300, 300000.0, 0.0, Json::array({item(3000.0, 1.0)}));
    QTest::newRow("sum 1e300") << QByteArray("/api/v1/operations") << text(sum) << 400
                               << "\"receipt_sum\" is out of range";
    // Cut to 32 bits this would be 200, and the force would look valid.
    QTest::newRow("forced status 2^32 + 200")
        << QByteArray("/__emu/force")
        << text(Json{{"path", "/x"}, {"status", (std::uint64_t(1) << 32) + 200}}) << 400 << "\"status\"";
    // All 64 bits set; read as a signed number it would be a delay of -1.
    QTest::newRow("delay 2^64 - 1") << QByteArray("/__emu/force")
                                    << text(Json{{"path", "/x"}, {"delay_ms", ~std::uint64_t(0)}}) << 400
                                    << "\"delay_ms\"";
}

void tst_Emulator::numbersOutOfRangeAreRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);

    // With the shift open, a posting cannot be turned down merely for a closed shift.
    QCOMPARE(call("POST", "/api/v1/operations", text(shift("1"))).status, 200);
    const Reply r = call("POST", path, body);
    QCOMPARE(r.status, status);
    const Json reply = r.json();
    // The till's API puts the reason under "data", the control API at the top level.
    const Json reason = reply.contains("data") ? reply["data"]["error"] : reply["error"];
    QVERIFY2(QString::fromStdString(reason.get<std::string>()).contains(error), r.body.constData());
    // A refused force must not be registered in part and then affect later requests.
    QCOMPARE(d(call("GET", "/__emu/state").json()["forces"]), d(0));
}

// Changes the shift, the receipts, the printer, the fiscal code and the tax link, then checks that
// one reset brings them all back.
void tst_Emulator::resetRestoresSeededShop()
{
    postOk("/api/v1/operations", shift("1"));
    postOk("/api/v1/operations", sale("3", 300000.0, 300000.0, 0.0, Json::array({item(3000.0, 1.0)})));
    post("/api/v1/auth/set_pincode", Json{{"profile_id", "1001"}, {"pincode", "111111"}});
    post("/__emu/printer", Json{{"connected", false}});
    post("/__emu/fm", Json{{"code", 2}});
    post("/__emu/tax_link", Json{{"up", false}});
    // Confirms that the change took effect; otherwise the 0 expected after the reset would prove
    // nothing.
    QCOMPARE(d(call("GET", "/api/v1/info").json()["code"]), d(2));

    QCOMPARE(d(call("POST", "/__emu/reset", "{}").json()["ok"]), d(true));
    QCOMPARE(call("GET", "/__emu/journal").json()["requests"].size(), size_t(0));
    Json state = call("GET", "/__emu/state").json();
    QCOMPARE(d(state["shift_open"]), d(false));
    QCOMPARE(d(state["receipts"]), d(0));
    QCOMPARE(d(state["printer_connected"]), d(true));
    QCOMPARE(d(state["tax_link_up"]), d(true));
    QCOMPARE(d(call("GET", "/api/v1/info").json()["code"]), d(0));
    QCOMPARE(d(call("GET", "/api/v1/fiscal/printer_status").json()["connect"]), d(true));
    QCOMPARE(post("/api/v1/auth/get_pincode", Json{{"profile_id", "1001"}}).json()["data"].size(), size_t(0));
}

void tst_Emulator::stateSurvivesRestartWithDb()
{
    // Declared before the processes, so it is destroyed after them and the directory is removed
    // last.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("state.db"));
    quint16 port = 0;
    auto first = start({QStringLiteral("--db"), db}, &port);
    QVERIFY(first);
    QCOMPARE(call("POST", "/api/v1/operations", text(shift("1")), port).status, 200);
    // Killed, not asked to quit, so the open shift has to be in the file already. Waiting makes
    // sure the old process is gone before the next one opens the same file.
    first->kill();
    first->waitForFinished();

    // The new process gets a port of its own, which overwrites the first one.
    auto second = start({QStringLiteral("--db"), db}, &port);
    QVERIFY(second);
    Json result = call("GET", "/api/v1/zReport", QByteArray(), port).json()["data"]["result"];
    // An opening time is present only while a shift is open, so the second process must have read
    // it from the file.
    QVERIFY(result["OpenTime"].is_string());
    second->kill();
    second->waitForFinished();
}

QTEST_GUILESS_MAIN(tst_Emulator)
#include "tst_emulator.moc"
