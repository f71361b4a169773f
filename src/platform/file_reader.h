#pragma once

// Reads a small file the user chose (a product picture). Only a regular file is read: a FIFO, a
// device or a directory is refused without waiting on it, since opening a FIFO for reading blocks
// until a writer comes and a device such as /dev/zero never ends.

#include <QByteArray>
#include <QString>
#include <optional>

// The whole file, or no value with a reason when it cannot be read, is not a regular file or is
// larger than maxBytes. Blocks only on the disk: call it off the UI thread.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 maxBytes, QString *error);
