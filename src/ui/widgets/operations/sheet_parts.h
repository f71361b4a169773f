#pragma once

// Small pieces shared by the refund and further-payment sheets of the receipt lists.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <exception>

#include <cmath>

#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/format.h"
#include "utils/numbers.h"

namespace sheetParts {

// An amount as the sheets show it; amountErrorText() for one that is not finite.
inline QString money(double v, bool currency = false)
{
    return currency && std::isfinite(v) ? formatNumber(doubleText(v), true) : moneyText(v);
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

// The heading of a success sheet: "Успешно!" beside a green check-circle.
inline QHBoxLayout *successHeading(QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *text = new QLabel(QStringLiteral("Успешно!"), parent);
    text->setFont(theme::font(36, QFont::Bold));
    text->setAccessibleName(text->text());
    row->addWidget(text);
    auto *icon = new QLabel(parent);
    icon->setPixmap(tintedSvg(QStringLiteral("assets/svg/check-circle.svg"), QColor(0x4C, 0xAF, 0x50),
                              QSize(36, 36), parent->devicePixelRatioF()));
    icon->setAccessibleName(QStringLiteral("Успешно"));
    row->addWidget(icon);
    row->addStretch(1);
    return row;
}

} // namespace sheetParts
