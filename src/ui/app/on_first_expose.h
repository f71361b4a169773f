#pragma once

#include <QEvent>
#include <QObject>
#include <QWindow>
#include <functional>
#include <utility>

// Installed on a window: calls `then` once, when the window is first on screen, before it is
// painted.
class OnFirstExpose : public QObject
{
public:
    explicit OnFirstExpose(std::function<void()> then) : m_then(std::move(then)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_then && event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            std::exchange(m_then, nullptr)();
        return false;
    }

private:
    std::function<void()> m_then;
};
