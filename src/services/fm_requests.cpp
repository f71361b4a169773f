/*
 * Queries the fiscal service and decodes each reply as a JSON object. None of the three calls
 * branches on the HTTP status: the body alone decides, so an error page that is not an object ends
 * in an exception. Only the set-up call has a time limit; the other two can be abandoned through
 * the caller's abort handle.
 */
#include "fm_requests.h"

#include <QDebug>

#include "platform/logging.h"
#include "utils/json_read.h"

namespace timeLimits {
HttpResponse fmSetUpReply()
{
    return HttpResponse{504, {}, {}};
}
} // namespace timeLimits

QCoro::Task<std::optional<Json>> requestFmSetUp(std::chrono::milliseconds limit)
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/fiscal/set_up_fm");
    // The limit covers the whole exchange, so the caller's guard always opens again.
    request.timeout = limit;
    // When the limit runs out this reply takes the service's place. Its empty body is no JSON
    // object, so a timeout throws below like any unreadable reply.
    request.timeoutReply = timeLimits::fmSetUpReply();
    const HttpResponse response = co_await httpSend(std::move(request));
    qCInfo(lcFm) << "set up fm status" << response.status;

    const Json reply = jsonRead::objectOf(response.utf8Text(), "fm set-up");
    qCInfo(lcFm).noquote() << toQString(reply.dump(-1, ' ', false, Json::error_handler_t::replace));
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        throw ConversionError("fm set-up: no data object");
    const auto success = data->find("success");
    if (success == data->end() || !success->is_boolean())
        throw ConversionError("fm set-up: data.success is neither true nor false");
    // False is a valid answer rather than a failure, so it becomes nullopt; true yields the whole
    // reply, not just its data.
    if (!success->get<bool>())
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<Json> getFMInfo(QPointer<HttpAbort> abort)
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/info");
    request.abort = abort;
    const HttpResponse response = co_await httpSend(std::move(request));
    co_return jsonRead::objectOf(response.utf8Text(), "info");
}

QCoro::Task<Json> getPrinterStatus(QPointer<HttpAbort> abort)
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/fiscal/printer_status");
    request.abort = abort;
    const HttpResponse response = co_await httpSend(std::move(request));
    const Json body = jsonRead::objectOf(response.utf8Text(), "printer status");
    const auto connect = body.find("connect");
    co_return connect == body.end() ? Json() : *connect;
}
