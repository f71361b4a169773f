#pragma once

// The fiscal module's calls: its set-up, its info and the printer's status.

#include <QPointer>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/http_client.h"
#include "utils/json.h"

namespace timeLimits {
inline constexpr std::chrono::milliseconds fmSetUp{15000};
HttpResponse fmSetUpReply(); // 504, empty body
} // namespace timeLimits

// GET /api/v1/fiscal/set_up_fm within `limit` for the whole exchange. The reply object when
// data.success is true, nullopt when false; throws on any other outcome.
QCoro::Task<std::optional<Json>> requestFmSetUp(std::chrono::milliseconds limit);

// GET /api/v1/info, the decoded reply whatever the status; throws when not a JSON object. `abort`
// lets the caller abandon the request.
QCoro::Task<Json> getFMInfo(QPointer<HttpAbort> abort = {});
// GET /api/v1/fiscal/printer_status: the reply's "connect" as it is (null when absent).
QCoro::Task<Json> getPrinterStatus(QPointer<HttpAbort> abort = {});
