// The catalogue screen with a large catalogue: the time from the page's creation to the first
// painted grid (the first time, from the store's text, and again), one search keystroke, one scan
// to its form request, and one favourite star written into the store, with the memory it takes;
// minimum and median.
//
//   HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen build/bench/bench_catalogue_screen
//
// With --render FILE [--open NAME] [--menu] [--sheet] [--form product|edit|group|editgroup|delete]
// the program instead saves the screen at 1280 x 800 (inside that group, with the add menu, the
// add-product sheet or a form open) as a PNG, on a small catalogue of its own.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench_common.h"
#include "blocks/products/products_bloc.h"
#include "models/products_state.h"
#include "platform/scale.h"
#include "platform/service_address.h"
#include "platform/wedge_listener.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/screens/nomenclature/category_form.h"
#include "ui/screens/nomenclature/nomenclature_page.h"
#include "ui/screens/nomenclature/product_form.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/dropdown/drop_down_icon.h"
#include "ui/widgets/nomenclature/favourite_mark.h"
#include "ui/widgets/nomenclature/nomenclature_grid.h"
#include "ui/widgets/nomenclature/nomenclature_product_list.h"
#include "ui/widgets/other/primary_btn.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

namespace {

const char *const brands[] = {"Coca-Cola", "Nestlé", "Махсус", "Laziz", "Oltin", "Bonaqua", "Dena", "Tomato"};

// Groups of 100 products under ten sections.
Lines makeCatalogue(int size)
{
    Lines list;
    int made = 0;
    for (int g = 0; made < size; ++g) {
        auto group = std::make_shared<Product>();
        group->fiscal_product_id = QStringLiteral("g%1").arg(g);
        if (g >= 10)
            group->fiscal_parent_group_id = QStringLiteral("g%1").arg(g % 10);
        group->is_group = true;
        group->product_name = QStringLiteral("Раздел %1").arg(g + 1);
        list.push_back(group);
        ++made;
        for (int i = 0; i < 100 && made < size; ++i, ++made) {
            const int n = g * 100 + i;
            auto p = std::make_shared<Product>();
            p->fiscal_product_id = QStringLiteral("p%1").arg(n);
            p->fiscal_parent_group_id = QStringLiteral("g%1").arg(g);
            p->product_name =
                QStringLiteral("Товар %1 «%2»").arg(n + 1).arg(QString::fromUtf8(brands[n % 8]));
            p->product_price = 1000.0 + (n * 37) % 250000;
            p->product_package_name = QStringLiteral("шт");
            p->product_barcode = QStringLiteral("29%1").arg(n, 11, 10, QLatin1Char('0'));
            p->classifier_class_code = QStringLiteral("0220100100%1").arg(n % 7, 7, 10, QLatin1Char('0'));
            p->is_favourite = n % 97 == 0;
            list.push_back(p);
        }
    }
    return list;
}

// As the store holds it after a start: its text only, read by the catalogue state holder.
void storeCatalogue(const Lines &items)
{
    Json list = Json::array();
    for (const ProductPtr &p : items)
        list.push_back(p->toJson());
    storage().writeText("products", list.dump());
}

// Peak and present resident memory, in MiB.
double statusMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void useCatalogue(const Lines &items)
{
    Json list = Json::array();
    for (const ProductPtr &p : items)
        list.push_back(p->toJson());
    storage().write("products", std::move(list));
    state::itemsLoaded() = items;
}

struct Figures
{
    std::vector<double> v;
    double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
};

NomenclaturePage *openPage()
{
    auto *page = new NomenclaturePage;
    page->resize(1600, 900);
    page->show();
    turnsUntil([&] { return page->productList() && page->productList()->indexReady(); });
    page->productList()->grid()->viewport()->repaint();
    return page;
}

// Lets the pool's work in flight (the state holder's reads of the store that each page start asks
// for) end, so that what follows is measured alone.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        workerPool().waitForDone();
        QCoreApplication::processEvents();
    }
}

void type(QLineEdit *field, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(field, &press);
}

void measure(int size)
{
    theme::loadDrawingFiles(); // as the till does before it reads the store
    storeCatalogue(makeCatalogue(size));
    // The till opens on a store written long before: this write must not compete with what follows.
    storage().flush();
    QCoreApplication::sendPostedEvents();

    // The first page reads the store through the catalogue state holder; the others find the grid's
    // index of that catalogue.
    Figures first;
    Figures open;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer t;
        t.start();
        NomenclaturePage *page = openPage();
        (i == 0 ? first : open).v.push_back(ms(t));
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    NomenclaturePage *page = openPage();
    NomenclatureProductList *list = page->productList();
    turnsUntil([&] { return list->searchIndexReady(); });
    settle();

    // Keystrokes: one character more each time. The UI thread's share is the longest turn of the
    // event loop from the key to the grid painted with its results (a large catalogue is searched
    // on a worker).
    Figures keys;
    bool shown = false;
    EventCount gridPaints(list->grid()->viewport(), QEvent::Paint);
    int paintsAtShown = 0;
    QObject::connect(list, &NomenclatureProductList::searchShown, list, [&] {
        shown = true;
        paintsAtShown = gridPaints.count;
    });
    for (const QString &text :
         {QStringLiteral("товар 42"), QStringLiteral("2900000"), QStringLiteral("nestl")}) {
        list->searchField()->setFocus();
        list->clearSearch();
        for (QChar c : text) {
            shown = false;
            QElapsedTimer t;
            t.start();
            type(list->searchField(), c);
            keys.v.push_back(turnsUntil([&] { return shown && gridPaints.count != paintsAtShown; }, ms(t)));
        }
    }
    list->clearSearch();
    list->searchField()->clearFocus();

    // Scans: key releases and Enter, to the editing form's request.
    Figures scans;
    timing::catalogueScanForm = std::chrono::milliseconds(0);
    int requested = 0;
    QObject::connect(list, &NomenclatureProductList::editProductRequested, list, [&] { ++requested; });
    for (int i = 0; i < 9; ++i) {
        const int n = (size / 10) * i + 17;
        const QString code = QStringLiteral("29%1").arg(n, 11, 10, QLatin1Char('0'));
        const int before = requested;
        QElapsedTimer t;
        t.start();
        for (QChar c : code)
            wedgeListener().keyReleased(Qt::Key_0, QString(c));
        wedgeListener().keyReleased(Qt::Key_Return, QStringLiteral("\r"));
        turnsUntil([&] { return requested > before; });
        list->grid()->viewport()->repaint();
        scans.v.push_back(ms(t));
    }

    // Stars: pressed, then the store rewritten off the UI thread; the press alone, and until landed.
    turnsUntil([] { return favouriteMark::pending() == 0; });
    settle();
    Figures presses;
    Figures stars;
    const double rssBefore = statusMb("VmRSS:");
    {
        // Resets the peak to the present size, so the peak below is the stars' own.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    for (int i = 0; i < 5; ++i) {
        const auto firstShown = [list] {
            const NomenclatureGridModel *m = list->model();
            return list->searchActive() && m->entryCount() > 0 ? m->entry(0).product : nullptr;
        };
        const ProductPtr p = firstShown();
        shown = false;
        list->searchFunc(QStringLiteral("товар %1 ").arg((size / 5) * i + 3));
        turnsUntil([&] { return shown; });
        const ProductPtr star = firstShown() ? firstShown() : p;
        if (!star)
            break;
        QElapsedTimer t;
        t.start();
        list->pressStar(star);
        presses.v.push_back(ms(t));
        turnsUntil([] { return favouriteMark::pending() == 0; });
        stars.v.push_back(ms(t));
    }
    const double peakAfter = statusMb("VmHWM:");

    std::printf(
        "%7d | %7.1f | %7.1f / %7.1f | %6.2f / %6.2f | %6.2f / %6.2f | %6.2f / %7.1f | %5.0f +%4.0f\n", size,
        first.min(), open.min(), open.median(), keys.min(), keys.median(), scans.min(), scans.median(),
        presses.median(), stars.median(), rssBefore, std::max(0.0, peakAfter - rssBefore));
    std::fflush(stdout);
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char **argv)
{
    TimedApplication<QApplication> app(argc, argv);
    startPoolThreads(); // as the till does
    initUiResources();
    Scale::setWindowSize(QSizeF(1600, 900));
    state::appLanguage = QStringLiteral("ru");
    // No service: the status checks fail at once.
    setServiceAddress({QStringLiteral("127.0.0.1"), 9});
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--render")); at >= 0 && at + 1 < args.size()) {
        QWidget host;
        Scale::setWindowSize(QSizeF(1280, 800));
        host.resize(1280, 800);
        OverlayHost::instance()->setHostWidget(&host);
        host.show();
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        Lines items = makeCatalogue(1200);
        useCatalogue(items);
        auto *page = new NomenclaturePage(&host);
        layout->addWidget(page);
        turnsUntil([&] { return page->productList() && page->productList()->indexReady(); });
        if (const qsizetype o = args.indexOf(QStringLiteral("--open")); o >= 0 && o + 1 < args.size())
            if (const ProductPtr g = page->productList()->shownProduct(args.at(o + 1)))
                page->productList()->openGroup(g);
        if (args.contains(QStringLiteral("--menu")))
            page->productList()->addMenu()->button()->click();
        if (args.contains(QStringLiteral("--sheet")))
            page->productList()->openAddProductSheet();
        if (const qsizetype f = args.indexOf(QStringLiteral("--form")); f >= 0 && f + 1 < args.size()) {
            const QString form = args.at(f + 1);
            NomenclatureProductList *list = page->productList();
            ProductPtr product;
            ProductPtr group;
            for (int row = 0; row < list->model()->entryCount(); ++row) {
                const ProductPtr &p = list->model()->entry(row).product;
                if (p && p->is_group && !group)
                    group = p;
                if (p && !p->is_group && !product)
                    product = p;
            }
            if (form == QStringLiteral("product"))
                CreateProductScreen::open(false, QString());
            else if (form == QStringLiteral("edit") && product)
                UpdateProductScreen::open(product);
            else if (form == QStringLiteral("group"))
                CreateCategoryScreen::open();
            else if (form == QStringLiteral("editgroup") && group)
                UpdateCategoryScreen::open(group, page->busyOverlay());
            else if (form == QStringLiteral("delete") && product)
                list->askDelete(product);
        }
        QElapsedTimer settle;
        settle.start();
        turnsUntil([&] { return settle.elapsed() > 800; });
        return host.grab().save(args.at(at + 1)) ? 0 : 1;
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--size")); at >= 0 && at + 1 < args.size()) {
        measure(args.at(at + 1).toInt());
        return 0;
    }
    std::printf("products | first open ms | open ms min / median | keystroke ms min / median | scan ms min / "
                "median | star press / landed ms median | RSS MiB + star peak\n");
    std::fflush(stdout);
    for (int size : {10000, 50000, 100000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--size"), QString::number(size)});
        child.waitForFinished(-1);
    }
    return 0;
}
