// The sign-in road against the emulator: the station defaults, the cashier list, the PIN state,
// the login and the PIN with its lock-out.

#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <limits>

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "emulator_fixture.h"
#include "platform/scale.h"
#include "sign_in_fixture.h"
#include "ui/app/navigator.h"
#include "ui/app/providers.h"
#include "ui/screens/auth/auth_page.h"
#include "ui/screens/auth/create_pin.h"
#include "ui/screens/auth/pin_field.h"
#include "ui/screens/auth/pin_lockout.h"
#include "ui/screens/auth/search_fm_page.h"
#include "ui/screens/auth/user_login.h"
#include "ui/screens/auth/user_select.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/shift/z_report.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/messages.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/times.h"

using namespace signintest;
using Json = nlohmann::ordered_json;

namespace {
// The two cashiers stand for the two roads out of the list: choosing Aziza, who has no PIN yet,
// leads to the login page, and choosing Bobur, whose PIN is set, leads straight to the PIN page.
// rowOf compares these texts whole, so they must match the emulator's names letter for letter.
const QString kAziza = QStringLiteral("Азиза Юсупова Рустамовна");
const QString kBobur = QStringLiteral("Бобур Каримов Алишерович");
const QString kWrongPassword =
    QStringLiteral("Вы ввели неправильный пароль.\nПожалуйста, введите правильный пароль...");

// The wall clock of the application, handed to showFrame as a function that reads this variable,
// so an assignment here moves the application's time at once. It stands still otherwise. Tests
// that move it put it back at their end, because the rows of hostileLockRecord_data are worked out
// from it.
QDateTime g_now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
// The steady clock, which only the tests move.
qint64 g_steady = 1'000'000;

// Fills the shared state that a tap on the list would leave, so a test can open the login or PIN
// page with no list and no request for the PIN state. Call it before the page is shown: the login
// page takes its login text from here.
void chooseCashier(const QString &profileId, const QString &login, const QString &fullName)
{
    state::cashier()[QStringLiteral("profileId")] = profileId;
    state::cashier()[QStringLiteral("logIn")] = login;
    state::cashier()[QStringLiteral("fullName")] = fullName;
    state::selectedCashierName = fullName;
}

// Returns null when no row bears exactly this name, which is also the case while the list is still
// loading. Callers wait for the rows before they click on the result.
CashierRow *rowOf(UserSelect *page, const QString &name)
{
    for (CashierRow *row : page->rows()) {
        if (row->fullName() == name)
            return row;
    }
    return nullptr;
}

// Sends the digits as single key presses and no Return: the sixth character completes the entry by
// itself. A shorter text leaves the entry open, as the two digits in nextPageSlidesIn show.
void typePin(PinField *field, const QString &pin)
{
    field->setFocus();
    QTest::keyClicks(field, pin);
}
} // namespace

// All tests share one application window, one emulator and one store. Qt Test runs the slots in
// the order they are declared, and init() before each test function and again before each data
// row. The first test needs the untouched store and the navigator as the start of the application
// left it, so freshStoreToSaleScreen has to stay at the head of the list.
class tst_SignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void freshStoreToSaleScreen();
    void stationDefaults_data();
    void stationDefaults();
    void replies_data();
    void replies();
    void lockCountsDownAndEnds();
    void lockSurvivesRestart();
    void lockIgnoresTheWallClock_data();
    void lockIgnoresTheWallClock();
    void hostileLockRecord_data();
    void hostileLockRecord();
    void onePinRequestAtATime();
    void replyAboutEarlierCashierIsIgnored();
    void passwordGoesWhenThePageIsLeft();
    void creationComparesWithTheFirstEntry();
    void controlsNameThemselves();
    void pasteAsksFirst();
    void replyAfterThePageIsGone_data();
    void replyAfterThePageIsGone();
    void nextPageSlidesIn();
    void pinHeadingKeepsItsWords_data();
    void pinHeadingKeepsItsWords();
    void longCashierNameShownWhole();

private:
    // Lives as long as the test object, while the window is deleted in cleanupTestCase, so the
    // application goes before the service it talks to.
    EmulatorFixture m_emulator;
    // Null until initTestCase has shown the frame; owned here and deleted in cleanupTestCase.
    MyApp *m_app = nullptr;
};

// The store file is removed and the timings are set before showFrame starts the application, since
// the application reads the store and the clocks from its start on.
void tst_SignIn::initTestCase()
{
    // A store left by an earlier run would not be fresh.
    QFile::remove(Storage::defaultPath());
    // With no pause after the sixth digit an entry is handled at once. The short tick makes the
    // lock look at its clocks every few milliseconds of real time, so a test sees the effect of a
    // moved clock without waiting whole seconds.
    timing::pinCompletion = std::chrono::milliseconds(0);
    timing::pinTick = std::chrono::milliseconds(5);
    timing::setSteadyClock([] { return g_steady; });
    QVERIFY(showFrame(m_emulator, m_app, [] { return g_now; }));
}

void tst_SignIn::cleanupTestCase()
{
    delete m_app;
}

// Brings the emulator and the global state back to a known start, as both outlive each test. The
// window itself is not rebuilt; tests that need a new sign-in screen ask freshAuth for one.
void tst_SignIn::init()
{
    QVERIFY(m_emulator.reset());
    clearFloating();
    // Takes away a lock left by the test before and puts the attempts back to 3. Tests count on
    // that number: onePinRequestAtATime has one refusal and expects 2.
    PinLockout::instance().accepted();
    // An empty value means the cashier has no PIN, so the PIN page creates one. Any test that
    // wants the page to check a PIN puts a non-empty text here, by custom "set".
    state::expectedPin.clear();
    state::pinScreenTitle = QStringLiteral("Создайте\nпин-код");
    state::isLoggedIn = false;
}

// A new user's first run: the module, the defaults, the list, login, a new PIN, the sale screen.
void tst_SignIn::freshStoreToSaleScreen()
{
    QStringList logged;
    // A Qt message handler is a plain function pointer, so the lambda may not capture the local
    // list. It reaches the list through this static pointer instead.
    static QStringList *sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { sink->append(m); });

    // The pager's indexes, used throughout these tests, are 0 for the station defaults, 1 for the
    // cashier list, 2 for the login and 3 for the PIN.
    auto *auth = qobject_cast<AuthPage *>(appNavigator()->top());
    QVERIFY(auth);
    auto *search = qobject_cast<SearchFmPage *>(auth->pager()->currentWidget());
    QVERIFY(search);
    QTRY_VERIFY(!search->loginButton()->isHidden());
    QTest::mouseClick(search->loginButton(), Qt::LeftButton);
    QTRY_COMPARE(auth->pager()->currentIndex(), 1);

    auto *list = qobject_cast<UserSelect *>(auth->pager()->currentWidget());
    QVERIFY(list);
    QTRY_COMPARE(list->rows().size(), 3);
    QTest::mouseClick(rowOf(list, kAziza), Qt::LeftButton);
    QTRY_COMPARE(auth->pager()->currentIndex(), 2);
    // The comparison is between the dumped texts, so it checks the order of the keys as well as
    // their values.
    QCOMPARE(storage().read("cashier")->dump(),
             Json({{"profileId", "1001"}, {"logIn", "aziza"}, {"fullName", toStdString(kAziza)}}).dump());

    auto *login = qobject_cast<UserLogin *>(auth->pager()->currentWidget());
    QVERIFY(login);
    QCOMPARE(login->loginField()->text(), QStringLiteral("aziza"));
    // Here the password is sent with the Return key; replies() clicks the button, so both ways of
    // sending it are covered.
    QTest::keyClicks(login->passwordField(), QStringLiteral("kassa123"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    QTRY_COMPARE(auth->pager()->currentIndex(), 3);

    auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
    QVERIFY(pin);
    QCOMPARE(pin->heading(), QStringLiteral("Создайте\nпин-код"));
    // The first entry is kept and the heading asks for it again. Waiting for the new heading
    // before typing keeps the second six digits from running into the first ones.
    typePin(pin->pinField(), QStringLiteral("246810"));
    QTRY_COMPARE(pin->heading(), QStringLiteral("Подтвердите\nпин-код:"));
    typePin(pin->pinField(), QStringLiteral("246810"));
    QTRY_VERIFY(qobject_cast<HomePage *>(appNavigator()->top()));
    QVERIFY(state::isLoggedIn);
    // The sign-in screen stays underneath.
    QCOMPARE(appNavigator()->depth(), 2);

    // With the former handler back, the list no longer grows while the loop below walks through
    // it.
    qInstallMessageHandler(previous);
    // Neither the password nor the PIN may appear in any message logged on the way from the first
    // page to the sale screen.
    for (const QString &line : logged) {
        QVERIFY2(!line.contains(QStringLiteral("kassa123")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("246810")), qPrintable(line));
    }
    // The new PIN now signs the cashier in.
    const auto r =
        m_emulator.request("POST", "/api/v1/auth/use_pincode", R"({"profile_id":"1001","pincode":"246810"})");
    // The request goes to the emulator directly, past the user interface, so a 200 shows that the
    // service itself has the new PIN for this profile.
    QCOMPARE(r.status, 200);

    // Then the shift: opened, one sale, closed.
    appNavigator()->push(new ZReport);
    auto *shift = qobject_cast<ZReport *>(appNavigator()->top());
    QTRY_COMPARE(shift->view(), ZReport::View::Closed);
    QTest::mouseClick(shift->openShiftButton(), Qt::LeftButton);
    QTRY_COMPARE(shift->view(), ZReport::View::Open);
    QVERIFY(state::isShiftOpen);
    // The sale is posted past the application, which therefore knows nothing of it. The load event
    // that follows makes the X report fetch the figures again, and the test then waits for the
    // button that closes the shift.
    const auto sold = m_emulator.request("POST", "/api/v1/operations", saleBody("Юсупова Азиза"));
    QVERIFY2(sold.status == 200, sold.body.constData());
    gnkXReportBloc().add(GnkXReportLoadEvent{});
    QTRY_VERIFY(shift->closeShiftButton() && shift->closeShiftButton()->isVisible());
    QTest::qWait(200);
    QTest::mouseClick(shift->closeShiftButton(), Qt::LeftButton);
    // The button on the page only asks; the shift closes after the dialog's own button is pressed.
    // Afterwards closeDialog() has to be null, so the dialog has not outlived the answer.
    QPushButton *confirm = dialogButton(shift, QStringLiteral("Закрыть"));
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_COMPARE(shift->view(), ZReport::View::Closed);
    QVERIFY(!shift->closeDialog());
    QVERIFY(!state::isShiftOpen);
    QVERIFY(floatingTexts().contains(QStringLiteral("Успешно!\nСмена закрыта")));
}

void tst_SignIn::stationDefaults_data()
{
    // A row with an empty reply lets the emulator answer as usual. A forced one states only the
    // status and body or the dropped connection; the test adds the path and the count.
    QTest::addColumn<QByteArray>("force"); // JSON of the forced reply, or empty
    QTest::addColumn<int>("page");
    QTest::newRow("taken") << QByteArray() << 1;
    // Success is wider than 200 here: a 201 moves on to the list as well, while a 500 or a lost
    // connection leaves the user on page 0 to try again.
    QTest::newRow("201 counts as taken") << QByteArray(R"({"status":201,"body":"{}"})") << 1;
    QTest::newRow("500 stays") << QByteArray(R"({"status":500,"body":"{}"})") << 0;
    QTest::newRow("no connection stays") << QByteArray(R"({"drop":true})") << 0;
}

// Checks two things with one click: where the page goes for each kind of reply, and the exact
// bytes of the request, which are the same whatever the reply is.
void tst_SignIn::stationDefaults()
{
    QFETCH(QByteArray, force);
    QFETCH(int, page);
    AuthPage *auth = freshAuth(0);
    auto *search = qobject_cast<SearchFmPage *>(auth->pager()->currentWidget());
    QTRY_VERIFY(!search->loginButton()->isHidden());
    // The path and the count are added here. With "times" at 1 the forced reply is used up by the
    // click and cannot spill over into a later request.
    if (!force.isEmpty()) {
        Json spec = Json::parse(force.toStdString());
        spec["path"] = "/api/v1/cashbox";
        spec["times"] = 1;
        QVERIFY(m_emulator.force(spec));
    }
    // Emptied after the page has loaded and just before the click, so what the journal holds for
    // this path comes from the click.
    QVERIFY(m_emulator.clearJournal());
    QTest::mouseClick(search->loginButton(), Qt::LeftButton);
    QVERIFY(waitForRequests(m_emulator, "/api/v1/cashbox"));
    QCOMPARE(auth->pager()->currentIndex(), page);

    // Stays a JSON null unless the loop finds an entry; if there are several, the last one wins.
    // The wait above has already made sure that there is one.
    Json sent;
    for (const auto &e : m_emulator.journal()) {
        if (e["path"] == "/api/v1/cashbox")
            sent = e;
    }
    // The body is compared byte for byte. Its keys stand in byte order, in which capitals come
    // before the underscore and small letters: "printQRWithPng" precedes "printer_name", and
    // "showClient" precedes "show_check". Every value is a string, the true and false ones too,
    // and the language goes out in Cyrillic letters.
    const QByteArray expected =
        QByteArray(
            R"({"codepage":"cp866","demo":"false","enter":"fm","force_to_print":"true","keyboard":"false",)"
            R"("lang":")") +
        QStringLiteral("ру").toUtf8() + QByteArray(R"(","last_offline_time":"none","module_gnk_id":")") +
        state::fmNumber.toUtf8() +
        QByteArray(R"(","paper_size":"80","printQRWithPng":"false","printer_name":")") +
        QStringLiteral("Выберите принтер").toUtf8() +
        QByteArray(R"(","showClient":"false","show_check":"true","with_login":"false"})");
    QCOMPARE(QByteArray::fromStdString(sent["body"].get<std::string>()), expected);
    // HTTP header names ignore case, so the name is lowered before the comparison. The value has
    // to match exactly; an added charset would fail the check.
    bool jsonType = false;
    for (const auto &h : sent["headers"])
        jsonType = jsonType || (QByteArray::fromStdString(h[0]).toLower() == "content-type" &&
                                h[1] == "application/json");
    QVERIFY(jsonType);
    // The store keeps the Latin language code.
    QCOMPARE(storage().read("lang")->get<std::string>(), std::string("ru"));
}

void tst_SignIn::replies_data()
{
    // One table serves four requests. The word before the colon picks the page to open and the
    // request to watch, and the rest is what to choose or type there.
    QTest::addColumn<QString>("stage");    // list, choose:<name>, login:<password>, pin:<entry>
    QTest::addColumn<QByteArray>("force"); // the forced reply for the stage's request, or empty
    // Only the PIN rows change the attempts: a refusal takes 3 to 2, or 1 to 0 with a lock, and an
    // accepted PIN takes 2 back to 3. For the other stages, before and after are equal, which
    // shows that their failures cost no attempt.
    QTest::addColumn<int>("attemptsBefore");
    QTest::addColumn<int>("page");           // -1: the sale screen is on top
    QTest::addColumn<QString>("toast");      // "title\nmessage", or empty for none
    QTest::addColumn<QString>("inlineText"); // a closing "…" compares the start only
    QTest::addColumn<int>("attemptsAfter");

    const QString err = QStringLiteral("Ошибка!\n");
    // Cashier list
    QTest::newRow("list: status 500") << "list" << QByteArray(R"({"status":500,"body":"{}"})") << 3 << 1
                                      << QString() << "Error: Exception: Failed to fetch data" << 3;
    QTest::newRow("list: not JSON") << "list" << QByteArray(R"({"status":200,"body":"<html>"})") << 3 << 1
                                    << QString()
                                    << "Error: FormatException: the cashier list is not a JSON object" << 3;
    QTest::newRow("list: data not a list")
        << "list" << QByteArray(R"({"status":200,"body":"{\"data\":{\"a\":1}}"})") << 3 << 1 << QString()
        << "Error: FormatException: the cashier list has no \"data\" list" << 3;
    // The wording of a network error is not fixed by this program, so only the start is compared.
    QTest::newRow("list: no connection")
        << "list" << QByteArray(R"({"drop":true})") << 3 << 1 << QString() << "Error: …" << 3;
    // An empty list is a valid reply, not a fault: there are no rows and no error text either.
    QTest::newRow("list: empty") << "list" << QByteArray(R"({"status":200,"body":"{\"data\":[]}"})") << 3 << 1
                                 << QString() << QString() << 3;
    // PIN state of the chosen cashier
    QTest::newRow("choose: no PIN yet")
        << "choose:" + kAziza << QByteArray() << 3 << 2 << QString() << QString() << 3;
    QTest::newRow("choose: PIN set") << "choose:" + kBobur << QByteArray() << 3 << 3 << QString() << QString()
                                     << 3;
    // When the PIN state cannot be learned, the user stays on the list and sees no message,
    // neither inline nor floating. The same holds for a body without data and for a lost
    // connection.
    QTest::newRow("choose: status 500") << "choose:" + kBobur << QByteArray(R"({"status":500,"body":"{}"})")
                                        << 3 << 1 << QString() << QString() << 3;
    QTest::newRow("choose: data missing") << "choose:" + kBobur << QByteArray(R"({"status":200,"body":"{}"})")
                                          << 3 << 1 << QString() << QString() << 3;
    QTest::newRow("choose: no connection")
        << "choose:" + kBobur << QByteArray(R"({"drop":true})") << 3 << 1 << QString() << QString() << 3;
    // Login
    QTest::newRow("login: accepted") << "login:kassa123" << QByteArray() << 3 << 3 << QString() << QString()
                                     << 3;
    // A wrong password is told on the page itself, next to the field. The other failures of the
    // login come as a floating message, with the status number when there was a reply and without
    // one when the connection was lost.
    QTest::newRow("login: wrong password")
        << "login:kassa124" << QByteArray() << 3 << 2 << QString() << kWrongPassword << 3;
    QTest::newRow("login: 400") << "login:kassa123" << QByteArray(R"({"status":400,"body":"{}"})") << 3 << 2
                                << err + "Ошибка ответа от сервера: 400" << QString() << 3;
    QTest::newRow("login: 408") << "login:kassa123" << QByteArray(R"({"status":408,"body":""})") << 3 << 2
                                << err + "Ошибка ответа от сервера: 408" << QString() << 3;
    QTest::newRow("login: no connection") << "login:kassa123" << QByteArray(R"({"drop":true})") << 3 << 2
                                          << err + "Ошибка ответа от сервера" << QString() << 3;
    // PIN check
    QTest::newRow("pin: accepted") << "pin:123456" << QByteArray() << 2 << -1 << QString() << QString() << 3;
    QTest::newRow("pin: refused") << "pin:000000" << QByteArray() << 3 << 3 << err + "Введен неверный пин-код"
                                  << QString() << 2;
    // A reply with an error status counts as a refusal whatever the status, and costs an attempt.
    // A lost connection, in the last row, does not: no answer came, so the attempts stay at 3.
    QTest::newRow("pin: 500 is a refusal") << "pin:123456" << QByteArray(R"({"status":500,"body":"x"})") << 3
                                           << 3 << err + "Введен неверный пин-код" << QString() << 2;
    QTest::newRow("pin: third refusal locks")
        << "pin:000000" << QByteArray() << 1 << 3 << err + "Введен неверный пин-код" << QString() << 0;
    QTest::newRow("pin: no connection")
        << "pin:123456" << QByteArray(R"({"drop":true})") << 3 << 3 << QString() << QString() << 3;
}

// Forces the reply, brings the page of the stage up, triggers the request and then compares the
// page, the messages and the attempts in one common part at the end.
void tst_SignIn::replies()
{
    QFETCH(QString, stage);
    QFETCH(QByteArray, force);
    QFETCH(int, attemptsBefore);
    QFETCH(int, page);
    QFETCH(QString, toast);
    QFETCH(QString, inlineText);
    QFETCH(int, attemptsAfter);

    // "choose:" with a name gives "choose" and that name; "list" has no colon, so its argument is
    // empty. The second call has no end index and would keep any further colons in the argument.
    const QString kind = stage.section(QLatin1Char(':'), 0, 0);
    const QString arg = stage.section(QLatin1Char(':'), 1);
    const std::string path = kind == "list"     ? "/api/v1/cashiers"
                             : kind == "choose" ? "/api/v1/auth/get_pincode"
                             : kind == "login"  ? "/api/v1/auth/login"
                                                : "/api/v1/auth/use_pincode";
    // Has to come before the page is opened, because the cashier list is requested as soon as its
    // page appears.
    if (!force.isEmpty()) {
        Json spec = Json::parse(force.toStdString());
        spec["path"] = path;
        spec["times"] = 1;
        QVERIFY(m_emulator.force(spec));
    }
    state::loggingCount().set(attemptsBefore);
    QString shownInline;
    AuthPage *auth = nullptr;
    if (kind == "list" || kind == "choose") {
        auth = freshAuth(1);
        auto *list = qobject_cast<UserSelect *>(auth->pager()->currentWidget());
        // For the "choose" rows the list itself loads normally, as the forced reply is bound to
        // the PIN state's path. The rows are there to click once loading has ended.
        QVERIFY(waitForRequests(m_emulator, "/api/v1/cashiers"));
        QTRY_VERIFY(!list->loading());
        if (kind == "choose") {
            CashierRow *row = rowOf(list, arg);
            QVERIFY(row);
            QTest::mouseClick(row, Qt::LeftButton);
            QVERIFY(waitForRequests(m_emulator, path));
            // The name is taken at the tap, so it is set in the rows whose request fails too.
            QCOMPARE(state::selectedCashierName, arg);
        } else {
            QCOMPARE(list->rows().size(), 0);
        }
        shownInline = list->errorText();
    } else if (kind == "login") {
        chooseCashier(QStringLiteral("1001"), QStringLiteral("aziza"), kAziza);
        auth = freshAuth(2);
        auto *login = qobject_cast<UserLogin *>(auth->pager()->currentWidget());
        QTest::keyClicks(login->passwordField(), arg);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        // Checked right after the click with no waiting, so the page has to be marked busy before
        // control returns to the event loop.
        QVERIFY(auth->busy());
        QVERIFY(waitForRequests(m_emulator, path));
        QTRY_VERIFY(!auth->busy());
        // When the login was accepted the page has been left, and shownInline stays empty as those
        // rows expect. After a failure the login name must still be there, so that only the
        // password is typed again.
        if (auth->pager()->currentIndex() == 2) {
            shownInline = login->errorText();
            QCOMPARE(login->loginField()->text(), QStringLiteral("aziza"));
        }
    } else {
        chooseCashier(QStringLiteral("1002"), QStringLiteral("bobur"), kBobur);
        // Any non-empty text will do: it tells the page that the cashier has a PIN to be checked,
        // not created.
        state::expectedPin = QStringLiteral("set");
        state::pinScreenTitle = QStringLiteral("Введите ваш пин-код");
        auth = freshAuth(3);
        auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
        QCOMPARE(pin->heading(), QStringLiteral("Введите ваш пин-код"));
        typePin(pin->pinField(), arg);
        QVERIFY(waitForRequests(m_emulator, path));
        QTRY_VERIFY(!pin->requestPending());
        // After a lost connection the six dots stay, as the entry was never judged. After a
        // refusal the cells are emptied for the next try. For an accepted PIN the cells are not
        // looked at.
        if (force.contains("drop"))
            QCOMPARE(pin->pinField()->cellsText(), QStringLiteral("●●●●●●"));
        else if (page == 3)
            QCOMPARE(pin->pinField()->cellsText(), QStringLiteral("______"));
        // The lock view and the count of attempts must agree in both directions: shown at 0, not
        // shown at 1 or more.
        QCOMPARE(pin->lockViewShown(), attemptsAfter < 1);
        if (attemptsAfter < 1) {
            // The full 60 s are shown as 00:59, since the steady clock has not moved after the
            // refusal. While locked, the footer is hidden too.
            QCOMPARE(pin->lockText(),
                     QStringLiteral("Слишком много попыток!\nПопробуйте еще раз через 00:59"));
            QVERIFY(auth->footer()->isHidden());
        }
    }

    if (page == -1) {
        QTRY_VERIFY(qobject_cast<HomePage *>(appNavigator()->top()));
        QVERIFY(state::isLoggedIn);
    } else {
        QCOMPARE(appNavigator()->top(), static_cast<QWidget *>(auth));
        QCOMPARE(auth->pager()->currentIndex(), page);
    }
    // The whole set of floating messages is compared, so an extra or repeated one fails the row
    // just as a missing one does.
    const QStringList toasts = floatingTexts();
    if (toast.isEmpty())
        QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join(" | ")));
    else
        QCOMPARE(toasts, QStringList{toast});
    // chopped(1) drops the closing "…" before the starts are compared. The length check asks for
    // real text behind the prefix: "Error: …" has 8 characters, so the shown text needs at least
    // 9, which is two or more after "Error: ".
    if (inlineText.endsWith(QChar(0x2026)))
        QVERIFY2(shownInline.startsWith(inlineText.chopped(1)) && shownInline.size() > inlineText.size(),
                 qPrintable(shownInline));
    else
        QCOMPARE(shownInline, inlineText);
    QCOMPARE(state::loggingCount().value(), attemptsAfter);
    if (kind == "choose" && page == 3)
        QCOMPARE(qobject_cast<CreatePin *>(auth->pager()->currentWidget())->heading(),
                 QStringLiteral("Введите ваш пин-код"));
    // A cashier who came by way of the login has no PIN yet, so the PIN page must be in its
    // creating state.
    if (kind == "login" && page == 3)
        QVERIFY(state::expectedPin.isEmpty());
}

// Goes through a whole lock by way of the page: three refusals, the count-down and the return to
// the cashier list.
void tst_SignIn::lockCountsDownAndEnds()
{
    chooseCashier(QStringLiteral("1002"), QStringLiteral("bobur"), kBobur);
    state::expectedPin = QStringLiteral("set");
    AuthPage *auth = freshAuth(3);
    auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
    // The count given to waitForRequests is the total so far, so each pass proves that its own
    // entry was sent. The wait for the pending flag is needed before the next pass, as an entry
    // made while an answer is awaited is dropped.
    for (int i = 1; i <= 3; ++i) {
        typePin(pin->pinField(), QStringLiteral("000000"));
        QVERIFY(waitForRequests(m_emulator, "/api/v1/auth/use_pincode", i));
        QTRY_VERIFY(!pin->requestPending());
    }
    QVERIFY(pin->lockViewShown());
    QVERIFY(auth->footer()->isHidden());
    // The logo and the drawer stay usable.
    QVERIFY(auth->logoButton()->isVisible());

    // The count-down follows the steady clock; the wall clock set a day ahead does not end it.
    const qint64 start = g_steady;
    const QDateTime wallStart = g_now;
    g_now = wallStart.addDays(1);
    // Of 60000 ms, 50500 are gone and 9500 are left, shown as 00:09. At 59999 a single millisecond
    // is left: the display reads 00:00 and the lock still holds. Shown seconds are therefore not a
    // test for the end of the lock.
    g_steady = start + 50500;
    QTRY_COMPARE(pin->lockText(), QStringLiteral("Слишком много попыток!\nПопробуйте еще раз через 00:09"));
    g_steady = start + 59999;
    QTRY_COMPARE(pin->lockText(), QStringLiteral("Слишком много попыток!\nПопробуйте еще раз через 00:00"));
    QVERIFY(pin->lockViewShown());
    g_steady = start + 60000;
    // The end of the lock undoes all of it together: the list is back, the attempts are at 3, the
    // footer is visible again and the PIN cells are empty.
    QTRY_COMPARE(auth->pager()->currentIndex(), 1);
    QCOMPARE(state::loggingCount().value(), 3);
    QVERIFY(!auth->footer()->isHidden());
    QVERIFY(!pin->lockViewShown());
    QCOMPARE(pin->pinField()->cellsText(), QStringLiteral("______"));
    g_now = wallStart;
}

// Checks the lock's record from both sides: what is written when the lock begins, and what a new
// run makes of it before and after its end.
void tst_SignIn::lockSurvivesRestart()
{
    // One attempt is left, so a single refused() starts the lock without any page or request.
    state::loggingCount().set(1);
    PinLockout::instance().refused();
    QCOMPARE(state::loggingCount().value(), 0);
    // The second Storage below opens the same file on its own, so the record has to be on disk
    // first.
    storage().flush();
    // What the next run finds in the store file.
    Storage nextRun(storage().path());
    const auto kept = nextRun.read("pinLockout");
    QVERIFY(kept && kept->is_object());
    // The end is kept as wall-clock milliseconds since the epoch, 60 s from now, because a later
    // run has to be able to compare it with its own time.
    QCOMPARE(kept->at("lockedUntil").get<qint64>(), g_now.addSecs(60).toMSecsSinceEpoch());

    // A restart finds the attempts at 3 and takes the lock back from the store.
    PinLockout::instance().forgetRun();
    PinLockout::instance().restore();
    QCOMPARE(state::loggingCount().value(), 0);
    AuthPage *auth = freshAuth(0);
    QVERIFY(auth->footer()->isHidden());
    QCOMPARE(PinLockout::instance().secondsShown(), 59);

    // A lock that ran out while the application was closed is over at the next start.
    const QDateTime start = g_now;
    // The stored end is 60 s after the start, so at 61 s it has passed. The steady clock is not
    // moved here: after a restart, the stored wall time alone decides.
    g_now = start.addSecs(61);
    PinLockout::instance().forgetRun();
    PinLockout::instance().restore();
    QCOMPARE(state::loggingCount().value(), 3);
    g_now = start;
}

// The wall clock set while locked neither ends the lock nor shortens it, in this run or the next.
void tst_SignIn::lockIgnoresTheWallClock_data()
{
    // Seconds to add to the wall clock while locked. 61 is just past the lock's 60 s, so a lock
    // that trusted the wall clock would already be over.
    QTest::addColumn<qint64>("wallShiftS");
    QTest::addColumn<bool>("restart");
    QTest::newRow("61 s ahead") << qint64(61) << false;
    QTest::newRow("a day ahead") << qint64(86400) << false;
    QTest::newRow("an hour back") << qint64(-3600) << false;
    QTest::newRow("61 s ahead, then a restart") << qint64(61) << true;
    QTest::newRow("a day ahead, then a restart") << qint64(86400) << true;
    QTest::newRow("an hour back, then a restart") << qint64(-3600) << true;
}

// Starts a lock, shifts the wall clock, optionally restarts, and then runs the steady clock to
// just before the end and to the end itself.
void tst_SignIn::lockIgnoresTheWallClock()
{
    QFETCH(qint64, wallShiftS);
    QFETCH(bool, restart);
    PinLockout &lockout = PinLockout::instance();
    const QDateTime wallStart = g_now;
    const qint64 start = g_steady;
    state::loggingCount().set(1);
    lockout.refused();
    QVERIFY(lockout.locked());

    // Waiting for a tick after each change of a clock makes sure that the lock has looked at the
    // new time. Without it, the checks could pass simply because nothing had run yet.
    QSignalSpy ticks(&lockout, &PinLockout::tick);
    g_now = wallStart.addSecs(wallShiftS);
    QVERIFY(ticks.wait(10000));
    QVERIFY(lockout.locked());
    QCOMPARE(state::loggingCount().value(), 0);
    QCOMPARE(lockout.secondsShown(), 59);
    // For the row with 61 s, a lock begun at 10:00:00 has its stored end at 10:01:00. The clock
    // now reads 10:01:01, so the stored end has to become 10:02:01 for a new run to find 60 s
    // left.
    if (restart) {
        // The stored end has moved with the clock, so the next run still finds the whole lock.
        QTRY_COMPARE(storage().read("pinLockout")->value("lockedUntil", qint64(0)),
                     g_now.addSecs(60).toMSecsSinceEpoch());
        lockout.forgetRun();
        lockout.restore();
        QVERIFY(lockout.locked());
        QCOMPARE(state::loggingCount().value(), 0);
        QCOMPARE(lockout.secondsShown(), 59);
    }

    // One second is left at 59000 and the lock must still hold; at 60000 it ends. Both are counted
    // from the start taken before the lock, whether or not there was a restart.
    g_steady = start + 59000;
    ticks.clear();
    QVERIFY(ticks.wait(10000));
    QVERIFY(lockout.locked());
    QCOMPARE(state::loggingCount().value(), 0);
    g_steady = start + 60000;
    QTRY_COMPARE(state::loggingCount().value(), 3);
    QVERIFY(!lockout.locked());
    g_now = wallStart;
}

// A lock record that this program would not have written locks for the full 60 s; a missing one
// does not lift a lock counted in this run.
void tst_SignIn::hostileLockRecord_data()
{
    QTest::addColumn<QByteArray>("record"); // empty: no record
    QTest::addColumn<bool>("lockedThisRun");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("shown");     // the count-down shown, when locked
    QTest::addColumn<qint64>("lockMs"); // and how long the lock lasts from now

    // The rows are built from the wall clock as it stands before the first row runs, so the times
    // in them fit only as long as the tests leave g_now where they found it.
    const qint64 now = g_now.toMSecsSinceEpoch();
    const auto until = [](qint64 ms) {
        return QByteArray(R"({"attemptsLeft":0,"lockedUntil":)") + QByteArray::number(ms) + "}";
    };
    // As this program writes them.
    QTest::newRow("no record") << QByteArray() << false << 3 << 0 << qint64(0);
    QTest::newRow("two attempts left") << QByteArray(R"({"attemptsLeft":2})") << false << 2 << 0 << qint64(0);
    // The remaining time is kept to the millisecond: 30500 are left, and the display shows the
    // whole seconds, 30.
    QTest::newRow("locked, 30.5 s left") << until(now + 30500) << false << 0 << 30 << qint64(30500);
    QTest::newRow("a lock that ran out") << until(now - 1) << false << 3 << 0 << qint64(0);
    // An end further away than a lock can last is not believed in full: the hour is cut to 60 s.
    // Otherwise a clock set back would lock the cashier out for that long.
    QTest::newRow("an end an hour away (clock set back)")
        << until(now + 3600000) << false << 0 << 59 << qint64(60000);
    // Edited or damaged.
    QTest::newRow("end as a fraction")
        << QByteArray(R"({"attemptsLeft":0,"lockedUntil":1.5})") << false << 0 << 59 << qint64(60000);
    QTest::newRow("end as a fraction ahead")
        << (QByteArray(R"({"attemptsLeft":0,"lockedUntil":)") + QByteArray::number(now + 30000) + ".5}")
        << false << 0 << 59 << qint64(60000);
    QTest::newRow("end as a text") << QByteArray(R"({"attemptsLeft":0,"lockedUntil":"2099-01-01T00:00:00Z"})")
                                   << false << 0 << 59 << qint64(60000);
    QTest::newRow("end negative") << until(-1) << false << 0 << 59 << qint64(60000);
    QTest::newRow("end null") << QByteArray(R"({"attemptsLeft":0,"lockedUntil":null})") << false << 0 << 59
                              << qint64(60000);
    // The largest signed 64-bit number is a valid integer but no likely time. It must give the
    // usual 60 s, with no overflow when the present time is taken into account.
    QTest::newRow("end huge") << until(std::numeric_limits<qint64>::max()) << false << 0 << 59
                              << qint64(60000);
    // This is the largest unsigned 64-bit number. JSON takes it as an integer, but it does not fit
    // the signed type used for times, where it would turn into -1.
    QTest::newRow("end beyond 64 bits")
        << QByteArray(R"({"attemptsLeft":0,"lockedUntil":18446744073709551615})") << false << 0 << 59
        << qint64(60000);
    QTest::newRow("end 1e300") << QByteArray(R"({"attemptsLeft":0,"lockedUntil":1e300})") << false << 0 << 59
                               << qint64(60000);
    // No attempts and no end do not fit together, so the full lock is applied rather than none.
    QTest::newRow("end removed, no attempts")
        << QByteArray(R"({"attemptsLeft":0})") << false << 0 << 59 << qint64(60000);
    // An unusable count is read as no attempts left, not as a fresh 3. The same goes for a
    // fraction, a text, and a record that is not an object at all.
    QTest::newRow("attempts negative")
        << QByteArray(R"({"attemptsLeft":-5})") << false << 0 << 59 << qint64(60000);
    QTest::newRow("attempts as a fraction")
        << QByteArray(R"({"attemptsLeft":0.5})") << false << 0 << 59 << qint64(60000);
    QTest::newRow("attempts as a text")
        << QByteArray(R"({"attemptsLeft":"3"})") << false << 0 << 59 << qint64(60000);
    QTest::newRow("not an object") << QByteArray(R"("unlocked")") << false << 0 << 59 << qint64(60000);
    QTest::newRow("a list") << QByteArray("[]") << false << 0 << 59 << qint64(60000);
    // Read again after three refusals in this run.
    QTest::newRow("this run: no record") << QByteArray() << true << 0 << 59 << qint64(60000);
    // Within the run that counted the refusals, the stored record has no power to lift the lock:
    // neither full attempts nor an end in the past shortens the 60 s.
    QTest::newRow("this run: full attempts")
        << QByteArray(R"({"attemptsLeft":3})") << true << 0 << 59 << qint64(60000);
    QTest::newRow("this run: a lock that ran out") << until(now - 1) << true << 0 << 59 << qint64(60000);
}

// Restores a lock from each record, then checks the attempts, the page, the record written back
// and the exact moment at which the lock ends.
void tst_SignIn::hostileLockRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, lockedThisRun);
    QFETCH(int, attempts);
    QFETCH(int, shown);
    QFETCH(qint64, lockMs);
    PinLockout &lockout = PinLockout::instance();
    const qint64 start = g_steady;
    // A refusal with one attempt left makes this run hold a lock of its own. Otherwise forgetRun()
    // clears what is in memory, so that the record alone decides.
    if (lockedThisRun) {
        state::loggingCount().set(1);
        lockout.refused();
    } else {
        lockout.forgetRun();
    }
    // A null pointer stands for a store without a record. The other rows go through the store, and
    // so through the same reading as a real start.
    if (record.isEmpty()) {
        lockout.restore(nullptr);
    } else {
        storage().write("pinLockout", Json::parse(record.toStdString()));
        lockout.restore();
    }
    QCOMPARE(state::loggingCount().value(), attempts);
    QCOMPARE(lockout.locked(), attempts < 1);
    // Rows that end unlocked are done here; neither clock has been moved yet, so nothing has to be
    // put back.
    if (attempts > 0)
        return;
    QCOMPARE(lockout.secondsShown(), shown);
    AuthPage *auth = freshAuth(3);
    QVERIFY(qobject_cast<CreatePin *>(auth->pager()->currentWidget())->lockViewShown());
    // The stored record is one this program reads back as the same lock.
    storage().flush();
    const auto kept = storage().read("pinLockout");
    QVERIFY(kept && kept->is_object());
    // Whatever was read, the record now holds a plain count of 0 and an integer end. The default
    // of -1 makes a missing count fail the comparison.
    QCOMPARE(kept->value("attemptsLeft", -1), 0);
    QVERIFY(kept->at("lockedUntil").is_number_integer());

    // The wall clock set ahead does not end it; the steady clock does, after what was left.
    QSignalSpy ticks(&lockout, &PinLockout::tick);
    const QDateTime wallStart = g_now;
    g_now = wallStart.addSecs(61);
    QVERIFY(ticks.wait(10000));
    QVERIFY(lockout.locked());
    // The edge is checked to the millisecond. For the row with 30500 ms left, the lock holds at
    // start + 30499 and is over at start + 30500.
    g_steady = start + lockMs - 1;
    ticks.clear();
    QVERIFY(ticks.wait(10000));
    QVERIFY(lockout.locked());
    g_steady = start + lockMs;
    QTRY_COMPARE(state::loggingCount().value(), 3);
    g_now = wallStart;
}

// Holds back the first answer and tries to send twice more meanwhile, once by typing and once by
// calling the page directly.
void tst_SignIn::onePinRequestAtATime()
{
    chooseCashier(QStringLiteral("1002"), QStringLiteral("bobur"), kBobur);
    state::expectedPin = QStringLiteral("set");
    QVERIFY(m_emulator.force(Json{{"path", "/api/v1/auth/use_pincode"}, {"delay_ms", 400}, {"times", 1}}));
    AuthPage *auth = freshAuth(3);
    auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
    typePin(pin->pinField(), QStringLiteral("000000"));
    QTRY_VERIFY(pin->requestPending());
    // Typing on while the first answer is awaited sends nothing more.
    pin->pinField()->clear();
    typePin(pin->pinField(), QStringLiteral("111111"));
    // This call goes past the field, so the page itself, not the field, has to turn a second
    // request away.
    pin->onPinCompleted(QStringLiteral("222222"));
    QTRY_VERIFY(!pin->requestPending());
    // Gives a request sent by mistake time to reach the emulator before the count. One request
    // also means one refusal, so the attempts go from 3 to 2 and no lower.
    QTest::qWait(100);
    QCOMPARE(requestsTo(m_emulator, "/api/v1/auth/use_pincode"), 1);
    QCOMPARE(state::loggingCount().value(), 2);
}

// Two requests for the PIN state overlap and are answered in reverse order; the cashier chosen
// last has to win.
void tst_SignIn::replyAboutEarlierCashierIsIgnored()
{
    AuthPage *auth = freshAuth(1);
    auto *list = qobject_cast<UserSelect *>(auth->pager()->currentWidget());
    QTRY_COMPARE(list->rows().size(), 3);
    // Bobur's answer (a PIN is set) comes after Aziza's (none yet).
    QVERIFY(m_emulator.force(Json{{"path", "/api/v1/auth/get_pincode"}, {"delay_ms", 400}, {"times", 1}}));
    // The delay holds for one request, so it falls on this first tap. The next tap is answered at
    // once.
    QTest::mouseClick(rowOf(list, kBobur), Qt::LeftButton);
    QTRY_COMPARE(list->rows().size(), 3);
    QTest::mouseClick(rowOf(list, kAziza), Qt::LeftButton);
    QTRY_COMPARE(auth->pager()->currentIndex(), 2);
    QVERIFY(waitForRequests(m_emulator, "/api/v1/auth/get_pincode", 2));
    // Longer than the 400 ms delay, so Bobur's answer has come in by now. Had it been used, the
    // page would have gone on to 3 and expectedPin would no longer be empty.
    QTest::qWait(500);
    QCOMPARE(auth->pager()->currentIndex(), 2);
    QVERIFY(state::expectedPin.isEmpty());
    QCOMPARE(state::cashier().value("profileId"), QStringLiteral("1001"));
}

// The pages are kept when the user moves between them, so a typed password and an opened eye would
// otherwise still be there for the next cashier.
void tst_SignIn::passwordGoesWhenThePageIsLeft()
{
    chooseCashier(QStringLiteral("1001"), QStringLiteral("aziza"), kAziza);
    AuthPage *auth = freshAuth(2);
    auto *login = qobject_cast<UserLogin *>(auth->pager()->currentWidget());
    QTest::keyClicks(login->passwordField(), QStringLiteral("secret"));
    QTest::mouseClick(login->eyeButton(), Qt::LeftButton);
    QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Normal);
    // The password must be gone as soon as the page is left, not just when it is shown again, so
    // it is checked while page 1 is in front.
    state::authPageController().jumpToPage(1);
    QVERIFY(login->passwordField()->text().isEmpty());
    // Back on the page for another cashier: empty, hidden, and that cashier's login.
    chooseCashier(QStringLiteral("1003"), QStringLiteral("dilnoza"),
                  QStringLiteral("Дилноза Ахмедова Шухратовна"));
    state::authPageController().jumpToPage(2);
    QVERIFY(login->passwordField()->text().isEmpty());
    QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(login->loginField()->text(), QStringLiteral("dilnoza"));
}

void tst_SignIn::creationComparesWithTheFirstEntry()
{
    chooseCashier(QStringLiteral("1003"), QStringLiteral("dilnoza"),
                  QStringLiteral("Дилноза Ахмедова Шухратовна"));
    // One attempt is left on purpose: if a mismatch during creation counted as a refusal, the
    // first one would already lock the page.
    state::loggingCount().set(1);
    // The service takes a new PIN only after an accepted login.
    QCOMPARE(m_emulator
                 .request("POST", "/api/v1/auth/login",
                          R"({"username":"dilnoza","password":"dilnoza1","profile_id":"1003"})")
                 .status,
             200);
    AuthPage *auth = freshAuth(3);
    auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
    QVERIFY(!pin->createNewButton()->isVisible());
    typePin(pin->pinField(), QStringLiteral("135790"));
    QTRY_VERIFY(pin->firstEntryHeld());
    // Two entries differ from the first in the last digit. Each one clears the cells, marks the
    // error and shows a message, but the first entry stays the one to match, which the correct
    // entry after the loop proves.
    for (int i = 0; i < 2; ++i) {
        typePin(pin->pinField(), QStringLiteral("135791"));
        QTRY_COMPARE(pin->pinField()->cellsText(), QStringLiteral("______"));
        QVERIFY(pin->pinField()->showsError());
    }
    QCOMPARE(floatingTexts().count(QStringLiteral("Ошибка!\nПин-коды отличаются!")), 2);
    QCOMPARE(pin->heading(), QStringLiteral("Подтвердите\nпин-код:"));
    QVERIFY(!pin->lockViewShown());
    typePin(pin->pinField(), QStringLiteral("135790"));
    QTRY_VERIFY(qobject_cast<HomePage *>(appNavigator()->top()));
    // The two mismatches were settled on the page; the service heard of the PIN once, after the
    // matching entry.
    QCOMPARE(requestsTo(m_emulator, "/api/v1/auth/set_pincode"), 1);
    // Creating a PIN leaves the attempts as they were.
    QCOMPARE(state::loggingCount().value(), 1);
}

// Walks over the four pages and asks each button for the name that a screen reader would speak.
void tst_SignIn::controlsNameThemselves()
{
    AuthPage *auth = freshAuth(0);
    for (int page : {0, 1, 2, 3}) {
        state::authPageController().jumpToPage(page);
        QTest::qWait(50);
        for (QAbstractButton *b : auth->findChildren<QAbstractButton *>()) {
            // Buttons of the pages behind the current one are found by findChildren too, and are
            // left out here; they have their turn when their own page is shown.
            if (!b->isVisibleTo(auth))
                continue;
            QVERIFY2(!b->accessibleName().isEmpty(),
                     qPrintable(b->metaObject()->className() + QStringLiteral(" ") + b->text()));
            // A button with a visible text must have that text within its accessible name, so that
            // what is spoken and what is seen agree.
            if (!b->text().isEmpty())
                QCOMPARE(b->accessibleName().contains(b->text()), true);
        }
    }
}

// A move to the next page slides it in over 200 ms, live from the start: what is typed or tapped
// during the slide counts. A jump shows its page at once.
void tst_SignIn::nextPageSlidesIn()
{
    // Long enough that the checks during the slide hold on a loaded machine.
    timing::signInSlide = std::chrono::milliseconds(3000);
    AuthPage *auth = freshAuth(1);
    // Neither a jump forwards nor one backwards slides; only the moves that follow a tap or a
    // login do.
    state::authPageController().jumpToPage(3);
    QVERIFY(!auth->sliding());
    state::authPageController().jumpToPage(1);
    QVERIFY(!auth->sliding());
    auto *select = qobject_cast<UserSelect *>(auth->pager()->currentWidget());
    QVERIFY(select);
    QTRY_VERIFY(rowOf(select, kAziza));

    // Aziza has no PIN: the login page slides in, and takes the password while it moves.
    QTest::mouseClick(rowOf(select, kAziza), Qt::LeftButton);
    QTRY_COMPARE(auth->pager()->currentIndex(), 2);
    QVERIFY(auth->sliding());
    auto *login = qobject_cast<UserLogin *>(auth->pager()->currentWidget());
    QVERIFY(login);
    // A positive x, read straight after the change of page, shows that the page is still on its
    // way in from the right while it already takes keys.
    QVERIFY(login->x() > 0);
    QTest::keyClicks(login->passwordField(), QStringLiteral("kassa123"));
    QCOMPARE(login->passwordField()->text(), QStringLiteral("kassa123"));
    QTRY_VERIFY_WITH_TIMEOUT(!auth->sliding(), 15000);
    QCOMPARE(login->geometry(), auth->pager()->contentsRect());
    // Once the slide is over, the pager may have no label of its own left. The search takes direct
    // children only, because the labels inside the pages belong there.
    QTRY_VERIFY(auth->pager()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());

    // The accepted login slides the PIN page in; a key typed into it meanwhile is kept.
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    QTRY_COMPARE(auth->pager()->currentIndex(), 3);
    QVERIFY(auth->sliding());
    auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
    QVERIFY(pin);
    typePin(pin->pinField(), QStringLiteral("13"));
    QCOMPARE(pin->pinField()->cellsText(), QStringLiteral("●●____"));
    QTRY_VERIFY_WITH_TIMEOUT(!auth->sliding(), 15000);
    QCOMPARE(pin->geometry(), auth->pager()->contentsRect());
    // The same two dots as during the slide: the end of the movement must not clear or reset the
    // field.
    QCOMPARE(pin->pinField()->cellsText(), QStringLiteral("●●____"));
    // Puts the slide back to zero, so that the tests after this one change pages without waiting.
    timing::signInSlide = std::chrono::milliseconds(0);
}

// The PIN headings wrap between words only, at a till's screen and at the design size.
void tst_SignIn::pinHeadingKeepsItsWords_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QString>("title");
    // Two window sizes with three headings give six rows, named like "1366x768: " followed by the
    // heading.
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        const QString at = QStringLiteral("%1x%2: ").arg(size.width()).arg(size.height());
        for (const QString &title :
             {QStringLiteral("Введите ваш пин-код"), QStringLiteral("Создайте\nпин-код"),
              QStringLiteral("Подтвердите\nпин-код:")})
            QTest::newRow(qPrintable(at + title)) << size << title;
    }
}

// Repeats the label's line breaking with a layout of its own, since a QLabel does not tell where
// it has broken its text.
void tst_SignIn::pinHeadingKeepsItsWords()
{
    QFETCH(QSize, window);
    QFETCH(QString, title);
    m_app->resize(window);
    // The scale follows the window with some delay. The page must be built after that, or its
    // fonts and widths would belong to the old size.
    QTRY_COMPARE(Scale::windowSize(), QSizeF(window));
    state::pinScreenTitle = title;
    // The heading that asks for an existing PIN goes with a set PIN, and the other two with
    // creating one, so the page is in a state that fits its words.
    state::expectedPin = title.startsWith(QStringLiteral("Введите")) ? QStringLiteral("set") : QString();
    AuthPage *auth = freshAuth(3);
    auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
    QCOMPARE(pin->heading(), title);
    QLabel *heading = nullptr;
    // The label is looked up by its accessible name, which is the plain heading. Its text may hold
    // invisible word joiners, which are taken out of the lines below.
    for (QLabel *label : pin->findChildren<QLabel *>()) {
        if (label->accessibleName() == title)
            heading = label;
    }
    QVERIFY(heading);
    QTRY_VERIFY(heading->width() > 0);

    // The heading laid out as the label lays it out: no line may end inside "пин-код".
    QString text = heading->text();
    // QTextLayout does not start a new line at "\n"; it needs the Unicode line separator in its
    // place.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, heading->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(heading->contentsRect().width());
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed();
    }
    layout.endLayout();
    // A break inside the word would leave "пин-" at the end of one line and "код" at the start of
    // the next. "Введите ваш" above "пин-код" is allowed.
    for (const QString &line : lines)
        QVERIFY2(!line.endsWith(QLatin1Char('-')) && !line.startsWith(QStringLiteral("код")),
                 qPrintable(lines.join(QStringLiteral(" / "))));
    // Gives the shared window its usual size again for the tests that follow.
    m_app->resize(1440, 900);
}

// A name longer than its row wraps and the row grows: hovered or not, it is never cut.
void tst_SignIn::longCashierNameShownWhole()
{
    const QString name = QStringLiteral("Гулнорахон-Мухаббатхон Абдурахмонова-Тошпулатова Шавкатбековна");
    for (const QSize window : {QSize(1366, 768), QSize(1920, 1080)}) {
        // The row stands alone, outside the window, so the scale is set by hand instead of by a
        // resize.
        Scale::setWindowSize(window);
        CashierRow row(name);
        const int width = qRound(Scale::w(420));
        // No layout manages this row, so it is given the height it asks for at this width. A
        // result above the scaled 70 shows that it has grown for the wrapped name.
        row.resize(width, row.heightForWidth(width));
        row.show();
        QVERIFY(row.height() > qRound(Scale::h(70)));
        // Measures the wrapped name with the row's own font inside the name's rectangle. If the
        // text needs more room than that, the result sticks out and contains() is false.
        const auto fits = [&] {
            const QRect need = row.fontMetrics().boundingRect(
                row.nameRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
            return row.nameRect().contains(need);
        };
        QVERIFY(fits());
        const QRect resting = row.nameRect();
        // The event is sent by hand, so the check does not depend on where the real pointer is.
        // Hovering must leave the name's rectangle unchanged, or the name would wrap anew under
        // the pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&row, &enter);
        QVERIFY(row.hovered());
        QCOMPARE(row.nameRect(), resting);
        QVERIFY(fits());
        // The arrow square stays clear of the name.
        QVERIFY(row.arrowButton()->geometry().left() > resting.right());
    }
    // The scale is global; it is set back to the real window's size for the tests after this one.
    Scale::setWindowSize(m_app->size());
}

void tst_SignIn::pasteAsksFirst()
{
    chooseCashier(QStringLiteral("1003"), QStringLiteral("dilnoza"),
                  QStringLiteral("Дилноза Ахмедова Шухратовна"));
    AuthPage *auth = freshAuth(3);
    auto *pin = qobject_cast<CreatePin *>(auth->pager()->currentWidget());
    // Has spaces around it and eight digits, two more than a PIN, so both the trimming and the cut
    // to six are put to use.
    QGuiApplication::clipboard()->setText(QStringLiteral("  97531864 "));
    // Waits for the question, presses the button with the given text and waits until the box is
    // gone. Without that last wait, a second call could find the box of the first.
    auto answer = [&](const QString &button) {
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = pin->findChild<QMessageBox *>()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Paste Code"));
        // The dialog does not spell out the code.
        QVERIFY(!box->text().contains(QStringLiteral("975318")));
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == button)
                b->click();
        }
        QTRY_VERIFY(!pin->findChild<QMessageBox *>());
    };
    // requestPaste() has to return with the question still open, since the answer is given by the
    // line after it. Cancel must leave the cells empty.
    pin->pinField()->requestPaste();
    answer(QStringLiteral("Cancel"));
    QCOMPARE(pin->pinField()->cellsText(), QStringLiteral("______"));
    pin->pinField()->requestPaste();
    answer(QStringLiteral("Paste"));
    // The first six characters, trimmed, complete the entry.
    QTRY_VERIFY(pin->firstEntryHeld());
    QCOMPARE(pin->heading(), QStringLiteral("Подтвердите\nпин-код:"));
}

void tst_SignIn::replyAfterThePageIsGone_data()
{
    // The page to open and the request whose answer will come too late; one row for each request
    // that could move the sign-in on.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("path");
    QTest::newRow("PIN state") << 1 << "/api/v1/auth/get_pincode";
    QTest::newRow("login") << 2 << "/api/v1/auth/login";
    QTest::newRow("PIN check") << 3 << "/api/v1/auth/use_pincode";
}

// Sends a request, takes the page away before the answer and checks that the late answer changes
// nothing.
void tst_SignIn::replyAfterThePageIsGone()
{
    QFETCH(int, page);
    QFETCH(QString, path);
    chooseCashier(QStringLiteral("1002"), QStringLiteral("bobur"), kBobur);
    state::expectedPin = QStringLiteral("set");
    // The 300 ms leave time to remove the page after the request has arrived; the later wait of
    // 400 ms outlasts them, so the answer has come before the checks.
    QVERIFY(m_emulator.force(Json{{"path", toStdString(path)}, {"delay_ms", 300}, {"times", 1}}));
    AuthPage *auth = freshAuth(page);
    if (page == 1) {
        auto *list = qobject_cast<UserSelect *>(auth->pager()->currentWidget());
        QTRY_COMPARE(list->rows().size(), 3);
        QTest::mouseClick(rowOf(list, kBobur), Qt::LeftButton);
    } else if (page == 2) {
        auto *login = qobject_cast<UserLogin *>(auth->pager()->currentWidget());
        QTest::keyClicks(login->passwordField(), QStringLiteral("bobur2024"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    } else {
        typePin(qobject_cast<CreatePin *>(auth->pager()->currentWidget())->pinField(),
                QStringLiteral("123456"));
    }
    QVERIFY(waitForRequests(m_emulator, toStdString(path)));
    // The sign-in screen goes while the answer is on its way (the watchdog, the drawer).
    state::replaceAuthPageController(0);
    // The controller has been replaced first, so a late answer that still moved pages through the
    // global controller would show up as a page other than 0 on the new one.
    appNavigator()->replace(new QWidget);
    QTest::qWait(400);
    // Nothing moved on: no sale screen, the new controller untouched, no message.
    QVERIFY(!qobject_cast<HomePage *>(appNavigator()->top()));
    QCOMPARE(state::authPageController().page(), 0);
    QVERIFY(!state::isLoggedIn);
    QVERIFY(floatingTexts().isEmpty());
}

// Supplies main() with the application object and runs the slots. The class is declared in this
// source file, so its generated meta-object code has to be included below.
QTEST_MAIN(tst_SignIn)
#include "tst_sign_in.moc"
