// The catalogue screen: its group navigation and the "navProducts" record it shares with the
// sale desk, the scanner opening the creation or the editing form, deletion that waits for the
// service's answer and is refused by it, the favourite star writing the newest catalogue, and
// favourites kept through the resynchronisation that follows an edit.

#include "desk_fixture.h"
#include "emulator_fixture.h"

#include "blocks/products/products_bloc.h"
#include "models/products_state.h"
#include "models/receipt.h"
#include "platform/scale.h"
#include "platform/wedge_listener.h"
#include "services/products_provider.h"
#include "services/products_reader.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/home/unsent_poll.h"
#include "ui/screens/nomenclature/category_form.h"
#include "ui/screens/nomenclature/nomenclature_page.h"
#include "ui/screens/nomenclature/product_form.h"
#include "ui/shell/my_app.h"
#include "ui/shell/routes.h"
#include "ui/widgets/catalogue/catalogue_grid.h"
#include "ui/widgets/dropdown/drop_down_icon.h"
#include "ui/widgets/nomenclature/catalogue_sheets.h"
#include "ui/widgets/nomenclature/favourite_mark.h"
#include "ui/widgets/nomenclature/nomenclature_grid.h"
#include "ui/widgets/nomenclature/nomenclature_product_list.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/products/product_list.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

#include "run_task.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <qcoro/qcorosignal.h>

namespace {

// A parent of std::nullopt puts the entry at the top level, otherwise it is the id of the group
// that holds it. The price is the same for every entry built here, so no test can tell entries
// apart by it. Fields not set here keep the defaults of Product; a test that needs another value,
// such as product_mark, sets it on the returned pointer.
ProductPtr make(const QString &id, const QString &name, std::optional<QString> parent, bool isGroup = false,
                const QString &barcode = {})
{
    auto p = std::make_shared<Product>();
    p->fiscal_product_id = id;
    p->fiscal_parent_group_id = std::move(parent);
    p->is_group = isGroup;
    p->product_name = name;
    p->product_barcode = barcode;
    p->product_price = 1500;
    return p;
}

// Two levels of groups and barcodes that share a prefix.
Lines smallCatalogue()
{
    // The tests lean on these exact values. "0011" occurs only in the barcode of "Сок яблочный",
    // while "478000000003" begins both ...0035 and ...0036. The names "10" and "2" would swap if
    // sorted as text, and "Бытовое" comes last so that a list showing it first must have sorted
    // it. "Вода" stands at index 3, which starWritesTheNewestCatalogue erases by position.
    return {make("g1", "Напитки", std::nullopt, true),
            make("g2", "Соки", "g1", true),
            make("p1", "Сок яблочный", "g2", false, "4780000000011"),
            make("p2", "Вода", "g1", false, "4780000000028"),
            make("p10", "10", std::nullopt, false, "4780000000035"),
            make("p3", "2", std::nullopt, false, "4780000000036"),
            make("g3", "Бытовое", std::nullopt, true)};
}

// Puts the same entries in the store and in the loaded list, so a reader of either sees one
// catalogue. Call it before building the widget that is to show them. The loaded list holds the
// caller's own Product objects, which is why later checks may compare pointers.
void useCatalogue(const Lines &items)
{
    Json list = Json::array();
    for (const ProductPtr &p : items)
        list.push_back(p->toJson());
    storage().write("products", std::move(list));
    state::itemsLoaded() = items;
}

std::string navProducts()
{
    // The record is a JSON string whose content is itself JSON text. Tests compare that text
    // literally, so key order and spacing count. A missing record, or one of another type, reads
    // as an empty string and fails such a comparison without throwing.
    const auto stored = storage().read("navProducts");
    return stored && stored->is_string() ? stored->get<std::string>() : std::string();
}

void scan(const QString &code)
{
    // Each character travels in the event's text, so the key code can stay Key_0 even for other
    // characters. The keys go straight to the listener, past the window and the focused field;
    // scanLeavesTheSearchAsItWas sends real key events where that path matters. The final Return
    // ends the code.
    for (QChar c : code)
        wedgeListener().keyReleased(Qt::Key_0, QString(c));
    wedgeListener().keyReleased(Qt::Key_Return, QStringLiteral("\r"));
}

bool messageShown(const QString &text)
{
    // Walks the widgets of the whole application, so the caller need not know which window holds
    // the message. The text must match in full, including the product name and punctuation.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *l = qobject_cast<QLabel *>(w); l && l->text() == text)
            return true;
    return false;
}

// Gives null for an unknown id. A resynchronisation replaces the list, so look the product up
// again after one instead of keeping an earlier pointer.
ProductPtr loadedById(const QString &id)
{
    for (const ProductPtr &p : state::itemsLoaded())
        if (p && p->fiscal_product_id == id)
            return p;
    return nullptr;
}

// The forms resynchronise the catalogue, some without waiting for it: done once the list is replaced.
bool resynchronisedSince(const void *before)
{
    // Compares the address of the list's storage, which is never dereferenced, so it may already
    // be freed. The caller must take it before starting the change; taken afterwards, it could
    // already be the new address and the wait would run out after 10 seconds. Events are processed
    // while waiting, which lets the replies arrive.
    return QTest::qWaitFor([before] { return state::itemsLoaded().data() != before; }, 10000);
}

void typeInto(QLineEdit *field, const QString &text)
{
    // setText alone emits textChanged but not textEdited, which Qt keeps for edits by the user.
    // The explicit signal makes handlers of typed input run as well.
    field->setText(text);
    emit field->textEdited(text);
}

// Stands in for the forms: each request opens a plain overlay, as the forms' sheets do.
struct FormRequests
{
    QStringList log;
    // A QPointer turns null when the widget is destroyed, so a test can check a form that closing
    // may have deleted.
    QPointer<QWidget> opened;

    // The list is the context of both connections, so they end with it. The lambdas hold this
    // object by address, so it must not move or go away while the list can still emit. Log entries
    // read "create 999 nofocus" or "edit Вода", the form in which the tests expect them.
    void follow(NomenclatureProductList *list)
    {
        QObject::connect(list, &NomenclatureProductList::createProductRequested, list,
                         [this](const QString &barcode, bool focus) {
                             open(QStringLiteral("create %1 %2").arg(barcode, focus ? "focus" : "nofocus"));
                         });
        QObject::connect(list, &NomenclatureProductList::editProductRequested, list,
                         [this](const ProductPtr &p) { open(QStringLiteral("edit ") + p->product_name); });
    }
    void open(const QString &what)
    {
        log << what;
        opened = new QWidget;
        OverlayHost::instance()->open(opened);
    }
};

// Stands in for the service's deletion: answers when the test lets it.
struct FakeDeletion
{
    // Read only after the gate opens, so it decides the outcome at that moment and not when the
    // deletion is asked for.
    bool answer = false;
    QStringList asked;
    BoolNotifier gate;
};

// The id is taken by value because the coroutine outlives the call: a reference could dangle once
// it suspends. The fake is held by pointer and must live until the coroutine has finished.
QCoro::Task<bool> fakeDelete(FakeDeletion *fake, QString id)
{
    // Logged before the first suspension, so a test can check right after the click what was asked
    // for, while the answer is still pending.
    fake->asked << id;
    // Suspends until the gate's changed signal, which the test causes with flip(). Until then the
    // screen stays in its waiting state.
    co_await qCoro(&fake->gate, &BoolNotifier::changed);
    co_return fake->answer;
}

} // namespace

// Qt Test runs init and cleanup around every data row, so a row starts with the navigator shown
// and the small catalogue loaded. The emulator and the values under state:: and timing:: outlive a
// row, so a test that depends on one of them sets it itself.
class tst_CatalogueScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void navigationAndOrder();
    void markedTileLeadsWithTheQrSign();
    void levelSurvivesCatalogueChanges_data();
    void levelSurvivesCatalogueChanges();
    void coversTheSaleScreen();
    void scannerOpensTheForm_data();
    void scannerOpensTheForm();
    void scanLeavesTheSearchAsItWas();
    void newestSearchWins_data();
    void newestSearchWins();
    void deletionWaitsForTheService_data();
    void deletionWaitsForTheService();
    void deletionRefusedByTheService_data();
    void deletionRefusedByTheService();
    void starWritesTheNewestCatalogue();
    void favouritesOutliveAnEditsResynchronisation();
    void rowsFillTheWidth_data();
    void rowsFillTheWidth();
    void addMenuShowsEveryEntryWhole();
    void groupButtonsScaleInAndTakeTaps();

private:
    EmulatorFixture m_emu;
    std::unique_ptr<Navigator> m_nav;
};

void tst_CatalogueScreen::initTestCase()
{
    QVERIFY(desktest::startDesk(m_emu));
    // With the tap and scan delays at 1 ms, a short fixed wait is enough to see whether a form
    // opened.
    timing::catalogueTapForm = std::chrono::milliseconds(1);
    timing::catalogueScanForm = std::chrono::milliseconds(1);
    // Signal spies store arguments by their registered meta type, so the product pointer is made
    // known before any spy is created.
    qRegisterMetaType<ProductPtr>();
    desktest::scannerPace();
}

void tst_CatalogueScreen::init()
{
    QVERIFY(desktest::showNavigator(m_nav));
    // Reloaded for every row, since tests replace the catalogue or delete from it. Tests that work
    // on the emulator's catalogue synchronise after this and so override it.
    useCatalogue(smallCatalogue());
}

void tst_CatalogueScreen::cleanup()
{
    // Qt Test calls cleanup after a failed test too, so the window scale set by rowsFillTheWidth
    // and the forced replies of the deletion tests do not reach the next row.
    Scale::setWindowSize(QSizeF(1280, 800));
    m_emu.clearForces();
    desktest::closeNavigator(m_nav);
}

void tst_CatalogueScreen::rowsFillTheWidth_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("columns");
    // Every window expects six columns. The widths from 1366 to 1370 differ by a pixel or two,
    // which changes what is left over when the row is split in six; a rounding slip there would
    // drop a column to the next line.
    QTest::newRow("1366x768") << QSize(1366, 768) << 6;
    QTest::newRow("1280x800") << QSize(1280, 800) << 6;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 6;
    QTest::newRow("1367x768") << QSize(1367, 768) << 6;
    QTest::newRow("1368x768") << QSize(1368, 768) << 6;
    QTest::newRow("1370x768") << QSize(1370, 768) << 6;
}

void tst_CatalogueScreen::rowsFillTheWidth()
{
    QFETCH(QSize, window);
    QFETCH(int, columns);
    Lines items;
    // Fourteen entries at six columns give rows of 6, 6 and 2: two full rows to measure and one
    // partial row. They all lie at the top level with no groups, so no back or group tile enters
    // the counts.
    for (int i = 0; i < 14; ++i)
        items.push_back(make(QStringLiteral("r%1").arg(i), QStringLiteral("Товар %1").arg(i), std::nullopt));
    useCatalogue(items);
    // The scale and the window size are set before the page is built, so it is laid out at the
    // tested size from the start.
    Scale::setWindowSize(QSizeF(window));
    m_nav->resize(window);
    auto *page = new NomenclaturePage;
    m_nav->push(page);
    QTRY_VERIFY(page->productList() && page->productList()->indexReady());
    QListView *grid = page->productList()->grid();
    QTRY_COMPARE(desktest::gridRows(grid).counts, (QList<int>{columns, columns, 14 - 2 * columns}));
    // The full rows reach the grid's right side, short only by what does not divide into columns.
    const int row = gridRowWidth(*grid);
    const desktest::GridRows rows = desktest::gridRows(grid);
    // Only the two full rows are measured. The right edge is a zero-based pixel, hence the 1, and
    // splitting into whole pixels may lose up to one per column. For a row 1000 wide, six columns
    // of 166 end at pixel 995, and the check accepts 993 or more.
    for (int i = 0; i < 2; ++i)
        QVERIFY2(rows.rights[i] >= row - 1 - columns,
                 qPrintable(QStringLiteral("row ends at %1 of %2").arg(rows.rights[i]).arg(row)));
    desktest::keepScreenshot(m_nav.get(),
                             QStringLiteral("catalogue-%1x%2").arg(window.width()).arg(window.height()));
}

void tst_CatalogueScreen::addMenuShowsEveryEntryWhole()
{
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    list->addMenu()->button()->click();
    QWidget *popover = list->addMenu()->popover();
    QVERIFY(popover);
    // Every entry shows without scrolling.
    auto *scroll = popover->findChild<QScrollArea *>();
    QVERIFY(scroll);
    // Retried because the popover's layout may settle only after some events are processed.
    QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
    QStringList shown;
    for (QAbstractButton *b : popover->findChildren<QAbstractButton *>()) {
        // Buttons without text are not counted as entries; only labelled ones are measured and
        // added to the total of four.
        if (b->text().isEmpty())
            continue;
        shown << b->text();
        QVERIFY(b->isVisible());
        // The entry's text beside its icon, within the insets the list draws it with.
        const int room = b->width() - 8 - 4 - (b->icon().isNull() ? 0 : 20 + 10);
        // elidedText returns its input unchanged when it fits, so equality means that no ellipsis
        // is needed. A button 200 wide with an icon leaves 200 - 12 - 30 = 158 pixels for the
        // text.
        QCOMPARE(b->fontMetrics().elidedText(b->text(), Qt::ElideRight, room), b->text());
        // The button's rectangle is mapped into the popover's coordinates, so an entry cut off by
        // the popover's edge fails even though isVisible() is true for it.
        QVERIFY(popover->rect().contains(QRect(b->mapTo(popover, QPoint(0, 0)), b->size())));
    }
    QCOMPARE(shown.size(), 4);
    QVERIFY(shown.contains(QStringLiteral("Множественная загрузка")));
    desktest::keepScreenshot(m_nav.get(), QStringLiteral("catalogue-add-menu"));
}

void tst_CatalogueScreen::groupButtonsScaleInAndTakeTaps()
{
    timing::tileGrowIn = std::chrono::minutes(1); // still growing at the tap, however slow the machine
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    list->openGroup(list->shownProduct(QStringLiteral("Напитки")));
    QCOMPARE(list->shownNames(), (QStringList{"Назад", "Соки", "Вода"}));
    QWidget *viewport = list->grid()->viewport();
    auto *delegate = dynamic_cast<CatalogueTileDelegate *>(list->grid()->itemDelegate());
    QVERIFY(delegate && delegate->growIn());
    TileGrowIn *grow = delegate->growIn();
    // Row 0 is the back tile, row 1 the group "Соки" and row 2 the product "Вода". The geometry
    // must be that of a group tile, as its edit rectangle is where the tap lands.
    const QRect cell = list->grid()->visualRect(list->model()->index(1));
    const auto g = NomenclatureTileGeometry::of(cell, NomenclatureEntry::Group);
    QSignalSpy edits(list, &NomenclatureProductList::editGroupRequested);

    QTest::mouseMove(viewport, g.card.center());
    QTRY_COMPARE(grow->hoveredRow(), 1);
    QVERIFY(grow->running());
    QVERIFY(grow->progress(1) < 1);
    // Taken before the click, while progress is still below 1, to serve as the baseline for the
    // pixel count at the end.
    const QImage growing = viewport->grab().toImage().copy(g.edit);
    // A tap on the pencil while it scales in opens the group's form.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, g.edit.center());
    QCOMPARE(edits.size(), 1);

    timing::tileGrowIn = std::chrono::milliseconds(30);
    // The pointer goes to row 2 and comes back, so that row 1 starts growing anew, this time with
    // the 30 ms duration instead of the minute set above.
    QTest::mouseMove(viewport, list->grid()->visualRect(list->model()->index(2)).center());
    QTRY_COMPARE(grow->hoveredRow(), 2);
    QTest::mouseMove(viewport, g.card.center());
    QTRY_COMPARE(grow->hoveredRow(), 1);
    QTRY_VERIFY(!grow->running());
    QCOMPARE(grow->progress(1), 1.0);
    // At its end the pencil is drawn whole: more of it than while it grew.
    auto whitePixels = [](const QImage &img) {
        // Counts pixels of exactly white, the colour by which the check measures the pencil.
        // Blended edge pixels do not count, so the comparison is relative to the baseline and not
        // to a fixed number.
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += QColor(img.pixel(x, y)) == QColor(Qt::white);
        return n;
    };
    QTRY_VERIFY(whitePixels(viewport->grab().toImage().copy(g.edit)) > whitePixels(growing));
    // Drops the override so that later tests get the usual duration; cleanup does not touch the
    // timing values.
    timing::tileGrowIn.reset();
}

void tst_CatalogueScreen::navigationAndOrder()
{
    NomenclatureProductList list;
    // Building the list is enough to write the record. This first form has no labels and carries
    // backBtnTitleC; the records written after opening a group or going back lack that key, and at
    // the top they keep "Главная" as the single label.
    QCOMPARE(navProducts(), R"({"indexGroupC":0,"groupLabelsC":[],"pathCategoryC":[],"backBtnTitleC":""})");
    // Groups first; names that begin with a number before the others, by value.
    QCOMPARE(list.shownNames(), (QStringList{"Бытовое", "Напитки", "2", "10"}));
    // The count covers direct children only: "Соки" and "Вода" make 2, while "Сок яблочный", one
    // level further down, is left out.
    QCOMPARE(list.model()->tileText(1), QStringLiteral("Напитки, 2 единицы"));

    list.openGroup(list.shownProduct(QStringLiteral("Напитки")));
    QCOMPARE(navProducts(),
             R"({"indexGroupC":1,"groupLabelsC":["Главная","Напитки"],"pathCategoryC":["g1"]})");
    QCOMPARE(list.shownNames(), (QStringList{"Назад", "Соки", "Вода"}));
    list.openGroup(list.shownProduct(QStringLiteral("Соки")));
    // The back tile names the level it leads to, not the one shown: inside "Соки" it reads
    // "Напитки".
    QCOMPARE(list.model()->tileText(0), QStringLiteral("Назад, Напитки"));
    list.goBack();
    list.goBack();
    QCOMPARE(navProducts(), R"({"indexGroupC":0,"groupLabelsC":["Главная"],"pathCategoryC":[]})");
    QCOMPARE(list.shownNames(), (QStringList{"Бытовое", "Напитки", "2", "10"}));
    // Going back shortens the path but leaves this id at the group opened last, even at the top
    // level. The category form test relies on such a last opened group for the parent of its new
    // group.
    QCOMPARE(*state::currentGroupId, QStringLiteral("g2"));

    // Another writer of the record decides the depth at the next rebuild.
    storage().write("navProducts",
                    R"({"indexGroupC":1,"groupLabelsC":["Главная","Напитки"],"pathCategoryC":["g1"]})");
    // The list itself stands at depth 0 here, so depth 1 and the path "g1" can only come from the
    // record just written.
    list.rebuild();
    QCOMPARE(state::indexGroup, 1);
    QCOMPARE(state::pathCategory(), QStringList{"g1"});
}

void tst_CatalogueScreen::markedTileLeadsWithTheQrSign()
{
    Lines items = smallCatalogue();
    items.push_back(make("p20", "Сигареты", std::nullopt, false, "4600000000042"));
    // Set before useCatalogue, so that the stored JSON and the loaded list both carry the mark.
    items.back()->product_mark = true;
    useCatalogue(items);
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    // The row is found by name, so the test does not depend on the sort order. An entry may have
    // no product, hence the null check, and -1 stands for not found.
    int row = -1;
    for (int i = 0; i < list->model()->entryCount(); ++i)
        if (const ProductPtr &p = list->model()->entry(i).product;
            p && p->product_name == QStringLiteral("Сигареты"))
            row = i;
    QVERIFY(row >= 0);
    const NomenclatureTileGeometry g = NomenclatureTileGeometry::of(
        list->grid()->visualRect(list->model()->index(row)), NomenclatureEntry::Item);
    // The rendered tile is compared with the icon at the mark's rectangle, so a sign drawn
    // elsewhere on the tile does not pass.
    QVERIFY(desktest::showsSign(list->grid()->viewport()->grab().toImage(), g.mark,
                                QStringLiteral("assets/icons/order/qr_ico.svg")));
}

void tst_CatalogueScreen::levelSurvivesCatalogueChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("search typed and erased") << "search";
    QTest::newRow("search cleared by its button") << "clear";
    QTest::newRow("product created") << "create";
    QTest::newRow("product edited") << "edit";
    QTest::newRow("product deleted") << "delete";
}

void tst_CatalogueScreen::levelSurvivesCatalogueChanges()
{
    QFETCH(QString, change);
    // The emulator's own catalogue replaces the small one, so ids from here on are the service's,
    // such as "10" for "Напитки". The list is built after the synchronisation, and the group id
    // left by an earlier test is cleared first.
    QVERIFY(m_emu.reset());
    runTask(ProductsProvider().syncProducts());
    state::currentGroupId.reset();
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    QVERIFY(list->indexReady());
    QLineEdit *search = list->searchField();
    // Counts the changes within one data row, because the change runs twice, at the top and one
    // level down. It keeps the two apart: prices 3501 and 3502, names ending in 1 and 2, products
    // 10001 and then 10002 deleted.
    int made = 0;
    // The change, made through the search field or the forms, at the level shown.
    auto changeHere = [&] {
        const void *before = state::itemsLoaded().data();
        if (change == QLatin1String("search") || change == QLatin1String("clear")) {
            // A widget gets keyboard focus only in an active window, so the window is activated
            // before the field is asked to take the keys.
            m_nav->activateWindow();
            search->setFocus();
            QTRY_VERIFY(search->hasFocus());
            QTest::keyClicks(search, QStringLiteral("x"));
            QVERIFY(list->searchActive());
            if (change == QLatin1String("search"))
                QTest::keyClick(search, Qt::Key_Backspace);
            else
                search->findChild<QAction *>(QStringLiteral("clearSearch"))->trigger();
            QVERIFY(!list->searchActive());
        } else if (change == QLatin1String("create")) {
            CreateProductScreen form(false, QString(), m_nav.get());
            form.show();
            QTRY_VERIFY_WITH_TIMEOUT(form.groupsLoaded(), 10000);
            typeInto(form.ikpuField(), QStringLiteral("02201001001001001"));
            // The package arrives some time after the code is typed, so the test waits for it
            // before filling in the rest and saving.
            QTRY_COMPARE_WITH_TIMEOUT(form.chosenPackage(), qint64(1545083), 10000);
            typeInto(form.nameField(), QStringLiteral("Вода «Тест» %1").arg(++made));
            typeInto(form.priceField(), QStringLiteral("3000"));
            form.saveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), 10000);
            // The form may hide before the new catalogue is in, so the replacement is awaited
            // separately. Going on earlier would check the level against the old list.
            QVERIFY(resynchronisedSince(before));
        } else if (change == QLatin1String("edit")) {
            UpdateProductScreen form(loadedById(QStringLiteral("10001")), m_nav.get());
            form.show();
            QTRY_VERIFY_WITH_TIMEOUT(form.groupsLoaded(), 10000);
            typeInto(form.priceField(), QStringLiteral("%1").arg(3500 + ++made));
            form.saveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), 10000);
            QVERIFY(resynchronisedSince(before));
        } else {
            UpdateProductScreen form(
                loadedById(made++ == 0 ? QStringLiteral("10001") : QStringLiteral("10002")));
            runTask(form.deleteNow());
            QVERIFY(resynchronisedSince(before));
        }
    };
    // An empty backLabel means the top level, where the first tile must not be "Назад"; otherwise
    // that tile must be there and name the level above. The record, the tiles and the back label
    // are checked together, since any one could be right while another is stale.
    auto expectLevel = [&](const char *nav, const QString &backLabel, const QString &shown) {
        QCOMPARE(navProducts(), std::string(nav));
        const QStringList names = list->shownNames();
        QVERIFY2(names.contains(shown), qPrintable(names.join(u'|')));
        QCOMPARE(names.first() == QStringLiteral("Назад"), !backLabel.isEmpty());
        if (!backLabel.isEmpty())
            QCOMPARE(list->model()->tileText(0), QStringLiteral("Назад, ") + backLabel);
    };
    // Clicks the real tile instead of calling goBack, so hit testing after the change is covered
    // too. An empty rectangle would mean that the row is not laid out.
    auto tapBack = [&] {
        const QRect back = list->grid()->visualRect(list->model()->index(0));
        QVERIFY(!back.isEmpty());
        QTest::mouseClick(list->grid()->viewport(), Qt::LeftButton, {}, back.center());
    };
    const char *depth1 = R"({"indexGroupC":1,"groupLabelsC":["Главная","Напитки"],"pathCategoryC":["10"]})";

    changeHere(); // at the top
    // A failed check inside a lambda returns only from the lambda. Without this test after each
    // call the function would carry on from a broken state and report misleading failures.
    if (QTest::currentTestFailed())
        return;
    list->openGroup(list->shownProduct(QStringLiteral("Напитки")));
    expectLevel(depth1, QStringLiteral("Главная"), QStringLiteral("Алкоголь"));
    if (QTest::currentTestFailed())
        return;
    changeHere(); // one level down
    if (QTest::currentTestFailed())
        return;
    expectLevel(depth1, QStringLiteral("Главная"), QStringLiteral("Алкоголь"));
    if (QTest::currentTestFailed())
        return;
    // Opening a deeper group after the change shows that the kept path is still usable: "13" must
    // be appended to "10", not replace it or start a new path.
    list->openGroup(list->shownProduct(QStringLiteral("Алкоголь")));
    expectLevel(
        R"({"indexGroupC":2,"groupLabelsC":["Главная","Напитки","Алкоголь"],"pathCategoryC":["10","13"]})",
        QStringLiteral("Напитки"), QStringLiteral("Пиво"));
    if (QTest::currentTestFailed())
        return;
    tapBack();
    if (QTest::currentTestFailed())
        return;
    expectLevel(depth1, QStringLiteral("Главная"), QStringLiteral("Алкоголь"));
    if (QTest::currentTestFailed())
        return;
    tapBack();
    if (QTest::currentTestFailed())
        return;
    expectLevel(R"({"indexGroupC":0,"groupLabelsC":["Главная"],"pathCategoryC":[]})", QString(),
                QStringLiteral("Напитки"));
}

void tst_CatalogueScreen::coversTheSaleScreen()
{
    m_nav->push(new HomePage);
    QTRY_VERIFY(qobject_cast<HomePage *>(m_nav->top())->productList());
    QCOMPARE(state::scanTarget, QStringLiteral("sell"));

    auto *page = new NomenclaturePage;
    m_nav->push(page);
    QTRY_VERIFY(page->productList() && page->productList()->indexReady());
    QCOMPARE(state::scanTarget, QStringLiteral("nomenclature"));
    page->productList()->openGroup(page->productList()->shownProduct(QStringLiteral("Напитки")));

    // What the covered picker finds, and takes back once shown again.
    m_nav->pop();
    // The picker must adopt the group opened on the other screen: depth 1 with "g1", although
    // nobody opened it in the picker itself.
    ProductList *picker = qobject_cast<HomePage *>(m_nav->top())->productList();
    QTRY_COMPARE(state::scanTarget, QStringLiteral("sell"));
    QCOMPARE(state::indexGroup, 1);
    QCOMPARE(picker->openedGroupIds(), QStringList{"g1"});
}

void tst_CatalogueScreen::scannerOpensTheForm_data()
{
    // The forms column holds the expected log and the results column the names the search should
    // show; both empty means that the scan has no effect. The last row repeats "0011" with only
    // the target changed, so the target alone accounts for the difference.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("forms");
    QTest::addColumn<QStringList>("results");
    QTest::newRow("unknown code: creation with it")
        << "999"
        << "nomenclature" << QStringList{"create 999 nofocus"} << QStringList{};
    QTest::newRow("one barcode: its editing form")
        << "0011"
        << "nomenclature" << QStringList{"edit Сок яблочный"} << QStringList{};
    QTest::newRow("two barcodes: the search shows them")
        << "478000000003"
        << "nomenclature" << QStringList{} << QStringList{"10", "2"};
    QTest::newRow("15 characters: dropped") << "478000000001100"
                                            << "nomenclature" << QStringList{} << QStringList{};
    QTest::newRow("the sale desk's turn: dropped") << "0011"
                                                   << "sell" << QStringList{} << QStringList{};
}

void tst_CatalogueScreen::scannerOpensTheForm()
{
    QFETCH(QString, code);
    QFETCH(QString, target);
    QFETCH(QStringList, forms);
    QFETCH(QStringList, results);
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    FormRequests requests;
    requests.follow(list);
    state::scanTarget = target;
    // A leftover value, so that the empty text checked at the end proves that closing the form
    // cleared it.
    state::ikpu().setText(QStringLiteral("chosen before"));

    scan(code);
    // A fixed wait, because rows that expect no form have no event to wait for. It is well above
    // the 1 ms scan delay, so a form opened by mistake would be in the log by now.
    QTest::qWait(20);
    QCOMPARE(requests.log, forms);
    QCOMPARE(list->scannerSheetOpen(), !forms.isEmpty());
    QCOMPARE(list->searchActive(), !results.isEmpty());
    if (!results.isEmpty()) {
        QCOMPARE(list->searchField()->text(), code);
        QCOMPARE(list->shownNames(), results);
    }
    if (forms.isEmpty())
        return;
    // The next code closes the form the last one opened; closing clears the chosen classifier.
    QPointer<QWidget> first = requests.opened;
    scan(QStringLiteral("4780000000028"));
    QTRY_COMPARE(requests.log.size(), 2);
    QVERIFY(!first || !first->isVisible());
    QCOMPARE(requests.log.last(), QStringLiteral("edit Вода"));
    QCOMPARE(state::ikpu().text(), QString());
    OverlayHost::instance()->close(requests.opened);
    QVERIFY(!list->scannerSheetOpen());
}

void tst_CatalogueScreen::scanLeavesTheSearchAsItWas()
{
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    FormRequests requests;
    requests.follow(list);
    QLineEdit *search = list->searchField();
    m_nav->activateWindow();
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    // The scanner's keys reach the focused field before its Enter makes them a scan.
    for (const char c : {'0', '0', '1', '1'})
        QTest::keyClick(m_nav->windowHandle(), c);
    // Confirms that the characters did land in the field; otherwise finding it empty after Enter
    // would prove nothing.
    QCOMPARE(search->text(), QStringLiteral("0011"));
    QTest::keyClick(m_nav->windowHandle(), Qt::Key_Return);
    QCOMPARE(search->text(), QString());
    QVERIFY(!list->searchActive());
    QCOMPARE(list->shownNames(), (QStringList{"Бытовое", "Напитки", "2", "10"}));
    QTRY_COMPARE(requests.log, QStringList{"edit Сок яблочный"});
    OverlayHost::instance()->close(requests.opened);
}

void tst_CatalogueScreen::newestSearchWins_data()
{
    QTest::addColumn<QStringList>("typed"); // "-" presses the field's clear button
    QTest::newRow("narrowing") << QStringList{"т", "то", "товар 1", "товар 12"};
    QTest::newRow("widening") << QStringList{"товар 12", "товар 1", "т"};
    QTest::newRow("no match last") << QStringList{"товар", "ж"};
    QTest::newRow("cleared") << QStringList{"товар", "товар 3", "-"};
}

void tst_CatalogueScreen::newestSearchWins()
{
    QFETCH(QStringList, typed);
    Lines items{make("g", "Группа", std::nullopt, true)};
    for (int i = 0; i < 3000; ++i)
        items.push_back(make(QString::number(i), QStringLiteral("Товар %1").arg(i), "g"));
    useCatalogue(items);
    state::currentGroupId.reset();
    // The catalogue has 3001 entries, well above the lowered limit of 100, which makes the list
    // work on a worker thread. The limit is shared by all lists, so the old value is kept and put
    // back below.
    const size_t limit = std::exchange(NomenclatureProductList::syncIndexLimit, 100); // on a worker
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    QTRY_VERIFY(list->indexReady());
    QTRY_VERIFY(list->searchIndexReady());
    for (const QString &text : typed) {
        if (text == QLatin1String("-"))
            list->clearSearch();
        else
            list->searchFunc(text); // faster than any search: every one but the last is overtaken
    }
    // Waits for the overtaken searches as well, then delivers their posted results. Only after
    // both could a late, outdated result have overwritten the newest one, so the checks must come
    // after these two lines.
    workerPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    NomenclatureProductList::syncIndexLimit = limit;

    const QString last = typed.last();
    QStringList expected;
    if (last == QLatin1String("-")) {
        expected << QStringLiteral("Группа");
    } else {
        // The expected names come from a plain pass in catalogue order, so order is checked too.
        // For "товар 12" they are 12, 120 to 129 and 1200 to 1299, 111 names in all; for "ж" there
        // are none. After clearing, only the group remains, as every product lies inside it.
        for (const ProductPtr &p : items)
            if (!p->is_group && p->product_name.toLower().contains(last))
                expected << p->product_name;
    }
    QCOMPARE(list->searchActive(), last != QLatin1String("-"));
    QCOMPARE(list->shownNames(), expected);
}

void tst_CatalogueScreen::deletionWaitsForTheService_data()
{
    QTest::addColumn<QString>("inside");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("product refused") << ""
                                     << "2" << false << "Удалить товар (2)"
                                     << "Произошла ошибка удаления товара: 2! Попробуйте снова.";
    QTest::newRow("group refused") << "Напитки"
                                   << "Соки" << false << "Удалить группу (Соки)"
                                   << "Произошла ошибка удаления группы: Соки! Попробуйте снова.";
    // Last: its resynchronisation runs on in the background.
    QTest::newRow("product taken") << ""
                                   << "2" << true << "Удалить товар (2)"
                                   << "Товар: 2 удален!";
}

void tst_CatalogueScreen::deletionWaitsForTheService()
{
    QFETCH(QString, inside);
    QFETCH(QString, name);
    QFETCH(bool, answer);
    QFETCH(QString, title);
    QFETCH(QString, message);
    // Long enough for the message to be still on screen when it is looked for, after the waits for
    // the deletion and for the dialog to close.
    timing::toast = std::chrono::milliseconds(5000);
    // The resynchronisation that follows a taken deletion is refused: it is not under test here.
    QVERIFY(m_emu.force({{"path", "/api/v1/products"}, {"status", 500}}));
    FakeDeletion fake;
    fake.answer = answer;
    auto *list = new NomenclatureProductList;
    list->setDeleteProduct([&fake](QString id) { return fakeDelete(&fake, std::move(id)); });
    m_nav->push(list);
    if (!inside.isEmpty())
        list->openGroup(list->shownProduct(inside));
    const ProductPtr entry = list->shownProduct(name);
    QVERIFY(entry);

    list->askDelete(entry);
    QVERIFY(list->deleteQuestion());
    QCOMPARE(list->deleteQuestion()->title(), title);
    QVERIFY(fake.asked.isEmpty()); // nothing is sent before "Удалить"

    QTest::mouseClick(list->deleteQuestion()->deleteButton(), Qt::LeftButton);
    QCOMPARE(fake.asked, QStringList{entry->idOrEmpty()});
    QVERIFY(list->shownNames().contains(name)); // still there while the service is asked
    // With the button disabled, a second tap cannot send the same deletion again while the first
    // is pending.
    QVERIFY(!list->deleteQuestion()->deleteButton()->isEnabled());

    // The spy must exist before the gate opens, or the signal could be missed.
    QSignalSpy finished(list, &NomenclatureProductList::deletionFinished);
    fake.gate.flip();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(list->shownNames().contains(name), !answer);
    // Looks for the very same object, not an equal id: a refusal must leave the sale desk's items
    // untouched, and an accepted deletion must take the entry out of them.
    QCOMPARE(std::find(state::items().begin(), state::items().end(), entry) != state::items().end(), !answer);
    QTRY_VERIFY(!list->deleteQuestion());
    QVERIFY(messageShown(message));
}

void tst_CatalogueScreen::deletionRefusedByTheService_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // The group still holds entries; the product's deletion is refused outright.
    QTest::newRow("group") << QStringList{} << "Напитки"
                           << "Произошла ошибка удаления группы: Напитки! Попробуйте снова.";
    QTest::newRow("product") << QStringList{"Напитки", "Вода"} << "Вода «Hydrolife» 0,5 л"
                             << "Произошла ошибка удаления товара: Вода «Hydrolife» 0,5 л! Попробуйте снова.";
}

void tst_CatalogueScreen::deletionRefusedByTheService()
{
    QFETCH(QStringList, path);
    QFETCH(QString, name);
    QFETCH(QString, message);
    timing::toast = std::chrono::milliseconds(5000);
    QVERIFY(m_emu.reset());
    runTask(ProductsProvider().syncProducts());
    // Only this product's DELETE is forced to fail. The row for the group gets its refusal from
    // the emulator's own handling.
    QVERIFY(m_emu.force({{"path", "/api/v1/products/10001"}, {"method", "DELETE"}, {"status", 500}}));
    // Built by the route's builder and given no substitute deletion, so the request travels the
    // real way to the emulator.
    auto *page = qobject_cast<NomenclaturePage *>(nomenclaturePageBuilder());
    QVERIFY(page);
    m_nav->push(page);
    QTRY_VERIFY(page->productList() && page->productList()->indexReady());
    NomenclatureProductList *list = page->productList();
    for (const QString &group : path)
        list->openGroup(list->shownProduct(group));
    const ProductPtr entry = list->shownProduct(name);
    QVERIFY(entry);

    list->askDelete(entry);
    QSignalSpy finished(list, &NomenclatureProductList::deletionFinished);
    QTest::mouseClick(list->deleteQuestion()->deleteButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(messageShown(message));
    QTRY_VERIFY(!list->deleteQuestion());
    QVERIFY(list->shownNames().contains(name));
    QVERIFY(std::find(state::items().begin(), state::items().end(), entry) != state::items().end());
    // Asks the emulator directly, so the entry is shown to exist on the service's side and not
    // merely in the local lists.
    const auto reply = m_emu.request("GET", "/api/v1/products?node=root");
    const auto catalogue = EmulatorFixture::Json::parse(reply.body.toStdString(), nullptr, false);
    QVERIFY(std::any_of(catalogue["data"].begin(), catalogue["data"].end(), [&](const auto &item) {
        return item["product_id"] == entry->idOrEmpty().toStdString();
    }));
}

void tst_CatalogueScreen::starWritesTheNewestCatalogue()
{
    // Gives the state holder the full catalogue, "Вода" included, before the store is cut down to
    // six entries. If the star wrote from that older list, "Вода" would return and the size check
    // would find seven.
    productsBloc().add(ProductsLoadedEvent{});
    QTRY_VERIFY(std::holds_alternative<ProductsLoadedState>(productsBloc().state()));
    // A resynchronisation after a deletion: the store is newer than the state holder's list.
    Lines afterDeletion = smallCatalogue();
    afterDeletion.erase(afterDeletion.begin() + 3); // "Вода"
    useCatalogue(afterDeletion);
    NomenclatureProductList list;
    list.pressStar(list.shownProduct(QStringLiteral("2")));
    // The star is written in the background, so the store is read only after the pending writes
    // have finished.
    runTask(favouriteMark::settled());

    const Json stored = *storage().read("products");
    QCOMPARE(stored.size(), afterDeletion.size());
    for (const Json &entry : stored) {
        QVERIFY(entry.at("product_name") != "Вода");
        // Compares the number of keys with a default product's JSON, so an entry written in a
        // shorter or longer form is noticed.
        QCOMPARE(entry.size(), Product().toJson().size()); // the stored product form
        QCOMPARE(entry.at("is_favourite").get<bool>(), entry.at("product_id") == "p3");
    }
}

void tst_CatalogueScreen::favouritesOutliveAnEditsResynchronisation()
{
    QVERIFY(m_emu.reset());
    runTask(ProductsProvider().syncProducts());
    auto *list = new NomenclatureProductList;
    m_nav->push(list);
    list->openGroup(list->shownProduct(QStringLiteral("Напитки")));
    // In the emulator's catalogue "Вода" is a group under "Напитки". Opening it last makes it the
    // parent of the group created below, which is why "Минеральная" must appear at this level.
    list->openGroup(list->shownProduct(QStringLiteral("Вода")));
    const QString water = QStringLiteral("Вода «Hydrolife» 0,5 л");
    list->pressStar(list->shownProduct(water));
    runTask(favouriteMark::settled());

    // An edit: a group made under the group opened last, then the catalogue resynchronised.
    const void *before = state::itemsLoaded().data();
    CreateCategoryScreen form(m_nav.get());
    form.show();
    QTRY_VERIFY(form.rowsReady());
    form.nameField()->setText(QStringLiteral("Минеральная"));
    form.actionButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), 10000);
    // Checked without waiting, unlike after the product forms: this form is expected to hide only
    // once the catalogue has been replaced.
    QVERIFY(state::itemsLoaded().data() != before);

    // The list is a new one by now, so the favourite must have been carried over to it. Every
    // entry is compared, which also catches a star that landed on another product; the stored copy
    // gets the same check below.
    for (const ProductPtr &p : state::itemsLoaded())
        QCOMPARE(p->is_favourite, p->product_name == water);
    for (const ProductPtr &p : catalogue::readStored(*storage().readText("products")))
        QCOMPARE(p->is_favourite, p->product_name == water);
    QVERIFY(list->shownNames().contains(QStringLiteral("Минеральная")));
    list->toggleFavourites();
    // The filter reaches its result from the level shown and must leave out the new group and
    // every other entry that is not a favourite.
    QCOMPARE(list->shownNames(), QStringList{water});
    QVERIFY(list->shownProduct(water)->is_favourite);
}

QTEST_MAIN(tst_CatalogueScreen)
#include "tst_catalogue_screen.moc"
