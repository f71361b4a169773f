/*
 * Takes further payments on an advance or credit receipt, from look-up to posting. start() fetches
 * the linked receipts and opens the list sheet, whose button either closes a fully paid receipt as
 * a sale or leads through the payment kinds to the amount sheet, where confirm() posts the sum.
 * The sheets are drawn from m_receipt, m_linked, m_remaining, m_keypad and the global payment type
 * in state. m_posting blocks a second post while one runs. The flow deletes itself after its list
 * sheet goes, so fiscalise(), confirm() and refreshLinked() check a QPointer to it after waiting.
 */
#include "further_payment.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/receipt_pages.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "receipt_list_screen.h"
#include "services/posting.h"
#include "services/receipt_list_requests.h"
#include "services/receipt_postings.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/widgets/operations/sheet_parts.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/stateful_show_bottom_modal.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/payment/amount_keypad.h"
#include "ui/widgets/payment/payment_tiles.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

const QString kOrange = QString::fromUtf8("QPushButton{background:#F57F20;color:white;border:none;border-"
                                          "radius:15px;font-size:23px;font-weight:bold;}");
const QString kWhite = QString::fromUtf8("QPushButton{background:white;color:#1F1F1F;border:1px solid "
                                         "#E0E0E0;border-radius:15px;font-size:16px;}");

using sheetParts::money;

using sheetParts::button;

// Text is forced to plain so that names and numbers from a receipt are never read as rich text.
// The accessible name is a copy made here; a later setText() does not change it.
QLabel *label(const QString &text, int size, int weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(theme::font(size, weight));
    l->setAccessibleName(text);
    return l;
}

// The thin rule under a sheet's title.
QFrame *divider(QWidget *parent)
{
    auto *rule = new QFrame(parent);
    rule->setObjectName(QString::fromUtf8("divider"));
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QString::fromUtf8("color:#E0E0E0;"));
    return rule;
}

// Empties a layout so that it can be filled again. Widgets go through deleteLater() because a
// rebuild often starts inside a signal of one of them, such as a click on the button being
// removed. Nested layouts are emptied first, since deleting a layout leaves the widgets in it
// alive.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *l = item->layout())
            clearLayout(l);
        // takeAt() hands the item over to the caller. For a widget this frees just the wrapper;
        // for a nested layout the item is the layout itself.
        delete item;
    }
}

// Indexed by the payment type, 0 to 3. The amount sheet picks its heading and its mixed mode by
// comparing against these exact texts, so a change here must be repeated there.
const char *const kTitles[] = {"Карта", "Наличные", "QR Код", "Смешанная"};

} // namespace

// Takes two separate clones: m_chosen stays untouched as the template, while m_receipt is altered
// for each post and replaced from the template afterwards.
FurtherPaymentFlow::FurtherPaymentFlow(const Receipt &chosen, ReceiptListScreen *screen)
    : m_chosen(chosen.clone()), m_receipt(chosen.clone()), m_screen(screen)
{
    const int type = m_receipt->module_operation_type;
    // Both advance types fold into Advance; every other type counts as Credit. The result selects
    // the look-up, the headings and the posting kind.
    m_kind = type == opType::Advance || type == opType::AdvancePayment ? opType::Advance : opType::Credit;
    m_keypad.setCapAtTotal(true);
}

FurtherPaymentFlow::~FurtherPaymentFlow() = default;

QCoro::Task<LinkedPayments> FurtherPaymentFlow::lookUp()
{
    co_return co_await receiptLists::findLinked(state::fmNumber,
                                                m_chosen->receipt_gnk_fiscalsign.value_or(QString()), m_kind);
}

// Until the look-up succeeds the flow belongs to a unique_ptr, so a failure or a vanished screen
// frees it. After release() nobody owns it and it lives until it calls deleteLater() on itself.
QCoro::Task<void> FurtherPaymentFlow::start(const Receipt &chosen, ReceiptListScreen *screen)
{
    QPointer<ReceiptListScreen> guard(screen);
    // The chosen receipt is a reference that may not outlast the first suspension, so it is cloned
    // here, before anything is awaited.
    auto flow = std::make_unique<FurtherPaymentFlow>(chosen, screen);
    try {
        flow->m_linked = co_await flow->lookUp();
    } catch (const std::exception &e) {
        if (guard)
            snackBarWarning(QString::fromUtf8("Произошла ошибка выполнения запроса! ") +
                                QString::fromUtf8(e.what()),
                            guard);
        co_return;
    }
    // The screen can be destroyed while the request is out; opening a sheet for it would then make
    // no sense.
    if (!guard)
        co_return;
    FurtherPaymentFlow *f = flow.release();
    f->m_remaining = remainingSums(f->m_receipt->receipt_sum(), f->m_linked.paidTotal);
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromUtf8("LinkedReceipts"));
    f->m_linkedPanel = panel;
    f->m_linkedCol = new QVBoxLayout(panel);
    f->m_linkedCol->setContentsMargins(24, 24, 24, 24);
    f->rebuildLinked();
    // The panel is the context object, so redraws on global state changes stop when the panel is
    // destroyed, even if the flow outlives it during a post.
    connect(&state::setStateFunc(), &BoolNotifier::changed, panel, [f] { f->rebuildLinked(); });
    f->m_linkedSheet = StatefulShowBottomModal::open(panel);
    connect(f->m_linkedSheet, &QObject::destroyed, f, &FurtherPaymentFlow::linkedSheetClosed);
}

// The panel pointers are raw and must be nulled here, because a post that outlives the sheet still
// calls rebuildLinked(), which relies on null to return early.
void FurtherPaymentFlow::linkedSheetClosed()
{
    m_linkedPanel = nullptr;
    m_linkedCol = nullptr;
    m_linkedClosed = true;
    // The flow lives as long as its first sheet, and a post under way finishes first.
    if (!m_posting)
        deleteLater();
    m_posting = false;
}

// Second half of the lifetime rule: when the list sheet went away during a post, the deletion
// skipped then is done here. deleteLater() waits for the event loop, so the caller may go on using
// members, but must not suspend again.
void FurtherPaymentFlow::postEnded()
{
    m_posting = false;
    if (m_linkedClosed)
        deleteLater();
}

// Redraws the whole list sheet from the current fields. While a post or a refresh runs, a progress
// bar replaces the list and the button, so no action can be started from it.
void FurtherPaymentFlow::rebuildLinked()
{
    if (!m_linkedPanel || !m_linkedCol)
        return;
    QWidget *panel = m_linkedPanel;
    clearLayout(m_linkedCol);
    if (m_posting || m_refreshing) {
        auto *busy = new QProgressBar(panel);
        // Equal minimum and maximum make Qt show a bar that moves without a percentage, as the
        // duration is unknown.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setAccessibleName(m_refreshing ? QString::fromUtf8("Загрузка")
                                             : QString::fromUtf8("Чек фискализируется"));
        m_linkedCol->addStretch(1);
        m_linkedCol->addWidget(busy);
        m_linkedCol->addStretch(1);
        return;
    }
    const bool advance = m_kind == opType::Advance;
    m_linkedCol->addWidget(
        label(advance ? QString::fromUtf8("Чеки по авансу") : QString::fromUtf8("Чеки по кредиту"), 36,
              QFont::Bold, panel));
    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    for (const LinkedReceipt &r : m_linked.receipts) {
        auto *card = new QWidget(list);
        card->setObjectName(QString::fromUtf8("LinkedCard"));
        // Lets a plain QWidget paint the border and background of its style sheet. The selector by
        // object name keeps that border off the labels inside.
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
        // Cash and card parts are shown as one sum: 30000 in cash and 20000 by card read as 50000.
        const QString amount = money(r.cashSums + r.cardSums);
        g->addWidget(label(amount, 16, QFont::Normal, card), 1, 0);
        auto *cashier = label(r.cashierName, 16, QFont::Normal, card);
        cashier->setAlignment(Qt::AlignRight);
        g->addWidget(cashier, 1, 1);
        card->setAccessibleName(
            QStringList{title, r.time, amount, r.cashierName}.join(QString::fromUtf8(", ")));
        rows->addWidget(card);
    }
    // Takes up the spare height so that a few cards stay at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    m_linkedCol->addWidget(scroll, 1);
    // An exact zero decides what the button does: nothing left means closing the receipt as a
    // sale, anything else leads to the payment kinds. The value is captured with the button, so a
    // change of m_remaining needs a rebuild to take effect.
    const bool settled = m_remaining == 0;
    auto *next =
        button(settled ? QString::fromUtf8("Фискализировать") : QString::fromUtf8("Выбрать метод оплаты"),
               kOrange, panel);
    next->setMinimumHeight(64);
    connect(next, &QPushButton::clicked, this, [this, settled] {
        if (settled)
            fiscalise();
        else
            openKindSheet();
    });
    m_linkedCol->addWidget(next);
}

// Runs after a payment's success sheet is dismissed. On success the list is redrawn with new
// figures; on failure the list sheet is closed, and its destruction ends the flow through
// linkedSheetClosed().
QCoro::Task<void> FurtherPaymentFlow::refreshLinked()
{
    // The list sheet can be closed while the request is out, which deletes the flow. After the
    // wait no member may be touched before this pointer is checked.
    QPointer<FurtherPaymentFlow> self(this);
    // Nothing is offered from figures about to change.
    m_refreshing = true;
    rebuildLinked();
    try {
        LinkedPayments linked = co_await lookUp();
        if (!self)
            co_return;
        m_refreshing = false;
        m_linked = std::move(linked);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_refreshing = false;
        if (m_screen)
            snackBarWarning(QString::fromUtf8("Произошла ошибка выполнения запроса! ") +
                                QString::fromUtf8(e.what()),
                            m_screen);
        // Figures that can no longer be trusted are not offered for another payment.
        if (m_linkedSheet)
            OverlayHost::instance()->close(m_linkedSheet);
        co_return;
    }
    // The next payment starts from the receipt as chosen, with what has been paid since.
    m_receipt = m_chosen->clone();
    m_remaining = remainingSums(m_receipt->receipt_sum(), m_linked.paidTotal);
    rebuildLinked();
    emit linkedRefreshed();
}

// Closes a fully paid receipt by posting it as a sale whose received cash and card are the totals
// of the linked payments. No new money is taken here.
QCoro::Task<void> FurtherPaymentFlow::fiscalise()
{
    if (m_posting)
        co_return;
    QPointer<FurtherPaymentFlow> self(this);
    // Set before the redraw, because rebuildLinked() reads it to show the progress bar, and before
    // the wait, so that a second click returns at the top.
    m_posting = true;
    rebuildLinked();
    m_receipt->module_operation_type = opType::Sale;
    m_receipt->receipt_gnk_receivedcash = m_linked.paidCash;
    m_receipt->receipt_gnk_receivedcard = m_linked.paidCard;
    bool ok = false;
    bool busy = false;
    bool unknown = false;
    try {
        ok = co_await sendToBack(*m_receipt);
    } catch (const posting::PostingBusy &) {
        busy = true;
    } catch (const posting::NoReply &) {
        // The frame's strip tells the cashier that the outcome is unknown.
        unknown = true;
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "closing the paid receipt failed:" << e.what();
    }
    if (!self)
        co_return;
    // Remembers whether the cashier closed the list sheet during the post. The sale is still added
    // to the screen's list in that case, but no success sheet opens, since postEnded() has already
    // scheduled the flow's deletion.
    const bool closed = m_linkedClosed;
    postEnded();
    if (busy)
        co_return;
    rebuildLinked();
    if (!ok) {
        // The copy posted as a sale is the chosen receipt again for the next try.
        m_receipt = m_chosen->clone();
        if (unknown)
            co_return;
        snackBarError(QString::fromUtf8("Ошибка продажи!"), m_screen);
        co_return;
    }
    if (m_screen) {
        Operation op;
        // The fiscal time is optional; without it the row gets an empty time.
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
    if (!closed)
        showSuccess(false);
}

// Indexes outside 0 to 3 are ignored, which also protects the title array. For example, 2 stores
// the title "QR Код". The flip comes last, so listeners that redraw on it already see the new
// index and title.
void FurtherPaymentFlow::selectPaymentType(int index)
{
    if (index < 0 || index > 3)
        return;
    state::paymentTypeIndex = index;
    state::paymentTypeTitle = QString::fromUtf8(kTitles[index]);
    state::receiptChange().flip();
}

// Opens the sheet with the receipt's totals and the payment tiles. Only the body is rebuilt on a
// change; the title and the button below it stay.
void FurtherPaymentFlow::openKindSheet()
{
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromUtf8("PaymentKinds"));
    m_kindPanel = panel;
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 24, 24, 24);
    col->addWidget(label(QString::fromUtf8("Выбрать метод оплаты"), 36, QFont::Bold, panel));
    col->addWidget(divider(panel));
    auto *body = new QWidget(panel);
    auto *bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    col->addWidget(body, 1);
    auto build = [this, body, bodyCol] {
        // Runs inside the signal of a tile that this call removes, since choosing a tile flips
        // receiptChange(). That works because clearLayout() defers the deletion.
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
            // A soft shadow under the orange box.
            auto *shadow = new QGraphicsDropShadowEffect(row);
            // An alpha of 0x40 is 64 of 255, so the black shadow is about a quarter opaque.
            shadow->setColor(QColor(0, 0, 0, 0x40));
            shadow->setBlurRadius(Scale::w(16));
            shadow->setOffset(0, Scale::h(4));
            row->setGraphicsEffect(shadow);
            auto *h = new QHBoxLayout(row);
            h->addWidget(label(caption, 20, QFont::Bold, row));
            auto *v = label(value, 20, QFont::Bold, row);
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            v->setAlignment(Qt::AlignRight);
            h->addWidget(v);
            bodyCol->addWidget(row);
        }
        // The sale desk's tiles and application choice; the application only marks its tile.
        static QString selectedQrApp = QString::fromUtf8("payme");
        // The chosen application is a function-level static: it survives rebuilds and is shared by
        // later flows until the program ends.
        auto *tiles = new PaymentTiles(selectedQrApp, body);
        connect(tiles, &PaymentTiles::tilePressed, this, [this](int i) { selectPaymentType(i); });
        connect(tiles, &PaymentTiles::applicationChosen, this, [](const QString &value) {
            selectedQrApp = value;
            state::receiptChange().flip();
        });
        bodyCol->addWidget(tiles);
        bodyCol->addStretch(1);
    };
    build();
    // Tied to the body rather than the flow, so build() is not called with dangling pointers once
    // the sheet is gone.
    connect(&state::receiptChange(), &BoolNotifier::changed, body, build);
    auto *go = button(QString::fromUtf8("Перейти к оплате"), kOrange, panel);
    go->setMinimumHeight(64);
    connect(go, &QPushButton::clicked, this, &FurtherPaymentFlow::openAmountEntry);
    col->addWidget(go);
    m_kindSheet = StatefulShowBottomModal::open(panel);
}

// The order matters: the keypad is opened first because the fields take their text from it, and
// the sheet is opened before rebuildAmount(), which returns at once when m_amountSheet is null.
void FurtherPaymentFlow::openAmountEntry()
{
    const QString title = state::paymentTypeTitle;
    const bool mixed = title == QString::fromUtf8("Смешанная");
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
    // m_amountPanel is raw and not reset when its sheet closes. The QPointer to the sheet is what
    // shows that the panel is gone.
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
    const QString title = kind == QString::fromUtf8("Карта") ? QString::fromUtf8("Оплата картой")
                          : kind == QString::fromUtf8("Наличные") ? QString::fromUtf8("Оплата наличными")
                          : kind == QString::fromUtf8("Смешанная") ? QString::fromUtf8("Оплата смешанная")
                                                                   : QString::fromUtf8("Другая оплата");
    auto *head = new QHBoxLayout;
    auto *back = new QToolButton(panel);
    back->setIcon(
        tintedIcon(QString::fromUtf8("assets/svg/back.svg"), QColor(0x1F, 0x1F, 0x1F), QSize(28, 28)));
    back->setIconSize(QSize(28, 28));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setAccessibleName(QString::fromUtf8("Назад"));
    back->setToolTip(back->accessibleName());
    back->setFixedSize(48, 48);
    // A guarded copy for the buttons below, so that a click does nothing once the sheet has been
    // destroyed.
    QPointer<QWidget> sheet = m_amountSheet;
    connect(back, &QToolButton::clicked, panel, [sheet] {
        if (sheet)
            OverlayHost::instance()->close(sheet);
    });
    head->addWidget(back);
    auto *titleLabel = label(title, 36, QFont::Bold, panel);
    // A minimum width of 1 lets the layout shrink the label, and the text is cut to 480 pixels
    // with an ellipsis. The accessible name set by label() keeps the full title.
    titleLabel->setMinimumWidth(1);
    titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, 480));
    head->addWidget(titleLabel, 1);
    m_amountCol->addLayout(head);
    m_amountCol->addWidget(divider(panel));
    auto *toPay = label(trls(QString::fromUtf8("toPay")), 18, QFont::Normal, panel);
    toPay->setStyleSheet(QString::fromUtf8("color:#F57F20;"));
    m_amountCol->addWidget(toPay);
    auto *rest = label(money(m_remaining), 64, QFont::Bold, panel);
    rest->setObjectName(QString::fromUtf8("remaining"));
    rest->setStyleSheet(QString::fromUtf8("color:#F57F20;"));
    m_amountCol->addWidget(rest);
    m_amountCol->addWidget(label(QString::fromUtf8("Принято от клиента:"), 16, QFont::Normal, panel));
    auto *fields = new QHBoxLayout;
    // Builds one input column and stores its edit in m_cardEdit or m_cashEdit. The caption is
    // drawn just for a mixed payment, where two fields stand side by side in a smaller font.
    auto field = [&](const QString &caption, const QString &text, PaymentKeypad::Field which) {
        auto *c = new QVBoxLayout;
        if (m_keypad.mixed())
            c->addWidget(label(caption, 14, QFont::Normal, panel));
        auto *edit = new QLineEdit(text, panel);
        edit->setAccessibleName(caption);
        edit->setFont(theme::font(m_keypad.mixed() ? 24 : 30, QFont::DemiBold));
        edit->setMinimumHeight(56);
        edit->installEventFilter(this);
        // Typing edits the field in place, so it keeps the focus and the caret.
        connect(edit, &QLineEdit::textEdited, this, [this, which](const QString &t) {
            m_keypad.keyboardPress();
            m_keypad.typed(which, t);
            showAmountTexts();
        });
        c->addWidget(edit);
        fields->addLayout(c, 1);
        (which == PaymentKeypad::Field::Card ? m_cardEdit : m_cashEdit) = edit;
    };
    // The old edits are only scheduled for deletion, so the QPointer would still find the previous
    // card field. Clearing it makes a sheet with one field fall back to m_cashEdit, which is
    // always assigned below.
    m_cardEdit = nullptr;
    field(QString::fromUtf8("Наличные"), m_keypad.amountText(), PaymentKeypad::Field::Amount);
    if (m_keypad.mixed())
        field(QString::fromUtf8("Карта"), m_keypad.cardText(), PaymentKeypad::Field::Card);
    m_amountCol->addLayout(fields);

    // The sale desk's keypad, on this sheet's rules.
    auto *pad = new AmountKeypad(m_keypad, panel);
    // On-screen keys change the keypad model, not the edits; this copies the resulting texts back
    // into them.
    connect(pad, &AmountKeypad::keyApplied, this, &FurtherPaymentFlow::showAmountTexts);
    m_amountCol->addWidget(pad);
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
    ok->setIcon(
        tintedIcon(QString::fromUtf8("assets/icons/order/arrow-rigth.svg"), Qt::white, QSize(24, 24)));
    // Right-to-left direction puts the arrow icon after the text.
    ok->setLayoutDirection(Qt::RightToLeft);
    ok->setMinimumHeight(64);
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // being awaited.
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    bottom->addWidget(ok, 1);
    m_amountCol->addLayout(bottom);
}

void FurtherPaymentFlow::showAmountTexts()
{
    // Only a field whose text changed is written, so a caret being typed at stays where it is.
    auto show = [](QLineEdit *edit, const QString &text) {
        if (edit && edit->text() != text) {
            // setText() does not emit textEdited, so writing the model's text back cannot loop
            // into typed(). The caret is put at the end because setText() would lose its place
            // anyway.
            edit->setText(text);
            edit->setCursorPosition(int(text.size()));
        }
    };
    show(m_cashEdit, m_keypad.amountText());
    show(m_cardEdit, m_keypad.cardText());
    // The card field is used only when it is active in the keypad and really exists; otherwise
    // focus goes to the cash field.
    QLineEdit *active =
        m_keypad.active() == PaymentKeypad::Field::Card && m_cardEdit ? m_cardEdit : m_cashEdit;
    if (active && !active->hasFocus())
        active->setFocus();
}

// Keeps the keypad model in step with the edits: a click makes that field the active one for
// on-screen keys, and a physical key press is reported to the model before the edit handles it.
// Events are passed on, so the edits behave as usual.
bool FurtherPaymentFlow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_cashEdit)
            m_keypad.activateCash();
        else if (watched == m_cardEdit)
            m_keypad.activateCard();
    } else if (event->type() == QEvent::KeyPress && (watched == m_cashEdit || watched == m_cardEdit)) {
        m_keypad.keyboardPress();
    }
    return QObject::eventFilter(watched, event);
}

// Checks the entered sum, posts it as a further payment and reports the outcome. The check comes
// before m_posting is set, so a refused amount leaves the form and its texts as they were.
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
    // The receipt carries only this payment's cash and card. What was paid earlier goes separately
    // to the post as the linked count and total.
    m_receipt->receipt_gnk_receivedcash = payment->cash;
    m_receipt->receipt_gnk_receivedcard = payment->card;
    bool ok = false;
    bool busy = false;
    bool unknown = false;
    try {
        ok = co_await sendToAvanceOrCredit(*m_receipt, m_remaining, m_linked.linkedCount, m_linked.paidTotal,
                                           m_kind);
    } catch (const posting::PostingBusy &) {
        busy = true;
    } catch (const posting::NoReply &) {
        // The frame's strip tells the cashier that the outcome is unknown.
        unknown = true;
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "further payment failed:" << e.what();
    }
    if (!self)
        co_return;
    const bool closed = m_linkedClosed;
    // Must precede rebuildAmount(): while m_posting is true that method draws the progress bar
    // instead of the form.
    postEnded();
    if (closed)
        co_return;
    rebuildAmount();
    if (busy || unknown)
        co_return;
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

// Shows the posted receipt after a payment (true) or after closing the receipt as a sale (false).
// What happens next is decided when the sheet is destroyed, so every way of closing it runs
// through the same handler.
void FurtherPaymentFlow::showSuccess(bool payment)
{
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromUtf8("FurtherSuccess"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 24, 24, 24);
    col->addLayout(sheetParts::successHeading(panel));
    col->addWidget(new ReceiptContainer(*m_receipt, panel), 1);
    auto *close =
        button(payment ? trls(QString::fromUtf8("newSale")) : QString::fromUtf8("Закрыть"), kOrange, panel);
    close->setMinimumHeight(64);
    col->addWidget(close);
    StatefulShowBottomModal *sheet = StatefulShowBottomModal::open(panel);
    // Shared by both handlers below, since it must outlive this call. The button sets it before
    // closing the sheet, and the destroyed handler then reads it.
    auto viaButton = std::make_shared<bool>(false);
    connect(close, &QPushButton::clicked, sheet, [this, sheet, payment, viaButton] {
        *viaButton = true;
        if (payment)
            m_keypad.saleCompleted();
        OverlayHost::instance()->close(sheet);
    });
    connect(sheet, &QObject::destroyed, this, [this, payment, viaButton] {
        m_posting = false;
        // Closing the fiscalisation's success sheet ends the flow; so does "Новая продажа". Any other
        // close of a payment's success sheet goes back to the linked-receipts sheet, which reads the
        // linked receipts again so that a next payment counts the one just made.
        const bool toLinked = payment && !*viaButton;
        // The amount and kind sheets lie above the list sheet and are closed in either case. After
        // a fiscalisation that never opened them the pointers are null and are skipped.
        for (const QPointer<QWidget> &w : {m_amountSheet, m_kindSheet})
            if (w)
                OverlayHost::instance()->close(w);
        if (!toLinked) {
            // Closing the list sheet leads to linkedSheetClosed(), which deletes the flow.
            if (m_linkedSheet)
                OverlayHost::instance()->close(m_linkedSheet);
            return;
        }
        refreshLinked();
    });
}
