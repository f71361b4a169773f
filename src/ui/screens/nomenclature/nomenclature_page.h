#pragma once

// The catalogue screen (route "/nomenclature"); it loads the catalogue when built.

#include <QWidget>

class NomenclaturePage : public QWidget
{
    Q_OBJECT
public:
    explicit NomenclaturePage(QWidget *parent = nullptr);
    ~NomenclaturePage() override;
};
