#pragma once

// A page frame: an app bar on top, the body under it, and a drawer that slides in from the left
// over the whole page. The drawer and the app bar lie outside whatever overlay wraps the body.

#include <QPointer>
#include <QWidget>
#include <functional>

class QPropertyAnimation;
class QVBoxLayout;

class Scaffold : public QWidget
{
    Q_OBJECT
public:
    explicit Scaffold(QWidget *parent = nullptr);

    // Each setter takes ownership and replaces (deletes) what was there.
    void setAppBar(QWidget *appBar); // a CustomAppBarWithError's menu button opens the drawer
    void setBody(QWidget *body);
    void setDrawer(QWidget *drawer);
    // The drawer is built by `builder` each time it opens and deleted when it has closed, so it
    // shows what holds at that moment (the help and settings pages choose theirs by isLoggedIn).
    void setDrawerBuilder(std::function<QWidget *()> builder);

    void openDrawer();
    void closeDrawer();
    bool drawerOpen() const { return m_open; }
    QWidget *drawer() const { return m_drawer; }
    QWidget *appBar() const { return m_appBar; }
    QWidget *body() const { return m_body; }

    // The scaffold that holds `w`, or null.
    static Scaffold *of(const QWidget *w);

signals:
    void drawerOpened();
    void drawerClosed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeDrawer();
    void setDrawerWidget(QWidget *drawer);

    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_appBar;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_drawer;
    QWidget *m_barrier = nullptr; // dims the page while the drawer is open; a tap on it closes
    std::function<QWidget *()> m_drawerBuilder;
    QPropertyAnimation *m_slide = nullptr;
    bool m_open = false;
};
