// kassa-emulator: the stand-in local fiscal service for trying the application and for the tests.

#include "catalogue_edit.h"
#include "fiscal_service.h"
#include "http_server.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

// Checks the options, opens and fills the state, connects the service to the HTTP server and runs
// the event loop. It returns 2 for an option value out of range and 1 when the state cannot be
// opened or the port cannot be taken.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kassa-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Emulated local fiscal service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("8080"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("SQLite file that keeps the state (default: memory)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption sizeOption(
        QStringLiteral("catalogue-size"),
        QStringLiteral("Number of catalogue entries to generate when seeding."), QStringLiteral("N"),
        QStringLiteral("0"));
    // The default is read from the connection class, so it has to be taken before setMaxBody()
    // changes that value.
    const QCommandLineOption maxBodyOption(
        QStringLiteral("max-body"),
        QStringLiteral("Largest request body accepted, in bytes (default 8 MiB)."), QStringLiteral("BYTES"),
        QString::number(emu::HttpConnection::maxBody()));
    const QCommandLineOption receiptsOption(
        QStringLiteral("receipts"),
        QStringLiteral("Number of receipts of past shifts to add to a state that holds none."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption picturesOption(
        QStringLiteral("catalogue-pictures"),
        QStringLiteral("Number of products given a picture when the catalogue is seeded."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption pictureBytesOption(
        QStringLiteral("picture-bytes"),
        QStringLiteral("Length of each picture's Base64 text, in bytes (default 150 KB)."),
        QStringLiteral("BYTES"), QStringLiteral("153600"));
    parser.addOptions({portOption, dbOption, sizeOption, maxBodyOption, receiptsOption, picturesOption,
                       pictureBytesOption});
    // Prints the help or an error for an unknown option and ends the process itself, so the code
    // below sees only known options.
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    // Text such as "abc" or "-1" clears ok, and 65536 fails the range test. This is what lets the
    // later cast to quint16 keep the value unchanged.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "kassa-emulator: --port takes a number from 0 to 65535\n";
        return 2;
    }
    const int catalogueSize = parser.value(sizeOption).toInt(&ok);
    if (!ok || catalogueSize < 0) {
        err << "kassa-emulator: --catalogue-size takes a non-negative number\n";
        return 2;
    }

    const qlonglong maxBody = parser.value(maxBodyOption).toLongLong(&ok);
    if (!ok || maxBody < 0) {
        err << "kassa-emulator: --max-body takes a non-negative number\n";
        return 2;
    }
    // Done before the server listens, so the limit already holds for the first request.
    emu::HttpConnection::setMaxBody(qsizetype(maxBody));

    // Declared ahead of the service and the server, so it is destroyed after both of them.
    emu::Store store;
    QString error;
    if (!store.open(parser.value(dbOption), catalogueSize, &error)) {
        err << "kassa-emulator: cannot open the state: " << error << "\n";
        return 1;
    }
    const int receipts = parser.value(receiptsOption).toInt(&ok);
    if (!ok || receipts < 0) {
        err << "kassa-emulator: --receipts takes a non-negative number\n";
        return 2;
    }
    // Receipts are added only when the table is empty. Starting again with the same --db file and
    // --receipts 500 therefore does not add another 500, and a file that already holds 12 receipts
    // keeps just those.
    if (receipts > 0) {
        QSqlQuery count(store.db());
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM receipts")) && count.next() &&
            count.value(0).toInt() == 0)
            emu::seed::seedReceipts(store.db(), receipts);
    }
    const int pictures = parser.value(picturesOption).toInt(&ok);
    // The second option is parsed only if the first was valid; otherwise ok would be overwritten
    // and the first error lost. One test of ok then covers both values.
    const int pictureBytes = ok ? parser.value(pictureBytesOption).toInt(&ok) : 0;
    // Zero pictures is accepted and is the default, while the length of a picture must be at least
    // 1.
    if (!ok || pictures < 0 || pictureBytes <= 0) {
        err << "kassa-emulator: --catalogue-pictures and --picture-bytes take positive numbers\n";
        return 2;
    }
    emu::addCataloguePictures(store.db(), pictures, pictureBytes);
    emu::FiscalService service(store);
    // The lambda holds the service by reference, so the service has to outlive the server. The
    // order of the two declarations ensures that.
    emu::HttpServer server(
        [&service](const emu::HttpRequest &request, QPointer<emu::HttpConnection> connection) {
            service.handle(request, connection);
        });
    // With port 0 the system picks a free port, which is why the line printed below asks the
    // server for its port and does not repeat the option.
    if (!server.listen(quint16(port))) {
        err << "kassa-emulator: cannot listen on 127.0.0.1:" << port << ": " << server.errorString() << "\n";
        return 1;
    }

    // Tests read the port from this first line, so it goes out alone and at once.
    std::printf("kassa-emulator listening on 127.0.0.1:%u\n", unsigned(server.port()));
    // Output to a pipe is normally held back in a buffer, so without the flush a waiting test
    // would not see the port while the event loop runs.
    std::fflush(stdout);
    // Lists the logins held in the state, so that someone trying the application can sign in.
    QSqlQuery q(store.db());
    q.exec(
        QStringLiteral("SELECT login, password, pincode, last_name, first_name FROM cashiers ORDER BY pos"));
    std::printf("cashiers (login / password / PIN):\n");
    while (q.next()) {
        // An empty or null PIN comes out as an empty string and is shown as "no PIN yet".
        const QString pin = q.value(2).toString();
        std::printf("  %s / %s / %s  (%s %s)\n", qPrintable(q.value(0).toString()),
                    qPrintable(q.value(1).toString()), pin.isEmpty() ? "no PIN yet" : qPrintable(pin),
                    q.value(3).toString().toUtf8().constData(), q.value(4).toString().toUtf8().constData());
    }
    std::fflush(stdout);
    // The server works from this event loop: a client that connects earlier waits until it runs.
    return app.exec();
}
