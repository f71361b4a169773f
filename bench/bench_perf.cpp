// What the UI thread pays for the store and the catalogue at 10 000, 50 000 and 100 000 products
// and with 10 000 archived receipts, beside a bare nlohmann parse of the same bytes. Prints
// min/median over the runs of each row. Run by hand: build/bench/bench_perf [runs].

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

#include "blocks/products/products_bloc.h"
#include "models/group_select.h"
#include "models/product.h"
#include "services/products_repository.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/worker.h"

namespace {
int runs = 5;

Json catalogue(int size)
{
    Json list = Json::array();
    for (int i = 0; i < size; ++i) {
        const bool group = i % 50 == 0;
        list.push_back({{"product_id", std::to_string(i)},
                        {"parent_product_id", group ? "" : std::to_string(i - i % 50)},
                        {"is_group", group},
                        {"product_name", "Товар номер " + std::to_string(i)},
                        {"product_price", 1000.0 + i},
                        {"product_package", "1500"},
                        {"product_package_name", "шт"},
                        {"product_vat_percent", 12},
                        {"product_barcode", "478" + std::to_string(1000000000 + i)},
                        {"classifier_class_code", "10202001001000000"}});
    }
    return list;
}

Json receipt(int i)
{
    Json lines = Json::array();
    for (int k = 0; k < 5; ++k)
        lines.push_back({{"product_name", "Товар"}, {"count", 1.0}, {"price", 1000.0 + k}, {"vat", 12}});
    return {{"receipt_seq", std::to_string(i)},
            {"receipt_sum", 5000.0},
            {"time", "2026-12-15 10:00:00"},
            {"items", lines}};
}

double ms(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void row(const char *name, const std::function<double()> &measure)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i)
        v.push_back(measure());
    std::sort(v.begin(), v.end());
    std::printf("%-58s %10.3f %10.3f\n", name, v.front(), v[v.size() / 2]);
    std::fflush(stdout);
}

long rssMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}
} // namespace

int main(int argc, char *argv[])
{
    // The state holder reads the application's store: keep it away from the user's documents.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    if (argc > 1)
        runs = std::max(1, atoi(argv[1]));
    std::printf("%-58s %10s %10s\n", "ms", "min", "median");
    QTemporaryDir dir;

    for (int size : {10000, 50000, 100000}) {
        const Json products = catalogue(size);
        const std::string reply = Json{{"success", true}, {"data", products}}.dump();
        const QByteArray bytes = QByteArray::fromStdString(reply);
        const std::string tag = " @" + std::to_string(size);

        row(("bare nlohmann parse of the reply" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            Json parsed = Json::parse(reply);
            return ms(t);
        });
        row(("catalogue read off the UI thread, whole (parse+convert)" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            auto task = onWorker([bytes] {
                Json parsed = parseJsonOrDiscarded(bytes);
                Json items = std::move(parsed["data"]);
                Lines out;
                out.reserve(items.size());
                for (const Json &item : items)
                    out.push_back(Product::fromJsonPtr(item));
                return out.size();
            });
            QCoro::waitFor(std::move(task));
            return ms(t);
        });

        const QString path = dir.filePath(QString("cache-%1").arg(size));
        auto store = std::make_unique<Storage>(path);
        store->write("products", products);
        store->flush();
        row(("store write \"lang\", UI-thread part" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            store->write("lang", "ru");
            const double d = ms(t);
            store->flush();
            return d;
        });
        row(("store write of the fetched catalogue, UI-thread part" + tag).c_str(), [&] {
            Json copy = products;
            QElapsedTimer t;
            t.start();
            store->write("products", std::move(copy));
            const double d = ms(t);
            store->flush();
            settle();
            return d;
        });
        row(("store write \"lang\", until on disk" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            store->write("lang", "ru");
            store->flush();
            return ms(t);
        });
        store.reset();

        row(("store load of that file, until read (background)" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            Storage s(path);
            const double call = ms(t);
            s.waitLoaded();
            (void)call;
            return ms(t);
        });
        row(("store constructor, UI-thread part" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            auto s = std::make_unique<Storage>(path);
            const double d = ms(t);
            s.reset();
            return d;
        });

        // Opening the catalogue from the store through the state holder.
        store = std::make_unique<Storage>(path);
        store->waitLoaded();
        storage().write("products", products);
        row(("catalogue from the store: UI-thread stall of the event" + tag).c_str(), [&] {
            ProductsBloc bloc(std::make_unique<ProductsRepository>());
            QElapsedTimer t;
            t.start();
            bloc.add(ProductsLoadedEvent{});
            const double d = ms(t);
            settle();
            return std::holds_alternative<ProductsLoadedState>(bloc.state()) ? d : -1.0;
        });
        row(("catalogue from the store: until shown (off the UI thread)" + tag).c_str(), [&] {
            ProductsBloc bloc(std::make_unique<ProductsRepository>());
            QElapsedTimer t;
            t.start();
            bloc.add(ProductsLoadedEvent{});
            while (!std::holds_alternative<ProductsLoadedState>(bloc.state()))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            return ms(t);
        });
        const auto snapshot = store->read("products").shared();
        std::vector<ProductPtr> lines;
        for (const Json &item : *snapshot)
            lines.push_back(Product::fromJsonPtr(item));
        getProductsCount(lines, "0");
        row(("getProductsCount per group tile (index built)" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            for (int g = 0; g < 30; ++g)
                getProductsCount(lines, QString::number(g * 50));
            return ms(t) / 30;
        });
        sortedAndIndentedGroups(snapshot);
        row(("sortedAndIndentedGroups of the stored snapshot, again" + tag).c_str(), [&] {
            QElapsedTimer t;
            t.start();
            auto groups = sortedAndIndentedGroups(snapshot);
            return ms(t);
        });
        store.reset();
    }

    // The archive: 10 000 receipts, one more per sale.
    {
        const QString path = dir.filePath("cache-archive");
        Json archive = Json::array();
        for (int i = 0; i < 10000; ++i)
            archive.push_back(receipt(i));
        Storage store(path);
        store.write("operations", archive);
        store.write("products", catalogue(100000));
        store.flush();
        int n = 10000;
        row("archiving a sale (prepend), UI-thread part @10000 receipts", [&] {
            Json r = receipt(++n);
            QElapsedTimer t;
            t.start();
            store.prepend("operations", std::move(r));
            const double d = ms(t);
            store.flush();
            return d;
        });
        row("archiving a sale, until on disk @10000 receipts", [&] {
            QElapsedTimer t;
            t.start();
            store.prepend("operations", receipt(++n));
            store.flush();
            return ms(t);
        });
    }

    {
        // Resident memory with a 100 000-product store loaded and converted to records.
        const QString path = dir.filePath("cache-100000");
        Storage store(path);
        const auto snapshot = store.read("products").shared();
        std::vector<ProductPtr> lines;
        for (const Json &item : *snapshot)
            lines.push_back(Product::fromJsonPtr(item));
        settle();
        std::printf("%-58s %10ld MB\n", "resident memory, 100 000 products loaded and converted", rssMb());
    }
    return 0;
}
