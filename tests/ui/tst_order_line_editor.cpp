// The cart-line editor: input filter, clamps, preview, package look-up and the save rules.

#include "emulator_fixture.h"
#include "models/product.h"
#include "models/receipt.h"
#include "platform/scale.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/nomenclature/ikpu_page.h"
#include "ui/widgets/order/update_order_product.h"
#include "ui/widgets/other/messages.h"
#include "utils/env.h"
#include "utils/state.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// An upper bound in milliseconds for the QTRY waits below. Such a wait ends as soon as its
// condition holds, so the full ten seconds pass only when a test fails.
constexpr int replyWait = 10000;
const QString water = QStringLiteral("02201001001001001"); // packages 1545083 "бутылка", 1501223 "штука"

// Each call makes a fresh line, shared by pointer, so a test can read back what the editor wrote
// into the very object it was given. The package fields are left alone here; tests that need them
// fill them in before opening the editor.
std::shared_ptr<Product> makeLine(double price = 1000, double count = 2, int discount = 0, int vat = 12)
{
    auto p = std::make_shared<Product>();
    p->product_name = QStringLiteral("Вода Hydrolife 0,5 л");
    p->product_price = price;
    p->count = count;
    p->discount_percent = discount;
    p->product_vat_percent = vat;
    // Kept apart from the rate: a line may have a rate of 0 and still count as taxed. saveRules()
    // checks both combinations.
    p->product_without_vat = false;
    p->classifier_class_code = water;
    return p;
}

// Types the text key by key; a text beyond ASCII arrives as one edit, as a paste would.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    for (QChar c : text) {
        // One character beyond ASCII is enough to send the whole text this way, so the field's
        // filter sees it as a single edit and not as one edit per key.
        if (c.unicode() > 127) {
            field->setText(text);
            // QLineEdit::setText() emits only textChanged, never textEdited, so the signal of a
            // user's edit has to be sent by hand.
            emit field->textEdited(text);
            return;
        }
    }
    // With everything selected, the first key replaces the old value. Without this, typing "3"
    // into a field showing "1.0" would add to that text.
    field->selectAll();
    // An empty string gives keyClicks() nothing to press, so the selected text is removed with
    // Backspace, which also counts as a user's edit.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

// Joins the non-empty labels of the current toast, or returns an empty string when there is none.
// Callers look for a fragment with contains(), so other labels in the toast do not matter.
QString toastText()
{
    QWidget *toast = loadingOverlay::current();
    if (!toast)
        return QString();
    QStringList texts;
    for (const QLabel *l : toast->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts.join(QLatin1Char('|'));
}

} // namespace

// One emulator, one receipt and one window serve all the tests, and the code and title under edit
// live in global notifiers. init() therefore brings the shared state back before each test, and
// open() refills the receipt.
class tst_OrderLineEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void decimalInput_data();
    void decimalInput();
    void opensWithLineValues();
    void discountClamp_data();
    void discountClamp();
    void previewCountsDiscountAfterFirstEdit();
    void saveRules_data();
    void saveRules();
    void emptyNameBlocksThenSaves();
    void packageChoice_data();
    void packageChoice();
    void unknownCodeBlocksSave();
    void refusedLookUpShowsToast();
    void latestLookUpWins();
    void pencilOpensPickerAndTakesItsCode();
    void tapOutsideClosesWithoutWriting();

private:
    // The caller owns the editor although it is also a child of m_window. It must be destroyed
    // before the window, which holds when it stays a local of the test.
    std::unique_ptr<UpdateOrderProduct> open(std::shared_ptr<Product> line);
    EmulatorFixture m_emulator;
    Receipt m_receipt;
    QWidget m_window;
};

void tst_OrderLineEditor::initTestCase()
{
    initUiResources();
    // When this check fails in initTestCase(), Qt Test runs none of the test functions, and the
    // emulator's own error text is what gets reported.
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    // The tests compare Russian texts such as "Без НДС" and "Сохранить изменения", so the language
    // has to be fixed before an editor is built.
    state::appLanguage = QStringLiteral("ru");
    Scale::setWindowSize(QSizeF(1920, 1080));
    m_window.resize(1280, 900);
    m_window.show();
    setMessageWindow(&m_window);
}

// Qt Test calls this before every data row too, so each row of a table starts with the emulator
// reset.
void tst_OrderLineEditor::init()
{
    QVERIFY(m_emulator.reset());
    // The code and title notifiers are global. A title left by one test would otherwise replace
    // the product name in the next one.
    state::ikpu().clear();
    state::ikpuTitle().clear();
    // A toast still showing from an earlier test would be picked up by toastText().
    loadingOverlay::dismiss();
}

void tst_OrderLineEditor::cleanup()
{
    // deleteLater() takes effect only when its event is delivered. Sending those events here keeps
    // objects of one test from living on into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Puts the line into the receipt as its only item and hands the same pointer to the editor, so a
// save shows up in the test's own line.
std::unique_ptr<UpdateOrderProduct> tst_OrderLineEditor::open(std::shared_ptr<Product> line)
{
    m_receipt.items->clear();
    m_receipt.items->push_back(line);
    auto editor = std::make_unique<UpdateOrderProduct>(m_receipt, line, &m_window);
    editor->resize(m_window.size());
    editor->show();
    // Called directly, so the fields already hold the line's values when open() returns and tests
    // can type at once. The package look-up is still answered later, through the event loop.
    editor->initState();
    return editor;
}

// The two expected columns differ because the filter keeps the part before the first character
// that does not fit. A paste loses everything after it, while a typist loses only the bad key and
// can go on.
void tst_OrderLineEditor::decimalInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");     // the text given at once (a paste)
    QTest::addColumn<QString>("keyByKey"); // the text typed key by key, each edit filtered
    QTest::newRow("two decimals") << "12.345"
                                  << "12.34"
                                  << "12.34";
    // As a paste, the text ends before the second point: "1.2". Key by key, the second point is
    // dropped and the 3 still fits as the second decimal: "1.23".
    QTest::newRow("second point") << "1.2.3"
                                  << "1.2"
                                  << "1.23";
    QTest::newRow("letters") << "abc"
                             << ""
                             << "";
    QTest::newRow("leading point") << ".5"
                                   << ".5"
                                   << ".5";
    QTest::newRow("letter after digits") << "12a4"
                                         << "12"
                                         << "124";
    // The minus is the first character, so a paste keeps nothing at all. Typed, the minus vanishes
    // and the 2 that follows is accepted.
    QTest::newRow("no sign, so never below 0") << "-2"
                                               << ""
                                               << "2";
    QTest::newRow("comma") << "3,5"
                           << "3"
                           << "35";
}

void tst_OrderLineEditor::decimalInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, keyByKey);
    // The filter is first checked on its own with the whole text, then through the count field,
    // where it runs after each key on what the field holds by then.
    QCOMPARE(UpdateOrderProduct::decimalInput(typed), kept);
    auto editor = open(makeLine());
    typeInto(editor->countField(), typed);
    QCOMPARE(editor->countField()->text(), keyByKey);
}

void tst_OrderLineEditor::opensWithLineValues()
{
    auto line = makeLine(12000, 1, 5, 12);
    line->product_package = QStringLiteral("1501223");
    line->product_package_name = QStringLiteral("штука");
    auto editor = open(line);
    QCOMPARE(editor->nameField()->text(), line->product_name);
    // The count is shown with a point and one decimal, while the price uses a no-break space
    // between thousands and a decimal comma.
    QCOMPARE(editor->countField()->text(), QStringLiteral("1.0"));
    QCOMPARE(editor->priceField()->text(), QStringLiteral("12\u00A0000,0"));
    QCOMPARE(editor->discountField()->text(), QStringLiteral("5"));
    // Opening copies the line's code into the global notifier as well as the field. Tests that
    // want another code must therefore set it after open().
    QCOMPARE(state::ikpu().text(), water);
    QCOMPARE(editor->ikpuField()->text(), water);
    // This is a code of its own and not the rate: a line with 12 % gives 3.
    QCOMPARE(editor->vatCode(), 3);
    // Read without waiting for the look-up's answer, so the package code and its name come from
    // the line itself.
    QCOMPARE(editor->packageCode(), qint64(1501223));
    QCOMPARE(editor->packageBox()->currentText(), QStringLiteral("штука"));
    QCOMPARE(editor->saveButton()->accessibleName(), QStringLiteral("Сохранить изменения"));
}

void tst_OrderLineEditor::discountClamp_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // The clamp runs on every edit: "1" and "15" pass, and only the third key, giving 150, brings
    // the field to 100.
    QTest::newRow("150 % becomes 100") << 0 << "150"
                                       << "100";
    QTest::newRow("99 % stays") << 0 << "99"
                                << "99";
    // The limit is the price, 12000. The keys pass through 1, 13, 130 and 1300 untouched, then
    // 13000 is cut. A clamped value is rewritten with a decimal, while the 500 of the next row
    // stays as typed.
    QTest::newRow("above the price in sums") << 1 << "13000"
                                             << "12000.0";
    QTest::newRow("below the price in sums") << 1 << "500"
                                             << "500";
    // Clearing the field does not leave it blank; it falls back to "0".
    QTest::newRow("emptied") << 0 << ""
                             << "0";
}

void tst_OrderLineEditor::discountClamp()
{
    QFETCH(int, unit);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto editor = open(makeLine(12000, 1, 0));
    // The line starts with a discount of 0, so a different value is typed first. Otherwise the
    // reset by the unit switch could not be told from no change.
    typeInto(editor->discountField(), QStringLiteral("7"));
    if (unit == 1) {
        editor->unitBox()->setCurrentIndex(1);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the
        // test sends it itself.
        emit editor->unitBox()->activated(1);
        QCOMPARE(editor->discountField()->text(), QStringLiteral("0")); // switching the unit resets it
    }
    typeInto(editor->discountField(), typed);
    QCOMPARE(editor->discountField()->text(), shown);
}

// The preview lists the full sum, the discount, the sum to pay and the VAT text. It opens with the
// discount shown as zero, and the line's own percent counts only once a field has been edited.
void tst_OrderLineEditor::previewCountsDiscountAfterFirstEdit()
{
    auto editor = open(makeLine(1000, 2, 10, 12));
    // 1000 × 2 gives 2000, and the line's 10 % is not taken off yet.
    QCOMPARE(editor->previewValues(), QStringList({"2\u00A0000,0", "0,0", "2\u00A0000,0", "12%"}));
    typeInto(editor->countField(), QStringLiteral("3"));
    // The count becomes 3, so the sum is 3000; now the 10 % counts as 300 and leaves 2700.
    QCOMPARE(editor->previewValues(), QStringList({"3\u00A0000,0", "300,0", "2\u00A0700,0", "12%"}));
    editor->unitBox()->setCurrentIndex(1);
    emit editor->unitBox()->activated(1);
    typeInto(editor->discountField(), QStringLiteral("12.5"));
    // After the switch the typed number is an amount, not a percent: 12.5 is taken off as it
    // stands and keeps its fraction.
    QCOMPARE(editor->discountSum(), 12.5);
    QCOMPARE(editor->previewValues().at(1), QStringLiteral("12,5"));

    // makeLine() leaves product_without_vat false, so the text "Без НДС" follows from the rate of
    // 0 alone.
    auto untaxed = open(makeLine(1000, 1, 0, 0));
    QCOMPARE(untaxed->previewValues().at(3), QStringLiteral("Без НДС"));
}

// The last three columns are what the line must hold after save(). The discount is stored as a
// whole percent, whichever unit it was typed in.
void tst_OrderLineEditor::saveRules_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<int>("vat");
    QTest::addColumn<bool>("withoutVat");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("vatAfter");
    QTest::addColumn<bool>("withoutVatAfter");

    // The line costs 1000 × 3 = 3000, so 1000 off is 33.33 %, stored as 33.
    QTest::newRow("sums 1000 of 3000 is 33 %")
        << water << 1 << "1000" << 12 << false << true << 33 << 12 << false;
    // The fraction is cut, not rounded up: 12.5 is stored as 12, never 13.
    QTest::newRow("percent cut to whole") << water << 0 << "12.5" << 12 << false << true << 12 << 12 << false;
    QTest::newRow("rate 15 written as 12") << water << 0 << "0" << 15 << false << true << 0 << 12 << false;
    QTest::newRow("without VAT stays") << water << 0 << "0" << 0 << true << true << 0 << 0 << true;
    QTest::newRow("0 % with VAT stays") << water << 0 << "0" << 0 << false << true << 0 << 0 << false;
    // A code one digit short stops the save, so the typed 5 % must not reach the line and its
    // percent stays 0.
    QTest::newRow("16 digits: nothing")
        << water.left(16) << 0 << "5" << 12 << false << false << 0 << 12 << false;
}

void tst_OrderLineEditor::saveRules()
{
    QFETCH(QString, code);
    QFETCH(int, unit);
    QFETCH(QString, discount);
    QFETCH(int, vat);
    QFETCH(bool, withoutVat);
    QFETCH(bool, saved);
    QFETCH(int, percent);
    QFETCH(int, vatAfter);
    QFETCH(bool, withoutVatAfter);

    auto line = makeLine(1000, 3, 0, vat);
    line->product_without_vat = withoutVat;
    auto editor = open(line);
    // Set after opening, because opening puts the line's own code into this notifier and would
    // overwrite an earlier value.
    state::ikpu().setText(code);
    if (unit == 1) {
        editor->unitBox()->setCurrentIndex(1);
        emit editor->unitBox()->activated(1);
    }
    typeInto(editor->discountField(), discount);
    // Both spies are created after the typing, so they count only what save() itself emits.
    QSignalSpy closed(editor.get(), &UpdateOrderProduct::closedEditor);
    QSignalSpy counted(&state::countThisProduct(), &BoolNotifier::changed);
    editor->save();

    // A successful save closes the editor and asks for a recount exactly once each; a refused one
    // does neither.
    QCOMPARE(closed.size(), saved ? 1 : 0);
    QCOMPARE(counted.size(), saved ? 1 : 0);
    for (auto m : {UpdateOrderProduct::CodeMark, UpdateOrderProduct::NameMark, UpdateOrderProduct::PriceMark,
                   UpdateOrderProduct::CountMark})
        QVERIFY(editor->mark(m)); // no label turns red for a full form
    QCOMPARE(line->discount_percent, percent);
    // A refused save leaves the line's rate as it was. A successful one writes the rate from the
    // table, which for 15 is 12.
    QCOMPARE(line->product_vat_percent, saved ? vatAfter : vat);
    QCOMPARE(line->product_without_vat, Json(saved ? withoutVatAfter : withoutVat));
    // Holds for the refused row as well: the 16-digit code is never copied into the line.
    QCOMPARE(line->classifier_class_code, water);
}

// A refused save keeps the editor usable: the same one is corrected and saved again. mark() is
// true while a field is in order and false once save() finds it empty.
void tst_OrderLineEditor::emptyNameBlocksThenSaves()
{
    auto line = makeLine(1000, 2);
    auto editor = open(line);
    typeInto(editor->nameField(), QString());
    typeInto(editor->priceField(), QString());
    editor->save();
    QVERIFY(!editor->mark(UpdateOrderProduct::NameMark));
    QVERIFY(!editor->mark(UpdateOrderProduct::PriceMark));
    // The count was not touched, so its mark has to stay good. Marks are set per field, not for
    // the form as a whole.
    QVERIFY(editor->mark(UpdateOrderProduct::CountMark));
    // The name and price failed together, and nothing was written: the line keeps its old price.
    QCOMPARE(line->product_price, 1000.0);

    typeInto(editor->nameField(), QStringLiteral("Вода"));
    typeInto(editor->priceField(), QStringLiteral("1500"));
    typeInto(editor->countField(), QStringLiteral("1.5"));
    editor->save();
    QVERIFY(editor->mark(UpdateOrderProduct::NameMark));
    QCOMPARE(line->product_name, QStringLiteral("Вода"));
    QCOMPARE(line->product_price, 1500.0);
    QCOMPARE(line->count, 1.5);
}

// The line's own package wins only when its code is in the answer. In the other rows the choice
// falls to 1545083, the first package of this product code.
void tst_OrderLineEditor::packageChoice_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<qint64>("chosen");
    QTest::newRow("own code in the list") << "1501223" << qint64(1501223);
    QTest::newRow("own code not in the list") << "1234" << qint64(1545083);
    QTest::newRow("no own code") << "" << qint64(1545083);
    QTest::newRow("own code not a number") << "шт" << qint64(1545083);
}

void tst_OrderLineEditor::packageChoice()
{
    QFETCH(QString, own);
    QFETCH(qint64, chosen);
    auto line = makeLine();
    // With an empty own code the optional fields are left unset, which is a different case from
    // holding an empty string.
    if (!own.isEmpty()) {
        line->product_package = own;
        line->product_package_name = QStringLiteral("старая упаковка");
    }
    state::ikpuTitle().setText(QStringLiteral("Вода питьевая «Hydrolife» 0,5 л"));
    // The spy is attached before open(), which starts the look-up, so the flip that reports its
    // answer cannot be missed.
    QSignalSpy flips(&state::setStateFunc(), &BoolNotifier::changed);
    auto editor = open(line);
    QTRY_COMPARE_WITH_TIMEOUT(flips.size(), 1, replyWait);
    QCOMPARE(editor->packageCode(), chosen);
    // Exactly the two packages from the answer: the line's former "старая упаковка" is not added
    // to them, even where its code is unknown.
    QCOMPARE(editor->packageBox()->count(), 2);
    QCOMPARE(editor->packageBox()->currentData().toLongLong(), chosen);
    QCOMPARE(editor->nameField()->text(), state::ikpuTitle().text()); // the title replaces the name

    // The emulator's journal shows that the packages came from a real request carrying the line's
    // code, not from data the editor already had.
    const Json journal = m_emulator.journal();
    bool asked = false;
    for (const Json &r : journal)
        asked = asked || (r.value("path", "") == "/api/v1/products/get_package" &&
                          r.value("query", "") == "mxik=" + water.toStdString());
    QVERIFY(asked);

    // The chosen package goes into the line with its text.
    editor->save();
    QCOMPARE(line->product_package, std::optional<QString>(QString::number(chosen)));
    QCOMPARE(line->product_package_name,
             std::optional<QString>(chosen == 1501223 ? QStringLiteral("штука") : QStringLiteral("бутылка")));
}

// The code has the full 17 digits, so its length is fine and only the look-up can refuse it. The
// refusal is remembered for as long as this editor is open.
void tst_OrderLineEditor::unknownCodeBlocksSave()
{
    auto line = makeLine();
    line->classifier_class_code = QStringLiteral("99999999999999999");
    auto editor = open(line);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->codeConfirmed(), replyWait);
    QVERIFY(toastText().contains(QStringLiteral("Не корректный икпу")));
    // A correct code fills the packages again, but this opening can no longer save.
    QSignalSpy flips(&state::setStateFunc(), &BoolNotifier::changed);
    // Changing the notifier is enough to start another look-up; the editor does not need
    // reopening.
    state::ikpu().setText(water);
    QTRY_COMPARE_WITH_TIMEOUT(flips.size(), 1, replyWait);
    // Two entries prove that the second look-up succeeded, so the refused save below can only come
    // from the earlier rejection.
    QCOMPARE(editor->packageEntries().size(), size_t(2));
    QSignalSpy closed(editor.get(), &UpdateOrderProduct::closedEditor);
    editor->save();
    QCOMPARE(closed.size(), 0);
    QCOMPARE(line->classifier_class_code, QStringLiteral("99999999999999999"));
}

// A server error is not a verdict on the code: the toast appears, yet codeConfirmed() stays true,
// unlike for an unknown code.
void tst_OrderLineEditor::refusedLookUpShowsToast()
{
    QVERIFY(m_emulator.force({{"path", "/api/v1/products/get_package"}, {"status", 500}}));
    QSignalSpy flips(&state::setStateFunc(), &BoolNotifier::changed);
    auto editor = open(makeLine());
    QTRY_COMPARE_WITH_TIMEOUT(flips.size(), 1, replyWait);
    QVERIFY(toastText().contains(QStringLiteral("Ошибка проверки икпу!")));
    QVERIFY(editor->codeConfirmed());
    QCOMPARE(editor->packageEntries().size(), size_t(1));
}

void tst_OrderLineEditor::latestLookUpWins()
{
    // The first look-up answers late; the code changed in the meantime, so its packages never show.
    QVERIFY(m_emulator.force({{"path", "/api/v1/products/get_package"}, {"delay_ms", 600}, {"times", 1}}));
    QSignalSpy flips(&state::setStateFunc(), &BoolNotifier::changed);
    auto editor = open(makeLine());
    // Lets the first request go out before the code changes. The delay is set for one request
    // only, and it has to fall on this one.
    QTest::qWait(50);
    state::ikpu().setText(QStringLiteral("00499999999999999")); // one package: 1501223 "штука"
    QTRY_COMPARE_WITH_TIMEOUT(flips.size(), 1, replyWait);
    // 50 + 900 ms is well past the 600 ms delay, so the late answer has had time to arrive. The
    // flip count staying at 1 shows it was ignored.
    QTest::qWait(900);
    QCOMPARE(flips.size(), 1);
    QCOMPARE(editor->packageEntries().size(), size_t(1));
    QCOMPARE(editor->packageCode(), qint64(1501223));
}

// The editor is a dialog above the pages, so it hides while the picker page is open and comes back
// with the picked code.
void tst_OrderLineEditor::pencilOpensPickerAndTakesItsCode()
{
    timing::pageTransition = std::chrono::milliseconds(0);
    Navigator nav;
    // A plain page at the bottom of the stack, so a depth of 1 later means that the picker alone
    // has gone.
    nav.push(new QWidget);
    NavigationService::setNavigator(&nav);
    auto editor = open(makeLine());
    // Waiting for the first two packages makes the later change to one entry a sure sign of the
    // new look-up.
    QTRY_COMPARE_WITH_TIMEOUT(editor->packageEntries().size(), size_t(2), replyWait);

    editor->pencilButton()->click();
    auto *picker = qobject_cast<IkpuPage *>(nav.top());
    QVERIFY(picker);
    QVERIFY(editor->isHidden()); // the page would lie under the dialog

    Ikpu leaf;
    leaf.code = "00499999999999999";
    leaf.name = "Прочие: молочная продукция, без бренда";
    QSignalSpy flips(&state::setStateFunc(), &BoolNotifier::changed);
    picker->pick(leaf);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(nav.depth(), 1);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->ikpuField()->text(), QStringLiteral("00499999999999999"));
    // The new code is looked up: its one package replaces the old list, its title the name.
    QTRY_COMPARE_WITH_TIMEOUT(editor->packageEntries().size(), size_t(1), replyWait);
    QCOMPARE(editor->nameField()->text(), QStringLiteral("Прочие: молочная продукция, без бренда"));
    // The navigator is a local object, so the global service has to let go of it before the
    // function ends.
    NavigationService::setNavigator(nullptr);
}

void tst_OrderLineEditor::tapOutsideClosesWithoutWriting()
{
    OverlayHost::instance()->setHostWidget(&m_window);
    auto line = makeLine(1000, 2);
    // Here the editor belongs to the overlay host and not to the test. The QPointer turns null
    // when it is deleted, which is how the test sees the closing.
    QPointer<UpdateOrderProduct> editor = UpdateOrderProduct::open(m_receipt, line);
    QCOMPARE(OverlayHost::instance()->count(), 1);
    editor->initState();
    typeInto(editor->countField(), QStringLiteral("5"));
    // The editor widget reaches beyond its dialog, and a point 5 pixels from its corner lies
    // outside that dialog.
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(editor.isNull());
    QCOMPARE(OverlayHost::instance()->count(), 0);
    // The typed 5 lived only in the field; closing without save() leaves the count at 2.
    QCOMPARE(line->count, 2.0);
}

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(tst_OrderLineEditor)
#include "tst_order_line_editor.moc"
