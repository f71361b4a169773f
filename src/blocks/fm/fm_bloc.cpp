/*
 * Sets up the fiscal module, then polls it and sends the operator to the "/auth" page once it
 * answers with anything but code 0. FmBloc turns a load event into setUpFm(), whose success starts
 * the watchdog; each timer tick then runs one detached check. The running timer is held in
 * state::fmCheckTimer and the check under way in s_fmCheck, and a reply counts only while both
 * still belong to it. A new set-up stops the old watchdog first, so a failed one leaves none
 * running.
 */
#include "fm_bloc.h"

#include <QDebug>
#include <QTimer>

#include "platform/logging.h"
#include "services/fm_requests.h"
#include "utils/env.h"
#include "utils/navigation_service.h"
#include "utils/state.h"

namespace {
// The watchdog's check under way, if any.
QPointer<HttpAbort> s_fmCheck;

void abandonFmCheck()
{
    // The pointer is cleared before abort(), so code that abort() may run finds no check under
    // way. Deletion waits for the event loop because the coroutine may still look at the object.
    if (HttpAbort *check = s_fmCheck.data()) {
        s_fmCheck = nullptr;
        check->abort();
        check->deleteLater();
    }
}

void stopWatchdog()
{
    abandonFmCheck();
    // deleteLater() rather than delete, as this can be reached from the timer's own timeout. The
    // timer takes its child checks with it.
    if (state::fmCheckTimer) {
        state::fmCheckTimer->stop();
        state::fmCheckTimer->deleteLater();
    }
    state::fmCheckTimer = nullptr;
}

QCoro::Task<void> watchdogTick(QPointer<QTimer> timer, QPointer<HttpAbort> check)
{
    try {
        qCInfo(lcFm) << "check fm..";
        const Json info = co_await getFMInfo(check);
        // Deferred deletion keeps the object alive for the tests below.
        if (check)
            check->deleteLater();
        if (s_fmCheck == check)
            s_fmCheck = nullptr;
        // A reply that comes back after this watchdog was stopped or replaced changes nothing.
        if (!check || check->isAborted() || !timer || state::fmCheckTimer != timer || !timer->isActive())
            co_return;
        // Only a numeric zero passes: 0 and 0.0 do, while 1, the string "0" or a missing code stop
        // the watchdog and open "/auth".
        const auto code = info.find("code");
        if (code != info.end() && code->is_number() && code->get<double>() == 0)
            co_return;
        stopWatchdog();
        state::replaceAuthPageController(0);
        state::fmNumber.clear();
        if (NavigatorHandle *navigator = NavigationService::navigatorKey())
            navigator->pushNamed(QStringLiteral("/auth"));
    } catch (const std::exception &e) {
        // An aborted check was already handed to deleteLater() by abandonFmCheck(). A failed
        // request leaves the timer running, so the next tick asks again and the operator stays
        // where he is.
        if (check && !check->isAborted())
            check->deleteLater();
        if (s_fmCheck == check)
            s_fmCheck = nullptr;
        qCInfo(lcFm) << "fm check failed:" << e.what();
    }
}

void startFmCheck(QTimer *timer)
{
    // Still unanswered from the last tick: given up, so one connection at most stays open.
    abandonFmCheck();
    auto *check = new HttpAbort(timer);
    s_fmCheck = check;
    watchdogTick(QPointer<QTimer>(timer), QPointer<HttpAbort>(check));
}
} // namespace

void runCheckFmModule()
{
    stopWatchdog();
    auto *timer = new QTimer;
    timer->setInterval(timing::fmWatchdog.get());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] { startFmCheck(timer); });
    state::fmCheckTimer = timer;
    timer->start();
}

QCoro::Task<std::optional<Json>> setUpFm()
{
    // The guard stays closed across the await below. A second call in that time gets nullopt at
    // once and leaves the first one undisturbed.
    if (!state::fmSetUpAllowed)
        co_return std::nullopt;
    state::fmSetUpAllowed = false;
    qCInfo(lcFm) << "set up fm...";
    stopWatchdog();

    std::optional<Json> reply;
    try {
        reply = co_await requestFmSetUp(timing::fmSetUp);
    } catch (...) {
        // Without this a single failed request would keep the guard closed and block every later
        // set-up.
        state::fmSetUpAllowed = true;
        throw;
    }
    state::fmSetUpAllowed = true;
    if (!reply)
        co_return std::nullopt;
    const auto data = reply->find("data");
    const auto number = data->find("data");
    // A missing number is stored as JSON null, which also overwrites the one from an earlier
    // set-up.
    storage().write("fm_number", number == data->end() ? Json() : *number);
    runCheckFmModule();
    co_return reply;
}

FmBloc::FmBloc(QObject *parent) : QObject(parent) {}

void FmBloc::add(const FmEvent &event)
{
    std::visit([this](const FmLoadEvent &) { onFmLoadEvent(); }, event);
}

void FmBloc::emitState(FmState s)
{
    m_state = std::move(s);
    emit stateChanged(m_state);
}

QCoro::Task<void> FmBloc::onFmLoadEvent()
{
    // The bloc may be deleted during the await; setUpFm() does not depend on it and still
    // finishes, but no member may be touched afterwards.
    QPointer<FmBloc> self(this);
    emitState(FmLoadingState{});
    std::optional<Json> reply;
    try {
        reply = co_await setUpFm();
    } catch (const std::exception &e) {
        qCInfo(lcFm) << "fm set-up failed:" << e.what();
    }
    if (!self)
        co_return;
    // Points into reply, which lives as long as this coroutine. Only a string counts: {"data":
    // {"data": "AB1"}} loads, while a number, null or a failed set-up ends in FmErrorState.
    const Json *number = nullptr;
    if (reply) {
        const auto data = reply->find("data");
        if (data != reply->end() && data->is_object()) {
            const auto it = data->find("data");
            if (it != data->end() && it->is_string())
                number = &*it;
        }
    }
    if (number) {
        state::fmNumber = toQString(number->get<std::string>());
        emitState(FmLoadedState{});
    } else {
        state::fmNumber.clear();
        emitState(FmErrorState{});
    }
}
