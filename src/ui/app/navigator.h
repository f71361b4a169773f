#pragma once

// The one page stack of the frame. Pages are owned by the navigator; the top one is shown.

#include <QStackedWidget>
#include <chrono>

#include "platform/timing.h"
#include "utils/navigation_service.h"

namespace timing {
inline Duration pageTransition{std::chrono::milliseconds(300)}; // a page sliding in; 0 shows it at once
} // namespace timing

class Navigator : public QStackedWidget, public NavigatorHandle
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // Puts a page on top; it slides in from the right over the old one.
    void push(QWidget *page);
    // The new page takes the top page's place; the old one is deleted.
    void replace(QWidget *page);
    // Removes and deletes the top page; the last page is never popped.
    void pop();

    // Builds the page of a route (the page directory's); names outside the routes do nothing.
    void pushNamed(const QString &route) override;
    void replaceNamed(const QString &route) override;

    QWidget *top() const;
    int depth() const;

signals:
    void stackChanged();

private:
    void slideIn(QWidget *page);
};

// The navigator registered with NavigationService, or null.
Navigator *appNavigator();
