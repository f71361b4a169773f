#pragma once

// The one seam for time: the durations the application waits for and the wall clock. Each duration
// is declared beside the code that waits for it, in namespace timing, and holds the product's value
// until a test sets another; the clock is the system's until a test sets one.

#include <QDateTime>
#include <chrono>
#include <functional>

namespace timing {

class Duration
{
public:
    explicit Duration(std::chrono::milliseconds product) : m_product(product), m_value(product) {}
    Duration(const Duration &) = delete;
    Duration &operator=(const Duration &) = delete;

    std::chrono::milliseconds get() const { return m_value; }
    operator std::chrono::milliseconds() const { return m_value; }
    // Tests.
    Duration &operator=(std::chrono::milliseconds value)
    {
        m_value = value;
        return *this;
    }
    void reset() { m_value = m_product; }

private:
    std::chrono::milliseconds m_product;
    std::chrono::milliseconds m_value;
};

// The local date and time now.
QDateTime now();
// Replaces the clock (tests); an empty function brings the system clock back.
void setClock(std::function<QDateTime()> clock);

// Milliseconds since an arbitrary start, never going back: for measuring pauses between events.
qint64 steadyMs();
// Replaces the steady clock (tests); an empty function brings the system's back.
void setSteadyClock(std::function<qint64()> clock);

} // namespace timing
