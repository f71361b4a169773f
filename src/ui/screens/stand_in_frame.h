#pragma once

// The frame the pages share until their own screens are built: a scaffold with the status app bar
// (or none), the drawer, and a body with the page's title; a page without the bar's toolbar has
// its own menu button.

#include <QString>
#include <functional>

class QWidget;
class Scaffold;

enum class AppBarKind { None, StripOnly, WithToolbar };
enum class DrawerKind { SignedIn, SignIn, ByLogin };

// Lays a scaffold into `page` and returns it; `body` (may be null) goes under the title.
Scaffold *buildStandInFrame(QWidget *page, const QString &title, AppBarKind bar, DrawerKind drawer,
                            QWidget *body = nullptr);
