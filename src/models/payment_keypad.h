#pragma once

// The amount sheet's keypad as a model without widgets: the two fields (the amount received, which
// is the cash field of the mixed layout, and the card field), replace mode, the change, and every
// key's rule. The sheet shows the texts and forwards keys and typed edits; the rules live here so
// they are tested without a display. Amount texts are money texts as formatNumber writes them
// without currency: U+00A0 between digit groups and "," before the decimals.

#include <QString>
#include <optional>

class PaymentKeypad
{
public:
    enum class Field { Amount, Card };

    // Amounts at or above this are refused by the digit keys: the largest is 9 999 999 999,99.
    static constexpr double amountLimit = 9999999999.991;

    // Opening the amount sheet: the amount field shows the total and the change is 0. The card
    // field keeps what it held; mixed chooses the two-field layout.
    void open(double total, bool mixed);
    // Before the first opening: the amount field shows the total with two decimals, the change 0.
    void prime(double total);
    // The further payment's rules: the cash amount is held at or below the total (what remains) by
    // the digit keys "1" to "9", the quick-add keys and typed amounts; "0" does not cap. Every key
    // edits the active field, as on the sale desk.
    void setCapAtTotal(bool cap) { m_cap = cap; }
    bool capAtTotal() const { return m_cap; }
    // Closing the amount sheet in any way: the next digit key starts a new amount.
    void close() { m_replace = true; }

    void digit(int d);
    // The "." key: a "," unless the edited field already holds a separator.
    void separator();
    // "C": both fields emptied.
    void clearAll();
    // Backspace acts on the amount field whichever field is active; the long press empties it.
    void backspace();
    void backspaceLong();
    // "+ 5.000" and the other quick keys, with their amount in sums.
    void quickAdd(int sums);
    // "Без сдачи": the exact total.
    void noChange();

    void activateCard() { m_active = Field::Card; }
    void activateCash() { m_active = Field::Amount; }

    // A key pressed on the keyboard while a field has the focus: the next keypad digit starts anew.
    void keyboardPress() { m_replace = true; }
    // The text of a field after an edit typed on the keyboard (before the input filter).
    void typed(Field field, const QString &text);

    // After a completed sale: the card split is forgotten.
    void saleCompleted() { m_card.clear(); }

    // What the confirmation posts: cash and card by the payment kind's title ("Карта",
    // "Наличные", "Смешанная"; anything else is the QR code). Nothing when a field that counts
    // cannot be read as a number.
    struct Payment
    {
        double cash = 0;
        double card = 0;
    };
    std::optional<Payment> payment(const QString &paymentTypeTitle) const;

    const QString &amountText() const { return m_amount; }
    const QString &cardText() const { return m_card; }
    double change() const { return m_change; }
    double total() const { return m_total; }
    bool mixed() const { return m_mixed; }
    bool replaceMode() const { return m_replace; }
    Field active() const { return m_active; }
    // The amount field in its plain decimal form, "0.0" when empty; nothing when unreadable.
    std::optional<QString> amountPlain() const;

private:
    QString &edited() { return m_mixed && m_active == Field::Card ? m_card : m_amount; }
    bool acceptCharacter(QString &field, QChar c);
    void recomputeChange();
    void bringInStep(Field edited);
    void cappedDigit(int d);

    QString m_amount;
    QString m_card;
    double m_total = 0;
    double m_change = 0;
    bool m_mixed = false;
    bool m_replace = true;
    Field m_active = Field::Amount;
    bool m_cap = false;
};

// Whether a confirmed payment may be posted for a receipt of this operation type: a sale only when
// cash + card cover its total, each cut to whole tiyin (so the exact total of 1 234.5678 paid as
// 1 234,56 is covered); advance and credit receipts may be paid in part.
bool paymentCoversReceipt(int operationType, double cash, double card, double total);
