/*
 * Shows the shared receipt from rootReceipt() as a cart panel and turns the panel's buttons into
 * changes of it. build() is the path from state to screen: it reads the receipt again and
 * refreshes the parked menu, the lines and the totals. It runs once at the end of the constructor,
 * then on the connected signals and after the panel's own actions, which change the receipt first
 * and draw second. The comment being typed is kept in m_commentText, outside the receipt, until it
 * is saved.
 */
#include "order_side.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "models/receipt.h"
#include "order_line_texts.h"
#include "order_slidable_product.h"
#include "platform/scale.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/dropdown/drop_down_icon.h"
#include "ui/widgets/dropdown/drop_down_text.h"
#include "ui/widgets/dropdown/popover.h"
#include "ui/widgets/order/update_order_product.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"

namespace {

const QColor lightOrange{0xFE, 0xEF, 0xE4};
const QColor red{0xE5, 0x39, 0x35};
const QColor grey{0x8F, 0x98, 0xA5};
constexpr int cardRadius = 20;
// Room for the shadow around the card. The panel's width, its margins and paintEvent all count on
// the same value.
constexpr int shadow = 6;

const QString parkedIcon = QStringLiteral("assets/icons/primary_icons/loading_ico.svg");

int sw(double design)
{
    // At least 1, so that a small scale does not make a size or a spacing vanish.
    return qMax(1, qRound(Scale::w(design)));
}
int sh(double design)
{
    return qMax(1, qRound(Scale::h(design)));
}

bool cartHasLines()
{
    // items is followed without a check, so the receipt must have a list, even an empty one.
    return !rootReceipt().items->empty();
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Names and amounts are shown literally, without being read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The pay button: full width, orange, its label in bold and a white arrow at the right end.
class PayButton : public QAbstractButton
{
public:
    explicit PayButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(sh(64));
        setFont(theme::font(22, QFont::Bold));
    }
    // Use this in place of setText, so that the accessible name follows the label.
    void setLabel(const QString &text)
    {
        setText(text);
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? theme::primary.darker(110) : theme::primary);
        p.drawRoundedRect(rect(), 15, 15);
        const int pad = sw(24);
        // The arrow takes at most half the button's height, so a low button does not clip it.
        const int arrow = qMin(height() / 2, sw(28));
        p.setPen(Qt::white);
        p.setFont(font());
        // The label's area stops 8 before the arrow; longer text gets an ellipsis.
        const QRect textArea = rect().adjusted(pad, 0, -(pad + arrow + 8), 0);
        p.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
        p.drawPixmap(width() - pad - arrow, (height() - arrow) / 2,
                     tintedSvg(QStringLiteral("assets/icons/order/arrow-rigth.svg"), Qt::white,
                               QSize(arrow, arrow), devicePixelRatioF()));
    }
};

// The empty-cart picture, drawn in its own colours.
class EmptyPicture : public QWidget
{
public:
    explicit EmptyPicture(QWidget *parent) : QWidget(parent) { setFixedSize(sw(160), sw(160)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0,
                     svgPixmap(QStringLiteral("assets/icons/primary_icons/empty_order_ico.svg"), size(),
                               devicePixelRatioF()));
    }
};

// "Очистить корзину?" with "Отменить" and "Очистить"; a press outside the box closes it.
class ClearDialog : public QWidget
{
public:
    explicit ClearDialog(std::function<void()> onClear, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("clearCartDialog"));
        auto *outer = new QVBoxLayout(this);
        m_box = new QWidget(this);
        m_box->setAccessibleName(QStringLiteral("Очистить корзину?"));
        auto *col = new QVBoxLayout(m_box);
        col->setContentsMargins(sw(40), sh(36), sw(40), sh(36));
        col->setSpacing(sh(30));
        auto *title = plainLabel(QStringLiteral("Очистить корзину?"), theme::font(30, QFont::DemiBold),
                                 Qt::black, m_box);
        title->setAlignment(Qt::AlignCenter);
        col->addWidget(title);
        auto *row = new QHBoxLayout;
        row->setSpacing(sw(25));
        auto *cancel = new QPushButton(QStringLiteral("Отменить"), m_box);
        cancel->setStyleSheet(QStringLiteral("QPushButton { background: #E4E6EA; color: black; border: none;"
                                             " border-radius: 10px; padding: 12px 32px; }"));
        auto *clear = new QPushButton(QStringLiteral("Очистить"), m_box);
        clear->setStyleSheet(QStringLiteral("QPushButton { background: #E53935; color: white; border: none;"
                                            " border-radius: 10px; padding: 12px 32px; }"));
        for (QPushButton *b : {cancel, clear}) {
            b->setAccessibleName(b->text());
            b->setCursor(Qt::PointingHandCursor);
            b->setFont(theme::font(20, QFont::DemiBold));
            row->addWidget(b, 1);
        }
        col->addLayout(row);
        outer->addStretch(1);
        outer->addWidget(m_box, 0, Qt::AlignHCenter);
        outer->addStretch(1);
        connect(cancel, &QPushButton::clicked, this, [this] { OverlayHost::instance()->close(this); });
        connect(clear, &QPushButton::clicked, this, [this, onClear] {
            // The dialog is told to close before the action runs, so onClear need not know about
            // the overlay.
            OverlayHost::instance()->close(this);
            onClear();
        });
    }

protected:
    // The dialog paints both the dimmed background and the white box; m_box just holds the layout,
    // and its geometry tells where the white goes.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 0x66));
        QPainterPath box;
        box.addRoundedRect(QRectF(m_box->geometry()), 24, 24);
        p.fillPath(box, Qt::white);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press on a bare part of the box is passed up from m_box to here, so the position has
        // to be tested or the box would close under the finger.
        if (!m_box->geometry().contains(event->position().toPoint()))
            OverlayHost::instance()->close(this);
    }

private:
    QWidget *m_box;
};

// The caller makes the amount label and keeps its pointer to change the text later; adding it to
// the layout hands its ownership to the row.
QWidget *totalsRow(const QString &title, QLabel *amount, const QFont &font, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(title, font, Qt::black, row));
    layout->addStretch(1);
    // The row's font replaces the one the label was made with, which is how the last total becomes
    // larger and bold.
    amount->setFont(font);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(amount);
    return row;
}

} // namespace

OrderSide::OrderSide(QWidget *parent) : QWidget(parent)
{
    // Resources linked in from a static library are not registered by themselves; the icons need
    // this before they are loaded.
    Q_INIT_RESOURCE(order);
    setObjectName(QStringLiteral("OrderSide"));
    setAccessibleName(QStringLiteral("Чек"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The design width of 585 is the card alone; the shadow is added on both sides. At scale 1
    // that is 585 + 12 = 597.
    setFixedWidth(sw(585) + 2 * shadow);
    connect(&Scale::notifier(), &ScaleNotifier::changed, this,
            [this] { setFixedWidth(sw(585) + 2 * shadow); });

    auto *outer = new QVBoxLayout(this);
    // No margin at the bottom: the card runs off the lower edge, as paintEvent draws it.
    outer->setContentsMargins(shadow, shadow, shadow, 0);
    outer->setSpacing(0);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(sw(24), sh(20), sw(24), sh(20));
    inner->setSpacing(0);
    outer->addLayout(inner);

    // Header: the receipt kind on the left, three buttons on the right.
    m_header = new QHBoxLayout;
    m_header->setSpacing(sw(10));
    m_kind = new DropDownText(
        state::receiptKindTitle,
        {QStringLiteral("Кредитный чек"), QStringLiteral("Авансовый чек"), QStringLiteral("Продажа")}, this);
    m_kind->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_header->addWidget(m_kind, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_header->addStretch(1);
    m_commentBtn = new PrimaryBtn(
        lightOrange, QStringLiteral("assets/icons/primary_icons/chat_ico.svg"), theme::primary,
        [this] { onCommentPressed(); }, false, true, this);
    m_commentBtn->setAccessibleName(QStringLiteral("Комментарий"));
    m_commentBtn->setToolTip(QStringLiteral("Комментарий"));
    m_header->addWidget(m_commentBtn);
    m_clearBtn = new PrimaryBtn(
        red, QStringLiteral("assets/icons/primary_icons/trash_ico.svg"), Qt::white,
        [this] { onClearPressed(); }, false, false, this);
    m_clearBtn->setAccessibleName(QStringLiteral("Очистить корзину"));
    m_clearBtn->setToolTip(QStringLiteral("Очистить корзину"));
    m_header->addWidget(m_clearBtn); // the parked-receipt menu goes in before it
    inner->addLayout(m_header);
    inner->addSpacing(sh(12));

    // The lines, or the empty-cart picture.
    m_body = new QStackedWidget(this);
    m_empty = new QWidget(m_body);
    {
        auto *col = new QVBoxLayout(m_empty);
        col->addStretch(1);
        col->addWidget(new EmptyPicture(m_empty), 0, Qt::AlignHCenter);
        col->addSpacing(20);
        auto *text = plainLabel(QStringLiteral("Добавьте позиции в чек"), theme::font(20), grey, m_empty);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        col->addStretch(1);
    }
    m_list = new CartList(m_body);
    m_list->setObjectName(QStringLiteral("cartLines"));
    // The tapped record itself is handed to the editor together with the receipt; an empty pointer
    // is ignored.
    connect(m_list, &CartList::lineTapped, this, [](const ProductPtr &line) {
        if (line)
            UpdateOrderProduct::open(rootReceipt(), line);
    });
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    inner->addWidget(m_body, 1);

    // Totals.
    m_totals = new QWidget(this);
    {
        auto *col = new QVBoxLayout(m_totals);
        col->setContentsMargins(0, sh(8), 0, 0);
        col->setSpacing(sh(6));
        auto *divider = new QFrame(m_totals);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: #E6E8EB;"));
        col->addWidget(divider);
        // The three amount labels are made once; refreshTotals just changes their texts.
        m_vat = plainLabel(QString(), theme::font(18), Qt::black, m_totals);
        m_sum = plainLabel(QString(), theme::font(18), Qt::black, m_totals);
        m_sumWithVat = plainLabel(QString(), theme::font(18), Qt::black, m_totals);
        col->addWidget(totalsRow(QStringLiteral("НДС:"), m_vat, theme::font(18), m_totals));
        col->addWidget(totalsRow(QStringLiteral("Итого:"), m_sum, theme::font(18), m_totals));
        col->addWidget(
            totalsRow(QStringLiteral("Итого с НДС:"), m_sumWithVat, theme::font(20, QFont::Bold), m_totals));
    }
    inner->addWidget(m_totals);
    // The gap is a widget and not a layout spacing, so that it can be hidden with the pay button.
    m_payGap = new QWidget(this);
    m_payGap->setFixedHeight(sh(16));
    inner->addWidget(m_payGap);
    auto *pay = new PayButton(this);
    pay->setObjectName(QStringLiteral("payButton"));
    // Kept as the base type, since PayButton is known in this source alone. refreshTotals casts it
    // back, so nothing but a PayButton may be stored here.
    m_pay = pay;
    connect(m_pay, &QAbstractButton::clicked, this, &OrderSide::payRequested);
    inner->addWidget(m_pay);

    // A new state of the receipt draws the whole panel; the notifiers announce changes made in place.
    connect(&rootReceipt(), &Receipt::stateChanged, this, &OrderSide::build);
    connect(&state::countThisProduct(), &BoolNotifier::changed, this, &OrderSide::build);
    connect(&state::receiptChange(), &BoolNotifier::changed, this, &OrderSide::build);
    // Draws the state that is already there, for which no signal will come. It also makes the
    // first parked menu, so the header and the clear button must exist by now.
    build();
}

OrderSide::~OrderSide()
{
    // Popover::open is not given the panel, so the popover is closed here and not left to the
    // panel's destruction.
    if (m_commentPopover)
        m_commentPopover->closeQuietly();
}

void OrderSide::build()
{
    Receipt &receipt = rootReceipt();
    m_receiptTotal = receipt.receipt_sum();
    // A receipt without a comment leaves m_commentText alone, so text typed but not saved outlasts
    // a redraw; a saved comment replaces it.
    if (receipt.comment)
        m_commentText = *receipt.comment;
    const bool hasLines = cartHasLines();
    m_commentBtn->setDisabledLook(!hasLines);
    // Not forced: the menu is made anew when its count or its enabled state has changed, not at
    // every redraw.
    rebuildParkedMenu(false);
    refreshLines();
    refreshTotals();
}

void OrderSide::refreshLines()
{
    const Lines &items = *rootReceipt().items;
    m_body->setCurrentWidget(items.empty() ? m_empty : static_cast<QWidget *>(m_list));
    // The list gets a reversed copy, so a position on screen is not a position in the receipt.
    // Deleting therefore passes the line itself, not an index.
    m_list->setLines(cartlines::newestFirst(items), [this](const ProductPtr &line) { deleteLine(line); });
}

void OrderSide::refreshTotals()
{
    Receipt &receipt = rootReceipt();
    const bool hasLines = cartHasLines();
    const cartlines::Totals t = cartlines::totals(receipt.receipt_sum(), receipt.receipt_vat());
    m_vat->setText(t.vat);
    m_sum->setText(t.sum);
    m_sumWithVat->setText(t.sumWithVat);
    static_cast<PayButton *>(m_pay)->setLabel(t.payLabel);
    // Totals, gap and button come and go together. Their texts are set even while hidden, so they
    // are right when they appear.
    m_totals->setVisible(hasLines);
    m_payGap->setVisible(hasLines);
    m_pay->setVisible(hasLines);
}

QStringList OrderSide::totalsTexts() const
{
    return {m_vat->text(), m_sum->text(), m_sumWithVat->text()};
}

void OrderSide::rebuildParkedMenu(bool force)
{
    const int parkedCount = int(state::leftReceipts().size());
    // With an empty cart the menu is still needed if receipts are parked, or they could not be
    // brought back.
    const bool enabled = cartHasLines() || parkedCount > 0;
    // The stored count and flag describe the menu on screen; if both still match, its entries
    // would come out the same. The very first call passes because m_parked is null.
    if (!force && m_parked && parkedCount == m_parkedCount && enabled == m_menuEnabled)
        return;
    m_parkedCount = parkedCount;
    m_menuEnabled = enabled;

    QList<ListEntry> entries;
    entries.append(ListEntry{QStringLiteral("Отложить чек"), [this] { park(); }});
    // Titles count from 1 and restore from 0, so the first entry is #1 and calls restore(0). The
    // index is fixed when the entry is made, which is why a new count needs a new menu.
    for (int i = 0; i < parkedCount; ++i)
        entries.append(ListEntry{cartlines::parkedTitle(i + 1), [this, i] { restore(i); }, false, {}});

    if (m_parked) {
        // Its popover may be the one whose entry runs now: it is hidden at once and deleted later.
        if (auto *open = qobject_cast<Popover *>(m_parked->popover()))
            open->closeQuietly();
        // Hidden at once because deleteLater waits for the event loop, and until then both menus
        // would be visible.
        m_parked->hide();
        m_parked->deleteLater();
    }
    m_parked = new DropDownIcon(parkedIcon, entries, 1, !enabled, false, this);
    m_parked->setObjectName(QStringLiteral("parkedMenu"));
    m_parked->button()->setAccessibleName(QStringLiteral("Отложенные чеки"));
    m_parked->button()->setToolTip(QStringLiteral("Отложенные чеки"));
    // The place is looked up each time, since the old menu may still be in the layout.
    m_header->insertWidget(m_header->indexOf(m_clearBtn), m_parked);
}

QWidget *OrderSide::commentPopover() const
{
    // A popover that is hidden but not yet deleted counts as closed, so a new one can be opened
    // right away.
    return m_commentPopover && m_commentPopover->isVisible() ? m_commentPopover.data() : nullptr;
}

void OrderSide::onCommentPressed()
{
    // A comment needs a line in the cart, and a press while the popover is open does not open a
    // second one.
    if (!cartHasLines() || commentPopover())
        return;
    m_commentOpen = !m_commentOpen;
    m_commentBtn->setActive(m_commentOpen);

    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    const int margin = 16;
    col->setContentsMargins(margin, margin, margin, margin);
    col->setSpacing(16);
    m_commentField = new QPlainTextEdit(content);
    m_commentField->setObjectName(QStringLiteral("commentField"));
    m_commentField->setPlaceholderText(QStringLiteral("Введите текст"));
    m_commentField->setAccessibleName(QStringLiteral("Комментарий"));
    m_commentField->setFont(theme::font(16));
    m_commentField->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid black; border-radius: 4px; background: white; }"));
    // Filled before the signal is connected, so the first text does not count as typing.
    m_commentField->setPlainText(m_commentText);
    // Each change is copied out of the field, so the text survives when the popover and its field
    // are destroyed.
    connect(m_commentField, &QPlainTextEdit::textChanged, this, [this] {
        // Once the popover is dismissed the pointer is null, and a late signal changes nothing.
        if (m_commentField)
            m_commentText = m_commentField->toPlainText();
    });
    col->addWidget(m_commentField, 1);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), content);
    save->setAccessibleName(save->text());
    save->setCursor(Qt::PointingHandCursor);
    save->setFont(theme::font(18, QFont::DemiBold));
    save->setStyleSheet(QStringLiteral("QPushButton { background: #F57F20; color: white; border: none;"
                                       " border-radius: 10px; padding: 10px 24px; }"));
    connect(save, &QPushButton::clicked, this, &OrderSide::saveComment);
    col->addWidget(save);

    // The middle of the button's left edge; the popover opens to the left of it.
    const QPoint anchor = m_commentBtn->mapToGlobal(QPoint(0, m_commentBtn->height() / 2));
    // The margins are added to the field's width, so the field keeps its sw(300).
    m_commentPopover =
        Popover::open(content, QSize(sw(300) + 2 * margin, 240), anchor, 0, Popover::Side::Left);
    m_commentField->setFocus();
    connect(m_commentPopover, &Popover::dismissed, this, [this] {
        // Closed without saving: the text stays in the field for the next opening.
        m_commentOpen = !m_commentOpen;
        m_commentBtn->setActive(m_commentOpen);
        m_commentField = nullptr;
    });
    // The raw pointer is compared and not followed, because the object is going away. The guarded
    // pointer is already null here unless a newer popover has taken its place.
    connect(m_commentPopover, &QObject::destroyed, this, [this, popover = m_commentPopover.data()] {
        // Closed by something else (the overlays closed together): the button does not stay active.
        if (m_commentPopover && m_commentPopover.data() != popover)
            return; // a newer popover is open
        m_commentField = nullptr;
        // After a save or a dismissal the flag is already false, so this acts on the remaining
        // ways of closing.
        if (m_commentOpen) {
            m_commentOpen = false;
            m_commentBtn->setActive(false);
        }
    });
}

void OrderSide::saveComment()
{
    // An emptied field is stored as an empty comment, which is not the same as having none.
    rootReceipt().comment = m_commentText;
    // build() below fills this again from the receipt, so the next opening shows the saved text.
    m_commentText.clear();
    // The flag and the field are settled before the popover closes, so the destroyed handler finds
    // nothing left to do.
    m_commentOpen = !m_commentOpen;
    m_commentBtn->setActive(m_commentOpen);
    m_commentField = nullptr;
    if (m_commentPopover)
        m_commentPopover->closeQuietly();
    build();
}

void OrderSide::park()
{
    // The entry can be reached with an empty cart when other receipts are parked, so it answers
    // with a message.
    if (!cartHasLines()) {
        showSnackBar(rectangleSnackBar(QStringLiteral("Чек пустой"), QStringLiteral("Добавьте товары!"),
                                       SnackKind::Warning));
        return;
    }
    Receipt &receipt = rootReceipt();
    // The order matters: the receipt is put aside while it still has its lines, and then emptied
    // for the next sale.
    receipt.leftOffReceipt();
    receipt.clearReceipt();
    // Forced, so the entries are made from the parked list as it is now, even if a redraw in
    // between has already stored the new count.
    rebuildParkedMenu(true);
    build();
}

void OrderSide::restore(int position)
{
    auto &parked = state::leftReceipts();
    // The position was fixed when the menu was made, so it is checked against the list as it is
    // now; an empty slot is ignored too.
    if (position < 0 || size_t(position) >= parked.size() || !parked[size_t(position)])
        return;
    rootReceipt().restoreReceipt(*parked[size_t(position)]);
    rebuildParkedMenu(true);
    build();
}

void OrderSide::onClearPressed()
{
    if (!cartHasLines())
        return;
    // The action captures nothing and reaches the receipt through rootReceipt(), so it does not
    // depend on this panel still being there.
    OverlayHost::instance()->open(new ClearDialog([] {
        rootReceipt().clearReceipt();
        state::setStateFunc().flip();
    }));
}

void OrderSide::deleteLine(const ProductPtr &line)
{
    // The record is removed from the receipt's own list. Of several equal lines the oldest goes,
    // which is the lowest on screen.
    if (line)
        cartlines::removeFirstEqual(*rootReceipt().items, *line);
    // The list was changed in place, and this panel does not listen to setStateFunc, so it redraws
    // itself; the flip is for other listeners.
    build();
    state::setStateFunc().flip();
}

void OrderSide::paintEvent(QPaintEvent *)
{
    // The card's edge as a small picture whose middle row and column stretch: its edges are
    // straight, and stroking the whole panel's outline at every paint takes milliseconds.
    const int edge = shadow + cardRadius;
    // A middle wide enough that no stretch of it, rounded to device pixels, takes a corner's.
    const int side = 2 * edge + 8;
    const qreal ratio = devicePixelRatioF();
    // Drawn once and kept until the panel moves to a screen with another pixel ratio. With edge 26
    // and side 60, a ratio of 1.5 gives a picture of 90 by 90 pixels.
    if (m_cardPicture.isNull() || m_cardPicture.devicePixelRatio() != ratio) {
        m_cardPicture = QPixmap((QSizeF(side, side) * ratio).toSize());
        // From here the painter works in logical units, so the sizes below need no ratio.
        m_cardPicture.setDevicePixelRatio(ratio);
        m_cardPicture.fill(Qt::transparent);
        QPainter p(&m_cardPicture);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(shadow, shadow, side - 2 * shadow, side - 2 * shadow), cardRadius,
                            cardRadius);
        // Six faint outlines, from 12 wide down to 2, lie over each other, so the shadow darkens
        // towards the card. Half of each pen falls outside the path, at most 6, which is just the
        // margin left for it.
        for (int i = shadow; i >= 1; --i) {
            p.setPen(QPen(QColor(0, 0, 0, 6), i * 2));
            p.drawPath(path);
        }
        p.setPen(Qt::NoPen);
        // The white fill comes last and covers the inner half of the outlines.
        p.fillPath(path, Qt::white);
    }
    QPainter p(this);
    // Three columns and rows of the picture over the panel; the bottom corners fall below it.
    const double from[] = {0, double(edge), double(side - edge), double(side)};
    // Column edges first, row edges second. A panel 597 wide has its columns at 0, 26, 571 and
    // 597; the last row starts at height(), outside the widget, so the card has no rounded bottom.
    const double to[][4] = {{0, double(edge), double(width() - edge), double(width())},
                            {0, double(edge), double(height()), double(height() + edge)}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF target(QPointF(to[0][col], to[1][row]), QPointF(to[0][col + 1], to[1][row + 1]));
            // The source rectangle counts the picture's device pixels, unlike the target, hence
            // the ratio.
            const QRectF source(QPointF(from[col], from[row]) * ratio,
                                QPointF(from[col + 1], from[row + 1]) * ratio);
            // Corners keep their size, while the middle row and column are stretched to the panel.
            p.drawPixmap(target, m_cardPicture, source);
        }
    }
}
