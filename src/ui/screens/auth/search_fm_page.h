#pragma once

// Page 0 of the sign-in pager: what the fiscal-module set-up found.

#include <QWidget>

class QLabel;
class QPushButton;

class SearchFmPage : public QWidget
{
    Q_OBJECT
public:
    explicit SearchFmPage(QWidget *parent = nullptr);
    ~SearchFmPage() override;

    QString statusText() const;
    // "Найти фискальный модуль", shown after a failed set-up.
    QPushButton *retryButton() const { return m_retry; }

private:
    void showState();
    void rescale();

    QLabel *m_status = nullptr;
    QPushButton *m_retry = nullptr;
};
