#include "products_reader.h"

#include <QThread>
#include <algorithm>
#include <array>
#include <future>
#include <simdjson.h>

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

class Interner
{
public:
    QString get(std::string_view s)
    {
        const auto it = m_texts.find(s);
        if (it != m_texts.end())
            return it->second;
        QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
        if (m_texts.size() < kLimit)
            m_texts.emplace(std::string(s), text);
        return text;
    }

private:
    static constexpr size_t kLimit = 50000;
    std::unordered_map<std::string, QString, TextHash, std::equal_to<>> m_texts;
};

int keyIndex(std::string_view key)
{
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i].size() == key.size() && kKeys[i] == key)
            return int(i);
    return -1;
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

    const element *find(const char *key) const
    {
        const int i = keyIndex(key);
        if (i < 0)
            throw std::logic_error("a product key the fast reader does not know");
        return m_has[size_t(i)] ? &m_at[size_t(i)] : nullptr;
    }
    bool isAbsent(const char *key) const
    {
        const element *v = find(key);
        return !v || v->is_null();
    }
    std::optional<QString> optText(const char *key) const
    {
        const element *v = find(key);
        if (!v || v->is_null())
            return std::nullopt;
        if (!v->is_string())
            fail(key, "not a text");
        if (kShared[size_t(keyIndex(key))])
            return m_shared.get(v->get_string().value_unsafe());
        return text(*v);
    }
    QString requiredText(const char *key) const
    {
        const element *v = find(key);
        if (!v || !v->is_string())
            fail(key, "a text is required");
        return text(*v);
    }
    bool isTrue(const char *key) const
    {
        const element *v = find(key);
        return v && v->is_bool() && v->get_bool().value_unsafe();
    }
    bool boolOr(const char *key, bool fallback) const
    {
        const element *v = find(key);
        if (!v || v->is_null())
            return fallback;
        if (!v->is_bool())
            fail(key, "not a boolean");
        return v->get_bool().value_unsafe();
    }
    double decimalOr(const char *key, double fallback) const
    {
        const element *v = find(key);
        if (!v || v->is_null())
            return fallback;
        const auto number = parseDecimal(jsonRead::textForm(toJson(*v)));
        if (!number)
            fail(key, "not a number");
        return *number;
    }
    Json valueOrNull(const char *key) const
    {
        const element *v = find(key);
        return v ? toJson(*v) : Json();
    }

private:
    Interner &m_shared;
    std::array<element, kKeys.size()> m_at;
    std::array<bool, kKeys.size()> m_has{};
};

void appendMinified(std::string &out, std::string_view raw)
{
    const size_t at = out.size();
    out.resize(at + raw.size() + simdjson::SIMDJSON_PADDING);
    size_t length = 0;
    if (simdjson::minify(raw.data(), raw.size(), out.data() + at, length))
        throw ConversionError("a catalogue entry cannot be re-encoded");
    out.resize(at + length);
}

// The entry's text with "is_favourite" set to the mark, as setting it on the decoded entry would:
// the value replaced where the key stands (its last place, which the decoder keeps), else the key
// added at the end.
std::string withMark(std::string_view raw, simdjson::dom::object map, bool mark)
{
    const std::string_view value = mark ? "true" : "false";
    const std::vector<std::string_view> values = jsonChildSpans(raw);
    std::string_view last;
    size_t i = 0;
    for (const auto &member : map) {
        if (i < values.size() && member.key == "is_favourite")
            last = values[i];
        ++i;
    }
    std::string out;
    if (!last.data()) {
        out.assign(raw.substr(0, raw.size() - 1));
        out += map.size() ? ",\"is_favourite\":" : "\"is_favourite\":";
        out += value;
        out += '}';
    } else {
        const size_t at = size_t(last.data() - raw.data());
        out.assign(raw.substr(0, at));
        out += value;
        out += raw.substr(at + last.size());
    }
    return out;
}

// Runs `convert(from, to, slice)` over [0, n): a large list in a few slices side by side. The
// first failure in list order is the one rethrown, as a walk from the start would report it.
template <class F> void inSlices(size_t n, F convert)
{
    const size_t slices = n < 20000 ? 1 : size_t(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    const size_t per = (n + slices - 1) / slices;
    std::vector<std::future<void>> others;
    for (size_t s = 1; s < slices; ++s)
        others.push_back(
            std::async(std::launch::async, convert, std::min(n, s * per), std::min(n, (s + 1) * per), s));
    std::exception_ptr failed;
    try {
        convert(size_t(0), std::min(n, per), size_t(0));
    } catch (...) {
        failed = std::current_exception();
    }
    for (std::future<void> &f : others) {
        try {
            f.get();
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    }
    if (failed)
        std::rethrow_exception(failed);
}

const char *skipBlanks(const char *p, const char *end)
{
    while (p < end && isJsonBlank(*p))
        ++p;
    return p;
}

// The text of the value of member `k` of the valid JSON object `text`, when it is the last member:
// the members before it are walked (a reply's few small ones), and its end is where the object
// closes, so the large list itself is never walked character by character.
std::optional<std::string_view> lastMemberValue(std::string_view text, size_t k)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    p = skipBlanks(p, end);
    if (p == end || *p != '{')
        return std::nullopt;
    ++p;
    for (size_t i = 0;; ++i) {
        p = skipBlanks(p, end);
        if (p == end || *p != '"')
            return std::nullopt;
        p = skipBlanks(jsonValueEnd(p, end), end);
        if (p == end || *p != ':')
            return std::nullopt;
        p = skipBlanks(p + 1, end);
        if (i == k)
            break;
        p = skipBlanks(jsonValueEnd(p, end), end);
        if (p == end || *p != ',')
            return std::nullopt;
        ++p;
    }
    const char *q = end;
    while (q > p && isJsonBlank(q[-1]))
        --q;
    if (q == p || q[-1] != '}')
        return std::nullopt;
    --q;
    while (q > p && isJsonBlank(q[-1]))
        --q;
    return std::string_view(p, size_t(q - p));
}

std::optional<Read> readReplyFast(const QByteArray &body, const Marks &marks)
{
    // The body is read where it lies when it has room for the fast reader's padding.
    std::optional<simdjson::padded_string> copy;
    simdjson::padded_string_view text;
    if (size_t(body.capacity() - body.size()) >= simdjson::SIMDJSON_PADDING) {
        text = simdjson::padded_string_view(body.constData(), size_t(body.size()), size_t(body.capacity()));
    } else {
        copy.emplace(body.constData(), size_t(body.size()));
        text = simdjson::padded_string_view(copy->data(), copy->size(),
                                            copy->size() + simdjson::SIMDJSON_PADDING);
    }
    simdjson::dom::parser parser;
    simdjson::dom::object top;
    // Nested deeper than the decoder may go: the decoder refuses it.
    if (parser.allocate(text.size(), kMaxJsonDepth) || parser.parse(text.data(), text.size(), false).get(top))
        return std::nullopt;
    std::optional<simdjson::dom::array> data;
    size_t dataAt = 0;
    size_t m = 0;
    for (const auto &[key, value] : top) {
        if (key == "data") {
            simdjson::dom::array list;
            if (value.get_array().get(list))
                return std::nullopt;
            data = list;
            dataAt = m;
        }
        ++m;
    }
    if (!data)
        return std::nullopt;
    const std::string_view whole(text.data(), text.size());
    std::optional<std::string_view> dataText;
    if (dataAt + 1 == top.size()) {
        dataText = lastMemberValue(whole, dataAt);
    } else {
        const std::vector<std::string_view> members = jsonChildSpans(whole);
        if (members.size() == top.size())
            dataText = members[dataAt];
    }
    if (!dataText)
        return std::nullopt;
    std::vector<element> entries;
    entries.reserve(data->size());
    for (element entry : *data)
        entries.push_back(entry);

    Read out;
    out.products.resize(entries.size());
    // Entries whose text the marks change: one list per slice, in list order.
    std::vector<std::vector<std::pair<size_t, bool>>> remarked(4);
    inSlices(entries.size(), [&](size_t from, size_t to, size_t slice) {
        Interner shared;
        for (size_t i = from; i < to; ++i) {
            simdjson::dom::object map;
            if (entries[i].get_object().get(map))
                throw ConversionError("a catalogue entry is not an object");
            const DomFields fields(map, shared);
            auto product = std::make_shared<Product>(productFromFields(fields));
            if (!marks.empty()) {
                const element *id = fields.find("product_id");
                std::string_view idText;
                if (id && !id->get_string().get(idText)) {
                    const auto mark = marks.find(idText);
                    if (mark != marks.end()) {
                        product->is_favourite = mark->second;
                        // The text stays as it is when it holds that mark already.
                        const element *now = fields.find("is_favourite");
                        if (!now || !now->is_bool() || now->get_bool().value_unsafe() != mark->second)
                            remarked[slice].emplace_back(i, mark->second);
                    }
                }
            }
            out.products[i] = std::move(product);
        }
    });

    std::vector<std::pair<size_t, bool>> changes;
    for (const auto &list : remarked)
        changes.insert(changes.end(), list.begin(), list.end());
    if (changes.empty()) {
        out.itemsText.reserve(dataText->size() + simdjson::SIMDJSON_PADDING);
        appendMinified(out.itemsText, *dataText);
        return out;
    }
    const std::vector<std::string_view> raws = jsonChildSpans(*dataText);
    if (raws.size() != entries.size())
        return std::nullopt;
    out.itemsText.reserve(dataText->size() + changes.size() * 24 + simdjson::SIMDJSON_PADDING);
    out.itemsText += '[';
    size_t next = 0;
    for (size_t i = 0; i < raws.size(); ++i) {
        if (i)
            out.itemsText += ',';
        if (next < changes.size() && changes[next].first == i) {
            appendMinified(out.itemsText,
                           withMark(raws[i], entries[i].get_object().value_unsafe(), changes[next].second));
            ++next;
        } else {
            appendMinified(out.itemsText, raws[i]);
        }
    }
    out.itemsText += ']';
    return out;
}

// The decoder's reading of the reply, for what the fast reader does not vouch for.
Read readReplyDecoded(const QByteArray &body, const Marks &marks)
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

void addMark(Marks &marks, std::optional<std::string_view> id, std::optional<bool> mark)
{
    if (id && mark)
        marks.insert_or_assign(std::string(*id), *mark);
}

} // namespace

Marks marksOf(const std::string &storedText)
{
    Marks marks;
    const simdjson::padded_string padded(storedText);
    simdjson::dom::parser parser;
    element root;
    if (!parser.parse(padded).get(root)) {
        simdjson::dom::array list;
        if (root.get_array().get(list))
            return marks;
        for (element entry : list) {
            simdjson::dom::object map;
            if (entry.get_object().get(map))
                continue;
            std::optional<std::string_view> id;
            std::optional<bool> mark;
            for (const auto &[key, value] : map) {
                if (key == "product_id")
                    id = value.is_string() ? std::optional(value.get_string().value_unsafe()) : std::nullopt;
                else if (key == "is_favourite")
                    mark = value.is_bool() ? std::optional(value.get_bool().value_unsafe()) : std::nullopt;
            }
            addMark(marks, id, mark);
        }
        return marks;
    }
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

Read readReply(const QByteArray &body, const Marks &marks)
{
    try {
        if (auto fast = readReplyFast(body, marks))
            return std::move(*fast);
    } catch (const std::exception &) {
        // The decoder gives the verdict, and the message.
    }
    return readReplyDecoded(body, marks);
}

Lines readStored(const std::string &itemsText)
{
    try {
        const simdjson::padded_string padded(itemsText);
        simdjson::dom::parser parser;
        simdjson::dom::array list;
        if (!parser.parse(padded).get(list)) {
            std::vector<element> entries;
            entries.reserve(list.size());
            for (element entry : list)
                entries.push_back(entry);
            Lines out(entries.size());
            inSlices(entries.size(), [&](size_t from, size_t to, size_t) {
                Interner shared;
                for (size_t i = from; i < to; ++i) {
                    simdjson::dom::object map;
                    if (entries[i].get_object().get(map))
                        throw ConversionError("a stored catalogue entry is not an object");
                    out[i] = std::make_shared<Product>(productFromFields(DomFields(map, shared)));
                }
            });
            return out;
        }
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

} // namespace catalogue
