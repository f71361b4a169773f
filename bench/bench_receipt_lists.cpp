// UI-thread cost of the receipt lists with 10 000 receipts at the service: opening a list (the first
// page's reply read, paged and shown) and loading a further page with many rows already listed.
// The reply bodies come from the emulator once; the loop measures only what the UI thread does.

#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>

#include "emulator_fixture.h"
#include "models/receipt_pages.h"
#include "ui/widgets/operations/operation_item.h"

namespace {

EmulatorFixture *g_emulator = nullptr;
std::vector<QByteArray> g_pages; // reply bodies of pages 1..n

const QByteArray &pageBody(int page)
{
    while (int(g_pages.size()) < page) {
        const int n = int(g_pages.size()) + 1;
        const QByteArray target = "/api/v1/receipts?page=" + QByteArray::number(n) +
                                  "&start=" + QByteArray::number((n - 1) * 15) + "&limit=15";
        g_pages.push_back(g_emulator->request("GET", target).body);
    }
    return g_pages[size_t(page - 1)];
}

struct ListUnderTest
{

    ReceiptPages pages;
    OperationListModel model;
    QListView view;
    OperationItemDelegate delegate{&view};
    ListUnderTest()
    {
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        // Laid out as the screen lays it: two cards a row at this width.
        view.setFlow(QListView::LeftToRight);
        view.setWrapping(true);
        view.setResizeMode(QListView::Adjust);
        view.resize(1300, 900);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    void arrive(quint64 token, int page)
    {
        pages.pageArrived(token, receiptPages::pageRows(pageBody(page), false));
        model.setRows(pages.shown(), false);
        view.doItemsLayout();
    }
    void loadFurther()
    {
        const auto g = pages.beginScrollLoad();
        const auto r = pages.nextPage(*g);
        arrive(r->token, r->page);
    }
};

void openList(benchmark::State &st)
{
    pageBody(1);
    for (auto _ : st) {
        ListUnderTest list;
        const auto r = list.pages.reload();
        list.arrive(r.token, 1);
        benchmark::DoNotOptimize(list.model.rowCount());
    }
}

// range(0): pages already listed.
void furtherPage(benchmark::State &st)
{
    const int listed = int(st.range(0));
    ListUnderTest list;
    const auto r = list.pages.reload();
    list.arrive(r.token, 1);
    for (int i = 1; i < listed; ++i)
        list.loadFurther();
    for (auto _ : st) {
        list.loadFurther();
        st.PauseTiming();
        // Back to the same length, so each round adds the same page.
        const auto again = list.pages.reload();
        list.arrive(again.token, 1);
        for (int i = 1; i < listed; ++i)
            list.loadFurther();
        st.ResumeTiming();
    }
    st.counters["rows"] = double(list.model.rowCount());
}

} // namespace

BENCHMARK(openList)->Unit(benchmark::kMillisecond);
BENCHMARK(furtherPage)->Arg(1)->Arg(100)->Arg(666)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KASSA_EMULATOR"))
        qputenv("KASSA_EMULATOR", KASSA_EMULATOR_PATH);
    QApplication app(argc, argv);
    EmulatorFixture emulator;
    if (!emulator.start({"--receipts", "10000"})) {
        fprintf(stderr, "cannot start the emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    g_emulator = &emulator;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
