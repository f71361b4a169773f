#pragma once

// The JSON requests of the sign-in pages. Their bodies carry passwords and PINs: nothing here
// writes a body or a reply to the console.

#include <QString>
#include <qcoro/qcorotask.h>

#include "platform/http_client.h"
#include "utils/json.h"

namespace signIn {

// POST of the body's JSON text with "Content-Type: application/json" through the main client
// (every status handed back, no time-out). Throws HttpError without an answer.
QCoro::Task<HttpResponse> postJson(QString path, Json body);

// The station defaults posted by "Войти": fourteen texts in their fixed order.
Json stationDefaultsBody(const QString &fmNumber);

} // namespace signIn
