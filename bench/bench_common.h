#pragma once

// What the benchmarks share: the UI thread's busy stretches, waiting on the event loop, and curl
// of the same address as the baseline of a fetch.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

inline double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Counts the events of one type an object is sent: a window's update requests, each of which paints
// what changed in it, or a view's paints.
struct EventCount : QObject
{
    EventCount(QObject *target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }
    int count = 0;

private:
    QEvent::Type m_type;
};

// The busy stretches of this thread's event loop.
class UiMonitor
{
public:
    UiMonitor() : m_outer(current())
    {
        auto *d = QAbstractEventDispatcher::instance();
        m_awake = QObject::connect(d, &QAbstractEventDispatcher::awake, [this] {
            if (!m_busy) {
                m_busy = true;
                m_clock.start();
            }
        });
        m_aboutToBlock =
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { endStretch(); });
        current() = this;
    }
    ~UiMonitor()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_aboutToBlock);
        current() = m_outer;
    }
    UiMonitor(const UiMonitor &) = delete;
    UiMonitor &operator=(const UiMonitor &) = delete;
    // The monitor of this thread's loop, while there is one.
    static UiMonitor *&current()
    {
        static UiMonitor *monitor = nullptr;
        return monitor;
    }
    // A stretch begins now, `carried` ms after it really began.
    void reset(double carried = 0)
    {
        m_longest = m_total = 0;
        m_busy = true;
        m_carried = carried;
        m_clock.start();
    }
    void endStretch()
    {
        if (!m_busy)
            return;
        const double d = ms(m_clock) + std::exchange(m_carried, 0);
        m_longest = std::max(m_longest, d);
        m_total += d;
        m_busy = false;
    }
    double longest() const { return m_longest; }
    double total() const { return m_total; }
    // Inside a stretch the event loop announced.
    bool busy() const { return m_busy; }
    // Work the event loop does not announce: the socket and timer events it delivers after it
    // wakes and before it says so.
    void addStretch(double d)
    {
        m_longest = std::max(m_longest, d);
        m_total += d;
    }

private:
    UiMonitor *m_outer;
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_aboutToBlock;
    QElapsedTimer m_clock;
    double m_carried = 0;
    bool m_busy = false;
    double m_longest = 0;
    double m_total = 0;
};

// An application that times each event it delivers outside the monitor's stretches, so that the
// work done for a socket or a timer counts too.
template <class Base> class TimedApplication : public Base
{
public:
    using Base::Base;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != this->thread())
            return Base::notify(receiver, event); // another thread's loop
        UiMonitor *monitor = UiMonitor::current();
        if (!monitor || m_depth > 0 || monitor->busy()) {
            ++m_depth;
            const bool handled = Base::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer t;
        t.start();
        ++m_depth;
        const bool handled = Base::notify(receiver, event);
        --m_depth;
        monitor->addStretch(ms(t));
        return handled;
    }

private:
    int m_depth = 0;
};

// Runs the event loop until `done`; gives its longest busy stretch, `longest` ms counted into the
// first. The loop sleeps between events, as the till's does: one that spun would use up its share
// of the processor and be put behind the busy workers, which the till's is not. Needs a
// TimedApplication, which counts the events the loop does not announce.
inline double turnsUntil(const std::function<bool()> &done, double longest = 0)
{
    UiMonitor monitor;
    monitor.reset(longest);
    QTimer wake; // asks `done` again though nothing else arrives
    wake.start(5);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    monitor.endStretch();
    return monitor.longest();
}

// Runs the event loop until `done`, so the loop sleeps between events. `done` is asked each time
// the loop has dealt with what arrived, so the wait ends with the event that makes it true, and
// every 5 ms for what other threads change without an event.
inline void waitUntil(UiMonitor &monitor, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    const auto ask = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&poll, &QTimer::timeout, &loop, ask);
    const QMetaObject::Connection settled = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, ask);
    poll.start(5);
    if (!done())
        loop.exec();
    QObject::disconnect(settled);
    monitor.endStretch();
}

inline double curlMs(const QString &url)
{
    QProcess curl;
    curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{time_total}", url});
    curl.waitForFinished(-1);
    return curl.readAllStandardOutput().toDouble() * 1000;
}
