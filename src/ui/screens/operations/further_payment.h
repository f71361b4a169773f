#pragma once

// Further payments on advance and credit receipts: the look-up of the linked receipts, the
// linked-receipts sheet, closing a paid receipt as a sale, the payment-kind sheet and the amount
// sheet with its keypad. One flow per press of "Дополнить".

#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

#include "models/further_payment.h"
#include "models/payment_keypad.h"
#include "models/receipt.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;
class ReceiptListScreen;

class FurtherPaymentFlow : public QObject
{
    Q_OBJECT
public:
    FurtherPaymentFlow(const Receipt &chosen, ReceiptListScreen *screen);
    ~FurtherPaymentFlow() override;

    // Looks the linked receipts up and opens the linked-receipts sheet, or shows the failure.
    static QCoro::Task<void> start(const Receipt &chosen, ReceiptListScreen *screen);

    Receipt &receipt() { return *m_receipt; }
    int kind() const { return m_kind; }
    const LinkedPayments &linked() const { return m_linked; }
    double remaining() const { return m_remaining; }
    PaymentKeypad &keypad() { return m_keypad; }
    bool isPosting() const { return m_posting; }
    QWidget *linkedSheet() const { return m_linkedSheet; }
    QWidget *kindSheet() const { return m_kindSheet; }
    QWidget *amountSheet() const { return m_amountSheet; }

    QCoro::Task<void> fiscalise();
    void selectPaymentType(int index);
    void openKindSheet();
    void openAmountEntry();
    QCoro::Task<void> confirm();

signals:
    void posted();
    // The linked receipts were read again and the linked-receipts sheet redrawn.
    void linkedRefreshed();

private:
    // GET /api/v1/operations/find for the chosen receipt; throws on any failure.
    QCoro::Task<LinkedPayments> lookUp();
    QCoro::Task<void> refreshLinked();
    void rebuildLinked();
    void showSuccess(bool payment);
    void rebuildAmount();
    void showAmountTexts();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void linkedSheetClosed();
    void postEnded();

    std::unique_ptr<Receipt> m_chosen; // as chosen; every look-up and new payment starts from it
    std::unique_ptr<Receipt> m_receipt;
    QPointer<ReceiptListScreen> m_screen;
    int m_kind = opType::Advance;
    LinkedPayments m_linked;
    double m_remaining = 0;
    bool m_posting = false;
    bool m_linkedClosed = false;
    bool m_refreshing = false;
    PaymentKeypad m_keypad;
    QPointer<QWidget> m_linkedSheet, m_kindSheet, m_amountSheet;
    QWidget *m_linkedPanel = nullptr;
    QVBoxLayout *m_linkedCol = nullptr;
    QWidget *m_kindPanel = nullptr;
    QWidget *m_amountPanel = nullptr;
    QVBoxLayout *m_amountCol = nullptr;
    QPointer<QLineEdit> m_cashEdit, m_cardEdit;
};
