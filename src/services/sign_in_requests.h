#pragma once

// The requests of the sign-in pages. Their bodies carry passwords and PINs: nothing here writes a
// body or a reply to the console.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/cashier.h"
#include "platform/http_client.h"
#include "utils/json.h"

namespace signIn {

// POST of the body's JSON text with "Content-Type: application/json" through the main client
// (every status handed back, no time-out). Throws HttpError without an answer.
QCoro::Task<HttpResponse> postJson(QString path, Json body);

// The station defaults posted by "Войти": fourteen texts in their fixed order.
Json stationDefaultsBody(const QString &fmNumber);

// POST /api/v1/cashbox with the station defaults of the module. Throws HttpError without an answer
// or on a status outside 200-299.
QCoro::Task<void> postStationDefaults(QString fmNumber);

// GET /api/v1/cashiers: the service's cashiers in its order. Throws std::runtime_error, its text
// for the page, on no answer, a status other than 200, or a reply that is not {"data": [objects]}.
QCoro::Task<std::vector<Cashier>> getCashiers();

// POST /api/v1/auth/login: the reply's status. Throws HttpError without an answer.
QCoro::Task<int> login(QString username, QString password, QString profileId);

// POST /api/v1/auth/get_pincode: whether the cashier has a PIN, nullopt when the reply does not
// say (a status other than 200, a body without a "data" list). Throws HttpError without an answer.
QCoro::Task<std::optional<bool>> hasPin(QString profileId);

// POST /api/v1/auth/use_pincode (check) and /api/v1/auth/set_pincode (creation): the reply's
// status. Throw HttpError without an answer.
QCoro::Task<int> usePin(QString profileId, QString pin);
QCoro::Task<int> setPin(QString profileId, QString pin);

} // namespace signIn
