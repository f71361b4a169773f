/*
 * Polls the service for the number of unsent receipts, publishes it in
 * state::offlineOperationsCount() and asks for them to be sent when there are some and the
 * application is not offline. start() sets up the timer, each tick runs getUnsentCount(), and that
 * may launch sendChecks(). Neither task is awaited, so both catch every exception themselves.
 */
#include "unsent_poll.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/logging.h"
#include "services/unsent_requests.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace unsentPoll {

namespace {

// Empty until setConnectionWarning() is called, which is why sendChecks() tests it before the
// call.
std::function<void(const QString &)> &connectionWarning()
{
    static std::function<void(const QString &)> show;
    return show;
}

} // namespace

void setConnectionWarning(std::function<void(const QString &)> show)
{
    connectionWarning() = std::move(show);
}

// Returns true only for the call that creates the timer; the flag in state turns later calls into
// no-ops.
bool start()
{
    if (state::unsentPollStarted)
        return false;
    // The poll belongs to the run: the timer lives with the application, not with a screen.
    auto *timer = new QTimer(QCoreApplication::instance());
    // Read once here: a later change of the setting does not affect a running timer.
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
        const UnsentCount reply = co_await requestUnsentCount();
        // An unanswered request and an unsuccessful reply both reset the shown count to 0 and send
        // nothing.
        const bool failed = !reply.answered;
        const bool success = reply.success;
        const qint64 count = reply.count;
        if (failed) {
            state::offlineOperationsCount().set(0);
            qCInfo(lcSale).noquote() << "Ошибка получения количества неотправленных чеков";
            co_return;
        }
        if (!success) {
            state::offlineOperationsCount().set(0);
            co_return;
        }
        // The reply is 64-bit and the published count an int: 3000000000 is shown as 2147483647
        // instead of wrapping to a negative number.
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
            const int status = co_await requestSendOfflineReceipts();
            // Statuses 200 to 299 pass silently; a 302 or 500 is logged without a warning to the
            // cashier.
            if (status < 200 || status > 299)
                qCInfo(lcSale).noquote() << "send offlineReceipts: status" << status;
        } catch (const HttpConnectError &e) {
            qCInfo(lcSale).noquote() << "send offlineReceipts:" << e.what();
            if (connectionWarning())
                connectionWarning()(trls(QStringLiteral("internetConnectionError")));
        } catch (const HttpError &e) {
            // The service was reached: a reply cut off or not HTTP is not a missing connection.
            qCInfo(lcSale).noquote() << "send offlineReceipts:" << e.what();
        }
    } catch (...) {
        qCWarning(lcSale) << "send offlineReceipts: unexpected failure";
    }
}

} // namespace unsentPoll
