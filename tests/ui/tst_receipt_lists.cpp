// The receipt lists, their cards and the refund sheet, against the emulator.

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "emulator_fixture.h"
#include "platform/internet_probe.h"
#include "platform/method_channel.h"
#include "platform/scale.h"
#include "platform/service_address.h"
#include "platform/timing.h"
#include "platform/wedge_listener.h"
#include "receipt_choice.h"
#include "run_task.h"
#include "scripted_server.h"
#include "services/company_requests.h"
#include "services/posting.h"
#include "services/receipt_postings.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/screens/operations/offline_operations.h"
#include "ui/screens/operations/operations.h"
#include "ui/screens/operations/receipt_list_screen.h"
#include "ui/screens/operations/receipt_selection.h"
#include "ui/screens/operations/refund_sheet.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/operations/empty_receipt_picture.h"
#include "ui/widgets/operations/operation_item.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/fiscal_wait_strip.h"
#include "ui/widgets/other/stateful_show_bottom_modal.h"
#include "ui/widgets/report/x_report_text.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/state.h"
#include "utils/util.h"
#include "visible_widgets.h"

namespace {

// Matches a fragment of a label's text and searches the whole application rather than one page, so
// it also finds messages that float outside the page under test. labelShown is the strict
// counterpart: exact text, one root.
bool textShown(const QString &text)
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *label = qobject_cast<QLabel *>(w); label && label->text().contains(text))
            return true;
    }
    return false;
}

// A label of `root` with that text that is on screen with it (not behind another page of a stack).
bool labelShown(QWidget *root, const QString &text)
{
    // isVisibleTo asks whether the label would show if `root` did, so this works for a page that
    // was never shown, as in malformedRepliesLeaveTheListUsable, and still skips labels on a
    // hidden page of a stack.
    for (auto *label : root->findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(root))
            return true;
    }
    return false;
}

// The console lines of the run, for a test that waits for a failure's diagnostic.
QStringList &consoleLines()
{
    // A static inside a function, because a Qt message handler is a plain function pointer and has
    // no object to keep its lines in. The list lives for the whole run, so a test clears it before
    // it listens.
    static QStringList lines;
    return lines;
}

// The handler that was in place before keepConsoleLine. qInstallMessageHandler returns it,
// sendWarnsOnlyWithoutConnection stores it here, and the same test installs it again when it has
// seen its line.
QtMessageHandler &defaultHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Records the text first and then passes the message on to the previous handler, so the lines
// still reach the test log while they are being collected.
void keepConsoleLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    consoleLines() << text;
    if (defaultHandler())
        defaultHandler()(type, context, text);
}

// Finds a push button by its accessible name, not its text, and returns null when there is none on
// view. Tests poll it with QTRY_VERIFY, because buttons such as "Сделать возврат" appear only
// after a receipt is chosen.
QPushButton *buttonNamed(QWidget *root, const QString &name)
{
    for (auto *b : root->findChildren<QPushButton *>()) {
        if (b->accessibleName() == name && b->isVisibleTo(root))
            return b;
    }
    return nullptr;
}

// Builds a list row in memory, without the emulator, for the card text tests. Cash and card
// received decide the payment wording, and the type decides the sign and whether the card is a
// shift card.
Operation row(int type, double cash, double card, const QString &time = "2024-05-05 14:30:00.000")
{
    Operation op;
    op.receipt = std::make_shared<Receipt>();
    op.receipt->module_operation_type = type;
    op.receipt->receipt_gnk_receivedcash = cash;
    op.receipt->receipt_gnk_receivedcard = card;
    op.receipt->receipt_cashier_name = "Каримов Бобур";
    op.receipt->receipt_gnk_receiptseq = "12";
    op.time = time;
    op.label = "Чек № 12";
    // receiptCardTexts spells this amount out in its expected text, so the two change together.
    op.amount = 75000;
    return op;
}

// Builds a product line. The name also serves as the fiscal id, so lines with different names
// count as different products; VAT is fixed at 12 percent and the unit at "шт".
ProductPtr line(const char *name, double price, double count, const char *code)
{
    auto p = std::make_shared<Product>();
    p->product_name = name;
    p->fiscal_product_id = name;
    p->product_price = price;
    p->count = count;
    p->classifier_class_code = code;
    p->product_vat_percent = 12;
    p->product_package_name = "шт";
    return p;
}

// Opens the shift and posts a receipt of that type with one line of tea, `count` x `price`, and
// `cash` received (the receipt's sum when negative).
bool postTea(int type, double price, double count, double cash = -1)
{
    // The opened shift is itself a row in the list, which is why tests wait for two rows after one
    // postTea. Two calls give three rows in sheetsUseTheirSizes: one opening and two receipts.
    runTask(GnkXReportBloc::openShift());
    Receipt receipt;
    // The product goes in with count 1 and the wanted count is written on the stored line
    // afterwards. That has to happen before receipt_sum() is read below: 3000 with count 2 must
    // give 6000 received, not 3000.
    receipt.addProduct(line("Чай", price, 1, "02201001001001001"), true);
    (*receipt.items)[0]->count = count;
    receipt.module_operation_type = type;
    // A negative `cash` means paid in full. With price 100000 and `cash` 40000 the receipt is an
    // advance with 60000 still to pay, the amount the further payment tests work with.
    receipt.receipt_gnk_receivedcash = cash < 0 ? receipt.receipt_sum() : cash;
    return runTask(sendToBack(receipt));
}

// The receipts page on a host of its own that also hosts the sheets.
struct HostedList
{
    // Owns the page and, through the overlay host, carries the sheets. The sheets need a host
    // widget of known size, since tapOutsideTopSheet clicks at a fixed distance from its left
    // edge.
    QWidget host;
    Operations *page = nullptr;
    HostedList()
    {
        host.resize(1400, 900);
        // OverlayHost is a single shared instance, so each HostedList points it at its own widget
        // before a page exists that could open a sheet.
        OverlayHost::instance()->setHostWidget(&host);
        // The host is the page's Qt parent and deletes it, so `page` is a plain pointer and must
        // not be deleted here.
        page = new Operations(&host);
        page->resize(1400, 900);
        host.show();
    }
};

using uitest::chooseFirstOfType;

// Picks the journal entries for one path, in the journal's order, so index 0 is the earliest. The
// match is on the path alone. Tests clear the journal just before the action they count, otherwise
// requests from loading the page would be included.
Json postsTo(EmulatorFixture &emu, const char *path)
{
    Json out = Json::array();
    for (const Json &e : emu.journal()) {
        if (e.value("path", "") == path)
            out.push_back(e);
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared: initTestCase once, then init before every
// test and every data row. A slot ending in _data only fills the table for the slot of the same
// name. Pages and sheets are built per test, while the emulator, the `state` flags and the
// `timing` values are shared, so a test that changes one of these has to put it back or rely on
// init.
class tst_ReceiptLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void receiptCardTexts_data();
    void receiptCardTexts();
    void shiftCardTexts();
    void listPagesSearchesAndPrints();
    void scanButtonSearchesTheNextScan();
    void malformedRepliesLeaveTheListUsable_data();
    void malformedRepliesLeaveTheListUsable();
    void overflowingRowShowsAnErrorAndStaysUsable();
    void pageStatuses_data();
    void pageStatuses();
    void sendWarnsOnlyWithoutConnection_data();
    void sendWarnsOnlyWithoutConnection();
    void malformedSearchKeepsTheResults_data();
    void malformedSearchKeepsTheResults();
    void refundPostsTheCountsAndPayout();
    void refundOffersOnlyWhatTheSalePaid_data();
    void refundOffersOnlyWhatTheSalePaid();
    void refundNeverExceedsTheSale();
    void advanceIsPaidOffAndClosed();
    void refundSheetsCloseTogether();
    void noReplyLeavesTheSheetUsable_data();
    void noReplyLeavesTheSheetUsable();
    void linkedLookUpFailureOpensNothing_data();
    void linkedLookUpFailureOpensNothing();
    void everyControlIsNamed();
    void searchHintShowsWhole_data();
    void searchHintShowsWhole();
    void wheelNotchMovesOneCard();
    void noReceiptChosenIsDrawn();
    void refundShowsOnlyProgressWhilePosting();
    void sheetsUseTheirSizes();
    void escapeClosesTheLinkedSheetAfterOneOverIt_data();
    void escapeClosesTheLinkedSheetAfterOneOverIt();

private:
    // One emulator process serves the whole class. init resets its contents, so no test may count
    // on receipts left by an earlier one.
    EmulatorFixture m_emulator;
};

void tst_ReceiptLists::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, which is right since each page
    // loads from the emulator.
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    initUiResources();
    // An hour outlasts every wait in these tests, so neither timer comes due in the middle of one.
    timing::statusCheck = std::chrono::hours(1);
    timing::fmWatchdog = std::chrono::hours(1);
    // With no pause, further pages and refunds go out at once. Tests that need to look at the
    // state in between raise the value themselves and set it back to zero.
    timing::receiptListScroll = std::chrono::milliseconds(0);
    timing::refundPost = std::chrono::milliseconds(0);
    // The expected texts are Russian, so the language is fixed rather than taken from the machine.
    state::appLanguage = QStringLiteral("ru");
}

// Brings the shared state back to a known start before each test and each data row. The order
// matters: old sheets go first, then the emulator is reset, then company data and the fiscal
// module are read from the fresh emulator.
void tst_ReceiptLists::init()
{
    // A test that failed halfway may have left sheets open, and these would spoil the counts of
    // sheetsOpen.
    while (OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    // Widgets waiting on deleteLater are destroyed now. The helpers search
    // QApplication::allWidgets, so a leftover label or sheet would be found by the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_emulator.reset());
    setProbeHost("localhost");
    state::cashier()["fullName"] = "Алишер Каримов Бахтиярович";
    // These flags are global and outlive a test. A printer error left on would block printing and
    // refunds, and a selected receipt would bring up buttons the next test does not expect.
    state::printerError = false;
    state::isOffline = false;
    state::receiptSelected = false;
    runTask(getCompanyData());
    QVERIFY(runTask(setUpFm()).has_value());
    // setUpFm has to succeed first, because the stored number is dereferenced straight away.
    state::fmNumber = toQString(storage().read("fm_number")->get<std::string>());
}

void tst_ReceiptLists::receiptCardTexts_data()
{
    // The `amount` column holds only the sign. The test adds the number itself, as it is the same
    // for all rows.
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("card");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("payment");

    const QString may = "2024-05-05 14:30:00.000";
    // Payment wording follows what was received: cash alone reads "Наличные", cash and card
    // together "Смешанная", and card alone or nothing at all "Безналичная".
    QTest::newRow("sale in cash") << 3 << 100000.0 << 0.0 << may << "+"
                                  << "05 мая, 14:30"
                                  << "Наличные";
    // Type 4 is the one row with a minus; the types 3, 8, 9, 10 and 11 all read plus.
    QTest::newRow("refund by card") << 4 << 0.0 << 75000.0 << may << "-"
                                    << "05 мая, 14:30"
                                    << "Безналичная";
    QTest::newRow("nothing received reads card") << 3 << 0.0 << 0.0 << may << "+"
                                                 << "05 мая, 14:30"
                                                 << "Безналичная";
    QTest::newRow("advance mixed") << 8 << 10.0 << 5.0 << may << "+"
                                   << "05 мая, 14:30"
                                   << "Смешанная";
    QTest::newRow("further advance") << 9 << 1.0 << 0.0 << "2024-11-30 09:05:00.000"
                                     << "+"
                                     << "30 ноября, 09:05"
                                     << "Наличные";
    // Times close to midnight show that day and hour keep their leading zeros: 2 January, five
    // past twelve, is "02 января, 00:05".
    QTest::newRow("credit after midnight") << 10 << 1.0 << 0.0 << "2024-01-02 00:05:00.000"
                                           << "+"
                                           << "02 января, 00:05"
                                           << "Наличные";
    QTest::newRow("further credit") << 11 << 1.0 << 0.0 << "2024-12-31 23:59:00.000"
                                    << "+"
                                    << "31 декабря, 23:59"
                                    << "Наличные";
}

void tst_ReceiptLists::receiptCardTexts()
{
    QFETCH(int, type);
    QFETCH(double, cash);
    QFETCH(double, card);
    QFETCH(QString, time);
    QFETCH(QString, amount);
    QFETCH(QString, when);
    QFETCH(QString, payment);

    // The operation is const but its receipt is held by pointer, so the receipt can still be
    // changed at the end of this test.
    const Operation op = row(type, cash, card, time);
    const OperationCardTexts t = operationCardTexts(op, type);
    QVERIFY(!t.shift);
    // formatNumber keeps the one decimal of the amount's text "75000.0".
    QCOMPARE(t.amount, amount + " 75" + QChar(0xA0) + "000,0");
    QCOMPARE(t.time, when);
    QCOMPARE(t.paymentType, payment);
    QCOMPARE(t.seller, QString("Каримов Бобур"));
    QVERIFY(t.accessibleText().contains(t.title));
    QVERIFY(t.accessibleText().contains(when));
    // The selected receipt shows the same date with another separator: "05 мая, 14:30" becomes "05
    // мая | 14:30". replace() changes `when` itself, so the comparisons with the card's time have
    // to come before this line.
    QCOMPARE(selectionDate(op), when.replace(", ", " | "));
    QCOMPARE(selectionSeq(op), QString("12"));
    // Clears the optional number to reach the fallback: a receipt without one shows four hash
    // signs instead of an empty text.
    op.receipt->receipt_gnk_receiptseq.reset();
    QCOMPARE(selectionSeq(op), QString("####"));
}

void tst_ReceiptLists::shiftCardTexts()
{
    // Type 1 is a shift opening and type 2 a closing. An opening has a date, an opening time and a
    // cashier but no totals, so both cell lists must be empty.
    Operation opening = row(1, 0, 0, "2024-03-05 08:00:00.000");
    opening.receipt->open_time = QDateTime(QDate(2024, 3, 5), QTime(8, 0));
    const OperationCardTexts o = operationCardTexts(opening, 0);
    QVERIFY(o.shift && !o.closing);
    QCOMPARE(o.date, QString("Дата: 05 марта"));
    // The day is written without a leading zero here, "5.03.2024", while the date line above pads
    // it, "05 марта".
    QCOMPARE(o.opened, QString("5.03.2024 | 08:00:00"));
    QCOMPARE(o.user, QString("Каримов Бобур"));
    QVERIFY(o.saleCells.isEmpty() && o.refundCells.isEmpty());

    // This shift runs past midnight, opened on 5 March and closed on 6 March at 00:10:05, so a
    // card that took the closing date from the opening time would fail.
    Operation closing = row(2, 0, 0, "2024-03-06 00:10:05.000");
    Receipt &r = *closing.receipt;
    r.open_time = QDateTime(QDate(2024, 3, 5), QTime(8, 0));
    r.fiscal_time = QDateTime(QDate(2024, 3, 6), QTime(0, 10, 5));
    // The row's totals are in tiyin: 881 170 000 tiyin is 8 811 700 sums.
    r.module_operation_sum_sales = 881170000;
    // Card 200 000 000 tiyin is 2 000 000 sums and cash 681 170 000 is 6 811 700; together they
    // make the 8 811 700 of the total.
    r.total_sale_card = 200000000;
    r.total_sale_cash = 681170000;
    const OperationCardTexts c = operationCardTexts(closing, 0);
    QVERIFY(c.shift && c.closing);
    QCOMPARE(c.closed, QString("6.03.2024 | 00:10:05"));
    // Thousands are grouped with a no-break space, so an ordinary space in the expected text would
    // not match.
    const QChar nb(0xA0);
    QCOMPARE(c.saleCells, QStringList({QString("Общаяя сумма: (+) 8") + nb + "811" + nb + "700,0",
                                       QString("Безналичная: (+) 2") + nb + "000" + nb + "000,0",
                                       QString("Наличные: (+) 6") + nb + "811" + nb + "700,0"}));
    // No refunds: the column still stands, with zeros.
    QCOMPARE(c.refundCells,
             QStringList({"(-) 0,0 :Общаяя сумма", "(-) 0,0 :Безналичная", "(-) 0,0 :Наличные"}));
    // 150 000 tiyin is 1 500 sums, split into 1 000 by card and 500 in cash. The refund column is
    // mirrored: the amount comes first and the label after it.
    r.module_operation_sum_return = 150000;
    r.total_refund_cash = 50000;
    r.total_refund_card = 100000;
    QCOMPARE(operationCardTexts(closing, 0).refundCells,
             QStringList({QString("(-) 1") + nb + "500,0 :Общаяя сумма",
                          QString("(-) 1") + nb + "000,0 :Безналичная", "(-) 500,0 :Наличные"}));
}

// Walks one page through its normal use: first page, further page, refresh during a load, search,
// choice and printing. The steps build on each other, so a failure early on makes the later ones
// meaningless.
void tst_ReceiptLists::listPagesSearchesAndPrints()
{
    // Forty receipts fill two pages of 15 and leave some for a third, so there is still something
    // to load after the second page.
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":40})").status, 200);
    // Cleared after seeding, so that the one request expected below is the page's own.
    QVERIFY(m_emulator.clearJournal());
    Operations page;
    page.resize(1400, 900);
    page.show();
    ReceiptListScreen *screen = page.screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 15);
    const Json asked = postsTo(m_emulator, "/api/v1/receipts");
    QCOMPARE(asked.size(), size_t(1));
    // `start` is the number of rows to skip: 0 for page 1, 15 for page 2, as pageStatuses checks.
    QCOMPARE(asked[0]["query"], Json("page=1&start=0&limit=15"));
    for (int i = 0; i < 15; ++i)
        QVERIFY(!screen->listModel()->index(i).data(Qt::AccessibleTextRole).toString().isEmpty());

    // A scroll to the end loads page 2; a refresh at once makes that load stale.
    QScrollBar *bar = screen->listView()->verticalScrollBar();
    // The scroll bar has a range only after the view has laid out its rows; before that, jumping
    // to the maximum would move nothing.
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QTRY_COMPARE(screen->listModel()->rowCount(), 30);
    // A QScrollBar signals only when its value changes, so the bar goes to the top first and the
    // jump to the end is sure to count. By now 30 rows are loaded, and the refresh follows before
    // the load this jump starts can be answered.
    bar->setValue(0);
    bar->setValue(bar->maximum());
    screen->refresh();
    QTRY_VERIFY(!screen->pages().isLoading());
    // Gives a late reply time to arrive. If its rows were appended to the refreshed list, the
    // count below would be more than 15.
    QTest::qWait(50);
    QCOMPARE(screen->listModel()->rowCount(), 15);
    QSet<QString> ids;
    for (const Operation &op : screen->pages().operations())
        ids.insert(op.time + op.label);
    // Time and label together identify a row here, so 15 different values mean that no row was
    // listed twice.
    QCOMPARE(ids.size(), 15);

    // Search by the fiscal sign of a sale; choosing it offers refund and duplicate.
    const Operation *sale = nullptr;
    for (const Operation &op : screen->pages().operations()) {
        if (op.receipt->module_operation_type == 3) {
            sale = &op;
            break;
        }
    }
    QVERIFY(sale);
    const QString sign = *sale->receipt->receipt_gnk_fiscalsign;
    auto *search = page.findChild<QLineEdit *>();
    QVERIFY(search);
    // Setting the text is enough to start a search; Enter is not needed.
    // malformedSearchKeepsTheResults uses Enter to repeat a search with the text unchanged.
    search->setText(sign);
    QTRY_COMPARE(screen->listModel()->rowCount(), 1);
    screen->chooseRow(0);
    QVERIFY(state::receiptSelected);
    // The choice lands in the shared selection, which the detail panel's buttons and the refund
    // sheet work from.
    QCOMPARE(*receiptSelection::selectedReceipt()->receipt_gnk_fiscalsign, sign);
    QTRY_VERIFY(buttonNamed(&page, "Сделать возврат"));
    QPushButton *print = buttonNamed(&page, "Напечатать дубликат");
    QVERIFY(print);
    QVERIFY(m_emulator.clearJournal());
    print->click();
    QTRY_COMPARE(postsTo(m_emulator, "/api/v1/printReceipt").size(), size_t(1));
    // The duplicate is asked for by the receipt's id, not by the fiscal sign it was searched with.
    QCOMPARE(postsTo(m_emulator, "/api/v1/printReceipt")[0]["query"],
             Json("receipt_id=" + receiptSelection::selectedReceipt()->receipt_id.toStdString()));
    QTRY_VERIFY(textShown("отравлен на печать!"));

    // The printer flag blocks the request.
    state::printerError = true;
    print->click();
    // Nothing is expected to happen, so there is no condition to poll for. The fixed wait gives a
    // wrongly sent request time to reach the journal before the count is compared with the earlier
    // one.
    QTest::qWait(50);
    QCOMPARE(postsTo(m_emulator, "/api/v1/printReceipt").size(), size_t(1));
    QVERIFY(textShown("Проверьте подключение принтера!"));
    state::printerError = false;
}

void tst_ReceiptLists::scanButtonSearchesTheNextScan()
{
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":5})").status, 200);
    Operations page;
    page.resize(1400, 900);
    page.show();
    ReceiptListScreen *screen = page.screen();
    QTRY_VERIFY(screen->listModel()->rowCount() > 0);
    QString sign;
    // Takes the last sale that has a fiscal sign. The check below fails the test clearly if the
    // seeded receipts hold none.
    for (const Operation &op : screen->pages().operations())
        if (op.receipt->module_operation_type == 3 && op.receipt->receipt_gnk_fiscalsign)
            sign = *op.receipt->receipt_gnk_fiscalsign;
    QVERIFY(!sign.isEmpty());
    QAbstractButton *scan = nullptr;
    // Searches all QAbstractButtons, because buttonNamed looks at QPushButtons alone.
    for (QAbstractButton *b : page.findChildren<QAbstractButton *>())
        if (b->accessibleName() == QStringLiteral("Сканировать") && b->isVisibleTo(&page))
            scan = b;
    QVERIFY(scan);
    QVERIFY(m_emulator.clearJournal());
    QTest::mouseClick(scan, Qt::LeftButton);
    // The click searches for nothing yet. It registers a request under the name "scan", and the
    // next scan the wedge listener recognises is delivered to it.
    QCOMPARE(platformChannel().scanAskedBy(), std::optional<QString>(QStringLiteral("scan")));

    // A scanner's pace: 1 ms from one key to the next, then Enter.
    timing::setSteadyClock([] {
        // Each reading of the clock returns the next millisecond, so the pace seen by the listener
        // does not depend on how fast the machine runs the loop.
        static qint64 now = 0;
        return now += 1;
    });
    // The key code is the same for every character; the text carries the character itself. The
    // sign still arrives whole, so the listener goes by the text.
    for (const QChar c : sign)
        wedgeListener().keyReleased(Qt::Key_0, QString(c));
    wedgeListener().keyReleased(Qt::Key_Return, QStringLiteral("\r"));
    // An empty function takes the stepped clock away again, so the page runs on normal time while
    // it waits for the reply.
    timing::setSteadyClock({});

    auto *search = page.findChild<QLineEdit *>();
    QVERIFY(search);
    // Compared without waiting: the scan reaches the field within the Enter call itself.
    QCOMPARE(search->text(), sign);
    QVERIFY(screen->pages().isSearching());
    QTRY_COMPARE(screen->listModel()->rowCount(), 1);
    const Json asked = postsTo(m_emulator, "/api/v1/search");
    QVERIFY(!asked.empty());
    // Looks at the latest search request, since the journal may hold more than one.
    QVERIFY(asked.back()["query"].get<std::string>().find(sign.toStdString()) != std::string::npos);
    // Only the next scan: a later one is not searched for.
    search->clear();
    timing::setSteadyClock([] {
        // Starts at 1000 so that the second scan lies later than the first, whose clock began at 0
        // and took one step per reading.
        static qint64 now = 1000;
        return now += 1;
    });
    for (const QChar c : QStringLiteral("4780012340017"))
        wedgeListener().keyReleased(Qt::Key_0, QString(c));
    wedgeListener().keyReleased(Qt::Key_Return, QStringLiteral("\r"));
    timing::setSteadyClock({});
    // The field was cleared before this scan and stays empty, because the button's request was
    // used up by the first one.
    QCOMPARE(search->text(), QString());
}

void tst_ReceiptLists::malformedRepliesLeaveTheListUsable_data()
{
    // Each `force` is an instruction to the emulator on how to answer a path. The reply body is a
    // JSON text inside JSON, hence the escaped quotes.
    QTest::addColumn<QByteArray>("force");
    QTest::addColumn<bool>("failed"); // else an empty reply
    QTest::newRow("not JSON") << QByteArray(R"({"path":"/api/v1/receipts","body":"<html>"})") << true;
    // Valid JSON whose "data" is an object where a list of rows is expected.
    QTest::newRow("wrong types") << QByteArray(R"({"path":"/api/v1/receipts","body":"{\"data\":{\"a\":1}}"})")
                                 << true;
    // This row and the next show that a single row lacking its time or its type makes the whole
    // reply a failure.
    QTest::newRow("row without time")
        << QByteArray(
               R"({"path":"/api/v1/receipts","body":"{\"data\":[{\"module_operation_type\":\"3\"}]}"})")
        << true;
    QTest::newRow("row without type")
        << QByteArray(
               R"({"path":"/api/v1/receipts","body":"{\"data\":[{\"receipt_gnk_time\":\"2024-01-01 10:00:00\"}]}"})")
        << true;
    QTest::newRow("status 500") << QByteArray(R"({"path":"/api/v1/receipts","status":500})") << true;
    QTest::newRow("no connection") << QByteArray(R"({"path":"/api/v1/receipts","drop":true})") << true;
    // The one reply that is not a failure: well formed, with no rows.
    QTest::newRow("empty list") << QByteArray(R"({"path":"/api/v1/receipts","body":"{\"data\":[]}"})")
                                << false;
}

void tst_ReceiptLists::malformedRepliesLeaveTheListUsable()
{
    QFETCH(QByteArray, force);
    QFETCH(bool, failed);
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":20})").status, 200);
    Json spec = Json::parse(force.toStdString());
    // Only the first request gets the forced answer. The retry at the end meets the emulator's
    // normal reply.
    spec["times"] = 1;
    QVERIFY(m_emulator.force(spec));
    Operations page;
    ReceiptListScreen *screen = page.screen();
    // The page counter stands at 0 while no page has been taken, after a failure just as after an
    // empty reply, so the next load asks for page 1 again.
    QTRY_COMPARE(screen->pages().page(), 0);
    QCOMPARE(screen->listModel()->rowCount(), 0);
    // A failure says so and offers a retry; the empty text is only for an empty reply.
    QCOMPARE(labelShown(&page, "Ошибка загрузки!"), failed);
    QCOMPARE(labelShown(&page, "Операций за текущую смену нет"), !failed);
    QPushButton *retry = buttonNamed(&page, "Повторить");
    // The retry button goes with the error text alone. After an empty reply the cashier has no
    // button, so the test refreshes the screen directly.
    QCOMPARE(retry != nullptr, failed);
    // The next load works.
    if (retry)
        retry->click();
    else
        screen->refresh();
    // Twenty receipts are seeded and a page holds 15, so a full first page proves that the list
    // has recovered.
    QTRY_COMPARE(screen->listModel()->rowCount(), 15);
    QCOMPARE(screen->pages().page(), 1);
    QVERIFY(!labelShown(&page, "Ошибка загрузки!"));
}

// A further page answered with each status: 200 takes its rows, another status in 200-299 changes
// nothing (the next scroll asks for the page after), any other status moves the counter back.
void tst_ReceiptLists::pageStatuses_data()
{
    // `page` is the counter after the reply and `rows` the length of the list. Page 1 with 15 rows
    // is loaded beforehand, and the forced reply carries one more row.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rows");
    // 15 rows and the one from the reply make 16.
    QTest::newRow("200") << 200 << 2 << 16;
    // The row in the body is ignored, yet the counter stays at 2, so these rows keep 15.
    QTest::newRow("201") << 201 << 2 << 15;
    QTest::newRow("202") << 202 << 2 << 15;
    QTest::newRow("204") << 204 << 2 << 15;
    QTest::newRow("250") << 250 << 2 << 15;
    QTest::newRow("299") << 299 << 2 << 15;
    // The counter goes back from 2 to 1, so the next scroll asks for page 2 once more.
    QTest::newRow("300") << 300 << 1 << 15;
    QTest::newRow("404") << 404 << 1 << 15;
    QTest::newRow("500") << 500 << 1 << 15;
}

void tst_ReceiptLists::pageStatuses()
{
    QFETCH(int, status);
    QFETCH(int, page);
    QFETCH(int, rows);
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":40})").status, 200);
    Operations list;
    list.resize(1400, 900);
    list.show();
    ReceiptListScreen *screen = list.screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 15);
    // One row that would be listed were the reply taken.
    const std::string body =
        status == 204
            ? std::string()
            : R"({"data":[{"module_operation_type":"3","receipt_id":"forced","receipt_gnk_receiptseq":"900",)"
              R"("receipt_gnk_time":"2020-01-01 10:00:00"}]})";
    // Forced only after the first page has arrived; set earlier, the single forced answer would be
    // spent on page 1.
    QVERIFY(
        m_emulator.force({{"path", "/api/v1/receipts"}, {"status", status}, {"body", body}, {"times", 1}}));
    QVERIFY(m_emulator.clearJournal());
    QScrollBar *bar = screen->listView()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    // Checked right after the scroll, without waiting: the load begins within setValue. This also
    // keeps the wait on the next line from passing before the load has started.
    QVERIFY(screen->pages().isLoading());
    QTRY_VERIFY(!screen->pages().isLoading());
    const Json asked = postsTo(m_emulator, "/api/v1/receipts");
    QCOMPARE(asked.size(), size_t(1));
    // Page 2 skips the 15 rows already listed.
    QCOMPARE(asked[0]["query"], Json("page=2&start=15&limit=15"));
    QCOMPARE(screen->pages().page(), page);
    QCOMPARE(screen->listModel()->rowCount(), rows);
    // A failed further page leaves the rows on view and shows no error panel, unlike a failed
    // first page.
    QVERIFY(!labelShown(&list, "Ошибка загрузки!"));
}

// "Подключение отсутствует" only when no connection could be made; a service that answers badly
// ends the attempt with a console line.
void tst_ReceiptLists::sendWarnsOnlyWithoutConnection_data()
{
    // Null and empty mean different things in this column: QByteArray() is null and nothing
    // listens, while QByteArray("") is empty but not null, so a service accepts the connection and
    // closes it without a word.
    QTest::addColumn<QByteArray>("reply"); // null: nothing listens
    QTest::addColumn<bool>("warns");
    QTest::newRow("nothing listens") << QByteArray() << true;
    QTest::newRow("not HTTP") << QByteArray("garbage\r\n\r\n") << false;
    QTest::newRow("closed without a reply") << QByteArray("") << false;
    // The header promises 10 bytes and the body has 4, so the reply ends 6 bytes short.
    QTest::newRow("cut off in the body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"") << false;
}

void tst_ReceiptLists::sendWarnsOnlyWithoutConnection()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, warns);
    HostedList hosted;
    // The host is its Qt parent and deletes it together with the receipts page.
    auto *unsent = new OfflineOperations(&hosted.host);
    unsent->resize(1400, 900);
    unsent->show();
    auto chosen = std::make_shared<Receipt>();
    chosen->module_operation_type = 3;
    // The choice is written straight into the shared state instead of clicking a row. The flip
    // comes after both values are set, and the button it brings up is waited for.
    receiptSelection::selectedReceipt() = chosen;
    state::receiptSelected = true;
    state::setStateFunc().flip();
    QPushButton *send = nullptr;
    QTRY_VERIFY((send = buttonNamed(unsent, "Отправить неотправленные чеки")));

    {
        // The service stands in for the real address only within this block; the scripted reply is
        // its answer to the send.
        ReplyingService service(reply);
        consoleLines().clear();
        // The old handler is stored in the same statement that replaces it, so keepConsoleLine has
        // somewhere to pass its lines.
        defaultHandler() = qInstallMessageHandler(keepConsoleLine);
        send->click();
        // Every row of the table ends its attempt with exactly one such line, with or without the
        // warning. Waiting for it tells the test that the attempt is over, so that a missing
        // warning below means something.
        QTRY_VERIFY(consoleLines().filter("ERROR >>>: ").size() == 1);
        qInstallMessageHandler(defaultHandler());
    }
    QCOMPARE(textShown("Подключение отсутствует"), warns);
    QVERIFY(!textShown("Чеки отправлены!"));
    state::receiptSelected = false;
}

void tst_ReceiptLists::overflowingRowShowsAnErrorAndStaysUsable()
{
    // 1e300 times 1e300 is 1e600, far above the largest double of about 1.8e308, so the line's
    // total becomes infinite. The numbers are sent as text, as the other fields are.
    const Json row = {{"module_operation_type", "3"},
                      {"receipt_gnk_time", "2024-01-01 10:00:00"},
                      {"receipt_gnk_receiptseq", "85"},
                      {"receipt_gnk_receivedcash", "100"},
                      {"items", Json::array({Json{{"product_name", "Вода"},
                                                  {"product_price", "1e300"},
                                                  {"count", "1e300"},
                                                  {"product_vat_percent", "12"}}})}};
    // The three seeded receipts are what the refresh at the end finds, once the forced reply has
    // been used.
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":3})").status, 200);
    QVERIFY(m_emulator.force(
        {{"path", "/api/v1/receipts"}, {"body", Json{{"data", Json::array({row})}}.dump()}, {"times", 1}}));
    HostedList hosted;
    ReceiptListScreen *screen = hosted.page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 1);
    // The row is kept in the list, with the error text where its amount would be, rather than
    // dropped or failing the page.
    QVERIFY(screen->listModel()->textsAt(0)->amount.endsWith(amountErrorText()));
    screen->chooseRow(0);
    auto *view = hosted.page->findChild<ReceiptContainer *>();
    QVERIFY(view);
    bool errorShown = false;
    // Looks through all rows of the receipt view for the total to pay, as the same overflow must
    // be handled there too.
    for (const ReceiptRow *r : view->findChildren<ReceiptRow *>())
        errorShown |= r->label() == QStringLiteral("ИТОГО К ОПЛАТЕ") && r->value() == amountErrorText();
    QVERIFY(errorShown);
    // The list is still there and answers.
    screen->refresh();
    QTRY_VERIFY(screen->listModel()->rowCount() > 0);
}

void tst_ReceiptLists::malformedSearchKeepsTheResults_data()
{
    // Forced replies for the search path, in the same form as for the list. Each is a failure, and
    // none may replace the results already shown.
    QTest::addColumn<QByteArray>("force");
    QTest::newRow("not JSON") << QByteArray(R"({"path":"/api/v1/search","body":"<html>"})");
    QTest::newRow("wrong types") << QByteArray(R"({"path":"/api/v1/search","body":"{\"data\":\"x\"}"})");
    QTest::newRow("row without type") << QByteArray(
        R"({"path":"/api/v1/search","body":"{\"data\":[{\"receipt_gnk_time\":\"2024-01-01 10:00:00\"}]}"})");
    QTest::newRow("status 404") << QByteArray(R"({"path":"/api/v1/search","status":404})");
    QTest::newRow("no connection") << QByteArray(R"({"path":"/api/v1/search","drop":true})");
}

void tst_ReceiptLists::malformedSearchKeepsTheResults()
{
    QFETCH(QByteArray, force);
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":6})").status, 200);
    Operations page;
    ReceiptListScreen *screen = page.screen();
    QTRY_VERIFY(screen->listModel()->rowCount() > 0);
    QString sign;
    for (const Operation &op : screen->pages().operations()) {
        if (op.receipt->module_operation_type == 3)
            sign = *op.receipt->receipt_gnk_fiscalsign;
    }
    QVERIFY(!sign.isEmpty());
    auto *search = page.findChild<QLineEdit *>();
    // The first search runs against the normal reply, so there is a result to lose when the next
    // one fails.
    search->setText(sign);
    QTRY_COMPARE(screen->listModel()->rowCount(), 1);
    Json spec = Json::parse(force.toStdString());
    spec["times"] = 1;
    QVERIFY(m_emulator.force(spec));
    QVERIFY(m_emulator.clearJournal());
    // Enter repeats the search with the text unchanged.
    QTest::keyClick(search, Qt::Key_Return);
    // The journal records a request even when its answer is forced or dropped, so the count tells
    // that the search was sent.
    QTRY_COMPARE(postsTo(m_emulator, "/api/v1/search").size(), size_t(1));
    // The journal entry may come before the page has dealt with the reply, so the page gets a
    // moment in which it could wrongly clear its results.
    QTest::qWait(50);
    QCOMPARE(screen->listModel()->rowCount(), 1);
    QCOMPARE(*screen->pages().searchOperations().front().receipt->receipt_gnk_fiscalsign, sign);
    // The next search works.
    QTest::keyClick(search, Qt::Key_Return);
    // The journal was not cleared in between, hence two. The force was good for one request, so
    // this search gets a normal reply.
    QTRY_COMPARE(postsTo(m_emulator, "/api/v1/search").size(), size_t(2));
    QTRY_COMPARE(screen->listModel()->rowCount(), 1);
}

void tst_ReceiptLists::refundOffersOnlyWhatTheSalePaid_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("count");
    QTest::addColumn<double>("offered");    // the refund total when the sheet opens
    QTest::addColumn<QString>("available"); // "Доступно" once every unit is taken out
    QTest::newRow("whole units") << 1000.0 << 3.0 << 3000.0 << "Доступно: 3";
    // 1.05 units at 1000 make 1050, and "Доступно" shows the count with just the decimals it
    // needs.
    QTest::newRow("weighed") << 1000.0 << 1.05 << 1050.0 << "Доступно: 1.05";
    QTest::newRow("three decimals") << 100.0 << 2.075 << 207.5 << "Доступно: 2.075";
    // The product would be a positive 3000, yet nothing is offered. The signs of count and price
    // have to be looked at separately, not just the sign of the total.
    QTest::newRow("negative count and price") << -1000.0 << -3.0 << 0.0 << "Доступно: 0";
    QTest::newRow("negative count") << 1000.0 << -3.0 << 0.0 << "Доступно: 0";
    QTest::newRow("negative price") << -1000.0 << 3.0 << 0.0 << "Доступно: 0";
    // The product is too large for a double, so the line is treated as having nothing to refund.
    QTest::newRow("total not finite") << 1e300 << 1e300 << 0.0 << "Доступно: 0";
}

void tst_ReceiptLists::refundOffersOnlyWhatTheSalePaid()
{
    QFETCH(double, price);
    QFETCH(double, count);
    QFETCH(double, offered);
    QFETCH(QString, available);
    Receipt sale;
    sale.module_operation_type = opType::Sale;
    // Pushed straight into the items, so the odd counts and prices reach the sheet as they are.
    sale.items->push_back(line("Чай", price, count, "02201001001001001"));
    RefundSheet sheet(sale, nullptr);
    QCOMPARE(sheet.refund().receipt_sum(), offered);
    // Called once without asking canTakeOut, so the lines that offer nothing are tried as well and
    // must stay at zero.
    sheet.takeOut(0);
    // A line with count 3 goes down by one unit at a time, while a count such as 1.05 is gone
    // after the first call, so the loop ends for both.
    while (sheet.lines()[0].canTakeOut())
        sheet.takeOut(0);
    // Labels replaced along the way may still wait on deleteLater. Removing them first means the
    // texts collected below belong to the sheet's present state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList shown;
    for (const QLabel *label : sheet.findChildren<QLabel *>())
        shown << label->text();
    QVERIFY2(shown.contains(available), qPrintable(shown.join(" | ")));
    QCOMPARE(sheet.refund().receipt_sum(), 0.0);
}

void tst_ReceiptLists::refundNeverExceedsTheSale()
{
    // A line that took money off the sale: the other line alone would give back more than was paid.
    Receipt sale;
    sale.module_operation_type = opType::Sale;
    sale.items->push_back(line("Чай", 5000, 1, "02201001001001001"));
    sale.items->push_back(line("Скидка", 1000, -1, "02201001001002001"));
    QCOMPARE(sale.receipt_sum(), 4000.0);
    // The sheet refuses while the shift is closed, and that message would hide the check this test
    // is after.
    state::isShiftOpen = true;
    QVERIFY(m_emulator.clearJournal());
    RefundSheet sheet(sale, nullptr);
    // 5000 less 1000 is 4000 for the sale, but the discount line offers nothing to refund, so the
    // sheet opens with the full 5000 of the tea.
    QCOMPARE(sheet.refund().receipt_sum(), 5000.0);
    // 5000 asked back against 4000 paid is refused before anything is sent, so the sheet is not
    // left in its posting state.
    runTask(sheet.confirm());
    QVERIFY(textShown("Сумма возврата больше суммы чека!"));
    QVERIFY(!sheet.isPosting());
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(0));
}

// Works on the sheet object directly instead of through clicks, to check the counts, the posted
// body and each reason for refusing. The four parts share one sale and build on what the earlier
// ones posted.
void tst_ReceiptLists::refundPostsTheCountsAndPayout()
{
    runTask(GnkXReportBloc::openShift());
    QVERIFY(state::isShiftOpen);
    Receipt sale;
    sale.addProduct(line("Чай", 3000, 1, "02201001001001001"), true);
    sale.addProduct(line("Сыр", 10000, 1, "02201001001002001"), true);
    (*sale.items)[0]->count = 3;
    (*sale.items)[1]->count = 1.5;
    // 3 teas at 3000 and 1.5 cheese at 10000 make 24000, all received in cash.
    sale.receipt_gnk_receivedcash = sale.receipt_sum();
    QVERIFY(runTask(sendToBack(sale)));

    Operations page;
    ReceiptListScreen *screen = page.screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 2); // the opening and the sale
    QVERIFY(chooseFirstOfType(screen, 3));
    // Keeps the chosen sale alive for the whole test, as three sheets are built from it.
    const std::shared_ptr<Receipt> selected = receiptSelection::selectedReceipt();

    RefundSheet sheet(*selected, screen);
    QCOMPARE(sheet.refund().module_operation_type, 4);
    // Whole units one at a time; the fractional line whole; never more than sold.
    sheet.takeOut(0);
    sheet.takeOut(0);
    // 3 sold less 2 taken out leaves 1; count() is what will be refunded and `taken` what was
    // removed.
    QCOMPARE(sheet.lines()[0].count(), 1.0);
    QCOMPARE(sheet.lines()[0].taken, 2.0);
    // The fractional 1.5 goes in one step, to 0 and not to 0.5. The repeated call leaves `taken`
    // at 1.5, so it cannot go past what was sold.
    sheet.takeOut(1);
    QCOMPARE(sheet.lines()[1].count(), 0.0);
    sheet.takeOut(1);
    QCOMPARE(sheet.lines()[1].taken, 1.5);
    sheet.putBack(1);
    QCOMPARE(sheet.lines()[1].count(), 1.5);
    sheet.putBack(1);
    QCOMPARE(sheet.lines()[1].count(), 1.5);
    sheet.takeOut(1);
    // One tea at 3000 is left and no cheese.
    QCOMPARE(sheet.refund().receipt_sum(), 3000.0);
    QCOMPARE(sheet.totalText(), QString("Сумма возврата: 3") + QChar(0xA0) + "000,0");
    // The tile first, the counts after: the payout is the total at confirmation.
    sheet.choosePayout("card");
    // Back to two teas, 6000. The payout was chosen at 3000, so a sum fixed at that moment would
    // show up in the posted body below.
    sheet.putBack(0);
    // The payout kind is kept on the screen, not in the sheet.
    QCOMPARE(screen->refundPaymentType, QString("card"));
    QVERIFY(m_emulator.clearJournal());
    QSignalSpy done(&sheet, &RefundSheet::succeeded);
    runTask(sheet.confirm());
    QCOMPARE(done.count(), 1);
    Json posts = postsTo(m_emulator, "/api/v1/operations");
    QCOMPARE(posts.size(), size_t(1));
    const Json body = Json::parse(posts[0]["body"].get<std::string>());
    QCOMPARE(body["module_operation_type"], Json("4"));
    // 6000 sums are posted as 600 000 tiyin. All of it is under card, although the sale was paid
    // in cash: the cashier's choice decides.
    QCOMPARE(body["receipt_sum"].get<double>(), 600000.0);
    QCOMPARE(body["receipt_gnk_receivedcash"].get<double>(), 0.0);
    QCOMPARE(body["receipt_gnk_receivedcard"].get<double>(), 600000.0);
    QCOMPARE(body["items"][0]["count"].get<double>(), 2.0);
    // A line taken out completely is still posted, with count 0, so the positions match those of
    // the sale.
    QCOMPARE(body["items"][1]["count"].get<double>(), 0.0);
    // The refund names the sale it belongs to by the sale's fiscal sign.
    QCOMPARE(body["RefundInfo"]["FiscalSign"], Json(selected->receipt_gnk_fiscalsign->toStdString()));
    // The selected sale is untouched.
    QCOMPARE((*selected->items)[0]->count, 3.0);
    QCOMPARE(selected->module_operation_type, 3);

    // All three units again: the service refuses, the sheet says so and stays usable.
    RefundSheet again(*selected, screen);
    // Leaves three teas to refund. Two have already gone back, so three are more than the sale
    // still holds.
    again.takeOut(1);
    QVERIFY(m_emulator.clearJournal());
    QSignalSpy doneAgain(&again, &RefundSheet::succeeded);
    runTask(again.confirm());
    QCOMPARE(doneAgain.count(), 0);
    // Exactly one request: the sheet did send it, so the refusal came from the service and not
    // from the sheet's own checks.
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(1));
    QVERIFY(!again.isPosting());
    QVERIFY(textShown("Ошибка возврата!"));

    // Nothing to refund, or the shift closed: nothing posted.
    RefundSheet empty(*selected, screen);
    empty.takeOut(0);
    empty.takeOut(0);
    empty.takeOut(0);
    empty.takeOut(1);
    runTask(empty.confirm());
    // The journal still holds the refused attempt. The count staying at one shows that the empty
    // refund added nothing, and the same holds for the closed shift below.
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(1));
    QVERIFY(textShown("Сумма возврата не должна равнятся нулю!"));
    state::isShiftOpen = false;
    // The same sheet is confirmed once more after its refusal; now it stops at the closed shift
    // before sending.
    runTask(again.confirm());
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(1));
    QVERIFY(textShown("Необходимо открыть смену!"));
    QVERIFY(!again.isPosting());
}

namespace {
using uitest::panelOpen;
using uitest::visibleButton;

// True when a parent at any depth is a T. The search starts at the parent, so a T is not inside
// itself.
template <typename T> bool isInside(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<T *>(p))
            return true;
    return false;
}

// Counts the sheets on view in the whole application. A closed sheet may live on for a while until
// it is deleted, so existence alone is not enough.
int sheetsOpen()
{
    int n = 0;
    for (QWidget *w : QApplication::allWidgets())
        n += qobject_cast<StatefulShowBottomModal *>(w) && w->isVisible() ? 1 : 0;
    return n;
}

// A press left of the topmost sheet's panel.
void tapOutsideTopSheet()
{
    // Sheets are raised as they open: the last one among the host's children is on top.
    StatefulShowBottomModal *top = nullptr;
    // Each visible sheet found replaces the one before, so `top` ends as the last. The click goes
    // to the sheet widget itself, in the area its panel does not cover.
    for (QObject *child : OverlayHost::instance()->hostWidget()->children()) {
        auto *sheet = qobject_cast<StatefulShowBottomModal *>(child);
        if (sheet && sheet->isVisible())
            top = sheet;
    }
    // Inside a helper a failed QVERIFY leaves only the helper; the test goes on with the failure
    // already recorded.
    QVERIFY(top);
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(20, top->height() / 2));
}

void press(const QString &name)
{
    // Waits for the button before clicking, so calls can be chained while sheets are still
    // opening.
    QTRY_VERIFY2(visibleButton(name), qPrintable(name));
    visibleButton(name)->click();
}

// The further payment's kind sheet: cash, then the amount sheet with `amount` keyed in.
void keyCashPayment(const QString &amount)
{
    // Each step waits for what the previous one brings about. The chosen kind has to be in the
    // shared state before the amount sheet is opened, as that sheet's title depends on it.
    press("Выбрать метод оплаты");
    press("Наличные");
    QTRY_COMPARE(state::paymentTypeTitle, QString("Наличные"));
    press("Перейти к оплате");
    QTRY_VERIFY(textShown("Оплата наличными"));
    // Each digit is a button of its own, so "20000" is five presses.
    for (const QChar k : amount)
        press(k);
}

// Searches all windows for a field on view, since the amount fields belong to a sheet and not to
// the page.
QLineEdit *editNamed(const QString &name)
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *e = qobject_cast<QLineEdit *>(w); e && e->accessibleName() == name && e->isVisible())
            return e;
    }
    return nullptr;
}

// The journal keeps a request's body as text, so it has to be parsed a second time to reach its
// fields.
Json bodyOf(const Json &entry)
{
    return Json::parse(entry["body"].get<std::string>());
}
} // namespace

// Follows one advance from 40 000 paid, through a further 20 000 in cash and a mixed 30 000 and 10
// 000, to the closing sale over 100 000. Each step depends on the totals left by the one before.
void tst_ReceiptLists::advanceIsPaidOffAndClosed()
{
    QVERIFY(postTea(8, 100000, 1, 40000));

    HostedList list;
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 2);
    QVERIFY(chooseFirstOfType(screen, 8));
    QTRY_VERIFY(buttonNamed(page, "Дополнить"));
    QVERIFY(m_emulator.clearJournal());
    buttonNamed(page, "Дополнить")->click();
    QTRY_VERIFY(visibleButton("Выбрать метод оплаты"));
    const Json find = postsTo(m_emulator, "/api/v1/operations/find");
    QCOMPARE(find.size(), size_t(1));
    // The look-up passes on the type of the chosen receipt, here 8.
    QVERIFY(find[0]["query"].get<std::string>().find("module_operation_type=8") != std::string::npos);

    // A tap left of the payment-kind sheet closes it alone.
    press("Выбрать метод оплаты");
    QTRY_VERIFY(panelOpen("PaymentKinds"));
    tapOutsideTopSheet();
    QTRY_VERIFY(!panelOpen("PaymentKinds"));
    QVERIFY(panelOpen("LinkedReceipts"));

    // 60 000 remain: 20 000 paid in cash, then "Новая продажа" closes every sheet.
    keyCashPayment("20000");
    press("Подтвердить");
    QTRY_COMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(1));
    const Json pay = bodyOf(postsTo(m_emulator, "/api/v1/operations")[0]);
    // The chosen receipt has type 8 and its further payment is posted as type 9.
    QCOMPARE(pay["module_operation_type"], Json("9"));
    // The number rises by one with each payment: 2 here and 3 for the next.
    QCOMPARE(pay["receipt_gnk_receiptseq"], Json(2));
    // 20 000 sums in tiyin.
    QCOMPARE(pay["receipt_gnk_receivedcash"].get<double>(), 2000000.0);
    QCOMPARE(pay["receipt_gnk_receivedcard"].get<double>(), 0.0);
    QTRY_VERIFY(panelOpen("FurtherSuccess"));
    // The new row stands first, labelled by the kind of the receipt chosen.
    QTRY_COMPARE(screen->pages().operations().front().amount, 20000.0);
    // Although the payment itself has type 9, its row is named after the advance it belongs to.
    QVERIFY(screen->pages().operations().front().label.startsWith("Авансовый чек № "));
    press("Новая продажа");
    QTRY_COMPARE(sheetsOpen(), 0);

    // The rest, mixed; a tap beside the success sheet goes back to the linked receipts,
    // read again: the payment just made counts, so the receipt is now paid to the tiyin.
    QVERIFY(m_emulator.clearJournal());
    buttonNamed(page, "Дополнить")->click();
    press("Выбрать метод оплаты");
    press("Смешанная");
    press("Перейти к оплате");
    QTRY_VERIFY(textShown("Оплата смешанная"));
    // Typed on the keyboard into the card field, the cash field takes the rest.
    QLineEdit *cardField = nullptr;
    QLineEdit *cashField = nullptr;
    // The assignments sit inside the awaited condition, so both pointers are set again on each try
    // until both fields are there.
    QTRY_VERIFY((cardField = editNamed("Карта")) && (cashField = editNamed("Наличные")));
    QTest::mouseClick(cardField, Qt::LeftButton);
    // 40 000 remain after the first payment. With 10 000 typed as card, the cash field fills in 30
    // 000; the typed field keeps its plain digits and the computed one is grouped.
    QTest::keyClicks(cardField, "10000");
    QCOMPARE(cardField->text(), QString("10000"));
    QCOMPARE(cashField->text(), QString("30") + QChar(0xA0) + "000,0");
    press("Подтвердить");
    QTRY_VERIFY(panelOpen("FurtherSuccess"));
    const Json rest = bodyOf(postsTo(m_emulator, "/api/v1/operations")[0]);
    QCOMPARE(rest["receipt_gnk_receiptseq"], Json(3));
    QCOMPARE(rest["receipt_gnk_receivedcash"].get<double>(), 3000000.0);
    QCOMPARE(rest["receipt_gnk_receivedcard"].get<double>(), 1000000.0);
    tapOutsideTopSheet();
    QTRY_VERIFY(!panelOpen("FurtherSuccess"));
    QTRY_VERIFY(!panelOpen("AmountEntry"));
    QVERIFY(!panelOpen("PaymentKinds"));
    QVERIFY(panelOpen("LinkedReceipts"));
    // With nothing left to pay, the linked sheet offers closing the receipt in place of a further
    // payment.
    QTRY_VERIFY(visibleButton("Фискализировать"));
    // The journal was cleared before the sheet opened, so these are the look-up on opening and the
    // one after the payment.
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations/find").size(), size_t(2));

    // Closing as a sale with the linked amounts; a tap beside its success sheet ends the flow.
    press("Фискализировать");
    QTRY_VERIFY(panelOpen("FurtherSuccess"));
    // The further payment and the closing, in this order, so the closing is at index 1.
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(2));
    const Json close = bodyOf(postsTo(m_emulator, "/api/v1/operations")[1]);
    QCOMPARE(close["module_operation_type"], Json("3"));
    // Cash adds up over all payments, 40 000 + 20 000 + 30 000 = 90 000, and card is 10 000.
    // Together they cover the full 100 000, shown here in tiyin.
    QCOMPARE(close["receipt_gnk_receivedcash"].get<double>(), 9000000.0);
    QCOMPARE(close["receipt_gnk_receivedcard"].get<double>(), 1000000.0);
    QVERIFY(visibleButton("Закрыть"));
    tapOutsideTopSheet();
    QTRY_COMPARE(sheetsOpen(), 0);
    // The first seven letters are enough, as the number follows them.
    QCOMPARE(screen->pages().operations().front().label.left(7), QString("Продажа"));
}

void tst_ReceiptLists::refundSheetsCloseTogether()
{
    QVERIFY(postTea(3, 3000, 2));

    HostedList list;
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 2);
    QVERIFY(chooseFirstOfType(screen, 3));
    QVERIFY(m_emulator.clearJournal());

    // Closed during the pause before the post: the refund is dropped, nothing is posted.
    timing::refundPost = std::chrono::milliseconds(300);
    // The pause is set before the sheet is confirmed, which leaves 300 ms in which to close it.
    QTRY_VERIFY(buttonNamed(page, "Сделать возврат"));
    buttonNamed(page, "Сделать возврат")->click();
    QTRY_VERIFY(panelOpen("RefundSheet"));
    press("Подтвердить");
    // Follows the press at once, so the sheet goes away while the refund is still waiting to be
    // sent.
    tapOutsideTopSheet();
    QTRY_COMPARE(sheetsOpen(), 0);
    // Longer than the 300 ms pause, so a refund that was not dropped would have been posted by
    // now.
    QTest::qWait(400);
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(0));

    // Posted: a tap beside the success sheet closes the refund sheet under it as well.
    timing::refundPost = std::chrono::milliseconds(0);
    buttonNamed(page, "Сделать возврат")->click();
    QTRY_VERIFY(panelOpen("RefundSheet"));
    press("Подтвердить");
    QTRY_VERIFY(panelOpen("RefundSuccess"));
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(1));
    // The refund sheet stays open under the success sheet until that one is closed.
    QCOMPARE(sheetsOpen(), 2);
    tapOutsideTopSheet();
    QTRY_COMPARE(sheetsOpen(), 0);
}

void tst_ReceiptLists::noReplyLeavesTheSheetUsable_data()
{
    QTest::addColumn<int>("type"); // of the receipt chosen: 3 refunded, 8 paid further
    QTest::newRow("refund") << 3;
    QTest::newRow("further payment") << 8;
}

// A posting that runs out of its limit: the message shows at once and the sheet is usable again,
// so a second confirmation posts again.
void tst_ReceiptLists::noReplyLeavesTheSheetUsable()
{
    QFETCH(int, type);
    // The type decides the starting receipt: a sale of 6000 paid in full, or an advance with 60
    // 000 still to pay.
    QVERIFY(type == 3 ? postTea(3, 3000, 2) : postTea(8, 100000, 1, 40000));
    HostedList list;
    // Parented to the host, which deletes it.
    new FiscalWaitStrip(&list.host); // the frame's, which tells the cashier
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 2);
    QVERIFY(chooseFirstOfType(screen, type));
    // The sheet that has to survive the missing reply: the refund sheet, or the sheet where the
    // amount was keyed in.
    const char *panel = type == 3 ? "RefundSheet" : "AmountEntry";
    if (type == 3) {
        QTRY_VERIFY(buttonNamed(page, "Сделать возврат"));
        buttonNamed(page, "Сделать возврат")->click();
    } else {
        QTRY_VERIFY(buttonNamed(page, "Дополнить"));
        buttonNamed(page, "Дополнить")->click();
        keyCashPayment("20000");
    }
    QTRY_VERIFY(panelOpen(panel));
    const QString noReply = QStringLiteral("Ошибка\n") + posting::noReplyMessage();
    // The message is a floating widget and not a label, so textShown is no help. It is recognised
    // by its property and by its whole accessible name, heading included.
    const auto messageShown = [&] {
        for (QWidget *w : QApplication::allWidgets()) {
            if (w->property("kassaFloating").toBool() && w->isVisible() && w->accessibleName() == noReply)
                return true;
        }
        return false;
    };
    // A short limit lets the posting run out within the test. It is set only now, so the receipt
    // posted at the start had the normal one.
    timing::postingReply = std::chrono::milliseconds(300);
    // A failed check leaves the function at once. The guard still puts the limit back then, so
    // later tests do not run with 300 ms.
    const auto limitBack = qScopeGuard([] { timing::postingReply.reset(); });
    {
        // Takes requests without answering and exists for this block only, so the second
        // confirmation reaches the emulator again.
        SilentService silent;
        press("Подтвердить");
        QTRY_VERIFY(messageShown());
        // The request was sent once: running out of time does not repeat a posting by itself,
        // which matters as the service might have registered it.
        QCOMPARE(silent.server.requests.size(), 1);
    }
    timing::postingReply.reset(); // the emulator's reply may take longer than the short limit
    QVERIFY(panelOpen(panel));
    QTRY_VERIFY(visibleButton("Подтвердить"));
    QVERIFY(!panelOpen("RefundSuccess") && !panelOpen("FurtherSuccess"));

    QVERIFY(m_emulator.clearJournal());
    press("Подтвердить");
    QTRY_VERIFY(panelOpen(type == 3 ? "RefundSuccess" : "FurtherSuccess"));
    QCOMPARE(postsTo(m_emulator, "/api/v1/operations").size(), size_t(1));
}

void tst_ReceiptLists::linkedLookUpFailureOpensNothing_data()
{
    QTest::addColumn<QByteArray>("force");
    // Every row breaks the same look-up, so the path is written once and joined to each kind of
    // failure.
    const QByteArray path = R"("path":"/api/v1/operations/find")";
    QTest::newRow("not JSON") << QByteArray("{" + path + R"(,"body":"<html>"})");
    // The cash amount is a JSON number where the card amount beside it is text; such a reply
    // counts as a failure.
    QTest::newRow("amount a number") << QByteArray(
        "{" + path +
        R"(,"body":"{\"data\":{\"receipts\":[{\"receipt_gnk_receivedcash\":100000,\"receipt_gnk_receivedcard\":\"0\"}]}}"})");
    QTest::newRow("no receipts") << QByteArray("{" + path + R"(,"body":"{\"data\":{}}"})");
    QTest::newRow("status 500") << QByteArray("{" + path + R"(,"status":500})");
    QTest::newRow("no connection") << QByteArray("{" + path + R"(,"drop":true})");
}

void tst_ReceiptLists::linkedLookUpFailureOpensNothing()
{
    QFETCH(QByteArray, force);
    // Type 10, a credit of 5000 with 1000 received, so the look-up is tried with a kind other than
    // the advance.
    QVERIFY(postTea(10, 5000, 1, 1000));

    HostedList list;
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 2);
    QVERIFY(chooseFirstOfType(screen, 10));
    Json spec = Json::parse(force.toStdString());
    // One failure only, so that the second press of the same button can succeed.
    spec["times"] = 1;
    QVERIFY(m_emulator.force(spec));
    QTRY_VERIFY(buttonNamed(page, "Дополнить"));
    buttonNamed(page, "Дополнить")->click();
    QTRY_VERIFY(textShown("Произошла ошибка выполнения запроса! "));
    // The look-up comes before the sheet, and a failed one leaves no empty sheet behind.
    QCOMPARE(sheetsOpen(), 0);
    // The next press works.
    buttonNamed(page, "Дополнить")->click();
    QTRY_VERIFY(panelOpen("LinkedReceipts"));
    QVERIFY(visibleButton("Выбрать метод оплаты"));
    tapOutsideTopSheet();
    QTRY_COMPARE(sheetsOpen(), 0);
}

// Opens a refund sheet over the list, so that one pass covers the controls of both.
void tst_ReceiptLists::everyControlIsNamed()
{
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":4})").status, 200);
    HostedList list;
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_VERIFY(screen->listModel()->rowCount() > 0);
    QVERIFY(chooseFirstOfType(screen, 3));
    QTRY_VERIFY(buttonNamed(page, "Сделать возврат"));
    buttonNamed(page, "Сделать возврат")->click();
    QTRY_VERIFY(panelOpen("RefundSheet"));
    QTest::qWait(20);
    int checked = 0;
    for (QWidget *w : list.host.findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->text()));
            // A button with text must be named by that text; one with only an icon just needs some
            // name, which the check before this covers.
            if (!b->text().isEmpty())
                QCOMPARE(b->accessibleName(), b->text());
            ++checked;
        } else if (auto *l = qobject_cast<QLabel *>(w);
                   l && !l->text().isEmpty() && !isInside<ReceiptContainer>(l)) {
            // Labels inside the receipt view are left out by the condition above, and so are
            // labels without text.
            QCOMPARE(l->accessibleName(), l->text());
            ++checked;
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            QVERIFY(!e->accessibleName().isEmpty());
            ++checked;
        }
    }
    // Guards against a pass in which the loop found little or nothing to check.
    QVERIFY(checked > 20);
    tapOutsideTopSheet();
    QTRY_COMPARE(sheetsOpen(), 0);
}

void tst_ReceiptLists::searchHintShowsWhole_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("unsent");
    QTest::newRow("receipts 1366 x 768") << QSize(1366, 768) << false;
    QTest::newRow("unsent 1366 x 768") << QSize(1366, 768) << true;
    QTest::newRow("receipts 1920 x 1080") << QSize(1920, 1080) << false;
}

// The search hint "Номер чека, фискальный признак" fits between the field's two buttons.
void tst_ReceiptLists::searchHintShowsWhole()
{
    QFETCH(QSize, window);
    QFETCH(bool, unsent);
    // The scale is set before the page is built, so the sizes taken during construction already
    // fit the window.
    Scale::setWindowSize(QSizeF(window));
    // Puts the usual 1920 x 1080 back even when a check fails, since the scale is shared with the
    // tests that follow.
    const auto scaleBack = qScopeGuard([] { Scale::setWindowSize(QSizeF(1920, 1080)); });
    QWidget host;
    host.resize(window);
    // The two pages have different types, so one side is cast to QWidget for the conditional
    // expression to compile.
    QWidget *page = unsent ? static_cast<QWidget *>(new OfflineOperations(&host)) : new Operations(&host);
    page->resize(window);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto *search = page->findChild<QLineEdit *>();
    QVERIFY(search);
    QCOMPARE(search->placeholderText(), QString("Номер чека, фискальный признак"));
    QTRY_VERIFY(search->width() > 0);
    QCoreApplication::processEvents();
    // Narrows the free span from both sides. In a field 400 wide, a button over 0 to 39 moves
    // `left` to 40 and one starting at 360 moves `right` to 360, which leaves 320 for the hint.
    int left = 0;
    int right = search->width();
    for (QToolButton *b : search->findChildren<QToolButton *>()) {
        if (!b->isVisibleTo(search))
            continue;
        // A button counts as left or right by its centre. QRect::right() is the last pixel inside
        // the button, so the free span begins one further on.
        if (b->geometry().center().x() < search->width() / 2)
            left = std::max(left, b->geometry().right() + 1);
        else
            right = std::min(right, b->geometry().left());
    }
    const int needed = search->fontMetrics().horizontalAdvance(search->placeholderText());
    QVERIFY2(right - left >= needed, qPrintable(QString("%1 < %2").arg(right - left).arg(needed)));
    // A field wide enough is no use if it runs past the window, so the whole field has to lie
    // within the host.
    QVERIFY(host.rect().contains(QRect(search->mapTo(&host, QPoint(0, 0)), search->size())));
}

// A wheel notch moves the list by about one card; the row under the list while a further page
// loads is 40 high.
void tst_ReceiptLists::wheelNotchMovesOneCard()
{
    QCOMPARE(m_emulator.request("POST", "/__emu/seed_receipts", R"({"count":40})").status, 200);
    Operations page;
    page.resize(1400, 900);
    page.show();
    ReceiptListScreen *screen = page.screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 15);
    QListView *list = screen->listView();
    QScrollBar *bar = list->verticalScrollBar();
    // The bar needs room for two full notches, or the second would stop at the end and the
    // comparison would fail.
    QTRY_VERIFY(bar->maximum() > 1000);
    // The distance is taken from the first card as drawn, so the test holds at any scale.
    const int card = list->visualRect(screen->listModel()->index(0)).height();
    QVERIFY(card > 100);
    const QPointF at(list->viewport()->width() / 2, 100);
    for (int notch = 1; notch <= 2; ++notch) {
        // 120 is Qt's angle delta for one notch of a common wheel, and a negative value scrolls
        // down.
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        // The position has to be exact after each notch: one card, then two.
        QCOMPARE(bar->value(), notch * card);
    }

    // Without a pause the loading row could be gone before it is looked at.
    timing::receiptListScroll = std::chrono::milliseconds(300);
    const auto back = qScopeGuard([] { timing::receiptListScroll = std::chrono::milliseconds(0); });
    bar->setValue(bar->maximum());
    QWidget *loading = page.findChild<QWidget *>("loadingRow");
    QVERIFY(loading);
    QTRY_VERIFY(loading->isVisible());
    // 40 is the design height; the row has the scaled one.
    QCOMPARE(loading->height(), qRound(Scale::h(40)));
    QTRY_COMPARE(screen->listModel()->rowCount(), 30);
    QTRY_VERIFY(!loading->isVisible());
}

// Without a chosen receipt the detail panel shows a drawn slip with its lines and orange total on
// a light disc, above "Выберите чек".
void tst_ReceiptLists::noReceiptChosenIsDrawn()
{
    Operations page;
    page.resize(1400, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(labelShown(&page, "Выберите чек"));
    auto *picture = page.findChild<EmptyReceiptPicture *>();
    QVERIFY(picture && picture->isVisible());
    QCOMPARE(picture->accessibleName(), QString("Чек не выбран"));
    // Checks the painted pixels, since the picture has no child widgets whose presence would prove
    // the drawing.
    const QImage image = picture->grab().toImage();
    const QPoint c(image.width() / 2, image.height() / 2);
    // The colour value carries alpha in its top byte, so it is masked off before comparing. The
    // point lies in the middle at 22 percent of the height, and the next one four pixels above the
    // lower edge.
    QCOMPARE(image.pixelColor(c.x(), image.height() * 22 / 100).rgb() & 0xFFFFFF, 0xFFFFFFu); // the slip
    QCOMPARE(image.pixelColor(c.x(), image.height() - 4).rgb() & 0xFFFFFF, 0xF1F2F4u);        // the disc
    QSet<QRgb> colours;
    bool orange = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            colours.insert(p.rgb());
            orange = orange || (p == theme::primary);
        }
    QVERIFY(orange);
    // Slip, disc, lines and total with their smoothed edges give more than ten colours; a flat or
    // unfinished picture would not.
    QVERIFY(colours.size() > 10);
}

// While a refund posts the sheet shows its progress alone; a refused post brings the payout
// tiles back.
void tst_ReceiptLists::refundShowsOnlyProgressWhilePosting()
{
    QVERIFY(postTea(3, 3000, 2));
    HostedList list;
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 2);
    QVERIFY(chooseFirstOfType(screen, 3));
    QTRY_VERIFY(buttonNamed(page, "Сделать возврат"));
    buttonNamed(page, "Сделать возврат")->click();
    QTRY_VERIFY(panelOpen("RefundSheet"));
    // The payout tiles are QToolButtons, which buttonNamed does not look at.
    auto tileShown = [](const QString &name) {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *b = qobject_cast<QToolButton *>(w); b && b->accessibleName() == name && b->isVisible())
                return true;
        return false;
    };
    QVERIFY(tileShown("Наличные") && tileShown("Карта"));
    // Three seconds hold the sheet in its posting state long enough for the checks below. The
    // guard brings the zero pause back on any way out.
    timing::refundPost = std::chrono::milliseconds(3000);
    const auto back = qScopeGuard([] { timing::refundPost = std::chrono::milliseconds(0); });
    // Set after the sheet is open, so the button and the tiles were there to begin with.
    state::printerError = true; // the post is refused
    press("Подтвердить");
    // The sheet is created by the page, so it has to be looked up among all widgets. The lambda
    // runs at once and gives null when there is none.
    auto *sheet = [] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *r = qobject_cast<RefundSheet *>(w))
                return r;
        return static_cast<RefundSheet *>(nullptr);
    }();
    QVERIFY(sheet && sheet->isPosting());
    // Lets the change to the progress view take effect before the tiles are looked for.
    QCoreApplication::processEvents();
    QVERIFY(!tileShown("Наличные"));
    QVERIFY(!tileShown("Карта"));
    QVERIFY(!visibleButton("Подтвердить"));
    // The default wait of five seconds leaves little room after a three-second pause, so the limit
    // is longer here.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->isPosting(), 15000);
    QVERIFY(textShown("Ошибка возврата!"));
    QTRY_VERIFY(tileShown("Наличные") && tileShown("Карта"));
    state::printerError = false;
    tapOutsideTopSheet();
    QTRY_COMPARE(sheetsOpen(), 0);
}

// The sizes of the sheets: the summary rows 20 with their shadow, a divider under the kind sheet's
// title, what remains to pay 64, the refund total 18 in the report's monospaced face.
void tst_ReceiptLists::sheetsUseTheirSizes()
{
    // Two receipts in one shift: the sale opens the refund sheet and the advance the payment
    // sheets. With the shift's opening that makes three rows.
    QVERIFY(postTea(8, 100000, 1, 40000));
    QVERIFY(postTea(3, 3000, 2));
    HostedList list;
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 3);
    // Returns the panel itself, where panelOpen only tells that it is there, so its children can
    // be measured.
    const auto panel = [](const char *name) {
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    };

    QVERIFY(chooseFirstOfType(screen, 3));
    QTRY_VERIFY(buttonNamed(page, "Сделать возврат"));
    buttonNamed(page, "Сделать возврат")->click();
    QTRY_VERIFY(panel("RefundSheet"));
    auto *total = panel("RefundSheet")->findChild<QLabel *>("refundTotal");
    QVERIFY(total);
    // Compared with what reportFont(18) gives and not with 18, because the size in pixels depends
    // on the scale.
    QCOMPARE(total->font().pixelSize(), reportFont(18).pixelSize());
    QCOMPARE(total->font().family(), reportFont(18).family());
    tapOutsideTopSheet();
    QTRY_COMPARE(sheetsOpen(), 0);

    QVERIFY(chooseFirstOfType(screen, 8));
    QTRY_VERIFY(buttonNamed(page, "Дополнить"));
    buttonNamed(page, "Дополнить")->click();
    press("Выбрать метод оплаты");
    QTRY_VERIFY(panel("PaymentKinds"));
    QWidget *kinds = panel("PaymentKinds");
    QTRY_COMPARE(kinds->findChildren<QWidget *>("Summary").size(), 4);
    for (QWidget *row : kinds->findChildren<QWidget *>("Summary")) {
        // The shadow is a graphics effect on the row, so its type is enough to prove it.
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect *>(row->graphicsEffect()));
        for (QLabel *l : row->findChildren<QLabel *>())
            QCOMPARE(l->font().pixelSize(), theme::font(20).pixelSize());
    }
    auto *divider = kinds->findChild<QFrame *>("divider");
    QVERIFY(divider && divider->isVisible());
    QLabel *title = nullptr;
    for (QLabel *l : kinds->findChildren<QLabel *>())
        if (l->text() == "Выбрать метод оплаты")
            title = l;
    QVERIFY(title);
    QVERIFY(divider->y() >= title->geometry().bottom());
    // The divider lies between the title and the first summary row. The row may sit deeper in the
    // sheet, so its position is mapped to the sheet before the two are compared.
    QVERIFY(divider->y() < kinds->findChildren<QWidget *>("Summary").front()->mapTo(kinds, QPoint()).y());

    press("Наличные");
    press("Перейти к оплате");
    QTRY_VERIFY(panel("AmountEntry"));
    auto *rest = panel("AmountEntry")->findChild<QLabel *>("remaining");
    QVERIFY(rest);
    QCOMPARE(rest->font().pixelSize(), theme::font(64).pixelSize());
    // 100 000 less the 40 000 already paid.
    QCOMPARE(rest->text(), QString("60") + QChar(0xA0) + "000,0");
    // The text has to fit its label at this large size. It is polled, as the width is known only
    // after layout.
    QTRY_VERIFY(rest->fontMetrics().horizontalAdvance(rest->text()) <= rest->width());
    // Closes from the top down: the amount sheet, then what lies under it.
    while (OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    QTRY_COMPARE(sheetsOpen(), 0);
}

void tst_ReceiptLists::escapeClosesTheLinkedSheetAfterOneOverIt_data()
{
    QTest::addColumn<bool>("afterPayment"); // over it: the kind sheet, or a payment's success sheet
    QTest::newRow("kind sheet closed") << false;
    QTest::newRow("success sheet closed") << true;
}

// Escape closes the topmost sheet, also the linked-receipts sheet once the sheets over it are gone.
void tst_ReceiptLists::escapeClosesTheLinkedSheetAfterOneOverIt()
{
    QFETCH(bool, afterPayment);
    QVERIFY(postTea(8, 100000, 1, 40000));
    HostedList list;
    // Key presses go to the focus widget, and there is one only in an active window.
    list.host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list.host));
    Operations *page = list.page;
    ReceiptListScreen *screen = page->screen();
    QTRY_COMPARE(screen->listModel()->rowCount(), 2);
    QVERIFY(chooseFirstOfType(screen, 8));
    QTRY_VERIFY(buttonNamed(page, "Дополнить"));
    buttonNamed(page, "Дополнить")->click();
    QTRY_VERIFY(panelOpen("LinkedReceipts"));
    const auto escape = [&] {
        // Sends the key where a real one would go. The host is the fallback for the moment when
        // nothing has the focus.
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &list.host, Qt::Key_Escape);
    };
    if (afterPayment) {
        keyCashPayment("20000");
        press("Подтвердить");
        QTRY_VERIFY(panelOpen("FurtherSuccess"));
        tapOutsideTopSheet(); // back to the linked receipts, read again
        QTRY_VERIFY(!panelOpen("AmountEntry"));
        // The linked sheet is filled anew after the payment. Its button coming back shows that it
        // is ready; 40 000 remain, so it still offers a payment.
        QTRY_VERIFY(visibleButton("Выбрать метод оплаты"));
    } else {
        press("Выбрать метод оплаты");
        QTRY_VERIFY(panelOpen("PaymentKinds"));
        escape();
        QTRY_VERIFY(!panelOpen("PaymentKinds"));
    }
    // Exactly the linked sheet is left, so the next Escape can only be meant for it.
    QCOMPARE(sheetsOpen(), 1);
    // Lets the focus settle after the upper sheet has closed, since the next Escape is sent to
    // whichever widget has it.
    QCoreApplication::processEvents();
    escape();
    QTRY_COMPARE(sheetsOpen(), 0);
}

// Creates the QApplication, runs the slots and returns the number of failures. The moc output is
// included below because the class is declared in a .cpp file and not in a header.
QTEST_MAIN(tst_ReceiptLists)
#include "tst_receipt_lists.moc"
