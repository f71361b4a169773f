// A process that keeps the store busy: it rewrites a large value as fast as it can, so a write is
// nearly always pending, and quits the way the application does on a termination request. It
// prints "ready" once it writes, and "last <n>" with the newest value once it has flushed.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "platform/termination.h"
#include "utils/env.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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
