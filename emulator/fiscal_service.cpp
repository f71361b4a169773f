/*
 * Takes each HTTP request to the emulated service from arrival to reply. Paths under /__emu/ go
 * straight to the control API, which changes the store, the forces and the journal. The rest are
 * journalled and matched against the forces, then delayed, dropped, given a canned reply or routed
 * to an endpoint. Forces and journal live in memory while the endpoints' state is in the store, so
 * a reset has to clear all three.
 */
#include "fiscal_service.h"

#include "catalogue_edit.h"
#include "service_helpers.h"
#include "store.h"

#include <QSqlQuery>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace emu {

FiscalService::FiscalService(Store &store, QObject *parent) : QObject(parent), m_store(store) {}

// ---- dispatch, forces, journal ---------------------------------------------------------------

void FiscalService::handle(const HttpRequest &request, QPointer<HttpConnection> connection)
{
    // The decoded path serves for matching; request.path stays as it was sent, for the journal and
    // for forces written in encoded form.
    const QByteArray path = QByteArray::fromPercentEncoding(request.path);
    // Control requests leave before the journal and the forces. So a force cannot shut out the
    // call that lifts it, and reading the journal does not add to it.
    if (path.startsWith("/__emu/")) {
        connection->reply(control(request, path));
        return;
    }
    // Comes before the force is applied, so dropped and delayed requests are in the journal too.
    journal(request);
    // The force is taken on arrival, not when the delay ends: one with times 1 is used up by the
    // first request, and a second one that comes during the delay is answered normally.
    const std::optional<Force> force = takeForce(request, path);
    // Captures copies, because with a delay this runs after handle has returned and its arguments
    // may be gone. The QPointer turns null when the connection is deleted in the meantime.
    auto finish = [this, request, path, connection, force]() {
        if (!connection)
            return;
        // Dropping wins over a status or body set in the same force.
        if (force && force->drop) {
            connection->drop();
            return;
        }
        // A force with nothing but a delay does not get in here and goes on to the real endpoint.
        if (force && force->replacesReply()) {
            HttpReply r;
            // A force that gives only a body is sent with 200; one that gives only status 503 is
            // sent with an empty body.
            r.status = force->status.value_or(200);
            r.body = force->body;
            // Three cases: no content type in the force keeps the default of HttpReply, an empty
            // one removes the header, and any other replaces it.
            if (force->hasContentType) {
                if (force->contentType.isEmpty())
                    r.contentType.reset();
                else
                    r.contentType = force->contentType;
            }
            connection->reply(r);
            return;
        }
        respond(request, path, connection);
    };
    // The service is the timer's context object, so a pending reply is cancelled if the service is
    // destroyed first.
    if (force && force->delayMs > 0)
        QTimer::singleShot(force->delayMs, this, finish); // never sleeps: other connections go on
    else
        finish();
}

// Sends whatever route gives back. An exception from an endpoint, such as the JSON library's type
// error for a field of the wrong kind, becomes a 500 reply.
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
    // Pairs in an array rather than an object keep the order of the headers and any repeated
    // names.
    Json headers = Json::array();
    for (const auto &[name, value] : request.headers)
        headers.push_back(Json::array({name.toStdString(), QString::fromUtf8(value).toStdString()}));
    // A demo run is polled for hours: keep the newest entries only.
    constexpr size_t kJournalLimit = 20000;
    // Makes room before the new entry is added, so the journal does not grow past the limit.
    if (m_journal.size() >= kJournalLimit)
        m_journal.erase(m_journal.begin());
    // One copy of the body: as text when it is UTF-8, else in Base64; a long one is cut, with its
    // whole size alongside, so a run of large posts cannot fill the memory.
    constexpr qsizetype kJournalBodyLimit = 16 * 1024;
    // Used for the Base64 form only: at most 16384 bytes, which is 21848 characters of Base64.
    const QByteArray kept = request.body.left(kJournalBodyLimit);
    Json entry{{"method", request.method.toStdString()},
               {"path", QString::fromUtf8(request.path).toStdString()},
               {"query", QString::fromUtf8(request.query).toStdString()},
               {"headers", headers}};
    // Stateless makes a body that ends in the middle of a character an error, instead of the
    // decoder waiting for the rest.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decodes the whole body, not the cut one: a cut could split a character and make good text
    // look like binary data.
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

// Searches from the newest force to the oldest, so a later force for the same path hides an
// earlier one until it is used up. Returns a copy, since the entry itself may be erased here.
std::optional<FiscalService::Force> FiscalService::takeForce(const HttpRequest &request,
                                                             const QByteArray &path)
{
    for (auto it = m_forces.rbegin(); it != m_forces.rend(); ++it) {
        // The path may be given decoded or as sent: "/a b" and "/a%20b" both match a request for
        // "/a%20b".
        if (it->path != path && it->path != request.path)
            continue;
        if (!it->method.isEmpty() && it->method.compare(request.method, Qt::CaseInsensitive) != 0)
            continue;
        Force f = *it;
        // With times 2 the first match leaves 1 and the second reaches 0 and erases the entry. The
        // -1 of an unlimited force fails the first test and is not counted down.
        // std::next(it).base() is the forward iterator to the same element; the loop must end
        // after the erase, because its own iterators are no longer valid.
        if (it->times > 0 && --it->times == 0)
            m_forces.erase(std::next(it).base());
        return f;
    }
    return std::nullopt;
}

// Serves the control API by comparing path and method in turn. It runs outside the try block of
// respond, so each field's type is checked before get, which throws on a mismatch.
HttpReply FiscalService::control(const HttpRequest &request, const QByteArray &path)
{
    const QByteArray method = request.method.toUpper();
    Json body;
    if (method == "POST") {
        // An empty body counts as an empty object, so a call without parameters, such as reset,
        // needs no body.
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
        // Flags are stored as the texts "1" and "0"; the endpoints compare with "1", so any other
        // text reads as off.
        m_store.setMeta("printer", body["connected"].get<bool>() ? "1" : "0");
        return controlOk();
    }
    if (path == "/__emu/fm" && method == "POST") {
        // Both fields are optional, and both are checked before either is stored: a refused
        // request changes nothing.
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
        // Filled field by field and added to m_forces only after the last check, so a bad field
        // leaves no half-made force behind.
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
            f.hasBody = true;
            f.body = QByteArray::fromStdString(body["body"].get<std::string>());
        }
        if (body.contains("content_type")) {
            if (!body["content_type"].is_string())
                return controlError("\"content_type\" must be text");
            // Set for an empty text as well: that is how handle tells "send no header" from "not
            // given".
            f.hasContentType = true;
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
            // Zero is refused; leaving the field out makes the force unlimited. The upper bound
            // fits an int, so the cast below loses nothing.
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
        // The range is checked on the long long, before it is narrowed to int.
        if (!body.contains("count") || !body["count"].is_number_integer() ||
            body["count"].get<long long>() < 0 || body["count"].get<long long>() > 1000000)
            return controlError("\"count\" must be an integer from 0 to 1000000");
        seed::seedReceipts(m_store.db(), int(body["count"].get<long long>()));
        return controlOk();
    }
    if (path == "/__emu/state" && method == "GET")
        return reply(200, stateDump());
    // A known control path with the wrong method ends here too, as a 404 and not a 405.
    return reply(
        404, Json{{"ok", false},
                  {"error", "no such control endpoint: " + method.toStdString() + " " + path.toStdString()}});
}

HttpReply FiscalService::route(const HttpRequest &request, const QByteArray &path)
{
    // Must come before the tables: they refuse a listed path that has the wrong method, so a POST
    // to a path in the GET table would get a 405 before an edit could see it.
    if (std::optional<HttpReply> edit = catalogueEdit(m_store, request, path))
        return *edit;
    const QByteArray method = request.method.toUpper();
    // Percent-encoding is still in place here; the endpoints decode each value when they ask for
    // it.
    const QUrlQuery query(QString::fromUtf8(request.query));

    struct Get
    {
        const char *path;
        std::function<HttpReply()> run;
    };
    // The lambdas hold references to this call's query, so the table is built for each request and
    // must not outlive it. Paths are compared whole, which is why by_params is listed with and
    // without its final slash.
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
    // These handlers share one signature, so the loop below parses the body once for all of them.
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
        // The method is looked at after the path matches: a known path with the wrong method is a
        // 405, an unknown path a 404.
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
        // On failure the helper has filled in the refusal, and the handler is not called.
        if (!parseJsonBody(request, &body, &refusal))
            return refusal;
        return (this->*p.run)(body);
    }
    return refuse(404, "no such endpoint: " + method.toStdString() + " " + path.toStdString());
}

// ---- state dump ------------------------------------------------------------------------------

Json FiscalService::stateDump() const
{
    // One query object serves all the counts, so each result must be read before the next
    // statement runs.
    QSqlQuery q(m_store.db());
    // A statement that fails or gives no row counts as 0.
    auto count = [&](const char *sql) {
        q.exec(sql);
        return q.next() ? q.value(0).toLongLong() : 0LL;
    };
    // The text is empty while no shift is open and holds the shift's number otherwise; an empty
    // one is reported as a null number with 0 receipts.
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

} // namespace emu
