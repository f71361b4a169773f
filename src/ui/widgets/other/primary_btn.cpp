/*
 * Draws a square icon button whose colours follow three flags: disabled, active and hovered. A
 * setter that really changes a flag restarts one 200 ms animation, which blends from the colours
 * on screen at that moment toward those the flags now ask for. Painting reads the blended colours
 * and not the flags, so a flag changed without starting the animation would not show. Clicks take
 * a separate path to the owner's action.
 */
#include "primary_btn.h"

#include <QEnterEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "platform/logging.h"
#include "platform/scale.h"
#include "svg_icon.h"
#include "ui/app/theme.h"

namespace {
const QColor disabledBackground{0xF7, 0xF7, 0xF8};
const QColor disabledIcon{0xC8, 0xCC, 0xD2};
} // namespace

PrimaryBtn::PrimaryBtn(const QColor &background, const QString &iconAsset, const QColor &iconColor,
                       std::function<void()> onTap, bool active, bool disabled, QWidget *parent)
    : QAbstractButton(parent), m_background(background), m_iconAsset(iconAsset), m_iconColor(iconColor),
      m_onTap(std::move(onTap)), m_active(active), m_disabled(disabled)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &PrimaryBtn::rescale);
    // No animation runs at creation, so the shown colours start at their targets; otherwise the
    // first paint would use unset colours.
    m_shownBackground = targetBackground();
    m_shownIcon = targetIconColor();

    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(200);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        // Blends each channel by itself, alpha included: from red 1.0 to red 0.5 at t = 0.5 (100
        // ms in, as the run is linear) gives 0.75.
        auto mix = [t](const QColor &a, const QColor &b) {
            return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                    float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                    float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                    float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
        };
        m_shownBackground = mix(m_fromBackground, targetBackground());
        m_shownIcon = mix(m_fromIcon, targetIconColor());
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &PrimaryBtn::tap);
}

void PrimaryBtn::rescale()
{
    const int side = qRound(Scale::h(50));
    setFixedSize(side, side);
}

QSize PrimaryBtn::sizeHint() const
{
    const int side = qRound(Scale::h(50));
    return QSize(side, side);
}

QColor PrimaryBtn::targetBackground() const
{
    if (m_disabled)
        return disabledBackground;
    if (m_active || m_hover)
        return theme::primary;
    return m_background;
}

QColor PrimaryBtn::targetIconColor() const
{
    if (m_disabled)
        return disabledIcon;
    if (m_active || m_hover)
        return Qt::white;
    return m_iconColor;
}

void PrimaryBtn::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    animateLook();
}

void PrimaryBtn::setDisabledLook(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    animateLook();
}

void PrimaryBtn::setHover(bool hover)
{
    if (m_disabled || hover == m_hover)
        return;
    m_hover = hover;
    animateLook();
}

// Starts from what is on screen rather than from the previous target, so a change that comes
// halfway through a fade turns it without a jump. The stop is needed because start() does nothing
// to an animation already running.
void PrimaryBtn::animateLook()
{
    m_fromBackground = m_shownBackground;
    m_fromIcon = m_shownIcon;
    m_anim->stop();
    m_anim->start();
    update();
}

void PrimaryBtn::tap()
{
    // Runs whatever the disabled look says; owners guard their own actions.
    if (!m_onTap)
        return;
    // An exception must not travel through Qt's signal delivery into the event loop, so a failed
    // action ends here with a log line.
    try {
        m_onTap();
    } catch (...) {
        qCWarning(lcUi, "button action failed");
    }
}

void PrimaryBtn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_shownBackground);
    p.drawRoundedRect(rect(), 10, 10);
    // The icon takes 48 % of the shorter side: a 50 pixel button gets a 24 pixel icon, placed (50
    // - 24) / 2 = 13 from each edge.
    const int side = qRound(qMin(width(), height()) * 0.48);
    const QPixmap icon = tintedSvg(m_iconAsset, m_shownIcon, QSize(side, side), devicePixelRatioF());
    p.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), icon);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        // The pen is 1.5 wide and reaches 0.75 to either side of the outline; the inset of 1 keeps
        // the ring from being cut at the widget's edge.
        p.setPen(QPen(theme::primary.darker(130), 1.5, Qt::DotLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
}

void PrimaryBtn::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void PrimaryBtn::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHover(false);
}
