// The shared controls: price texts, the side sheet's close rule, the icon button's looks, the
// drop-down lists and the receipt-kind header.

#include "models/receipt.h"
#include "platform/scale.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/dropdown/custom_select_box.h"
#include "ui/widgets/dropdown/drop_down_icon.h"
#include "ui/widgets/dropdown/drop_down_text.h"
#include "ui/widgets/dropdown/list_items.h"
#include "ui/widgets/dropdown/popover.h"
#include "ui/widgets/other/formatted_price.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/other/stateful_show_bottom_modal.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QtTest>

namespace {

void settle()
{
    // Widgets released through deleteLater() go away only when their DeferredDelete event is
    // delivered, and no event loop turns between two statements of a test. Delivering it by hand
    // lets a test compare popover() with nullptr on the very next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Searches the whole tree under root, not just direct children, and returns the first button whose
// accessible name matches exactly, or nullptr. Entries are found by the title the user sees, so a
// changed title has to be changed here in the tests too.
QAbstractButton *buttonNamed(QWidget *root, const QString &name)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (b->accessibleName() == name)
            return b;
    }
    return nullptr;
}

// Feeds the widget a made-up enter or leave event. sendEvent() delivers it before returning, so
// the hover state can be read at once and does not depend on where the real mouse pointer is.
void hover(QWidget *w, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
    }
}

} // namespace

// The tests share one host window and several process-wide values: the overlay stack, the
// receipt-kind title and the root receipt. init() and cleanup() put the first two back around each
// data row; a test that reads the receipt's operation type sets it itself.
class tst_PartsControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formattedPriceText_data();
    void formattedPriceText();
    void formattedPriceShowsTwoSizes();
    void sideSheetClosesOn_data();
    void sideSheetClosesOn();
    void sideSheetClosesOnPressLeftOfPanel_data();
    void sideSheetClosesOnPressLeftOfPanel();
    void primaryBtnLook_data();
    void primaryBtnLook();
    void listItemsDivider_data();
    void listItemsDivider();
    void listItemsEntriesAndBin();
    void dropDownIconOutsideTapRestoresLook();
    void dropDownIconDisabledIgnoresTaps();
    void operationTypeForKind_data();
    void operationTypeForKind();
    void dropDownTextChoosesKind();
    void selectBoxMenuAtMost250High();
    void tintedIconsKeptApart();

private:
    QWidget *m_window = nullptr;
};

// Runs once, before the first test. The scale is given the same 1920 by 1080 as the window, so
// sizes worked out from either agree.
void tst_PartsControls::initTestCase()
{
    initUiResources();
    state::appLanguage = QStringLiteral("ru");
    m_window = new QWidget;
    m_window->resize(1920, 1080);
    Scale::setWindowSize(QSizeF(1920, 1080));
    // Child widgets report isVisible() as true only while their window is shown. With a hidden
    // window the price test's check for a hidden second label would hold for the wrong reason.
    m_window->show();
    // Overlays opened by the tests land on this widget, which is why the side sheet's width is
    // later compared with the window's.
    OverlayHost::instance()->setHostWidget(m_window);
}

void tst_PartsControls::init()
{
    // dropDownTextChoosesKind() changes this global, so it is set back before each test and each
    // data row; otherwise the result would depend on the order of the tests.
    state::receiptKindTitle = QStringLiteral("Продажа");
}

void tst_PartsControls::cleanup()
{
    // QtTest also calls this after a failed check, when a list or sheet may still be open. The
    // sheet rows that expect no closing leave one overlay on purpose, and it is taken down here so
    // that the next row counts from zero.
    while (OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    settle();
}

void tst_PartsControls::formattedPriceText_data()
{
    // The whole part carries the dots between thousands. The rest holds the comma, two decimals
    // and the currency, and is empty when the amount rounds to a whole number, so a round price
    // shows no currency at all.
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("rest");

    QTest::newRow("1234.5") << 1234.5 << "1.234"
                            << ",50 сум";
    QTest::newRow("1500") << 1500.0 << "1.500"
                          << "";
    QTest::newRow("999.99") << 999.99 << "999"
                            << ",99 сум";
    // The third decimal is rounded away: .891 becomes ,89, while the whole part gets one dot for
    // each group of three digits.
    QTest::newRow("1234567.891") << 1234567.891 << "1.234.567"
                                 << ",89 сум";
    QTest::newRow("0") << 0.0 << "0"
                       << "";
    QTest::newRow("1000000") << 1000000.0 << "1.000.000"
                             << "";
    // The zero after the comma has to survive: five hundredths read ,05 and not ,5.
    QTest::newRow("0.05") << 0.05 << "0"
                          << ",05 сум";
    // Rounding to two decimals carries into the whole part: 999.999 becomes 1000.00, which then
    // needs a dot and has no rest. Splitting before rounding would leave 999 with a fraction of
    // 100.
    QTest::newRow("999.999 rounds up") << 999.999 << "1.000"
                                       << "";
}

void tst_PartsControls::formattedPriceText()
{
    QFETCH(double, amount);
    QFETCH(QString, whole);
    QFETCH(QString, rest);

    const PriceParts parts = formattedPriceParts(amount);
    QCOMPARE(parts.whole, whole);
    QCOMPARE(parts.rest, rest);
    // The leading :: is needed because this test method has the same name as the free function and
    // would hide it. The joined text must be exactly the two parts, with nothing between them.
    QCOMPARE(::formattedPriceText(amount), whole + rest);
}

void tst_PartsControls::formattedPriceShowsTwoSizes()
{
    // The window is the parent, but the object lives on the stack. It is destroyed at the end of
    // the test and takes itself off the parent's child list, so the window does not delete it a
    // second time.
    FormattedPrice price(1234.5, m_window);
    price.show();
    QList<QLabel *> labels = price.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    // findChildren() does not promise left-to-right order, so the labels are sorted by position.
    // That needs the layout to have run, hence show() before it.
    std::sort(labels.begin(), labels.end(), [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
    QCOMPARE(labels.at(0)->text(), QStringLiteral("1.234"));
    QCOMPARE(labels.at(1)->text(), QStringLiteral(",50 сум"));
    // A QFont set in pixels reports -1 for its point size and the other way round. Whichever unit
    // the labels use, one of the two comparisons is the real one and the other is -1 against -1,
    // which is false.
    QVERIFY(labels.at(0)->font().pixelSize() > labels.at(1)->font().pixelSize() ||
            labels.at(0)->font().pointSizeF() > labels.at(1)->font().pointSizeF());

    // The same label pointers are read again, so setAmount() has to update the labels in place
    // instead of building new ones. 1500 has no fraction, and the second label is hidden.
    price.setAmount(1500);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("1.500"));
    QCOMPARE(labels.at(1)->isVisible(), false);
}

void tst_PartsControls::sideSheetClosesOn_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("closes");

    // The panel starts 600 from the right edge, at 1920 - 600 = 1320. A press closes the sheet
    // only when x is less than that, so 1319 closes and 1320 itself does not.
    QTest::newRow("W-601") << 1319.0 << 1920.0 << true;
    QTest::newRow("W-600") << 1320.0 << 1920.0 << false;
    // The position is compared as a fraction. Rounded to 1320 first, this press would count as on
    // the panel.
    QTest::newRow("just inside the edge") << 1319.5 << 1920.0 << true;
    QTest::newRow("on the panel") << 1700.0 << 1920.0 << false;
    // The panel is 585 wide and ends at 1320 + 585 = 1905, so 1910 lies in the gap to its right.
    // Only the left side closes the sheet, although this point is outside the panel as well.
    QTest::newRow("right gap") << 1910.0 << 1920.0 << false;
    QTest::newRow("far left") << 0.0 << 1920.0 << true;
    // With a width of 600 the edge falls at 0, and no point inside the window is left of it.
    QTest::newRow("narrow window, anywhere") << 100.0 << 600.0 << false;
}

void tst_PartsControls::sideSheetClosesOn()
{
    QFETCH(double, x);
    QFETCH(double, width);
    QFETCH(bool, closes);
    QCOMPARE(::sideSheetClosesOn(x, width), closes);
}

void tst_PartsControls::sideSheetClosesOnPressLeftOfPanel_data()
{
    QTest::addColumn<int>("fromRight"); // the press's distance from the right edge
    QTest::addColumn<bool>("closes");

    QTest::newRow("W-601") << 601 << true;
    QTest::newRow("W-600") << 600 << false;
    QTest::newRow("right gap") << 5 << false;
}

void tst_PartsControls::sideSheetClosesOnPressLeftOfPanel()
{
    QFETCH(int, fromRight);
    QFETCH(bool, closes);

    auto *child = new QLabel(QStringLiteral("форма"));
    StatefulShowBottomModal *sheet = StatefulShowBottomModal::open(child);
    QCOMPARE(sheet->width(), m_window->width());
    // The panel is 585 wide inside a strip of 600, which leaves 15 free on the right, and it
    // begins 35 below the top. The numbers are taken from the window's actual size, so the check
    // also holds where the platform gives it another one.
    QCOMPARE(sheet->panelRect(), QRect(m_window->width() - 600, 35, 585, m_window->height() - 35));
    // Counting from the right edge keeps the rows valid for any window width: at 1920, 601 gives x
    // = 1319, one pixel left of the panel.
    QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(sheet->width() - fromRight, 500));
    QCOMPARE(OverlayHost::instance()->count(), closes ? 0 : 1);
}

void tst_PartsControls::primaryBtnLook_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("look"); // "given", "primary" or "disabled"

    QTest::newRow("rest") << false << false << false << "given";
    QTest::newRow("hovered") << false << false << true << "primary";
    QTest::newRow("active") << true << false << false << "primary";
    // Disabled wins over both hover and active, as this row and the next two show. Among enabled
    // buttons, hover and active each lead to the same primary look.
    QTest::newRow("disabled") << false << true << false << "disabled";
    QTest::newRow("disabled, hovered") << false << true << true << "disabled";
    QTest::newRow("disabled, active") << true << true << false << "disabled";
}

void tst_PartsControls::primaryBtnLook()
{
    QFETCH(bool, active);
    QFETCH(bool, disabled);
    QFETCH(bool, hovered);
    QFETCH(QString, look);

    const QColor given(0x20, 0x40, 0x60);
    const QColor icon(0x10, 0x10, 0x10);
    int taps = 0;
    PrimaryBtn btn(
        given, QStringLiteral("assets/svg/plus.svg"), icon, [&taps] { ++taps; }, active, disabled, m_window);
    btn.show();
    // A second button that is disabled and nothing else supplies the expected colour, so the test
    // need not repeat the colour itself. The temporary lives to the end of this statement, and
    // only its colour is kept.
    const QColor disabledGround = PrimaryBtn(given, {}, icon, {}, false, true).targetBackground();
    hover(&btn, hovered);
    // A disabled button does not report hover even though it has just received the enter event.
    QCOMPARE(btn.hovered(), hovered && !disabled);

    if (look == QLatin1String("given")) {
        QCOMPARE(btn.targetBackground(), given);
        QCOMPARE(btn.targetIconColor(), icon);
    } else if (look == QLatin1String("primary")) {
        QCOMPARE(btn.targetBackground(), theme::primary);
        QCOMPARE(btn.targetIconColor(), QColor(Qt::white));
    } else {
        QCOMPARE(btn.targetBackground(), disabledGround);
        // Matching the reference button alone would also pass if disabling changed nothing, so the
        // colour must differ from both other grounds too.
        QVERIFY(btn.targetBackground() != given && btn.targetBackground() != theme::primary);
    }

    // A tap runs the action whatever the look.
    QTest::mouseClick(&btn, Qt::LeftButton);
    QCOMPARE(taps, 1);
}

void tst_PartsControls::listItemsDivider_data()
{
    QTest::addColumn<int>("entries");
    // The number of entries above the divider. Zero means no divider, and so does a number greater
    // than the list; a number equal to the list's length still draws one, below the last entry.
    QTest::addColumn<int>("dividerIndex");
    QTest::addColumn<QString>("layout"); // E an entry, D the divider, top to bottom

    QTest::newRow("four, after the second") << 4 << 2 << "EEDEE";
    QTest::newRow("four, none") << 4 << 0 << "EEEE";
    QTest::newRow("four, after the last") << 4 << 4 << "EEEED";
    QTest::newRow("three, index beyond") << 3 << 5 << "EEE";
    QTest::newRow("two, after the first") << 2 << 1 << "EDE";
}

void tst_PartsControls::listItemsDivider()
{
    QFETCH(int, entries);
    QFETCH(int, dividerIndex);
    QFETCH(QString, layout);

    QList<ListEntry> list;
    for (int i = 1; i <= entries; ++i)
        list.append({QStringLiteral("Пункт %1").arg(i), [] {}});
    ListItems items(list, dividerIndex);
    // The layout is read through object names, so listItems, entryRow and divider have to stay as
    // they are in the widget for this test to see anything.
    QWidget *inner = items.findChild<QWidget *>(QStringLiteral("listItems"));
    QVERIFY(inner);
    QString seen;
    for (int i = 0; i < inner->layout()->count(); ++i) {
        const QWidget *w = inner->layout()->itemAt(i)->widget();
        // Spacers and nested layouts are layout items without a widget and have no letter in the
        // expected text.
        if (!w)
            continue;
        if (w->objectName() == QLatin1String("entryRow"))
            seen += QLatin1Char('E');
        else if (w->objectName() == QLatin1String("divider"))
            seen += QLatin1Char('D');
    }
    QCOMPARE(seen, layout);
}

void tst_PartsControls::listItemsEntriesAndBin()
{
    int opened = 0;
    int binned = 0;
    // The first entry has a bin with an action of its own; the second has an empty action, which
    // is what makes its button disabled below.
    ListItems items({{QStringLiteral("Открыть"), [&opened] { ++opened; }, true, [&binned] { ++binned; }},
                     {QStringLiteral("Без действия"), {}}},
                    0, m_window);
    items.resize(200, 162);
    items.show();

    QCOMPARE(items.findChildren<QAbstractButton *>(QStringLiteral("trashButton")).size(), 1);
    QAbstractButton *open = buttonNamed(&items, QStringLiteral("Открыть"));
    QAbstractButton *inert = buttonNamed(&items, QStringLiteral("Без действия"));
    QVERIFY(open && inert);
    QCOMPARE(inert->isEnabled(), false);
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(inert, Qt::LeftButton);
    QTest::mouseClick(buttonNamed(&items, QStringLiteral("Удалить")), Qt::LeftButton);
    // Three clicks give one call each: the disabled entry runs nothing, and the bin does not also
    // open the entry it belongs to.
    QCOMPARE(opened, 1);
    QCOMPARE(binned, 1);
}

void tst_PartsControls::dropDownIconOutsideTapRestoresLook()
{
    DropDownIcon icon(QStringLiteral("assets/svg/more.svg"),
                      {{QStringLiteral("Отложить"), [] { OverlayHost::instance()->closeTop(); }}}, 0, false,
                      false, m_window);
    // Keeps the icon away from the top left corner, where the press at (5, 5) later has to land
    // outside the bubble.
    icon.move(400, 300);
    icon.show();

    QTest::mouseClick(icon.button(), Qt::LeftButton);
    QVERIFY(icon.popover());
    QCOMPARE(icon.isActive(), true);
    QCOMPARE(icon.button()->targetBackground(), theme::primary);
    // popover() hands out a more general pointer, and the cast is not checked at run time. It
    // holds as long as the icon opens its list as a Popover.
    const QRect bubble = static_cast<Popover *>(icon.popover())->bubbleRect();
    // A short title keeps the least width; the height is the one entry's, not a fixed box.
    QCOMPARE(bubble.width(), 200);
    QAbstractButton *entry = buttonNamed(icon.popover(), QStringLiteral("Отложить"));
    QVERIFY(entry);
    // The bubble's rectangle is in the popover's coordinates, so the entry's corner is mapped into
    // them before the two are compared.
    QVERIFY(bubble.contains(QRect(entry->mapTo(icon.popover(), QPoint(0, 0)), entry->size())));
    QVERIFY(bubble.height() < 162);

    // The popover takes presses outside its bubble as well. Such a press closes the list and
    // clears the active flag on both the icon and its inner button.
    QTest::mousePress(icon.popover(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    QCOMPARE(icon.popover(), nullptr);
    QCOMPARE(icon.isActive(), false);
    QCOMPARE(icon.button()->isActive(), false);

    // An entry that closes the list itself leaves the flag to the owner.
    QTest::mouseClick(icon.button(), Qt::LeftButton);
    // This entry's action calls closeTop() directly and so does not go through the outside press
    // that clears the flag. The list is gone, yet isActive() stays true.
    QTest::mouseClick(buttonNamed(icon.popover(), QStringLiteral("Отложить")), Qt::LeftButton);
    settle();
    QCOMPARE(icon.popover(), nullptr);
    QCOMPARE(icon.isActive(), true);
}

void tst_PartsControls::dropDownIconDisabledIgnoresTaps()
{
    DropDownIcon icon(QStringLiteral("assets/svg/plus.svg"), {{QStringLiteral("Товар"), [] {}}}, 0, true,
                      false, m_window);
    icon.show();
    QTest::mouseClick(icon.button(), Qt::LeftButton);
    QCOMPARE(icon.popover(), nullptr);
    QCOMPARE(OverlayHost::instance()->count(), 0);
    QCOMPARE(icon.isActive(), false);
}

void tst_PartsControls::operationTypeForKind_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("type"); // -1: unchanged

    QTest::newRow("sale") << "Продажа" << opType::Sale;
    QTest::newRow("advance") << "Авансовый чек" << opType::Advance;
    QTest::newRow("credit") << "Кредитный чек" << opType::Credit;
    // A title that is none of the three kinds yields an empty optional, which the test turns into
    // -1 through value_or().
    QTest::newRow("other") << "Возврат" << -1;
}

void tst_PartsControls::operationTypeForKind()
{
    QFETCH(QString, title);
    QFETCH(int, type);
    QCOMPARE(::operationTypeForKind(title).value_or(-1), type);
}

void tst_PartsControls::dropDownTextChoosesKind()
{
    const QStringList kinds{QStringLiteral("Кредитный чек"), QStringLiteral("Авансовый чек"),
                            QStringLiteral("Продажа")};
    // Starts from a type other than the one chosen below, so the change to Advance can be seen.
    rootReceipt().module_operation_type = opType::Sale;
    DropDownText header(state::receiptKindTitle, kinds, m_window);
    header.resize(500, 60);
    header.show();

    QTest::mouseClick(&header, Qt::LeftButton);
    QVERIFY(header.popover());
    QCOMPARE(header.isOpen(), true);
    QTest::mouseClick(buttonNamed(header.popover(), QStringLiteral("Авансовый чек")), Qt::LeftButton);
    settle();

    QCOMPARE(header.popover(), nullptr);
    QCOMPARE(header.isOpen(), false);
    // One choice has to reach three places: the shared title, the header's own name and the root
    // receipt's operation type. If they drift apart, the header shows one kind while the receipt
    // carries another.
    QCOMPARE(state::receiptKindTitle, QStringLiteral("Авансовый чек"));
    QCOMPARE(header.accessibleName(), QStringLiteral("Авансовый чек"));
    QCOMPARE(rootReceipt().module_operation_type, opType::Advance);

    // Next time the chosen kind is marked and cannot be tapped; the others can.
    QTest::mouseClick(&header, Qt::LeftButton);
    // The list has to be fetched again: the first one was destroyed by settle(), and this one was
    // built after the choice, so it knows which kind to mark.
    QWidget *list = header.popover();
    QVERIFY(list);
    QCOMPARE(buttonNamed(list, QStringLiteral("Авансовый чек"))->isEnabled(), false);
    QCOMPARE(buttonNamed(list, QStringLiteral("Кредитный чек"))->isEnabled(), true);
    QCOMPARE(buttonNamed(list, QStringLiteral("Продажа"))->isEnabled(), true);

    // Dismissing flips the open flag back and keeps the kind.
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    QCOMPARE(header.isOpen(), false);
    QCOMPARE(state::receiptKindTitle, QStringLiteral("Авансовый чек"));
}

// However many entries, the open list of a select box is at most 250 high and as wide as the field.
void tst_PartsControls::selectBoxMenuAtMost250High()
{
    QList<CustomSelectBox::Entry> entries;
    for (int i = 0; i < 40; ++i)
        entries.append({i, QStringLiteral("Группа %1").arg(i)});
    QWidget window;
    window.resize(1366, 768);
    auto *box = new CustomSelectBox(3, QStringLiteral("Родительская группа"), entries, nullptr, &window);
    box->setGeometry(20, 20, 800, box->sizeHint().height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->comboBox()->showPopup();
    // QComboBox places its view inside a separate top-level container. The view's window() is that
    // container, whose height includes any frame around the list.
    QWidget *popup = box->comboBox()->view()->window();
    // The popup may appear with a delay or an animation, so this polls while events are processed
    // instead of checking once.
    QTRY_VERIFY(popup->isVisible());
    QVERIFY2(popup->height() <= 250, qPrintable(QString::number(popup->height())));
    QVERIFY(popup->width() >= box->comboBox()->width());
    box->comboBox()->hidePopup();
}

// Provides main() and runs the private slots of the class. The last test is defined below this
// line but declared in the class, so it runs as well.
QTEST_MAIN(tst_PartsControls)
namespace {
// The colour of the drawing's most covered pixel.
QColor inkOf(const QPixmap &pixmap)
{
    // In this format alpha is kept apart from the colour, so a half-covered edge pixel is told by
    // its alpha and does not look like a darker colour.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(most))
                most = image.pixel(x, y);
    // Building a QColor from a QRgb ignores the alpha and gives an opaque colour, which is what
    // lets the result equal constants such as Qt::red.
    return QColor(most).toRgb();
}
} // namespace

// Icons drawn once are kept, each look apart: the same asset in another colour, size or density,
// or another asset, is drawn anew.
void tst_PartsControls::tintedIconsKeptApart()
{
    const QString plus = QStringLiteral("assets/svg/plus.svg");
    // All variants are requested before any is examined. If two of them shared one kept picture,
    // the later request would return the earlier look and a check below would fail.
    const QPixmap red = tintedSvg(plus, Qt::red, QSize(24, 24));
    const QPixmap blue = tintedSvg(plus, Qt::blue, QSize(24, 24));
    const QPixmap dense = tintedSvg(plus, Qt::red, QSize(24, 24), 2.0);
    const QPixmap larger = tintedSvg(plus, Qt::red, QSize(32, 32));
    const QPixmap other = tintedSvg(QStringLiteral("assets/svg/trash.svg"), Qt::red, QSize(24, 24));
    QCOMPARE(inkOf(red), QColor(Qt::red));
    QCOMPARE(inkOf(blue), QColor(Qt::blue));
    // size() counts device pixels: 24 at a density of 2.0 gives 48, and the pixmap carries the
    // ratio so that it still paints as 24.
    QCOMPARE(dense.size(), QSize(48, 48));
    QCOMPARE(dense.devicePixelRatio(), 2.0);
    QCOMPARE(larger.size(), QSize(32, 32));
    QVERIFY(other.toImage() != red.toImage());
    QCOMPARE(tintedSvg(plus, Qt::red, QSize(24, 24)).toImage(), red.toImage());
    // In its own colours (black strokes), apart from every tint of it.
    QCOMPARE(inkOf(svgPixmap(plus, QSize(24, 24))), QColor(Qt::black));
    // Asked for once more after the untinted drawing of the same asset and size, to show that the
    // untinted one did not take the red one's place.
    QCOMPARE(inkOf(tintedSvg(plus, Qt::red, QSize(24, 24))), QColor(Qt::red));
}

#include "tst_parts_controls.moc"
