// getCompanyData and checkInternetConnectivity against the emulator and the system resolver.

#include "emulator_fixture.h"
#include "platform/internet_probe.h"
#include "services/company_requests.h"
#include "utils/env.h"
#include "utils/util.h"

#include <QHostInfo>
#include <QtTest>

#include <qcoro/qcorotask.h>

using Json = nlohmann::ordered_json;

namespace {

// The outcome of getCompanyData: empty when it completed, else the failure's description.
QCoro::Task<QString> loadCompanyData()
{
    // Catching inside the coroutine turns a failure into an ordinary result, so the tests compare
    // text after waitFor. The '!' keeps a failure with an empty description apart from success.
    try {
        co_await getCompanyData();
        co_return QString();
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what()).prepend(u'!');
    }
}

// Written to the store before each test, so an untouched entry can be told from one overwritten
// with data or with null.
const Json sentinel = {{"name", "before"}};

} // namespace

// Lets QTest columns and QFETCH carry Json values. It has to stand at global scope, ahead of the
// first use of the type as a column.
Q_DECLARE_METATYPE(Json)

class tst_ServiceCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void getCompanyData_data();
    void getCompanyData();
    void getCompanyDataStoresServiceData();
    void checkInternetConnectivity_data();
    void checkInternetConnectivity();
    void lookupOutcomeCountsAsOnline_data();
    void lookupOutcomeCountsAsOnline();

private:
    EmulatorFixture m_emulator;
};

void tst_ServiceCalls::initTestCase()
{
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
}

// QtTest calls this before each data row as well as each plain test, so no row sees the requests
// or the stored entry of the one before. The journal count of one in getCompanyData depends on it.
void tst_ServiceCalls::init()
{
    QVERIFY(m_emulator.reset());
    storage().write("companyData", sentinel);
}

void tst_ServiceCalls::getCompanyData_data()
{
    QTest::addColumn<Json>("force"); // how the emulator answers GET /api/v1/contragents?
    QTest::addColumn<bool>("fails");
    QTest::addColumn<Json>("stored");

    const Json data = {{"name", "ООО «Тест»"},
                       {"company_tin", "123456789"},
                       {"tradepoint_coordinates", {{"latitude", 41.3}, {"longitude", 69.2}}}};
    // The reply is handed over as text, so the "200 stores data" row also covers parsing: what
    // comes back out of the store must equal the data object this text was made from.
    const std::string reply = Json{{"data", data}, {"success", true}}.dump();
    // Takes the row's answer by value and adds the path, so a row names only what differs: a
    // status with a body, or a dropped connection.
    const auto forced = [](Json spec) {
        spec["path"] = "/api/v1/contragents";
        return spec;
    };

    QTest::newRow("200 stores data") << forced({{"status", 200}, {"body", reply}}) << false << data;
    // A valid reply lacking "data" counts as success and replaces the sentinel with null; the old
    // entry does not survive it.
    QTest::newRow("200 without data stores null")
        << forced({{"status", 200}, {"body", "{\"success\":true}"}}) << false << Json();
    // Statuses other than 200 end without an exception yet write nothing, even though this body
    // holds usable data. The 201 row shows that success codes in general are not enough.
    QTest::newRow("500 leaves the store") << forced({{"status", 500}, {"body", reply}}) << false << sentinel;
    QTest::newRow("201 leaves the store") << forced({{"status", 201}, {"body", reply}}) << false << sentinel;
    // From here on the call must throw and leave the sentinel in place, so a reply that can't be
    // used never damages the stored entry.
    QTest::newRow("not JSON fails") << forced({{"status", 200}, {"body", "<html>"}}) << true << sentinel;
    QTest::newRow("JSON list fails") << forced({{"status", 200}, {"body", "[1]"}}) << true << sentinel;
    QTest::newRow("dropped connection fails") << forced({{"drop", true}}) << true << sentinel;
}

void tst_ServiceCalls::getCompanyData()
{
    QFETCH(Json, force);
    QFETCH(bool, fails);
    QFETCH(Json, stored);

    QVERIFY(m_emulator.force(force));
    const QString outcome = QCoro::waitFor(loadCompanyData());

    QCOMPARE(outcome.startsWith(u'!'), fails);
    // Wrapping the expected value matters for the null row: an optional holding a null Json means
    // the entry exists, while an empty optional would mean there is none.
    QCOMPARE(storage().read("companyData"), std::optional<Json>(stored));
    const Json journal = m_emulator.journal();
    // One request for each call, in the failing rows too: a retry after an error or a dropped
    // connection would make this 2.
    QCOMPARE(journal.size(), 1u);
    QCOMPARE(journal[0]["method"].get<std::string>(), "GET");
    QCOMPARE(journal[0]["path"].get<std::string>(), "/api/v1/contragents");
}

void tst_ServiceCalls::getCompanyDataStoresServiceData()
{
    // The emulator's own reply, unforced: what it seeds is what the store gets.
    const EmulatorFixture::Reply reply = m_emulator.request("GET", "/api/v1/contragents?");
    QCOMPARE(reply.status, 200);
    // The last argument turns parse exceptions off; a bad body gives a discarded value, which is
    // not an object, so the next check fails in the normal way.
    const Json expected = Json::parse(reply.body.toStdString(), nullptr, false);
    QVERIFY(expected.is_object() && expected.contains("data"));

    QCOMPARE(QCoro::waitFor(loadCompanyData()), QString());
    // Only the content of "data" is stored, without the envelope around it.
    QCOMPARE(storage().read("companyData"), std::optional<Json>(expected["data"]));
}

void tst_ServiceCalls::checkInternetConnectivity_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("reachable");

    QTest::newRow("resolves") << QStringLiteral("localhost") << true;
    // The .invalid domain is reserved and never resolves, so the row doesn't depend on which names
    // happen to exist.
    QTest::newRow("cannot resolve") << QStringLiteral("no-such-host.invalid") << false;
}

void tst_ServiceCalls::checkInternetConnectivity()
{
    QFETCH(QString, host);
    QFETCH(bool, reachable);

    // The probe host outlives the row, so each row sets its own before the check.
    setProbeHost(host);
    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the function under test.
    QCOMPARE(QCoro::waitFor(::checkInternetConnectivity()), reachable);
}

void tst_ServiceCalls::lookupOutcomeCountsAsOnline_data()
{
    QTest::addColumn<int>("error"); // QHostInfo::HostInfoError
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<bool>("online");

    QTest::newRow("found, with an address") << int(QHostInfo::NoError) << true << true;
    // The error code alone decides: a lookup that succeeded with an empty address list still
    // counts as online.
    QTest::newRow("found, no address") << int(QHostInfo::NoError) << false << true;
    QTest::newRow("no such host") << int(QHostInfo::HostNotFound) << false << false;
    QTest::newRow("resolver failed") << int(QHostInfo::UnknownError) << false << false;
}

void tst_ServiceCalls::lookupOutcomeCountsAsOnline()
{
    QFETCH(int, error);
    QFETCH(bool, withAddress);
    QFETCH(bool, online);

    // A result built by hand gives outcomes that a live resolver can't be made to produce on
    // demand, such as success without an address.
    QHostInfo info;
    info.setError(QHostInfo::HostInfoError(error));
    if (withAddress)
        info.setAddresses({QHostAddress(QHostAddress::LocalHost)});
    QCOMPARE(lookupCountsAsOnline(info), online);
}

QTEST_GUILESS_MAIN(tst_ServiceCalls)
#include "tst_service_calls.moc"
