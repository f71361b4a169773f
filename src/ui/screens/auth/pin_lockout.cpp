#include "pin_lockout.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <cstdint>
#include <limits>

#include "utils/env.h"
#include "utils/state.h"

namespace {
constexpr const char *kKey = "pinLockout";
constexpr qint64 kLockMs = std::chrono::milliseconds(PinLockout::kLockLength).count();

// What a stored record holds: the attempts left and, while locked, the milliseconds of lock left.
struct Record
{
    int attempts = PinLockout::kAttempts;
    qint64 lockMs = 0;
};

// The record as read at `nowMs` (the wall clock, ms since the epoch). One this class would not have
// written (not an object, a count or an end that is not a whole number, an end before 1970, no end
// with no attempts left) locks for 60 s: an edited or damaged record must not open the page.
Record readRecord(const Json &stored, qint64 nowMs)
{
    const Record malformed{0, kLockMs};
    if (!stored.is_object())
        return malformed;
    Record out;
    if (const auto left = stored.find("attemptsLeft"); left != stored.end()) {
        if (!left->is_number_integer())
            return malformed;
        out.attempts =
            left->is_number_unsigned()
                ? int(std::min<std::uint64_t>(left->get<std::uint64_t>(), PinLockout::kAttempts))
                : int(std::clamp<std::int64_t>(left->get<std::int64_t>(), 0, PinLockout::kAttempts));
    }
    const auto end = stored.find("lockedUntil");
    if (end == stored.end())
        return out.attempts < 1 ? malformed : out;
    if (!end->is_number_integer() || (!end->is_number_unsigned() && end->get<std::int64_t>() < 0))
        return malformed;
    // An end further than the lock's length (a clock set back, or a huge number) is cut to it.
    qint64 left = kLockMs;
    if (!end->is_number_unsigned() ||
        end->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
        left = std::min(kLockMs, end->get<std::int64_t>() - nowMs);
    if (left > 0) {
        out.attempts = 0;
        out.lockMs = left;
    } else if (out.attempts < 1) {
        out.attempts = PinLockout::kAttempts; // the lock ran out while the application was closed
    }
    return out;
}
} // namespace

namespace {
bool g_known = false;
} // namespace

PinLockout &PinLockout::instance()
{
    static PinLockout *lockout = [] {
        auto *l = new PinLockout(QCoreApplication::instance());
        l->restore();
        g_known = true;
        return l;
    }();
    return *lockout;
}

bool PinLockout::known()
{
    return g_known;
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

qint64 PinLockout::msLeft() const
{
    return m_steadyUntil ? std::max<qint64>(0, *m_steadyUntil - timing::steadyMs()) : 0;
}

void PinLockout::restore()
{
    const auto value = storage().read(kKey);
    restore(value ? &*value : nullptr);
}

void PinLockout::restore(const Json *record)
{
    Record stored;
    if (record)
        stored = readRecord(*record, now().toMSecsSinceEpoch());
    // What this run has counted stands whatever the store holds.
    const qint64 lockMs = std::max(stored.lockMs, msLeft());
    if (lockMs > 0) {
        state::loggingCount().set(0);
        startLock(lockMs);
        return;
    }
    m_timer.stop();
    m_steadyUntil.reset();
    m_until = QDateTime();
    const int attempts = std::min(stored.attempts, state::loggingCount().value());
    state::loggingCount().set(attempts < 1 ? kAttempts : attempts);
}

void PinLockout::forgetRun()
{
    m_timer.stop();
    m_steadyUntil.reset();
    m_until = QDateTime();
    state::loggingCount().set(kAttempts);
}

void PinLockout::refused()
{
    if (locked())
        return;
    IntNotifier &count = state::loggingCount();
    count.set(count.value() - 1);
    if (count.value() < 1)
        startLock(kLockMs);
    save();
}

void PinLockout::accepted()
{
    m_timer.stop();
    m_steadyUntil.reset();
    m_until = QDateTime();
    state::loggingCount().set(kAttempts);
    save();
}

int PinLockout::secondsShown() const
{
    const qint64 left = msLeft();
    if (left <= 0)
        return 0;
    return int(std::clamp<qint64>((left + 999) / 1000 - 1, 0, kLockLength.count() - 1));
}

void PinLockout::startLock(qint64 ms)
{
    m_steadyUntil = timing::steadyMs() + ms;
    m_until = now().addMSecs(ms);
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
    if (const qint64 left = msLeft(); left > 0) {
        // A wall clock set while locked moves the stored end with it, so that a restart still finds
        // the rest of the lock.
        const QDateTime end = now().addMSecs(left);
        if (std::abs(end.msecsTo(m_until)) > 1000) {
            m_until = end;
            save();
        }
        emit tick(secondsShown());
        return;
    }
    m_timer.stop();
    m_steadyUntil.reset();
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
