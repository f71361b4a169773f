/*
 * Turns cart lines and receipt sums into the texts of the cart panel, and holds the helpers that
 * reorder and remove lines. hasDiscount decides both the price and the wording of a line, so the
 * two cannot disagree.
 */
#include "order_line_texts.h"

#include <algorithm>

#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/tls.h"

namespace cartlines {

namespace {
QString sums(double amount)
{
    return formatPrice(amount, false) + u' ' + trls(QStringLiteral("sumCurrency"));
}
} // namespace

bool hasDiscount(const Product &line)
{
    return line.discount_percent >= 1;
}

double unitPriceAfterDiscount(const Product &line)
{
    if (!hasDiscount(line))
        return line.product_price;
    // A price of 10 000 with 15 % off gives 10 000 - 100 * 15 = 8 500.
    return line.product_price - line.product_price / 100 * line.discount_percent;
}

LineTexts lineTexts(const Product &line)
{
    LineTexts t;
    t.name = line.product_name;
    // A line without a package name shows nothing there rather than a placeholder word.
    const QString package = line.product_package_name.value_or(QString());
    const QString count = doubleText(line.count);
    if (hasDiscount(line)) {
        const QString percent = intText(line.discount_percent);
        t.struckPrice = sums(line.product_price);
        t.discount = QStringLiteral("Скидка: ") + percent + u'%';
        // With a discount the details carry the full price and the percentage; the reduced price
        // shows up in the line total.
        t.details = doubleText(line.product_price) + QStringLiteral(" (-") + percent + QStringLiteral("%)") +
                    QStringLiteral(" * ") + count + u'/' + package + u' ';
    } else {
        t.details =
            count + QStringLiteral(" | ") + package + QStringLiteral(" | ") + sums(line.product_price);
    }
    t.lineTotal = sums(unitPriceAfterDiscount(line) * line.count);
    t.vat = QStringLiteral("НДС: ") + intText(line.product_vat_percent) + u'%';
    t.ikpu = QStringLiteral("ИКПУ: ") + line.classifier_class_code;
    t.count = count;
    // A count of 0 or less hides the minus.
    t.showMinus = line.count > 0;
    return t;
}

Totals totals(double receiptSum, double receiptVat)
{
    Totals t;
    t.vat = formatPrice(receiptVat, true);
    // The receipt sum includes VAT: 11 200 with 1 200 VAT gives 10 000 here.
    t.sum = formatPrice(receiptSum - receiptVat, true);
    t.sumWithVat = formatPrice(receiptSum, true);
    t.payLabel = trls(QStringLiteral("toPay")) + u' ' + formatPrice(receiptSum, false) + u' ' +
                 trls(QStringLiteral("sumCurrency"));
    return t;
}

QString parkedTitle(int position)
{
    return QStringLiteral("Отложенный чек #") + QString::number(position);
}

Lines newestFirst(const Lines &lines)
{
    // A copy of the list, so the receipt keeps its own order.
    return Lines(lines.rbegin(), lines.rend());
}

bool removeFirstEqual(Lines &lines, const Product &line)
{
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const ProductPtr &candidate) {
        // Compares the products, not the pointers, so a line replaced by an equal record is still
        // found; null entries are skipped.
        return candidate && *candidate == line;
    });
    if (it == lines.end())
        return false;
    lines.erase(it);
    return true;
}

} // namespace cartlines
