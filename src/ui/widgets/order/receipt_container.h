#pragma once

// A receipt drawn as a strip of paper: zigzag edges, the company header, one block per line, the
// totals, the fiscal data and the QR code of the receipt's link. It only reads the receipt.

#include <QString>
#include <QWidget>
#include <vector>

#include "utils/json.h"

class QScrollArea;
class QVBoxLayout;
class Receipt;

// One label-value row; the value can be selected and copied.
class ReceiptRow : public QWidget
{
    Q_OBJECT
public:
    ReceiptRow(const QString &label, const QString &value, double textSize, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QString value() const { return m_value; }

private:
    QString m_label;
    QString m_value;
};

// The QR code of a text at error-correction level L, black modules on a transparent ground,
// scaled into its box less a 10 unit margin.
class ReceiptQrCode : public QWidget
{
    Q_OBJECT
public:
    explicit ReceiptQrCode(const QString &text, QWidget *parent = nullptr);
    // Modules per side, 0 when the text does not fit a QR code.
    int moduleCount() const { return m_size; }
    bool module(int x, int y) const;
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_size = 0;
    std::vector<bool> m_modules; // row by row
};

class ReceiptContainer : public QWidget
{
    Q_OBJECT
public:
    explicit ReceiptContainer(const Receipt &receipt, QWidget *parent = nullptr);

    // Draws the receipt anew; the company data stay as read when the view was made.
    void build(const Receipt &receipt);
    QString heading() const { return m_heading; }

    static constexpr unsigned paperColour = 0xFFFBFBFB;

private:
    void addRow(const QString &label, const QString &value);
    void addProduct(const QString &name, double price, double count, const QString &packageName,
                    int vatPercent, const QString &barcode, const QString &classifierCode);
    void addCentred(const QString &text);
    void addSeparator();

    Json m_company;
    QString m_heading;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};

// "1500" -> "1 500,00": the receipt's amounts, two decimals, no currency text.
QString receiptAmount(double sums);
