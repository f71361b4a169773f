#include "env.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <bit>
#include <cstring>
#include <simdjson.h>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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
// the older slot is let go, so the archives never hold a chain of old copies. A large value the
// file holds is read back from there when asked for, and not kept.
class StoreSlot
{
public:
    explicit StoreSlot(Json value) : m_value(std::make_shared<const Json>(std::move(value))) {}
    // A value known only by its compact text, decoded when it is first read.
    explicit StoreSlot(std::shared_ptr<const std::string> text, std::shared_ptr<const Json> value = nullptr)
        : m_value(std::move(value)), m_text(std::move(text))
    {
    }
    // The value of `from` as the file holds it now: the same write, so the same version.
    StoreSlot(std::shared_ptr<const storeFile::DiskText> disk, const StoreSlot &from)
        : m_value(from.decodedValue()), m_disk(std::move(disk)), m_version(from.m_version)
    {
    }
    // A value first known from a file, where its compact text stands; with `value`, decoded already.
    explicit StoreSlot(std::shared_ptr<const storeFile::DiskText> disk,
                       std::shared_ptr<const Json> value = nullptr)
        : m_value(std::move(value)), m_disk(std::move(disk))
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
            if (m_text || m_disk) {
                std::shared_ptr<const std::string> text;
                try {
                    text = textLocked();
                } catch (const std::exception &e) {
                    // Answered as absent this once; the value stays in the file for the next read.
                    qCWarning(lcStore) << "a stored value cannot be read back:" << e.what();
                    return nullptr;
                }
                // Our own encoding, or a text checked when it was loaded or stored.
                m_value = std::make_shared<const Json>(Json::parse(*text, nullptr, false));
            } else {
                std::vector<std::shared_ptr<const Json>> heads{m_head};
                const auto baseSlot = baseOf(m_rest, heads);
                const std::shared_ptr<const Json> base = baseSlot ? baseSlot->value() : nullptr;
                if (baseSlot && !base)
                    return nullptr; // never a list of the new items alone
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
        return textLocked();
    }

    // The slot as the writer takes it: its text, or where the file holds it.
    storeFile::Part part(std::shared_ptr<const std::string> key) const
    {
        if (m_disk)
            return {std::move(key), nullptr, m_disk};
        return {std::move(key), text(), nullptr};
    }
    // Whether this slot is what the writer took as `part`.
    bool wrote(const storeFile::Part &part) const
    {
        if (part.disk)
            return m_disk == part.disk;
        std::lock_guard lock(m_mutex);
        return m_text && m_text == part.value;
    }
    size_t textSize() const { return m_disk ? m_disk->size : text()->size(); }
    bool onDisk() const { return bool(m_disk); }
    const std::shared_ptr<const storeFile::DiskText> &disk() const { return m_disk; }
    // Names the write that made the value; kept when the value moves to the file.
    const std::shared_ptr<const char> &version() const { return m_version; }

    // The value if it has been decoded already, else null; never decodes.
    std::shared_ptr<const Json> decodedValue() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    int depth() const { return m_depth; }

private:
    std::shared_ptr<const std::string> textLocked() const
    {
        if (m_disk) {
            // Readers at the same time share one copy; none is kept once they are done.
            std::shared_ptr<const std::string> text = m_read.lock();
            if (!text) {
                text = std::make_shared<const std::string>(m_disk->read());
                m_read = text;
            }
            return text;
        }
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

    // Walks back from `rest` to the first slot holding a whole value or text, gathering the items
    // put in front of it (newest first).
    static std::shared_ptr<const StoreSlot> baseOf(std::shared_ptr<const StoreSlot> rest,
                                                   std::vector<std::shared_ptr<const Json>> &heads)
    {
        while (rest) {
            std::shared_ptr<const StoreSlot> next;
            {
                std::lock_guard lock(rest->m_mutex);
                if (rest->m_value || rest->m_text || rest->m_disk)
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
    const std::shared_ptr<const storeFile::DiskText> m_disk;
    mutable std::weak_ptr<const std::string> m_read;
    const std::shared_ptr<const char> m_version = std::make_shared<const char>();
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

std::optional<std::vector<Loose>> decodeWhole(std::string_view bytes)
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

// A large value's text made compact, once it has been checked to be one JSON value.
std::shared_ptr<const StoreSlot> compactSlot(std::string_view raw)
{
    std::string text(raw.size(), '\0');
    size_t length = 0;
    if (!minifyJson(raw.data(), raw.size(), text.data(), length))
        return nullptr;
    text.resize(length);
    return std::make_shared<const StoreSlot>(std::make_shared<const std::string>(std::move(text)));
}

// Splits the file into its keys without decoding the large values. Null when the fast reader
// cannot vouch for the file; the decoder then decides.
std::optional<std::vector<Loose>> splitFast(std::string_view bytes)
{
    const simdjson::padded_string padded(bytes.data(), bytes.size());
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
            slot = compactSlot(raw);
            if (!slot)
                return std::nullopt;
        }
        putLoose(out, std::string(key), std::move(slot));
    }
    return out;
}

// The file's keys in order, or null when it is not a JSON object within the depth limit (the fast
// reader refuses deeper nesting; the decoder checks it before it starts).
std::optional<std::vector<Loose>> splitStoreFile(std::string_view bytes)
{
    if (auto fast = splitFast(bytes))
        return fast;
    return decodeWhole(bytes);
}

const char *skipBlanks(const char *p, const char *end)
{
    while (p < end && isJsonBlank(*p))
        ++p;
    return p;
}

#if defined(__SSE2__) || defined(_M_X64)
// Which of the 64 bytes in `v` equal `c`, as bits (bit i for byte i).
uint64_t bytesEqual(const __m128i (&v)[4], char c)
{
    const __m128i k = _mm_set1_epi8(c);
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], k)))) << (16 * i);
    return out;
}

// Each bit set when an odd number of bits at or below it are set in `x`.
uint64_t prefixXor(uint64_t x)
{
    for (int shift = 1; shift < 64; shift *= 2)
        x ^= x << shift;
    return x;
}

// How many bits are set: std::popcount is a library call unless the build targets newer machines.
int bitCount(uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return int((x * 0x0101010101010101) >> 56);
}

// The end of the list or map at `p`, 64 bytes at a time: marks which bytes are inside texts and
// counts the brackets outside them, so the catalogue is walked at the speed of memory.
const char *containerEnd(const char *p, const char *end, int limit)
{
    int depth = 0;
    uint64_t inText = 0;      // all ones when the block before ended inside a text
    bool escapeCarry = false; // the block before ended with a backslash that escapes this one's first
    alignas(16) char last[64];
    const __m128i lower = _mm_set1_epi8(0x20); // '[' and ']' are '{' and '}' without this bit
    const size_t size = size_t(end - p);
    for (size_t at = 0; at < size; at += 64) {
        const char *block = p + at;
        if (size - at < 64) {
            std::memset(last, ' ', sizeof last);
            std::memcpy(last, block, size - at);
            block = last;
        }
        __m128i v[4];
        __m128i folded[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
            folded[i] = _mm_or_si128(v[i], lower);
        }
        uint64_t backslashes = bytesEqual(v, '\\');
        uint64_t escaped = 0;
        if (escapeCarry) {
            escaped = 1;
            backslashes &= ~uint64_t(1);
            escapeCarry = false;
        }
        while (backslashes) { // rare in a catalogue
            const int i = std::countr_zero(backslashes);
            if (i == 63) {
                escapeCarry = true;
                break;
            }
            escaped |= uint64_t(1) << (i + 1);
            backslashes &= ~(uint64_t(3) << i);
        }
        const uint64_t texts = prefixXor(bytesEqual(v, '"') & ~escaped) ^ inText;
        inText = uint64_t(int64_t(texts) >> 63);
        const uint64_t open = bytesEqual(folded, '{') & ~texts;
        const uint64_t close = bytesEqual(folded, '}') & ~texts;
        const int opens = bitCount(open);
        const int closes = bitCount(close);
        if (depth > closes && depth + opens <= limit) {
            depth += opens - closes; // neither ends the value nor nests too deep in this block
            continue;
        }
        for (uint64_t marks = open | close; marks; marks &= marks - 1) {
            const int i = std::countr_zero(marks);
            if (open >> i & 1) {
                if (++depth > limit)
                    return nullptr;
            } else if (--depth == 0) {
                return p + at + size_t(i) + 1;
            }
        }
    }
    return nullptr;
}
#else
const char *containerEnd(const char *p, const char *end, int limit)
{
    int depth = 0;
    do {
        const char c = *p++;
        if (c == '"') {
            while (p < end && *p != '"') {
                if (*p == '\\' && p + 1 < end)
                    ++p;
                ++p;
            }
            if (p >= end)
                return nullptr;
            ++p;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return nullptr;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    } while (depth > 0 && p < end);
    return depth == 0 ? p : nullptr;
}
#endif

// The end of the value at `p` for a text assumed valid, or null when a list or map in it nests
// deeper than `limit` or it does not end before `end`. This walks the whole catalogue before the
// first key after it can be answered.
const char *boundedValueEnd(const char *p, const char *end, int limit)
{
    if (p >= end)
        return nullptr;
    if (*p == '{' || *p == '[')
        return containerEnd(p, end, limit);
    if (*p != '"')
        return jsonValueEnd(p, end);
    for (++p; p < end && *p != '"'; ++p) {
        if (*p == '\\' && p + 1 < end)
            ++p;
    }
    return p < end ? p + 1 : nullptr;
}

// The store file split at its top level by a quick walk that decodes only the small values and
// leaves the large ones, unchecked, for the full check that follows.
struct QuickSplit
{
    std::vector<Loose> keys; // in file order; a large value's slot is null until it is checked
    std::vector<std::pair<std::string, std::string_view>> large; // its key and its text
    // The file is exactly the keys encoded and the values' compact texts, without a blank or a key
    // given twice: the writer can then name its changes by their place in the file. A large value
    // counts once its compact text is found as long as its text in the file.
    bool exact = true;
};

// Null when the walk finds the file is not an object of keys and values; the whole file is then
// read the slow way. Every small value and key is checked here; what a large value holds is not.
std::optional<QuickSplit> splitQuick(std::string_view text)
{
    const char *const end = text.data() + text.size();
    const char *p = skipBlanks(text.data(), end);
    if (p == end || *p != '{')
        return std::nullopt;
    QuickSplit out;
    size_t exactSize = 1; // the '{'
    p = skipBlanks(p + 1, end);
    if (p < end && *p == '}') {
        ++p;
        ++exactSize;
    } else {
        for (;;) {
            if (p == end || *p != '"')
                return std::nullopt;
            const char *const keyStart = p;
            const char *keyEnd = boundedValueEnd(p, end, 0);
            if (!keyEnd)
                return std::nullopt;
            Json key = Json::parse(p, keyEnd, nullptr, false);
            if (!key.is_string())
                return std::nullopt;
            p = skipBlanks(keyEnd, end);
            if (p == end || *p != ':')
                return std::nullopt;
            p = skipBlanks(p + 1, end);
            // The object itself is one level of the limit.
            const char *valueEnd = boundedValueEnd(p, end, kMaxJsonDepth - 1);
            if (!valueEnd || valueEnd == p)
                return std::nullopt;
            const std::string_view raw(p, size_t(valueEnd - p));
            std::string name = key.get<std::string>();
            out.exact =
                out.exact && std::string_view(keyStart, size_t(keyEnd - keyStart)) == encode(key) &&
                std::none_of(out.keys.begin(), out.keys.end(), [&](const Loose &l) { return l.key == name; });
            exactSize += size_t(keyEnd - keyStart) + 1 + raw.size() + 1; // with the ':' and a ',' or '}'
            std::erase_if(out.large, [&](const auto &l) { return l.first == name; });
            if (raw.size() < kKeptAsText) {
                Json decoded = Json::parse(raw.begin(), raw.end(), nullptr, false);
                if (decoded.is_discarded())
                    return std::nullopt;
                // Kept with its compact text, which is what the file holds when it is exact.
                std::string compact(raw.size(), '\0');
                size_t length = 0;
                if (!minifyJson(raw.data(), raw.size(), compact.data(), length))
                    return std::nullopt;
                compact.resize(length);
                out.exact = out.exact && length == raw.size();
                putLoose(
                    out.keys, std::move(name),
                    std::make_shared<const StoreSlot>(std::make_shared<const std::string>(std::move(compact)),
                                                      std::make_shared<const Json>(std::move(decoded))));
            } else {
                out.large.emplace_back(name, raw);
                putLoose(out.keys, std::move(name), nullptr);
            }
            p = skipBlanks(valueEnd, end);
            if (p == end)
                return std::nullopt;
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',')
                return std::nullopt;
            p = skipBlanks(p + 1, end);
        }
    }
    if (skipBlanks(p, end) != end)
        return std::nullopt;
    out.exact = out.exact && exactSize == text.size();
    return out;
}

// Whether `raw` is one JSON value: the fast reader decides, or the decoder when the fast reader
// refuses it (numbers beyond its range). `fileEnd` is the end of the file's text, which holds it:
// the rest of the file serves as the fast reader's padding when there is enough of it.
bool isOneValue(simdjson::dom::parser &checker, std::string_view raw, const char *fileEnd)
{
    simdjson::dom::element root;
    const bool padded = fileEnd - (raw.data() + raw.size()) >= std::ptrdiff_t(simdjson::SIMDJSON_PADDING);
    if (!checker.parse(raw.data(), raw.size(), !padded).get(root))
        return true;
    return !parseJsonOrDiscarded(raw).is_discarded();
}

// Whether `raw` is a JSON list, checked item by item: checked whole, the catalogue would take
// several times its size in fresh memory for the reader's own copy of it.
bool isList(simdjson::dom::parser &checker, std::string_view raw, const char *fileEnd)
{
    if (raw.size() < 2 || raw.front() != '[' || raw.back() != ']')
        return false;
    const char *const end = raw.data() + raw.size() - 1; // at its closing bracket
    const char *p = skipBlanks(raw.data() + 1, end);
    if (p == end)
        return true;
    for (;;) {
        // The list itself and the store's object are two levels of the limit.
        const char *itemEnd = boundedValueEnd(p, end, kMaxJsonDepth - 2);
        if (!itemEnd || itemEnd == p ||
            !isOneValue(checker, std::string_view(p, size_t(itemEnd - p)), fileEnd))
            return false;
        p = skipBlanks(itemEnd, end);
        if (p == end)
            return true;
        if (*p != ',')
            return false;
        p = skipBlanks(p + 1, end);
    }
}

// Whether a text holds no blank outside its texts, as the writer writes it.
bool isCompact(std::string_view raw)
{
    bool inText = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (isJsonBlank(c)) {
            return false;
        }
    }
    return true;
}

// A large value of the file once checked, or null when it is not one JSON value. Read back from
// `disk` when its bytes stand there as they are, at `inFileAt`, and are compact already; else held
// compact.
std::shared_ptr<const StoreSlot> checkLarge(simdjson::dom::parser &checker, std::string_view raw,
                                            const char *fileEnd,
                                            const std::shared_ptr<const storeFile::DiskFile> &disk,
                                            std::optional<qint64> inFileAt)
{
    const bool valid = raw.front() == '[' ? isList(checker, raw, fileEnd) : isOneValue(checker, raw, fileEnd);
    if (!valid)
        return nullptr;
    if (disk && inFileAt && raw.size() >= storeFile::kOnDiskFrom && isCompact(raw))
        return std::make_shared<const StoreSlot>(std::make_shared<const storeFile::DiskText>(
            storeFile::DiskText::inFile(disk, *inFileAt, raw.size())));
    return compactSlot(raw);
}

// Where the bytes of `raw`, the value of `key` in the text read, stand unchanged in the file's own
// bytes `base` (the text read itself, unless the journal changed it, whose large values `inBase`
// are then): nowhere when the journal changed them.
std::optional<qint64> placeInFile(const std::string &key, std::string_view raw, std::string_view text,
                                  std::string_view base,
                                  const std::vector<std::pair<std::string, std::string_view>> &inBase)
{
    if (base.data() == text.data())
        return qint64(raw.data() - text.data());
    const auto it = std::find_if(inBase.begin(), inBase.end(), [&](const auto &l) { return l.first == key; });
    if (it == inBase.end() || it->second != raw)
        return std::nullopt;
    return qint64(it->second.data() - base.data());
}
// Whether a value is small enough to compare on the calling thread: `budget` counts its members,
// items and every 64 characters of its texts.
bool isSmall(const Json &value, int &budget)
{
    budget -=
        1 + (value.is_string()
                 ? int(std::min<size_t>(value.get_ref<const std::string &>().size() / 64, size_t(1) << 20))
                 : 0);
    if (budget < 0)
        return false;
    if (value.is_structured()) {
        for (const Json &item : value) {
            if (!isSmall(item, budget))
                return false;
        }
    }
    return true;
}

// Whether two slots hold small values, decoded already, that the file writes alike. Never
// decodes: a value still unchecked, or known only as text, counts as different.
bool sameDecoded(const std::shared_ptr<const StoreSlot> &a, const std::shared_ptr<const StoreSlot> &b)
{
    const std::shared_ptr<const Json> va = a ? a->decodedValue() : nullptr;
    const std::shared_ptr<const Json> vb = b ? b->decodedValue() : nullptr;
    int budget = 256;
    // The texts tell apart numbers that compare equal but are written differently (1 and 1.0).
    return va && vb && isSmall(*vb, budget) && *va == *vb && encode(*va) == encode(*vb);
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

Storage::Storage(const QString &path, QObject *parent) : Storage(path, nullptr, parent) {}

Storage::Storage(const QString &path, LoadStart start, QObject *parent) : QObject(parent), m_path(path)
{
    if (start == LoadStart::AtOnce)
        startLoading();
}

Storage::Storage(const QString &path, std::function<void()> beforeCheck, QObject *parent)
    : QObject(parent), m_path(path), m_beforeCheck(std::move(beforeCheck))
{
    startLoading();
}

Storage::~Storage()
{
    finishStartedLoading();
    std::call_once(m_loadStarted, [] {}); // settles a start made on another thread, if any
    if (m_loader.joinable())
        m_loader.join();
    std::unique_ptr<FileWriter> writer;
    {
        std::lock_guard lock(m_mutex);
        writer = std::move(m_writer);
    }
    writer.reset(); // finishes its pending write first
}

void Storage::finishStartedLoading()
{
    // A store never asked reads its file at the end only when it was written to: those writes
    // are merged with what the file holds, and written.
    bool writtenEarly = false;
    {
        std::lock_guard lock(m_mutex);
        writtenEarly = m_writtenEarly;
    }
    if (writtenEarly)
        startLoading();
    // A store not begun stays so: a write made later still has the destructor merge it.
    if (m_loaderMade.load(std::memory_order_acquire) && m_loader.joinable())
        m_loader.join();
}

QString Storage::defaultPath()
{
    return storeFile::documentsCachePath();
}

void Storage::load()
{
    QString keptAside;
    bool rewrite = false;
    std::unique_ptr<FileWriter> writer;
    // Keeps an unreadable file aside rather than overwrite what may be a shop's only copy.
    const auto keepFileAside = [&](const char *why) {
        if (!writer->writable())
            return;
        keptAside = storeFile::keepAside(m_path);
        if (keptAside.isEmpty()) {
            // It could not be moved: leave it untouched and keep this run's changes in memory.
            qCWarning(lcStore) << "store" << m_path << why << "and cannot be kept aside; kept in memory only";
            writer.reset();
        } else {
            qCWarning(lcStore) << "store" << m_path << why << "; kept aside as" << keptAside;
            rewrite = true;
        }
    };
    const auto entriesOf = [](std::vector<Loose> keys) {
        std::vector<Entry> out;
        out.reserve(keys.size());
        for (Loose &item : keys)
            out.push_back({item.key, std::make_shared<const std::string>(encode(Json(item.key)) + ':'),
                           std::move(item.slot)});
        return out;
    };
    std::vector<std::pair<std::string, std::shared_ptr<const StoreSlot>>> checked;
    std::shared_ptr<const storeFile::Snapshot> onDisk;
    storeFile::Journal journal;
    if (m_path.isEmpty()) {
        qCWarning(lcStore) << "no documents folder: the store is kept in memory only";
    } else {
        // Take the lock before reading, so that a second instance never reads a file we replace.
        // The store outlives its writer: the writer is joined in the destructor.
        writer = std::make_unique<FileWriter>(
            m_path,
            [this](bool ok, const QString &) {
                m_writesFailing = !ok;
                QMetaObject::invokeMethod(
                    this, [this] { reportWriteState(); }, Qt::QueuedConnection);
            },
            [this](std::vector<storeFile::Settled> settled) { readBackFromFile(settled); });
        storeFile::Loaded file = storeFile::readOrCreate(m_path, writer->writable());
        journal = file.journal;
        const std::string_view bytes = file.bytes();
        if (file.outcome == storeFile::Outcome::Unavailable) {
            // Not readable, nor creatable: the writer reports the cause and keeps trying.
            qCWarning(lcStore) << "store" << m_path << "cannot be opened";
            rewrite = true;
        } else if (file.outcome == storeFile::Outcome::Created || bytes.empty()) {
            rewrite = true;
        } else if (std::optional<QuickSplit> quick = splitQuick(bytes)) {
            // The small keys are answered from here on; the large values follow once checked.
            std::vector<Loose> inFile = quick->keys;
            publishLoaded(entriesOf(std::move(quick->keys)));
            if (m_beforeCheck)
                m_beforeCheck();
            bool bad = false;
            bool exact = quick->exact;
            {
                // With a journal applied, the values it left alone are found in the file's own bytes.
                std::vector<std::pair<std::string, std::string_view>> inBase;
                if (file.disk && file.base().data() != bytes.data()) {
                    if (std::optional<QuickSplit> base = splitQuick(file.base()))
                        inBase = std::move(base->large);
                }
                simdjson::dom::parser checker;
                for (const auto &[key, raw] : quick->large) {
                    checked.emplace_back(key, checkLarge(checker, raw, bytes.data() + bytes.size(), file.disk,
                                                         placeInFile(key, raw, bytes, file.base(), inBase)));
                    bad = bad || !checked.back().second;
                    exact = exact && checked.back().second && checked.back().second->textSize() == raw.size();
                }
            }
            file.release();
            if (exact && !bad) {
                // What the disk holds, as the writer's changes will name it.
                storeFile::Snapshot parts;
                for (Loose &item : inFile) {
                    if (!item.slot) {
                        const auto it = std::find_if(checked.begin(), checked.end(),
                                                     [&](const auto &c) { return c.first == item.key; });
                        item.slot = it->second;
                    }
                    parts.push_back(
                        item.slot->part(std::make_shared<const std::string>(encode(Json(item.key)) + ':')));
                }
                onDisk = std::make_shared<const storeFile::Snapshot>(std::move(parts));
            }
            // The keys already answered stay; only the values that fail go.
            if (bad)
                keepFileAside("holds a value that is not JSON");
        } else {
            std::optional<std::vector<Loose>> parsed = splitStoreFile(bytes);
            file.release();
            if (parsed)
                publishLoaded(entriesOf(std::move(*parsed)));
            else
                keepFileAside("is not a JSON object");
        }
    }

    std::lock_guard lock(m_mutex);
    if (!m_keysKnown)
        mergeLocked({});
    for (auto &[key, slot] : checked) {
        const auto it = findLocked(key);
        if (it == m_entries.end() || it->slot)
            continue; // written since the file was read: the write wins
        if (slot)
            it->slot = std::move(slot);
        else
            m_entries.erase(it);
    }
    if (writer && writer->writable()) {
        // A file kept aside takes its journal along: the next write starts the file afresh.
        if (!keptAside.isEmpty())
            writer->resume(nullptr, {});
        else
            writer->resume(std::move(onDisk), journal);
        writer->setRetryInterval(m_retryMs);
    }
    m_writer = std::move(writer);
    m_keptAside = keptAside;
    m_loaded = true;
    if (rewrite || m_writtenEarly)
        submitLocked();
    m_loadedCv.notify_all();
}

void Storage::publishLoaded(std::vector<Entry> loaded)
{
    std::lock_guard lock(m_mutex);
    mergeLocked(std::move(loaded));
    m_loadedCv.notify_all();
}

void Storage::mergeLocked(std::vector<Entry> loaded)
{
    // Writes made while the file was read win over what it held; new keys follow its keys.
    std::vector<Entry> early = std::move(m_entries);
    m_entries = std::move(loaded);
    bool changed = false;
    for (Entry &entry : early) {
        const auto it = findLocked(entry.key);
        if (it != m_entries.end()) {
            changed = changed || !sameDecoded(it->slot, entry.slot);
            it->slot = std::move(entry.slot);
        } else {
            m_entries.push_back(std::move(entry));
            changed = true;
        }
    }
    // Writes that change nothing leave the file alone: the sign-in page writes the language the
    // file holds already at every start, which must not rewrite a store of many megabytes.
    if (!changed)
        m_writtenEarly = false;
    m_keysKnown = true;
    if (!m_keysKnownCalls.empty())
        queueKeysKnownCalls();
}

void Storage::whenKeysKnown(QObject *context, std::function<void()> then)
{
    std::lock_guard lock(m_mutex);
    m_keysKnownCalls.emplace_back(context, std::move(then));
    if (m_keysKnown && m_keysKnownCalls.size() == 1)
        queueKeysKnownCalls();
}

void Storage::queueKeysKnownCalls()
{
    QMetaObject::invokeMethod(
        this, [this] { runKeysKnownCalls(); }, Qt::QueuedConnection);
}

void Storage::runKeysKnownCalls()
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> calls;
    {
        std::lock_guard lock(m_mutex);
        calls.swap(m_keysKnownCalls);
    }
    for (auto &[context, then] : calls) {
        if (context)
            then();
    }
}

void Storage::startLoading() const
{
    // The load only ever takes m_mutex after it has started: a caller may hold it here.
    std::call_once(m_loadStarted, [this] {
        m_loader = std::thread([self = const_cast<Storage *>(this)] { self->load(); });
        m_loaderMade.store(true, std::memory_order_release);
    });
}

void Storage::waitLoadedLocked(std::unique_lock<std::mutex> &lock) const
{
    startLoading();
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
    for (;;) {
        const auto it = findLocked(key);
        if (it != m_entries.end() && it->slot)
            return it->slot;
        // Absent once the keys are known; a large value still being checked is waited for.
        if (m_loaded || (it == m_entries.end() && m_keysKnown))
            return nullptr;
        startLoading();
        m_loadedCv.wait(lock);
    }
}

std::shared_ptr<const std::string> Storage::readText(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    return slot ? slot->text() : nullptr;
}

StoredText Storage::readTextAndVersion(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    return slot ? StoredText{slot->text(), slot->version()} : StoredText{};
}

StoredTextPlace Storage::textPlace(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    if (!slot)
        return {};
    if (slot->onDisk())
        return {nullptr, slot->disk(), slot->version()};
    return {slot->text(), nullptr, slot->version()};
}

bool Storage::patchText(const std::string &key, const StoreVersion &version,
                        std::vector<storeFile::Patch> patches)
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    if (!slot || !version || slot->version() != version)
        return false;
    if (patches.empty())
        return true;
    std::shared_ptr<const StoreSlot> next;
    if (slot->onDisk()) {
        next = std::make_shared<const StoreSlot>(
            std::make_shared<const storeFile::DiskText>(slot->disk()->patched(std::move(patches))));
    } else {
        std::string text = *slot->text();
        storeFile::applyPatches(text, patches);
        next = std::make_shared<const StoreSlot>(std::make_shared<const std::string>(std::move(text)));
    }
    std::lock_guard lock(m_mutex);
    const auto it = findLocked(key);
    if (it == m_entries.end() || !it->slot || it->slot->version() != version)
        return false;
    setEntryLocked(key, std::move(next));
    return true;
}

StoreVersion Storage::version(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    return slot ? slot->version() : nullptr;
}

bool Storage::stillHolds(const std::string &key, const StoreVersion &version) const
{
    std::lock_guard lock(m_mutex);
    const auto it = findLocked(key);
    return version && it != m_entries.end() && it->slot && it->slot->version() == version;
}

bool Storage::heldInFile(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    return slot && slot->onDisk();
}

std::shared_ptr<const storeFile::DiskText> Storage::inFile(const std::string &key) const
{
    const std::shared_ptr<const StoreSlot> slot = slotOf(key);
    return slot ? slot->disk() : nullptr;
}

void Storage::writeText(const std::string &key, std::string text, std::shared_ptr<const Json> decoded)
{
    auto slot = std::make_shared<const StoreSlot>(std::make_shared<const std::string>(std::move(text)),
                                                  std::move(decoded));
    std::lock_guard lock(m_mutex);
    setEntryLocked(key, std::move(slot));
}

void Storage::writeTextInFile(const std::string &key, std::shared_ptr<const storeFile::DiskText> text,
                              std::shared_ptr<const Json> decoded)
{
    auto slot = std::make_shared<const StoreSlot>(std::move(text), std::move(decoded));
    std::lock_guard lock(m_mutex);
    setEntryLocked(key, std::move(slot));
}

bool Storage::contains(const std::string &key) const
{
    std::unique_lock lock(m_mutex);
    if (findLocked(key) == m_entries.end())
        startLoading();
    m_loadedCv.wait(lock, [&] { return m_keysKnown || findLocked(key) != m_entries.end(); });
    return findLocked(key) != m_entries.end();
}

void Storage::setEntryLocked(const std::string &key, std::shared_ptr<const StoreSlot> slot)
{
    const auto it = findLocked(key);
    // A write that changes nothing leaves the file alone.
    if (it != m_entries.end() && sameDecoded(it->slot, slot))
        return;
    if (it == m_entries.end())
        m_entries.push_back(
            {key, std::make_shared<const std::string>(encode(Json(key)) + ':'), std::move(slot)});
    else if (auto old = std::exchange(it->slot, std::move(slot)))
        releaseOffThread(std::move(old)); // a catalogue takes long to free
    if (m_loaded) {
        submitLocked();
    } else {
        m_writtenEarly = true;
        m_loadedCv.notify_all(); // a reader waiting for this key's value from the file has it now
    }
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
    // The list the item joins may still be in the file being read, or being checked.
    startLoading();
    m_loadedCv.wait(lock, [&] {
        const auto it = findLocked(key);
        return it != m_entries.end() ? bool(it->slot) : m_keysKnown;
    });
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
        storeFile::Snapshot out;
        out.reserve(parts.size());
        for (const auto &[key, slot] : parts)
            out.push_back(slot->part(key));
        return out;
    });
}

void Storage::readBackFromFile(const std::vector<storeFile::Settled> &settled)
{
    std::vector<std::shared_ptr<const StoreSlot>> dropped; // freed here, on the writer's thread
    {
        std::lock_guard lock(m_mutex);
        for (const storeFile::Settled &s : settled) {
            for (Entry &e : m_entries) {
                if (!e.slot)
                    continue;
                if (e.slot->wrote(s.was)) {
                    dropped.push_back(
                        std::exchange(e.slot, std::make_shared<const StoreSlot>(s.now, *e.slot)));
                } else if (const auto added = storeFile::patchesSince(s.was.disk, e.slot->disk())) {
                    // Patched since it was taken: the same patches of the new file's text, so that
                    // the older file can go.
                    auto now = std::make_shared<const storeFile::DiskText>(
                        s.now->patched(std::vector<storeFile::Patch>(added->begin(), added->end())));
                    dropped.push_back(
                        std::exchange(e.slot, std::make_shared<const StoreSlot>(std::move(now), *e.slot)));
                }
            }
        }
    }
    if (!dropped.empty())
        QMetaObject::invokeMethod(
            this, [this] { emit valuesInFile(); }, Qt::QueuedConnection);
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
    for (const Entry &e : m_entries) {
        if (const std::shared_ptr<const Json> value = e.slot->value())
            out[e.key] = *value;
    }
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
    return storage(Storage::LoadStart::AtOnce);
}

Storage &storage(Storage::LoadStart start)
{
    static Storage &instance = [start]() -> Storage & {
        static Storage made(Storage::defaultPath(), start);
        // Its signals are delivered on the application's thread, even when a worker asked first.
        if (QCoreApplication *app = QCoreApplication::instance(); app && made.thread() != app->thread())
            made.moveToThread(app->thread());
        // A program that ends while the file is still being read waits for the read before the
        // libraries' objects that it uses go: those made after this store are gone before it.
        qAddPostRoutine([] { made.finishStartedLoading(); });
        return made;
    }();
    return instance;
}
