#include "pay_flow.h"

#include <QDebug>
#include <QLineEdit>
#include <cmath>
#include <memory>

#include "amount_sheet.h"
#include "kind_sheet.h"
#include "models/receipt.h"
#include "pay_sheet.h"
#include "payment_tiles.h"
#include "platform/logging.h"
#include "services/posting.h"
#include "services/receipt_postings.h"
#include "success_sheet.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/widgets/other/messages.h"
#include "utils/state.h"

namespace {

void closeSheet(QWidget *sheet)
{
    if (sheet)
        OverlayHost::instance()->close(sheet);
}

// Calls `onClosed` once when `sheet` leaves the overlay stack, however it goes.
template <typename F> void whenClosed(PaySheet *sheet, QObject *context, F onClosed)
{
    auto done = std::make_shared<bool>(false);
    auto once = [done, onClosed]() mutable {
        if (*done)
            return;
        *done = true;
        onClosed();
    };
    QObject::connect(OverlayHost::instance(), &OverlayHost::closed, context,
                     [sheet, once](QWidget *closed) mutable {
                         if (closed == sheet)
                             once();
                     });
    QObject::connect(sheet, &QObject::destroyed, context, once);
}

// "Ошибка продажи!" with its cause where the till knows it: the posting refuses to start while the
// printer is not connected or the shift is closed.
QString saleRefusal()
{
    if (state::printerError)
        return QStringLiteral("Ошибка продажи! Проверьте подключение принтера!");
    if (!state::isShiftOpen)
        return QStringLiteral("Ошибка продажи! Необходимо открыть смену!");
    return QStringLiteral("Ошибка продажи!");
}

} // namespace

PayFlow::PayFlow(QWidget *owner, Receipt *receipt)
    : QObject(owner), m_owner(owner), m_receipt(receipt ? receipt : &rootReceipt())
{
    setObjectName(QStringLiteral("PayFlow"));
    // The panel's first build fills the amount field with the total as it stands.
    m_keypad.prime(m_receipt->receipt_sum());
}

PayFlow::~PayFlow()
{
    // The sheets work on this flow's keypad and receipt: they go with it.
    for (const QPointer<PaySheet> &sheet : {m_successSheet, m_amountSheet, m_kindSheet}) {
        if (!sheet)
            continue;
        OverlayHost::instance()->close(sheet);
        delete sheet.data();
    }
}

KindSheet *PayFlow::kindPanel() const
{
    return m_kindSheet ? qobject_cast<KindSheet *>(m_kindSheet->content()) : nullptr;
}

AmountSheet *PayFlow::amountPanel() const
{
    return m_amountSheet ? qobject_cast<AmountSheet *>(m_amountSheet->content()) : nullptr;
}

SuccessSheet *PayFlow::successPanel() const
{
    return m_successSheet ? qobject_cast<SuccessSheet *>(m_successSheet->content()) : nullptr;
}

void PayFlow::pay()
{
    if (!m_receipt)
        return;
    if (!state::isShiftOpen) {
        snackBarError(QStringLiteral("Необходимо открыть смену!"), m_owner);
        return;
    }
    const double total = m_receipt->receipt_sum();
    if (!std::isfinite(total) || std::trunc(total) == 0) {
        snackBarError(QStringLiteral("Сумма не должна быть равна нулю!"), m_owner);
        return;
    }
    m_receipt->module_operation_type = opType::Sale;
    if (state::receiptKindTitle == QStringLiteral("Авансовый чек"))
        m_receipt->module_operation_type = opType::Advance;
    else if (state::receiptKindTitle == QStringLiteral("Кредитный чек"))
        m_receipt->module_operation_type = opType::Credit;
    if (m_kindSheet)
        return;

    auto *panel = new KindSheet(*m_receipt, m_application);
    connect(panel->tiles(), &PaymentTiles::tilePressed, this, &PayFlow::pressTile);
    connect(panel->tiles(), &PaymentTiles::applicationChosen, this,
            [this](const QString &value) { m_application = value; });
    connect(panel, &KindSheet::toPayPressed, this, &PayFlow::openAmountSheet);
    m_kindSheet = PaySheet::open(panel, true);
    QPointer<PaySheet> sheet = m_kindSheet;
    connect(panel, &KindSheet::backPressed, this, [sheet] { closeSheet(sheet); });
}

void PayFlow::pressTile(int index)
{
    if (!m_receipt || index < 0 || index >= int(paymentKinds().size()))
        return;
    const PaymentKind &kind = paymentKinds()[size_t(index)];
    state::paymentTypeIndex = index;
    state::paymentTypeTitle = kind.title;
    const double total = m_receipt->receipt_sum();
    if (kind.title == QStringLiteral("Карта")) {
        m_receipt->receipt_gnk_receivedcard = total;
        m_receipt->receipt_gnk_receivedcash = 0;
    } else if (kind.title == QStringLiteral("Наличные")) {
        m_receipt->receipt_gnk_receivedcash = total;
        m_receipt->receipt_gnk_receivedcard = 0;
    }
    state::receiptChange().flip();
}

void PayFlow::openAmountSheet()
{
    if (m_amountSheet || !m_receipt)
        return;
    const double total = m_receipt->receipt_sum();
    const QString kind = state::paymentTypeTitle;
    m_keypad.open(total, kind == QStringLiteral("Смешанная"));
    auto *panel = new AmountSheet(m_keypad, amountSheetTitle(kind), total);
    m_amountSheet = PaySheet::open(panel, false);
    QPointer<PaySheet> sheet = m_amountSheet;
    connect(panel, &AmountSheet::cancelPressed, this, [sheet] { closeSheet(sheet); });
    connect(panel, &AmountSheet::confirmPressed, this, [this] { confirm(); });
    whenClosed(m_amountSheet, this, [this] {
        m_keypad.close();
        m_busy = false;
    });
    panel->setBusy(m_busy);
    if (panel->amountField()) {
        panel->amountField()->setFocus();
        panel->amountField()->end(false);
    }
}

void PayFlow::setBusy(bool busy)
{
    m_busy = busy;
    if (AmountSheet *panel = amountPanel())
        panel->setBusy(busy);
}

QCoro::Task<void> PayFlow::confirm()
{
    // One sale at a time: a second confirmation while the first is under way does nothing.
    if (m_posting || posting::Guard::busy(posting::Kind::Sale) || !m_receipt)
        co_return;
    QPointer<PayFlow> self(this);
    Receipt &receipt = *m_receipt;
    QPointer<Receipt> receiptGuard(&receipt);
    setBusy(true);
    const std::optional<PaymentKeypad::Payment> payment = m_keypad.payment(state::paymentTypeTitle);
    if (!payment)
        co_return; // a field that is not a number: the spinner stays until the sheet is closed
    if (!paymentCoversReceipt(receipt.module_operation_type, payment->cash, payment->card,
                              receipt.receipt_sum())) {
        setBusy(false);
        snackBarError(QStringLiteral("Сумма оплаты меньше суммы чека!"), m_owner);
        co_return;
    }
    receipt.receipt_gnk_receivedcash = payment->cash;
    receipt.receipt_gnk_receivedcard = payment->card;

    m_posting = true;
    bool ok = false;
    bool failed = false;
    bool noReply = false;
    try {
        ok = co_await sendToBack(receipt);
    } catch (const posting::PostingBusy &) {
        if (self) {
            m_posting = false;
            setBusy(false);
        }
        co_return;
    } catch (const posting::NoReply &) {
        noReply = true;
    } catch (const std::exception &e) {
        qCWarning(lcSale).noquote() << "sale posting failed:" << e.what();
        failed = true;
    } catch (...) {
        qCWarning(lcSale) << "sale posting failed";
        failed = true;
    }
    if (!self) {
        // The panel went while the sale was posted: a fiscalised cart must not be sold again.
        if (ok && receiptGuard) {
            receiptGuard->clearReceipt();
            state::setStateFunc().flip();
        }
        co_return;
    }
    m_posting = false;
    if (noReply) {
        // The limit ran out: the frame's strip says so at once, and the sheet is usable again with
        // the cart as it was, so the cashier can check the receipt list and decide.
        setBusy(false);
        co_return;
    }
    if (failed || !m_receipt)
        co_return; // the result is unknown: no message here, the spinner stays until closed
    if (!ok) {
        setBusy(false);
        snackBarError(saleRefusal(), m_owner);
        co_return;
    }
    showSuccess();
    setBusy(false);
}

void PayFlow::showSuccess()
{
    // Shown also when the amount sheet was closed while the sale was under way, so that the
    // fiscalised receipt reaches the cashier and its closing empties the cart.
    auto *panel = new SuccessSheet(*m_receipt);
    m_successSheet = PaySheet::open(panel, true);
    QPointer<PaySheet> sheet = m_successSheet;
    connect(panel, &SuccessSheet::newSalePressed, this, [this, sheet] {
        if (m_receipt)
            m_receipt->clearReceipt();
        m_keypad.saleCompleted();
        closeSheet(sheet);
    });
    whenClosed(m_successSheet, this, [this] { closeAfterSuccess(); });
    emit saleCompleted();
}

void PayFlow::closeAfterSuccess()
{
    if (m_receipt)
        m_receipt->clearReceipt();
    // The next receipt is a sale again: an advance or credit receipt is chosen for one receipt.
    state::receiptKindTitle = QStringLiteral("Продажа");
    m_keypad.saleCompleted();
    state::setStateFunc().flip();
    closeSheet(m_amountSheet);
    closeSheet(m_kindSheet);
}
