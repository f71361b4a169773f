#include "refund_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorotimer.h>

#include "platform/logging.h"
#include "receipt_list_screen.h"
#include "services/posting.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/widgets/operations/sheet_parts.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/stateful_show_bottom_modal.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/tls.h"

std::chrono::milliseconds RefundSheet::postPause{5000};

namespace {

bool whole(double v)
{
    return std::abs(v - std::round(v)) < 1e-9;
}

using sheetParts::money;

using sheetParts::button;

const QString kOrange = QString::fromUtf8("QPushButton{background:#F57F20;color:white;border:none;border-"
                                          "radius:15px;font-size:23px;font-weight:bold;}");
const QString kWhite = QString::fromUtf8("QPushButton{background:white;color:#1F1F1F;border:1px solid "
                                         "#E0E0E0;border-radius:15px;font-size:18px;}");
const QString kPale = QString::fromUtf8("QPushButton{background:#FEF0E5;color:#F57F20;border:none;border-"
                                        "radius:6px;font-size:18px;font-weight:bold;}");

} // namespace

void RefundLine::takeOut()
{
    if (!canTakeOut())
        return;
    taken = whole(sold) ? taken + 1 : sold;
}

void RefundLine::putBack()
{
    if (!canPutBack())
        return;
    taken = whole(sold) ? taken - 1 : 0;
}

RefundSheet::RefundSheet(const Receipt &sale, ReceiptListScreen *screen, QWidget *parent)
    : QWidget(parent), m_refund(sale.clone()), m_sale(sale.clone()), m_screen(screen)
{
    setObjectName(QString::fromUtf8("RefundSheet"));
    m_refund->module_operation_type = opType::Refund;
    // The clone leaves these at a new receipt's values; the refund refers to the sale by them.
    m_refund->receipt_id = sale.receipt_id;
    for (const ProductPtr &line : *m_refund->items)
        m_lines.push_back({line->count, 0});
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
    line->count = m_lines[i].count();
    line->countReturned = int(std::ceil(m_lines[i].taken));
    // The line is the refund's own copy, changed in place: lines read from the service carry no
    // id, and writing back by id would put this line in place of every other one.
    rebuild();
}

void RefundSheet::takeOut(size_t i)
{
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
    rebuild();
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
        endPosting();
        snackBarError(QString::fromUtf8("Сумма возврата не должна равнятся нулю!"), this);
        co_return;
    }
    // The payout is the refund total as it stands now, by the chosen tile.
    const double total = m_refund->receipt_sum();
    const bool card = m_screen && m_screen->refundPaymentType == QLatin1String("card");
    m_refund->receipt_gnk_receivedcash = card ? 0 : total;
    m_refund->receipt_gnk_receivedcard = card ? total : 0;
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(postPause);
    co_await pause;
    if (!self)
        co_return;
    bool ok = false;
    try {
        ok = co_await m_refund->sendToBackRefund();
    } catch (const posting::PostingBusy &) {
        endPosting();
        co_return;
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "refund failed:" << e.what();
    }
    if (!self)
        co_return;
    endPosting();
    if (!ok) {
        snackBarError(QString::fromUtf8("Ошибка возврата!"), this);
        co_return;
    }
    emit succeeded();
    // The success sheet shows the sale that was refunded; closing it closes the refund sheet too.
    auto *success = new QWidget;
    success->setObjectName(QString::fromUtf8("RefundSuccess"));
    auto *col = new QVBoxLayout(success);
    col->setContentsMargins(24, 24, 24, 24);
    auto *head = new QLabel(QString::fromUtf8("✔ Успешно!"), success);
    head->setFont(theme::font(36, QFont::Bold));
    head->setAccessibleName(QString::fromUtf8("Успешно!"));
    col->addWidget(head);
    col->addWidget(new ReceiptContainer(*m_sale, success), 1);
    auto *close = button(QString::fromUtf8("Закрыть"), kOrange, success);
    close->setMinimumHeight(64);
    col->addWidget(close);
    StatefulShowBottomModal *sheet = StatefulShowBottomModal::open(success);
    QWidget *refundSheet = parentWidget();
    QPointer<QWidget> refundFrame(refundSheet);
    connect(close, &QPushButton::clicked, sheet, [sheet] { OverlayHost::instance()->close(sheet); });
    connect(OverlayHost::instance(), &OverlayHost::closed, sheet, [sheet, refundFrame](QWidget *closed) {
        if (closed == sheet && refundFrame)
            OverlayHost::instance()->close(refundFrame);
    });
}

void RefundSheet::rebuild()
{
    while (QLayoutItem *item = m_col->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (m_posting) {
        auto *busy = new QProgressBar(this);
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
        auto *line = new QWidget(list);
        line->setObjectName(QString::fromUtf8("RefundLine"));
        auto *grid = new QVBoxLayout(line);
        auto *top = new QHBoxLayout;
        auto *name = new QLabel(p.product_name, line);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        name->setFont(theme::font(16));
        name->setAccessibleName(name->text());
        top->addWidget(name, 1);
        const double unit = p.discount_percent >= 1
                                ? p.product_price - p.product_price / 100 * p.discount_percent
                                : p.product_price;
        auto *sum =
            new QLabel(formatPrice(unit * m_lines[i].count(), false) + QLatin1Char(' ') +
                           trls(QString::fromUtf8("sumCurrency")) + QString::fromUtf8("\nДоступно: ") +
                           doubleText(m_lines[i].taken).replace(QString::fromUtf8(".0"), QString()),
                       line);
        sum->setAlignment(Qt::AlignRight);
        sum->setFont(theme::font(18, QFont::DemiBold));
        sum->setAccessibleName(sum->text());
        top->addWidget(sum);
        grid->addLayout(top);
        auto *bottom = new QHBoxLayout;
        auto *info = new QLabel(doubleText(m_lines[i].count()) + QString::fromUtf8(" шт. | ") +
                                    formatPrice(p.product_price, false) + QLatin1Char(' ') +
                                    trls(QString::fromUtf8("sumCurrency")),
                                line);
        info->setStyleSheet(QString::fromUtf8("color:#9E9E9E;"));
        info->setAccessibleName(info->text());
        bottom->addWidget(info, 1);
        if (m_lines[i].canTakeOut()) {
            auto *minus = button(QString::fromUtf8("−"), kPale, line);
            minus->setAccessibleName(QString::fromUtf8("Убрать из возврата"));
            minus->setFixedSize(32, 32);
            connect(minus, &QPushButton::clicked, this, [this, i] { takeOut(i); });
            bottom->addWidget(minus);
        } else {
            bottom->addSpacing(32);
        }
        auto *count = new QLabel(doubleText(m_lines[i].count()), line);
        count->setMinimumWidth(40);
        count->setAlignment(Qt::AlignCenter);
        count->setFont(theme::font(19, QFont::DemiBold));
        count->setAccessibleName(count->text());
        bottom->addWidget(count);
        auto *plus = button(QString::fromUtf8("+"), kPale, line);
        plus->setAccessibleName(QString::fromUtf8("Вернуть в возврат"));
        plus->setFixedSize(32, 32);
        connect(plus, &QPushButton::clicked, this, [this, i] { putBack(i); });
        bottom->addWidget(plus);
        grid->addLayout(bottom);
        rows->addWidget(line);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    m_col->addWidget(scroll, 1);

    auto *total = new QLabel(totalText(), this);
    total->setAlignment(Qt::AlignRight);
    total->setFont(QFont(QString::fromUtf8("Roboto Mono"), 14));
    total->setAccessibleName(total->text());
    m_col->addWidget(total);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(25);
    const QString chosen = m_screen ? m_screen->refundPaymentType : QString::fromUtf8("cash");
    for (const auto &[kind, text] : {std::pair{QString::fromUtf8("cash"), QString::fromUtf8("Наличные")},
                                     std::pair{QString::fromUtf8("card"), QString::fromUtf8("Карта")}}) {
        auto *tile = button(text, chosen == kind ? kOrange : kWhite, this);
        tile->setMinimumHeight(89);
        connect(tile, &QPushButton::clicked, this, [this, k = kind] { choosePayout(k); });
        tiles->addWidget(tile, 1);
    }
    m_col->addLayout(tiles);
    m_col->addSpacing(25);
    auto *ok = button(QString::fromUtf8("Подтвердить"), kOrange, this);
    ok->setMinimumHeight(64);
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    m_col->addWidget(ok);
}
