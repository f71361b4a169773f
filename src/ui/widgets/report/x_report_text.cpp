/*
 * Builds report rows from two labels of the same make, and the monospaced font they use. A row
 * keeps no copy of its strings: label() and value() read them back from the labels.
 */
#include "x_report_text.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>

#include "platform/scale.h"

QFont reportFont(double designTextSize, int weight)
{
    QFont f(QStringLiteral("Roboto Mono"));
    // The system's fixed-width font takes over where the first family is missing.
    f.setFamilies(
        {QStringLiteral("Roboto Mono"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    f.setStyleHint(QFont::Monospace);
    // Qt refuses a pixel size of zero or less, which a small scale could round to.
    f.setPixelSize(std::max(1, qRound(Scale::sp(designTextSize))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

namespace {
QLabel *half(const QString &text, Qt::Alignment align, QWidget *parent)
{
    // Service texts (names, numbers, times) are shown as they are, never as markup.
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setFont(reportFont(16));
    // Ignored keeps the text's own width out of the layout, so the equal stretches give true
    // halves and long text wraps.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}
} // namespace

XReportText::XReportText(const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent), m_label(half(label, Qt::AlignLeft, this)), m_value(half(value, Qt::AlignRight, this))
{
    setAccessibleName(label + QLatin1Char(' ') + value);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, qRound(Scale::h(4)), 0, qRound(Scale::h(4)));
    row->addWidget(m_label, 1);
    row->addWidget(m_value, 1);
}

QString XReportText::label() const
{
    return m_label->text();
}

QString XReportText::value() const
{
    return m_value->text();
}
