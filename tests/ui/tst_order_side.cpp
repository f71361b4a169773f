// The cart panel: the empty cart, parking and restoring with their numbering, the comment that
// travels with a parked receipt, clearing, the counters, swipe-to-delete, the editor opened by a
// tap, the totals and the pay signal.

#include "models/receipt.h"
#include "platform/scale.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/dropdown/drop_down_icon.h"
#include "ui/widgets/dropdown/drop_down_text.h"
#include "ui/widgets/order/order_side.h"
#include "ui/widgets/order/order_slidable_product.h"
#include "ui/widgets/order/update_order_product.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/products/mark_label_textarea.h"
#include "utils/env.h"
#include "utils/state.h"

#include "ui/widgets/dropdown/popover.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The id and price are the caller's choice, and the rest has defaults that suit a plain taxed
// line. The mark is written only for marked goods; otherwise the field keeps its initial state.
ProductPtr product(const QString &id, const QString &name, double price, int vat = 12, bool marked = false)
{
    auto p = std::make_shared<Product>();
    p->fiscal_product_id = id;
    p->product_name = name;
    p->product_price = price;
    p->product_vat_percent = vat;
    p->product_package_name = QStringLiteral("шт");
    if (marked)
        p->product_mark = true;
    return p;
}

// Carries out pending deleteLater() calls at once. Closed menus and dialogs would otherwise still
// be found as children of the window.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The entry titles of the open parked-receipt menu, and a tap on one of them.
QStringList menuTitles(DropDownIcon *menu)
{
    // A closed menu gives an empty list. Disabled or unnamed buttons are left out, so the result
    // holds just the entries a cashier could choose.
    QStringList titles;
    if (QWidget *popover = menu->popover())
        for (QAbstractButton *b : popover->findChildren<QAbstractButton *>())
            if (b->isEnabled() && !b->accessibleName().isEmpty())
                titles << b->accessibleName();
    return titles;
}

bool tapEntry(DropDownIcon *menu, const QString &title)
{
    if (QWidget *popover = menu->popover())
        for (QAbstractButton *b : popover->findChildren<QAbstractButton *>())
            if (b->accessibleName() == title) {
                b->click();
                // Returns right after the click, since the click may close the menu and the loop
                // must not touch its buttons after that. False means that the menu is closed or
                // has no such entry.
                return true;
            }
    return false;
}

QStringList names(const Lines &lines)
{
    QStringList out;
    for (const ProductPtr &l : lines)
        out << l->product_name;
    return out;
}

// Null when no overlay is open or the top one is of another type, so one check covers both the
// opening and the kind of dialog.
template <class T> T *topOverlay()
{
    return qobject_cast<T *>(OverlayHost::instance()->top());
}

} // namespace

// The receipt, the parked receipts and the overlay host are global, so init() empties or
// re-targets them and builds a new window and panel for each test.
class tst_OrderSide : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyCart();
    void linesNewestFirstWithTotals();
    void parkRestoreAndNumbering();
    void parkingAnEmptyCartWarns();
    void commentTravelsWithParking();
    void commentOpensBesideItsButton();
    void clearAsksFirst();
    void counters();
    void markedLineCounters();
    void swipeDeletesFirstEqualLine();
    void tapOpensEditor();
    void kindSetsOperationType();
    void payButtonSignals();

private:
    OrderSide *openMenu();
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is gone after cleanup() resets the window and must not
    // be used until init() has set it again.
    OrderSide *m_side = nullptr;
};

void tst_OrderSide::initTestCase()
{
    initUiResources();
    state::appLanguage = QStringLiteral("ru");
    Scale::setWindowSize(QSizeF(1280, 800));
    // Very short delays let the tests reach the delayed effects of a tap and the end of a message
    // without long waits.
    timing::orderLineTap = std::chrono::milliseconds(1);
    timing::snack = std::chrono::milliseconds(50);
    // An empty company record is stored first and then reloaded, so the panel does not depend on
    // settings left in the storage.
    storage().write("companyData", Json::object());
    reloadCompanyData();
}

void tst_OrderSide::init()
{
    // Cleared before the panel is built, so the panel starts from an empty cart with nothing
    // parked.
    rootReceipt().clearReceipt();
    state::leftReceipts().clear();
    state::receiptKindTitle = QStringLiteral("Продажа");
    m_window = std::make_unique<QWidget>();
    m_window->resize(700, 800);
    OverlayHost::instance()->setHostWidget(m_window.get());
    setMessageWindow(m_window.get());
    m_side = new OrderSide(m_window.get());
    m_side->setGeometry(0, 0, m_side->width(), 800);
    m_window->show();
    // Geometry, mouse and grab checks need a window that is really on screen, so each test starts
    // only after it has been exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_OrderSide::cleanup()
{
    // A failed check leaves its test early, perhaps with a dialog still open. Closing until the
    // count is zero keeps it out of the next test.
    while (OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    settle();
    // The order matters: overlays are closed and deleted first, then the host lets go of the
    // window, and only then is the window destroyed. Otherwise the host would keep a pointer to a
    // deleted widget.
    OverlayHost::instance()->setHostWidget(nullptr);
    m_window.reset();
    settle();
}

// Clicks the button as a user would, so a disabled menu stays closed. Opening is not checked here;
// callers look at the popover themselves.
OrderSide *tst_OrderSide::openMenu()
{
    m_side->parkedMenu()->button()->click();
    return m_side;
}

void tst_OrderSide::emptyCart()
{
    QVERIFY(m_side->emptyView()->isVisible());
    QStringList shown;
    for (QLabel *l : m_side->emptyView()->findChildren<QLabel *>())
        shown << l->text();
    QCOMPARE(shown, QStringList{QStringLiteral("Добавьте позиции в чек")});
    QVERIFY(!m_side->totalsView()->isVisible());
    QVERIFY(!m_side->payButton()->isVisible());
    // The comment button only looks disabled and can still be clicked, so the clicks below have to
    // show that nothing opens.
    QVERIFY(m_side->commentButton()->isDisabledLook());
    QVERIFY(m_side->parkedMenu()->isDisabled());

    m_side->commentButton()->click();
    m_side->clearButton()->click();
    openMenu();
    QCOMPARE(OverlayHost::instance()->count(), 0); // nothing opens on an empty cart
    QVERIFY(!m_side->commentOpen());

    // Every control says what it is.
    for (QWidget *w :
         {static_cast<QWidget *>(m_side->commentButton()), static_cast<QWidget *>(m_side->clearButton()),
          static_cast<QWidget *>(m_side->parkedMenu()->button()),
          static_cast<QWidget *>(m_side->kindDropDown())})
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->metaObject()->className()));
}

void tst_OrderSide::linesNewestFirstWithTotals()
{
    rootReceipt().addProduct(product("a", "Хлеб", 11200), false);
    rootReceipt().addProduct(product("b", "Вода", 5000, 0), false);
    CartList *list = m_side->cartList();
    QVERIFY(list->isVisible());
    // The receipt keeps lines in the order they were added, while the list shows them reversed.
    // Row 0 is therefore the last item of the receipt.
    QCOMPARE(names(list->lines()), (QStringList{"Вода", "Хлеб"}));
    QVERIFY(list->rowFor(0));
    QCOMPARE(list->rowFor(0)->texts().value(0), QStringLiteral("Вода"));
    QVERIFY(!m_side->commentButton()->isDisabledLook());
    // VAT, sum without VAT, total. The price includes VAT: 11200 × 12 / 112 = 1200, and the 5000
    // at 0 % adds none. That leaves 16200 − 1200 = 15000.
    QCOMPARE(m_side->totalsTexts(), (QStringList{"1.200,00", "15.000,00", "16.200,00"}));
    QCOMPARE(m_side->payButton()->accessibleName(), QStringLiteral("К оплате:  16.200 сум"));
    QCOMPARE(m_side->receiptTotal(), 16200.0);

    // A change made in place reaches the totals through the notifier.
    rootReceipt().items->front()->count = 2;
    // Writing the count straight into the line tells nobody, so the flip is what makes the panel
    // recompute: 11200 × 2 + 5000 = 27400.
    state::receiptChange().flip();
    QCOMPARE(m_side->totalsTexts().value(2), QStringLiteral("27.400,00"));
    // The bread is first in the receipt and so sits in the lower row, whose text shows the line's
    // sum of 22400.
    QVERIFY(list->rowFor(1)->texts().contains(QStringLiteral("22.400 сум")));
}

// Parking moves the cart into a numbered entry, and restoring copies an entry back without
// removing it. Parking a restored receipt therefore adds a second entry.
void tst_OrderSide::parkRestoreAndNumbering()
{
    rootReceipt().addProduct(product("a", "Хлеб", 1000), false);
    rootReceipt().addProduct(product("b", "Вода", 2000), false);

    openMenu();
    QCOMPARE(menuTitles(m_side->parkedMenu()), (QStringList{"Отложить чек"}));
    QVERIFY(tapEntry(m_side->parkedMenu(), QStringLiteral("Отложить чек")));
    settle();
    QVERIFY(rootReceipt().items->empty());
    QCOMPARE(state::leftReceipts().size(), size_t(1));
    QVERIFY(m_side->emptyView()->isVisible());
    QVERIFY(!m_side->parkedMenu()->popover());    // closed after parking
    QVERIFY(!m_side->parkedMenu()->isDisabled()); // a parked receipt keeps it enabled
    QVERIFY(!m_side->parkedMenu()->isActive());

    // A cart of other lines is replaced by the restored one, and is not parked.
    rootReceipt().addProduct(product("c", "Сыр", 3000), false);
    openMenu();
    QCOMPARE(menuTitles(m_side->parkedMenu()), (QStringList{"Отложить чек", "Отложенный чек #1"}));
    QVERIFY(tapEntry(m_side->parkedMenu(), QStringLiteral("Отложенный чек #1")));
    settle();
    // The cheese is gone: a restore replaces the cart and does not merge the two. The receipt has
    // its old order again, and the list shows it reversed.
    QCOMPARE(names(*rootReceipt().items), (QStringList{"Хлеб", "Вода"}));
    QCOMPARE(names(m_side->cartList()->lines()), (QStringList{"Вода", "Хлеб"}));
    QCOMPARE(state::leftReceipts().size(), size_t(1)); // the entry stays
    QVERIFY(!m_side->parkedMenu()->popover());

    openMenu();
    QVERIFY(tapEntry(m_side->parkedMenu(), QStringLiteral("Отложить чек")));
    settle();
    openMenu();
    // Numbers follow the place in the parked list, starting at 1, and the parking action stays
    // above the entries.
    QCOMPARE(menuTitles(m_side->parkedMenu()),
             (QStringList{"Отложить чек", "Отложенный чек #1", "Отложенный чек #2"}));
    QVERIFY(tapEntry(m_side->parkedMenu(), QStringLiteral("Отложенный чек #2")));
    settle();
    QCOMPARE(names(*rootReceipt().items), (QStringList{"Хлеб", "Вода"}));
}

void tst_OrderSide::parkingAnEmptyCartWarns()
{
    rootReceipt().addProduct(product("a", "Хлеб", 1000), false);
    // Parks without the menu. It leaves an empty cart and one parked receipt, the state in which
    // the menu can be opened with nothing to park.
    m_side->park();
    QCOMPARE(state::leftReceipts().size(), size_t(1));

    openMenu(); // enabled by the parked receipt though the cart is empty
    QVERIFY(m_side->parkedMenu()->popover());
    QVERIFY(tapEntry(m_side->parkedMenu(), QStringLiteral("Отложить чек")));
    settle();
    // Still one: the attempt to park an empty cart must not add an empty entry.
    QCOMPARE(state::leftReceipts().size(), size_t(1));
    QVERIFY(m_side->parkedMenu()->popover()); // the menu stays open
    QStringList shown;
    // The message is looked for in the whole window, because that is where setMessageWindow()
    // sends it. Hidden labels are skipped, so only text on screen counts.
    for (QLabel *l : m_window->findChildren<QLabel *>())
        if (l->isVisible())
            shown << l->text();
    QVERIFY2(shown.contains(QStringLiteral("Чек пустой")) &&
                 shown.contains(QStringLiteral("Добавьте товары!")),
             qPrintable(shown.join(QLatin1Char('|'))));
}

void tst_OrderSide::commentOpensBesideItsButton()
{
    // The panel at the window's right side, as on the sale screen.
    m_side->move(m_window->width() - m_side->width(), 0);
    rootReceipt().addProduct(product("a", "Хлеб", 1000), false);
    m_side->commentButton()->click();
    auto *popover = qobject_cast<Popover *>(m_side->commentPopover());
    QVERIFY(popover);
    QCOMPARE(popover->side(), Popover::Side::Left);
    // The bubble and arrow are given in the popover's own coordinates, so the button is mapped
    // through global ones to be comparable.
    const QRect button(popover->mapFromGlobal(m_side->commentButton()->mapToGlobal(QPoint(0, 0))),
                       m_side->commentButton()->size());
    const QRect bubble = popover->bubbleRect();
    const QPoint tip = popover->arrowTip();
    // The bubble on the button's left, the arrow's tip at the middle of the button's left side.
    QVERIFY2(
        bubble.right() + Popover::arrowHeight <= button.left(),
        qPrintable(
            QStringLiteral("bubble ends at %1, button starts at %2").arg(bubble.right()).arg(button.left())));
    // The tip touches the button without a gap. For a button at x 500, y 10 and 40 high, it would
    // have to be at (500, 30).
    QCOMPARE(tip, QPoint(button.left(), button.top() + button.height() / 2));
    QVERIFY(bubble.top() < tip.y() && tip.y() < bubble.bottom());
    // The arrow is drawn there, pointing right at the button.
    const QImage shown = popover->grab().toImage();
    // Halfway along the arrow, at the height of its tip, the pixel lies inside the triangle and
    // has to be white.
    QCOMPARE(QColor(shown.pixel(bubble.right() + Popover::arrowHeight / 2, tip.y())), QColor(Qt::white));
    // Two pixels before the tip but half an arrow's width higher, the triangle has already
    // narrowed, so this pixel must not be white. A plain white box would pass the check above and
    // fail this one.
    QVERIFY(QColor(shown.pixel(bubble.right() + Popover::arrowHeight - 2,
                               tip.y() - Popover::arrowWidth / 2)) != QColor(Qt::white));
    QVERIFY(m_side->commentField()->isVisible());
    QVERIFY(popover->content()->geometry().intersects(bubble));
}

// The comment lives in two places: the receipt, which parking and clearing empty, and the panel's
// field text, which outlasts both. Saving copies the second into the first.
void tst_OrderSide::commentTravelsWithParking()
{
    rootReceipt().addProduct(product("a", "Хлеб", 1000), false);
    m_side->commentButton()->click();
    QVERIFY(m_side->commentOpen());
    QVERIFY(m_side->commentButton()->isActive());
    QPlainTextEdit *field = m_side->commentField();
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), QStringLiteral("Введите текст"));
    field->insertPlainText(QStringLiteral("Доставка")); // typed text beyond ASCII arrives as one edit
    m_side->saveComment();
    settle();
    QVERIFY(!m_side->commentOpen());
    QCOMPARE(rootReceipt().comment, std::optional<QString>(QStringLiteral("Доставка")));
    QCOMPARE(m_side->commentText(), QStringLiteral("Доставка")); // put back by the rebuild

    m_side->park();
    // Parking takes the comment along, so the next receipt starts without one.
    QVERIFY(!rootReceipt().comment);
    // Indexes start at 0, so this is the entry that the menu shows as #1.
    m_side->restore(0);
    QCOMPARE(rootReceipt().comment, std::optional<QString>(QStringLiteral("Доставка")));

    // After clearing the receipt has no comment, while the field still holds the last text.
    rootReceipt().clearReceipt();
    rootReceipt().addProduct(product("b", "Вода", 1000), false);
    m_side->commentButton()->click();
    QCOMPARE(m_side->commentField()->toPlainText(), QStringLiteral("Доставка"));
    QVERIFY(!rootReceipt().comment);
    // Nothing was typed this time: saving writes the text left in the field to the new receipt.
    m_side->saveComment();
    QCOMPARE(rootReceipt().comment, std::optional<QString>(QStringLiteral("Доставка")));
}

void tst_OrderSide::clearAsksFirst()
{
    rootReceipt().addProduct(product("a", "Хлеб", 1000), false);
    // Read before both dialogs, so the last check covers the cancelled attempt and the confirmed
    // one together.
    const bool before = state::setStateFunc().value();
    // Searches the top dialog afresh on each call, because every click on the clear button opens a
    // new one. It returns null when no dialog is open or the name is not found.
    auto button = [](const QString &name) -> QAbstractButton * {
        QWidget *dialog = OverlayHost::instance()->top();
        if (!dialog)
            return nullptr;
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            if (b->accessibleName() == name)
                return b;
        return nullptr;
    };
    m_side->clearButton()->click();
    QVERIFY(button(QStringLiteral("Отменить")));
    button(QStringLiteral("Отменить"))->click();
    settle();
    QCOMPARE(OverlayHost::instance()->count(), 0);
    QCOMPARE(rootReceipt().items->size(), size_t(1));

    m_side->clearButton()->click();
    button(QStringLiteral("Очистить"))->click();
    settle();
    QCOMPARE(OverlayHost::instance()->count(), 0);
    QVERIFY(rootReceipt().items->empty());
    QVERIFY(m_side->emptyView()->isVisible());
    QCOMPARE(state::setStateFunc().value(), !before);
}

void tst_OrderSide::counters()
{
    rootReceipt().addProduct(product("a", "Хлеб", 1000), false);
    OrderSlidableProduct *row = m_side->cartList()->rowFor(0);
    QVERIFY(row);
    row->plusButton()->click();
    // Plus acts after the tap delay, hence the waiting check. The two minus clicks are compared
    // without a wait, since they take effect at once: 2, 1, 0.
    QTRY_COMPARE(rootReceipt().items->front()->count, 2.0); // after the delay
    row->minusButton()->click();
    row->minusButton()->click();
    QCOMPARE(rootReceipt().items->size(), size_t(1)); // a line stays at count 0
    QCOMPARE(rootReceipt().items->front()->count, 0.0);
    // At 0 the minus button disappears, so the count cannot fall below zero from here.
    QVERIFY(row->minusButton()->isHidden());
    QCOMPARE(m_side->totalsTexts().value(2), QStringLiteral("0,00"));
}

// A marked line stands for one marked piece. Minus leaves its count alone, and plus asks for
// another mark instead of raising the number.
void tst_OrderSide::markedLineCounters()
{
    rootReceipt().addProduct(product("m", "Сигареты", 20000, 12, true), true);
    OrderSlidableProduct *row = m_side->cartList()->rowFor(0);
    row->minusButton()->click();
    QCOMPARE(rootReceipt().items->front()->count, 1.0); // minus does nothing on a marked line
    row->plusButton()->click();
    // The dialog opens after the tap delay, so it has to be waited for.
    QTRY_VERIFY(topOverlay<MarkDialog>());
    QCOMPARE(rootReceipt().items->front()->count, 1.0);
}

void tst_OrderSide::swipeDeletesFirstEqualLine()
{
    const ProductPtr marked = product("m", "Сигареты", 20000, 12, true);
    rootReceipt().addProduct(marked, true);
    rootReceipt().addProduct(marked, true);
    rootReceipt().addProduct(product("b", "Вода", 1000), false);
    // The lines are taken back from the receipt because the rows are compared by pointer, and two
    // equal lines could not be told apart by their contents.
    const ProductPtr firstMarked = rootReceipt().items->at(0);
    const ProductPtr secondMarked = rootReceipt().items->at(1);

    // The top row shows the newest line; the lowest marked row is the first in receipt order.
    CartList *list = m_side->cartList();
    // With three lines shown in reverse, row 2 is item 0 of the receipt. It is scrolled into reach
    // before rowFor() is asked for it.
    list->scrollToRow(2);
    OrderSlidableProduct *row = list->rowFor(2);
    QVERIFY(row);
    QCOMPARE(row->line(), firstMarked);
    QWidget *face = row->content();
    const QPoint start(face->width() / 2, face->height() / 2);
    QTest::mousePress(face, Qt::LeftButton, {}, start);
    // The move is built by hand so that it reports the left button as held down. A drag is
    // recognised by that state, and a move event itself has no button of its own.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(row->width() / 5, 0)),
                     face->mapToGlobal(QPointF(start - QPoint(row->width() / 5, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(face, &move);
    QTest::mouseRelease(face, Qt::LeftButton, {}, start - QPoint(row->width() / 5, 0));
    // The drag covers a fifth of the width, more than the row may open. On a row 500 wide that is
    // 100 pixels of drag, and the offset still stops at maxSlide().
    QCOMPARE(row->slideOffset(), row->maxSlide()); // opened by at most a tenth
    QVERIFY(row->deleteButton()->isVisible());
    QCOMPARE(row->deleteButton()->accessibleName(), QStringLiteral("Удалить"));

    const bool before = state::setStateFunc().value();
    row->deleteButton()->click();
    QCOMPARE(rootReceipt().items->size(), size_t(2));
    // The second marked line has moved up to the first place, which proves that the first of the
    // two equal lines was removed.
    QCOMPARE(rootReceipt().items->at(0), secondMarked);
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(state::setStateFunc().value(), !before);
}

void tst_OrderSide::tapOpensEditor()
{
    rootReceipt().addProduct(product("a", "Хлеб", 1000), false);
    OrderSlidableProduct *row = m_side->cartList()->rowFor(0);
    // The row is put into its opened state directly, without a drag, so the test can see the tap
    // shut it again.
    row->setSlideOffset(row->maxSlide());
    QTest::mouseClick(row->content(), Qt::LeftButton, {}, QPoint(20, 20));
    auto *editor = topOverlay<UpdateOrderProduct>();
    QVERIFY(editor);
    QTRY_COMPARE(row->slideOffset(), 0);                               // the swipe row shuts after the delay
    // The fields are filled some time after the editor appears, so the name is waited for while
    // the editor itself is there at once.
    QTRY_COMPARE(editor->nameField()->text(), QStringLiteral("Хлеб")); // the very line
}

void tst_OrderSide::kindSetsOperationType()
{
    // Calls the handler directly, without opening the drop-down. Choosing a kind sets both the
    // receipt's operation type and the global title.
    m_side->kindDropDown()->onReceiptKindSelected(QStringLiteral("Кредитный чек"));
    QCOMPARE(rootReceipt().module_operation_type, 10);
    QCOMPARE(state::receiptKindTitle, QStringLiteral("Кредитный чек"));
    m_side->kindDropDown()->onReceiptKindSelected(QStringLiteral("Продажа"));
    // Going back to the sale sets 3 again, so the type follows each choice and does not stick at
    // the credit value.
    QCOMPARE(rootReceipt().module_operation_type, 3);
}

void tst_OrderSide::payButtonSignals()
{
    rootReceipt().addProduct(product("a", "Хлеб", 12000), false);
    QSignalSpy spy(m_side, &OrderSide::payRequested);
    // The button shows whole sums with a point between thousands, unlike the totals, which carry
    // two decimals.
    QCOMPARE(m_side->payButton()->accessibleName(), QStringLiteral("К оплате:  12.000 сум"));
    QTest::mouseClick(m_side->payButton(), Qt::LeftButton);
    // One click, one signal. The panel only announces the wish to pay; whoever is connected takes
    // it from there.
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(tst_OrderSide)
#include "tst_order_side.moc"
