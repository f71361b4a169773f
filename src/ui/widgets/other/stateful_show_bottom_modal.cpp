#include "stateful_show_bottom_modal.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/app/overlay_host.h"

namespace {
constexpr double panelWidth = 600;
constexpr double rightGap = 15;
constexpr double heightCut = 35;
constexpr double cornerRadius = 24;
} // namespace

bool sideSheetClosesOn(double tapX, double windowWidth)
{
    return tapX < windowWidth - panelWidth;
}

StatefulShowBottomModal::StatefulShowBottomModal(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (m_child) {
        m_child->setParent(this);
        m_child->show();
    }
}

StatefulShowBottomModal *StatefulShowBottomModal::open(QWidget *child)
{
    auto *sheet = new StatefulShowBottomModal(child);
    OverlayHost::instance()->open(sheet);
    return sheet;
}

QRect StatefulShowBottomModal::panelRect() const
{
    const double w = width();
    const double h = height();
    // Along the bottom edge, H - 35 high.
    return QRectF(w - panelWidth, heightCut, panelWidth - rightGap, h - heightCut).toRect();
}

void StatefulShowBottomModal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_child) {
        const QRect panel = panelRect();
        m_child->setGeometry(panel.adjusted(0, int(cornerRadius / 2), 0, 0));
    }
}

void StatefulShowBottomModal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 0x60)); // the modal barrier
    const QRectF panel = panelRect();
    QPainterPath path;
    path.moveTo(panel.bottomLeft());
    path.lineTo(panel.left(), panel.top() + cornerRadius);
    path.quadTo(panel.topLeft(), QPointF(panel.left() + cornerRadius, panel.top()));
    path.lineTo(panel.right() - cornerRadius, panel.top());
    path.quadTo(panel.topRight(), QPointF(panel.right(), panel.top() + cornerRadius));
    path.lineTo(panel.bottomRight());
    path.closeSubpath();
    p.fillPath(path, Qt::white);
}

bool StatefulShowBottomModal::closeSheetOnOutsideTap(double x)
{
    if (!sideSheetClosesOn(x, width()))
        return false;
    emit closedByOutsideTap();
    OverlayHost::instance()->close(this);
    return true;
}

void StatefulShowBottomModal::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    closeSheetOnOutsideTap(event->position().x());
}

void StatefulShowBottomModal::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        OverlayHost::instance()->close(this);
        return;
    }
    QWidget::keyPressEvent(event);
}
