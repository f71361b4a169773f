/*
 * Builds closed zigzag outlines by stepping across the width and alternating between two heights.
 */
#include "zigzag_clippers.h"

namespace {
constexpr int teethPoints = 30;
}

QPainterPath TopClipper::operator()(const QSizeF &box) const
{
    const qreal w = box.width();
    QPainterPath path(QPointF(0, depth));
    // Odd points touch the edge and even ones lie 15 below: for w = 300 they run (10, 0), (20, 15)
    // and so on to (300, 15).
    for (int i = 1; i <= teethPoints; ++i)
        path.lineTo(w * i / teethPoints, i % 2 ? 0 : depth);
    path.lineTo(w, 0);
    path.lineTo(w, depth);
    path.lineTo(0, depth);
    path.closeSubpath();
    return path;
}

QPainterPath BottomClipper::operator()(const QSizeF &box) const
{
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath path(QPointF(0, h - depth));
    for (int i = 1; i <= teethPoints; ++i)
        path.lineTo(w * i / teethPoints, i % 2 ? h : h - depth);
    path.lineTo(w, h);
    path.lineTo(w, 0);
    path.lineTo(0, 0);
    path.closeSubpath();
    return path;
}
