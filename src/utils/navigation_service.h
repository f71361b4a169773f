#pragma once

// The one handle on the application's navigator, for code that has no screen of its own (the
// fiscal-module watchdog). The frame registers its navigator here when it is built.

#include <QString>

class NavigatorHandle
{
public:
    virtual ~NavigatorHandle() = default;
    // Builds the page of a named route and puts it on top of every open page.
    virtual void pushNamed(const QString &route) = 0;
    // Builds the page of a named route in place of the top page.
    virtual void replaceNamed(const QString &route) = 0;
};

class NavigationService
{
public:
    // The frame's navigator, or null before the frame exists.
    static NavigatorHandle *navigatorKey() { return s_navigator; }
    static void setNavigator(NavigatorHandle *navigator) { s_navigator = navigator; }

private:
    static inline NavigatorHandle *s_navigator = nullptr;
};
