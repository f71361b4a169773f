/*
 * Fixes the measures of one side sheet and paints it: a dimmed window with a white panel over it.
 * The panel's rectangle and the closing test share the same width, so the two agree on the left
 * edge.
 */
#include "stateful_show_bottom_modal.h"

#include <QPainter>

#include "ui/app/overlay_host.h"

namespace {
// Counted from the window's right edge and so including the gap: the panel itself is 600 - 15 =
// 585 wide.
constexpr double panelWidth = 600;
constexpr double rightGap = 15;
constexpr double heightCut = 35;
} // namespace

// In a window 1920 wide the limit is 1320: a press at 1319 closes, one at 1320 doesn't, nor does
// one in the gap right of the panel.
bool sideSheetClosesOn(double tapX, double windowWidth)
{
    return tapX < windowWidth - panelWidth;
}

StatefulShowBottomModal::StatefulShowBottomModal(QWidget *child, QWidget *parent) : SideSheet(child, parent)
{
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

bool StatefulShowBottomModal::closesOn(double x) const
{
    return sideSheetClosesOn(x, width());
}

void StatefulShowBottomModal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 0x60)); // the modal barrier
    p.fillPath(panelPath(panelRect()), Qt::white);
}
