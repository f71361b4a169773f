#pragma once

// The amount sheet's panel: the total to pay, the amount received (and in the mixed layout the card
// part), the change row, the keypad with its quick keys, and "Отменить" / "Подтвердить". Every key
// and every typed edit goes to the keypad model, and the panel shows what the model then holds.
// While busy it shows only a spinner.

#include <QPushButton>
#include <QWidget>

#include "amount_keypad.h"

class PaymentKeypad;
class QLabel;
class QLineEdit;
class QStackedWidget;

class AmountSheet : public QWidget
{
    Q_OBJECT
public:
    AmountSheet(PaymentKeypad &keypad, const QString &title, double total, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool busy() const;
    // Shows the fields, the caret and the change row as the keypad holds them.
    void sync();

    QLineEdit *amountField() const { return m_amount; }
    QLineEdit *cardField() const { return m_card; }
    // The change row as shown: its caption and its amount.
    QString changeCaption() const;
    QString changeAmount() const;
    // A key or button of the panel by its text ("7", "C", "Удалить", "+ 5.000", "Подтвердить").
    QAbstractButton *button(const QString &name) const;

signals:
    void cancelPressed();
    void confirmPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildForm(const QString &title);
    void afterKey();
    void typed(QLineEdit *field);

    PaymentKeypad &m_keypad;
    double m_total;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_spinner = nullptr;
    QLineEdit *m_amount = nullptr;
    QLineEdit *m_card = nullptr;
    QWidget *m_changeRow = nullptr;
    QLabel *m_changeCaption = nullptr;
    QLabel *m_changeValue = nullptr;
    AmountKeypad *m_pad = nullptr;
};
