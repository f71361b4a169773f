#pragma once

// The help screen (route "/help").

#include <QWidget>

class Help : public QWidget
{
    Q_OBJECT
public:
    explicit Help(QWidget *parent = nullptr);
    ~Help() override;
};
