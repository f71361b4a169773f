/*
 * Runs the updater against a small HTTP server on the loopback interface and checks what it
 * reports. feedOf builds the XML, FeedServer serves it, and the Updater fetches and judges it;
 * newestUpdate is also tested directly, without a network. Two routes are covered: startUpdater,
 * which tells the user through the notifier and must finish even when no feed can be had, and
 * checkNow, which returns its outcome and leaves the notifier uncalled. The start-up limit in
 * timing::updateStartUp is shared by the process, so it is set before startUpdater and reset after
 * each test.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "platform/timing.h"
#include "platform/updater.h"

namespace {

// A feed server on an ephemeral port: answers every request with `feed` under `status`, or, when
// silent, accepts the connection and never answers. Keeps the last request's head.
class FeedServer : public QTcpServer
{
public:
    explicit FeedServer(QByteArray feed, bool silent = false, QByteArray status = "200 OK")
        : m_feed(std::move(feed)), m_silent(silent), m_status(std::move(status))
    {
        // Port 0 lets the system pick a free one, so url() is right only once this call has
        // succeeded.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *s = nextPendingConnection()) {
                // The socket remains a child of the server, so the client sees an open connection
                // until the FeedServer is destroyed.
                if (m_silent)
                    continue; // kept open, never answered
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces. They are gathered until the blank line that
                    // ends the head; replying earlier would leave the test only part of the head
                    // to compare.
                    lastRequest += s->readAll();
                    if (!lastRequest.contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.1 " + m_status +
                             "\r\nContent-Type: application/xml\r\nConnection: "
                             "close\r\nContent-Length: " +
                             QByteArray::number(m_feed.size()) + "\r\n\r\n" + m_feed);
                    // Closes only after the written reply has gone out, so the client gets the
                    // full Content-Length.
                    s->disconnectFromHost();
                });
            }
        });
    }
    // Valid only while the server listens. The path is repeated in the request line that
    // tellsTheUserAboutANewerVersion expects, so change both together.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(serverPort())); }

    QByteArray lastRequest;

private:
    QByteArray m_feed;
    bool m_silent;
    QByteArray m_status;
};

// An empty list still gives a well-formed feed with a channel and no items, which the "an empty
// feed" row needs. Versions go in unescaped, so they must not hold XML markup characters.
QByteArray feedOf(const QStringList &versions)
{
    QByteArray xml = "<?xml version=\"1.0\"?><rss><channel><title>kassa</title>";
    for (const QString &v : versions)
        xml += "<item><title>Kassa " + v.toUtf8() + "</title><version>" + v.toUtf8() + "</version></item>";
    return xml + "</channel></rss>";
}

} // namespace

class tst_updater : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each row, failed ones included, so a limit of 200 ms can't cut short
    // the fetches of later tests.
    void cleanup() { timing::updateStartUp.reset(); }
    void newestUpdate_data();
    void newestUpdate();
    void startUpGoesOnWhenTheFeedDoesNotAnswer();
    void startUpGoesOnWhenNothingListens();
    void tellsTheUserAboutANewerVersion_data();
    void tellsTheUserAboutANewerVersion();
    void checkAskedForGivesItsOutcome_data();
    void checkAskedForGivesItsOutcome();
};

void tst_updater::newestUpdate_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected"); // empty: nothing to tell

    QTest::newRow("one newer") << feedOf({"1.0.1"}) << "1.0.0"
                               << "1.0.1";
    QTest::newRow("same version") << feedOf({"1.0.0"}) << "1.0.0"
                                  << "";
    QTest::newRow("only older") << feedOf({"0.9.9", "0.1"}) << "1.0.0"
                                << "";
    // Versions compare segment by segment as numbers: 10 beats 3 and 2, so 1.10.0 wins. Compared
    // as text, 1.3.5 would come out on top; taking the first or last item would fail as well.
    QTest::newRow("newest of several, in any order") << feedOf({"1.2.0", "1.10.0", "1.3.5"}) << "1.0.0"
                                                     << "1.10.0";
    // As numbers 9 is less than 10, so 1.9 is older than the running 1.10, although it sorts after
    // it as text.
    QTest::newRow("numbers, not text") << feedOf({"1.9"}) << "1.10"
                                       << "";
    QTest::newRow("item without version")
        << QByteArray("<rss><channel><item><title>x</title></item></channel></rss>") << "1.0.0"
        << "";
    QTest::newRow("not XML") << QByteArray("{\"version\": \"9.9\"}") << "1.0.0"
                             << "";
    // 60 bytes end inside the first <item> tag, before any version has been read.
    QTest::newRow("cut off") << feedOf({"2.0"}).left(60) << "1.0.0"
                             << "";
    QTest::newRow("empty") << QByteArray() << "1.0.0"
                           << "";
}

void tst_updater::newestUpdate()
{
    QFETCH(QByteArray, feed);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    // The :: reaches the function under test, which the slot of the same name hides. No item
    // becomes an empty text, matching the rows with nothing to tell.
    const auto item = ::newestUpdate(feed, QVersionNumber::fromString(current));
    QCOMPARE(item ? item->version.toString() : QString(), expected);
}

void tst_updater::startUpGoesOnWhenTheFeedDoesNotAnswer()
{
    // Version 99.0 would certainly be announced if it were ever sent, so the zero count below
    // means that no feed was read.
    FeedServer server(feedOf({"99.0"}), /*silent*/ true);
    QVERIFY(server.isListening());
    Updater updater;
    updater.setCurrentVersion(QVersionNumber(1, 0, 0));
    int told = 0;
    updater.setNotifier([&](const UpdateItem &) { ++told; });
    QSignalSpy checked(&updater, &Updater::checked);

    // Must be set before startUpdater. With a silent server only this limit ends the wait, so the
    // test takes about 200 ms.
    timing::updateStartUp = std::chrono::milliseconds(200);
    QCoro::waitFor(startUpdater(updater, server.url()));

    // A check that failed is still signalled, once and with false, so a listener isn't left
    // waiting.
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.at(0).at(0).toBool(), false);
    QCOMPARE(told, 0);
    QCOMPARE(updater.feedURL(), server.url());
    // The hourly check is scheduled although the first one failed, so a feed that is down at
    // start-up doesn't turn later checks off.
    QCOMPARE(updater.scheduledInterval(), std::chrono::seconds(3600));
}

void tst_updater::startUpGoesOnWhenNothingListens()
{
    quint16 freePort = 0;
    {
        // The inner scope destroys the probe and frees its port before the updater connects; the
        // connection is then refused instead of left hanging.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    Updater updater;
    QSignalSpy checked(&updater, &Updater::checked);
    // Far longer than a refused loopback connection needs, so the refusal, not the limit, should
    // end the check.
    timing::updateStartUp = std::chrono::milliseconds(2000);
    QCoro::waitFor(
        startUpdater(updater, QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(freePort))));
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.at(0).at(0).toBool(), false);
    QCOMPARE(updater.scheduledInterval(), std::chrono::seconds(3600));
}

void tst_updater::tellsTheUserAboutANewerVersion_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("told");
    QTest::newRow("newer") << QStringList{"1.0.0", "1.1.0"} << QByteArray("200 OK") << "1.1.0";
    // 1.0.0 equals the running version, and equal is not newer, so nothing is shown.
    QTest::newRow("none newer") << QStringList{"0.9.0", "1.0.0"} << QByteArray("200 OK") << "";
    // A page that is not the feed is never read as one, whatever it holds.
    QTest::newRow("not found") << QStringList{"1.1.0"} << QByteArray("404 Not Found") << "";
}

void tst_updater::tellsTheUserAboutANewerVersion()
{
    QFETCH(QStringList, versions);
    QFETCH(QByteArray, status);
    QFETCH(QString, told);
    FeedServer server(feedOf(versions), false, status);
    Updater updater;
    updater.setCurrentVersion(QVersionNumber(1, 0, 0));
    QStringList shown;
    updater.setNotifier([&](const UpdateItem &item) { shown << item.version.toString(); });
    QCoro::waitFor(startUpdater(updater, server.url()));
    // Compares the head from its first byte: the request line, then Host with the port as the
    // first header. A change in how the request is built shows up here.
    QVERIFY2(server.lastRequest.startsWith("GET /appcast.xml HTTP/1.1\r\nHost: 127.0.0.1:" +
                                           QByteArray::number(server.serverPort()) + "\r\n"),
             server.lastRequest.constData());
    // Exactly one notice for the newest version; the older 1.0.0 in the same feed must not add a
    // second.
    QCOMPARE(shown, told.isEmpty() ? QStringList() : QStringList{told});
}

void tst_updater::checkAskedForGivesItsOutcome_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("version");
    // The outcomes travel through the table as int, which QTest can compare and print without a
    // metatype for the enum.
    const int newer = int(UpdateCheck::Outcome::Newer);
    const int current = int(UpdateCheck::Outcome::Current);
    const int unread = int(UpdateCheck::Outcome::Unread);
    QTest::newRow("newer") << feedOf({"1.0.0", "1.1.0"}) << QByteArray("200 OK") << newer << "1.1.0";
    QTest::newRow("none newer") << feedOf({"0.9.0", "1.0.0"}) << QByteArray("200 OK") << current << "";
    // A feed that was read but lists nothing means up to date; Unread is kept for replies that
    // could not be taken as a feed.
    QTest::newRow("an empty feed") << feedOf({}) << QByteArray("200 OK") << current << "";
    QTest::newRow("not found") << feedOf({"1.1.0"}) << QByteArray("404 Not Found") << unread << "";
    // Well-formed markup under status 200 is still no feed, and the version number in its text
    // must not be picked up.
    QTest::newRow("a page, not a feed")
        << QByteArray("<html><body>1.1.0</body></html>") << QByteArray("200 OK") << unread << "";
    // 40 bytes end inside the channel's <title> tag. Broken XML has to give Unread, or a damaged
    // download would pass for "up to date".
    QTest::newRow("cut off") << feedOf({"1.1.0"}).left(40) << QByteArray("200 OK") << unread << "";
}

void tst_updater::checkAskedForGivesItsOutcome()
{
    QFETCH(QByteArray, feed);
    QFETCH(QByteArray, status);
    QFETCH(int, outcome);
    QFETCH(QString, version);
    FeedServer server(feed, false, status);
    Updater updater;
    updater.setCurrentVersion(QVersionNumber(1, 0, 0));
    int told = 0;
    updater.setNotifier([&](const UpdateItem &) { ++told; });
    // checkNow takes no address, so the feed has to be set, and that call finished, before it is
    // asked.
    QCoro::waitFor(updater.setFeedURL(server.url()));
    const UpdateCheck check = QCoro::waitFor(updater.checkNow());
    QCOMPARE(int(check.outcome), outcome);
    // Only the Newer row carries an item; for Current and Unread the item is unset, so test it
    // before use.
    QCOMPARE(check.item ? check.item->version.toString() : QString(), version);
    QCOMPARE(told, 0); // the caller tells the user
}

QTEST_GUILESS_MAIN(tst_updater)
#include "tst_updater.moc"
