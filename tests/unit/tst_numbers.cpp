/*
 * Tests the helpers that write numbers as text, read them back, and convert between sums and
 * tiyin, 100 of which make one sum. Reading gives an empty optional for a text that is not
 * accepted, so 0 remains an ordinary result. The conversions come in two kinds: tiyinExact keeps
 * the floating product, while the cutting functions drop decimals from the amount as it is written
 * in decimal. The tables fix the edges where binary doubles and decimal amounts part ways.
 */
#include <QTest>

#include "utils/numbers.h"

class tst_Numbers : public QObject
{
    Q_OBJECT

private slots:
    void doubleTextIsShortestFixedNotation_data();
    void doubleTextIsShortestFixedNotation();
    void intTextIsPlainDecimal();
    void parseDecimalReadsOnlyDecimalTexts_data();
    void parseDecimalReadsOnlyDecimalTexts();
    void parseWholeReadsOnlyWholeNumbers_data();
    void parseWholeReadsOnlyWholeNumbers();
    void tiyinExactKeepsTheComputedProduct();
    void cutsAreMadeOnTheDecimalAmount_data();
    void cutsAreMadeOnTheDecimalAmount();
    void tiyinToSums();
};

void tst_Numbers::doubleTextIsShortestFixedNotation_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // A whole value keeps one zero after the point, and other values get just the digits needed to
    // read the same double back.
    QTest::newRow("whole keeps one decimal zero") << 12000.0 << "12000.0";
    QTest::newRow("shortest round trip") << 160.71428571428572 << "160.71428571428572";
    QTest::newRow("nearly whole stays") << 114.99999999999999 << "114.99999999999999";
    // In binary this sum is not zero but about 5.55e-17. It is written out in full with its
    // leading zeros instead of an exponent.
    QTest::newRow("tiny sum, no exponent") << (0.1 + 0.2 - 0.3) << "0.00000000000000005551115123125783";
    QTest::newRow("1e-7") << 1e-7 << "0.0000001";
    // Larger than a qint64 can hold, whose limit is about 9.22e18, and still written digit by
    // digit.
    QTest::newRow("1e21") << 1e21 << "1000000000000000000000.0";
    // The sign of a negative zero is dropped, so no "-0.0" appears.
    QTest::newRow("minus zero") << -0.0 << "0.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative") << -1500.25 << "-1500.25";
    QTest::newRow("0.29") << 0.29 << "0.29";
}

void tst_Numbers::doubleTextIsShortestFixedNotation()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(doubleText(value), text);
    // The text reads back to the same double.
    QCOMPARE(parseDecimal(text), std::optional<double>(value == 0 ? 0.0 : value));
}

void tst_Numbers::intTextIsPlainDecimal()
{
    QCOMPARE(intText(0), QStringLiteral("0"));
    QCOMPARE(intText(-42), QStringLiteral("-42"));
    // Going through a double would round this value up to 9223372036854775808, so the digits must
    // come from the integer itself.
    QCOMPARE(intText(std::numeric_limits<qint64>::max()), QStringLiteral("9223372036854775807"));
}

void tst_Numbers::parseDecimalReadsOnlyDecimalTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("value");
    const std::optional<double> none;
    QTest::newRow("whole") << "12" << std::optional(12.0);
    QTest::newRow("trailing zeros") << "12000.00" << std::optional(12000.0);
    QTest::newRow("minus") << "-1.5" << std::optional(-1.5);
    QTest::newRow("plus") << "+2" << std::optional(2.0);
    // Digits may be missing on one side of the point, as here and in the next row, but not on
    // both: a point alone is refused below.
    QTest::newRow("no decimals after point") << "1." << std::optional(1.0);
    QTest::newRow("no digits before point") << ".5" << std::optional(0.5);
    QTest::newRow("exponent") << "1e3" << std::optional(1000.0);
    QTest::newRow("signed exponent") << "1.5E-2" << std::optional(0.015);
    // Too small for a double reads as 0, while too large in the next row is refused instead of
    // becoming infinity.
    QTest::newRow("below the smallest double") << "1e-400" << std::optional(0.0);
    QTest::newRow("beyond the largest double") << "1e400" << none;
    QTest::newRow("empty") << "" << none;
    // Blanks are not trimmed away; the caller has to do that beforehand.
    QTest::newRow("blank before") << " 1" << none;
    QTest::newRow("blank after") << "1 " << none;
    QTest::newRow("point alone") << "." << none;
    QTest::newRow("two points") << "1.2.3" << none;
    QTest::newRow("letters") << "abc" << none;
    // General number readers often take these words as values. Here they are refused, so a parsed
    // amount is finite.
    QTest::newRow("nan") << "nan" << none;
    QTest::newRow("inf") << "inf" << none;
    QTest::newRow("Infinity") << "Infinity" << none;
    QTest::newRow("exponent without digits") << "1e" << none;
    QTest::newRow("exponent without mantissa") << "e5" << none;
    QTest::newRow("two signs") << "--1" << none;
    QTest::newRow("comma") << "1,5" << none;
    QTest::newRow("hex") << "0x10" << none;
}

void tst_Numbers::parseDecimalReadsOnlyDecimalTexts()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, value);
    QCOMPARE(parseDecimal(text), value);
}

void tst_Numbers::parseWholeReadsOnlyWholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("value");
    const std::optional<qint64> none;
    QTest::newRow("whole") << "12" << std::optional<qint64>(12);
    QTest::newRow("minus") << "-7" << std::optional<qint64>(-7);
    QTest::newRow("plus") << "+3" << std::optional<qint64>(3);
    QTest::newRow("largest") << "9223372036854775807"
                             << std::optional<qint64>(std::numeric_limits<qint64>::max());
    // The smallest value is one further from zero than the largest. Reading the digits as a
    // positive number first and then negating would overflow.
    QTest::newRow("smallest") << "-9223372036854775808"
                              << std::optional<qint64>(std::numeric_limits<qint64>::min());
    QTest::newRow("too large") << "9223372036854775808" << none;
    // Whole in value but not in form: parseDecimal accepts "12.0" and "1e2" style texts,
    // parseWhole does not.
    QTest::newRow("decimal zero") << "12.0" << none;
    QTest::newRow("exponent") << "1e2" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("sign alone") << "-" << none;
    QTest::newRow("two signs") << "+-1" << none;
    QTest::newRow("blank") << " 1" << none;
    QTest::newRow("text null") << "null" << none;
}

void tst_Numbers::parseWholeReadsOnlyWholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, value);
    QCOMPARE(parseWhole(text), value);
}

void tst_Numbers::tiyinExactKeepsTheComputedProduct()
{
    // Floating tiyin go out as computed, not rounded.
    QCOMPARE(tiyinExact(0.29), 28.999999999999996);
    // The part of a tiyin is kept here, while tiyinCut makes 9999 of the same 99.999. The two are
    // not interchangeable.
    QCOMPARE(tiyinExact(99.999), 9999.9);
}

void tst_Numbers::cutsAreMadeOnTheDecimalAmount_data()
{
    QTest::addColumn<double>("sums");
    QTest::addColumn<qint64>("tiyin");
    QTest::addColumn<qint64>("wholeSums");
    // Multiplying by 100 gives 28.999999999999996, and cutting that would lose a tiyin. The cut
    // goes by the decimal digits 0.29 instead.
    QTest::newRow("0.29 is 29 tiyin, not 28") << 0.29 << qint64(29) << qint64(0);
    QTest::newRow("extra decimals are cut") << 99.999 << qint64(9999) << qint64(99);
    QTest::newRow("1234.56") << 1234.56 << qint64(123456) << qint64(1234);
    // Rounding down would give -123457 tiyin; cutting just drops the last digit, whatever the
    // sign.
    QTest::newRow("negative cut toward zero") << -1234.567 << qint64(-123456) << qint64(-1234);
    QTest::newRow("negative 0.29") << -0.29 << qint64(-29) << qint64(0);
    // The double is 0.30000000000000004, and the digits after the second decimal fall away.
    QTest::newRow("sum of doubles") << (0.1 + 0.2) << qint64(30) << qint64(0);
    QTest::newRow("below one tiyin") << 0.009 << qint64(0) << qint64(0);
    // The usual short form of this value is 1e-7. Its leading 1 must not be read as a whole sum.
    QTest::newRow("tiny remainder") << 1e-7 << qint64(0) << qint64(0);
    QTest::newRow("whole") << 12000.0 << qint64(1200000) << qint64(12000);
    QTest::newRow("nearly whole is not rounded up") << 114.99999999999999 << qint64(11499) << qint64(114);
}

void tst_Numbers::cutsAreMadeOnTheDecimalAmount()
{
    QFETCH(double, sums);
    QFETCH(qint64, tiyin);
    QFETCH(qint64, wholeSums);
    QCOMPARE(tiyinCut(sums), tiyin);
    QCOMPARE(wholeSumsCut(sums), wholeSums);
    // The whole sums expressed in tiyin: 1234.56 gives 123400, with the 56 tiyin dropped.
    QCOMPARE(wholeSumsAsTiyin(sums), wholeSums * 100);
}

void tst_Numbers::tiyinToSums()
{
    // The leading :: is needed because inside the class the test slot of the same name hides the
    // function being tested.
    QCOMPARE(::tiyinToSums(150000), 1500.0);
    QCOMPARE(::tiyinToSums(29), 0.29);
}

QTEST_APPLESS_MAIN(tst_Numbers)
#include "tst_numbers.moc"
