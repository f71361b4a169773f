// The printer list, the station-settings save and the terminal save against the emulator.

#include "emulator_fixture.h"
#include "platform/service_address.h"
#include "run_task.h"
#include "services/station_settings.h"

#include <QTcpServer>
#include <QtTest>

using Json = nlohmann::ordered_json;
using Outcome = PrinterList::Outcome;

// Needed for the Outcome column and its QFETCH in the printer list test.
Q_DECLARE_METATYPE(Outcome)

namespace {

// The failure's description, or empty when the call completed.
QString outcomeOf(QCoro::Task<void> task)
{
    // The task is moved on because a QCoro task can't be copied. A failure inside it surfaces as
    // an exception when runTask waits for it, and only its text is passed on.
    try {
        runTask(std::move(task));
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// The value of the first header of that name (compared without case) in a journal entry.
std::string headerOf(const Json &entry, const std::string &name)
{
    // The journal keeps headers as a list of name and value pairs, not as an object, hence the
    // search. HTTP header names ignore case, so "Content-Type" is found under "content-type".
    for (const Json &pair : entry["headers"]) {
        if (QString::fromStdString(pair[0].get<std::string>())
                .compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return pair[1].get<std::string>();
    }
    // A missing header gives an empty text, which fails the callers' comparison with the expected
    // type.
    return {};
}

} // namespace

class tst_SettingsCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void printerList_data();
    void printerList();
    void printerListWithoutConnection();
    void stationSettingsReachTheService();
    void stationSettingsRefused_data();
    void stationSettingsRefused();
    void terminalConfig();

private:
    EmulatorFixture m_emulator;
};

void tst_SettingsCalls::initTestCase()
{
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
}

void tst_SettingsCalls::init()
{
    // Runs before each data row too, clearing what the previous one left; the journal counts below
    // rely on starting from zero.
    QVERIFY(m_emulator.reset());
}

void tst_SettingsCalls::printerList_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<Json>("force"); // null: the emulator's own reply
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("items");

    // The entry for "no printer" comes first in each expected list, also when the reply was
    // refused, late or malformed, so a row with no usable names still expects one item.
    const QString none = QString::fromUtf16(kNoPrinter);
    const auto body = [](const char *text) {
        return Json{{"path", "/api/v1/printer_list/"}, {"status", 200}, {"body", text}};
    };
    QTest::newRow("printers listed") << true << Json() << Outcome::Listed
                                     << QStringList{none, "XP-80C", "POS-58 (USB001)"};
    QTest::newRow("no printer") << false << Json() << Outcome::Empty << QStringList{none};
    QTest::newRow("status 500") << true << Json{{"path", "/api/v1/printer_list/"}, {"status", 500}}
                                << Outcome::Unavailable << QStringList{none};
    // The reply is held back 2000 ms against the 300 ms limit that printerList sets, so the limit
    // ends the wait. It has the same outcome as a status 500.
    QTest::newRow("time limit") << true << Json{{"path", "/api/v1/printer_list/"}, {"delay_ms", 2000}}
                                << Outcome::Unavailable << QStringList{none};
    QTest::newRow("not JSON") << true << body("<html>") << Outcome::Malformed << QStringList{none};
    QTest::newRow("data not a list") << true << body(R"({"data":{"name":"A"}})") << Outcome::Malformed
                                     << QStringList{none};
    // One bad entry spoils the whole reply: "A" is valid but must not be listed, so names can't be
    // added to the result before all entries are checked.
    QTest::newRow("entry without a name") << true << body(R"({"data":[{"name":"A"},{"title":"B"}]})")
                                          << Outcome::Malformed << QStringList{none};
    QTest::newRow("name not a text") << true << body(R"({"data":[{"name":5}]})") << Outcome::Malformed
                                     << QStringList{none};
    QTest::newRow("no data") << true << body(R"({"success":true})") << Outcome::Malformed
                             << QStringList{none};
    // Names are neither trimmed nor escaped: " P2 " keeps both blanks and the markup stays literal
    // text. Whoever displays them must treat them as plain text.
    QTest::newRow("names kept as sent") << true << body(R"({"data":[{"name":"<b>P1</b>"},{"name":" P2 "}]})")
                                        << Outcome::Listed << QStringList{none, "<b>P1</b>", " P2 "};
}

void tst_SettingsCalls::printerList()
{
    QFETCH(bool, connected);
    QFETCH(Json, force);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, items);
    QVERIFY(m_emulator.setPrinter(connected));
    if (!force.is_null())
        QVERIFY(m_emulator.force(force));

    // The limit is shared by the whole process, and a failing QCOMPARE returns from the function
    // at once. The guard restores it on that path too, where a reset at the end would be skipped.
    timing::printerList = std::chrono::milliseconds(300);
    const auto restore = qScopeGuard([] { timing::printerList.reset(); });
    const PrinterList list = runTask(getPrinterList());
    QCOMPARE(list.outcome, outcome);
    QCOMPARE(list.items, items);
    const Json journal = m_emulator.journal();
    QCOMPARE(journal.size(), size_t(1));
    QCOMPARE(journal[0]["method"], "GET");
    QCOMPARE(journal[0]["path"], "/api/v1/printer_list/");
}

void tst_SettingsCalls::printerListWithoutConnection()
{
    // Listening and closing again yields a port that was free a moment ago, so the connection is
    // refused at once. The number must be read before close(), after which the server reports 0.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const ServiceAddress before = serviceAddress();
    setServiceAddress({QStringLiteral("127.0.0.1"), port});
    const PrinterList list = runTask(getPrinterList());
    // Put back before the comparisons: a failing one returns early and would leave the later tests
    // talking to the closed port.
    setServiceAddress(before);
    QCOMPARE(list.outcome, Outcome::NoConnection);
    // Unlike the other failures, no connection leaves the list without even the "no printer"
    // entry.
    QVERIFY(list.items.isEmpty());
}

void tst_SettingsCalls::stationSettingsReachTheService()
{
    // The number is taken from the emulator's own state, so the save is accepted without a forced
    // reply. The same bytes are then looked for in the journal, which shows that posting doesn't
    // alter the body.
    const QByteArray body = stationSettingsBody(
        {.fmNumber = QString::fromStdString(m_emulator.state()["fm_number"].get<std::string>()),
         .paperSize = "57mm",
         .printerName = "XP-80C"});
    QCOMPARE(outcomeOf(postStationSettings(body)), QString());
    const Json journal = m_emulator.journal();
    QCOMPARE(journal.size(), size_t(1));
    QCOMPARE(journal[0]["path"], "/api/v1/cashbox");
    QCOMPARE(QByteArray::fromStdString(journal[0]["body"].get<std::string>()), body);
    QCOMPARE(headerOf(journal[0], "content-type"), "application/json");
}

void tst_SettingsCalls::stationSettingsRefused_data()
{
    QTest::addColumn<QString>("fmNumber");
    QTest::addColumn<Json>("force");
    QTest::newRow("no fiscal module number") << QString() << Json();
    // "*" stands for the emulator's current number, filled in by the test. With a valid number,
    // only the forced status or drop can make these rows fail; the row above fails through its
    // empty number, with nothing forced.
    QTest::newRow("status 500") << QString("*") << Json{{"path", "/api/v1/cashbox"}, {"status", 500}};
    QTest::newRow("dropped") << QString("*") << Json{{"path", "/api/v1/cashbox"}, {"drop", true}};
}

void tst_SettingsCalls::stationSettingsRefused()
{
    QFETCH(QString, fmNumber);
    QFETCH(Json, force);
    if (fmNumber == "*")
        fmNumber = QString::fromStdString(m_emulator.state()["fm_number"].get<std::string>());
    if (!force.is_null())
        QVERIFY(m_emulator.force(force));
    // Any description will do: the test fixes that a refused save is reported, not its wording.
    QVERIFY(!outcomeOf(postStationSettings(stationSettingsBody({.fmNumber = fmNumber, .printerName = "P"})))
                 .isEmpty());
}

void tst_SettingsCalls::terminalConfig()
{
    QCOMPARE(outcomeOf(postTerminalConfig("192.168.1.50")), QString());
    // Forced only after the first save, which therefore gets the emulator's ordinary reply; the
    // second must report the 404 as a failure.
    QVERIFY(m_emulator.force({{"path", "/api/v1/eps/set_terminal_config"}, {"status", 404}}));
    QVERIFY(!outcomeOf(postTerminalConfig("192.168.1.51")).isEmpty());
    const Json journal = m_emulator.journal();
    // The refused save is in the journal as well, so entry 0 is the accepted one. Its address
    // travels under "service_id".
    QCOMPARE(journal.size(), size_t(2));
    QCOMPARE(journal[0]["body"], R"({"service_id":"192.168.1.50"})");
    QCOMPARE(headerOf(journal[0], "content-type"), "application/json");
}

QTEST_GUILESS_MAIN(tst_SettingsCalls)
#include "tst_settings_calls.moc"
