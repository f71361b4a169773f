#include <QTest>

#include "utils/times.h"

class tst_Times : public QObject
{
    Q_OBJECT

private slots:
    void kkHourRunsFromOneToTwentyFour_data();
    void kkHourRunsFromOneToTwentyFour();
    void requestTimeAddsMicrosecondsOnlyWhenNotZero_data();
    void requestTimeAddsMicrosecondsOnlyWhenNotZero();
};

void tst_Times::kkHourRunsFromOneToTwentyFour_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("after midnight is 24") << QTime(0, 15, 30) << "2024-03-05 24:15:30";
    QTest::newRow("midnight itself") << QTime(0, 0, 0) << "2024-03-05 24:00:00";
    QTest::newRow("one in the morning") << QTime(1, 2, 3) << "2024-03-05 01:02:03";
    QTest::newRow("noon") << QTime(12, 0, 0) << "2024-03-05 12:00:00";
    QTest::newRow("last minute") << QTime(23, 59, 59) << "2024-03-05 23:59:59";
}

void tst_Times::kkHourRunsFromOneToTwentyFour()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(kkDateTime(QDateTime(QDate(2024, 3, 5), time)), text);
}

void tst_Times::requestTimeAddsMicrosecondsOnlyWhenNotZero_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("text");
    QTest::newRow("with microseconds") << QTime(14, 7, 9, 123) << 456 << "2024-03-05 14:07:09.123456";
    QTest::newRow("without microseconds") << QTime(14, 7, 9, 123) << 0 << "2024-03-05 14:07:09.123";
    QTest::newRow("microseconds padded") << QTime(14, 7, 9, 0) << 7 << "2024-03-05 14:07:09.000007";
    QTest::newRow("midnight is hour 00") << QTime(0, 0, 0, 5) << 0 << "2024-03-05 00:00:00.005";
}

void tst_Times::requestTimeAddsMicrosecondsOnlyWhenNotZero()
{
    QFETCH(QTime, time);
    QFETCH(int, micros);
    QFETCH(QString, text);
    using namespace std::chrono;
    const qint64 msecs = QDateTime(QDate(2024, 3, 5), time).toMSecsSinceEpoch();
    // 900 ns below the microsecond: the clock's finer ticks are not written.
    const auto when = system_clock::time_point(
        duration_cast<system_clock::duration>(milliseconds(msecs) + microseconds(micros) + nanoseconds(900)));
    QCOMPARE(requestTime(when), text);
}

QTEST_APPLESS_MAIN(tst_Times)
#include "tst_times.moc"
