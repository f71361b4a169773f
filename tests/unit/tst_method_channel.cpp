/*
 * Tests who receives what a MethodChannel delivers, and how a scan asked for through invokeMethod
 * is answered by the next code from a WedgeListener. The first tests work on the shared
 * platformChannel(), whose handler is cleared after each of them. The scanner tests use a channel
 * of their own, join it to a listener with scanWith, and replace the steady clock so that the key
 * timing is the same on every machine. Handlers can be tied to an owner object, and several tests
 * check what goes away together with that owner.
 */
#include <QSignalSpy>
#include <QTest>

#include "platform/method_channel.h"
#include "platform/timing.h"
#include "platform/wedge_listener.h"

namespace {

// The scanner types `code` 1 ms a key and ends it with Enter.
void scan(WedgeListener &scanner, const QString &code)
{
    // The characters arrive with key 0 and only their text; the Return key closes the code. An
    // empty code therefore sends a bare Enter.
    for (const QChar c : code)
        scanner.keyReleased(0, QString(c));
    scanner.keyReleased(Qt::Key_Return, QStringLiteral("\r"));
}

} // namespace

class tst_method_channel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and every data row. The handlers capture local
    // variables by reference, so one left on the shared channel would refer to variables that no
    // longer exist.
    void cleanup() { platformChannel().setMethodCallHandler(MethodChannel::Handler()); }
    void channelName();
    void invokeAnnouncesTheMethod_data();
    void invokeAnnouncesTheMethod();
    void laterHandlerReplacesEarlier();
    void emptyHandlerRemoves();
    void handlerGoesWithItsOwner();
    void deadOwnerLeavesNewerHandler();
    void handlerMayReplaceItselfWhileRunning();
    void nextScanAnswersTheMethod_data();
    void nextScanAnswersTheMethod();
    void goneHandlerTakesTheScanAlong();
};

void tst_method_channel::channelName()
{
    QCOMPARE(platformChannel().name(), QStringLiteral("uz.zelvano.zelvano/print"));
}

void tst_method_channel::invokeAnnouncesTheMethod_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("scan") << QStringLiteral("scan");
    QTest::newRow("scanBarcode") << QStringLiteral("scanBarcode");
}

void tst_method_channel::invokeAnnouncesTheMethod()
{
    QFETCH(QString, method);
    // The spy has to exist before the call to catch the signal. No handler is set here, so the
    // announcement does not depend on one.
    QSignalSpy spy(&platformChannel(), &MethodChannel::invoked);
    platformChannel().invokeMethod(method);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), method);
}

void tst_method_channel::laterHandlerReplacesEarlier()
{
    QStringList seen;
    platformChannel().setMethodCallHandler(
        [&](const QString &m, const QVariant &a) { seen << "first:" + m + a.toString(); });
    platformChannel().setMethodCallHandler(
        [&](const QString &m, const QVariant &a) { seen << "second:" + m + a.toString(); });
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("4780001"));
    // A channel holds one handler. The earlier one is replaced and not called alongside, so a
    // single entry is expected.
    QCOMPARE(seen, QStringList{QStringLiteral("second:scanBarcode4780001")});
}

void tst_method_channel::emptyHandlerRemoves()
{
    int calls = 0;
    platformChannel().setMethodCallHandler([&](const QString &, const QVariant &) { ++calls; });
    platformChannel().setMethodCallHandler(MethodChannel::Handler());
    // An empty Handler counts as no handler, and the delivery that follows is dropped quietly.
    QVERIFY(!platformChannel().hasHandler());
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("1"));
    QCOMPARE(calls, 0);
}

void tst_method_channel::handlerGoesWithItsOwner()
{
    int calls = 0;
    // Allocated on the heap so that the owner can be destroyed in the middle of the test.
    auto *screen = new QObject;
    platformChannel().setMethodCallHandler(screen, [&](const QString &, const QVariant &) { ++calls; });
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("1"));
    QCOMPARE(calls, 1);
    delete screen;
    QVERIFY(!platformChannel().hasHandler());
    // With the owner gone this delivery finds no handler, and the count stays at 1.
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("2"));
    QCOMPARE(calls, 1);
}

void tst_method_channel::deadOwnerLeavesNewerHandler()
{
    QString got;
    auto *older = new QObject;
    // Lives on the stack after got, so it is destroyed first and takes its handler along before
    // got disappears.
    QObject newer;
    platformChannel().setMethodCallHandler(
        older, [&](const QString &, const QVariant &a) { got = "older" + a.toString(); });
    platformChannel().setMethodCallHandler(
        &newer, [&](const QString &, const QVariant &a) { got = "newer" + a.toString(); });
    // The older owner no longer holds the current handler, so its end must not remove the newer
    // one.
    delete older;
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("7"));
    QCOMPARE(got, QStringLiteral("newer7"));
}

void tst_method_channel::handlerMayReplaceItselfWhileRunning()
{
    QStringList seen;
    platformChannel().setMethodCallHandler([&](const QString &, const QVariant &a) {
        // Replaces the handler while it is still running. The line after this call uses the old
        // handler's captures, so the channel has to keep that handler alive until it returns.
        // Delivery "1" thus still gives "first1", and only "2" reaches the new one.
        platformChannel().setMethodCallHandler(
            [&](const QString &, const QVariant &b) { seen << "next" + b.toString(); });
        seen << "first" + a.toString();
    });
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("1"));
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("2"));
    QCOMPARE(seen, (QStringList{QStringLiteral("first1"), QStringLiteral("next2")}));
}

void tst_method_channel::nextScanAnswersTheMethod_data()
{
    QTest::addColumn<QString>("asked"); // the method invoked, or none
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QStringList>("calls"); // what the handler was called with
    QTest::newRow("scanBarcode") << "scanBarcode" << QStringList{"4780012340047"}
                                 << QStringList{"scanBarcode:4780012340047"};
    QTest::newRow("scan") << "scan" << QStringList{"123456789012"} << QStringList{"scan:123456789012"};
    // One request is answered by one code: 111 uses it up, and 222 reaches nobody.
    QTest::newRow("only the next code")
        << "scanBarcode" << QStringList{"111", "222"} << QStringList{"scanBarcode:111"};
    // An Enter without a code does not use up the request, so 333 still answers it.
    QTest::newRow("a bare Enter is no scan")
        << "scanBarcode" << QStringList{"", "333"} << QStringList{"scanBarcode:333"};
    QTest::newRow("nothing asked") << "" << QStringList{"444"} << QStringList();
    // Only a method that asks for a scan makes the channel wait for a code; after "print" the scan
    // is ignored.
    QTest::newRow("another method") << "print" << QStringList{"555"} << QStringList();
}

void tst_method_channel::nextScanAnswersTheMethod()
{
    QFETCH(QString, asked);
    QFETCH(QStringList, scans);
    QFETCH(QStringList, calls);
    // Each reading of the clock moves it on by 1 ms, which makes the keys look as fast as a
    // scanner's. The static counter runs on from row to row, so the time does not jump back.
    timing::setSteadyClock([] {
        static qint64 now = 0;
        return now += 1;
    });
    MethodChannel channel(QStringLiteral("test"));
    WedgeListener scanner;
    channel.scanWith(&scanner);
    QStringList seen;
    channel.setMethodCallHandler(
        [&](const QString &m, const QVariant &a) { seen << m + ':' + a.toString(); });
    // An empty method name means that this row asks for nothing.
    if (!asked.isEmpty())
        channel.invokeMethod(asked);
    for (const QString &code : scans)
        scan(scanner, code);
    QCOMPARE(seen, calls);
    // No request is pending after any row: it was either answered or not made.
    QVERIFY(!channel.scanAskedBy());
    // An empty function takes the test clock out again; it is shared by everything that uses
    // timing.
    timing::setSteadyClock({});
}

void tst_method_channel::goneHandlerTakesTheScanAlong()
{
    MethodChannel channel(QStringLiteral("test"));
    WedgeListener scanner;
    channel.scanWith(&scanner);
    auto *form = new QObject;
    int calls = 0;
    // The request comes before the handler here, and setting the handler must not drop it, as the
    // check of scanAskedBy() below confirms.
    channel.invokeMethod(QStringLiteral("scanBarcode"));
    channel.setMethodCallHandler(form, [&](const QString &, const QVariant &) { ++calls; });
    QCOMPARE(channel.scanAskedBy(), std::optional<QString>(QStringLiteral("scanBarcode")));
    // Deleting the owner removes its handler and the pending request together.
    delete form;
    QVERIFY(!channel.scanAskedBy());
    // The next screen's handler does not get a code it never asked for.
    channel.setMethodCallHandler([&](const QString &, const QVariant &) { ++calls; });
    timing::setSteadyClock([] {
        static qint64 now = 0;
        return now += 1;
    });
    scan(scanner, QStringLiteral("4780012340047"));
    timing::setSteadyClock({});
    // Both handlers count into the same variable, so 0 shows that neither the old nor the new one
    // got the code.
    QCOMPARE(calls, 0);
}

QTEST_GUILESS_MAIN(tst_method_channel)
#include "tst_method_channel.moc"
