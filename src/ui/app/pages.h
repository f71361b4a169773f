#pragma once

// The pages that widgets and screens open, by what they are. Only the shell knows every screen: it
// fills this directory in once (initUiResources), and a page that nobody filled in is not opened.

#include <QString>
#include <QWidget>
#include <functional>

enum class Page { Home, Settings, Auth, Nomenclature, Operations, OfflineOperations, ZReport, Help };

using PageBuilder = std::function<QWidget *()>;

struct PageDirectory
{
    std::function<QWidget *(Page)> build;              // a new page of that kind
    std::function<PageBuilder(const QString &)> route; // the builder of a route name, or an empty one
};
void setPageDirectory(PageDirectory directory);

// A new page of that kind; null while no directory is filled in.
QWidget *buildPage(Page page);
// The builder of a route name; an empty function for a name outside the routes.
PageBuilder routeBuilder(const QString &route);

// A new page of that kind on the application's page stack: over the current page, or in its place.
void pushPage(Page page);
void replacePage(Page page);
