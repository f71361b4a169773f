/*
 * Draws the current receipt kind as a tappable title and lets the user change it in a popover. The
 * kind lives in state::receiptKindTitle, which painting and size hint read directly;
 * m_currentTitle is the widget's own copy, used to mark the chosen row and to notice changes made
 * elsewhere. A tap builds the rows and opens the popover, a row's click stores the kind and sets
 * the root receipt's operation type. m_open only turns the arrow and is flipped once on opening
 * and once on closing, by either the choice or the dismissal.
 */
#include "drop_down_text.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "models/receipt.h"
#include "platform/scale.h"
#include "popover.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

const QColor lightOrange{0xFE, 0xEF, 0xE4};
const QString arrowAsset = QStringLiteral("assets/icons/order/arrow-rigth.svg");

// One kind in the open list; the kind chosen now is marked and cannot be tapped.
class KindRow : public QAbstractButton
{
public:
    KindRow(const QString &title, bool selected, QWidget *parent)
        : QAbstractButton(parent), m_selected(selected)
    {
        setText(title);
        setAccessibleName(title);
        // A disabled button sends no clicked signal, so the current kind can't be chosen again.
        setEnabled(!selected);
        setFont(theme::font(18, QFont::Medium));
        setFixedHeight(40);
        setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // Repaints the row when the pointer enters or leaves; paintEvent() relies on that for its
        // underMouse() tint.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(lightOrange);
            p.drawRoundedRect(rect(), 8, 8);
        }
        const int dot = 12;
        // A marked row keeps 12 + 18 = 30 free on the right: the mark starts 22 from the edge,
        // which leaves 8 between it and the text.
        const QRect area = rect().adjusted(10, 0, m_selected ? -(dot + 18) : -8, 0);
        p.setPen(m_selected ? theme::primary : QColor(0x21, 0x21, 0x21));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
        if (m_selected) {
            // Three discs on one centre, 12, 8 and 4 across, painted from the largest down: an
            // orange ring with an orange dot in it.
            const QRectF ring(width() - dot - 10, (height() - dot) / 2.0, dot, dot);
            p.setPen(Qt::NoPen);
            p.setBrush(theme::primary);
            p.drawEllipse(ring);
            p.setBrush(Qt::white);
            p.drawEllipse(ring.adjusted(2, 2, -2, -2));
            p.setBrush(theme::primary);
            p.drawEllipse(ring.adjusted(4, 4, -4, -4));
        }
    }

private:
    bool m_selected;
};

} // namespace

// The sale is recognised by its translated title as well as the Russian one, the other two kinds
// by the Russian title alone.
std::optional<int> operationTypeForKind(const QString &title)
{
    if (title == trls(QStringLiteral("sell")) || title == QStringLiteral("Продажа"))
        return opType::Sale;
    if (title == QStringLiteral("Авансовый чек"))
        return opType::Advance;
    if (title == QStringLiteral("Кредитный чек"))
        return opType::Credit;
    return std::nullopt;
}

// `title` only becomes the button's text(); what is painted and read out comes from
// state::receiptKindTitle.
DropDownText::DropDownText(const QString &title, const QStringList &entries, QWidget *parent)
    : QAbstractButton(parent), m_entries(entries), m_currentTitle(state::receiptKindTitle)
{
    setText(title);
    setAccessibleName(state::receiptKindTitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &DropDownText::onHeaderTap);
    // The kind may be set elsewhere (a completed sale sets it back to a sale).
    connect(&state::setStateFunc(), &BoolNotifier::changed, this, &DropDownText::followKind);
    // titleFont() is asked afresh for each size hint and each paint, so no stored font has to be
    // replaced here.
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QFont DropDownText::titleFont() const
{
    return theme::font(36, QFont::Bold);
}

int DropDownText::textSize(const QString &text, const QFont &font)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// For a font 48 high the arrow is 24, so the hint is the title's width + 40 by 56.
QSize DropDownText::sizeHint() const
{
    const QFontMetrics fm(titleFont());
    const int arrow = fm.height() / 2;
    return QSize(fm.horizontalAdvance(state::receiptKindTitle) + arrow + 16, fm.height() + 8);
}

QWidget *DropDownText::popover() const
{
    return m_popover && m_popover->isVisible() ? m_popover.data() : nullptr;
}

// A title without a known type leaves the receipt's operation type as it is.
void DropDownText::applyOperationType(const QString &title)
{
    if (const std::optional<int> type = operationTypeForKind(title))
        rootReceipt().module_operation_type = *type;
}

// Does nothing while the list is visible. Opening alone already writes the current kind's type to
// the receipt, even if no row is chosen afterwards.
void DropDownText::onHeaderTap()
{
    if (popover())
        return;
    m_open = !m_open;
    applyOperationType(m_currentTitle);
    update();

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const QString &entry : std::as_const(m_entries)) {
        auto *row = new KindRow(entry, entry == m_currentTitle, list);
        // `entry` is captured by value, as the click comes long after the loop has ended.
        connect(row, &QAbstractButton::clicked, this, [this, entry] { onReceiptKindSelected(entry); });
        rows->addWidget(row);
    }
    rows->addStretch(1);

    // The arrow points at the header's arrow icon, right of the centred title.
    const int shift = textSize(state::receiptKindTitle, titleFont()) / 2 + 4;
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, height()));
    // The popover's padding of 8 on each side leaves 184 by 146 for the rows; three of 40 with
    // gaps of 4 need 128.
    m_popover = Popover::open(list, QSize(200, 162), anchor, shift);
    connect(m_popover, &Popover::dismissed, this, [this] {
        m_open = !m_open;
        update();
    });
    emit popoverOpened();
}

// The shared title is set before updateGeometry() because sizeHint() measures it. closeQuietly()
// sends no dismissed signal, which would flip m_open a second time.
void DropDownText::onReceiptKindSelected(const QString &title)
{
    m_open = !m_open;
    state::receiptKindTitle = title;
    m_currentTitle = title;
    applyOperationType(title);
    setAccessibleName(title);
    updateGeometry();
    update();
    if (m_popover)
        m_popover->closeQuietly();
}

// Also runs after changes that don't concern the kind, hence the early return. Only the display
// follows; the receipt's operation type is not touched here.
void DropDownText::followKind()
{
    if (m_currentTitle == state::receiptKindTitle)
        return;
    m_currentTitle = state::receiptKindTitle;
    setAccessibleName(m_currentTitle);
    updateGeometry();
    update();
}

void DropDownText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = titleFont();
    p.setFont(font);
    const QFontMetrics fm(font);
    const int arrowSide = qMax(12, fm.height() / 2);
    const int gap = 8;
    const int maxText = qMax(0, width() - arrowSide - gap);
    const QString shown = fm.elidedText(state::receiptKindTitle, Qt::ElideRight, maxText);
    const int textWidth = fm.horizontalAdvance(shown);
    // Title, gap and arrow are centred as one group. At width 400 with a title of 200 and an arrow
    // of 24, left is 84 and the arrow's centre 304, which is 200 / 2 + 4 right of the middle: the
    // shift onHeaderTap() gives the popover.
    const int left = (width() - textWidth - gap - arrowSide) / 2;
    p.setPen(Qt::black);
    p.drawText(QRect(left, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);

    const QPixmap arrow = tintedSvg(arrowAsset, Qt::black, QSize(arrowSide, arrowSide), devicePixelRatioF());
    const QPointF centre(left + textWidth + gap + arrowSide / 2.0, height() / 2.0);
    // The origin moves to the arrow's centre so that the rotation turns it in place.
    p.translate(centre);
    if (m_open)
        p.rotate(90); // a quarter turn: pointing down while the list is open
    p.drawPixmap(QPointF(-arrowSide / 2.0, -arrowSide / 2.0), arrow);
}
