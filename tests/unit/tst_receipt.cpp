/*
 * Checks the Receipt model from cart arithmetic through parking and cloning to reading stored rows
 * and writing the archive form. The tests build their own receipts but share process-wide state:
 * the stored company data, the list of parked receipts, the notifiers and the selected cashier
 * name. Company data has to be written, then reloaded, and then a Receipt constructed, because a
 * new receipt already carries the tax number and module id taken from it. Data-driven tests take
 * their inputs and expected results from the matching _data slot.
 */
#include <QSignalSpy>
#include <QtTest>

#include "models/receipt.h"
#include "utils/env.h"
#include "utils/state.h"

namespace {
// Builds a fresh record on each call, with the id also forming the name, so product("1") gives "1"
// and "P1". Two calls with the same id give separate objects that the cart still treats as the
// same product. Count and discount keep the defaults of Product.
ProductPtr product(const char *id, double price = 1000, int vat = 0)
{
    return std::make_shared<Product>(Product{.fiscal_product_id = QString(id),
                                             .product_name = QString("P") + id,
                                             .product_price = price,
                                             .product_vat_percent = vat});
}

// Starts from the smallest row the reader accepts, a type and a time, and lays the patch over it.
// The update replaces whole top-level keys, and a null in the patch is stored as null rather than
// removing the key, which the "no time" case relies on.
Json row(const char *patch = "{}")
{
    Json r = Json::parse(R"({"module_operation_type":"3","receipt_gnk_time":"2024-03-05 10:20:30"})");
    r.update(Json::parse(patch));
    return r;
}
} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests, pairing name()
// with name_data(). Because the class is declared in a .cpp file, its generated moc code has to be
// included at the end of the same file.
class tst_Receipt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void totals_data();
    void totals();
    void addProductMergesUnlessForced();
    void cartOperationsEmitOrFlip();
    void minusStopsAtZero();
    void replaceProduct();
    void clearKeepsNonHeaderFields();
    void parkAndRestoreShareTheList();
    void cloneLeavesListFieldsNew();
    void fiscalTimeWritesMidnightAs24();
    void readsRows_data();
    void readsRows();
    void rejectsRows_data();
    void rejectsRows();
    void archiveForm();
    void companyDataDefaults();
    void receiptTin_data();
    void receiptTin();
};

// Qt Test calls this before each test function and again before each data row, so company data or
// parked receipts left by one case do not reach the next. The reload has to follow the write to
// pick up the empty object.
void tst_Receipt::init()
{
    storage().write("companyData", Json::object());
    reloadCompanyData();
    state::leftReceipts().clear();
}

void tst_Receipt::totals_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("vat");
    QTest::addColumn<int>("discount");
    QTest::addColumn<double>("sum");
    QTest::addColumn<double>("vatSum");
    QTest::addColumn<double>("discountSum");
    // VAT is contained in the price, not added to it: 11200 * 12 / 112 = 1200.
    QTest::newRow("no discount") << 11200.0 << 12 << 0 << 11200.0 << 1200.0 << 0.0;
    // The discount comes off before VAT is taken out: 11200 less 10% is 10080, and 10080 * 12 /
    // 112 = 1080. The discount sum is the remaining 1120.
    QTest::newRow("discount 10") << 11200.0 << 12 << 10 << 10080.0 << 1080.0 << 1120.0;
}

void tst_Receipt::totals()
{
    QFETCH(double, price);
    QFETCH(int, vat);
    QFETCH(int, discount);
    Receipt r;
    QCOMPARE(r.receipt_sum(), 0.0);
    r.receipt_gnk_receivedcash = 500;
    r.receipt_gnk_receivedcard = 700;
    // With an empty cart the sum is 0, so the change equals everything received, 500 in cash plus
    // 700 by card.
    QCOMPARE(r.receipt_odd(), 1200.0);
    auto p = product("1", price, vat);
    r.addProduct(p, false);
    // The discount is set on the stored line, because addProduct keeps a copy and a change to p
    // would not reach the cart.
    r.items->front()->discount_percent = discount;
    QTEST(r.receipt_sum(), "sum");
    QTEST(r.receipt_vat(), "vatSum");
    QTEST(r.receipt_discount(), "discountSum");
    // The change may go negative and is not cut off at zero: with no discount it is 1200 - 11200 =
    // -10000.
    QCOMPARE(r.receipt_odd(), 1200.0 - r.receipt_sum());
}

void tst_Receipt::addProductMergesUnlessForced()
{
    Receipt r;
    auto p = product("1");
    // A count already on the record is not carried into the cart; the add starts the line at 1
    // whatever the caller had set.
    p->count = 5;
    r.addProduct(p, false);
    QCOMPARE(p->count, 1.0); // the caller's record ends with count 1
    r.addProduct(p, false);
    QCOMPARE(r.items->size(), size_t(1));
    QCOMPARE(r.items->front()->count, 2.0);

    Receipt marked;
    // Passing true appends a separate line even when the product is already in the cart, so two
    // such adds give two lines with count 1.
    marked.addProduct(p, true);
    marked.addProduct(p, true);
    QCOMPARE(marked.items->size(), size_t(2));
    // An unforced add raises every matching line, not just the first one, so both go from 1 to 2.
    marked.addProduct(p, false);
    QCOMPARE(marked.items->at(0)->count, 2.0);
    QCOMPARE(marked.items->at(1)->count, 2.0);
    QVERIFY(marked.items->at(0) != p); // lines are copies
}

// Receipt changes are announced in two ways: the stateChanged signal of the receipt itself and the
// shared notifiers in state. Adding uses both, plus and minus use just the notifiers, and replace
// and clear use just the signal. Listeners depend on this split, so moving an operation from one
// channel to the other changes who gets updated.
void tst_Receipt::cartOperationsEmitOrFlip()
{
    Receipt r;
    // A spy records signals from its creation onwards, so the counts below start at zero even
    // though the notifiers are shared with other tests.
    QSignalSpy emitted(&r, &Receipt::stateChanged);
    QSignalSpy receiptFlips(&state::receiptChange(), &BoolNotifier::changed);
    QSignalSpy countFlips(&state::countThisProduct(), &BoolNotifier::changed);
    QSignalSpy setState(&state::setStateFunc(), &BoolNotifier::changed);

    auto p = product("1");
    r.addProduct(p, false);
    QCOMPARE(emitted.count(), 1);
    QCOMPARE(receiptFlips.count(), 1);
    QCOMPARE(countFlips.count(), 1);
    QCOMPARE(r.state().size(), size_t(1));

    // plusProduct takes the stored line, while minusProduct gets the caller's record and has to
    // find the matching line itself. Each flips both notifiers once, taking the counts from 1 to
    // 3.
    r.plusProduct(r.items->front());
    r.minusProduct(*p);
    QCOMPARE(emitted.count(), 1);
    QCOMPARE(receiptFlips.count(), 3);
    QCOMPARE(countFlips.count(), 3);

    r.replaceProduct(product("2"));
    r.leftOffReceipt();
    r.clearReceipt();
    QCOMPARE(emitted.count(), 3); // replace and clear emit, parking does not
    QCOMPARE(receiptFlips.count(), 3);
    QCOMPARE(countFlips.count(), 3);
    QCOMPARE(setState.count(), 0);
    QVERIFY(r.state().empty());
}

// Taking a product down to zero keeps its line in the cart, and a further minus leaves the count
// at zero instead of going below it.
void tst_Receipt::minusStopsAtZero()
{
    Receipt r;
    auto p = product("1");
    r.addProduct(p, false);
    r.minusProduct(*p);
    QCOMPARE(r.items->size(), size_t(1));
    QCOMPARE(r.getProductCount(*p), 0);
    r.minusProduct(*p);
    QCOMPARE(r.items->front()->count, 0.0);

    // A fractional count of 0.5 is reported as the whole number 0, although the line still holds a
    // quantity. Subtracting 1 would give -0.5, so the result is held at 0.
    r.items->front()->count = 0.5;
    QCOMPARE(r.getProductCount(*p), 0);
    r.minusProduct(*p);
    QCOMPARE(r.items->front()->count, 0.0);
}

// Replacing puts the given record into every matching line, so both lines then point to one object
// and an edit through either shows in both. The price differs here and the lines still match, so
// price is not part of the comparison.
void tst_Receipt::replaceProduct()
{
    Receipt r;
    r.addProduct(product("1"), true);
    r.addProduct(product("1"), true);
    auto replacement = product("1", 5000);
    r.replaceProduct(replacement);
    QCOMPARE(r.items->size(), size_t(2));
    QCOMPARE(r.items->at(0), replacement); // the record itself, not a copy
    QCOMPARE(r.items->at(1), replacement);
    // With no matching line, the record is appended instead, growing the cart from 2 lines to 3.
    auto other = product("9");
    r.replaceProduct(other);
    QCOMPARE(r.items->size(), size_t(3));
    QCOMPARE(r.items->back(), other);
}

// Clearing resets the payment amounts, operation type, comment, receipt number and offline flag,
// but leaves receipt_id, avansed and the QR code address as they were. Code that reuses a receipt
// for the next sale has to know which values survive.
void tst_Receipt::clearKeepsNonHeaderFields()
{
    Receipt r;
    r.addProduct(product("1"), false);
    r.module_operation_type = opType::Credit;
    r.receipt_gnk_receivedcash = 100;
    r.receipt_gnk_receivedcard = 200;
    r.receipt_id = "r-17";
    r.avansed = 300;
    r.receipt_gnk_qrcodeurl = "https://qr";
    r.offline = false;
    r.comment = "комментарий";
    r.receipt_gnk_receiptseq = "12";
    state::selectedCashierName = "Иван Петров Сергеевич";
    const LinesPtr before = r.items;

    r.clearReceipt();
    QVERIFY(r.items->empty());
    // The receipt gets a new list instead of having the old one emptied. A restored receipt shares
    // its list with the parked one, so emptying it in place would wipe the parked lines too.
    QVERIFY(r.items != before);
    QCOMPARE(r.module_operation_type, opType::Sale);
    QCOMPARE(r.receipt_gnk_receivedcash, 0.0);
    QCOMPARE(r.receipt_gnk_receivedcard, 0.0);
    QCOMPARE(r.offline, true);
    QVERIFY(!r.comment);
    QVERIFY(!r.receipt_gnk_receiptseq);
    QCOMPARE(r.receipt_cashier_name, state::selectedCashierName);
    QCOMPARE(r.receipt_id, QString("r-17"));
    QCOMPARE(r.avansed, 300.0);
    QCOMPARE(r.receipt_gnk_qrcodeurl, QString("https://qr"));
    // init() does not reset the cashier name, so the test puts it back itself.
    state::selectedCashierName.clear();
}

// Parking stores a deep copy, with its own list and its own lines, but restoring takes over the
// parked list itself. The parked entry also stays in the list of parked receipts after a restore.
void tst_Receipt::parkAndRestoreShareTheList()
{
    Receipt r;
    r.addProduct(product("1"), false);
    r.comment = "отложен";
    r.leftOffReceipt();
    QCOMPARE(r.items->size(), size_t(1)); // parking leaves the cart as it is
    QCOMPARE(state::leftReceipts().size(), size_t(1));
    auto parked = state::leftReceipts().back();
    QVERIFY(parked->items != r.items);
    QVERIFY(parked->items->front() != r.items->front());

    // Clearing first drops the comment, so finding it after the restore proves that it came from
    // the parked receipt. The spy is created afterwards to leave out the signal from this clear.
    r.clearReceipt();
    QSignalSpy emitted(&r, &Receipt::stateChanged);
    r.restoreReceipt(*parked);
    QCOMPARE(emitted.count(), 1);
    QCOMPARE(r.comment, std::optional<QString>("отложен"));
    // The add goes into the shared list, so the parked receipt grows from 1 line to 2 as well.
    r.addProduct(product("2"), false);
    QCOMPARE(parked->items->size(), size_t(2));
    QCOMPARE(state::leftReceipts().size(), size_t(1));

    // Clearing gives r a list of its own again, which ends the sharing: product 3 goes there and
    // the parked receipt stays at 2 lines.
    r.clearReceipt();
    r.addProduct(product("3"), false);
    QCOMPARE(parked->items->size(), size_t(2));
}

// A clone copies the lines as new objects and keeps the fiscal sign, while receipt_id, avansed,
// comment, success and the QR code address stay at their defaults. Parking differs in this
// respect, since a parked receipt does keep its comment.
void tst_Receipt::cloneLeavesListFieldsNew()
{
    Receipt r;
    r.addProduct(product("1"), false);
    r.receipt_id = "r1";
    r.avansed = 50;
    r.comment = "c";
    r.success = true;
    r.receipt_gnk_fiscalsign = "sign";
    r.receipt_gnk_qrcodeurl = "q";
    auto copy = r.clone();
    QCOMPARE(copy->receipt_gnk_fiscalsign, r.receipt_gnk_fiscalsign);
    QCOMPARE(copy->items->size(), size_t(1));
    QVERIFY(copy->items->front() != r.items->front());
    QCOMPARE(copy->receipt_id, QString());
    QCOMPARE(copy->avansed, 0.0);
    QVERIFY(!copy->comment);
    QCOMPARE(copy->success, false);
    QCOMPARE(copy->receipt_gnk_qrcodeurl, QString());
}

// Hour 0 is written as 24 while the date stays the same, so 00:30 on 5 March becomes "2024-03-05
// 24:30:00", not a time on 4 March. The archive form uses the same text.
void tst_Receipt::fiscalTimeWritesMidnightAs24()
{
    Receipt r;
    r.fiscal_time = QDateTime(QDate(2024, 3, 5), QTime(0, 30, 0));
    QCOMPARE(r.receipt_gnk_time(), QString("2024-03-05 24:30:00"));
    QCOMPARE(toQString(r.toJson()["receipt_gnk_datetime"].get<std::string>()),
             QString("2024-03-05 24:30:00"));
}

void tst_Receipt::readsRows_data()
{
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("seq");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("refundCard");
    // A missing receipt number is read as the text "null", not as an empty optional.
    QTest::newRow("no receipt number") << "{}"
                                       << "null" << 0 << false << 0.0 << 0.0;
    QTest::newRow("numeric receipt number") << R"({"receipt_gnk_receiptseq":17})"
                                            << "17" << 0 << false << 0.0 << 0.0;
    QTest::newRow("items as text") << R"({"items":"[]"})"
                                   << "null" << 0 << false << 0.0 << 0.0;
    QTest::newRow("items list") << R"({"items":[{"product_name":"A","count":2},{"product_name":"B"}]})"
                                << "null" << 2 << false << 0.0 << 0.0;
    // A value that is neither text nor a list gives an empty cart instead of an error.
    QTest::newRow("items of another kind") << R"({"items":5})"
                                           << "null" << 0 << false << 0.0 << 0.0;
    // The number 1 does not count as true here, while the text "true" in the next row does.
    QTest::newRow("offline number 1") << R"({"offline":1})"
                                      << "null" << 0 << false << 0.0 << 0.0;
    QTest::newRow("offline text true") << R"({"offline":"true"})"
                                       << "null" << 0 << true << 0.0 << 0.0;
    // Stored cash is in hundredths and is divided by 100 on reading, so 150000 becomes 1500,
    // whether it arrives as a number or as text.
    QTest::newRow("cash in tiyin") << R"({"receipt_gnk_receivedcash":150000})"
                                   << "null" << 0 << false << 1500.0 << 0.0;
    QTest::newRow("cash as text") << R"({"receipt_gnk_receivedcash":"150000"})"
                                  << "null" << 0 << false << 1500.0 << 0.0;
    // The card refund is the total less the cash part, 5000 - 2000 = 3000, with no division by
    // 100, unlike the received cash.
    QTest::newRow("refund card derived")
        << R"({"module_operation_sum_return":"5000","total_refund_cash":"2000"})"
        << "null" << 0 << false << 0.0 << 3000.0;
    // A cash refund of zero turns the derivation off, so the card refund stays 0 instead of
    // becoming the full 5000.
    QTest::newRow("no cash refunds") << R"({"module_operation_sum_return":"5000","total_refund_cash":"0"})"
                                     << "null" << 0 << false << 0.0 << 0.0;
}

void tst_Receipt::readsRows()
{
    QFETCH(QString, patch);
    const auto r = Receipt::fromJsonNode(row(patch.toUtf8().constData()));
    // The fallback "absent" differs from every expected value, so an unset optional cannot pass
    // for the text "null".
    QTEST(r->receipt_gnk_receiptseq.value_or("absent"), "seq");
    QTEST(int(r->items->size()), "lines");
    QTEST(r->offline, "offline");
    QTEST(r->receipt_gnk_receivedcash, "cash");
    QTEST(r->total_refund_card, "refundCard");
    QCOMPARE(r->fiscal_time, std::optional<QDateTime>(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30))));
    QVERIFY(r->receipt_gnk_qrcodeurl.isEmpty());
}

// Each patch spoils one field of an otherwise readable row. Strictness varies by field: the
// operation type must be text holding a whole number, avansed must not be text although received
// cash may be, and text in items has to parse to a list, so "{}" fails where "[]" is accepted.
void tst_Receipt::rejectsRows_data()
{
    QTest::addColumn<QString>("patch");
    QTest::newRow("type as number") << R"({"module_operation_type":3})";
    QTest::newRow("type not whole") << R"({"module_operation_type":"3.0"})";
    QTest::newRow("no time") << R"({"receipt_gnk_time":null})";
    QTest::newRow("time not a date") << R"({"receipt_gnk_time":"вчера"})";
    // Types "1" and "2" need a time field of their own; the receipt_gnk_time already in the base
    // row is not enough.
    QTest::newRow("shift opening without its time") << R"({"module_operation_type":"1"})";
    QTest::newRow("shift closing without its time") << R"({"module_operation_type":"2"})";
    QTest::newRow("cash not a number") << R"({"receipt_gnk_receivedcash":"много"})";
    QTest::newRow("avansed as text") << R"({"avansed":"100"})";
    QTest::newRow("items text not a list") << R"({"items":"{}"})";
    QTest::newRow("items element not a map") << R"({"items":[1]})";
    QTest::newRow("bad line") << R"({"items":[{"product_name":1}]})";
    QTest::newRow("cashier name number") << R"({"receipt_cashier_name":5})";
    QTest::newRow("ExtraInfo list") << R"({"ExtraInfo":[]})";
    QTest::newRow("success text") << R"({"success":"true"})";
}

void tst_Receipt::rejectsRows()
{
    QFETCH(QString, patch);
    // Passes when a ConversionError is thrown; a normal return or an exception of an unrelated
    // type fails the row.
    QVERIFY_THROWS_EXCEPTION(ConversionError, Receipt::fromJsonNode(row(patch.toUtf8().constData())));
}

void tst_Receipt::archiveForm()
{
    storage().write("companyData", Json::parse(R"({"name":"ООО Тест","company_tin":"301234567",
        "tradepoint_name":"Магазин 1","tradepoint_address":"Ташкент","module_gnk_id":"UZ1","module_name":"M"})"));
    reloadCompanyData();
    Receipt r;
    QCOMPARE(r.receipt_tin, QString("301234567"));
    QCOMPARE(r.module_gnk_id, std::optional<QString>("UZ1"));
    auto p = product("1", 1500, 12);
    r.addProduct(p, false);
    r.receipt_gnk_receivedcash = 1000;
    r.receipt_gnk_receivedcard = 1000;
    const Json j = r.toJson();
    // Keys are gathered in iteration order, so the comparison fixes their sequence as well as
    // their names. Adding, dropping or moving a field in toJson() means updating the list below.
    std::vector<std::string> got;
    for (auto it = j.begin(); it != j.end(); ++it)
        got.push_back(it.key());
    const std::vector<std::string> keys{"module_operation_type",
                                        "company",
                                        "tradepoint_name",
                                        "tradepoint_address",
                                        "receipt_gnk_time",
                                        "receipt_gnk_datetime",
                                        "receipt_tin",
                                        "receipt_cashier_name",
                                        "receipt_sum",
                                        "receipt_discount",
                                        "receipt_payed",
                                        "receipt_gnk_receivedcash",
                                        "receipt_gnk_receivedcard",
                                        "receipt_odd",
                                        "receipt_vat",
                                        "items",
                                        "Version",
                                        "module_gnk_id",
                                        "ReceiptFileHex",
                                        "module_gnk_terminalid",
                                        "receipt_gnk_terminalid",
                                        "receipt_gnk_fiscalsign",
                                        "receipt_gnk_receiptseq",
                                        "receipt_gnk_qrcodeurl",
                                        "CashbackText",
                                        "ExtraInfo"};
    QCOMPARE(got, keys);
    // The type is written as a number, whereas fromJsonNode() rejects a numeric type, so this
    // output cannot be fed straight back to the reader.
    QCOMPARE(j["module_operation_type"], Json(3));
    QCOMPARE(j["receipt_sum"], Json(1500.0));
    // Paid is cash plus card, 1000 + 1000 = 2000, and the change is 2000 - 1500 = 500. These
    // amounts are written as they are, not in hundredths.
    QCOMPARE(j["receipt_payed"], Json(2000.0));
    QCOMPARE(j["receipt_odd"], Json(500.0));
    QCOMPARE(j["company"], Json("ООО Тест"));
    // The terminal id is filled from module_name in the company data.
    QCOMPARE(j["module_gnk_terminalid"], Json("M"));
    QCOMPARE(j["items"].size(), size_t(1));
    // Prices inside lines are written as text with a decimal part, unlike the numeric totals of
    // the receipt.
    QCOMPARE(j["items"][0]["product_price"], Json("1500.0"));
    QCOMPARE(j["CashbackText"], Json(cashbackSentence));
    QCOMPARE(j["Version"], Json("1.0.0"));
}

// init() has left the company data empty, so these fields fall back to a fixed placeholder text,
// both in a new receipt and in its archive form.
void tst_Receipt::companyDataDefaults()
{
    Receipt r;
    QCOMPARE(r.receipt_tin, QString("нет данных"));
    QCOMPARE(r.module_gnk_id, std::optional<QString>("нет данных"));
    const Json j = r.toJson();
    for (const char *key : {"company", "tradepoint_name", "tradepoint_address", "module_gnk_terminalid",
                            "receipt_gnk_terminalid"})
        QCOMPARE(j[key], Json("нет данных"));

    // The terminal id stands in for a missing module id.
    storage().write("companyData", Json::parse(R"({"module_gnk_terminalid":"T7"})"));
    reloadCompanyData();
    Receipt withTerminal;
    QCOMPARE(withTerminal.module_gnk_id, std::optional<QString>("T7"));
}

void tst_Receipt::receiptTin_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("tin");
    QTest::newRow("text") << R"({"company_tin":"301234567"})"
                          << "301234567";
    QTest::newRow("number") << R"({"company_tin":301234567})"
                            << "301234567";
    // A value that is neither text nor a number gives an empty tax number, while null counts as
    // missing and gives the placeholder.
    QTest::newRow("other kind") << R"({"company_tin":{"a":1}})"
                                << "";
    QTest::newRow("null") << R"({"company_tin":null})"
                          << "нет данных";
}

void tst_Receipt::receiptTin()
{
    QFETCH(QString, company);
    QFETCH(QString, tin);
    storage().write("companyData", Json::parse(company.toStdString()));
    reloadCompanyData();
    Receipt r;
    QCOMPARE(r.receipt_tin, tin);
    // Clearing must leave the tax number the same as in a newly built receipt, for each kind of
    // stored value.
    r.clearReceipt();
    QCOMPARE(r.receipt_tin, tin);
}

// Runs the tests under QCoreApplication, so no display or GUI platform is needed.
QTEST_GUILESS_MAIN(tst_Receipt)
#include "tst_receipt.moc"
