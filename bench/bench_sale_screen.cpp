// The sale screen with a large catalogue in the store: the time from the store to the first shown
// grid, one search keystroke, one scan to its cart line, and the memory of the shown screen.
//
//   HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen build/bench/bench_sale_screen
//
// runs 10 000, 50 000 and 100 000 products; --size SIZE runs one size (1 000 000 needs about 2 GB).
//
// With --fetch SIZE RUNS it instead measures a catalogue fetch end to end on the shown sale screen,
// against an emulator of SIZE products it starts: from the request to the screen's picker holding
// the new records with its levels indexed, with the UI thread's longest stretch on the way, beside
// curl of the same address in the same run.
//
// With --render FILE the program instead opens the sale screen on the service named by
// KASSA_SERVICE_ADDRESS (the emulator, with or without --catalogue-size), waits for the catalogue
// and saves the window as a PNG.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "bench_common.h"
#include "blocks/products/products_bloc.h"
#include "emulator_fixture.h"
#include "models/receipt.h"
#include "platform/scale.h"
#include "platform/service_address.h"
#include "platform/wedge_listener.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/home/unsent_poll.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/products/product_grid.h"
#include "ui/widgets/products/product_list.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

namespace {

const char *const brands[] = {"Coca-Cola", "Nestlé", "Махсус", "Laziz", "Oltin", "Bonaqua", "Dena", "Tomato"};

// Groups of 100 products under ten sections, as the emulator's large catalogue, as the store holds
// it after a fetch or a start: its compact text, never decoded.
std::string catalogue(int size)
{
    std::string list = "[";
    int made = 0;
    for (int g = 0; made < size; ++g) {
        Product group{.fiscal_product_id = QStringLiteral("g%1").arg(g),
                      .fiscal_parent_group_id =
                          g < 10 ? std::nullopt : std::optional<QString>(QStringLiteral("g%1").arg(g % 10)),
                      .is_group = true,
                      .product_name = QStringLiteral("Раздел %1").arg(g + 1)};
        list += (made ? "," : "") + group.toJson().dump();
        ++made;
        for (int i = 0; i < 100 && made < size; ++i, ++made) {
            const int n = g * 100 + i;
            Product p{.fiscal_product_id = QStringLiteral("p%1").arg(n),
                      .fiscal_parent_group_id = QStringLiteral("g%1").arg(g),
                      .product_name =
                          QStringLiteral("Товар %1 «%2»").arg(n + 1).arg(QString::fromUtf8(brands[n % 8])),
                      .product_price = 1000.0 + (n * 37) % 250000,
                      .product_package = QStringLiteral("1500"),
                      .product_package_name = QStringLiteral("шт"),
                      .product_vat_percent = 12,
                      .product_barcode = QStringLiteral("29%1").arg(n, 11, 10, QLatin1Char('0')),
                      .classifier_class_code =
                          QStringLiteral("0220100100%1").arg(n % 7, 7, 10, QLatin1Char('0'))};
            list += "," + p.toJson().dump();
        }
    }
    return list + "]";
}

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void measure(int size)
{
    // The till's window is on screen before the store is read, and the sale page opens inside it.
    QWidget window;
    window.resize(1600, 900);
    EventCount windowPainted(&window, QEvent::Paint);
    window.show();
    turnsUntil([&] { return windowPainted.count > 0; });
    // As the till does before it reads the store.
    QElapsedTimer t;
    t.start();
    theme::loadDrawingFiles();
    const double drawingFiles = ms(t);

    storage().writeText("products", catalogue(size));
    // The till opens on a store written long before: this write must not compete with the opening.
    storage().flush();
    rootReceipt().items->clear();
    // Through the loading state, as after a fetch, so the screen builds its picker anew.
    productsBloc().add(ProductsLoadEvent{});

    const double storeMb = rssMb();

    // The store to the first shown grid: the state holder reads the store, the screen builds the
    // picker, the levels arrive from the worker and the grid paints.
    double loadedAt = 0;
    const auto watch =
        QObject::connect(&productsBloc(), &ProductsBloc::stateChanged, [&](const ProductsState &st) {
            if (std::holds_alternative<ProductsLoadedState>(st) && loadedAt == 0)
                loadedAt = ms(t);
        });
    t.restart();
    auto *page = new HomePage(&window);
    page->resize(window.size());
    page->show();
    const double pageMade = ms(t);
    // The UI thread's longest turn while the store is read and the picker indexed: the opening
    // from the store. It includes the page's first paint and the hand-over that builds the sale
    // body, whichever is longer.
    const double openingTurn =
        turnsUntil([&] { return page->productList() && page->productList()->indexReady(); });
    ProductList *list = page->productList();
    list->grid()->viewport()->repaint();
    const double firstGrid = ms(t);
    QObject::disconnect(watch);
    turnsUntil([&] { return list->searchIndexReady(); });
    const double searchReady = ms(t);

    // One write of "navProducts" (the picker resets it when made, and writes it at every group
    // step). It must change the value, since a write of the value held already writes nothing;
    // the next write puts it back.
    const Json nav = storage().read("navProducts").value_or(Json(""));
    t.restart();
    storage().write("navProducts", Json(nav.is_string() ? nav.get<std::string>() + " " : std::string(" ")));
    const double navWrite = ms(t);
    storage().write("navProducts", nav);

    const double memory = rssMb();

    // The picker alone, once "navProducts" is at the root already: from the loaded list to the
    // painted grid, the levels indexed on the worker.
    const auto *loaded = std::get_if<ProductsLoadedState>(&productsBloc().state());
    t.restart();
    auto *solo = new ProductList(loaded->products);
    solo->resize(1200, 900);
    solo->show();
    turnsUntil([&] { return solo->indexReady(); });
    solo->grid()->viewport()->repaint();
    const double pickerOnly = ms(t);
    delete solo;

    // Keystrokes: each text as typed, one character more each time. The UI thread's share is the
    // longest turn of the event loop from the key to the grid painted with the results (the swap
    // and its paint, which must fit in a frame); beside it, the time until the newest results are
    // painted (the search itself runs on a worker).
    std::vector<double> keys;
    std::vector<double> keysShown;
    double worstKey = 0;
    QString worstText;
    int worstResults = 0;
    bool shown = false;
    EventCount gridPaints(list->grid()->viewport(), QEvent::Paint);
    int paintsAtShown = 0;
    const auto shownWatch = QObject::connect(list, &ProductList::searchShown, [&] {
        shown = true;
        paintsAtShown = gridPaints.count;
    });
    for (const QString &text :
         {QStringLiteral("т"), QStringLiteral("то"), QStringLiteral("тов"), QStringLiteral("товар 4"),
          QStringLiteral("товар 42"), QStringLiteral("2"), QStringLiteral("29"), QStringLiteral("2900000"),
          QStringLiteral("nestl"), QStringLiteral("«"), QString()}) {
        shown = false;
        t.restart();
        list->searchField()->setText(text);
        const double onUi = turnsUntil([&] { return shown && gridPaints.count != paintsAtShown; }, ms(t));
        keysShown.push_back(ms(t));
        keys.push_back(onUi);
        if (onUi > worstKey) {
            worstKey = onUi;
            worstText = text;
            worstResults = list->model()->entryCount();
        }
    }
    QObject::disconnect(shownWatch);

    // Scans: the code as key releases and Enter, to the cart line painted. The posted events
    // include the window's update request, which paints what the scan changed, as the running till
    // does; the figure with the grid and the whole page painted again after it is kept beside it, as
    // the upper bound that earlier runs reported.
    std::vector<double> scans;
    std::vector<double> scansWhole;
    EventCount painted(&window, QEvent::UpdateRequest);
    for (int i = 0; i < 9; ++i) {
        const int n = (size / 10) * i + 17;
        const QString code = QStringLiteral("29%1").arg(n, 11, 10, QLatin1Char('0'));
        const int paintsBefore = painted.count;
        t.restart();
        for (QChar c : code)
            wedgeListener().keyReleased(Qt::Key_0, QString(c));
        wedgeListener().keyReleased(Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::sendPostedEvents();
        scans.push_back(ms(t));
        if (painted.count == paintsBefore)
            std::fprintf(stderr, "a scan was not painted within its posted events\n");
        list->grid()->viewport()->repaint();
        page->repaint();
        scansWhole.push_back(ms(t));
    }
    const size_t lines = rootReceipt().items->size();

    // The favourite star: the UI thread's share (the store's copy is rewritten on a worker).
    t.restart();
    list->pressStar(list->itemsLoaded().at(1));
    list->grid()->viewport()->repaint();
    const double star = ms(t);

    std::printf("%7d | %6.1f = %6.1f + %6.1f | %6.1f | %6.1f | %7.1f | %5.2f / %5.2f (shown %5.2f / %5.2f) | "
                "%5.2f / %5.2f (whole page %5.2f / %5.2f) | %3zu "
                "| %6.1f (store "
                "%6.1f) | %6.1f\n",
                size, firstGrid, loadedAt, firstGrid - loadedAt, pickerOnly, navWrite, searchReady,
                median(keys), worstKey, median(keysShown),
                *std::max_element(keysShown.begin(), keysShown.end()), median(scans),
                *std::max_element(scans.begin(), scans.end()), median(scansWhole),
                *std::max_element(scansWhole.begin(), scansWhole.end()), lines, memory, storeMb, star);
    std::printf(
        "          worst keystroke: \"%s\", %d results; the drawing files read in %.1f ms before the "
        "store; the page made and shown in %.1f ms, then the longest turn until the first grid %.1f ms\n",
        qPrintable(worstText), worstResults, drawingFiles, pageMade, openingTurn);
    std::fflush(stdout);
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int fetchEndToEnd(int size, int runs)
{
    EmulatorFixture emulator;
    if (!emulator.start({"--catalogue-size", QString::number(size)})) {
        std::fprintf(stderr, "cannot start the emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    setServiceAddress({QStringLiteral("127.0.0.1"), emulator.port()});
    const QString url = QString("http://127.0.0.1:%1/api/v1/products?node=root").arg(emulator.port());
    UiMonitor monitor;
    auto *page = new HomePage;
    page->resize(1600, 900);
    page->show();
    const auto shown = [&] {
        return std::holds_alternative<ProductsLoadedState>(productsBloc().state()) && page->productList() &&
               page->productList()->indexReady();
    };
    waitUntil(monitor, shown);
    curlMs(url); // the emulator's first reply warms its own caches
    std::vector<double> curl, wall, longest, ratio;
    for (int i = 0; i < runs; ++i) {
        curl.push_back(curlMs(url));
        bool left = false; // the screen let the old records go
        const auto watch =
            QObject::connect(&productsBloc(), &ProductsBloc::stateChanged, [&](const ProductsState &st) {
                left = left || std::holds_alternative<ProductsLoadingState>(st);
            });
        QElapsedTimer t;
        monitor.reset();
        t.start();
        productsBloc().add(ProductsLoadEvent{});
        waitUntil(monitor, [&] { return left && shown(); });
        page->productList()->grid()->viewport()->repaint();
        monitor.endStretch();
        wall.push_back(ms(t));
        longest.push_back(monitor.longest());
        ratio.push_back(wall.back() / curl.back());
        QObject::disconnect(watch);
        storage().flush();
    }
    const auto minMedian = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v.front(), v[v.size() / 2]);
    };
    const auto print = [&](const char *what, const std::vector<double> &v, const char *unit) {
        const auto [min, med] = minMedian(v);
        std::printf("%-70s %10.3f %10.3f %s\n", what, min, med, unit);
    };
    std::printf("%-70s %10s %10s   @%d\n", "", "min", "median", size);
    print("bare: curl of the catalogue", curl, "ms");
    print("fetch to the shown picker holding the new records", wall, "ms");
    print("fetch to the shown picker: against curl of the same run", ratio, "x");
    print("fetch to the shown picker: longest UI-thread stretch", longest, "ms");
    std::fflush(stdout);
    delete page;
    return 0;
}

int render(const QString &file)
{
    // A fresh store: the catalogue comes from the service.
    auto *page = new HomePage;
    page->resize(1600, 900);
    page->show();
    turnsUntil([&] { return page->productList() && page->productList()->indexReady(); });
    // --open NAME: inside that group.
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--open")); at >= 0 && at + 1 < args.size()) {
        for (const ProductPtr &p : page->productList()->itemsLoaded())
            if (p && p->is_group && p->product_name == args.at(at + 1))
                page->productList()->openGroup(*p);
    }
    QElapsedTimer settle;
    settle.start();
    turnsUntil([&] { return settle.elapsed() > 1500; }); // pictures decode, the status strip settles
    return page->grab().save(file) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    TimedApplication<QApplication> app(argc, argv);
    startPoolThreads(); // as the till does
    initUiResources();
    Scale::setWindowSize(QSizeF(1600, 900));
    state::appLanguage = QStringLiteral("ru");
    timing::unsentPoll = std::chrono::hours(1);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--render")); at >= 0 && at + 1 < args.size())
        return render(args.at(at + 1));
    if (const qsizetype at = args.indexOf(QStringLiteral("--fetch")); at >= 0 && at + 2 < args.size()) {
        if (qEnvironmentVariableIsEmpty("KASSA_EMULATOR"))
            qputenv("KASSA_EMULATOR", KASSA_EMULATOR_PATH);
        return fetchEndToEnd(args.at(at + 1).toInt(), std::max(1, args.at(at + 2).toInt()));
    }

    // No service: the shift and company requests fail at once and the fetch above never lands.
    setServiceAddress({QStringLiteral("127.0.0.1"), 9});
    if (const qsizetype at = args.indexOf(QStringLiteral("--size")); at >= 0 && at + 1 < args.size()) {
        measure(args.at(at + 1).toInt());
        return 0;
    }
    // Each size in a process of its own, so the memory of one does not count in the next.
    std::printf("products | first grid ms = store read + picker | picker alone ms | nav write ms | search "
                "index ms | keystroke on the UI thread median / worst ms (to the shown results) | "
                "scan median / worst ms (with the whole page painted again) | lines | RSS MB (after the "
                "store write) | star ms\n");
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
