/*
 * Turns operations into the cards of a list, first as plain texts and then as painted pixels.
 * OperationListModel::setRows works out one OperationCardTexts per row and stores it at the same
 * index as the row; data, sizeHint and paint then just read it. The shift and closing flags set in
 * operationCardTexts choose the card's layout, so the heights in sizeHint and the offsets in paint
 * have to be changed together. The delegate casts the index's model to OperationListModel to reach
 * the texts, so with a proxy model in between it would draw nothing.
 */
#include "operation_item.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <unordered_map>

#include "models/receipt_pages.h"

#include "ui/app/theme.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/times.h"
#include "utils/tls.h"

namespace {

// "d.MM.y | HH:mm:ss"
QString longTime(const QDateTime &dt)
{
    // An invalid time gives an empty text, so the card does not show a lone separator.
    if (!dt.isValid())
        return QString();
    return dt.toString(QStringLiteral("d.MM.yyyy")) + QStringLiteral(" | ") + shownClock(dt.time(), true);
}

} // namespace

QString operationPaymentType(double cash, double card)
{
    // The order of the tests decides the edge cases: 0 cash and 0 card counts as a card payment,
    // 500 and 200 as mixed, 500 and 0 as cash.
    if (cash == 0)
        return trls(QStringLiteral("cardPayment"));
    if (card != 0)
        return trls(QStringLiteral("mix"));
    return trls(QStringLiteral("cash"));
}

CardDate cardDate(const QString &timeText)
{
    const auto dt = parseIsoDateTime(timeText);
    // Text that cannot be parsed gives three empty parts, not an error; callers still put their
    // separators around them.
    if (!dt)
        return {};
    // The parts are taken after the change to local time, so the day can differ from the one in
    // the text: 22:30 UTC is 03:30 of the next day at UTC+5.
    const QDateTime local = dt->toLocalTime();
    return {local.toString(QStringLiteral("dd")), trlsMonth(local), shownClock(local.time(), false)};
}

QString OperationCardTexts::accessibleText() const
{
    QStringList parts{title};
    if (!shift) {
        parts << amount << QStringLiteral("Время: ") + time << QStringLiteral("Тип оплаты: ") + paymentType
              << QStringLiteral("Продавец: ") + seller;
    } else {
        parts << date << QStringLiteral("Открыт: ") + opened;
        // The closing time and the totals are read out under the same flag that makes paint draw
        // them, so the spoken and the visible card agree.
        if (closing)
            parts << QStringLiteral("Закрыт: ") + closed;
        parts << QStringLiteral("Пользователь: ") + user;
        if (closing)
            parts << QStringLiteral("Продажа:") << saleCells << QStringLiteral("Возврат") << refundCells;
    }
    return parts.join(QStringLiteral(", "));
}

OperationCardTexts operationCardTexts(const Operation &op, int type)
{
    OperationCardTexts t;
    t.title = op.label;
    const CardDate d = cardDate(op.time);
    // A row may come without a receipt, so each read of r below is guarded. Both sums are then 0
    // and the payment type falls to the card payment text.
    const Receipt *r = op.receipt.get();
    const double cash = r ? r->receipt_gnk_receivedcash : 0;
    const double card = r ? r->receipt_gnk_receivedcard : 0;
    t.paymentType = operationPaymentType(cash, card);
    // Any type but 0 is a receipt card. Refund is the one type that gets a minus; the others get a
    // plus.
    if (type != 0) {
        t.amount =
            (type == opType::Refund ? QStringLiteral("- ") : QStringLiteral("+ ")) + moneyText(op.amount);
        t.time = d.day + QLatin1Char(' ') + d.month + QStringLiteral(", ") + d.time;
        t.seller = r ? r->receipt_cashier_name : QString();
        return t;
    }
    t.shift = true;
    // A missing receipt makes closing false, which is why the totals block below may use r without
    // another check.
    t.closing = r && r->module_operation_type != opType::OpenShift;
    t.date = QStringLiteral("Дата: ") + d.day + QLatin1Char(' ') + d.month;
    t.opened = r ? longTime(r->open_time) : QString();
    // This may be filled for an opening too; accessibleText and paint look at closing before they
    // use it.
    t.closed = r && r->fiscal_time ? longTime(*r->fiscal_time) : QString();
    t.user = r ? r->receipt_cashier_name : QString();
    if (t.closing) {
        // The row carries the shift's totals in tiyin, as the service sent them; the card shows sums.
        const auto sums = [](double tiyin) { return moneyText(tiyinToSums(tiyin)); };
        // Both cell lists hold total, card and cash in this order, because paint pairs them by
        // index, one row for each i.
        t.saleCells = {QStringLiteral("Общаяя сумма: (+) ") + sums(r->module_operation_sum_sales),
                       QStringLiteral("Безналичная: (+) ") + sums(r->total_sale_card),
                       QStringLiteral("Наличные: (+) ") + sums(r->total_sale_cash)};
        // The refund column is aligned to the right, so the amount comes first and the caption
        // ends at the card's edge.
        t.refundCells = {
            QStringLiteral("(-) ") + sums(r->module_operation_sum_return) + QStringLiteral(" :Общаяя сумма"),
            QStringLiteral("(-) ") + sums(r->total_refund_card) + QStringLiteral(" :Безналичная"),
            QStringLiteral("(-) ") + sums(r->total_refund_cash) + QStringLiteral(" :Наличные")};
    }
    return t;
}

QString selectionSeq(const Operation &op)
{
    // No receipt, no number and an empty number all end in the same placeholder, so the
    // selection's number is not blank.
    if (!op.receipt || !op.receipt->receipt_gnk_receiptseq || op.receipt->receipt_gnk_receiptseq->isEmpty())
        return QStringLiteral("####");
    return *op.receipt->receipt_gnk_receiptseq;
}

QString selectionDate(const Operation &op)
{
    const CardDate d = cardDate(op.time);
    return d.day + QLatin1Char(' ') + d.month + QStringLiteral(" | ") + d.time;
}

// ---- model ----------------------------------------------------------------------------------

void OperationListModel::setRows(const std::vector<Operation> &rows, bool searchList)
{
    // Rows already shown keep their texts, so a further page costs its own rows plus a copy.
    std::unordered_map<const Receipt *, size_t> known;
    // The card type depends on searchList, so texts made for the other kind of list cannot be
    // reused and the map stays empty.
    if (searchList == m_searchList) {
        known.reserve(m_rows.size());
        // The key is the receipt's address. m_rows still holds the old receipts during the lookup,
        // so a new receipt cannot have taken the address of one of them. A changed receipt has to
        // arrive as a new object for its texts to be made again.
        for (size_t i = 0; i < m_rows.size(); ++i)
            known.emplace(m_rows[i].receipt.get(), i);
    }
    std::vector<OperationCardTexts> texts;
    texts.reserve(rows.size());
    for (const Operation &op : rows) {
        // Rows without a receipt would all share the null key, so they skip the lookup and get
        // fresh texts.
        const auto found = op.receipt ? known.find(op.receipt.get()) : known.end();
        if (found != known.end()) {
            texts.push_back(m_texts[found->second]);
            continue;
        }
        texts.push_back(operationCardTexts(op, receiptPages::cardType(op, searchList)));
    }
    // Rows, texts and flag change together inside the reset, so a view does not see a row beside
    // another row's texts. The slow part, making the texts, is finished before it.
    beginResetModel();
    m_rows = rows;
    m_texts = std::move(texts);
    m_searchList = searchList;
    endResetModel();
}

const Operation *OperationListModel::operationAt(int row) const
{
    // The pointer leads into the vector and holds until the next setRows; a row out of range gives
    // null.
    return row >= 0 && size_t(row) < m_rows.size() ? &m_rows[size_t(row)] : nullptr;
}

const OperationCardTexts *OperationListModel::textsAt(int row) const
{
    return row >= 0 && size_t(row) < m_texts.size() ? &m_texts[size_t(row)] : nullptr;
}

int OperationListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a card, and cards have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OperationListModel::data(const QModelIndex &index, int role) const
{
    const OperationCardTexts *t = textsAt(index.row());
    if (!t)
        return {};
    // Both roles give the same full text. The separate fields are not offered through a role; the
    // delegate gets them from textsAt.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return t->accessibleText();
    return {};
}

// ---- painting -------------------------------------------------------------------------------

namespace {

// Used twice: below each card, and between the cards when there are two columns.
constexpr int kGap = 16;
constexpr int kMinCardWidth = 400;

void drawText(QPainter *p, const QRect &r, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align)
{
    p->setFont(font);
    p->setPen(color);
    // The text is measured with the font it is drawn in and cut with an ellipsis, so a long name
    // cannot run into its neighbour.
    p->drawText(r, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
}

} // namespace

// Two columns need 2 * (400 + 2) + 16 = 820: a width of 820 gives two, 819 gives one.
int operationColumns(int viewWidth)
{
    // The 2 on each side leave room for the shadow.
    return viewWidth >= 2 * (kMinCardWidth + 2) + kGap ? 2 : 1;
}

OperationItemDelegate::OperationItemDelegate(QWidget *view) : QStyledItemDelegate(view), m_view(view) {}

int OperationItemDelegate::viewWidth() const
{
    // The viewport is narrower than the view by a visible scroll bar, and the cells have to fit
    // into what is left.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_view))
        return area->viewport()->width();
    return m_view ? m_view->width() : kMinCardWidth;
}

QSize OperationItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const OperationListModel *>(index.model());
    const OperationCardTexts *t = model ? model->textsAt(index.row()) : nullptr;
    // Card heights: 200 for a receipt, 150 for an opening, 290 for a closing, which needs room for
    // its totals.
    int h = 200;
    if (t && t->shift)
        h = t->closing ? 290 : 150;
    Q_UNUSED(option);
    // Each cell is an equal share of the width, so the flow wraps after one or two cards; the gap
    // between two cards is taken out of their cells when they are painted.
    const int w = std::max(viewWidth(), kMinCardWidth);
    // The division rounds down, so two cells fit side by side: 1001 gives two cells of 500. The
    // height includes the gap that paint takes off again.
    return QSize(w / operationColumns(w), h + kGap);
}

void OperationItemDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const auto *model = qobject_cast<const OperationListModel *>(index.model());
    const OperationCardTexts *t = model ? model->textsAt(index.row()) : nullptr;
    // Leaves before save(), so that save and restore stay paired.
    if (!t)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QRect card = option.rect.adjusted(2, 0, -2, -kGap);
    // The width is clamped as in sizeHint, so both find the same column count. At 1000 a cell is
    // 500 wide and its card 500 - 4 - 8 = 488; cells starting left of 499 are the left column, and
    // the right one starts at 500.
    if (operationColumns(std::max(viewWidth(), kMinCardWidth)) == 2) {
        // Half the gap off each side that faces the other column.
        if (option.rect.left() < viewWidth() / 2 - 1)
            card.adjust(0, 0, -kGap / 2, 0);
        else
            card.adjust(kGap / 2, 0, 0, 0);
    }
    QPainterPath path;
    path.addRoundedRect(card, 16, 16);
    // The shadow is the same shape moved down by 2 and drawn first, so that the card covers all
    // but its lower edge.
    p->fillPath(path.translated(0, 2), QColor(0, 0, 0, 18));
    // Shift cards do not light up under the mouse.
    p->fillPath(path,
                (option.state & QStyle::State_MouseOver) && !t->shift ? QColor(0xFF, 0xF7, 0xF0) : Qt::white);
    const QRect in = card.adjusted(24, 16, -24, -16);
    const QColor black(0x1F, 0x1F, 0x1F), grey(0x9E, 0x9E, 0x9E), red(0xE5, 0x39, 0x35);
    if (!t->shift) {
        const QRect top(in.left(), in.top(), in.width(), 50);
        // Title and amount split the row 3 to 2, so a long title is cut before it reaches the
        // amount.
        drawText(p, QRect(top.left(), top.top(), top.width() * 3 / 5, top.height()), t->title,
                 theme::font(25, QFont::Bold), black, Qt::AlignLeft);
        drawText(p, QRect(top.left() + top.width() * 3 / 5, top.top(), top.width() * 2 / 5, top.height()),
                 t->amount, theme::font(25, QFont::Bold), theme::primary, Qt::AlignRight);
        const QStringList captions{QStringLiteral("Время"), QStringLiteral("Тип оплаты"),
                                   QStringLiteral("Продавец")};
        const QStringList values{t->time, t->paymentType, t->seller};
        const int w = in.width() / 3;
        for (int i = 0; i < 3; ++i) {
            // The columns are placed from the bottom of the card, and 8 of each width is left free
            // between neighbours.
            const QRect col(in.left() + i * w, in.bottom() - 70, w - 8, 70);
            drawText(p, QRect(col.left(), col.top(), col.width(), 28), captions[i], theme::font(16), grey,
                     Qt::AlignLeft);
            drawText(p, QRect(col.left(), col.top() + 30, col.width(), 36), values[i],
                     theme::font(20, QFont::DemiBold), black, Qt::AlignLeft);
        }
    } else {
        const QRect top(in.left(), in.top(), in.width(), 50);
        drawText(p, QRect(top.left(), top.top(), top.width() / 2, 50), t->title, theme::font(25, QFont::Bold),
                 black, Qt::AlignLeft);
        QFont dateFont = theme::font(20, QFont::Bold);
        dateFont.setUnderline(true);
        drawText(p, QRect(top.left() + top.width() / 2, top.top(), top.width() / 2, 50), t->date, dateFont,
                 black, Qt::AlignRight);
        // Captions and values are paired by index and must grow together: two columns for an
        // opening, three for a closing.
        QStringList captions{QStringLiteral("Открыт")}, values{t->opened};
        if (t->closing)
            captions << QStringLiteral("Закрыт"), values << t->closed;
        captions << QStringLiteral("Пользователь");
        values << t->user;
        const int w = in.width() / int(captions.size());
        for (int i = 0; i < captions.size(); ++i) {
            const QRect col(in.left() + i * w, top.bottom() + 8, w - 8, 50);
            drawText(p, QRect(col.left(), col.top(), col.width(), 20), captions[i], theme::font(13), grey,
                     Qt::AlignLeft);
            drawText(p, QRect(col.left(), col.top() + 22, col.width(), 26), values[i],
                     theme::font(15, QFont::DemiBold), black, Qt::AlignLeft);
        }
        if (t->closing) {
            // The columns above end 58 below the heading, so the rule keeps clear of them. The
            // last totals row ends 243 below the top of the inner area, which is 258 high for a
            // card of 290.
            const int ruleY = top.bottom() + 72;
            p->fillRect(QRect(in.left(), ruleY, in.width(), 1), black);
            const int half = in.width() / 2;
            drawText(p, QRect(in.left(), ruleY + 10, half, 24), QStringLiteral("Продажа:"),
                     theme::font(15, QFont::Medium), black, Qt::AlignLeft);
            drawText(p, QRect(in.left() + half, ruleY + 10, half, 24), QStringLiteral("Возврат"),
                     theme::font(15, QFont::Medium), black, Qt::AlignRight);
            for (int i = 0; i < 3; ++i) {
                const int y = ruleY + 40 + i * 28;
                // value(i) gives an empty text for a missing cell, where operator[] would fail.
                drawText(p, QRect(in.left(), y, half, 26), t->saleCells.value(i),
                         theme::font(15, QFont::DemiBold), black, Qt::AlignLeft);
                drawText(p, QRect(in.left() + half, y, half, 26), t->refundCells.value(i),
                         theme::font(15, QFont::DemiBold), red, Qt::AlignRight);
            }
        }
    }
    p->restore();
}
