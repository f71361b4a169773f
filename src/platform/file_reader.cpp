#include "file_reader.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QString notAFile()
{
    return QStringLiteral("это не обычный файл");
}

QString tooLarge(qint64 maxBytes)
{
    return QStringLiteral("the file is larger than %1 bytes").arg(maxBytes);
}
} // namespace

std::optional<QByteArray> readSmallFile(const QString &path, qint64 maxBytes, QString *error)
{
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without blocking, so a FIFO without a writer does not hold the caller; what it is is
    // then asked of the open descriptor, which cannot be swapped for something else in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = notAFile();
        ::close(fd);
        return std::nullopt;
    }
    if (info.st_size > maxBytes) {
        *error = tooLarge(maxBytes);
        ::close(fd);
        return std::nullopt;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        ::close(fd);
        return std::nullopt;
    }
#else
    file.setFileName(path);
    if (!QFileInfo(path).isFile()) {
        *error = notAFile();
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    if (file.isSequential()) {
        *error = notAFile();
        return std::nullopt;
    }
#endif
    if (file.size() > maxBytes) {
        *error = tooLarge(maxBytes);
        return std::nullopt;
    }
    // The limit holds even for a file that grows while it is read.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        *error = tooLarge(maxBytes);
        return std::nullopt;
    }
    return bytes;
}
