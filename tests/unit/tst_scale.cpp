/*
 * Checks how the window size turns into factors for widths, heights and text, and when listeners
 * hear of a new size. Each table-driven test takes its rows from the slot of the same name ending
 * in _data, which Qt Test runs first. The size belongs to Scale rather than to a test object and
 * so carries over from one test to the next, which is why every check sets the size it needs
 * first.
 */
#include <QSignalSpy>
#include <QTest>

#include "platform/scale.h"

class tst_scale : public QObject
{
    Q_OBJECT

private slots:
    void factorsFollowTheWindow_data();
    void factorsFollowTheWindow();
    void textNeverBelowTheFloor_data();
    void textNeverBelowTheFloor();
    void notifiesOnlyWhenTheSizeChanges();
};

void tst_scale::factorsFollowTheWindow_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<double>("width100");
    QTest::addColumn<double>("height100");
    QTest::addColumn<double>("text100");

    QTest::newRow("design surface") << QSizeF(1920, 1080) << 100.0 << 100.0 << 100.0;
    // 540 is under 700, so h(100) is 100 * 700 / 1080, about 64.8, not 50. Width and text have no
    // such lower bound on the window and halve.
    QTest::newRow("half: height counted as 700") << QSizeF(960, 540) << 50.0 << 100.0 * 700 / 1080 << 50.0;
    QTest::newRow("exactly 700 high")
        << QSizeF(1366, 700) << 100.0 * 1366 / 1920 << 100.0 * 700 / 1080 << 100.0 * 1366 / 1920;
    QTest::newRow("just above 700") << QSizeF(1280, 720) << 100.0 * 1280 / 1920 << 100.0 * 720 / 1080
                                    << 100.0 * 1280 / 1920;
    QTest::newRow("4k") << QSizeF(3840, 2160) << 200.0 << 200.0 << 200.0;
    // The two directions scale independently: width shrinks to about 41.7 while height grows to
    // about 111.1. Text goes with the width.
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
    // The size reads back as it was set, 540 high in the half-size row: the 700 minimum applies to
    // the height factor only.
    QCOMPARE(Scale::windowSize(), window);
    QCOMPARE(Scale::w(100), width100);
    QCOMPARE(Scale::h(100), height100);
    QCOMPARE(Scale::sp(100), text100);
}

void tst_scale::textNeverBelowTheFloor_data()
{
    QTest::addColumn<double>("design");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("expected");

    // The design surface keeps every size the screens use (12 and up).
    QTest::newRow("12 at 1920") << 12.0 << 1920.0 << 12.0;
    QTest::newRow("13 at 1920") << 13.0 << 1920.0 << 13.0;
    QTest::newRow("18 at 1920") << 18.0 << 1920.0 << 18.0;
    QTest::newRow("36 at 1920") << 36.0 << 1920.0 << 36.0;
    // The line details (13) and the classifier codes (12) at a till's widths: raised to 11.
    QTest::newRow("13 at 1366") << 13.0 << 1366.0 << 11.0;
    QTest::newRow("12 at 1366") << 12.0 << 1366.0 << 11.0;
    QTest::newRow("12 at 1280") << 12.0 << 1280.0 << 11.0;
    QTest::newRow("13 at 1280") << 13.0 << 1280.0 << 11.0;
    QTest::newRow("16 at 1280") << 16.0 << 1280.0 << 11.0;
    // Sizes that scale above the floor still follow the width.
    QTest::newRow("16 at 1366") << 16.0 << 1366.0 << 16.0 * 1366 / 1920;
    QTest::newRow("18 at 1280") << 18.0 << 1280.0 << 12.0;
    QTest::newRow("36 at 1366") << 36.0 << 1366.0 << 36.0 * 1366 / 1920;
    // 20 * 1024 / 1920 is about 10.67, just under the floor, so 11 comes back.
    QTest::newRow("20 at 1024") << 20.0 << 1024.0 << 11.0;
    QTest::newRow("36 at 800") << 36.0 << 800.0 << 15.0;
    QTest::newRow("36 at 3840") << 36.0 << 3840.0 << 72.0;
    // Exactly at the floor, and a size below it even on the design surface.
    QTest::newRow("16.5 at 1280") << 16.5 << 1280.0 << 11.0;
    QTest::newRow("10 at 1920") << 10.0 << 1920.0 << 11.0;
}

void tst_scale::textNeverBelowTheFloor()
{
    QFETCH(double, design);
    QFETCH(double, width);
    QFETCH(double, expected);

    // The height does not matter to text.
    for (double height : {600.0, 800.0, 1080.0}) {
        Scale::setWindowSize(QSizeF(width, height));
        QCOMPARE(Scale::sp(design), expected);
        // The rows spell the floor out as 11; this check ties them to the constant, so raising
        // minTextSize alone fails here.
        QVERIFY(Scale::sp(design) >= Scale::minTextSize);
    }
}

void tst_scale::notifiesOnlyWhenTheSizeChanges()
{
    // Sets a known size before the spy is attached, so a signal from this call is not counted.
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
