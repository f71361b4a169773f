// The shift screen against the emulator: what each shift state shows, opening, and the checks
// before a closing.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "emulator_fixture.h"
#include "services/posting.h"
#include "sign_in_fixture.h"
#include "ui/app/navigator.h"
#include "ui/app/providers.h"
#include "ui/screens/shift/z_report.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/report/x_report_text.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/state.h"
#include "utils/times.h"

using namespace signintest;
using Json = nlohmann::ordered_json;

namespace {
// The clock handed to the application in initTestCase(). Offline ages are counted back from it, so
// the 48-hour limit can be hit to the second.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0));

// Body for a shift operation sent straight to the emulator, past the screen. The tests use type
// "1" to have a shift open before the screen is pushed.
QByteArray shiftBody(const char *type)
{
    return QByteArray::fromStdString(Json{
        {"module_operation_type", type},
        {"receipt_gnk_time", toStdString(requestTime())},
        {"receipt_cashier_name",
         "Каримов Бобур"}}.dump());
}

// The card's rows and table cells, top to bottom.
QStringList cardTexts(ZReport *screen)
{
    // findChildren() follows the order in which children were added, not their place on screen,
    // and labels with no text are kept. That is why the expected list has empty strings in it.
    QStringList out;
    for (QLabel *l : screen->card()->findChildren<QLabel *>())
        out << l->text();
    return out;
}
} // namespace

// One window serves all rows. init() resets the emulator, the floating messages and the stored
// offline time, and cleanup() pops back to the first page, so a row must not count on anything
// from the row before it.
class tst_ShiftScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void states_data();
    void states();
    void cardShowsTheTotalsInSums();
    void refusedOpeningLeavesTheShiftClosed_data();
    void refusedOpeningLeavesTheShiftClosed();
    void closingChecks_data();
    void closingChecks();
    void closeButtonOnScreenWithoutScrolling_data();
    void closeButtonOnScreenWithoutScrolling();

private:
    ZReport *openScreen();

    EmulatorFixture m_emulator;
    // Filled in by showFrame() and deleted in cleanupTestCase(), so any test that resizes the
    // window has to put its size back.
    MyApp *m_app = nullptr;
};

void tst_ShiftScreen::initTestCase()
{
    // Hands the fixed clock to the application, so that "now" on the screen and in the tests is
    // the same moment.
    QVERIFY(showFrame(m_emulator, m_app, [] { return kNow; }));
    // The sign-in page finds the module and stores its number.
    QTRY_VERIFY(std::holds_alternative<FmLoadedState>(fmBloc().state()));
    // The card test expects this name in its cashier row. It is set once here and no later step
    // resets it.
    state::selectedCashierName = QStringLiteral("Бобур Каримов Алишерович");
    state::cashier()[QStringLiteral("fullName")] = state::selectedCashierName;
}

void tst_ShiftScreen::cleanupTestCase()
{
    delete m_app;
}

void tst_ShiftScreen::init()
{
    QVERIFY(m_emulator.reset());
    // The tests compare the complete list of messages, so one still floating from the row before
    // would fail the next.
    clearFloating();
    // closingChecks() stores an offline time in some rows; the one past 48 hours would lock every
    // closing that follows.
    storage().write("offlineTimestamp", nullptr);
}

void tst_ShiftScreen::cleanup()
{
    Navigator *nav = appNavigator();
    // Stops at depth 1 to keep the sign-in page. A page left by a failed row is removed here as
    // well, since cleanup() runs after failures too.
    while (nav->depth() > 1)
        nav->pop();
}

// The screen, once the answer to its own load has arrived.
ZReport *tst_ShiftScreen::openScreen()
{
    // Cleared before the push, so the wait below can be met only by this screen's own request and
    // not by an earlier one.
    if (!m_emulator.clearJournal())
        return nullptr;
    appNavigator()->push(new ZReport);
    // The result is not checked here, so callers poll view() for the state they expect instead of
    // comparing it once.
    waitForRequests(m_emulator, "/api/v1/zReport");
    // The navigator keeps the screen, and cleanup() removes it. The cast gives nullptr if some
    // other page is on top.
    return qobject_cast<ZReport *>(appNavigator()->top());
}

void tst_ShiftScreen::states_data()
{
    QTest::addColumn<bool>("shiftOpen");
    // The reply's body is JSON written as a string inside the JSON of the instruction, hence the
    // escaped quotes. Path and count are added in states().
    QTest::addColumn<QByteArray>("force"); // forced zReport reply, or empty
    QTest::addColumn<int>("view");
    QTest::newRow("closed") << false << QByteArray() << int(ZReport::View::Closed);
    QTest::newRow("open") << true << QByteArray() << int(ZReport::View::Open);
    // A reply with success false leads to Reload even though its status is 200.
    QTest::newRow("service refuses") << true
                                     << QByteArray(
                                            R"({"status":200,"body":"{\"success\":false,\"data\":{}}"})")
                                     << int(ZReport::View::Reload);
    // The text "null" in OpenTime is read as no opening time, so the view is Closed and not
    // Reload.
    QTest::newRow("OpenTime \"null\"")
        << true << QByteArray(R"({"status":200,"body":"{\"data\":{\"result\":{\"OpenTime\":\"null\"}}}"})")
        << int(ZReport::View::Closed);
    // An unreadable answer is no outcome: the screen keeps what the holder had.
    QTest::newRow("not JSON keeps the state")
        << true << QByteArray(R"({"status":200,"body":"<html>"})") << int(ZReport::View::Open);
    // OpenTime is fine here; a single total that is no number is enough to drop the whole report
    // and offer Reload.
    QTest::newRow("totals that do not read as numbers")
        << true
        << QByteArray(R"({"status":200,"body":"{\"data\":{\"result\":{\"OpenTime\":\"2026-03-02 09:00:00\",)"
                      R"(\"TotalSaleCash\":\"много\",\"TotalSaleCard\":0,\"TotalRefundCash\":0,)"
                      R"(\"TotalRefundCard\":0,\"TotalSaleVAT\":0,\"TotalRefundVAT\":0}}}"})")
        << int(ZReport::View::Reload);
}

void tst_ShiftScreen::states()
{
    QFETCH(bool, shiftOpen);
    QFETCH(QByteArray, force);
    QFETCH(int, view);
    if (shiftOpen)
        QCOMPARE(m_emulator.request("POST", "/api/v1/operations", shiftBody("1")).status, 200);
    ZReport *screen = openScreen();
    QCOMPARE(state::currentPageTitle, QStringLiteral("Смена"));
    // The first load is answered normally, so the forced reply later meets a screen whose state is
    // already known.
    QTRY_COMPARE(int(screen->view()), int(shiftOpen ? ZReport::View::Open : ZReport::View::Closed));
    if (!force.isEmpty()) {
        Json spec = Json::parse(force.toStdString());
        spec["path"] = "/api/v1/zReport";
        // Forced once only: the next request, from the reload button, gets the emulator's real
        // answer again.
        spec["times"] = 1;
        QVERIFY(m_emulator.force(spec));
        QVERIFY(m_emulator.clearJournal());
        // Asks for the report through the bloc, without touching the screen, which must then
        // follow the bloc's new state.
        gnkXReportBloc().add(GnkXReportLoadEvent{});
        // Needed before the comparison: in the row that keeps its state the view is Open both
        // before and after the answer, so comparing too early would prove nothing.
        QVERIFY(waitForRequests(m_emulator, "/api/v1/zReport"));
    }
    QCOMPARE(int(screen->view()), view);
    // In Reload the whole scaffold is hidden; the other two views keep it.
    QCOMPARE(screen->scaffold()->isVisible(), view != int(ZReport::View::Reload));
    if (view == int(ZReport::View::Reload)) {
        // "Перезагрузить" asks again, and the service's answer stands.
        QTest::mouseClick(screen->reloadButton(), Qt::LeftButton);
        // Open is right for every row that gets here, because those expecting Reload all start
        // with an open shift.
        QTRY_COMPARE(screen->view(), ZReport::View::Open);
    }
}

void tst_ShiftScreen::cardShowsTheTotalsInSums()
{
    // Totals arrive as whole numbers and are shown divided by 100, whether sent as text or as a
    // number: cash "150000" gives 1500.0, card 50000 gives 500.0, together 2000.0. Refunds of
    // 3000.0 exceed that, so revenue is -1000.0. TotalSaleCount is left out on purpose, which
    // makes the count 0 - 2 = -2.
    const Json result{{"OpenTime", "2026-03-02 09:00:00"},
                      {"TotalSaleCash", "150000"},
                      {"TotalSaleCard", 50000},
                      {"TotalRefundCash", 300000},
                      {"TotalRefundCard", 0},
                      {"TotalSaleVAT", 21429},
                      {"TotalRefundVAT", 0},
                      {"TotalRefundCount", 2}};
    const Json body{{"data", {{"result", result}}}};
    // Forced for many requests, so a repeated load during the test cannot bring back the
    // emulator's own totals.
    QVERIFY(m_emulator.force(
        Json{{"path", "/api/v1/zReport"}, {"status", 200}, {"body", body.dump()}, {"times", 100}}));
    ZReport *screen = openScreen();
    QTRY_COMPARE(screen->view(), ZReport::View::Open);
    const QStringList texts = cardTexts(screen);
    // Expected sums go through the same formatter as the card, so this test fixes the amounts and
    // leaves the grouping of digits to the formatter.
    const auto sums = [](const char *s) { return formatNumber(QString::fromLatin1(s), false); };
    const QStringList expected{
        QStringLiteral("Z - ОТЧЕТ"),
        // No company data in this store: the header lines stay empty.
        QString(),
        QString(),
        QString(),
        QStringLiteral("Дата регистрации"),
        QStringLiteral("2026-03-02 09:00:00"),
        QStringLiteral("ИНН"),
        QString(),
        QStringLiteral("Кассир"),
        QStringLiteral("Бобур Каримов Алишерович"),
        // a sale count missing from the result counts as 0
        QStringLiteral("Продажа"),
        QStringLiteral("0"),
        sums("2000.0"),
        QStringLiteral("Наличные:"),
        QString(),
        sums("1500.0"),
        QStringLiteral("Безналичная:"),
        QString(),
        sums("500.0"),
        QStringLiteral("Возврат"),
        QStringLiteral("2"),
        sums("3000.0"),
        QStringLiteral("Наличные:"),
        QString(),
        sums("3000.0"),
        QStringLiteral("Безналичная:"),
        QString(),
        sums("0.0"),
        // more refunds than sales
        QStringLiteral("Выручка"),
        QStringLiteral("-2"),
        sums("-1000.0"),
        QStringLiteral("Наличные:"),
        QString(),
        sums("-1500.0"),
        QStringLiteral("Безналичная:"),
        QString(),
        sums("500.0"),
        QStringLiteral("НДС:"),
        sums("214.29"),
        QStringLiteral("Возвращено НДС:"),
        sums("0.0"),
        QStringLiteral("ФМ №"),
        state::fmNumber,
        QStringLiteral("S/N"),
        QString(),
        QStringLiteral("Версия"),
        QStringLiteral("1.0.1"),
    };
    // The whole list is compared, so a row added, dropped or moved on the card shows up here,
    // empty cells included.
    QCOMPARE(texts, expected);
    // Checked apart because both sides above use formatNumber(): a lost minus would be lost on
    // both and go unseen.
    QVERIFY(sums("-1000.0").startsWith(QLatin1Char('-')));
    // Most of the 100 forced replies are still waiting at this point; they must not answer a later
    // test.
    QVERIFY(m_emulator.clearForces());
}

void tst_ShiftScreen::refusedOpeningLeavesTheShiftClosed_data()
{
    QTest::addColumn<QByteArray>("force");
    // Empty means that no message may appear at all: an answer with success false, as a boolean or
    // as text, leaves the shift closed without a word.
    QTest::addColumn<QString>("toast");
    QTest::newRow("success false")
        << QByteArray(R"({"status":200,"body":"{\"data\":{\"result\":{\"success\":false}}}"})") << QString();
    QTest::newRow("success \"false\"")
        << QByteArray(R"({"status":200,"body":"{\"data\":{\"result\":{\"success\":\"false\"}}}"})")
        << QString();
    QTest::newRow("no connection") << QByteArray(R"({"drop":true})") << "Ошибка!\nОшибка ответа от сервера";
    QTest::newRow("not JSON") << QByteArray(R"({"status":200,"body":"<html>"})")
                              << "Ошибка!\nОшибка ответа от сервера";
    // Valid JSON is not enough: a result that is a list gets the same message as a body that
    // cannot be parsed.
    QTest::newRow("result not a map") << QByteArray(R"({"status":200,"body":"{\"data\":{\"result\":[1]}}"})")
                                      << "Ошибка!\nОшибка ответа от сервера";
    // The emulator holds the reply for 60 s, far beyond the 300 ms limit the test sets, so the
    // limit ends the posting. This message's title has no exclamation mark, unlike the others.
    QTest::newRow("no reply in time")
        << QByteArray(R"({"delay_ms":60000,"drop":true})") << "Ошибка\n" + posting::noReplyMessage();
}

void tst_ShiftScreen::refusedOpeningLeavesTheShiftClosed()
{
    QFETCH(QByteArray, force);
    QFETCH(QString, toast);
    // The service holds the posting: it ends at its limit, with its message, the screen usable.
    if (force.contains("delay_ms"))
        timing::postingReply = std::chrono::milliseconds(300);
    // A failed check returns from the test early, so the limit is put back by a scope guard and
    // not by a last line. Rows that never changed it are reset as well, to no effect.
    const auto limitBack = qScopeGuard([] { timing::postingReply.reset(); });
    ZReport *screen = openScreen();
    QTRY_COMPARE(screen->view(), ZReport::View::Closed);
    Json spec = Json::parse(force.toStdString());
    spec["path"] = "/api/v1/operations";
    spec["times"] = 1;
    // Forced only after the screen has loaded, and for the operations path alone, so it is used up
    // by the press below.
    QVERIFY(m_emulator.force(spec));
    QVERIFY(m_emulator.clearJournal());
    QTest::mouseClick(screen->openShiftButton(), Qt::LeftButton);
    // Busy has to be set within the click itself; otherwise the second call that follows would
    // slip through.
    QVERIFY(screen->busy());
    // A second press while the first is under way posts nothing.
    screen->openShift();
    QTRY_VERIFY(!screen->busy());
    // Counts both presses together, so 1 shows that the second one posted nothing.
    QCOMPARE(requestsTo(m_emulator, "/api/v1/operations"), 1);
    // A refused opening must not ask for the report again: the journal was cleared after the
    // screen's own load, so any request here would come from the refusal.
    QCOMPARE(requestsTo(m_emulator, "/api/v1/zReport"), 0);
    QCOMPARE(screen->view(), ZReport::View::Closed);
    QVERIFY(!state::isShiftOpen);
    // An exact list: one message with this text, or none, so a second toast would fail too.
    QCOMPARE(floatingTexts(), toast.isEmpty() ? QStringList() : QStringList{toast});
}

void tst_ShiftScreen::closingChecks_data()
{
    QTest::addColumn<bool>("sold");
    QTest::addColumn<int>("offlineAge"); // seconds before now, or -1 for no stored time
    QTest::addColumn<QByteArray>("force");
    QTest::addColumn<QString>("toast");
    // Whether the closing dialog is still there after the attempt. It stays when the attempt can
    // be repeated from it, and the test then closes it with its cancel button.
    QTest::addColumn<bool>("dialogStays");
    QTest::addColumn<int>("view");
    const int open = int(ZReport::View::Open), closed = int(ZReport::View::Closed);
    const QString lock =
        QStringLiteral("Ошибка!\nКасса заблокирована, т.к. прошло 48 часа с момента отключения "
                       "интернета. Отправьте оффлайн операции для разблокировки.");
    QTest::newRow("no sale yet") << false << -1 << QByteArray() << "Внимание!\nСделайте хотя бы одну продажу!"
                                 << true << open;
    QTest::newRow("closed") << true << -1 << QByteArray() << "Успешно!\nСмена закрыта" << false << closed;
    // 48 x 3600 = 172800 seconds. The limit itself still allows closing; one second more, 172801,
    // locks the till.
    QTest::newRow("offline exactly 48 h")
        << true << 172800 << QByteArray() << "Успешно!\nСмена закрыта" << false << closed;
    QTest::newRow("offline 48 h and a second") << true << 172801 << QByteArray() << lock << true << open;
    // An answer without success closes the dialog but leaves the shift open, unlike a lost
    // connection or a missing reply, where the dialog stays.
    QTest::newRow("service refuses") << true << -1
                                     << QByteArray(R"({"status":200,"body":"{\"data\":{\"result\":{}}}"})")
                                     << "Внимание!\nПроверьте смену на пустоту" << false << open;
    QTest::newRow("no connection") << true << -1 << QByteArray(R"({"drop":true})")
                                   << "Ошибка!\nОшибка ответа от сервера" << true << open;
    QTest::newRow("no reply in time") << true << -1 << QByteArray(R"({"delay_ms":60000,"drop":true})")
                                      << "Ошибка\n" + posting::noReplyMessage() << true << open;
}

void tst_ShiftScreen::closingChecks()
{
    QFETCH(bool, sold);
    QFETCH(int, offlineAge);
    QFETCH(QByteArray, force);
    QFETCH(QString, toast);
    QFETCH(bool, dialogStays);
    QFETCH(int, view);
    if (force.contains("delay_ms"))
        timing::postingReply = std::chrono::milliseconds(300);
    const auto limitBack = qScopeGuard([] { timing::postingReply.reset(); });
    // The shift, and the sale where the row has one, are posted straight to the emulator before
    // the screen opens, so its first load already sees them.
    QCOMPARE(m_emulator.request("POST", "/api/v1/operations", shiftBody("1")).status, 200);
    if (sold)
        QCOMPARE(m_emulator.request("POST", "/api/v1/operations", saleBody("Каримов Бобур")).status, 200);
    // Stored as ISO text counted back from the fixed clock: an age of 172801 gives
    // 2026-02-28T11:59:59. With -1 nothing is written and the null from init() stands.
    if (offlineAge >= 0)
        storage().write("offlineTimestamp", toStdString(kNow.addSecs(-offlineAge).toString(Qt::ISODate)));
    ZReport *screen = openScreen();
    QTRY_COMPARE(screen->view(), ZReport::View::Open);
    QTest::qWait(100); // the screen's own load has answered
    if (!force.isEmpty()) {
        Json spec = Json::parse(force.toStdString());
        spec["path"] = "/api/v1/operations";
        spec["times"] = 1;
        QVERIFY(m_emulator.force(spec));
    }
    // Drops the setup postings and the screen's first load, so the counts below hold only what the
    // closing itself sends.
    QVERIFY(m_emulator.clearJournal());
    QTest::mouseClick(screen->closeShiftButton(), Qt::LeftButton);
    // The first button only opens the dialog, and it must be there as soon as the click returns.
    // Closing starts with the dialog's own button.
    QVERIFY(screen->closeDialog());
    QTest::mouseClick(dialogButton(screen, QStringLiteral("Закрыть")), Qt::LeftButton);
    QTRY_VERIFY(!floatingTexts().isEmpty());
    // The message may come while the screen is still busy, so both are awaited. The short pause
    // after them gives a second message, or a late change to the dialog, time to show up.
    QTRY_VERIFY(!screen->busy());
    QTest::qWait(150);
    QCOMPARE(floatingTexts(), QStringList{toast});
    QCOMPARE(bool(screen->closeDialog()), dialogStays);
    QTRY_COMPARE(int(screen->view()), view);
    // The checks that refuse before the service post nothing.
    const bool posted = sold && offlineAge <= 172800;
    // Without a sale, or with an age of 172801, nothing is sent. An age of -1 also passes the
    // comparison with 172800, so rows with no stored time count as posted.
    QCOMPARE(requestsTo(m_emulator, "/api/v1/operations"), posted ? 1 : 0);
    // Refused for want of a sale, the screen still has to ask the service for the report.
    if (!sold)
        QVERIFY(waitForRequests(m_emulator, "/api/v1/zReport"));
    if (dialogStays) {
        QTest::mouseClick(dialogButton(screen, QStringLiteral("Отменить")), Qt::LeftButton);
        QTRY_VERIFY(!screen->closeDialog());
    }
}

void tst_ShiftScreen::closeButtonOnScreenWithoutScrolling_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("1366 x 768") << QSize(1366, 768);
    QTest::newRow("1280 x 800") << QSize(1280, 800);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

// "Закрыть смену" stands whole inside the window at the card's foot, outside the scrolling rows.
void tst_ShiftScreen::closeButtonOnScreenWithoutScrolling()
{
    QFETCH(QSize, window);
    // The window is shared by all tests, so its size is remembered and put back by the guard below
    // even when a check fails.
    const QSize before = m_app->size();
    const auto sizeBack = qScopeGuard([&] { m_app->resize(before); });
    m_app->resize(window);
    QTRY_COMPARE(m_app->size(), window);
    // The button belongs to the open state, so a shift is opened first.
    QCOMPARE(m_emulator.request("POST", "/api/v1/operations", shiftBody("1")).status, 200);
    ZReport *screen = openScreen();
    QTRY_COMPARE(screen->view(), ZReport::View::Open);
    QPushButton *close = screen->closeShiftButton();
    QVERIFY(close);
    // Layout may need a few turns of the event loop before the button has its final height and
    // place.
    QTRY_VERIFY(close->isVisible() && close->height() > 0);
    // The button's rectangle in window coordinates, whatever the depth of its parents.
    const QRect inWindow(close->mapTo(m_app, QPoint(0, 0)), close->size());
    QVERIFY2(m_app->rect().contains(inWindow), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                              .arg(inWindow.x())
                                                              .arg(inWindow.y())
                                                              .arg(inWindow.width())
                                                              .arg(inWindow.height())));
    // Nothing clips it: no scroll area holds it, and its whole face can be painted.
    for (QWidget *p = close->parentWidget(); p; p = p->parentWidget())
        QVERIFY(!qobject_cast<QScrollArea *>(p));
    // Being inside the window does not rule out clipping by a parent, so the region that can be
    // painted must span the button's full rectangle.
    QCOMPARE(close->visibleRegion().boundingRect(), close->rect());
}

QTEST_MAIN(tst_ShiftScreen)
#include "tst_shift_screen.moc"
