// What the UI thread pays for the store, the catalogue and a sale at 10 000, 50 000 and 100 000
// products and with 10 000 archived receipts, each beside its bare baseline measured in the same
// run. Prints min/median over the runs of each row. Run by hand: build/bench/bench_perf [runs]
// [catalogue|sale]. The fetch alone at any size, with pictures if asked (the emulator's
// --catalogue-pictures, 150 KB each): build/bench/bench_perf fetch <size> <runs> [<pictures>].
//
// UI-thread work is taken from the event loop: the time between waking and going back to sleep.
// "longest" is the longest such stretch (the worst stall a cashier could feel), "total" their sum.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

#include "bench_common.h"
#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "blocks/products/products_bloc.h"
#include "emulator_fixture.h"
#include "models/group_select.h"
#include "models/product.h"
#include "models/receipt.h"
#include "platform/internet_probe.h"
#include "services/company_requests.h"
#include "services/products_reader.h"
#include "services/products_repository.h"
#include "services/receipt_postings.h"
#include "services/shift_requests.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/util.h"
#include "utils/worker.h"

namespace {
int runs = 5;

UiMonitor *monitor = nullptr;

struct Sample
{
    double wall = 0, longest = 0, total = 0;
};

// Runs one step of the set-up to its end and hands back its result. QCoro::waitFor never returns
// when the step throws, so a refused step would hang the bench instead of ending it with its reason.
template <typename T> auto runStep(QCoro::Task<T> task, const char *what)
{
    constexpr bool none = std::is_void_v<T>;
    std::optional<std::conditional_t<none, bool, T>> result;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (none) {
                co_await task;
                result = true;
            } else {
                result = co_await task;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s failed: %s\n", what, e.what());
        } catch (...) {
            std::fprintf(stderr, "%s failed\n", what);
        }
        done = true;
    };
    auto driving = drive();
    waitUntil(*monitor, [&] { return done; });
    return result;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        workerPool().waitForDone();
        QCoreApplication::processEvents();
    }
}

struct Stats
{
    double min, median;
};
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

void line(const std::string &name, Stats s, const char *unit = "ms")
{
    std::printf("%-66s %10.3f %10.3f %s\n", name.c_str(), s.min, s.median, unit);
    std::fflush(stdout);
}

void row(const std::string &name, const std::function<double()> &measure)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i)
        v.push_back(measure());
    line(name, stats(v));
}

// Rows for wall time, longest UI stretch and total UI work of one measured operation.
void uiRows(const std::string &name, const std::function<Sample()> &measure)
{
    std::vector<double> wall, longest, total;
    for (int i = 0; i < runs; ++i) {
        const Sample s = measure();
        wall.push_back(s.wall);
        longest.push_back(s.longest);
        total.push_back(s.total);
    }
    line(name + ": until done", stats(wall));
    line(name + ": longest UI-thread stretch", stats(longest));
    line(name + ": UI-thread work in all", stats(total));
}

// Runs an event-driven operation from the UI thread, timing it as a whole and its UI-thread work.
Sample measureUi(const std::function<void()> &start, const std::function<bool()> &done)
{
    QElapsedTimer t;
    monitor->reset();
    t.start();
    start();
    waitUntil(*monitor, done);
    return {ms(t), monitor->longest(), monitor->total()};
}

// One catalogue fetch through the state holder, from the request to its loaded state.
Sample fetchThroughBloc()
{
    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    const Sample s = measureUi([&] { bloc.add(ProductsLoadEvent{}); },
                               [&] { return !std::holds_alternative<ProductsLoadingState>(bloc.state()); });
    if (!std::holds_alternative<ProductsLoadedState>(bloc.state()))
        std::fprintf(stderr, "the fetch failed\n");
    return s;
}

// A line of /proc/self/status in MB: "VmRSS:" now, "VmHWM:" the highest so far.
long statusMb(const char *field = "VmRSS:")
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(field))
            return l.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

long rssMb()
{
    return statusMb();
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

// Time from each program's start until it prints "shown" (its first window is on screen), over
// the runs. The programs take turns, so a change in the machine's load reaches them alike.
std::vector<std::vector<double>> programsMs(const QStringList &programs, const QProcessEnvironment &env)
{
    std::vector<std::vector<double>> v(size_t(programs.size()));
    for (int i = 0; i < runs; ++i) {
        for (qsizetype k = 0; k < programs.size(); ++k) {
            QProcess p;
            p.setProcessEnvironment(env);
            QElapsedTimer t;
            t.start();
            p.start(programs[k], {});
            QByteArray out;
            while (!out.contains("shown") && p.state() != QProcess::NotRunning && p.waitForReadyRead(-1))
                out += p.readAllStandardOutput();
            v[size_t(k)].push_back(ms(t));
            p.waitForFinished(-1);
            if (p.exitCode() != 0)
                std::fprintf(stderr, "%s exited with %d: %s\n", qPrintable(programs[k]), p.exitCode(),
                             p.readAllStandardError().left(400).constData());
        }
    }
    return v;
}

[[maybe_unused]] QString siblingProgram(const char *name)
{
    return QCoreApplication::applicationDirPath() + "/" + name;
}

// --- Child modes: a fresh process, so earlier rows leave nothing in its memory. ---

int memoryAfterStoreOpen()
{
    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    bloc.add(ProductsLoadedEvent{});
    while (!std::holds_alternative<ProductsLoadedState>(bloc.state()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    settle();
    std::printf("%ld\n", rssMb());
    return 0;
}

int memoryAfterFetch()
{
    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    bloc.add(ProductsLoadEvent{});
    while (!std::holds_alternative<ProductsLoadedState>(bloc.state()) &&
           !std::holds_alternative<ProductsErrorState>(bloc.state()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    storage().flush();
    // Once the store's file holds the catalogue, its pictures are read back from there.
    const auto inMemory = [&] {
        const auto *loaded = std::get_if<ProductsLoadedState>(&bloc.state());
        return loaded &&
               std::any_of(loaded->products->begin(), loaded->products->end(), [](const ProductPtr &p) {
                   return p->product_image.is_string() && !p->product_image.readFromFile();
               });
    };
    QElapsedTimer waited;
    waited.start();
    while (inMemory() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    settle();
    std::printf("%ld %ld\n", rssMb(), statusMb("VmHWM:"));
    return std::holds_alternative<ProductsLoadedState>(bloc.state()) ? 0 : 1;
}

// Opens the store and quits, as a till does at the end of the day: the journal goes into the file.
int foldStore()
{
    storage().waitLoaded();
    std::printf("0\n");
    return 0;
}

int memoryBare()
{
    std::printf("%ld\n", rssMb());
    return 0;
}

long childMemory(const char *mode, const QProcessEnvironment &env, long *peak = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {mode});
    p.waitForFinished(-1);
    const QList<QByteArray> numbers = p.readAllStandardOutput().trimmed().split(' ');
    if (peak)
        *peak = numbers.value(1).toLong();
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s: the child failed (%d)\n", mode, p.exitCode());
    return numbers.value(0).toLong();
}

// The emulator's state seeded into a file by a run of its own: a large catalogue takes longer to
// seed than the fixture waits for a start, and opening the file again is quick.
QString seededState(const QTemporaryDir &dir, const QStringList &arguments)
{
    const QString file = dir.filePath("emulator.sqlite");
    QProcess seeding;
    seeding.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    seeding.start(qEnvironmentVariable("KASSA_EMULATOR"),
                  QStringList{"--port", "0", "--db", file} + arguments);
    seeding.waitForStarted(-1);
    while (!seeding.canReadLine() && seeding.state() == QProcess::Running)
        seeding.waitForReadyRead(1000);
    seeding.kill();
    seeding.waitForFinished(-1);
    return file;
}

// The catalogue fetch alone, at any size: beside curl of the same address, its longest UI-thread
// stretch, and the resident memory of a fresh process that fetched it (and its peak).
int fetchRows(int size, int pictures)
{
    std::string tag = " @" + std::to_string(size);
    if (pictures > 0)
        tag += "/" + std::to_string(pictures) + " pictures";
    QStringList arguments{"--catalogue-size", QString::number(size)};
    if (pictures > 0)
        arguments << "--catalogue-pictures" << QString::number(pictures);
    QTemporaryDir state;
    const QString db = seededState(state, arguments);
    EmulatorFixture emulator;
    if (!emulator.start({"--db", db})) {
        std::fprintf(stderr, "cannot start the emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    const QString url = QString("http://127.0.0.1:%1/api/v1/products?node=root").arg(emulator.port());
    curlMs(url); // the emulator's first reply warms its own caches
    std::vector<double> curl, wall, longest, total;
    for (int i = 0; i < runs; ++i) {
        curl.push_back(curlMs(url));
        const Sample s = fetchThroughBloc();
        wall.push_back(s.wall);
        longest.push_back(s.longest);
        total.push_back(s.total);
        storage().flush();
        settle();
    }
    std::vector<double> ratio;
    for (size_t i = 0; i < wall.size(); ++i)
        ratio.push_back(wall[i] / curl[i]);
    line("bare: curl of the catalogue" + tag, stats(curl));
    line("catalogue fetch through ProductsBloc" + tag + ": until done", stats(wall));
    line("catalogue fetch" + tag + ": against curl of the same run", stats(ratio), "x");
    line("catalogue fetch" + tag + ": longest UI-thread stretch", stats(longest));
    line("catalogue fetch" + tag + ": UI-thread work in all", stats(total));

    std::vector<double> resident, peaks;
    QTemporaryDir dir;
    for (int i = 0; i < runs; ++i) {
        const QString home = dir.filePath(QString::number(i));
        QDir().mkpath(home + "/Documents");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        long peak = 0;
        resident.push_back(double(childMemory("memory-fetch", env, &peak)));
        peaks.push_back(double(peak));
        QDir(home).removeRecursively();
    }
    line("resident memory after the fetch, fresh process" + tag, stats(resident), "MB");
    line("highest resident memory during the fetch, fresh process" + tag, stats(peaks), "MB");
    return 0;
}

// The catalogue and store rows at one size, in a process of its own: one emulator per process.
int catalogueRows(int size)
{
    const std::string tag = " @" + std::to_string(size);
    EmulatorFixture emulator;
    if (!emulator.start({"--catalogue-size", QString::number(size)})) {
        std::fprintf(stderr, "cannot start the emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    const QString url = QString("http://127.0.0.1:%1/api/v1/products?node=root").arg(emulator.port());
    const QByteArray reply = emulator.request("GET", "/api/v1/products?node=root").body;

    // The catalogue fetch, beside curl of the same address.
    row("bare: curl of the catalogue" + tag, [&] { return curlMs(url); });
    uiRows("catalogue fetch through ProductsBloc" + tag, [&] {
        const Sample s = fetchThroughBloc();
        storage().flush();
        settle();
        return s;
    });
    row("catalogue reply read alone (parse+convert, off the UI thread)" + tag, [&] {
        QElapsedTimer t;
        t.start();
        catalogue::Read read = catalogue::readReply(reply, {});
        const double d = ms(t);
        releaseOffThread(std::move(read));
        settle();
        return d;
    });

    // Opening the catalogue from the store's copy (the fetch above left it there).
    uiRows("catalogue from the store through ProductsBloc" + tag, [&] {
        ProductsBloc bloc(std::make_unique<ProductsRepository>());
        const Sample s = measureUi([&] { bloc.add(ProductsLoadedEvent{}); },
                                   [&] { return std::holds_alternative<ProductsLoadedState>(bloc.state()); });
        settle();
        return s;
    });

    // Store writes on the calling thread. Each run changes the language: writing the value the
    // store holds already writes nothing.
    int flips = 0;
    const auto nextLang = [&] { return ++flips % 2 ? "uz" : "ru"; };
    row("store write \"lang\", calling-thread part" + tag, [&] {
        const char *lang = nextLang();
        QElapsedTimer t;
        t.start();
        storage().write("lang", lang);
        const double d = ms(t);
        storage().flush();
        return d;
    });
    const auto stored = storage().readText("products");
    Json decoded = Json::parse(*stored);
    row("store write of the catalogue as JSON, calling-thread part" + tag, [&] {
        Json copy = decoded;
        QElapsedTimer t;
        t.start();
        storage().write("products", std::move(copy));
        const double d = ms(t);
        storage().flush();
        settle();
        return d;
    });
    row("store write \"lang\", until on disk" + tag, [&] {
        const char *lang = nextLang();
        QElapsedTimer t;
        t.start();
        storage().write("lang", lang);
        storage().flush();
        return ms(t);
    });
    storage().writeText("products", *stored);
    storage().flush();
    settle();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "memory-store") == 0) {
        QCoreApplication app(argc, argv);
        return memoryAfterStoreOpen();
    }
    if (argc > 1 && qstrcmp(argv[1], "memory-fetch") == 0) {
        QCoreApplication app(argc, argv);
        return memoryAfterFetch();
    }
    if (argc > 1 && qstrcmp(argv[1], "fold-store") == 0) {
        QCoreApplication app(argc, argv);
        return foldStore();
    }
    if (argc > 1 && qstrcmp(argv[1], "memory-bare") == 0) {
        QCoreApplication app(argc, argv);
        return memoryBare();
    }

    // The state holders read the application's store: keep it away from the user's documents.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("KASSA_EMULATOR"))
        qputenv("KASSA_EMULATOR", KASSA_EMULATOR_PATH);
    TimedApplication<QCoreApplication> app(argc, argv);
    UiMonitor uiMonitor;
    monitor = &uiMonitor;
    setProbeHost("localhost");
    if (argc > 3 && qstrcmp(argv[1], "fetch") == 0) {
        runs = std::max(1, atoi(argv[3]));
        std::printf("%-66s %10s %10s\n", "", "min", "median");
        return fetchRows(atoi(argv[2]), argc > 4 ? atoi(argv[4]) : 0);
    }
    if (argc > 3 && qstrcmp(argv[1], "catalogue") == 0) {
        runs = std::max(1, atoi(argv[3]));
        return catalogueRows(atoi(argv[2]));
    }
    if (argc > 1)
        runs = std::max(1, atoi(argv[1]));
    // A second argument picks one part: catalogue, sale (with memory and start-up).
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    std::printf("%-66s %10s %10s\n", "", "min", "median");
    QTemporaryDir dir;

    for (int size : {10000, 50000, 100000}) {
        if (!only.isEmpty() && only != "catalogue")
            break;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"catalogue", QString::number(size), QString::number(runs)});
        child.waitForFinished(-1);
    }

    if (only == "catalogue")
        return 0;

    // A sale with 100 000 products and 10 000 receipts in the store: from the confirmation to the
    // success state, against the emulator.
    EmulatorFixture emulator;
    if (!emulator.start({"--catalogue-size", "100000"}))
        return 1;
    {
        ProductsBloc bloc(std::make_unique<ProductsRepository>());
        bloc.add(ProductsLoadEvent{});
        waitUntil(*monitor, [&] { return !std::holds_alternative<ProductsLoadingState>(bloc.state()); });
        Json archive = Json::array();
        for (int i = 0; i < 10000; ++i)
            archive.push_back(receipt(i));
        storage().write("operations", archive);
        storage().write("offlineOperations", Json::array());
        timing::fmWatchdog = std::chrono::hours(1);
        state::cashier()["fullName"] = "Иван Петров Сергеевич";
        state::printerError = false;
        runStep(getCompanyData(), "company data");
        const auto fm = runStep(setUpFm(), "module set-up");
        if (!fm || !*fm) {
            std::fprintf(stderr, "the emulator's module was not set up\n");
            return 1;
        }
        state::fmNumber = toQString(storage().read("fm_number")->get<std::string>());
        // An emulator whose shift is open already refuses the opening; its state says so.
        runStep(GnkXReportBloc::openShift(), "shift opening");
        if (const auto shift = runStep(shiftRequests::getShiftState(), "shift state"); shift && *shift)
            state::isShiftOpen = (*shift)->value("OpenTime", Json()).is_string();
        storage().flush();
        if (!state::isShiftOpen) {
            std::fprintf(stderr, "the emulator's shift did not open\n");
            return 1;
        }
        const auto snapshot = storage().readText("products");
        Lines sellable;
        for (const ProductPtr &p : catalogue::readStored(*snapshot))
            if (!p->is_group && p->classifier_class_code.size() == 17 && sellable.size() < 5)
                sellable.push_back(p);
        uiRows("sale, confirmation to success (sendToBack) @100000/10000", [&] {
            auto r = std::make_unique<Receipt>();
            r->module_operation_type = 3;
            for (const ProductPtr &p : sellable)
                r->addProduct(p->clone(), false);
            r->receipt_gnk_receivedcash = r->receipt_sum();
            bool finished = false, ok = false;
            auto run = [&]() -> QCoro::Task<void> {
                try {
                    ok = co_await sendToBack(*r);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "the sale failed: %s\n", e.what());
                }
                finished = true;
            };
            std::optional<QCoro::Task<void>> task;
            const Sample s = measureUi([&] { task.emplace(run()); }, [&] { return finished; });
            if (!ok)
                std::fprintf(stderr, "the sale was not fiscalised\n");
            storage().flush();
            settle();
            return s;
        });
        int n = 20000;
        row("archiving a sale (prepend), calling-thread part @10000 receipts", [&] {
            Json one = receipt(++n);
            QElapsedTimer t;
            t.start();
            storage().prepend("operations", std::move(one));
            const double d = ms(t);
            storage().flush();
            return d;
        });
    }

    // Memory, each in a fresh process.
    {
        const QString storeHome = dir.filePath("memory");
        const QString docs = storeHome + "/Documents";
        QDir().mkpath(docs);
        storage().flush();
        // The changes since the last whole write are in the journal beside the file.
        QFile::copy(Storage::defaultPath(), docs + "/cache");
        QFile::copy(Storage::defaultPath() + ".journal", docs + "/cache.journal");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", storeHome);
        std::printf("%-66s %10ld MB\n", "bare: resident memory of an empty Qt process",
                    childMemory("memory-bare", env));
        std::printf("%-66s %10ld MB\n", "resident memory, 100 000 products opened from the store",
                    childMemory("memory-store", env));
        childMemory("fold-store", env);
        std::printf("%-66s %10ld MB\n", "the same, once a clean quit has folded the journal into the file",
                    childMemory("memory-store", env));
        QProcessEnvironment fetchEnv = QProcessEnvironment::systemEnvironment();
        fetchEnv.insert("HOME", dir.filePath("memory-fetch"));
        fetchEnv.insert("KASSA_SERVICE_ADDRESS", qEnvironmentVariable("KASSA_SERVICE_ADDRESS"));
        QDir().mkpath(dir.filePath("memory-fetch/Documents"));
        std::printf("%-66s %10ld MB\n", "resident memory, 100 000 products fetched from the service",
                    childMemory("memory-fetch", fetchEnv));

        // Start-up to the first window, beside a bare Qt program that shows an empty window.
        QProcessEnvironment uiEnv = env;
        if (!uiEnv.contains("QT_QPA_PLATFORM"))
            uiEnv.insert("QT_QPA_PLATFORM", "offscreen");
        uiEnv.insert("KASSA_QUIT_WHEN_SHOWN", "1");
        uiEnv.insert("KASSA_SERVICE_ADDRESS", qEnvironmentVariable("KASSA_SERVICE_ADDRESS"));
#ifdef KASSA_APP_PATH
        const auto startUps =
            programsMs({siblingProgram("bare_window"), QStringLiteral(KASSA_APP_PATH)}, uiEnv);
        line("bare: empty Qt window, start until shown", stats(startUps[0]));
        line("start-up until the first window is shown, 100 000 products stored", stats(startUps[1]));
#endif
    }
    return 0;
}
