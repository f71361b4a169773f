#pragma once

// The two time texts the application writes.

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

// "yyyy-MM-dd kk:mm:ss": the hour runs 01..24 and the hour after midnight is written 24
// (00:15:30 on 2024-03-05 gives "2024-03-05 24:15:30").
QString kkDateTime(const QDateTime &local);

// The request time of the operation bodies: local "yyyy-MM-dd HH:mm:ss.mmm", followed by three more
// digits of microseconds only when these are not zero.
QString requestTime(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// Reads an ISO 8601 date and time: a blank or "T" between date and time, optional seconds, an
// optional fraction of seconds of any length, and an optional zone ("Z", "+05:00", "+0500"); a time
// without zone is local. No value when the text is not such a date and time.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
