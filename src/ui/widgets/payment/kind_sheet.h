#pragma once

// The payment-kind sheet's panel: the header, the payment tiles (with the application choice for
// the QR code), the receipt's lines newest first and the to-pay button.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

#include "models/receipt.h"
#include "platform/timing.h"

namespace timing {
inline Duration payLinesThumb{std::chrono::milliseconds(800)}; // the line list's thumb after a scroll
} // namespace timing

class PaymentTiles;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class SheetButton;

class KindSheet : public QWidget
{
    Q_OBJECT
public:
    KindSheet(Receipt &receipt, const QString &application, QWidget *parent = nullptr);

    PaymentTiles *tiles() const { return m_tiles; }
    QPushButton *toPayButton() const;
    // The rows of the line list, newest first, each as its accessible name.
    QStringList lineTexts() const;
    QScrollArea *lineList() const { return m_scroll; }
    // The line list's thumb is drawn: only while the list scrolls.
    bool thumbShown() const;

signals:
    void backPressed();
    void toPayPressed();

private:
    void rebuildLines();
    void rebuildToPay();
    void showThumb(bool shown);

    QPointer<Receipt> m_receipt;
    PaymentTiles *m_tiles = nullptr;
    QWidget *m_lines = nullptr;
    QVBoxLayout *m_linesCol = nullptr;
    SheetButton *m_toPay = nullptr;
    QScrollArea *m_scroll = nullptr;
    QTimer *m_thumbHide = nullptr;
};

// The to-pay text: "К оплате: ", the total in whole sums and "сум".
QString toPayText(double total);
