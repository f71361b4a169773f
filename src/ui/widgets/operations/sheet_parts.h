#pragma once

// Small pieces shared by the refund and further-payment sheets of the receipt lists.

#include <QPushButton>
#include <QString>
#include <exception>

#include "utils/format.h"
#include "utils/numbers.h"

namespace sheetParts {

// An amount as the sheets show it; the plain decimal text when it cannot be formatted.
inline QString money(double v, bool currency = false)
{
    try {
        return formatNumber(doubleText(v), currency);
    } catch (const std::exception &) {
        return doubleText(v);
    }
}

// A styled push button whose accessible name is its text.
inline QPushButton *button(const QString &text, const QString &style, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

} // namespace sheetParts
