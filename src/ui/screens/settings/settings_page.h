#pragma once

#include <QWidget>

class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);
    ~SettingsPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};
