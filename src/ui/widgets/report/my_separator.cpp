/*
 * Paints a dashed rule midway up a fixed-height widget, spacing the dashes anew from the width at
 * each paint.
 */
#include "my_separator.h"

#include <QPainter>
#include <cmath>

MySeparator::MySeparator(qreal height, QColor color, QWidget *parent)
    : QWidget(parent), m_height(height), m_color(color)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(std::max(1, int(std::ceil(m_height))) + 12);
}

QSize MySeparator::sizeHint() const
{
    return QSize(100, height());
}

void MySeparator::paintEvent(QPaintEvent *)
{
    const int count = dashCount();
    if (count < 1)
        return;
    QPainter p(this);
    const qreal dash = 5;
    // Width 104 gives 10 dashes and 54 over 9 gaps, 6 each; a lone dash would divide by zero.
    const qreal gap = count > 1 ? (width() - count * dash) / (count - 1) : 0;
    const qreal y = (height() - m_height) / 2;
    for (int i = 0; i < count; ++i)
        p.fillRect(QRectF(i * (dash + gap), y, dash, m_height), m_color);
}
