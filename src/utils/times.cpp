/*
 * Writes local times as fixed-width text and reads ISO 8601 text back into local times. The
 * writers build on twoDigits(), except for requestTime(), which starts from a clock value to keep
 * microseconds. parseIsoDateTime() checks the shape with a pattern, then lets QDate and QTime
 * refuse impossible values, and finally applies the zone.
 */
#include "times.h"

#include <QRegularExpression>

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString kkDateTime(const QDateTime &local)
{
    // Qt's patterns have no hour that runs 01..24, so the hour is written here.
    const QTime time = local.time();
    // Only hour 0 changes and the date stays, so as text the first hour of a day sorts after its
    // 23:59:59.
    const int hour = time.hour() == 0 ? 24 : time.hour();
    return local.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' + twoDigits(hour) + u':' +
           twoDigits(time.minute()) + u':' + twoDigits(time.second());
}

QString shownDateTime(const QDateTime &local)
{
    return local.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' + shownClock(local.time(), true);
}

QString shownClock(const QTime &time, bool seconds)
{
    QString text = twoDigits(time.hour()) + u':' + twoDigits(time.minute());
    if (seconds)
        text += u':' + twoDigits(time.second());
    return text;
}

QString requestTime(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // QDateTime holds milliseconds only; the microseconds come from the clock's own value.
    const auto sinceEpoch = floor<microseconds>(when.time_since_epoch());
    // Rounding down keeps the remainder within 0..999 even before the epoch. With 1.234567 s,
    // millis is 1234 and micros 567, so the text ends in ".234567".
    const auto millis = floor<milliseconds>(sinceEpoch);
    const qint64 micros = (sinceEpoch - millis).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis.count(), Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction and 8 the zone. A fraction is
    // accepted only after seconds.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Only the milliseconds of a longer fraction are kept; QDateTime holds no more.
    const int millis = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    // kkDateTime writes the hour after midnight as 24, on the same date.
    const int hour = m.captured(4).toInt();
    // Missing seconds are an empty capture, which toInt() reads as 0. Hour 24 becomes 0, while 25
    // gives an invalid time.
    const QTime time(hour == 24 ? 0 : hour, m.captured(5).toInt(), m.captured(6).toInt(), millis);
    // The pattern checks digits only, so 2024-02-30 gets this far and is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone != u"Z") {
        const QString digits = QString(zone.mid(1)).remove(u':');
        // "+05:30" becomes "0530", giving 18000 + 1800 = 19800 seconds; "+05" has no minute digits
        // and gives 18000.
        offset = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
        if (zone.startsWith(u'-'))
            offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}
