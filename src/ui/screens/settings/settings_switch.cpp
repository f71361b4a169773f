/*
 * Paints a checkable button as a switch and leaves clicks, keys and the checked state to
 * QAbstractButton. trackRect() centres a fixed-size track in the widget, thumbRect() derives the
 * thumb from that track and isChecked(), and paintEvent() draws both afresh, so no stored position
 * can drift from the button's state.
 */
#include "settings_switch.h"

#include <QPainter>

#include "ui/app/theme.h"

namespace {
const QColor offTrack{0xD0, 0xD5, 0xDD};
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
constexpr int kInset = 2; // between the track's edge and the thumb
} // namespace

SettingsSwitch::SettingsSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const
{
    // Room for the focus ring around the track.
    return QSize(kTrackWidth + 4, kTrackHeight + 4);
}

QRectF SettingsSwitch::trackRect() const
{
    return QRectF((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
}

QRectF SettingsSwitch::thumbRect() const
{
    const QRectF track = trackRect();
    // The side is 24 - 2 * 2 = 20. In a widget 48 wide the track spans x 2 to 46, so the thumb
    // starts at 4 when off and at 46 - 2 - 20 = 24 when on.
    const qreal side = track.height() - 2 * kInset;
    const qreal x = isChecked() ? track.right() - kInset - side : track.left() + kInset;
    return QRectF(x, track.top() + kInset, side, side);
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const qreal radius = track.height() / 2;
    if (hasFocus()) {
        p.setPen(QPen(QColor(theme::primary.red(), theme::primary.green(), theme::primary.blue(), 90), 2));
        p.setBrush(Qt::NoBrush);
        // The radius grows by the same 1.5 as the rectangle, which keeps the ring concentric with
        // the track's round ends.
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
    p.setPen(Qt::NoPen);
    QColor ground = isChecked() ? theme::primary : offTrack;
    if (!isEnabled())
        ground.setAlphaF(0.5);
    p.setBrush(ground);
    p.drawRoundedRect(track, radius, radius);
    const QRectF thumb = thumbRect();
    // A faint shadow lifts the thumb off the track.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(thumb.translated(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
}
