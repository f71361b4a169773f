#include "times.h"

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
    const int hour = time.hour() == 0 ? 24 : time.hour();
    return local.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' + twoDigits(hour) + u':' +
           twoDigits(time.minute()) + u':' + twoDigits(time.second());
}

QString requestTime(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // QDateTime holds milliseconds only; the microseconds come from the clock's own value.
    const auto sinceEpoch = floor<microseconds>(when.time_since_epoch());
    const auto millis = floor<milliseconds>(sinceEpoch);
    const qint64 micros = (sinceEpoch - millis).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis.count(), Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}
