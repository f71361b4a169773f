/*
 * Time is read through two replaceable functions kept as function-local statics, so either clock
 * may be set or read while statics elsewhere are still being initialised.
 */
#include "timing.h"

#include <QElapsedTimer>

namespace timing {

namespace {
std::function<QDateTime()> &clock()
{
    static std::function<QDateTime()> c;
    return c;
}

std::function<qint64()> &steadyClock()
{
    static std::function<qint64()> c;
    return c;
}
} // namespace

QDateTime now()
{
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock_)
{
    clock() = std::move(clock_);
}

qint64 steadyMs()
{
    if (steadyClock())
        return steadyClock()();
    // The timer starts at the first call that gets here, so that call returns about zero.
    static const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

void setSteadyClock(std::function<qint64()> clock_)
{
    steadyClock() = std::move(clock_);
}

} // namespace timing
