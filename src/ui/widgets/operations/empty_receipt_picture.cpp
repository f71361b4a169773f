/*
 * Draws a placeholder picture of a paper receipt on a round grey disc, using painter calls alone
 * and no image file. The constructor fixes a square side from the screen scale, and painting
 * derives each length from the widget's current shorter side, so the proportions hold at any size.
 * Later shapes cover earlier ones, so the order runs disc, shadow, slip, then the printed lines.
 */
#include "empty_receipt_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "platform/scale.h"
#include "ui/app/theme.h"

namespace {
const QColor kDisc(0xF1, 0xF2, 0xF4);
const QColor kEdge(0xD0, 0xD4, 0xDA);
const QColor kLine(0xDD, 0xE0, 0xE5);
constexpr double kDesignSide = 160;
} // namespace

EmptyReceiptPicture::EmptyReceiptPicture(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Чек не выбран"));
    // The smaller of the two scaled lengths keeps the picture square when width and height scale
    // differently.
    const int side = int(std::min(Scale::w(kDesignSide), Scale::h(kDesignSide)));
    setFixedSize(side, side);
}

QSize EmptyReceiptPicture::sizeHint() const
{
    return size();
}

void EmptyReceiptPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(width(), height());
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kDisc);
    p.drawEllipse(c, s / 2, s / 2);

    // The slip: square top corners rounded a little, a zigzag bottom edge.
    const double w = s * 0.46;
    const double h = s * 0.58;
    const QRectF slip(c.x() - w / 2, c.y() - h / 2 - s * 0.02, w, h);
    const int teeth = 6;
    const double tooth = w / teeth;
    const double depth = s * 0.04;
    const double r = s * 0.03;
    QPainterPath paper;
    paper.moveTo(slip.left(), slip.top() + r);
    paper.quadTo(slip.topLeft(), QPointF(slip.left() + r, slip.top()));
    paper.lineTo(slip.right() - r, slip.top());
    paper.quadTo(slip.topRight(), QPointF(slip.right(), slip.top() + r));
    paper.lineTo(slip.right(), slip.bottom());
    // Runs right to left, two points a tooth: with i = 5 it rises to 5.5 teeth from the left edge,
    // then drops to 5. The last point is the bottom left corner, so closing the path draws the
    // left side.
    for (int i = teeth - 1; i >= 0; --i) {
        paper.lineTo(slip.left() + (i + 0.5) * tooth, slip.bottom() - depth);
        paper.lineTo(slip.left() + i * tooth, slip.bottom());
    }
    paper.closeSubpath();
    p.setBrush(QColor(0, 0, 0, 0x12)); // a soft shadow below the slip
    // Must precede the white slip, which hides all but the strip sticking out below.
    p.drawPath(paper.translated(0, s * 0.02));
    p.setBrush(Qt::white);
    // Below a side of 120 the outline stays 1 wide instead of thinning out.
    p.setPen(QPen(kEdge, std::max(1.0, s / 120)));
    p.drawPath(paper);

    // Its lines: the header centred, the items, a dashed rule and the total in orange.
    p.setPen(Qt::NoPen);
    const double pad = w * 0.16;
    const double bar = s * 0.028;
    // y is a widget coordinate, while from and to count from the slip's left edge.
    auto line = [&](double y, double from, double to, const QColor &colour) {
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(slip.left() + from, y, to - from, bar), bar / 2, bar / 2);
    };
    const double inner = w - 2 * pad;
    double y = slip.top() + h * 0.13;
    line(y, pad + inner * 0.2, pad + inner * 0.8, kEdge);
    y += h * 0.14;
    for (int i = 0; i < 3; ++i) {
        line(y, pad, pad + inner * 0.55, kLine);
        line(y, pad + inner * 0.72, pad + inner, kLine);
        y += h * 0.11;
    }
    p.setPen(QPen(kEdge, std::max(1.0, s / 160), Qt::DashLine));
    p.drawLine(QPointF(slip.left() + pad, y + bar / 2), QPointF(slip.right() - pad, y + bar / 2));
    p.setPen(Qt::NoPen);
    y += h * 0.1;
    line(y, pad, pad + inner * 0.4, kEdge);
    line(y, pad + inner * 0.6, pad + inner, theme::primary);
}
