#pragma once

#include <QWidget>

class ZReport : public QWidget
{
    Q_OBJECT
public:
    explicit ZReport(QWidget *parent = nullptr);
    ~ZReport() override;
};
