// The emulator's package look-up and classifier levels, as the editor and the picker read them.

#include "emulator_fixture.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Returns a null value both when the list is no array and when no entry has the code. The caller's
// is_object() check turns either into a failure that names the code. Entries have to be objects,
// as value() throws on other types.
Json findCode(const Json &list, const std::string &code)
{
    if (list.is_array())
        for (const Json &n : list)
            if (n.value("code", "") == code)
                return n;
    return Json();
}

} // namespace

// Talks to the emulator with bare GET requests and no client code, so a failure here lies in the
// served data. The requests change nothing, so there is no reset between rows.
class tst_ClassifierEmulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void packageLookUp_data();
    void packageLookUp();
    void levelCounts_data();
    void levelCounts();

private:
    EmulatorFixture m_emulator;
};

void tst_ClassifierEmulator::initTestCase()
{
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
}

void tst_ClassifierEmulator::packageLookUp_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("errors");
    QTest::addColumn<QList<qint64>>("codes"); // "data"."data", in order

    // The order counts: the packages are compared as a sequence, not as a set.
    QTest::newRow("known code") << QByteArray("/api/v1/products/get_package?mxik=02201001001001001") << 200
                                << false << QList<qint64>{1545083, 1501223};
    // A code without a name still has its packages.
    QTest::newRow("nameless code") << QByteArray("/api/v1/products/get_package?mxik=11899999999999998") << 200
                                   << false << QList<qint64>{1501223};
    // An unknown code is no HTTP error: the status stays 200, "errors" is filled in and the inner
    // "data" is null.
    QTest::newRow("unknown code") << QByteArray("/api/v1/products/get_package?mxik=99999999999999999") << 200
                                  << true << QList<qint64>{};
    // Decodes to "022 OR 1=1", which must be treated as one more unknown code.
    QTest::newRow("encoded text") << QByteArray("/api/v1/products/get_package?mxik=022%20OR%201%3D1") << 200
                                  << true << QList<qint64>{};
    QTest::newRow("no mxik") << QByteArray("/api/v1/products/get_package") << 400 << false << QList<qint64>{};
}

void tst_ClassifierEmulator::packageLookUp()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(bool, errors);
    QFETCH(QList<qint64>, codes);

    const auto reply = m_emulator.request("GET", target);
    QCOMPARE(reply.status, status);
    // Rows with an error status check nothing beyond it, as the body has no package list to read.
    if (status != 200)
        return;
    const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
    QVERIFY(body.is_object() && body["data"].is_object());
    QCOMPARE(!body["data"]["errors"].is_null(), errors);
    QList<qint64> got;
    // The list may be an array or null. With null nothing is collected, which matches only the
    // rows that expect no codes.
    if (body["data"]["data"].is_array())
        for (const Json &e : body["data"]["data"]) {
            // The type is checked before the value is read, so a code sent as text or as a
            // fraction fails here.
            QVERIFY(e["code"].is_number_integer());
            QVERIFY(e["nameRu"].is_string());
            got << e["code"].get<qint64>();
        }
    else
        QVERIFY(body["data"]["data"].is_null());
    QCOMPARE(got, codes);
}

void tst_ClassifierEmulator::levelCounts_data()
{
    QTest::addColumn<QByteArray>("node");
    QTest::addColumn<QByteArray>("code");
    // Entries differ in how they state their children: a number, zero, the text "null", or no key
    // at all. Comparing the dumped JSON keeps these apart.
    QTest::addColumn<QByteArray>("count"); // the JSON of "count", or "absent"
    QTest::addColumn<bool>("named");

    QTest::newRow("top level") << QByteArray("root") << QByteArray("022") << QByteArray("4") << true;
    QTest::newRow("empty class") << QByteArray("118") << QByteArray("11898") << QByteArray("0") << true;
    // The quotes belong to the expectation: this is a string holding the word null, which dumps
    // differently from a JSON null.
    QTest::newRow("brand level") << QByteArray("11899999999") << QByteArray("11899999999999")
                                 << QByteArray("\"null\"") << true;
    QTest::newRow("final code") << QByteArray("11899999999999") << QByteArray("11899999999999999")
                                << QByteArray("absent") << true;
    QTest::newRow("final code without name")
        << QByteArray("11899999999999") << QByteArray("11899999999999998") << QByteArray("absent") << false;
}

void tst_ClassifierEmulator::levelCounts()
{
    QFETCH(QByteArray, node);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, count);
    QFETCH(bool, named);

    const auto reply = m_emulator.request("GET", "/api/v1/products/ikpu_info?node=" + node);
    QCOMPARE(reply.status, 200);
    const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
    const Json entry = findCode(body.value("data", Json()), code.toStdString());
    QVERIFY2(entry.is_object(), code.constData());
    QCOMPARE(entry.contains("count") ? QByteArray::fromStdString(entry["count"].dump())
                                     : QByteArray("absent"),
             count);
    // An entry without a name passes only where the row says so; the key itself is still looked
    // up.
    QCOMPARE(entry["name"].is_string(), named);
    QVERIFY(entry.contains("parent_id"));

    // An unknown node is a plain 404, not an empty list.
    QCOMPARE(m_emulator.request("GET", "/api/v1/products/ikpu_info?node=12345").status, 404);
}

QTEST_MAIN(tst_ClassifierEmulator)
#include "tst_classifier_emulator.moc"
