// The unsent-receipt poll against the emulator: the count it publishes for each kind of reply,
// when it asks for a send, and the warning of a send that cannot reach the service.

#include "emulator_fixture.h"

#include "platform/service_address.h"

#include "run_task.h"
#include "scripted_server.h"
#include "ui/screens/home/unsent_poll.h"
#include "utils/state.h"

#include <QtTest>

class tst_UnsentPoll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void countReply_data();
    void countReply();
    void sendThatCannotConnectWarns_data();
    void sendThatCannotConnectWarns();
    // Last: the poll it starts runs on until the end, and would ask the scripted services too.
    void pollStartsOncePerRun();
    void cleanupTestCase();

private:
    int sendRequests();
    EmulatorFixture m_emu;
};

void tst_UnsentPoll::initTestCase()
{
    QVERIFY2(m_emu.start(), qPrintable(m_emu.errorString()));
    state::appLanguage = QStringLiteral("ru");
}

void tst_UnsentPoll::init()
{
    QVERIFY(m_emu.clearForces());
    QVERIFY(m_emu.clearJournal());
    state::isOffline = false;
    state::offlineOperationsCount().set(-1);
}

int tst_UnsentPoll::sendRequests()
{
    int n = 0;
    for (const auto &r : m_emu.journal())
        if (r["path"] == "/api/v1/sendOfflineReceipts")
            ++n;
    return n;
}

void tst_UnsentPoll::countReply_data()
{
    QTest::addColumn<int>("status");   // 0: the connection is dropped
    QTest::addColumn<QString>("body"); // empty: the emulator's own reply
    QTest::addColumn<bool>("offline");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<bool>("consoleLine");
    const QString three = R"({"success":true,"data":{"result":{"Count":3}}})";
    QTest::newRow("emulator: none waiting") << 200 << QString() << false << 0 << false << false;
    QTest::newRow("three waiting, online: send") << 200 << three << false << 3 << true << false;
    QTest::newRow("three waiting, offline: no send") << 200 << three << true << 3 << false << false;
    QTest::newRow("success false") << 200 << R"({"success":false})" << false << 0 << false << false;
    QTest::newRow("status 500") << 500 << three << false << 0 << false << true;
    QTest::newRow("not JSON") << 200 << "<html>" << false << 0 << false << true;
    QTest::newRow("success not boolean")
        << 200 << R"({"success":"true","data":{"result":{"Count":3}}})" << false << 0 << false << true;
    QTest::newRow("count not integer")
        << 200 << R"({"success":true,"data":{"result":{"Count":"3"}}})" << false << 0 << false << true;
    QTest::newRow("connection dropped") << 0 << QString() << false << 0 << false << true;
    QTest::newRow("count missing") << 200 << R"({"success":true,"data":{}})" << false << 0 << false << true;
}

void tst_UnsentPoll::countReply()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, offline);
    QFETCH(int, count);
    QFETCH(bool, sends);
    QFETCH(bool, consoleLine);
    if (status == 0)
        QVERIFY(m_emu.force({{"path", "/api/v1/unsentCount"}, {"drop", true}}));
    else if (!body.isEmpty() || status != 200)
        QVERIFY(
            m_emu.force({{"path", "/api/v1/unsentCount"}, {"status", status}, {"body", body.toStdString()}}));
    state::isOffline = offline;
    QTest::ignoreMessage(QtInfoMsg, "get unsent count operations...");
    if (consoleLine)
        QTest::ignoreMessage(QtInfoMsg, "Ошибка получения количества неотправленных чеков");
    if (sends)
        QTest::ignoreMessage(QtInfoMsg, "send offlineReceipts...");
    runTask(unsentPoll::getUnsentCount());
    QCOMPARE(state::offlineOperationsCount().value(), count);
    if (sends) {
        QTRY_COMPARE(sendRequests(), 1);
    } else {
        QTest::qWait(100); // a send, were one started, would have reached the emulator by now
        QCOMPARE(sendRequests(), 0);
    }
}

void tst_UnsentPoll::pollStartsOncePerRun()
{
    QVERIFY(!state::unsentPollStarted);
    timing::unsentPoll = std::chrono::milliseconds(20);
    QVERIFY(unsentPoll::start());
    QVERIFY(state::unsentPollStarted);
    QVERIFY(!unsentPoll::start());
    // The ticks arrive by themselves; one poll means the requests come at its pace only.
    QTRY_VERIFY(m_emu.journal().size() >= 3);
}

void tst_UnsentPoll::sendThatCannotConnectWarns_data()
{
    QTest::addColumn<QByteArray>("reply"); // what a scripted service answers; null: nothing listens
    QTest::addColumn<bool>("warns");
    QTest::newRow("nothing listens") << QByteArray() << true;
    QTest::newRow("not HTTP") << QByteArray("garbage\r\n\r\n") << false;
    QTest::newRow("closed without a reply") << QByteArray("") << false;
    QTest::newRow("cut off in the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << false;
    QTest::newRow("cut off in the body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"") << false;
    QTest::newRow("status 503") << QByteArray("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n") << false;
}

void tst_UnsentPoll::sendThatCannotConnectWarns()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, warns);
    QStringList warnings;
    unsentPoll::setConnectionWarning([&](const QString &text) { warnings << text; });
    QTest::ignoreMessage(QtInfoMsg, "send offlineReceipts...");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^send offlineReceipts: "));
    {
        ReplyingService service(reply);
        runTask(unsentPoll::sendChecks());
        if (service.server)
            QCOMPARE(service.server->requests.size(), 1);
    }
    unsentPoll::setConnectionWarning({});
    QCOMPARE(warnings, warns ? QStringList{"Подключение отсутствует"} : QStringList{});
}

void tst_UnsentPoll::cleanupTestCase()
{
    // The poll never stops by itself; the test stops its timer and lets the last tick finish, so
    // no request is left half-way at exit.
    for (QTimer *timer : QCoreApplication::instance()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        timer->stop();
    QTest::qWait(300);
}

QTEST_GUILESS_MAIN(tst_UnsentPoll)
#include "tst_unsent_poll.moc"
