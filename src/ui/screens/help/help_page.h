#pragma once

// The help screen (route "/help"): training material, the support number, the messenger block and
// the about text with the version.

#include <QPointer>
#include <QWidget>

class Scaffold;

class Help : public QWidget
{
    Q_OBJECT
public:
    explicit Help(QWidget *parent = nullptr);
    ~Help() override;

    Scaffold *scaffold() const { return m_scaffold; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Scaffold *m_scaffold = nullptr;
    QPointer<QWidget> m_balance;
};
