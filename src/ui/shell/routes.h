#pragma once

// The named routes of the frame and the page builders behind the page directory, through which the
// drawers and the other screens open these pages.

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "ui/app/pages.h"

QWidget *homePageBuilder();
QWidget *settingsPageBuilder();
QWidget *authPageBuilder();
QWidget *nomenclaturePageBuilder();
QWidget *operationsPageBuilder();
QWidget *zReportPageBuilder();
QWidget *helpPageBuilder();
QWidget *offlineOperationsPageBuilder();

using RouteTable = std::vector<std::pair<QString, PageBuilder>>;

// Seven routes in the order of first insertion; a later entry of the same name replaces the
// builder of the earlier one ("/operations" builds OfflineOperations).
const RouteTable &routeTable();
// Fills the page directory in with these builders and routes.
void registerPages();

inline const QString initialRoute = QStringLiteral("/auth");
