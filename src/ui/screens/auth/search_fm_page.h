#pragma once

#include <QWidget>

class SearchFmPage : public QWidget
{
    Q_OBJECT
public:
    explicit SearchFmPage(QWidget *parent = nullptr);
    ~SearchFmPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};
