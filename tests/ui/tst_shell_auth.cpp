// The sign-in page and its fiscal-module search against the emulator.

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "blocks/fm/fm_bloc.h"
#include "emulator_fixture.h"
#include "ui/app/providers.h"
#include "ui/screens/auth/auth_page.h"
#include "ui/screens/auth/pin_lockout.h"
#include "ui/screens/auth/search_fm_page.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "utils/env.h"
#include "utils/state.h"

namespace {
// The steady clock, which only the tests move.
qint64 g_steady = 1'000'000;

int setUpRequests(EmulatorFixture &emulator)
{
    int n = 0;
    for (const auto &entry : emulator.journal()) {
        if (entry.value("path", "") == "/api/v1/fiscal/set_up_fm")
            ++n;
    }
    return n;
}
} // namespace

class tst_shell_auth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void footerWaitsForTheStoredLockOut();
    void foundModuleShowsItsNumber();
    void missingModuleOffersTheSearchAgain();
    void opensAtTheControllersFirstPage_data();
    void opensAtTheControllersFirstPage();

private:
    EmulatorFixture m_emulator;
};

void tst_shell_auth::initTestCase()
{
    // What a restart 30 s into a PIN lock-out finds: the lock in the store file, which is read
    // only once the first page stands, as the application does.
    timing::setSteadyClock([] { return g_steady; });
    timing::pinTick = std::chrono::milliseconds(5);
    const QString path = Storage::defaultPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const qint64 until = QDateTime::currentDateTimeUtc().addSecs(30).toMSecsSinceEpoch();
    file.write(QByteArray(R"({"pinLockout":{"attemptsLeft":0,"lockedUntil":)") + QByteArray::number(until) +
               "}}");
    file.close();
    storage(Storage::LoadStart::WhenAsked);

    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    initUiResources();
    timing::statusCheck = std::chrono::hours(1);
    // The watchdog that follows a found module would open more sign-in pages.
    timing::fmWatchdog = std::chrono::hours(1);
}

void tst_shell_auth::init()
{
    QVERIFY(m_emulator.reset());
    state::replaceAuthPageController(0);
}

// The footer stays hidden while the store has not said whether a lock-out is running, and while
// the one it brings back runs; it comes back when the lock ends.
void tst_shell_auth::footerWaitsForTheStoredLockOut()
{
    AuthPage page;
    QVERIFY(page.footer()->isHidden());

    storage().startLoading();
    QTRY_VERIFY(PinLockout::known());
    QVERIFY(PinLockout::instance().locked());
    QCOMPARE(state::loggingCount().value(), 0);
    QVERIFY(page.footer()->isHidden());

    g_steady += 60'000;
    QTRY_VERIFY(!page.footer()->isHidden());
    QCOMPARE(state::loggingCount().value(), PinLockout::kAttempts);

    // A sign-in page built later in the run knows the attempts at once.
    AuthPage next;
    QVERIFY(!next.footer()->isHidden());
}

void tst_shell_auth::foundModuleShowsItsNumber()
{
    QVERIFY(m_emulator.clearJournal());
    AuthPage page;
    auto *search = qobject_cast<SearchFmPage *>(page.pager()->currentWidget());
    QVERIFY(search);
    QCOMPARE(page.pager()->currentIndex(), 0);
    // The shell's title first, then the search page's.
    QCOMPARE(state::currentPageTitle, QStringLiteral("Поиск ФМ"));
    QCOMPARE(storage().read("lang"), std::optional<Json>(Json("ru")));
    QCOMPARE(state::appLanguage, std::optional<QString>(QStringLiteral("ru")));

    QTRY_VERIFY(std::holds_alternative<FmLoadedState>(fmBloc().state()));
    QVERIFY(!state::fmNumber.isEmpty());
    QCOMPARE(search->statusText(), QStringLiteral("Найден фискальный модуль с номером\n") + state::fmNumber);
    QVERIFY(search->retryButton()->isHidden());
    // One page, one set-up.
    QCOMPARE(setUpRequests(m_emulator), 1);
}

void tst_shell_auth::missingModuleOffersTheSearchAgain()
{
    QVERIFY(m_emulator.setFmCode(0, false));
    AuthPage page;
    auto *search = qobject_cast<SearchFmPage *>(page.pager()->currentWidget());
    QVERIFY(search);
    QTRY_COMPARE(search->statusText(), QStringLiteral("Фискальный модуль не найден!"));
    QCOMPARE(search->retryButton()->text(), QStringLiteral("Найти фискальный модуль"));
    QVERIFY(!search->retryButton()->isHidden());

    QVERIFY(m_emulator.setFmCode(0, true));
    QVERIFY(m_emulator.clearJournal());
    QTest::mouseClick(search->retryButton(), Qt::LeftButton);
    QTRY_COMPARE(search->statusText(),
                 QStringLiteral("Найден фискальный модуль с номером\n") + state::fmNumber);
    QCOMPARE(setUpRequests(m_emulator), 1);
}

void tst_shell_auth::opensAtTheControllersFirstPage_data()
{
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cashier choice (sign-out)") << 1 << "UserSelect";
    QTest::newRow("login") << 2 << "UserLogin";
    QTest::newRow("pin") << 3 << "CreatePin";
}

void tst_shell_auth::opensAtTheControllersFirstPage()
{
    QFETCH(int, firstPage);
    QFETCH(QString, shown);
    state::replaceAuthPageController(firstPage);
    AuthPage page;
    QCOMPARE(page.pager()->currentIndex(), firstPage);
    QCOMPARE(QString::fromLatin1(page.pager()->currentWidget()->metaObject()->className()), shown);
    // The search page was never shown, so the shell's title stands.
    QCOMPARE(state::currentPageTitle, QStringLiteral("Авторизация"));
    QVERIFY(!qobject_cast<SearchFmPage *>(page.pageAt(0)));

    // The pager follows its controller.
    state::authPageController().jumpToPage(0);
    QVERIFY(qobject_cast<SearchFmPage *>(page.pager()->currentWidget()));
    QCOMPARE(state::currentPageTitle, QStringLiteral("Поиск ФМ"));
}

QTEST_MAIN(tst_shell_auth)
#include "tst_shell_auth.moc"
