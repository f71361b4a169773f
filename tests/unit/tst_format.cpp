/*
 * Checks the text helpers for money, counts and codes, and the two functions that walk the product
 * group tree. The money helpers use two notations: formatNumber groups digits with no-break
 * spaces, and strimer reads that back into a double, while formatPrice groups with points, which
 * strimer refuses. The tree checks build small lists in memory, loops and orphans included, and
 * compare counts or the order and indentation of names. The slots share no state, so they can run
 * in any order.
 */
#include <QTest>

#include "models/group_select.h"
#include "models/product.h"
#include "utils/format.h"
#include "utils/numbers.h"

namespace {

// Blanks between digit groups are no-break spaces; "_" stands for one in the tables below.
QString nb(const char *text)
{
    // The underscore makes the no-break space visible in the tables, where it would look like an
    // ordinary blank. Texts passed through here therefore cannot contain a real underscore.
    return QString::fromUtf8(text).replace(u'_', QChar(0x00A0));
}

ProductPtr item(const char *parent)
{
    auto p = std::make_shared<Product>();
    p->fiscal_parent_group_id = QString::fromUtf8(parent);
    return p;
}

// Built on item(), so a group has a parent in the same field as an item and differs by its own id
// and the is_group flag.
ProductPtr group(const char *id, const char *parent)
{
    auto p = item(parent);
    p->fiscal_product_id = QString::fromUtf8(id);
    p->is_group = true;
    return p;
}

// The parent is a Json value rather than a text so that a row can pass nullptr for a JSON null as
// well as a string, the empty one included.
Json entry(const char *id, Json parent, bool isGroup, const char *name)
{
    return Json{
        {"product_id", id}, {"parent_product_id", parent}, {"is_group", isGroup}, {"product_name", name}};
}

// The indentation is part of productName, so comparing this list checks order and depth at once.
QStringList names(const std::vector<GroupSelect> &groups)
{
    QStringList out;
    for (const GroupSelect &g : groups)
        out << g.productName;
    return out;
}

} // namespace

class tst_Format : public QObject
{
    Q_OBJECT

private slots:
    void formatNumberUsesUzbekSymbols_data();
    void formatNumberUsesUzbekSymbols();
    void formatNumberRejectsTextsThatAreNotNumbers_data();
    void formatNumberRejectsTextsThatAreNotNumbers();
    void strimerReadsMoneyTexts_data();
    void strimerReadsMoneyTexts();
    void strimerRejectsPriceTexts_data();
    void strimerRejectsPriceTexts();
    void backspaceSharpDropsOneCharacter_data();
    void backspaceSharpDropsOneCharacter();
    void formatPriceRoundsHalfAwayFromZero_data();
    void formatPriceRoundsHalfAwayFromZero();
    void unitsTakeTheFormOfTheirNumber_data();
    void unitsTakeTheFormOfTheirNumber();
    void formatPadsWithZeros_data();
    void formatPadsWithZeros();
    void productsCountGoesThroughSubgroups();
    void productsCountEndsOnLoops();
    void groupsAreIndentedDepthFirst();
    void repeatedIdReplacesInPlace();
    void orphansAndLoopsAreLeftOut();
    void groupWithEmptyIdIsWalkedOnce();
    void malformedGroupListThrows();
};

void tst_Format::formatNumberUsesUzbekSymbols_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("currency");
    QTest::addColumn<bool>("showTyin");
    QTest::addColumn<QString>("expected");
    QTest::newRow("currency") << "1234567.5" << true << false << nb("1_234_567,5 UZS");
    // Without showTyin the decimals stay as they came, one here; with it, the next row expects
    // padding to two.
    QTest::newRow("no currency") << "1234567.5" << false << false << nb("1_234_567,5");
    QTest::newRow("tiyin shown") << "1234567.5" << false << true << nb("1_234_567,50");
    QTest::newRow("one decimal zero kept") << "1234567.0" << false << false << nb("1_234_567,0");
    QTest::newRow("two decimal zeros kept") << "1234567.00" << false << false << nb("1_234_567,00");
    QTest::newRow("whole") << "1234567" << false << false << nb("1_234_567");
    QTest::newRow("empty") << "" << true << false << "";
    QTest::newRow("extra decimals cut") << "160.71428571428572" << false << true << "160,71";
    // A plain decimal text is cut after two places: 160.719 gives 160,71, where rounding would
    // give 160,72.
    QTest::newRow("cut, not rounded") << "160.719" << false << true << "160,71";
    // Cutting leaves 1234.50, and the zero that the cut exposed is dropped. Zeros that were
    // already at the end, as in 1234567.00 above, are kept.
    QTest::newRow("cut to a trailing zero") << "1234.501" << false << false << nb("1_234,5");
    // A comma with nothing after it survives only when the currency follows.
    QTest::newRow("comma kept before UZS") << "12," << true << false << "12, UZS";
    QTest::newRow("comma dropped without UZS") << "12," << false << false << "12";
    // Formatting has to accept its own output, with its no-break spaces, comma and UZS, and return
    // it unchanged.
    QTest::newRow("formatted text again") << nb("1_234_567,5 UZS") << true << false << nb("1_234_567,5 UZS");
    QTest::newRow("negative") << "-1234.5" << false << false << nb("-1_234,5");
    // A text with an exponent is rounded, not cut: 1.125 is exact in binary, so it is a true tie
    // and goes to 1,13.
    QTest::newRow("tie rounds away from zero") << "1125e-3" << false << false << "1,13";
    QTest::newRow("negative tie rounds away from zero") << "-1125e-3" << false << false << "-1,13";
    // 0.015 has no exact double; the nearest one lies slightly below, so this is no tie and the
    // result is 0,01.
    QTest::newRow("exact value decides") << "15e-3" << false << false << "0,01";
    // The sum leaves about 5.6e-17 instead of zero, and that remainder must show as 0,00.
    QTest::newRow("small text of a double") << doubleText(0.1 + 0.2 - 0.3) << true << false << "0,00 UZS";
    QTest::newRow("below a tiyin") << "0.001" << true << true << "0,00 UZS";
}

void tst_Format::formatNumberUsesUzbekSymbols()
{
    QFETCH(QString, text);
    QFETCH(bool, currency);
    QFETCH(bool, showTyin);
    QFETCH(QString, expected);
    QCOMPARE(formatNumber(text, currency, showTyin), expected);
}

// "UZS" with no digits is an error, whereas the empty text is accepted above and stays empty.
// "nan" has its own row because common number parsers accept it.
void tst_Format::formatNumberRejectsTextsThatAreNotNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "abc";
    QTest::newRow("two points") << "1.2.3";
    QTest::newRow("currency only") << "UZS";
    QTest::newRow("nan") << "nan";
}

void tst_Format::formatNumberRejectsTextsThatAreNotNumbers()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(ConversionError, formatNumber(text));
}

void tst_Format::strimerReadsMoneyTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");
    QTest::addColumn<double>("value");
    QTest::newRow("formatted with currency") << nb("1_234_567,5 UZS") << "1234567.5" << 1234567.5;
    QTest::newRow("ordinary blanks") << "1 234,25"
                                     << "1234.25" << 1234.25;
    // The point left at the end of "12." is kept in the normalised text and still reads as 12.
    QTest::newRow("comma at the end") << "12, UZS"
                                      << "12." << 12.0;
    QTest::newRow("negative") << nb("-1_000,5") << "-1000.5" << -1000.5;
}

void tst_Format::strimerReadsMoneyTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QFETCH(double, value);
    // The normalised text is compared before the value, so a failure tells whether the clean-up or
    // the conversion went wrong.
    QCOMPARE(strimerText(text), normalised);
    QCOMPARE(strimer(text), value);
}

void tst_Format::strimerRejectsPriceTexts_data()
{
    QTest::addColumn<QString>("text");
    // This is what formatPrice() writes. Its points separate groups, so once the comma is read as
    // a point there are three of them and no number results.
    QTest::newRow("price text") << "1.234.567,50";
    // strimer() throws on an empty text, while formatNumber() returns it as it is; callers cannot
    // treat the two alike.
    QTest::newRow("empty") << "";
    QTest::newRow("currency only") << " UZS";
    QTest::newRow("letters") << "12a";
}

void tst_Format::strimerRejectsPriceTexts()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(ConversionError, strimer(text));
}

void tst_Format::backspaceSharpDropsOneCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("second decimal") << nb("1_234,56") << nb("1_234,5");
    // Removing the 5 would leave "1 234,", so the comma goes in the same step.
    QTest::newRow("last decimal drops the comma") << nb("1_234,5") << nb("1_234");
    // The currency does not count as the last character: the 4 is removed, UZS disappears, and the
    // remaining 123 needs no separator.
    QTest::newRow("digit regroups") << nb("1_234 UZS") << "123";
    // Removing the last digit leaves an empty text, not "0".
    QTest::newRow("last digit") << "5"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_Format::backspaceSharpDropsOneCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(backspaceSharp(text), expected);
}

void tst_Format::formatPriceRoundsHalfAwayFromZero_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("twoDecimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two decimals") << 1234567.5 << true << "1.234.567,50";
    QTest::newRow("no decimals rounds up") << 1234567.5 << false << "1.234.568";
    // Grouping has to follow rounding: 999.999 becomes 1000.00 first and then needs a separator
    // that the original digits did not.
    QTest::newRow("carry into a new group") << 999.999 << true << "1.000,00";
    QTest::newRow("negative") << -1234.5 << true << "-1.234,50";
    QTest::newRow("half") << 0.5 << false << "1";
    // Rounding half to even would give 2 here.
    QTest::newRow("half, not to even") << 2.5 << false << "3";
    QTest::newRow("negative half") << -0.5 << false << "-1";
    QTest::newRow("exact tie") << 1.125 << true << "1,13";
    QTest::newRow("below the tie exactly") << 0.015 << true << "0,01";
    QTest::newRow("three digits") << 123.0 << false << "123";
    QTest::newRow("four digits") << 1234.0 << false << "1.234";
    // The sign must go when all digits round to zero, otherwise the result would be "-0,00".
    QTest::newRow("rounds to zero") << -0.001 << true << "0,00";
    QTest::newRow("million") << 1000000.0 << false << "1.000.000";
}

void tst_Format::formatPriceRoundsHalfAwayFromZero()
{
    QFETCH(double, amount);
    QFETCH(bool, twoDecimals);
    QFETCH(QString, expected);
    QCOMPARE(formatPrice(amount, twoDecimals), expected);
}

void tst_Format::unitsTakeTheFormOfTheirNumber_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("text");
    // The last digit picks the form: 1 takes one, 2 to 4 another, the rest a third. Numbers ending
    // in 11 to 14 are the exception and take the third, as 111 and 1012 show. Texts that are not
    // whole numbers take the third as well and are repeated unchanged. The count doubles as the
    // row name, so it must not occur twice.
    const QList<std::pair<const char *, const char *>> rows = {
        {"0", "0 единиц"},       {"1", "1 единица"},    {"2", "2 единицы"},     {"4", "4 единицы"},
        {"5", "5 единиц"},       {"11", "11 единиц"},   {"12", "12 единиц"},    {"14", "14 единиц"},
        {"21", "21 единица"},    {"22", "22 единицы"},  {"101", "101 единица"}, {"111", "111 единиц"},
        {"1012", "1012 единиц"}, {"1.5", "1.5 единиц"}, {"null", "null единиц"}};
    for (const auto &[count, text] : rows)
        QTest::newRow(count) << QString::fromUtf8(count) << QString::fromUtf8(text);
}

void tst_Format::unitsTakeTheFormOfTheirNumber()
{
    QFETCH(QString, count);
    // QTEST compares with the named column of the current row, so "text" needs no QFETCH.
    QTEST(unitsText(count), "text");
}

// Zeros are appended on the right, not put in front: "12" at length 3 becomes "120". A text longer
// than the length is not cut.
void tst_Format::formatPadsWithZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("len");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default length") << "12" << 3 << "120";
    QTest::newRow("classifier code") << "0123" << 17 << "01230000000000000";
    QTest::newRow("longer unchanged") << "12345" << 3 << "12345";
}

void tst_Format::formatPadsWithZeros()
{
    QFETCH(QString, text);
    QFETCH(int, len);
    QFETCH(QString, expected);
    QCOMPARE(format(text, len), expected);
    // Rows of length 3 are also run without the argument, which pins the default length to 3.
    if (len == 3)
        QCOMPARE(format(text), expected);
}

void tst_Format::productsCountGoesThroughSubgroups()
{
    // G holds 2 items and S; S holds 3 items and T; T holds 1 item. S is listed twice.
    const std::vector<ProductPtr> products{group("G", "root"), item("G"), group("S", "G"), item("S"),
                                           item("G"),          item("S"), group("S", "G"), group("T", "S"),
                                           item("S"),          item("T"), group("E", "G"), item("other")};
    // 2 items in G, 3 in S and 1 in T make 6; the groups themselves are not counted. Walking S
    // once for each listing would give 10.
    QCOMPARE(getProductsCount(products, "G"), 6);
    QCOMPARE(getProductsCount(products, "S"), 4);
    QCOMPARE(getProductsCount(products, "E"), 0);
    QCOMPARE(getProductsCount(products, "unknown"), 0);
}

void tst_Format::productsCountEndsOnLoops()
{
    // A and B are each other's parents; the empty id is its own parent.
    const std::vector<ProductPtr> products{group("A", "B"), group("B", "A"), item("A"), item("B"),
                                           item("B"),       group("", ""),   item("")};
    // From A the walk takes its 1 item and the 2 of B, and must then stop instead of entering A
    // again.
    QCOMPARE(getProductsCount(products, "A"), 3);
    QCOMPARE(getProductsCount(products, ""), 1);
}

void tst_Format::groupsAreIndentedDepthFirst()
{
    // Children are listed before their parents to show that the result does not depend on parents
    // coming first. One dash is added per level, and siblings keep their input order, B before X.
    // D has an empty parent and lands on the root level just like A with null. X is no group and
    // is listed all the same.
    const Json maps =
        Json::array({entry("C", "B", true, "C"), entry("B", "A", true, "B"), entry("A", nullptr, true, "A"),
                     entry("D", "", true, "D"), entry("X", "A", false, "X")});
    const std::vector<GroupSelect> groups = sortedAndIndentedGroups(maps);
    QCOMPARE(names(groups), QStringList({"A", "-B", "--C", "-X", "D"}));
    // Only the name carries dashes; both ids stay bare so that they can be used for lookups.
    QCOMPARE(groups[2].productId, QStringLiteral("C"));
    QCOMPARE(groups[2].parentProductId, QStringLiteral("B"));
    QCOMPARE(groups[0].parentProductId, QString());
    QVERIFY(groups[0].isGroup);
    QVERIFY(!groups[3].isGroup);
}

void tst_Format::repeatedIdReplacesInPlace()
{
    // The second A overwrites the first but keeps its place, so "A2" stands before B.
    const Json maps = Json::array(
        {entry("A", nullptr, true, "A"), entry("B", nullptr, true, "B"), entry("A", nullptr, true, "A2")});
    QCOMPARE(names(sortedAndIndentedGroups(maps)), QStringList({"A2", "B"}));
}

void tst_Format::orphansAndLoopsAreLeftOut()
{
    // Output is reached by walking down from the root. P and Q hang only on each other and the
    // parent of O is not in the list, so none of the three is reached.
    const Json maps = Json::array({entry("P", "Q", true, "P"), entry("Q", "P", true, "Q"),
                                   entry("O", "missing", false, "O"), entry("R", nullptr, true, "R")});
    QCOMPARE(names(sortedAndIndentedGroups(maps)), QStringList({"R"}));
}

void tst_Format::groupWithEmptyIdIsWalkedOnce()
{
    // The group with the empty id lists the root level as its children.
    const Json maps = Json::array({entry("", "X", true, "E"), entry("X", nullptr, true, "X")});
    // X is at the root and E below it. Listing the children of E would bring X up again, so the
    // walk must end there.
    QCOMPARE(names(sortedAndIndentedGroups(maps)), QStringList({"X", "-E"}));
}

void tst_Format::malformedGroupListThrows()
{
    // The first call passes an object where an array is expected, the second an entry with a
    // numeric id and without the parent and group members.
    QVERIFY_THROWS_EXCEPTION(ConversionError, sortedAndIndentedGroups(Json::object()));
    QVERIFY_THROWS_EXCEPTION(ConversionError, sortedAndIndentedGroups(Json::array(
                                                  {Json{{"product_id", 5}, {"product_name", "A"}}})));
}

// Runs without any application object, since the functions under test need no event loop.
QTEST_APPLESS_MAIN(tst_Format)
#include "tst_format.moc"
