/*
 * Shows a content widget in a white bubble whose arrow points at a global position, and closes on
 * a press outside the bubble or on Escape. The overlay host holds the popover, which paints only
 * the bubble, arrow and shadow within its own larger area. bubbleRect() and arrowTip() work from
 * the global anchor on each call, so layout, painting and hit testing agree after a resize.
 * dismiss() tells the owner before closing, closeQuietly() closes without a word.
 */
#include "popover.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/app/overlay_host.h"

namespace {
constexpr int radius = 10;
// The bubble size passed in includes this margin, so a caller adds 16 to each dimension its
// content needs.
constexpr int padding = 8;
} // namespace

Popover::Popover(QWidget *content, QSize bubbleSize, QPoint anchorGlobal, int arrowShift, QWidget *parent,
                 Side side)
    : QWidget(parent), m_content(content), m_bubble(bubbleSize), m_anchor(anchorGlobal),
      m_arrowShift(arrowShift), m_side(side)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // As a child, the content is deleted together with the popover.
    if (m_content)
        m_content->setParent(this);
}

Popover *Popover::open(QWidget *content, QSize bubbleSize, QPoint anchorGlobal, int arrowShift, Side side)
{
    auto *popover = new Popover(content, bubbleSize, anchorGlobal, arrowShift, nullptr, side);
    OverlayHost::instance()->open(popover);
    // Placed only after the host has taken the popover, as the bubble depends on the widget's
    // position and size.
    popover->place();
    return popover;
}

// The shift runs along the edge that carries the arrow: sideways for a bubble below, up or down
// for one on the left.
QPoint Popover::arrowTip() const
{
    const QPoint anchor = mapFromGlobal(m_anchor);
    return m_side == Side::Below ? QPoint(anchor.x() + m_arrowShift, anchor.y())
                                 : QPoint(anchor.x(), anchor.y() + m_arrowShift);
}

QRect Popover::bubbleRect() const
{
    const QPoint anchor = mapFromGlobal(m_anchor);
    if (m_side == Side::Left) {
        QRect r(QPoint(anchor.x() - arrowHeight - m_bubble.width(), anchor.y() - m_bubble.height() / 2),
                m_bubble);
        // Keep the bubble inside the window.
        if (r.bottom() > height() - 4)
            r.moveBottom(height() - 4);
        if (r.top() < 4)
            r.moveTop(4);
        return r;
    }
    QRect r(QPoint(anchor.x() - m_bubble.width() / 2, anchor.y() + arrowHeight), m_bubble);
    // Keep the bubble inside the window.
    if (r.right() > width() - 4)
        r.moveRight(width() - 4);
    // Checked last, so a bubble too wide for the window keeps its left edge visible. With the
    // anchor at x 30 and a width of 200, the left edge moves from -70 to 4.
    if (r.left() < 4)
        r.moveLeft(4);
    return r;
}

void Popover::place()
{
    if (m_content)
        m_content->setGeometry(bubbleRect().adjusted(padding, padding, -padding, -padding));
    update();
}

void Popover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = bubbleRect();
    const QPoint tip = arrowTip();
    QPainterPath path;
    path.addRoundedRect(bubble, radius, radius);
    QPainterPath arrow;
    if (m_side == Side::Left) {
        // Keeps the whole arrow on the straight part of the edge, clear of the rounded corners,
        // even when the bubble was moved away from its anchor.
        const double tipY = qBound(bubble.top() + radius + arrowWidth / 2.0, double(tip.y()),
                                   bubble.bottom() - radius - arrowWidth / 2.0);
        arrow.moveTo(bubble.right() - 1, tipY - arrowWidth / 2.0);
        arrow.lineTo(bubble.right() + arrowHeight, tipY);
        arrow.lineTo(bubble.right() - 1, tipY + arrowWidth / 2.0);
    } else {
        const double tipX = qBound(bubble.left() + radius + arrowWidth / 2.0, double(tip.x()),
                                   bubble.right() - radius - arrowWidth / 2.0);
        // The arrow's base lies 1 inside the bubble, so united() joins both into a single outline
        // without a seam.
        arrow.moveTo(tipX - arrowWidth / 2.0, bubble.top() + 1);
        arrow.lineTo(tipX, bubble.top() - arrowHeight);
        arrow.lineTo(tipX + arrowWidth / 2.0, bubble.top() + 1);
    }
    arrow.closeSubpath();
    path = path.united(arrow);
    // A soft shadow under the bubble.
    for (int i = 3; i >= 1; --i) {
        // From the outside in: width 6 at alpha 12, 4 at 24, 2 at 36. The strokes overlap and
        // darken towards the edge, and the white fill then covers their inner half.
        p.setPen(QPen(QColor(0, 0, 0, 12 * (4 - i)), i * 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path.translated(0, 1));
    }
    p.setPen(Qt::NoPen);
    p.fillPath(path, Qt::white);
}

void Popover::mousePressEvent(QMouseEvent *event)
{
    // Accepted wherever it lands, so the press doesn't go on to a parent widget; inside the
    // bubble's margin it does nothing else.
    event->accept();
    if (!bubbleRect().contains(event->position().toPoint()))
        dismiss();
}

void Popover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The signal goes out first, while the popover is still open for its listeners.
void Popover::dismiss()
{
    emit dismissed();
    closeQuietly();
}

void Popover::closeQuietly()
{
    OverlayHost::instance()->close(this);
}
