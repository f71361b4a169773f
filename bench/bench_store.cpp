// Cost of writing to the local store.
//
// storeWriteOnUiThread, storeWriteToFile: a 50 000-product catalogue written whole, the part the
// UI thread pays and the time until the file is on disk.
//
// storeBytesPerChange: the bytes one small change sends to the disk (/proc/self/io write_bytes
// and wchar around the change and its flush) beside a catalogue of the given size and an archive
// of 2 000 receipts: a sale (a receipt put in front of the archive), a star (one favourite mark
// patched in the catalogue's text, as the star does it) and a "lang" write. Run with
// --benchmark_repetitions=5 for the min and median. storeBytesPerSaleOverADay: 4 500 sales in a
// row, so that the bytes of the journal's folds into the file are counted in the mean.

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "models/product.h"
#include "platform/file_writer.h"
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

// The catalogue's text, built directly: a million entries as JSON values would not fit beside it.
std::string catalogueText(int size)
{
    std::string out = "[";
    out.reserve(size_t(size) * 300);
    for (int i = 0; i < size; ++i) {
        if (i)
            out += ',';
        const std::string id = std::to_string(i);
        out += R"({"product_id":")" + id + R"(","fiscal_parent_group_id":")" + std::to_string(i % 40) +
               R"(","product_name":"Товар номер )" + id + R"(","product_price":)" + std::to_string(1000 + i) +
               R"(.0,"product_package":"1500","product_package_name":"шт","product_vat_percent":12,)" +
               R"("product_barcode":"478)" + std::string(10 - std::min<size_t>(10, id.size()), '0') + id +
               R"(","classifier_class_code":"10202001001000000","is_favourite":false})";
    }
    return out + "]";
}

Json receipt(int n)
{
    Json items = Json::array();
    for (int i = 0; i < 3; ++i)
        items.push_back({{"product_id", std::to_string(n * 7 + i)},
                         {"product_name", "Хлеб белый"},
                         {"count", 1 + i},
                         {"price", 4500.0},
                         {"vat", 12}});
    return {{"receipt_seq", std::to_string(n)},
            {"fiscal_sign", "123456789012"},
            {"sum", 13500.0},
            {"cash", 13500.0},
            {"card", 0.0},
            {"cashier", "Иванов Иван"},
            {"items", std::move(items)},
            {"qr", "https://ofd.soliq.uz/check?t=UZ170000000001&r=" + std::to_string(n)}};
}

// This process's bytes sent to the disk and handed to write(), from /proc/self/io.
std::pair<double, double> ioBytes()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return {0, 0};
    double written = 0;
    double chars = 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("write_bytes: "))
            written = line.mid(13).toDouble();
        else if (line.startsWith("wchar: "))
            chars = line.mid(7).toDouble();
    }
    return {written, chars};
}

enum Change { Sale, Star, Lang };

void storeBytesPerChange(benchmark::State &st)
{
    const auto change = Change(st.range(0));
    const int size = int(st.range(1));
    QTemporaryDir dir;
    std::string products = catalogueText(size);
    std::vector<size_t> marks; // where each entry's "false" stands, for the star
    if (change == Star) {
        for (size_t at = products.find("false}"); at != std::string::npos && marks.size() < 64;
             at = products.find("false}", at + 100000))
            marks.push_back(at);
    }
    auto store = std::make_unique<Storage>(dir.filePath("cache"));
    store->writeText("products", products);
    store->write("lang", "ru");
    for (int n = 1; n <= 2000; ++n)
        store->prepend("operations", receipt(n));
    store->flush();
    // As at every start: the file is read back, and the changes come after.
    store.reset();
    store = std::make_unique<Storage>(dir.filePath("cache"));
    store->waitLoaded();
    int n = 2000;
    double written = 0;
    double chars = 0;
    for (auto _ : st) {
        st.PauseTiming();
        storeFile::Patch mark;
        if (change == Star) {
            const size_t at = marks[size_t(n) % marks.size()];
            const bool on = products.compare(at, 4, "true") == 0;
            mark = {at, on ? 4u : 5u, on ? "false" : "true"};
            products.replace(mark.at, mark.erase, mark.insert);
            // The other marks keep their places: each differs from "false}" by one character.
            for (size_t &m : marks) {
                if (m > at)
                    m += on ? 1 : size_t(-1);
            }
        }
        const auto before = ioBytes();
        st.ResumeTiming();
        ++n;
        if (change == Sale)
            store->prepend("operations", receipt(n));
        else if (change == Star)
            store->patchText("products", store->version("products"), {mark});
        else
            store->write("lang", n % 2 ? "uz" : "ru");
        store->flush();
        st.PauseTiming();
        const auto after = ioBytes();
        written += after.first - before.first;
        chars += after.second - before.second;
        st.ResumeTiming();
    }
    st.counters["disk_kB"] = benchmark::Counter(written / 1024 / double(st.iterations()));
    st.counters["write_kB"] = benchmark::Counter(chars / 1024 / double(st.iterations()));
    st.SetLabel(change == Sale ? "sale" : change == Star ? "star" : "lang");
}

double minimum(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
} // namespace

BENCHMARK(storeWriteOnUiThread)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(storeWriteToFile)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(storeBytesPerChange)
    ->ArgsProduct({{Sale, Star, Lang}, {100000, 1000000}})
    ->Iterations(6)
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(storeBytesPerChange)
    ->Name("storeBytesPerSaleOverADay")
    ->Args({Sale, 100000})
    ->Iterations(4500)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
