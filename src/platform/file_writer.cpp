#include "file_writer.h"
#include "logging.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

namespace storeFile {

Loaded readOrCreate(const QString &path)
{
    Loaded result;
    if (path.isEmpty())
        return result;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return result;
    QFile file(path);
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly))
            return result;
        result.outcome = Outcome::Created;
        return result;
    }
    auto mapped = std::make_unique<QFile>(path);
    if (!mapped->open(QIODevice::ReadOnly))
        return result;
    result.outcome = Outcome::Read;
    const qint64 size = mapped->size();
    if (size <= 0)
        return result;
    if (const uchar *data = mapped->map(0, size)) {
        result.m_view = std::string_view(reinterpret_cast<const char *>(data), size_t(size));
        result.m_file = std::move(mapped);
    } else {
        result.m_copy = mapped->readAll();
        result.m_view = std::string_view(result.m_copy.constData(), size_t(result.m_copy.size()));
    }
    return result;
}

void Loaded::release()
{
    m_view = {};
    m_file.reset(); // unmaps and closes
    m_copy = QByteArray();
}

QString keepAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString target = path + ".unreadable-" + stamp;
    for (int i = 1; QFile::exists(target); ++i)
        target = path + ".unreadable-" + stamp + "-" + QString::number(i);
    if (!QFile::rename(path, target))
        return QString();
    return target;
}

QString documentsCachePath()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        return QString();
    return QDir(docs).filePath("cache");
}

} // namespace storeFile

namespace {
QString lockErrorText(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::NoError:
        return QStringLiteral("no error");
    case QLockFile::LockFailedError:
        return QStringLiteral("held by another instance");
    case QLockFile::PermissionError:
        return QStringLiteral("permission denied (read-only folder or file system?)");
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("unknown error (full disk?)");
}
// What the file system says about itself, since Qt reports some write failures as "Unknown error".
QString diskState(const QString &path, qint64 needed)
{
    const QStorageInfo info(QFileInfo(path).absolutePath());
    if (!info.isValid())
        return QString();
    if (info.isReadOnly())
        return QStringLiteral(" (read-only file system)");
    if (info.bytesAvailable() < needed)
        return QStringLiteral(" (the disk is full: %1 bytes free, %2 needed)")
            .arg(info.bytesAvailable())
            .arg(needed);
    return QString();
}
} // namespace

FileWriter::FileWriter(const QString &path, StatusHandler onStatus)
    : m_path(path), m_lock(path + ".lock"), m_onStatus(std::move(onStatus))
{
    if (path.isEmpty())
        return;
    // A stale lock left by a crashed instance is taken over; a live one keeps us read-only.
    m_lock.setStaleLockTime(0);
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_locked = m_lock.tryLock(0);
    if (!m_locked && m_lock.error() == QLockFile::LockFailedError) {
        qCWarning(lcStore) << "store" << path << "is in use by another instance; changes stay in memory";
        return;
    }
    // Any other failure to lock (read-only folder, full disk) is a write failure: the worker
    // reports it with its cause and keeps trying.
    m_writable = true;
    m_worker = std::thread([this] { run(); });
}

FileWriter::~FileWriter()
{
    if (!m_writable)
        return;
    flush();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
    if (m_locked)
        m_lock.unlock();
}

void FileWriter::submit(Produce produce)
{
    if (!m_writable)
        return;
    {
        std::lock_guard lock(m_mutex);
        // The overtaken snapshot may hold the last reference to a large value: the worker frees it.
        if (m_produce)
            m_discarded.push_back(std::move(m_produce));
        m_produce = std::move(produce);
        ++m_submitted;
    }
    m_wake.notify_one();
}

void FileWriter::flush()
{
    if (!m_writable)
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && m_attempted == m_submitted; });
}

quint64 FileWriter::writesDone() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

void FileWriter::setRetryInterval(int ms)
{
    std::lock_guard lock(m_mutex);
    m_retryMs = ms;
}

bool FileWriter::writeFile(const storeFile::Fragments &fragments, QString &cause)
{
    if (!m_locked) {
        m_locked = m_lock.tryLock(0);
        if (!m_locked) {
            cause = QStringLiteral("cannot create the lock file %1: %2%3")
                        .arg(m_path + ".lock", lockErrorText(m_lock.error()), diskState(m_path, 0));
            return false;
        }
    }
    qint64 size = 0;
    for (const auto &piece : fragments)
        size += qint64(piece->size());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        cause = QStringLiteral("cannot create a new file beside %1: %2%3")
                    .arg(m_path, file.errorString(), diskState(m_path, size));
        return false;
    }
    for (const auto &piece : fragments) {
        if (file.write(piece->data(), qint64(piece->size())) != qint64(piece->size())) {
            cause = QStringLiteral("cannot write %1: %2%3")
                        .arg(m_path, file.errorString(), diskState(m_path, size));
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        cause = QStringLiteral("cannot replace %1: %2%3")
                    .arg(m_path, file.errorString(), diskState(m_path, size));
        return false;
    }
    return true;
}

void FileWriter::run()
{
    std::unique_lock lock(m_mutex);
    const auto newer = [this] { return m_stop || m_attempted != m_submitted; };
    for (;;) {
        bool retry = false;
        if (m_attempted == m_submitted) {
            if (m_stop)
                return;
            if (!m_failed) {
                m_wake.wait(lock, newer);
                continue;
            }
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), newer))
                continue;
            retry = true;
        }
        std::vector<Produce> discarded = std::move(m_discarded);
        m_discarded.clear();
        const quint64 generation = retry ? m_attempted : m_submitted;
        Produce produce = retry ? Produce() : std::move(m_produce);
        storeFile::Fragments fragments = retry ? m_failedFragments : storeFile::Fragments();
        m_busy = true;
        lock.unlock();

        discarded.clear();
        bool ok = false;
        QString cause;
        try {
            if (produce)
                fragments = produce();
            ok = writeFile(fragments, cause);
        } catch (const std::exception &e) {
            cause = QStringLiteral("cannot encode the store: %1").arg(QString::fromUtf8(e.what()));
        }

        lock.lock();
        const bool changed = ok == m_failed || (!ok && cause != m_lastCause);
        m_busy = false;
        m_attempted = generation;
        m_failed = !ok;
        m_failedFragments = ok ? storeFile::Fragments() : std::move(fragments);
        m_lastCause = ok ? QString() : cause;
        if (ok)
            ++m_done;
        m_idle.notify_all();
        if (changed) {
            lock.unlock();
            if (ok)
                qCInfo(lcStore) << "store" << m_path << "written again";
            else
                qCWarning(lcStore).noquote() << "store write failed:" << cause << "- retrying";
            if (m_onStatus)
                m_onStatus(ok, cause);
            lock.lock();
        }
    }
}
