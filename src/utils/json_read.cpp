/*
 * Reads typed values out of parsed JSON, and scans raw JSON bytes without building a tree. The
 * first half looks a key up, checks the kind of its value and then converts it, so a strict reader
 * either returns a usable value or throws. The second half walks the bytes with quote and bracket
 * tracking alone. The two meet when a reply is decoded: its nesting is measured on the bytes
 * before the parser runs, and the resulting object is what the readers take.
 */
#include "json_read.h"

#include "numbers.h"

#include <simdjson.h>

namespace jsonRead {

namespace {
// Never returns, which is why callers dereference the value right after their check without an
// else.
[[noreturn]] void fail(const char *key, const char *what)
{
    throw ConversionError(std::string("\"") + key + "\": " + what);
}
// Null means the key is absent, while a JSON null comes back as a pointer to a null value; callers
// test both where they treat them alike. The pointer refers into `map` and lives no longer than
// that entry.
const Json *find(const Json &map, const char *key)
{
    if (!map.is_object())
        throw ConversionError(std::string("expected an object holding \"") + key + "\"");
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}
} // namespace

QString textForm(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return toQString(value.get_ref<const std::string &>());
    case Json::value_t::number_integer:
        return intText(value.get<qint64>());
    // Values above the qint64 maximum are held as unsigned, so reading them as signed would turn
    // them negative.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return doubleText(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
        return QStringLiteral("null");
    default:
        // Bytes that are not valid UTF-8 are replaced, because the default handler of dump would
        // throw on them.
        return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

bool isAbsent(const Json &map, const char *key)
{
    const Json *v = find(map, key);
    return !v || v->is_null();
}

std::optional<QString> optText(const Json &map, const char *key)
{
    const Json *v = find(map, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        fail(key, "not a text");
    return toQString(v->get_ref<const std::string &>());
}

QString textOr(const Json &map, const char *key, const QString &fallback)
{
    return optText(map, key).value_or(fallback);
}

// Looks the key up itself because find throws when `map` is no object.
std::optional<QString> optDecorText(const Json &map, const char *key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (it->is_string() || it->is_number())
        return textForm(*it);
    // Empty rather than nullopt, so decorText shows nothing for a wrong kind instead of its
    // fallback.
    return QString();
}

QString decorText(const Json &map, const char *key, const QString &fallback)
{
    return optDecorText(map, key).value_or(fallback);
}

QString requiredText(const Json &map, const char *key)
{
    const Json *v = find(map, key);
    if (!v || !v->is_string())
        fail(key, "a text is required");
    return toQString(v->get_ref<const std::string &>());
}

bool boolOr(const Json &map, const char *key, bool fallback)
{
    const Json *v = find(map, key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_boolean())
        fail(key, "not a boolean");
    return v->get<bool>();
}

// A value of another kind counts as false here, where boolOr throws; a `map` that is no object
// still throws.
bool isTrue(const Json &map, const char *key)
{
    const Json *v = find(map, key);
    return v && v->is_boolean() && v->get<bool>();
}

double decimalOr(const Json &map, const char *key, double fallback)
{
    const Json *v = find(map, key);
    if (!v || v->is_null())
        return fallback;
    // 12.5 and "12.5" take the same path and give the same number. A comma, a blank or an empty
    // text fails the parse and throws.
    const auto number = parseDecimal(textForm(*v));
    if (!number)
        fail(key, "not a number");
    return *number;
}

Json valueOrNull(const Json &map, const char *key)
{
    const Json *v = find(map, key);
    return v ? *v : Json();
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(toStdString(*text)) : Json();
}

Json objectOf(const QString &text, const char *what)
{
    Json body = parseJsonOrDiscarded(text.toUtf8());
    // A discarded value is not an object either, so this one check covers broken JSON, too deep
    // nesting and lists or plain values.
    if (!body.is_object())
        throw ConversionError(std::string(what) + ": the reply is not a JSON object");
    return body;
}

} // namespace jsonRead

bool minifyJson(const char *raw, size_t size, char *out, size_t &length)
{
    // simdjson 3.0's AVX-512 minifier runs at a seventh of its AVX2 one's speed (0.6 against 4.7
    // GB/s), and every catalogue is minified once as it arrives and once as it is opened.
    static const simdjson::implementation *const fastest = [] {
        const simdjson::implementation *avx2 = simdjson::get_available_implementations()["haswell"];
        // The implementation may be compiled in yet not run on this processor, so support is
        // checked before it is chosen; otherwise the library's own pick is used.
        return avx2 && avx2->supported_by_runtime_system()
                   ? avx2
                   : static_cast<const simdjson::implementation *>(simdjson::get_active_implementation());
    }();
    // simdjson returns an error code in which zero is success, hence the negation.
    return !fastest->minify(reinterpret_cast<const uint8_t *>(raw), size, reinterpret_cast<uint8_t *>(out),
                            length);
}

bool jsonNestingWithin(const char *begin, const char *end, int limit)
{
    int depth = 0;
    bool inText = false;
    for (const char *p = begin; p != end; ++p) {
        const char c = *p;
        if (inText) {
            if (c == '\\') {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // text. Stopping at `end` here matters because the loop tests `p != end` and would
                // run past it.
                if (++p == end)
                    break;
            } else if (c == '"') {
                inText = false;
            }
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[1]]" passes and the third bracket of "[[[" stops the scan.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

namespace {
// The end of the text that starts at `p` (at its opening quote).
const char *skipText(const char *p, const char *end)
{
    for (++p; p < end; ++p) {
        if (*p == '\\')
            ++p;
        else if (*p == '"')
            return p + 1;
    }
    // A text without its closing quote runs to `end`; the `<` test also holds when a final
    // backslash moved `p` there.
    return end;
}

} // namespace

const char *jsonValueEnd(const char *p, const char *end)
{
    if (p >= end)
        return end;
    if (*p == '"')
        return skipText(p, end);
    if (*p == '{' || *p == '[') {
        // Both bracket kinds share one counter, which is enough because valid JSON pairs them
        // correctly. For {"a":[1]},2 the depth goes 1, 2, 1, 0 and the result points at the comma.
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                // `p` already stands past the closing quote, so the increment below must be
                // skipped.
                p = skipText(p, end);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return p + 1;
            ++p;
        }
        return end;
    }
    while (p < end && *p != ',' && *p != '}' && *p != ']' && !isJsonBlank(*p))
        ++p;
    return p;
}

// The views point into the caller's buffer, which must outlive them. For {"a": 1, "b": [2,3]} they
// are 1 and [2,3]; repeated keys each give their own entry.
std::vector<std::string_view> jsonChildSpans(std::string_view text)
{
    std::vector<std::string_view> out;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end && isJsonBlank(*p))
        ++p;
    if (p == end || (*p != '{' && *p != '['))
        return out;
    const bool map = *p == '{';
    ++p;
    for (;;) {
        while (p < end && isJsonBlank(*p))
            ++p;
        // Ends an empty list or map as well as one whose last member has been read.
        if (p >= end || *p == '}' || *p == ']')
            return out;
        if (map) {
            p = skipText(p, end);
            while (p < end && (isJsonBlank(*p) || *p == ':'))
                ++p;
        }
        const char *start = p;
        p = jsonValueEnd(p, end);
        out.emplace_back(start, size_t(p - start));
        while (p < end && isJsonBlank(*p))
            ++p;
        if (p < end && *p == ',')
            ++p;
    }
}
