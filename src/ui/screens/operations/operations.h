#pragma once

// The receipts-and-refunds screen, pushed by the drawer; no named route leads to it.

#include <QWidget>

class ReceiptListScreen;

class Operations : public QWidget
{
    Q_OBJECT
public:
    explicit Operations(QWidget *parent = nullptr);
    ~Operations() override;

    ReceiptListScreen *screen() const { return m_screen; }

private:
    ReceiptListScreen *m_screen = nullptr;
};
