/*
 * Keeps the pages in a QStackedWidget whose highest index is the top of the stack. push and
 * replace both add the new page first and then let slideIn show it; the named forms get the page
 * from the route directory and join the same path. stackChanged follows each completed change,
 * possibly while the page is still sliding.
 */
#include "navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>

#include "pages.h"

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent) {}

Navigator::~Navigator()
{
    // Unregisters only itself, so a navigator registered later stays in place.
    if (NavigationService::navigatorKey() == this)
        NavigationService::setNavigator(nullptr);
}

QWidget *Navigator::top() const
{
    return count() > 0 ? widget(count() - 1) : nullptr;
}

int Navigator::depth() const
{
    return count();
}

void Navigator::slideIn(QWidget *page)
{
    QWidget *old = currentWidget();
    // The old page stays visible under the new one as a picture while the new one slides in.
    QLabel *under = nullptr;
    const int transitionMs = int(timing::pageTransition.get().count());
    // QStackedWidget makes the first added page current at once, so for it old equals page and
    // nothing slides.
    if (transitionMs > 0 && old && old != page && isVisible()) {
        under = new QLabel(this);
        under->setPixmap(old->grab());
        under->setGeometry(rect());
        under->setAttribute(Qt::WA_TransparentForMouseEvents);
        under->show();
    }
    setCurrentWidget(page);
    if (!under)
        return;
    page->raise();
    auto *anim = new QPropertyAnimation(page, "pos", page);
    anim->setDuration(transitionMs);
    anim->setStartValue(QPoint(width(), 0));
    anim->setEndValue(QPoint(0, 0));
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // The label is a child of the navigator and may be gone before the animation ends; deleting a
    // null pointer then does nothing.
    QPointer<QLabel> guard(under);
    connect(anim, &QPropertyAnimation::finished, this, [guard] { delete guard.data(); });
    page->move(width(), 0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::push(QWidget *page)
{
    if (!page)
        return;
    addWidget(page);
    slideIn(page);
    emit stackChanged();
}

void Navigator::replace(QWidget *page)
{
    if (!page)
        return;
    // Must be read before addWidget, after which top() is the new page. With A, B on the stack,
    // replacing by C gives A, B, C and then A, C.
    QWidget *old = top();
    addWidget(page);
    slideIn(page);
    if (old) {
        // Removed only after slideIn, which still needs the old page to take its picture.
        removeWidget(old);
        old->hide();
        // Later, not now: the replacing call usually comes from a widget of the old page.
        old->deleteLater();
    }
    emit stackChanged();
}

void Navigator::pop()
{
    if (count() <= 1)
        return;
    QWidget *old = top();
    removeWidget(old);
    old->hide();
    old->deleteLater();
    setCurrentWidget(top());
    emit stackChanged();
}

void Navigator::pushNamed(const QString &route)
{
    if (const auto build = routeBuilder(route))
        push(build());
}

void Navigator::replaceNamed(const QString &route)
{
    if (const auto build = routeBuilder(route))
        replace(build());
}

Navigator *appNavigator()
{
    // Null when nothing is registered, and also when the registered handle is not a Navigator.
    return dynamic_cast<Navigator *>(NavigationService::navigatorKey());
}
