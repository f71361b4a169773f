#pragma once

// The receipts waiting to be sent (route "/operations").

#include <QWidget>

class ReceiptListScreen;

class OfflineOperations : public QWidget
{
    Q_OBJECT
public:
    explicit OfflineOperations(QWidget *parent = nullptr);
    ~OfflineOperations() override;

    ReceiptListScreen *screen() const { return m_screen; }

private:
    ReceiptListScreen *m_screen = nullptr;
};
