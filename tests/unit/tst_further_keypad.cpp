/*
 * Drives a PaymentKeypad through scripted key presses with its cap switched on and compares the
 * texts of the cash and card fields afterwards. Each row gives the mixed flag and a line of steps;
 * run() turns the steps into calls on a keypad opened with 150 000 to pay. The rows show how an
 * entry in one field is limited to that sum and how the other field follows it. A fresh keypad per
 * row keeps the rows independent.
 */
#include <QtTest>

#include "models/payment_keypad.h"

namespace {

QString m(QString s)
{
    return s.replace('_', QChar(0xA0));
}

// Steps: a digit, "." , "C", "+N" quick-add, "=" exact amount, "card"/"cash" activate a field,
// "A=text"/"K=text" typed into the cash or card field after a key press.
void run(PaymentKeypad &k, const QString &steps)
{
    // Steps are separated by blanks, so a typed text cannot contain one. A word that matches no
    // branch is passed over without an error, so a new kind of step needs its own branch here.
    for (const QString &s : steps.split(' ', Qt::SkipEmptyParts)) {
        if (s.size() == 1 && s[0].isDigit())
            k.digit(s.toInt());
        else if (s == ".")
            k.separator();
        else if (s == "C")
            k.clearAll();
        else if (s.startsWith('+'))
            k.quickAdd(s.mid(1).toInt());
        else if (s == "=")
            k.noChange();
        else if (s == "card")
            k.activateCard();
        else if (s == "cash")
            k.activateCash();
        else if (s.startsWith("A=") || s.startsWith("K=")) {
            // The key press is reported before the new text, in the order in which typing on a
            // keyboard produces them.
            k.keyboardPress();
            k.typed(s[0] == 'A' ? PaymentKeypad::Field::Amount : PaymentKeypad::Field::Card, s.mid(2));
        }
    }
}

} // namespace

class tst_FurtherKeypad : public QObject
{
    Q_OBJECT

private slots:
    void capsAtWhatRemains_data();
    void capsAtWhatRemains();
};

void tst_FurtherKeypad::capsAtWhatRemains_data()
{
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<QString>("card");

    // 150 000 remain; amounts in the plain form keep the one decimal of whole amounts.
    QTest::newRow("opening shows what remains") << false << "" << m("150_000,0") << "";
    QTest::newRow("a digit starts anew") << false << "5 0"
                                         << "50"
                                         << "";
    QTest::newRow("zero starts anew too") << false << "0"
                                          << "0"
                                          << "";
    // 199999 exceeds 150 000, so the cash falls back to the limit and the card shows zero. Zeros
    // from keypad digits and quick-adds are expected as "0.0", those after typed text or "=" as
    // "0,0".
    QTest::newRow("a digit reaching the rest caps") << false << "1 9 9 9 9 9" << m("150_000,0") << "0.0";
    // In the plain form a zero key is not checked against the limit, so 500 000 stays although 150
    // 000 remain.
    QTest::newRow("zero does not cap") << false << "5 0 0 0 0 0" << m("500_000") << "";
    QTest::newRow("quick-add from empty card field") << false << "+50000" << m("50_000,0") << "0.0";
    // Four additions would make 200 000; the sum stops at 150 000.
    QTest::newRow("quick-add stops at the rest")
        << false << "+50000 +50000 +50000 +50000" << m("150_000,0") << "0.0";
    QTest::newRow("separator on a separator") << false << "1 5 0 0 . ." << m("1_500,") << "";
    QTest::newRow("third decimal dropped") << false << "1 5 0 0 . 5 5 5" << m("1_500,55") << "";
    QTest::newRow("typed above the rest caps") << false << "A=200000" << m("150_000,0") << "0,0";
    // The field being typed into keeps the text as entered, ungrouped. The other one is computed,
    // 150 000 - 100 000, and formatted.
    QTest::newRow("typed below leaves the rest on the card") << false << "A=100000"
                                                             << "100000" << m("50_000,0");
    // The cash already covers the whole sum, so nothing is left for the card and the digit is
    // lost.
    QTest::newRow("mixed: card digit at cash 150 000 keeps cash")
        << true << "card 5" << m("150_000,0") << "0.0";
    QTest::newRow("mixed: typed card leaves the rest") << true << "K=30000" << m("120_000,0") << "30000";
    QTest::newRow("mixed: typed card capped") << true << "K=200000"
                                              << "0,0" << m("150_000,0");
    QTest::newRow("mixed: exact amount") << true << "=" << m("150_000,0") << "0,0";
    // Every key edits the active field: "0" and "." too.
    QTest::newRow("mixed: card keys after C") << true << "C card 5 0 0 0" << m("145_000,0") << m("5_000");
    // Unlike the 5 above, a zero takes nothing from the sum and stays visible in the card field.
    QTest::newRow("mixed: card zero after opening") << true << "card 0" << m("150_000,0") << "0";
    // 150 000 - 12,5 leaves 149 987,5: the cash follows fractions of the card as well.
    QTest::newRow("mixed: card separator") << true << "C card 1 2 . 5" << m("149_987,5") << m("12,5");
    QTest::newRow("mixed: cash zeros keep the card in step") << true << "C cash 5 0 0"
                                                             << "500" << m("149_500,0");
    // 500 000 on the card is capped at 150 000, here by a zero key, which has no such effect in
    // the plain form.
    QTest::newRow("mixed: card zeros capped at the rest") << true << "C card 5 0 0 0 0 0"
                                                          << "0,0" << m("150_000,0");
}

void tst_FurtherKeypad::capsAtWhatRemains()
{
    QFETCH(bool, mixed);
    QFETCH(QString, steps);
    QFETCH(QString, cash);
    QFETCH(QString, card);

    PaymentKeypad k;
    // The cap is set before open(), so it holds from the opening text on. Both fields are compared
    // after the last step only; texts in between are not checked.
    k.setCapAtTotal(true);
    k.open(150000, mixed);
    run(k, steps);
    QCOMPARE(k.amountText(), cash);
    QCOMPARE(k.cardText(), card);
}

QTEST_GUILESS_MAIN(tst_FurtherKeypad)
#include "tst_further_keypad.moc"
