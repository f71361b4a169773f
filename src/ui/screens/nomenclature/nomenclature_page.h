#pragma once

#include <QWidget>

class NomenclaturePage : public QWidget
{
    Q_OBJECT
public:
    explicit NomenclaturePage(QWidget *parent = nullptr);
    ~NomenclaturePage() override;
};
