/*
 * Draws a white panel that rises along the right side of the window, and supplies the header and
 * buttons that payment panels put on it. open() hands the sheet to the overlay host and then
 * starts the rise. One value from 0 to 1 drives the movement: setRise() stores it and places the
 * content again, while panelRect() and paintEvent() derive the panel's position and the dimming
 * from it.
 */
#include "pay_sheet.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/scale.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/elided_label.h"
#include "ui/widgets/other/svg_icon.h"

namespace {
// Design units, passed through Scale before use. The width counts from the window's right edge and
// includes the gap, so the visible panel is 600 - 15 = 585 units wide.
constexpr double panelWidth = 600;
constexpr double edgeGap = 15;

} // namespace

// Only a tap to the left of the panel closes it. At a scale of 1 in a 1920 wide window the edge is
// at 1320: 1319 closes, 1320 does not, and neither does the gap at the right.
bool paySheetClosesOn(double tapX, double windowWidth)
{
    return tapX < windowWidth - Scale::w(panelWidth);
}

PaySheet::PaySheet(QWidget *content, bool dimmed, QWidget *parent)
    : SideSheet(content, parent), m_dimmed(dimmed)
{
    setObjectName(QStringLiteral("PaySheet"));
}

PaySheet *PaySheet::open(QWidget *content, bool dimmed)
{
    auto *sheet = new PaySheet(content, dimmed);
    OverlayHost::instance()->open(sheet);
    sheet->startRise();
    return sheet;
}

void PaySheet::startRise()
{
    const int ms = int(timing::paySheetRise.get().count());
    // Without a duration the panel goes straight to its final place and no animation is made.
    if (ms <= 0) {
        setRise(1);
        return;
    }
    // The content moves with the panel and takes presses where it is, so nothing waits for the end.
    auto *animation = new QPropertyAnimation(this, "rise", this);
    animation->setDuration(ms);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Fast at first and slow at the end: halfway through the time the rise is already 1 - 0.5³ =
    // 0.875.
    animation->setEasingCurve(QEasingCurve::OutCubic);
    m_riseAnimation = animation;
    setRise(0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool PaySheet::rising() const
{
    return m_riseAnimation && m_riseAnimation->state() == QAbstractAnimation::Running;
}

void PaySheet::setRise(double rise)
{
    // The clamp keeps the panel from passing its final place and the dimming from exceeding its
    // full strength.
    m_rise = std::clamp(rise, 0.0, 1.0);
    // The frame places the content on the panel as it does on a resize.
    QResizeEvent moved(size(), size());
    // The size has not changed, so Qt would send no resize event; the handler is called directly
    // and the content has moved before the repaint is requested.
    SideSheet::resizeEvent(&moved);
    update();
}

QRect PaySheet::panelRect() const
{
    const double left = width() - Scale::w(panelWidth);
    const double right = width() - Scale::w(edgeGap);
    const double top = Scale::h(edgeGap);
    // Top and bottom shift by the same drop, so the panel keeps its size while moving. In a window
    // 1000 high, a rise of 0.25 puts it 750 below its final place, and a rise of 0 a full window
    // height below.
    const double drop = (1 - m_rise) * height();
    return QRectF(QPointF(left, top + drop), QPointF(right, height() + drop)).toRect();
}

// The rise moves the panel only vertically, so this answer is the same during the animation as
// after it.
bool PaySheet::closesOn(double x) const
{
    return paySheetClosesOn(x, width());
}

void PaySheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The dimming grows with the rise: 0x60 is an alpha of 96, so halfway up it is 48.
    if (m_dimmed)
        p.fillRect(rect(), QColor(0, 0, 0, qRound(0x60 * m_rise)));
    const QPainterPath path = panelPath(panelRect());
    if (!m_dimmed) {
        // Undimmed, the panel needs an edge of its own against the screen behind it.
        p.setPen(QPen(QColor(0, 0, 0, 0x30), 1));
        p.drawPath(path);
    }
    p.fillPath(path, Qt::white);
}

// An empty `back` is allowed: the arrow is still shown, and pressing it does nothing.
QWidget *paySheetHeader(const QString &title, std::function<void()> back, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(int(Scale::h(12)));
    auto *row = new QHBoxLayout;
    auto *arrow = new QToolButton(box);
    arrow->setObjectName(QStringLiteral("back"));
    arrow->setAccessibleName(QStringLiteral("Назад"));
    arrow->setToolTip(QStringLiteral("Назад"));
    arrow->setAutoRaise(true);
    arrow->setCursor(Qt::PointingHandCursor);
    // A press on the arrow leaves the keyboard focus where it was, for instance in an amount
    // field.
    arrow->setFocusPolicy(Qt::NoFocus);
    const int icon = int(Scale::w(32));
    arrow->setIconSize(QSize(icon, icon));
    arrow->setIcon(tintedIcon(QStringLiteral("assets/svg/back.svg"), Qt::black, QSize(icon, icon)));
    QObject::connect(arrow, &QToolButton::clicked, box, [back = std::move(back)] {
        if (back)
            back();
    });
    row->addWidget(arrow);
    auto *text = new ElidedLabel(title, box, Qt::AlignCenter);
    text->setObjectName(QStringLiteral("sheetTitle"));
    text->setFont(theme::font(30, QFont::Bold));
    row->addWidget(text, 1);
    row->addSpacing(icon + 8); // keeps the title centred on the panel
    col->addLayout(row);
    auto *divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E6E6E6;"));
    col->addWidget(divider);
    return box;
}

SheetButton::SheetButton(const QString &text, Look look, bool arrow, QWidget *parent)
    : QPushButton(text, parent), m_arrow(arrow)
{
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(theme::font(22, QFont::Bold));
    setMinimumHeight(int(Scale::h(64)));
    // With the arrow, the text keeps clear of it on both sides and stays centred.
    const int pad = arrow ? int(Scale::w(56)) : int(Scale::w(12));
    // Each string has to end with a semicolon, because the border rule follows it directly in the
    // style sheet.
    const QString colours = look == Look::Orange ? QStringLiteral("background:#F57F20;color:white;")
                                                 : QStringLiteral("background:#EEEEEE;color:#1F1F1F;");
    const QString pressed = look == Look::Orange ? QStringLiteral("#E06E12") : QStringLiteral("#E0E0E0");
    setStyleSheet(QStringLiteral("QPushButton{%1border:none;border-radius:15px;padding:0 %2px;}"
                                 "QPushButton:pressed{background:%3;}")
                      .arg(colours)
                      .arg(pad)
                      .arg(pressed));
}

// The base class paints first, so the arrow lies on top of the button's background.
void SheetButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_arrow)
        return;
    QPainter p(this);
    const int side = int(Scale::w(28));
    const QPixmap arrow = tintedSvg(QStringLiteral("assets/icons/order/arrow-rigth.svg"), Qt::white,
                                    QSize(side, side), devicePixelRatioF());
    // The arrow takes 28 + 20 = 48 units from the right edge, which fits inside the 56 units of
    // padding the constructor reserves for it.
    p.drawPixmap(QPoint(width() - side - int(Scale::w(20)), (height() - side) / 2), arrow);
}
