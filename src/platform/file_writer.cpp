#include "file_writer.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace storefile {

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
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.outcome = Outcome::Read;
    result.bytes = file.readAll();
    return result;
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

} // namespace storefile

FileWriter::FileWriter(const QString &path) : m_path(path), m_lock(path + ".lock")
{
    // A stale lock left by a crashed instance is taken over; a live one keeps us read-only.
    m_lock.setStaleLockTime(0);
    m_writable = !path.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath()) && m_lock.tryLock(0);
    if (!m_writable && !path.isEmpty())
        qWarning() << "store" << path << "is in use by another instance; changes stay in memory";
    if (m_writable)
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
    m_lock.unlock();
}

void FileWriter::submit(QByteArray bytes)
{
    if (!m_writable)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(bytes);
    }
    m_wake.notify_one();
}

void FileWriter::flush()
{
    if (!m_writable)
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
}

quint64 FileWriter::writesDone() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

void FileWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_pending; });
        if (!m_pending && m_stop)
            return;
        QByteArray bytes = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        lock.unlock();

        QSaveFile file(m_path);
        bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        if (!ok)
            qWarning() << "store write failed:" << file.errorString();

        lock.lock();
        m_busy = false;
        if (ok)
            ++m_done;
        if (!m_pending)
            m_idle.notify_all();
    }
}
