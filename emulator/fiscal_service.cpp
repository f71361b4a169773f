#include "fiscal_service.h"

#include "catalogue_edit.h"
#include "store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

using Json = FiscalService::Json;

namespace {

constexpr double kEps = 1e-6;

// ---- numbers and nesting of request bodies -------------------------------------------------------

// Request bodies nesting deeper than this are refused before they are parsed: parsing, copying
// and destroying a JSON value recurse once per level. Real bodies nest four levels.
constexpr int kMaxDepth = 256;
// Integers beyond this are refused rather than wrapped into a narrower type (a VAT rate of
// 2^32 + 12 is not 12); amounts and counts beyond it are far outside any real receipt.
constexpr double kMaxMagnitude = 1e15;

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
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Parses a request body; discarded when it is not JSON or nests too deep.
nlohmann::ordered_json parseBody(const QByteArray &body)
{
    if (!nestingWithin(body, kMaxDepth))
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

bool numberInRange(const nlohmann::ordered_json &v)
{
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= std::uint64_t(kMaxMagnitude);
    if (v.is_number_integer())
        return std::abs(double(v.get<std::int64_t>())) <= kMaxMagnitude;
    if (v.is_number_float())
        return std::isfinite(v.get<double>()) && std::abs(v.get<double>()) <= kMaxMagnitude;
    return true;
}

// An integer of the control API within [lo, hi], or nullopt (not an integer, or out of range).
std::optional<long long> intWithin(const nlohmann::ordered_json &v, long long lo, long long hi)
{
    if (!v.is_number_integer() || !numberInRange(v))
        return std::nullopt;
    const long long n = v.get<long long>();
    if (n < lo || n > hi)
        return std::nullopt;
    return n;
}

// ---- replies ---------------------------------------------------------------------------------

QByteArray dump(const Json &j)
{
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

// The refusal shape the application reads: "success" false and the reason in "data"."error".
HttpReply refuse(int status, const std::string &reason, bool withEmptyResult = false)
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

QString qstr(const Json &j)
{
    return QString::fromStdString(j.get<std::string>());
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// ---- shapes of request bodies ----------------------------------------------------------------

enum class Kind { Text, Float, Int, Number, Bool, BoolOrNull, TextOrNull, Object, Array, Any };

struct Field
{
    const char *key;
    Kind kind;
};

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
    if (v.is_number_float())
        return "floating-point number";
    if (v.is_number_integer())
        return "integer";
    return v.type_name();
}

// Checks that obj has exactly these keys, each of its kind. Returns the reason of a refusal.
std::string checkShape(const Json &obj, std::initializer_list<Field> fields, const std::string &where)
{
    if (!obj.is_object())
        return where + " must be an object";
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
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    }
    return true;
}

// "yyyy-MM-dd HH:mm:ss.zzz", with three more digits only when the microseconds are not zero.
std::string checkRequestTime(const QString &t)
{
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.(\\d{3})(\\d{3})?$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return "\"receipt_gnk_time\" must read yyyy-MM-dd HH:mm:ss.mmm[uuu], got \"" + str(t) + "\"";
    if (m.captured(2) == QLatin1String("000"))
        return "\"receipt_gnk_time\" carries microsecond digits that are all zero";
    if (!QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        return "\"receipt_gnk_time\" is not a real date and time";
    return {};
}

// The 14 digits of a fiscal time with hour 0 written 24.
QString kkDigits(const QString &time)
{
    const QDateTime dt = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int h = dt.time().hour() == 0 ? 24 : dt.time().hour();
    return dt.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')) +
           dt.toString(QStringLiteral("mmss"));
}

std::string checkLocation(const Json &loc)
{
    std::string e = checkShape(loc, {{"latitude", Kind::Float}, {"longitude", Kind::Float}}, "location");
    if (!e.empty())
        return e;
    const double lat = loc["latitude"].get<double>();
    const double lon = loc["longitude"].get<double>();
    if (std::abs(lat) > 90 || std::abs(lon) > 180)
        return "\"location\" holds coordinates outside the globe";
    return {};
}

struct Line
{
    std::string key; // identifies a line of a sold receipt
    std::string name;
    double count = 0;
};

struct ItemsSummary
{
    double sumTiyin = 0; // sum of (price - discount) x count, in tiyin
    double vatTiyin = 0;
    double units = 0;
    std::vector<Line> lines;
};

std::string lineKey(const Json &item)
{
    return item["product_name"].get<std::string>() + '\x1f' +
           item["classifier_class_code"].get<std::string>() + '\x1f' +
           item["product_barcode"].get<std::string>() + '\x1f' +
           std::to_string(item["product_price"].get<double>());
}

std::string checkItems(const Json &items, ItemsSummary *out);

// The request time, the location and the item lines that every receipt body carries.
std::string checkTimeLocationItems(const Json &body, ItemsSummary *items)
{
    std::string e = checkRequestTime(qstr(body["receipt_gnk_time"]));
    if (e.empty())
        e = checkLocation(body["location"]);
    if (e.empty())
        e = checkItems(body["items"], items);
    return e;
}

// The three texts of a shift opening or closing; the reason when the body is not of that form.
std::string checkShiftBody(const Json &body)
{
    std::string e = checkShape(body,
                               {{"module_operation_type", Kind::Text},
                                {"receipt_gnk_time", Kind::Text},
                                {"receipt_cashier_name", Kind::Text}},
                               "");
    if (e.empty())
        e = checkRequestTime(qstr(body["receipt_gnk_time"]));
    if (e.empty() && body["receipt_cashier_name"].get<std::string>().empty())
        e = "\"receipt_cashier_name\" is empty";
    return e;
}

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
        if (discount > price + kEps)
            return where + ".product_discount exceeds the price";
        if (vat < 0 || vat > 100)
            return where + ".product_vat_percent is out of range";
        if (it["other"].get<long long>() != 0)
            return where + ".other must be 0";
        if (std::abs(it["total_product_price"].get<double>() - price * count) > 0.005 + kEps)
            return where + ".total_product_price is not product_price x count";
        const double line = (price - discount) * count * 100.0;
        out->sumTiyin += line;
        const bool withoutVat =
            it["product_without_vat"].is_boolean() && it["product_without_vat"].get<bool>();
        if (!withoutVat && vat > 0)
            out->vatTiyin += line * double(vat) / (100.0 + double(vat));
        out->units += count;
        out->lines.push_back({lineKey(it), it["product_name"].get<std::string>(), count});
    }
    return {};
}

QString fiscalSign(const QString &fm, const QString &seq, const QString &time, double sum)
{
    const QByteArray h =
        QCryptographicHash::hash((fm + '|' + seq + '|' + time + '|' + QString::number(sum, 'f', 2)).toUtf8(),
                                 QCryptographicHash::Sha256);
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(h[i]);
    return QStringLiteral("%1").arg(v % 1000000000000ULL, 12, 10, QLatin1Char('0'));
}

QString qrLink(const QString &fm, const QString &seq, const QString &time, const QString &sign)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("t"), fm);
    q.addQueryItem(QStringLiteral("r"), seq);
    q.addQueryItem(QStringLiteral("c"), QString(time).remove(QRegularExpression(QStringLiteral("[^0-9]"))));
    q.addQueryItem(QStringLiteral("s"), sign);
    return QStringLiteral("https://ofd.example.uz/check?") + q.toString(QUrl::FullyEncoded);
}

bool parseJsonBody(const HttpRequest &request, Json *out, HttpReply *refusal)
{
    const QByteArray type = request.header("Content-Type").toLower();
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

std::string num(double v)
{
    return QString::number(v, 'g', 15).toStdString();
}

long long roundTiyin(double v)
{
    return std::llround(v);
}

} // namespace

FiscalService::FiscalService(Store &store, QObject *parent) : QObject(parent), m_store(store) {}

// ---- dispatch, forces, journal ---------------------------------------------------------------

void FiscalService::handle(const HttpRequest &request, QPointer<HttpConnection> connection)
{
    const QByteArray path = QByteArray::fromPercentEncoding(request.path);
    if (path.startsWith("/__emu/")) {
        connection->reply(control(request, path));
        return;
    }
    journal(request);
    const std::optional<Force> force = takeForce(request, path);
    auto finish = [this, request, path, connection, force]() {
        if (!connection)
            return;
        if (force && force->drop) {
            connection->drop();
            return;
        }
        if (force && force->replacesReply()) {
            HttpReply r;
            r.status = force->status.value_or(200);
            r.body = force->body.value_or(QByteArray());
            if (force->contentType) {
                if (force->contentType->isEmpty())
                    r.contentType.reset();
                else
                    r.contentType = *force->contentType;
            }
            connection->reply(r);
            return;
        }
        respond(request, path, connection);
    };
    if (force && force->delayMs > 0)
        QTimer::singleShot(force->delayMs, this, finish); // never sleeps: other connections go on
    else
        finish();
}

void FiscalService::respond(const HttpRequest &request, const QByteArray &path,
                            QPointer<HttpConnection> connection)
{
    HttpReply r;
    // Runs from timers too, so nothing may escape from here.
    try {
        r = route(request, path);
    } catch (const std::exception &e) {
        r = refuse(500, std::string("internal error: ") + e.what());
    } catch (...) {
        r = refuse(500, "internal error");
    }
    if (connection)
        connection->reply(r);
}

void FiscalService::journal(const HttpRequest &request)
{
    Json headers = Json::array();
    for (const auto &[name, value] : request.headers)
        headers.push_back(Json::array({name.toStdString(), QString::fromUtf8(value).toStdString()}));
    // A demo run is polled for hours: keep the newest entries only.
    constexpr size_t kJournalLimit = 20000;
    if (m_journal.size() >= kJournalLimit)
        m_journal.erase(m_journal.begin());
    // One copy of the body: as text when it is UTF-8, else in Base64; a long one is cut, with its
    // whole size alongside, so a run of large posts cannot fill the memory.
    constexpr qsizetype kJournalBodyLimit = 16 * 1024;
    const QByteArray kept = request.body.left(kJournalBodyLimit);
    Json entry{{"method", request.method.toStdString()},
               {"path", QString::fromUtf8(request.path).toStdString()},
               {"query", QString::fromUtf8(request.query).toStdString()},
               {"headers", headers}};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asText = utf8.decode(request.body);
    if (!utf8.hasError() && request.body.size() <= kJournalBodyLimit)
        entry["body"] = asText.toStdString();
    else if (!utf8.hasError())
        entry["body"] = asText.left(kJournalBodyLimit).toStdString(); // whole characters
    else
        entry["body_base64"] = kept.toBase64().toStdString();
    entry["body_size"] = request.body.size();
    entry["body_cut"] = request.body.size() > kJournalBodyLimit;
    m_journal.push_back(std::move(entry));
}

std::optional<FiscalService::Force> FiscalService::takeForce(const HttpRequest &request,
                                                             const QByteArray &path)
{
    for (auto it = m_forces.rbegin(); it != m_forces.rend(); ++it) {
        if (it->path != path && it->path != request.path)
            continue;
        if (!it->method.isEmpty() && it->method.compare(request.method, Qt::CaseInsensitive) != 0)
            continue;
        Force f = *it;
        if (it->times > 0 && --it->times == 0)
            m_forces.erase(std::next(it).base());
        return f;
    }
    return std::nullopt;
}

HttpReply FiscalService::control(const HttpRequest &request, const QByteArray &path)
{
    const QByteArray method = request.method.toUpper();
    Json body;
    if (method == "POST") {
        body = request.body.isEmpty() ? Json::object() : parseBody(request.body);
        if (body.is_discarded() || !body.is_object())
            return controlError("the body must be a JSON object");
    }
    if (path == "/__emu/reset" && method == "POST") {
        m_store.reset();
        m_forces.clear();
        m_journal = Json::array();
        return controlOk();
    }
    if (path == "/__emu/printer" && method == "POST") {
        if (!body.contains("connected") || !body["connected"].is_boolean())
            return controlError("\"connected\" must be a boolean");
        m_store.setMeta("printer", body["connected"].get<bool>() ? "1" : "0");
        return controlOk();
    }
    if (path == "/__emu/fm" && method == "POST") {
        if (body.contains("code") && !intWithin(body["code"], -1000000000, 1000000000))
            return controlError("\"code\" must be an integer from -1e9 to 1e9");
        if (body.contains("present") && !body["present"].is_boolean())
            return controlError("\"present\" must be a boolean");
        if (body.contains("code"))
            m_store.setMeta("fm_code", QString::number(body["code"].get<long long>()));
        if (body.contains("present"))
            m_store.setMeta("fm_present", body["present"].get<bool>() ? "1" : "0");
        return controlOk();
    }
    if (path == "/__emu/tax_link" && method == "POST") {
        if (!body.contains("up") || !body["up"].is_boolean())
            return controlError("\"up\" must be a boolean");
        m_store.setMeta("tax_link", body["up"].get<bool>() ? "1" : "0");
        return controlOk();
    }
    if (path == "/__emu/force" && method == "POST") {
        Force f;
        if (!body.contains("path") || !body["path"].is_string() || body["path"].get<std::string>().empty())
            return controlError("\"path\" must be a non-empty text");
        f.path = QByteArray::fromStdString(body["path"].get<std::string>());
        if (body.contains("method")) {
            if (!body["method"].is_string())
                return controlError("\"method\" must be text");
            f.method = QByteArray::fromStdString(body["method"].get<std::string>());
        }
        if (body.contains("status")) {
            const auto status = intWithin(body["status"], 100, 999);
            if (!status)
                return controlError("\"status\" must be an integer from 100 to 999");
            f.status = int(*status);
        }
        if (body.contains("body")) {
            if (!body["body"].is_string())
                return controlError("\"body\" must be text");
            f.body = QByteArray::fromStdString(body["body"].get<std::string>());
        }
        if (body.contains("content_type")) {
            if (!body["content_type"].is_string())
                return controlError("\"content_type\" must be text");
            f.contentType = QByteArray::fromStdString(body["content_type"].get<std::string>());
        }
        if (body.contains("delay_ms")) {
            const auto delay = intWithin(body["delay_ms"], 0, 3600 * 1000);
            if (!delay)
                return controlError("\"delay_ms\" must be an integer from 0 to 3600000");
            f.delayMs = int(*delay);
        }
        if (body.contains("drop")) {
            if (!body["drop"].is_boolean())
                return controlError("\"drop\" must be a boolean");
            f.drop = body["drop"].get<bool>();
        }
        if (body.contains("times")) {
            const auto times = intWithin(body["times"], 1, 1 << 30);
            if (!times)
                return controlError("\"times\" must be an integer from 1 to 2^30");
            f.times = int(*times);
        }
        m_forces.push_back(f);
        return controlOk();
    }
    if (path == "/__emu/force" && method == "DELETE") {
        m_forces.clear();
        return controlOk();
    }
    if (path == "/__emu/journal" && method == "GET")
        return reply(200, Json{{"requests", m_journal}});
    if (path == "/__emu/journal" && method == "DELETE") {
        m_journal = Json::array();
        return controlOk();
    }
    if (path == "/__emu/seed_receipts" && method == "POST") {
        if (!body.contains("count") || !body["count"].is_number_integer() ||
            body["count"].get<long long>() < 0 || body["count"].get<long long>() > 1000000)
            return controlError("\"count\" must be an integer from 0 to 1000000");
        seed::seedReceipts(m_store.db(), int(body["count"].get<long long>()));
        return controlOk();
    }
    if (path == "/__emu/state" && method == "GET")
        return reply(200, stateDump());
    return reply(
        404, Json{{"ok", false},
                  {"error", "no such control endpoint: " + method.toStdString() + " " + path.toStdString()}});
}

HttpReply FiscalService::route(const HttpRequest &request, const QByteArray &path)
{
    if (std::optional<HttpReply> edit = catalogueEdit(m_store, request, path))
        return *edit;
    const QByteArray method = request.method.toUpper();
    const QUrlQuery query(QString::fromUtf8(request.query));

    struct Get
    {
        const char *path;
        std::function<HttpReply()> run;
    };
    const std::vector<Get> gets = {
        {"/api/v1/fiscal/set_up_fm", [&] { return setUpFm(); }},
        {"/api/v1/info", [&] { return info(); }},
        {"/api/v1/fiscal/printer_status", [&] { return printerStatus(); }},
        {"/api/v1/printer_list/", [&] { return printerList(); }},
        {"/api/v1/zReport", [&] { return zReport(); }},
        {"/api/v1/contragents", [&] { return contragents(); }},
        {"/api/v1/products", [&] { return products(query); }},
        {"/api/v1/products/ikpu_info", [&] { return ikpuInfo(query); }},
        {"/api/v1/products/by_params", [&] { return byParams(query); }},
        {"/api/v1/products/by_params/", [&] { return byParams(query); }},
        {"/api/v1/products/get_package", [&] { return getPackage(query); }},
        {"/api/v1/unsentCount", [&] { return unsentCount(); }},
        {"/api/v1/sendOfflineReceipts", [&] { return sendOfflineReceipts(); }},
        {"/api/v1/receipts", [&] { return receiptList(query, false); }},
        {"/api/v1/receipts_notsended", [&] { return receiptList(query, true); }},
        {"/api/v1/search", [&] { return searchReceipts(query); }},
        {"/api/v1/printReceipt", [&] { return printReceipt(query); }},
        {"/api/v1/operations/find", [&] { return findOperations(query); }},
        {"/api/v1/cashiers", [&] { return cashiers(); }},
    };
    struct Post
    {
        const char *path;
        HttpReply (FiscalService::*run)(const Json &);
    };
    const std::vector<Post> posts = {
        {"/api/v1/operations", &FiscalService::operations},
        {"/api/v1/cashbox", &FiscalService::cashbox},
        {"/api/v1/eps/set_terminal_config", &FiscalService::setTerminalConfig},
        {"/api/v1/auth/get_pincode", &FiscalService::getPincode},
        {"/api/v1/auth/login", &FiscalService::login},
        {"/api/v1/auth/use_pincode", &FiscalService::usePincode},
        {"/api/v1/auth/set_pincode", &FiscalService::setPincode},
    };
    for (const Get &g : gets) {
        if (path != g.path)
            continue;
        if (method != "GET")
            return refuse(405, "use GET for " + path.toStdString());
        return g.run();
    }
    for (const Post &p : posts) {
        if (path != p.path)
            continue;
        if (method != "POST")
            return refuse(405, "use POST for " + path.toStdString());
        Json body;
        HttpReply refusal;
        if (!parseJsonBody(request, &body, &refusal))
            return refusal;
        return (this->*p.run)(body);
    }
    return refuse(404, "no such endpoint: " + method.toStdString() + " " + path.toStdString());
}

// ---- fiscal module, printer, company ---------------------------------------------------------

HttpReply FiscalService::setUpFm()
{
    if (m_store.meta("fm_present") != QLatin1String("1"))
        return reply(
            200,
            Json{{"data", {{"success", false}, {"data", nullptr}, {"error", "fiscal module not found"}}}});
    return reply(200, Json{{"data", {{"success", true}, {"data", str(m_store.meta("fm_number"))}}}});
}

HttpReply FiscalService::info()
{
    const int code = m_store.metaInt("fm_code");
    if (code != 0 || m_store.meta("fm_present") != QLatin1String("1")) {
        return reply(200, Json{{"code", code != 0 ? code : 1},
                               {"data", {{"result", Json::object()}, {"error", "fiscal module error"}}}});
    }
    QSqlQuery q(m_store.db());
    q.exec("SELECT COUNT(*) FROM receipts");
    const long long receiptCount = q.next() ? q.value(0).toLongLong() : 0;
    Json result{{"TerminalID", str(m_store.meta("fm_number"))},
                {"AppletVersion", "0400"},
                {"CurrentTime", str(now())},
                {"CurrentReceiptSeq", str(m_store.meta("receipt_seq", "0"))},
                {"ReceiptCount", receiptCount},
                {"ReceiptMaxCount", 65535},
                {"ZReportCount", m_store.metaInt("z_count")},
                {"AvailablePersistentMemory", 262144 - 48 * receiptCount},
                {"AvailableResetMemory", 4096}};
    return reply(200, Json{{"code", 0}, {"data", {{"result", result}}}});
}

HttpReply FiscalService::printerStatus()
{
    return reply(200, Json{{"connect", m_store.meta("printer") == QLatin1String("1")}});
}

// The printers the service sees: the receipt printer while it is connected, none otherwise.
HttpReply FiscalService::printerList()
{
    Json list = Json::array();
    if (m_store.meta("printer") == QLatin1String("1")) {
        list.push_back(Json{{"name", "XP-80C"}});
        list.push_back(Json{{"name", "POS-58 (USB001)"}});
    }
    return ok(list);
}

HttpReply FiscalService::contragents()
{
    Json company = Json::parse(m_store.meta("company").toStdString(), nullptr, false);
    if (company.is_discarded())
        company = Json::object();
    return ok(company);
}

// ---- shift -----------------------------------------------------------------------------------

bool FiscalService::shiftOpen() const
{
    return !m_store.meta("shift").isEmpty();
}

Json FiscalService::shiftTotals(int shift) const
{
    double saleCash = 0, saleCard = 0, saleVat = 0, refundCash = 0, refundCard = 0, refundVat = 0;
    long long saleCount = 0, refundCount = 0;
    QSqlQuery q(m_store.db());
    q.prepare("SELECT type, cash, card, cash_taken, vat FROM receipts WHERE shift = ?");
    q.addBindValue(shift);
    q.exec();
    while (q.next()) {
        const int type = q.value(0).toInt();
        if (type == 4) {
            refundCash += q.value(1).toDouble();
            refundCard += q.value(2).toDouble();
            refundVat += q.value(4).toDouble();
            ++refundCount;
        } else {
            saleCash += q.value(3).toDouble();
            saleCard += q.value(2).toDouble();
            saleVat += q.value(4).toDouble();
            ++saleCount;
        }
    }
    return Json{{"TotalSaleCash", roundTiyin(saleCash)},
                {"TotalSaleCard", roundTiyin(saleCard)},
                {"TotalSaleCount", saleCount},
                {"TotalRefundCash", roundTiyin(refundCash)},
                {"TotalRefundCard", roundTiyin(refundCard)},
                {"TotalRefundCount", refundCount},
                {"TotalSaleVAT", roundTiyin(saleVat)},
                {"TotalRefundVAT", roundTiyin(refundVat)}};
}

HttpReply FiscalService::zReport()
{
    if (m_store.metaInt("fm_code") != 0 || m_store.meta("fm_present") != QLatin1String("1"))
        return refuse(200, "fiscal module error", true);
    Json result;
    const QString shift = m_store.meta("shift");
    if (shift.isEmpty()) {
        result = Json{{"OpenTime", nullptr}, {"Count", m_store.metaInt("z_count")}};
        const Json totals = shiftTotals(-1);
        for (const auto &[k, v] : totals.items())
            result[k] = v;
    } else {
        QSqlQuery q(m_store.db());
        q.prepare("SELECT open_time FROM shifts WHERE number = ?");
        q.addBindValue(shift.toInt());
        q.exec();
        result = Json{{"OpenTime", q.next() ? str(q.value(0).toString()) : str(now())},
                      {"Count", m_store.metaInt("z_count")}};
        const Json totals = shiftTotals(shift.toInt());
        for (const auto &[k, v] : totals.items())
            result[k] = v;
    }
    result["TerminalID"] = str(m_store.meta("fm_number"));
    return ok(Json{{"result", result}});
}

HttpReply FiscalService::openShift(const Json &body)
{
    if (const std::string e = checkShiftBody(body); !e.empty())
        return refuse(400, e);
    if (shiftOpen())
        return refuse(200, "the shift is already open");
    QSqlQuery q(m_store.db());
    q.exec("SELECT COALESCE(MAX(number), 0) + 1 FROM shifts");
    const int number = q.next() ? q.value(0).toInt() : 1;
    const QString time = now();
    q.prepare("INSERT INTO shifts (number, open_time, opened_by) VALUES (?, ?, ?)");
    q.addBindValue(number);
    q.addBindValue(time);
    q.addBindValue(qstr(body["receipt_cashier_name"]));
    q.exec();
    m_store.setMeta("shift", QString::number(number));
    return ok(Json{{"result",
                    {{"success", true},
                     {"OpenTime", str(time)},
                     {"ShiftNumber", number},
                     {"TerminalID", str(m_store.meta("fm_number"))}}}});
}

HttpReply FiscalService::closeShift(const Json &body)
{
    if (const std::string e = checkShiftBody(body); !e.empty())
        return refuse(400, e);
    if (!shiftOpen())
        return refuse(200, "no shift is open", true);
    const int shift = m_store.meta("shift").toInt();
    QSqlQuery q(m_store.db());
    q.prepare("SELECT COUNT(*) FROM receipts WHERE shift = ?");
    q.addBindValue(shift);
    q.exec();
    if (!q.next() || q.value(0).toInt() == 0)
        return refuse(200, "the shift holds no receipt", true);
    const QString time = now();
    q.prepare("UPDATE shifts SET close_time = ?, closed_by = ? WHERE number = ?");
    q.addBindValue(time);
    q.addBindValue(qstr(body["receipt_cashier_name"]));
    q.addBindValue(shift);
    q.exec();
    q.prepare("SELECT open_time FROM shifts WHERE number = ?");
    q.addBindValue(shift);
    q.exec();
    const QString openTime = q.next() ? q.value(0).toString() : QString();
    const int zCount = m_store.metaInt("z_count") + 1;
    m_store.setMeta("z_count", QString::number(zCount));
    m_store.setMeta("shift", QString());
    Json result{{"success", true}, {"OpenTime", str(openTime)}, {"CloseTime", str(time)}, {"Count", zCount}};
    const Json totals = shiftTotals(shift);
    for (const auto &[k, v] : totals.items())
        result[k] = v;
    return ok(Json{{"result", result}});
}

// ---- receipts --------------------------------------------------------------------------------

HttpReply FiscalService::operations(const Json &body)
{
    if (!body.contains("module_operation_type"))
        return refuse(400, "missing key \"module_operation_type\"");
    const Json &t = body["module_operation_type"];
    if (!t.is_string())
        return refuse(400, "\"module_operation_type\" must be text, got " + typeName(t));
    static const std::map<std::string, int> kTypes = {{"1", 1}, {"2", 2}, {"3", 3},   {"4", 4},
                                                      {"8", 8}, {"9", 9}, {"10", 10}, {"11", 11}};
    const auto type = kTypes.find(t.get<std::string>());
    if (type == kTypes.end())
        return refuse(400, "unknown \"module_operation_type\" \"" + t.get<std::string>() + "\"");
    if (m_store.meta("fm_present") != QLatin1String("1"))
        return refuse(200, "fiscal module not found");
    if (const int code = m_store.metaInt("fm_code"); code != 0)
        return refuse(200, "fiscal module error " + std::to_string(code));
    switch (type->second) {
    case 1:
        return openShift(body);
    case 2:
        return closeShift(body);
    case 9:
    case 11:
        return furtherPayment(body, type->second);
    default:
        return receipt(body, type->second);
    }
}

HttpReply FiscalService::receipt(const Json &body, int type)
{
    std::string e;
    if (type == 4) {
        e = checkShape(body,
                       {{"module_operation_type", Kind::Text},
                        {"receipt_sum", Kind::Float},
                        {"receipt_cashier_name", Kind::Text},
                        {"receipt_gnk_receivedcash", Kind::Float},
                        {"receipt_gnk_receivedcard", Kind::Float},
                        {"receipt_gnk_time", Kind::Text},
                        {"RefundInfo", Kind::Object},
                        {"items", Kind::Array},
                        {"location", Kind::Object}},
                       "");
        if (e.empty()) {
            e = checkShape(body["RefundInfo"],
                           {{"TerminalID", Kind::Text},
                            {"ReceiptSeq", Kind::TextOrNull},
                            {"DateTime", Kind::Text},
                            {"FiscalSign", Kind::TextOrNull}},
                           "RefundInfo");
        }
    } else {
        e = checkShape(body,
                       {{"module_operation_type", Kind::Text},
                        {"receipt_sum", Kind::Float},
                        {"module_gnk_terminalid", Kind::Text},
                        {"receipt_cashier_name", Kind::Text},
                        {"receipt_gnk_receivedcash", Kind::Float},
                        {"receipt_gnk_receivedcard", Kind::Float},
                        {"receipt_gnk_time", Kind::Text},
                        {"items", Kind::Array},
                        {"location", Kind::Object}},
                       "");
    }
    ItemsSummary items;
    if (e.empty())
        e = checkTimeLocationItems(body, &items);
    if (!e.empty())
        return refuse(400, e);

    const QString fm = m_store.meta("fm_number");
    const double sum = body["receipt_sum"].get<double>();
    const double cash = body["receipt_gnk_receivedcash"].get<double>();
    const double card = body["receipt_gnk_receivedcard"].get<double>();
    if (body["receipt_cashier_name"].get<std::string>().empty())
        return refuse(400, "\"receipt_cashier_name\" is empty");
    if (sum < 0 || cash < 0 || card < 0)
        return refuse(400, "amounts must not be negative");
    if (type != 4 && qstr(body["module_gnk_terminalid"]) != fm)
        return refuse(200, "\"module_gnk_terminalid\" is not this fiscal module (" + str(fm) + ")");
    if (!shiftOpen())
        return refuse(200, "the shift is closed");
    if (std::abs(sum - items.sumTiyin) > 1.0 + kEps) {
        return refuse(200, "\"receipt_sum\" " + num(sum) + " differs from the items' sum " +
                               num(items.sumTiyin) + " (tiyin) by more than one tiyin");
    }
    if (type == 3 && cash + card + kEps < std::floor(sum + kEps))
        return refuse(200, "cash and card do not cover the receipt's total");

    QSqlQuery q(m_store.db());
    QVariant refundOf(QMetaType::fromType<int>());
    if (type == 4) {
        const Json &ri = body["RefundInfo"];
        if (qstr(ri["TerminalID"]) != fm)
            return refuse(200, "\"RefundInfo.TerminalID\" is not this fiscal module");
        if (!ri["FiscalSign"].is_string())
            return refuse(200, "\"RefundInfo.FiscalSign\" is null: the refunded receipt is unknown");
        q.prepare("SELECT id, seq, time, body FROM receipts WHERE fiscal_sign = ? AND type IN (3, 8, 10)");
        q.addBindValue(qstr(ri["FiscalSign"]));
        q.exec();
        if (!q.next())
            return refuse(200, "no sale with the fiscal sign in \"RefundInfo\"");
        const int saleId = q.value(0).toInt();
        if (!ri["ReceiptSeq"].is_string() || qstr(ri["ReceiptSeq"]) != q.value(1).toString())
            return refuse(200, "\"RefundInfo.ReceiptSeq\" does not match the sale's receipt number");
        if (qstr(ri["DateTime"]) != kkDigits(q.value(2).toString())) {
            return refuse(200, "\"RefundInfo.DateTime\" does not match the sale's fiscal time (expected " +
                                   str(kkDigits(q.value(2).toString())) + ")");
        }
        if (items.units <= kEps)
            return refuse(200, "the refund holds no units");
        // Units still refundable per line of the sale: sold minus every earlier refund.
        std::map<std::string, double> left;
        const Json sold = Json::parse(q.value(3).toString().toStdString(), nullptr, false);
        for (const Json &it : sold["items"])
            left[lineKey(it)] += it["count"].get<double>();
        q.prepare("SELECT body FROM receipts WHERE refund_of = ?");
        q.addBindValue(saleId);
        q.exec();
        while (q.next()) {
            const Json earlier = Json::parse(q.value(0).toString().toStdString(), nullptr, false);
            for (const Json &it : earlier["items"])
                left[lineKey(it)] -= it["count"].get<double>();
        }
        for (const Line &l : items.lines) {
            auto found = left.find(l.key);
            if (found == left.end())
                return refuse(200, "the refunded line \"" + l.name + "\" is not on the sale");
            found->second -= l.count;
            if (found->second < -kEps)
                return refuse(200, "refund of more units of \"" + l.name +
                                       "\" than were sold and not yet refunded");
        }
        refundOf = saleId;
    }

    const int seqNumber = m_store.metaInt("receipt_seq") + 1;
    m_store.setMeta("receipt_seq", QString::number(seqNumber));
    const QString seq = QString::number(seqNumber);
    const QString time = now();
    const QString sign = fiscalSign(fm, seq, time, sum);
    const bool linkUp = m_store.meta("tax_link") == QLatin1String("1");
    const double change = std::max(0.0, cash + card - sum);
    const double cashTaken = type == 4 ? cash : std::max(0.0, cash - change);

    q.prepare(
        "INSERT INTO receipts (type, seq, fiscal_sign, time, shift, sum, cash, card, cash_taken, vat, sent,"
        " chain_root, refund_of, cashier, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)");
    for (const QVariant &v :
         {QVariant(type), QVariant(seq), QVariant(sign), QVariant(time),
          QVariant(m_store.meta("shift").toInt()), QVariant(sum), QVariant(cash), QVariant(card),
          QVariant(cashTaken), QVariant(items.vatTiyin), QVariant(linkUp ? 1 : 0), refundOf,
          QVariant(qstr(body["receipt_cashier_name"])), QVariant(QString::fromStdString(body.dump()))})
        q.addBindValue(v);
    if (!q.exec())
        return refuse(500, "could not store the receipt: " + str(q.lastError().text()));

    return ok(Json{{"receipt_gnk_time", str(time)},
                   {"receipt_gnk_receiptseq", str(seq)},
                   {"receipt_gnk_fiscalsign", str(sign)},
                   {"receipt_gnk_qrcodeurl", str(qrLink(fm, seq, time, sign))},
                   {"receipt_gnk_terminalid", str(fm)},
                   {"offline", !linkUp}});
}

HttpReply FiscalService::furtherPayment(const Json &body, int type)
{
    const bool credit = type == 11;
    std::string e = checkShape(body,
                               {{"avansed", Kind::Int},
                                {"module_operation_type", Kind::Text},
                                {"receipt_sum", Kind::Int},
                                {"module_gnk_terminalid", Kind::Text},
                                {"receipt_cashier_name", Kind::Text},
                                {"receipt_gnk_receivedcash", Kind::Int},
                                {"receipt_gnk_receivedcard", Kind::Int},
                                {"receipt_gnk_fiscalsign", Kind::Text},
                                {"receipt_gnk_receiptseq", Kind::Int},
                                {"receipt_gnk_time", Kind::Text},
                                {"items", Kind::Array},
                                {"payment", Kind::Object},
                                {"location", Kind::Object}},
                               "");
    if (e.empty()) {
        e = checkShape(body["payment"],
                       {{"avansed", Kind::Int},
                        {"paid", Kind::Float},
                        {"receipt_gnk_fiscalsign", Kind::Text},
                        {"total_sum", Kind::Int},
                        {"credited", credit ? Kind::Float : Kind::Int},
                        {"receipt_gnk_receiptseq", Kind::Int},
                        {"type", Kind::Text}},
                       "payment");
    }
    ItemsSummary items;
    if (e.empty())
        e = checkTimeLocationItems(body, &items);
    if (!e.empty())
        return refuse(400, e);
    const Json &payment = body["payment"];
    if (payment["type"].get<std::string>() != (credit ? "credit" : "avance"))
        return refuse(400,
                      std::string("\"payment.type\" must be \"") + (credit ? "credit" : "avance") + "\"");
    if (payment["receipt_gnk_fiscalsign"] != body["receipt_gnk_fiscalsign"])
        return refuse(400, "\"payment.receipt_gnk_fiscalsign\" differs from \"receipt_gnk_fiscalsign\"");
    if (payment["receipt_gnk_receiptseq"] != body["receipt_gnk_receiptseq"])
        return refuse(400, "\"payment.receipt_gnk_receiptseq\" differs from \"receipt_gnk_receiptseq\"");
    if (!credit && payment["credited"].get<long long>() != 0)
        return refuse(400, "\"payment.credited\" must be 0 on an advance receipt");
    if (body["receipt_cashier_name"].get<std::string>().empty())
        return refuse(400, "\"receipt_cashier_name\" is empty");

    const QString fm = m_store.meta("fm_number");
    if (qstr(body["module_gnk_terminalid"]) != fm)
        return refuse(200, "\"module_gnk_terminalid\" is not this fiscal module (" + str(fm) + ")");
    if (!shiftOpen())
        return refuse(200, "the shift is closed");
    const long long cash = body["receipt_gnk_receivedcash"].get<long long>();
    const long long card = body["receipt_gnk_receivedcard"].get<long long>();
    if (cash < 0 || card < 0)
        return refuse(400, "amounts must not be negative");
    if (cash + card <= 0)
        return refuse(200, "the further payment pays nothing");

    // The chain: the advance or credit receipt and every further payment on it.
    QSqlQuery q(m_store.db());
    q.prepare("SELECT id, type, chain_root FROM receipts WHERE fiscal_sign = ? AND type IN (8, 9, 10, 11)");
    q.addBindValue(qstr(body["receipt_gnk_fiscalsign"]));
    q.exec();
    if (!q.next())
        return refuse(200, "no advance or credit receipt with this fiscal sign");
    const int root =
        q.value(1).toInt() == 8 || q.value(1).toInt() == 10 ? q.value(0).toInt() : q.value(2).toInt();
    q.prepare("SELECT type, sum, cash_taken, card FROM receipts WHERE id = ?");
    q.addBindValue(root);
    q.exec();
    if (!q.next())
        return refuse(200, "the chain's first receipt is missing");
    const int rootType = q.value(0).toInt();
    if (rootType != (credit ? 10 : 8))
        return refuse(200, credit ? "type 11 pays into a credit receipt, and this is an advance receipt"
                                  : "type 9 pays into an advance receipt, and this is a credit receipt");
    const double total = q.value(1).toDouble();
    double paid = q.value(2).toDouble() + q.value(3).toDouble();
    q.prepare("SELECT COUNT(*), COALESCE(SUM(cash + card), 0) FROM receipts WHERE chain_root = ?");
    q.addBindValue(root);
    q.exec();
    q.next();
    const long long chainLength = 1 + q.value(0).toLongLong();
    paid += q.value(1).toDouble();
    if (body["receipt_gnk_receiptseq"].get<long long>() != chainLength + 1) {
        return refuse(200, "\"receipt_gnk_receiptseq\" must be " + std::to_string(chainLength + 1) +
                               ": the chain holds " + std::to_string(chainLength) + " receipts");
    }
    const double remaining = std::floor(total - paid + kEps);
    if (double(cash + card) > remaining + kEps) {
        return refuse(200, "the payment of " + std::to_string(cash + card) + " tiyin is more than the " +
                               num(std::max(0.0, remaining)) + " tiyin that remain");
    }

    const int seqNumber = m_store.metaInt("receipt_seq") + 1;
    m_store.setMeta("receipt_seq", QString::number(seqNumber));
    const QString seq = QString::number(seqNumber);
    const QString time = now();
    const QString sign = fiscalSign(fm, seq, time, double(cash + card));
    const bool linkUp = m_store.meta("tax_link") == QLatin1String("1");
    q.prepare(
        "INSERT INTO receipts (type, seq, fiscal_sign, time, shift, sum, cash, card, cash_taken, vat, sent,"
        " chain_root, refund_of, cashier, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)");
    // VAT of a further payment: its share of the receipt's VAT.
    const double vat = items.sumTiyin > 0 ? items.vatTiyin * double(cash + card) / items.sumTiyin : 0.0;
    for (const QVariant &v :
         {QVariant(type), QVariant(seq), QVariant(sign), QVariant(time),
          QVariant(m_store.meta("shift").toInt()), QVariant(double(cash + card)), QVariant(double(cash)),
          QVariant(double(card)), QVariant(double(cash)), QVariant(vat), QVariant(linkUp ? 1 : 0),
          QVariant(root), QVariant(qstr(body["receipt_cashier_name"])),
          QVariant(QString::fromStdString(body.dump()))})
        q.addBindValue(v);
    if (!q.exec())
        return refuse(500, "could not store the receipt: " + str(q.lastError().text()));

    return ok(Json{{"receipt_gnk_time", str(time)},
                   {"receipt_gnk_receiptseq", str(seq)},
                   {"receipt_gnk_fiscalsign", str(sign)},
                   {"receipt_gnk_qrcodeurl", str(qrLink(fm, seq, time, sign))},
                   {"receipt_gnk_terminalid", str(fm)},
                   {"avansed", roundTiyin(paid + double(cash + card))},
                   {"offline", !linkUp}});
}

int FiscalService::unsent() const
{
    QSqlQuery q(m_store.db());
    q.exec("SELECT COUNT(*) FROM receipts WHERE sent = 0");
    return q.next() ? q.value(0).toInt() : 0;
}

HttpReply FiscalService::unsentCount()
{
    return ok(Json{{"result", {{"Count", unsent()}}}});
}

HttpReply FiscalService::sendOfflineReceipts()
{
    const int waiting = unsent();
    if (m_store.meta("tax_link") != QLatin1String("1")) {
        return reply(
            200,
            Json{{"success", false},
                 {"data", {{"error", "no connection to the tax server"}, {"result", {{"Count", waiting}}}}}});
    }
    QSqlQuery q(m_store.db());
    q.exec("UPDATE receipts SET sent = 1 WHERE sent = 0");
    return ok(Json{{"result", {{"Sent", waiting}, {"Count", 0}}}});
}

// ---- receipt lists ---------------------------------------------------------------------------

namespace {

// Amounts in tiyin as the lists carry them: the decimal text, without a fraction when whole.
std::string tiyinText(double v)
{
    return std::abs(v - std::round(v)) < kEps ? std::to_string(std::llround(v)) : num(v);
}

// A whole number of a query parameter, nothing when it is absent or not one.
std::optional<long long> wholeParam(const QUrlQuery &query, const char *name)
{
    if (!query.hasQueryItem(QLatin1String(name)))
        return std::nullopt;
    bool ok = false;
    const long long v = query.queryItemValue(QLatin1String(name)).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

Json FiscalService::receiptRow(int id) const
{
    QSqlQuery q(m_store.db());
    q.prepare("SELECT type, seq, fiscal_sign, time, sum, cash, card, cashier, sent, body FROM receipts WHERE "
              "id = ?");
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return Json();
    const Json body = Json::parse(q.value(9).toString().toStdString(), nullptr, false);
    Json row;
    row["receipt_id"] = std::to_string(id);
    row["module_operation_type"] = std::to_string(q.value(0).toInt());
    row["module_gnk_id"] = str(m_store.meta("fm_number"));
    row["receipt_gnk_time"] = str(q.value(3).toString());
    row["receipt_gnk_receiptseq"] = str(q.value(1).toString());
    row["receipt_gnk_fiscalsign"] = str(q.value(2).toString());
    row["receipt_cashier_name"] = str(q.value(7).toString());
    row["receipt_sum"] = roundTiyin(q.value(4).toDouble());
    row["receipt_gnk_receivedcash"] = tiyinText(q.value(5).toDouble());
    row["receipt_gnk_receivedcard"] = tiyinText(q.value(6).toDouble());
    row["items"] = body.is_object() && body.contains("items") ? body["items"] : Json::array();
    row["offline"] = q.value(8).toInt() == 0;
    return row;
}

Json FiscalService::shiftRow(int number, bool closing) const
{
    QSqlQuery q(m_store.db());
    q.prepare("SELECT open_time, close_time, opened_by, closed_by FROM shifts WHERE number = ?");
    q.addBindValue(number);
    if (!q.exec() || !q.next())
        return Json();
    Json row;
    row["receipt_id"] = "";
    row["module_operation_type"] = closing ? "2" : "1";
    row["module_gnk_id"] = str(m_store.meta("fm_number"));
    row["receipt_gnk_receiptseq"] = std::to_string(number);
    if (!closing) {
        row["receipt_gnk_datetime"] = str(q.value(0).toString());
        row["receipt_gnk_time"] = str(q.value(0).toString());
        row["receipt_cashier_name"] = str(q.value(2).toString());
        return row;
    }
    row["report_open_time"] = str(q.value(0).toString());
    row["receipt_gnk_time"] = str(q.value(1).toString());
    row["receipt_cashier_name"] = str(q.value(3).toString());
    const Json totals = shiftTotals(number);
    const long long saleCash = totals["TotalSaleCash"].get<long long>();
    const long long saleCard = totals["TotalSaleCard"].get<long long>();
    const long long refundCash = totals["TotalRefundCash"].get<long long>();
    const long long refundCard = totals["TotalRefundCard"].get<long long>();
    row["module_operation_sum_sales"] = saleCash + saleCard;
    row["total_sale_card"] = saleCard;
    row["total_sale_cash"] = saleCash;
    row["module_operation_sum_return"] = refundCash + refundCard;
    row["total_refund_cash"] = refundCash;
    return row;
}

// Newest first: receipts and, on the full list, the openings and closings of shifts.
HttpReply FiscalService::receiptList(const QUrlQuery &query, bool unsentOnly)
{
    const auto start = wholeParam(query, "start");
    const auto limit = wholeParam(query, "limit");
    if (!start || !limit || *start < 0 || *limit < 0)
        return refuse(400, "\"start\" and \"limit\" must be non-negative whole numbers");
    QSqlQuery q(m_store.db());
    if (unsentOnly) {
        q.prepare("SELECT 0, id FROM receipts WHERE sent = 0 ORDER BY time DESC, id DESC LIMIT ? OFFSET ?");
    } else {
        // At one second a closing comes after the shift's receipts and an opening before them.
        q.prepare("SELECT kind, id FROM ("
                  " SELECT 0 AS kind, id, time, 1 AS rank FROM receipts"
                  " UNION ALL SELECT 1, number, open_time, 0 FROM shifts"
                  " UNION ALL SELECT 2, number, close_time, 2 FROM shifts WHERE close_time IS NOT NULL)"
                  " ORDER BY time DESC, rank DESC, id DESC LIMIT ? OFFSET ?");
    }
    q.addBindValue(*limit);
    q.addBindValue(*start);
    if (!q.exec())
        return refuse(500, "could not read the receipts: " + str(q.lastError().text()));
    std::vector<std::pair<int, int>> keys;
    while (q.next())
        keys.emplace_back(q.value(0).toInt(), q.value(1).toInt());
    Json rows = Json::array();
    for (const auto &[kind, id] : keys)
        rows.push_back(kind == 0 ? receiptRow(id) : shiftRow(id, kind == 2));
    return ok(rows);
}

// By fiscal sign or receipt number, exactly as typed.
HttpReply FiscalService::searchReceipts(const QUrlQuery &query)
{
    const QString fm = query.queryItemValue(QStringLiteral("module_gnk_id"), QUrl::FullyDecoded);
    const QString text = query.queryItemValue(QStringLiteral("receipt_gnk_fiscalsign"), QUrl::FullyDecoded);
    Json rows = Json::array();
    if (fm != m_store.meta("fm_number") || text.isEmpty())
        return ok(rows);
    QSqlQuery q(m_store.db());
    q.prepare("SELECT id FROM receipts WHERE fiscal_sign = ? OR seq = ? ORDER BY time DESC, id DESC");
    q.addBindValue(text);
    q.addBindValue(text);
    q.exec();
    std::vector<int> ids;
    while (q.next())
        ids.push_back(q.value(0).toInt());
    for (int id : ids)
        rows.push_back(receiptRow(id));
    return ok(rows);
}

HttpReply FiscalService::printReceipt(const QUrlQuery &query)
{
    const auto id = wholeParam(query, "receipt_id");
    if (!id)
        return refuse(400, "\"receipt_id\" must be a whole number");
    if (m_store.meta("printer") != QLatin1String("1"))
        return refuse(200, "the printer is not connected");
    if (receiptRow(int(*id)).is_null())
        return refuse(200, "no receipt with this id");
    return ok(Json{{"printed", std::to_string(*id)}});
}

// The receipts of an advance or credit chain: the first one and every further payment, oldest first.
HttpReply FiscalService::findOperations(const QUrlQuery &query)
{
    const QString fm = m_store.meta("fm_number");
    if (query.queryItemValue(QStringLiteral("module_gnk_id")) != fm ||
        query.queryItemValue(QStringLiteral("module_gnk_terminalid")) != fm)
        return refuse(200, "\"module_gnk_id\" and \"module_gnk_terminalid\" must name this fiscal module");
    const QString type = query.queryItemValue(QStringLiteral("module_operation_type"));
    if (type != QLatin1String("8") && type != QLatin1String("10"))
        return refuse(400, "\"module_operation_type\" must be \"8\" or \"10\"");
    const QString sign = query.queryItemValue(QStringLiteral("receipt_gnk_fiscalsign"), QUrl::FullyDecoded);
    QSqlQuery q(m_store.db());
    q.prepare("SELECT id, type, chain_root FROM receipts WHERE fiscal_sign = ? AND type IN (?, ?)");
    q.addBindValue(sign);
    q.addBindValue(type.toInt());
    q.addBindValue(type.toInt() + 1);
    q.exec();
    Json rows = Json::array();
    if (!q.next())
        return ok(Json{{"receipts", rows}});
    const int root = q.value(1).toInt() == type.toInt() ? q.value(0).toInt() : q.value(2).toInt();
    q.prepare("SELECT id, cash_taken, card, seq, time, cashier FROM receipts WHERE id = ? OR chain_root = ?"
              " ORDER BY id");
    q.addBindValue(root);
    q.addBindValue(root);
    q.exec();
    while (q.next()) {
        rows.push_back(Json{{"receipt_id", std::to_string(q.value(0).toInt())},
                            {"receipt_gnk_receivedcash", tiyinText(q.value(1).toDouble())},
                            {"receipt_gnk_receivedcard", tiyinText(q.value(2).toDouble())},
                            {"receipt_gnk_receiptseq", str(q.value(3).toString())},
                            {"receipt_gnk_time", str(q.value(4).toString())},
                            {"receipt_cashier_name", str(q.value(5).toString())}});
    }
    return ok(Json{{"receipts", rows}});
}

// ---- catalogue and classifier ----------------------------------------------------------------

HttpReply FiscalService::products(const QUrlQuery &query)
{
    if (query.queryItemValue("node", QUrl::FullyDecoded) != QLatin1String("root"))
        return refuse(400, "the catalogue is asked with node=root");
    if (query.hasQueryItem("refresh") && query.queryItemValue("refresh") != QLatin1String("1"))
        return refuse(400, "refresh must be 1");
    QSqlQuery q(m_store.db());
    q.setForwardOnly(true);
    q.exec("SELECT item FROM products ORDER BY pos");
    QByteArray out = R"({"success":true,"data":[)";
    bool first = true;
    while (q.next()) {
        if (!first)
            out += ',';
        first = false;
        out += q.value(0).toString().toUtf8();
    }
    out += "]}";
    HttpReply r;
    r.body = out;
    return r;
}

HttpReply FiscalService::ikpuInfo(const QUrlQuery &query)
{
    if (!query.hasQueryItem("node"))
        return refuse(400, "missing query parameter node");
    const QString node = query.queryItemValue("node", QUrl::FullyDecoded);
    QSqlQuery q(m_store.db());
    if (node == QLatin1String("root")) {
        q.exec("SELECT c.code, c.name, c.parent, (SELECT COUNT(*) FROM classifier k WHERE k.parent = c.code)"
               " FROM classifier c WHERE c.parent IS NULL ORDER BY c.code");
    } else {
        q.prepare("SELECT COUNT(*) FROM classifier WHERE code = ?");
        q.addBindValue(node);
        q.exec();
        if (!q.next() || q.value(0).toInt() == 0)
            return refuse(404, "unknown classifier node \"" + str(node) + "\"");
        q.prepare(
            "SELECT c.code, c.name, c.parent, (SELECT COUNT(*) FROM classifier k WHERE k.parent = c.code)"
            " FROM classifier c WHERE c.parent = ? ORDER BY c.code");
        q.addBindValue(node);
        q.exec();
    }
    Json list = Json::array();
    while (q.next()) {
        const QString code = q.value(0).toString();
        Json n{{"code", str(code)},
               {"name", q.value(1).isNull() ? Json(nullptr) : Json(str(q.value(1).toString()))}};
        // The service writes the count of a brand level (14 digits) as the text "null": such a node
        // opens like a category but cannot be chosen. Final codes (17 digits) carry no count.
        if (code.size() == 14)
            n["count"] = "null";
        else if (code.size() < 17)
            n["count"] = q.value(3).toInt();
        n["parent_id"] = q.value(2).isNull() ? Json(nullptr) : Json(str(q.value(2).toString()));
        list.push_back(n);
    }
    return ok(list);
}

HttpReply FiscalService::byParams(const QUrlQuery &query)
{
    QSqlQuery q(m_store.db());
    Json content = Json::array();
    auto hit = [&](const QSqlQuery &row) {
        return Json{{"mxikCode", str(row.value(0).toString())},
                    {"positionName", str(row.value(1).toString())},
                    {"brandName", str(row.value(2).toString())},
                    {"attributeName", str(row.value(3).toString())}};
    };
    if (query.hasQueryItem("gtin")) {
        const QString gtin = query.queryItemValue("gtin", QUrl::FullyDecoded).trimmed();
        q.prepare(
            "SELECT c.code, c.name, c.brand, c.attribute FROM barcodes b JOIN classifier c ON c.code = b.mxik"
            " WHERE b.gtin = ?");
        q.addBindValue(gtin);
        q.exec();
        while (q.next())
            content.push_back(hit(q));
    } else {
        if (!query.hasQueryItem("text"))
            return refuse(400, "missing query parameter text (or gtin)");
        const QString lang = query.queryItemValue("lang", QUrl::FullyDecoded);
        if (lang != QLatin1String("ru") && lang != QLatin1String("uz"))
            return refuse(400, "lang must be ru or uz");
        const QString text = query.queryItemValue("text", QUrl::FullyDecoded).trimmed();
        q.exec("SELECT code, name, brand, attribute FROM classifier WHERE length(code) = 17 ORDER BY code");
        while (q.next() && !text.isEmpty()) {
            if (q.value(0).toString().startsWith(text) ||
                q.value(1).toString().contains(text, Qt::CaseInsensitive) ||
                q.value(2).toString().contains(text, Qt::CaseInsensitive))
                content.push_back(hit(q));
        }
    }
    const size_t total = content.size();
    return ok(Json{{"data", {{"content", content}, {"totalElements", total}}}});
}

HttpReply FiscalService::getPackage(const QUrlQuery &query)
{
    if (!query.hasQueryItem("mxik"))
        return refuse(400, "missing query parameter mxik");
    const QString mxik = query.queryItemValue("mxik", QUrl::FullyDecoded);
    QSqlQuery q(m_store.db());
    q.prepare("SELECT code, name_ru, name_uz FROM packages WHERE mxik = ? ORDER BY pos");
    q.addBindValue(mxik);
    q.exec();
    Json list = Json::array();
    while (q.next()) {
        list.push_back(Json{{"code", q.value(0).toLongLong()},
                            {"nameRu", str(q.value(1).toString())},
                            {"nameUz", str(q.value(2).toString())}});
    }
    if (list.empty()) {
        return reply(200, Json{{"success", false},
                               {"data",
                                {{"errors", {{"message", "unknown classifier code \"" + str(mxik) + "\""}}},
                                 {"data", nullptr}}}});
    }
    return ok(Json{{"errors", nullptr}, {"data", list}});
}

// ---- cashiers and station settings -----------------------------------------------------------

HttpReply FiscalService::cashiers()
{
    QSqlQuery q(m_store.db());
    q.exec("SELECT profile_id, user_first_name, user_last_name, user_middle_name, login FROM"
           " (SELECT pos, profile_id, first_name AS user_first_name, last_name AS user_last_name,"
           " middle_name AS user_middle_name, login FROM cashiers) ORDER BY pos");
    Json list = Json::array();
    while (q.next()) {
        list.push_back(Json{{"profile_id", str(q.value(0).toString())},
                            {"user_first_name", str(q.value(1).toString())},
                            {"user_last_name", str(q.value(2).toString())},
                            {"user_middle_name", str(q.value(3).toString())},
                            {"login", str(q.value(4).toString())}});
    }
    return ok(list);
}

HttpReply FiscalService::cashbox(const Json &body)
{
    const std::string e = checkShape(body,
                                     {{"codepage", Kind::TextOrNull},
                                      {"demo", Kind::Text},
                                      {"enter", Kind::Text},
                                      {"force_to_print", Kind::Text},
                                      {"keyboard", Kind::Text},
                                      {"lang", Kind::Text},
                                      {"last_offline_time", Kind::Text},
                                      {"module_gnk_id", Kind::Text},
                                      {"paper_size", Kind::TextOrNull},
                                      {"printQRWithPng", Kind::Text},
                                      {"printer_name", Kind::Text},
                                      {"showClient", Kind::Text},
                                      {"show_check", Kind::Text},
                                      {"with_login", Kind::Text}},
                                     "");
    if (!e.empty())
        return refuse(400, e);
    for (const char *key :
         {"demo", "force_to_print", "keyboard", "printQRWithPng", "showClient", "show_check", "with_login"}) {
        const std::string v = body[key].get<std::string>();
        if (v != "true" && v != "false")
            return refuse(400,
                          "\"" + std::string(key) + "\" must be \"true\" or \"false\", got \"" + v + "\"");
    }
    if (body["paper_size"].is_string() && body["paper_size"] != "80" && body["paper_size"] != "57")
        return refuse(400, "\"paper_size\" must be \"80\" or \"57\"");
    if (qstr(body["module_gnk_id"]) != m_store.meta("fm_number"))
        return refuse(400, "\"module_gnk_id\" is not this fiscal module");
    m_store.setMeta("cashbox", QString::fromStdString(body.dump()));
    return ok(Json{{"result", "saved"}});
}

HttpReply FiscalService::setTerminalConfig(const Json &body)
{
    const std::string e = checkShape(body, {{"service_id", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    m_store.setMeta("terminal", qstr(body["service_id"]));
    return ok(Json{{"result", "saved"}});
}

namespace {

// The cashier whose accepted login may set a PIN now.
const QString kPinGrant = QStringLiteral("pin_grant");

struct CashierRow
{
    bool found = false;
    QString login, password, pincode;
};

CashierRow cashierRow(QSqlDatabase db, const QString &profileId)
{
    QSqlQuery q(db);
    q.prepare("SELECT login, password, pincode FROM cashiers WHERE profile_id = ?");
    q.addBindValue(profileId);
    q.exec();
    CashierRow r;
    if (q.next())
        r = {true, q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    return r;
}

} // namespace

HttpReply FiscalService::getPincode(const Json &body)
{
    if (const std::string e = checkShape(body, {{"profile_id", Kind::Text}}, ""); !e.empty())
        return refuse(400, e);
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    Json list = Json::array();
    if (!c.pincode.isEmpty())
        list.push_back(Json{{"profile_id", body["profile_id"]}, {"pincode_set", true}});
    return ok(list);
}

HttpReply FiscalService::login(const Json &body)
{
    const std::string e = checkShape(
        body, {{"username", Kind::Text}, {"password", Kind::Text}, {"profile_id", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    if (c.login != qstr(body["username"]))
        return refuse(401, "unknown login");
    if (c.password != qstr(body["password"]))
        return refuse(401, "wrong password");
    // An accepted login allows one PIN to be set for this cashier.
    m_store.setMeta(kPinGrant, qstr(body["profile_id"]));
    return ok(Json{{"profile_id", body["profile_id"]}, {"login", body["username"]}});
}

HttpReply FiscalService::usePincode(const Json &body)
{
    const std::string e = checkShape(body, {{"profile_id", Kind::Text}, {"pincode", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    if (c.pincode.isEmpty())
        return refuse(401, "no PIN is set for this cashier");
    if (c.pincode != qstr(body["pincode"]))
        return refuse(401, "wrong PIN");
    return ok(Json{{"profile_id", body["profile_id"]}});
}

HttpReply FiscalService::setPincode(const Json &body)
{
    const std::string e = checkShape(body, {{"profile_id", Kind::Text}, {"pincode", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    if (qstr(body["pincode"]).size() != 6)
        return refuse(400, "a PIN has six characters");
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    // Only right after an accepted login, and once per login: a second set needs a new login.
    if (m_store.meta(kPinGrant) != qstr(body["profile_id"]))
        return refuse(403, "log in before setting a PIN");
    m_store.setMeta(kPinGrant, QString());
    QSqlQuery q(m_store.db());
    q.prepare("UPDATE cashiers SET pincode = ? WHERE profile_id = ?");
    q.addBindValue(qstr(body["pincode"]));
    q.addBindValue(qstr(body["profile_id"]));
    q.exec();
    return ok(Json{{"profile_id", body["profile_id"]}});
}

// ---- state dump ------------------------------------------------------------------------------

Json FiscalService::stateDump() const
{
    QSqlQuery q(m_store.db());
    auto count = [&](const char *sql) {
        q.exec(sql);
        return q.next() ? q.value(0).toLongLong() : 0LL;
    };
    const QString shift = m_store.meta("shift");
    long long shiftReceipts = 0;
    if (!shift.isEmpty()) {
        q.prepare("SELECT COUNT(*) FROM receipts WHERE shift = ?");
        q.addBindValue(shift.toInt());
        q.exec();
        shiftReceipts = q.next() ? q.value(0).toLongLong() : 0;
    }
    return Json{{"shift_open", !shift.isEmpty()},
                {"shift_number", shift.isEmpty() ? Json(nullptr) : Json(shift.toInt())},
                {"z_count", m_store.metaInt("z_count")},
                {"receipts", count("SELECT COUNT(*) FROM receipts")},
                {"shift_receipts", shiftReceipts},
                {"unsent", count("SELECT COUNT(*) FROM receipts WHERE sent = 0")},
                {"receipt_seq", m_store.metaInt("receipt_seq")},
                {"products", count("SELECT COUNT(*) FROM products")},
                {"cashiers", count("SELECT COUNT(*) FROM cashiers")},
                {"printer_connected", m_store.meta("printer") == QLatin1String("1")},
                {"fm_code", m_store.metaInt("fm_code")},
                {"fm_present", m_store.meta("fm_present") == QLatin1String("1")},
                {"fm_number", str(m_store.meta("fm_number"))},
                {"tax_link_up", m_store.meta("tax_link") == QLatin1String("1")},
                {"forces", m_forces.size()},
                {"journal", m_journal.size()},
                // Besides the one that asks for this.
                {"open_connections", HttpConnection::openCount() - 1}};
}
