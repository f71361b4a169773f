#pragma once

// The sign-in screen: a pager of four pages driven by state::authPageController() as it stands
// when the screen is built (0 the fiscal-module search, 1 the cashier choice, 2 the login, 3 the
// PIN). Building one starts a fiscal-module set-up.

#include <QPointer>
#include <QWidget>

class PageController;
class QStackedWidget;

class AuthPage : public QWidget
{
    Q_OBJECT
public:
    explicit AuthPage(QWidget *parent = nullptr);
    ~AuthPage() override;

    QStackedWidget *pager() const { return m_pager; }
    // The page at `index`, built when first shown.
    QWidget *pageAt(int index) const;

private:
    void showPage(int index);

    QStackedWidget *m_pager = nullptr;
    QPointer<PageController> m_controller;
};
