#pragma once

// For the start-up benchmark: installed on a window, prints "shown" once that window is on screen
// and ends the run. The bare baseline window uses the same filter, so both are timed alike.

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <cstdio>

class QuitWhenShown : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed() && !m_told) {
            m_told = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_told = false;
};
