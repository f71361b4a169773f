#pragma once

// The torn-paper edges of an on-screen receipt and of the shift report card: 30 teeth, 15 deep,
// across the box's width. Both outlines are closed and meant as clip paths of the box they cut.

#include <QPainterPath>
#include <QSizeF>

struct TopClipper
{
    static constexpr qreal depth = 15;
    QPainterPath operator()(const QSizeF &box) const;
};

struct BottomClipper
{
    static constexpr qreal depth = 15;
    QPainterPath operator()(const QSizeF &box) const;
};
