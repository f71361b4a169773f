#pragma once

// Finding what is on screen by the name a cashier (and a screen reader) sees.

#include <QApplication>
#include <QPushButton>

namespace uitest {

// The last shown push button with this accessible name, the one on top where sheets stack.
inline QPushButton *visibleButton(const QString &name)
{
    QPushButton *found = nullptr;
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *b = qobject_cast<QPushButton *>(w); b && b->accessibleName() == name && b->isVisible())
            found = b;
    }
    return found;
}

// Whether a widget of this object name is shown: a sheet or panel open.
inline bool panelOpen(const char *name)
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return true;
    }
    return false;
}

} // namespace uitest
