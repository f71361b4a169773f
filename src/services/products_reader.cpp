#include "products_reader.h"

#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <new>
#include <simdjson.h>
#include <system_error>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "models/catalogue_index.h"
#include "models/product_fields.h"
#include "utils/json_read.h"
#include "utils/worker.h"

namespace catalogue {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The value as the JSON decoder would give it: a whole number that is not negative is unsigned.
Json toJson(element e)
{
    switch (e.type()) {
    case element_type::NULL_VALUE:
        return Json();
    case element_type::BOOL:
        return Json(e.get_bool().value_unsafe());
    case element_type::INT64: {
        const int64_t v = e.get_int64().value_unsafe();
        return v >= 0 ? Json(uint64_t(v)) : Json(v);
    }
    case element_type::UINT64:
        return Json(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return Json(e.get_double().value_unsafe());
    case element_type::STRING:
        return Json(std::string(e.get_string().value_unsafe()));
    case element_type::ARRAY: {
        Json list = Json::array();
        const simdjson::dom::array children = e.get_array().value_unsafe();
        for (element child : children)
            list.push_back(toJson(child));
        return list;
    }
    case element_type::OBJECT: {
        Json map = Json::object();
        const simdjson::dom::object members = e.get_object().value_unsafe();
        for (const auto &[key, child] : members)
            map[std::string(key)] = toJson(child); // a key given twice: first place, last value
        return map;
    }
    }
    return Json();
}

// Every key Product::fromJson reads.
constexpr std::array<std::string_view, 24> kKeys = {"product_external_id",
                                                    "product_package",
                                                    "product_package_name",
                                                    "useWeight",
                                                    "product_id",
                                                    "parent_product_id",
                                                    "product_name",
                                                    "is_group",
                                                    "product_mark",
                                                    "product_type",
                                                    "product_image",
                                                    "product_unit",
                                                    "product_without_vat",
                                                    "product_article",
                                                    "product_in_gs1",
                                                    "product_price",
                                                    "count",
                                                    "product_vat_percent",
                                                    "product_barcode",
                                                    "classifier_class_code",
                                                    "commitent_tin",
                                                    "created_at",
                                                    "is_favourite",
                                                    "product_price_is_set_cashbox"};

// Keys whose texts recur across the catalogue (groups, packages, classifier codes): each distinct
// text is made once and shared by the records, which saves both the time and the memory.
constexpr std::array<bool, kKeys.size()> kShared = {false, true,  true,  true,  false, true,  false, false,
                                                    false, false, false, false, false, false, false, false,
                                                    false, false, false, true,  true,  false, false, false};

// Whether the `n` bytes at `a` and at `b` are the same, for n of 4 or more: a few word
// comparisons, where a call to memcmp would cost more than the comparing.
[[gnu::always_inline]] inline bool sameBytes(const char *a, const char *b, size_t n)
{
    if (n < 8) {
        uint32_t x, y, u, v;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&u, a + n - 4, 4);
        std::memcpy(&v, b + n - 4, 4);
        return x == y && u == v;
    }
    uint64_t x, y;
    for (size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
}

class Interner
{
public:
    QString get(std::string_view s)
    {
        // Neighbouring entries mostly repeat the texts just seen (a group's products follow one
        // another): those are found without hashing the whole text. An empty text is left to the
        // table, so that a slot never filled cannot stand for it.
        Recent &recent = m_recent[recentSlot(s)];
        if (!s.empty() && recent.text.size() == s.size() &&
            (s.size() < 4 ? s == recent.text : sameBytes(s.data(), recent.text.data(), s.size())))
            return recent.value;
        QString text;
        if (const auto it = m_texts.find(s); it != m_texts.end()) {
            text = it->second;
        } else {
            text = QString::fromUtf8(s.data(), qsizetype(s.size()));
            if (m_texts.size() < kLimit)
                m_texts.emplace(std::string(s), text);
        }
        recent.text.assign(s);
        recent.value = text;
        return text;
    }

private:
    static constexpr size_t kLimit = 50000;
    struct Recent
    {
        std::string text;
        QString value;
    };
    static size_t recentSlot(std::string_view s)
    {
        return s.empty() ? 0 : (s.size() * 7 + uint8_t(s.back()) * 3 + uint8_t(s[s.size() / 2])) & 63;
    }
    std::unordered_map<std::string, QString, TextHash, std::equal_to<>> m_texts;
    std::array<Recent, 64> m_recent;
};

// A slot for each key that tells the 24 keys apart, so each member name costs one comparison.
constexpr size_t keySlot(std::string_view key)
{
    return (key.size() + uint8_t(key[key.size() - 2]) + uint8_t(key[key.size() / 2]) * 22) & 63;
}

constexpr std::array<int8_t, 64> kSlots = [] {
    std::array<int8_t, 64> table{};
    table.fill(-1);
    for (size_t i = 0; i < kKeys.size(); ++i)
        table[keySlot(kKeys[i])] = int8_t(i);
    return table;
}();
static_assert(
    [] {
        for (size_t i = 0; i < kKeys.size(); ++i)
            if (kSlots[keySlot(kKeys[i])] != int8_t(i))
                return false;
        return true;
    }(),
    "two product keys share a slot");

constexpr int keyIndex(std::string_view key)
{
    if (key.size() < 2)
        return -1;
    const int i = kSlots[keySlot(key)];
    return i >= 0 && kKeys[size_t(i)].size() == key.size() &&
                   sameBytes(kKeys[size_t(i)].data(), key.data(), key.size())
               ? i
               : -1;
}

[[noreturn]] void fail(const char *key, const char *what)
{
    throw ConversionError(std::string("\"") + key + "\": " + what);
}

QString text(element e)
{
    const std::string_view s = e.get_string().value_unsafe();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// parseDecimal of the text, without the detour through a QString for the plain decimal texts that
// make up nearly every catalogue: those the check below passes and from_chars reads whole are read
// just as parseDecimal reads them; anything else goes to parseDecimal itself.
std::optional<double> decimalOfText(std::string_view s)
{
    const auto isDigit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const size_t sign = i;
    size_t digits = 0;
    for (; isDigit(i); ++i)
        ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; isDigit(i); ++i)
            ++digits;
    bool plain = digits > 0;
    if (plain && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponent = 0;
        for (; isDigit(i); ++i)
            ++exponent;
        plain = exponent > 0;
    }
    if (plain && i == s.size()) {
        double value = 0;
        const auto read = std::from_chars(s.data() + sign, s.data() + s.size(), value);
        if (read.ec == std::errc() && read.ptr == s.data() + s.size())
            return sign && s[0] == '-' ? -value : value;
    }
    return parseDecimal(QString::fromUtf8(s.data(), qsizetype(s.size())));
}

// The number read from the value's text form, as jsonRead::decimalOr reads it, without making that
// text: a whole number's decimal digits and a normal double's shortest text both read back to the
// nearest double, which is what a conversion gives directly.
std::optional<double> decimalOf(element v)
{
    switch (v.type()) {
    case element_type::INT64:
        return double(v.get_int64().value_unsafe());
    case element_type::UINT64:
        return double(v.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
        const double d = v.get_double().value_unsafe();
        if (d == 0)
            return 0.0; // its text is "0.0", minus zero included
        if (std::fabs(d) >= std::numeric_limits<double>::min())
            return d;
        return parseDecimal(jsonRead::textForm(Json(d))); // below the normal range: as its text reads
    }
    case element_type::STRING:
        return decimalOfText(v.get_string().value_unsafe());
    default:
        return std::nullopt; // true, false, a list or a map: their text is no number
    }
}

// One parsed entry, read with the jsonRead rules: each key found in one pass, the last one given
// winning as with the decoder.
class DomFields
{
public:
    DomFields(simdjson::dom::object map, Interner &shared) : m_shared(shared)
    {
        for (const auto &[key, value] : map) {
            const int i = keyIndex(key);
            if (i >= 0) {
                m_at[size_t(i)] = value;
                m_has[size_t(i)] = true;
            }
        }
    }

    // The accessors are inlined where they are called with a key's text, so that the key's slot
    // is worked out as the program is compiled rather than for every entry.
    [[gnu::always_inline]] const element *find(const char *key) const { return at(indexOf(key)); }
    [[gnu::always_inline]] bool isAbsent(const char *key) const
    {
        const element *v = find(key);
        return !v || v->is_null();
    }
    [[gnu::always_inline]] std::optional<QString> optText(const char *key) const
    {
        const int i = indexOf(key);
        return optTextAt(i, kShared[size_t(i)], key);
    }
    [[gnu::always_inline]] QString requiredText(const char *key) const
    {
        return requiredTextAt(indexOf(key), key);
    }
    [[gnu::always_inline]] bool isTrue(const char *key) const
    {
        const element *v = find(key);
        return v && v->is_bool() && v->get_bool().value_unsafe();
    }
    [[gnu::always_inline]] bool boolOr(const char *key, bool fallback) const
    {
        return boolOrAt(indexOf(key), key, fallback);
    }
    [[gnu::always_inline]] double decimalOr(const char *key, double fallback) const
    {
        return decimalOrAt(indexOf(key), key, fallback);
    }
    [[gnu::always_inline]] Json valueOrNull(const char *key) const
    {
        const element *v = find(key);
        return v ? toJson(*v) : Json();
    }
    [[gnu::always_inline]] std::optional<qint64> integer(const char *key) const
    {
        const element *v = find(key);
        if (v && v->is_int64())
            return v->get_int64().value_unsafe();
        return std::nullopt;
    }

private:
    [[gnu::always_inline]] static int indexOf(const char *key)
    {
        const int i = keyIndex(key);
        if (i < 0)
            throw std::logic_error("a product key the fast reader does not know");
        return i;
    }
    const element *at(int i) const { return m_has[size_t(i)] ? &m_at[size_t(i)] : nullptr; }

    std::optional<QString> optTextAt(int i, bool shared, const char *key) const
    {
        const element *v = at(i);
        if (!v || v->is_null())
            return std::nullopt;
        if (!v->is_string())
            fail(key, "not a text");
        if (shared)
            return m_shared.get(v->get_string().value_unsafe());
        return text(*v);
    }
    QString requiredTextAt(int i, const char *key) const
    {
        const element *v = at(i);
        if (!v || !v->is_string())
            fail(key, "a text is required");
        return text(*v);
    }
    bool boolOrAt(int i, const char *key, bool fallback) const
    {
        const element *v = at(i);
        if (!v || v->is_null())
            return fallback;
        if (!v->is_bool())
            fail(key, "not a boolean");
        return v->get_bool().value_unsafe();
    }
    double decimalOrAt(int i, const char *key, double fallback) const
    {
        const element *v = at(i);
        if (!v || v->is_null())
            return fallback;
        const std::optional<double> number = decimalOf(*v);
        if (!number)
            fail(key, "not a number");
        return *number;
    }

    Interner &m_shared;
    std::array<element, kKeys.size()> m_at;
    std::array<bool, kKeys.size()> m_has{};
};

void appendMinified(std::string &out, std::string_view raw)
{
    const size_t at = out.size();
    out.resize(at + raw.size() + simdjson::SIMDJSON_PADDING);
    size_t length = 0;
    if (!minifyJson(raw.data(), raw.size(), out.data() + at, length))
        throw ConversionError("a catalogue entry cannot be re-encoded");
    out.resize(at + length);
}

// Where setting "is_favourite" to the mark on the decoded entry changes its text (`at` within
// `raw`): the value where the key stands (its last place, which the decoder keeps), else the key
// added at the end.
storeFile::Patch markPatch(std::string_view raw, simdjson::dom::object map, bool mark)
{
    const std::string value = mark ? "true" : "false";
    const std::vector<std::string_view> values = jsonChildSpans(raw);
    std::string_view last;
    size_t i = 0;
    for (const auto &member : map) {
        if (i < values.size() && member.key == "is_favourite")
            last = values[i];
        ++i;
    }
    if (!last.data())
        return {raw.size() - 1, 0, (map.size() ? ",\"is_favourite\":" : "\"is_favourite\":") + value};
    return {size_t(last.data() - raw.data()), last.size(), value};
}

// True when [p, end), which starts outside a text, has no blank outside its texts: the compact
// form of the JSON it holds, as it stands.
bool compactAsIs(const char *p, const char *end)
{
    bool inText = false;
    const char *opened = p;
    while (p < end) {
        const char *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        const char *const stop = quote ? quote : end;
        if (!inText && std::any_of(p, stop, isJsonBlank))
            return false;
        if (!quote)
            break;
        if (inText) {
            size_t slashes = 0;
            while (quote - slashes > opened && quote[-1 - std::ptrdiff_t(slashes)] == '\\')
                ++slashes;
            if (slashes % 2) { // an escaped quote, within the text
                p = quote + 1;
                continue;
            }
        }
        inText = !inText;
        opened = quote + 1;
        p = quote + 1;
    }
    return !inText;
}

const char *skipBlanks(const char *p, const char *end)
{
    while (p < end && isJsonBlank(*p))
        ++p;
    return p;
}

// Parses one value of a larger text by itself: where it lies when the memory after it reaches far
// enough for the parser's padding (bytes it reads there but never uses), else from a small copy.
// Its buffers are reused from value to value, so they stay small and warm.
class ValueParser
{
public:
    ValueParser(const char *readableEnd, size_t maxDepth) : m_readableEnd(readableEnd)
    {
        m_ready = !m_parser.allocate(kFirstCapacity, maxDepth);
    }
    // A text still arriving can be read further as it grows.
    void setReadableEnd(const char *readableEnd) { m_readableEnd = readableEnd; }

    // The value of [begin, end), or nothing when that is not one valid JSON value.
    std::optional<element> parse(const char *begin, const char *end)
    {
        const size_t n = size_t(end - begin);
        const char *at = begin;
        if (size_t(m_readableEnd - end) < simdjson::SIMDJSON_PADDING) {
            m_copy.reserve(n + simdjson::SIMDJSON_PADDING);
            m_copy.assign(begin, n);
            at = m_copy.data();
        }
        element value;
        if (!m_ready || m_parser.parse(at, n, false).get(value))
            return std::nullopt;
        return value;
    }

private:
    static constexpr size_t kFirstCapacity = 64 * 1024;
    const char *m_readableEnd;
    simdjson::dom::parser m_parser;
    std::string m_copy;
    bool m_ready = false;
};

// Where the map that starts at `p` most likely ends: after its first '}' that a comma or the list's
// end follows. A '}' inside a text or a nested value gives a span the parser refuses.
const char *likelyMapEnd(const char *p, const char *end)
{
    for (++p; (p = static_cast<const char *>(std::memchr(p, '}', size_t(end - p)))); ++p) {
        const char *next = skipBlanks(p + 1, end);
        if (next < end && (*next == ',' || *next == ']'))
            return p + 1;
    }
    return nullptr;
}

// The first place from `p` that looks like the start of a list entry that is a map: a '{' after
// "}," with blanks perhaps between.
const char *likelyEntryStart(const char *p, const char *end)
{
    for (; (p = static_cast<const char *>(std::memchr(p, '}', size_t(end - p)))); ++p) {
        const char *next = skipBlanks(p + 1, end);
        if (next < end && *next == ',') {
            next = skipBlanks(next + 1, end);
            if (next < end && *next == '{')
                return next;
        }
    }
    return nullptr;
}

// Walks list entries from `p`, the list's '[' when `opening`, else the start of an entry: each is
// parsed by itself and given to `read(begin, end, value)`. Returns the start of the first entry at
// or after `stop` (when given), or the place after the list's ']'; nothing when the text there is
// not a list of valid JSON values.
template <class F>
const char *walkEntries(ValueParser &parser, const char *p, bool opening, const char *stop, const char *end,
                        F &&read)
{
    if (opening) {
        p = skipBlanks(p + 1, end);
        if (p < end && *p == ']')
            return p + 1;
    }
    for (;;) {
        if (stop && p >= stop)
            return p;
        if (p >= end)
            return nullptr;
        const char *entryEnd = *p == '{' ? likelyMapEnd(p, end) : nullptr;
        std::optional<element> value = entryEnd ? parser.parse(p, entryEnd) : std::nullopt;
        if (!value) {
            const char *exact = jsonValueEnd(p, end);
            if (exact == entryEnd || exact == p || !(value = parser.parse(p, exact)))
                return nullptr;
            entryEnd = exact;
        }
        read(p, entryEnd, *value);
        p = skipBlanks(entryEnd, end);
        if (p == end)
            return nullptr;
        if (*p == ']')
            return p + 1;
        if (*p != ',')
            return nullptr;
        p = skipBlanks(p + 1, end);
    }
}

// Below this a list is read in one walk: starting threads would cost more than they save.
constexpr size_t kSlicedFrom = 1 << 20;

// A slice that keeps the records it read gathers the catalogue index's run of them once read
// whole, on the thread that read them, while those records are in its caches.
template <class Slice> void finishSlice(Slice &slice)
{
    if constexpr (requires { slice.run; })
        slice.run = CatalogueIndex::gatherRun(slice.products);
}

// The slices' runs, offered for the list that they make in order; none unless each has its own.
template <class Slice> void offerRuns(const std::vector<Slice> &slices)
{
    std::vector<std::shared_ptr<CatalogueRunIndex>> runs;
    for (const Slice &s : slices) {
        if (!s.run)
            return;
        runs.push_back(s.run);
    }
    CatalogueIndex::offerRuns(std::move(runs));
}

// Reads the list whose '[' is at `list` into `slices`, each made by `make()` and given its entries
// in list order by `read(begin, end, value)`; `listEnd` is one past the list's ']' when what follows
// tells it, else null. Nesting deeper than `depth` within an entry is refused, as the decoder
// refuses it. A large list is read in a few slices side by side, each starting where an entry
// seems to start, and kept only when each slice ended exactly where the next began and the last at
// the list's end: then together they walked it as one walk from its start would. Otherwise, and
// for a small list, it is walked from its start in one slice. Returns one past the list's ']', or
// null when the text there is not a list of valid JSON values.
// With `opening` false, `list` is where an entry starts within the list rather than its '['.
template <class Slice, class Make>
const char *readList(std::vector<Slice> &slices, Make make, const char *list, const char *listEnd,
                     const char *end, const char *readable, size_t depth, bool opening = true)
{
    const size_t count = listEnd && size_t(listEnd - list) >= kSlicedFrom
                             ? size_t(std::clamp(QThread::idealThreadCount() - 1, 1, 8))
                             : 1;
    std::vector<const char *> starts{list};
    const size_t per = listEnd ? size_t(listEnd - list) / count : 0;
    for (size_t s = 1; s < count; ++s) {
        const char *at = likelyEntryStart(list + s * per, listEnd);
        if (at && at > starts.back())
            starts.push_back(at);
    }
    if (starts.size() > 1) {
        starts.push_back(listEnd);
        slices.clear();
        for (size_t s = 0; s + 1 < starts.size(); ++s)
            slices.push_back(make());
        std::vector<const char *> ends(slices.size());
        const auto walk = [&](size_t s) {
            ValueParser parser(readable, depth);
            const char *stop = s + 1 < slices.size() ? starts[s + 1] : nullptr;
            ends[s] = walkEntries(parser, starts[s], s == 0 && opening, stop, end,
                                  [&](const char *b, const char *e, element v) { slices[s].read(b, e, v); });
            finishSlice(slices[s]);
        };
        std::vector<std::future<void>> others;
        for (size_t s = 1; s < slices.size(); ++s)
            others.push_back(std::async(std::launch::async, walk, s));
        bool whole = true;
        try {
            walk(0);
        } catch (...) {
            whole = false;
        }
        for (std::future<void> &f : others) {
            try {
                f.get();
            } catch (...) {
                whole = false;
            }
        }
        for (size_t s = 0; whole && s < slices.size(); ++s)
            whole = ends[s] == starts[s + 1];
        if (whole)
            return listEnd;
        // A slice started inside a text, or an entry failed: the walk from the start decides.
    }
    slices.clear();
    slices.push_back(make());
    ValueParser parser(readable, depth);
    const char *const ended =
        walkEntries(parser, list, opening, nullptr, end,
                    [&](const char *b, const char *e, element v) { slices[0].read(b, e, v); });
    finishSlice(slices[0]);
    return ended;
}

// One past the ']' of a list that ends the text but for blanks, or ends the text's map when the
// list is the map's last member; null otherwise.
const char *listEndOf(const char *p, const char *end, bool inMap)
{
    const char *q = end;
    while (q > p && isJsonBlank(q[-1]))
        --q;
    if (inMap) {
        if (q == p || q[-1] != '}')
            return nullptr;
        --q;
        while (q > p && isJsonBlank(q[-1]))
            --q;
    }
    return q > p + 1 && q[-1] == ']' ? q : nullptr;
}

template <class Slice> Lines productsOf(std::vector<Slice> &slices)
{
    if (slices.size() == 1)
        return std::move(slices.front().products);
    Lines out;
    size_t n = 0;
    for (const Slice &s : slices)
        n += s.products.size();
    out.reserve(n);
    for (Slice &s : slices)
        std::move(s.products.begin(), s.products.end(), std::back_inserter(out));
    return out;
}

struct StoredSlice
{
    Interner shared;
    Lines products;

    void read(const char *, const char *, element value)
    {
        simdjson::dom::object map;
        if (value.get_object().get(map))
            throw ConversionError("a stored catalogue entry is not an object");
        auto product = std::make_shared<Product>();
        readProductFields(DomFields(map, shared), *product);
        products.push_back(std::move(product));
    }
};

// An entry whose text the marks change, and the change within the entry's text.
struct Remark
{
    const char *begin;
    const char *end;
    storeFile::Patch change;
};

// The changes `remarks` make to the list's text, for entries that stand at their places from
// `list` in the text as it came, onto `patches`; `grown` is what the patches before add to the
// text, and is kept up.
void addPatches(std::vector<storeFile::Patch> &patches, qint64 &grown, const char *list,
                const std::vector<Remark> &remarks)
{
    for (const Remark &r : remarks) {
        const storeFile::Patch &c = r.change;
        patches.push_back({size_t(qint64(r.begin - list) + grown) + c.at, c.erase, c.insert});
        grown += qint64(c.insert.size()) - qint64(c.erase);
    }
}

// [from, to) made compact onto `out`, with the entries of `remarks` (in order, within the range)
// in their changed form.
void appendRemarked(std::string &out, const char *from, const char *to, const std::vector<Remark> &remarks)
{
    for (const Remark &r : remarks) {
        // The change stands outside any text of the entry: the parts around it minify as the whole would.
        const char *const changed = r.begin + r.change.at;
        appendMinified(out, std::string_view(from, size_t(changed - from)));
        appendMinified(out, r.change.insert);
        from = changed + r.change.erase;
    }
    appendMinified(out, std::string_view(from, size_t(to - from)));
}

struct ReplySlice
{
    const Marks *marks = nullptr;
    Interner *interner = nullptr; // shared with other slices of the same thread, else `own`
    Interner own;
    Lines products;
    std::shared_ptr<CatalogueRunIndex> run; // gathered once the slice is read whole
    std::vector<Remark> remarks;

    void read(const char *begin, const char *end, element value)
    {
        simdjson::dom::object map;
        if (value.get_object().get(map))
            throw ConversionError("a catalogue entry is not an object");
        const DomFields fields(map, interner ? *interner : own);
        auto product = std::make_shared<Product>();
        readProductFields(fields, *product);
        if (!marks->empty()) {
            const element *id = fields.find("product_id");
            std::string_view idText;
            if (id && !id->get_string().get(idText)) {
                const auto mark = marks->find(idText);
                if (mark != marks->end()) {
                    product->is_favourite = mark->second;
                    // The text stays as it is when it holds that mark already.
                    const element *now = fields.find("is_favourite");
                    if (!now || !now->is_bool() || now->get_bool().value_unsafe() != mark->second) {
                        const std::string_view raw(begin, size_t(end - begin));
                        remarks.push_back({begin, end, markPatch(raw, map, mark->second)});
                    }
                }
            }
        }
        products.push_back(std::move(product));
    }
};

void addMark(Marks &marks, std::optional<std::string_view> id, std::optional<bool> mark)
{
    if (id && mark)
        marks.insert_or_assign(std::string(*id), *mark);
}

struct MarksSlice
{
    Marks marks;

    void read(const char *, const char *, element value)
    {
        simdjson::dom::object map;
        if (value.get_object().get(map))
            return;
        std::optional<std::string_view> id;
        std::optional<bool> mark;
        for (const auto &[key, v] : map) {
            if (key == "product_id")
                id = v.is_string() ? std::optional(v.get_string().value_unsafe()) : std::nullopt;
            else if (key == "is_favourite")
                mark = v.is_bool() ? std::optional(v.get_bool().value_unsafe()) : std::nullopt;
        }
        addMark(marks, id, mark);
    }
};

// The end of what may be read of a string: its whole capacity.
const char *readableEnd(const std::string &text)
{
    return text.data() + text.capacity();
}

// The entries of a reply read while it arrived: those of its "data" list from its start to `next`,
// in `slices`, in list order.
struct Arrived
{
    const char *list = nullptr; // the list's '['
    const char *next = nullptr; // the start of the first entry not read, once entries were read
    std::vector<ReplySlice> slices;
    std::string text; // [list, next) made compact: the start of the stored text, unless spooled
    // With a spool, the body's bytes stand in it at their places in the body, up to `spooled`; the
    // text above is not made. While `onDisk`, [list, next) is compact as it came, and the stored
    // text is its bytes there with `patches` (the changed marks), which make it `grown` longer.
    std::shared_ptr<storeFile::DiskFile> spool;
    size_t spooled = 0;
    bool onDisk = false;
    std::vector<storeFile::Patch> patches;
    qint64 grown = 0;
};

// The list [list, listEnd) of the body from `begin` as the spool holds it, with the changes of
// the marks: null unless the list was compact as it came and all of it could be spooled.
// `slices` from `from` on are those read after `arrived.next`.
std::shared_ptr<const storeFile::DiskText> listInSpool(Arrived &arrived, const char *begin, const char *list,
                                                       const char *listEnd,
                                                       const std::vector<ReplySlice> &slices, size_t from)
{
    if (!arrived.onDisk || !arrived.spool || !compactAsIs(arrived.next, listEnd))
        return nullptr;
    const size_t spooled = arrived.spooled;
    const size_t upTo = size_t(listEnd - begin);
    if (spooled > upTo || !arrived.spool->write(qint64(spooled), begin + spooled, upTo - spooled))
        return nullptr;
    qint64 grown = arrived.grown;
    std::vector<storeFile::Patch> patches = std::move(arrived.patches);
    for (size_t i = from; i < slices.size(); ++i)
        addPatches(patches, grown, list, slices[i].remarks);
    storeFile::DiskText text =
        storeFile::DiskText::inFile(arrived.spool, qint64(list - begin), size_t(listEnd - list));
    text.size = size_t(qint64(text.stored) + grown);
    text.patches = std::move(patches);
    return std::make_shared<const storeFile::DiskText>(std::move(text));
}

// The reply is walked member by member without a tape of the whole: each member other than "data"
// is parsed by itself, and "data" entry by entry, in place. Entries read while the reply arrived
// (`arrived`) are taken as they are when the walk finds the list where they were read.
std::optional<Read> readReplyFast(std::string_view body, const Marks &marks, Arrived *arrived = nullptr)
{
    const char *const begin = body.data();
    const char *const end = begin + body.size();
    // A byte array's capacity may count room before its data: only its own bytes are trusted, so
    // the entries near its end are read from a copy.
    const char *const readable = end;
    const char *p = skipBlanks(begin, end);
    if (p == end || *p != '{')
        return std::nullopt;
    p = skipBlanks(p + 1, end);
    ValueParser members(readable, kMaxJsonDepth - 1);
    Read out;
    std::vector<ReplySlice> slices;
    const char *list = nullptr;
    const char *listEnd = nullptr;
    // The stored text of a large list is made while its entries are read, as though no mark
    // changed one: its fresh memory is paid for on another thread. Joined before `out` goes.
    std::future<void> copying;
    bool copied = false;
    // What the read ahead made compact, its own entries' changed marks in it.
    const char *arrivedEnd = nullptr;
    size_t arrivedText = 0;
    size_t arrivedSlices = 0;
    bool spooledAsIs = false;
    for (;;) {
        if (p == end || *p != '"')
            return std::nullopt;
        const char *keyEnd = jsonValueEnd(p, end);
        if (keyEnd - p < 2 || keyEnd[-1] != '"')
            return std::nullopt;
        const std::string_view key(p + 1, size_t(keyEnd - p - 2));
        // A key with escapes or outside UTF-8 is left to the decoder.
        if (std::any_of(key.begin(), key.end(), [](char c) { return c == '\\' || uint8_t(c) < 0x20; }) ||
            !simdjson::validate_utf8(key.data(), key.size()))
            return std::nullopt;
        p = skipBlanks(keyEnd, end);
        if (p == end || *p != ':')
            return std::nullopt;
        p = skipBlanks(p + 1, end);
        if (key == "data") {
            if (list || p == end || *p != '[')
                return std::nullopt;
            list = p;
            const char *likelyEnd = listEndOf(list, end, true);
            const bool resume = arrived && arrived->list == list && arrived->next;
            // A spooled list's text read ahead was not made: the whole is made here, unless the
            // spool holds it as it is.
            const bool textResumes = resume && !arrived->spool;
            spooledAsIs = resume && arrived->spool && arrived->onDisk;
            if (textResumes) {
                arrivedEnd = arrived->next;
                arrivedText = arrived->text.size();
            }
            if (likelyEnd && size_t(likelyEnd - list) >= kSlicedFrom && !spooledAsIs)
                copying =
                    std::async(std::launch::async, [&out, &marks, list, likelyEnd, textResumes, arrived] {
                        const char *from = list;
                        if (textResumes) {
                            // What was read ahead was made compact meanwhile.
                            out.itemsText = std::move(arrived->text);
                            from = arrived->next;
                        } else {
                            out.itemsText.reserve(size_t(likelyEnd - list) + marks.size() * 24 +
                                                  simdjson::SIMDJSON_PADDING);
                        }
                        appendMinified(out.itemsText, std::string_view(from, size_t(likelyEnd - from)));
                    });
            listEnd = readList(
                slices,
                [&] {
                    ReplySlice s;
                    s.marks = &marks;
                    return s;
                },
                resume ? skipBlanks(arrived->next, end) : list, likelyEnd, end, readable, kMaxJsonDepth - 2,
                !resume);
            if (resume && listEnd) {
                arrivedSlices = arrived->slices.size();
                slices.insert(slices.begin(), std::make_move_iterator(arrived->slices.begin()),
                              std::make_move_iterator(arrived->slices.end()));
            }
            if (copying.valid()) {
                try {
                    copying.get();
                    copied = listEnd && listEnd == likelyEnd;
                } catch (const std::exception &) {
                    // Made again below, should the list be read.
                }
            }
            if (!listEnd)
                return std::nullopt;
            p = listEnd;
        } else {
            const char *valueEnd = jsonValueEnd(p, end);
            if (valueEnd == p || !members.parse(p, valueEnd))
                return std::nullopt;
            p = valueEnd;
        }
        p = skipBlanks(p, end);
        if (p == end)
            return std::nullopt;
        if (*p == '}')
            break;
        if (*p != ',')
            return std::nullopt;
        p = skipBlanks(p + 1, end);
    }
    if (!list || skipBlanks(p + 1, end) != end)
        return std::nullopt;

    offerRuns(slices);
    out.products = productsOf(slices);
    if (spooledAsIs) {
        // Read back from the spool until the store's file holds it: never made again in memory.
        out.itemsOnDisk = listInSpool(*arrived, begin, list, listEnd, slices, arrivedSlices);
        if (out.itemsOnDisk)
            return out;
    }
    // The text read ahead holds its entries' changed marks already: while it was copied whole, only
    // what came after it is made again.
    const bool keepArrived = copied && arrivedEnd;
    const size_t kept = keepArrived ? arrivedSlices : 0;
    std::vector<Remark> remarks;
    for (size_t i = kept; i < slices.size(); ++i)
        std::move(slices[i].remarks.begin(), slices[i].remarks.end(), std::back_inserter(remarks));
    if (copied && remarks.empty())
        return out;
    const char *from = keepArrived ? arrivedEnd : list;
    out.itemsText.resize(keepArrived ? arrivedText : 0); // its memory, touched already, is written again
    out.itemsText.reserve(out.itemsText.size() + size_t(listEnd - from) + remarks.size() * 24 +
                          simdjson::SIMDJSON_PADDING);
    appendRemarked(out.itemsText, from, listEnd, remarks);
    return out;
}

// The store's copy, a list, read in slices; null when the fast reader cannot vouch for it.
template <class Slice> std::optional<std::vector<Slice>> storedSlices(const std::string &text)
{
    const char *const end = text.data() + text.size();
    const char *const list = skipBlanks(text.data(), end);
    const char *const listEnd = listEndOf(list, end, false);
    if (list == end || *list != '[' || !listEnd)
        return std::nullopt;
    std::vector<Slice> slices;
    if (readList(
            slices, [] { return Slice(); }, list, listEnd, end, readableEnd(text), kMaxJsonDepth - 1) !=
        listEnd)
        return std::nullopt;
    return slices;
}

std::optional<Lines> readStoredFast(const std::string &text)
{
    std::optional<std::vector<StoredSlice>> slices = storedSlices<StoredSlice>(text);
    if (!slices)
        return std::nullopt;
    return productsOf(*slices);
}

std::optional<Marks> marksOfFast(const std::string &text)
{
    std::optional<std::vector<MarksSlice>> slices = storedSlices<MarksSlice>(text);
    if (!slices)
        return std::nullopt;
    Marks marks = std::move(slices->front().marks);
    for (size_t s = 1; s < slices->size(); ++s)
        for (auto &[id, mark] : (*slices)[s].marks)
            marks.insert_or_assign(id, mark);
    return marks;
}

// The decoder's reading of the reply, for what the fast reader does not vouch for.
Read readReplyDecoded(std::string_view body, const Marks &marks)
{
    Json parsed = parseJsonOrDiscarded(body);
    if (!parsed.is_object())
        throw ConversionError("the catalogue reply is not a JSON object");
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_array())
        throw ConversionError("the catalogue reply holds no \"data\" list");
    for (const Json &entry : *data)
        if (!entry.is_object())
            throw ConversionError("a catalogue entry is not an object");
    Json items = std::move(*data);
    releaseOffThread(std::move(parsed));
    if (!marks.empty()) {
        for (Json &item : items) {
            const auto id = item.find("product_id");
            if (id == item.end() || !id->is_string())
                continue;
            const auto mark = marks.find(id->get_ref<const std::string &>());
            if (mark != marks.end())
                item["is_favourite"] = mark->second;
        }
    }
    Read out;
    out.products.reserve(items.size());
    for (const Json &item : items)
        out.products.push_back(Product::fromJsonPtr(item));
    out.itemsText = items.dump(-1, ' ', false, Json::error_handler_t::replace);
    releaseOffThread(std::move(items));
    return out;
}

} // namespace

Marks marksOf(const std::string &storedText)
{
    try {
        if (auto fast = marksOfFast(storedText))
            return std::move(*fast);
    } catch (const std::exception &) {
        // The decoder decides.
    }
    Marks marks;
    const Json stored = parseJsonOrDiscarded(storedText);
    if (!stored.is_array())
        return marks;
    for (const Json &entry : stored) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("product_id");
        const auto mark = entry.find("is_favourite");
        if (id != entry.end() && id->is_string() && mark != entry.end() && mark->is_boolean())
            addMark(marks, id->get_ref<const std::string &>(), mark->get<bool>());
    }
    return marks;
}

namespace {

// Memory for a reply's body: from the heap, or `own` (on Linux) mapped by itself, so that the
// stretches already read can be handed back to the system while a spool holds their bytes.
class BodyMemory
{
public:
    BodyMemory() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    BodyMemory(size_t bytes, bool own) : m_size(std::max<size_t>(bytes, 1))
    {
#ifdef Q_OS_LINUX
        if (own) {
            void *at = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at == MAP_FAILED)
                throw std::bad_alloc();
            m_data = static_cast<char *>(at);
            m_mapped = true;
            return;
        }
#else
        Q_UNUSED(own);
#endif
        m_data = new char[m_size];
    }
    BodyMemory(BodyMemory &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_mapped(std::exchange(other.m_mapped, false))
    {
    }
    BodyMemory &operator=(BodyMemory &&other) noexcept
    {
        BodyMemory gone(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
        return *this;
    }
    ~BodyMemory()
    {
#ifdef Q_OS_LINUX
        if (m_mapped) {
            ::munmap(m_data, m_size);
            return;
        }
#endif
        delete[] m_data;
    }
    char *get() const
    {
        return m_data;
    }
    explicit operator bool() const
    {
        return m_data != nullptr;
    }
    // Whether stretches of it can be handed back while the rest is in use.
    bool releasable() const
    {
        return m_mapped;
    }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
    bool m_mapped = false;
};

// Where the reply's "data" list begins, walking the members before it in [begin, end): the '[',
// null while the bytes so far do not tell, or `end` itself when what came cannot be read ahead.
const char *findList(const char *begin, const char *end)
{
    const char *p = skipBlanks(begin, end);
    if (p == end)
        return nullptr;
    if (*p != '{')
        return end;
    for (p = skipBlanks(p + 1, end);;) {
        if (p == end)
            return nullptr;
        if (*p != '"')
            return end;
        const char *keyEnd = jsonValueEnd(p, end);
        if (keyEnd == end)
            return nullptr;
        const std::string_view key(p + 1, size_t(std::max<ptrdiff_t>(keyEnd - p - 2, 0)));
        p = skipBlanks(keyEnd, end);
        if (p == end)
            return nullptr;
        if (*p != ':')
            return end;
        p = skipBlanks(p + 1, end);
        if (p == end)
            return nullptr;
        if (key == "data")
            return *p == '[' ? p : end;
        const char *valueEnd = jsonValueEnd(p, end);
        if (valueEnd == end)
            return nullptr;
        p = skipBlanks(valueEnd, end);
        if (p == end)
            return nullptr;
        if (*p != ',')
            return end;
        p = skipBlanks(p + 1, end);
    }
}

// The reply's read: the fast reader's, or the decoder's where the fast reader cannot vouch for it.
Read readReplyText(std::string_view body, const Marks &marks, Arrived *arrived = nullptr)
{
    try {
        if (auto fast = readReplyFast(body, marks, arrived))
            return std::move(*fast);
    } catch (const std::bad_alloc &) {
        throw; // the decoder would need more still
    } catch (const std::exception &) {
        // The decoder gives the verdict, and the message.
    }
    return readReplyDecoded(body, marks);
}

} // namespace

Read readReply(const QByteArray &body, const Marks &marks)
{
    return readReplyText(std::string_view(body.constData(), size_t(body.size())), marks);
}

// The list of a large reply is read ahead in chunks of a fixed size, several side by side, as
// soon as a chunk and the one after it have arrived. A chunk is read from the first place in it
// that looks like the start of an entry (the first chunk from the list's first entry) up to where
// the next chunk starts; the chunks are taken in list order while each ended exactly where the
// next starts, which holds only when each started at a true entry. The first one that did not,
// or failed, stops the read ahead there: the read of the whole reply at its end goes on from the
// last chunk taken, and decides.
struct ReplyStream::State : std::enable_shared_from_this<ReplyStream::State>
{
    struct Chunk
    {
        enum Status { Waiting, Reading, Read, Failed } status = Waiting;
        const char *start = nullptr;
        const char *end = nullptr;
        ReplySlice slice;
        std::string text; // [start, end) made compact by its reader, for the taker to append
        // With a spool: whether [start, end) is compact as it came, and is in the spool.
        bool asIs = false;
        bool spooled = false;
    };

    // The body, written by the connection's thread below `length` and read by the stream's
    // threads below `arrived`, which the writer moves on under the lock.
    BodyMemory body;
    size_t length = 0;
    // Where the body's bytes go once read, at their places in the body (set before the body
    // begins), and how many from its start have been handed back to the system (the taker's own).
    std::shared_ptr<storeFile::DiskFile> spool;
    size_t released = 0;
    bool releaseFailed = false;
    // Memory made ready for a body expected (under the lock): taken by begin() when the body fits.
    BodyMemory prepared;
    size_t preparedSize = 0;
    std::string preparedText; // and for the list's stored text, taken when the list is found
    bool began = false;
    size_t written = 0; // the connection's thread's own
    std::mutex mutex;
    std::condition_variable changed;
    size_t arrived = 0;
    bool ended = false;
    bool whole = false;
    bool gone = false; // the stream was let go: nobody waits for the result
    std::function<Marks()> marks;
    bool done = false;
    std::optional<Read> read;
    std::exception_ptr error;

    // The read ahead, under the lock but for the chunks' contents, each its reader's own while
    // it reads.
    Marks known; // set before `list`
    const char *list = nullptr;
    bool closed = false; // no further chunk is taken
    // Where each chunk starts in the list, then where the part read at the end starts, then the
    // list's end.
    std::vector<size_t> chunkAt;
    std::vector<Chunk> chunks;
    size_t nextChunk = 0;
    size_t reading = 0;        // chunks being read
    bool broken = false;       // a chunk did not start where the one before ended (the taker's own)
    size_t readersStarted = 0; // the taker's own
    // What the thread that takes the chunks has dealt with, as it last waited.
    bool taking = true;
    size_t seenByTaker = 0;
    size_t slicesTaken = 0;
    size_t takenBytes = 0;

    // Nothing is left to do with the bytes so far: no chunk is ready or being read, and what was
    // read is taken.
    bool settled() const
    {
        return done || gone ||
               (!taking && !takerHasWork() && reading == 0 && (closed || nextChunk >= readyChunks()));
    }

    void run()
    {
        std::optional<Read> out;
        std::exception_ptr failure;
        try {
            out = readArriving();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        read = std::move(out);
        error = failure;
        done = true;
        changed.notify_all();
    }

    // Sets `bytes` of memory aside for the body, and as much for the text made of its list unless
    // the spool keeps it; false when it cannot be had, or the body has begun.
    bool setAside(size_t bytes)
    {
        BodyMemory memory;
        std::string text;
        try {
            memory = BodyMemory(bytes, bool(spool));
            if (!spool)
                text.reserve(bytes);
        } catch (const std::bad_alloc &) {
            return false;
        }
        std::lock_guard lock(mutex);
        if (began || gone || prepared)
            return false;
        prepared = std::move(memory);
        preparedSize = bytes;
        preparedText = std::move(text);
        return true;
    }

    // Maps in the memory set aside, block by block from its start: the body's while it is unused
    // or its bytes have not reached the block, the text's while nobody took it.
    void mapInSetAside()
    {
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
        const char *bodyAt = nullptr;
        const char *textAt = nullptr;
        size_t bytes = 0;
        {
            std::lock_guard lock(mutex);
            if (!prepared)
                return;
            bodyAt = prepared.get();
            bytes = preparedSize;
            textAt = preparedText.capacity() >= bytes ? preparedText.data() : nullptr;
        }
        // With a spool, the body's memory read already goes back as the rest comes: only a stretch
        // ahead of the bytes is mapped in.
        constexpr size_t kAhead = 64 << 20;
        mapIn(
            bodyAt, bytes,
            [&](size_t block) {
                if (began && body.get() != bodyAt) {
                    prepared = BodyMemory(); // the body did not fit: the memory goes back now
                    return false;
                }
                return !began || arrived < block;
            },
            [&](size_t block) { return !spool || block <= arrived + kAhead; });
        if (textAt)
            mapIn(
                textAt, bytes, [&](size_t) { return preparedText.data() == textAt; },
                [](size_t) { return true; });
#endif
    }

#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    // Maps in [at, at + bytes) block by block while `wanted(block's end)`, asked under the lock,
    // holds, each once `soon(block's end)` does.
    template <class Wanted, class Soon> void mapIn(const char *at, size_t bytes, Wanted wanted, Soon soon)
    {
        constexpr size_t kBlock = 4 << 20;
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (uintptr_t(at) + page - 1) & ~(page - 1);
        const uintptr_t last = std::max(first, (uintptr_t(at) + bytes) & ~(page - 1));
        for (uintptr_t from = first; from < last; from += kBlock) {
            {
                std::unique_lock lock(mutex);
                const size_t blockEnd = size_t(from - uintptr_t(at)) + kBlock;
                changed.wait(lock, [&] { return gone || ended || soon(blockEnd); });
                if (gone || ended || !wanted(blockEnd))
                    return;
            }
            if (madvise(reinterpret_cast<void *>(from), std::min<uintptr_t>(kBlock, last - from),
                        MADV_POPULATE_WRITE))
                return; // a system without it: the memory is mapped in as it is written
        }
    }
#endif

    // Chunks whose bytes and those of the next one have all arrived; the list's last part is
    // left to the read at the end.
    size_t readyChunks() const
    {
        if (!list || closed)
            return 0;
        const size_t from = size_t(list - body.get());
        if (arrived < from)
            return 0;
        // Chunk j is ready once the bytes up to chunk j + 2's start are here.
        return size_t(std::upper_bound(chunkAt.begin() + 2, chunkAt.end(), arrived - from) -
                      (chunkAt.begin() + 2));
    }

    // A reader of chunks, on a thread of its own, until no chunk is left to take.
    void readChunks()
    {
        Interner interner;
        ValueParser parser(body.get(), kMaxJsonDepth - 2);
        for (;;) {
            size_t j = 0;
            const char *end = nullptr;
            {
                std::unique_lock lock(mutex);
                // Once the whole body is here every chunk is ready, and the readers go on side by
                // side until none is left.
                changed.wait(lock, [&] { return gone || closed || ended || nextChunk < readyChunks(); });
                if (gone || closed || (ended && !whole) || nextChunk >= readyChunks())
                    return;
                j = nextChunk++;
                ++reading;
                chunks[j].status = Chunk::Reading;
                end = body.get() + arrived;
            }
            Chunk &chunk = chunks[j];
            bool ok = false;
            try {
                ok = readChunk(chunk, j, end, parser, interner);
            } catch (...) {
                // Read again at the end, where the verdict is given.
            }
            std::lock_guard lock(mutex);
            chunk.status = ok ? Chunk::Read : Chunk::Failed;
            --reading;
            changed.notify_all();
        }
    }

    bool readChunk(Chunk &chunk, size_t j, const char *end, ValueParser &parser, Interner &interner)
    {
        const char *const at = list + chunkAt[j];
        chunk.start = j == 0 ? skipBlanks(list + 1, end) : likelyEntryStart(at, end);
        const char *const stop = likelyEntryStart(list + chunkAt[j + 1], end);
        if (!chunk.start || !stop || chunk.start >= end || *chunk.start != '{')
            return false;
        chunk.slice.marks = &known;
        chunk.slice.interner = &interner;
        parser.setReadableEnd(end);
        chunk.end = walkEntries(parser, chunk.start, false, stop, end,
                                [&](const char *b, const char *e, element v) { chunk.slice.read(b, e, v); });
        // Ended at the next chunk's start, not at the list's end.
        if (chunk.end != stop || chunk.end[-1] == ']')
            return false;
        finishSlice(chunk.slice);
        if (spool) {
            // Kept as it came: when every chunk is compact so, the stored text is those bytes.
            const size_t n = size_t(chunk.end - chunk.start);
            const qint64 at = qint64(chunk.start - body.get());
            chunk.asIs = (j > 0 || chunk.start == list + 1) && compactAsIs(chunk.start, chunk.end);
            chunk.spooled = spool->write(at, chunk.start, n);
            if (chunk.spooled)
                movePicturesTo(chunk.slice.products, std::string_view(chunk.start, n), spool, at);
            return true;
        }
        // Made compact here, marks carried over, side by side with the other readers: the taker,
        // which joins the chunks in order, only copies.
        appendRemarked(chunk.text, chunk.start, chunk.end, chunk.slice.remarks);
        return true;
    }

    std::optional<Read> readArriving()
    {
        known = marks();
        Arrived arrived;
        const char *const begin = body.get();
        size_t seen = 0;
        size_t taken = 0; // chunks taken into `arrived`
        bool finding = true;
        for (;;) {
            bool finished = false;
            {
                std::unique_lock lock(mutex);
                takenBytes = arrived.next ? size_t(arrived.next - begin) : 0;
                slicesTaken = arrived.slices.size();
                seenByTaker = seen;
                taking = false;
                changed.notify_all();
                changed.wait(lock, [&] { return takerHasWork(); });
                taking = true;
                if (gone)
                    return std::nullopt;
                seen = this->arrived;
                finished = ended;
                if (finished && !whole) {
                    closed = true;
                    changed.notify_all();
                    return std::nullopt;
                }
                taken = readRunFrom(taken);
                if (taken < chunks.size() && chunks[taken].status == Chunk::Failed && !closed) {
                    closed = true; // nothing after a failed chunk can be taken
                    changed.notify_all();
                }
            }
            take(arrived, taken);
            if (finished)
                break;
            if (finding) {
                const char *at = findList(begin, begin + seen);
                if (at)
                    finding = false;
                if (at && at != begin + seen)
                    startChunks(arrived, at);
            }
        }
        // Ended: the chunks left are read still, and taken in order as they are read. The
        // connection's thread and this one have little else to do now: the readers get their
        // share of the machine, but for a thread's worth kept for the UI's hand-over.
        const size_t room = size_t(std::clamp(QThread::idealThreadCount() - 1, 1, 8));
        bool left = false;
        {
            std::lock_guard lock(mutex);
            left = !closed && nextChunk + 1 < chunks.size();
        }
        if (left && readersStarted > 0 && readersStarted < room)
            startReaders(room - readersStarted);
        {
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock, [&] {
                    return gone || (reading == 0 && (closed || nextChunk >= chunks.size())) ||
                           (!closed && taken < chunks.size() && chunks[taken].status >= Chunk::Read);
                });
                if (gone)
                    return std::nullopt;
                const size_t before = taken;
                taken = readRunFrom(taken);
                if (taken < chunks.size() && chunks[taken].status == Chunk::Failed)
                    closed = true;
                if (taken == before && reading == 0 && (closed || nextChunk >= chunks.size()))
                    break;
                lock.unlock();
                take(arrived, taken);
                lock.lock();
            }
            closed = true;
            changed.notify_all();
        }
        return readReplyText(std::string_view(begin, seen), known, &arrived);
    }

    // The end of the run of chunks read that goes on from `from` (under the lock).
    size_t readRunFrom(size_t from) const
    {
        while (from < chunks.size() && chunks[from].status == Chunk::Read)
            ++from;
        return from;
    }

    // What wakes the thread that takes the chunks: new bytes, the end, or the next chunk read.
    bool takerHasWork() const
    {
        return arrived > seenByTaker || ended || gone ||
               (!closed && slicesTaken < chunks.size() && chunks[slicesTaken].status >= Chunk::Read);
    }

    // Takes the chunks read in order into `arrived`, up to `upTo`, while each starts where the
    // one before ended.
    void take(Arrived &arrived, size_t upTo)
    {
        for (size_t j = arrived.slices.size(); j < upTo && !broken; ++j) {
            Chunk &chunk = chunks[j];
            if (j > 0 && chunk.start != arrived.next) {
                broken = true; // the read at the end goes on from here
                std::lock_guard lock(mutex);
                closed = true;
                changed.notify_all();
                return;
            }
            if (arrived.spool) {
                spoolTaken(arrived, chunk, j);
            } else {
                // The first chunk's blanks before its first entry are left out, as minifying drops them.
                arrived.text += chunk.text;
                std::string().swap(chunk.text);
            }
            chunk.slice.interner = nullptr; // its reader's, gone with it
            arrived.slices.push_back(std::move(chunk.slice));
            arrived.next = chunk.end;
        }
        if (arrived.spool)
            releaseBehind(arrived.spooled);
    }

    // Counts the chunk, taken after those before it, in what the spool holds from the body's start
    // (the bytes before the list's first entry go with the first chunk), and its marks' changes.
    void spoolTaken(Arrived &arrived, const Chunk &chunk, size_t j)
    {
        const char *const begin = body.get();
        const size_t from = size_t(chunk.start - begin);
        const size_t to = size_t(chunk.end - begin);
        if (j == 0 && spool->write(0, begin, from))
            arrived.spooled = from;
        if (chunk.spooled && arrived.spooled == from)
            arrived.spooled = to;
        arrived.onDisk = arrived.onDisk && chunk.asIs && arrived.spooled == to;
        if (arrived.onDisk)
            addPatches(arrived.patches, arrived.grown, arrived.list, chunk.slice.remarks);
    }

    // Hands the memory of the body's first `upTo` bytes, which the spool holds, back to the
    // system a few megabytes at a time: those bytes are read from the spool's pages from then on.
    void releaseBehind(size_t upTo)
    {
        constexpr size_t kStep = 2 << 20;
        const size_t to = upTo / kStep * kStep;
        if (!body.releasable() || releaseFailed || to <= released)
            return;
        if (spool->mapOver(body.get() + released, qint64(released), to - released))
            released = to;
        else
            releaseFailed = true;
    }

    void startChunks(Arrived &arrived, const char *at)
    {
        const size_t listLength = length - size_t(at - body.get());
        if (listLength < kSlicedFrom)
            return; // read whole at the end
        // Room is left for the connection's thread and the thread that takes the chunks.
        const size_t readers = size_t(std::clamp(QThread::idealThreadCount() - 2, 1, 8));
        arrived.list = at;
        arrived.spool = spool;
        arrived.onDisk = bool(spool);
        if (!spool) {
            const size_t textRoom = listLength + known.size() * 24 + simdjson::SIMDJSON_PADDING;
            {
                std::lock_guard lock(mutex);
                if (preparedText.capacity() >= textRoom)
                    arrived.text = std::move(preparedText);
                preparedText = std::string(); // let go when too small
            }
            arrived.text.reserve(textRoom);
            arrived.text = "[";
        }
        {
            std::lock_guard lock(mutex);
            chunkAt = chunkStarts(
                listLength, std::clamp<size_t>(listLength / (readers * 8), 256 << 10, 8 << 20), 128 << 10);
            chunks.resize(chunkAt.size() - 2);
            list = at;
            changed.notify_all();
        }
        startReaders(readers); // with none, the whole list is read at the end
    }

    // Starts up to `count` readers of chunks, fewer should the system give no more threads.
    void startReaders(size_t count)
    {
        for (size_t r = 0; r < count; ++r) {
            try {
                std::thread([state = shared_from_this()] { state->readChunks(); }).detach();
            } catch (const std::system_error &) {
                break;
            }
            ++readersStarted;
        }
    }
};

ReplyStream::ReplyStream(std::function<Marks()> marks) : m_state(std::make_shared<State>())
{
    m_state->marks = std::move(marks);
}

ReplyStream::~ReplyStream()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->gone = true;
        m_state->changed.notify_all();
    }
    // A body let go unread may still be in memory, which takes tens of milliseconds to unmap.
    releaseOffThread(std::move(m_state));
}

bool ReplyStream::begin(int status, qint64 length)
{
    if (status != 200 || m_began || length <= 0)
        return false;
    BodyMemory fresh;
    BodyMemory tooShort; // let go outside the lock
    {
        std::lock_guard lock(m_state->mutex);
        m_state->began = true;
        if (m_state->prepared && m_state->preparedSize >= size_t(length))
            m_state->body = std::move(m_state->prepared);
        else
            tooShort = std::move(m_state->prepared);
    }
    if (!m_state->body) {
        fresh =
            BodyMemory(size_t(length), bool(m_state->spool)); // a machine without the room fails as too large
        std::lock_guard lock(m_state->mutex);
        m_state->body = std::move(fresh);
    }
    m_state->length = size_t(length);
    // A thread of its own: the read waits for the bytes, which a pool thread should not.
    try {
        std::thread([state = m_state] { state->run(); }).detach();
    } catch (const std::system_error &) {
        std::lock_guard lock(m_state->mutex);
        m_state->body = BodyMemory();
        return false; // the reply then holds the body, read once it is whole
    }
    m_began = true;
    return true;
}

void ReplyStream::expect(size_t bytes)
{
    if (bytes < kSlicedFrom || !m_state->setAside(bytes))
        return; // small enough to map in as it comes, or not to be had now
    try {
        std::thread([state = m_state] { state->mapInSetAside(); }).detach();
    } catch (const std::system_error &) {
        // The memory is then mapped in as it is written.
    }
}

void ReplyStream::spoolIn(const QString &folder)
{
    if (!m_began)
        m_state->spool = storeFile::DiskFile::unnamedIn(folder);
}

char *ReplyStream::room()
{
    return m_state->body.get() + m_state->written;
}

void ReplyStream::took(qint64 bytes)
{
    m_state->written += size_t(bytes);
    std::lock_guard lock(m_state->mutex);
    m_state->arrived = m_state->written;
    m_state->changed.notify_all();
}

void ReplyStream::take(const QByteArray &bytes)
{
    std::memcpy(room(), bytes.constData(), size_t(bytes.size()));
    took(bytes.size());
}

void ReplyStream::end(bool whole)
{
    std::lock_guard lock(m_state->mutex);
    m_state->ended = true;
    m_state->whole = whole && m_state->arrived == m_state->length;
    m_state->changed.notify_all();
}

size_t ReplyStream::readAheadWhenSettled()
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return m_state->settled(); });
    return m_state->takenBytes;
}

Read ReplyStream::result()
{
    // Once read, the body's memory goes back here, after the lock: not on the UI thread.
    BodyMemory body;
    BodyMemory prepared;
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return m_state->done; });
    body = std::move(m_state->body);
    prepared = std::move(m_state->prepared);
    if (m_state->error)
        std::rethrow_exception(m_state->error);
    if (!m_state->read)
        throw std::runtime_error("the catalogue reply was cut off");
    return std::move(*m_state->read);
}

std::vector<size_t> chunkStarts(size_t length, size_t bulk, size_t smallest)
{
    bulk = std::max<size_t>(bulk, 1);
    smallest = std::max<size_t>(smallest, 1);
    std::vector<size_t> at;
    size_t from = 0;
    for (; length - from >= 2 * bulk; from += bulk)
        at.push_back(from);
    for (size_t half; (half = (length - from) / 2) >= smallest; from += half)
        at.push_back(from);
    at.push_back(from);
    at.push_back(length);
    return at;
}

Lines readStored(const std::string &itemsText)
{
    try {
        if (auto fast = readStoredFast(itemsText))
            return std::move(*fast);
    } catch (const std::bad_alloc &) {
        throw; // the decoder would need more still
    } catch (const std::exception &) {
        // As above: the decoder decides.
    }
    const Json list = parseJsonOrDiscarded(itemsText);
    if (!list.is_array())
        throw ConversionError("the store holds no catalogue list");
    Lines out;
    out.reserve(list.size());
    for (const Json &entry : list)
        out.push_back(Product::fromJsonPtr(entry));
    return out;
}

std::vector<storeFile::Patch> markPatches(size_t size, const ReadStretch &read, std::string_view id,
                                          bool favourite, size_t window)
{
    std::vector<storeFile::Patch> out;
    qint64 shift = 0; // what the patches so far added to the text before the next one
    std::string buffer;
    size_t at = 0;     // where the buffer's bytes start in the text
    size_t length = 0; // its bytes
    ValueParser parser(nullptr, kMaxJsonDepth - 1);
    const auto fill = [&](size_t from, size_t want) {
        length = std::min(want, size - from);
        buffer.resize(length + simdjson::SIMDJSON_PADDING);
        read(from, buffer.data(), length);
        at = from;
        parser.setReadableEnd(buffer.data() + buffer.size());
    };
    const auto notAList = [] { return ConversionError("the stored catalogue is not a list"); };
    enum class Next { Open, First, Entry, After, Done } next = Next::Open;
    size_t pos = 0;
    fill(0, window);
    for (;;) {
        const char *const base = buffer.data();
        const char *const end = base + length;
        const bool last = at + length == size;
        const char *const p = skipBlanks(base + (pos - at), end);
        pos = at + size_t(p - base);
        if (p == end) {
            if (last && next == Next::Done)
                return out;
            if (last)
                throw notAList();
            fill(pos, window);
            continue;
        }
        switch (next) {
        case Next::Open:
            if (*p != '[')
                throw notAList();
            ++pos;
            next = Next::First;
            break;
        case Next::First:
            if (*p == ']') {
                ++pos;
                next = Next::Done;
                break;
            }
            next = Next::Entry;
            break;
        case Next::Entry: {
            const char *entryEnd = *p == '{' ? likelyMapEnd(p, end) : nullptr;
            std::optional<element> value = entryEnd ? parser.parse(p, entryEnd) : std::nullopt;
            if (!value) {
                const char *exact = jsonValueEnd(p, end);
                if (exact != entryEnd && exact != p)
                    value = parser.parse(p, exact);
                entryEnd = exact;
            }
            if (!value || (entryEnd == end && !last)) {
                // Cut off by the stretch's end: read on from the entry, with room for it.
                if (last)
                    throw notAList();
                fill(pos, pos == at ? length * 2 : window);
                break;
            }
            simdjson::dom::object map;
            if (!value->get_object().get(map)) {
                bool matches = false;
                for (const auto &member : map) {
                    std::string_view text;
                    if (member.key == "product_id")
                        matches = !member.value.get_string().get(text) && text == id;
                }
                if (matches) {
                    storeFile::Patch patch =
                        markPatch(std::string_view(p, size_t(entryEnd - p)), map, favourite);
                    patch.at = size_t(qint64(pos + patch.at) + shift);
                    shift += qint64(patch.insert.size()) - qint64(patch.erase);
                    out.push_back(std::move(patch));
                }
            }
            pos += size_t(entryEnd - p);
            next = Next::After;
            break;
        }
        case Next::After:
            if (*p != ',' && *p != ']')
                throw notAList();
            ++pos;
            next = *p == ',' ? Next::Entry : Next::Done;
            break;
        case Next::Done:
            throw notAList(); // something after the list
        }
    }
}

} // namespace catalogue
