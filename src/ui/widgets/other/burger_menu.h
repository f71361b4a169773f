#pragma once

class QVBoxLayout;

// The drawers: BurgerMenu after sign-in (with DrawerHeaderWidget), BurgerMenuAuth before it, and
// their rows. A drawer reads everything it shows when it is built, which happens on each opening.

#include <QAbstractButton>
#include <functional>

class QLabel;

// A drawer row. Active (highlighted, taps ignored) while state::currentPageTitle equals its title.
// The row is a button (role and accessible name: its title). A tap first closes the drawer.
class BuildMenuItem : public QAbstractButton
{
    Q_OBJECT
public:
    BuildMenuItem(const QString &title, const QString &iconAsset, std::function<void()> onTap,
                  QWidget *trailing = nullptr, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isActive() const;
    bool hovered() const { return m_hover; }

signals:
    void tapped(); // only when the tap ran the action

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHover(bool hover);
    void activate();
    void restyle();

    QString m_title;
    QString m_iconAsset;
    std::function<void()> m_onTap;
    QWidget *m_trailing;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_iconLabel = nullptr;
    int m_iconSide = 24;
    bool m_hover = false;
};

// A section caption: the title in small grey letters.
QWidget *buildSect(const QString &title);

// The white, scrolling list of a drawer's rows, added to the drawer's column; rows go into the layout
// returned.
QVBoxLayout *addDrawerRows(QWidget *drawer, QVBoxLayout *column, int topMargin);

// The primary-coloured header: cashier, company name and TIN, and the ONLINE/OFFLINE badge.
class DrawerHeaderWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DrawerHeaderWidget(QWidget *parent = nullptr);
    QString badgeText() const; // "ONLINE" or "OFFLINE"

private:
    void repaintBadge();
    QLabel *m_badge = nullptr;
};

// The signed-in drawer, 400 pixels wide.
class BurgerMenu : public QWidget
{
    Q_OBJECT
public:
    explicit BurgerMenu(QWidget *parent = nullptr);
    // The unsent-count badge of "Неотправленные чеки".
    QLabel *unsentBadge() const { return m_badge; }

    // Sign-out: isLoggedIn, pinScreenTitle, expectedPin, the sign-in pager at the cashier choice,
    // then "/auth" in place of the current page.
    static void signOut();

private:
    QLabel *m_badge = nullptr;
};
