// The status app bar's printer and internet checks against the emulator and the system resolver.

#include "blocks/fm/fm_bloc.h"
#include "emulator_fixture.h"
#include "platform/internet_probe.h"
#include "platform/scale.h"
#include "ui/app/navigator.h"
#include "ui/screens/auth/auth_page.h"
#include "ui/screens/help/help_page.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "utils/state.h"
#include "utils/tls.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include <qcoro/qcorotask.h>

using Json = nlohmann::ordered_json;

namespace {

const QByteArray printerPath = "/api/v1/fiscal/printer_status";

// The strip's lines as the bar shows them, top to bottom.
QStringList shownLines(const CustomAppBarWithError &bar)
{
    QStringList lines;
    const QWidget *strip = bar.findChild<QWidget *>(QStringLiteral("statusStrip"));
    if (!strip || !strip->isVisible())
        return lines;
    QList<QLabel *> labels = strip->findChildren<QLabel *>();
    std::sort(labels.begin(), labels.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
    for (const QLabel *label : labels) {
        if (label->isVisible())
            lines << label->text();
    }
    return lines;
}

QString internetLine()
{
    return trls(QStringLiteral("notConnectedToInternet"));
}
QString printerLine()
{
    return trls(QStringLiteral("notConnectedToPrinter"));
}

// Whether a printer-status request of our own fails.
QCoro::Task<bool> printerRequestFails()
{
    try {
        co_await getPrinterStatus();
        co_return false;
    } catch (...) {
        co_return true;
    }
}

} // namespace

class tst_PartsStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void printerReplySetsFlagAndLine_data();
    void printerReplySetsFlagAndLine();
    void probeResultSetsOfflineAndLine_data();
    void probeResultSetsOfflineAndLine();
    void internetLineComesAbovePrinterLine();
    void stripTakesNoHeightOnceFlagsClear();
    void newBarKeepsItsOwnStripFlag();
    void stalledPrinterCheckIsAbandoned();
    void replyAfterBarIsGoneChangesNothing();
    void onlyTheShownPageChecks_data();
    void onlyTheShownPageChecks();
    void signInToolbarHasNoTitle();
    void helpTitleIsCentred();

private:
    int printerRequests();
    // Waits until the bar's check has flipped appBarError `ticks` more times.
    void waitTicks(QSignalSpy &spy, int ticks);

    EmulatorFixture m_emu;
};

void tst_PartsStatusBar::initTestCase()
{
    QVERIFY2(m_emu.start(), qPrintable(m_emu.errorString()));
    initUiResources();
    Scale::setWindowSize(QSizeF(1920, 1080));
    state::appLanguage = QStringLiteral("ru");
    // Long enough for a loopback reply on a busy machine: a check unanswered by the next tick
    // counts as "not connected".
    timing::statusCheck = std::chrono::milliseconds(250);
    timing::fmWatchdog = std::chrono::hours(1); // the sign-in page's set-up starts one
}

void tst_PartsStatusBar::init()
{
    QVERIFY(m_emu.reset());
    QVERIFY(m_emu.setPrinter(true));
    setProbeHost(QStringLiteral("localhost"));
    state::printerError = false;
    state::isOffline = false;
}

void tst_PartsStatusBar::cleanup()
{
    m_emu.clearForces();
}

int tst_PartsStatusBar::printerRequests()
{
    int n = 0;
    for (const Json &entry : m_emu.journal()) {
        if (entry.value("path", "") == printerPath.toStdString())
            ++n;
    }
    return n;
}

void tst_PartsStatusBar::waitTicks(QSignalSpy &spy, int ticks)
{
    const qsizetype target = spy.count() + ticks;
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= target, 20000);
}

void tst_PartsStatusBar::printerReplySetsFlagAndLine_data()
{
    QTest::addColumn<bool>("connected"); // the emulator's printer
    QTest::addColumn<QString>("forced"); // a forced reply: "" none, "drop", or a body
    QTest::addColumn<bool>("printerError");

    QTest::newRow("connect true") << true << "" << false;
    QTest::newRow("connect false") << false << "" << true;
    QTest::newRow("connect missing") << true << R"({"status":"ok"})" << true;
    QTest::newRow("connect is text") << true << R"({"connect":"true"})" << true;
    QTest::newRow("not JSON") << true << "<html>busy</html>" << true;
    QTest::newRow("no answer") << true << "drop" << true;
}

void tst_PartsStatusBar::printerReplySetsFlagAndLine()
{
    QFETCH(bool, connected);
    QFETCH(QString, forced);
    QFETCH(bool, printerError);

    QVERIFY(m_emu.setPrinter(connected));
    if (forced == QLatin1String("drop"))
        QVERIFY(m_emu.force({{"path", printerPath.toStdString()}, {"drop", true}}));
    else if (!forced.isEmpty())
        QVERIFY(m_emu.force({{"path", printerPath.toStdString()}, {"body", forced.toStdString()}}));
    state::printerError = !printerError; // so the check's own answer is what we wait for

    QSignalSpy ticks(&state::appBarError(), &BoolNotifier::changed);
    CustomAppBarWithError bar;
    bar.show();
    QTRY_COMPARE_WITH_TIMEOUT(state::printerError, printerError, 20000);
    waitTicks(ticks, 1);

    QCOMPARE(bar.stripShown(), printerError);
    QCOMPARE(shownLines(bar), printerError ? QStringList{printerLine()} : QStringList{});
    QCOMPARE(state::isOffline, false);
}

void tst_PartsStatusBar::probeResultSetsOfflineAndLine_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("offline");

    QTest::newRow("resolves") << "localhost" << false;
    QTest::newRow("does not resolve") << "no-such-host.invalid" << true;
}

void tst_PartsStatusBar::probeResultSetsOfflineAndLine()
{
    QFETCH(QString, host);
    QFETCH(bool, offline);

    setProbeHost(host);
    state::isOffline = !offline;

    QSignalSpy ticks(&state::appBarError(), &BoolNotifier::changed);
    CustomAppBarWithError bar;
    bar.show();
    QTRY_COMPARE_WITH_TIMEOUT(state::isOffline, offline, 20000);
    waitTicks(ticks, 1);

    QCOMPARE(bar.stripShown(), offline);
    QCOMPARE(shownLines(bar), offline ? QStringList{internetLine()} : QStringList{});
}

void tst_PartsStatusBar::internetLineComesAbovePrinterLine()
{
    setProbeHost(QStringLiteral("no-such-host.invalid"));
    QVERIFY(m_emu.setPrinter(false));

    QSignalSpy ticks(&state::appBarError(), &BoolNotifier::changed);
    CustomAppBarWithError bar;
    bar.show();
    QTRY_VERIFY_WITH_TIMEOUT(state::isOffline && state::printerError, 20000);
    waitTicks(ticks, 1);

    QCOMPARE(shownLines(bar), (QStringList{internetLine(), printerLine()}));
}

void tst_PartsStatusBar::stripTakesNoHeightOnceFlagsClear()
{
    QVERIFY(m_emu.setPrinter(false));
    QSignalSpy ticks(&state::appBarError(), &BoolNotifier::changed);
    CustomAppBarWithError bar;
    bar.show();
    QTRY_VERIFY_WITH_TIMEOUT(state::printerError, 20000);
    waitTicks(ticks, 1);
    QCOMPARE(shownLines(bar), QStringList{printerLine()});

    // The printer comes back: the flag stays set, the strip shows nothing.
    QVERIFY(m_emu.setPrinter(true));
    QTRY_VERIFY_WITH_TIMEOUT(!state::printerError, 20000);
    waitTicks(ticks, 1);
    QVERIFY(bar.stripShown());
    QCOMPARE(shownLines(bar), QStringList{});
    const QWidget *strip = bar.findChild<QWidget *>(QStringLiteral("statusStrip"));
    QVERIFY(strip);
    QCOMPARE(strip->isVisible(), false);

    // And it shows its line again at the next flip after the printer goes away.
    QVERIFY(m_emu.setPrinter(false));
    QTRY_VERIFY_WITH_TIMEOUT(state::printerError, 20000);
    waitTicks(ticks, 1);
    QCOMPARE(shownLines(bar), QStringList{printerLine()});
}

void tst_PartsStatusBar::newBarKeepsItsOwnStripFlag()
{
    QVERIFY(m_emu.setPrinter(false));
    QSignalSpy ticks(&state::appBarError(), &BoolNotifier::changed);
    CustomAppBarWithError first;
    first.show();
    QTRY_VERIFY_WITH_TIMEOUT(first.stripShown(), 20000);
    waitTicks(ticks, 1);

    // A bar made now has seen no failure of its own: no strip, though printerError is set.
    CustomAppBarWithError second;
    second.show();
    state::appBarError().flip();
    QVERIFY(state::printerError);
    QCOMPARE(shownLines(first), QStringList{printerLine()});
    QCOMPARE(second.stripShown(), false);
    QCOMPARE(shownLines(second), QStringList{});
}

void tst_PartsStatusBar::stalledPrinterCheckIsAbandoned()
{
    // The service takes every printer check and never answers in time.
    QVERIFY(m_emu.force({{"path", printerPath.toStdString()}, {"delay_ms", 60000}}));
    state::printerError = false;

    CustomAppBarWithError bar;
    bar.show();
    // Each tick gives up the unanswered check and asks again...
    QTRY_VERIFY_WITH_TIMEOUT(printerRequests() >= 5, 20000);
    // ...which counts as "not connected"...
    QVERIFY(state::printerError);
    QVERIFY(bar.stripShown());
    // ...and leaves one connection at most open.
    QTRY_VERIFY_WITH_TIMEOUT(m_emu.state()["open_connections"].get<int>() <= 1, 5000);

    // Once the printer answers again, the bar sees it.
    QVERIFY(m_emu.clearForces());
    QTRY_VERIFY_WITH_TIMEOUT(!state::printerError, 20000);
}

void tst_PartsStatusBar::replyAfterBarIsGoneChangesNothing()
{
    // The bar's request and ours both fail, after the same delay.
    QVERIFY(
        m_emu.force({{"path", printerPath.toStdString()}, {"delay_ms", 300}, {"drop", true}, {"times", 2}}));

    auto bar = std::make_unique<CustomAppBarWithError>();
    bar->show();
    QTRY_COMPARE_WITH_TIMEOUT(printerRequests(), 1, 20000);
    bar.reset();

    QVERIFY(QCoro::waitFor(printerRequestFails()));
    QCoreApplication::processEvents();
    QCOMPARE(state::printerError, false);
}

void tst_PartsStatusBar::onlyTheShownPageChecks_data()
{
    QTest::addColumn<int>("pages");
    QTest::newRow("1 page") << 1;
    QTest::newRow("10 pages") << 10;
    QTest::newRow("30 pages") << 30;
}

void tst_PartsStatusBar::onlyTheShownPageChecks()
{
    QFETCH(int, pages);

    timing::pageTransition = std::chrono::milliseconds(0);
    Navigator navigator;
    navigator.resize(1280, 720);
    navigator.show();
    for (int i = 0; i < pages; ++i)
        navigator.push(new Help); // as the drawer rows do: the pages under stay on the stack
    QVERIFY(m_emu.clearJournal());
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(int(12 * timing::statusCheck.get().count()));
    const int requests = printerRequests();
    const qint64 ticks = clock.elapsed() / timing::statusCheck.get().count();
    qInfo("%d pages: %d printer requests in %lld check periods", pages, requests, ticks);
    // One bar's worth, whatever the depth of the stack: covered pages send nothing.
    QVERIFY(requests >= 1);
    QVERIFY2(requests <= ticks + 2, qPrintable(QString::number(requests)));

    // The covered pages start again when they come back on top; the one popped stops for good.
    navigator.pop();
    QVERIFY(m_emu.clearJournal());
    clock.restart();
    QTest::qWait(int(6 * timing::statusCheck.get().count()));
    QVERIFY(printerRequests() <= clock.elapsed() / timing::statusCheck.get().count() + 2);
    if (pages > 1)
        QVERIFY(printerRequests() >= 1);
}

void tst_PartsStatusBar::signInToolbarHasNoTitle()
{
    AuthPage page;
    page.resize(1280, 720);
    page.show();
    const auto *title = page.findChild<QLabel *>(QStringLiteral("appBarTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QString());
}

void tst_PartsStatusBar::helpTitleIsCentred()
{
    Help page;
    page.resize(1280, 720);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const auto *bar = page.findChild<CustomAppBarWithError *>();
    const auto *title = page.findChild<QLabel *>(QStringLiteral("appBarTitle"));
    QVERIFY(bar && title);
    QCOMPARE(title->text(), QStringLiteral("Помощь"));
    const int centre = title->mapTo(bar, title->rect().center()).x();
    QVERIFY2(qAbs(centre - bar->width() / 2) <= 2, qPrintable(QString::number(centre)));
}

QTEST_MAIN(tst_PartsStatusBar)
#include "tst_parts_status_bar.moc"
