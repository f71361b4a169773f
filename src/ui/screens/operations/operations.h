#pragma once

// The receipts-and-refunds screen, pushed by the drawer; no named route leads to it.

#include <QWidget>

class Operations : public QWidget
{
    Q_OBJECT
public:
    explicit Operations(QWidget *parent = nullptr);
    ~Operations() override;
};
