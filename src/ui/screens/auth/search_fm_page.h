#pragma once

// Page 0 of the sign-in pager: what the fiscal-module set-up found and, once a module is found,
// "Войти", which posts the station defaults and moves on to the cashier list when they are taken.

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

class SearchFmPage : public QWidget
{
    Q_OBJECT
public:
    explicit SearchFmPage(QWidget *parent = nullptr);
    ~SearchFmPage() override;

    // The status as shown, the module number included.
    QString statusText() const;
    // "Найти фискальный модуль", shown after a failed set-up.
    QPushButton *retryButton() const { return m_retry; }
    // "Войти", shown while a module is found.
    QPushButton *loginButton() const { return m_login; }

    // The handler of "Войти".
    void postStationDefaults();

private:
    QCoro::Task<void> post();
    void showState();
    void rescale();

    QLabel *m_title = nullptr;
    QLabel *m_tab = nullptr;
    QWidget *m_tabBar = nullptr;
    QWidget *m_statusBox = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_number = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_login = nullptr;
};
