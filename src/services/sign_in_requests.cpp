/*
 * Sends the sign-in pages' requests and reduces the replies to what those pages need. The login
 * and PIN calls go through postJson and hand back the status, or a reading of it, so a refusal
 * reaches the caller as a value and not as an exception. The station defaults and the cashier list
 * build their own requests, because they do treat an unwanted status as a failure: one through
 * require2xx, the other by its own test. The functions share no state.
 */
#include "services/sign_in_requests.h"

#include <stdexcept>

namespace signIn {

QCoro::Task<HttpResponse> postJson(QString path, Json body)
{
    HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.headers = {{"Content-Type", "application/json"}};
    // The replace handler turns invalid UTF-8 into U+FFFD, where a default dump would throw.
    // Indent -1 keeps the text on one line, and false leaves non-ASCII characters as UTF-8.
    request.body = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    co_return co_await httpSend(std::move(request));
}

// Numbers and booleans go out as texts too, such as "80" and "false"; only module_gnk_id differs
// between calls.
Json stationDefaultsBody(const QString &fmNumber)
{
    Json body = Json::object();
    body["codepage"] = "cp866";
    body["demo"] = "false";
    body["enter"] = "fm";
    body["force_to_print"] = "true";
    body["keyboard"] = "false";
    body["lang"] = "\u0440\u0443"; // Cyrillic, as the service expects; the store keeps the Latin "ru"
    body["last_offline_time"] = "none";
    body["module_gnk_id"] = toStdString(fmNumber);
    body["paper_size"] = "80";
    body["printQRWithPng"] = "false";
    body["printer_name"] = "Выберите принтер";
    body["showClient"] = "false";
    body["show_check"] = "true";
    body["with_login"] = "false";
    return body;
}

QCoro::Task<void> postStationDefaults(QString fmNumber)
{
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/v1/cashbox");
    request.headers = {{"content-type", "application/json"}};
    request.body = QByteArray::fromStdString(stationDefaultsBody(fmNumber).dump());
    // The reply is dropped below, so without this a refused post would look like a successful one.
    request.require2xx = true;
    co_await httpSend(std::move(request));
}

QCoro::Task<std::vector<Cashier>> getCashiers()
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/cashiers");
    const HttpResponse reply = co_await httpSend(std::move(request));
    if (reply.status != 200)
        throw std::runtime_error("Exception: Failed to fetch data");
    const Json body = parseJsonOrDiscarded(reply.body);
    if (!body.is_object())
        throw std::runtime_error("FormatException: the cashier list is not a JSON object");
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array())
        throw std::runtime_error("FormatException: the cashier list has no \"data\" list");
    std::vector<Cashier> cashiers;
    for (const Json &entry : *data) {
        // One bad entry fails the whole list, so the page gets a complete list or an exception,
        // not a shortened list.
        if (!entry.is_object())
            throw std::runtime_error("FormatException: a cashier entry is not an object");
        cashiers.push_back(Cashier::fromJson(entry));
    }
    co_return cashiers;
}

QCoro::Task<int> login(QString username, QString password, QString profileId)
{
    Json body = Json::object();
    body["username"] = toStdString(username);
    body["password"] = toStdString(password);
    body["profile_id"] = toStdString(profileId);
    // The parameter lives in the coroutine frame until the reply arrives, so it lets go of the
    // text before the wait; the body already has its own copy.
    password.clear();
    const HttpResponse reply = co_await postJson(QStringLiteral("/api/v1/auth/login"), std::move(body));
    co_return reply.status;
}

QCoro::Task<std::optional<bool>> hasPin(QString profileId)
{
    Json body = Json::object();
    body["profile_id"] = toStdString(profileId);
    const HttpResponse r = co_await postJson(QStringLiteral("/api/v1/auth/get_pincode"), std::move(body));
    if (r.status != 200)
        co_return std::nullopt;
    const Json reply = parseJsonOrDiscarded(r.body);
    if (!reply.is_object())
        co_return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array())
        co_return std::nullopt;
    // Only the presence of an entry counts, not its content: "data": [] gives false, and "data":
    // [{}] gives true.
    co_return !data->empty();
}

namespace {

QCoro::Task<int> postPin(QString path, QString profileId, QString pin)
{
    Json body = Json::object();
    body["profile_id"] = toStdString(profileId);
    body["pincode"] = toStdString(pin);
    pin.clear();
    const HttpResponse reply = co_await postJson(std::move(path), std::move(body));
    co_return reply.status;
}

} // namespace

QCoro::Task<int> usePin(QString profileId, QString pin)
{
    // Not a coroutine itself: the strings move into postPin's by-value parameters, so the returned
    // task depends on nothing local to this call.
    return postPin(QStringLiteral("/api/v1/auth/use_pincode"), std::move(profileId), std::move(pin));
}

QCoro::Task<int> setPin(QString profileId, QString pin)
{
    return postPin(QStringLiteral("/api/v1/auth/set_pincode"), std::move(profileId), std::move(pin));
}

} // namespace signIn
