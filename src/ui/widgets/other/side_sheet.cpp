/*
 * Gives side sheets their content placement, panel outline and closing, while a subclass supplies
 * the panel's rectangle and the test for closing presses. Resizing the sheet lays out the content.
 */
#include "side_sheet.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/app/overlay_host.h"

namespace {
constexpr double cornerRadius = 24;
} // namespace

SideSheet::SideSheet(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (m_content) {
        m_content->setParent(this);
        m_content->show();
    }
}

QPainterPath SideSheet::panelPath(const QRectF &panel)
{
    QPainterPath path;
    path.moveTo(panel.bottomLeft());
    path.lineTo(panel.left(), panel.top() + cornerRadius);
    // The square corner is the control point of the curve: with the panel at (0, 0), the edge
    // bends from (0, 24) to (24, 0).
    path.quadTo(panel.topLeft(), QPointF(panel.left() + cornerRadius, panel.top()));
    path.lineTo(panel.right() - cornerRadius, panel.top());
    path.quadTo(panel.topRight(), QPointF(panel.right(), panel.top() + cornerRadius));
    path.lineTo(panel.bottomRight());
    path.closeSubpath();
    return path;
}

// The content is placed here and not in the constructor, where the subclass's panelRect can't be
// called yet. It starts 12 below the panel's top, half the corner radius.
void SideSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Below the rounded corners.
    if (m_content)
        m_content->setGeometry(panelRect().adjusted(0, int(cornerRadius / 2), 0, 0));
}

void SideSheet::mousePressEvent(QMouseEvent *event)
{
    // Accepted even when the sheet stays open, so a press the content ignored does not go on to
    // the parent.
    event->accept();
    if (!closesOn(event->position().x()))
        return;
    OverlayHost::instance()->close(this);
}

void SideSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        OverlayHost::instance()->close(this);
        return;
    }
    QWidget::keyPressEvent(event);
}
