#pragma once

// The sign-in screen: the logo over a pager of four pages driven by state::authPageController() as
// it stands when the screen is built (0 the fiscal-module search, 1 the cashier choice, 2 the
// login, 3 the PIN), the footer, and the carousel on the right. Building one starts a
// fiscal-module set-up.

#include <QPointer>
#include <QWidget>
#include <chrono>

#include "platform/timing.h"

namespace timing {
// A move to the next sign-in page slides it in; 0 shows it at once.
inline Duration signInSlide{std::chrono::milliseconds(200)};
} // namespace timing

class BusyOverlay;
class Carousel;
class PageController;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QToolButton;

class AuthPage : public QWidget
{
    Q_OBJECT
public:
    explicit AuthPage(QWidget *parent = nullptr);
    ~AuthPage() override;

    QStackedWidget *pager() const { return m_pager; }
    // The page at `index`, built when first shown.
    QWidget *pageAt(int index) const;
    QToolButton *logoButton() const { return m_logo; }
    QWidget *footer() const { return m_footer; }
    QPushButton *helpButton() const { return m_help; }
    Carousel *carousel() const { return m_carousel; }

    // True while a page slides in; the page is live meanwhile and takes taps and keys.
    bool sliding() const;

    // The screen's busy overlay over the body.
    void setBusy(bool busy);
    bool busy() const;

    // The sign-in screen that holds `w`, or null.
    static AuthPage *of(const QWidget *w);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPage(int index);
    void buildPage(int index);
    void slideTo(int index);
    void endSlide();
    void updateFooter();
    void rescale();

    QStackedWidget *m_pager = nullptr;
    BusyOverlay *m_busy = nullptr;
    QToolButton *m_logo = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_footer = nullptr;
    QPushButton *m_terms = nullptr;
    QPushButton *m_help = nullptr;
    Carousel *m_carousel = nullptr;
    QPointer<PageController> m_controller;
    QPointer<QParallelAnimationGroup> m_slide;
    QPointer<QPropertyAnimation> m_coming; // the live page's move
    QPointer<QLabel> m_leaving;            // the page that slides out, as it looked
};
