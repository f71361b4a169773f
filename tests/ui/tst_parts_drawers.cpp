// The drawers: which rows push and which replace, the active row, sign-out, the unsent badge and
// the header.

#include "emulator_fixture.h"
#include "platform/scale.h"
#include "ui/app/navigator.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/operations/operations.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/burger_menu_auth.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"
#include "utils/env.h"
#include "utils/state.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// Finds a menu row by its exact title anywhere under the drawer and returns nullptr if there is
// none. Both drawers build their rows from the same item class, so this works for either.
BuildMenuItem *row(QWidget *drawer, const QString &title)
{
    for (BuildMenuItem *item : drawer->findChildren<BuildMenuItem *>()) {
        if (item->accessibleName() == title)
            return item;
    }
    return nullptr;
}

QString topClass(const Navigator &nav)
{
    // The meta object gives the name of the actual page class, not that of the QWidget pointer.
    // Without a page the result is an empty string.
    return nav.top() ? QString::fromLatin1(nav.top()->metaObject()->className()) : QString();
}

// Where the sign-in page's pager will open.
int authInitialPage()
{
    return state::authPageController().initialPage();
}

} // namespace

// The tests drive the drawers through real clicks and then read the navigator and the global
// state. The navigator is new for each data row, while the state values outlive a row, so each
// test sets those it depends on.
class tst_PartsDrawers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowPushesOrReplaces_data();
    void rowPushesOrReplaces();
    void activeRowIgnoresTaps();
    void signOutReplacesOnlyTheTopPage();
    void unsentBadgeFollowsCount_data();
    void unsentBadgeFollowsCount();
    void headerShowsCashierAndCompany_data();
    void headerShowsCashierAndCompany();
    void headerBadgeFollowsOffline();
    void menuButtonOpensFreshDrawer();

private:
    EmulatorFixture m_emu;
    std::unique_ptr<Navigator> m_nav;
};

void tst_PartsDrawers::initTestCase()
{
    // When initTestCase() fails, QtTest skips the remaining tests, so a fixture that cannot start
    // is reported once with its own error text.
    QVERIFY2(m_emu.start(), qPrintable(m_emu.errorString()));
    initUiResources();
    Scale::setWindowSize(QSizeF(1920, 1080));
    state::appLanguage = QStringLiteral("ru");
    // Without a transition time, depth and top page can be read straight after a click.
    timing::pageTransition = std::chrono::milliseconds(0);
}

void tst_PartsDrawers::init()
{
    // A new navigator for each data row makes depth start at zero, which the expected depths count
    // on.
    m_nav = std::make_unique<Navigator>();
    m_nav->resize(1280, 800);
    // The rows are given no navigator by the tests; they reach this one through the service, so it
    // has to be registered before a drawer is clicked.
    NavigationService::setNavigator(m_nav.get());
    m_nav->show();
}

void tst_PartsDrawers::cleanup()
{
    // The service is cleared first so that it does not hold a pointer to a navigator that is
    // already destroyed. Pages waiting for deferred deletion are then released before the next row
    // begins.
    NavigationService::setNavigator(nullptr);
    m_nav.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_PartsDrawers::rowPushesOrReplaces_data()
{
    QTest::addColumn<bool>("signedIn"); // BurgerMenu, else BurgerMenuAuth
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("depthAfter"); // from one page: 2 pushed, 1 replaced
    QTest::addColumn<QString>("page");   // the class on top afterwards; empty: the old page
    QTest::addColumn<int>("authPage");   // where the sign-in pager opens; -1: not changed

    // Pushed: the starting page stays underneath, so depth goes from 1 to 2. The same holds for
    // the next three rows, while the shift, settings and help rows take the starting page's place
    // and leave depth at 1.
    QTest::newRow("Продажи") << true << "Продажи" << 2 << "HomePage" << -1;
    QTest::newRow("Номенклатура") << true << "Номенклатура" << 2 << "NomenclaturePage" << -1;
    QTest::newRow("Чеки и возвраты") << true << "Чеки и возвраты" << 2 << "Operations" << -1;
    QTest::newRow("Неотправленные чеки") << true << "Неотправленные чеки" << 2 << "OfflineOperations" << -1;
    QTest::newRow("Смена") << true << "Смена" << 1 << "ZReport" << -1;
    QTest::newRow("Настройки") << true << "Настройки" << 1 << "SettingsPage" << -1;
    QTest::newRow("Помощь") << true << "Помощь" << 1 << "Help" << -1;
    // Signing out opens the sign-in pager at page 1, the same as the sign-in row of the other
    // drawer; only the row named Смена ФМ opens it at page 0.
    QTest::newRow("Выйти из системы") << true << "Выйти из системы" << 1 << "AuthPage" << 1;
    QTest::newRow("auth: Вход в систему") << false << "Вход в систему" << 1 << "AuthPage" << 1;
    QTest::newRow("auth: Настройки") << false << "Настройки" << 1 << "SettingsPage" << -1;
    QTest::newRow("auth: Помощь") << false << "Помощь" << 1 << "Help" << -1;
    QTest::newRow("auth: Смена ФМ") << false << "Смена ФМ" << 1 << "AuthPage" << 0;
    // This row leaves the stack alone: depth stays 1 and the very same starting page is on top.
    QTest::newRow("auth: Выйти") << false << "Выйти" << 1 << "" << -1;
}

void tst_PartsDrawers::rowPushesOrReplaces()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, title);
    QFETCH(int, depthAfter);
    QFETCH(QString, page);
    QFETCH(int, authPage);

    auto *start = new QWidget;
    start->setObjectName(QStringLiteral("start"));
    m_nav->push(start);
    // A row whose title equals the current page's is active and ignores taps, so a title left from
    // an earlier test could make the click do nothing.
    state::currentPageTitle.clear();
    // No row expects 3, so an untouched controller can be told from one that was set to 0 or 1.
    state::replaceAuthPageController(3);

    // The two drawers are different classes, and the conditional needs a common type, hence the
    // cast on one side. Neither has a parent, so the pointer owns the drawer.
    std::unique_ptr<QWidget> drawer(signedIn ? static_cast<QWidget *>(new BurgerMenu) : new BurgerMenuAuth);
    drawer->show();
    BuildMenuItem *item = row(drawer.get(), title);
    QVERIFY(item);
    QTest::mouseClick(item, Qt::LeftButton);

    QCOMPARE(m_nav->depth(), depthAfter);
    if (page.isEmpty())
        QCOMPARE(m_nav->top(), start);
    else
        QCOMPARE(topClass(*m_nav), page);
    // The -1 of a row stands for an unchanged pager, which means the 3 set above.
    QCOMPARE(authInitialPage(), authPage < 0 ? 3 : authPage);
}

void tst_PartsDrawers::activeRowIgnoresTaps()
{
    m_nav->push(new HomePage);
    m_nav->push(new Operations);
    QWidget *top = m_nav->top();
    // The row is matched to the page by this title, not by the page's class, so it has to be set
    // before the drawer is built.
    state::currentPageTitle = QStringLiteral("Чеки и возвраты");

    BurgerMenu drawer;
    drawer.show();
    BuildMenuItem *active = row(&drawer, QStringLiteral("Чеки и возвраты"));
    QVERIFY(active);
    QVERIFY(active->isActive());
    QCOMPARE(row(&drawer, QStringLiteral("Продажи"))->isActive(), false);
    QTest::mouseClick(active, Qt::LeftButton);

    QCOMPARE(m_nav->depth(), 2);
    // Depth alone would not notice a replacement, which also leaves two pages. Comparing the
    // pointer shows that the page itself is the same one.
    QCOMPARE(m_nav->top(), top);
}

void tst_PartsDrawers::signOutReplacesOnlyTheTopPage()
{
    m_nav->push(new HomePage);
    m_nav->push(new Operations);
    // Each value set here differs from what sign-out should leave behind, so a reset that did not
    // happen would show. The pager's 2, for example, has to become 1.
    state::isLoggedIn = true;
    state::pinScreenTitle = QStringLiteral("Введите\nпин-код");
    state::expectedPin = QStringLiteral("1234");
    state::cashier()[QStringLiteral("fullName")] = QStringLiteral("Иван Петров Сергеевич");
    state::replaceAuthPageController(2);

    BurgerMenu drawer;
    drawer.show();
    QTest::mouseClick(row(&drawer, QStringLiteral("Выйти из системы")), Qt::LeftButton);

    // Only Operations gives way to the sign-in page. HomePage stays at the bottom, so depth is
    // still 2.
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(topClass(*m_nav), QStringLiteral("AuthPage"));
    QCOMPARE(QString::fromLatin1(m_nav->widget(0)->metaObject()->className()), QStringLiteral("HomePage"));
    QCOMPARE(state::isLoggedIn, false);
    QCOMPARE(state::pinScreenTitle, QStringLiteral("Создайте\nпин-код"));
    QCOMPARE(state::expectedPin, QString());
    QCOMPARE(authInitialPage(), 1);
    // The cashier's name outlives sign-out, unlike the expected PIN, which is emptied.
    QCOMPARE(state::cashier().value(QStringLiteral("fullName")), QStringLiteral("Иван Петров Сергеевич"));
}

void tst_PartsDrawers::unsentBadgeFollowsCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("red");

    QTest::newRow("none") << 0 << false;
    QTest::newRow("one") << 1 << true;
    QTest::newRow("three") << 3 << true;
}

void tst_PartsDrawers::unsentBadgeFollowsCount()
{
    QFETCH(int, count);
    QFETCH(bool, red);

    // Starts on the other side of zero: 5 for the row that ends at 0, and 0 for those that end at
    // 1 and 3. The drawer therefore has to change both text and colour after it was built, and not
    // merely start out right.
    state::offlineOperationsCount().set(count == 0 ? 5 : 0);
    BurgerMenu drawer;
    drawer.resize(400, 900);
    drawer.show();
    state::offlineOperationsCount().set(count); // the open drawer follows the count

    QLabel *badge = drawer.unsentBadge();
    QVERIFY(badge);
    QCOMPARE(badge->text(), QString::number(count));
    // Lets pending style and layout work finish before the badge is painted into a picture.
    QCoreApplication::processEvents();
    // Samples near the left edge at half height, to read the ground and not the digits.
    const QColor ground = badge->grab().toImage().pixelColor(2, badge->height() / 2);
    // Compares channels instead of one exact shade: red must exceed green when something is
    // unsent, and a grey ground, where the two are equal, counts as not red.
    QCOMPARE(ground.red() > ground.green(), red);
}

void tst_PartsDrawers::headerShowsCashierAndCompany_data()
{
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("companyData"); // JSON text; empty: nothing stored under the key
    QTest::addColumn<QString>("cashierShown");
    QTest::addColumn<QString>("nameShown"); // empty: no line
    QTest::addColumn<QString>("tinShown");

    QTest::newRow("no cashier, no company") << ""
                                            << ""
                                            << "нет кассира"
                                            << ""
                                            << "";
    QTest::newRow("cashier and company") << "Иван Петров Сергеевич"
                                         << R"({"name":"ООО Ромашка","company_tin":"301234567"})"
                                         << "Иван Петров Сергеевич"
                                         << "ООО Ромашка"
                                         << "301234567";
    // An empty name is treated like a missing one and gets no line.
    QTest::newRow("empty name, no tin") << "А Б В"
                                        << R"({"name":""})"
                                        << "А Б В"
                                        << ""
                                        << "";
    // The number may be stored as a JSON number instead of a string and has to show the same
    // digits.
    QTest::newRow("numeric tin") << "А Б В"
                                 << R"({"company_tin":301234567})"
                                 << "А Б В"
                                 << ""
                                 << "301234567";
    // Names are data and may contain angle brackets. The labels must show them as typed, which the
    // test also checks through the plain text format.
    QTest::newRow("markup stays text") << "<b>А</b>"
                                       << R"({"name":"<i>ООО</i>"})"
                                       << "<b>А</b>"
                                       << "<i>ООО</i>"
                                       << "";
}

void tst_PartsDrawers::headerShowsCashierAndCompany()
{
    QFETCH(QString, fullName);
    QFETCH(QString, companyData);
    QFETCH(QString, cashierShown);
    QFETCH(QString, nameShown);
    QFETCH(QString, tinShown);

    state::cashier()[QStringLiteral("fullName")] = fullName;
    // Written for every row, since the store keeps its value between rows. An empty text becomes
    // an empty object, so the company of the row before does not linger.
    storage().write("companyData",
                    companyData.isEmpty() ? Json::object() : Json::parse(companyData.toStdString()));

    DrawerHeaderWidget header;
    auto *cashier = header.findChild<QLabel *>(QStringLiteral("cashierName"));
    auto *name = header.findChild<QLabel *>(QStringLiteral("companyName"));
    auto *tin = header.findChild<QLabel *>(QStringLiteral("companyTin"));
    QVERIFY(cashier);
    QCOMPARE(cashier->text(), cashierShown);
    QCOMPARE(cashier->textFormat(), Qt::PlainText);
    // The header may leave the label out altogether. A missing label and an empty one both read as
    // an empty text here, and for that reason only the cashier's label is required to exist.
    QCOMPARE(name ? name->text() : QString(), nameShown);
    QCOMPARE(tin ? tin->text() : QString(), tinShown);
    if (name)
        QCOMPARE(name->textFormat(), Qt::PlainText);
}

void tst_PartsDrawers::headerBadgeFollowsOffline()
{
    state::isOffline = false;
    DrawerHeaderWidget header;
    QCOMPARE(header.badgeText(), QStringLiteral("ONLINE"));

    state::isOffline = true;
    QCOMPARE(header.badgeText(), QStringLiteral("ONLINE")); // repainted on the next check only
    // The flag is a plain variable and tells no one that it changed. The header reads it when
    // built and again when this notifier flips, so code that changes the flag has to flip the
    // notifier for the badge to follow.
    state::appBarError().flip();
    QCOMPARE(header.badgeText(), QStringLiteral("OFFLINE"));

    state::isOffline = false;
    state::appBarError().flip();
    QCOMPARE(header.badgeText(), QStringLiteral("ONLINE"));
}

void tst_PartsDrawers::menuButtonOpensFreshDrawer()
{
    auto *page = new Scaffold;
    page->setAppBar(new CustomAppBarWithError({}, {}, false, true));
    page->setBody(new QWidget);
    // The page holds a function that makes a drawer, not a drawer. Each opening can thus build its
    // rows from the title current at that time.
    page->setDrawerBuilder([] { return new BurgerMenu; });
    m_nav->push(page);
    state::currentPageTitle = QStringLiteral("Продажи");

    auto *menu = page->findChild<QAbstractButton *>(QStringLiteral("menuButton"));
    QVERIFY(menu);
    QCOMPARE(menu->accessibleName(), QStringLiteral("Меню"));
    QTest::mouseClick(menu, Qt::LeftButton);
    QVERIFY(page->drawerOpen());
    QVERIFY(row(page->drawer(), QStringLiteral("Продажи"))->isActive());

    // Opening a page from the drawer closes it; the next opening shows the rows as they are then.
    QTest::mouseClick(row(page->drawer(), QStringLiteral("Чеки и возвраты")), Qt::LeftButton);
    QCOMPARE(page->drawerOpen(), false);
    QCOMPARE(m_nav->depth(), 2);
    // Going back does not restore the earlier title: the page is the first one again, but the row
    // opened last is still the active one, as the checks below show.
    m_nav->pop();
    QCOMPARE(m_nav->top(), page);
    QTest::mouseClick(menu, Qt::LeftButton);
    QVERIFY(row(page->drawer(), QStringLiteral("Чеки и возвраты"))->isActive());
    QCOMPARE(row(page->drawer(), QStringLiteral("Продажи"))->isActive(), false);
}

// Provides main() and runs the slots. The moc output is included after it because the class with
// Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(tst_PartsDrawers)
#include "tst_parts_drawers.moc"
