#pragma once

// The store on disk, written off the UI thread. The file itself ("cache") holds the whole content
// as of its last full write, as one JSON object; the journal beside it ("cache.journal") holds the
// changes since then, one record per write, each naming the bytes of the file's text it replaces.
// A change of a few bytes in a large store thus writes a few bytes, and the file is written whole
// only once the journal has grown past a share of it, when the store is small, and at the end.
//
// Every step leaves a whole store behind a kill at any moment: a record counts only once it is
// wholly on disk (its length and checksum say so), and a full write goes first to "cache.next",
// then drops the journal, then renames "cache.next" over the file; a load that finds "cache.next"
// finishes that write. The journal names the file it belongs to (its size and the checksum of all
// its bytes): one that belongs to another file is kept aside, never applied.

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace storeFile {

enum class Outcome { Read, Created, Unavailable };

// A store file held open for reading back the values it holds as they are, so that a large value
// need not stay in memory once it is on disk. The file is only ever replaced whole, never changed
// in place, and the open file outlives its replacement. On systems where an open file cannot be
// renamed over, none is opened and every value stays in memory.
class DiskFile
{
public:
    // Null when the file cannot be opened, or off Unix.
    static std::shared_ptr<const DiskFile> open(const QString &path);
    // A file of no name in `folder`, for bytes too many to keep in memory: it goes with the last
    // holder, or with the program, and never stays behind. Null where the system makes none
    // (off Linux, or a file system without such files).
    static std::shared_ptr<DiskFile> unnamedIn(const QString &folder);
    ~DiskFile();
    DiskFile(const DiskFile &) = delete;
    DiskFile &operator=(const DiskFile &) = delete;
    // Reads `n` bytes from `at`; false on a read error or a file shorter than that.
    bool read(qint64 at, char *out, size_t n) const;
    // Writes `n` bytes at `at` of an unnamed file; false when they could not all be written. Any
    // thread, side by side with others at other places.
    bool write(qint64 at, const char *data, size_t n);
    // Puts the file's `n` bytes from `at` in place of the memory at `address`, read-only, so that
    // the memory goes back to the system and the same bytes are read from the file's cache from
    // then on. Both `address` and `at` are multiples of the page size, and the file holds those
    // bytes already. False, leaving the memory as it is, where that cannot be done.
    bool mapOver(char *address, qint64 at, size_t n) const;

private:
    explicit DiskFile(int fd) : m_fd(fd) {}
    int m_fd;
};

// At `at` of a text so far, `erase` bytes give way to `insert`.
struct Patch
{
    size_t at;
    size_t erase;
    std::string insert;

    friend bool operator==(const Patch &, const Patch &) = default;
};

// Applies `patches` to `text` in order; throws std::out_of_range when one does not fit the text it
// changes, leaving the patches before it applied.
void applyPatches(std::string &text, const std::vector<Patch> &patches);

// A value's compact text as it stands in a store file, with the changes the journal has made to it
// since: a star changes a few bytes of the catalogue, which need not bring the whole back to memory.
struct DiskText
{

    std::shared_ptr<const DiskFile> file;
    qint64 at = 0;
    size_t stored = 0; // its bytes in the file
    size_t size = 0;   // its length, the patches applied
    std::vector<Patch> patches;

    static DiskText inFile(std::shared_ptr<const DiskFile> file, qint64 at, size_t size)
    {
        return {std::move(file), at, size, size, {}};
    }
    // The text; throws std::runtime_error when the file cannot be read.
    std::string read() const;
    // The same text with `more` applied after its own patches; throws std::out_of_range when one
    // does not fit the text it changes.
    DiskText patched(std::vector<Patch> more) const;
};

// Reads a DiskText a stretch at a time, its patches applied, so that no more than the stretch is
// ever in memory. Keeps the text alive.
class DiskStretches
{
public:
    explicit DiskStretches(std::shared_ptr<const DiskText> text);
    size_t size() const { return m_text->size; }
    // Reads `n` bytes from `from` into `out`; throws std::runtime_error when the file cannot be
    // read, std::out_of_range past the text's end.
    void read(size_t from, char *out, size_t n) const;

private:
    // A stretch of the text: the file's stored bytes from `from`, or of a patch's insert.
    struct Piece
    {
        size_t start; // where it begins in the text
        size_t from;
        size_t size;
        const std::string *insert;
    };
    std::shared_ptr<const DiskText> m_text;
    std::vector<Piece> m_pieces;
};

// The patches that `next` adds to `old`, when it is `old`'s text in the same file with more
// patches after its own; none otherwise.
std::optional<std::span<const Patch>> patchesSince(const std::shared_ptr<const DiskText> &old,
                                                   const std::shared_ptr<const DiskText> &next);

// Values at least this long are read back from the file once it holds them, rather than kept.
constexpr size_t kOnDiskFrom = 64 * 1024;

// One key of the content: the key encoded, with its ':', and the value's compact text, held in
// memory (`value`) or in a store file (`disk`, `value` null). The file's text is '{', the parts
// joined by ',', and '}'.
struct Part
{
    std::shared_ptr<const std::string> key;
    std::shared_ptr<const std::string> value;
    std::shared_ptr<const DiskText> disk;

    size_t size() const { return value ? value->size() : disk->size; }
    bool sameText(const Part &other) const
    {
        return value ? value == other.value : disk && disk == other.disk;
    }
};
using Snapshot = std::vector<Part>;

// A part whose text the writer has just put in the file, and where it now lies there: the store
// may drop its own copy of `was` for `now`.
struct Settled
{
    Part was;
    std::shared_ptr<const DiskText> now;
};

// Where the journal stood when the store was read, for the writer to go on from.
struct Journal
{
    qint64 baseSize = 0; // the file's size
    qint64 length = 0;   // the journal's whole records and header; 0 when there is none
    int records = 0;
};

// The content when it was read: the file mapped rather than copied, since a fresh copy of a large
// file costs more than reading it, or the file with the journal's records applied. The file is
// renamed or replaced only after release().
class Loaded
{
public:
    Outcome outcome = Outcome::Unavailable;
    Journal journal;

    std::string_view bytes() const { return m_view; }
    // The file's own bytes: bytes() unless the journal changed them.
    std::string_view base() const { return m_base.data() ? m_base : m_view; }
    // The file itself, open for reading back values that stand in base() as they are.
    std::shared_ptr<const DiskFile> disk;
    // Lets the content go; bytes() is empty afterwards.
    void release();

private:
    friend Loaded readOrCreate(const QString &path, bool repair);
    std::unique_ptr<QFile> m_file; // mapped
    QByteArray m_copy;             // when the file cannot be mapped, or with the journal applied
    std::string_view m_view;
    std::string_view m_base; // the mapped file, when the journal changed it
};

// Reads the store at `path`: the file with its journal applied. With `repair` (the caller holds
// the lock) it creates the folders and an empty file when they are missing, finishes a full write
// cut short and keeps aside a journal that belongs to another file; without, it changes nothing.
Loaded readOrCreate(const QString &path, bool repair = true);
// The store's text as it stands on disk, or none when there is no file (tests and diagnostics).
std::optional<std::string> readWhole(const QString &path);
// Renames an unreadable file, with its journal, out of the way so that nothing is silently lost;
// returns the file's new name.
QString keepAside(const QString &path);
QString journalPath(const QString &path);
// The file "cache" directly in the user's documents folder, or empty when there is none.
QString documentsCachePath();

} // namespace storeFile

struct ValueEdit;

// Writes snapshots of the content in order on a worker thread: each as a journal record of what
// differs from the content on disk, or whole (above). A snapshot overtaken by a newer one before
// its turn is skipped, since the disk only has to end with the newest content. A failed write is
// tried again after a while until it succeeds or a newer snapshot replaces it. A lock file beside
// the store keeps a second instance from writing it.
class FileWriter
{
public:
    // Builds one snapshot; called on the worker thread, at most once per snapshot.
    using Produce = std::function<storeFile::Snapshot()>;
    // Called on the worker thread whenever writes start failing (with the cause) or succeed again.
    using StatusHandler = std::function<void(bool ok, const QString &cause)>;
    // Called on the worker thread after a whole write, with the large values it put in the file.
    using SettledHandler = std::function<void(std::vector<storeFile::Settled>)>;

    explicit FileWriter(const QString &path, StatusHandler onStatus = {}, SettledHandler onSettled = {});
    ~FileWriter(); // finishes the pending write, and folds the journal into the file

    // False when the lock is held by another instance: nothing will be written.
    bool writable() const { return m_writable; }
    // What the disk holds once read, before the first submit: the content as a snapshot whose
    // text is exactly the disk's, or null when it is not known so (the first write is then whole).
    void resume(std::shared_ptr<const storeFile::Snapshot> onDisk, storeFile::Journal journal);
    void submit(Produce produce);
    // Blocks until the newest snapshot has been written, skipped for a newer one, or has failed.
    void flush();
    // How many snapshots reached the disk (skipped ones do not count).
    quint64 writesDone() const;
    void setRetryInterval(int ms);

private:
    void run();
    bool write(const std::shared_ptr<const storeFile::Snapshot> &snapshot, QString &cause);
    bool writeWhole(const storeFile::Snapshot &snapshot, QString &cause);
    // The snapshot just written whole, its large values now read back from the new file.
    std::shared_ptr<const storeFile::Snapshot> settle(std::shared_ptr<const storeFile::Snapshot> written);
    // The snapshot just written as a record: a large value the file held before and the record
    // changed is read back from the file with that change.
    std::shared_ptr<const storeFile::Snapshot>
    settlePatched(std::shared_ptr<const storeFile::Snapshot> written, const std::vector<ValueEdit> &changes);
    bool lock(QString &cause);

    QString m_path;
    QLockFile m_lock;
    bool m_writable = false;
    bool m_locked = false; // touched by the worker only once it runs
    StatusHandler m_onStatus;
    SettledHandler m_onSettled;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Produce m_produce;
    std::vector<Produce> m_discarded;
    quint64 m_submitted = 0; // generation of the newest snapshot
    quint64 m_attempted = 0; // generation of the last snapshot tried
    bool m_failed = false;   // the last try failed; its snapshot is kept for the retry
    std::shared_ptr<const storeFile::Snapshot> m_failedSnapshot;
    QString m_lastCause;
    int m_retryMs = 2000;
    bool m_busy = false;
    bool m_stop = false;
    quint64 m_done = 0;
    // The worker's own, once resumed.
    std::shared_ptr<const storeFile::Snapshot> m_onDisk;
    // By part of m_onDisk, a text of an earlier file that reads as the part does: what the last whole
    // write took there, which the store may patch further until it hears of the new file.
    std::vector<std::shared_ptr<const storeFile::DiskText>> m_aliases;
    storeFile::Journal m_journal;
    std::thread m_worker;
};
