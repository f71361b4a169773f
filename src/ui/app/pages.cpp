/*
 * Opens pages through two builder functions held in one shared directory, so callers need not know
 * the page classes.
 */
#include "pages.h"

#include "navigator.h"

namespace {
// Made on first use, so it does not depend on the order of static initialisation.
PageDirectory &directory()
{
    static PageDirectory d;
    return d;
}
} // namespace

void setPageDirectory(PageDirectory d)
{
    directory() = std::move(d);
}

QWidget *buildPage(Page page)
{
    return directory().build ? directory().build(page) : nullptr;
}

PageBuilder routeBuilder(const QString &route)
{
    return directory().route ? directory().route(route) : PageBuilder();
}

void pushPage(Page page)
{
    // Checked before building, so no page is made without a navigator to own it.
    if (Navigator *nav = appNavigator())
        if (QWidget *built = buildPage(page))
            nav->push(built);
}

void replacePage(Page page)
{
    if (Navigator *nav = appNavigator())
        if (QWidget *built = buildPage(page))
            nav->replace(built);
}
