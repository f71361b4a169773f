#pragma once

// The credential forms of the three payment systems.

#include "eps_form.h"

class EPSClickWidget : public EpsForm
{
    Q_OBJECT
public:
    explicit EPSClickWidget(QWidget *parent = nullptr);
};

class EPSPaymeWidget : public EpsForm
{
    Q_OBJECT
public:
    explicit EPSPaymeWidget(QWidget *parent = nullptr);
};

class EPSUzumWidget : public EpsForm
{
    Q_OBJECT
public:
    explicit EPSUzumWidget(QWidget *parent = nullptr);
};
