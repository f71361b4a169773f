#pragma once

// The PIN attempts left and the 60 s lock-out after the third refused PIN, kept in the local store
// under "pinLockout" so that neither a restart nor a new sign-in page lifts them early.
// state::loggingCount() shows the attempts left; below 1 the sign-in pages show the lock view.

#include "platform/timing.h"
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>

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

    // timing::now() in UTC.
    static QDateTime now();

    // Reads the stored attempts and lock end; a lock whose end has passed is over.
    void restore();
    // A refused PIN: one attempt fewer; the refusal that leaves none locks for 60 s.
    void refused();
    // An accepted PIN: the attempts are back at 3.
    void accepted();

    bool locked() const { return m_until.isValid(); }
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
    void startLock(const QDateTime &until);
    void save() const;

    QDateTime m_until; // invalid while not locked
    QTimer m_timer;
};
