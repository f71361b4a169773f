#include "pin_lockout.h"

#include <QCoreApplication>
#include <QTimeZone>

#include "utils/env.h"
#include "utils/state.h"

namespace {
constexpr const char *kKey = "pinLockout";
} // namespace

PinLockout &PinLockout::instance()
{
    static PinLockout *lockout = [] {
        auto *l = new PinLockout(QCoreApplication::instance());
        l->restore();
        return l;
    }();
    return *lockout;
}

PinLockout::PinLockout(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(timing::pinTick.get());
    connect(&m_timer, &QTimer::timeout, this, &PinLockout::onTick);
}

QDateTime PinLockout::now()
{
    return timing::now().toUTC();
}

void PinLockout::restore()
{
    int attempts = kAttempts;
    QDateTime until;
    if (const auto stored = storage().read(kKey); stored && stored->is_object()) {
        const auto left = stored->find("attemptsLeft");
        if (left != stored->end() && left->is_number_integer())
            attempts = std::clamp(left->get<int>(), 0, kAttempts);
        const auto end = stored->find("lockedUntil");
        if (end != stored->end() && end->is_number_integer())
            until = QDateTime::fromMSecsSinceEpoch(end->get<qint64>(), Qt::UTC);
    }
    const QDateTime t = now();
    // A clock set back must not stretch the lock beyond its length.
    if (until.isValid() && until > t.addSecs(kLockLength.count()))
        until = t.addSecs(kLockLength.count());
    if (until.isValid() && until > t) {
        state::loggingCount().set(0);
        startLock(until);
        return;
    }
    m_timer.stop();
    m_until = QDateTime();
    // A lock that ran out while the application was closed leaves the full attempts.
    state::loggingCount().set(attempts < 1 ? kAttempts : attempts);
}

void PinLockout::refused()
{
    if (locked())
        return;
    IntNotifier &count = state::loggingCount();
    count.set(count.value() - 1);
    if (count.value() < 1)
        startLock(now().addSecs(kLockLength.count()));
    save();
}

void PinLockout::accepted()
{
    m_timer.stop();
    m_until = QDateTime();
    state::loggingCount().set(kAttempts);
    save();
}

int PinLockout::secondsShown() const
{
    if (!locked())
        return 0;
    const qint64 left = now().msecsTo(m_until);
    if (left <= 0)
        return 0;
    return int(std::clamp<qint64>((left + 999) / 1000 - 1, 0, kLockLength.count() - 1));
}

void PinLockout::startLock(const QDateTime &until)
{
    m_until = until;
    m_timer.setInterval(timing::pinTick.get());
    m_timer.start();
    save();
    emit tick(secondsShown());
}

void PinLockout::onTick()
{
    if (!locked()) {
        m_timer.stop();
        return;
    }
    if (now() < m_until) {
        emit tick(secondsShown());
        return;
    }
    m_timer.stop();
    m_until = QDateTime();
    state::loggingCount().set(kAttempts);
    save();
    state::authPageController().jumpToPage(1);
    emit ended();
}

void PinLockout::save() const
{
    Json value = Json::object();
    value["attemptsLeft"] = state::loggingCount().value();
    if (m_until.isValid())
        value["lockedUntil"] = m_until.toMSecsSinceEpoch();
    storage().write(kKey, std::move(value));
}
