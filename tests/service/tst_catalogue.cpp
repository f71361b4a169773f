// The catalogue and classifier state holders and providers against the emulator.

#include "emulator_fixture.h"
#include "scripted_server.h"

#include "blocks/ikpu/ikpu_bloc.h"
#include "blocks/products/products_bloc.h"
#include "models/products_state.h"
#include "platform/http_client.h"
#include "services/fetch_error.h"
#include "services/ikpu_provider.h"
#include "services/ikpu_repository.h"
#include "services/products_provider.h"
#include "services/products_repository.h"
#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/state.h"
#include "utils/worker.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

// Drives the product and classifier holders, and the providers beneath them, against a local
// emulator or a server that sends raw scripted replies, then checks the emitted states, the
// store's contents and the requests made. A case usually prepares the store and a forced reply,
// attaches a log to a fresh holder before adding the first event, and waits until the log reaches
// the expected length. Direct provider calls pass through settle, which turns an exception into
// text that a table row can hold. Before each row the emulator is reset and the stored "products"
// rewritten; other store keys and the global state carry over. Json is declared a metatype so that
// it can be a column of the data tables.
Q_DECLARE_METATYPE(Json)

namespace {

const char *stateName(const ProductsState &s)
{
    // The names follow the order of the variant's alternatives, because index() picks the entry.
    // An alternative added or moved in ProductsState needs the same change here, or the tests
    // compare wrong names or read past the array.
    static const char *names[] = {"Loading", "Loaded", "Error"};
    return names[s.index()];
}
const char *stateName(const IkpuState &s)
{
    // The order is again that of the variant. Three different loaded names let a test tell which
    // kind of event produced the nodes, which latestIkpuEventWins depends on.
    static const char *names[] = {"Loading", "Loaded", "SearchLoaded", "FavLoaded", "Error"};
    return names[s.index()];
}

// Every state a holder emits, in order.
template <typename Bloc, typename State> struct StateLog
{
    // Attach the log before the first event, since earlier states are not replayed. The lambda
    // keeps the log's address, so the log must stay where it was built for as long as the holder
    // may emit. Holder and log share a thread, so a state emitted inside add() is already logged
    // when add() returns.
    explicit StateLog(Bloc &bloc)
    {
        QObject::connect(&bloc, &Bloc::stateChanged, &bloc, [this](const State &s) { states.push_back(s); });
    }
    QStringList names() const
    {
        QStringList out;
        for (const State &s : states)
            out << QLatin1String(stateName(s));
        return out;
    }
    // Copies of the emitted states. A logged loaded state shares ownership of its list, so the
    // list stays readable and keeps its address after the holder has moved on.
    std::vector<State> states;
};
using ProductsLog = StateLog<ProductsBloc, ProductsState>;
using IkpuLog = StateLog<IkpuBloc, IkpuState>;

// How a provider call ended: "ok", the text of a FetchRecordsError, or the kind of other failure.
QString describe(std::exception_ptr failure)
{
    try {
        // An exception_ptr does not reveal its type, so the failure is thrown again and sorted by
        // the handlers below. The pointer must not be null.
        std::rethrow_exception(failure);
    } catch (const FetchRecordsError &e) {
        return QString::fromUtf8(e.what());
    } catch (const CatalogueTooLargeError &e) {
        // The full text is kept because it is also what the error state shows;
        // failedFetchKeepsStoredCatalogue compares both with the same string.
        return QString::fromUtf8(e.what());
    } catch (const HttpError &) {
        // Reduced to its kind, so that rows do not depend on the wording of a transport failure.
        return QStringLiteral("HttpError");
    } catch (const ConversionError &) {
        return QStringLiteral("ConversionError");
    } catch (...) {
        return QStringLiteral("other");
    }
}

// QCoro::waitFor never returns from a task that throws, so the failure is caught in here.
QCoro::Task<QString> settle(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // A handler may co_return but not co_await, so the outcome is worked out here without
        // suspending.
        co_return describe(std::current_exception());
    }
    co_return QStringLiteral("ok");
}
template <typename T> QCoro::Task<QString> settle(QCoro::Task<T> task, T &value)
{
    try {
        // The result goes into the caller's variable, because the coroutine's own result is the
        // outcome text. That variable must outlive the coroutine; outcomeOf and valueOf ensure it
        // by blocking until the task ends. On failure it keeps its initial value.
        value = co_await std::move(task);
    } catch (...) {
        co_return describe(std::current_exception());
    }
    co_return QStringLiteral("ok");
}

QString outcomeOf(QCoro::Task<void> task)
{
    // Blocks the test while an event loop runs, so network replies, timers and other holders'
    // handlers are served during the wait.
    return QCoro::waitFor(settle(std::move(task)));
}
template <typename T> QString outcomeOf(QCoro::Task<T> task)
{
    // T has to be default constructible. The value itself is dropped: callers of this overload
    // care about the outcome alone.
    T value;
    return QCoro::waitFor(settle(std::move(task), value));
}
// The value of a call expected to succeed; an empty value, with a warning, when it failed.
template <typename T> T valueOf(QCoro::Task<T> task)
{
    T value;
    const QString outcome = QCoro::waitFor(settle(std::move(task), value));
    // The warning names the cause, since the caller would otherwise see just a failed comparison
    // on an empty value.
    if (outcome != QLatin1String("ok"))
        qWarning() << "call failed:" << outcome;
    return value;
}

// Lets work handed to the thread pool finish and its results reach their coroutines.
void settlePoolWork()
{
    // One round waits for the running jobs and then delivers their results. A coroutine resumed
    // that way may hand the pool another job, which needs a further round; three rounds cover
    // chains of up to three such steps.
    for (int i = 0; i < 3; ++i) {
        workerPool().waitForDone();
        QCoreApplication::processEvents();
    }
}

// Compared character for character with what() of the exception, so a change of wording there has
// to be made here too.
const QString fetchError = QStringLiteral("Exception: Error fetching records");
// One product with an id and a name of its own, so that a store still holding it can be told from
// one that took over a served list.
const Json storedBefore = Json::parse(R"([{"product_id":"old","product_name":"Старый товар"}])");
// Milliseconds. It is an upper bound: the waiting macros go on as soon as their condition holds,
// so a passing run does not spend it.
constexpr int replyWait = 10000;
// 1048576 bytes. The expected message in failedFetchKeepsStoredCatalogue_data names it as 1 МБ, so
// the two change together.
constexpr qint64 kLimit = 1024 * 1024; // the catalogue's limit in the tests of oversized replies

Json forced(const char *path, Json spec)
{
    // The spec is a copy, so the caller's object stays as it was. For example, a spec of
    // {"status":500} for /api/v1/products becomes {"path":"/api/v1/products","status":500}.
    spec["path"] = path;
    return spec;
}

} // namespace

class tst_Catalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Test functions run in the order of declaration. This one needs a store without "fav_ikpu",
    // so it stays ahead of those that write that key.
    void favouritesBeforeAnyMark();

    void productsFetch_data();
    void productsFetch();
    void productsFromStore();
    void picturesReadBackFromTheStoreFile();
    void productsFromUnreadableStore_data();
    void productsFromUnreadableStore();
    void syncProducts_data();
    void syncProducts();
    void favouriteMarksSurviveReload_data();
    void favouriteMarksSurviveReload();
    void failedFetchKeepsStoredCatalogue_data();
    void failedFetchKeepsStoredCatalogue();

    void requestShapes_data();
    void requestShapes();
    void searchTextReachesServiceWhole();

    void classifierReplyReadInItsCharset_data();
    void classifierReplyReadInItsCharset();
    void ikpuEvents_data();
    void ikpuEvents();
    void statesFollowReplyOrder();
    void neverLeftLoading_data();
    void neverLeftLoading();
    void latestIkpuEventWins_data();
    void latestIkpuEventWins();
    void holderGoneBeforeReply_data();
    void holderGoneBeforeReply();

private:
    // The catalogue as the emulator serves it right now.
    Json serviceCatalogue();

    // One emulator serves the whole class: initTestCase starts it and init resets it before each
    // row, so forced replies and journal entries are not meant to pass from one row to the next.
    EmulatorFixture m_emulator;
};

void tst_Catalogue::initTestCase()
{
    // A store of this run alone: the HOME of the test outlives it.
    QFile::remove(Storage::defaultPath());
    // A failure here makes Qt Test skip the remaining functions, so none of them runs without an
    // emulator.
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    // Fixed because the search rows expect lang=ru in the query.
    state::appLanguage = QStringLiteral("ru");
}

void tst_Catalogue::init()
{
    QVERIFY(m_emulator.reset());
    // The known starting point for each row: a test that finds this list afterwards knows that the
    // failed fetch did not touch the store.
    storage().write("products", storedBefore);
}

Json tst_Catalogue::serviceCatalogue()
{
    // Asks the emulator directly, past the providers under test, so the expected list does not
    // depend on their code.
    const auto reply = m_emulator.request("GET", "/api/v1/products?node=root");
    // The last argument turns exceptions off: an unreadable body gives a discarded value, which is
    // not an object and ends below as a null Json.
    const Json body = Json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    // Removes this helper's own request from the journal. productsFromStore expects an empty
    // journal right after using it.
    m_emulator.clearJournal();
    return body.is_object() ? body.value("data", Json()) : Json();
}

void tst_Catalogue::favouritesBeforeAnyMark()
{
    if (storage().contains("fav_ikpu"))
        QSKIP("the store already holds favourites");
    IkpuBloc bloc(std::make_unique<IkpuRepository>());
    IkpuLog log(bloc);
    bloc.add(IkpuGetFavEvent{});
    // Compared without waiting, so both states have to be emitted before add() returns: favourites
    // come from the store and need no reply.
    QCOMPARE(log.names(), (QStringList{"Loading", "FavLoaded"}));
    // A missing key counts as an empty list of favourites, not as an error.
    QVERIFY(std::get<IkpuFavLoadedState>(log.states.back()).nodes.empty());
}

void tst_Catalogue::productsFetch_data()
{
    QTest::addColumn<Json>("force"); // how GET /api/v1/products is answered; null: as the emulator does
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<bool>("stored"); // the reply's list replaced the store's copy

    const QStringList loaded{"Loading", "Loaded"};
    const QStringList error{"Loading", "Error"};
    const auto answer = [](const char *body) {
        return forced("/api/v1/products", {{"status", 200}, {"body", body}});
    };
    QTest::newRow("service catalogue") << Json() << loaded << true;
    // An empty list is a valid catalogue: it is shown as Loaded and replaces the stored one.
    QTest::newRow("empty list") << answer(R"({"data":[]})") << loaded << true;
    QTest::newRow("status 500") << forced("/api/v1/products", {{"status", 500}}) << error << false;
    QTest::newRow("dropped connection") << forced("/api/v1/products", {{"drop", true}}) << error << false;
    QTest::newRow("not JSON") << answer("<html>busy</html>") << error << false;
    QTest::newRow("no data") << answer(R"({"success":true})") << error << false;
    QTest::newRow("data not a list") << answer(R"({"data":{"product_name":"x"}})") << error << false;
    QTest::newRow("entry not an object") << answer(R"({"data":[1]})") << error << false;
    // A single entry that cannot be read refuses the whole reply; it is not dropped to save the
    // rest.
    QTest::newRow("entry without a name") << answer(R"({"data":[{"product_id":"1"}]})") << error << false;
}

void tst_Catalogue::productsFetch()
{
    QFETCH(Json, force);
    QFETCH(QStringList, states);
    QFETCH(bool, stored);

    // What the store should hold afterwards.
    const Json list = !stored           ? storedBefore
                      : force.is_null() ? serviceCatalogue()
                                        : Json::parse(force["body"].get<std::string>())["data"];
    if (!force.is_null())
        QVERIFY(m_emulator.force(force));

    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    ProductsLog log(bloc);
    bloc.add(ProductsLoadEvent{});
    QCOMPARE(log.names(), QStringList{"Loading"}); // at once, before any reply
    // Two states are awaited whatever the row: Loading, then the result. The names are compared
    // afterwards, so a wrong result shows up as a difference in names rather than as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(log.states.size(), size_t(2), replyWait);
    QCOMPARE(log.names(), states);
    QCOMPARE(stateName(bloc.state()), stateName(log.states.back()));

    // Read as soon as the second state has arrived, so the store must already give back the new
    // list when Loaded is emitted. After an error it must still hold storedBefore.
    QCOMPARE(*storage().read("products"), list);
    if (stored) {
        // Reached for successful rows alone, because std::get throws when the last state is an
        // error.
        const auto &products = *std::get<ProductsLoadedState>(log.states.back()).products;
        QCOMPARE(products.size(), list.size());
        for (size_t i = 0; i < products.size(); ++i)
            QCOMPARE(products[i]->product_name, toQString(list[i]["product_name"].get<std::string>()));
    }
}

void tst_Catalogue::productsFromStore()
{
    // The store holds the star's form after a favourite mark.
    Json list = serviceCatalogue();
    // Item 1 gets the mark and item 0 stays without one, so both are needed.
    QVERIFY(list.size() >= 2);
    Json stored = Json::array();
    for (const Json &item : list)
        stored.push_back(Product::fromJson(item).toJson());
    stored[1]["is_favourite"] = true;
    storage().write("products", stored);

    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    ProductsLog log(bloc);
    bloc.add(ProductsLoadedEvent{});
    // Opening from the store emits Loaded without a Loading before it, unlike a fetch.
    QTRY_COMPARE(log.names(), QStringList{"Loaded"}); // converted off the UI thread
    const auto &products = *std::get<ProductsLoadedState>(log.states.back()).products;
    QCOMPARE(products.size(), list.size());
    for (size_t i = 0; i < products.size(); ++i)
        QCOMPARE(*products[i], Product::fromJson(list[i]));
    // The marks have checks of their own because list was taken before item 1 was marked.
    QCOMPARE(products[0]->is_favourite, false);
    QCOMPARE(products[1]->is_favourite, true);
    // Zero holds because serviceCatalogue cleared its own request from the journal.
    QCOMPARE(m_emulator.journal().size(), 0u); // nothing asked of the service

    // Asked again while the store still holds that list: the same records, not a second copy.
    const std::shared_ptr<Lines> first = std::get<ProductsLoadedState>(log.states.back()).products;
    bloc.add(ProductsLoadedEvent{});
    QTRY_COMPARE(log.names(), (QStringList{"Loaded", "Loaded"}));
    // Compares the pointers, so an equal list in a second allocation would fail.
    QCOMPARE(std::get<ProductsLoadedState>(log.states.back()).products, first);
    // Once the store holds another list, it is read anew.
    stored[0]["product_name"] = "Другой";
    storage().write("products", stored);
    bloc.add(ProductsLoadedEvent{});
    QTRY_COMPARE(log.names(), (QStringList{"Loaded", "Loaded", "Loaded"}));
    const std::shared_ptr<Lines> again = std::get<ProductsLoadedState>(log.states.back()).products;
    // The old list is still held by first, so the new one cannot have been given its address and
    // the comparison is meaningful.
    QVERIFY(again != first);
    QCOMPARE(again->size(), list.size());
    QCOMPARE(again->front()->product_name, QStringLiteral("Другой"));
}

void tst_Catalogue::picturesReadBackFromTheStoreFile()
{
    // Pictures enough for the store to read the catalogue back from its file.
    Json list = Json::array();
    // Each picture is 40000 copies of one letter: A for item 0, C for item 2 and D for item 3. The
    // different letters would show a picture read back from the wrong place. Item 1 has a null
    // picture, the case with nothing to read back.
    for (int i = 0; i < 4; ++i)
        list.push_back({{"product_id", std::to_string(i)},
                        {"product_name", "Фото " + std::to_string(i)},
                        {"product_image", i == 1 ? Json() : Json(std::string(40000, char('A' + i)))}});
    QVERIFY(m_emulator.force(
        forced("/api/v1/products", {{"status", 200}, {"body", Json{{"data", list}}.dump()}})));
    // Takes the holder's current state, which must be Loaded, and pairs where each picture comes
    // from with its content. A picture read from the file must still give the same value.
    const auto pictures = [](const ProductsBloc &bloc) {
        const auto &products = *std::get<ProductsLoadedState>(bloc.state()).products;
        std::vector<std::pair<bool, Json>> out; // read back from the file, and as shown
        for (const ProductPtr &p : products)
            out.emplace_back(p->product_image.readFromFile(), p->product_image.json());
        return out;
    };
    const std::vector<std::pair<bool, Json>> expected{{true, list[0]["product_image"]},
                                                      {false, Json()},
                                                      {true, list[2]["product_image"]},
                                                      {true, list[3]["product_image"]}};

    // Fetched: once the file holds the new catalogue.
    {
        ProductsBloc bloc(std::make_unique<ProductsRepository>());
        // wait() notices just the emissions that come while it runs, so the test relies on
        // picturesWalked arriving through the event loop and not from inside add().
        QSignalSpy walked(&bloc, &ProductsBloc::picturesWalked);
        bloc.add(ProductsLoadEvent{});
        QVERIFY(walked.wait(replyWait));
        QCOMPARE(pictures(bloc), expected);
    }
    // Opened from the store.
    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    // The first holder is gone by now, so this one has to build its records from the store.
    QSignalSpy walked(&bloc, &ProductsBloc::picturesWalked);
    bloc.add(ProductsLoadedEvent{});
    QVERIFY(walked.wait(replyWait));
    QCOMPARE(pictures(bloc), expected);
    // The pictures must also be whole when the catalogue is read through the store itself, not
    // just through the records.
    QCOMPARE(*storage().read("products"), list);
}

void tst_Catalogue::productsFromUnreadableStore_data()
{
    QTest::addColumn<Json>("stored");
    QTest::newRow("not a list") << Json();
    // The first entry is readable, so this row shows that one bad entry refuses the whole list.
    QTest::newRow("entry not an object") << Json::parse(R"([{"product_name":"a"},"b"])");
    QTest::newRow("entry unreadable") << Json::parse(R"([{"product_name":"a"},{"product_name":5}])");
}

void tst_Catalogue::productsFromUnreadableStore()
{
    QFETCH(Json, stored);
    storage().write("products", stored);
    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    ProductsLog log(bloc);
    bloc.add(ProductsLoadedEvent{});
    // No state is expected, so there is nothing to wait for, and a retrying comparison with an
    // empty log would pass at once. The conversion is therefore run to its end first.
    settlePoolWork();
    QCOMPARE(log.names(), QStringList());
    // Loading is also the state a new holder starts in; the failed read leaves it there.
    QCOMPARE(stateName(bloc.state()), "Loading");
}

void tst_Catalogue::syncProducts_data()
{
    QTest::addColumn<Json>("force");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("service catalogue") << Json() << "ok";
    QTest::newRow("status 500") << forced("/api/v1/products", {{"status", 500}}) << fetchError;
    // The body alone would be acceptable, as the "empty list" row of productsFetch shows. The
    // status is what refuses it: 201 does not count as success here.
    QTest::newRow("status 201") << forced("/api/v1/products", {{"status", 201}, {"body", R"({"data":[]})"}})
                                << fetchError;
    // The three failures stay distinguishable: a refused status, a broken transfer and a body of
    // the wrong form each end in another kind of exception.
    QTest::newRow("dropped connection") << forced("/api/v1/products", {{"drop", true}}) << "HttpError";
    QTest::newRow("data not a list") << forced("/api/v1/products",
                                               {{"status", 200}, {"body", R"({"data":null})"}})
                                     << "ConversionError";
}

void tst_Catalogue::syncProducts()
{
    QFETCH(Json, force);
    QFETCH(QString, outcome);

    // Taken before the reply is forced, because this request goes to the same path and would
    // otherwise meet the forced answer.
    const Json served = serviceCatalogue();
    // Former values that a failed resynchronisation must leave.
    state::setDataProducts(std::make_shared<const Json>(storedBefore));
    // Seeds the loaded records to match the stored list, so that after a failure all three copies
    // can be compared with storedBefore.
    state::itemsLoaded() = {Product::fromJsonPtr(storedBefore[0])};
    if (!force.is_null())
        QVERIFY(m_emulator.force(force));

    QCOMPARE(outcomeOf(ProductsProvider().syncProducts()), outcome);

    const bool ok = outcome == QLatin1String("ok");
    const Json expected = ok ? served : storedBefore;
    // The store, the shared Json and the loaded records change together or not at all. On success
    // all three hold the served list; on failure all three still hold the single "old" entry.
    QCOMPARE(*storage().read("products"), expected);
    QCOMPARE(state::dataProducts(), expected);
    QCOMPARE(state::itemsLoaded().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(*state::itemsLoaded()[i], Product::fromJson(expected[i]));
}

void tst_Catalogue::favouriteMarksSurviveReload_data()
{
    QTest::addColumn<bool>("sync");
    QTest::newRow("getProducts") << false;
    QTest::newRow("syncProducts") << true;
}

void tst_Catalogue::favouriteMarksSurviveReload()
{
    QFETCH(bool, sync);

    // The store's copy in the star's form, with the second item marked; the third is still in the
    // service's form with a mark added; the first item is not in the copy at all.
    const Json served = serviceCatalogue();
    // Items 1 and 2 get marks, item 0 is left out of the stored copy, and a fourth item gives an
    // unmarked one after the marked pair.
    QVERIFY(served.size() >= 4);
    Json stored = Json::array();
    // Starting at 1 shifts the copy by one place: stored[0] is served[1] and stored[1] is
    // served[2]. Marks carried over by position would land on items 0 and 1, and the checks below
    // would catch that.
    for (size_t i = 1; i < served.size(); ++i)
        stored.push_back(Product::fromJson(served[i]).toJson());
    stored[0]["is_favourite"] = true;
    stored[1] = served[2];
    stored[1]["is_favourite"] = true;
    storage().write("products", stored);

    Lines products;
    if (sync) {
        QCOMPARE(outcomeOf(ProductsProvider().syncProducts()), QStringLiteral("ok"));
        products = state::itemsLoaded();
        // The shared Json must carry the marks as well, not just the store.
        QCOMPARE(state::dataProducts(), *storage().read("products"));
    } else {
        products = valueOf(ProductsProvider().getProducts());
    }

    const Json now = *storage().read("products");
    QCOMPARE(now.size(), served.size());
    QCOMPARE(products.size(), served.size());
    for (size_t i = 0; i < served.size(); ++i) {
        // Indices into the served list: these are the items marked above as stored[0] and
        // stored[1].
        const bool marked = i == 1 || i == 2;
        QCOMPARE(now[i].value("is_favourite", false), marked);
        QCOMPARE(products[i]->is_favourite, marked);
        // Apart from the marks, the store holds the items as they arrived.
        Json item = now[i];
        // Both sides drop the mark before the comparison; erasing a key that is not there does
        // nothing.
        Json original = served[i];
        item.erase("is_favourite");
        original.erase("is_favourite");
        QCOMPARE(item, original);
    }
}

void tst_Catalogue::failedFetchKeepsStoredCatalogue_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("outcome"); // of the resynchronisation; empty: any HttpError

    // A valid catalogue of 200 products, so in the rows below it is the transfer, the size or the
    // status that spoils the reply and not the content.
    QByteArray body = R"({"data":[)";
    for (int i = 0; i < 200; ++i)
        body += (i ? "," : "") + QByteArray(R"({"product_id":"n)") + QByteArray::number(i) +
                R"(","product_name":"Новый товар"})";
    body += "]}";
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    const QString tooLarge =
        QStringLiteral("Каталог слишком велик для памяти этой кассы: ответ службы больше 1 "
                       "МБ. Сохранённый каталог оставлен без изменений.");
    // The header promises the full length but half of it follows before the server closes, so the
    // client can tell that the reply is incomplete.
    QTest::newRow("cut in the middle") << head + body.left(body.size() / 2) << "HttpError";
    // Spaces after the closing brace keep the JSON valid while the body passes the limit by its
    // own size, so nothing but the size speaks against it.
    const QByteArray padded = body + QByteArray(kLimit, ' ');
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Pieces of 65536 bytes, each preceded by its size in hexadecimal, which is 10000 for a full
    // piece. No total is declared, so the client has to count what arrives.
    for (qsizetype at = 0; at < padded.size(); at += 0x10000) {
        const QByteArray piece = padded.mid(at, 0x10000);
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    QTest::newRow("over the limit, chunked") << chunked << tooLarge;
    // Declares 1048577 bytes, one over the limit, but sends just the short body. The expected
    // message shows that the declared length is enough to refuse the reply, before that many bytes
    // arrive.
    QTest::newRow("over the limit, declared")
        << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kLimit + 1) + "\r\n\r\n" + body
        << tooLarge;
    // Neither a length nor chunks: the body ends when the server closes, so the size is again
    // known only by counting.
    QTest::newRow("over the limit, until close")
        << "HTTP/1.1 200 OK\r\n\r\n" + body + QByteArray(kLimit, ' ') << tooLarge;
    QTest::newRow("status 500") << "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " +
                                       QByteArray::number(body.size()) + "\r\n\r\n" + body
                                << fetchError;
}

void tst_Catalogue::failedFetchKeepsStoredCatalogue()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);

    setHttpReplyLimit(kLimit / 16, kLimit);
    // The guard runs even when a failed check returns early, so the small limit does not reach the
    // tests that follow.
    const auto restore = qScopeGuard([] { setHttpReplyLimit(0); });
    // The scripted server gives the same reply on each connection, so the load and the later
    // resynchronisation meet the same failure.
    ReplyingService service(reply);
    // A snapshot is used because init does not set this global: it holds whatever an earlier test
    // left.
    const Json dataBefore = state::dataProducts();
    {
        ProductsBloc bloc(std::make_unique<ProductsRepository>());
        ProductsLog log(bloc);
        bloc.add(ProductsLoadEvent{});
        QTRY_COMPARE_WITH_TIMEOUT(log.states.size(), size_t(2), replyWait);
        QCOMPARE(log.names(), (QStringList{"Loading", "Error"}));
        // Only a catalogue too large to hold has words of its own for the screens.
        const bool tooLarge = outcome.startsWith(QStringLiteral("Каталог слишком велик"));
        // Other failures leave the message empty, so a screen can tell whether there is a specific
        // text to show.
        QCOMPARE(std::get<ProductsErrorState>(log.states.back()).message, tooLarge ? outcome : QString());
    }
    QCOMPARE(*storage().read("products"), storedBefore);
    QCOMPARE(outcomeOf(ProductsProvider().syncProducts()), outcome);
    QCOMPARE(*storage().read("products"), storedBefore);
    QVERIFY(state::dataProducts() == dataBefore);
}

void tst_Catalogue::requestShapes_data()
{
    QTest::addColumn<int>("call"); // 0 getProducts, 1 syncProducts, 2 getIkpu, 3 searchIkpu
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("jsonContentType");

    QTest::newRow("getProducts") << 0 << "/api/v1/products"
                                 << "node=root" << false;
    // refresh=1 is the one difference between the two catalogue requests.
    QTest::newRow("syncProducts") << 1 << "/api/v1/products"
                                  << "node=root&refresh=1" << false;
    QTest::newRow("getIkpu") << 2 << "/api/v1/products/ikpu_info"
                             << "node=001" << true;
    // The escapes are the UTF-8 bytes of "Сок", two for each letter: С is D0 A1, о is D0 BE and к
    // is D0 BA.
    QTest::newRow("searchIkpu") << 3 << "/api/v1/products/by_params"
                                << "text=%D0%A1%D0%BE%D0%BA&lang=ru" << true;
}

void tst_Catalogue::requestShapes()
{
    QFETCH(int, call);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(bool, jsonContentType);

    QString outcome;
    switch (call) {
    case 0:
        outcome = outcomeOf(ProductsProvider().getProducts());
        break;
    case 1:
        outcome = outcomeOf(ProductsProvider().syncProducts());
        break;
    case 2:
        outcome = outcomeOf(IkpuProvider().getIkpu(QStringLiteral("001")));
        break;
    default:
        outcome = outcomeOf(IkpuProvider().searchIkpu(QStringLiteral("Сок")));
    }
    QCOMPARE(outcome, QStringLiteral("ok"));

    const Json journal = m_emulator.journal();
    // Exactly one request: a repeated or additional call to the service would fail here.
    QCOMPARE(journal.size(), 1u);
    QCOMPARE(toQString(journal[0]["method"].get<std::string>()), QStringLiteral("GET"));
    QCOMPARE(toQString(journal[0]["path"].get<std::string>()), path);
    QCOMPARE(toQString(journal[0]["query"].get<std::string>()), query);
    QCOMPARE(toQString(journal[0]["body"].get<std::string>()), QString());
    QStringList contentTypes;
    // The search for the header ignores case, but the name is collected as recorded, so the
    // comparison below expects it in lower case. Collecting a list also reveals a header sent
    // twice.
    for (const Json &header : journal[0]["headers"])
        if (toQString(header[0].get<std::string>())
                .compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0)
            contentTypes << toQString(header[0].get<std::string>()) + ": " +
                                toQString(header[1].get<std::string>());
    QCOMPARE(contentTypes, jsonContentType ? QStringList{"content-type: application/json"} : QStringList());
}

void tst_Catalogue::searchTextReachesServiceWhole()
{
    // Each of these characters could damage a query: a bare & would end the text parameter, #
    // would cut the query off and + could be read as a space. Expected are & as %26, = as %3D, #
    // as %23, the space as %20, + as %2B, the Cyrillic е as %D0%B5 and % as %25.
    QCOMPARE(outcomeOf(IkpuProvider().searchIkpu(QStringLiteral("a&b=c#d +е%"))), QStringLiteral("ok"));
    const Json journal = m_emulator.journal();
    QCOMPARE(journal.size(), 1u);
    QCOMPARE(toQString(journal[0]["query"].get<std::string>()),
             QStringLiteral("text=a%26b%3Dc%23d%20%2B%D0%B5%25&lang=ru"));
}

void tst_Catalogue::classifierReplyReadInItsCharset_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("name");

    const QByteArray utf8 = QStringLiteral("Часы").toUtf8();
    QTest::newRow("charset named") << "application/json; charset=utf-8" << QStringLiteral("Часы");
    // The reply's bytes are the same in both rows. Read as Latin-1, the 8 bytes of the four
    // letters become 8 separate characters.
    QTest::newRow("no charset: Latin-1") << "application/json" << QString::fromLatin1(utf8);
}

void tst_Catalogue::classifierReplyReadInItsCharset()
{
    QFETCH(QString, contentType);
    QFETCH(QString, name);

    QVERIFY(m_emulator.force(
        forced("/api/v1/products/ikpu_info", {{"status", 200},
                                              {"content_type", contentType.toStdString()},
                                              {"body", R"({"data":[{"code":"091","name":"Часы"}]})"}})));
    const auto nodes = valueOf(IkpuProvider().getIkpu(QStringLiteral("root")));
    // Checked first because a failed call gives an empty list, and indexing it would be undefined.
    QCOMPARE(nodes.size(), size_t(1));
    QCOMPARE(nodes[0].name, Json(name.toStdString()));
}

void tst_Catalogue::ikpuEvents_data()
{
    QTest::addColumn<int>("event"); // 0 level, 1 search, 2 favourites
    QTest::addColumn<Json>("force");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("codes"); // of the nodes; ignored for errors

    const char *level = "/api/v1/products/ikpu_info";
    const char *search = "/api/v1/products/by_params";
    const auto answer = [](const char *path, const char *body) {
        return forced(path, {{"status", 200}, {"body", body}});
    };

    QTest::newRow("level") << 0 << Json() << "Loaded" << QStringList{"001", "002", "003"};
    QTest::newRow("level 500") << 0 << forced(level, {{"status", 500}}) << "Error" << QStringList();
    QTest::newRow("level dropped") << 0 << forced(level, {{"drop", true}}) << "Error" << QStringList();
    QTest::newRow("level not JSON") << 0 << answer(level, "oops") << "Error" << QStringList();
    QTest::newRow("level data not a list")
        << 0 << answer(level, R"({"data":{"code":"001"}})") << "Error" << QStringList();
    QTest::newRow("level node not an object")
        << 0 << answer(level, R"({"data":["001"]})") << "Error" << QStringList();
    QTest::newRow("search") << 1 << Json() << "SearchLoaded"
                            << QStringList{"02009001002001001", "02009001003001001"};
    QTest::newRow("search 500") << 1 << forced(search, {{"status", 500}}) << "Error" << QStringList();
    QTest::newRow("search dropped") << 1 << forced(search, {{"drop", true}}) << "Error" << QStringList();
    // The inner object is there but has no content, which counts as an error and not as a search
    // without results.
    QTest::newRow("search without content")
        << 1 << answer(search, R"({"data":{"data":{}}})") << "Error" << QStringList();
    QTest::newRow("search data a list") << 1 << answer(search, R"({"data":[]})") << "Error" << QStringList();
    QTest::newRow("favourites") << 2 << Json() << "FavLoaded" << QStringList{"001", "00401001001001001"};
}

void tst_Catalogue::ikpuEvents()
{
    QFETCH(int, event);
    QFETCH(Json, force);
    QFETCH(QString, result);
    QFETCH(QStringList, codes);

    if (!force.is_null())
        QVERIFY(m_emulator.force(force));
    // Written for each row, though just the favourites event expects it back. The key stays in the
    // store afterwards, so latestIkpuEventWins writes its own value.
    storage().write("fav_ikpu",
                    Json::parse(R"([{"code":"001","name":"Живые животные","count":null,"parent_id":null},
        {"code":"00401001001001001","name":"Молоко","count":null,"parent_id":null}])"));

    IkpuBloc bloc(std::make_unique<IkpuRepository>());
    IkpuLog log(bloc);
    if (event == 0)
        bloc.add(IkpuLoadEvent{QStringLiteral("root")});
    else if (event == 1)
        bloc.add(IkpuSearchEvent{QStringLiteral("Сок")});
    else
        bloc.add(IkpuGetFavEvent{});
    QTRY_COMPARE_WITH_TIMEOUT(log.states.size(), size_t(2), replyWait);
    QCOMPARE(log.names(), (QStringList{"Loading", result}));
    QCOMPARE(stateName(bloc.state()), stateName(log.states.back()));

    if (result == QLatin1String("Error"))
        return;
    // One visitor serves the three loaded states: the requires test selects those with a nodes
    // member, and the others give an empty vector. Both branches must return the same type, as
    // std::visit demands.
    const std::vector<Ikpu> nodes = std::visit(
        [](const auto &s) {
            if constexpr (requires { s.nodes; })
                return s.nodes;
            else
                return std::vector<Ikpu>();
        },
        log.states.back());
    QStringList got;
    for (const Ikpu &node : nodes)
        got << jsonRead::textForm(node.code);
    if (event == 0 && force.is_null()) {
        // The service's top level: the codes "001" to "118" without "077", in order.
        QCOMPARE(got.size(), 117);
        // The full count was checked above; the row lists just the first three codes.
        got = got.mid(0, codes.size());
        QCOMPARE(nodes[0].icon, Ikpu::getIcon(QStringLiteral("001")).value());
    }
    if (event == 1)
        got = got.filter(QStringLiteral("0200900100"));
    QCOMPARE(got, codes);
}

void tst_Catalogue::latestIkpuEventWins_data()
{
    // The path to delay has to belong to the slow event: ikpu_info for a level, by_params for a
    // search. Otherwise the later event would not overtake anything.
    QTest::addColumn<QString>("slowPath");
    QTest::addColumn<int>("slowEvent");  // 0 level, 1 search
    QTest::addColumn<int>("laterEvent"); // -1 none, 0 level, 1 search, 2 favourites
    QTest::addColumn<QStringList>("states");

    const QString level = QStringLiteral("/api/v1/products/ikpu_info");
    const QString search = QStringLiteral("/api/v1/products/by_params");
    // The rows without a later event show that the slow reply does arrive while the test waits.
    QTest::newRow("slow search alone") << search << 1 << -1 << QStringList{"Loading", "SearchLoaded"};
    // Each event emits its own Loading at once, hence two in a row. SearchLoaded is missing
    // because the overtaken reply must not be shown.
    QTest::newRow("slow search, then the top level")
        << search << 1 << 0 << QStringList{"Loading", "Loading", "Loaded"};
    QTest::newRow("slow search, then favourites")
        << search << 1 << 2 << QStringList{"Loading", "Loading", "FavLoaded"};
    QTest::newRow("slow level alone") << level << 0 << -1 << QStringList{"Loading", "Loaded"};
    QTest::newRow("slow level, then a search")
        << level << 0 << 1 << QStringList{"Loading", "Loading", "SearchLoaded"};
}

void tst_Catalogue::statesFollowReplyOrder()
{
    storage().write("products", storedBefore);
    // The delay lets the read from the store finish first, which fixes the order of the two
    // results.
    QVERIFY(m_emulator.force({{"path", "/api/v1/products"}, {"delay_ms", 300}}));
    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    ProductsLog log(bloc);
    bloc.add(ProductsLoadEvent{});
    bloc.add(ProductsLoadedEvent{}); // answered first, from the store
    // One Loading for two events: it belongs to the fetch, while the store event adds none. Unlike
    // the classifier, where a later event silences the earlier reply, the catalogue shows both
    // results as they arrive.
    QTRY_COMPARE(log.names(), (QStringList{"Loading", "Loaded"}));
    QCOMPARE(std::get<ProductsLoadedState>(log.states.back()).products->size(), storedBefore.size());
    // The fetch comes back later: its list is shown, and it is what the store holds.
    QTRY_COMPARE_WITH_TIMEOUT(log.names(), (QStringList{"Loading", "Loaded", "Loaded"}), replyWait);
    const Json stored = *storage().read("products");
    const auto &shown = *std::get<ProductsLoadedState>(bloc.state()).products;
    // Guards the comparison below: had the fetch not replaced the store, the old list would agree
    // with itself.
    QVERIFY(stored != storedBefore);
    QCOMPARE(shown.size(), stored.size());
    for (size_t i = 0; i < shown.size(); ++i)
        QCOMPARE(*shown[i], Product::fromJson(stored[i]));
}

void tst_Catalogue::neverLeftLoading_data()
{
    QTest::addColumn<Json>("force");
    QTest::addColumn<QString>("last");
    QTest::newRow("fetch succeeds") << Json{{"path", "/api/v1/products"}, {"delay_ms", 200}} << "Loaded";
    // Both rows delay the reply by 200 ms, so that the failing read from the store is over while
    // the fetch is still pending.
    QTest::newRow("fetch fails") << Json{{"path", "/api/v1/products"}, {"delay_ms", 200}, {"status", 500}}
                                 << "Error";
}

void tst_Catalogue::neverLeftLoading()
{
    QFETCH(Json, force);
    QFETCH(QString, last);
    storage().write("products", Json("not a list")); // the store read fails
    QVERIFY(m_emulator.force(force));
    ProductsBloc bloc(std::make_unique<ProductsRepository>());
    ProductsLog log(bloc);
    bloc.add(ProductsLoadEvent{});
    bloc.add(ProductsLoadedEvent{}); // a later event whose read fails
    QTRY_COMPARE_WITH_TIMEOUT(log.states.size(), size_t(2), replyWait);
    // The failed read emits nothing and must not cancel the fetch. Were the fetch dropped as
    // outdated, the log would stop at Loading and the wait above would time out.
    QCOMPARE(log.names(), (QStringList{"Loading", last}));
    QCOMPARE(QLatin1String(stateName(bloc.state())), last);
}

void tst_Catalogue::latestIkpuEventWins()
{
    QFETCH(QString, slowPath);
    QFETCH(int, slowEvent);
    QFETCH(int, laterEvent);
    QFETCH(QStringList, states);

    // Gives the favourites event a valid list of its own, whatever earlier tests left under this
    // key.
    storage().write("fav_ikpu", Json::array());
    // Two delayed replies: one for the holder's slow event and one for the probe below, which must
    // not overtake it.
    QVERIFY(m_emulator.force({{"path", slowPath.toStdString()}, {"delay_ms", 300}, {"times", 2}}));

    IkpuBloc bloc(std::make_unique<IkpuRepository>());
    IkpuLog log(bloc);
    const auto raise = [&bloc](int event) {
        if (event == 0)
            bloc.add(IkpuLoadEvent{QStringLiteral("root")});
        else if (event == 1)
            bloc.add(IkpuSearchEvent{QStringLiteral("Сок")});
        else
            bloc.add(IkpuGetFavEvent{});
    };
    raise(slowEvent);
    if (laterEvent >= 0) {
        raise(laterEvent);
        // Two Loading states and the later event's result make three. Waiting for them first shows
        // that the later event finished before the probe is sent.
        QTRY_VERIFY_WITH_TIMEOUT(log.states.size() >= 3, replyWait);
    }
    // A second request on the slow path is answered after the first one: once it is back, the
    // first reply has reached the holder too.
    const QString probe = slowEvent == 0 ? outcomeOf(IkpuProvider().getIkpu(QStringLiteral("root")))
                                         : outcomeOf(IkpuProvider().searchIkpu(QStringLiteral("Сок")));
    QCOMPARE(probe, QStringLiteral("ok"));
    // Waits for at least the expected number, not exactly that number, so a surplus state reaches
    // the comparison below and is reported by name.
    QTRY_VERIFY_WITH_TIMEOUT(size_t(states.size()) <= log.states.size(), replyWait);
    // Delivers what is still queued, so a late state from the overtaken event would be logged
    // before the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(log.names(), states);
    QCOMPARE(stateName(bloc.state()), qPrintable(states.last()));
}

void tst_Catalogue::holderGoneBeforeReply_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("catalogue") << "/api/v1/products";
    QTest::newRow("classifier level") << "/api/v1/products/ikpu_info";
    QTest::newRow("classifier search") << "/api/v1/products/by_params";
}

void tst_Catalogue::holderGoneBeforeReply()
{
    QFETCH(QString, path);
    // One delayed reply is for the holder's request on this path and one for the probe. Requests
    // on the other paths are not delayed by this row.
    QVERIFY(m_emulator.force({{"path", path.toStdString()}, {"delay_ms", 200}, {"times", 2}}));
    {
        auto products = std::make_unique<ProductsBloc>(std::make_unique<ProductsRepository>());
        auto ikpu = std::make_unique<IkpuBloc>(std::make_unique<IkpuRepository>());
        products->add(ProductsLoadEvent{});
        ikpu->add(IkpuLoadEvent{QStringLiteral("root")});
        // Two classifier requests are pending at once, so the holder is destroyed with an
        // overtaken event as well as a current one. No event loop runs before the block ends, so
        // none of the replies can have been handled yet.
        ikpu->add(IkpuSearchEvent{QStringLiteral("Сок")});
    }
    // The replies come back to handlers whose holders are gone; a second slow request on the same
    // path returns after them.
    const QString probe = path.endsWith(QLatin1String("products"))
                              ? outcomeOf(ProductsProvider().getProducts())
                          : path.endsWith(QLatin1String("ikpu_info"))
                              ? outcomeOf(IkpuProvider().getIkpu(QStringLiteral("root")))
                              : outcomeOf(IkpuProvider().searchIkpu(QStringLiteral("Сок")));
    // There is no holder left to compare, so the test consists in getting this far: the orphaned
    // replies must be handled without touching the destroyed objects.
    QCOMPARE(probe, QStringLiteral("ok"));
    QCoreApplication::processEvents();
}

// Creates a QCoreApplication, which gives the tests an event loop for sockets and timers without
// needing a display.
QTEST_GUILESS_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
