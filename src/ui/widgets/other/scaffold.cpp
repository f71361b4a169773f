/*
 * Lays out an app bar over a body and floats a drawer above both. The barrier and the drawer are
 * children outside the layout, so their geometry and stacking are kept by hand: each new bar or
 * body is followed by raising the barrier, then the drawer. Opening builds the drawer if there is
 * a builder, shows the barrier and slides the drawer in; a press on the barrier or Escape in the
 * drawer closes it again. One slide animation serves every opening.
 */
#include "scaffold.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "custom_app_bar_with_error.h"

namespace {

// Dims the page under an open drawer; a press on it closes the drawer.
class DrawerBarrier : public QWidget
{
public:
    explicit DrawerBarrier(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }
    std::function<void()> onPress;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Black at alpha 0x8A, 138 of 255, so about 54 % of the page's light is taken away.
        p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (onPress)
            onPress();
    }
};

} // namespace

Scaffold::Scaffold(QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *barrier = new DrawerBarrier(this);
    barrier->onPress = [this] { closeDrawer(); };
    barrier->hide();
    m_barrier = barrier;
}

void Scaffold::setAppBar(QWidget *appBar)
{
    delete m_appBar;
    m_appBar = appBar;
    if (!appBar)
        return;
    // Index 0 keeps the bar on top even when the body was set first.
    m_layout->insertWidget(0, appBar);
    if (auto *bar = qobject_cast<CustomAppBarWithError *>(appBar))
        connect(bar, &CustomAppBarWithError::menuRequested, this, &Scaffold::openDrawer);
    m_barrier->raise();
    if (m_drawer)
        m_drawer->raise();
}

void Scaffold::setBody(QWidget *body)
{
    delete m_body;
    m_body = body;
    if (!body)
        return;
    m_layout->addWidget(body, 1);
    m_barrier->raise();
    if (m_drawer)
        m_drawer->raise();
}

void Scaffold::setDrawer(QWidget *drawer)
{
    m_drawerBuilder = {};
    setDrawerWidget(drawer);
}

void Scaffold::setDrawerBuilder(std::function<QWidget *()> builder)
{
    m_drawerBuilder = std::move(builder);
    // An open drawer stays until it is closed, and closeDrawer then deletes it because a builder
    // is set. With the drawer closed, the old one can go at once.
    if (!m_open)
        setDrawerWidget(nullptr);
}

void Scaffold::setDrawerWidget(QWidget *drawer)
{
    // Besides freeing the old drawer from the animation, the stop lets placeDrawer put the new one
    // at x = 0 instead of keeping a position from mid-slide.
    if (m_slide)
        m_slide->stop();
    delete m_drawer;
    m_drawer = drawer;
    if (!drawer) {
        m_open = false;
        m_barrier->hide();
        return;
    }
    drawer->setParent(this);
    drawer->installEventFilter(this);
    // setParent hides a widget, so a drawer swapped in while open has to be shown again.
    drawer->setVisible(m_open);
    placeDrawer();
    drawer->raise();
}

void Scaffold::openDrawer()
{
    if (m_open)
        return;
    if (m_drawerBuilder) {
        QWidget *built = nullptr;
        // A builder that throws or returns null leaves the scaffold closed, with no barrier shown
        // and no signal sent.
        try {
            built = m_drawerBuilder();
        } catch (...) {
            built = nullptr;
        }
        if (!built)
            return;
        setDrawerWidget(built);
    }
    if (!m_drawer)
        return;
    m_open = true;
    m_barrier->setGeometry(rect());
    m_barrier->show();
    m_barrier->raise();
    // Placing comes before the slide because the start position needs the final width: a drawer
    // 300 wide runs from x = -300 to 0.
    placeDrawer();
    m_drawer->show();
    m_drawer->raise();

    if (!m_slide) {
        m_slide = new QPropertyAnimation(this);
        m_slide->setPropertyName("pos");
        m_slide->setDuration(200);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
    }
    m_slide->stop();
    // The target is set at each opening, since a built drawer is a new widget every time; it can
    // be changed only while the animation is stopped.
    m_slide->setTargetObject(m_drawer);
    m_slide->setStartValue(QPoint(-m_drawer->width(), 0));
    m_slide->setEndValue(QPoint(0, 0));
    m_slide->start();
    // With the focus in the drawer, its key presses reach eventFilter, which looks for Escape.
    m_drawer->setFocus();
    emit drawerOpened();
}

void Scaffold::closeDrawer()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_slide)
        m_slide->stop();
    m_barrier->hide();
    if (m_drawer) {
        if (m_drawerBuilder) {
            // A drawer made by the builder is made afresh at the next opening.
            m_drawer->hide();
            // Closing can start inside the drawer's own event, as with Escape, so the deletion
            // waits for the event loop. The pointer is cleared by hand because QPointer becomes
            // null only once the widget is destroyed.
            m_drawer->deleteLater();
            m_drawer = nullptr;
        } else {
            m_drawer->hide();
        }
    }
    emit drawerClosed();
}

// The search starts at the parent, so a scaffold passed in finds the one around it, not itself;
// with nested scaffolds the nearest wins.
Scaffold *Scaffold::of(const QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto *s = qobject_cast<Scaffold *>(p))
            return s;
    }
    return nullptr;
}

void Scaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_barrier->setGeometry(rect());
    placeDrawer();
}

bool Scaffold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_drawer) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            closeDrawer();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Scaffold::placeDrawer()
{
    if (!m_drawer)
        return;
    const int width = m_drawer->minimumWidth() > 0 ? m_drawer->minimumWidth() : m_drawer->sizeHint().width();
    // A resize during the slide keeps the current x, so the drawer does not jump to its end
    // position.
    const int x = (m_slide && m_slide->state() == QAbstractAnimation::Running) ? m_drawer->x() : 0;
    m_drawer->setGeometry(x, 0, width, height());
}
