#pragma once

// The named routes of the frame and the page builders that also serve the drawers and the other
// screens that open these pages directly.

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

QWidget *homePageBuilder();
QWidget *settingsPageBuilder();
QWidget *authPageBuilder();
QWidget *nomenclaturePageBuilder();
QWidget *operationsPageBuilder();
QWidget *zReportPageBuilder();
QWidget *helpPageBuilder();
QWidget *offlineOperationsPageBuilder();

using PageBuilder = std::function<QWidget *()>;
using RouteTable = std::vector<std::pair<QString, PageBuilder>>;

// Seven routes in the order of first insertion; a later entry of the same name replaces the
// builder of the earlier one ("/operations" builds OfflineOperations).
const RouteTable &routeTable();
// The builder of a route, or an empty function.
PageBuilder routeBuilder(const QString &route);

inline const QString initialRoute = QStringLiteral("/auth");
