// The catalogue's edits and look-ups against the emulator: what is sent, what the emulator keeps,
// and what it refuses.

#include "emulator_fixture.h"
#include "models/products_state.h"
#include "run_task.h"
#include "services/catalogue_requests.h"
#include "services/package_lookup.h"
#include "services/products_provider.h"
#include "utils/env.h"
#include "utils/state.h"

#include <QtTest>

using namespace catalogue;

// The refusal table carries ProductFields in a test column, and addColumn and QFETCH look the type
// up in Qt's metatype system. The macro specialises a Qt template, so it has to stand at global
// scope with the qualified name.
Q_DECLARE_METATYPE(catalogue::ProductFields)

namespace {

// Shared by water() and the package look-up row. The package number in water() is one of the
// packages the emulator lists for this code, so changing one means changing the other.
const QString waterCode = QStringLiteral("02201001001001001");

// A product the emulator accepts as it stands. The refusal rows each spoil one field of it, so a
// 400 there can come only from that field.
ProductFields water(const QString &name = QStringLiteral("Вода «Тест» 1 л"))
{
    ProductFields f;
    f.name = name;
    // The half shows that a fraction survives the trip; it is exact in binary, so the JSON
    // comparison below needs no tolerance.
    f.price = 4500.5;
    f.barcode = QStringLiteral("4780099999991");
    f.parentId = QStringLiteral("11");
    f.classifierCode = waterCode;
    f.package = 1545083;
    f.packageName = QStringLiteral("бутылка");
    return f;
}

// The catalogue as the emulator serves it now, by id.
QMap<QString, EmulatorFixture::Json> catalogueOf(EmulatorFixture &emulator)
{
    // Asks the emulator directly instead of going through the provider, so the tests see what was
    // really stored and not what the client believes. The request itself lands in the journal too,
    // so a test that counts journal entries must not call this first.
    const auto reply = emulator.request("GET", "/api/v1/products?node=root");
    QMap<QString, EmulatorFixture::Json> byId;
    const auto body = EmulatorFixture::Json::parse(reply.body.toStdString(), nullptr, false);
    for (const auto &item : body["data"])
        byId.insert(QString::fromStdString(item["product_id"].get<std::string>()), item);
    // Ids are the keys, so the size of the map is the number of distinct ids; the tests use it to
    // notice entries added or lost.
    return byId;
}

// The tests read no id from a product's SaveReply, so a new product is found by its name. The map
// is walked in id order and the first match wins; without a match the result is a null string.
QString idByName(EmulatorFixture &emulator, const QString &name)
{
    const auto all = catalogueOf(emulator);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it.value()["product_name"] == name.toStdString())
            return it.key();
    return QString();
}

} // namespace

// Tests run a client call through runTask() and then look at the other side: the journal for what
// was sent, catalogueOf() for what was kept. A reply alone would not show that a refused edit left
// the catalogue untouched.
class tst_CatalogueEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void groupListSendsItsHeadersAndListsGroupsOnly();
    void groupListRefusedFallsBackToStore();
    void barcodeLookUp_data();
    void barcodeLookUp();
    void packageLookUp_data();
    void packageLookUp();
    void createdProductShowsInNextCatalogueAndKeepsFavourites();
    void productRefusals_data();
    void productRefusals();
    void updateChangesTheStoredProduct();
    void deletion_data();
    void deletion();
    void groupCreationAndMove();
    void groupMoveIntoOwnSubtreeRefused_data();
    void groupMoveIntoOwnSubtreeRefused();
    void groupTimeOut();

private:
    // One emulator process serves the whole class. Its edits and journal outlive a single test,
    // which is why init() has to reset it.
    EmulatorFixture m_emulator;
};

void tst_CatalogueEdits::initTestCase()
{
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
}

// Qt calls this before each test function and before each row of a table, so no row sees the edits
// or the journal of the one before.
void tst_CatalogueEdits::init()
{
    QVERIFY(m_emulator.reset());
}

// The groups arrive flattened, each parent before its children, with one dash per level in the
// name: "--Пиво" sits under "-Алкоголь", which sits under "Напитки".
void tst_CatalogueEdits::groupListSendsItsHeadersAndListsGroupsOnly()
{
    const GroupListReply reply = runTask(getGroupList());
    QCOMPARE(reply.kind, GroupListReply::Answered);
    QStringList names;
    for (const GroupSelect &g : reply.groups) {
        QVERIFY(g.isGroup);
        names << g.productName;
    }
    // Only the first six names are compared, so groups further down may change freely. A shorter
    // list still fails, because mid() then returns fewer names.
    QCOMPARE(names.mid(0, 6),
             QStringList({"Напитки", "-Вода", "-Соки", "-Алкоголь", "--Пиво", "Продукты питания"}));
    const auto journal = m_emulator.journal();
    // Exactly one request: the list must come from a single call. The size check also guards the
    // indexing below, since QCOMPARE leaves the function when it fails.
    QCOMPARE(journal.size(), size_t(1));
    QCOMPARE(journal[0]["query"], "groups=1");
    // Headers are kept as name and value pairs, and dump() writes no blanks, so one pair can be
    // searched for as text. The match is case-sensitive, so the name has to be recorded in lower
    // case.
    QVERIFY(journal[0]["headers"].dump().find(R"(["access-control-allow-credentials","true"])") !=
            std::string::npos);
}

void tst_CatalogueEdits::groupListRefusedFallsBackToStore()
{
    // The local store gets one group and one product, so the fallback has to filter as well as
    // read: only the group may come back.
    storage().write("products", Json::array({Json{{"product_id", "g1"},
                                                  {"parent_product_id", nullptr},
                                                  {"is_group", true},
                                                  {"product_name", "Склад"}},
                                             Json{{"product_id", "p1"},
                                                  {"parent_product_id", "g1"},
                                                  {"is_group", false},
                                                  {"product_name", "Товар"}}}));
    // No status is given, so the refusal arrives as HTTP 200 and only the body tells that the call
    // failed.
    QVERIFY(m_emulator.force({{"path", "/api/v1/products"}, {"body", R"({"success":false})"}}));
    const GroupListReply reply = runTask(getGroupList());
    QCOMPARE(reply.kind, GroupListReply::Refused);
    QCOMPARE(reply.groups.size(), size_t(1));
    QCOMPARE(reply.groups[0].productName, QStringLiteral("Склад"));
}

void tst_CatalogueEdits::barcodeLookUp_data()
{
    QTest::addColumn<QString>("barcode");
    // The enum travels as an int, which spares a metatype registration; rows and comparison both
    // cast.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("sentQuery");
    // The blanks at both ends of the input are missing from the expected query, so trimming has to
    // happen before the request is built.
    QTest::newRow("found, blanks trimmed")
        << " 4780012340017 " << int(BarcodeReply::Found) << "02201001001002001"
        << "lang=ru&gtin=4780012340017";
    QTest::newRow("unknown code") << "4000000000001" << int(BarcodeReply::NotFound) << ""
                                  << "lang=ru&gtin=4000000000001";
    // "&" must leave as %26 and "=" as %3D. Sent as they are, they would end the gtin value at 47
    // and add a second lang parameter.
    QTest::newRow("query characters stay in the value") << "47&lang=uz" << int(BarcodeReply::NotFound) << ""
                                                        << "lang=ru&gtin=47%26lang%3Duz";
}

void tst_CatalogueEdits::barcodeLookUp()
{
    QFETCH(QString, barcode);
    QFETCH(int, kind);
    QFETCH(QString, code);
    QFETCH(QString, sentQuery);
    const BarcodeReply reply = runTask(lookUpBarcode(barcode));
    QCOMPARE(int(reply.kind), kind);
    QCOMPARE(reply.code, code);
    if (reply.kind == BarcodeReply::Found)
        QVERIFY(!reply.name.isEmpty());
    // The look-up is the latest entry in the journal. Its query is compared undecoded, because
    // decoding would hide a missing escape.
    const auto journal = m_emulator.journal();
    QCOMPARE(journal.back()["path"], "/api/v1/products/by_params/");
    QCOMPARE(QString::fromStdString(journal.back()["query"].get<std::string>()), sentQuery);
}

void tst_CatalogueEdits::packageLookUp_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QStringList>("packages");
    QTest::newRow("known code") << waterCode << false << QStringList({"бутылка", "штука"});
    // A rejected code still counts as an answered reply; codeIncorrect carries the rejection and
    // the list stays empty.
    QTest::newRow("rejected code") << "99999999999999999" << true << QStringList();
}

void tst_CatalogueEdits::packageLookUp()
{
    QFETCH(QString, code);
    QFETCH(bool, rejected);
    QFETCH(QStringList, packages);
    const PackageReply reply = runTask(getPackages(code));
    QCOMPARE(reply.kind, PackageReply::Answered);
    QCOMPARE(reply.codeIncorrect, rejected);
    QStringList names;
    // An absent list and an empty one are treated alike. value_or() returns a temporary vector,
    // which the range-for keeps alive for the whole loop.
    for (const PackageEntry &e : reply.entries.value_or(std::vector<PackageEntry>{}))
        names << e.text;
    QCOMPARE(names, packages);
}

void tst_CatalogueEdits::createdProductShowsInNextCatalogueAndKeepsFavourites()
{
    // The first sync fills the local store, which the dereference below relies on.
    runTask(ProductsProvider().syncProducts());
    // A favourite marked locally, then a product created and the catalogue resynchronised.
    Json stored = *storage().read("products");
    // The mark is written to the local store and not sent to the emulator, so the second sync has
    // to carry it over by product id while it replaces the rest.
    for (Json &item : stored)
        if (item["product_id"] == "10001")
            item["is_favourite"] = true;
    storage().write("products", std::move(stored));

    const SaveReply saved = runTask(createProduct(water()));
    QCOMPARE(saved.status, 200);
    QVERIFY(saved.message && saved.message->contains(QStringLiteral("Вода «Тест» 1 л")));
    runTask(ProductsProvider().syncProducts());

    const QString id = idByName(m_emulator, QStringLiteral("Вода «Тест» 1 л"));
    QVERIFY(!id.isEmpty());
    // Both flags start false, so an empty or incomplete list fails instead of passing unseen.
    bool created = false;
    bool favourite = false;
    for (const ProductPtr &p : state::itemsLoaded()) {
        if (p->fiscal_product_id == id) {
            created = true;
            QCOMPARE(p->product_price, 4500.5);
            QCOMPARE(p->fiscal_parent_group_id, std::optional<QString>(QStringLiteral("11")));
            // The package was given as the number 1545083 and comes back as text.
            QCOMPARE(p->product_package, std::optional<QString>(QStringLiteral("1545083")));
        }
        if (p->fiscal_product_id == QStringLiteral("10001"))
            favourite = p->is_favourite;
    }
    QVERIFY(created);
    QVERIFY(favourite);
}

// Every row calls a lambda on the spot to spoil one field of a fresh water().
void tst_CatalogueEdits::productRefusals_data()
{
    QTest::addColumn<ProductFields>("fields");
    QTest::newRow("parent that does not exist") << [] {
        ProductFields f = water();
        f.parentId = QStringLiteral("nope");
        return f;
    }();
    QTest::newRow("parent that is a product") << [] {
        ProductFields f = water();
        // This id exists but belongs to a product, so a check for mere existence would let it
        // through.
        f.parentId = QStringLiteral("10001");
        return f;
    }();
    QTest::newRow("package of another code") << [] {
        ProductFields f = water();
        f.package = 42;
        return f;
    }();
    QTest::newRow("short classifier code") << [] {
        ProductFields f = water();
        // 13 digits where waterCode has 17.
        f.classifierCode = QStringLiteral("0220100100100");
        return f;
    }();
}

// The same fields go through creation and update, since both have to apply the same checks. The
// unchanged count shows that nothing was added, the old name that 10001 was not overwritten.
void tst_CatalogueEdits::productRefusals()
{
    QFETCH(ProductFields, fields);
    const int before = catalogueOf(m_emulator).size();
    QCOMPARE(runTask(createProduct(fields)).status, 400);
    QCOMPARE(runTask(updateProduct(QStringLiteral("10001"), fields)), 400);
    QCOMPARE(catalogueOf(m_emulator).size(), before);
    QCOMPARE(catalogueOf(m_emulator)["10001"]["product_name"], "Вода «Hydrolife» 0,5 л");
}

void tst_CatalogueEdits::updateChangesTheStoredProduct()
{
    ProductFields f = water(QStringLiteral("Вода переименованная"));
    f.parentId = QString(); // the form's empty group: the top level
    // This choice has to arrive as two fields that agree: a null percentage and
    // product_without_vat set to true.
    f.vatChoice = 1;
    f.productType = 7;
    QCOMPARE(runTask(updateProduct(QStringLiteral("10001"), f)), 200);
    // The entry is copied out of a temporary map. If the id were missing, operator[] would yield a
    // null value and the comparisons would fail.
    const auto item = catalogueOf(m_emulator)["10001"];
    QCOMPARE(item["product_name"], "Вода переименованная");
    QCOMPARE(item["product_price"], 4500.5);
    QVERIFY(item["parent_product_id"].is_null());
    QVERIFY(item["product_vat_percent"].is_null());
    QCOMPARE(item["product_without_vat"], true);
    QVERIFY(item["product_image"].is_string()); // the update carries no picture and keeps the old one
    // An id nobody has gives 404, an id of the wrong kind gives 400.
    QCOMPARE(runTask(updateProduct(QStringLiteral("no-such"), f)), 404);
    QCOMPARE(runTask(updateProduct(QStringLiteral("11"), f)), 400); // a group is no product
}

void tst_CatalogueEdits::deletion_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("product") << "10001" << true;
    QTest::newRow("group holding entries") << "10" << false;
    QTest::newRow("unknown id") << "no-such" << false;
    QTest::newRow("id that would change the path") << "../10001" << false;
}

void tst_CatalogueEdits::deletion()
{
    QFETCH(QString, id);
    QFETCH(bool, deleted);
    const auto before = catalogueOf(m_emulator);
    QCOMPARE(runTask(deleteProduct(id)), deleted);
    const auto after = catalogueOf(m_emulator);
    // A deleted id must be gone, a kept one must remain, and an unknown one must not appear. For
    // "../10001" both sides are false, so it is the size check that shows product 10001 was not
    // deleted in its place.
    QCOMPARE(after.contains(id), before.contains(id) && !deleted);
    QCOMPARE(after.size(), before.size() - (deleted ? 1 : 0));
}

void tst_CatalogueEdits::groupCreationAndMove()
{
    const GroupCreated created = runTask(createGroup(QStringLiteral("Соки & нектары"), QStringLiteral("10")));
    QVERIFY(created.success);
    QVERIFY(created.productId);
    const QString id = *created.productId;
    QCOMPARE(catalogueOf(m_emulator)[id]["parent_product_id"], "10");

    // The group is renamed and moved from 10 to 20 in one call, and both changes are read back
    // from the emulator.
    QVERIFY(runTask(updateGroup(id, QStringLiteral("Нектары"), QStringLiteral("20"))));
    const auto item = catalogueOf(m_emulator)[id];
    QCOMPARE(item["product_name"], "Нектары");
    QCOMPARE(item["parent_product_id"], "20");

    // A deleted group's id cannot be reused as a parent.
    QVERIFY(runTask(deleteProduct(id)));
    const GroupCreated orphan = runTask(createGroup(QStringLiteral("Сироты"), id));
    QVERIFY(!orphan.success);
    QVERIFY(orphan.reason && orphan.reason->contains(id)); // the service's reason reaches the form
    // An update without a parent throws, whereas a refused parent comes back as a result with a
    // reason; callers have to handle both.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             runTask(updateGroup(QStringLiteral("11"), "Вода", std::nullopt)));
}

// Each of these parents would close a loop in the tree. 131 lies two levels below 10, so looking
// only at the new parent's own parent would miss it.
void tst_CatalogueEdits::groupMoveIntoOwnSubtreeRefused_data()
{
    QTest::addColumn<QString>("parent");
    QTest::newRow("itself") << "10";
    QTest::newRow("its child") << "13";
    QTest::newRow("its grandchild") << "131";
}

void tst_CatalogueEdits::groupMoveIntoOwnSubtreeRefused()
{
    QFETCH(QString, parent);
    const GroupUpdated refused =
        runTask(updateGroup(QStringLiteral("10"), QStringLiteral("Напитки"), parent));
    QVERIFY(!refused);
    QVERIFY(refused.reason && !refused.reason->isEmpty());
    // Group 10 was at the top level and must still be there after the refusal.
    QVERIFY(catalogueOf(m_emulator)["10"]["parent_product_id"].is_null());
}

void tst_CatalogueEdits::groupTimeOut()
{
    // The client gives up after 50 ms while the emulator holds the reply for 1000 ms, so the
    // time-out is certain and the test stays quick.
    timing::groupSave = std::chrono::milliseconds(50);
    QVERIFY(m_emulator.force({{"path", "/api/v1/products/"}, {"delay_ms", 1000}}));
    const GroupCreated late = runTask(createGroup(QStringLiteral("Поздно"), std::nullopt));
    QVERIFY(!late.success);
    QVERIFY(!late.reason); // the stand-in reply gives none
    // Creation posts to the collection path, an update goes to the path of the group itself, so
    // each needs a forced delay of its own.
    QVERIFY(m_emulator.force({{"path", "/api/v1/products/11"}, {"delay_ms", 1000}}));
    // The stand-in reply has no "data": a failure with a description, not a refusal.
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        runTask(updateGroup(QStringLiteral("11"), QStringLiteral("Вода"), QStringLiteral("10"))));
    // The override is global, so it is cleared for whatever saves a group next.
    timing::groupSave.reset();
}

QTEST_GUILESS_MAIN(tst_CatalogueEdits)
#include "tst_catalogue_edits.moc"
