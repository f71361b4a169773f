/*
 * Keeps the open overlays in a stack of guarded pointers, last opened on top, and fits them to the
 * host widget. An overlay leaves the stack through close, or by being destroyed elsewhere, which
 * prune cleans up. The event filter on the host passes its resizes on to the overlays.
 */
#include "overlay_host.h"

#include <QApplication>
#include <QEvent>

namespace {
// Floating messages carry this property; they stay above every overlay.
constexpr const char *kFloating = "kassaFloating";
} // namespace

OverlayHost::OverlayHost(QObject *parent) : QObject(parent) {}

// A child of qApp, so the application object must exist before the first call, and the host is
// deleted with it.
OverlayHost *OverlayHost::instance()
{
    static auto *host = new OverlayHost(qApp);
    return host;
}

void OverlayHost::setHostWidget(QWidget *host)
{
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    if (m_host)
        m_host->installEventFilter(this);
    layoutOverlays();
}

// Without a set host it falls back to the active window, then to the first visible top-level
// widget that is not a floating message.
QWidget *OverlayHost::hostWidget() const
{
    if (m_host)
        return m_host;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (w->isVisible() && !w->property(kFloating).toBool())
            return w;
    }
    return nullptr;
}

void OverlayHost::prune()
{
    std::erase_if(m_stack, [](const QPointer<QWidget> &p) { return p.isNull(); });
}

void OverlayHost::open(QWidget *overlay)
{
    if (!overlay)
        return;
    prune();
    QWidget *host = hostWidget();
    // setParent hides the widget, so show() has to come after it.
    if (host)
        overlay->setParent(host);
    m_stack.emplace_back(overlay);
    // Qt clears QPointers before it emits destroyed, so prune already finds this entry null.
    connect(overlay, &QObject::destroyed, this, [this] { prune(); });
    if (host)
        overlay->setGeometry(host->rect());
    overlay->show();
    overlay->raise();
    overlay->setFocus();
    if (host) {
        for (QObject *child : host->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (w && w->property(kFloating).toBool())
                w->raise();
        }
    }
}

void OverlayHost::closeTop()
{
    // Drops dead entries first, so that back() is a live overlay.
    prune();
    if (!m_stack.empty())
        close(m_stack.back());
}

void OverlayHost::close(QWidget *overlay)
{
    prune();
    auto it = std::find(m_stack.begin(), m_stack.end(), overlay);
    // An overlay already closed, or not opened here, ends here, so closed is not emitted twice for
    // one opening.
    if (it == m_stack.end())
        return;
    m_stack.erase(it);
    overlay->hide();
    // The overlay below takes the keys again, so Escape closes it next.
    QWidget *below = top();
    QWidget *focus = QApplication::focusWidget();
    // Focus already inside the overlay below is left alone, so a field there keeps it.
    if (below && focus != below && !below->isAncestorOf(focus))
        below->setFocus(Qt::OtherFocusReason);
    emit closed(overlay);
    // Later: the closing call often comes from inside the overlay.
    overlay->deleteLater();
}

int OverlayHost::count() const
{
    int n = 0;
    for (const auto &p : m_stack)
        n += p ? 1 : 0;
    return n;
}

QWidget *OverlayHost::top() const
{
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

void OverlayHost::layoutOverlays()
{
    if (!m_host)
        return;
    for (const auto &p : m_stack) {
        // Overlays opened under another parent keep their geometry, since this rectangle is in
        // m_host's coordinates.
        if (p && p->parentWidget() == m_host)
            p->setGeometry(m_host->rect());
    }
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        layoutOverlays();
    return QObject::eventFilter(watched, event);
}
