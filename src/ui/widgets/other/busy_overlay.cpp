/*
 * Lays a screen's body out over the full area and covers it with a translucent layer and a spinner
 * while work is going on. setBusy() shows or hides the cover, and the cover's visibility is itself
 * the busy state, so there is no separate flag to keep in step.
 */
#include "busy_overlay.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/app/theme.h"

namespace {

// Dims the body, turns a spinner and swallows every press and key meant for the body.
class BusyCover : public QWidget
{
public:
    explicit BusyCover(QWidget *parent) : QWidget(parent)
    {
        // Key events go to the widget with focus, so the cover must be able to take it in order to
        // swallow them.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Загрузка"));
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Six degrees per 16 ms tick make a full turn in 60 ticks, a little under a second.
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }

    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(255, 255, 255, 0xA0));
        const int d = 48;
        const QRectF r(width() / 2.0 - d / 2.0, height() / 2.0 - d / 2.0, d, d);
        p.setPen(QPen(theme::primary, 5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the negated start
        // makes the 270-degree arc turn clockwise.
        p.drawArc(r, -m_angle * 16, 270 * 16);
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void wheelEvent(QWheelEvent *e) override { e->accept(); }
    void keyPressEvent(QKeyEvent *e) override { e->accept(); }
    void keyReleaseEvent(QKeyEvent *e) override { e->accept(); }
    // Tab stays here, so focus cannot wander back into the covered body.
    bool focusNextPrevChild(bool) override { return true; }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

BusyOverlay::BusyOverlay(QWidget *body, QWidget *parent) : QWidget(parent), m_body(body)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_body)
        layout->addWidget(m_body);
    m_cover = new BusyCover(this);
    m_cover->hide();
}

void BusyOverlay::setBusy(bool busy)
{
    auto *cover = static_cast<BusyCover *>(m_cover);
    // A repeated call changes nothing; calls are not counted, so one setBusy(false) ends the state
    // however many times it was set.
    if (busy == isBusy())
        return;
    if (busy) {
        // The cover is not in the layout, so its geometry is set by hand here and on each resize.
        cover->setGeometry(rect());
        cover->show();
        cover->raise();
        cover->start();
        if (isVisible())
            cover->setFocus();
    } else {
        cover->stop();
        cover->hide();
    }
}

bool BusyOverlay::isBusy() const
{
    // isHidden() looks at the cover's own hidden state. isVisible() would report false whenever
    // the screen itself is not shown, even while busy.
    return !m_cover->isHidden();
}

void BusyOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_cover->setGeometry(rect());
}
