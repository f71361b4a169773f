#pragma once

// The shift screen (route "/z_report"); it loads the shift state when built.

#include <QWidget>

class ZReport : public QWidget
{
    Q_OBJECT
public:
    explicit ZReport(QWidget *parent = nullptr);
    ~ZReport() override;
};
