/*
 * Shows a receipt for payment: tiles at the top, a scrolling list of its lines and a button with
 * the total. The receipt is only read here. A receiptChange() notice rebuilds the lines and the
 * button label, a countThisProduct() notice just the lines. Each rebuild discards the row widgets
 * and makes new ones from the current items, so nothing may be kept in a row between changes. The
 * scroll bar's thumb is switched by a dynamic property that the style sheet reads and a timer
 * clears.
 */
#include "kind_sheet.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "models/receipt.h"
#include "pay_sheet.h"
#include "payment_tiles.h"
#include "platform/scale.h"
#include "ui/app/theme.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

// An empty colour sets no style sheet, so the label keeps its inherited colour. Plain text format
// matters here because product names are data: a name holding "<b>" is shown as written.
QLabel *text(const QString &s, double size, int weight, const QString &colour, QWidget *parent)
{
    auto *l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAccessibleName(s);
    l->setFont(theme::font(size, weight));
    if (!colour.isEmpty())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return l;
}

QString priceSum(double price)
{
    return formatPrice(price, false) + u' ' + trls(QStringLiteral("sumCurrency"));
}

const QString grey = QStringLiteral("#9E9E9E");
const QString orange = QStringLiteral("#F57F20");

// One cart line: name and amounts in the first row, the details and the count in the second.
QWidget *lineBlock(const Product &line, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("payLine"));
    auto *grid = new QGridLayout(block);
    grid->setContentsMargins(0, int(Scale::h(12)), 0, int(Scale::h(12)));
    grid->setHorizontalSpacing(int(Scale::w(12)));
    grid->setVerticalSpacing(int(Scale::h(4)));

    auto *name = text(line.product_name, 17, QFont::Normal, {}, block);
    name->setWordWrap(true);
    grid->addWidget(name, 0, 0, Qt::AlignTop);

    auto *amounts = new QVBoxLayout;
    amounts->setSpacing(0);
    // The price of one unit after the discount. For 20000 at 15 percent, 20000 / 100 * 15 = 3000
    // comes off and leaves 17000; a count of 2 then shows 34000 in bold below.
    const double unit = line.product_price - line.product_price / 100 * line.discount_percent;
    if (line.discount_percent > 0) {
        // The struck price is the full price of a single unit, while the bold sum under it covers
        // the whole count.
        auto *struck = text(priceSum(line.product_price), 14, QFont::Normal, orange, block);
        QFont f = struck->font();
        f.setStrikeOut(true);
        struck->setFont(f);
        amounts->addWidget(struck, 0, Qt::AlignRight);
    }
    amounts->addWidget(text(priceSum(unit * line.count), 18, QFont::Bold, {}, block), 0, Qt::AlignRight);
    if (line.discount_percent >= 1)
        amounts->addWidget(
            text(QStringLiteral("Скидка: %1%").arg(line.discount_percent), 13, QFont::Normal, grey, block), 0,
            Qt::AlignRight);
    amounts->addWidget(
        text(QStringLiteral("НДС: %1%").arg(line.product_vat_percent), 13, QFont::Normal, grey, block), 0,
        Qt::AlignRight);
    grid->addLayout(amounts, 0, 1, Qt::AlignTop | Qt::AlignRight);

    // A line without a package name gets an empty one; the separators around it stay.
    const QString package = line.product_package_name.value_or(QString());
    // Both forms quote the unit price before the discount. The reduced sum stands in the amounts
    // column alone.
    const QString details = line.discount_percent > 0
                                ? doubleText(line.product_price) + QStringLiteral(" (-") +
                                      QString::number(line.discount_percent) + QStringLiteral("%)") +
                                      QStringLiteral(" * ") + doubleText(line.count) + u'/' + package + u' '
                                : doubleText(line.count) + QStringLiteral(" | ") + package +
                                      QStringLiteral(" | ") + priceSum(line.product_price);
    auto *left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(text(details, 13, QFont::Normal, grey, block));
    left->addWidget(
        text(QStringLiteral("ИКПУ: ") + line.classifier_class_code, 13, QFont::Normal, grey, block));
    grid->addLayout(left, 1, 0);
    auto *count = text(doubleText(line.count), 19, QFont::DemiBold, {}, block);
    count->setAlignment(Qt::AlignCenter);
    count->setMinimumWidth(int(Scale::w(40)));
    grid->addWidget(count, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    // The name column takes all the spare width, so long names wrap there and the amounts keep
    // their natural width.
    grid->setColumnStretch(0, 1);
    // lineTexts() returns this name for the row, so its format is also what callers of that method
    // get.
    block->setAccessibleName(line.product_name + QStringLiteral(", ") + doubleText(line.count));
    return block;
}

} // namespace

QString toPayText(double total)
{
    return trls(QStringLiteral("toPay")) + u' ' + formatPrice(total, false) + u' ' +
           trls(QStringLiteral("sumCurrency"));
}

KindSheet::KindSheet(Receipt &receipt, const QString &application, QWidget *parent)
    : QWidget(parent), m_receipt(&receipt)
{
    setObjectName(QStringLiteral("PaymentKindSheet"));
    auto *col = new QVBoxLayout(this);
    const int margin = int(Scale::w(24));
    col->setContentsMargins(margin, 0, margin, margin);
    col->setSpacing(int(Scale::h(16)));
    col->addWidget(paySheetHeader(
        trls(QStringLiteral("payment")), [this] { emit backPressed(); }, this));

    m_tiles = new PaymentTiles(application, this);
    col->addWidget(m_tiles);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("payLines"));
    scroll->setAccessibleName(QStringLiteral("Позиции чека"));
    // The list follows the viewport's width, so with the horizontal bar off long names wrap
    // instead of running out of sight.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An orange thumb 9 wide, drawn only while the list scrolls.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:transparent;width:9px;}"
        "QScrollBar::handle:vertical{background:transparent;border-radius:4px;min-height:30px;}"
        "QScrollBar[scrolling=\"true\"]::handle:vertical{background:#F57F20;}"
        "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"));
    m_scroll = scroll;
    m_thumbHide = new QTimer(this);
    m_thumbHide->setSingleShot(true);
    connect(m_thumbHide, &QTimer::timeout, this, [this] { showThumb(false); });
    // Each movement restarts the single-shot timer, so the thumb goes only after a full pause.
    // With the default 800 ms, movements at 0 and 500 ms hide it at 1300 ms.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        showThumb(true);
        m_thumbHide->start(timing::payLinesThumb.get());
    });
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_lines = new QWidget(scroll);
    m_lines->setObjectName(QStringLiteral("payLineList"));
    // The id selector limits the white background to the list widget; a bare background rule would
    // pass down to the rows as well.
    m_lines->setStyleSheet(QStringLiteral("#payLineList{background:white;}"));
    m_linesCol = new QVBoxLayout(m_lines);
    m_linesCol->setContentsMargins(0, 0, int(Scale::w(12)), 0);
    m_linesCol->setSpacing(0);
    scroll->setWidget(m_lines);
    col->addWidget(scroll, 1);

    // Made without text: rebuildToPay() at the end of the constructor gives it the first label and
    // accessible name.
    m_toPay = new SheetButton(QString(), SheetButton::Look::Orange, true, this);
    m_toPay->setObjectName(QStringLiteral("toPay"));
    connect(m_toPay, &QPushButton::clicked, this, &KindSheet::toPayPressed);
    col->addWidget(m_toPay);

    connect(&state::receiptChange(), &BoolNotifier::changed, this, [this] {
        rebuildLines();
        rebuildToPay();
    });
    connect(&state::countThisProduct(), &BoolNotifier::changed, this, &KindSheet::rebuildLines);
    // The notifiers report only later changes, so the first contents have to be built by hand.
    rebuildLines();
    rebuildToPay();
}

// The early return spares a restyle on every scroll step. Setting the property is not enough by
// itself: the style sheet's [scrolling="true"] rule is matched again only when the bar is
// unpolished and polished.
void KindSheet::showThumb(bool shown)
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->property("scrolling").toBool() == shown)
        return;
    bar->setProperty("scrolling", shown);
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    bar->update();
}

// Before the first scroll the property is unset, which reads as false.
bool KindSheet::thumbShown() const
{
    return m_scroll->verticalScrollBar()->property("scrolling").toBool();
}

QPushButton *KindSheet::toPayButton() const
{
    return m_toPay;
}

// Sets the accessible name along with the text, because SheetButton copies it only at
// construction. If the receipt is gone, the last label stays.
void KindSheet::rebuildToPay()
{
    if (!m_receipt)
        return;
    const QString label = toPayText(m_receipt->receipt_sum());
    m_toPay->setText(label);
    m_toPay->setAccessibleName(label);
}

// Empties the layout before checking the receipt, so a receipt that is gone leaves an empty list
// and no stale rows.
void KindSheet::rebuildLines()
{
    while (QLayoutItem *item = m_linesCol->takeAt(0)) {
        // takeAt() gives up the item but deletes nothing. The widget goes through deleteLater(),
        // once control is back in the event loop, and the item is deleted here; the closing
        // stretch has no widget, only an item.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!m_receipt)
        return;
    const Lines &lines = *m_receipt->items;
    bool first = true;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // A null entry is skipped before the separator is added and leaves `first` as it was, so
        // it never causes a stray rule.
        if (!*it)
            continue;
        // The rule goes before each row but the first: items A, B, C become C, rule, B, rule, A.
        if (!first) {
            auto *rule = new QFrame(m_lines);
            rule->setFrameShape(QFrame::HLine);
            rule->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
            m_linesCol->addWidget(rule);
        }
        first = false;
        m_linesCol->addWidget(lineBlock(**it, m_lines));
    }
    // Takes up the leftover height, so a short list stays at the top instead of spreading over the
    // viewport.
    m_linesCol->addStretch(1);
}

// Walks the layout and not the child widgets, so rows removed by a rebuild but not yet deleted are
// left out. The object name filters out the rules, and the stretch has no widget.
QStringList KindSheet::lineTexts() const
{
    QStringList out;
    for (int i = 0; i < m_linesCol->count(); ++i) {
        QWidget *w = m_linesCol->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("payLine"))
            out << w->accessibleName();
    }
    return out;
}
