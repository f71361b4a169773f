/*
 * Turns raw request bodies into checked JSON and builds the replies that answer them. A body
 * passes parseJsonBody, which limits nesting before it parses, and then checkShape and the checks
 * built on it. The checkers return an empty string for a good value and otherwise the reason of
 * the first problem found, ready to be handed to refuse. Order matters: the value checks read keys
 * and convert types directly, so the shape check has to pass first. checkItems also adds up
 * amounts, VAT and units as it goes.
 */
#include "service_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <cstdint>
#include <map>

namespace emu {

// Scans the raw bytes once without recursion, so the scan itself costs no stack however deep the
// text nests. It does not check that brackets match; parseBody leaves that to the parser.
bool nestingWithin(const QByteArray &text, int limit)
{
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (const char c : text) {
        if (inText) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            // The limit itself is allowed: with 256, the 257th open bracket fails.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

nlohmann::ordered_json parseBody(const QByteArray &body)
{
    if (!nestingWithin(body, kMaxDepth))
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    // The null is the parser callback and the false turns exceptions off, so broken JSON comes
    // back as a discarded value instead of a throw.
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

bool numberInRange(const nlohmann::ordered_json &v)
{
    // Unsigned goes first because is_number_integer is also true for unsigned values, and reading
    // a huge one as int64 would wrap it to a negative number.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= std::uint64_t(kMaxMagnitude);
    // Converted to double before abs, since the lowest int64 has no positive counterpart.
    if (v.is_number_integer())
        return std::abs(double(v.get<std::int64_t>())) <= kMaxMagnitude;
    if (v.is_number_float())
        return std::isfinite(v.get<double>()) && std::abs(v.get<double>()) <= kMaxMagnitude;
    // Values that are not numbers pass, so checkShape can call this on a field of whatever kind.
    return true;
}

std::optional<long long> intWithin(const nlohmann::ordered_json &v, long long lo, long long hi)
{
    // The range test comes before the conversion so that a large unsigned value cannot wrap into
    // [lo, hi]. A 5.0 is refused too, as it is stored as a float.
    if (!v.is_number_integer() || !numberInRange(v))
        return std::nullopt;
    const long long n = v.get<long long>();
    if (n < lo || n > hi)
        return std::nullopt;
    return n;
}

QByteArray dump(const Json &j)
{
    // Compact output. Invalid UTF-8 is replaced by the Unicode replacement character; the default
    // handler would throw instead.
    return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

HttpReply reply(int status, const Json &j)
{
    HttpReply r;
    r.status = status;
    r.body = dump(j);
    return r;
}

HttpReply ok(const Json &data)
{
    return reply(200, Json{{"success", true}, {"data", data}});
}

// The status is separate from the refusal: shift endpoints send some refusals with 200.
// withEmptyResult adds an empty "result" object beside the error.
HttpReply refuse(int status, const std::string &reason, bool withEmptyResult)
{
    Json data{{"error", reason}};
    if (withEmptyResult)
        data["result"] = Json::object();
    return reply(status, Json{{"success", false}, {"data", data}});
}

HttpReply controlOk()
{
    return reply(200, Json{{"ok", true}});
}

HttpReply controlError(const std::string &reason)
{
    return reply(400, Json{{"ok", false}, {"error", reason}});
}

std::string str(const QString &s)
{
    return s.toStdString();
}

// Throws when j is not a string, so check the kind first.
QString qstr(const Json &j)
{
    return QString::fromStdString(j.get<std::string>());
}

// Local time in whole seconds, in the same format that kkDigits parses.
QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Float and Int look at how the number was written: 5.0 is a Float and not an Int, 5 the reverse,
// and Number takes both.
bool kindMatches(const Json &v, Kind k)
{
    switch (k) {
    case Kind::Text:
        return v.is_string();
    case Kind::Float:
        return v.is_number_float();
    case Kind::Int:
        return v.is_number_integer();
    case Kind::Number:
        return v.is_number();
    case Kind::Bool:
        return v.is_boolean();
    case Kind::BoolOrNull:
        return v.is_boolean() || v.is_null();
    case Kind::TextOrNull:
        return v.is_string() || v.is_null();
    case Kind::Object:
        return v.is_object();
    case Kind::Array:
        return v.is_array();
    case Kind::Any:
        return true;
    }
    return false;
}

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Text:
        return "text";
    case Kind::Float:
        return "a floating-point number (written with a fractional part)";
    case Kind::Int:
        return "an integer";
    case Kind::Number:
        return "a number";
    case Kind::Bool:
        return "a boolean";
    case Kind::BoolOrNull:
        return "a boolean or null";
    case Kind::TextOrNull:
        return "text or null";
    case Kind::Object:
        return "an object";
    case Kind::Array:
        return "an array";
    case Kind::Any:
        return "any value";
    }
    return "?";
}

std::string typeName(const Json &v)
{
    // The library's type_name says "number" for integers and floats alike, which would make a
    // Float or Int mismatch unreadable.
    if (v.is_number_float())
        return "floating-point number";
    if (v.is_number_integer())
        return "integer";
    return v.type_name();
}

std::string checkShape(const Json &obj, std::initializer_list<Field> fields, const std::string &where)
{
    if (!obj.is_object())
        return where + " must be an object";
    // With where "items[2]" the key count is reported as "items[2].count"; at the top level the
    // bare key is used.
    const std::string prefix = where.empty() ? std::string() : where + ".";
    for (const Field &f : fields) {
        if (!obj.contains(f.key))
            return "missing key \"" + prefix + f.key + "\"";
        const Json &v = obj.at(f.key);
        if (!kindMatches(v, f.kind))
            return "\"" + prefix + f.key + "\" must be " + kindName(f.kind) + ", got " + typeName(v);
        if (!numberInRange(v))
            return "\"" + prefix + f.key + "\" is out of range";
    }
    // Second pass, for keys nobody asked for. It runs only once the listed fields are present and
    // good, so a missing key is reported before an unexpected one.
    for (const auto &[key, value] : obj.items()) {
        bool known = false;
        for (const Field &f : fields)
            known = known || key == f.key;
        if (!known)
            return "unexpected key \"" + prefix + key + "\"";
    }
    return {};
}

bool isDigits(const QString &s, int length)
{
    if (s.size() != length)
        return false;
    for (QChar c : s) {
        // isDigit also accepts digits of other scripts; the upper bound leaves only 0 to 9.
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    }
    return true;
}

std::string checkRequestTime(const QString &t)
{
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.(\\d{3})(\\d{3})?$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return "\"receipt_gnk_time\" must read yyyy-MM-dd HH:mm:ss.mmm[uuu], got \"" + str(t) + "\"";
    // Group 2 is empty when only milliseconds were sent, so ".123" passes while ".123000" is
    // refused.
    if (m.captured(2) == QLatin1String("000"))
        return "\"receipt_gnk_time\" carries microsecond digits that are all zero";
    // The pattern checks digits only: 2024-02-30 matches it but is no real date. The first 19
    // characters are the time without its fraction.
    if (!QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        return "\"receipt_gnk_time\" is not a real date and time";
    return {};
}

QString kkDigits(const QString &time)
{
    const QDateTime dt = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Only the hour changes and the date stays: "2024-05-01 00:07:09" gives 20240501240709.
    const int h = dt.time().hour() == 0 ? 24 : dt.time().hour();
    return dt.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')) +
           dt.toString(QStringLiteral("mmss"));
}

std::string checkLocation(const Json &loc)
{
    // Kind::Float means a whole coordinate has to be sent as 41.0; a plain 41 is refused.
    std::string e = checkShape(loc, {{"latitude", Kind::Float}, {"longitude", Kind::Float}}, "location");
    if (!e.empty())
        return e;
    const double lat = loc["latitude"].get<double>();
    const double lon = loc["longitude"].get<double>();
    if (std::abs(lat) > 90 || std::abs(lon) > 180)
        return "\"location\" holds coordinates outside the globe";
    return {};
}

// The \x1f separator keeps neighbouring fields apart, so "ab" + "c" and "a" + "bc" give different
// keys. The price is written with six decimals, so 5000 and 5000.0 give the same key.
std::string lineKey(const Json &item)
{
    return item["product_name"].get<std::string>() + '\x1f' +
           item["classifier_class_code"].get<std::string>() + '\x1f' +
           item["product_barcode"].get<std::string>() + '\x1f' +
           std::to_string(item["product_price"].get<double>());
}

// The caller must already have checked that the three keys exist and that the time is text. Items
// are added up only after the time and the location pass.
std::string checkTimeLocationItems(const Json &body, ItemsSummary *items)
{
    std::string e = checkRequestTime(qstr(body["receipt_gnk_time"]));
    if (e.empty())
        e = checkLocation(body["location"]);
    if (e.empty())
        e = checkItems(body["items"], items);
    return e;
}

std::string checkShiftBody(const Json &body)
{
    std::string e = checkShape(body,
                               {{"module_operation_type", Kind::Text},
                                {"receipt_gnk_time", Kind::Text},
                                {"receipt_cashier_name", Kind::Text}},
                               "");
    // Reading the time as text is sound only because the shape check came back empty.
    if (e.empty())
        e = checkRequestTime(qstr(body["receipt_gnk_time"]));
    if (e.empty() && body["receipt_cashier_name"].get<std::string>().empty())
        e = "\"receipt_cashier_name\" is empty";
    return e;
}

// Adds to *out without resetting it, so pass a fresh summary. On a refusal the lines before the
// bad one have already been added; use the summary only when the returned reason is empty.
std::string checkItems(const Json &items, ItemsSummary *out)
{
    if (items.empty())
        return "\"items\" is empty";
    for (size_t i = 0; i < items.size(); ++i) {
        const Json &it = items[i];
        const std::string where = "items[" + std::to_string(i) + "]";
        std::string e = checkShape(it,
                                   {{"classifier_class_code", Kind::Text},
                                    {"product_mark", Kind::BoolOrNull},
                                    {"product_name", Kind::Text},
                                    {"product_label", Kind::Text},
                                    {"product_barcode", Kind::Text},
                                    {"product_price", Kind::Number},
                                    {"total_product_price", Kind::Number},
                                    {"product_without_vat", Kind::Any},
                                    {"product_discount", Kind::Number},
                                    {"count", Kind::Number},
                                    {"useWeight", Kind::TextOrNull},
                                    {"product_vat_percent", Kind::Int},
                                    {"other", Kind::Int}},
                                   where);
        if (!e.empty())
            return e;
        const double price = it["product_price"].get<double>();
        const double discount = it["product_discount"].get<double>();
        const double count = it["count"].get<double>();
        const long long vat = it["product_vat_percent"].get<long long>();
        if (it["product_name"].get<std::string>().empty())
            return where + ".product_name is empty";
        if (!isDigits(qstr(it["classifier_class_code"]), 17))
            return where + ".classifier_class_code must be a 17-digit classifier code";
        if (price < 0 || count < 0 || discount < 0)
            return where + " has a negative price, discount or count";
        // A discount equal to the price is allowed; kEps absorbs floating-point noise.
        if (discount > price + kEps)
            return where + ".product_discount exceeds the price";
        if (vat < 0 || vat > 100)
            return where + ".product_vat_percent is out of range";
        if (it["other"].get<long long>() != 0)
            return where + ".other must be 0";
        // The total is taken before the discount and may be off by half a hundredth for rounding:
        // 3333.33 x 1.5 is 4999.995, so 5000.00 passes.
        if (std::abs(it["total_product_price"].get<double>() - price * count) > 0.005 + kEps)
            return where + ".total_product_price is not product_price x count";
        // The discount is per unit and the factor 100 turns the amount into tiyin: price 5000,
        // discount 500, count 2 gives 900000. Fractions are kept here; roundTiyin is for the final
        // sum.
        const double line = (price - discount) * count * 100.0;
        out->sumTiyin += line;
        // The key may hold any kind, so its type is tested before it is read. Anything but true
        // leaves the line subject to VAT.
        const bool withoutVat =
            it["product_without_vat"].is_boolean() && it["product_without_vat"].get<bool>();
        if (!withoutVat && vat > 0)
            out->vatTiyin += line * double(vat) / (100.0 + double(vat));
        out->units += count;
        out->lines.push_back({lineKey(it), it["product_name"].get<std::string>(), count});
    }
    return {};
}

// The same four inputs give the same sign. The sum is fixed to two decimals so that its text form
// does not vary.
QString fiscalSign(const QString &fm, const QString &seq, const QString &time, double sum)
{
    const QByteArray h =
        QCryptographicHash::hash((fm + '|' + seq + '|' + time + '|' + QString::number(sum, 'f', 2)).toUtf8(),
                                 QCryptographicHash::Sha256);
    quint64 v = 0;
    // Packs the first eight hash bytes, highest first. The quint8 cast stops a byte above 127 from
    // being sign-extended over the bits already gathered.
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(h[i]);
    // Keeps the last 12 decimal digits and pads with zeros, so 42 would read 000000000042.
    return QStringLiteral("%1").arg(v % 1000000000000ULL, 12, 10, QLatin1Char('0'));
}

QString qrLink(const QString &fm, const QString &seq, const QString &time, const QString &sign)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("t"), fm);
    q.addQueryItem(QStringLiteral("r"), seq);
    // Leaves digits only: "2024-05-01 12:30:45" becomes 20240501123045.
    q.addQueryItem(QStringLiteral("c"), QString(time).remove(QRegularExpression(QStringLiteral("[^0-9]"))));
    q.addQueryItem(QStringLiteral("s"), sign);
    return QStringLiteral("https://ofd.example.uz/check?") + q.toString(QUrl::FullyEncoded);
}

// On false, *refusal holds the reply to send and *out must not be used; on true, *refusal is
// untouched.
bool parseJsonBody(const HttpRequest &request, Json *out, HttpReply *refusal)
{
    const QByteArray type = request.header("Content-Type").toLower();
    // A prefix test, so "application/json; charset=utf-8" is accepted.
    if (!type.startsWith("application/json")) {
        *refusal = refuse(400, "Content-Type must be application/json");
        return false;
    }
    *out = parseBody(request.body);
    if (out->is_discarded()) {
        *refusal = refuse(400, "broken JSON in the request body");
        return false;
    }
    if (!out->is_object()) {
        *refusal = refuse(400, "the request body must be a JSON object");
        return false;
    }
    return true;
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
std::string num(double v)
{
    return QString::number(v, 'g', 15).toStdString();
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
long long roundTiyin(double v)
{
    return std::llround(v);
}

} // namespace emu
