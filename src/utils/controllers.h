#pragma once

// Small stand-ins for the screen controllers that live process-wide: a text field's content and a
// pager's position. They hold no widget; the screens bind their widgets to them.

#include <QObject>
#include <QString>

class TextController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void setText(const QString &t)
    {
        if (t == m_text)
            return;
        m_text = t;
        emit changed();
    }
    void clear() { setText(QString()); }

signals:
    void changed();

private:
    QString m_text;
};

// The sign-in pager's controller: the page it opens at, and where it stands now.
class PageController : public QObject
{
    Q_OBJECT
public:
    explicit PageController(int initialPage = 0, QObject *parent = nullptr)
        : QObject(parent), m_initialPage(initialPage), m_page(initialPage)
    {
    }
    int initialPage() const { return m_initialPage; }
    int page() const { return m_page; }
    void jumpToPage(int page)
    {
        if (page == m_page)
            return;
        m_page = page;
        emit pageChanged(page);
    }
    // As jumpToPage, but the pager slides the page in.
    void animateToPage(int page)
    {
        m_animating = true;
        jumpToPage(page);
        m_animating = false;
    }
    // True while pageChanged tells of a move that animateToPage made.
    bool animating() const { return m_animating; }

signals:
    void pageChanged(int page);

private:
    int m_initialPage;
    int m_page;
    bool m_animating = false;
};
