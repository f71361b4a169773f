// Cost of writing a 50 000-product catalogue to the local store: the part the UI thread pays
// (the write call, which encodes the whole store) and the time until the file is on disk.

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "models/product.h"
#include "utils/env.h"

namespace {
Json catalogue(int size)
{
    Json list = Json::array();
    for (int i = 0; i < size; ++i) {
        Product p{.fiscal_product_id = QString::number(i),
                  .fiscal_parent_group_id = QString::number(i % 40),
                  .product_name = QString("Товар номер %1").arg(i),
                  .product_price = 1000.0 + i,
                  .product_package = "1500",
                  .product_package_name = "шт",
                  .product_vat_percent = 12,
                  .product_barcode = QString("478%1").arg(i, 10, 10, QChar('0')),
                  .classifier_class_code = "10202001001000000"};
        list.push_back(p.toJson());
    }
    return list;
}

void storeWriteOnUiThread(benchmark::State &st)
{
    QTemporaryDir dir;
    Storage store(dir.filePath("cache"));
    const Json products = catalogue(int(st.range(0)));
    for (auto _ : st) {
        store.write("products", products);
        st.PauseTiming();
        store.flush();
        st.ResumeTiming();
    }
}

void storeWriteToFile(benchmark::State &st)
{
    QTemporaryDir dir;
    Storage store(dir.filePath("cache"));
    const Json products = catalogue(int(st.range(0)));
    for (auto _ : st) {
        store.write("products", products);
        store.flush();
    }
}
} // namespace

BENCHMARK(storeWriteOnUiThread)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(storeWriteToFile)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
