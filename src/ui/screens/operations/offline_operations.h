#pragma once

#include <QWidget>

class OfflineOperations : public QWidget
{
    Q_OBJECT
public:
    explicit OfflineOperations(QWidget *parent = nullptr);
    ~OfflineOperations() override;
};
