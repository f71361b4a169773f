#pragma once

// One row of the shift report: the label on the left, the value right-aligned, equal halves.

#include <QWidget>

class QLabel;

class XReportText : public QWidget
{
    Q_OBJECT
public:
    XReportText(const QString &label, const QString &value, QWidget *parent = nullptr);
    QString label() const;
    QString value() const;

private:
    QLabel *m_label;
    QLabel *m_value;
};

// The monospaced face of the report ("Roboto Mono" when installed) at a design text size.
QFont reportFont(double designTextSize, int weight = 400);
