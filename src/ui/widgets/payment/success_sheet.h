#pragma once

// The success sheet's panel: "Успешно!" with a check, the fiscalised receipt as the receipt view
// shows it, and the "Новая продажа" button.

#include <QWidget>

class QPushButton;
class Receipt;
class ReceiptContainer;

class SuccessSheet : public QWidget
{
    Q_OBJECT
public:
    // The receipt is read once, now.
    explicit SuccessSheet(const Receipt &receipt, QWidget *parent = nullptr);

    ReceiptContainer *receiptView() const { return m_view; }
    QPushButton *newSaleButton() const { return m_newSale; }

signals:
    void newSalePressed();

private:
    ReceiptContainer *m_view = nullptr;
    QPushButton *m_newSale = nullptr;
};
