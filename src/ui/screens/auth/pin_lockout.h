#pragma once

// The PIN attempts left and the 60 s lock-out after the third refused PIN, kept in the local store
// under "pinLockout" so that neither a restart nor a new sign-in page lifts them early.
// state::loggingCount() shows the attempts left; below 1 the sign-in pages show the lock view.
// A running lock counts on the steady clock, so setting the wall clock ahead does not end it; the
// store keeps its end on the wall clock for the next run.

#include "platform/timing.h"
#include "utils/json.h"
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

namespace timing {
inline Duration pinTick{std::chrono::milliseconds(1000)}; // the count-down's step
} // namespace timing

class PinLockout : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::seconds kLockLength{60};

    // Made on first use; takes back what the store holds.
    static PinLockout &instance();
    // True once instance() has taken back what the store holds: until then the attempts left are
    // not known, and a lock-out of the last run may still be running.
    static bool known();

    // timing::now() in UTC.
    static QDateTime now();

    // Reads the stored attempts and lock end; a lock whose end has passed is over, one more than 60 s
    // away is cut to 60 s, and a record that is not as this class writes it locks for 60 s. What this
    // run has counted stays: a missing record does not lift a lock or give back attempts.
    void restore();
    // As above, from `record` (null when none is stored).
    void restore(const Json *record);
    // Tests: forgets what this run has counted, as a restart does.
    void forgetRun();
    // A refused PIN: one attempt fewer; the refusal that leaves none locks for 60 s.
    void refused();
    // An accepted PIN: the attempts are back at 3.
    void accepted();

    bool locked() const { return m_steadyUntil.has_value(); }
    // The count-down as shown: 59 during the first second of the lock, 0 during the last.
    int secondsShown() const;

signals:
    // Every tick of a running lock, with secondsShown().
    void tick(int seconds);
    // The lock is over: the attempts are 3 again and the pager is back at the cashier list.
    void ended();

private:
    explicit PinLockout(QObject *parent = nullptr);
    void onTick();
    qint64 msLeft() const;
    void startLock(qint64 ms);
    void save() const;

    std::optional<qint64> m_steadyUntil; // timing::steadyMs() at the lock's end; empty while not locked
    QDateTime m_until;                   // the same end on the wall clock, as stored
    QTimer m_timer;
};
