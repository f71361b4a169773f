/*
 * Holds the amounts of a payment as texts a cashier can edit, and works out the change and the
 * split between cash and card from them. Keys and typed edits change a field; readField then turns
 * the text back into a number, and recomputeChange or bringInStep brings the rest in line with the
 * total. open or prime sets that total, against which the caps, the split and the change are
 * measured. The replace flag, shared by the keys, decides whether the next digit starts a new
 * amount.
 */
#include "payment_keypad.h"

#include <QRegularExpression>
#include <algorithm>

#include "receipt.h"
#include "utils/format.h"
#include "utils/json.h"
#include "utils/numbers.h"

namespace {

QString money(double value, bool twoDecimals = false)
{
    return formatNumber(doubleText(value), false, twoDecimals);
}

// A field read as an amount; empty counts as 0, unreadable as nothing.
std::optional<double> readField(const QString &text)
{
    if (strimerText(text).isEmpty())
        return 0.0;
    try {
        return strimer(text);
    } catch (const ConversionError &) {
        // Callers decide what unreadable text means: recomputeChange keeps the old change, while
        // bringInStep counts it as 0.
        return std::nullopt;
    }
}

bool hasSeparator(const QString &text)
{
    // The keys write a comma but typed text may hold a point, so either one counts.
    return text.contains(u',') || text.contains(u'.');
}

// Digits, points, commas and white space pass; everything else typed is dropped.
QString keepAmountCharacters(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isDigit() || c == u'.' || c == u',' || c.isSpace())
            out += c;
    return out;
}

// The mixed layout's cash field keeps only its leading plain amount: digits, one point, two decimals.
QString leadingPlainAmount(const QString &text)
{
    // Every part is optional, so the pattern always matches: "12.345" gives "12.34" and "abc"
    // gives an empty text.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)?\\.?\\d{0,2}"));
    return leading.match(text).captured(0);
}

} // namespace

void PaymentKeypad::open(double total, bool mixed)
{
    m_total = total;
    m_mixed = mixed;
    m_amount = money(total);
    m_change = 0;
}

void PaymentKeypad::prime(double total)
{
    m_total = total;
    QString text = QString::number(total, 'f', 2);
    // 1234.5 is "1234,50" after this step, before formatNumber puts in the digit groups.
    text.replace(u'.', u',');
    try {
        m_amount = formatNumber(text, false);
    } catch (const ConversionError &) {
        m_amount = text; // not finite: nothing a cashier could type
    }
    m_change = 0;
}

bool PaymentKeypad::acceptCharacter(QString &field, QChar c)
{
    if (c == u',' || c == u'.') {
        if (hasSeparator(field))
            return false;
        field += c;
        return true;
    }
    try {
        // The whole text is formatted again because a new digit shifts the groups: "5 000" and 7
        // give "50 007". The field is written only after the limit check, so a refused digit, such
        // as one more 9 after 9 999 999 999, leaves it as it was.
        const QString formatted = formatNumber(field + c, false);
        if (strimer(formatted) >= amountLimit)
            return false;
        field = formatted;
        return true;
    } catch (const ConversionError &) {
        return false; // the field held typed text that is not a number
    }
}

void PaymentKeypad::digit(int d)
{
    if (d < 0 || d > 9)
        return;
    if (m_cap) {
        cappedDigit(d);
        return;
    }
    QString &field = edited();
    // Clearing comes before the digit is added, so 5 pressed on a shown 12 000 gives 5 and not 120
    // 005. The flag then drops, and further digits append.
    if (m_replace) {
        field.clear();
        m_replace = false;
    }
    acceptCharacter(field, QChar(u'0' + d));
    if (m_mixed)
        bringInStep(m_active == Field::Card ? Field::Card : Field::Amount);
    // This comes last because bringInStep may have lowered the amount or refilled it. With a total
    // of 10 000 and 3 000 entered, the change is -7 000.
    recomputeChange();
}

void PaymentKeypad::cappedDigit(int d)
{
    QString &field = edited();
    if (m_replace) {
        field.clear();
        m_replace = false;
    }
    acceptCharacter(field, QChar(u'0' + d));
    // "0" does not cap the cash amount; in the mixed layout the other field still follows it.
    if (d == 0) {
        if (m_mixed)
            bringInStep(m_active);
        return;
    }
    const std::optional<double> amount = readField(m_amount);
    if (!amount)
        return;
    // With 5 000 left to pay, 6 000 becomes 5 000, and the card part goes to zero because nothing
    // is left for it.
    if (*amount >= m_total) {
        m_amount = money(m_total);
        m_card = QStringLiteral("0.0");
        return;
    }
    if (m_mixed)
        bringInStep(m_active == Field::Card ? Field::Card : Field::Amount);
}

void PaymentKeypad::separator()
{
    acceptCharacter(edited(), u',');
}

void PaymentKeypad::clearAll()
{
    m_amount.clear();
    m_card.clear();
    recomputeChange();
}

void PaymentKeypad::backspace()
{
    try {
        m_amount = backspaceSharp(m_amount);
    } catch (const ConversionError &) {
        m_amount.chop(1); // typed text that is not a number: drop the character as it is
    }
    recomputeChange();
}

void PaymentKeypad::backspaceLong()
{
    m_amount.clear();
    recomputeChange();
}

void PaymentKeypad::quickAdd(int sums)
{
    m_replace = true;
    // One empty field is enough to start both from zero. In the single-field layout without the
    // cap, an empty card field makes the first "+ 5.000" on a shown 12 000 give 5 000, and the
    // second 10 000.
    if (m_amount.isEmpty() || m_card.isEmpty()) {
        m_amount = QStringLiteral("0.0");
        m_card = QStringLiteral("0.0");
    }
    // In the mixed layout the cash starts from what the card leaves, so presses do not add up: a
    // total of 10 000 with 4 000 on the card gives 6 000, and "+ 5.000" makes it 11 000 each time,
    // or 10 000 when capped.
    if (m_mixed) {
        double card = readField(m_card).value_or(0);
        if (card > m_total) {
            m_card = money(m_total, true);
            card = m_total;
        }
        m_amount = money(m_total - card);
    }
    const std::optional<double> amount = readField(m_amount);
    if (amount)
        m_amount = money(m_cap ? std::min(*amount + sums, m_total) : *amount + sums);
    recomputeChange();
}

void PaymentKeypad::noChange()
{
    m_replace = true;
    m_change = 0;
    m_amount = money(m_total);
    if (m_mixed)
        m_card = QStringLiteral("0,0");
}

void PaymentKeypad::typed(Field field, const QString &text)
{
    if (!m_mixed)
        field = Field::Amount;
    QString &target = field == Field::Card ? m_card : m_amount;
    target = m_mixed && field == Field::Amount ? leadingPlainAmount(text) : keepAmountCharacters(text);
    // An edit made after keypad input without a key press (a paste) is left as it is.
    if (!m_replace)
        return;
    if (m_mixed || m_cap) {
        bringInStep(field);
        return;
    }
    // An emptied field is read as zero, so the change becomes minus the total.
    const QString plain = strimerText(target).isEmpty() ? QStringLiteral("0.0") : strimerText(target);
    try {
        const double value = strimer(plain);
        m_change = value - m_total;
        m_amount = formatNumber(plain, false);
    } catch (const ConversionError &) {
        // Not a number (such as 1.2.3): the field keeps what was typed and the change stays.
    }
}

void PaymentKeypad::bringInStep(Field editedField)
{
    QString &edit = editedField == Field::Card ? m_card : m_amount;
    QString &other = editedField == Field::Card ? m_amount : m_card;
    // The edit is cut to the total before the rest is worked out, which keeps the other field from
    // going negative. With a total of 10 000, an edit of 12 000 becomes 10 000 and leaves 0, while
    // 3 000 leaves 7 000.
    double e = readField(edit).value_or(0);
    if (e > m_total) {
        edit = money(m_total);
        e = m_total;
    }
    other = money(m_total - e);
}

void PaymentKeypad::recomputeChange()
{
    const std::optional<double> amount = readField(m_amount);
    if (amount)
        m_change = *amount - m_total;
}

std::optional<QString> PaymentKeypad::amountPlain() const
{
    const std::optional<double> amount = readField(m_amount);
    if (!amount)
        return std::nullopt;
    return doubleText(*amount);
}

std::optional<PaymentKeypad::Payment> PaymentKeypad::payment(const QString &paymentTypeTitle) const
{
    // An unreadable amount stops every kind of payment; the card field is read only for the mixed
    // kind, so text left in it does not affect the others.
    const std::optional<double> amount = readField(m_amount);
    if (!amount)
        return std::nullopt;
    if (paymentTypeTitle == QStringLiteral("Карта"))
        return Payment{0, *amount};
    if (paymentTypeTitle == QStringLiteral("Смешанная")) {
        const std::optional<double> card = readField(m_card);
        if (!card)
            return std::nullopt;
        return Payment{*amount, *card};
    }
    return Payment{*amount, 0};
}

bool paymentCoversReceipt(int operationType, double cash, double card, double total)
{
    if (operationType != opType::Sale)
        return true;
    // Cash and card are cut separately, so fractions below a tiyin do not add up to one: 10.006
    // and 10.006 count as 20.00, not 20.01.
    return tiyinCut(cash) + tiyinCut(card) >= tiyinCut(total);
}
