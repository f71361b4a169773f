#pragma once

#include <QWidget>

class AuthPage : public QWidget
{
    Q_OBJECT
public:
    explicit AuthPage(QWidget *parent = nullptr);
    ~AuthPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};
