/*
 * Keeps one window size for the whole program and scales by it at each call, so results a caller
 * has stored are stale after changed().
 */
#include "scale.h"

#include <algorithm>

namespace {
QSizeF g_size(Scale::designWidth, Scale::designHeight);
}

void Scale::setWindowSize(QSizeF logical)
{
    if (logical.isEmpty() || logical == g_size)
        return;
    // Stored before the signal, so slots already compute with the new size.
    g_size = logical;
    emit notifier().changed();
}

QSizeF Scale::windowSize()
{
    return g_size;
}

double Scale::w(double design)
{
    return design * g_size.width() / designWidth;
}

double Scale::h(double design)
{
    // In a window 600 high, h(108) gives 70, not 60.
    return design * std::max(g_size.height(), minHeight) / designHeight;
}

double Scale::sp(double designTextSize)
{
    // Every text size comes through here, so the floor holds on every screen.
    return std::max(designTextSize * g_size.width() / designWidth, minTextSize);
}

ScaleNotifier &Scale::notifier()
{
    static ScaleNotifier n;
    return n;
}
