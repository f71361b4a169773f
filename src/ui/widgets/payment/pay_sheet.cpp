#include "pay_sheet.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/scale.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/elided_label.h"
#include "ui/widgets/other/svg_icon.h"

namespace {
constexpr double panelWidth = 600;
constexpr double edgeGap = 15;

} // namespace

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
    return sheet;
}

QRect PaySheet::panelRect() const
{
    const double left = width() - Scale::w(panelWidth);
    const double right = width() - Scale::w(edgeGap);
    const double top = Scale::h(edgeGap);
    return QRectF(QPointF(left, top), QPointF(right, height())).toRect();
}

bool PaySheet::closesOn(double x) const
{
    return paySheetClosesOn(x, width());
}

void PaySheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dimmed)
        p.fillRect(rect(), QColor(0, 0, 0, 0x60));
    const QPainterPath path = panelPath(panelRect());
    if (!m_dimmed) {
        // Undimmed, the panel needs an edge of its own against the screen behind it.
        p.setPen(QPen(QColor(0, 0, 0, 0x30), 1));
        p.drawPath(path);
    }
    p.fillPath(path, Qt::white);
}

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
    const QString colours = look == Look::Orange ? QStringLiteral("background:#F57F20;color:white;")
                                                 : QStringLiteral("background:#EEEEEE;color:#1F1F1F;");
    const QString pressed = look == Look::Orange ? QStringLiteral("#E06E12") : QStringLiteral("#E0E0E0");
    setStyleSheet(QStringLiteral("QPushButton{%1border:none;border-radius:15px;padding:0 %2px;}"
                                 "QPushButton:pressed{background:%3;}")
                      .arg(colours)
                      .arg(pad)
                      .arg(pressed));
}

void SheetButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_arrow)
        return;
    QPainter p(this);
    const int side = int(Scale::w(28));
    const QPixmap arrow = tintedSvg(QStringLiteral("assets/icons/order/arrow-rigth.svg"), Qt::white,
                                    QSize(side, side), devicePixelRatioF());
    p.drawPixmap(QPoint(width() - side - int(Scale::w(20)), (height() - side) / 2), arrow);
}
