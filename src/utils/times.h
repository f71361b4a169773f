#pragma once

// The time texts the application writes and shows, and the reading of the times it is given.

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

// "yyyy-MM-dd kk:mm:ss": the hour runs 01..24 and the hour after midnight is written 24
// (00:15:30 on 2024-03-05 gives "2024-03-05 24:15:30"). Only for what is stored and sent in that
// form: the archive's receipt time and the digits of a refund's reference to its sale, which the
// service compares in this form. Never shown.
QString kkDateTime(const QDateTime &local);

// What the screens show: the hour runs 00..23. "yyyy-MM-dd HH:mm:ss".
QString shownDateTime(const QDateTime &local);
// "HH:mm", or "HH:mm:ss" with the seconds.
QString shownClock(const QTime &time, bool seconds);

// The request time of the operation bodies: local "yyyy-MM-dd HH:mm:ss.mmm", followed by three more
// digits of microseconds only when these are not zero.
QString requestTime(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// Reads an ISO 8601 date and time: a blank or "T" between date and time, optional seconds, an
// optional fraction of seconds of any length, and an optional zone ("Z", "+05:00", "+0500"); a time
// without zone is local. The hour 24 of the kkDateTime form reads as hour 0 of that same date, so
// a time this system stored in that form reads back. No value when the text is not such a date
// and time.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
