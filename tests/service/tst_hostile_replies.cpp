// Every kind of request against a hostile service: replies nested far past any stack, and replies
// larger than the client's limit, end in the request's failure path, never in a crash, and leave
// the store as it was.

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "models/receipt.h"
#include "platform/http_client.h"
#include "platform/internet_probe.h"
#include "platform/service_address.h"
#include "run_task.h"
#include "scripted_server.h"
#include "services/company_requests.h"
#include "services/ikpu_provider.h"
#include "services/posting.h"
#include "services/products_provider.h"
#include "services/receipt_postings.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/util.h"

#include <QtTest>
#include <functional>
#include <qcoro/qcorotimer.h>

namespace {

// The length is counted from the body, so the framing is always correct and a failure can only
// come from what the body holds or how big it is.
QByteArray okReply(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Some 65 000 nested lists with keys after them: a parser or a copy that walks it recursively
// overflows the stack.
QByteArray deepBody()
{
    // The brackets balance, so the body is valid JSON. At 2 x 65500 = 131,000 bytes plus the keys
    // it stays far below the 1 MiB limit, so these replies test depth alone and are not refused
    // for size.
    const int levels = 65500;
    return R"({"success":true,"data":)" + QByteArray(levels, '[') + QByteArray(levels, ']') +
           R"(,"connect":true,"code":0})";
}

// Valid JSON, twice the limit the test sets.
QByteArray largeBody(qint64 limit)
{
    return R"({"success":true,"data":")" + QByteArray(2 * limit, 'a') + R"("})";
}

ProductPtr product()
{
    return std::make_shared<Product>(Product{.fiscal_product_id = QStringLiteral("1"),
                                             .product_name = QStringLiteral("Товар"),
                                             .product_price = 1000,
                                             .product_package_name = QStringLiteral("шт"),
                                             .product_vat_percent = 12,
                                             .product_barcode = QStringLiteral("4780000000017"),
                                             .classifier_class_code = QStringLiteral("10202001001000000")});
}

std::unique_ptr<Receipt> cart(int type)
{
    auto r = std::make_unique<Receipt>();
    r->module_operation_type = type;
    r->addProduct(product(), false);
    r->receipt_gnk_receivedcash = 1000;
    r->receipt_gnk_fiscalsign = QStringLiteral("998877665544");
    r->receipt_gnk_receiptseq = QStringLiteral("1");
    return r;
}

// One request of each kind; each either throws or reports its failure through the state it sets.
using Call = std::function<QCoro::Task<void>()>;

// Turns a load that fails silently into an exception, so that the shift state can be judged like
// the calls that throw. If a state does arrive, it returns normally and the caller's check for a
// failure does not hold.
QCoro::Task<void> loadShiftState()
{
    GnkXReportBloc bloc;
    bool changed = false;
    // Connected before the event is added, so that a state emitted at once is not missed.
    QObject::connect(&bloc, &GnkXReportBloc::stateChanged, &bloc, [&changed] { changed = true; });
    bloc.add(GnkXReportLoadEvent{});
    // The load logs its failure and emits nothing; give it time to have read the reply.
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    if (changed || !std::holds_alternative<GnkXReportInitialState>(bloc.state()))
        co_return;
    throw std::runtime_error("no state: the failure path");
}

// The test table carries only the names, and the test looks the function up again by name. The
// lambdas capture nothing, and each receipt or provider is a local of its coroutine, so it lives
// until the awaited request has finished.
QMap<QString, Call> calls()
{
    return {
        {"set-up", []() -> QCoro::Task<void> { co_await setUpFm(); }},
        {"module info", []() -> QCoro::Task<void> { co_await getFMInfo(); }},
        {"printer status", []() -> QCoro::Task<void> { co_await getPrinterStatus(); }},
        {"company data", []() -> QCoro::Task<void> { co_await getCompanyData(); }},
        {"shift state", &loadShiftState},
        {"sale",
         []() -> QCoro::Task<void> {
             auto r = cart(opType::Sale);
             co_await sendToBack(*r);
         }},
        {"refund",
         []() -> QCoro::Task<void> {
             auto r = cart(opType::Refund);
             co_await sendToBackRefund(*r);
         }},
        {"further payment",
         []() -> QCoro::Task<void> {
             auto r = cart(opType::Advance);
             co_await sendToAvanceOrCredit(*r, 500, 1, 500, opType::Advance);
         }},
        {"shift opening", []() -> QCoro::Task<void> { co_await GnkXReportBloc::openShift(); }},
        {"shift closing", []() -> QCoro::Task<void> { co_await GnkXReportBloc::closeShift(); }},
        {"catalogue",
         []() -> QCoro::Task<void> {
             ProductsProvider provider;
             co_await provider.getProducts();
         }},
        {"classifier",
         []() -> QCoro::Task<void> {
             IkpuProvider provider;
             co_await provider.getIkpu(QStringLiteral("root"));
         }},
    };
}

} // namespace

class tst_HostileReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hostileReplyEndsInFailure_data();
    void hostileReplyEndsInFailure();
    void oversizedReplyIsCutOff_data();
    void oversizedReplyIsCutOff();

private:
    // Sets both the client's limit and the size of the generated bodies, so the two cannot drift
    // apart.
    static constexpr qint64 kLimit = 1024 * 1024;
};

void tst_HostileReplies::initTestCase()
{
    setProbeHost(QStringLiteral("localhost"));
    setHttpReplyLimit(kLimit);
    // An hour is far longer than a row should take, so this timing should not decide a result.
    timing::fmWatchdog = std::chrono::hours(1);
}

// Runs before every data row, so no row depends on what an earlier one left behind. The flags and
// lists start at known values, which the checks after each call rely on.
void tst_HostileReplies::init()
{
    state::cashier()[QStringLiteral("fullName")] = QStringLiteral("Алишер Каримов");
    state::printerError = false;
    state::isShiftOpen = true;
    state::fmSetUpAllowed = true;
    storage().write("companyData", Json{{"tradepoint_coordinates", "(41.311081, 69.240562)"}});
    storage().write("fm_number", "UZ1");
    storage().write("operations", Json::array());
    storage().write("offlineOperations", Json::array());
    storage().write("products", Json::array());
}

// Gives every call two rows, one per kind of hostile body. A call added to the map is covered
// without a change here.
void tst_HostileReplies::hostileReplyEndsInFailure_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("reply");

    for (const QString &name : calls().keys()) {
        QTest::newRow(qPrintable(name + ": deep")) << name << okReply(deepBody());
        QTest::newRow(qPrintable(name + ": larger than the limit")) << name << okReply(largeBody(kLimit));
    }
}

void tst_HostileReplies::hostileReplyEndsInFailure()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, reply);

    ScriptedServer server({reply});
    setServiceAddress({QStringLiteral("127.0.0.1"), server.port()});
    // Taken after init() has filled the store and before the call starts, so any difference found
    // later comes from the call.
    const Json before = storage().content();
    const bool shiftBefore = state::isShiftOpen;

    bool failed = false;
    try {
        runTask(calls().value(call)());
    } catch (const std::exception &) {
        failed = true;
    }
    QVERIFY(failed);
    // Without this, a call that throws before it sends anything would pass. An unknown name would
    // too, since an empty std::function throws an exception that the handler above catches.
    QVERIFY(!server.requests.isEmpty());
    // Compares the whole store, so a receipt added to either of the empty operation lists would
    // show up, as would a changed product list.
    QVERIFY(storage().content() == before);
    QCOMPARE(state::isShiftOpen, shiftBefore);
    QVERIFY(state::fmSetUpAllowed);
}

// The same oversized body is sent under three kinds of framing, because the client learns the size
// differently in each: announced in advance, piece by piece, or not until the end.
void tst_HostileReplies::oversizedReplyIsCutOff_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("fails");

    const QByteArray big = largeBody(kLimit);
    // The text around the padding takes 25 bytes, so the body is 1,048,576 - 100 + 25 = 1,048,501
    // bytes, 75 under the limit. It guards against a limit that cuts off replies too early.
    const QByteArray fits = R"({"connect":true,"pad":")" + QByteArray(kLimit - 100, 'a') + R"("})";
    QTest::newRow("with its length") << okReply(big) << true;
    QTest::newRow("just within") << okReply(fits) << false;
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The body is 2,097,178 bytes, which gives 32 pieces of 65,536 bytes, each headed by the
    // hexadecimal size 10000, and a last one of 26 bytes headed by 1a.
    for (qsizetype at = 0; at < big.size(); at += 64 * 1024) {
        const QByteArray piece = big.mid(at, 64 * 1024);
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    QTest::newRow("chunked") << chunked << true;
    // With neither a length nor chunks, the body lasts until the connection closes, so the client
    // can only count what it has received.
    QTest::newRow("until the connection closes") << "HTTP/1.1 200 OK\r\n\r\n" + big << true;
}

void tst_HostileReplies::oversizedReplyIsCutOff()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, fails);

    ScriptedServer server({reply, -1, 256 * 1024});
    setServiceAddress({QStringLiteral("127.0.0.1"), server.port()});
    bool failed = false;
    try {
        // The expected value is the "connect" field of the reply that fits, which shows that it
        // was read and parsed to the end.
        QCOMPARE(runTask(getPrinterStatus()), Json(true));
    } catch (const HttpError &) {
        // Only an HttpError counts as the cut-off. Any other exception leaves the test function
        // and is not taken for the expected failure.
        failed = true;
    }
    QCOMPARE(failed, fails);
    // The server notices the close only once its events are processed, so the count is polled for
    // a while instead of being read once.
    if (fails) // the client closed the connection rather than read on
        QTRY_COMPARE(server.closedByClient, 1);
}

// Needs no display, yet still provides the application object and event loop that the sockets and
// coroutines depend on.
QTEST_GUILESS_MAIN(tst_HostileReplies)
#include "tst_hostile_replies.moc"
