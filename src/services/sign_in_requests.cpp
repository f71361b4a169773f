#include "services/sign_in_requests.h"

namespace signIn {

QCoro::Task<HttpResponse> postJson(QString path, Json body)
{
    HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    co_return co_await httpSend(std::move(request));
}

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

} // namespace signIn
