#include "further_payment.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/receipt_pages.h"
#include "platform/http_client.h"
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

namespace {

const QString kOrange = QString::fromUtf8("QPushButton{background:#F57F20;color:white;border:none;border-"
                                          "radius:15px;font-size:23px;font-weight:bold;}");
const QString kWhite = QString::fromUtf8("QPushButton{background:white;color:#1F1F1F;border:1px solid "
                                         "#E0E0E0;border-radius:15px;font-size:16px;}");
const QString kKey = QString::fromUtf8(
    "QPushButton{background:#F4F4F4;color:#1F1F1F;border:none;border-radius:37px;font-size:26px;}");

using sheetParts::money;

using sheetParts::button;

QLabel *label(const QString &text, int size, int weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(theme::font(size, weight));
    l->setAccessibleName(text);
    return l;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *l = item->layout())
            clearLayout(l);
        delete item;
    }
}

const char *const kTitles[] = {"Карта", "Наличные", "QR Код", "Смешанная"};

} // namespace

FurtherPaymentFlow::FurtherPaymentFlow(const Receipt &chosen, ReceiptListScreen *screen)
    : m_receipt(chosen.clone()), m_screen(screen)
{
    // The clone leaves the list fields at a new receipt's values; the flow posts with these.
    const int type = m_receipt->module_operation_type;
    m_kind = type == opType::Advance || type == opType::AdvancePayment ? opType::Advance : opType::Credit;
    m_keypad.setCapAtTotal(true);
}

FurtherPaymentFlow::~FurtherPaymentFlow() = default;

QCoro::Task<void> FurtherPaymentFlow::start(const Receipt &chosen, ReceiptListScreen *screen)
{
    QPointer<ReceiptListScreen> guard(screen);
    auto flow = std::make_unique<FurtherPaymentFlow>(chosen, screen);
    HttpRequest request;
    request.path = QString::fromUtf8("/api/v1/operations/find");
    request.require2xx = true;
    request.query.append({QString::fromUtf8("module_gnk_id"), state::fmNumber});
    request.query.append({QString::fromUtf8("module_gnk_terminalid"), state::fmNumber});
    request.query.append({QString::fromUtf8("receipt_gnk_fiscalsign"),
                          flow->m_receipt->receipt_gnk_fiscalsign.value_or(QString())});
    request.query.append({QString::fromUtf8("module_operation_type"), QString::number(flow->m_kind)});
    try {
        const HttpResponse reply = co_await httpSend(std::move(request));
        const Json body = parseJsonOrDiscarded(reply.body);
        if (body.is_discarded())
            throw ConversionError("the reply is not JSON");
        flow->m_linked = LinkedPayments::fromReply(body);
    } catch (const std::exception &e) {
        if (guard)
            snackBarWarning(QString::fromUtf8("Произошла ошибка выполнения запроса! ") +
                                QString::fromUtf8(e.what()),
                            guard);
        co_return;
    }
    if (!guard)
        co_return;
    flow->m_remaining = remainingSums(flow->m_receipt->receipt_sum(), flow->m_linked.paidTotal);

    FurtherPaymentFlow *f = flow.release();
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromUtf8("LinkedReceipts"));
    f->m_linkedPanel = panel;
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 24, 24, 24);
    const bool advance = f->m_kind == opType::Advance;
    col->addWidget(label(advance ? QString::fromUtf8("Чеки по авансу") : QString::fromUtf8("Чеки по кредиту"),
                         36, QFont::Bold, panel));
    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    for (const LinkedReceipt &r : f->m_linked.receipts) {
        auto *card = new QWidget(list);
        card->setObjectName(QString::fromUtf8("LinkedCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(
            QString::fromUtf8("#LinkedCard{background:white;border:1px solid #EEEEEE;border-radius:12px;}"));
        auto *g = new QGridLayout(card);
        const QString title =
            trls(advance ? QString::fromUtf8("AdvanceReceipt") : QString::fromUtf8("CreditReceipt")) +
            QString::fromUtf8(" № ") + r.receiptSeq;
        g->addWidget(label(title, 18, QFont::Bold, card), 0, 0);
        auto *time = label(r.time, 16, QFont::Normal, card);
        time->setAlignment(Qt::AlignRight);
        g->addWidget(time, 0, 1);
        g->addWidget(label(money(r.cashSums + r.cardSums), 16, QFont::Normal, card), 1, 0);
        auto *cashier = label(r.cashierName, 16, QFont::Normal, card);
        cashier->setAlignment(Qt::AlignRight);
        g->addWidget(cashier, 1, 1);
        card->setAccessibleName(title + QString::fromUtf8(", ") + r.time);
        rows->addWidget(card);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
    const bool settled = f->m_remaining == 0;
    auto *next =
        button(settled ? QString::fromUtf8("Фискализировать") : QString::fromUtf8("Выбрать метод оплаты"),
               kOrange, panel);
    next->setMinimumHeight(64);
    QObject::connect(next, &QPushButton::clicked, f, [f, settled] {
        if (settled)
            f->fiscalise();
        else
            f->openKindSheet();
    });
    col->addWidget(next);
    f->m_linkedSheet = StatefulShowBottomModal::open(panel);
    // The flow lives as long as its first sheet.
    QObject::connect(f->m_linkedSheet, &QObject::destroyed, f, &QObject::deleteLater);
}

QCoro::Task<void> FurtherPaymentFlow::fiscalise()
{
    if (m_posting)
        co_return;
    QPointer<FurtherPaymentFlow> self(this);
    m_posting = true;
    m_receipt->module_operation_type = opType::Sale;
    m_receipt->receipt_gnk_receivedcash = m_linked.paidCash;
    m_receipt->receipt_gnk_receivedcard = m_linked.paidCard;
    bool ok = false;
    try {
        ok = co_await m_receipt->sendToBack();
    } catch (const posting::PostingBusy &) {
        if (self)
            self->m_posting = false;
        co_return;
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "closing the paid receipt failed:" << e.what();
    }
    if (!self)
        co_return;
    m_posting = false;
    if (!ok) {
        snackBarError(QString::fromUtf8("Ошибка продажи!"), m_screen);
        co_return;
    }
    if (m_screen) {
        Operation op;
        op.time = m_receipt->fiscal_time
                      ? m_receipt->fiscal_time->toString(QString::fromUtf8("yyyy-MM-dd HH:mm:ss.zzz"))
                      : QString();
        op.label = receiptPages::label(opType::Sale, false) + QString::fromUtf8(" № ") +
                   m_receipt->receipt_gnk_receiptseq.value_or(QString());
        op.amount = m_linked.paidCash + m_linked.paidCard;
        op.receipt = m_receipt->clone();
        m_screen->putFirst(std::move(op));
    }
    emit posted();
    showSuccess(false);
}

void FurtherPaymentFlow::selectPaymentType(int index)
{
    if (index < 0 || index > 3)
        return;
    state::paymentTypeIndex = index;
    state::paymentTypeTitle = QString::fromUtf8(kTitles[index]);
    state::receiptChange().flip();
}

void FurtherPaymentFlow::openKindSheet()
{
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromUtf8("PaymentKinds"));
    m_kindPanel = panel;
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 24, 24, 24);
    col->addWidget(label(QString::fromUtf8("Выбрать метод оплаты"), 36, QFont::Bold, panel));
    auto *body = new QWidget(panel);
    auto *bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    col->addWidget(body, 1);
    auto build = [this, body, bodyCol] {
        clearLayout(bodyCol);
        const std::pair<QString, QString> summary[] = {
            {QString::fromUtf8("Авансовый номер:"), m_receipt->receipt_gnk_fiscalsign.value_or(QString())},
            {QString::fromUtf8("Общая сумма чека:"), money(m_receipt->receipt_sum(), true)},
            {QString::fromUtf8("Предоплата:"), money(m_linked.paidTotal, true)},
            {QString::fromUtf8("Итого к оплате:"), money(m_remaining, true)}};
        for (const auto &[caption, value] : summary) {
            auto *row = new QWidget(body);
            row->setObjectName(QString::fromUtf8("Summary"));
            row->setAttribute(Qt::WA_StyledBackground);
            row->setStyleSheet(
                QString::fromUtf8("#Summary{background:#F57F20;border-radius:10px;} QLabel{color:white;}"));
            auto *h = new QHBoxLayout(row);
            h->addWidget(label(caption, 18, QFont::Bold, row));
            auto *v = label(value, 18, QFont::Bold, row);
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            v->setAlignment(Qt::AlignRight);
            h->addWidget(v);
            bodyCol->addWidget(row);
        }
        auto *tiles = new QHBoxLayout;
        for (int i = 0; i < 4; ++i) {
            auto *tile =
                button(QString::fromUtf8(kTitles[i]), i == state::paymentTypeIndex ? kOrange : kWhite, body);
            tile->setMinimumSize(107, 89);
            connect(tile, &QPushButton::clicked, this, [this, i] { selectPaymentType(i); });
            tiles->addWidget(tile);
        }
        bodyCol->addLayout(tiles);
        bodyCol->addStretch(1);
    };
    build();
    connect(&state::receiptChange(), &BoolNotifier::changed, body, build);
    auto *go = button(QString::fromUtf8("Перейти к оплате"), kOrange, panel);
    go->setMinimumHeight(64);
    connect(go, &QPushButton::clicked, this, &FurtherPaymentFlow::openAmountEntry);
    col->addWidget(go);
    m_kindSheet = StatefulShowBottomModal::open(panel);
}

void FurtherPaymentFlow::openAmountEntry()
{
    const QString title = state::paymentTypeTitle;
    const bool mixed = title == QLatin1String("Смешанная");
    m_keypad.open(m_remaining, mixed);
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromUtf8("AmountEntry"));
    m_amountPanel = panel;
    m_amountCol = new QVBoxLayout(panel);
    m_amountCol->setContentsMargins(24, 24, 24, 24);
    m_amountSheet = StatefulShowBottomModal::open(panel);
    connect(m_amountSheet, &QObject::destroyed, this, [this] { m_keypad.close(); });
    rebuildAmount();
}

void FurtherPaymentFlow::rebuildAmount()
{
    if (!m_amountPanel || !m_amountSheet)
        return;
    QWidget *panel = m_amountPanel;
    clearLayout(m_amountCol);
    if (m_posting) {
        auto *busy = new QProgressBar(panel);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setAccessibleName(QString::fromUtf8("Оплата выполняется"));
        m_amountCol->addStretch(1);
        m_amountCol->addWidget(busy);
        m_amountCol->addStretch(1);
        return;
    }
    const QString kind = state::paymentTypeTitle;
    const QString title = kind == QLatin1String("Карта") ? QString::fromUtf8("Оплата картой")
                          : kind == QLatin1String("Наличные") ? QString::fromUtf8("Оплата наличными")
                          : kind == QLatin1String("Смешанная") ? QString::fromUtf8("Оплата смешанная")
                                                               : QString::fromUtf8("Другая оплата");
    auto *head = new QHBoxLayout;
    auto *back = button(QString::fromUtf8("←"), kWhite, panel);
    back->setAccessibleName(QString::fromUtf8("Назад"));
    back->setFixedSize(48, 48);
    QPointer<QWidget> sheet = m_amountSheet;
    connect(back, &QPushButton::clicked, panel, [sheet] {
        if (sheet)
            OverlayHost::instance()->close(sheet);
    });
    head->addWidget(back);
    head->addWidget(label(title, 36, QFont::Bold, panel), 1);
    m_amountCol->addLayout(head);
    auto *toPay = label(trls(QString::fromUtf8("toPay")), 18, QFont::Normal, panel);
    toPay->setStyleSheet(QString::fromUtf8("color:#F57F20;"));
    m_amountCol->addWidget(toPay);
    auto *rest = label(money(m_remaining), 48, QFont::Bold, panel);
    rest->setStyleSheet(QString::fromUtf8("color:#F57F20;"));
    m_amountCol->addWidget(rest);
    m_amountCol->addWidget(label(QString::fromUtf8("Принято от клиента:"), 16, QFont::Normal, panel));
    auto *fields = new QHBoxLayout;
    auto field = [&](const QString &caption, const QString &text, PaymentKeypad::Field which) {
        auto *c = new QVBoxLayout;
        if (m_keypad.mixed())
            c->addWidget(label(caption, 14, QFont::Normal, panel));
        auto *edit = new QLineEdit(text, panel);
        edit->setAccessibleName(caption);
        edit->setFont(theme::font(m_keypad.mixed() ? 24 : 30, QFont::DemiBold));
        edit->setMinimumHeight(56);
        connect(edit, &QLineEdit::textEdited, this, [this, which](const QString &t) {
            m_keypad.keyboardPress();
            m_keypad.typed(which, t);
            rebuildAmount();
        });
        connect(edit, &QLineEdit::selectionChanged, this, [this, which] {
            which == PaymentKeypad::Field::Card ? m_keypad.activateCard() : m_keypad.activateCash();
        });
        c->addWidget(edit);
        fields->addLayout(c, 1);
    };
    field(QString::fromUtf8("Наличные"), m_keypad.amountText(), PaymentKeypad::Field::Amount);
    if (m_keypad.mixed())
        field(QString::fromUtf8("Карта"), m_keypad.cardText(), PaymentKeypad::Field::Card);
    m_amountCol->addLayout(fields);

    auto *pad = new QGridLayout;
    auto key = [&](const QString &text, int r, int c, int span, std::function<void()> press) {
        auto *b = button(text, kKey, panel);
        b->setMinimumSize(75, 75);
        connect(b, &QPushButton::clicked, this, [this, press] {
            press();
            rebuildAmount();
        });
        pad->addWidget(b, r, c, 1, span);
        return b;
    };
    key(QString::fromUtf8("C"), 0, 0, 1, [this] { m_keypad.clearAll(); });
    key(QString::fromUtf8("⌫"), 0, 1, 1, [this] {
        m_keypad.backspace();
    })->setAccessibleName(QString::fromUtf8("Удалить"));
    const int digits[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            key(QString::number(digits[r][c]), r + 1, c, 1, [this, d = digits[r][c]] { m_keypad.digit(d); });
    key(QString::fromUtf8("0"), 4, 0, 2, [this] { m_keypad.digit(0); });
    key(QString::fromUtf8("."), 4, 2, 1, [this] { m_keypad.separator(); });
    key(QString::fromUtf8("Без сдачи"), 0, 3, 1, [this] { m_keypad.noChange(); });
    const std::pair<const char *, int> quick[] = {
        {"+ 5.000", 5000}, {"+ 10.000", 10000}, {"+ 50.000", 50000}, {"+ 100.000", 100000}};
    for (int i = 0; i < 4; ++i)
        key(QString::fromUtf8(quick[i].first), i + 1, 3, 1,
            [this, a = quick[i].second] { m_keypad.quickAdd(a); });
    m_amountCol->addLayout(pad);
    m_amountCol->addStretch(1);
    auto *bottom = new QHBoxLayout;
    auto *cancel = button(QString::fromUtf8("Отменить"), kWhite, panel);
    cancel->setMinimumHeight(64);
    connect(cancel, &QPushButton::clicked, panel, [sheet] {
        if (sheet)
            OverlayHost::instance()->close(sheet);
    });
    bottom->addWidget(cancel, 1);
    auto *ok = button(QString::fromUtf8("Подтвердить"), kOrange, panel);
    ok->setMinimumHeight(64);
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    bottom->addWidget(ok, 1);
    m_amountCol->addLayout(bottom);
}

QCoro::Task<void> FurtherPaymentFlow::confirm()
{
    if (m_posting)
        co_return;
    QPointer<FurtherPaymentFlow> self(this);
    const auto payment = m_keypad.payment(state::paymentTypeTitle);
    // Paid in part is allowed; more than remains, nothing, or a field that is not a number is not.
    if (!payment || !furtherPaymentFits(payment->cash, payment->card, remainingTiyin(m_remaining, 0))) {
        snackBarError(QString::fromUtf8("Сумма оплаты должна быть больше нуля и не больше остатка!"),
                      m_screen);
        co_return;
    }
    m_posting = true;
    rebuildAmount();
    m_receipt->receipt_gnk_receivedcash = payment->cash;
    m_receipt->receipt_gnk_receivedcard = payment->card;
    bool ok = false;
    try {
        ok = co_await m_receipt->sendToAvanceOrCredit(m_remaining, m_linked.linkedCount, m_linked.paidTotal,
                                                      m_kind);
    } catch (const posting::PostingBusy &) {
        co_return;
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "further payment failed:" << e.what();
    }
    if (!self)
        co_return;
    m_posting = false;
    rebuildAmount();
    if (!ok) {
        snackBarError(QString::fromUtf8("Ошибка продажи!"), m_screen);
        co_return;
    }
    if (m_screen) {
        Operation op;
        op.time = m_receipt->fiscal_time
                      ? m_receipt->fiscal_time->toString(QString::fromUtf8("yyyy-MM-dd HH:mm:ss.zzz"))
                      : QString();
        op.label = receiptPages::label(m_receipt->module_operation_type, false) + QString::fromUtf8(" № ") +
                   m_receipt->receipt_gnk_receiptseq.value_or(QString());
        op.amount = payment->cash + payment->card;
        op.receipt = m_receipt->clone();
        m_screen->putFirst(std::move(op));
    }
    emit posted();
    showSuccess(true);
}

void FurtherPaymentFlow::showSuccess(bool payment)
{
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromUtf8("FurtherSuccess"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 24, 24, 24);
    auto *head = label(QString::fromUtf8("✔ Успешно!"), 36, QFont::Bold, panel);
    head->setAccessibleName(QString::fromUtf8("Успешно!"));
    col->addWidget(head);
    col->addWidget(new ReceiptContainer(*m_receipt, panel), 1);
    auto *close =
        button(payment ? trls(QString::fromUtf8("newSale")) : QString::fromUtf8("Закрыть"), kOrange, panel);
    close->setMinimumHeight(64);
    col->addWidget(close);
    StatefulShowBottomModal *sheet = StatefulShowBottomModal::open(panel);
    QPointer<QWidget> linked = m_linkedSheet, kinds = m_kindSheet, amount = m_amountSheet;
    connect(close, &QPushButton::clicked, sheet, [sheet, payment, this] {
        if (payment)
            m_keypad.saleCompleted();
        OverlayHost::instance()->close(sheet);
    });
    // Closing the success sheet closes the flow's sheets under it.
    connect(sheet, &QObject::destroyed, this, [linked, kinds, amount] {
        for (const QPointer<QWidget> &w : {amount, kinds, linked})
            if (w)
                OverlayHost::instance()->close(w);
    });
}
