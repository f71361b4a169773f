#pragma once

// For the start-up benchmark: installed on a window, prints "shown" once that window is on screen
// and ends the run. The bare baseline window uses the same filter, so both are timed alike.

#include <QCoreApplication>
#include <cstdio>

#include "on_first_expose.h"

class QuitWhenShown : public OnFirstExpose
{
public:
    QuitWhenShown()
        : OnFirstExpose([] {
              std::fputs("shown\n", stdout);
              std::fflush(stdout);
              QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
          })
    {
    }
};
