/*
 * Builds the application's screens on demand and hands the builders to the page directory, which
 * finds them by Page value or by route name. Each builder returns a new widget without a parent,
 * so whoever calls it has to take it over. registerPages fills the directory and must run before a
 * page is asked for. After that a lookup by name searches routeTable, while a lookup by Page goes
 * straight to the builder.
 */
#include "routes.h"

#include "services/catalogue_requests.h"
#include "ui/screens/auth/auth_page.h"
#include "ui/screens/help/help_page.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/nomenclature/category_form.h"
#include "ui/screens/nomenclature/nomenclature_page.h"
#include "ui/screens/nomenclature/product_form.h"
#include "ui/screens/operations/offline_operations.h"
#include "ui/screens/operations/operations.h"
#include "ui/screens/settings/settings_page.h"
#include "ui/screens/shift/z_report.h"

QWidget *homePageBuilder()
{
    return new HomePage;
}
QWidget *settingsPageBuilder()
{
    return new SettingsPage;
}
QWidget *authPageBuilder()
{
    return new AuthPage;
}
// The one page that is wired to other screens here. The page is also the context of its
// connections, so they end with it, and with them the use of the page pointer that one of them
// captures.
QWidget *nomenclaturePageBuilder()
{
    auto *page = new NomenclaturePage;
    // The grid asks for its forms and deletions; these are the catalogue's own.
    QObject::connect(
        page, &NomenclaturePage::createProductRequested, page,
        [](const QString &barcode, bool focusBarcode) { CreateProductScreen::open(focusBarcode, barcode); });
    QObject::connect(page, &NomenclaturePage::editProductRequested, page,
                     [](const ProductPtr &product) { UpdateProductScreen::open(product); });
    QObject::connect(page, &NomenclaturePage::createGroupRequested, page,
                     [] { CreateCategoryScreen::open(); });
    // The overlay is fetched when the signal arrives, not when the page is built.
    QObject::connect(page, &NomenclaturePage::editGroupRequested, page, [page](const ProductPtr &group) {
        UpdateCategoryScreen::open(group, page->busyOverlay());
    });
    page->setDeleteProduct([](QString productId) { return catalogue::deleteProduct(std::move(productId)); });
    return page;
}
QWidget *operationsPageBuilder()
{
    return new Operations;
}
QWidget *zReportPageBuilder()
{
    return new ZReport;
}
QWidget *helpPageBuilder()
{
    return new Help;
}
QWidget *offlineOperationsPageBuilder()
{
    return new OfflineOperations;
}

// Built once, on the first call, and kept until the program ends, so callers may hold the
// reference.
const RouteTable &routeTable()
{
    static const RouteTable table = [] {
        const RouteTable entries{
            {QStringLiteral("/home"), homePageBuilder},
            {QStringLiteral("/settings"), settingsPageBuilder},
            {QStringLiteral("/auth"), authPageBuilder},
            {QStringLiteral("/nomenclature"), nomenclaturePageBuilder},
            {QStringLiteral("/operations"), operationsPageBuilder},
            {QStringLiteral("/z_report"), zReportPageBuilder},
            {QStringLiteral("/help"), helpPageBuilder},
            {QStringLiteral("/operations"), offlineOperationsPageBuilder},
        };
        // A map that keeps a key where it was first inserted: a later entry replaces the builder.
        RouteTable t;
        // The second "/operations" finds the first one at index 4 and changes its builder in
        // place, so eight entries become seven and the order stays.
        for (const auto &[name, build] : entries) {
            auto it = std::find_if(t.begin(), t.end(), [&](const auto &e) { return e.first == name; });
            if (it != t.end())
                it->second = build;
            else
                t.emplace_back(name, build);
        }
        return t;
    }();
    return table;
}

void registerPages()
{
    PageDirectory directory;
    // The return type is spelled out because the nullptr at the end would not deduce as QWidget *.
    // Unlike the route names, the Page values keep the two operations screens apart.
    directory.build = [](Page page) -> QWidget * {
        switch (page) {
        case Page::Home:
            return homePageBuilder();
        case Page::Settings:
            return settingsPageBuilder();
        case Page::Auth:
            return authPageBuilder();
        case Page::Nomenclature:
            return nomenclaturePageBuilder();
        case Page::Operations:
            return operationsPageBuilder();
        case Page::OfflineOperations:
            return offlineOperationsPageBuilder();
        case Page::ZReport:
            return zReportPageBuilder();
        case Page::Help:
            return helpPageBuilder();
        }
        // Reached only by a value that none of the cases names.
        return nullptr;
    };
    directory.route = [](const QString &route) {
        for (const auto &[name, build] : routeTable()) {
            if (name == route)
                return build;
        }
        // An unknown route gives an empty builder, which the caller has to test before calling it.
        return PageBuilder();
    };
    setPageDirectory(std::move(directory));
}
