#pragma once

// The local store "cache": one JSON object, answered from memory and mirrored in the file
// Documents/cache. A write changes memory at once; the disk follows off the UI thread, in order:
// what changed goes to the journal beside the file, which is folded into the file now and then and
// at the end (platform/file_writer.h), so a sale or a star writes about what it changed.
//
// Each key's value is held as an immutable shared snapshot: a read hands it out without copying,
// and a write only replaces its own key's snapshot. The writer thread encodes each snapshot once
// (kept with it) and compares each key's text with the one on disk only where the snapshot
// differs, so a write never copies or encodes the whole store on the calling thread, and a large
// value another write leaves alone is neither encoded nor compared nor written again. The file is read in the
// background in two steps: a quick walk finds its keys and decodes the small values, then the large values
// are checked. A read of a key not written since start waits for the walk, and a read of a large value for
// its check; so do content(), flush(), keptAsidePath() and a prepend to a large value, and no file write
// starts before every value is checked. A large value that fails its check is dropped (the keys already
// answered stay) and the file is kept aside. A large value is kept from the file as its text and decoded only
// when it is read as JSON, so the catalogue's text is all the store holds of it until a reader asks for more.
// Once the file holds a large value as it is (after a whole write, or as loaded), the store keeps no copy:
// a read takes it from the file, and readers at the same time share that copy.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json.h"

class FileWriter;
class StoreSlot;
namespace storeFile {
struct DiskText;
struct Patch;
struct Settled;
} // namespace storeFile

// Names one write of a key, whatever form the store holds its value in meanwhile: a reader keeps
// it to ask later whether the key still holds what it read, without keeping the value.
using StoreVersion = std::shared_ptr<const char>;

struct StoredText
{
    std::shared_ptr<const std::string> text;
    StoreVersion version;
};

// Where a key's compact text is, read neither from the file nor into one string: held (`text`), or
// in the store file (`disk`).
struct StoredTextPlace
{
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const storeFile::DiskText> disk;
    StoreVersion version;
};

// What a read gives: a shared, read-only snapshot of one key's value, or no value.
class StoredValue
{
public:
    StoredValue() = default;
    explicit StoredValue(std::shared_ptr<const Json> value) : m_value(std::move(value)) {}

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return has_value(); }
    const Json &operator*() const { return *m_value; }
    const Json *operator->() const { return m_value.get(); }
    // The value; throws std::bad_optional_access when there is none.
    const Json &value() const;
    Json value_or(Json fallback) const { return m_value ? *m_value : std::move(fallback); }
    // The shared snapshot itself, for holders that keep it.
    const std::shared_ptr<const Json> &shared() const { return m_value; }
    // A copy, for callers that want to change it.
    operator std::optional<Json>() const;

    friend bool operator==(const StoredValue &a, const std::optional<Json> &b);

private:
    std::shared_ptr<const Json> m_value;
};

class Storage : public QObject
{
    Q_OBJECT
public:
    // When the file starts being read: at once, or when first asked (`startLoading`, a read that
    // must wait for the file, or the end of the store, which keeps the writes made before).
    enum class LoadStart { AtOnce, WhenAsked };

    // Starts loading the file at `path` (created when missing) in the background. An empty path
    // keeps the store in memory only.
    explicit Storage(const QString &path, QObject *parent = nullptr);
    Storage(const QString &path, LoadStart start, QObject *parent = nullptr);
    // As above; `beforeCheck` runs on the loading thread once the keys are known, before the large
    // values are checked (tests hold the check with it).
    Storage(const QString &path, std::function<void()> beforeCheck, QObject *parent = nullptr);
    ~Storage() override;

    // The value under the key, or no value when the key is absent. May be called from any thread.
    StoredValue read(const std::string &key) const;
    bool contains(const std::string &key) const;
    // The value under the key as its compact JSON text, or null when the key is absent. A large
    // value loaded from the file or stored as text is never decoded by this; a value written as
    // JSON is encoded here unless the writer has done it already, so call it off the UI thread.
    std::shared_ptr<const std::string> readText(const std::string &key) const;
    // The text as readText gives it, with the version it is of.
    StoredText readTextAndVersion(const std::string &key) const;
    // Where the key's text is, with the version it is of; a value held only as JSON is encoded here.
    StoredTextPlace textPlace(const std::string &key) const;
    // The version the key holds, or null when it is absent. Cheap: it neither reads nor encodes.
    StoreVersion version(const std::string &key) const;
    // True while the key still holds `version`: nothing was written under it since. Cheap.
    bool stillHolds(const std::string &key, const StoreVersion &version) const;
    // True when the key's value is read back from the file rather than held (tests).
    bool heldInFile(const std::string &key) const;
    // Where the file holds the key's value when it is read back from there, or null. Its bytes
    // there stay as they are for as long as this is held, whatever is written later.
    std::shared_ptr<const storeFile::DiskText> inFile(const std::string &key) const;
    // Stores a value given as its compact JSON text, which the caller has checked to be valid JSON
    // within kMaxJsonDepth; it is decoded only when it is read as JSON, unless `decoded` gives
    // that value already.
    void writeText(const std::string &key, std::string text, std::shared_ptr<const Json> decoded = nullptr);
    // As writeText, for a text that a file of the caller's holds: read back from there until the
    // store's own file holds it, and never held in memory whole meanwhile.
    void writeTextInFile(const std::string &key, std::shared_ptr<const storeFile::DiskText> text,
                         std::shared_ptr<const Json> decoded = nullptr);
    // Changes the key's text by `patches`, each at a place of the text so far, when the key still
    // holds `version`; false, changing nothing, when it holds another write. Where the file holds the
    // text, only the patches are kept, and written as they are. The caller keeps the text valid JSON
    // within kMaxJsonDepth; a patch that does not fit throws std::out_of_range.
    bool patchText(const std::string &key, const StoreVersion &version,
                   std::vector<storeFile::Patch> patches);
    // Replaces the value in memory at once; the file follows without the caller waiting. A small
    // value equal to the one held, as the file would write it, writes nothing.
    void write(const std::string &key, Json value);
    // Puts `item` in front of the list under the key (a new list when there is none) without
    // copying or encoding the list on the calling thread: the archives grow by one receipt a sale.
    void prepend(const std::string &key, Json item);
    // Waits until every file write made so far is on disk, or has failed (at exit and in tests).
    void flush();
    // Waits until the file has been read.
    void waitLoaded() const;
    // Starts reading the file in the background, unless it has started already.
    void startLoading() const;
    // Waits for a reading of the file that has begun, begun now when writes made without a read
    // must be merged with the file. The shared store does this as the application object goes: the
    // reading uses other libraries' objects, which may be gone once the program's own end has begun.
    void finishStartedLoading();
    // Calls `then` once reads of small and missing keys no longer wait for the file, unless
    // `context` is gone by then. Always later, from the event loop, never from within this call:
    // the first window need not wait for the walk of a large file. Called on this object's thread.
    // It does not start the load.
    void whenKeysKnown(QObject *context, std::function<void()> then);

    // The whole content as one object (a copy: for tests and diagnostics).
    Json content() const;
    QString path() const { return m_path; }
    // Where an unreadable file was kept aside at load, or empty.
    QString keptAsidePath() const;
    // True while the newest content could not be written to the file.
    bool writesFailing() const { return m_writesFailing; }
    // How long a failed write waits before it is tried again (tests shorten it).
    void setRetryInterval(int ms);

    // The file in the user's documents folder, as the application uses it.
    static QString defaultPath();

signals:
    // On this object's thread, when file writes start or stop failing.
    void writesFailingChanged(bool failing);
    // On this object's thread, after a write has left large values to be read back from the file.
    void valuesInFile();

private:
    struct Entry
    {
        std::string key;
        std::shared_ptr<const std::string> keyText; // the key encoded, with its ':'
        std::shared_ptr<const StoreSlot> slot;      // null while a large value is being checked
    };

    void load();
    // Makes the file's keys known to readers.
    void publishLoaded(std::vector<Entry> loaded);
    void mergeLocked(std::vector<Entry> loaded);
    // Hands the present content to the writer; the caller holds m_mutex.
    void submitLocked();
    std::vector<Entry>::iterator findLocked(const std::string &key);
    std::vector<Entry>::const_iterator findLocked(const std::string &key) const;
    void waitLoadedLocked(std::unique_lock<std::mutex> &lock) const;
    std::shared_ptr<const StoreSlot> slotOf(const std::string &key) const;
    void setEntryLocked(const std::string &key, std::shared_ptr<const StoreSlot> slot);
    void reportWriteState();
    // Lets go of the large values the writer has put in the file: they are read back from there.
    void readBackFromFile(const std::vector<storeFile::Settled> &settled);
    // Runs the calls waiting for the keys from the event loop, once for all of them.
    void queueKeysKnownCalls();
    void runKeysKnownCalls();

    QString m_path;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_loadedCv; // each step of the load, and each write during it
    bool m_keysKnown = false;
    bool m_loaded = false;
    bool m_writtenEarly = false; // a write came before the load ended
    std::function<void()> m_beforeCheck;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_keysKnownCalls;
    QString m_keptAside;
    std::vector<Entry> m_entries; // in the order keys were first stored
    std::unique_ptr<FileWriter> m_writer;
    std::atomic<bool> m_writesFailing = false; // set by the writer thread
    bool m_reportedFailing = false;
    int m_retryMs = 2000;
    mutable std::once_flag m_loadStarted;
    mutable std::thread m_loader;
    mutable std::atomic<bool> m_loaderMade{false}; // m_loader holds the reading's thread
};

// `storage`: the one store of the application, made on first use, which starts reading its file.
Storage &storage();
// As above; `start` counts only when this call makes the store.
Storage &storage(Storage::LoadStart start);
