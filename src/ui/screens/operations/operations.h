#pragma once

#include <QWidget>

class Operations : public QWidget
{
    Q_OBJECT
public:
    explicit Operations(QWidget *parent = nullptr);
    ~Operations() override;
};
