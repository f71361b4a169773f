#include "wedge_listener.h"
#include "timing.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

WedgeListener::WedgeListener(QObject *parent) : QObject(parent) {}

void WedgeListener::attach()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void WedgeListener::keyReleased(int key, const QString &text)
{
    const qint64 now = timing::steadyMs();
    if (!m_buffer.isEmpty() && now - m_last > pauseLimitMs)
        m_buffer.clear();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QString code = m_buffer;
        m_buffer.clear();
        emit codeScanned(code);
        return;
    }
    if (text.isEmpty() || !text.at(0).isPrint())
        return;
    m_buffer += text;
    m_last = now;
}

bool WedgeListener::eventFilter(QObject *watched, QEvent *event)
{
    // A key event reaches the window first and is then passed on to the focused widget and its
    // parents, each passing through this filter: counting it at the window counts it once.
    if (event->type() == QEvent::KeyRelease && qobject_cast<QWindow *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat())
            keyReleased(key->key(), key->text());
    }
    return false;
}

WedgeListener &wedgeListener()
{
    static WedgeListener *listener = [] {
        auto *l = new WedgeListener(QCoreApplication::instance());
        l->attach();
        return l;
    }();
    return *listener;
}
