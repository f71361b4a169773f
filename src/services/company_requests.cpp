#include "company_requests.h"

#include "platform/http_client.h"
#include "utils/env.h"
#include "utils/json.h"

QCoro::Task<void> getCompanyData()
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/contragents");
    request.emptyQueryMark = true;
    const HttpResponse response = co_await httpSend(std::move(request));
    if (response.status != 200)
        co_return;
    // Through QString, so a malformed UTF-8 sequence reaches the store as U+FFFD and the stored
    // text is always valid UTF-8.
    const Json body = parseJsonOrDiscarded(response.utf8Text().toUtf8());
    if (!body.is_object())
        throw ConversionError("the company data reply is not a JSON object");
    const auto data = body.find("data");
    storage().write("companyData", data != body.end() ? *data : Json());
}
