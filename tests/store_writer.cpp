// A process that keeps the store busy, for the tests that stop it in the middle of a write.
//
// store_writer kill <path>: writes the store at <path> as fast as it can until it is killed;
// tst_store kills it at random points. Every snapshot it writes is self-consistent: "state" names
// its step n and holds a payload made from n; "operations" lists the steps n or n-1 down to 1;
// "products", written once, is large enough that most steps go to the journal, and the journal
// is folded into the file every few steps; each step then patches the names of its first and last
// entries to "Товар <n>", as a star patches the catalogue. It prints "ready" once its first step
// is on disk.
//
// store_writer quit: rewrites a large value of the application's store as fast as it can, so a
// write is nearly always pending, and quits the way the application does on a termination
// request. It prints "ready" once it writes, and "last <n>" with the newest value once it has
// flushed.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "platform/file_writer.h"
#include "platform/termination.h"
#include "utils/env.h"

namespace {
std::string payloadFor(int n)
{
    return std::string(size_t(20000 + (n * 7919) % 400000), char('a' + n % 26));
}

[[noreturn]] void writeUntilKilled(const QString &path)
{
    Storage store(path);
    if (!store.contains("products")) {
        Json products = Json::array();
        for (int i = 0; i < 20000; ++i)
            products.push_back({{"product_id", std::to_string(i)}, {"product_name", "Товар"}});
        store.write("products", std::move(products));
    }
    // Go on from the archive's length: a kill may have come between the writes of a step.
    const auto ops = store.read("operations");
    int n = ops && ops->is_array() ? int(ops->size()) : 0;
    // Where the two names stand in the catalogue's text, and how long they are.
    const std::string text = *store.readText("products");
    const std::string key = "\"product_name\":\"";
    const size_t firstAt = text.find(key) + key.size();
    size_t lastAt = text.rfind(key) + key.size();
    size_t length = text.find('"', firstAt) - firstAt;
    for (bool first = true;; first = false) {
        ++n;
        store.write("state", Json{{"n", n}, {"payload", payloadFor(n)}});
        store.prepend("operations", n);
        const std::string name = "Товар " + std::to_string(n);
        lastAt = lastAt + name.size() - length; // the first patch moved it
        store.patchText("products", store.version("products"),
                        {{firstAt, length, name}, {lastAt, length, name}});
        length = name.size();
        if (first) {
            store.flush();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}

int writeUntilQuit(QCoreApplication &app)
{
    quitOnTermination(app);
    long long n = 0;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&n] {
        storage().flush();
        std::printf("last %lld\n", n);
        std::fflush(stdout);
    });
    const std::string padding(512 * 1024, 'x');
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        storage().write("n", ++n);
        storage().write("padding", padding + std::to_string(n));
        if (n == 1) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    timer.start(0);
    return app.exec();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "kill") == 0)
        writeUntilKilled(QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "quit") == 0)
        return writeUntilQuit(app);
    std::fprintf(stderr, "usage: store_writer kill <path> | store_writer quit\n");
    return 2;
}
