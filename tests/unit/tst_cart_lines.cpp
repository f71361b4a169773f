// The cart panel's texts without a display: a line's amounts and details, the totals with the pay
// label, and the removal of a swiped-away line.

#include "models/receipt.h"
#include "ui/widgets/order/order_line_texts.h"
#include "utils/env.h"
#include "utils/state.h"

#include <QtTest>

namespace {
// Each call makes a separate product with the same id, name and class code, so two calls with
// equal arguments give lines alike in content but different as objects. The tests change a field
// afterwards where a line has to differ.
ProductPtr line(double price, double count, int discount, int vat, std::optional<QString> package)
{
    auto p = std::make_shared<Product>();
    p->fiscal_product_id = QStringLiteral("p1");
    p->product_name = QStringLiteral("Сок яблочный");
    p->product_price = price;
    p->count = count;
    p->discount_percent = discount;
    p->product_vat_percent = vat;
    p->product_package_name = std::move(package);
    p->classifier_class_code = QStringLiteral("02202001001000000");
    return p;
}
} // namespace

// Qt Test runs the private slots in order, initTestCase() once before the others, and calls a slot
// ending in _data to fill the rows for the test of the same name.
class tst_CartLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lineTexts_data();
    void lineTexts();
    void totals_data();
    void totals();
    void removeFirstEqual();
};

// The expected texts are Russian, so the language is set before any row runs. The empty company
// data is written ahead of the reload, so that the reload comes after the store has been reset.
void tst_CartLines::initTestCase()
{
    state::appLanguage = QStringLiteral("ru");
    storage().write("companyData", Json::object());
    reloadCompanyData();
}

// Values in a row must follow the order and types of the columns, as Qt Test matches them by
// position.
void tst_CartLines::lineTexts_data()
{
    QTest::addColumn<double>("count");
    QTest::addColumn<int>("discount");
    QTest::addColumn<bool>("withPackage");
    QTest::addColumn<QString>("struck");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("discountText");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("minus");
    QTest::addColumn<QString>("countText");

    // A price of 12000 at 12 % VAT throughout.
    QTest::newRow("discount 0, count 2") << 2.0 << 0 << true << ""
                                         << "24.000 сум"
                                         << ""
                                         << "2.0 | шт | 12.000 сум" << true << "2.0";
    // With a discount the struck text is the full price of one unit, not of the line: 12000 * 2 *
    // 0.9 gives the total 21.600, beside a struck 12.000. The details keep the price ungrouped and
    // end in a space.
    QTest::newRow("discount 10, count 2") << 2.0 << 10 << true << "12.000 сум"
                                          << "21.600 сум"
                                          << "Скидка: 10%"
                                          << "12000.0 (-10%) * 2.0/шт " << true << "2.0";
    QTest::newRow("discount 0, count 1.5") << 1.5 << 0 << true << ""
                                           << "18.000 сум"
                                           << ""
                                           << "1.5 | шт | 12.000 сум" << true << "1.5";
    // Fraction and discount together: 12000 * 1.5 = 18000, less 10 % is 16200.
    QTest::newRow("discount 10, count 1.5") << 1.5 << 10 << true << "12.000 сум"
                                            << "16.200 сум"
                                            << "Скидка: 10%"
                                            << "12000.0 (-10%) * 1.5/шт " << true << "1.5";
    // A missing package name leaves its place empty but keeps both separators, hence the two
    // spaces between the bars.
    QTest::newRow("no package name, discount 0") << 2.0 << 0 << false << ""
                                                 << "24.000 сум"
                                                 << ""
                                                 << "2.0 |  | 12.000 сум" << true << "2.0";
    QTest::newRow("no package name, discount 10") << 2.0 << 10 << false << "12.000 сум"
                                                  << "21.600 сум"
                                                  << "Скидка: 10%"
                                                  << "12000.0 (-10%) * 2.0/ " << true << "2.0";
    // At count 0 the minus is hidden, while the details still show the unit price.
    QTest::newRow("count 0") << 0.0 << 0 << true << ""
                             << "0 сум"
                             << ""
                             << "0.0 | шт | 12.000 сум" << false << "0.0";
}

void tst_CartLines::lineTexts()
{
    QFETCH(double, count);
    QFETCH(int, discount);
    QFETCH(bool, withPackage);
    // VAT and class code are the same in every row, so their texts are compared with literals
    // below instead of columns.
    const ProductPtr l = line(12000, count, discount, 12,
                              withPackage ? std::optional<QString>(QStringLiteral("шт")) : std::nullopt);
    const cartlines::LineTexts t = cartlines::lineTexts(*l);
    QTEST(t.struckPrice, "struck");
    QTEST(t.lineTotal, "total");
    QTEST(t.discount, "discountText");
    QTEST(t.details, "details");
    QTEST(t.showMinus, "minus");
    QCOMPARE(t.vat, QStringLiteral("НДС: 12%"));
    QCOMPARE(t.ikpu, QStringLiteral("ИКПУ: 02202001001000000"));
    QTEST(t.count, "countText");
}

// VAT is contained in the price, not added to it: 11200 * 12 / 112 = 1200, which leaves 10000
// without VAT. The three amounts carry two decimals after a comma; the pay label has none.
void tst_CartLines::totals_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("count");
    QTest::addColumn<int>("discount");
    QTest::addColumn<QString>("vat");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("sumWithVat");
    QTest::addColumn<QString>("payLabel");
    QTest::newRow("11 200 at 12 %") << 11200.0 << 1.0 << 0 << "1.200,00"
                                    << "10.000,00"
                                    << "11.200,00"
                                    << "К оплате:  11.200 сум";
    // The discount comes off before VAT is taken out: 11200 * 0.9 = 10080, of which 10080 * 12 /
    // 112 = 1080 is VAT.
    QTest::newRow("discount 10") << 11200.0 << 1.0 << 10 << "1.080,00"
                                 << "9.000,00"
                                 << "10.080,00"
                                 << "К оплате:  10.080 сум";
    QTest::newRow("count 1.5") << 11200.0 << 1.5 << 0 << "1.800,00"
                               << "15.000,00"
                               << "16.800,00"
                               << "К оплате:  16.800 сум";
    QTest::newRow("count 0") << 11200.0 << 0.0 << 0 << "0,00"
                             << "0,00"
                             << "0,00"
                             << "К оплате:  0 сум";
}

void tst_CartLines::totals()
{
    QFETCH(double, price);
    QFETCH(double, count);
    QFETCH(int, discount);
    Receipt r;
    r.items->push_back(line(price, count, discount, 12, QStringLiteral("шт")));
    // The amounts come from the receipt itself, so a row checks its arithmetic together with the
    // formatting.
    const cartlines::Totals t = cartlines::totals(r.receipt_sum(), r.receipt_vat());
    QTEST(t.vat, "vat");
    QTEST(t.sum, "sum");
    QTEST(t.sumWithVat, "sumWithVat");
    QTEST(t.payLabel, "payLabel");
}

void tst_CartLines::removeFirstEqual()
{
    // Three alike lines of a marked product and one other: the first alike one in receipt order goes.
    const ProductPtr a = line(1000, 1, 0, 0, QStringLiteral("шт"));
    // The clone equals a in content but is another object, which lets the checks below tell which
    // of the two was removed.
    const ProductPtr b = a->clone();
    const ProductPtr other = line(1000, 1, 0, 0, QStringLiteral("шт"));
    other->product_name = QStringLiteral("Вода");
    Lines lines{other, a, b};
    QCOMPARE(cartlines::newestFirst(lines), (Lines{b, a, other}));
    // b is passed, yet a goes: the match is by content and a stands earlier. The line before them
    // is passed over, though it differs only in name.
    QVERIFY(cartlines::removeFirstEqual(lines, *b));
    QCOMPARE(lines, (Lines{other, b}));

    // A line shown from an older build that no longer has an equal: nothing is removed.
    const ProductPtr gone = line(1000, 1, 0, 0, QStringLiteral("шт"));
    // Only the id now sets this line apart from the remaining b, so the id alone must be enough to
    // prevent a match.
    gone->fiscal_product_id = QStringLiteral("p9");
    QVERIFY(!cartlines::removeFirstEqual(lines, *gone));
    QCOMPARE(lines.size(), size_t(2));
}

// Runs on a QCoreApplication, so the code under test must not create widgets.
QTEST_GUILESS_MAIN(tst_CartLines)
#include "tst_cart_lines.moc"
