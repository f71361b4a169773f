#include <QSignalSpy>
#include <QTest>

#include "platform/scale.h"

class tst_scale : public QObject
{
    Q_OBJECT

private slots:
    void factorsFollowTheWindow_data();
    void factorsFollowTheWindow();
    void notifiesOnlyWhenTheSizeChanges();
};

void tst_scale::factorsFollowTheWindow_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<double>("width100");
    QTest::addColumn<double>("height100");
    QTest::addColumn<double>("text100");

    QTest::newRow("design surface") << QSizeF(1920, 1080) << 100.0 << 100.0 << 100.0;
    QTest::newRow("half: height counted as 700") << QSizeF(960, 540) << 50.0 << 100.0 * 700 / 1080 << 50.0;
    QTest::newRow("exactly 700 high")
        << QSizeF(1366, 700) << 100.0 * 1366 / 1920 << 100.0 * 700 / 1080 << 100.0 * 1366 / 1920;
    QTest::newRow("just above 700") << QSizeF(1280, 720) << 100.0 * 1280 / 1920 << 100.0 * 720 / 1080
                                    << 100.0 * 1280 / 1920;
    QTest::newRow("4k") << QSizeF(3840, 2160) << 200.0 << 200.0 << 200.0;
    QTest::newRow("tall and narrow") << QSizeF(800, 1200) << 100.0 * 800 / 1920 << 100.0 * 1200 / 1080
                                     << 100.0 * 800 / 1920;
}

void tst_scale::factorsFollowTheWindow()
{
    QFETCH(QSizeF, window);
    QFETCH(double, width100);
    QFETCH(double, height100);
    QFETCH(double, text100);

    Scale::setWindowSize(window);
    QCOMPARE(Scale::windowSize(), window);
    QCOMPARE(Scale::w(100), width100);
    QCOMPARE(Scale::h(100), height100);
    QCOMPARE(Scale::sp(100), text100);
}

void tst_scale::notifiesOnlyWhenTheSizeChanges()
{
    Scale::setWindowSize(QSizeF(1000, 800));
    QSignalSpy spy(&Scale::notifier(), &ScaleNotifier::changed);
    Scale::setWindowSize(QSizeF(1000, 800));
    QCOMPARE(spy.count(), 0);
    Scale::setWindowSize(QSizeF(1200, 800));
    QCOMPARE(spy.count(), 1);
    // An empty size (a window not laid out yet) keeps the last known one.
    Scale::setWindowSize(QSizeF(0, 0));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(Scale::windowSize(), QSizeF(1200, 800));
}

QTEST_GUILESS_MAIN(tst_scale)
#include "tst_scale.moc"
