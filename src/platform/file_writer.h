#pragma once

// The store file on disk: read once at start, then replaced whole, atomically, off the UI thread.

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace storeFile {

enum class Outcome { Read, Created, Unavailable };

// The file's content when it was read: mapped rather than copied, since a fresh copy of a large
// file costs more than reading it. The file is renamed or replaced only after release().
class Loaded
{
public:
    Outcome outcome = Outcome::Unavailable;

    std::string_view bytes() const { return m_view; }
    // Lets the content go; bytes() is empty afterwards.
    void release();

private:
    friend Loaded readOrCreate(const QString &path);
    std::unique_ptr<QFile> m_file; // mapped
    QByteArray m_copy;             // when the file cannot be mapped
    std::string_view m_view;
};

// Creates the folders and an empty file when they are missing, then reads the file.
Loaded readOrCreate(const QString &path);
// Renames an unreadable file out of the way so that nothing is silently lost; returns the new name.
QString keepAside(const QString &path);
// The file "cache" directly in the user's documents folder, or empty when there is none.
QString documentsCachePath();

// A file's content as pieces written one after another; the pieces are shared, never copied.
using Fragments = std::vector<std::shared_ptr<const std::string>>;

} // namespace storeFile

// Writes whole-file snapshots in order on a worker thread. Each write replaces the file atomically
// (temporary file, then rename); a snapshot overtaken by a newer one before its turn is skipped,
// since the file only has to end with the newest content. A failed write is tried again after a
// while until it succeeds or a newer snapshot replaces it. A lock file beside the store keeps a
// second instance from writing it.
class FileWriter
{
public:
    // Builds the content of one snapshot; called on the worker thread, at most once per snapshot.
    using Produce = std::function<storeFile::Fragments()>;
    // Called on the worker thread whenever writes start failing (with the cause) or succeed again.
    using StatusHandler = std::function<void(bool ok, const QString &cause)>;

    explicit FileWriter(const QString &path, StatusHandler onStatus = {});
    ~FileWriter(); // finishes the pending write

    // False when the lock is held by another instance: nothing will be written.
    bool writable() const { return m_writable; }
    void submit(Produce produce);
    // Blocks until the newest snapshot has been written, skipped for a newer one, or has failed.
    void flush();
    // How many snapshots reached the disk (skipped ones do not count).
    quint64 writesDone() const;
    void setRetryInterval(int ms);

private:
    void run();
    bool writeFile(const storeFile::Fragments &fragments, QString &cause);

    QString m_path;
    QLockFile m_lock;
    bool m_writable = false;
    bool m_locked = false; // touched by the worker only once it runs
    StatusHandler m_onStatus;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Produce m_produce;
    std::vector<Produce> m_discarded;
    quint64 m_submitted = 0; // generation of the newest snapshot
    quint64 m_attempted = 0; // generation of the last snapshot tried
    bool m_failed = false;   // the last try failed; its fragments are kept for the retry
    storeFile::Fragments m_failedFragments;
    QString m_lastCause;
    int m_retryMs = 2000;
    bool m_busy = false;
    bool m_stop = false;
    quint64 m_done = 0;
    std::thread m_worker;
};
