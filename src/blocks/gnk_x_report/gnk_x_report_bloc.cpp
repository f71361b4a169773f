#include "gnk_x_report_bloc.h"

#include <QDebug>
#include <QPointer>

#include "platform/logging.h"
#include "services/posting.h"
#include "utils/json_read.h"
#include "utils/state.h"
#include "utils/times.h"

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

bool GnkXReportLoadedState::xReportIsOpen() const
{
    const auto openTime = result.find("OpenTime");
    if (openTime == result.end() || openTime->is_null())
        return false;
    const QString text = jsonRead::textForm(*openTime);
    return text != "null" && !text.isEmpty();
}

GnkXReportBloc::GnkXReportBloc(QObject *parent) : QObject(parent) {}

void GnkXReportBloc::add(const GnkXReportEvent &event)
{
    std::visit([this](const GnkXReportLoadEvent &) { onLoad(); }, event);
}

void GnkXReportBloc::emitState(GnkXReportState s)
{
    m_state = std::move(s);
    emit stateChanged(m_state);
}

QCoro::Task<void> GnkXReportBloc::onLoad()
{
    QPointer<GnkXReportBloc> self(this);
    try {
        HttpRequest request;
        request.path = QStringLiteral("/api/v1/zReport");
        const HttpResponse response = co_await httpSend(std::move(request));
        if (!self)
            co_return;
        const Json reply = jsonRead::objectOf(response.utf8Text(), "shift state");
        const auto success = reply.find("success");
        if (success != reply.end() && success->is_boolean() && !success->get<bool>()) {
            state::isShiftOpen = false;
            emitState(GnkXReportErrorState{});
            co_return;
        }
        const auto data = reply.find("data");
        const Json *result = nullptr;
        if (data != reply.end() && data->is_object()) {
            const auto it = data->find("result");
            if (it != data->end() && it->is_object())
                result = &*it;
        }
        // A result that cannot be read is no outcome: the state and the flag keep their values.
        if (!result)
            throw ConversionError("shift state: data.result is not an object");
        const auto openTime = result->find("OpenTime");
        if (openTime != result->end() && !openTime->is_null() && !openTime->is_string())
            throw ConversionError("shift state: \"OpenTime\" is neither text nor null");
        const GnkXReportLoadedState loaded{*result};
        if (loaded.xReportIsOpen()) {
            state::isShiftOpen = true;
            emitState(GnkXReportOpenState{loaded.result});
        } else {
            state::isShiftOpen = false;
            emitState(GnkXReportClosedState{});
        }
    } catch (const std::exception &e) {
        qCInfo(lcShift) << "shift state load failed:" << e.what();
    }
}

QCoro::Task<Json> GnkXReportBloc::openShift()
{
    posting::Guard guard(posting::Kind::OpenShift);
    const HttpResponse response = co_await posting::post(shiftBody("1"));
    const Json reply = jsonRead::objectOf(response.utf8Text(), "shift opening");
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object() || !data->contains("result") ||
        !(*data)["result"].is_object())
        throw ConversionError("shift opening: data.result is not an object");
    const Json result = data->at("result");
    // A refusal, "success" false as a boolean or as text, leaves the shift as it was.
    const auto success = result.find("success");
    if (success == result.end() || jsonRead::textForm(*success) != "false")
        state::isShiftOpen = true;
    co_return result;
}

QCoro::Task<Json> GnkXReportBloc::closeShift()
{
    posting::Guard guard(posting::Kind::CloseShift);
    const HttpResponse response = co_await posting::post(shiftBody("2"));
    const Json reply = jsonRead::objectOf(response.utf8Text(), "shift closing");
    qCInfo(lcShift).noquote() << toQString(reply.dump(-1, ' ', false, Json::error_handler_t::replace));
    const auto data = reply.find("data");
    if (data != reply.end()) {
        const auto result = data->is_object() ? data->find("result") : data->end();
        if (!data->is_object() || result == data->end() || result->is_null())
            throw ConversionError("shift closing: data has no result");
        if (!result->is_object())
            throw ConversionError("shift closing: data.result is not an object");
        if (!result->empty()) {
            state::isShiftOpen = false;
            co_return *result;
        }
    }
    state::isShiftOpen = true;
    co_return Json{{"success", "false"}};
}
