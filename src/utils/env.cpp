#include "env.h"

#include <QDebug>
#include <algorithm>
#include <cstring>
#include <simdjson.h>

#include "platform/file_writer.h"
#include "platform/logging.h"
#include "worker.h"

namespace {
std::string encode(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
} // namespace

// One key's value, never changed once made. A list with one item put in front of another slot's
// list keeps only that item and the older slot until its own value or text is first needed; then
// the older slot is let go, so the archives never hold a chain of old copies.
class StoreSlot
{
public:
    explicit StoreSlot(Json value) : m_value(std::make_shared<const Json>(std::move(value))) {}
    // A value known only by its compact text, decoded when it is first read.
    explicit StoreSlot(std::shared_ptr<const std::string> text, std::shared_ptr<const Json> value = nullptr)
        : m_value(std::move(value)), m_text(std::move(text))
    {
    }
    StoreSlot(Json head, std::shared_ptr<const StoreSlot> rest)
        : m_head(std::make_shared<const Json>(std::move(head))), m_rest(std::move(rest)),
          m_depth(m_rest ? m_rest->m_depth + 1 : 1)
    {
    }
    ~StoreSlot()
    {
        // Unlink the chain one slot at a time rather than recursively.
        std::shared_ptr<const StoreSlot> rest = std::move(m_rest);
        while (rest && rest.use_count() == 1) {
            std::shared_ptr<const StoreSlot> next;
            {
                std::lock_guard lock(rest->m_mutex);
                next = std::move(rest->m_rest);
            }
            rest = std::move(next); // frees the slot, whose own chain is now empty
        }
    }

    std::shared_ptr<const Json> value() const
    {
        std::lock_guard lock(m_mutex);
        if (!m_value) {
            if (m_text) {
                // Our own encoding, or a text checked when it was loaded or stored.
                m_value = std::make_shared<const Json>(Json::parse(*m_text, nullptr, false));
            } else {
                std::vector<std::shared_ptr<const Json>> heads{m_head};
                const auto baseSlot = baseOf(m_rest, heads);
                const std::shared_ptr<const Json> base = baseSlot ? baseSlot->value() : nullptr;
                Json list = base && base->is_array() ? *base : Json::array();
                list.insert(list.begin(), heads.size(), Json());
                for (size_t i = 0; i < heads.size(); ++i)
                    list[i] = *heads[i];
                m_value = std::make_shared<const Json>(std::move(list));
            }
            m_rest.reset();
            m_head.reset();
        }
        return m_value;
    }

    std::shared_ptr<const std::string> text() const
    {
        std::lock_guard lock(m_mutex);
        if (!m_text) {
            if (m_value) {
                m_text = std::make_shared<const std::string>(encode(*m_value));
            } else {
                std::vector<std::shared_ptr<const Json>> heads{m_head};
                const auto baseSlot = baseOf(m_rest, heads);
                const auto baseText = baseSlot ? baseSlot->text() : nullptr;
                std::string out = "[";
                for (size_t i = 0; i < heads.size(); ++i) {
                    if (i)
                        out += ',';
                    out += encode(*heads[i]);
                }
                if (baseText && baseText->size() > 2 && (*baseText)[0] == '[') {
                    out += ',';
                    out.append(*baseText, 1, std::string::npos);
                } else {
                    out += ']';
                }
                m_text = std::make_shared<const std::string>(std::move(out));
                m_rest.reset();
                m_head.reset();
            }
        }
        return m_text;
    }

    // The text if it has been encoded already, else null; never encodes.
    std::shared_ptr<const std::string> encodedText() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

    int depth() const { return m_depth; }

private:
    // Walks back from `rest` to the first slot holding a whole value or text, gathering the items
    // put in front of it (newest first).
    static std::shared_ptr<const StoreSlot> baseOf(std::shared_ptr<const StoreSlot> rest,
                                                   std::vector<std::shared_ptr<const Json>> &heads)
    {
        while (rest) {
            std::shared_ptr<const StoreSlot> next;
            {
                std::lock_guard lock(rest->m_mutex);
                if (rest->m_value || rest->m_text)
                    return rest;
                heads.push_back(rest->m_head);
                next = rest->m_rest;
            }
            rest = std::move(next);
        }
        return nullptr;
    }

    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const Json> m_value;
    mutable std::shared_ptr<const std::string> m_text;
    mutable std::shared_ptr<const Json> m_head;
    mutable std::shared_ptr<const StoreSlot> m_rest;
    int m_depth = 0;
};

namespace {
// One key of the file as it was read.
struct Loose
{
    std::string key;
    std::shared_ptr<const StoreSlot> slot;
};

// Values at least this long stay as their text until they are read: the catalogue and the
// archives would take several times their size decoded.
constexpr size_t kKeptAsText = 64 * 1024;

void putLoose(std::vector<Loose> &out, std::string key, std::shared_ptr<const StoreSlot> slot)
{
    // A key given twice keeps its first place and its last value, as the decoder does.
    const auto it = std::find_if(out.begin(), out.end(), [&](const Loose &l) { return l.key == key; });
    if (it != out.end())
        it->slot = std::move(slot);
    else
        out.push_back({std::move(key), std::move(slot)});
}

std::optional<std::vector<Loose>> decodeWhole(const QByteArray &bytes)
{
    Json parsed = parseJsonOrDiscarded(bytes);
    if (!parsed.is_object())
        return std::nullopt;
    std::vector<Loose> out;
    out.reserve(parsed.size());
    for (auto &[key, value] : parsed.items())
        out.push_back({key, std::make_shared<const StoreSlot>(std::move(value))});
    return out;
}

// Splits the file into its keys without decoding the large values. Null when the fast reader
// cannot vouch for the file; the decoder then decides.
std::optional<std::vector<Loose>> splitFast(const QByteArray &bytes)
{
    const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    // Checks every text and number, the nesting, and that nothing follows the object.
    simdjson::dom::parser checker;
    simdjson::dom::object top;
    if (checker.allocate(padded.size(), kMaxJsonDepth) || checker.parse(padded).get(top))
        return std::nullopt;
    const std::vector<std::string_view> raws = jsonChildSpans(std::string_view(padded.data(), padded.size()));
    if (raws.size() != top.size())
        return std::nullopt;
    std::vector<Loose> out;
    size_t i = 0;
    for (const auto &[key, element] : top) {
        const std::string_view raw = raws[i++];
        std::shared_ptr<const StoreSlot> slot;
        if (raw.size() < kKeptAsText) {
            Json decoded = Json::parse(raw.begin(), raw.end(), nullptr, false);
            if (decoded.is_discarded())
                return std::nullopt;
            slot = std::make_shared<const StoreSlot>(std::move(decoded));
        } else {
            std::string text(raw.size(), '\0');
            size_t length = 0;
            if (simdjson::minify(raw.data(), raw.size(), text.data(), length))
                return std::nullopt;
            text.resize(length);
            slot = std::make_shared<const StoreSlot>(std::make_shared<const std::string>(std::move(text)));
        }
        putLoose(out, std::string(key), std::move(slot));
    }
    return out;
}

// The file's keys in order, or null when it is not a JSON object within the depth limit (the fast
// reader refuses deeper nesting; the decoder checks it before it starts).
std::optional<std::vector<Loose>> splitStoreFile(const QByteArray &bytes)
{
    if (auto fast = splitFast(bytes))
        return fast;
    return decodeWhole(bytes);
}
} // namespace

const Json &StoredValue::value() const
{
    if (!m_value)
        throw std::bad_optional_access();
    return *m_value;
}

StoredValue::operator std::optional<Json>() const
{
    if (!m_value)
        return std::nullopt;
    return *m_value;
}

bool operator==(const StoredValue &a, const std::optional<Json> &b)
{
    if (!a.has_value() || !b.has_value())
        return a.has_value() == b.has_value();
    return *a == *b;
}

Storage::Storage(const QString &path, QObject *parent) : QObject(parent), m_path(path)
{
    m_loader = std::thread([this] { load(); });
}

Storage::~Storage()
{
    m_loader.join();
    std::unique_ptr<FileWriter> writer;
    {
        std::lock_guard lock(m_mutex);
        writer = std::move(m_writer);
    }
    writer.reset(); // finishes its pending write first
}

QString Storage::defaultPath()
{
    return storeFile::documentsCachePath();
}

void Storage::load()
{
    std::vector<Entry> loaded;
    QString keptAside;
    bool rewrite = false;
    std::unique_ptr<FileWriter> writer;
    if (m_path.isEmpty()) {
        qCWarning(lcStore) << "no documents folder: the store is kept in memory only";
    } else {
        // Take the lock before reading, so that a second instance never reads a file we replace.
        writer = std::make_unique<FileWriter>(m_path, [this](bool ok, const QString &) {
            // The store outlives its writer: the writer is joined in the destructor.
            m_writesFailing = !ok;
            QMetaObject::invokeMethod(
                this, [this] { reportWriteState(); }, Qt::QueuedConnection);
        });
        const storeFile::Loaded file = storeFile::readOrCreate(m_path);
        if (file.outcome == storeFile::Outcome::Unavailable) {
            // Not readable, nor creatable: the writer reports the cause and keeps trying.
            qCWarning(lcStore) << "store" << m_path << "cannot be opened";
            rewrite = true;
        } else if (file.outcome == storeFile::Outcome::Created || file.bytes.isEmpty()) {
            rewrite = true;
        } else {
            std::optional<std::vector<Loose>> parsed = splitStoreFile(file.bytes);
            if (parsed) {
                loaded.reserve(parsed->size());
                for (Loose &item : *parsed)
                    loaded.push_back({item.key,
                                      std::make_shared<const std::string>(encode(Json(item.key)) + ':'),
                                      std::move(item.slot)});
            } else if (writer->writable()) {
                // Not an object, or nested too deep to read safely: keep the file aside rather than
                // overwrite what may be a shop's only copy.
                keptAside = storeFile::keepAside(m_path);
                if (keptAside.isEmpty()) {
                    // It could not be moved: leave it untouched and keep this run's changes in memory.
                    qCWarning(lcStore)
                        << "store" << m_path
                        << "is not a JSON object and cannot be kept aside; kept in memory only";
                    writer.reset();
                } else {
                    qCWarning(lcStore)
                        << "store" << m_path << "is not a JSON object; kept aside as" << keptAside;
                    rewrite = true;
                }
            }
        }
    }

    std::lock_guard lock(m_mutex);
    // Writes made while the file was read win over what it held; new keys follow its keys.
    std::vector<Entry> early = std::move(m_entries);
    m_entries = std::move(loaded);
    for (Entry &entry : early) {
        const auto it = findLocked(entry.key);
        if (it != m_entries.end())
            it->slot = std::move(entry.slot);
        else
            m_entries.push_back(std::move(entry));
    }
    if (writer && writer->writable())
        writer->setRetryInterval(m_retryMs);
    m_writer = std::move(writer);
    m_keptAside = keptAside;
    m_loaded = true;
    if (rewrite || !early.empty())
        submitLocked();
    m_loadedCv.notify_all();
}

void Storage::waitLoadedLocked(std::unique_lock<std::mutex> &lock) const
{
    m_loadedCv.wait(lock, [this] { return m_loaded; });
}

void Storage::waitLoaded() const
{
    std::unique_lock lock(m_mutex);
    waitLoadedLocked(lock);
}

std::vector<Storage::Entry>::iterator Storage::findLocked(const std::string &key)
{
    // A store holds a dozen keys: a linear search is the cheapest index.
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
}

std::vector<Storage::Entry>::const_iterator Storage::findLocked(const std::string &key) const
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
}

StoredValue Storage::read(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    return slot ? StoredValue(slot->value()) : StoredValue();
}

std::shared_ptr<const StoreSlot> Storage::slotOf(const std::string &key) const
{
    std::unique_lock lock(m_mutex);
    auto it = findLocked(key);
    if (it == m_entries.end() && !m_loaded) {
        waitLoadedLocked(lock);
        it = findLocked(key);
    }
    return it == m_entries.end() ? nullptr : it->slot;
}

std::shared_ptr<const std::string> Storage::readText(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    return slot ? slot->text() : nullptr;
}

bool Storage::stillHolds(const std::string &key, const std::shared_ptr<const std::string> &text) const
{
    std::lock_guard lock(m_mutex);
    const auto it = findLocked(key);
    return text && it != m_entries.end() && it->slot->encodedText() == text;
}

void Storage::writeText(const std::string &key, std::string text, std::shared_ptr<const Json> decoded)
{
    auto slot = std::make_shared<const StoreSlot>(std::make_shared<const std::string>(std::move(text)),
                                                  std::move(decoded));
    std::lock_guard lock(m_mutex);
    setEntryLocked(key, std::move(slot));
}

bool Storage::contains(const std::string &key) const
{
    std::unique_lock lock(m_mutex);
    if (findLocked(key) != m_entries.end())
        return true;
    waitLoadedLocked(lock);
    return findLocked(key) != m_entries.end();
}

void Storage::setEntryLocked(const std::string &key, std::shared_ptr<const StoreSlot> slot)
{
    const auto it = findLocked(key);
    if (it != m_entries.end())
        releaseOffThread(std::exchange(it->slot, std::move(slot))); // a catalogue takes long to free
    else
        m_entries.push_back(
            {key, std::make_shared<const std::string>(encode(Json(key)) + ':'), std::move(slot)});
    if (m_loaded)
        submitLocked();
}

void Storage::write(const std::string &key, Json value)
{
    auto slot = std::make_shared<const StoreSlot>(std::move(value));
    std::lock_guard lock(m_mutex);
    setEntryLocked(key, std::move(slot));
}

void Storage::prepend(const std::string &key, Json item)
{
    std::unique_lock lock(m_mutex);
    // The list the item joins may still be in the file being read.
    if (findLocked(key) == m_entries.end())
        waitLoadedLocked(lock);
    const auto it = findLocked(key);
    auto slot =
        std::make_shared<const StoreSlot>(std::move(item), it != m_entries.end() ? it->slot : nullptr);
    const bool collapse = !m_writer && slot->depth() > 64;
    setEntryLocked(key, slot);
    lock.unlock();
    // With no writer nothing ever encodes the list: fold the chain now and then so it stays short.
    if (collapse)
        slot->value();
}

void Storage::submitLocked()
{
    if (!m_writer)
        return;
    std::vector<std::pair<std::shared_ptr<const std::string>, std::shared_ptr<const StoreSlot>>> parts;
    parts.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        parts.emplace_back(e.keyText, e.slot);
    m_writer->submit([parts = std::move(parts)] {
        // Never destroyed: the writer thread of the process-wide store may still run while static
        // objects are torn down at exit.
        static const auto &open =
            *new std::shared_ptr<const std::string>(std::make_shared<const std::string>("{"));
        static const auto &comma =
            *new std::shared_ptr<const std::string>(std::make_shared<const std::string>(","));
        static const auto &close =
            *new std::shared_ptr<const std::string>(std::make_shared<const std::string>("}"));
        storeFile::Fragments out;
        out.reserve(parts.size() * 3 + 2);
        out.push_back(open);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out.push_back(comma);
            out.push_back(parts[i].first);
            out.push_back(parts[i].second->text());
        }
        out.push_back(close);
        return out;
    });
}

void Storage::flush()
{
    waitLoaded();
    FileWriter *writer = nullptr;
    {
        std::lock_guard lock(m_mutex);
        writer = m_writer.get();
    }
    if (writer)
        writer->flush();
}

Json Storage::content() const
{
    std::unique_lock lock(m_mutex);
    waitLoadedLocked(lock);
    Json out = Json::object();
    for (const Entry &e : m_entries)
        out[e.key] = *e.slot->value();
    return out;
}

QString Storage::keptAsidePath() const
{
    std::unique_lock lock(m_mutex);
    waitLoadedLocked(lock);
    return m_keptAside;
}

void Storage::setRetryInterval(int ms)
{
    std::lock_guard lock(m_mutex);
    m_retryMs = ms;
    if (m_writer)
        m_writer->setRetryInterval(ms);
}

void Storage::reportWriteState()
{
    const bool failing = m_writesFailing;
    if (failing == m_reportedFailing)
        return;
    m_reportedFailing = failing;
    emit writesFailingChanged(failing);
}

Storage &storage()
{
    static Storage instance(Storage::defaultPath());
    return instance;
}
