/*
 * Turns an amount into two strings and shows them as two labels of different size side by side.
 * formattedPriceParts() does the rounding, grouping and splitting for both the plain text and the
 * widget, so the two agree. The widget fetches its fonts again in rescale() when the scale
 * notifier fires, and setAmount() refills the labels.
 */
#include "formatted_price.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>

#include "platform/scale.h"
#include "ui/app/theme.h"
#include "utils/tls.h"

PriceParts formattedPriceParts(double amount)
{
    // Rounding comes before the split, so a carry reaches the whole part: 1.999 becomes "2.00" and
    // is shown as "2".
    const QString fixed = QString::number(amount, 'f', 2);
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? fixed : fixed.left(dot);
    const QString fraction = dot < 0 ? QStringLiteral("00") : fixed.mid(dot + 1);

    // Matches one to three digits followed by complete groups of three up to the end of the
    // digits, so "1234567" becomes "1.234.567" and "999" stays as it is.
    static const QRegularExpression groups(QStringLiteral("(\\d{1,3})(?=(\\d{3})+(?!\\d))"));
    whole.replace(groups, QStringLiteral("\\1."));

    PriceParts parts;
    parts.whole = whole;
    if (fraction != QLatin1String("00"))
        parts.rest = QLatin1Char(',') + fraction + QLatin1Char(' ') + trls(QStringLiteral("sumCurrency"));
    return parts;
}

QString formattedPriceText(double amount)
{
    const PriceParts parts = formattedPriceParts(amount);
    return parts.whole + parts.rest;
}

FormattedPrice::FormattedPrice(double amount, QWidget *parent) : QWidget(parent), m_amount(amount)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_whole = new QLabel(this);
    m_whole->setTextFormat(Qt::PlainText);
    m_rest = new QLabel(this);
    m_rest->setTextFormat(Qt::PlainText);
    // Bottom-aligned, lifted by the difference of descents: the two sizes share one baseline.
    row->addWidget(m_whole, 0, Qt::AlignBottom);
    row->addWidget(m_rest, 0, Qt::AlignBottom);
    row->addStretch(1);
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &FormattedPrice::rescale);
    setAmount(amount);
}

void FormattedPrice::rescale()
{
    m_whole->setFont(theme::font(28, QFont::Bold));
    m_rest->setFont(theme::font(16, QFont::Bold));
    const int descentGap = QFontMetrics(m_whole->font()).descent() - QFontMetrics(m_rest->font()).descent();
    m_rest->setContentsMargins(0, 0, 0, qMax(0, descentGap));
}

void FormattedPrice::setAmount(double amount)
{
    m_amount = amount;
    const PriceParts parts = formattedPriceParts(amount);
    m_whole->setText(parts.whole);
    m_rest->setText(parts.rest);
    m_rest->setVisible(!parts.rest.isEmpty());
    setAccessibleName(parts.whole + parts.rest);
}
