#pragma once

// Reads a small file the user chose (a product picture).

#include <QByteArray>
#include <QString>
#include <optional>

// The whole file, or no value with a reason when it cannot be read or is larger than maxBytes.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 maxBytes, QString *error);
