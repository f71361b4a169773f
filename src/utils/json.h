#pragma once

// JSON as it crosses the wire and the local store: key order kept, untyped values held as they come.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::ordered_json;

// A value of the wrong kind, or a text that does not read as the number it should be.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 bytes of the JSON library as a QString.
inline QString toQString(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
// A QString as the UTF-8 bytes the JSON library holds.
inline std::string toStdString(const QString &s)
{
    return s.toStdString();
}

// Deeper nesting than this is refused before anything walks the value: copying, printing and
// destroying a JSON value recurse once per level, and a hostile reply or store file of some 65 000
// levels would overflow the stack (1 MB on Windows). Real replies nest a handful of levels.
inline constexpr int kMaxJsonDepth = 256;

// True when no list or map in the text nests deeper than `limit`. Brackets inside texts do not
// count; the text need not be valid JSON (the parser decides that).
bool jsonNestingWithin(const char *begin, const char *end, int limit = kMaxJsonDepth);
inline bool jsonNestingWithin(std::string_view text, int limit = kMaxJsonDepth)
{
    return jsonNestingWithin(text.data(), text.data() + text.size(), limit);
}

// The texts of the direct members of a JSON list or map (of a map, the values), in order, for a
// text that is known to be valid JSON. Leading blanks are skipped; a text that is neither list nor
// map gives nothing.
std::vector<std::string_view> jsonChildSpans(std::string_view text);
// The JSON text [raw, raw + size) without its blanks between tokens, written to `out` (room for
// `size` bytes), its length in `length`; false when its strings or tokens do not read as JSON's.
bool minifyJson(const char *raw, size_t size, char *out, size_t &length);

// For texts known to be valid JSON: whether `c` is a blank between tokens, and the end of the value
// that starts at `p`.
bool isJsonBlank(char c);
const char *jsonValueEnd(const char *p, const char *end);

// Parses a JSON text; a discarded value when it is not JSON or nests deeper than kMaxJsonDepth.
inline Json parseJsonOrDiscarded(const char *begin, const char *end)
{
    if (!jsonNestingWithin(begin, end))
        return Json(Json::value_t::discarded);
    return Json::parse(begin, end, nullptr, false);
}
inline Json parseJsonOrDiscarded(std::string_view text)
{
    return parseJsonOrDiscarded(text.data(), text.data() + text.size());
}
inline Json parseJsonOrDiscarded(const QByteArray &bytes)
{
    return parseJsonOrDiscarded(bytes.constData(), bytes.constData() + bytes.size());
}
