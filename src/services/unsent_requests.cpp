#include "unsent_requests.h"

#include <exception>

#include "utils/json.h"

namespace {

HttpRequest pollRequest(const QString &path)
{
    HttpRequest req;
    req.method = "GET";
    req.path = path;
    // No time limit. A status outside 200-299 is checked here, not by the client, so that an
    // HttpError always means the service could not be reached (HttpConnectError) or did not answer
    // in HTTP.
    return req;
}

// The "Count" of a successful reply; false when the reply is not of that shape.
bool readCount(const QByteArray &body, bool *success, qint64 *count)
{
    const Json reply = parseJsonOrDiscarded(body);
    if (!reply.is_object())
        return false;
    const auto ok = reply.find("success");
    if (ok == reply.end() || !ok->is_boolean())
        return false;
    *success = ok->get<bool>();
    if (!*success)
        return true;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return false;
    const auto result = data->find("result");
    if (result == data->end() || !result->is_object())
        return false;
    const auto c = result->find("Count");
    if (c == result->end() || !c->is_number_integer())
        return false;
    *count = c->get<qint64>();
    return true;
}

} // namespace

QCoro::Task<UnsentCount> requestUnsentCount()
{
    UnsentCount out;
    try {
        const HttpResponse reply = co_await httpSend(pollRequest(QStringLiteral("/api/v1/unsentCount")));
        out.answered =
            reply.status >= 200 && reply.status <= 299 && readCount(reply.body, &out.success, &out.count);
    } catch (const std::exception &) {
        out.answered = false;
    }
    co_return out;
}

QCoro::Task<int> requestSendOfflineReceipts()
{
    const HttpResponse reply = co_await httpSend(pollRequest(QStringLiteral("/api/v1/sendOfflineReceipts")));
    co_return reply.status;
}
