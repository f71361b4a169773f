// The sale desk's payment against the emulator: the pay handler's checks, each payment kind from
// the tile to the posted body, the archive, the success sheet and the emptied cart, and postings
// that are refused, fail or come late.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "desk_fixture.h"
#include "emulator_fixture.h"
#include "markup_check.h"
#include "models/receipt.h"
#include "platform/internet_probe.h"
#include "platform/scale.h"
#include "run_task.h"
#include "scripted_server.h"
#include "services/company_requests.h"
#include "services/posting.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/home/unsent_poll.h"
#include "ui/screens/operations/further_payment.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/dropdown/drop_down_text.h"
#include "ui/widgets/order/order_side.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/fiscal_wait_strip.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/payment/amount_keypad.h"
#include "ui/widgets/payment/amount_sheet.h"
#include "ui/widgets/payment/kind_sheet.h"
#include "ui/widgets/payment/pay_flow.h"
#include "ui/widgets/payment/pay_sheet.h"
#include "ui/widgets/payment/payment_tiles.h"
#include "ui/widgets/payment/success_sheet.h"
#include "ui/widgets/products/product_list.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/util.h"

namespace {

using Json = nlohmann::ordered_json;

// The cashier's way in: the cart panel's pay button.
PayFlow *pressPay(HomePage *page)
{
    // Null is returned before any click when the page lacks its flow, its cart panel or the
    // button. A click that the handler refuses still returns the flow, so a caller learns from
    // kindPanel() whether the sheet opened.
    auto *flow = page->findChild<PayFlow *>();
    if (!flow || !page->orderSide() || !page->orderSide()->payButton())
        return nullptr;
    QTest::mouseClick(page->orderSide()->payButton(), Qt::LeftButton);
    return flow;
}

// Messages are found by the dynamic property "kassaFloating" and read through their accessible
// name. Hidden ones are skipped, because a dismissed message can still exist as a widget while it
// waits for deletion.
QStringList floatingTexts()
{
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (w->property("kassaFloating").toBool() && w->isVisible())
            out << w->accessibleName();
    return out;
}

// Removes messages left by set-up or by an earlier test, which toastShown() would otherwise take
// for this test's own.
void clearFloating()
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->property("kassaFloating").toBool()) {
            // Hiding takes effect at once, while deleteLater() waits for the event loop. Because
            // the deletion is deferred, the widget pointers still to be visited in this loop stay
            // valid.
            w->hide();
            w->deleteLater();
        }
    QCoreApplication::processEvents();
}

// Matches the whole text, heading included. A message headed "Ошибка" without the exclamation mark
// does not match, which is why noReplyFreesTheSheetAtOnce() looks through floatingTexts() itself.
bool toastShown(const QString &message)
{
    return floatingTexts().contains(QStringLiteral("Ошибка!\n") + message);
}

// The bodies of the postings of operations the emulator received.
std::vector<Json> postings(EmulatorFixture &emu)
{
    // Parsing runs with exceptions off: a body that is not JSON becomes a discarded value and
    // still counts as a posting, so the size of the result is the number of requests sent. The
    // order is that of the journal since it was last cleared.
    std::vector<Json> out;
    for (const Json &r : emu.journal())
        if (r.value("method", "") == "POST" && r.value("path", "") == "/api/v1/operations")
            out.push_back(Json::parse(r.value("body", std::string("null")), nullptr, false));
    return out;
}

// Makes a cart line that differs between tests just in id, name, price and count. The price is in
// sums, while posted amounts are in tiyin: 5500.5 here is 550050 in a posted body.
ProductPtr line(const QString &id, const QString &name, double price, double count)
{
    auto p = std::make_shared<Product>();
    p->fiscal_product_id = id;
    p->product_name = name;
    p->product_price = price;
    p->product_package_name = QStringLiteral("шт");
    p->product_package = QStringLiteral("1");
    p->classifier_class_code = QStringLiteral("02201001001001001");
    p->product_vat_percent = 12;
    p->count = count;
    return p;
}

// The cart: 2 x 12 000 and 1 x 5 500.5, so 29 500.5 sums.
void fillCart(Receipt &receipt)
{
    // Emptying the list first lets a test fill the same receipt twice, as nextSaleIsASaleAgain()
    // does. The tea is added with a count of 1 and then raised by plusProduct(), so the count of 2
    // in the posted body comes through the cart's own increment: 2 x 12000 + 5500.5 = 29500.5.
    receipt.items->clear();
    receipt.addProduct(line("t1", "Чай зелёный", 12000, 1), false);
    receipt.addProduct(line("t2", "Печенье", 5500.5, 1), false);
    receipt.plusProduct((*receipt.items)[0]);
}

// QVERIFY returns from this helper alone, so after a failure the calling test runs on with the
// failure recorded and no click made. Events are processed first so that a sheet just opened has
// been laid out before its button is checked and pressed.
void click(QAbstractButton *b)
{
    QVERIFY(b);
    QCoreApplication::processEvents();
    QVERIFY2(b->isVisible(), qPrintable(b->accessibleName()));
    QTest::mouseClick(b, Qt::LeftButton);
}

// A press without a release, ten pixels from the left edge at half height, which lies beside the
// panel. Closing may take a moment, so callers wait for the sheet to go.
void tapLeftOfPanel(QWidget *sheet)
{
    QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(10, sheet->height() / 2));
}

// Reads the storage anew at each call. A missing or non-array entry counts as an empty archive, so
// sizes can be compared even before the first sale. The newest receipt is at index 0.
Json archive()
{
    const auto stored = storage().read("operations");
    return stored && stored->is_array() ? *stored : Json::array();
}

} // namespace

// The tests share global state: the root receipt, the state:: values, the timing:: limits and the
// storage. init() puts back what a sale depends on, so a test may change these values freely.
// Tests that need the whole screen go through openSaleScreen() and the root receipt; the others
// build a PayFlow over a receipt of their own and call its methods directly.
class tst_PayFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void payHandlerChecks_data();
    void payHandlerChecks();
    void payOnceByEachKind_data();
    void payOnceByEachKind();
    void sheetDrivesTheKeypad();
    void saleMustBeCoveredToTheTiyin_data();
    void saleMustBeCoveredToTheTiyin();
    void blockedSaleSaysWhy_data();
    void blockedSaleSaysWhy();
    void nextSaleIsASaleAgain_data();
    void nextSaleIsASaleAgain();
    void failedPostingNeverShowsSuccess_data();
    void failedPostingNeverShowsSuccess();
    void oneSaleAtATimeAndLateSuccess();
    void oddServiceTextsNeverFailASale();
    void noReplyFreesTheSheetAtOnce();
    void furtherPaymentShowsTheSameTiles();
    void furtherPaymentKeysAsOnTheDesk();
    void sheetsRiseAndTakeTapsOnTheWay();
    void lineListThumbOnlyWhileScrolling();

private:
    // The sale screen with the emulator's catalogue, on screen.
    HomePage *openSaleScreen();
    // From the pay press to the amount sheet of the kind `tile`.
    PayFlow *toAmountSheet(HomePage *page, int tile);

    // Declared before the navigator and so destroyed after it: the service outlives the screens
    // that talk to it.
    EmulatorFixture m_emu;
    // Made anew for each test in init() and closed in cleanup(). It also serves as parent for the
    // owner widgets that some tests keep on the stack; those are gone before cleanup() runs.
    std::unique_ptr<Navigator> m_nav;
};

void tst_PayFlow::initTestCase()
{
    QVERIFY(desktest::startDesk(m_emu));
    // With a period of an hour the status bar's repeated check does not change state::printerError
    // in the middle of a sale. blockedSaleSaysWhy() shortens it for as long as it needs the check.
    timing::statusCheck = std::chrono::hours(1);
    setProbeHost(QStringLiteral("localhost"));
}

void tst_PayFlow::init()
{
    // The order matters: the service is reset first, then the company data is fetched, the fiscal
    // module set up and the shift opened, and the screen comes last, so that it starts from a desk
    // ready to sell.
    QVERIFY(m_emu.reset());
    state::cashier()[QStringLiteral("fullName")] = QStringLiteral("Алишер Каримов Бахтиярович");
    state::printerError = false;
    runTask(getCompanyData());
    QVERIFY(runTask(setUpFm()).has_value());
    // The stored number is dereferenced without a check, so this line has to follow the verified
    // setUpFm().
    state::fmNumber = toQString(storage().read("fm_number")->get<std::string>());
    runTask(GnkXReportBloc::openShift());
    QVERIFY(state::isShiftOpen);
    // Sales leave these values changed: payOnceByEachKind() ends with the payment index at the
    // tile it used, and other tests choose an advance or a credit. Without the reset a test would
    // depend on the one before it.
    state::receiptKindTitle = QStringLiteral("Продажа");
    state::paymentTypeIndex = 0;
    state::paymentTypeTitle = QStringLiteral("Карта");
    // A minute is long enough that a slow reply is not taken for a missing one. Tests about failed
    // or unanswered postings shorten it themselves, and this line undoes that for the next test.
    timing::postingReply = std::chrono::seconds(60);
    rootReceipt().clearReceipt();

    QVERIFY(desktest::showNavigator(m_nav));
    clearFloating();
}

void tst_PayFlow::cleanup()
{
    desktest::closeNavigator(m_nav);
    QVERIFY(m_emu.clearForces());
}

HomePage *tst_PayFlow::openSaleScreen()
{
    auto *page = new HomePage;
    m_nav->push(page);
    // The list is looked up again on each try, since it may not exist yet when the page is pushed.
    // On a timeout the page stays on the navigator and the caller gets null, which it has to
    // check.
    if (!QTest::qWaitFor([&] { return page->productList() && page->productList()->indexReady(); }))
        return nullptr;
    QTest::qWait(100); // the shift state and the printer check arrive
    return page;
}

// Tiles are numbered 0 card, 1 cash, 2 QR code and 3 mixed. Null means that a sheet did not open,
// for example because the pay handler refused a closed shift or a sum below 1. Both panels are
// looked up straight after the click, so the sheets have to open within the press itself.
PayFlow *tst_PayFlow::toAmountSheet(HomePage *page, int tile)
{
    PayFlow *flow = pressPay(page);
    if (!flow->kindPanel())
        return nullptr;
    QTest::mouseClick(flow->kindPanel()->tiles()->tile(tile), Qt::LeftButton);
    QTest::mouseClick(flow->kindPanel()->toPayButton(), Qt::LeftButton);
    return flow->amountPanel() ? flow : nullptr;
}

void tst_PayFlow::payHandlerChecks_data()
{
    QTest::addColumn<bool>("shiftOpen");
    QTest::addColumn<double>("price"); // one line of one unit; 0: an empty cart
    QTest::addColumn<QString>("receiptKind");
    QTest::addColumn<QString>("message"); // empty: the payment-kind sheet opens
    QTest::addColumn<int>("type");
    const QString closed = QStringLiteral("Необходимо открыть смену!");
    const QString zero = QStringLiteral("Сумма не должна быть равна нулю!");
    // Both conditions fail in this row and the shift message is expected, which fixes the order of
    // the checks: the shift comes before the sum.
    QTest::newRow("shift closed, empty cart") << false << 0.0 << "Продажа" << closed << 3;
    QTest::newRow("shift closed") << false << 5000.0 << "Продажа" << closed << 3;
    QTest::newRow("empty cart") << true << 0.0 << "Продажа" << zero << 3;
    // The limit is one whole sum: 0.99 is refused with the same message as an empty cart, while
    // 1.0 in the next row opens the sheet.
    QTest::newRow("0.99") << true << 0.99 << "Продажа" << zero << 3;
    QTest::newRow("1 sum opens") << true << 1.0 << "Продажа" << QString() << 3;
    QTest::newRow("advance") << true << 1.0 << "Авансовый чек" << QString() << 8;
    QTest::newRow("credit") << true << 1.0 << "Кредитный чек" << QString() << 10;
}

void tst_PayFlow::payHandlerChecks()
{
    QFETCH(bool, shiftOpen);
    QFETCH(double, price);
    QFETCH(QString, receiptKind);
    QFETCH(QString, message);
    QFETCH(int, type);
    // Owner and receipt are declared before the flow, which holds pointers to both; locals go in
    // reverse order, so the flow is destroyed first.
    QWidget owner(m_nav.get());
    Receipt receipt;
    if (price > 0)
        receipt.addProduct(line("p", "Товар", price, 1), false);
    state::isShiftOpen = shiftOpen;
    state::receiptKindTitle = receiptKind;
    PayFlow flow(&owner, &receipt);
    flow.pay();
    // Exactly one of the two outcomes is allowed: either the kind sheet opens or a message is
    // shown. A sheet that opened despite a refusal fails here.
    QCOMPARE(flow.kindSheet() != nullptr, message.isEmpty());
    if (!message.isEmpty())
        QVERIFY2(toastShown(message), qPrintable(floatingTexts().join(u'|')));
    // Checked after a refusal too: the receipt's type is then still the 3 of a plain sale. Where
    // the sheet opens, pay() has taken the type from the chosen receipt kind, 8 for an advance and
    // 10 for a credit.
    QCOMPARE(receipt.module_operation_type, type);
}

void tst_PayFlow::payOnceByEachKind_data()
{
    QTest::addColumn<QString>("receiptKind");
    QTest::addColumn<int>("tile");
    QTest::addColumn<QStringList>("keys"); // pressed on the amount sheet after it opened
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("cash"); // as posted, in tiyin
    QTest::addColumn<double>("card");
    QTest::addColumn<bool>("byButton"); // closed by "Новая продажа", else by a tap beside the panel
    // The total is 29 500.5 sums; the sheet opens with it in the amount field.
    QTest::newRow("card") << "Продажа" << 0 << QStringList() << "3" << 0.0 << 2950050.0 << true;
    // The quick key replaces the total instead of adding to it. What is posted is the money handed
    // over, 50000 sums or 5000000 tiyin, and not the 2950050 due; the change is not subtracted.
    QTest::newRow("cash with change")
        << "Продажа" << 1 << QStringList{"+ 50.000"} << "3" << 5000000.0 << 0.0 << false;
    // A QR payment is posted in the cash field, with the card field at zero.
    QTest::newRow("QR code") << "Продажа" << 2 << QStringList() << "3" << 2950050.0 << 0.0 << false;
    // The digits give the cash part, 20000 sums or 2000000 tiyin, and the rest goes to the card:
    // 2950050 - 2000000 = 950050.
    QTest::newRow("mixed") << "Продажа" << 3 << QStringList{"2", "0", "0", "0", "0"} << "3" << 2000000.0
                           << 950050.0 << true;
    // An advance may be less than the total: 10000 sums, or 1000000 tiyin, are accepted against
    // 2950050, and the posted receipt_sum stays the full total.
    QTest::newRow("advance in part") << "Авансовый чек" << 1 << QStringList{"1", "0", "0", "0", "0"} << "8"
                                     << 1000000.0 << 0.0 << true;
}

void tst_PayFlow::payOnceByEachKind()
{
    QFETCH(QString, receiptKind);
    QFETCH(int, tile);
    QFETCH(QStringList, keys);
    QFETCH(QString, type);
    QFETCH(double, cash);
    QFETCH(double, card);
    QFETCH(bool, byButton);
    HomePage *page = openSaleScreen();
    QVERIFY(page);
    fillCart(rootReceipt());
    state::receiptKindTitle = receiptKind;
    // The archive is compared with its size before the sale, so receipts already stored by earlier
    // rows do not matter.
    const size_t archived = archive().size();

    PayFlow *flow = pressPay(page);
    KindSheet *kinds = flow->kindPanel();
    QVERIFY(kinds);
    // The sheet lists the line added last at the top, whereas the posted items further down keep
    // the order of the cart.
    QCOMPARE(kinds->lineTexts(), (QStringList{"Печенье, 1.0", "Чай зелёный, 2.0"}));
    click(kinds->tiles()->tile(tile));
    QVERIFY(kinds->tiles()->tile(tile)->chosen());
    QCOMPARE(kinds->tiles()->applicationsShown(), tile == 2);
    // The payment applications belong to the QR tile alone. Choosing the second has to release the
    // first, and the flow has to report the new choice, not just the tile.
    if (tile == 2) {
        QVERIFY(kinds->tiles()->applicationTile(0)->selected()); // payme at first
        click(kinds->tiles()->applicationTile(1));
        QVERIFY(kinds->tiles()->applicationTile(1)->selected());
        QVERIFY(!kinds->tiles()->applicationTile(0)->selected());
        QCOMPARE(flow->application(), QStringLiteral("click"));
    }
    // The button rounds to whole sums and groups with a dot, so 29500.5 reads 29.501. The amount
    // field keeps the fraction, with a no-break space and a comma, so the two texts differ for the
    // same total.
    QCOMPARE(kinds->toPayButton()->text(), QStringLiteral("К оплате:  29.501 сум"));
    click(kinds->toPayButton());
    AmountSheet *amount = flow->amountPanel();
    QVERIFY(amount);
    QCOMPARE(amount->amountField()->text(), QStringLiteral("29\u00A0500,5"));
    for (const QString &k : keys)
        click(amount->button(k));
    // Cleared just before the confirmation, so that postings() counts what this press sends and
    // nothing from opening the screen.
    QVERIFY(m_emu.clearJournal());
    click(amount->button(QStringLiteral("Подтвердить")));
    QTRY_VERIFY(flow->successPanel());
    QVERIFY(!flow->busy());

    const std::vector<Json> posted = postings(m_emu);
    QCOMPARE(posted.size(), size_t(1));
    const Json &body = posted[0];
    QCOMPARE(body["module_operation_type"].get<std::string>(), type.toStdString());
    QCOMPARE(body["receipt_sum"].get<double>(), 2950050.0);
    QCOMPARE(body["receipt_gnk_receivedcash"].get<double>(), cash);
    QCOMPARE(body["receipt_gnk_receivedcard"].get<double>(), card);
    QCOMPARE(body["items"].size(), size_t(2));
    QCOMPARE(body["items"][0]["product_name"].get<std::string>(), std::string("Чай зелёный"));
    QCOMPARE(body["items"][0]["count"].get<double>(), 2.0);
    QCOMPARE(body["items"][1]["product_name"].get<std::string>(), std::string("Печенье"));

    // The fiscalised receipt: first in the archive and on the success sheet.
    const Json stored = archive();
    QCOMPARE(stored.size(), archived + 1);
    // The sign is missing until a posting succeeds. The same value has to turn up in three places:
    // on the receipt in memory, in the newest archive entry and in a row of the success sheet.
    const QString sign = rootReceipt().receipt_gnk_fiscalsign.value_or(QString());
    QVERIFY(!sign.isEmpty());
    QCOMPARE(toQString(stored[0]["receipt_gnk_fiscalsign"].get<std::string>()), sign);
    bool signShown = false;
    for (ReceiptRow *row : flow->successPanel()->receiptView()->findChildren<ReceiptRow *>())
        signShown |= row->value() == sign;
    QVERIFY(signShown);

    if (byButton)
        click(flow->successPanel()->newSaleButton());
    else
        tapLeftOfPanel(flow->successSheet());
    // Closing the success sheet also has to take away the amount and kind sheets beneath it, hence
    // a count of zero and not one less. The receipt goes back to type 3 even after an advance.
    QTRY_COMPARE(OverlayHost::instance()->count(), 0);
    QVERIFY(rootReceipt().items->empty());
    QCOMPARE(rootReceipt().module_operation_type, 3);
    QCOMPARE(flow->keypad().cardText(), QString());
    QCOMPARE(state::paymentTypeIndex, tile); // the next sale starts with this kind
}

void tst_PayFlow::sheetDrivesTheKeypad()
{
    QWidget owner(m_nav.get());
    Receipt receipt;
    receipt.addProduct(line("p", "Товар", 150000, 1), false);
    PayFlow flow(&owner, &receipt);
    flow.pay();
    // These two calls stand in for a tap on the cash tile and on the pay button, so the test needs
    // no sale screen.
    flow.pressTile(1);
    flow.openAmountSheet();
    AmountSheet *sheet = flow.amountPanel();
    QVERIFY(sheet);
    QCOMPARE(sheet->amountField()->text(), QStringLiteral("150\u00A0000,0"));
    QCOMPARE(sheet->changeCaption(), QStringLiteral("Без сдачи"));
    QCOMPARE(sheet->changeAmount(), QStringLiteral("0,0"));
    // The total shown at opening is in replace mode: the first digit takes its place instead of
    // being appended. With 5 paid of 150000, 149995 is still missing.
    click(sheet->button(QStringLiteral("5")));
    QCOMPARE(sheet->amountField()->text(), QStringLiteral("5"));
    QCOMPARE(sheet->changeCaption(), QStringLiteral("Недоплата"));
    QCOMPARE(sheet->changeAmount(), QStringLiteral("149\u00A0995,0"));
    // Typed on the keyboard: the text is read and rewritten, and the next keypad digit starts anew.
    QTest::keyClicks(sheet->amountField(), QStringLiteral("00000"));
    // Here the digits are appended: 5 followed by five zeros is 500000, regrouped in the field,
    // and the change is 500000 - 150000 = 350000.
    QCOMPARE(sheet->amountField()->text(), QStringLiteral("500\u00A0000"));
    QCOMPARE(sheet->changeCaption(), QStringLiteral("Сдача"));
    QCOMPARE(sheet->changeAmount(), QStringLiteral("350\u00A0000,0"));
    click(sheet->button(QStringLiteral("7")));
    QCOMPARE(sheet->amountField()->text(), QStringLiteral("7"));
    click(sheet->button(QStringLiteral("Без сдачи")));
    QCOMPARE(sheet->amountField()->text(), QStringLiteral("150\u00A0000,0"));
    QCOMPARE(sheet->changeCaption(), QStringLiteral("Без сдачи"));

    // Closing the amount sheet leaves the kind sheet; the next opening shows the total again.
    click(sheet->button(QStringLiteral("5")));
    click(sheet->button(QStringLiteral("Отменить")));
    // Closing takes a moment, so the pointer is awaited. Replace mode must be on again afterwards,
    // or the 5 keyed before would still be there for the next digit to follow.
    QTRY_VERIFY(!flow.amountSheet());
    QVERIFY(flow.kindSheet());
    QVERIFY(flow.keypad().replaceMode());
    flow.openAmountSheet();
    QCOMPARE(flow.amountPanel()->amountField()->text(), QStringLiteral("150\u00A0000,0"));
}

void tst_PayFlow::saleMustBeCoveredToTheTiyin_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("receiptKind");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("posted");
    // The price has more decimals than a tiyin can hold. The exact-sum key must still cover the
    // total once both are counted in tiyin, so a difference below one tiyin must not block the
    // sale.
    QTest::newRow("exact to the tiyin") << 1234.5678 << "Продажа" << QStringList{"Без сдачи"} << true;
    // 1234.55 paid against 1234.56 is short by 0.01 sum, the smallest amount that has to be
    // refused.
    QTest::newRow("sale one tiyin short")
        << 1234.56 << "Продажа" << QStringList{"1", "2", "3", "4", ".", "5", "5"} << false;
    QTest::newRow("sale underpaid") << 150000.0 << "Продажа" << QStringList{"5"} << false;
    // The rule of full cover holds for plain sales: the same 5 of 150000 that is refused in the
    // row above is accepted for a credit.
    QTest::newRow("credit paid in part") << 150000.0 << "Кредитный чек" << QStringList{"5"} << true;
}

void tst_PayFlow::saleMustBeCoveredToTheTiyin()
{
    QFETCH(double, price);
    QFETCH(QString, receiptKind);
    QFETCH(QStringList, keys);
    QFETCH(bool, posted);
    HomePage *page = openSaleScreen();
    QVERIFY(page);
    rootReceipt().addProduct(line("x", "Сыр", price, 1), false);
    state::receiptKindTitle = receiptKind;
    PayFlow *flow = toAmountSheet(page, 1);
    QVERIFY(flow);
    for (const QString &k : keys)
        click(flow->amountPanel()->button(k));
    QVERIFY(m_emu.clearJournal());
    click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
    if (posted) {
        QTRY_VERIFY(flow->successPanel());
    } else {
        // A refusal leaves the sheet open and not busy, so the cashier can correct the amount. The
        // count of postings below shows that the check is made before anything is sent.
        QTRY_VERIFY(toastShown(QStringLiteral("Сумма оплаты меньше суммы чека!")));
        QVERIFY(!flow->busy());
        QVERIFY(flow->amountPanel() && !flow->amountPanel()->busy());
    }
    QCOMPARE(postings(m_emu).size(), size_t(posted ? 1 : 0));
}

void tst_PayFlow::blockedSaleSaysWhy_data()
{
    QTest::addColumn<bool>("printerConnected");
    QTest::addColumn<QString>("message");
    QTest::newRow("printer not connected") << false << "Ошибка продажи! Проверьте подключение принтера!";
    QTest::newRow("shift closed meanwhile") << true << "Ошибка продажи! Необходимо открыть смену!";
}

void tst_PayFlow::blockedSaleSaysWhy()
{
    QFETCH(bool, printerConnected);
    QFETCH(QString, message);
    QVERIFY(m_emu.setPrinter(printerConnected));
    // The short period is in force while the screen opens, so that the printer check runs. It is
    // set back before QVERIFY(page), which may leave the test, so a failure does not carry the
    // short period into later tests.
    timing::statusCheck = std::chrono::milliseconds(300);
    HomePage *page = openSaleScreen();
    timing::statusCheck = std::chrono::hours(1);
    QVERIFY(page);
    QTRY_COMPARE(state::printerError, !printerConnected); // the status bar's check reports it
    fillCart(rootReceipt());
    PayFlow *flow = toAmountSheet(page, 1);
    QVERIFY(flow);
    // The shift is closed once the amount sheet is already open, since pay() would have refused it
    // earlier with a different text. This shows that the confirmation checks the shift again.
    if (printerConnected)
        state::isShiftOpen = false; // the shift state, loaded again, says it is closed
    QVERIFY(m_emu.clearJournal());
    click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
    QTRY_VERIFY2(toastShown(message), qPrintable(floatingTexts().join(u'|')));
    QVERIFY(postings(m_emu).empty());
    QVERIFY(flow->amountPanel() && !flow->amountPanel()->busy());
    // A blocked sale loses nothing: the amount and both cart lines are kept, ready for another
    // confirmation.
    QCOMPARE(flow->amountPanel()->amountField()->text(), QStringLiteral("29\u00A0500,5"));
    QCOMPARE(rootReceipt().items->size(), size_t(2));
    QVERIFY(m_emu.setPrinter(true));
}

void tst_PayFlow::nextSaleIsASaleAgain_data()
{
    QTest::addColumn<QString>("receiptKind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("byButton"); // closed by "Новая продажа", else by a tap beside the panel
    QTest::newRow("advance, new sale") << "Авансовый чек"
                                       << "8" << true;
    QTest::newRow("credit, new sale") << "Кредитный чек"
                                      << "10" << true;
    QTest::newRow("advance, tap beside") << "Авансовый чек"
                                         << "8" << false;
}

void tst_PayFlow::nextSaleIsASaleAgain()
{
    QFETCH(QString, receiptKind);
    QFETCH(QString, type);
    QFETCH(bool, byButton);
    HomePage *page = openSaleScreen();
    QVERIFY(page);
    DropDownText *kind = page->orderSide()->kindDropDown();
    QVERIFY(kind);
    // The cashier picks the kind in the cart's header.
    click(kind);
    QVERIFY(kind->popover());
    // When no row has the wanted name, the pointer stays null and click() reports the failure.
    QAbstractButton *row = nullptr;
    for (QAbstractButton *b : kind->popover()->findChildren<QAbstractButton *>())
        if (b->accessibleName() == receiptKind)
            row = b;
    click(row);
    QTRY_COMPARE(kind->accessibleName(), receiptKind);

    // One sale from the pay press to the closed sheets, run twice. The journal is cleared inside,
    // so index 0 is the posting of the latest run. A failed check returns from the lambda alone,
    // which is why currentTestFailed() is asked after each call.
    const auto sell = [&] {
        fillCart(rootReceipt());
        PayFlow *flow = toAmountSheet(page, 1);
        QVERIFY(flow);
        QVERIFY(m_emu.clearJournal());
        click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
        QTRY_VERIFY(flow->successPanel());
        if (byButton)
            click(flow->successPanel()->newSaleButton());
        else
            tapLeftOfPanel(flow->successSheet());
        QTRY_COMPARE(OverlayHost::instance()->count(), 0);
        // The flow must have let go of its three sheets before the next pay press, or the second
        // run could meet the panels of the first.
        QTRY_VERIFY(!flow->successSheet() && !flow->amountSheet() && !flow->kindSheet());
    };
    sell();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(postings(m_emu).at(0)["module_operation_type"].get<std::string>(), type.toStdString());
    // The header says "Продажа" again, and the next receipt is fiscalised as one.
    QCOMPARE(state::receiptKindTitle, QStringLiteral("Продажа"));
    QCOMPARE(kind->accessibleName(), QStringLiteral("Продажа"));
    QCOMPARE(kind->currentTitle(), QStringLiteral("Продажа"));
    // The second sale is made without touching the header, so its type 3 comes from the reset that
    // followed the first one.
    sell();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(postings(m_emu).at(0)["module_operation_type"].get<std::string>(), std::string("3"));
}

void tst_PayFlow::failedPostingNeverShowsSuccess_data()
{
    QTest::addColumn<QString>("force"); // the emulator's reply to the posting
    QTest::addColumn<bool>("refused");  // false: the posting ends in an error
    // An error status is a definite refusal. In the other two rows the service may have accepted
    // the sale without a readable answer reaching the desk, so the result is unknown.
    QTest::newRow("refused") << R"({"status": 500})" << true;
    QTest::newRow("connection dropped") << R"({"drop": true})" << false;
    QTest::newRow("malformed reply") << R"({"status": 200, "body": "{\"data\": 5"})" << false;
}

void tst_PayFlow::failedPostingNeverShowsSuccess()
{
    QFETCH(QString, force);
    QFETCH(bool, refused);
    timing::postingReply = std::chrono::milliseconds(300);
    HomePage *page = openSaleScreen();
    QVERIFY(page);
    fillCart(rootReceipt());
    PayFlow *flow = toAmountSheet(page, 1);
    QVERIFY(flow);
    // The row gives just the reply; path and method are added here so that other requests of the
    // screen are answered normally.
    Json spec = Json::parse(force.toStdString());
    spec["path"] = "/api/v1/operations";
    spec["method"] = "POST";
    QVERIFY(m_emu.force(spec));
    QVERIFY(m_emu.clearJournal());
    const size_t archived = archive().size();
    click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
    QTRY_VERIFY(!flow->posting());
    // A little more time after the end of the posting, so that a success sheet opened late would
    // be caught by the checks below.
    QTest::qWait(50);
    // The request did reach the service, and a failure does not make the flow send it again by
    // itself.
    QCOMPARE(postings(m_emu).size(), size_t(1));
    QVERIFY(!flow->successSheet());
    QCOMPARE(archive().size(), archived);
    QCOMPARE(rootReceipt().items->size(), size_t(2));
    QVERIFY(!rootReceipt().receipt_gnk_fiscalsign);
    QCOMPARE(toastShown(QStringLiteral("Ошибка продажи!")), refused);
    QCOMPARE(flow->amountPanel()->busy(), !refused); // an unknown result keeps the spinner
    if (refused) {
        // The cashier may confirm again: it posts again.
        QVERIFY(m_emu.clearForces());
        click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
        QTRY_VERIFY(flow->successSheet());
        // The journal was not cleared in between, so the two are the refused posting and the
        // repeated one.
        QCOMPARE(postings(m_emu).size(), size_t(2));
    } else {
        // With an unknown result the cashier's way out is to close the sheet: that ends the busy
        // state and leaves the kind sheet with the cart unchanged.
        tapLeftOfPanel(flow->amountSheet());
        QTRY_VERIFY(!flow->amountSheet());
        QVERIFY(!flow->busy());
        QVERIFY(flow->kindSheet());
    }
}

void tst_PayFlow::oneSaleAtATimeAndLateSuccess()
{
    HomePage *page = openSaleScreen();
    QVERIFY(page);
    fillCart(rootReceipt());
    PayFlow *flow = toAmountSheet(page, 1);
    QVERIFY(flow);
    // The delay leaves room to close and reopen the sheets while the answer is still on its way.
    QVERIFY(m_emu.force({{"path", "/api/v1/operations"}, {"method", "POST"}, {"delay_ms", 600}}));
    QVERIFY(m_emu.clearJournal());
    const size_t archived = archive().size();
    click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
    QVERIFY(flow->busy());
    flow->confirm(); // a second confirmation while the first is under way
    QTest::qWait(100);
    // The cashier closes both sheets before the answer comes.
    tapLeftOfPanel(flow->amountSheet());
    QTRY_VERIFY(!flow->amountSheet());
    tapLeftOfPanel(flow->kindSheet());
    QTRY_VERIFY(!flow->kindSheet());
    // Closing the sheets does not cancel the posting: it belongs to the flow and goes on without
    // them.
    QVERIFY(flow->posting());
    // A new kind sheet may open during a posting; it is the confirmation that is held back, and
    // silently, as the check for a missing error message shows.
    flow->pay();
    QVERIFY(flow->kindSheet());
    flow->openAmountSheet();
    flow->confirm(); // reopened while the first still waits: nothing
    QVERIFY(!toastShown(QStringLiteral("Ошибка продажи!")));

    // The late success still reaches the cashier, and its closing empties the cart.
    QTRY_VERIFY(flow->successSheet());
    QCOMPARE(postings(m_emu).size(), size_t(1));
    QCOMPARE(archive().size(), archived + 1);
    tapLeftOfPanel(flow->successSheet());
    // The sheets reopened during the wait have to go as well, so that nothing is left over an
    // emptied cart.
    QTRY_COMPARE(OverlayHost::instance()->count(), 0);
    QVERIFY(rootReceipt().items->empty());
}

void tst_PayFlow::oddServiceTextsNeverFailASale()
{
    // Company fields of other kinds and names with markup: the sale is fiscalised, archived and shown
    // once, with every text as typed, and the cart empties.
    // The service sends them, so that the sale screen's own fetch of the company data brings them too.
    Json company = *storage().read("companyData");
    // Three kinds of unexpected value: a number and an object where a text is usual, and a text
    // with markup. The number is expected in the archive further down as the text "12345".
    company["name"] = 12345;
    company["tradepoint_name"] = Json::object({{"ru", "Магазин"}});
    company["tradepoint_address"] = "<b>ул. Навои</b><img src=\"/etc/hostname\">";
    // The forced reply and the stored copy are given the same data, so it makes no difference
    // whether the screen reads the storage or its own fetch.
    QVERIFY(m_emu.force({{"path", "/api/v1/contragents"}, {"body", Json{{"data", company}}.dump()}}));
    storage().write("companyData", company);
    HomePage *page = openSaleScreen();
    QVERIFY(page);
    const QString name = QStringLiteral("<b>Чай</b><br>1.0 штука x 1,00<font color=red>!</font>");
    rootReceipt().items->clear();
    rootReceipt().addProduct(line("m1", name, 1000, 1), false);
    QCoreApplication::processEvents();
    // An empty `rendered` list would also result if the name were not on the page at all; the
    // check on `found` rules that out. The same pair is used for the picker and the success sheet.
    const uitest::MarkupShown cart = uitest::markupShown(*page);
    QVERIFY2(cart.rendered.isEmpty(), qPrintable(cart.rendered.join(u'|')));
    QVERIFY(cart.found > 0);
    // The picker's tiles carry the names as tooltips.
    auto items = std::make_shared<Lines>(Lines{line("m2", name, 1000, 0)});
    ProductList picker(items);
    picker.resize(800, 600);
    QVERIFY(QTest::qWaitFor([&] { return picker.indexReady(); }));
    const uitest::MarkupShown tiles = uitest::markupShown(picker);
    QVERIFY2(tiles.rendered.isEmpty(), qPrintable(tiles.rendered.join(u'|')));
    QVERIFY(tiles.found > 0);

    const size_t archived = archive().size();
    PayFlow *flow = toAmountSheet(page, 0);
    QVERIFY(flow);
    const uitest::MarkupShown kinds = uitest::markupShown(*flow->kindSheet());
    QVERIFY2(kinds.rendered.isEmpty(), qPrintable(kinds.rendered.join(u'|')));
    QVERIFY(m_emu.clearJournal());
    click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
    QTRY_VERIFY(flow->successPanel());
    QVERIFY(!flow->busy());
    QCOMPARE(postings(m_emu).size(), size_t(1));
    QCOMPARE(archive().size(), archived + 1);
    QCOMPARE(toQString(archive()[0]["company"].get<std::string>()), QStringLiteral("12345"));
    QCoreApplication::processEvents();
    const uitest::MarkupShown success = uitest::markupShown(*flow->successSheet());
    QVERIFY2(success.rendered.isEmpty(), qPrintable(success.rendered.join(u'|')));
    QVERIFY(success.found >= 2); // the line's name and the address
    click(flow->successPanel()->newSaleButton());
    QTRY_COMPARE(OverlayHost::instance()->count(), 0);
    QVERIFY(rootReceipt().items->empty());
}

// A sale whose posting runs out of its limit: the message shows at once, the amount sheet is usable
// again with the cart kept, and a press while it waited did nothing.
void tst_PayFlow::noReplyFreesTheSheetAtOnce()
{
    // The strip is a child of the navigator and is deleted with it, so the test does not delete
    // it.
    QPointer<FiscalWaitStrip> strip = new FiscalWaitStrip(m_nav.get()); // the frame's, which tells
    timing::postingReply = std::chrono::milliseconds(300);
    HomePage *page = openSaleScreen();
    QVERIFY(page);
    fillCart(rootReceipt());
    PayFlow *flow = toAmountSheet(page, 1);
    QVERIFY(flow);
    const size_t archived = archive().size();
    // The heading has no exclamation mark here, unlike the one toastShown() expects.
    const QString noReply = QStringLiteral("Ошибка\n") + posting::noReplyMessage();
    {
        // The silent service stands in for the emulator within this block and counts the requests
        // itself. The block ends before the second confirmation, which goes to the emulator again.
        SilentService silent;
        click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
        QVERIFY(flow->busy());
        flow->confirm(); // a second confirmation while the first waits
        QTRY_VERIFY(!flow->posting());
        // One request although confirm() ran twice: the second call was ignored while the first
        // waited.
        QCOMPARE(silent.server.requests.size(), 1);
    }
    QVERIFY2(floatingTexts().contains(noReply), qPrintable(floatingTexts().join(" | ")));
    QVERIFY(flow->amountSheet() && flow->amountPanel());
    // Unlike a dropped connection or a malformed reply, running out of the limit frees the sheet
    // without the cashier having to close it.
    QVERIFY(!flow->amountPanel()->busy());
    QVERIFY(!strip->isVisible());
    QVERIFY(!flow->successSheet());
    QCOMPARE(archive().size(), archived);
    QCOMPARE(rootReceipt().items->size(), size_t(2));
    QCOMPARE(flow->amountPanel()->amountField()->text(), QStringLiteral("29\u00A0500,5"));

    // The cashier may confirm again once the list is checked: it posts again, within the usual limit
    // (the emulator's reply may take longer than the short one on a loaded machine).
    timing::postingReply.reset();
    // The emulator never saw the unanswered posting, so after clearing, the single entry expected
    // below is the repeated confirmation.
    QVERIFY(m_emu.clearJournal());
    click(flow->amountPanel()->button(QStringLiteral("Подтвердить")));
    QTRY_VERIFY(flow->successSheet());
    QCOMPARE(postings(m_emu).size(), size_t(1));
}

void tst_PayFlow::furtherPaymentShowsTheSameTiles()
{
    Receipt advance;
    advance.module_operation_type = opType::Advance;
    advance.addProduct(line("a", "Шкаф", 100000, 1), false);
    FurtherPaymentFlow further(advance, nullptr);
    further.openKindSheet();
    auto *tiles = OverlayHost::instance()->top()->findChild<PaymentTiles *>();
    QVERIFY(tiles);
    click(tiles->tile(2));
    QCOMPARE(state::paymentTypeTitle, QStringLiteral("QR Код"));
    // The sheet is built again on the press; the new row shows the applications.
    tiles = OverlayHost::instance()->top()->findChild<PaymentTiles *>();
    // The pointer is fetched once more after the press, because the row found before belongs to
    // the sheet that was replaced. The first application is preselected, as on the sale desk.
    QTRY_VERIFY(tiles && tiles->applicationsShown() && tiles->tile(2)->chosen());
    QVERIFY(tiles->applicationTile(0)->selected());
    OverlayHost::instance()->closeTop(); // its handlers point at the flow, which goes now
    // Deferred deletes are carried out now, while the flow still exists. Left to the event loop,
    // the sheet would outlive the local flow its handlers refer to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
// Whether some pixel of the image is the primary orange.
bool hasOrange(const QImage &image)
{
    // A channel may differ by up to 11, which allows for blending at edges: green 0x7F is 127, so
    // 116 to 138 pass. One matching pixel is enough, and the scan stops there.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - 0xF5) < 12 && qAbs(c.green() - 0x7F) < 12 && qAbs(c.blue() - 0x20) < 12)
                return true;
        }
    return false;
}
} // namespace

// The further payment's amount sheet has the sale desk's keypad: round keys apart from each other,
// orange quick keys, and texts that fit their keys.
void tst_PayFlow::furtherPaymentKeysAsOnTheDesk()
{
    // The desk's sheet stays open beneath the further payment's, so that keys of both keypads can
    // be measured in the same window.
    QWidget owner(m_nav.get());
    Receipt receipt;
    receipt.addProduct(line("p", "Товар", 150000, 1), false);
    PayFlow desk(&owner, &receipt);
    desk.pay();
    desk.pressTile(1);
    desk.openAmountSheet();
    QVERIFY(desk.amountPanel());
    auto *deskPad = desk.amountPanel()->findChild<AmountKeypad *>();
    QVERIFY(deskPad);

    Receipt advance;
    advance.module_operation_type = opType::Advance;
    advance.addProduct(line("a", "Шкаф", 100000, 1), false);
    FurtherPaymentFlow further(advance, nullptr);
    state::paymentTypeTitle = QStringLiteral("Наличные");
    further.openAmountEntry();
    auto *pad = OverlayHost::instance()->top()->findChild<AmountKeypad *>();
    QVERIFY(pad);
    // Makes sure that the overlay's top sheet is the new one; otherwise the comparisons below
    // would set the desk's keypad against itself.
    QVERIFY(pad != deskPad);
    QCoreApplication::processEvents();
    // Key sizes mean nothing before the layout has run, so the test waits for a key with a width.
    QTRY_VERIFY(pad->isVisible() && pad->key(QStringLiteral("7"))->width() > 0);

    const int side = AmountKeypad::keySide();
    for (const QString &name : {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("."),
                                QStringLiteral("C"), QStringLiteral("Удалить")}) {
        QCOMPARE(pad->key(name)->size(), QSize(side, side));
        QCOMPARE(pad->key(name)->size(), deskPad->key(name)->size());
    }
    // Neighbouring keys keep a gap between them, across and down.
    const QRect seven = pad->key(QStringLiteral("7"))->geometry();
    // QRect::right() is the last pixel inside, so a touching neighbour starts at right() + 1. For
    // a key at 0 with width 60, right() is 59: a neighbour at 60 fails and one at 61 passes.
    QVERIFY(pad->key(QStringLiteral("8"))->geometry().left() > seven.right() + 1);
    QVERIFY(pad->key(QStringLiteral("4"))->geometry().top() > seven.bottom() + 1);
    for (const QString &name : {QStringLiteral("Без сдачи"), QStringLiteral("+ 100.000")}) {
        KeypadKey *k = pad->key(name);
        QVERIFY2(k, qPrintable(name));
        QVERIFY(k->fontMetrics().horizontalAdvance(name) < k->width());
        QCOMPARE(k->height(), side);
        QVERIFY2(hasOrange(k->grab().toImage()), qPrintable(name));
    }
    // The keys go to the flow's keypad, and the field shows what it holds.
    auto *cash = OverlayHost::instance()->top()->findChild<QLineEdit *>();
    QVERIFY(cash);
    QTest::mouseClick(pad->key(QStringLiteral("C")), Qt::LeftButton);
    QCOMPARE(further.keypad().amountText(), QString());
    QCOMPARE(cash->text(), QString());
    QTest::mouseClick(pad->key(QStringLiteral("0")), Qt::LeftButton);
    QCOMPARE(further.keypad().amountText(), QStringLiteral("0"));
    QCOMPARE(cash->text(), QStringLiteral("0"));
    OverlayHost::instance()->closeTop(); // its handlers point at the flow, which goes now
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The payment sheets rise from the bottom; a key pressed on the way is taken where it is.
void tst_PayFlow::sheetsRiseAndTakeTapsOnTheWay()
{
    // Slow enough for the test to catch the sheet halfway. The guard puts the usual duration back
    // even when a failed check leaves the test early.
    timing::paySheetRise = std::chrono::milliseconds(4000);
    const auto back = qScopeGuard([] { timing::paySheetRise.reset(); });
    QWidget owner(m_nav.get());
    Receipt receipt;
    receipt.addProduct(line("p", "Товар", 150000, 1), false);
    PayFlow flow(&owner, &receipt);
    flow.pay();
    PaySheet *kind = flow.kindSheet();
    QVERIFY(kind);
    QVERIFY(kind->rising());
    QVERIFY(kind->content()->y() > kind->height() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(!kind->rising(), 20000);
    // The resting place of the kind sheet serves as the measure for the amount sheet, which has to
    // stop at the same height.
    const int rest = kind->content()->y();
    QVERIFY(rest < kind->height() / 10);

    flow.pressTile(1);
    flow.openAmountSheet();
    PaySheet *amount = flow.amountSheet();
    KeypadKey *five = flow.amountPanel()->findChild<AmountKeypad *>()->key(QStringLiteral("5"));
    // A function and not a stored point, because the key moves with the rising sheet and has to be
    // located afresh each time.
    const auto keyAt = [&] { return five->mapTo(amount, five->rect().center()); };
    // On its way up, with the key already inside the window.
    QTRY_VERIFY(amount->rising() && keyAt().y() < amount->height() - 10 &&
                amount->content()->y() > rest + 20);
    // What lies under the key's place now is the key itself.
    QWidget *hit = amount->childAt(keyAt());
    // childAt() gives the deepest widget at the point, which may be a child inside the key, so
    // either counts as a hit.
    QVERIFY(hit == five || five->isAncestorOf(hit));
    QTest::mouseClick(five, Qt::LeftButton);
    QCOMPARE(flow.amountPanel()->amountField()->text(), QStringLiteral("5"));
    QTRY_VERIFY_WITH_TIMEOUT(!amount->rising(), 20000);
    QCOMPARE(amount->content()->y(), rest);
    // The digit keyed on the way up survives the end of the rise: arriving does not put the total
    // back into the field.
    QCOMPARE(flow.amountPanel()->amountField()->text(), QStringLiteral("5"));

    // Shortened to nothing, a sheet stands in place at once.
    timing::paySheetRise = std::chrono::milliseconds(0);
    OverlayHost::instance()->close(amount);
    QTRY_VERIFY(!flow.amountSheet());
    flow.openAmountSheet();
    QVERIFY(!flow.amountSheet()->rising());
    QCOMPARE(flow.amountSheet()->content()->y(), rest);
}

// The line list scrolls with an orange thumb that shows only while it moves.
void tst_PayFlow::lineListThumbOnlyWhileScrolling()
{
    timing::payLinesThumb = std::chrono::milliseconds(200);
    const auto back = qScopeGuard([] { timing::payLinesThumb.reset(); });
    QWidget owner(m_nav.get());
    Receipt receipt;
    // Thirty lines are more than the list can show, which gives the scroll bar a range to move in.
    for (int i = 0; i < 30; ++i)
        receipt.addProduct(line(QString::number(i), QStringLiteral("Товар %1").arg(i), 1000 + i, 1), false);
    PayFlow flow(&owner, &receipt);
    flow.pay();
    KindSheet *sheet = flow.kindPanel();
    QVERIFY(sheet);
    QScrollBar *bar = sheet->lineList()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && bar->isVisible());
    // The bar itself is visible from the start, so the thumb is judged by its colour in a grabbed
    // picture and not by the bar's visibility.
    QVERIFY(!hasOrange(bar->grab().toImage()));
    bar->setValue(bar->maximum() / 2);
    QVERIFY(hasOrange(bar->grab().toImage()));
    // No orange is expected again once the thumb's time has run out; thumbShown() has to agree
    // with what the picture shows.
    QTRY_VERIFY(!hasOrange(bar->grab().toImage()));
    QVERIFY(!sheet->thumbShown());
}

QTEST_MAIN(tst_PayFlow)
#include "tst_pay_flow.moc"
