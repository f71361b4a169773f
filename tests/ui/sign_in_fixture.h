#pragma once

// What the sign-in and shift tests share: the frame on screen, a fresh sign-in page at a chosen
// page, the floating messages shown, and waiting for the emulator to have seen a request.

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include "emulator_fixture.h"
#include "ui/app/navigator.h"
#include "ui/screens/auth/auth_page.h"
#include "utils/state.h"

namespace signintest {

// The toasts and snack bars on screen, each as "title\nmessage".
inline QStringList floatingTexts()
{
    QStringList out;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->property("kassaFloating").toBool() && w->isVisible() && !w->accessibleName().isEmpty())
            out << w->accessibleName();
    }
    return out;
}

inline void clearFloating()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->property("kassaFloating").toBool()) {
            w->hide();
            w->deleteLater();
        }
    }
    QCoreApplication::processEvents();
}

// How many requests to `path` the emulator has seen.
inline int requestsTo(EmulatorFixture &emulator, const std::string &path)
{
    int n = 0;
    const auto journal = emulator.journal();
    if (!journal.is_array())
        return -1;
    for (const auto &entry : journal)
        n += entry.value("path", "") == path;
    return n;
}

// Waits until the emulator has seen `count` requests to `path`, then lets the reply arrive.
inline bool waitForRequests(EmulatorFixture &emulator, const std::string &path, int count = 1)
{
    for (int i = 0; i < 200; ++i) {
        if (requestsTo(emulator, path) >= count) {
            QTest::qWait(150);
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

// Empties the page stack down to one fresh sign-in page opened at `page`.
inline AuthPage *freshAuth(int page)
{
    Navigator *nav = appNavigator();
    while (nav->depth() > 1)
        nav->pop();
    state::replaceAuthPageController(page);
    nav->replaceNamed(QStringLiteral("/auth"));
    QCoreApplication::processEvents();
    return qobject_cast<AuthPage *>(nav->top());
}

} // namespace signintest
