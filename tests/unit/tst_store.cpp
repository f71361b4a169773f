#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

#include "platform/file_writer.h"
#include "utils/env.h"

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// The store's text as it stands on disk: the file with its journal applied.
QByteArray onDisk(const QString &path)
{
    const std::optional<std::string> text = storeFile::readWhole(path);
    return text ? QByteArray::fromStdString(*text) : QByteArray("<missing>");
}
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// A list long enough to be kept as text, with `flaw` inside one of its items, far from both ends.
// Its texts hold quotes, brackets and backslashes, which must not count as the list's own.
QByteArray largeList(const QByteArray &flaw = QByteArray())
{
    QByteArray out = "[";
    for (int i = 0; i < 3000; ++i) {
        out += i ? "," : "";
        out += "{\"product_id\":\"" + QByteArray::number(i) + "\",\"n\":\"Хлеб \\\"1\\\" ]}[{ \\\\\",\"p\":" +
               (i == 1500 && !flaw.isEmpty() ? flaw : QByteArray("1.5")) + "}";
    }
    return out + "]";
}
// Holds a store's check of its large values until let go; answers from the test thread that
// would wait for the check fail the test instead of hanging it.
struct HeldCheck
{
    std::promise<void> go;
    std::shared_future<void> gone = go.get_future().share();
    std::atomic<bool> reached = false;
    bool let = false;

    std::function<void()> hook()
    {
        return [this] {
            reached = true;
            gone.wait();
        };
    }
    void letGo()
    {
        if (!std::exchange(let, true))
            go.set_value();
    }
    template <typename F> bool answersAtOnce(F check)
    {
        auto done = std::async(std::launch::async, check);
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return done.get();
        letGo();
        done.wait();
        return false;
    }
};
// A store file of today's layout, large enough that small changes go to its journal; an archive of
// 3 000 receipts is large enough to be read back from the file too.
Json largeStore(int receipts = 300)
{
    Json store = Json::object();
    store["products"] = Json::array();
    for (int i = 0; i < 8000; ++i)
        store["products"].push_back({{"product_id", std::to_string(i)}, {"n", "Хлеб \"1\""}, {"p", 1.5}});
    store["lang"] = "ru";
    store["operations"] = Json::array();
    for (int i = 0; i < receipts; ++i)
        store["operations"].push_back({{"receipt_seq", std::to_string(i)}, {"sum", 1000 + i}});
    return store;
}
// Ends the store's run: the file then holds the whole store again, in today's layout, without a
// journal, and reads back as `plain`.
void endsWhole(std::unique_ptr<Storage> &store, const QString &path, const Json &plain)
{
    store.reset();
    QCOMPARE(fileBytes(path), QByteArray::fromStdString(plain.dump()));
    QVERIFY(!QFile::exists(storeFile::journalPath(path)));
    Storage reread(path);
    QCOMPARE(reread.content(), plain);
}
// The one stretch that turns `before` into `after`, as a patch of `before`.
storeFile::Patch patchBetween(const std::string &before, const std::string &after)
{
    const size_t most = std::min(before.size(), after.size());
    size_t head = 0;
    while (head < most && before[head] == after[head])
        ++head;
    size_t tail = 0;
    while (tail < most - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {head, before.size() - head - tail, after.substr(head, after.size() - head - tail)};
}
// A star as the catalogue's does it: only the bytes of the mark change, where the store holds the text.
bool star(Storage &store, Json &products, int entry, bool favourite)
{
    const std::string before = products.dump();
    products[entry]["is_favourite"] = favourite;
    return store.patchText("products", store.version("products"), {patchBetween(before, products.dump())});
}
qint64 journalSize(const QString &path)
{
    const QFileInfo info(storeFile::journalPath(path));
    return info.exists() ? info.size() : 0;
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
    void fileIsAPlainEncodeOfTheContent_data();
    void fileIsAPlainEncodeOfTheContent();
    void readsAndWritesDuringTheLoad();
    void smallKeysAnsweredWhileLargeValuesAreChecked();
    void largeValueFailingItsCheck_data();
    void largeValueFailingItsCheck();
    void valuesGivenAsText();
    void valuesGivenInAFileOfTheirOwn();
    void writesThatChangeNothingLeaveTheFileAlone();
    void callsBackOnceTheKeysAreKnown();
    void startsReadingWhenAsked_data();
    void startsReadingWhenAsked();
    void neverAskedLeavesTheFileAlone();
    void smallChangesWriteWhatChanged_data();
    void smallChangesWriteWhatChanged();
    void journalIsFoldedIntoTheFile();
    void patchesChangeOnlyWhatTheyName();
    void patchesOfAnEarlierFileStayRecords();
    void largeValuesAreReadBackFromTheFile();
    void valueThatCannotBeReadBackIsNeverWrittenShort();
    void valuesTheJournalLeftAloneAreReadBack_data();
    void valuesTheJournalLeftAloneAreReadBack();
    void storeStoppedMidWayReadsWhole_data();
    void storeStoppedMidWayReadsWhole();
    void killedWriterLeavesTheFileWhole();
    void failedWritesAreReportedAndRetried_data();
    void failedWritesAreReportedAndRetried();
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
    QCOMPARE(onDisk(path), expected);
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
    QCOMPARE(onDisk(path), QByteArray(R"({"navProducts":199,"lang":"ru"})"));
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
    QCOMPARE(onDisk(path), QByteArray(R"({"products":[1],"companyData":{"name":"ООО"},"price":12000.0})"));
    Storage reread(path);
    QCOMPARE(reread.read("companyData").value()["name"], Json("ООО"));
}

void tst_Store::unreadableFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("broken") << QByteArray(R"({"products":[{"product_name":)");
    QTest::newRow("text") << QByteArray("\"cache\"");
    // Deeper than the parser may safely go: reading it would overflow the stack.
    QTest::newRow("deep") << QByteArray(R"({"lang":"ru","x":)") + QByteArray(100000, '[') +
                                 QByteArray(100000, ']') + "}";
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
    QCOMPARE(onDisk(path), QByteArray(R"({"lang":"ru"})"));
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
    QCOMPARE(onDisk(path), QByteArray(R"({"owner":"first"})"));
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
    // The end folds the journal in: the file alone holds it all.
    const Json stored = Json::parse(fileBytes(path).toStdString());
    QCOMPARE(stored["products"].size(), size_t(20000));
    QCOMPARE(stored["lang"], Json("ru"));
}

void tst_Store::defaultStoreLivesInDocuments()
{
    // The test runs with a HOME of its own.
    QVERIFY(Storage::defaultPath().startsWith(QDir::homePath()));
    QVERIFY(Storage::defaultPath().endsWith("/cache"));
}

namespace {
// One step of a script run against the store and against a plain JSON object.
struct Step
{
    bool prepend;
    std::string key;
    Json value;
};
} // namespace
Q_DECLARE_METATYPE(std::vector<Step>)

void tst_Store::fileIsAPlainEncodeOfTheContent_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::vector<Step>>("steps");
    const Json receipt = {{"receipt_seq", "12"}, {"sum", 1234.5}, {"items", Json::array({{{"n", "Хлеб"}}})}};
    QTest::newRow("writes")
        << QByteArray()
        << std::vector<Step>{
               {false, "lang", "ru"},
               {false, "companyData", {{"name", "ООО \"Тест\"\n"}, {"inn", 305}, {"vat", 0.12}}},
               {false, "products",
                Json::array({{{"product_id", "1"}, {"price", 1e21}}, {{"product_id", "2"}}})},
               {false, "lang", "uz"},
               {false, "bad", std::string("\xff\xfeok")}, // invalid UTF-8 as the encoder replaces it
               {false, "empty", Json::object()}};
    QTest::newRow("archive grows") << QByteArray()
                                   << std::vector<Step>{{true, "operations", receipt},
                                                        {true, "operations", {{"receipt_seq", "13"}}},
                                                        {false, "lang", "ru"},
                                                        {true, "operations", {{"receipt_seq", "14"}}},
                                                        {true, "offlineOperations", receipt}};
    QTest::newRow("archive in the file")
        << QByteArray(R"({"operations":[{"receipt_seq":"1"}],"offlineOperations":[],"x":{"a":1}})")
        << std::vector<Step>{{true, "operations", receipt},
                             {true, "offlineOperations", receipt},
                             {true, "offlineOperations", receipt},
                             {true, "x", 5}};
    // Values this large stay as their text until read; blanks in a file written elsewhere go.
    Json large = Json::object();
    for (const char *key : {"products", "operations"}) {
        large[key] = Json::array();
        for (int i = 0; i < 3000; ++i)
            large[key].push_back({{"product_id", std::to_string(i)}, {"n", "Хлеб \"1\""}, {"p", 1.5}});
    }
    large["lang"] = "ru";
    QTest::newRow("large values in the file, with blanks")
        << QByteArray::fromStdString(large.dump(2))
        << std::vector<Step>{{false, "lang", "uz"}, {true, "operations", receipt}, {false, "x", 1}};
    QTest::newRow("archive replaced") << QByteArray(R"({"operations":[1,2]})")
                                      << std::vector<Step>{{true, "operations", 3},
                                                           {false, "operations", Json::array({9})},
                                                           {true, "operations", 8},
                                                           {false, "operations", "text"},
                                                           {true, "operations", 7}};
}

void tst_Store::fileIsAPlainEncodeOfTheContent()
{
    QFETCH(QByteArray, file);
    QFETCH(std::vector<Step>, steps);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    writeFile(path, file);
    Json plain = file.isEmpty() ? Json::object() : Json::parse(file.toStdString());
    Storage store(path);
    for (const Step &step : steps) {
        if (step.prepend) {
            Json &list = plain[step.key];
            if (!list.is_array())
                list = Json::array();
            list.insert(list.begin(), step.value);
            store.prepend(step.key, step.value);
        } else {
            plain[step.key] = step.value;
            store.write(step.key, step.value);
        }
        QCOMPARE(*store.read(step.key), plain[step.key]);
    }
    store.flush();
    const std::string expected = plain.dump(-1, ' ', false, Json::error_handler_t::replace);
    QCOMPARE(onDisk(path), QByteArray::fromStdString(expected));
    QCOMPARE(store.content(), plain);
}

void tst_Store::readsAndWritesDuringTheLoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    // Big enough that reading it takes a while, so the first calls below come before it is read.
    Json file = Json::object();
    file["lang"] = "ru";
    file["products"] = Json::array();
    for (int i = 0; i < 100000; ++i)
        file["products"].push_back({{"product_id", std::to_string(i)}, {"product_name", "Товар"}});
    file["operations"] = Json::array({{{"receipt_seq", "1"}}});
    file["companyData"] = {{"name", "ООО"}};
    writeFile(path, QByteArray::fromStdString(file.dump()));

    Storage store(path);
    store.write("lang", "uz");
    store.write("navProducts", "{}");
    QCOMPARE(*store.read("lang"), Json("uz"));           // a key written since start
    store.prepend("operations", {{"receipt_seq", "2"}}); // joins the list in the file
    QCOMPARE(*store.read("companyData"), file["companyData"]);
    QCOMPARE(store.read("products")->size(), size_t(100000));
    QVERIFY(!store.read("absent"));
    store.flush();

    Json expected = file;
    expected["lang"] = "uz";
    expected["operations"].insert(expected["operations"].begin(), Json{{"receipt_seq", "2"}});
    expected["navProducts"] = "{}";
    QCOMPARE(onDisk(path), QByteArray::fromStdString(expected.dump()));
}

void tst_Store::smallKeysAnsweredWhileLargeValuesAreChecked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    const QByteArray file = "{\"products\": " + largeList() +
                            R"(, "lang":"ru","pinLockout":{"attemptsLeft":3},)" + R"("operations":)" +
                            largeList() + "}";
    writeFile(path, file);
    HeldCheck held;
    Storage store(path, held.hook());
    const auto letGo = qScopeGuard([&] { held.letGo(); });
    const bool answered = held.answersAtOnce([&] {
        return *store.read("lang") == Json("ru") && store.read("pinLockout").value()["attemptsLeft"] == 3 &&
               !store.read("absent") && store.contains("products") && !store.contains("absent");
    });
    // Written while the check runs: these win over the file, and answer at once too.
    const bool written = held.answersAtOnce([&] {
        store.write("operations", Json::array({9}));
        store.write("lang", "uz");
        store.prepend("fresh", 1);
        return *store.read("operations") == Json::array({9}) && *store.read("lang") == Json("uz");
    });
    QVERIFY(held.reached);
    held.letGo();
    QVERIFY(answered);
    QVERIFY(written);
    Json expected = Json::parse(file.toStdString());
    expected["lang"] = "uz";
    expected["operations"] = Json::array({9});
    expected["fresh"] = Json::array({1});
    QCOMPARE(*store.read("products"), expected["products"]);
    store.flush();
    QCOMPARE(onDisk(path), QByteArray::fromStdString(expected.dump()));
    QVERIFY(store.keptAsidePath().isEmpty());
}

void tst_Store::largeValueFailingItsCheck_data()
{
    QTest::addColumn<QByteArray>("flaw");
    QTest::newRow("bad number") << QByteArray("1..5");
    QTest::newRow("missing value") << QByteArray(",,");
    QTest::newRow("items without a comma") << QByteArray(R"(1.5}{"q":1)");
    QTest::newRow("zeros written over it") << QByteArray(64, '\0');
    QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\xfe\"");
}

void tst_Store::largeValueFailingItsCheck()
{
    QFETCH(QByteArray, flaw);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    const QByteArray file =
        R"({"products":)" + largeList(flaw) + R"(,"lang":"ru","operations":)" + largeList() + "}";
    writeFile(path, file);
    HeldCheck held;
    Storage store(path, held.hook());
    const auto letGo = qScopeGuard([&] { held.letGo(); });
    QVERIFY(held.answersAtOnce([&] { return *store.read("lang") == Json("ru"); }));
    held.letGo();
    // What was answered stays; only the value that fails goes, and the shop's file is kept.
    QVERIFY(!store.read("products"));
    QVERIFY(!store.contains("products"));
    QCOMPARE(*store.read("lang"), Json("ru"));
    QCOMPARE(*store.read("operations"), Json::parse(largeList().toStdString()));
    QVERIFY(!store.keptAsidePath().isEmpty());
    store.write("x", 1);
    store.flush();
    QCOMPARE(fileBytes(store.keptAsidePath()), file);
    const Json expected = {{"lang", "ru"}, {"operations", Json::parse(largeList().toStdString())}, {"x", 1}};
    QCOMPARE(onDisk(path), QByteArray::fromStdString(expected.dump()));
}

void tst_Store::valuesGivenAsText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Storage store(path);
    const Json list = Json::array({{{"product_id", "1"}, {"product_name", "Хлеб"}}});
    store.write("products", list);
    const StoredText first = store.readTextAndVersion("products");
    QCOMPARE(*first.text, list.dump());
    QVERIFY(store.stillHolds("products", first.version));
    QVERIFY(!store.readText("absent"));
    QVERIFY(!store.version("absent"));

    store.writeText("products", R"([{"product_id":"2"}])");
    QVERIFY(!store.stillHolds("products", first.version));
    QCOMPARE(*store.read("products"), Json::parse(R"([{"product_id":"2"}])"));
    QVERIFY(store.stillHolds("products", store.version("products")));
    store.flush();
    QCOMPARE(onDisk(path), QByteArray(R"({"products":[{"product_id":"2"}]})"));
}

// A catalogue read into a file of no name beside the store: read back from there, patched there,
// and moved into the store's own file by its next whole write, leaving nothing behind.
void tst_Store::valuesGivenInAFileOfTheirOwn()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    const std::shared_ptr<storeFile::DiskFile> spool = storeFile::DiskFile::unnamedIn(dir.path());
    if (!spool)
        QSKIP("this system makes no unnamed files");
    Json plain = largeStore(2000);
    Json products = plain["products"];
    // The file's bytes around the list, and a mark already changed, as the reader of a reply leaves them.
    const std::string reply = R"({"data":)" + products.dump() + "}";
    QVERIFY(spool->write(0, reply.data(), reply.size()));
    const std::string before = products.dump();
    products[3]["is_favourite"] = true;
    storeFile::DiskText text = storeFile::DiskText::inFile(spool, 8, before.size());
    text = text.patched({patchBetween(before, products.dump())});
    {
        Storage store(path);
        store.write("lang", "uz");
        store.writeTextInFile("products", std::make_shared<const storeFile::DiskText>(text));
        QCOMPARE(*store.readText("products"), products.dump());
        QCOMPARE(*store.read("products"), products);
        QVERIFY(star(store, products, 1999, true));
        QCOMPARE(*store.readText("products"), products.dump());
        store.flush();
        QCOMPARE(onDisk(path),
                 QByteArray::fromStdString(Json({{"lang", "uz"}, {"products", products}}).dump()));
        // The store's file holds it now: the spool is no longer read.
        QTRY_VERIFY_WITH_TIMEOUT(
            store.inFile("products") && store.inFile("products")->file.get() != spool.get(), 30000);
        QCOMPARE(*store.readText("products"), products.dump());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"cache"}));
    Storage reader(path);
    QCOMPARE(*reader.read("products"), products);
}

void tst_Store::writesThatChangeNothingLeaveTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    // Spaced out, unlike our own writes: any rewrite of the file would show.
    const QByteArray file =
        R"({"lang": "ru", "pinLockout": {"attemptsLeft": 3}, "n": 1, "products": )" + largeList() + "}";
    writeFile(path, file);
    {
        Storage store(path);
        // Early or late to the load, whichever comes: neither writes the file.
        store.write("lang", "ru");
        store.write("pinLockout", {{"attemptsLeft", 3}});
        store.waitLoaded();
        store.write("lang", "ru");
        store.flush();
        QCOMPARE(fileBytes(path), file);
        QVERIFY(!QFile::exists(storeFile::journalPath(path)));

        // Equal as numbers, written differently: a change.
        store.write("n", 1.0);
        store.flush();
        Json expected = Json::parse(file.toStdString());
        expected["n"] = 1.0;
        QCOMPARE(onDisk(path), QByteArray::fromStdString(expected.dump()));
    }
    {
        writeFile(path, file);
        Storage store(path);
        store.write("lang", "uz");
        store.write("lang", "ru"); // back to what the file holds, before or after the load
        store.flush();
        QCOMPARE(*store.read("lang"), Json("ru"));
        QCOMPARE(Json::parse(onDisk(path).toStdString()), Json::parse(file.toStdString()));
    }
}

void tst_Store::callsBackOnceTheKeysAreKnown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    writeFile(path, "{\"products\": " + largeList() + R"(, "lang":"ru"})");
    HeldCheck held;
    Storage store(path, held.hook());
    const auto letGo = qScopeGuard([&] { held.letGo(); });
    QObject context;
    auto *gone = new QObject;
    int calls = 0;
    int goneCalls = 0;
    bool answeredAtOnce = false;
    store.whenKeysKnown(&context, [&] {
        ++calls;
        answeredAtOnce =
            held.answersAtOnce([&] { return *store.read("lang") == Json("ru") && !store.contains("x"); });
    });
    store.whenKeysKnown(gone, [&] { ++goneCalls; });
    delete gone;
    QCOMPARE(calls, 0); // never from within the call
    // Called while the large values are still being checked: it need not wait for them.
    QTRY_COMPARE(calls, 1);
    QVERIFY(answeredAtOnce);
    QVERIFY(!held.let);

    int laterCalls = 0;
    store.whenKeysKnown(&context, [&] { ++laterCalls; });
    QCOMPARE(laterCalls, 0);
    QTRY_COMPARE(laterCalls, 1);
    held.letGo();
    store.waitLoaded();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
    QCOMPARE(goneCalls, 0);
}

void tst_Store::startsReadingWhenAsked_data()
{
    QTest::addColumn<QString>("ask");
    for (const char *ask :
         {"read", "readText", "contains", "prepend", "content", "flush", "startLoading", "end"})
        QTest::newRow(ask) << QString::fromLatin1(ask);
}

void tst_Store::startsReadingWhenAsked()
{
    QFETCH(QString, ask);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    writeFile(path, R"({"lang":"ru","fm_number":"UZ17"})");
    {
        auto store = std::make_unique<Storage>(path, Storage::LoadStart::WhenAsked);
        QObject context;
        int calls = 0;
        store->whenKeysKnown(&context, [&] { ++calls; });
        store->write("navProducts", 5);
        QTest::qWait(50);
        QCOMPARE(calls, 0); // the file is not read yet
        // What the file holds when asked is what counts.
        writeFile(path, R"({"lang":"uz","fm_number":"UZ17"})");

        // Each of these starts the load rather than wait for it for ever.
        auto asked = std::async(std::launch::async, [&] {
            if (ask == "read")
                return *store->read("lang") == Json("uz");
            if (ask == "readText")
                return *store->readText("lang") == "\"uz\"";
            if (ask == "contains")
                return store->contains("fm_number");
            if (ask == "prepend") {
                store->prepend("operations", Json(1));
                return true;
            }
            if (ask == "content")
                return store->content().value("lang", "") == "uz";
            if (ask == "flush") {
                store->flush();
                return true;
            }
            if (ask == "startLoading")
                store->startLoading();
            else
                store.reset();
            return true;
        });
        const bool inTime = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!inTime)
            store->startLoading(); // ends the wait, so that the test fails rather than hangs
        QVERIFY(inTime);
        QVERIFY(asked.get());
        if (store) {
            QTRY_COMPARE(calls, 1);
            QCOMPARE(*store->read("lang"), Json("uz"));
            QCOMPARE(*store->read("navProducts"), Json(5));
        }
    }
    const QByteArray kept = R"({"lang":"uz","fm_number":"UZ17","navProducts":5)";
    QCOMPARE(onDisk(path), kept + (ask == "prepend" ? R"(,"operations":[1]})" : "}"));
}

void tst_Store::neverAskedLeavesTheFileAlone()
{
    // Neither read nor written: the store ends without reading the file, so even one that is not
    // JSON stays where it is.
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    writeFile(path, "not json");
    {
        Storage store(path, Storage::LoadStart::WhenAsked);
    }
    QCOMPARE(fileBytes(path), QByteArray("not json"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"cache"});
}

void tst_Store::smallChangesWriteWhatChanged_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"sale", "star", "resynchronised catalogue", "lang", "new key"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void tst_Store::smallChangesWriteWhatChanged()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Json plain = largeStore();
    const QByteArray file = QByteArray::fromStdString(plain.dump());
    writeFile(path, file);
    auto store = std::make_unique<Storage>(path);
    for (int i = 0; i < 3; ++i) {
        if (change == "sale") {
            const Json receipt = {{"receipt_seq", std::to_string(1000 + i)},
                                  {"items", Json::array({"Хлеб"})}};
            plain["operations"].insert(plain["operations"].begin(), receipt);
            store->prepend("operations", receipt);
        } else if (change == "star") {
            QVERIFY(star(*store, plain["products"], 4000 + i, true));
        } else if (change == "resynchronised catalogue") {
            // The catalogue's whole text again, one name changed.
            plain["products"][4000 + i]["n"] = "Хлеб " + std::to_string(i);
            store->writeText("products", plain["products"].dump());
        } else if (change == "lang") {
            plain["lang"] = i % 2 ? "ru" : "uz";
            store->write("lang", plain["lang"]);
        } else {
            plain["key" + std::to_string(i)] = i;
            store->write("key" + std::to_string(i), i);
        }
        const qint64 before = journalSize(path);
        store->flush();
        // A record of what changed: not the catalogue, not the archive.
        QVERIFY2(journalSize(path) - before < 512, qPrintable(QString::number(journalSize(path) - before)));
        QCOMPARE(fileBytes(path), file); // the file of today's layout stays as it was
        QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
    }
    {
        // As another instance, or the next start after a kill, would read it.
        Storage reader(path);
        QCOMPARE(reader.content(), plain);
    }
    endsWhole(store, path, plain);
}

void tst_Store::journalIsFoldedIntoTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Json plain = largeStore();
    writeFile(path, QByteArray::fromStdString(plain.dump()));
    Storage store(path);
    int folds = 0;
    for (int i = 0; i < 40; ++i) {
        const qint64 before = journalSize(path);
        plain["note"] = std::string(30000, char('a' + i % 26));
        store.write("note", plain["note"]);
        store.flush();
        folds += journalSize(path) < before ? 1 : 0; // taken into the file
        // Never more than half the file in records, so a read replays little.
        QVERIFY(journalSize(path) <= 24 + QFileInfo(path).size() / 2);
        QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
    }
    QVERIFY(folds >= 2);
    QVERIFY(folds <= 30); // most writes were records
}

void tst_Store::patchesChangeOnlyWhatTheyName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Json plain = largeStore();
    const QByteArray file = QByteArray::fromStdString(plain.dump());
    writeFile(path, file);
    const QString copy = dir.filePath("copy/cache");
    QVERIFY(QDir().mkpath(dir.filePath("copy")));
    {
        auto store = std::make_unique<Storage>(path);
        QVERIFY(store->heldInFile("products"));
        const StoreVersion opened = store->version("products");

        // Several in one call, each at a place of the text so far, lengthening and shortening it.
        std::string text = plain["products"].dump();
        std::vector<storeFile::Patch> patches;
        for (const auto &[entry, name] : {std::pair{7000, "Хлеб белый, нарезной"}, {10, "Х"}, {7999, ""}}) {
            plain["products"][entry]["n"] = name;
            patches.push_back(patchBetween(text, plain["products"].dump()));
            text = plain["products"].dump();
        }
        QVERIFY(store->patchText("products", opened, patches));
        QVERIFY(!store->stillHolds("products", opened));
        // Patches of a copy written over since change nothing.
        QVERIFY(!store->patchText("products", opened, {{0, 1, "{"}}));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store->patchText("products", store->version("products"),
                                                                     {{text.size() + 1, 0, "1"}}));
        QCOMPARE(*store->readText("products"), text);
        store->flush();
        QVERIFY(store->heldInFile("products"));
        QCOMPARE(fileBytes(path), file); // only the journal took them
        QVERIFY(journalSize(path) < 512);
        QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
        QCOMPARE(*store->read("products"), plain["products"]);

        // A whole text after the patches is compared with the patched text in the file.
        const qint64 before = journalSize(path);
        plain["products"][5000]["p"] = 2.5;
        store->writeText("products", plain["products"].dump());
        store->flush();
        QVERIFY(journalSize(path) - before < 512);
        QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::copy(storeFile::journalPath(path), storeFile::journalPath(copy)));
        endsWhole(store, path, plain);
    }
    // Where the journal had changed the text, the store holds it: patched there, then written.
    auto store = std::make_unique<Storage>(copy);
    QCOMPARE(store->content(), plain);
    QVERIFY(!store->heldInFile("products"));
    QVERIFY(star(*store, plain["products"], 0, true));
    store->flush();
    QCOMPARE(onDisk(copy), QByteArray::fromStdString(plain.dump()));
    endsWhole(store, copy, plain);
}

void tst_Store::patchesOfAnEarlierFileStayRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    std::vector<storeFile::Settled> settled; // the worker's, read once flush() has waited for it
    FileWriter writer(path, {}, [&](std::vector<storeFile::Settled> s) { settled = std::move(s); });
    const auto keyText = [](const char *key) {
        return std::make_shared<const std::string>(Json(key).dump() + ':');
    };
    const auto productsKey = keyText("products");
    const auto noteKey = keyText("note");
    const auto inFile = [&](const std::shared_ptr<const std::string> &key) {
        for (const storeFile::Settled &s : settled)
            if (s.was.key == key)
                return s.now;
        return std::shared_ptr<const storeFile::DiskText>();
    };
    const auto write = [&](storeFile::Part products, storeFile::Part note) {
        writer.submit(
            [snapshot = storeFile::Snapshot{std::move(products), std::move(note)}] { return snapshot; });
        writer.flush();
    };
    Json plain = {{"products", largeStore()["products"]}, {"note", "1"}};
    const auto marked = [&](int entry) {
        const std::string before = plain["products"].dump();
        plain["products"][entry]["is_favourite"] = true;
        return patchBetween(before, plain["products"].dump());
    };

    write({productsKey, std::make_shared<const std::string>(plain["products"].dump()), nullptr},
          {noteKey, std::make_shared<const std::string>("\"1\""), nullptr});
    const auto first = inFile(productsKey);
    QVERIFY(first);
    // A whole write, for a note longer than half the file, takes a star patched where the first
    // file holds the catalogue.
    const storeFile::Patch star1 = marked(10);
    plain["note"] = std::string(300000, 'n');
    const auto patched1 = std::make_shared<const storeFile::DiskText>(first->patched({star1}));
    write({productsKey, nullptr, patched1},
          {noteKey, std::make_shared<const std::string>(plain["note"].dump()), nullptr});
    QVERIFY(journalSize(path) == 0);
    const QByteArray whole = fileBytes(path);
    QCOMPARE(whole, QByteArray::fromStdString(plain.dump()));
    const auto second = inFile(productsKey);
    const auto note = inFile(noteKey);
    QVERIFY(second && note && second->file != first->file);

    // Patched further there before the store hears of the second file, then the same patches of
    // the second file's text, as the store makes them once it hears: each is a record.
    const storeFile::Patch star2 = marked(4000);
    const auto patched2 = std::make_shared<const storeFile::DiskText>(patched1->patched({star2}));
    write({productsKey, nullptr, patched2}, {noteKey, nullptr, note});
    QVERIFY(journalSize(path) > 0 && journalSize(path) < 512);
    QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
    const storeFile::Patch star3 = marked(7000);
    write({productsKey, nullptr, std::make_shared<const storeFile::DiskText>(patched2->patched({star3}))},
          {noteKey, nullptr, note});
    QVERIFY(journalSize(path) < 1024);
    QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
    const storeFile::Patch star4 = marked(7999);
    write({productsKey, nullptr,
           std::make_shared<const storeFile::DiskText>(second->patched({star2, star3, star4}))},
          {noteKey, nullptr, note});
    QVERIFY(journalSize(path) < 1024);
    QCOMPARE(fileBytes(path), whole);
    QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
}

void tst_Store::largeValuesAreReadBackFromTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Json plain = largeStore(3000);
    writeFile(path, QByteArray::fromStdString(plain.dump()));
    auto store = std::make_unique<Storage>(path);
    QCOMPARE(store->content(), plain);
    QVERIFY(store->heldInFile("products"));
    QVERIFY(store->heldInFile("operations"));
    QVERIFY(!store->heldInFile("lang"));
    const StoreVersion opened = store->version("products");
    QVERIFY(store->stillHolds("products", opened));

    // Stars go to the journal; the marked catalogue is read back from the file with their changes.
    for (const int marked : {10, 7000, 11}) {
        QVERIFY(star(*store, plain["products"], marked, marked != 11));
        const StoreVersion starred = store->version("products");
        store->flush();
        QVERIFY(!store->stillHolds("products", opened));
        QVERIFY(store->stillHolds("products", starred));
        QVERIFY(store->heldInFile("products"));
        QCOMPARE(*store->readText("products"), plain["products"].dump());
        QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
    }
    {
        Storage reader(path);
        QCOMPARE(reader.content(), plain);
    }

    // A new catalogue larger than the file is written whole, then read back from the new file
    // under the same version; the archive, read back from the file it replaced, moves with it.
    for (int i = 0; i < 20000; ++i)
        plain["products"].push_back({{"product_id", "n" + std::to_string(i)}, {"n", "Сок \\"}});
    store->writeText("products", plain["products"].dump());
    const StoreVersion fetched = store->version("products");
    store->flush();
    QVERIFY(store->heldInFile("products"));
    QVERIFY(store->heldInFile("operations"));
    QVERIFY(store->stillHolds("products", fetched));
    QCOMPARE(fileBytes(path), QByteArray::fromStdString(plain.dump()));
    QCOMPARE(*store->readText("products"), plain["products"].dump());
    QCOMPARE(*store->read("products"), plain["products"]);

    // A sale in front of an archive held in the file, then the last whole write at the end.
    const Json receipt = {{"receipt_seq", "9000"}, {"sum", 5}};
    plain["operations"].insert(plain["operations"].begin(), receipt);
    store->prepend("operations", receipt);
    store->flush();
    QCOMPARE(onDisk(path), QByteArray::fromStdString(plain.dump()));
    QCOMPARE(*store->read("operations"), plain["operations"]);
    endsWhole(store, path, plain);
}

void tst_Store::valueThatCannotBeReadBackIsNeverWrittenShort()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Json plain = largeStore();
    writeFile(path, QByteArray::fromStdString(plain.dump()));
    Storage store(path);
    store.waitLoaded();
    QVERIFY(store.heldInFile("products"));
    // The file cut short under the store, as a failing disk reads.
    QVERIFY(QFile::resize(path, 100));
    QVERIFY(!store.read("products"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.readText("products"));
    // A later write cannot take the catalogue along: it fails, and is tried again.
    QSignalSpy failing(&store, &Storage::writesFailingChanged);
    store.write("lang", "uz");
    QTRY_COMPARE_WITH_TIMEOUT(failing.size(), 1, 60000);
    QVERIFY(store.writesFailing());
    QCOMPARE(QFileInfo(path).size(), 100);
    QVERIFY(!QFile::exists(storeFile::journalPath(path)));
}

void tst_Store::valuesTheJournalLeftAloneAreReadBack_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("sale") << "sale";
    QTest::newRow("star") << "star";
}

void tst_Store::valuesTheJournalLeftAloneAreReadBack()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    Json plain = largeStore(3000);
    writeFile(path, QByteArray::fromStdString(plain.dump()));
    // The file and its journal as a kill leaves them: copied while the store runs.
    const QString killed = dir.filePath("killed/cache");
    {
        Storage store(path);
        store.waitLoaded();
        if (change == "sale") {
            const Json receipt = {{"receipt_seq", "9000"}, {"sum", 5}};
            plain["operations"].insert(plain["operations"].begin(), receipt);
            store.prepend("operations", receipt);
        } else {
            QVERIFY(star(store, plain["products"], 5, true));
        }
        store.flush();
        QVERIFY(QFile::exists(storeFile::journalPath(path)));
        QVERIFY(QDir().mkpath(dir.filePath("killed")));
        QVERIFY(QFile::copy(path, killed));
        QVERIFY(QFile::copy(storeFile::journalPath(path), storeFile::journalPath(killed)));
    }
    Storage reread(killed);
    QCOMPARE(reread.content(), plain);
    // What the journal changed is held; what it left alone is read back from the file.
    QCOMPARE(reread.heldInFile("products"), change == "sale");
    QCOMPARE(reread.heldInFile("operations"), change == "star");
    QCOMPARE(*reread.readText("products"), plain["products"].dump());
    QCOMPARE(*reread.readText("operations"), plain["operations"].dump());
}

void tst_Store::storeStoppedMidWayReadsWhole_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("record cut short") << "torn";
    QTest::newRow("zeros after the last record") << "zeros";
    QTest::newRow("full write stopped before the journal went") << "next, journal";
    QTest::newRow("full write stopped after the journal went") << "next";
    QTest::newRow("journal of another file") << "unmatched";
}

void tst_Store::storeStoppedMidWayReadsWhole()
{
    QFETCH(QString, state);
    // The states a kill can leave, made from a store's own files at each step.
    QTemporaryDir dir;
    const QString source = dir.filePath("source/cache");
    QDir().mkpath(dir.filePath("source"));
    Json first = largeStore();
    const QByteArray base = QByteArray::fromStdString(first.dump());
    writeFile(source, base);
    Json second = first;
    second["lang"] = "uz";
    Json third = second;
    third["operations"].insert(third["operations"].begin(), Json{{"receipt_seq", "9"}});
    QByteArray oneRecord;
    QByteArray twoRecords;
    {
        Storage store(source);
        store.write("lang", "uz");
        store.flush();
        oneRecord = fileBytes(storeFile::journalPath(source));
        store.prepend("operations", Json{{"receipt_seq", "9"}});
        store.flush();
        twoRecords = fileBytes(storeFile::journalPath(source));
        QVERIFY(twoRecords.size() > oneRecord.size());
    }

    const QString path = dir.filePath("cache");
    writeFile(path, base);
    Json expected;
    if (state == "torn") {
        writeFile(storeFile::journalPath(path), twoRecords.left(twoRecords.size() - 5));
        expected = second;
    } else if (state == "zeros") {
        writeFile(storeFile::journalPath(path), oneRecord + QByteArray(40, '\0'));
        expected = second;
    } else if (state.startsWith("next")) {
        writeFile(path + ".next", QByteArray::fromStdString(third.dump()));
        if (state.contains("journal"))
            writeFile(storeFile::journalPath(path), oneRecord);
        expected = third;
    } else {
        // The file replaced by another (a copy put back by hand): its journal is not applied.
        first["lang"] = "en";
        writeFile(path, QByteArray::fromStdString(first.dump()));
        writeFile(storeFile::journalPath(path), oneRecord);
        expected = first;
    }
    QCOMPARE(onDisk(path), QByteArray::fromStdString(expected.dump()));
    {
        Storage store(path);
        QCOMPARE(store.content(), expected);
        // The next write goes on from what was whole.
        store.write("x", 1);
        expected["x"] = 1;
        store.flush();
        QCOMPARE(onDisk(path), QByteArray::fromStdString(expected.dump()));
        QVERIFY(!QFile::exists(path + ".next"));
    }
    QCOMPARE(fileBytes(path), QByteArray::fromStdString(expected.dump()));
    const QStringList aside = QDir(dir.path()).entryList({"cache.journal.unmatched-*"}, QDir::Files);
    if (state == "unmatched") {
        QCOMPARE(aside.size(), 1); // never silently lost
        QCOMPARE(fileBytes(dir.filePath(aside.first())), oneRecord);
    } else {
        QVERIFY(aside.isEmpty());
    }
}

void tst_Store::killedWriterLeavesTheFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    int lastStep = 0;
    bool advanced = false;
    int withJournal = 0;
    for (int run = 0; run < 12; ++run) {
        QProcess child;
        child.start(QStringLiteral(KASSA_STORE_WRITER), {QStringLiteral("kill"), path});
        QVERIFY(child.waitForStarted());
        // Once it writes (a slow start under the sanitizers must not end every run early), kill it
        // at a random point of its writes: a record appended, a full write, the journal folded.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("ready"), 60000);
        QTest::qWait(int(QRandomGenerator::global()->bounded(0, 200)));
        child.kill(); // SIGKILL: no flush, no clean-up
        QVERIFY(child.waitForFinished());

        const QFileInfo journal(storeFile::journalPath(path));
        withJournal += journal.exists() && journal.size() > 24 ? 1 : 0;
        const QByteArray bytes = onDisk(path);
        const Json content = Json::parse(bytes.toStdString(), nullptr, false);
        QVERIFY2(content.is_object(), qPrintable(QString("run %1: the store is not whole").arg(run)));
        QCOMPARE(content["products"].size(), size_t(20000));
        QCOMPARE(content["products"][19999]["product_id"], Json("19999"));
        const int n = content["state"]["n"].get<int>();
        // Both names of one patched record, of this step or of one of the two before (a kill may
        // fall between the first write of a run and its first patch).
        const std::string name = content["products"][0]["product_name"];
        QCOMPARE(content["products"][19999]["product_name"], Json(name));
        const std::string prefix = "Товар";
        QVERIFY2(name.rfind(prefix, 0) == 0 && (name.size() == prefix.size() || name[prefix.size()] == ' '),
                 name.c_str());
        const int named = name.size() == prefix.size() ? 0 : std::atoi(name.c_str() + prefix.size() + 1);
        QVERIFY2(named >= n - 2 && named <= n, name.c_str());
        QCOMPARE(content["state"]["payload"].get<std::string>().size(), size_t(20000 + (n * 7919) % 400000));
        const Json &ops = content["operations"];
        QVERIFY(ops.size() == size_t(n) || ops.size() == size_t(n - 1));
        for (size_t i = 0; i < ops.size(); ++i)
            QCOMPARE(ops[i].get<int>(), int(ops.size() - i));
        QVERIFY(n >= lastStep); // never an older content than before the kill
        advanced = advanced || n > lastStep;
        lastStep = n;
    }
    QVERIFY(advanced);        // the lock left by a killed writer does not stop the next one
    QVERIFY(withJournal > 0); // the kills found records in the journal, not only whole files
}

void tst_Store::failedWritesAreReportedAndRetried_data()
{
    QTest::addColumn<bool>("readOnly"); // else: a full disk
    QTest::addColumn<bool>("journal");  // a store large enough that the change is a record
    QTest::newRow("full disk") << false << false;
    QTest::newRow("full disk, a record") << false << true;
    QTest::newRow("read-only file system") << true << false;
    QTest::newRow("read-only file system, a record") << true << true;
}

namespace {
QStringList capturedWarnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(text);
}
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

void tst_Store::failedWritesAreReportedAndRetried()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, journal);
    QTemporaryDir dir;
    const QString mount = dir.filePath("disk");
    QDir().mkpath(mount);
    if (!run("mount", {"-t", "tmpfs", "-o", journal ? "size=1m" : "size=256k", "tmpfs", mount}))
        QSKIP("cannot mount a small file system here");
    const auto unmount = qScopeGuard([&] { run("umount", {"-l", mount}); });
    const QString path = mount + "/cache";
    capturedWarnings.clear();
    const auto previous = qInstallMessageHandler(captureWarnings);
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });

    const QByteArray good = journal ? QByteArray::fromStdString(largeStore().dump()) : R"({"lang":"ru"})";
    writeFile(path, good);
    // What the disk has left is less than the record needs.
    const QString filler = mount + "/filler";
    if (journal)
        writeFile(filler, QByteArray(1024 * 1024 - good.size() - 64 * 1024, 'f'));
    if (readOnly)
        QVERIFY(run("mount", {"-o", "remount,ro", mount}));

    auto store = std::make_unique<Storage>(path);
    store->setRetryInterval(20);
    QSignalSpy spy(store.get(), &Storage::writesFailingChanged);
    QCOMPARE(*store->read("lang"), Json("ru"));
    QByteArray before = good;
    if (journal && !readOnly) {
        // A record that lands first: the one that fails comes after it in the journal.
        store->write("lang", "uz");
        store->flush();
        QVERIFY(QFile::exists(storeFile::journalPath(path)));
        before = onDisk(path);
        QVERIFY(before != good);
    }
    if (readOnly)
        store->write("lang", "uz");
    else if (journal)
        store->write("note", std::string(good.size() / 3, 'x')); // a record, more than the disk holds
    else
        store->write("products", std::string(400 * 1024, 'x')); // more than the disk holds
    QTRY_VERIFY(store->writesFailing());
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(onDisk(path), before); // the old content stays whole
    QVERIFY(store->read("lang").has_value());
    // The true cause, never a second instance.
    const QString log = capturedWarnings.join('\n');
    QVERIFY2(log.contains(readOnly ? "read-only file system" : "the disk is full"), qPrintable(log));
    QVERIFY2(!log.contains("another instance"), qPrintable(log));

    if (readOnly)
        QVERIFY(run("mount", {"-o", "remount,rw", mount}));
    else if (journal)
        QVERIFY(QFile::remove(filler)); // room again
    else
        store->write("products", "small"); // the newest content fits again
    // The retries keep going, and the newest content lands once the disk takes it.
    QTRY_VERIFY(!store->writesFailing());
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    store->flush();
    QCOMPARE(onDisk(path), QByteArray::fromStdString(store->content().dump()));
    if (journal)
        QCOMPARE(fileBytes(path), good); // the change went to the journal
    store.reset();
}

QTEST_GUILESS_MAIN(tst_Store)
#include "tst_store.moc"
