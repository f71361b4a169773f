/*
 * Exercises the application window with no service behind it: the page stack and its named routes,
 * the toasts and snack bars, the overlays, the busy cover and the strip shown while a reply is
 * awaited. init() builds a new window for each test row and cleanup() deletes it, while the
 * service address and the durations set in initTestCase() hold for the whole process. A test that
 * needs other message durations puts them in a MessageTimes, which restores the suite's values on
 * leaving its scope. Messages are looked up from outside, as direct children of the window with
 * the kassaFloating property, so the helpers rely on child order, which is also stacking order.
 * Pages and messages may be deleted only after the event loop turns, so the tests hold them in
 * QPointer and poll for null.
 */
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "platform/scale.h"
#include "platform/service_address.h"
#include "services/posting.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/shell/my_app.h"
#include "ui/shell/routes.h"
#include "ui/widgets/other/busy_overlay.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/fiscal_wait_strip.h"
#include "ui/widgets/other/messages.h"
#include "utils/navigation_service.h"
#include "utils/state.h"

using BuilderFn = QWidget *(*)();
// The data tables carry these two types through Qt's metatype system, so they are declared before
// the first addColumn or QFETCH that names them, and at global scope, where the macro has to
// stand.
Q_DECLARE_METATYPE(SnackKind)
Q_DECLARE_METATYPE(BuilderFn)

namespace {
// The first floating child in child order, hidden ones included, or nullptr when there is none.
// floatingMessages() differs in that it leaves hidden ones out.
QWidget *floatingMessage(QWidget *window)
{
    for (QObject *child : window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w->property("kassaFloating").toBool())
            return w;
    }
    return nullptr;
}

// The floating messages of the window, oldest first.
QList<QWidget *> floatingMessages(QWidget *window)
{
    QList<QWidget *> found;
    for (QObject *child : window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w->property("kassaFloating").toBool() && w->isVisible())
            found << w;
    }
    return found;
}

// A message counts as moving for as long as it still has a QPropertyAnimation among its
// descendants, so this turns true only when the slide object has been deleted, not merely stopped.
// An empty list is at rest.
bool atRest(const QList<QWidget *> &messages)
{
    for (QWidget *m : messages)
        if (m->findChild<QPropertyAnimation *>())
            return false;
    return true;
}

// Compares each pair once. QRect::intersects needs a shared pixel, so messages that only touch
// pass: one ending at y = 99 and the next starting at y = 100 do not overlap.
bool overlap(const QList<QWidget *> &messages)
{
    for (int i = 0; i < messages.size(); ++i)
        for (int j = i + 1; j < messages.size(); ++j)
            if (messages[i]->geometry().intersects(messages[j]->geometry()))
                return true;
    return false;
}

// Durations a test sets, back to the suite's when it ends.
struct MessageTimes
{
    // The values are process-wide, so keep the object alive until the messages of the test have
    // gone, and do not nest two of them: the inner one would restore the suite's values, not the
    // outer one's.
    MessageTimes(std::chrono::milliseconds slide, std::chrono::milliseconds rest,
                 std::chrono::milliseconds snack)
    {
        timing::toastSlide = slide;
        timing::toast = rest;
        timing::snack = snack;
    }
    // Runs on an early return from a failed check too. The slide loses its override, while the two
    // 50 ms values repeat those of initTestCase() and must be changed together with them.
    ~MessageTimes()
    {
        timing::toastSlide.reset();
        timing::toast = std::chrono::milliseconds(50);
        timing::snack = std::chrono::milliseconds(50);
    }
};
} // namespace

class tst_shell_frame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void routeTableHoldsSevenNamesInOrder_data();
    void routeTableHoldsSevenNamesInOrder();
    void everyBuilderSetsItsTitle_data();
    void everyBuilderSetsItsTitle();
    void startsOnANewSignInPage();
    void pushNamedPutsANewPageOnTop();
    void replaceNamedTakesTheTopPlace();
    void unknownNameDoesNothing();
    void popNeverEmptiesTheStack();
    void resizeKeepsPagesAndScales();
    void toastsNeverChangeTheStack_data();
    void toastsNeverChangeTheStack();
    void toastIsWholeForItsTime_data();
    void toastIsWholeForItsTime();
    void messagesShownTogetherStack_data();
    void messagesShownTogetherStack();
    void rectangleSnackBarFloatsAndGoes();
    void loadingToastReplacesTheOneShown();
    void overlaysHaveAStackOfTheirOwn();
    void busyOverlayTakesTheBodysInput();
    void waitingForTheServiceIsShown();
    void qtsOwnTextsAreRussian();

private:
    // Owned by the test class and valid only between init() and cleanup().
    MyApp *m_app = nullptr;
};

void tst_shell_frame::initTestCase()
{
    // The sign-in page starts a fiscal-module set-up: let it fail at once on a port nobody serves.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number has to be read while the probe still
    // listens; once it is closed, a connection to that port is refused at once instead of running
    // into a timeout.
    probe.listen(QHostAddress::LocalHost, 0);
    setServiceAddress({QStringLiteral("127.0.0.1"), probe.serverPort()});
    probe.close();
    initUiResources();
    // With no page transition the tests can look at the stack right after a push. The hour for the
    // status check is far longer than the run, and the short message times keep the waits for a
    // message's end brief.
    timing::pageTransition = std::chrono::milliseconds(0);
    timing::statusCheck = std::chrono::hours(1);
    timing::toast = std::chrono::milliseconds(50);
    timing::snack = std::chrono::milliseconds(50);
    timing::loadingToast = std::chrono::milliseconds(50);
}

void tst_shell_frame::init()
{
    // Starts every row at 1280 x 720, which the fixed sizes and positions below count on unless
    // the test resizes the window itself.
    m_app = new MyApp;
    m_app->resize(1280, 720);
    m_app->show();
    // Geometry and visibility mean little before the window is on screen, so no test starts until
    // it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_app));
}

void tst_shell_frame::cleanup()
{
    // Takes the pages and any message still parented to the window with it, so a row that failed
    // halfway leaves no floating child for the next one to find.
    delete m_app;
    m_app = nullptr;
}

void tst_shell_frame::routeTableHoldsSevenNamesInOrder_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pageClass");
    QTest::newRow("home") << 0 << "/home"
                          << "HomePage";
    QTest::newRow("settings") << 1 << "/settings"
                              << "SettingsPage";
    QTest::newRow("auth") << 2 << "/auth"
                          << "AuthPage";
    QTest::newRow("nomenclature") << 3 << "/nomenclature"
                                  << "NomenclaturePage";
    // "/operations" leads to OfflineOperations, not to what operationsPageBuilder makes; that
    // builder is still checked on its own in everyBuilderSetsItsTitle_data().
    QTest::newRow("operations: the later entry wins") << 4 << "/operations"
                                                      << "OfflineOperations";
    QTest::newRow("z_report") << 5 << "/z_report"
                              << "ZReport";
    QTest::newRow("help") << 6 << "/help"
                          << "Help";
}

void tst_shell_frame::routeTableHoldsSevenNamesInOrder()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, pageClass);
    // The table is ordered and looked up here by position, so adding, removing or moving a route
    // means changing the rows above and this count.
    QCOMPARE(routeTable().size(), size_t(7));
    QCOMPARE(routeTable().at(index).first, name);
    // The page is never pushed, so no navigator takes it over and the test has to delete it
    // itself.
    std::unique_ptr<QWidget> page(routeTable().at(index).second());
    QCOMPARE(QString::fromLatin1(page->metaObject()->className()), pageClass);
}

void tst_shell_frame::everyBuilderSetsItsTitle_data()
{
    // The column holds plain function pointers, so each row calls its builder directly and a title
    // is checked even for a builder that no route uses.
    QTest::addColumn<BuilderFn>("builder");
    QTest::addColumn<QString>("title");
    QTest::newRow("home") << &homePageBuilder << "Продажи";
    QTest::newRow("settings") << &settingsPageBuilder << "Настройки";
    // The pager opens at the fiscal-module search, which writes its own title after the shell's.
    QTest::newRow("auth") << &authPageBuilder << "Поиск ФМ";
    QTest::newRow("nomenclature") << &nomenclaturePageBuilder << "Номенклатура";
    QTest::newRow("operations") << &operationsPageBuilder << "Чеки и возвраты";
    QTest::newRow("z_report") << &zReportPageBuilder << "Смена";
    QTest::newRow("help") << &helpPageBuilder << "Помощь";
    QTest::newRow("offline operations") << &offlineOperationsPageBuilder << "Неотправленные чеки";
}

void tst_shell_frame::everyBuilderSetsItsTitle()
{
    QFETCH(BuilderFn, builder);
    QFETCH(QString, title);
    // A value no page writes: a builder that forgot to set its title would otherwise pass on the
    // title left by the page before it.
    state::currentPageTitle = QStringLiteral("before");
    m_app->navigator()->push(builder());
    QCOMPARE(state::currentPageTitle, title);
}

void tst_shell_frame::startsOnANewSignInPage()
{
    QCOMPARE(m_app->windowTitle(), QStringLiteral("zelvano. Virtualnaya kassa"));
    // The cast to the base type gives QCOMPARE two operands of one type. Code that goes through
    // NavigationService must reach this very window's navigator, not one left from an earlier row.
    QCOMPARE(NavigationService::navigatorKey(), static_cast<NavigatorHandle *>(m_app->navigator()));
    QCOMPARE(appNavigator(), m_app->navigator());
    QCOMPARE(m_app->navigator()->depth(), 1);
    QCOMPARE(m_app->navigator()->top()->metaObject()->className(), "AuthPage");
    QVERIFY(fmBlocCreated());
    // Nothing else was looked up by the sign-in page.
    QVERIFY(!ikpuBlocCreated());
}

void tst_shell_frame::pushNamedPutsANewPageOnTop()
{
    Navigator *nav = m_app->navigator();
    nav->push(homePageBuilder());
    QPointer<QWidget> home = nav->top();
    // Only the address is kept: the push must leave the same root receipt in place, not make a new
    // one for the new page.
    Receipt *receipt = &rootReceipt();
    QSignalSpy changed(nav, &Navigator::stackChanged);

    NavigationService::navigatorKey()->pushNamed(QStringLiteral("/auth"));

    // The sign-in page from the start is at 0, home at 1 and the second sign-in page at 2. The
    // home page must be the same object as before, and the whole push must report a single
    // stackChanged.
    QCOMPARE(nav->depth(), 3);
    QCOMPARE(nav->top()->metaObject()->className(), "AuthPage");
    QCOMPARE(nav->widget(1), home.data());
    QCOMPARE(nav->currentWidget(), nav->top());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(&rootReceipt(), receipt);
}

void tst_shell_frame::replaceNamedTakesTheTopPlace()
{
    Navigator *nav = m_app->navigator();
    nav->push(homePageBuilder());
    QPointer<QWidget> home = nav->top();
    QPointer<QWidget> first = nav->widget(0);

    NavigationService::navigatorKey()->replaceNamed(QStringLiteral("/auth"));

    // Home sat at 1 above the first sign-in page at 0. Replacing keeps the depth at 2 and leaves
    // the page below untouched, where a push would have given 3.
    QCOMPARE(nav->depth(), 2);
    QCOMPARE(nav->widget(0), first.data());
    QCOMPARE(nav->top()->metaObject()->className(), "AuthPage");
    QCOMPARE(nav->currentWidget(), nav->top());
    // The replaced page has left the stack by now but may be deleted later, so its QPointer is
    // polled.
    QTRY_VERIFY(home.isNull());
}

void tst_shell_frame::unknownNameDoesNothing()
{
    Navigator *nav = m_app->navigator();
    QWidget *top = nav->top();
    // Both ways of going to a name are tried, since a replace that removed the old page before
    // looking the name up would empty the stack.
    nav->pushNamed(QStringLiteral("/nowhere"));
    nav->replaceNamed(QStringLiteral("/nowhere"));
    QCOMPARE(nav->depth(), 1);
    QCOMPARE(nav->top(), top);
}

void tst_shell_frame::popNeverEmptiesTheStack()
{
    Navigator *nav = m_app->navigator();
    QWidget *first = nav->top();
    nav->push(helpPageBuilder());
    QPointer<QWidget> help = nav->top();
    nav->pop();
    QCOMPARE(nav->depth(), 1);
    QCOMPARE(nav->currentWidget(), first);
    QTRY_VERIFY(help.isNull());
    // A second pop with one page left has to change nothing: depth stays 1 and the same page
    // object stays on top.
    nav->pop();
    QCOMPARE(nav->depth(), 1);
    QCOMPARE(nav->top(), first);
}

void tst_shell_frame::resizeKeepsPagesAndScales()
{
    Navigator *nav = m_app->navigator();
    nav->push(settingsPageBuilder());
    QWidget *top = nav->top();
    m_app->resize(960, 540);
    // The scale is taken from the window's size, and the resize may reach it only through the
    // event loop, so this waits before the page is looked at.
    QTRY_COMPARE(Scale::windowSize(), QSizeF(960, 540));
    QCOMPARE(nav->depth(), 2);
    QCOMPARE(nav->top(), top);
    // The page must be stretched to the navigator, not rebuilt: the pointer compared above is the
    // one from before the resize.
    QCOMPARE(top->size(), nav->size());
}

void tst_shell_frame::toastsNeverChangeTheStack_data()
{
    QTest::addColumn<SnackKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("error") << SnackKind::Error << "Ошибка!";
    QTest::newRow("warning") << SnackKind::Warning << "Внимание!";
    QTest::newRow("success") << SnackKind::Success << "Успешно!";
}

void tst_shell_frame::toastsNeverChangeTheStack()
{
    QFETCH(SnackKind, kind);
    QFETCH(QString, title);
    Navigator *nav = m_app->navigator();
    nav->push(homePageBuilder());
    QWidget *top = nav->top();
    QSignalSpy changed(nav, &Navigator::stackChanged);

    const QString message = QStringLiteral("Необходимо открыть смену!");
    // Each kind has a function of its own, so the switch is what ties a row's kind to the title
    // expected in the toast.
    switch (kind) {
    case SnackKind::Error:
        snackBarError(message, top);
        break;
    case SnackKind::Warning:
        snackBarWarning(message, top);
        break;
    case SnackKind::Success:
        snackBarSuccess(message, top);
        break;
    }
    // Looked up without waiting: the toast has to exist as soon as the call returns.
    QPointer<QWidget> toast = floatingMessage(m_app);
    QVERIFY(toast);
    QCOMPARE(toast->accessibleName(), title + "\n" + message);
    QCOMPARE(toast->size(), QSize(350, 80));
    QCOMPARE(nav->depth(), 2);
    // A toast is a child of the window but no overlay, so it must not be counted in the overlay
    // stack either.
    QCOMPARE(OverlayHost::instance()->count(), 0);

    QTRY_VERIFY(toast.isNull());
    QCOMPARE(nav->depth(), 2);
    QCOMPARE(nav->top(), top);
    // The spy has listened since before the toast appeared, so this covers its coming and its
    // going alike.
    QCOMPARE(changed.count(), 0);
}

void tst_shell_frame::toastIsWholeForItsTime_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QString>("message");
    const QString shortText = QStringLiteral("Ошибка продажи! Необходимо открыть смену!");
    const QString longText = QStringLiteral("Нет ответа от фискального сервиса. Проверьте список чеков, "
                                            "прежде чем повторить продажу.");
    QTest::newRow("1366 x 768") << QSize(1366, 768) << shortText;
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << shortText;
    QTest::newRow("1366 x 768, a long message") << QSize(1366, 768) << longText;
}

void tst_shell_frame::toastIsWholeForItsTime()
{
    QFETCH(QSize, window);
    QFETCH(QString, message);
    // Slide and rest are made long enough to tell apart, 150 ms and 400 ms, so that the slide
    // counted into the rest would show in the measured time.
    const MessageTimes times(std::chrono::milliseconds(150), std::chrono::milliseconds(400),
                             std::chrono::milliseconds(50));
    m_app->resize(window);
    QTRY_COMPARE(m_app->size(), window);
    snackBarError(message, m_app->navigator()->top());
    const QList<QWidget *> shown = floatingMessages(m_app);
    QCOMPARE(shown.size(), 1);
    QPointer<QWidget> toast = shown.first();
    // The slide must already exist when the call returns, because its end is the moment from which
    // the toast's time is measured.
    auto *slide = toast->findChild<QPropertyAnimation *>();
    QVERIFY(slide);
    QElapsedTimer sinceRest;
    QRect restGeometry;
    // Stays -1 until the toast is destroyed. If it goes before its slide has finished, the timer
    // was never started and the value becomes 0, which fails the check below just as well.
    qint64 wholeFor = -1;
    QObject watching; // the connections go with this test's locals
    connect(slide, &QPropertyAnimation::finished, &watching, [&] {
        restGeometry = toast->geometry();
        sinceRest.start();
    });
    connect(toast, &QObject::destroyed, &watching,
            [&] { wholeFor = sinceRest.isValid() ? sinceRest.elapsed() : 0; });
    // Waits for the toast's own end, after which the two lambdas have filled in the results. The 2
    // ms taken off the 400 below leave room for rounding in the timers.
    QTRY_VERIFY(toast.isNull());
    // The slide came first; then the toast stood whole inside the window for its stated time.
    QVERIFY2(wholeFor >= 400 - 2, qPrintable(QString::number(wholeFor)));
    QVERIFY2(m_app->rect().contains(restGeometry), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(restGeometry.x())
                                                                  .arg(restGeometry.y())
                                                                  .arg(restGeometry.width())
                                                                  .arg(restGeometry.height())));
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a gap of 24 in
    // a window 768 high the toast ends at 743, and at 1080 it ends at 1055.
    QCOMPARE(restGeometry.bottom(), window.height() - 24 - 1);
    QCOMPARE(restGeometry.center().x(), m_app->rect().center().x());
}

void tst_shell_frame::messagesShownTogetherStack_data()
{
    QTest::addColumn<bool>("snackBars"); // else toasts
    QTest::newRow("toasts") << false;
    QTest::newRow("snack bars") << true;
}

void tst_shell_frame::messagesShownTogetherStack()
{
    QFETCH(bool, snackBars);
    // No slide and a full minute of display, so no message leaves by itself while positions are
    // compared.
    const MessageTimes times(std::chrono::milliseconds(0), std::chrono::minutes(1), std::chrono::minutes(1));
    m_app->resize(1366, 768);
    QTRY_COMPARE(m_app->size(), QSize(1366, 768));
    const QStringList names{QStringLiteral("Payme"), QStringLiteral("Click"), QStringLiteral("Uzum")};
    for (const QString &name : names) {
        const QString text = QStringLiteral("Секретный ключ не прочитан из хранилища секретов");
        if (snackBars)
            showSnackBar(rectangleSnackBar(name, text, SnackKind::Warning));
        else
            snackBarWarning(name + QStringLiteral(": ") + text, m_app->navigator()->top());
    }
    // Even a slide of zero length may leave its animation object until the event loop runs, and
    // positions are final only after that.
    QTRY_VERIFY(atRest(floatingMessages(m_app)));
    QList<QWidget *> shown = floatingMessages(m_app);
    QCOMPARE(shown.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(shown[i]->accessibleName().contains(names[i]));
        QVERIFY(m_app->rect().contains(shown[i]->geometry()));
    }
    // For the direction below, toasts expect each later message at a smaller y and snack bars at a
    // larger one, which is what comparing with !snackBars says.
    QVERIFY(!overlap(shown));
    // Toasts stack up from the bottom, snack bars down from the top, the oldest at the edge.
    for (int i = 1; i < 3; ++i)
        QCOMPARE(shown[i]->y() < shown[i - 1]->y(), !snackBars);

    // When the oldest goes, the others close up to the edge.
    const int edge = snackBars ? shown[0]->y() : shown[0]->geometry().bottom();
    // Deleted outright instead of waiting out its minute, so the stack has to notice the loss of a
    // widget it did not remove itself.
    delete shown[0];
    QTRY_COMPARE(snackBars ? floatingMessages(m_app).first()->y()
                           : floatingMessages(m_app).first()->geometry().bottom(),
                 edge);
    // Read again because the old list still holds the pointer just deleted.
    shown = floatingMessages(m_app);
    QCOMPARE(shown.size(), 2);
    QVERIFY(!overlap(shown));
    for (QWidget *w : shown)
        delete w;
}

void tst_shell_frame::rectangleSnackBarFloatsAndGoes()
{
    Navigator *nav = m_app->navigator();
    QSignalSpy changed(nav, &Navigator::stackChanged);
    QPointer<QWidget> snack = rectangleSnackBar(QStringLiteral("Чек пустой"),
                                                QStringLiteral("Добавьте товары!"), SnackKind::Warning);
    showSnackBar(snack);
    // rectangleSnackBar() was given no parent; showing the bar is what places it in the
    // application window.
    QCOMPARE(snack->parentWidget(), static_cast<QWidget *>(m_app));
    QVERIFY(snack->isVisible());
    QCOMPARE(snack->geometry().center().x(), m_app->rect().center().x());
    // Near the top edge: at a height of 720 the bar has to start above y = 180.
    QVERIFY(snack->y() < m_app->height() / 4);
    QTRY_VERIFY(snack.isNull());
    QCOMPARE(nav->depth(), 1);
    QCOMPARE(changed.count(), 0);
}

void tst_shell_frame::loadingToastReplacesTheOneShown()
{
    loadingOverlay::showToast(QStringLiteral("Отсканируйте еще раз!"));
    QPointer<QWidget> first = loadingOverlay::current();
    QVERIFY(first);
    QCOMPARE(first->accessibleName(), QStringLiteral("Отсканируйте еще раз!"));
    loadingOverlay::showErrorToast(QStringLiteral("Не корректный икпу"));
    // Checked without polling: the toast shown before must be gone by the time the next call
    // returns, so two never stand together.
    QVERIFY(first.isNull());
    QPointer<QWidget> second = loadingOverlay::current();
    QCOMPARE(second->accessibleName(), QStringLiteral("Не корректный икпу"));
    // No mask: the page under it still takes the pointer.
    QVERIFY(second->testAttribute(Qt::WA_TransparentForMouseEvents));
    loadingOverlay::dismiss();
    // current() forgets the toast at once, while the widget itself is given time to go.
    QCOMPARE(loadingOverlay::current(), nullptr);
    QTRY_VERIFY(second.isNull());
    QCOMPARE(m_app->navigator()->depth(), 1);
}

void tst_shell_frame::overlaysHaveAStackOfTheirOwn()
{
    OverlayHost *host = OverlayHost::instance();
    Navigator *nav = m_app->navigator();
    QPointer<QWidget> sheet = new QWidget;
    QPointer<QWidget> dialog = new QWidget;
    host->open(sheet);
    host->open(dialog);
    QCOMPARE(host->count(), 2);
    QCOMPARE(host->top(), dialog.data());
    QCOMPARE(dialog->geometry(), m_app->rect());
    QCOMPARE(nav->depth(), 1);

    // A toast shown now floats above the overlays.
    snackBarWarning(QStringLiteral("x"), nav->top());
    QWidget *toast = floatingMessage(m_app);
    // Among siblings, a later child is painted above an earlier one, so the toast's index must be
    // greater than the top overlay's.
    QVERIFY(m_app->children().indexOf(toast) > m_app->children().indexOf(dialog.data()));

    host->closeTop();
    // The count drops at once even if the dialog is deleted a little later. The sheet below it
    // stays open and becomes the top.
    QCOMPARE(host->count(), 1);
    QCOMPARE(host->top(), sheet.data());
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(nav->depth(), 1);
    host->close(sheet);
    QCOMPARE(host->count(), 0);
}

void tst_shell_frame::busyOverlayTakesTheBodysInput()
{
    auto *button = new QPushButton(QStringLiteral("Оплатить"));
    BusyOverlay busy(button);
    busy.resize(300, 200);
    busy.show();
    QVERIFY(QTest::qWaitForWindowExposed(&busy));
    QSignalSpy clicked(button, &QPushButton::clicked);

    busy.setBusy(true);
    // The click goes to the window, which finds the widget under the point. Sent to the button
    // itself it would be delivered straight there and never meet the cover.
    QTest::mouseClick(busy.window()->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(&busy, button->rect().center()));
    QCOMPARE(clicked.count(), 0);

    busy.setBusy(false);
    QTest::mouseClick(busy.window()->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(&busy, button->rect().center()));
    // The same click at the same point now counts, which shows that the 0 above came from the
    // cover and not from a missed position.
    QCOMPARE(clicked.count(), 1);
}

void tst_shell_frame::waitingForTheServiceIsShown()
{
    // Found by object name, so renaming the strip in the window breaks this lookup.
    auto *strip = m_app->findChild<QLabel *>(QStringLiteral("fiscalWaitStrip"));
    QVERIFY(strip);
    QVERIFY(!strip->isVisible());

    state::waitingForFiscalService().set(true);
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->text(), FiscalWaitStrip::waitingText());
    QCOMPARE(strip->accessibleName(), FiscalWaitStrip::waitingText());
    QCOMPARE(strip->width(), m_app->width());
    QCOMPARE(strip->geometry().bottom(), m_app->rect().bottom());
    m_app->resize(1600, 900); // follows the window
    QTRY_COMPARE(strip->width(), 1600);

    // Given up without a reply: the strip goes and the cashier is told what to do.
    state::fiscalServiceNoReply().set(state::fiscalServiceNoReply().value() + 1);
    // The no-reply count was raised before the wait ends, and the value left here is process-wide:
    // a strip still waiting would carry over into the next window.
    state::waitingForFiscalService().set(false);
    QVERIFY(!strip->isVisible());
    QWidget *snack = floatingMessage(m_app);
    QVERIFY(snack);
    // The message stands in one of several labels inside the snack bar, so all of them are
    // searched for the exact text.
    bool toldWhatToDo = false;
    for (const QLabel *label : snack->findChildren<QLabel *>())
        toldWhatToDo = toldWhatToDo || label->text() == posting::noReplyMessage();
    QVERIFY(toldWhatToDo);
}

void tst_shell_frame::qtsOwnTextsAreRussian()
{
    // Has to come before the button box, which takes its button texts when it is built.
    QVERIFY(installPlatformTranslations());
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Копировать"));
}

QTEST_MAIN(tst_shell_frame)
#include "tst_shell_frame.moc"
