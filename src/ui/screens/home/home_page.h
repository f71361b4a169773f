#pragma once

// The sale screen (route "/home").

#include <QWidget>

class HomePage : public QWidget
{
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
    ~HomePage() override;
};
