/*
 * Plays scripted key sequences on a PaymentKeypad and checks the texts of the two fields, the
 * change, and the split into cash and card. run() opens the sheet with a total and a layout and
 * then carries out the steps one after another, so each row describes a whole visit to the sheet.
 * sequences() reads the fields and the change afterwards, and payment() asks for the amounts to
 * post under a payment title. coversReceipt() needs no keypad and tests the check made before
 * posting.
 */
#include <QTest>

#include "models/payment_keypad.h"

// Key sequences on the amount sheet's keypad, written as space-separated steps:
//   0-9 digit, "." separator, C, BS (backspace), BSL (long backspace), +N quick key,
//   NC ("Без сдачи"), cash / card (activate a field), kb (a keyboard key press),
//   A=text / K=text (text typed into the amount / card field), open, close, done (sale completed).
namespace {

// The groups of thousands are separated by this character, which looks like a blank in a failure
// message but does not equal one.
const QChar nb(0x00A0);

QString m(QString s)
{
    return s.replace(u'_', nb); // "_" in the expected texts stands for the no-break space
}

// The sheet is opened before the first step, so a row with no steps shows the state right after
// opening. The "open" step opens it again with the same total and layout.
void run(PaymentKeypad &k, double total, bool mixed, const QString &steps)
{
    k.open(total, mixed);
    // Splitting an empty text would otherwise give one empty step, which no branch knows. As
    // blanks divide the steps, a typed text cannot contain one.
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        // The length check keeps longer steps out of this branch. The prefixes "+", "A=" and "K="
        // are followed by their argument, while the other steps are matched whole.
        if (step.size() == 1 && step[0].isDigit())
            k.digit(step[0].digitValue());
        else if (step == u".")
            k.separator();
        else if (step == u"C")
            k.clearAll();
        else if (step == u"BS")
            k.backspace();
        else if (step == u"BSL")
            k.backspaceLong();
        else if (step.startsWith(u'+'))
            k.quickAdd(step.mid(1).toInt());
        else if (step == u"NC")
            k.noChange();
        else if (step == u"cash")
            k.activateCash();
        else if (step == u"card")
            k.activateCard();
        else if (step == u"kb")
            k.keyboardPress();
        else if (step.startsWith(u"A="))
            k.typed(PaymentKeypad::Field::Amount, step.mid(2));
        else if (step.startsWith(u"K="))
            k.typed(PaymentKeypad::Field::Card, step.mid(2));
        else if (step == u"open")
            k.open(total, mixed);
        else if (step == u"close")
            k.close();
        else if (step == u"done")
            k.saleCompleted();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

class tst_payment_keypad : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("card");
        QTest::addColumn<double>("change");

        QTest::newRow("opening shows the total") << 150000.0 << false << "" << m("150_000,0") << "" << 0.0;
        // The opening total is there to be replaced: the first digit wipes it instead of being
        // added. The change is the amount less the total, 5 - 150000 = -149995.
        QTest::newRow("first digit replaces") << 150000.0 << false << "5"
                                              << "5"
                                              << "" << -149995.0;
        // The third decimal and the second separator are ignored, which leaves 123.45 and a change
        // of 123.45 - 150000 = -149876.55.
        QTest::newRow("two decimals, one separator") << 150000.0 << false << "1 2 3 . 4 5 6 ."
                                                     << "123,45"
                                                     << "" << -149876.55;
        QTest::newRow("separator in replace mode keeps the total")
            << 150000.0 << false << "." << m("150_000,0") << "" << 0.0;
        // The eleventh 9 before the separator is refused and so is the third after it. A refused
        // digit does not block the separator.
        QTest::newRow("limit refuses a digit, decimals still fit")
            << 150000.0 << false << "9 9 9 9 9 9 9 9 9 9 9 . 9 9 9" << m("9_999_999_999,99") << ""
            << 9999999999.99 - 150000.0;
        // After keyboard input the next keypad digit replaces the text, so 7 does not become 1237.
        QTest::newRow("keyboard then keypad starts anew") << 150000.0 << false << "1 2 kb A=123 7"
                                                          << "7"
                                                          << "" << -149993.0;
        // Typed text is grouped again but gets no ",0" added, unlike the total shown on opening.
        QTest::newRow("typed text rewritten, change follows")
            << 150000.0 << false << "kb A=160000" << m("160_000") << "" << 10000.0;
        // Emptying the field by typing writes "0,0", whereas C and the long backspace below leave
        // it empty. The change is the same either way.
        QTest::newRow("typed empty field reads 0,0") << 150000.0 << false << "kb A="
                                                     << "0,0"
                                                     << "" << -150000.0;
        // Text that cannot be read as a number is left for the user to correct, and the change
        // keeps its last value, here the 0 from opening.
        QTest::newRow("typed unreadable text stays") << 150000.0 << false << "kb A=1.2.3"
                                                     << "1.2.3"
                                                     << "" << 0.0;
        QTest::newRow("typed letters filtered out") << 150000.0 << false << "kb A=12a3"
                                                    << "123"
                                                    << "" << -149877.0;
        // There is no keyboard press before the paste, so the letter is filtered out but the
        // change is not worked out again: it still belongs to the 1, as 1 - 150000 = -149999.
        QTest::newRow("paste after keypad input not processed") << 150000.0 << false << "1 A=1x5"
                                                                << "15"
                                                                << "" << -149999.0;
        // The first quick key replaces the opening total and the second adds to it: 5000 + 10000 =
        // 15000. The card field is filled with "0.0" as a side effect.
        QTest::newRow("quick keys at the first payment")
            << 150000.0 << false << "+5000 +10000" << m("15_000,0") << "0.0" << -135000.0;
        QTest::newRow("digit after quick keys starts anew") << 150000.0 << false << "+5000 +10000 2"
                                                            << "2"
                                                            << "0.0" << -149998.0;
        // Closing without a sale does not forget that a quick key was used. The reopened sheet
        // shows the total, and +5000 now adds to it: 155000.
        QTest::newRow("quick key after a cancelled sheet adds to the total")
            << 150000.0 << false << "+5000 close open +5000" << m("155_000,0") << "0.0" << 5000.0;
        QTest::newRow("C empties both, then a quick key") << 150000.0 << false << "C"
                                                          << ""
                                                          << "" << -150000.0;
        QTest::newRow("C then +10000")
            << 150000.0 << false << "C +10000" << m("10_000,0") << "0.0" << -140000.0;
        QTest::newRow("Без сдачи") << 150000.0 << false << "5 NC" << m("150_000,0") << "" << 0.0;
        // In the mixed layout the card field is set to "0,0" as well, since the cash covers
        // everything.
        QTest::newRow("Без сдачи, mixed") << 150000.0 << true << "5 NC" << m("150_000,0") << "0,0" << 0.0;
        // Removing the last 0 of "150 000,0" leaves a loose comma, which disappears when the text
        // is formatted again.
        QTest::newRow("backspace formats again") << 150000.0 << false << "BS" << m("150_000") << "" << 0.0;
        QTest::newRow("long backspace empties") << 150000.0 << false << "BSL"
                                                << ""
                                                << "" << -150000.0;
        // The card takes what the cash leaves over: 100000 - 40000 = 60000. The change looks at
        // the cash field alone, 40000 - 100000 = -60000.
        QTest::newRow("mixed: cash digits fill the card")
            << 100000.0 << true << "4 0 0 0 0" << m("40_000") << m("60_000,0") << -60000.0;
        // Typed input in the mixed layout keeps the fields in step; the change row is not shown there.
        QTest::newRow("mixed: card typed over the total") << 100000.0 << true << "4 0 0 0 0 kb K= K=120000"
                                                          << "0,0" << m("100_000,0") << -60000.0;
        // The same the other way round: 25000 by card leaves 75000 in cash.
        QTest::newRow("mixed: card digits fill the cash")
            << 100000.0 << true << "card 2 5 0 0 0" << m("75_000,0") << m("25_000") << -25000.0;
        QTest::newRow("mixed: card separator")
            << 100000.0 << true << "C card 1 2 . 5" << m("99_987,5") << m("12,5") << -12.5;
        // The card field is active, yet the backspace takes the decimal zero from the cash text
        // "99 998,0" and leaves the card at 2.
        QTest::newRow("mixed: backspace acts on the cash field")
            << 100000.0 << true << "card 2 BS" << m("99_998") << "2" << -2.0;
        // The cash becomes the rest after the card plus the key's amount: 100000 - 30000 + 5000 =
        // 75000. The card keeps its 30000.
        QTest::newRow("mixed: quick key is the rest plus n")
            << 100000.0 << true << "card 3 0 0 0 0 +5000" << m("75_000,0") << m("30_000") << -25000.0;
        // A card amount pasted over the total (not processed) is cut to the total by the next quick key.
        QTest::newRow("mixed: quick key with the card over the total")
            << 100000.0 << true << "card 1 K=150000 +5000" << m("5_000,0") << m("100_000,00") << -95000.0;
        // The amount from the quick key stays on show, but the card text is empty again instead of
        // "0.0".
        QTest::newRow("completed sale forgets the card split")
            << 150000.0 << false << "+5000 done" << m("5_000,0") << "" << -145000.0;
    }
    void sequences()
    {
        QFETCH(double, total);
        QFETCH(bool, mixed);
        QFETCH(QString, steps);
        // A new keypad for each row, because the memory of quick keys outlives closing the sheet
        // and would otherwise leak into the next row.
        PaymentKeypad k;
        run(k, total, mixed, steps);
        QTEST(k.amountText(), "amount");
        QTEST(k.cardText(), "card");
        QFETCH(double, change);
        // A fixed tolerance, because the differences carry binary rounding and several rows expect
        // exactly 0, where a relative comparison is of no use. It is far below one tiyin, 0.01.
        QVERIFY2(qAbs(k.change() - change) < 1e-6, qPrintable(QString::number(k.change(), 'f', 4)));
    }

    void payment_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("cash");
        QTest::addColumn<double>("card");
        // The title decides where the amount goes. The same 5000 is posted as card here and as
        // cash in the next row.
        QTest::newRow("card tile") << "Карта"
                                   << "5 0 0 0" << true << 0.0 << 5000.0;
        QTest::newRow("cash tile") << "Наличные"
                                   << "5 0 0 0" << true << 5000.0 << 0.0;
        // The quick key has left "0.0" in the card field; under this title the amount field alone
        // counts, as cash.
        QTest::newRow("QR ignores the card field") << "QR Код"
                                                   << "+5000" << true << 5000.0 << 0.0;
        QTest::newRow("empty amount counts as 0") << "Наличные"
                                                  << "C" << true << 0.0 << 0.0;
        // The result is an empty optional, so nothing can be posted. The zeros in this row are not
        // compared.
        QTest::newRow("unreadable amount") << "Наличные"
                                           << "kb A=1.2.3" << false << 0.0 << 0.0;
    }
    void payment()
    {
        QFETCH(QString, title);
        QFETCH(QString, steps);
        QFETCH(bool, readable);
        PaymentKeypad k;
        // Opened in the plain layout with a total of 150000, which the rows replace with their
        // first key.
        run(k, 150000, false, steps);
        const auto p = k.payment(title);
        QCOMPARE(p.has_value(), readable);
        if (p) {
            QTEST(p->cash, "cash");
            QTEST(p->card, "card");
        }
    }

    // Whether a confirmation may post: a sale must be covered in whole tiyin, other kinds not.
    void coversReceipt_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("cash");
        QTest::addColumn<double>("card");
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("covered");
        // The total is cut to 123456 tiyin, which 1234.56 covers; the 0.0078 beyond that cannot be
        // paid.
        QTest::newRow("exact total cut to the tiyin") << 3 << 1234.56 << 0.0 << 1234.5678 << true;
        QTest::newRow("one tiyin short") << 3 << 1234.55 << 0.0 << 1234.56 << false;
        // 0.1 + 0.2 is a hair above 0.3 as doubles; in tiyin both are 30.
        QTest::newRow("float noise in the total") << 3 << 0.3 << 0.0 << 0.1 + 0.2 << true;
        // Cash and card count together: 60000 + 40000 covers 100000.
        QTest::newRow("mixed split") << 3 << 60000.0 << 40000.0 << 100000.0 << true;
        QTest::newRow("change given") << 3 << 200000.0 << 0.0 << 150000.0 << true;
        // 99999.99 is a single tiyin short, and for type 3 that is enough to refuse.
        QTest::newRow("sale underpaid") << 3 << 0.0 << 99999.99 << 100000.0 << false;
        // Types 8 and 10 may be paid in part, so 10000 of 100000, or even 1 in the next row,
        // passes.
        QTest::newRow("advance in part") << 8 << 10000.0 << 0.0 << 100000.0 << true;
        QTest::newRow("credit in part") << 10 << 0.0 << 1.0 << 100000.0 << true;
    }
    void coversReceipt()
    {
        QFETCH(int, type);
        QFETCH(double, cash);
        QFETCH(double, card);
        QFETCH(double, total);
        QTEST(paymentCoversReceipt(type, cash, card, total), "covered");
    }

    // Mixed layout: an emptied card field counts as no card payment.
    void mixedPaymentWithEmptyCard()
    {
        PaymentKeypad k;
        // Emptying the card field by typing leaves it empty, unlike the amount field, which would
        // show "0,0".
        run(k, 100000, true, "kb K=");
        QCOMPARE(k.cardText(), QString());
        const auto p = k.payment(QStringLiteral("Смешанная"));
        QVERIFY(p);
        // With no card amount the cash stands for the whole total.
        QCOMPARE(p->cash, 100000.0);
        QCOMPARE(p->card, 0.0);
    }
};

QTEST_GUILESS_MAIN(tst_payment_keypad)
#include "tst_payment_keypad.moc"
