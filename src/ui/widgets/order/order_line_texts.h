#pragma once

// What the cart panel writes for its lines and totals, worked out without a widget so that the
// texts can be checked on their own.

#include <QString>

#include "models/product.h"

namespace cartlines {

// The unit price after the line's discount; a discount below 1 % counts as none.
double unitPriceAfterDiscount(const Product &line);
bool hasDiscount(const Product &line);

struct LineTexts
{
    QString name;
    QString struckPrice; // empty without a discount
    QString lineTotal;
    QString discount; // empty without a discount
    QString vat;
    QString details;
    QString ikpu;
    QString count;
    bool showMinus = false;
};

LineTexts lineTexts(const Product &line);

struct Totals
{
    QString vat;        // beside "НДС:"
    QString sum;        // beside "Итого:", the total without VAT
    QString sumWithVat; // beside "Итого с НДС:"
    QString payLabel;   // the pay button's label
};

Totals totals(double receiptSum, double receiptVat);

// The title of the parked receipt at `position`, counted from 1.
QString parkedTitle(int position);

// The lines newest first: the same records, in the reverse order.
Lines newestFirst(const Lines &lines);

// Removes the first line equal to `line` (same id and name); false when none is equal any more.
bool removeFirstEqual(Lines &lines, const Product &line);

} // namespace cartlines
