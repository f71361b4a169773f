#pragma once

// The on-screen keypad of the amount sheets, the sale desk's and the further payment's: "C" and
// backspace above the digits 7 8 9 / 4 5 6 / 1 2 3, a wide "0" and "." below them, and at the right
// the column of quick keys "Без сдачи", "+ 5.000", "+ 10.000", "+ 50.000", "+ 100.000". Every key goes
// to the keypad model, and keyApplied() follows so the sheet shows what the model then holds.

#include <QPushButton>
#include <QWidget>

class PaymentKeypad;
class QTimer;

// A keypad key: a press, and a long press (held for half a second) that replaces it.
class KeypadKey : public QPushButton
{
    Q_OBJECT
public:
    KeypadKey(const QString &text, QWidget *parent = nullptr);

signals:
    void tapped();
    void longPressed();

private:
    QTimer *m_hold;
    bool m_long = false;
};

class AmountKeypad : public QWidget
{
    Q_OBJECT
public:
    explicit AmountKeypad(PaymentKeypad &keypad, QWidget *parent = nullptr);

    // A key by its accessible name ("7", "C", "Удалить", "Без сдачи", "+ 5.000").
    KeypadKey *key(const QString &name) const;
    // The side of a round key.
    static int keySide();

signals:
    void keyApplied();

private:
    KeypadKey *makeKey(const QString &label, const QString &style);
    void run(void (*rule)(PaymentKeypad &));

    PaymentKeypad &m_keypad;
};
