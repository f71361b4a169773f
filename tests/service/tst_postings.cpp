/*
 * Runs the till's postings (sales, refunds, further payments, shifts), the module set-up and its
 * watchdog against an emulated service. Checks look at what was sent, read from the emulator's
 * journal, and at what the till made of the answer: the receipt, the stored archives and the
 * global state. Since that state outlives a test, init() rebuilds it in a fixed order and ends by
 * clearing the journal, so postings are counted from zero. Tests that shorten a time limit put it
 * back through a scope guard.
 */
#include <QSignalSpy>
#include <QtTest>
#include <array>
#include <qcoro/qcorotask.h>

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "emulator_fixture.h"
#include "models/receipt.h"
#include "platform/internet_probe.h"
#include "run_task.h"
#include "scripted_server.h"
#include "services/company_requests.h"
#include "services/posting.h"
#include "services/receipt_postings.h"
#include "utils/env.h"
#include "utils/navigation_service.h"
#include "utils/state.h"
#include "utils/util.h"

namespace {
// Three words, of which the postings carry the second followed by the first; the third is dropped.
// The constant below is that expected form.
const char *const kFullName = "Алишер Каримов Бахтиярович";
const char *const kCashierName = "Каримов Алишер";

// The id keeps cart lines apart; barcode and class code are the same for each product. Prices are
// in whole currency units, while the sums in a posting are in tiyin, a hundredth of that.
ProductPtr product(const char *id, double price, int vat = 12)
{
    return std::make_shared<Product>(Product{.fiscal_product_id = QString(id),
                                             .product_name = QString("Товар ") + id,
                                             .product_price = price,
                                             .product_package_name = "шт",
                                             .product_vat_percent = vat,
                                             .product_barcode = "4780000000017",
                                             .classifier_class_code = "10202001001000000"});
}

// Notes the routes instead of opening them. A replaced route gets a prefix, so it cannot pass for
// a pushed one.
class RecordingNavigator : public NavigatorHandle
{
public:
    QStringList pushed;
    void pushNamed(const QString &route) override { pushed << route; }
    void replaceNamed(const QString &route) override { pushed << "replace " + route; }
};

// Blocks until the task has ended and returns its result. An exception from the task comes out
// here, which the tests for failing postings rely on.
template <typename T> T run(QCoro::Task<T> task)
{
    return runTask(std::move(task));
}
} // namespace

class tst_Postings : public QObject
{
    Q_OBJECT

    EmulatorFixture emu;

    // Sales, refunds, further payments and shift changes share this path, so a count covers all of
    // them. The bodies are in journal order, the latest last.
    QList<Json> operationBodies()
    {
        QList<Json> bodies;
        for (const auto &r : emu.journal())
            if (r["path"] == "/api/v1/operations")
                bodies << Json::parse(r["body"].get<std::string>());
        return bodies;
    }
    // Gives a null value when nothing was posted, so a comparison fails instead of reading past an
    // empty list.
    Json lastOperation()
    {
        const auto bodies = operationBodies();
        return bodies.isEmpty() ? Json() : bodies.last();
    }
    // The expected lists are not alphabetical, so this relies on Json keeping the keys in the
    // order of the text. It pins the order in which a body is written.
    static std::vector<std::string> keysOf(const Json &j)
    {
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it)
            keys.push_back(it.key());
        return keys;
    }
    // Comes to 1000.5 + 234 = 1234.5, which is 123450 tiyin. No payment is set: each test states
    // its own.
    std::unique_ptr<Receipt> cart(int type = opType::Sale)
    {
        auto r = std::make_unique<Receipt>();
        r->module_operation_type = type;
        r->addProduct(product("1", 1000.5), false);
        r->addProduct(product("2", 234), false);
        return r;
    }

    // The whole of a sale given back in cash.
    static std::unique_ptr<Receipt> refundOf(const Receipt &sale)
    {
        // The copy carries the sale's fiscal sign, number and time, by which the service finds the
        // receipt being refunded.
        auto refund = sale.clone();
        refund->module_operation_type = opType::Refund;
        // The refund pays back the price of the goods, 1234.5, and not the 1500 the customer may
        // have handed over.
        refund->receipt_gnk_receivedcash = refund->receipt_sum();
        return refund;
    }

private slots:
    void initTestCase();
    void init();
    void saleBody();
    void advanceAndCreditBodies_data();
    void advanceAndCreditBodies();
    void acceptedSaleCopiesReplyAndArchives();
    void offlineProbeArchivesAsOffline();
    void replyShapes_data();
    void replyShapes();
    void printerErrorAndClosedShiftSendNothing();
    void secondPostingWhileFirstRunsIsIgnored();
    void refundBodyWritesMidnightAs24();
    void companyDecorationsNeverFailAFiscalisedReceipt_data();
    void companyDecorationsNeverFailAFiscalisedReceipt();
    void furtherPaymentWithoutAvansedIsStillArchived();
    void refundOfAFiscalisedSale();
    void furtherPaymentBodies_data();
    void furtherPaymentBodies();
    void furtherPaymentChainAtTheService();
    void shiftPostings();
    void refusedShiftOpeningLeavesItClosed();
    void setUpStepsTwiceWithoutAReset();
    void cashierNameOfOneWordSendsNothing();
    void fmBlocStates_data();
    void fmBlocStates();
    void setUpTimeOutReopensTheGuard();
    void watchdogSendsBackToSignIn();
    void shiftStateLoads_data();
    void shiftStateLoads();
    void hungPostingEndsAtItsLimit_data();
    void hungPostingEndsAtItsLimit();
    void stalledWatchdogChecksAreAbandoned();
};

void tst_Postings::initTestCase()
{
    QVERIFY2(emu.start(), qPrintable(emu.errorString()));
    // Setting up the module starts a timer that asks the service for its state. An hour keeps it
    // from firing during other tests and adding requests to their journals. It has to be set
    // before init() runs the first set-up.
    timing::fmWatchdog = std::chrono::hours(1);
}

// Runs before each test and each data row. The order matters: opening the shift is itself a
// posting, which needs the cashier's name and a clear printer flag.
void tst_Postings::init()
{
    QVERIFY(emu.reset());
    // A host that answers makes the till count as online; the offline test leaves a host that does
    // not resolve.
    setProbeHost("localhost");
    state::cashier()["fullName"] = kFullName;
    state::printerError = false;
    // Both archives start empty because the tests compare their absolute sizes.
    storage().write("operations", Json::array());
    storage().write("offlineOperations", Json::array());
    run(getCompanyData());
    QVERIFY(run(setUpFm()).has_value());
    // The stored number is copied into the global state, with which the terminal ids in the bodies
    // are compared.
    state::fmNumber = toQString(storage().read("fm_number")->get<std::string>());
    run(GnkXReportBloc::openShift());
    QVERIFY(state::isShiftOpen);
    // Comes last: the set-up and the shift opening above are in the journal too, and the opening
    // would count as an operation.
    QVERIFY(emu.clearJournal());
}

void tst_Postings::saleBody()
{
    auto r = cart();
    r->receipt_gnk_receivedcash = 1500;
    QVERIFY(run(sendToBack(*r)));
    const Json body = lastOperation();
    // The order of the keys is part of what is checked, not just their presence.
    QCOMPARE(keysOf(body),
             (std::vector<std::string>{"module_operation_type", "receipt_sum", "module_gnk_terminalid",
                                       "receipt_cashier_name", "receipt_gnk_receivedcash",
                                       "receipt_gnk_receivedcard", "receipt_gnk_time", "items", "location"}));
    QCOMPARE(body["module_operation_type"], Json("3"));
    // The sums are in tiyin, 1234.5 times 100, while product_price further down stays in whole
    // units as 1000.5.
    QCOMPARE(body["receipt_sum"], Json(123450.0));
    // The cash handed over is sent as it is, 1500, although it exceeds the price of 1234.5.
    QCOMPARE(body["receipt_gnk_receivedcash"], Json(150000.0));
    QCOMPARE(body["receipt_gnk_receivedcard"], Json(0.0));
    QCOMPARE(body["module_gnk_terminalid"], Json(toStdString(state::fmNumber)));
    QCOMPARE(body["receipt_cashier_name"], Json(kCashierName));
    QCOMPARE(body["location"], Json::parse(R"({"latitude":41.311081,"longitude":69.240562})"));
    // Three digits of the second's fraction are required and six are allowed.
    QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                .match(toQString(body["receipt_gnk_time"].get<std::string>()))
                .hasMatch());
    QCOMPARE(body["items"].size(), size_t(2));
    QCOMPARE(body["items"][0]["product_price"], Json(1000.5));
    QCOMPARE(body["items"][0]["count"], Json(1.0));
    // The raw text keeps the fractional part of floating tiyin.
    const QByteArray raw = QByteArray::fromStdString(emu.journal().back()["body"].get<std::string>());
    // Checked on the text because the parsed comparison treats 123450 and 123450.0 as equal.
    QVERIFY(raw.contains("\"receipt_sum\":123450.0"));
    QVERIFY(raw.contains("\"receipt_gnk_receivedcard\":0.0"));
}

void tst_Postings::advanceAndCreditBodies_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("advance") << int(opType::Advance);
    QTest::newRow("credit") << int(opType::Credit);
}

void tst_Postings::advanceAndCreditBodies()
{
    QFETCH(int, type);
    auto r = cart(type);
    r->receipt_gnk_receivedcash = 500; // paid in part
    QVERIFY(run(sendToBack(*r)));
    // The operation type travels as text, not as a number.
    QCOMPARE(lastOperation()["module_operation_type"], Json(toStdString(QString::number(type))));
    QCOMPARE(lastOperation()["receipt_gnk_receivedcash"], Json(50000.0));
    QVERIFY(r->receipt_gnk_fiscalsign.has_value());
}

void tst_Postings::acceptedSaleCopiesReplyAndArchives()
{
    QStringList signs;
    for (int i = 0; i < 3; ++i) {
        auto r = cart();
        // Paid exactly by card, so this also covers a receipt without cash.
        r->receipt_gnk_receivedcard = 1234.5;
        state::cashier()["fullName"] = kFullName;
        QVERIFY(run(sendToBack(*r)));
        QVERIFY(r->receipt_gnk_fiscalsign && !r->receipt_gnk_fiscalsign->isEmpty());
        QVERIFY(r->receipt_gnk_receiptseq.has_value());
        QVERIFY(r->receipt_gnk_qrcodeurl.startsWith("http"));
        QVERIFY(r->fiscal_time.has_value());
        // The receipt takes over the name in the form in which it was posted.
        QCOMPARE(r->receipt_cashier_name, QString(kCashierName));
        QCOMPARE(r->offline, false);
        signs << *r->receipt_gnk_fiscalsign;
    }
    const Json archive = *storage().read("operations");
    QCOMPARE(archive.size(), size_t(3));
    // The newest receipt stands first in the archive: after three sales the last sign is at 0 and
    // the first at 2.
    QCOMPARE(toQString(archive[0]["receipt_gnk_fiscalsign"].get<std::string>()), signs.last());
    QCOMPARE(toQString(archive[2]["receipt_gnk_fiscalsign"].get<std::string>()), signs.first());
    QCOMPARE(storage().read("offlineOperations")->size(), size_t(0));
}

void tst_Postings::offlineProbeArchivesAsOffline()
{
    // Names under .invalid do not resolve, so the probe reports no internet. The service itself is
    // still reached, and the sale is accepted.
    setProbeHost("no-such-host.invalid");
    auto r = cart();
    r->receipt_gnk_receivedcash = 2000;
    QVERIFY(run(sendToBack(*r)));
    QCOMPARE(r->offline, true);
    // An offline receipt goes into this archive alone, not into both.
    QCOMPARE(storage().read("offlineOperations")->size(), size_t(1));
    QCOMPARE(storage().read("operations")->size(), size_t(0));
}

// A reply is accepted with status 200, success not the boolean false, and a data object without an
// error text. A clear refusal gives false; a reply that cannot be understood throws, since then it
// is unknown what the service did.
void tst_Postings::replyShapes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("outcome"); // "true", "false" or "error"
    QTest::addColumn<QString>("qr");

    // A bare "data" member without the outer braces, so that rows can put other members in front
    // of it.
    const QString data =
        R"("data":{"receipt_gnk_time":"2024-03-05T10:20:30.5+05:00","receipt_gnk_receiptseq":"7",)"
        R"("receipt_gnk_fiscalsign":"123456789012","receipt_gnk_qrcodeurl":"https://q"})";
    QTest::newRow("accepted") << 200 << "{\"success\":true," + data + "}"
                              << "true"
                              << "https://q";
    QTest::newRow("no success key") << 200 << "{" + data + "}"
                                    << "true"
                                    << "https://q";
    // Only the boolean refuses a sale; the text "false" does not.
    QTest::newRow("success as text false") << 200 << "{\"success\":\"false\"," + data + "}"
                                           << "true"
                                           << "https://q";
    // The data holds a full set of fiscal fields, yet none of them may reach the receipt.
    QTest::newRow("success false") << 200 << "{\"success\":false," + data + "}"
                                   << "false"
                                   << "";
    QTest::newRow("status 500") << 500 << "{\"success\":true," + data + "}"
                                << "false"
                                << "";
    QTest::newRow("status 201") << 201 << "{\"success\":true," + data + "}"
                                << "false"
                                << "";
    QTest::newRow("data.error") << 200 << R"({"data":{"error":"нет бумаги"}})"
                                << "false"
                                << "";
    // The replacement puts the opening brace and a null error in front, and the appended brace
    // closes the object. A null error counts as no error.
    QTest::newRow("data.error null") << 200
                                     << QString(data).replace("\"data\":{", "{\"data\":{\"error\":null,") +
                                            "}"
                                     << "true"
                                     << "https://q";
    // Without data there is neither an acceptance nor a refusal to read, so this ends in an
    // exception.
    QTest::newRow("no data") << 200 << R"({"success":true})"
                             << "error"
                             << "";
    QTest::newRow("data not an object") << 200 << R"({"data":[]})"
                                        << "error"
                                        << "";
    QTest::newRow("not JSON") << 200 << "<html>"
                              << "error"
                              << "";
    QTest::newRow("cut off") << 200 << R"({"data":{"receipt_gnk_time":)"
                             << "error"
                             << "";
    QTest::newRow("null QR link")
        << 200
        << R"({"data":{"receipt_gnk_time":"2024-03-05 10:20:30","receipt_gnk_receiptseq":null,)"
           R"("receipt_gnk_fiscalsign":"1","receipt_gnk_qrcodeurl":null}})"
        << "true"
        << "";
    // Accepted is fiscalised: a field of the reply that cannot be read never fails the sale.
    QTest::newRow("fiscal time unreadable") << 200 << R"({"data":{"receipt_gnk_time":"завтра"}})"
                                            << "true"
                                            << "";
    // A sign of the wrong type is passed over and not converted; the sale still counts as
    // accepted.
    QTest::newRow("fiscal sign a number")
        << 200 << R"({"data":{"receipt_gnk_time":"2024-03-05 10:20:30","receipt_gnk_fiscalsign":5}})"
        << "true"
        << "";
    QTest::newRow("QR link and number maps")
        << 200 << R"({"data":{"receipt_gnk_qrcodeurl":{"u":1},"receipt_gnk_receiptseq":[7]}})"
        << "true"
        << "";
}

void tst_Postings::replyShapes()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, outcome);
    // Used for one request, after which the emulator answers by itself again.
    QVERIFY(emu.force(
        {{"path", "/api/v1/operations"}, {"status", status}, {"body", toStdString(body)}, {"times", 1}}));
    auto r = cart();
    r->receipt_gnk_receivedcash = 1500;
    QString got;
    try {
        // Three outcomes are told apart: accepted, refused, and not understood, which arrives as
        // an exception.
        got = run(sendToBack(*r)) ? "true" : "false";
    } catch (const std::exception &) {
        got = "error";
    }
    QCOMPARE(got, outcome);
    QTEST(r->receipt_gnk_qrcodeurl, "qr");
    const size_t archived = storage().read("operations")->size();
    // One archived receipt for an acceptance and none for the other two.
    QCOMPARE(archived, size_t(outcome == "true" ? 1 : 0));
    if (outcome != "true")
        QVERIFY(!r->receipt_gnk_fiscalsign); // nothing copied from a refused or unreadable reply
}

void tst_Postings::printerErrorAndClosedShiftSendNothing()
{
    auto r = cart();
    state::printerError = true;
    QCOMPARE(run(sendToBack(*r)), false);
    // Neither call gets as far as looking at the receipt, so the sale's cart can serve for the
    // refund too.
    QCOMPARE(run(sendToBackRefund(*r)), false);
    state::printerError = false;
    state::isShiftOpen = false;
    QCOMPARE(run(sendToBack(*r)), false);
    QCOMPARE(run(sendToBackRefund(*r)), false);
    state::isShiftOpen = true;
    // Checked at the service: all four calls were stopped before a request went out.
    QCOMPARE(operationBodies().size(), 0);

    // A further payment is still sent while the printer is reported missing.
    state::printerError = true;
    // How the service answers a payment for this unposted receipt does not matter here; only that
    // the posting was sent.
    try {
        run(sendToAvanceOrCredit(*r, 100, 1, 0, opType::Advance));
    } catch (const std::exception &) {
    }
    QCOMPARE(operationBodies().size(), 1);
    state::printerError = false;
}

void tst_Postings::secondPostingWhileFirstRunsIsIgnored()
{
    // The delay keeps the first posting unfinished while the second is tried.
    QVERIFY(emu.force({{"path", "/api/v1/operations"}, {"delay_ms", 300}, {"times", 1}}));
    auto first = cart();
    first->receipt_gnk_receivedcash = 1500;
    auto second = cart();
    second->receipt_gnk_receivedcash = 1500;
    // The coroutine runs up to its first wait before this returns, so the guard on the next line
    // is already taken.
    auto firstTask = sendToBack(*first);
    QVERIFY(posting::Guard::busy(posting::Kind::Sale));
    // The second posting is turned away with an exception and not queued, or a double press of the
    // button would sell twice.
    QVERIFY_THROWS_EXCEPTION(posting::PostingBusy, run(sendToBack(*second)));
    QVERIFY(run(std::move(firstTask)));
    // The guard is released with the end of the first posting, so the next sale can go out.
    QVERIFY(!posting::Guard::busy(posting::Kind::Sale));
    QCOMPARE(operationBodies().size(), 1);
}

void tst_Postings::refundBodyWritesMidnightAs24()
{
    auto r = cart(opType::Refund);
    // The hour after midnight is sent as 24 with the date unchanged: 2024-03-05 00:15:30 becomes
    // 20240305241530.
    r->fiscal_time = QDateTime(QDate(2024, 3, 5), QTime(0, 15, 30));
    r->receipt_gnk_receiptseq = "41";
    r->receipt_gnk_fiscalsign = "998877665544";
    r->receipt_gnk_receivedcash = 1234.5;
    QCOMPARE(run(sendToBackRefund(*r)), false); // the service knows no such sale
    const Json body = lastOperation();
    // The terminal id is missing at the top level of a refund; it stands in RefundInfo, together
    // with the number, time and sign of the sale.
    QCOMPARE(keysOf(body),
             (std::vector<std::string>{"module_operation_type", "receipt_sum", "receipt_cashier_name",
                                       "receipt_gnk_receivedcash", "receipt_gnk_receivedcard",
                                       "receipt_gnk_time", "RefundInfo", "items", "location"}));
    QCOMPARE(body["module_operation_type"], Json("4"));
    QCOMPARE(body["RefundInfo"],
             Json::parse(toStdString(QString(R"({"TerminalID":"%1","ReceiptSeq":"41",)"
                                             R"("DateTime":"20240305241530","FiscalSign":"998877665544"})")
                                         .arg(state::fmNumber))));
    // A refused refund leaves no trace in the archive.
    QCOMPARE(storage().read("operations")->size(), size_t(0));
}

void tst_Postings::refundOfAFiscalisedSale()
{
    auto sale = cart();
    sale->receipt_gnk_receivedcash = 1500;
    QVERIFY(run(sendToBack(*sale)));
    auto refund = refundOf(*sale);
    const auto soldAt = sale->fiscal_time;
    QVERIFY(run(sendToBackRefund(*refund)));
    QCOMPARE(refund->fiscal_time, soldAt); // the refund keeps the sold receipt's time
    // The refund is a fiscal receipt of its own, so the sign copied from the sale must have been
    // replaced.
    QVERIFY(refund->receipt_gnk_fiscalsign != sale->receipt_gnk_fiscalsign);

    // Refunding the same units again is refused by the service.
    auto again = sale->clone();
    again->module_operation_type = opType::Refund;
    QCOMPARE(run(sendToBackRefund(*again)), false);
}

void tst_Postings::companyDecorationsNeverFailAFiscalisedReceipt_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // as JSON
    QTest::addColumn<QString>("archived");
    // Each entry gives a label, the value as JSON and the text expected in the archive: numbers
    // become text, maps, lists and booleans become empty, and null becomes the wording for missing
    // data.
    const QList<std::array<const char *, 3>> values = {
        {"whole number", "12345", "12345"}, {"fraction", "1.5", "1.5"}, {"map", R"({"ru":"Магазин"})", ""},
        {"list", R"(["Магазин"])", ""},     {"boolean", "true", ""},    {"null", "null", "нет данных"}};
    for (const char *field : {"name", "tradepoint_name", "tradepoint_address"})
        for (const auto &[kind, value, archived] : values)
            QTest::addRow("%s, %s", field, kind) << field << value << QString::fromUtf8(archived);
}

void tst_Postings::companyDecorationsNeverFailAFiscalisedReceipt()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, archived);
    Json company = *storage().read("companyData");
    // Puts the odd value into the stored company data, from which the archive rows take their
    // texts.
    company[toStdString(field)] = Json::parse(value.toStdString());
    storage().write("companyData", company);

    auto sale = cart();
    sale->receipt_gnk_receivedcash = 1500;
    QVERIFY(run(sendToBack(*sale)));
    auto refund = refundOf(*sale);
    QVERIFY(run(sendToBackRefund(*refund)));
    auto advance = cart(opType::Advance);
    advance->receipt_gnk_receivedcash = 234.5;
    QVERIFY(run(sendToBack(*advance)));
    auto pay = advance->clone();
    pay->receipt_gnk_receivedcash = 1;
    // The arguments are what is still owed, 1234.5 - 234.5 = 1000, the number of the last payment,
    // what was paid before, and the kind.
    QVERIFY(run(sendToAvanceOrCredit(*pay, advance->receipt_sum() - 234.5, 1, 234.5, opType::Advance)));

    const Json archive = *storage().read("operations");
    // Sale, refund, advance and further payment have each been archived in spite of the odd value.
    QCOMPARE(archive.size(), size_t(4));
    // The company's name is archived under another key than the one it is stored under; the other
    // two keep theirs.
    const std::string key = field == "name" ? "company" : toStdString(field);
    for (const Json &row : archive)
        QCOMPARE(toQString(row[key].get<std::string>()), archived);
}

void tst_Postings::furtherPaymentWithoutAvansedIsStillArchived()
{
    auto advance = cart(opType::Advance);
    advance->receipt_gnk_receivedcash = 234.5;
    QVERIFY(run(sendToBack(*advance)));
    // The service accepts the payment but gives the paid total as a word. The till must then work
    // it out itself, as 234.5 + 100.
    QVERIFY(emu.force({{"path", "/api/v1/operations"},
                       {"status", 200},
                       {"body", R"({"data":{"avansed":"много","receipt_gnk_receiptseq":2}})"},
                       {"times", 1}}));
    auto pay = advance->clone();
    pay->receipt_gnk_receivedcash = 100;
    QVERIFY(run(sendToAvanceOrCredit(*pay, advance->receipt_sum() - 234.5, 1, 234.5, opType::Advance)));
    QCOMPARE(pay->avansed, 334.5); // what the till counts: paid before and now
    // The advance and the further payment are separate entries.
    QCOMPARE(storage().read("operations")->size(), size_t(2));
}

void tst_Postings::furtherPaymentBodies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("card");
    QTest::addColumn<QString>("payment");
    QTest::newRow("advance, cash")
        << int(opType::Advance) << 50.0 << 0.0
        << R"({"avansed":1234,"paid":5000.0,"receipt_gnk_fiscalsign":"FS1","total_sum":1234,)"
           R"("credited":0,"receipt_gnk_receiptseq":2,"type":"avance"})";
    QTest::newRow("credit, mixed")
        << int(opType::Credit) << 30.0 << 20.0
        << R"({"avansed":0,"paid":2000.0,"receipt_gnk_fiscalsign":"FS1","total_sum":1234,)"
           R"("credited":20.0,"receipt_gnk_receiptseq":2,"type":"credit"})";
}

void tst_Postings::furtherPaymentBodies()
{
    QFETCH(int, kind);
    QFETCH(double, cash);
    QFETCH(double, card);
    QFETCH(QString, payment);
    auto r = cart(kind);
    // A made-up sign: the service does not know it and refuses, but the body has been recorded by
    // then.
    r->receipt_gnk_fiscalsign = "FS1";
    r->receipt_gnk_receivedcash = cash;
    r->receipt_gnk_receivedcard = card;
    // The odd fractions show how amounts are cut and not rounded: 99.999 still owed must become
    // 9999 tiyin and not 10000.
    QCOMPARE(run(sendToAvanceOrCredit(*r, 99.999, 1, 1234.56, kind)), false); // unknown chain at the service
    const Json body = lastOperation();
    QCOMPARE(keysOf(body), (std::vector<std::string>{"avansed", "module_operation_type", "receipt_sum",
                                                     "module_gnk_terminalid", "receipt_cashier_name",
                                                     "receipt_gnk_receivedcash", "receipt_gnk_receivedcard",
                                                     "receipt_gnk_fiscalsign", "receipt_gnk_receiptseq",
                                                     "receipt_gnk_time", "items", "payment", "location"}));
    // What was paid before is first cut to whole units, 1234.56 to 1234, and then turned into
    // tiyin.
    QCOMPARE(body["avansed"], Json(123400));
    // Further payments have their own type codes, one for an advance and one for a credit.
    QCOMPARE(body["module_operation_type"], Json(kind == opType::Advance ? "9" : "11"));
    QCOMPARE(body["receipt_sum"], Json(9999));
    QCOMPARE(body["receipt_gnk_receivedcash"], Json(qint64(cash * 100)));
    QCOMPARE(body["receipt_gnk_receivedcard"], Json(qint64(card * 100)));
    // One more than the number passed in: the last payment was 1, so this one is 2.
    QCOMPARE(body["receipt_gnk_receiptseq"], Json(2));
    QCOMPARE(body["payment"], Json::parse(payment.toStdString()));
}

void tst_Postings::furtherPaymentChainAtTheService()
{
    auto advance = cart(opType::Advance);
    advance->receipt_gnk_receivedcash = 234.5;
    QVERIFY(run(sendToBack(*advance)));
    const double total = advance->receipt_sum();
    auto pay = advance->clone();
    // In binary floating point 0.29 * 100 is 28.999999999999996, so cutting the product would lose
    // a tiyin and send 28.
    pay->receipt_gnk_receivedcash = 0.29; // cut on the decimal amount: 29 tiyin
    pay->receipt_gnk_receivedcard = 0;
    QVERIFY(run(sendToAvanceOrCredit(*pay, total - 234.5, 1, 234.5, opType::Advance)));
    QCOMPARE(lastOperation()["receipt_gnk_receivedcash"], Json(29));
    // 234.5 from the advance and 0.29 from now.
    QCOMPARE(pay->avansed, 234.79);
    QVERIFY(pay->receipt_gnk_receiptseq.has_value());

    // The same payment number again is not the next in the chain.
    auto wrong = advance->clone();
    wrong->receipt_gnk_receivedcash = 1;
    // It passes 1 as the last number again and so posts number 2 a second time, which the service
    // refuses.
    QCOMPARE(run(sendToAvanceOrCredit(*wrong, total - 234.79, 1, 234.79, opType::Advance)), false);
}

void tst_Postings::shiftPostings()
{
    // The shift is open (init); closing it posts type 2 with the three texts.
    auto sale = cart();
    sale->receipt_gnk_receivedcash = 1500;
    QVERIFY(run(sendToBack(*sale)));
    const Json closed = run(GnkXReportBloc::closeShift());
    QVERIFY(!closed.empty());
    // A refused closing comes back with the text "false", so this rules that out while allowing a
    // result without the key.
    QVERIFY(!closed.contains("success") || closed["success"] != Json("false"));
    QCOMPARE(state::isShiftOpen, false);
    const Json body = lastOperation();
    // A shift posting carries neither sums nor items nor a location.
    QCOMPARE(keysOf(body),
             (std::vector<std::string>{"module_operation_type", "receipt_gnk_time", "receipt_cashier_name"}));
    QCOMPARE(body["module_operation_type"], Json("2"));
    QCOMPARE(body["receipt_cashier_name"], Json(kCashierName));

    run(GnkXReportBloc::openShift());
    QCOMPARE(lastOperation()["module_operation_type"], Json("1"));
    QCOMPARE(state::isShiftOpen, true);

    // A closing whose result is empty is not accepted: the shift counts as still open.
    QVERIFY(emu.force({{"path", "/api/v1/operations"}, {"body", R"({"data":{"result":{}}})"}, {"times", 1}}));
    // Set to false first, so that the check below can only pass if the failed closing sets it back
    // to true.
    state::isShiftOpen = false;
    QCOMPARE(run(GnkXReportBloc::closeShift()), Json::parse(R"({"success":"false"})"));
    QCOMPARE(state::isShiftOpen, true);

    // No data at all: the same.
    QVERIFY(emu.force({{"path", "/api/v1/operations"}, {"body", R"({"success":false})"}, {"times", 1}}));
    QCOMPARE(run(GnkXReportBloc::closeShift()), Json::parse(R"({"success":"false"})"));

    // Data without a result, and a dropped connection, end with an error and leave the flag.
    state::isShiftOpen = true;
    // Differs from the empty result above: here the result is missing altogether, and that is an
    // error and not a refusal.
    QVERIFY(emu.force({{"path", "/api/v1/operations"}, {"body", R"({"data":{}})"}, {"times", 1}}));
    QVERIFY_THROWS_EXCEPTION(std::exception, run(GnkXReportBloc::closeShift()));
    QVERIFY(emu.force({{"path", "/api/v1/operations"}, {"drop", true}, {"times", 1}}));
    QVERIFY_THROWS_EXCEPTION(std::exception, run(GnkXReportBloc::closeShift()));
    // After an error the state of the shift is unknown, so the flag keeps its old value.
    QCOMPARE(state::isShiftOpen, true);
}

void tst_Postings::refusedShiftOpeningLeavesItClosed()
{
    state::isShiftOpen = false;
    // For an opening, both the boolean and the text "false" are a refusal, unlike the success key
    // of a sale's reply.
    for (const char *result :
         {R"({"data":{"result":{"success":false}}})", R"({"data":{"result":{"success":"false"}}})"}) {
        QVERIFY(emu.force({{"path", "/api/v1/operations"}, {"status", 500}, {"body", result}, {"times", 1}}));
        run(GnkXReportBloc::openShift());
        QCOMPARE(state::isShiftOpen, false);
    }
    // Any status is fine for an opening that has a result.
    QVERIFY(emu.force({{"path", "/api/v1/operations"},
                       {"status", 500},
                       {"body", R"({"data":{"result":{"OpenTime":"x"}}})"},
                       {"times", 1}}));
    run(GnkXReportBloc::openShift());
    // A result without a success key counts as opened, even with status 500.
    QCOMPARE(state::isShiftOpen, true);
}

// The steps of a till's start (company data, module set-up, shift opening, a sale) run again
// against the same emulator: the second opening is refused at once and the till sells on.
void tst_Postings::setUpStepsTwiceWithoutAReset()
{
    run(getCompanyData());
    QVERIFY(run(setUpFm()).has_value());
    QElapsedTimer answered;
    answered.start();
    const Json refused = run(GnkXReportBloc::openShift());
    // A refusal has to come back promptly and not only when a time limit runs out; 10 s leaves
    // room for a slow machine.
    QVERIFY2(answered.elapsed() < 10000, "the refused opening took its time");
    QCOMPARE(refused, Json::parse(R"({"success":false})"));
    // A refused opening leaves the flag as it was, here true, because the shift from init() is
    // still open.
    QCOMPARE(state::isShiftOpen, true);
    QCOMPARE(operationBodies().size(), 1);
    auto sale = cart();
    sale->receipt_gnk_receivedcash = 1500;
    QVERIFY(run(sendToBack(*sale)));
    // Still the first shift: the refused opening did not start another.
    QCOMPARE(emu.state()["shift_number"], Json(1));
}

void tst_Postings::cashierNameOfOneWordSendsNothing()
{
    state::cashier()["fullName"] = "Алишер";
    auto r = cart();
    // The posted name needs two words, and building it comes before any request, so a bad name
    // costs no posting.
    QVERIFY_THROWS_EXCEPTION(ConversionError, run(sendToBack(*r)));
    QVERIFY_THROWS_EXCEPTION(ConversionError, run(GnkXReportBloc::openShift()));
    QCOMPARE(operationBodies().size(), 0);
}

// Each way in which the set-up can fail has to end in the error state; only a module that was
// found gives the loaded one.
void tst_Postings::fmBlocStates_data()
{
    QTest::addColumn<QString>("setup"); // "ok", "absent", "drop", "not-json"
    QTest::addColumn<QString>("last");
    QTest::newRow("module found") << "ok"
                                  << "loaded";
    QTest::newRow("no module") << "absent"
                               << "error";
    QTest::newRow("dropped connection") << "drop"
                                        << "error";
    QTest::newRow("not JSON") << "not-json"
                              << "error";
    QTest::newRow("success missing") << "no-success"
                                     << "error";
}

void tst_Postings::fmBlocStates()
{
    QFETCH(QString, setup);
    QFETCH(QString, last);
    // The module number in storage is put back at the end, because this test overwrites it.
    const Json storedBefore = storage().read("fm_number").value_or(Json());
    // A recognisable value, so a failed set-up that wrote to storage would be noticed.
    storage().write("fm_number", "old");
    if (setup == "absent")
        QVERIFY(emu.setFmCode(0, false));
    if (setup == "drop")
        QVERIFY(emu.force({{"path", "/api/v1/fiscal/set_up_fm"}, {"drop", true}}));
    if (setup == "not-json")
        QVERIFY(emu.force({{"path", "/api/v1/fiscal/set_up_fm"}, {"body", "oops"}}));
    if (setup == "no-success")
        QVERIFY(emu.force({{"path", "/api/v1/fiscal/set_up_fm"}, {"body", R"({"data":{"data":"X"}})"}}));

    FmBloc bloc;
    QStringList seen;
    connect(&bloc, &FmBloc::stateChanged, this, [&](const FmState &s) {
        // Relies on the order of the alternatives in FmState: loading, loaded, error.
        seen << QStringList{"loading", "loaded", "error"}.at(int(s.index()));
    });
    bloc.add(FmLoadEvent{});
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(seen, (QStringList{"loading", last}));
    if (last == "loaded") {
        QCOMPARE(storage().read("fm_number"), std::optional<Json>(Json(toStdString(state::fmNumber))));
        QVERIFY(state::fmCheckTimer);
    } else {
        // A failure clears the number in use but not the stored one, and it also does away with
        // the timer started by the set-up in init().
        QCOMPARE(state::fmNumber, QString());
        QCOMPARE(storage().read("fm_number"), std::optional<Json>(Json("old"))); // nothing stored
        QVERIFY(!state::fmCheckTimer);
    }
    // Holds for success and failure alike; otherwise a failed start could not be tried again.
    QVERIFY(state::fmSetUpAllowed);
    // The replies above were forced without a count, so they would go on until cleared.
    QVERIFY(emu.clearForces());
    storage().write("fm_number", storedBefore);
}

void tst_Postings::setUpTimeOutReopensTheGuard()
{
    const std::chrono::milliseconds saved = timing::fmSetUp;
    const auto restore = qScopeGuard([saved] { timing::fmSetUp = saved; });
    // Far below the 2 s delay set next, so the first set-up is sure to run out of time.
    timing::fmSetUp = std::chrono::milliseconds(200);
    QVERIFY(emu.force({{"path", "/api/v1/fiscal/set_up_fm"}, {"delay_ms", 2000}, {"times", 1}}));
    FmBloc bloc;
    QList<int> seen;
    connect(&bloc, &FmBloc::stateChanged, this, [&](const FmState &s) { seen << int(s.index()); });
    bloc.add(FmLoadEvent{});
    bloc.add(FmLoadEvent{}); // meets the guard: an error at once, no second request
    // Both events are handled up to this point without the event loop: the first load is waiting,
    // the second has shown loading and then the error.
    QCOMPARE(seen, (QList<int>{0, 0, 2}));
    // The fourth state is the error of the first load, once its limit has passed.
    QTRY_COMPARE(seen.size(), 4);
    QCOMPARE(seen.last(), 2);
    QVERIFY(state::fmSetUpAllowed);
    bloc.add(FmLoadEvent{}); // the retry goes out at once
    // Loading and then loaded, since the delay applied to one request only.
    QTRY_COMPARE(seen.size(), 6);
    QCOMPARE(seen.last(), 1);
    int setUps = 0;
    for (const auto &r : emu.journal())
        setUps += r["path"] == "/api/v1/fiscal/set_up_fm";
    // Three loads but two requests: the one stopped by the guard did not reach the service.
    QCOMPARE(setUps, 2);
}

void tst_Postings::watchdogSendsBackToSignIn()
{
    RecordingNavigator navigator;
    NavigationService::setNavigator(&navigator);
    // Has to come before the set-up below, which starts the timer with this interval.
    timing::fmWatchdog = std::chrono::milliseconds(50);
    // Whatever happens below, no watchdog outlives this test or reaches its navigator.
    const auto restore = qScopeGuard([this] {
        // The navigator is local to this test, so the pointer to it must be gone before it is. The
        // guard is declared after it and therefore runs first.
        NavigationService::setNavigator(nullptr);
        timing::fmWatchdog = std::chrono::hours(1);
        if (state::fmCheckTimer)
            state::fmCheckTimer->stop();
        emu.setFmCode(0);
    });
    QVERIFY(run(setUpFm()).has_value());
    state::fmNumber = "UZ1";
    // A page other than the first, so that the return to page 0 can be seen.
    state::authPageController().jumpToPage(2);
    // Time for about four checks at 50 ms each.
    QTest::qWait(200);
    QVERIFY(navigator.pushed.isEmpty()); // code 0 keeps it running
    // A code other than 0 means the module is no longer fit for use; the next check acts on it.
    QVERIFY(emu.setFmCode(2));
    QTRY_COMPARE(navigator.pushed, QStringList{"/auth"});
    QCOMPARE(state::fmNumber, QString());
    QCOMPARE(state::authPageController().initialPage(), 0);
    QVERIFY(!state::fmCheckTimer);
    // Cleared only once the timer has gone, so that any later request must come from a watchdog
    // still running.
    QVERIFY(emu.clearJournal());
    QTest::qWait(200);
    QCOMPARE(navigator.pushed.size(), 1);
    QCOMPARE(emu.journal().size(), size_t(0)); // no info requests once it has stopped
}

// A readable reply sets both the state and the flag. A reply that is missing or unreadable gives
// no state and leaves the flag alone, since it says nothing about the shift.
void tst_Postings::shiftStateLoads_data()
{
    QTest::addColumn<QString>("body"); // empty: the emulator's own reply after closing the shift
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("states");
    QTest::addColumn<bool>("open");
    QTest::newRow("open") << "" << false << "open" << true;
    QTest::newRow("closed: empty time")
        << R"({"success":true,"data":{"result":{"OpenTime":""}}})" << false << "closed" << false;
    QTest::newRow("closed: text null")
        << R"({"data":{"result":{"OpenTime":"null"}}})" << false << "closed" << false;
    QTest::newRow("closed: absent") << R"({"data":{"result":{}}})" << false << "closed" << false;
    // The refusal outweighs the opening time in the same reply: the shift counts as closed.
    QTest::newRow("success false") << R"({"success":false,"data":{"result":{"OpenTime":"2024"}}})" << false
                                   << "error" << false;
    QTest::newRow("success as text false")
        << R"({"success":"false","data":{"result":{"OpenTime":"2024-03-05"}}})" << false << "open" << true;
    QTest::newRow("dropped") << "" << true << "" << true;
    QTest::newRow("not JSON") << "oops" << false << "" << true;
    QTest::newRow("result unreadable") << R"({"data":{"result":[]}})" << false << "" << true;
}

void tst_Postings::shiftStateLoads()
{
    QFETCH(QString, body);
    QFETCH(bool, drop);
    QFETCH(QString, states);
    QFETCH(bool, open);
    if (drop)
        QVERIFY(emu.force({{"path", "/api/v1/zReport"}, {"drop", true}, {"times", 1}}));
    else if (!body.isEmpty())
        QVERIFY(emu.force({{"path", "/api/v1/zReport"}, {"body", toStdString(body)}, {"times", 1}}));
    // Starting from true shows which rows change the flag and which leave it.
    state::isShiftOpen = true;
    GnkXReportBloc bloc;
    QStringList seen;
    connect(&bloc, &GnkXReportBloc::stateChanged, this, [&](const GnkXReportState &s) {
        seen << QStringList{"initial", "open", "closed", "error"}.at(int(s.index()));
    });
    bloc.add(GnkXReportLoadEvent{});
    if (!states.isEmpty()) {
        QTRY_COMPARE(seen.join(","), states);
    } else {
        // No state comes: a second request on the same path is answered after the first, and once
        // it is back the first reply has reached the holder too.
        HttpRequest probe;
        probe.path = QStringLiteral("/api/v1/zReport");
        // The forced reply was for one request, so this one gets the emulator's usual answer.
        runTask(httpSend(std::move(probe)));
        QCoreApplication::processEvents();
        // Still empty: the failed load passed without a change of state.
        QCOMPARE(seen.join(","), states);
    }
    QCOMPARE(state::isShiftOpen, open);
    if (states == "open")
        QVERIFY(std::get<GnkXReportOpenState>(bloc.state()).result.contains("OpenTime"));
    if (states.isEmpty())
        QVERIFY(std::holds_alternative<GnkXReportInitialState>(bloc.state()));
}

// The last tests are defined below this line, which is fine for members already declared in the
// class.
QTEST_GUILESS_MAIN(tst_Postings)
#include "tst_postings.moc"

void tst_Postings::hungPostingEndsAtItsLimit_data()
{
    QTest::addColumn<int>("kind");    // posting::Kind
    QTest::addColumn<bool>("silent"); // a server that reads the posting and never answers
    // Five kinds of posting, each with a late and a silent service, give ten rows.
    const std::pair<const char *, posting::Kind> kinds[] = {
        {"sale", posting::Kind::Sale},
        {"refund", posting::Kind::Refund},
        {"further payment", posting::Kind::FurtherPayment},
        {"shift opening", posting::Kind::OpenShift},
        {"shift closing", posting::Kind::CloseShift}};
    for (const auto &[name, kind] : kinds) {
        QTest::addRow("%s, late reply", name) << int(kind) << false;
        QTest::addRow("%s, never answered", name) << int(kind) << true;
    }
}

void tst_Postings::hungPostingEndsAtItsLimit()
{
    QFETCH(int, kind);
    QFETCH(bool, silent);
    const std::chrono::milliseconds saved = timing::postingReply;
    const auto restore = qScopeGuard([saved] { timing::postingReply = saved; });
    // Short enough for the test and far below both the 3 s delay and the 5 s of the silent server.
    timing::postingReply = std::chrono::milliseconds(200);

    auto r = cart(kind == int(posting::Kind::Refund) ? opType::Refund : opType::Sale);
    r->receipt_gnk_receivedcash = 1500;
    // A refund and a further payment refer to an earlier receipt, so they need a sign and a
    // number. The sign also serves to show later that nothing overwrote it.
    r->receipt_gnk_fiscalsign = "998877665544";
    r->receipt_gnk_receiptseq = "1";
    // Noted before the posting, so that an unchanged cart can be proved afterwards.
    const size_t linesBefore = r->items->size();
    const double sumBefore = r->receipt_sum();
    const auto timeBefore = r->fiscal_time;
    const bool shiftBefore = state::isShiftOpen;
    // The service takes the posting and answers long after the limit, or never: the silent server
    // holds the connection until it closes it itself after 5 s, which would end the posting in a
    // transport failure, not in NoReply.
    std::optional<SilentService> silentService;
    if (silent)
        silentService.emplace();
    else
        QVERIFY(emu.force({{"path", "/api/v1/operations"}, {"delay_ms", 3000}, {"times", 1}}));
    // Set up before the posting starts, since the first change may come before run() begins to
    // wait.
    QSignalSpy waiting(&state::waitingForFiscalService(), &BoolNotifier::changed);
    const int noRepliesBefore = state::fiscalServiceNoReply().value();

    // The lambda is kept in a variable that outlives run(), so its captures stay valid while the
    // coroutine waits. Calling a temporary lambda here would leave them dangling.
    auto task = [&]() -> QCoro::Task<void> {
        switch (posting::Kind(kind)) {
        case posting::Kind::Sale:
            co_await sendToBack(*r);
            break;
        case posting::Kind::Refund:
            co_await sendToBackRefund(*r);
            break;
        case posting::Kind::FurtherPayment:
            co_await sendToAvanceOrCredit(*r, 1000, 1, 234.5, opType::Advance);
            break;
        case posting::Kind::OpenShift:
            co_await GnkXReportBloc::openShift();
            break;
        case posting::Kind::CloseShift:
            co_await GnkXReportBloc::closeShift();
            break;
        }
    };
    try {
        run(task());
        QFAIL("the posting did not fail");
    } catch (const posting::NoReply &e) {
        // Any exception other than NoReply is not caught and fails the test, so a transport error
        // cannot pass for a time limit.
        QCOMPARE(QString::fromUtf8(e.what()), posting::noReplyMessage());
    }

    // Waiting was shown and is over; the cashier is told once; the cart and the shift are as they were.
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(waiting[0][0].toBool(), true);
    QCOMPARE(state::waitingForFiscalService().value(), false);
    // Counted up by one and not merely set, so telling the cashier twice would show.
    QCOMPARE(state::fiscalServiceNoReply().value(), noRepliesBefore + 1);
    QCOMPARE(r->items->size(), linesBefore);
    QCOMPARE(r->receipt_sum(), sumBefore);
    QCOMPARE(r->receipt_gnk_fiscalsign, std::optional<QString>("998877665544"));
    QCOMPARE(r->fiscal_time, timeBefore);
    QCOMPARE(state::isShiftOpen, shiftBefore);
    // Without an answer it is unknown whether the receipt was registered, so it goes into neither
    // archive.
    QCOMPARE(storage().read("operations"), std::optional<Json>(Json::array()));
    QCOMPARE(storage().read("offlineOperations"), std::optional<Json>(Json::array()));
    QVERIFY(!posting::Guard::busy(posting::Kind(kind)));
    // Posted once, never again by itself, even after the late reply has come and gone.
    if (silent) {
        const ScriptedServer &server = silentService->server;
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(server.requests[0].contains("/api/v1/operations"));
        // The server counts a close from the till's side, which sets this apart from its own close
        // after 5 s.
        QTRY_COMPARE(server.closedByClient, 1); // the till let the connection go at its limit
        // The next sale has to reach the emulator, so the silent server must be gone by then.
        silentService.reset();
    } else {
        QTest::qWait(300);
        QCOMPARE(operationBodies().size(), 1);
    }
    // The till sells again at once.
    auto next = cart();
    next->receipt_gnk_receivedcash = 1500;
    if (state::isShiftOpen)
        QVERIFY(run(sendToBack(*next)));
}

void tst_Postings::stalledWatchdogChecksAreAbandoned()
{
    const auto restore = qScopeGuard([this] {
        timing::fmWatchdog = std::chrono::hours(1);
        if (state::fmCheckTimer)
            state::fmCheckTimer->stop();
        emu.clearForces();
    });
    // Forced without a count, so each check stalls; at 60 s none is answered while the test runs.
    QVERIFY(emu.force({{"path", "/api/v1/info"}, {"delay_ms", 60000}}));
    // Set before the watchdog starts, since it takes its interval from here.
    timing::fmWatchdog = std::chrono::milliseconds(30);
    runCheckFmModule();
    // Counts the requests as the emulator has recorded them, including those it is still holding
    // back.
    const auto infoRequests = [this] {
        int n = 0;
        for (const auto &r : emu.journal())
            n += r["path"] == "/api/v1/info";
        return n;
    };
    // A silent service: each tick gives up the last check and asks again...
    QTRY_VERIFY_WITH_TIMEOUT(infoRequests() >= 8, 20000);
    // ...so one connection at most stays open.
    QTRY_VERIFY_WITH_TIMEOUT(emu.state()["open_connections"].get<int>() <= 1, 5000);
    // Two are allowed at this moment, since a new check may open its connection before the close
    // of the last one has been noticed.
    QVERIFY(emu.state()["open_connections"].get<int>() <= 2);
}
