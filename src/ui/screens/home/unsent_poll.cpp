#include "unsent_poll.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/http_client.h"
#include "platform/logging.h"
#include "utils/json.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace unsentpoll {

namespace {

std::function<void(const QString &)> &connectionWarning()
{
    static std::function<void(const QString &)> show;
    return show;
}

HttpRequest pollRequest(const QString &path)
{
    HttpRequest req;
    req.method = "GET";
    req.path = path;
    // No time limit. A status outside 200-299 is checked here, not by the client, so that an
    // HttpError always means the service could not be reached or did not answer in HTTP.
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

void setConnectionWarning(std::function<void(const QString &)> show)
{
    connectionWarning() = std::move(show);
}

bool start()
{
    if (state::unsentPollStarted)
        return false;
    // The poll belongs to the run: the timer lives with the application, not with a screen.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(timing::unsentPoll.get());
    QObject::connect(timer, &QTimer::timeout, [] { getUnsentCount(); });
    timer->start();
    state::unsentPollStarted = true;
    return true;
}

QCoro::Task<void> getUnsentCount()
{
    try {
        qCInfo(lcSale).noquote() << "get unsent count operations...";
        bool failed = true;
        bool success = false;
        qint64 count = 0;
        try {
            const HttpResponse reply = co_await httpSend(pollRequest(QStringLiteral("/api/v1/unsentCount")));
            failed = reply.status < 200 || reply.status > 299 || !readCount(reply.body, &success, &count);
        } catch (const std::exception &) {
            failed = true;
        }
        if (failed) {
            state::offlineOperationsCount().set(0);
            qCInfo(lcSale).noquote() << "Ошибка получения количества неотправленных чеков";
            co_return;
        }
        if (!success) {
            state::offlineOperationsCount().set(0);
            co_return;
        }
        state::offlineOperationsCount().set(int(std::clamp<qint64>(count, INT_MIN, INT_MAX)));
        if (count > 0 && !state::isOffline)
            sendChecks(); // not awaited: the next tick does not wait for it either
    } catch (...) {
        qCWarning(lcSale) << "unsent count: unexpected failure";
    }
}

QCoro::Task<void> sendChecks()
{
    try {
        qCInfo(lcSale).noquote() << "send offlineReceipts...";
        try {
            const HttpResponse reply =
                co_await httpSend(pollRequest(QStringLiteral("/api/v1/sendOfflineReceipts")));
            if (reply.status < 200 || reply.status > 299)
                qCInfo(lcSale).noquote() << "send offlineReceipts: status" << reply.status;
        } catch (const HttpError &e) {
            qCInfo(lcSale).noquote() << "send offlineReceipts:" << e.what();
            if (connectionWarning())
                connectionWarning()(trls(QStringLiteral("internetConnectionError")));
        }
    } catch (...) {
        qCWarning(lcSale) << "send offlineReceipts: unexpected failure";
    }
}

} // namespace unsentpoll
