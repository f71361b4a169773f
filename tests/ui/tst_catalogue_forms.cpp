// The product and group forms against the emulator: a group made, a product made in it with a
// picture, its price edited and the product deleted from the catalogue screen; a refused creation;
// a group's parent choices; a file that is no picture; an unknown barcode kept; the scanner icon
// taking the next scan; the edit form offering no picture change.

#include "emulator_fixture.h"
#include "models/products_state.h"
#include "platform/method_channel.h"
#include "platform/scale.h"
#include "platform/timing.h"
#include "services/products_provider.h"
#include "ui/app/overlay_host.h"
#include "ui/screens/nomenclature/category_form.h"
#include "ui/screens/nomenclature/nomenclature_page.h"
#include "ui/screens/nomenclature/product_form.h"
#include "ui/shell/my_app.h"
#include "ui/shell/routes.h"
#include "ui/widgets/dropdown/custom_select_box.h"
#include "ui/widgets/nomenclature/catalogue_sheets.h"
#include "ui/widgets/nomenclature/nomenclature_product_list.h"
#include "ui/widgets/other/messages.h"
#include "utils/env.h"
#include "utils/state.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Milliseconds. The QTRY macros stop waiting as soon as their condition holds, so a generous limit
// only lengthens a failing run.
constexpr int replyWait = 10000;
// Both tests that save a new product type this code and then wait for package 1545083 to be
// chosen, so the emulator's data must keep the two together.
const QString waterCode = QStringLiteral("02201001001001001");

// Asks the emulator itself rather than the application's state, so a check made through it sees
// what the service stored. The result is a fresh, modifiable object keyed by product id: indexing
// an id that is gone yields null, and the comparison fails instead of throwing.
EmulatorFixture::Json catalogueOf(EmulatorFixture &emulator)
{
    const auto reply = emulator.request("GET", "/api/v1/products?node=root");
    EmulatorFixture::Json byId = EmulatorFixture::Json::object();
    const auto body = EmulatorFixture::Json::parse(reply.body.toStdString(), nullptr, false);
    for (const auto &item : body["data"])
        byId[item["product_id"].get<std::string>()] = item;
    return byId;
}

// Empty when no entry has the name, which is how a test checks that a refused product was not
// made. The first match wins, so the names looked up should be unique in the catalogue.
QString idByName(EmulatorFixture &emulator, const QString &name)
{
    const auto all = catalogueOf(emulator);
    // The named copy has to outlive the loop: items() only refers to the object it is called on,
    // and a temporary could be gone before the first step.
    for (const auto &[id, item] : all.items())
        if (item["product_name"] == name.toStdString())
            return QString::fromStdString(id);
    return QString();
}

// Searches the whole application, since a message need not be a child of the form under test. The
// text must match in full, and an older message with the same words would count too, which is why
// init() removes the floating ones.
bool messageShown(const QString &text)
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *l = qobject_cast<QLabel *>(w); l && l->isVisible() && l->text() == text)
            return true;
    return false;
}

// QLineEdit emits textEdited for a user's typing but not for setText(), so the signal is sent by
// hand to reach whatever the form does on an edit.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setText(text);
    emit field->textEdited(text);
}

// The barcode look-ups the emulator received.
int barcodeLookUps(EmulatorFixture &emulator)
{
    int n = 0;
    // A prefix test: rfind() from position 0 can match only at the start, so a path with something
    // after by_params still counts. An entry without a path is read as "" and passed over.
    for (const auto &r : emulator.journal())
        if (r.value("path", "").rfind("/api/v1/products/by_params", 0) == 0)
            ++n;
    return n;
}

// The first loaded product, never a group, whose picture is present or absent as asked; a picture
// counts as present when product_image holds a string. Null when there is none.
ProductPtr loadedProduct(bool withPicture)
{
    for (const ProductPtr &p : state::itemsLoaded())
        if (!p->is_group && p->product_image.is_string() == withPicture)
            return p;
    return nullptr;
}

// isVisibleTo() leaves out buttons hidden inside the form without depending on the form's own
// visibility. Accessible names are collected because a button that shows only an icon has no text
// to compare.
QStringList visibleButtonNames(QWidget *root)
{
    QStringList names;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(root))
            names << b->accessibleName();
    return names;
}

} // namespace

// One emulator, one parent window and one temporary folder serve all the tests. init() puts the
// catalogue and the shared state back before each of them, so no test may count on what an earlier
// one left, except that files in the folder stay for the whole run.
class tst_CatalogueForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void groupThenProductInItThenNewPriceThenDeleted();
    void refusedCreationSaysWhyAndKeepsTheForm_data();
    void refusedCreationSaysWhyAndKeepsTheForm();
    void groupMovesOnlyOutsideItsSubtree();
    void escapeClosesTheGroupDialogs_data();
    void escapeClosesTheGroupDialogs();
    void fileThatIsNoPictureIsRefused();
    void pathThatIsNoFileIsRefusedAtOnce_data();
    void pathThatIsNoFileIsRefusedAtOnce();
    void unknownBarcodeStays_data();
    void unknownBarcodeStays();
    void scannerIconTakesTheNextScan();
    void editFormOffersNoPictureChange_data();
    void editFormOffersNoPictureChange();

private:
    EmulatorFixture m_emulator;
    QWidget m_window;
    QTemporaryDir m_dir;
};

// Runs once. A failure here keeps every test from running, so an emulator that does not start is
// reported once with its reason. The language is fixed because the tests compare Russian texts.
void tst_CatalogueForms::initTestCase()
{
    initUiResources();
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    state::appLanguage = QStringLiteral("ru");
    Scale::setWindowSize(QSizeF(1920, 1080));
    m_window.resize(1280, 900);
    m_window.show();
    setMessageWindow(&m_window);
    // The toasts stay while the replies and the checks come, however slow the machine.
    timing::toast = std::chrono::minutes(1);
}

// The order matters: the emulator is reset first, so the synchronisation that follows loads its
// starting catalogue and not what the previous test made of it. Only then is the list in
// state::items() rebuilt from the loaded entries.
void tst_CatalogueForms::init()
{
    QVERIFY(m_emulator.reset());
    // Lets events still queued by the previous test run before the state is rebuilt.
    QTest::qWait(0);
    QCoro::waitFor(ProductsProvider().syncProducts());
    state::items() = state::itemsLoaded();
    state::currentGroupId.reset();
    // These fields are shared through state and outlive a form, so text left by one test would
    // show up in the next.
    state::ikpu().clear();
    state::ikpuTitle().clear();
    // No toast of an earlier test stands in for this test's.
    QList<QPointer<QWidget>> floating;
    // Collected first and deleted afterwards, because deleting a widget also deletes its children,
    // and these may still be ahead in the list being walked.
    for (QWidget *w : QApplication::allWidgets())
        if (w->property("kassaFloating").toBool())
            floating << w;
    // If one floating widget was the child of another, its QPointer is null by now and deleting it
    // does nothing.
    qDeleteAll(floating);
}

// Follows one product through its whole life. Each part builds on the one before: the id of the
// new group is the product's parent, and the product's id finds it again for the edit and the
// deletion.
void tst_CatalogueForms::groupThenProductInItThenNewPriceThenDeleted()
{
    // The group, under the group opened last.
    state::currentGroupId = QStringLiteral("10");
    CreateCategoryScreen group(&m_window);
    group.resize(m_window.size());
    group.show();
    // The parent choices arrive after the form is shown, so the selection means nothing before the
    // rows are ready.
    QTRY_VERIFY_WITH_TIMEOUT(group.rowsReady(), replyWait);
    QCOMPARE(group.selectedParent(), std::optional<QString>(QStringLiteral("10")));
    QCOMPARE(group.parentBox()->comboBox()->currentText(), QStringLiteral("Напитки"));
    // The ampersand is deliberate: Qt can take it for a mnemonic mark, and the name must come
    // through unchanged in the service, the group box and the catalogue screen.
    typeInto(group.nameField(), QStringLiteral("Соки & морсы"));
    group.actionButton()->click();
    // A form hides itself once the service has accepted the entry, so this also waits for the
    // reply. A refused form stays open and would run into the time limit.
    QTRY_VERIFY_WITH_TIMEOUT(group.isHidden(), replyWait);
    const QString groupId = idByName(m_emulator, QStringLiteral("Соки & морсы"));
    QVERIFY(!groupId.isEmpty());
    QCOMPARE(catalogueOf(m_emulator)[groupId.toStdString()]["parent_product_id"], "10");
    QCOMPARE(state::items().at(1)->fiscal_product_id, std::optional<QString>(groupId));

    // The product, in that group, with a picture.
    const QString picture = m_dir.filePath(QStringLiteral("juice.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QVERIFY(image.save(picture));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Taken from the bytes on disk, not from the image, so the comparison with the posted body
    // fails if the form scales or encodes the picture again.
    const QByteArray pictureBase64 = file.readAll().toBase64();

    state::currentGroupId = groupId;
    CreateProductScreen create(false, QString(), &m_window);
    create.resize(600, 900);
    create.show();
    QTRY_VERIFY_WITH_TIMEOUT(create.groupsLoaded(), replyWait);
    QCOMPARE(create.selectedGroupId(), std::optional<QString>(groupId));
    QCOMPARE(create.groupBox()->currentText(), QStringLiteral("-Соки & морсы"));
    typeInto(create.ikpuField(), waterCode);
    // The package follows from the typed code only after a reply, and the form must not be saved
    // before it is there.
    QTRY_COMPARE_WITH_TIMEOUT(create.chosenPackage(), qint64(1545083), replyWait);
    QCOMPARE(create.packageBox()->currentText(), QStringLiteral("бутылка"));
    typeInto(create.nameField(), QStringLiteral("Морс клюквенный"));
    typeInto(create.priceField(), QStringLiteral("15000"));
    QVERIFY(QCoro::waitFor(create.pictureBox()->pickFile(picture)));
    // Cleared right before saving, so that entry 0 of the journal is the creation and not one of
    // the requests the form made while it was being filled in.
    QVERIFY(m_emulator.clearJournal());
    create.saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(create.isHidden(), replyWait);
    const auto posted = m_emulator.journal()[0];
    QCOMPARE(posted["method"], "POST");
    const auto body = EmulatorFixture::Json::parse(posted["body"].get<std::string>());
    QCOMPARE(body["product_image"], pictureBase64.toStdString());
    QCOMPARE(body["parent_product_id"], groupId.toStdString());
    // Compared as text because JSON numbers 15000 and 15000.0 are equal. This way a price sent as
    // an integer, "15000", fails the check.
    QCOMPARE(body["product_price"].dump(), "15000.0");
    const QString productId = idByName(m_emulator, QStringLiteral("Морс клюквенный"));
    QVERIFY(!productId.isEmpty());
    QCOMPARE(state::items().back()->product_name, QStringLiteral("Морс клюквенный"));

    // Its price edited: the form opens from the resynchronised catalogue entry.
    ProductPtr product;
    // The macro evaluates its condition anew at each poll, so the lambda, called in place,
    // searches the list as it is at that moment and leaves the match in product.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const ProductPtr &p : state::itemsLoaded())
                if (p->fiscal_product_id == productId)
                    product = p;
            return bool(product);
        }(),
        replyWait);
    UpdateProductScreen edit(product, &m_window);
    edit.resize(600, 900);
    edit.show();
    QTRY_VERIFY_WITH_TIMEOUT(edit.groupsLoaded(), replyWait);
    QCOMPARE(edit.selectedGroupId(), std::optional<QString>(groupId));
    // The stored 15000.0 is shown with a no-break space between the thousands and a decimal comma.
    QCOMPARE(edit.priceField()->text(), QStringLiteral("15\u00A0000,0"));
    QCOMPARE(edit.vatChoice(), 3);
    // The click empties the field, so the keys that follow replace the old price instead of being
    // added to it.
    QTest::mouseClick(edit.priceField(), Qt::LeftButton);
    QCOMPARE(edit.priceField()->text(), QString());
    QTest::keyClicks(edit.priceField(), QStringLiteral("17500,5"));
    edit.saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(edit.isHidden(), replyWait);
    QCOMPARE(catalogueOf(m_emulator)[productId.toStdString()]["product_price"], 17500.5);
    // The entry given to the form is updated in place, so whoever else holds this pointer sees the
    // new price as well.
    QCOMPARE(product->product_price, 17500.5);
    QCOMPARE(state::ikpu().text(), QString());

    // Deleted from the catalogue screen: its tile asks first and goes once the service took it.
    OverlayHost::instance()->setHostWidget(&m_window);
    auto *page = qobject_cast<NomenclaturePage *>(nomenclaturePageBuilder());
    QVERIFY(page);
    page->setParent(&m_window);
    page->resize(m_window.size());
    page->show();
    // The list may not exist yet at the first polls, hence the null test in front of indexReady().
    QTRY_VERIFY_WITH_TIMEOUT(page->productList() && page->productList()->indexReady(), replyWait);
    NomenclatureProductList *list = page->productList();
    // Opened from the top down, since a group can be looked up by name only among the products
    // being shown.
    list->openGroup(list->shownProduct(QStringLiteral("Напитки")));
    list->openGroup(list->shownProduct(QStringLiteral("Соки & морсы")));
    const ProductPtr tile = list->shownProduct(QStringLiteral("Морс клюквенный"));
    QVERIFY(tile);
    list->askDelete(tile);
    QVERIFY(list->deleteQuestion());
    // Attached before the click, so the signal cannot be missed. Its first argument tells whether
    // the deletion succeeded.
    QSignalSpy finished(list, &NomenclatureProductList::deletionFinished);
    QTest::mouseClick(list->deleteQuestion()->deleteButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, replyWait);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!catalogueOf(m_emulator).contains(productId.toStdString()));
    QVERIFY(!list->shownNames().contains(QStringLiteral("Морс клюквенный")));
    // The window lives for the whole run and would otherwise keep the page through the later
    // tests.
    delete page;
    OverlayHost::instance()->setHostWidget(nullptr);
}

// Each row makes the emulator answer the creation in one way and gives the exact message expected:
// the service's own reason if it sent one, the status code if it did not, and a text of its own
// when the connection is dropped.
void tst_CatalogueForms::refusedCreationSaysWhyAndKeepsTheForm_data()
{
    QTest::addColumn<EmulatorFixture::Json>("force");
    QTest::addColumn<QString>("said");
    QTest::newRow("refused with a reason")
        << EmulatorFixture::Json{{"path", "/api/v1/products"},
                                 {"method", "POST"},
                                 {"status", 400},
                                 {"body",
                                  R"({"success":false,"message":"Товар с таким штрих-кодом уже есть"})"}}
        << "Товар не создан: Товар с таким штрих-кодом уже есть";
    QTest::newRow("refused without one")
        << EmulatorFixture::Json{{"path", "/api/v1/products"}, {"method", "POST"}, {"status", 503}}
        << "Товар не создан: сервис отказал (код 503)";
    QTest::newRow("no answer") << EmulatorFixture::Json{{"path", "/api/v1/products"},
                                                        {"method", "POST"},
                                                        {"drop", true}}
                               << "Кассовый сервис не ответил: товар не создан";
}

void tst_CatalogueForms::refusedCreationSaysWhyAndKeepsTheForm()
{
    QFETCH(EmulatorFixture::Json, force);
    QFETCH(QString, said);
    CreateProductScreen create(false, QString(), &m_window);
    create.resize(600, 900);
    create.show();
    QTRY_VERIFY_WITH_TIMEOUT(create.groupsLoaded(), replyWait);
    typeInto(create.ikpuField(), waterCode);
    QTRY_COMPARE_WITH_TIMEOUT(create.chosenPackage(), qint64(1545083), replyWait);
    typeInto(create.nameField(), QStringLiteral("Вода «Тест»"));
    typeInto(create.priceField(), QStringLiteral("3000"));
    // Forced only after the groups and the package have arrived, so that the save is what meets
    // the refusal.
    QVERIFY(m_emulator.force(force));
    QVERIFY(m_emulator.clearJournal());
    create.saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(messageShown(said), replyWait);
    // Lifted before the catalogue is asked again, so the last check gets a real answer.
    QVERIFY(m_emulator.clearForces());
    QVERIFY(create.isVisible());
    QCOMPARE(create.nameField()->text(), QStringLiteral("Вода «Тест»"));
    QCOMPARE(create.priceField()->text(), QStringLiteral("3\u00A0000"));
    QVERIFY(idByName(m_emulator, QStringLiteral("Вода «Тест»")).isEmpty());
}

// A group placed under itself or its own descendant would form a loop cut off from the root. For
// group 13 the choices must therefore leave out 13 and 131 but keep 10, its present parent, and
// 11, where it is moved.
void tst_CatalogueForms::groupMovesOnlyOutsideItsSubtree()
{
    ProductPtr alcohol;
    for (const ProductPtr &p : state::itemsLoaded())
        if (p->fiscal_product_id == QStringLiteral("13"))
            alcohol = p;
    QVERIFY(alcohol);
    UpdateCategoryScreen form(alcohol, nullptr, &m_window);
    form.resize(m_window.size());
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.rowsReady(), replyWait);
    QStringList ids;
    for (const GroupSelect &row : form.rows())
        ids << row.productId;
    QVERIFY(ids.contains(QStringLiteral("10")));
    QVERIFY(ids.contains(QStringLiteral("11")));
    QVERIFY(!ids.contains(QStringLiteral("13")));  // itself
    QVERIFY(!ids.contains(QStringLiteral("131"))); // its own group
    QCOMPARE(form.selectedParent(), std::optional<QString>(QStringLiteral("10")));

    form.chooseParent(QStringLiteral("11"));
    form.actionButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), replyWait);
    QCOMPARE(catalogueOf(m_emulator)["13"]["parent_product_id"], "11");
    QCOMPARE(alcohol->fiscal_parent_group_id, std::optional<QString>(QStringLiteral("11")));
}

void tst_CatalogueForms::escapeClosesTheGroupDialogs_data()
{
    QTest::addColumn<bool>("update");
    QTest::newRow("creation") << false;
    QTest::newRow("update") << true;
}

void tst_CatalogueForms::escapeClosesTheGroupDialogs()
{
    QFETCH(bool, update);
    ProductPtr group;
    for (const ProductPtr &p : state::itemsLoaded())
        if (p->fiscal_product_id == QStringLiteral("13"))
            group = p;
    QVERIFY(group);
    std::unique_ptr<CategoryForm> form;
    if (update)
        form = std::make_unique<UpdateCategoryScreen>(group, nullptr, &m_window);
    else
        form = std::make_unique<CreateCategoryScreen>(&m_window);
    form->resize(m_window.size());
    form->show();
    // A field gets the keyboard focus only in an active window, so the focus check below depends
    // on this.
    m_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
    QSignalSpy closed(form.get(), &FormDialog::closedDialog);
    // Escape where the typing goes: the name field, focused as the dialog opens.
    QTRY_VERIFY(form->nameField()->hasFocus());
    // Sent to the field and not to the dialog, so the test takes the way of a real key press. The
    // dialog must close exactly once, even though the field receives the key first.
    QTest::keyClick(form->nameField(), Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
    QVERIFY(form->isHidden());
}

// The name ends in .png while the content is plain text, so the refusal has to come from reading
// the file. The file is closed first, so its content is on disk before it is picked.
void tst_CatalogueForms::fileThatIsNoPictureIsRefused()
{
    const QString path = m_dir.filePath(QStringLiteral("notes.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("null, not a picture");
    file.close();
    CreateProductScreen create(false, QString(), &m_window);
    QVERIFY(!QCoro::waitFor(create.pictureBox()->pickFile(path)));
    QVERIFY(!create.pictureBase64());
    QVERIFY(!QCoro::waitFor(create.pictureBox()->pickFile(m_dir.filePath(QStringLiteral("missing.png")))));
    QVERIFY(create.pictureBox()->chooseButton()->isVisibleTo(&create));
}

// Each path would trap a plain read in its own way: opening a FIFO waits for a writer, reading one
// with a silent writer waits for data, and /dev/zero never ends. The kind of the device row is
// also its path.
void tst_CatalogueForms::pathThatIsNoFileIsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << QStringLiteral("fifo");
    QTest::newRow("FIFO whose writer never writes") << QStringLiteral("fifo held");
    QTest::newRow("endless device") << QStringLiteral("/dev/zero");
    QTest::newRow("directory") << QStringLiteral("directory");
}

// A FIFO or a device chosen as the picture is refused with its reason at once; the UI goes on.
void tst_CatalogueForms::pathThatIsNoFileIsRefusedAtOnce()
{
    QFETCH(QString, kind);
    QString path = kind;
    int held = -1; // the test's own end of the FIFO, which never writes
    if (kind.startsWith(QLatin1String("fifo"))) {
        // Named after the row, as in "picture-FIFO-without-a-writer.png", because the folder is
        // shared by the rows and mkfifo() fails on a path that exists.
        path =
            m_dir.filePath(QStringLiteral("picture-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Opened for both directions because a FIFO opened only for writing, without blocking,
        // fails while nobody reads it.
        if (kind == QLatin1String("fifo held"))
            QVERIFY((held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK)) >= 0);
    } else if (kind == QLatin1String("directory")) {
        path = m_dir.path();
    }
    // Should the read block on the FIFO after all, this lets it go after a long while, so that the
    // test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Atomic because the test reads it without the lock while the guard thread may still be
    // running; finished is only touched under the mutex.
    std::atomic<bool> released = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        // True once the test has finished, even if that happened before the wait began; false only
        // after the full 30 seconds.
        if (done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }))
            return;
        released = true;
        // Closing the last writing end gives a blocked reader its end of file. The exchange leaves
        // -1 behind, so the descriptor is not closed a second time after the join.
        if (held >= 0)
            ::close(std::exchange(held, -1));
        // With a reader waiting, this open succeeds, and closing it at once ends the read. With
        // none it fails at once, so the guard cannot block here itself.
        if (kind.startsWith(QLatin1String("fifo")))
            ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
    });
    // Runs on every way out, including a failed QVERIFY, which returns early: destroying a thread
    // that was not joined would end the program. Declared after the mutex and the flags, it runs
    // while they still exist.
    const auto stopGuard = qScopeGuard([&] {
        {
            // Set under the lock, so the guard cannot check the flag and then fall asleep just as
            // the notification goes out.
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        guard.join();
        if (held >= 0)
            ::close(held);
    });

    timing::toast = std::chrono::seconds(30);
    const auto toastBack = qScopeGuard([] { timing::toast.reset(); });
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->property("kassaFloating").toBool())
            w->hide();
    }
    CreateProductScreen create(false, QString(), &m_window);
    QVERIFY(!QCoro::waitFor(create.pictureBox()->pickFile(path)));
    QVERIFY(!released); // refused without waiting for a writer
    QVERIFY(!create.pictureBase64());
    QVERIFY(create.pictureBox()->chooseButton()->isVisibleTo(&create));
    QTRY_VERIFY(messageShown(QStringLiteral("Не удалось прочитать файл: это не обычный файл")));
}

void tst_CatalogueForms::unknownBarcodeStays_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("creation opened with a scanned code") << "opened";
    QTest::newRow("creation, typed and Enter") << "creation";
    QTest::newRow("editing, typed and Enter") << "editing";
}

// A code nobody knows must be looked up once, reported and left in the field, whichever way it
// came in.
void tst_CatalogueForms::unknownBarcodeStays()
{
    QFETCH(QString, how);
    const QString code = QStringLiteral("4780099999990");
    QVERIFY(m_emulator.clearJournal());
    ProductForm *form = nullptr;
    if (how == QStringLiteral("opened")) {
        form = new CreateProductScreen(false, code, &m_window);
    } else {
        if (how == QStringLiteral("creation"))
            form = new CreateProductScreen(false, QString(), &m_window);
        else
            form = new UpdateProductScreen(loadedProduct(false), &m_window);
        form->barcodeField()->setText(code);
        // Emitted by hand since the form is not on screen yet. The text was set without
        // textEdited, so Enter stands for the single look-up expected.
        emit form->barcodeField()->returnPressed();
    }
    form->resize(600, 900);
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(
        messageShown(QStringLiteral("По данному штрих-коду не получилось найти продукт")), replyWait);
    QCOMPARE(barcodeLookUps(m_emulator), 1);
    QCOMPARE(form->barcodeField()->text(), code);
    if (auto *create = qobject_cast<CreateProductScreen *>(form))
        QVERIFY(!create->lookupBusy());
    delete static_cast<QWidget *>(form);
}

void tst_CatalogueForms::scannerIconTakesTheNextScan()
{
    // Each reading of the clock is 1 ms after the last, so the keys come at a scanner's pace even
    // on a slow machine.
    timing::setSteadyClock([] {
        static qint64 now = 0;
        return now += 1;
    });
    const QString code = QStringLiteral("4780012340017");
    // Opened with "12" in the barcode field, so the final comparison also shows that the scan
    // replaces the old text: added to it, the result would begin with "124780".
    CreateProductScreen create(true, QStringLiteral("12"), &m_window);
    create.resize(600, 900);
    create.show();
    m_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
    QTRY_VERIFY_WITH_TIMEOUT(create.groupsLoaded(), replyWait);
    QTRY_VERIFY(create.barcodeField()->hasFocus());
    // Leaves out what opening the form asked for, so the count at the end covers the scan alone.
    QVERIFY(m_emulator.clearJournal());

    QTest::mouseClick(create.scanButton(), Qt::LeftButton);
    QCOMPARE(platformChannel().scanAskedBy(), std::optional<QString>(QStringLiteral("scanBarcode")));
    // The scanner types into whatever has the focus, fast, and ends with Enter.
    for (const QChar c : code)
        QTest::keyClick(m_window.windowHandle(), c.toLatin1());
    QTest::keyClick(m_window.windowHandle(), Qt::Key_Return);
    // Put back before the checks, since a failing one returns at once and would leave the false
    // clock to the later tests.
    timing::setSteadyClock({});

    QCOMPARE(create.barcodeField()->text(), code);
    QVERIFY(!platformChannel().scanAskedBy());
    // A code that arrives this way starts no look-up.
    QCoreApplication::processEvents();
    QCOMPARE(barcodeLookUps(m_emulator), 0);
    QVERIFY(!create.lookupBusy());
}

void tst_CatalogueForms::editFormOffersNoPictureChange_data()
{
    QTest::addColumn<bool>("withPicture");
    QTest::newRow("a product with a picture") << true;
    QTest::newRow("a product without one") << false;
}

void tst_CatalogueForms::editFormOffersNoPictureChange()
{
    QFETCH(bool, withPicture);
    const ProductPtr product = loadedProduct(withPicture);
    QVERIFY(product);
    const QString id = product->idOrEmpty();
    // Read from the service before the form opens. Without a picture this may be null, and the
    // comparison at the end works for both rows.
    const auto before = catalogueOf(m_emulator)[id.toStdString()]["product_image"];
    UpdateProductScreen edit(product, &m_window);
    edit.resize(600, 900);
    edit.show();
    QTRY_VERIFY_WITH_TIMEOUT(edit.groupsLoaded(), replyWait);
    // A stored picture appears only after it is loaded, so the buttons are listed once the form
    // has settled.
    QTRY_COMPARE_WITH_TIMEOUT(edit.storedPicture() != nullptr, withPicture, replyWait);
    if (withPicture)
        QVERIFY(edit.storedPicture()->isVisibleTo(&edit));
    QVERIFY(!edit.pictureBox()->isVisibleTo(&edit));
    const QStringList buttons = visibleButtonNames(&edit);
    QVERIFY2(!buttons.contains(QStringLiteral("Выбрать изображение")), qPrintable(buttons.join(u'|')));
    QVERIFY2(!buttons.contains(QStringLiteral("Удалить изображение")), qPrintable(buttons.join(u'|')));

    // Saving reports what it changed, and the picture is as it was.
    typeInto(edit.nameField(), QStringLiteral("Новое имя"));
    QVERIFY(m_emulator.clearJournal());
    edit.saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(edit.isHidden(), replyWait);
    const auto stored = catalogueOf(m_emulator)[id.toStdString()];
    QCOMPARE(stored["product_name"], "Новое имя");
    QCOMPARE(stored["product_image"], before);
}

// Supplies main() with the QApplication that widgets need.
QTEST_MAIN(tst_CatalogueForms)
#include "tst_catalogue_forms.moc"
