/*
 * Lets the cashier cut a refund down from a whole sale, posts it and then shows the sale on a
 * success sheet. Two clones of the sale are kept: m_refund is edited and posted, m_sale serves as
 * the upper limit and for the success view. m_lines, m_pictures and the refund's items share one
 * index: a step button changes a line, applyCount() copies it into the item, and rebuild() makes
 * the widgets anew. confirm() checks the shift and the sums, waits, posts, and ends in
 * openSuccess(), an error message or a quiet return to the form.
 */
#include "refund_sheet.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorotimer.h>
#include <tuple>

#include "platform/logging.h"
#include "receipt_list_screen.h"
#include "services/posting.h"
#include "services/receipt_postings.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/widgets/operations/sheet_parts.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/stateful_show_bottom_modal.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/report/x_report_text.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

bool whole(double v)
{
    // The tolerance lets a count that arithmetic has left at 2.9999999999 still pass as 3.
    return std::abs(v - std::round(v)) < 1e-9;
}

// Units of a count as the sheet shows them: whole units without a fraction, else the decimal text.
QString unitsText(double units)
{
    return whole(units) ? intText(std::llround(units)) : doubleText(units);
}

// The units of a sold line that can be given back: none for a line that paid nothing (a count or a
// price below zero, or a total that is not finite), so a refund never pays out what was not paid in.
double refundableUnits(const Product &line)
{
    // A count or price that is not a number fails its comparison and gives 0 as well. A price of
    // exactly 0 is allowed.
    const bool paid = line.count > 0 && line.product_price >= 0 && std::isfinite(line.total_product_price());
    return paid ? line.count : 0;
}

using sheetParts::money;

using sheetParts::button;

const QString kOrange = QString::fromUtf8("QPushButton{background:#F57F20;color:white;border:none;border-"
                                          "radius:15px;font-size:23px;font-weight:bold;}");
const QString kTileOn = QString::fromUtf8("QToolButton{background:#F57F20;color:white;border:none;border-"
                                          "radius:15px;font-size:18px;font-weight:bold;}");
const QString kTileOff = QString::fromUtf8("QToolButton{background:white;color:#1F1F1F;border:1px solid "
                                           "#E0E0E0;border-radius:15px;font-size:18px;}");
// Drawn with the payment sheets' icons.
constexpr const char *kCashIcon = "assets/icons/order/cash.svg";
constexpr const char *kCardIcon = "assets/icons/order/card.svg";

// The line's picture fitted in its 62 x 62 box, decoded at that size once per sheet; none when the
// text is empty or "null".
QPixmap linePicture(const Product &p)
{
    const std::shared_ptr<const std::string> picture = p.product_image.text();
    if (!picture)
        return {};
    const QString text = QString::fromStdString(*picture);
    if (text.isEmpty() || text == QLatin1String("null"))
        return {};
    // Only the part after the last comma is decoded, which cuts off the prefix of a data URI.
    // Without a comma lastIndexOf() gives -1, so mid(0) takes the whole text.
    QByteArray bytes = QByteArray::fromBase64(text.mid(text.lastIndexOf(QLatin1Char(',')) + 1).toLatin1());
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Setting the size before reading lets the reader deliver the small picture directly: 620 x
    // 310 becomes 62 x 31. If the size is not known beforehand the picture is read unscaled, and a
    // failed read gives an empty pixmap.
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(62, 62, Qt::KeepAspectRatio));
    return QPixmap::fromImage(reader.read());
}

} // namespace

void RefundLine::takeOut()
{
    if (!canTakeOut())
        return;
    // A line of 3 units goes out one unit a press. A line of 0.75 cannot be split into whole
    // steps, so one press takes out all of it.
    taken = whole(sold) ? taken + 1 : sold;
}

void RefundLine::putBack()
{
    if (!canPutBack())
        return;
    // The reverse of takeOut(): one unit back for a whole count, everything back at once for a
    // fractional one.
    taken = whole(sold) ? taken - 1 : 0;
}

// The sheet works on clones, so changing the counts does not touch the receipt that the list
// screen still shows.
RefundSheet::RefundSheet(const Receipt &sale, ReceiptListScreen *screen, QWidget *parent)
    : QWidget(parent), m_refund(sale.clone()), m_sale(sale.clone()), m_screen(screen)
{
    setObjectName(QString::fromUtf8("RefundSheet"));
    m_refund->module_operation_type = opType::Refund;
    // The clone leaves these at a new receipt's values; the refund refers to the sale by them.
    m_refund->receipt_id = sale.receipt_id;
    for (const ProductPtr &line : *m_refund->items) {
        // The refund starts with everything that can be given back. The item's count is corrected
        // first, because the next line takes its limit from it. A line with nothing to give back
        // stays in with 0, which keeps the three lists in step.
        line->count = refundableUnits(*line);
        m_lines.push_back({line->count, 0});
        m_pictures.push_back(linePicture(*line));
    }
    m_col = new QVBoxLayout(this);
    m_col->setContentsMargins(24, 24, 24, 24);
    rebuild();
}

RefundSheet *RefundSheet::open(const Receipt &sale, ReceiptListScreen *screen)
{
    auto *sheet = new RefundSheet(sale, screen);
    StatefulShowBottomModal::open(sheet);
    return sheet;
}

void RefundSheet::applyCount(size_t i)
{
    const ProductPtr &line = (*m_refund->items)[i];
    // The item holds what is still in the refund, while countReturned gets the units taken out. It
    // is a whole number, so a part is rounded up: 0.75 becomes 1.
    line->count = m_lines[i].count();
    line->countReturned = int(std::ceil(m_lines[i].taken));
    // The line is the refund's own copy, changed in place: lines read from the service carry no
    // id, and writing back by id would put this line in place of every other one.
    rebuild();
}

void RefundSheet::takeOut(size_t i)
{
    // An index past the end or a line with nothing left to take out is ignored, without building
    // the sheet again.
    if (i >= m_lines.size() || !m_lines[i].canTakeOut())
        return;
    m_lines[i].takeOut();
    applyCount(i);
}

void RefundSheet::putBack(size_t i)
{
    if (i >= m_lines.size() || !m_lines[i].canPutBack())
        return;
    m_lines[i].putBack();
    applyCount(i);
}

void RefundSheet::choosePayout(const QString &kind)
{
    // The choice is kept in the screen and not in the sheet, so the next sheet opened from it
    // starts with the same tile. Without a screen it is not kept, and rebuild() marks cash.
    if (m_screen)
        m_screen->refundPaymentType = kind;
    rebuild();
}

QString RefundSheet::totalText() const
{
    return QString::fromUtf8("Сумма возврата: ") + money(m_refund->receipt_sum());
}

QCoro::Task<void> RefundSheet::confirm()
{
    // One refund at a time: a second press while posting does nothing.
    if (m_posting)
        co_return;
    QPointer<RefundSheet> self(this);
    m_refund->module_operation_type = opType::Refund;
    m_posting = true;
    // This replaces the form with the progress bar, so there are no buttons to press while the
    // refund is posted.
    rebuild();
    // Every way out that leaves the sheet open has to call this, or it would stay on the progress
    // bar. The capture by reference holds across the waits, because the locals live in the
    // coroutine's frame.
    auto endPosting = [&] {
        if (!self)
            return;
        self->m_posting = false;
        self->rebuild();
    };
    if (!state::isShiftOpen) {
        endPosting();
        snackBarError(QString::fromUtf8("Необходимо открыть смену!"), this);
        co_return;
    }
    // Compared in whole tiyin.
    if (std::llround(std::trunc(m_refund->receipt_sum() * 100 + 1e-6)) == 0) {
        // Reached for a sum under one tiyin: 0.004 gives 0.4, which is cut to 0, while 0.01 gives
        // 1 and goes on. The added 1e-6 helps with products such as 0.29 * 100, which come out
        // just below 29 and would otherwise be cut to 28.
        endPosting();
        snackBarError(QString::fromUtf8("Сумма возврата не должна равнятся нулю!"), this);
        co_return;
    }
    // Never more back than the sale took in, whatever lines the service sent for it.
    if (tiyinCut(m_refund->receipt_sum()) > tiyinCut(m_sale->receipt_sum())) {
        // Only a larger sum is refused; a refund of the whole sale has equal sums and goes on.
        endPosting();
        snackBarError(QString::fromUtf8("Сумма возврата больше суммы чека!"), this);
        co_return;
    }
    // The payout is the refund total as it stands now, by the chosen tile.
    const double total = m_refund->receipt_sum();
    const bool card = m_screen && m_screen->refundPaymentType == QLatin1String("card");
    // Both fields are written each time. If 500 in cash failed and the cashier then picks the
    // card, the cash field goes back to 0 and the card field gets 500.
    m_refund->receipt_gnk_receivedcash = card ? 0 : total;
    m_refund->receipt_gnk_receivedcard = card ? total : 0;
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(timing::refundPost.get());
    co_await pause;
    // A sheet closed during the pause has dropped its refund: nothing is posted.
    if (!self)
        co_return;
    // These copies keep both receipts alive if the sheet is closed during the post: the request
    // refers to one, and the success sheet needs the other.
    const std::shared_ptr<Receipt> refund = m_refund;
    const std::shared_ptr<Receipt> sale = m_sale;
    bool ok = false;
    try {
        ok = co_await sendToBackRefund(*refund);
    } catch (const posting::PostingBusy &) {
        // The form comes back as it was, with no message from here and no success sheet.
        endPosting();
        co_return;
    } catch (const posting::NoReply &) {
        // The frame's strip tells the cashier that the outcome is unknown.
        endPosting();
        co_return;
    } catch (const std::exception &e) {
        // Other failures leave ok false and run on into the shared error path below.
        qCInfo(lcOperations).noquote() << "refund failed:" << e.what();
    }
    if (!self) {
        // Closed while the post ran: a refund that went through is still shown.
        if (ok)
            openSuccess(*sale, nullptr);
        co_return;
    }
    // The form is restored before the result is looked at, so after an error the cashier can
    // change it and press again.
    endPosting();
    if (!ok) {
        snackBarError(QString::fromUtf8("Ошибка возврата!"), this);
        co_return;
    }
    emit succeeded();
    // The parent is the frame around this sheet; it is handed over so that it closes together with
    // the success sheet.
    openSuccess(*sale, parentWidget());
}

// This must not use members of the sheet, because confirm() also calls it after the sheet has
// gone, then with a null frame.
QWidget *RefundSheet::openSuccess(const Receipt &sale, QWidget *refundFrame)
{
    // The success sheet shows the sale that was refunded.
    auto *success = new QWidget;
    success->setObjectName(QString::fromUtf8("RefundSuccess"));
    auto *col = new QVBoxLayout(success);
    col->setContentsMargins(24, 24, 24, 24);
    col->addLayout(sheetParts::successHeading(success));
    col->addWidget(new ReceiptContainer(sale, success), 1);
    auto *close = button(QString::fromUtf8("Закрыть"), kOrange, success);
    close->setMinimumHeight(64);
    col->addWidget(close);
    StatefulShowBottomModal *sheet = StatefulShowBottomModal::open(success);
    // The refund's frame may be closed before the success sheet is, and the guarded pointer then
    // turns null.
    QPointer<QWidget> frame(refundFrame);
    connect(close, &QPushButton::clicked, sheet, [sheet] { OverlayHost::instance()->close(sheet); });
    // Tied to the destruction of the success sheet and not to its button, so the refund's frame
    // closes whichever way the success sheet goes away.
    connect(sheet, &QObject::destroyed, OverlayHost::instance(), [frame] {
        if (frame)
            OverlayHost::instance()->close(frame);
    });
    return sheet;
}

namespace {
// Takes everything out of the layout, the widgets of its inner rows too: a widget left behind would
// still show at its old place.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once because deleteLater() acts only later, from the event loop. Deleting
            // directly will not do: rebuild() often runs inside the click of a button that is
            // being removed here.
            w->hide();
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        // For an inner row the item is the layout itself, so this frees it after the call above
        // has emptied it.
        delete item;
    }
}
} // namespace

void RefundSheet::rebuild()
{
    clearLayout(m_col);
    // While posting, the progress bar stands alone, and the next rebuild() brings the form back
    // from the data.
    if (m_posting) {
        auto *busy = new QProgressBar(this);
        // A range from 0 to 0 makes the bar show activity without a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setAccessibleName(QString::fromUtf8("Возврат выполняется"));
        m_col->addStretch(1);
        m_col->addWidget(busy);
        m_col->addStretch(1);
        return;
    }
    auto *title = new QLabel(trls(QString::fromUtf8("returned")), this);
    title->setFont(theme::font(36, QFont::Bold));
    title->setAccessibleName(title->text());
    m_col->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Product &p = *(*m_refund->items)[i];
        if (i > 0) {
            auto *rule = new QFrame(list);
            rule->setFrameShape(QFrame::HLine);
            rule->setStyleSheet(QString::fromUtf8("color:#EEEEEE;"));
            rows->addWidget(rule);
        }
        auto *line = new QWidget(list);
        line->setObjectName(QString::fromUtf8("RefundLine"));
        auto *outer = new QHBoxLayout(line);
        outer->setContentsMargins(0, 6, 0, 6);
        // The picture in a light-grey box, with the mark of goods sold with marking codes.
        auto *box = new QLabel(line);
        box->setFixedSize(62, 62);
        box->setAlignment(Qt::AlignCenter);
        box->setStyleSheet(QString::fromUtf8("background:#F2F2F2;border-radius:10px;"));
        // An empty pixmap leaves the plain grey box, so lines without a picture keep the same
        // layout.
        box->setPixmap(m_pictures[i]);
        box->setAccessibleName(QString::fromUtf8("Фото товара"));
        // A line that does not say whether it is marked counts as marked.
        if (p.product_mark.value_or(true)) {
            auto *mark = new QLabel(box);
            mark->setPixmap(tintedSvg(QString::fromUtf8("assets/icons/primary_icons/qr_scan.svg"),
                                      QColor(0x1F, 0x1F, 0x1F), QSize(18, 18), devicePixelRatioF()));
            // The mark is placed by hand in the lower left corner: it starts at 42 and ends at 60,
            // 2 pixels from the edge of the box.
            mark->setGeometry(2, 62 - 20, 18, 18);
            mark->setAccessibleName(QString::fromUtf8("Маркированный товар"));
        }
        outer->addWidget(box, 0, Qt::AlignTop);
        auto *grid = new QVBoxLayout;
        outer->addLayout(grid, 1);
        auto *top = new QHBoxLayout;
        auto *name = new QLabel(p.product_name, line);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        name->setFont(theme::font(16));
        name->setAccessibleName(name->text());
        top->addWidget(name, 1);
        // A price of 200 with a discount of 10 percent gives 200 - 2 * 10 = 180. This serves the
        // line's display only; the total below comes from receipt_sum().
        const double unit = p.discount_percent >= 1
                                ? p.product_price - p.product_price / 100 * p.discount_percent
                                : p.product_price;
        auto *amounts = new QVBoxLayout;
        amounts->setSpacing(2);
        auto *sum = new QLabel(formatPrice(unit * m_lines[i].count(), false) + QLatin1Char(' ') +
                                   trls(QString::fromUtf8("sumCurrency")),
                               line);
        sum->setAlignment(Qt::AlignRight);
        sum->setFont(theme::font(20, QFont::DemiBold));
        sum->setAccessibleName(sum->text());
        amounts->addWidget(sum);
        // This is the number of units taken out, thus what the plus button can still put back.
        auto *available = new QLabel(QString::fromUtf8("Доступно: ") + unitsText(m_lines[i].taken), line);
        available->setAlignment(Qt::AlignRight);
        available->setStyleSheet(QString::fromUtf8("color:#9E9E9E;"));
        available->setAccessibleName(available->text());
        amounts->addWidget(available);
        top->addLayout(amounts);
        grid->addLayout(top);
        auto *bottom = new QHBoxLayout;
        // A discounted line names its unit price and the discount taken off each unit.
        const QString infoText =
            p.discount_percent > 0
                ? doubleText(p.product_price) + QString::fromUtf8(" (-") +
                      formatPrice(p.product_price * (p.discount_percent / 100.0), false) + QLatin1Char(' ') +
                      trls(QString::fromUtf8("sumCurrency")) + QString::fromUtf8(") × ") +
                      doubleText(m_lines[i].count()) + QString::fromUtf8(" шт.")
                : doubleText(m_lines[i].count()) + QString::fromUtf8(" шт. | ") +
                      formatPrice(p.product_price, false) + QLatin1Char(' ') +
                      trls(QString::fromUtf8("sumCurrency"));
        auto *info = new QLabel(infoText, line);
        info->setFont(theme::font(13));
        info->setStyleSheet(QString::fromUtf8("color:#9E9E9E;"));
        info->setAccessibleName(info->text());
        bottom->addWidget(info, 1);
        auto stepButton = [&](const QString &icon, const QString &name) {
            auto *b = new QToolButton(line);
            b->setIcon(tintedIcon(icon, theme::primary, QSize(18, 18)));
            b->setIconSize(QSize(18, 18));
            b->setFixedSize(32, 32);
            b->setCursor(Qt::PointingHandCursor);
            b->setAccessibleName(name);
            b->setToolTip(name);
            b->setStyleSheet(
                QString::fromUtf8("QToolButton{background:#FEF0E5;border:none;border-radius:6px;}"));
            return b;
        };
        if (m_lines[i].canTakeOut()) {
            auto *minus = stepButton(QString::fromUtf8("assets/svg/minus.svg"),
                                     QString::fromUtf8("Убрать из возврата"));
            // The handler keeps the index, which stays right because the lines are neither added
            // nor removed after the constructor.
            connect(minus, &QToolButton::clicked, this, [this, i] { takeOut(i); });
            bottom->addWidget(minus);
        } else {
            // The gap is as wide as the missing button, so the count and the plus button do not
            // move.
            bottom->addSpacing(32);
        }
        auto *count = new QLabel(doubleText(m_lines[i].count()), line);
        count->setMinimumWidth(40);
        count->setAlignment(Qt::AlignCenter);
        count->setFont(theme::font(19, QFont::DemiBold));
        count->setAccessibleName(count->text());
        bottom->addWidget(count);
        auto *plus =
            stepButton(QString::fromUtf8("assets/svg/plus.svg"), QString::fromUtf8("Вернуть в возврат"));
        // The plus button is there even when nothing has been taken out; putBack() then ignores
        // the press.
        connect(plus, &QToolButton::clicked, this, [this, i] { putBack(i); });
        bottom->addWidget(plus);
        grid->addLayout(bottom);
        rows->addWidget(line);
    }
    rows->addStretch(1);
    // The list is handed over once its layout is filled, and the scroll area owns it from then on.
    scroll->setWidget(list);
    m_col->addWidget(scroll, 1);

    auto *total = new QLabel(totalText(), this);
    total->setAlignment(Qt::AlignRight);
    total->setObjectName(QString::fromUtf8("refundTotal"));
    total->setFont(reportFont(18));
    total->setAccessibleName(total->text());
    m_col->addWidget(total);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(25);
    const QString chosen = m_screen ? m_screen->refundPaymentType : QString::fromUtf8("cash");
    for (const auto &[kind, text, icon] :
         {std::tuple{QString::fromUtf8("cash"), QString::fromUtf8("Наличные"), QString::fromUtf8(kCashIcon)},
          std::tuple{QString::fromUtf8("card"), QString::fromUtf8("Карта"), QString::fromUtf8(kCardIcon)}}) {
        const bool on = chosen == kind;
        auto *tile = new QToolButton(this);
        tile->setText(text);
        tile->setAccessibleName(text);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // The payment icons come with the payment sheets; without them the tile shows its text alone.
        if (QFile::exists(assetResource(icon)))
            tile->setIcon(tintedIcon(icon, on ? QColor(Qt::white) : QColor(0x1F, 0x1F, 0x1F), QSize(28, 28)));
        tile->setIconSize(QSize(28, 28));
        tile->setMinimumHeight(89);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setStyleSheet(on ? kTileOn : kTileOff);
        // The kind is copied into the handler, because the tuples are gone after the loop and the
        // click comes later.
        connect(tile, &QToolButton::clicked, this, [this, k = kind] { choosePayout(k); });
        tiles->addWidget(tile, 1);
    }
    m_col->addLayout(tiles);
    m_col->addSpacing(25);
    auto *ok = button(QString::fromUtf8("Подтвердить"), kOrange, this);
    ok->setMinimumHeight(64);
    // The task is dropped, as confirm() reports its own outcome and turns away a second run
    // through m_posting.
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    m_col->addWidget(ok);
}
