#pragma once

#include <QWidget>

class Help : public QWidget
{
    Q_OBJECT
public:
    explicit Help(QWidget *parent = nullptr);
    ~Help() override;
};
