#pragma once

// The drawer before sign-in: 480 design pixels wide, no header.

#include <QWidget>

class BurgerMenuAuth : public QWidget
{
    Q_OBJECT
public:
    explicit BurgerMenuAuth(QWidget *parent = nullptr);
};
