#pragma once

// The receipts waiting to be sent (route "/operations").

#include <QWidget>

class OfflineOperations : public QWidget
{
    Q_OBJECT
public:
    explicit OfflineOperations(QWidget *parent = nullptr);
    ~OfflineOperations() override;
};
