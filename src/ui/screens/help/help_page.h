#pragma once

#include <QWidget>

class Help : public QWidget
{
    Q_OBJECT
public:
    explicit Help(QWidget *parent = nullptr);
    ~Help() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};
