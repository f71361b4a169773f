#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "utils/env.h"

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class tst_Store : public QObject
{
    Q_OBJECT

private slots:
    void loads_data();
    void loads();
    void writesAreVisibleAtOnceAndLandInOrder();
    void keysKeepTheirFirstPlace();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void secondInstanceDoesNotWrite();
    void destructionFinishesThePendingWrite();
    void defaultStoreLivesInDocuments();
};

void tst_Store::loads_data()
{
    QTest::addColumn<QByteArray>("content"); // "<none>" for no file at all
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("missing") << QByteArray("<none>") << QByteArray("{}");
    QTest::newRow("empty") << QByteArray() << QByteArray("{}");
    QTest::newRow("object") << QByteArray(R"({"lang":"ru","fm_number":"UZ17"})")
                            << QByteArray(R"({"lang":"ru","fm_number":"UZ17"})");
}

void tst_Store::loads()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("nested/Documents/cache");
    if (content != "<none>") {
        QDir().mkpath(dir.filePath("nested/Documents"));
        writeFile(path, content);
    }
    Storage store(path);
    store.flush();
    QCOMPARE(QByteArray::fromStdString(store.content().dump()), expected);
    QCOMPARE(fileBytes(path), expected);
}

void tst_Store::writesAreVisibleAtOnceAndLandInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Storage store(path);
    store.write("navProducts", "first");
    QCOMPARE(store.read("navProducts"), std::optional<Json>("first"));
    for (int i = 0; i < 200; ++i)
        store.write("navProducts", i);
    store.write("lang", "ru");
    QCOMPARE(store.read("navProducts"), std::optional<Json>(199));
    QVERIFY(!store.read("absent"));
    store.flush();
    QCOMPARE(fileBytes(path), QByteArray(R"({"navProducts":199,"lang":"ru"})"));
}

void tst_Store::keysKeepTheirFirstPlace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    {
        Storage store(path);
        store.write("products", Json::array());
        store.write("companyData", Json::object({{"name", "ООО"}}));
        store.write("products", Json::array({1}));
        store.write("price", 12000.0);
    }
    QCOMPARE(fileBytes(path), QByteArray(R"({"products":[1],"companyData":{"name":"ООО"},"price":12000.0})"));
    Storage reread(path);
    QCOMPARE(reread.read("companyData").value()["name"], Json("ООО"));
}

void tst_Store::unreadableFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("broken") << QByteArray(R"({"products":[{"product_name":)");
    QTest::newRow("text") << QByteArray("\"cache\"");
}

void tst_Store::unreadableFileIsKeptAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    writeFile(path, content);
    Storage store(path);
    QVERIFY(store.content().empty());
    QVERIFY(!store.keptAsidePath().isEmpty());
    QCOMPARE(fileBytes(store.keptAsidePath()), content);
    store.write("lang", "ru");
    store.flush();
    QCOMPARE(fileBytes(path), QByteArray(R"({"lang":"ru"})"));
}

void tst_Store::secondInstanceDoesNotWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Storage first(path);
    first.write("owner", "first");
    first.flush();
    Storage second(path);
    QCOMPARE(second.read("owner"), std::optional<Json>("first"));
    second.write("owner", "second");
    second.flush();
    QCOMPARE(second.read("owner"), std::optional<Json>("second")); // memory still works
    QCOMPARE(fileBytes(path), QByteArray(R"({"owner":"first"})"));
}

void tst_Store::destructionFinishesThePendingWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Json big = Json::array();
    for (int i = 0; i < 20000; ++i)
        big.push_back({{"product_id", std::to_string(i)}, {"product_name", "Товар"}});
    {
        Storage store(path);
        store.write("products", big);
        store.write("lang", "ru");
    }
    const Json onDisk = Json::parse(fileBytes(path).toStdString());
    QCOMPARE(onDisk["products"].size(), size_t(20000));
    QCOMPARE(onDisk["lang"], Json("ru"));
}

void tst_Store::defaultStoreLivesInDocuments()
{
    // The test runs with a HOME of its own.
    QVERIFY(Storage::defaultPath().startsWith(QDir::homePath()));
    QVERIFY(Storage::defaultPath().endsWith("/cache"));
}

QTEST_GUILESS_MAIN(tst_Store)
#include "tst_store.moc"
