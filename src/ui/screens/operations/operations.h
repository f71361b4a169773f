#pragma once

#include <QWidget>

class Operations : public QWidget
{
    Q_OBJECT
public:
    explicit Operations(QWidget *parent = nullptr);
    ~Operations() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};
