#pragma once

// The payment of the sale desk, from the pay button to the emptied cart: the pay handler's checks,
// the payment-kind sheet, the amount sheet with its keypad and the confirmation that posts the root
// receipt, and the success sheet. One flow lives with the cart panel it works for and keeps, while
// that panel lives, the chosen payment application, the amount fields and the keypad's modes.

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "models/payment_keypad.h"
#include "models/receipt.h"
#include "pay_sheet.h"

class AmountSheet;
class KindSheet;
class SuccessSheet;
class QWidget;

class PayFlow : public QObject
{
    Q_OBJECT
public:
    // `owner` is the widget the flow works for (the cart panel); the flow is its child. The receipt
    // is the root receipt unless a test gives its own.
    explicit PayFlow(QWidget *owner, Receipt *receipt = nullptr);
    ~PayFlow() override;

    // The pay handler: checks the shift and the total, sets the operation type from the receipt
    // kind and opens the payment-kind sheet.
    void pay();

    // A press on payment tile `index` of the payment-kind sheet.
    void pressTile(int index);
    // The to-pay button: the amount sheet, its field filled with the total.
    void openAmountSheet();
    // "Подтвердить".
    QCoro::Task<void> confirm();

    PaymentKeypad &keypad() { return m_keypad; }
    QString application() const { return m_application; }
    bool busy() const { return m_busy; }
    // A sale posted by this flow is still waiting for the service's answer.
    bool posting() const { return m_posting; }

    PaySheet *kindSheet() const { return m_kindSheet; }
    PaySheet *amountSheet() const { return m_amountSheet; }
    PaySheet *successSheet() const { return m_successSheet; }
    KindSheet *kindPanel() const;
    AmountSheet *amountPanel() const;
    SuccessSheet *successPanel() const;

signals:
    // The receipt was fiscalised and the success sheet opened.
    void saleCompleted();

private:
    void setBusy(bool busy);
    void showSuccess();
    void closeAfterSuccess();

    QPointer<QWidget> m_owner;
    QPointer<Receipt> m_receipt; // the root receipt may go first when the application ends
    PaymentKeypad m_keypad;
    QString m_application = QStringLiteral("payme");
    bool m_busy = false;
    bool m_posting = false;
    QPointer<PaySheet> m_kindSheet;
    QPointer<PaySheet> m_amountSheet;
    QPointer<PaySheet> m_successSheet;
};
