#include <QSignalSpy>
#include <QTest>

#include "platform/method_channel.h"

class tst_method_channel : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { platformChannel().setMethodCallHandler(MethodChannel::Handler()); }
    void channelName();
    void invokeAnnouncesTheMethod_data();
    void invokeAnnouncesTheMethod();
    void laterHandlerReplacesEarlier();
    void emptyHandlerRemoves();
    void handlerGoesWithItsOwner();
    void deadOwnerLeavesNewerHandler();
    void handlerMayReplaceItselfWhileRunning();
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
    QCOMPARE(seen, QStringList{QStringLiteral("second:scanBarcode4780001")});
}

void tst_method_channel::emptyHandlerRemoves()
{
    int calls = 0;
    platformChannel().setMethodCallHandler([&](const QString &, const QVariant &) { ++calls; });
    platformChannel().setMethodCallHandler(MethodChannel::Handler());
    QVERIFY(!platformChannel().hasHandler());
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("1"));
    QCOMPARE(calls, 0);
}

void tst_method_channel::handlerGoesWithItsOwner()
{
    int calls = 0;
    auto *screen = new QObject;
    platformChannel().setMethodCallHandler(screen, [&](const QString &, const QVariant &) { ++calls; });
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("1"));
    QCOMPARE(calls, 1);
    delete screen;
    QVERIFY(!platformChannel().hasHandler());
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("2"));
    QCOMPARE(calls, 1);
}

void tst_method_channel::deadOwnerLeavesNewerHandler()
{
    QString got;
    auto *older = new QObject;
    QObject newer;
    platformChannel().setMethodCallHandler(
        older, [&](const QString &, const QVariant &a) { got = "older" + a.toString(); });
    platformChannel().setMethodCallHandler(
        &newer, [&](const QString &, const QVariant &a) { got = "newer" + a.toString(); });
    delete older;
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("7"));
    QCOMPARE(got, QStringLiteral("newer7"));
}

void tst_method_channel::handlerMayReplaceItselfWhileRunning()
{
    QStringList seen;
    platformChannel().setMethodCallHandler([&](const QString &, const QVariant &a) {
        platformChannel().setMethodCallHandler(
            [&](const QString &, const QVariant &b) { seen << "next" + b.toString(); });
        seen << "first" + a.toString();
    });
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("1"));
    platformChannel().deliverFromNative(QStringLiteral("scanBarcode"), QStringLiteral("2"));
    QCOMPARE(seen, (QStringList{QStringLiteral("first1"), QStringLiteral("next2")}));
}

QTEST_GUILESS_MAIN(tst_method_channel)
#include "tst_method_channel.moc"
