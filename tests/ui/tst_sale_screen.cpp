// The sale screen: the picker's group navigation and its "navProducts" record, the favourite
// star, the marking dialog, the scanner on screen, and a cashier tapping and scanning products
// into the cart of the emulator's catalogue.

#include "desk_fixture.h"
#include "emulator_fixture.h"

#include "blocks/products/products_bloc.h"
#include "models/receipt.h"
#include "platform/http_client.h"
#include "platform/scale.h"
#include "platform/timing.h"
#include "platform/wedge_listener.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/home/unsent_poll.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/order/order_slidable_product.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/products/mark_label_textarea.h"
#include "ui/widgets/products/product_grid.h"
#include "ui/widgets/products/product_list.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QtTest>

namespace {

// One type serves for groups and products. A parent of nullopt puts the entry at the top level,
// otherwise it names the id of the group that holds it. The mark is set just for marked products
// and is left without a value for the rest.
ProductPtr make(const QString &id, const QString &name, std::optional<QString> parent, bool isGroup = false,
                const QString &barcode = {}, bool marked = false)
{
    auto p = std::make_shared<Product>();
    p->fiscal_product_id = id;
    p->fiscal_parent_group_id = std::move(parent);
    p->is_group = isGroup;
    p->product_name = name;
    p->product_barcode = barcode;
    p->product_price = 1500;
    p->product_package_name = QStringLiteral("шт");
    if (marked)
        p->product_mark = true;
    return p;
}

// Two levels of groups, a marked product and barcodes that share a prefix.
std::shared_ptr<Lines> smallCatalogue()
{
    // The list order differs from the order on screen: the top level is expected as Напитки,
    // Сигареты, Хлеб, Хлеб ржаной, although Хлеб comes before Сигареты here. Tests that take an
    // entry by index rely on this order, for example at(3) for Вода. The digits 47800000000 begin
    // four of the barcodes and are absent from that of Сигареты.
    return std::make_shared<Lines>(Lines{make("g1", "Напитки", std::nullopt, true),
                                         make("g2", "Соки", "g1", true),
                                         make("p1", "Сок яблочный", "g2", false, "4780000000011"),
                                         make("p2", "Вода", "g1", false, "4780000000028"),
                                         make("p3", "Хлеб", std::nullopt, false, "4780000000035"),
                                         make("p4", "Сигареты", std::nullopt, false, "4600000000042", true),
                                         make("p5", "Хлеб ржаной", std::nullopt, false, "4780000000036")});
}

// The record is stored as a string that itself holds JSON, hence the second parse. If it is absent
// or not a string, a null Json comes back. Callers compare dump() with literal text, so the order
// of the keys matters too.
Json navProducts()
{
    const auto stored = storage().read("navProducts");
    return stored && stored->is_string() ? Json::parse(stored->get<std::string>()) : Json();
}

// The cart is asked through a product that carries nothing but the id, so the count has to be
// found by id alone.
int cartCount(const QString &id)
{
    Product probe;
    probe.fiscal_product_id = id;
    return rootReceipt().getProductCount(probe);
}

// Sends key releases without presses. A line edit takes its text from presses, so nothing is typed
// anywhere, and a reaction can come from the scanner's listener alone. Codes must be ASCII, as
// each character is cut to a char.
void scan(QWindow *window, const QString &code)
{
    for (QChar c : code)
        QTest::keyRelease(window, char(c.toLatin1()));
    QTest::keyRelease(window, Qt::Key_Return);
}

// Keys pressed and released on the window, as a keyboard or a scanner sends them; "\n" is Enter.
void keysAt(QWindow *window, const QString &keys)
{
    // Unlike scan(), each key is pressed as well as released, so a focused field receives the text
    // and whoever handles the scan has to deal with what was typed.
    for (QChar c : keys) {
        if (c == u'\n')
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::keyClick(window, char(c.toLatin1()));
    }
}

// Looks among the rows the model has at this moment, not in the whole catalogue. Rows without a
// product are skipped, and -1 means the name is not on the shown level.
int rowOf(const ProductList *list, const QString &name)
{
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (const ProductPtr p = list->model()->product(row); p && p->product_name == name)
            return row;
    return -1;
}

void clearCart()
{
    // The list is emptied in place rather than replaced, so whoever holds the same list sees it
    // empty. The flip afterwards announces the change.
    rootReceipt().items->clear();
    state::receiptChange().flip();
}

// Opens the named groups of the picker's catalogue one inside the other.
void openGroups(ProductList &list, const QStringList &names)
{
    // Each name must exist in the loaded catalogue, since the result of the search is used without
    // a check. The order must go from the outer group to the inner one, because every call goes
    // one level deeper.
    const Lines &items = list.itemsLoaded();
    for (const QString &name : names)
        list.openGroup(**std::find_if(items.begin(), items.end(),
                                      [&](const ProductPtr &p) { return p->product_name == name; }));
}

// `count` products at the top level, loaded by the catalogue state holder as the sale screen finds it.
void loadRootProducts(int count)
{
    // Goes through the store and the state holder instead of handing a list to the picker, so that
    // a HomePage opened afterwards finds a loaded catalogue. The load is asynchronous, so the
    // helper waits until the loaded list has `count` entries.
    Json stored = Json::array();
    for (int i = 0; i < count; ++i)
        stored.push_back(
            make(QStringLiteral("r%1").arg(i), QStringLiteral("Товар %1").arg(i), std::nullopt)->toJson());
    storage().write("products", stored);
    productsBloc().add(ProductsLoadedEvent{});
    QTRY_VERIFY([&] {
        const auto *l = std::get_if<ProductsLoadedState>(&productsBloc().state());
        return l && l->products && l->products->size() == stored.size();
    }());
}

} // namespace

// The tests share one emulator, one store and one catalogue state holder, while the navigator and
// the cart are made fresh around each test. Qt Test runs the slots in the order of declaration,
// and the first ones depend on it: failedLoadShowsRetry needs an empty store, and
// tooLargeCatalogueShowsItsMessage loads the service's catalogue again for the test after it.
class tst_SaleScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // First: the store has no catalogue yet, so the screen fetches the emulator's.
    void failedLoadShowsRetry();
    void tooLargeCatalogueShowsItsMessage();
    void cashierTapsAndScansIntoTheCart();
    void navigationSequence();
    void levelSurvivesASearch_data();
    void levelSurvivesASearch();
    void longResultsGrowAsScrolled();
    void favouriteStarWritesTheCurrentCatalogue();
    void newestSearchWins_data();
    void newestSearchWins();
    void markingDialogSession();
    void scannerOnScreen_data();
    void scannerOnScreen();
    void scanWithTheSearchFocused_data();
    void scanWithTheSearchFocused();
    void markedTileLeadsWithTheQrSign();
    void starOutsideTheLoadedListChangesNothing_data();
    void starOutsideTheLoadedListChangesNothing();
    void rowsFillTheWidth_data();
    void rowsFillTheWidth();
    void starAndCounterGrowInAndTakeTaps();
    void accessibleSearchButtonsAndLevel();

private:
    // Started once in initTestCase and kept for the whole run, so replies forced by one test stay
    // in force until clearForces() is called.
    EmulatorFixture m_emu;
    // Recreated by init() and closed by cleanup(), so pages pushed by one test are not there in
    // the next.
    std::unique_ptr<Navigator> m_nav;
};

void tst_SaleScreen::initTestCase()
{
    QVERIFY(desktest::startDesk(m_emu));
    desktest::scannerPace();
}

void tst_SaleScreen::init()
{
    QVERIFY(desktest::showNavigator(m_nav));
    clearCart();
}

void tst_SaleScreen::cleanup()
{
    // Qt Test calls this after a failed test too, so the window size set by rowsFillTheWidth does
    // not leak into the tests that follow.
    Scale::setWindowSize(QSizeF(1280, 800));
    desktest::closeNavigator(m_nav);
}

// Walks two groups down and back up, and after each step compares the stored record, the shown
// tiles and the title of the way back.
void tst_SaleScreen::navigationSequence()
{
    auto items = smallCatalogue();
    ProductList list(items);
    // A new picker writes a record at once, with empty labels and a "backBtnTitleC" key. The
    // records written by later steps lack that key, and after the return to the root the labels
    // hold "Главная" instead of being empty.
    QCOMPARE(navProducts().dump(),
             R"({"indexGroupC":0,"groupLabelsC":[],"pathCategoryC":[],"backBtnTitleC":""})");
    QCOMPARE(list.shownNames(), (QStringList{"Напитки", "Сигареты", "Хлеб", "Хлеб ржаной"}));

    // One step of the walk: what to do, the exact text of the record afterwards and the names then
    // on screen.
    struct Step
    {
        const char *action;
        const char *nav;
        QStringList shown;
    };
    const std::vector<Step> steps = {
        {"open Напитки",
         R"({"indexGroupC":1,"groupLabelsC":["Главная","Напитки"],"pathCategoryC":["g1"]})",
         {"Назад", "Соки", "Вода"}},
        {"open Соки",
         R"({"indexGroupC":2,"groupLabelsC":["Главная","Напитки","Соки"],"pathCategoryC":["g1","g2"]})",
         {"Назад", "Сок яблочный"}},
        {"back",
         R"({"indexGroupC":1,"groupLabelsC":["Главная","Напитки"],"pathCategoryC":["g1"]})",
         {"Назад", "Соки", "Вода"}},
        {"back",
         R"({"indexGroupC":0,"groupLabelsC":["Главная"],"pathCategoryC":[]})",
         {"Напитки", "Сигареты", "Хлеб", "Хлеб ржаной"}},
    };
    // The title of the way back after each step is the level above the current one: inside Соки it
    // is Напитки. The last step returns to the root, which has nothing above it, and the title
    // just stays "Главная".
    const QStringList backLabels{"Главная", "Напитки", "Главная", "Главная"};
    for (size_t i = 0; i < steps.size(); ++i) {
        const QString action = QString::fromUtf8(steps[i].action);
        if (action.startsWith(QStringLiteral("open"))) {
            // Skips the five characters of "open " to get the group's name.
            const QString name = action.mid(5);
            const auto it = std::find_if(items->begin(), items->end(),
                                         [&](const ProductPtr &p) { return p->product_name == name; });
            list.openGroup(**it);
        } else {
            list.goBack();
        }
        QCOMPARE(navProducts().dump(), std::string(steps[i].nav));
        QCOMPARE(list.shownNames(), steps[i].shown);
        QCOMPARE(state::backBtnTitle, backLabels.at(qsizetype(i)));
        // Only levels below the root start with the back tile. Its accessible text adds where it
        // leads, for example "Назад, Напитки" inside Соки.
        if (steps[i].shown.first() == QStringLiteral("Назад"))
            QCOMPARE(list.model()->index(0).data(Qt::AccessibleTextRole).toString(),
                     QStringLiteral("Назад, %1").arg(state::backBtnTitle));
    }
    QCOMPARE(*state::currentGroupId, QStringLiteral("g2")); // going back leaves it
}

// One row types a letter that matches nothing, the other digits that match four products, so the
// level has to return both after an empty result and after a full one.
void tst_SaleScreen::levelSurvivesASearch_data()
{
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("level");
    QTest::addColumn<QStringList>("above"); // after the back tile is tapped
    QTest::newRow("one letter, one level down")
        << QStringList{"Напитки"} << "x" << QStringList{"Назад", "Соки", "Вода"}
        << QStringList{"Напитки", "Сигареты", "Хлеб", "Хлеб ржаной"};
    QTest::newRow("digits that match, two levels down")
        << QStringList{"Напитки", "Соки"} << "4780" << QStringList{"Назад", "Сок яблочный"}
        << QStringList{"Назад", "Соки", "Вода"};
}

// Opens groups, searches, erases the search key by key and checks that the picker is back on the
// same level, with the same record and the same back tile.
void tst_SaleScreen::levelSurvivesASearch()
{
    QFETCH(QStringList, opened);
    QFETCH(QString, typed);
    QFETCH(QStringList, level);
    QFETCH(QStringList, above);
    auto *list = new ProductList(smallCatalogue());
    m_nav->push(list);
    openGroups(*list, opened);
    // Taken before typing: the search must leave neither the record nor the title changed once it
    // is erased.
    const std::string nav = navProducts().dump();
    const QString backLabel = state::backBtnTitle;

    // Typed and erased in the field, which keeps the focus all along.
    QLineEdit *search = list->searchField();
    m_nav->activateWindow();
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, typed);
    QVERIFY(list->searchMode());
    // One Backspace for each typed character, so the last one empties the field the way a cashier
    // would, without a call to clear().
    for (qsizetype i = 0; i < typed.size(); ++i)
        QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(search->text(), QString());
    QVERIFY(search->hasFocus());
    QVERIFY(!list->searchMode());
    QCOMPARE(list->shownNames(), level);
    QCOMPARE(list->model()->index(0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Назад, %1").arg(backLabel));
    QCOMPARE(navProducts().dump(), nav);

    // The back tile, tapped, leads one level up.
    const QRect back = list->grid()->visualRect(list->model()->index(0));
    // An empty rectangle would mean the tile is not laid out, and the click below would then land
    // on something else.
    QVERIFY(!back.isEmpty());
    QTest::mouseClick(list->grid()->viewport(), Qt::LeftButton, {}, back.center());
    QCOMPARE(list->shownNames(), above);
    // The index equals the number of groups still open: two opened and one step back leave 1.
    QCOMPARE(state::indexGroup, int(opened.size()) - 1);
}

// All 600 names match, and the model knows them all, but it offers the view one page of rows at
// first. The view gets more rows as it is scrolled, which keeps a long result cheap to show.
void tst_SaleScreen::longResultsGrowAsScrolled()
{
    auto items = std::make_shared<Lines>();
    for (int i = 0; i < 600; ++i)
        items->push_back(make(QString::number(i), QStringLiteral("Товар %1").arg(i), std::nullopt));
    auto *list = new ProductList(items);
    m_nav->push(list);
    list->setSearchText(QStringLiteral("товар"));
    // Read right after the text is set, with no waiting: a catalogue of this size is searched
    // within the call. newestSearchWins lowers the limit to get the search on a worker.
    QCOMPARE(list->resultCount(), 600);
    QCOMPARE(list->model()->entryCount(), 600);
    QCOMPARE(list->model()->rowCount(), ProductGridModel::pageRows);
    list->grid()->scrollToBottom(); // the view asks for the next rows at the end
    QTRY_VERIFY(list->model()->rowCount() > ProductGridModel::pageRows);
    QVERIFY(list->grid()->viewport()->children().isEmpty()); // painted tiles, not widgets
}

// Marks and unmarks products and checks three places: the product object, the favourites filter
// and the stored catalogue. The first two must follow at once, the store once starsPending() has
// turned false.
void tst_SaleScreen::favouriteStarWritesTheCurrentCatalogue()
{
    Json stored = Json::array();
    const auto catalogue = smallCatalogue();
    for (const ProductPtr &p : *catalogue)
        stored.push_back(p->toJson());
    storage().write("products", stored);
    productsBloc().add(ProductsLoadedEvent{});
    // The store is read on a worker: wait for the state that carries this catalogue.
    const auto loadedNow = [&] {
        const auto *l = std::get_if<ProductsLoadedState>(&productsBloc().state());
        return l && l->products && l->products->size() == stored.size() ? l : nullptr;
    };
    QTRY_VERIFY(loadedNow());
    // Points into the state holder's current state, so it stays valid just as long as no other
    // event replaces that state.
    const auto *loaded = loadedNow();
    // The picker shares the very list of the state holder. With a list of its own the star could
    // meet products the holder lacks, which starOutsideTheLoadedListChangesNothing covers.
    ProductList list(loaded->products);
    list.openGroup(*loaded->products->at(0)); // into Напитки; the favourites button starts at the root

    const ProductPtr water = loaded->products->at(3);
    // Written here, the catalogue is held in memory: the star marks a copy and writes it whole
    // (the store's own tests patch a catalogue read back from the file).
    QVERIFY(!storage().heldInFile("products"));
    list.pressStar(water);
    // The tile and the filter follow at once; the store's copy follows off the UI thread.
    QVERIFY(water->is_favourite);
    // The filter searches the whole catalogue, not the open group, and resets the navigation: the
    // picker was inside Напитки, yet the record then says level 0. Switching it off therefore
    // shows the root.
    list.toggleFavourites();
    QCOMPARE(list.shownNames(), QStringList{"Вода"});
    QCOMPARE(navProducts()["indexGroupC"].get<int>(), 0);
    list.toggleFavourites();
    QCOMPARE(list.shownNames(), (QStringList{"Напитки", "Сигареты", "Хлеб", "Хлеб ржаной"}));
    const auto storedMarks = [] {
        QStringList marked;
        // Reads the marks from the store itself, by the "product_id" key, so the result does not
        // depend on the objects the picker holds.
        for (const Json &p : *storage().read("products"))
            if (p["is_favourite"].get<bool>())
                marked << toQString(p.value("product_id", std::string()));
        return marked;
    };
    QTRY_VERIFY(!ProductList::starsPending());
    QCOMPARE(storedMarks(), QStringList{"p2"});
    // The catalogue is written back whole, so its size shows that no entry was lost on the way.
    QCOMPARE(storage().read("products")->size(), stored.size());

    list.pressStar(water); // and off again: the store follows
    QVERIFY(!water->is_favourite);
    QTRY_VERIFY(!ProductList::starsPending());
    QCOMPARE(storedMarks(), QStringList());
    // Pressed on, off and on again in one go: the store ends with the last press.
    for (int i = 0; i < 3; ++i)
        list.pressStar(loaded->products->at(2));
    // Three presses leave the product marked, and the writes run off the UI thread, so an earlier
    // write finishing late must not overwrite the last state. Entry 2 of the catalogue is p1.
    QTRY_VERIFY(!ProductList::starsPending());
    QCOMPARE(storedMarks(), QStringList{"p1"});
}

// Each row is a series of texts entered without a pause. The last one alone decides what is shown,
// whether it has fewer matches, more matches, none at all, or is empty and ends the search.
void tst_SaleScreen::newestSearchWins_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::newRow("narrowing") << QStringList{"т", "то", "товар 1", "товар 12"};
    QTest::newRow("widening") << QStringList{"товар 12", "товар 1", "т"};
    QTest::newRow("cleared") << QStringList{"товар", "товар 3", ""};
    QTest::newRow("no match last") << QStringList{"товар", "ж"};
}

void tst_SaleScreen::newestSearchWins()
{
    QFETCH(QStringList, typed);
    auto items = std::make_shared<Lines>();
    items->push_back(make("g", "Группа", std::nullopt, true));
    for (int i = 0; i < 3000; ++i)
        items->push_back(make(QString::number(i), QStringLiteral("Товар %1").arg(i), "g"));
    // With the limit at 100 the 3001 entries are indexed off the UI thread. The old limit is put
    // back right after the picker is made, so the other tests keep the direct search.
    const size_t limit = std::exchange(ProductList::syncIndexLimit, 100); // searched on a worker
    auto list = std::make_unique<ProductList>(items);
    ProductList::syncIndexLimit = limit;
    // The texts must meet a finished index, otherwise the test would measure the building of the
    // index and not searches overtaking one another.
    QTRY_VERIFY(list->searchIndexReady());
    for (const QString &text : typed)
        list->setSearchText(text); // faster than any search: every one but the last is overtaken
    // Waiting for the pool ends the searches, but their results reach this thread as posted
    // events. Without the next call the picker would still show an earlier result.
    workerPool().waitForDone();
    QCoreApplication::sendPostedEvents();

    const QString last = typed.last();
    QStringList expected;
    // With no search the root level is shown, and there is just the group, because every product
    // is inside it.
    if (last.isEmpty()) {
        expected << QStringLiteral("Группа");
    } else {
        // Results are expected in catalogue order, so "Товар 2" comes before "Товар 10". For
        // "товар 12" these are 12, 120 to 129 and 1200 to 1299, 111 names. For "т" it is all 3000,
        // so shownNames() has to reach past the first page of the grid.
        for (const ProductPtr &p : *items)
            if (!p->is_group && p->product_name.toLower().contains(last))
                expected << p->product_name;
    }
    QCOMPARE(list->searchMode(), !last.isEmpty());
    QCOMPARE(list->shownNames(), expected);
    // Shown again (back from another page), the grid is made anew from the same results.
    list->show();
    QCOMPARE(list->shownNames(), expected);
}

// Goes through one opening of the marking dialog: codes accepted, refused as duplicates, ignored,
// refused as foreign and removed, with the cart checked after each.
void tst_SaleScreen::markingDialogSession()
{
    const ProductPtr product = make("m1", "Сигареты", std::nullopt, false, "4600000000042", true);
    const QString barcode = product->product_barcode;
    // 2 + 13 + 2 + 8 + 4 characters make 29. The key takes the first 21, so it ends after "ABCD",
    // and the rest of the code plays no part in telling two codes apart.
    const QString a29 = "01" + barcode + "21ABCDEFGH" + "9000"; // 29 characters, key: the first 21
    QCOMPARE(a29.size(), 29);
    const QString b29 = a29.left(21) + "XXXXXXXX"; // the same key
    // Differs from the first code within the first 21 characters ("ZZZZ" in place of "ABCD"), so
    // it counts as another item of the same product.
    const QString c29 = "01" + barcode + "21ZZZZZZZZ" + "9000";

    auto session = std::make_unique<MarkLabelTextarea>(barcode, product);
    // Captures the pointer by reference, so after the dialog is opened anew below the same helper
    // works on the new one.
    auto submit = [&](const QString &code) {
        session->field()->setText(code);
        session->submit();
    };
    submit(a29);
    QCOMPARE(session->acceptedKeys(), QStringList{a29.left(21)});
    QCOMPARE(cartCount("m1"), 1);
    submit(b29); // a duplicate: refused
    QCOMPARE(session->acceptedKeys().size(), 1);
    QCOMPARE(rootReceipt().items->size(), size_t(1));
    submit(c29);
    QCOMPARE(session->acceptedKeys(), (QStringList{a29.left(21), c29.left(21)}));
    QCOMPARE(rootReceipt().items->size(), size_t(2)); // a line per code, never one line of count 2
    QCOMPARE(session->field()->text(), QString());

    submit(barcode); // the barcode alone is too short for a key: nothing, the text stays
    QCOMPARE(session->field()->text(), barcode);
    QCOMPARE(rootReceipt().items->size(), size_t(2));
    // These 19 characters do not contain the barcode. The empty field tells a refusal from the
    // case above, where a code is passed over and its text is left for the user to go on with.
    submit(QStringLiteral("0123456789012345678")); // no barcode in it: refused, the field empties
    QCOMPARE(session->field()->text(), QString());
    QCOMPARE(rootReceipt().items->size(), size_t(2));

    // Removal goes by the 21-character key, not by the full code, and takes the matching line out
    // of the cart as well.
    session->removeLabel(a29.left(21));
    QCOMPARE(session->acceptedKeys(), QStringList{c29.left(21)});
    QCOMPARE(rootReceipt().items->size(), size_t(1));

    // A new opening forgets the keys: the first code is taken again.
    session = std::make_unique<MarkLabelTextarea>(barcode, product);
    submit(a29);
    QCOMPARE(rootReceipt().items->size(), size_t(2));
}

// Covers each outcome of a scan: added, ignored, turned into a search, or sent to the marking
// dialog. In the rows where nothing is added, the expected list of tiles tells the outcomes apart.
void tst_SaleScreen::scannerOnScreen_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("added"); // the id whose count went to 1, or empty
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("dialog");
    const QStringList root{"Напитки", "Сигареты", "Хлеб", "Хлеб ржаной"};
    QTest::newRow("one match, 13") << "4780000000035"
                                   << "sell"
                                   << "p3" << root << false;
    QTest::newRow("one match inside a group") << "4780000000011"
                                              << "sell"
                                              << "p1" << root << false;
    QTest::newRow("15 characters: ignored") << "478000000003500"
                                            << "sell"
                                            << "" << root << false;
    // The same code as in the first row, but the scan is aimed at another screen, so the sale
    // picker must not add it.
    QTest::newRow("the catalogue's turn") << "4780000000035"
                                          << "nomenclature"
                                          << "" << root << false;
    // Eleven digits found in four barcodes. No single product can be chosen, so the code becomes
    // the search text and the cashier picks.
    QTest::newRow("several: shown as a search")
        << "47800000000"
        << "sell"
        << "" << QStringList{"Сок яблочный", "Вода", "Хлеб", "Хлеб ржаной"} << false;
    QTest::newRow("no match") << "123"
                              << "sell"
                              << "" << root << false;
    // A marked product cannot be added by its barcode alone: the dialog opens and the count stays
    // 0.
    QTest::newRow("marked: the dialog") << "4600000000042"
                                        << "sell"
                                        << "" << root << true;
}

void tst_SaleScreen::scannerOnScreen()
{
    QFETCH(QString, code);
    QFETCH(QString, target);
    QFETCH(QString, added);
    QFETCH(QStringList, shown);
    QFETCH(bool, dialog);
    auto *list = new ProductList(smallCatalogue());
    m_nav->push(list);
    QVERIFY(list->isVisible());
    state::scanTarget = target;
    scan(m_nav->windowHandle(), code);
    // All five products are checked in every row, so a scan that added the wrong one, or one too
    // many, fails as well.
    for (const char *id : {"p1", "p2", "p3", "p5", "p4"})
        QCOMPARE(cartCount(QString::fromLatin1(id)), added == QLatin1String(id) ? 1 : 0);
    QCOMPARE(list->shownNames(), shown);
    // When the scan ends in a search, the code must be in the search field, so the cashier sees
    // what the tiles were filtered by.
    if (shown != QStringList{"Напитки", "Сигареты", "Хлеб", "Хлеб ржаной"})
        QCOMPARE(list->searchField()->text(), code);
    // Both halves matter: exactly one overlay, and that overlay is the marking dialog. In the
    // other rows the expression has to be false.
    QCOMPARE(OverlayHost::instance()->count() == 1 &&
                 qobject_cast<MarkDialog *>(OverlayHost::instance()->top()) != nullptr,
             dialog);

    // Covered by another page, the picker leaves the code alone.
    m_nav->push(new QWidget);
    state::scanTarget = QStringLiteral("sell");
    // The first scan may have put p3 into the cart, so it is emptied to make 0 mean "not added
    // now".
    clearCart();
    scan(m_nav->windowHandle(), QStringLiteral("4780000000035"));
    QCOMPARE(cartCount("p3"), 0);
}

// With the focus in the search field the scanner's keys are typed into it. The rows state what
// must be left there: the text from before the scan if one product was found, or the code itself
// if several match.
void tst_SaleScreen::scanWithTheSearchFocused_data()
{
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("typed"); // by a person, before the scans
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("added");
    const QStringList root{"Напитки", "Сигареты", "Хлеб", "Хлеб ржаной"};
    const QStringList all478{"Сок яблочный", "Вода", "Хлеб", "Хлеб ржаной"};
    QTest::newRow("one match, empty field")
        << QStringList{} << "" << QStringList{"4780000000035"} << "" << root << QStringList{"p3"};
    // If the first code stayed in the field, the second would be appended to it and match nothing.
    // Both products in the cart show that the field is cleaned after each scan.
    QTest::newRow("two scans in a row")
        << QStringList{} << "" << QStringList{"4780000000035", "4780000000036"} << "" << root
        << QStringList{"p3", "p5"};
    // The search typed by hand and its results survive the scan: just the characters of the
    // scanner are taken out of the field.
    QTest::newRow("after a search typed by hand")
        << QStringList{} << "47800000000" << QStringList{"4780000000035"} << "47800000000" << all478
        << QStringList{"p3"};
    // p1 lies one group deeper than the open level. It is added all the same, and the level on
    // screen stays.
    QTest::newRow("inside a group") << QStringList{"Напитки"} << "" << QStringList{"4780000000011"} << ""
                                    << QStringList{"Назад", "Соки", "Вода"} << QStringList{"p1"};
    QTest::newRow("several matches: the code is the search")
        << QStringList{} << "" << QStringList{"47800000000"} << "47800000000" << all478 << QStringList{};
    // Slow keys followed by Enter are a person's search, so nothing reaches the cart and the text
    // is left in the field.
    QTest::newRow("typed by hand with Enter: left as typed")
        << QStringList{} << "4780\n"
        << QStringList{} << "4780" << all478 << QStringList{};
}

void tst_SaleScreen::scanWithTheSearchFocused()
{
    QFETCH(QStringList, opened);
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    QFETCH(QString, field);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, added);
    auto *list = new ProductList(smallCatalogue());
    m_nav->push(list);
    openGroups(*list, opened);
    QLineEdit *search = list->searchField();
    m_nav->activateWindow();
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    QWindow *window = m_nav->windowHandle();

    // A person: far more than the scanner's pause between keys; then, a second later, the scanner.
    static qint64 now = 0;
    // Static variables, because the clock function below captures nothing and could not reach
    // locals otherwise.
    static qint64 step = 0;
    now = 0;
    step = 250;
    // Every reading of the clock moves it forward by `step`, so the pause between keys is set by
    // the test and not by the speed of the machine: 250 per reading for a person, 1 for the
    // scanner.
    timing::setSteadyClock([] { return now += step; });
    keysAt(window, typed);
    // A long gap separates the last typed key from the first scanned one, otherwise the two could
    // be taken for a single burst.
    now += 1000;
    step = 1;
    // Enter adds nothing to the text, so it is removed from the expected value.
    QCOMPARE(search->text(), QString(typed).remove(u'\n'));
    for (const QString &code : codes)
        keysAt(window, code + u'\n');

    QCOMPARE(search->text(), field);
    QCOMPARE(list->shownNames(), shown);
    for (const char *id : {"p1", "p2", "p3", "p5"})
        QCOMPARE(cartCount(QString::fromLatin1(id)), int(added.count(QString::fromLatin1(id))));
}

void tst_SaleScreen::markedTileLeadsWithTheQrSign()
{
    auto *list = new ProductList(smallCatalogue());
    m_nav->push(list);
    const int row = rowOf(list, QStringLiteral("Сигареты"));
    QVERIFY(row >= 0);
    // The geometry is worked out from the tile's rectangle in viewport coordinates. The picture
    // grabbed below is of the same viewport, so the sign's place can be used on it directly.
    const TileGeometry g = TileGeometry::of(list->grid()->visualRect(list->model()->index(row)));
    QVERIFY(desktest::showsSign(list->grid()->viewport()->grab().toImage(), g.mark,
                                QStringLiteral("assets/icons/order/qr_ico.svg")));
}

// Two ways in which a pressed product has no counterpart in the state holder: its loaded list
// lacks the product, or it has no loaded list at all.
void tst_SaleScreen::starOutsideTheLoadedListChangesNothing_data()
{
    QTest::addColumn<bool>("loaded"); // whether the catalogue state holder holds a loaded list
    QTest::addColumn<QString>("name");
    QTest::newRow("a product the loaded list lacks") << true << "Соль";
    QTest::newRow("no loaded list") << false << "Хлеб";
}

void tst_SaleScreen::starOutsideTheLoadedListChangesNothing()
{
    QFETCH(bool, loaded);
    QFETCH(QString, name);
    Json stored = Json::array();
    const auto catalogue = smallCatalogue();
    for (const ProductPtr &p : *catalogue)
        stored.push_back(p->toJson());
    storage().write("products", stored);
    productsBloc().add(ProductsLoadedEvent{});
    QTRY_VERIFY([&] {
        const auto *l = std::get_if<ProductsLoadedState>(&productsBloc().state());
        return l && l->products && l->products->size() == stored.size();
    }());
    if (!loaded) {
        // The load must fail to move the holder from the loaded state to the error state. The
        // forced reply is lifted right after, so that later loads are answered normally.
        QVERIFY(m_emu.force({{"path", "/api/v1/products"}, {"status", 500}}));
        productsBloc().add(ProductsLoadEvent{});
        QTRY_VERIFY(std::holds_alternative<ProductsErrorState>(productsBloc().state()));
        QVERIFY(m_emu.clearForces());
    }
    // The picker's copy holds a product made after the state holder's load.
    auto items = smallCatalogue();
    items->push_back(make("p9", "Соль", std::nullopt, false, "4780000000097"));
    auto *list = new ProductList(items);
    m_nav->push(list);
    const int row = rowOf(list, name);
    QVERIFY(row >= 0);
    const ProductPtr product = list->model()->product(row);
    // The star's own area is compared before and after, as pixels, since a star that changed on
    // screen would mislead the cashier even with the data untouched.
    const QRect star = TileGeometry::of(list->grid()->visualRect(list->model()->index(row))).star;
    const QImage before = list->grid()->viewport()->grab().toImage().copy(star);
    const std::string storedBefore = storage().read("products")->dump();
    // Counts redraw requests from here on. The spy has to exist before the press to catch a signal
    // sent within it.
    QSignalSpy redraws(&state::setStateFunc(), &BoolNotifier::changed);

    list->pressStar(product);
    // The press must have no effect in any place it could reach: the product's flag, a pending
    // write, a redraw, the stored text or the painted star.
    QVERIFY(!product->is_favourite);
    QVERIFY(!ProductList::starsPending());
    QCOMPARE(redraws.size(), 0);
    QCOMPARE(storage().read("products")->dump(), storedBefore);
    QCOMPARE(list->grid()->viewport()->grab().toImage().copy(star), before);
}

// The catalogue request fails while nothing is stored, so the page has no list to fall back on and
// shows the error with a retry button. A click on it must then bring the list.
void tst_SaleScreen::failedLoadShowsRetry()
{
    // Holds just for the first test of the run, before any catalogue was written.
    QVERIFY(!storage().contains("products"));
    QVERIFY(m_emu.force({{"path", "/api/v1/products"}, {"status", 500}}));
    auto *page = new HomePage;
    m_nav->push(page);
    auto *retry = page->findChild<QToolButton *>(QStringLiteral("retry"));
    QVERIFY(retry);
    QTRY_VERIFY(retry->isVisible());
    // No picker may exist beside the error, since there is no catalogue to show in it.
    QVERIFY(!page->productList());
    bool errorText = false;
    for (QLabel *l : page->findChildren<QLabel *>())
        errorText |= l->isVisible() && l->text() == QStringLiteral("Ошибка загрузки!");
    QVERIFY(errorText);

    // The store is still empty: the retry asks the service again.
    QVERIFY(m_emu.clearForces());
    // The journal is emptied before the click, so the count below covers the requests of the retry
    // alone: exactly one, not a repeated series.
    QVERIFY(m_emu.clearJournal());
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(page->productList() && page->productList()->indexReady());
    int fetches = 0;
    for (const auto &r : m_emu.journal())
        fetches += r["path"] == "/api/v1/products";
    QCOMPARE(fetches, 1);
    m_nav->pop();
}

// A reply over the size limit must give its own message and leave the stored catalogue untouched.
// Afterwards an ordinary failure is forced, to see that the message goes back to the general one.
void tst_SaleScreen::tooLargeCatalogueShowsItsMessage()
{
    Json stored = Json::array();
    const auto catalogue = smallCatalogue();
    for (const ProductPtr &p : *catalogue)
        stored.push_back(p->toJson());
    storage().write("products", stored);
    auto *page = new HomePage;
    m_nav->push(page);
    QTRY_VERIFY(page->productList());
    // Taken as raw text, so the later comparisons notice even a rewrite that keeps the same
    // products.
    const std::string storedBefore = *storage().readText("products");

    // Lifts the limit on every way out. A failing check returns early, and the small limit would
    // otherwise break the loads of later tests.
    const auto restore = qScopeGuard([] { setHttpReplyLimit(0); });
    setHttpReplyLimit(256, 512); // the emulator's catalogue is larger
    productsBloc().add(ProductsLoadEvent{});
    QTRY_VERIFY(std::holds_alternative<ProductsErrorState>(productsBloc().state()));
    auto *error = page->findChild<QLabel *>(QStringLiteral("loadError"));
    QVERIFY(error);
    QTRY_VERIFY(error->isVisible());
    const QString message =
        QStringLiteral("Каталог слишком велик для памяти этой кассы: ответ службы больше 1 МБ. "
                       "Сохранённый каталог оставлен без изменений.");
    QCOMPARE(error->text(), message);
    // Plain text format and a matching accessible name: the message is shown literally and read
    // out in full.
    QCOMPARE(error->textFormat(), Qt::PlainText);
    QCOMPARE(error->accessibleName(), message);
    // The refused reply left the stored catalogue as it was; the retry shows it again.
    QCOMPARE(*storage().readText("products"), storedBefore);
    setHttpReplyLimit(0);
    auto *retry = page->findChild<QToolButton *>(QStringLiteral("retry"));
    QVERIFY(retry && retry->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(page->productList() && page->productList()->indexReady());
    QCOMPARE(*storage().readText("products"), storedBefore);

    // Any other failure keeps the general words.
    QVERIFY(m_emu.force({{"path", "/api/v1/products"}, {"status", 500}}));
    // The same event as before, now answered with a plain service error.
    productsBloc().add(ProductsLoadEvent{});
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Ошибка загрузки!"));
    QVERIFY(m_emu.clearForces());
    // The service's catalogue again, as the tests after this one expect.
    productsBloc().add(ProductsLoadEvent{});
    QTRY_VERIFY([] {
        const auto *l = std::get_if<ProductsLoadedState>(&productsBloc().state());
        // The small catalogue has 7 entries, so more than 20 can be nothing but the service's
        // list.
        return l && l->products && l->products->size() > 20;
    }());
    m_nav->pop();
}

// Works on the emulator's real catalogue, so the products to tap and to scan are looked up by
// their properties and not by name.
void tst_SaleScreen::cashierTapsAndScansIntoTheCart()
{
    auto *page = new HomePage;
    m_nav->push(page);
    QTRY_VERIFY(page->productList() && page->productList()->indexReady());
    QVERIFY(storage().contains("products")); // the fetched catalogue, stored
    ProductList *list = page->productList();
    QVERIFY(list->itemsLoaded().size() > 20);
    QListView *grid = list->grid();
    auto *cart = page->findChild<CartList *>(QStringLiteral("cartLines"));
    QVERIFY(cart);

    auto tap = [&](int row) {
        const QRect r = grid->visualRect(list->model()->index(row));
        QVERIFY(!r.isEmpty());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    };
    // Into the first group, then the first product of that level (or of the level below it).
    int row = 0;
    // Looks for a product that can be tapped straight into the cart. If the level has none, it
    // enters the first group and looks again, on four levels at most.
    for (int depth = 0; depth < 4; ++depth) {
        row = -1;
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            const auto kind = list->model()->entry(i).kind;
            const ProductPtr p = list->model()->product(i);
            // Marked products are passed over because they need a marking code and would not
            // simply be counted.
            if (kind == GridEntry::Item && p && !p->product_mark.value_or(false)) {
                row = i;
                break;
            }
        }
        if (row >= 0)
            break;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->model()->entry(i).kind == GridEntry::Group) {
                tap(i);
                break;
            }
    }
    QVERIFY(row >= 0);
    const ProductPtr tapped = list->model()->product(row);
    tap(row);
    // The second tap on the same tile raises the count of the existing line: the count is 2 while
    // the cart keeps one row.
    tap(row);
    QCOMPARE(rootReceipt().getProductCount(*tapped), 2);
    QCOMPARE(cart->rowCount(), 1);
    QVERIFY(cart->rowFor(0));
    QCOMPARE(cart->rowFor(0)->texts().value(0), tapped->product_name);
    // The tile's accessible text ends with the count in the cart, so the tile has followed the
    // cart too.
    QVERIFY(
        list->model()->index(row).data(Qt::AccessibleTextRole).toString().endsWith(QStringLiteral(", 2")));

    // Scan another unmarked product whose barcode no other barcode contains.
    ProductPtr other;
    for (const ProductPtr &p : list->itemsLoaded()) {
        // Leaves out what a scan would not add directly: groups, marked products, empty barcodes
        // and codes of 15 characters or more. The product already tapped is skipped so that the
        // scan makes a second line.
        if (!p || p->is_group || p->product_mark.value_or(false) || p->product_barcode.isEmpty() ||
            p->product_barcode.size() >= 15 || sameId(*p, *tapped))
            continue;
        // Counts the products whose barcode contains this one, itself included, so 1 means it is
        // the sole match. With more, the scan would open a search instead of adding.
        int containing = 0;
        for (const ProductPtr &q : list->itemsLoaded())
            containing += q && !q->is_group && q->product_barcode.contains(p->product_barcode);
        if (containing == 1) {
            other = p;
            break;
        }
    }
    QVERIFY(other);
    scan(m_nav->windowHandle(), other->product_barcode);
    QCOMPARE(rootReceipt().getProductCount(*other), 1);
    QCOMPARE(cart->rowCount(), 2);
}

void tst_SaleScreen::rowsFillTheWidth_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("columns");
    QTest::newRow("1366x768") << QSize(1366, 768) << 4;
    QTest::newRow("1280x800") << QSize(1280, 800) << 4;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 4;
    // The grid's width falls on every remainder by its four columns.
    QTest::newRow("1367x768") << QSize(1367, 768) << 4;
    QTest::newRow("1368x768") << QSize(1368, 768) << 4;
    QTest::newRow("1369x768") << QSize(1369, 768) << 4;
}

// Ten products in four columns make rows of 4, 4 and 2. The two full ones must use the whole width
// of the grid at every window size.
void tst_SaleScreen::rowsFillTheWidth()
{
    QFETCH(QSize, window);
    QFETCH(int, columns);
    loadRootProducts(10);
    // The scale is set before the page is made, so the page is built for the size under test.
    // cleanup() sets it back.
    Scale::setWindowSize(QSizeF(window));
    m_nav->resize(window);
    auto *page = new HomePage;
    m_nav->push(page);
    QTRY_VERIFY(page->productList() && page->productList()->indexReady());
    QListView *grid = page->productList()->grid();
    QTRY_COMPARE(desktest::gridRows(grid).counts, (QList<int>{columns, columns, 10 - 2 * columns}));
    // The full rows reach the grid's right side, short only by what does not divide into columns.
    const desktest::GridRows rows = desktest::gridRows(grid);
    // Dividing the width by the columns may leave a few pixels over, and that is all the gap
    // allowed. With a width of 902, four columns of 225 end at pixel 899, and the limit is 902 - 1
    // - 4 = 897.
    for (int i = 0; i < 2; ++i)
        QVERIFY2(
            rows.rights[i] >= grid->viewport()->width() - 1 - columns,
            qPrintable(
                QStringLiteral("row ends at %1 of %2").arg(rows.rights[i]).arg(grid->viewport()->width())));
    desktest::keepScreenshot(m_nav.get(),
                             QStringLiteral("sale-%1x%2").arg(window.width()).arg(window.height()));
    m_nav->pop();
}

// The star and the plus grow in when the pointer enters a tile. They must take taps while still
// growing, and reach full size at the end.
void tst_SaleScreen::starAndCounterGrowInAndTakeTaps()
{
    timing::tileGrowIn = std::chrono::minutes(1); // still growing at the tap, however slow the machine
    auto *list = new ProductList(smallCatalogue());
    m_nav->push(list);
    QWidget *viewport = list->grid()->viewport();
    auto *delegate = dynamic_cast<CatalogueTileDelegate *>(list->grid()->itemDelegate());
    QVERIFY(delegate && delegate->growIn());
    TileGrowIn *grow = delegate->growIn();
    const int row = rowOf(list, QStringLiteral("Хлеб"));
    const int other = rowOf(list, QStringLiteral("Хлеб ржаной"));
    QVERIFY(row >= 0 && other >= 0);
    const TileGeometry g = TileGeometry::of(list->grid()->visualRect(list->model()->index(row)));
    const QString star = QStringLiteral("assets/svg/star.svg");

    // Hovering starts the growth for this row alone: the other row reports 1.0, which stands for
    // full size.
    QTest::mouseMove(viewport, g.card.center());
    QTRY_COMPARE(grow->hoveredRow(), row);
    QVERIFY(grow->running());
    QVERIFY(grow->progress(row) < 1);
    QCOMPARE(grow->progress(other), 1.0);
    QVERIFY(!desktest::showsSign(viewport->grab().toImage(), g.star, star)); // not at its full size yet
    // A tap on the growing plus counts as on a tile at rest.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, g.plus.center());
    QCOMPARE(cartCount(QStringLiteral("p3")), 1);

    // Shortened, the growing runs to its end: the star and the counter at full size.
    timing::tileGrowIn = std::chrono::milliseconds(30);
    // The pointer visits another tile first, because the growth starts when the hovered row
    // changes and it is already on this one. Coming back starts it anew with the short duration.
    QTest::mouseMove(viewport, list->grid()->visualRect(list->model()->index(other)).center());
    QTRY_COMPARE(grow->hoveredRow(), other);
    QTest::mouseMove(viewport, g.card.center());
    QTRY_COMPARE(grow->hoveredRow(), row);
    QTRY_VERIFY(!grow->running());
    QCOMPARE(grow->progress(row), 1.0);
    QTRY_VERIFY(desktest::showsSign(viewport->grab().toImage(), g.star, star));
    QVERIFY(desktest::showsSign(viewport->grab().toImage(), g.plus, QStringLiteral("assets/svg/plus.svg")));
    // Drops the override, so the tests after this one get the usual duration again.
    timing::tileGrowIn.reset();
}

// Checks what a screen reader finds: the buttons in the search field have names, and the grid
// exposes the tiles of the shown level and no others.
void tst_SaleScreen::accessibleSearchButtonsAndLevel()
{
    auto *list = new ProductList(smallCatalogue());
    m_nav->push(list);
    QLineEdit *search = list->searchField();
    // The text is needed for the clear button to appear, which brings the visible buttons to two.
    search->setText(QStringLiteral("хлеб")); // the clear button shows
    QStringList buttons;
    for (QToolButton *b : search->findChildren<QToolButton *>())
        if (b->isVisible()) {
            buttons << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
        }
    QCOMPARE(buttons.size(), 2);
    // A button without a name would put an empty string into the list.
    QVERIFY2(!buttons.contains(QString()), qPrintable(buttons.join(u'|')));
    search->clear();

    // Only the shown level's tiles are in the tree, each with its own name.
    auto shownTiles = [&] {
        QStringList names;
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(list->grid());
        // Children flagged invisible are skipped. A tile's name continues after a comma with
        // details such as the target of the back tile, so the part before the first comma is
        // compared: "Назад, Главная" gives "Назад".
        for (int i = 0; i < grid->childCount(); ++i)
            if (QAccessibleInterface *tile = grid->child(i); tile && !tile->state().invisible)
                names << tile->text(QAccessible::Name).section(u',', 0, 0);
        return names;
    };
    QCOMPARE(shownTiles(), list->shownNames());
    openGroups(*list, {QStringLiteral("Напитки")});
    QCOMPARE(list->shownNames(), (QStringList{"Назад", "Соки", "Вода"}));
    // Compared again after a group is opened, since tiles of the former level left in the tree
    // would be read out although they are gone from the screen.
    QCOMPARE(shownTiles(), list->shownNames());
}

QTEST_MAIN(tst_SaleScreen)
#include "tst_sale_screen.moc"
