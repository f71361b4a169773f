/*
 * Asks the service for the state of the shift and posts its opening and closing. Both postings
 * take a guard, send the same small body with a different operation type, and read "data" and its
 * "result" from the reply. They answer with that result and an optional flag: true after an
 * accepted opening, false after a closing that brought a filled result, nullopt after a refused
 * opening.
 */
#include "shift_requests.h"

#include <QDebug>

#include "platform/logging.h"
#include "services/posting.h"
#include "utils/json_read.h"
#include "utils/times.h"

namespace shiftRequests {

namespace {

Json shiftBody(const char *type)
{
    Json body = Json::object();
    body["module_operation_type"] = type;
    body["receipt_gnk_time"] = toStdString(requestTime());
    body["receipt_cashier_name"] = toStdString(posting::requireCashierName());
    return body;
}

} // namespace

QCoro::Task<std::optional<Json>> getShiftState()
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/zReport");
    const HttpResponse response = co_await httpSend(std::move(request));
    const Json reply = jsonRead::objectOf(response.utf8Text(), "shift state");
    const auto success = reply.find("success");
    // Tested before "data" is looked at, so a reply with "success" false gives nullopt even when
    // it carries no result.
    if (success != reply.end() && success->is_boolean() && !success->get<bool>())
        co_return std::nullopt;
    const auto data = reply.find("data");
    // Points into the reply, which lives until the coroutine ends; the return copies the object
    // out.
    const Json *result = nullptr;
    if (data != reply.end() && data->is_object()) {
        const auto it = data->find("result");
        if (it != data->end() && it->is_object())
            result = &*it;
    }
    if (!result)
        throw ConversionError("shift state: data.result is not an object");
    const auto openTime = result->find("OpenTime");
    if (openTime != result->end() && !openTime->is_null() && !openTime->is_string())
        throw ConversionError("shift state: \"OpenTime\" is neither text nor null");
    co_return *result;
}

QCoro::Task<ShiftPosting> postOpening()
{
    // Taken before the body is built and held across the wait for the reply; as a local of the
    // coroutine it is released on return and on a throw alike.
    posting::Guard guard(posting::Kind::OpenShift);
    const HttpResponse response = co_await posting::post(shiftBody("1"));
    const Json reply = jsonRead::objectOf(response.utf8Text(), "shift opening");
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object() || !data->contains("result") ||
        !(*data)["result"].is_object())
        throw ConversionError("shift opening: data.result is not an object");
    Json result = data->at("result");
    // A refusal, "success" false as a boolean or as text, leaves the shift as it was.
    const auto success = result.find("success");
    // Worked out before the result is moved into the answer, because the iterator points into it.
    const bool refused = success != result.end() && jsonRead::textForm(*success) == "false";
    co_return ShiftPosting{std::move(result), refused ? std::nullopt : std::optional<bool>(true)};
}

QCoro::Task<ShiftPosting> postClosing()
{
    posting::Guard guard(posting::Kind::CloseShift);
    const HttpResponse response = co_await posting::post(shiftBody("2"));
    const Json reply = jsonRead::objectOf(response.utf8Text(), "shift closing");
    qCInfo(lcShift).noquote() << toQString(reply.dump(-1, ' ', false, Json::error_handler_t::replace));
    const auto data = reply.find("data");
    if (data != reply.end()) {
        // When "data" is not an object this is its end(), and the test below stops at is_object()
        // before using it.
        const auto result = data->is_object() ? data->find("result") : data->end();
        if (!data->is_object() || result == data->end() || result->is_null())
            throw ConversionError("shift closing: data has no result");
        if (!result->is_object())
            throw ConversionError("shift closing: data.result is not an object");
        if (!result->empty())
            co_return ShiftPosting{*result, false};
    }
    // Reached when the reply has no "data" or when its result is {}: the flag stays true and the
    // answer carries "success" as the text "false". A null "data" does not get here, it throws
    // above.
    co_return ShiftPosting{Json{{"success", "false"}}, true};
}

} // namespace shiftRequests
