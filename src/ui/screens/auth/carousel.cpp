/*
 * Shows a row of slides one at a time, moved on by a timer or by a tap on a dot. Both go through
 * animateTo(), which sets m_target and starts the animation; its steps change m_progress and
 * repaint, and its end makes the target the current slide. While it runs, paintEvent() draws two
 * slides side by side, otherwise one. The dots are child widgets, placed from the same
 * blockHeight() that centres the painted text and picture, so the two must agree.
 */
#include "carousel.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "platform/scale.h"
#include "sign_in_parts.h"
#include "ui/app/theme.h"

namespace {
// One dot under the slides; the current one is orange.
class Dot : public QAbstractButton
{
public:
    // The index counts from 0 but the spoken name from 1, so the first dot is slide 1.
    Dot(int index, QWidget *parent) : QAbstractButton(parent)
    {
        setAccessibleName(QStringLiteral("Слайд %1").arg(index + 1));
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? theme::primary : QColor(0xC4, 0xC4, 0xC4));
        // The smaller side is the diameter and the rest is split evenly, so the dot stays round
        // and centred in any shape of widget.
        const qreal d = std::min(width(), height());
        p.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
    }
};
} // namespace

Carousel::Carousel(std::vector<QMap<QString, QString>> slides, QWidget *parent)
    : QWidget(parent), m_slides(std::move(slides)), m_auto(new QTimer(this)),
      m_anim(new QVariantAnimation(this))
{
    // Every slide shows the one picture; the slides' "img" texts are not used. It is decoded off
    // the UI thread while the rest of the first window is built.
    m_pictureLoad = std::async(
        std::launch::async, [] { return QImage(QStringLiteral(":/assets/icons/slider/slider_img_1.png")); });
    // The slides are painted and not made of labels, so this name is what a screen reader gets.
    // The end of a move sets it again for the new slide.
    if (!m_slides.empty())
        setAccessibleName(m_slides.front().value(QStringLiteral("title")).toUpper() + QLatin1Char('\n') +
                          m_slides.front().value(QStringLiteral("desc")));
    for (int i = 0; i < count(); ++i) {
        auto *dot = new Dot(i, this);
        connect(dot, &QAbstractButton::clicked, this, [this, i] {
            animateTo(i);
            m_auto->start(); // a manual move starts the wait afresh
        });
        m_dots << dot;
    }
    if (!m_dots.isEmpty())
        m_dots.front()->setChecked(true);
    m_auto->setInterval(3000);
    // With a single slide there is nowhere to go. With three, the step from slide 2 gives (2 + 1)
    // % 3, which is 0, and the ring closes.
    connect(m_auto, &QTimer::timeout, this, [this] {
        if (count() > 1)
            animateTo((m_current + 1) % count());
    });
    m_auto->start();
    m_anim->setDuration(800);
    m_anim->setEasingCurve(QEasingCurve::OutCubic); // fast out, slow in
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    // The move is settled here: until now m_current was the slide going out. The index is in
    // range, since animateTo() checks it before starting.
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        m_current = m_target;
        m_progress = 0;
        for (int i = 0; i < m_dots.size(); ++i)
            m_dots[i]->setChecked(i == m_current);
        const auto &s = m_slides[size_t(m_current)];
        setAccessibleName(s.value(QStringLiteral("title")).toUpper() + QLatin1Char('\n') +
                          s.value(QStringLiteral("desc")));
        update();
        emit currentChanged(m_current);
    });
}

QSize Carousel::sizeHint() const
{
    return QSize(qRound(Scale::w(540)), qRound(Scale::h(700)));
}

// Ignores an index outside the slides, and the current slide while nothing moves. With no slides
// it therefore never starts the animation.
void Carousel::animateTo(int index)
{
    if (index < 0 || index >= count() ||
        (index == m_current && m_anim->state() != QAbstractAnimation::Running))
        return;
    if (m_anim->state() == QAbstractAnimation::Running) {
        m_anim->stop();
        // A stop before the end does not emit finished, so the interrupted target is taken over
        // here. If a move from 0 to 1 is cut short by a tap on 2, the next one runs from 1 to 2,
        // and currentChanged is not sent for 1.
        m_current = m_target;
    }
    m_target = index;
    m_anim->start();
}

void Carousel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Stops the waiting, not the movement: a slide already under way runs to its end.
    m_auto->stop();
}

void Carousel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The timer starts over with the full interval, whatever had passed before the pointer came.
    m_auto->start();
}

// Leaves a scaled strip of 60 at the bottom for the dots. The height stops at 0 when the widget is
// lower than that strip.
QRectF Carousel::slideArea() const
{
    const qreal dotsH = Scale::h(60);
    return QRectF(0, 0, width(), std::max<qreal>(0, height() - dotsH));
}

void Carousel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The dots are ordinary children without a layout, so a new size has to move them by hand.
    placeDots();
}

void Carousel::placeDots()
{
    const int d = std::max(6, qRound(Scale::w(7.09)));
    const int gap = std::max(6, qRound(Scale::w(14)));
    // At a scale of 1, three dots of 7 with gaps of 14 take 3 * 7 + 2 * 14 = 49, so in a width of
    // 540 the row starts at 245.
    const int total = count() * d + (count() - 1) * gap;
    int x = (width() - total) / 2;
    const QRectF area = slideArea();
    const qreal block = blockHeight(m_current);
    // The dots go 20 scaled units below the centred block. With an area 640 high and a block of
    // 500 that is 70 + 500 + 20 = 590; a block that fills the area puts them at 660, inside the
    // strip kept free below it.
    const int y = qRound(area.top() + std::max<qreal>(0, (area.height() - block) / 2) + block + Scale::h(20));
    for (QAbstractButton *dot : m_dots) {
        dot->setGeometry(x, y, d, d);
        x += d + gap;
    }
}

// The height of 10000 leaves the text room to wrap, so the result depends on the width. The font
// must be the one paintSlide() uses for the description.
qreal Carousel::descHeight(const QString &desc, qreal width) const
{
    return QFontMetricsF(signIn::font(16, QFont::Medium))
        .boundingRect(QRectF(0, 0, width, 10000), Qt::AlignHCenter | Qt::TextWordWrap, desc)
        .height();
}

// Adds up picture, title, description and the gaps between them. paintSlide() advances by the same
// amounts, so a change to one needs the same change in the other. An index outside the slides
// gives 0.
qreal Carousel::blockHeight(int index) const
{
    if (index < 0 || index >= count())
        return 0;
    // Kept at 1 or more, so that a very narrow widget does not produce a negative picture height.
    const qreal width = std::max<qreal>(1, slideArea().width() - 2 * Scale::w(59));
    return width * 9 / 16 + Scale::h(40) + QFontMetricsF(signIn::font(36, QFont::Bold)).height() +
           Scale::h(25) + descHeight(m_slides[size_t(index)].value(QStringLiteral("desc")), width);
}

// Draws one slide shifted by dx. The first call takes the decoded image from the future, waiting
// if it is not ready, and keeps it as a pixmap for later calls. The worker makes a QImage because
// pixmaps belong to the UI thread.
void Carousel::paintSlide(QPainter &p, int index, qreal dx)
{
    const auto &slide = m_slides[size_t(index)];
    const QRectF area = slideArea().translated(dx, 0);
    const qreal side = Scale::w(59);
    const QRectF column = area.adjusted(side, 0, -side, 0);
    // 16:9 picture, then the title and the description under it, the whole block centred.
    const qreal picH = column.width() * 9 / 16;
    const QFont titleFont = signIn::font(36, QFont::Bold);
    const QFont descFont = signIn::font(16, QFont::Medium);
    const QString title = slide.value(QStringLiteral("title")).toUpper();
    const QString desc = slide.value(QStringLiteral("desc"));
    const qreal titleH = QFontMetricsF(titleFont).height();
    const qreal descH = descHeight(desc, column.width());
    const qreal blockH = blockHeight(index);
    // A block higher than the area starts at the top, so it is the lower end that gets cut off.
    qreal y = area.top() + std::max<qreal>(0, (area.height() - blockH) / 2);
    if (m_pictureLoad.valid())
        m_picture = QPixmap::fromImage(m_pictureLoad.get());
    // If the image could not be decoded, its space stays empty and the texts keep their places.
    if (!m_picture.isNull()) {
        const QRectF target(column.left(), y, column.width(), picH);
        QPixmap shown = m_picture.scaled((target.size() * devicePixelRatioF()).toSize(), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
        shown.setDevicePixelRatio(devicePixelRatioF());
        // Back from device pixels to widget units. The picture keeps its own proportions, so it
        // can be smaller than the 16:9 frame one way and is centred in it.
        const QSizeF s = QSizeF(shown.size()) / devicePixelRatioF();
        p.drawPixmap(QPointF(target.center().x() - s.width() / 2, target.center().y() - s.height() / 2),
                     shown);
    }
    y += picH + Scale::h(40);
    p.setPen(Qt::black);
    p.setFont(titleFont);
    p.drawText(QRectF(column.left(), y, column.width(), titleH), Qt::AlignHCenter | Qt::AlignTop, title);
    y += titleH + Scale::h(25);
    p.setPen(theme::secondary);
    p.setFont(descFont);
    p.drawText(QRectF(column.left(), y, column.width(), descH + 2),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, desc);
}

void Carousel::paintEvent(QPaintEvent *)
{
    if (m_slides.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps both slides out of the strip with the dots.
    p.setClipRect(slideArea());
    const qreal w = width();
    // The two offsets differ by one full width, so no gap opens. At a width of 800 and progress
    // 0.25 the old slide is at -200 and the new one at 600. Going back from slide 2 to 0 looks the
    // same.
    if (m_anim->state() == QAbstractAnimation::Running) {
        // Forward in the endless ring: the next slide comes in from the right.
        paintSlide(p, m_current, -w * m_progress);
        paintSlide(p, m_target, w * (1 - m_progress));
    } else {
        paintSlide(p, m_current, 0);
    }
}
