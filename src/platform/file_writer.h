#pragma once

// The store file on disk: read once at start, then rewritten whole, atomically, off the UI thread.

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace storefile {

enum class Outcome { Read, Created, Unavailable };

struct Loaded
{
    Outcome outcome = Outcome::Unavailable;
    QByteArray bytes; // the file's content when it was read
};

// Creates the folders and an empty file when they are missing, then reads the file.
Loaded readOrCreate(const QString &path);
// Renames an unreadable file out of the way so that nothing is silently lost; returns the new name.
QString keepAside(const QString &path);
// The file "cache" directly in the user's documents folder, or empty when there is none.
QString documentsCachePath();

} // namespace storefile

// Writes whole-file snapshots in order on a worker thread. Each write replaces the file atomically
// (temporary file, then rename); a snapshot overtaken by a newer one before its turn is skipped,
// since the file only has to end with the newest content. A lock file beside the store keeps a
// second instance from writing it.
class FileWriter
{
public:
    explicit FileWriter(const QString &path);
    ~FileWriter(); // finishes the pending write

    // False when the lock is held by another instance: nothing will be written.
    bool writable() const { return m_writable; }
    void submit(QByteArray bytes);
    // Blocks until every submitted snapshot has been written or skipped for a newer one.
    void flush();
    // How many snapshots reached the disk (skipped ones do not count).
    quint64 writesDone() const;

private:
    void run();

    QString m_path;
    QLockFile m_lock;
    bool m_writable = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<QByteArray> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    quint64 m_done = 0;
    std::thread m_worker;
};
