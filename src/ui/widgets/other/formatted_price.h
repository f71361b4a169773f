#pragma once

// A money amount: the whole part grouped by threes with "." in large bold type, then, only when
// the two decimals are not "00", "," and the decimals with the currency word in small type.

#include <QWidget>

class QLabel;

struct PriceParts
{
    QString whole; // "1.234"
    QString rest;  // ",50 сум", or empty when the decimals are "00"
};

PriceParts formattedPriceParts(double amount);
// whole + rest, e.g. "1.234,50 сум", "1.500", "0".
QString formattedPriceText(double amount);

class FormattedPrice : public QWidget
{
    Q_OBJECT
public:
    explicit FormattedPrice(double amount, QWidget *parent = nullptr);
    void setAmount(double amount);
    double amount() const { return m_amount; }
    QString text() const { return formattedPriceText(m_amount); }

private:
    void rescale();

    double m_amount;
    QLabel *m_whole = nullptr;
    QLabel *m_rest = nullptr;
};
