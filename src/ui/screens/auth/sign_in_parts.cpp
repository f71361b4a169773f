/*
 * Builds the styled widgets the sign-in pages are made of and paints two of its own, BackButton
 * and Spinner. Sizes and fonts are worked out from the scale at the moment of the call, so a page
 * that must follow later scale changes sets them again in its rescale(). Spinner drives itself:
 * showing it starts a timer that turns and repaints the arc, and hiding it stops the timer.
 */
#include "sign_in_parts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"

namespace signIn {

QFont font(double designTextSize, int weight)
{
    QFont f = theme::font(designTextSize, weight);
    // Replaces just the family list, which Qt tries in order; size and weight stay as
    // theme::font() set them.
    f.setFamilies({QStringLiteral("Montserrat"), theme::fontFamily()});
    return f;
}

QPushButton *primaryButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font(18, QFont::Bold));
    button->setMinimumHeight(qRound(Scale::h(64)));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                       " padding: 0 24px; } QPushButton:pressed { background: %2; }")
            .arg(theme::primary.name(), theme::primary.darker(115).name()));
    return button;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Without a fixed format QLabel guesses, and a text such as "<b>1</b>" would be rendered as
    // markup instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    setPlainText(label, text);
    return label;
}

void setPlainText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setAccessibleName(text);
}

} // namespace signIn

BackButton::BackButton(QWidget *parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("Назад"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize BackButton::sizeHint() const
{
    return QSize(qRound(Scale::w(170)), qRound(Scale::h(50)));
}

void BackButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it is neither blurred nor
    // cut at the widget's edge.
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // At scale 1 the box is 169 wide, half of it is 84.5, and the square keeps its 70; the limit
    // leaves room for the word.
    const qreal square = std::min<qreal>(Scale::w(70), all.width() / 2);
    QPainterPath box;
    box.addRoundedRect(all, 10, 10);
    p.fillPath(box, Qt::white);
    p.setPen(QPen(QColor(0xE0, 0xE3, 0xE8), 1));
    p.drawPath(box);
    QPainterPath left;
    left.addRoundedRect(QRectF(all.topLeft(), QSizeF(square, all.height())), 10, 10);
    p.fillPath(left, isDown() ? theme::primary.darker(115) : theme::primary);
    const int icon = qRound(all.height() * 0.5);
    const QPixmap arrow =
        tintedSvg(QStringLiteral("assets/svg/back.svg"), Qt::white, QSize(icon, icon), devicePixelRatioF());
    p.drawPixmap(QPointF(all.left() + (square - icon) / 2, all.top() + (all.height() - icon) / 2), arrow);
    p.setPen(theme::secondary);
    p.setFont(signIn::font(14));
    p.drawText(QRectF(all.left() + square, all.top(), all.width() - square, all.height()), Qt::AlignCenter,
               text());
}

Spinner::Spinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setAccessibleName(QStringLiteral("Загрузка"));
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 60 steps of 6 degrees at 16 ms make a turn in about 0.96 s; the modulo keeps the angle
        // between 0 and 354.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return QSize(48, 48);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin holds the 4-pixel pen, half of which falls outside the arc: at 48 pixels the arc
    // spans 4 to 44 and the ink 2 to 46.
    const qreal d = std::min(width(), height()) - 8;
    const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
    p.setPen(QPen(theme::primary, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, anticlockwise, so the negated start turns the arc
    // clockwise; 270 degrees leave a quarter open.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}
