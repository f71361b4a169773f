// The classifier picker against the emulator: tree walk, tap rules, padding, favourites, search.

#include "emulator_fixture.h"
#include "platform/scale.h"
#include "ui/app/navigator.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/nomenclature/ikpu_page.h"
#include "ui/widgets/other/primary_btn.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/json_read.h"
#include "utils/state.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Milliseconds allowed for an answer from the emulator. The waits end as soon as their condition
// holds, so a high limit costs time only when a test fails.
constexpr int replyWait = 10000;

// Name and count stay Json because the picker tells apart a missing count, the number 0 and the
// text "null"; a plain integer could not carry all three.
Ikpu entry(const QString &code, const Json &name, const Json &count)
{
    Ikpu e;
    e.code = toStdString(code);
    e.name = name;
    e.count = count;
    return e;
}

// Gives null while no such card is shown, so the tests use it both as the condition to wait for
// and as the lookup afterwards. Look a card up again after a level loads, because the grid then
// shows other cards.
IkpuCard *cardOf(const IkpuPage &page, const QString &code)
{
    for (IkpuCard *c : page.cards())
        if (jsonRead::textForm(c->entry().code) == code)
            return c;
    return nullptr;
}

// Compares exact colours, so pixels blended at an edge do not count, but a single pure one is
// enough.
bool hasOrange(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == theme::primary)
                return true;
    return false;
}

} // namespace

// Drives the real picker page inside a navigator, with the emulator answering its requests. The
// emulator and the navigator live for the whole run; each test pushes its own picker, and
// cleanup() pops back to the blank page at the bottom. What the picker chooses lands in the shared
// texts state::ikpu() and state::ikpuTitle(), which init() fills with markers so that an unwanted
// write shows. Pages are deleted later through the event queue, so tests that expect a page to
// close hold it in a QPointer and flush the queue before looking.
class tst_IkpuPicker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void padding_data();
    void padding();
    void tapRules_data();
    void tapRules();
    void walkDownAndBack();
    void leafWithoutNameTakesCategoryTitle();
    void favourites();
    void searchAndError();
    void closeLeavesCodeAlone();
    void thumbShowsOnlyWhileScrolling();
    void searchBorderChangesOverItsTime();

private:
    IkpuPage *openPage();
    EmulatorFixture m_emulator;
    Navigator *m_nav = nullptr;
};

void tst_IkpuPicker::initTestCase()
{
    initUiResources();
    // Favourites are kept in this file. One left from an earlier run would break favourites(),
    // which expects no "fav_ikpu" key at the start.
    QFile::remove(Storage::defaultPath());
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    state::appLanguage = QStringLiteral("ru");
    Scale::setWindowSize(QSizeF(1920, 1080));
    // Without a transition time the tests can act on a page straight after pushing it.
    timing::pageTransition = std::chrono::milliseconds(0);
    m_nav = new Navigator;
    m_nav->resize(1280, 800);
    // A blank page at the bottom keeps the depth at 1 or more, so a picker has something to close
    // back to and cleanup() knows where to stop.
    m_nav->push(new QWidget);
    m_nav->show();
    NavigationService::setNavigator(m_nav);
}

void tst_IkpuPicker::init()
{
    QVERIFY(m_emulator.reset());
    // Marker texts: a test in which nothing may be chosen checks that "keep" is still there, which
    // an empty field could not show as clearly.
    state::ikpu().setText(QStringLiteral("keep"));
    state::ikpuTitle().setText(QStringLiteral("keep title"));
}

void tst_IkpuPicker::cleanup()
{
    // A page that closed itself has already left the stack, so the loop then has nothing to do.
    while (m_nav->depth() > 1)
        m_nav->pop();
    // Deferred deletes are not handled by ordinary event processing at this level, so they are
    // sent by hand; otherwise old pickers would live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The page sits on the navigator's stack, and callers do not delete it. The pointer is good until
// the page closes.
IkpuPage *tst_IkpuPicker::openPage()
{
    IkpuPage *page = ikpuPickerBuilder();
    m_nav->push(page);
    return page;
}

void tst_IkpuPicker::padding_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("ikpu");
    // Codes are filled up with zeros on the right to 17 characters: ten characters gain seven
    // zeros. A code of 17 stays as it is, and one of 18 is not cut.
    QTest::newRow("10 characters") << "0220100100"
                                   << "02201001000000000";
    QTest::newRow("17 characters") << "02201001001001001"
                                   << "02201001001001001";
    QTest::newRow("18 characters") << "022010010010010019"
                                   << "022010010010010019";
}

void tst_IkpuPicker::padding()
{
    QFETCH(QString, code);
    QFETCH(QString, ikpu);
    QPointer<IkpuPage> page = openPage();
    // pick() is called without waiting for the grid, so this test does not depend on what the
    // emulator lists. A null count marks an entry that can be chosen outright.
    page->pick(entry(code, "Вода", nullptr));
    QCOMPARE(state::ikpu().text(), ikpu);
    QCOMPARE(state::ikpuTitle().text(), QStringLiteral("Вода"));
    // Closing only schedules the deletion; without this call the QPointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page.isNull()); // the page closed itself
}

void tst_IkpuPicker::tapRules_data()
{
    QTest::addColumn<Json>("count");
    QTest::addColumn<bool>("category");
    QTest::addColumn<bool>("chosen");    // a pick writes ikpu and closes
    QTest::addColumn<bool>("opensNode"); // a press or pick loads the entry's level

    QTest::newRow("count absent") << Json() << false << true << false;
    // A count of 0 still makes a category, but an empty one: pressing it adds nothing to the path
    // and sends no request.
    QTest::newRow("count 0") << Json(0) << true << false << false;
    // The text "null" is the odd case: the entry is no category, so it goes through pick(), yet it
    // opens a further level instead of being chosen.
    QTest::newRow("count \"null\"") << Json("null") << false << false << true;
    QTest::newRow("count 3") << Json(3) << true << false << true;
}

void tst_IkpuPicker::tapRules()
{
    QFETCH(Json, count);
    QFETCH(bool, category);
    QFETCH(bool, chosen);
    QFETCH(bool, opensNode);

    QPointer<IkpuPage> page = openPage();
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("grid"), replyWait);
    // Cleared after the first grid has arrived, so the requests made on opening are not mistaken
    // for one caused by the tap.
    m_emulator.clearJournal();
    const Ikpu e = entry(QStringLiteral("02201"), "Воды минеральные и газированные", count);
    QCOMPARE(IkpuPage::isCategoryEntry(e), category);
    if (category)
        page->pressCategory(e);
    else
        page->pick(e);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(page.isNull(), chosen);
    // The five characters of "02201" gain twelve zeros to make 17. Rows that choose nothing must
    // leave the marker.
    QCOMPARE(state::ikpu().text(), chosen ? QStringLiteral("02201000000000000") : QStringLiteral("keep"));
    // Only a category that opens is added to the path. The "null" entry loads its level too, but
    // the path stays empty.
    if (page)
        QCOMPARE(page->codePath(), category && opensNode ? QStringList{"02201"} : QStringList{});
    // A fixed wait, because two of the rows expect no request and so have nothing to wait for.
    QTest::qWait(300);
    bool loaded = false;
    for (const Json &r : m_emulator.journal())
        loaded = loaded || r.value("query", "") == "node=02201";
    QCOMPARE(loaded, opensNode);
}

void tst_IkpuPicker::walkDownAndBack()
{
    IkpuPage *page = openPage();
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("grid"), replyWait);
    // isVisibleTo() asks whether the button is hidden within the page, so the answer does not
    // depend on the window being on screen.
    QVERIFY(!page->backButton()->isVisibleTo(page));
    QCOMPARE(page->cards().size(), 117); // 001 to 118 without 077
    QVERIFY(page->cards().first()->isCategory());

    // The press only starts a request. The next step waits for a card of the new level, since the
    // old cards may still be there when the call returns.
    page->pressCategory(cardOf(*page, QStringLiteral("022"))->entry());
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("02201")), replyWait);
    QVERIFY(page->backButton()->isVisibleTo(page));
    page->pressCategory(cardOf(*page, QStringLiteral("02201"))->entry());
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("02201001")), replyWait);
    QCOMPARE(page->codePath(), QStringList({"022", "02201"}));

    // Each step back drops the last code. From {"022", "02201"} the first shows the level under
    // 022, which holds 02201; the second shows the top level, which holds 022, and hides the back
    // button.
    page->pressBack();
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("02201")), replyWait);
    page->pressBack();
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("022")), replyWait);
    QVERIFY(!page->backButton()->isVisibleTo(page));
    QCOMPARE(page->currentTitle(), QStringLiteral("Воды минеральные и газированные"));
}

void tst_IkpuPicker::leafWithoutNameTakesCategoryTitle()
{
    // 118 > 11899 > ... > 11899999999999 (count "null") > 11899999999999998 (no name).
    IkpuPage *page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("118")), replyWait);
    page->pressCategory(cardOf(*page, QStringLiteral("118"))->entry());
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("11898")), replyWait);
    IkpuCard *empty = cardOf(*page, QStringLiteral("11898"));
    QVERIFY(empty->isCategory());
    QVERIFY(IkpuPage::countIsZero(empty->entry()));
    // Each code is the one before with 999 added, so the card to wait for can be worked out:
    // pressing 11899 brings 11899999, and the last turn brings 11899999999999.
    for (const char *code : {"11899", "11899999", "11899999999"}) {
        page->pressCategory(cardOf(*page, QLatin1String(code))->entry());
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QLatin1String(code) + QStringLiteral("999")), replyWait);
    }
    IkpuCard *brand = cardOf(*page, QStringLiteral("11899999999999"));
    QVERIFY(!brand->isCategory()); // its count is the text "null"
    QCOMPARE(brand->accessibleName().endsWith(QStringLiteral("Выбрать")), true);
    // Copied before the click, because the next level replaces this card and its name is needed
    // for the last check.
    const QString brandName = jsonRead::textForm(brand->entry().name);
    QTest::mouseClick(brand, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("11899999999999998")), replyWait);
    // Opening the level below must not write anything, although the card reads as one to choose.
    QCOMPARE(state::ikpu().text(), QStringLiteral("keep"));
    QTest::mouseClick(cardOf(*page, QStringLiteral("11899999999999998")), Qt::LeftButton);
    QCOMPARE(state::ikpu().text(), QStringLiteral("11899999999999998"));
    // The chosen entry has no name, so the title comes from the entry it was reached through. Its
    // code already has 17 digits and is written unchanged.
    QCOMPARE(state::ikpuTitle().text(), brandName);
}

void tst_IkpuPicker::favourites()
{
    IkpuPage *page = openPage();
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("grid"), replyWait);
    page->pressFavouritesButton();
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("emptyFavourites"), replyWait);
    // Looking at empty favourites must not create the key; it first appears when something is
    // starred.
    QVERIFY(!storage().contains("fav_ikpu"));
    page->pressFavouritesButton();
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("grid"), replyWait);

    page->pressCategory(cardOf(*page, QStringLiteral("022"))->entry());
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("02299")), replyWait);
    for (const char *code : {"02299", "02299999", "02299999999"}) {
        page->pressCategory(cardOf(*page, QLatin1String(code))->entry());
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QLatin1String(code) + QStringLiteral("999")), replyWait);
    }
    IkpuCard *leaf = cardOf(*page, QStringLiteral("02299999999999"));
    QVERIFY(leaf && leaf->star());
    QCOMPARE(leaf->star()->accessibleName(), QStringLiteral("В избранное"));
    QTest::mouseClick(leaf->star(), Qt::LeftButton);
    // A missing key becomes a null Json, whose size is 0, so the size check stops the test before
    // the first element is read.
    const Json stored = storage().read("fav_ikpu").value_or(Json());
    QCOMPARE(stored.size(), size_t(1));
    QCOMPARE(stored[0]["code"], Json("02299999999999"));
    // The count and the parent are stored as explicit nulls, not left out; the key list below
    // includes them.
    QCOMPARE(stored[0]["count"], Json());
    QCOMPARE(stored[0]["parent_id"], Json());
    // Order matters here: the expected names are not alphabetical, so this also checks that Json
    // keeps keys as they were inserted.
    QCOMPARE(std::vector<std::string>({"code", "name", "count", "parent_id"}), [&] {
        std::vector<std::string> keys;
        for (const auto &[k, v] : stored[0].items())
            keys.push_back(k);
        return keys;
    }());
    // Starring an entry brings up the favourites grid by itself, without a press of the favourites
    // button.
    QTRY_COMPARE_WITH_TIMEOUT(page->shownGrid(), IkpuPage::Grid::Favourites, replyWait);
    QVERIFY(!page->favouritesMark());

    // Looked up again, because the card now comes from the favourites grid and its star removes
    // the entry.
    IkpuCard *fav = cardOf(*page, QStringLiteral("02299999999999"));
    QCOMPARE(fav->star()->accessibleName(), QStringLiteral("Удалить из избранного"));
    QTest::mouseClick(fav->star(), Qt::LeftButton);
    // Removing the last favourite leaves an empty array under the key; the key itself stays.
    QCOMPARE(storage().read("fav_ikpu").value_or(Json()), Json::array());
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("emptyFavourites"), replyWait);
}

void tst_IkpuPicker::searchAndError()
{
    IkpuPage *page = openPage();
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("grid"), replyWait);
    page->searchField()->setFocus();
    QTest::keyClicks(page->searchField(), QStringLiteral("Hydrolife"));
    QVERIFY(page->searchMark());
    QTRY_COMPARE_WITH_TIMEOUT(page->shownGrid(), IkpuPage::Grid::Search, replyWait);
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("02201001001001001")), replyWait);
    int searches = 0;
    for (const Json &r : m_emulator.journal())
        searches += r.value("path", "") == "/api/v1/products/by_params";
    // "Hydrolife" has nine letters and there is no delay that gathers strokes, so nine searches
    // are expected. A delay added to the field would change this number.
    QCOMPARE(searches, 9); // one per key stroke

    // The forced status holds until clearForces(), so one more key is enough to bring up the error
    // view.
    QVERIFY(m_emulator.force({{"path", "/api/v1/products/by_params"}, {"status", 500}}));
    QTest::keyClicks(page->searchField(), QStringLiteral("x"));
    QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("error"), replyWait);
    QVERIFY(m_emulator.clearForces());
    // The button is found by its accessible name, as the page may hold others of its type. If none
    // matched, the field would still read "Hydrolifex" and the next check would fail.
    for (PrimaryBtn *b : page->findChildren<PrimaryBtn *>())
        if (b->accessibleName() == QStringLiteral("Обновить"))
            b->click();
    QCOMPARE(page->searchField()->text(), QString());
    QVERIFY(!page->searchMark());
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(*page, QStringLiteral("022")), replyWait);
}

void tst_IkpuPicker::closeLeavesCodeAlone()
{
    QPointer<IkpuPage> page = openPage();
    // Pressed without waiting for the grid, so closing must also work while the first level may
    // still be loading.
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page.isNull());
    QCOMPARE(state::ikpu().text(), QStringLiteral("keep"));
    QCOMPARE(state::ikpuTitle().text(), QStringLiteral("keep title"));
}

void tst_IkpuPicker::thumbShowsOnlyWhileScrolling()
{
    timing::ikpuScrollThumb = std::chrono::milliseconds(50);
    QPointer<IkpuPage> page = openPage();
    // With more than 40 cards the grid is taller than the page, so the bar has a range to scroll
    // through.
    QTRY_VERIFY_WITH_TIMEOUT(page->cards().size() > 40, replyWait);
    QScrollBar *bar = page->gridScroll()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && bar->isVisible());
    QVERIFY(!page->scrollThumbShown());
    // The bar itself is visible here, so the thumb has to be judged by its colour in a picture of
    // the bar.
    QVERIFY(!hasOrange(bar->grab().toImage()));

    // Moving the bar from code counts as scrolling. The thumb shows at once and goes by itself
    // after the 50 ms set above.
    bar->setValue(bar->maximum() / 2);
    QVERIFY(page->scrollThumbShown());
    QVERIFY(hasOrange(bar->grab().toImage()));
    QTRY_VERIFY(!page->scrollThumbShown());
    QVERIFY(!hasOrange(bar->grab().toImage()));
    // Drops the override, so later tests run with the usual time.
    timing::ikpuScrollThumb.reset();
}

void tst_IkpuPicker::searchBorderChangesOverItsTime()
{
    timing::ikpuSearchBorder =
        std::chrono::minutes(1); // still changing at the next key, however slow the machine
    QPointer<IkpuPage> page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(!page->cards().isEmpty(), replyWait);
    QLineEdit *field = page->searchField();
    // Kept to compare with at the end, when the emptied field must return to exactly this colour.
    const QColor empty = page->searchBorderColor();
    QVERIFY(empty != theme::primary);

    QTest::keyClicks(field, QStringLiteral("v"));
    QVERIFY(page->searchBorderChanging());
    // With a minute to run, the colour has barely left its start, so the final orange here would
    // mean that the change was skipped.
    QVERIFY(page->searchBorderColor() != theme::primary);
    // A key typed while the border changes is taken and searched for.
    QTest::keyClicks(field, QStringLiteral("o"));
    QCOMPARE(field->text(), QStringLiteral("vo"));
    QVERIFY(page->searchMark());
    QTRY_COMPARE_WITH_TIMEOUT(page->shownGrid(), IkpuPage::Grid::Search, replyWait);

    // Shortened, the change runs to its end: grey again once the field is emptied, orange once filled.
    timing::ikpuSearchBorder = std::chrono::milliseconds(30);
    field->selectAll();
    // Everything is selected first, so one key empties the field and starts a single change back.
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(field->text().isEmpty());
    QTRY_VERIFY(!page->searchBorderChanging());
    QCOMPARE(page->searchBorderColor(), empty);
    QTest::keyClicks(field, QStringLiteral("v"));
    QTRY_VERIFY(!page->searchBorderChanging());
    QCOMPARE(page->searchBorderColor(), theme::primary);
    timing::ikpuSearchBorder.reset();
}

QTEST_MAIN(tst_IkpuPicker)
#include "tst_ikpu_picker.moc"
