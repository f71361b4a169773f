/*
 * Checks the arithmetic of paying off a receipt in parts: reading earlier payments from a server
 * reply, working out what remains, and deciding whether a further payment fits. Replies carry
 * amounts as texts in tiyin, a hundredth of the main unit, and LinkedPayments converts them to
 * doubles. The remainder is worked out both as a double and as whole tiyin, and the limit for a
 * further payment is given in whole tiyin, which keeps float noise out of that decision.
 */
#include <QTest>

#include "models/further_payment.h"
#include "utils/state.h"

class tst_further_payment : public QObject
{
    Q_OBJECT
private slots:
    void linkedReceipts_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("cash");
        QTest::addColumn<double>("card");
        QTest::addColumn<double>("total");

        // An empty list still counts as 1, the same as a list with one row, so linkedCount cannot
        // stand in for the number of receipts.
        QTest::newRow("empty list") << QByteArray(R"({"data":{"receipts":[]}})") << true << 1 << 0.0 << 0.0
                                    << 0.0;
        QTest::newRow("texts in tiyin")
            << QByteArray(R"({"data":{"receipts":[{"receipt_gnk_receivedcash":"100000",
                "receipt_gnk_receivedcard":"50000","receipt_gnk_receiptseq":7,"receipt_gnk_time":"t"}]}})")
            << true << 1 << 1000.0 << 500.0 << 1500.0;
        // Cash is 123456 + 0.5 tiyin, that is 1234.565, and card is 0 + 44 tiyin, 0.44. The half
        // tiyin is carried into the total, 1235.005, not rounded off.
        QTest::newRow("two rows") << QByteArray(R"({"data":{"receipts":[
                {"receipt_gnk_receivedcash":"123456","receipt_gnk_receivedcard":"0"},
                {"receipt_gnk_receivedcash":"0.5","receipt_gnk_receivedcard":"44"}]}})")
                                  << true << 2 << 1234.565 << 0.44 << 1235.005;
        // An amount must be a JSON string; the same figure as a number makes the whole reply
        // unreadable. The zeros in such rows merely fill the columns, as the test returns before
        // reading them.
        QTest::newRow("amount as a number") << QByteArray(R"({"data":{"receipts":[
                {"receipt_gnk_receivedcash":100000,"receipt_gnk_receivedcard":"0"}]}})")
                                            << false << 0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("amount not decimal") << QByteArray(R"({"data":{"receipts":[
                {"receipt_gnk_receivedcash":"1e","receipt_gnk_receivedcard":"0"}]}})")
                                            << false << 0 << 0.0 << 0.0 << 0.0;
        // One missing amount rejects the reply rather than counting as zero, which would overstate
        // what remains.
        QTest::newRow("amount missing")
            << QByteArray(R"({"data":{"receipts":[{"receipt_gnk_receivedcash":"1"}]}})") << false << 0 << 0.0
            << 0.0 << 0.0;
        QTest::newRow("no receipts") << QByteArray(R"({"data":{}})") << false << 0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("data not an object")
            << QByteArray(R"({"data":[]})") << false << 0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("row not an object")
            << QByteArray(R"({"data":{"receipts":[1]}})") << false << 0 << 0.0 << 0.0 << 0.0;
    }
    void linkedReceipts()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, readable);
        const Json body = parseJsonOrDiscarded(reply);
        // Makes sure the reply is valid JSON, so that a slip in a table literal is not taken for
        // the ConversionError a row expects.
        QVERIFY(!body.is_discarded());
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(ConversionError, LinkedPayments::fromReply(body));
            return;
        }
        const LinkedPayments p = LinkedPayments::fromReply(body);
        QTEST(p.linkedCount, "count");
        QFETCH(double, cash);
        QFETCH(double, card);
        QFETCH(double, total);
        QCOMPARE(p.paidCash, cash);
        QCOMPARE(p.paidCard, card);
        QCOMPARE(p.paidTotal, total);
    }

    // The card's time is written as the receipt cards write theirs, hours 00-23; a text that is not
    // a time stays as it came.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("morning") << "2026-12-15 10:00:00"
                                 << "15 декабря, 10:00";
        // Guards the midnight hour, which must read 00 and not 12 or 24. Seconds are dropped, not
        // rounded.
        QTest::newRow("after midnight") << "2026-12-16 00:26:21"
                                        << "16 декабря, 00:26";
        QTest::newRow("with milliseconds") << "2026-01-02 23:59:59.123"
                                           << "02 января, 23:59";
        QTest::newRow("not a time") << "вчера"
                                    << "вчера";
    }
    void rowTexts()
    {
        QFETCH(QString, time);
        QFETCH(QString, shown);
        // The expected month names are Russian, and fromReply() already produces the finished
        // text, so the language is set before it. The setting is global and stays in force for the
        // slots that run later.
        state::appLanguage = QStringLiteral("ru");
        Json body = parseJsonOrDiscarded(QByteArray(R"({"data":{"receipts":[{"receipt_gnk_receivedcash":"1",
            "receipt_gnk_receivedcard":"2","receipt_gnk_receiptseq":42,
            "receipt_cashier_name":"Каримов Бобур"}]}})"));
        // The literal has no time member; indexing the non-const Json adds it, as UTF-8.
        body["data"]["receipts"][0]["receipt_gnk_time"] = time.toStdString();
        const LinkedPayments p = LinkedPayments::fromReply(body);
        // The size is checked first because QCOMPARE leaves the slot on failure, which keeps the
        // indexing below within bounds.
        QCOMPARE(p.receipts.size(), size_t(1));
        // The sequence number arrives as a JSON number and is kept as text, though amounts in that
        // form are refused.
        QCOMPARE(p.receipts[0].receiptSeq, QStringLiteral("42"));
        QCOMPARE(p.receipts[0].time, shown);
        QCOMPARE(p.receipts[0].cashierName, QStringLiteral("Каримов Бобур"));
    }

    void remaining_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<qint64>("tiyin");
        QTest::newRow("nothing paid") << 1500.0 << 0.0 << 1500.0 << qint64(150000);
        QTest::newRow("paid exactly") << 1500.0 << 1500.0 << 0.0 << qint64(0);
        // The total is cut to whole tiyin before subtracting: 1234.5678 counts as 1234.56.
        // Rounding it to 1234.57 would leave a tiyin that could never be settled.
        QTest::newRow("paid to the tiyin") << 1234.5678 << 1234.56 << 0.0 << qint64(0);
        // The difference of these doubles is not exactly 0.01. remainingSums() returns it with the
        // noise, hence the same expression in the table, while remainingTiyin() must still give 1.
        QTest::newRow("one tiyin left despite float noise")
            << 1234.56 << 1234.55 << 1234.56 - 1234.55 << qint64(1);
        // Over-payment is reported as a negative remainder and not raised to zero.
        QTest::newRow("over-paid") << 1000.0 << 1500.0 << -500.0 << qint64(-50000);
    }
    void remaining()
    {
        QFETCH(double, total);
        QFETCH(double, paid);
        QTEST(remainingSums(total, paid), "remaining");
        QTEST(remainingTiyin(total, paid), "tiyin");
    }

    void fits_data()
    {
        QTest::addColumn<double>("cash");
        QTest::addColumn<double>("card");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<bool>("fits");
        QTest::newRow("all that remains") << 0.29 << 0.0 << qint64(29) << true;
        // The limit is inclusive: 123455 + 1 tiyin equals the 123456 that remain. One more tiyin,
        // in the next row, is refused.
        QTest::newRow("split over both") << 1234.55 << 0.01 << qint64(123456) << true;
        QTest::newRow("one tiyin over") << 1234.55 << 0.02 << qint64(123456) << false;
        QTest::newRow("nothing") << 0.0 << 0.0 << qint64(100) << false;
        // 0.004 is 0.4 tiyin, which comes to zero whole tiyin and is refused like an empty
        // payment.
        QTest::newRow("under a tiyin is nothing") << 0.004 << 0.0 << qint64(100) << false;
        QTest::newRow("nothing remains") << 1.0 << 0.0 << qint64(0) << false;
    }
    void fits()
    {
        QFETCH(double, cash);
        QFETCH(double, card);
        QFETCH(qint64, remaining);
        QTEST(furtherPaymentFits(cash, card, remaining), "fits");
    }
};

QTEST_GUILESS_MAIN(tst_further_payment)
#include "tst_further_payment.moc"
