/*
 * Table-driven checks of the free functions that turn times into text and back. Most of the tests
 * pair a _data slot, which fills named rows, with a slot of the same name that QTest runs for each
 * row. Two conventions for the hour after midnight are kept apart: kkDateTime writes it as 24,
 * while shownDateTime, shownClock and requestTime write 00. parseIsoDateTime has to accept both
 * spellings.
 */
#include <QTest>

#include "utils/times.h"

class tst_Times : public QObject
{
    Q_OBJECT

private slots:
    void kkHourRunsFromOneToTwentyFour_data();
    void kkHourRunsFromOneToTwentyFour();
    void shownHourRunsFromZero_data();
    void shownHourRunsFromZero();
    void storedFormReadsBack_data();
    void storedFormReadsBack();
    void requestTimeAddsMicrosecondsOnlyWhenNotZero_data();
    void requestTimeAddsMicrosecondsOnlyWhenNotZero();
};

void tst_Times::kkHourRunsFromOneToTwentyFour_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // Only the hour is respelled; the date stays. 00:15:30 on 5 March gives "2024-03-05 24:15:30",
    // not a time on 4 or 6 March.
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

void tst_Times::shownHourRunsFromZero_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clock");
    QTest::newRow("after midnight") << QTime(0, 26, 21) << "2026-12-16 00:26:21"
                                    << "00:26";
    QTest::newRow("midnight itself") << QTime(0, 0, 0) << "2026-12-16 00:00:00"
                                     << "00:00";
    QTest::newRow("morning") << QTime(9, 5, 7) << "2026-12-16 09:05:07"
                             << "09:05";
    QTest::newRow("last second") << QTime(23, 59, 59) << "2026-12-16 23:59:59"
                                 << "23:59";
}

void tst_Times::shownHourRunsFromZero()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QFETCH(QString, clock);
    QCOMPARE(shownDateTime(QDateTime(QDate(2026, 12, 16), time)), text);
    QCOMPARE(shownClock(time, false), clock);
    // The date and the blank after it take 11 characters, so mid(11) leaves the clock with
    // seconds: "2026-12-16 00:26:21" gives "00:26:21". With false the seconds are dropped, not
    // rounded: 23:59:59 shows as "23:59".
    QCOMPARE(shownClock(time, true), text.mid(11));
}

// What kkDateTime stored reads back as the same moment, hour 24 included; hours past 24 do not.
void tst_Times::storedFormReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time"); // invalid: not a date and time
    const QDate day(2024, 3, 5);
    QTest::newRow("hour 24 is after midnight") << "2024-03-05 24:15:30" << QDateTime(day, QTime(0, 15, 30));
    QTest::newRow("24:00:00") << "2024-03-05 24:00:00" << QDateTime(day, QTime(0, 0));
    QTest::newRow("hour 00 as well") << "2024-03-05 00:15:30" << QDateTime(day, QTime(0, 15, 30));
    QTest::newRow("one o'clock") << "2024-03-05 01:00:00" << QDateTime(day, QTime(1, 0));
    QTest::newRow("hour 25") << "2024-03-05 25:00:00" << QDateTime();
    // Hour 24 gives no licence to the other fields: minutes still end at 59.
    QTest::newRow("minute 60 of hour 24") << "2024-03-05 24:60:00" << QDateTime();
}

void tst_Times::storedFormReadsBack()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    const std::optional<QDateTime> read = parseIsoDateTime(text);
    // An invalid time in the row means the parser must return an empty optional, so refusals and
    // successes share this one check.
    QCOMPARE(read.has_value(), time.isValid());
    if (read) {
        QCOMPARE(*read, time);
        // Going back through kkDateTime covers texts it would not write itself: "00:15:30" becomes
        // "24:15:30" and must still read as 00:15:30. A failed parse turns into an invalid
        // QDateTime, which differs from the valid time and fails the comparison.
        QCOMPARE(parseIsoDateTime(kkDateTime(time)).value_or(QDateTime()), time);
    }
}

void tst_Times::requestTimeAddsMicrosecondsOnlyWhenNotZero_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("text");
    QTest::newRow("with microseconds") << QTime(14, 7, 9, 123) << 456 << "2024-03-05 14:07:09.123456";
    QTest::newRow("without microseconds") << QTime(14, 7, 9, 123) << 0 << "2024-03-05 14:07:09.123";
    // The microseconds fill three digits after the milliseconds, so 0 ms and 7 µs give ".000007".
    QTest::newRow("microseconds padded") << QTime(14, 7, 9, 0) << 7 << "2024-03-05 14:07:09.000007";
    QTest::newRow("midnight is hour 00") << QTime(0, 0, 0, 5) << 0 << "2024-03-05 00:00:00.005";
}

void tst_Times::requestTimeAddsMicrosecondsOnlyWhenNotZero()
{
    QFETCH(QTime, time);
    QFETCH(int, micros);
    QFETCH(QString, text);
    using namespace std::chrono;
    // The QDateTime is built in local time, so the expected texts hold in whatever zone the test
    // runs, provided requestTime writes local time as well.
    const qint64 msecs = QDateTime(QDate(2024, 3, 5), time).toMSecsSinceEpoch();
    // 900 ns below the microsecond: the clock's finer ticks are not written.
    const auto when = system_clock::time_point(
        duration_cast<system_clock::duration>(milliseconds(msecs) + microseconds(micros) + nanoseconds(900)));
    // Rounding up would show here: 456 µs plus 900 ns would end in 457, and the row with 0 µs
    // would gain the digits 001.
    QCOMPARE(requestTime(when), text);
}

QTEST_APPLESS_MAIN(tst_Times)
#include "tst_times.moc"
