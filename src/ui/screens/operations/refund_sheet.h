#pragma once

// The refund of a sale: a copy of the receipt as a refund, units taken out per line, the payout
// tile, the confirmation and the success sheet.

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/receipt.h"
#include "platform/timing.h"

namespace timing {
inline Duration refundPost{std::chrono::milliseconds(5000)}; // from the confirmation to the post
} // namespace timing

class QLabel;
class QVBoxLayout;
class ReceiptListScreen;

// Units of one refund line: a line of whole units goes back one unit at a time, a line with a
// fraction is taken out and put back whole, so count + taken always equals what was sold.
struct RefundLine
{
    double sold = 0;
    double taken = 0;
    double count() const { return sold - taken; }
    bool canTakeOut() const { return count() > 0; }
    bool canPutBack() const { return taken > 0; }
    void takeOut();
    void putBack();
};

class RefundSheet : public QWidget
{
    Q_OBJECT
public:
    RefundSheet(const Receipt &sale, ReceiptListScreen *screen, QWidget *parent = nullptr);
    static RefundSheet *open(const Receipt &sale, ReceiptListScreen *screen);

    Receipt &refund() { return *m_refund; }
    const std::vector<RefundLine> &lines() const { return m_lines; }
    void takeOut(size_t line);
    void putBack(size_t line);
    void choosePayout(const QString &kind);
    QCoro::Task<void> confirm();
    bool isPosting() const { return m_posting; }
    QString totalText() const;
    // The success sheet over the refunded sale; closing it, by any means, closes `refundFrame` too.
    static QWidget *openSuccess(const Receipt &sale, QWidget *refundFrame);

signals:
    void succeeded();

private:
    void rebuild();
    void applyCount(size_t line);

    // Shared with a post under way, which outlives a sheet closed meanwhile.
    std::shared_ptr<Receipt> m_refund;
    std::shared_ptr<Receipt> m_sale;
    QPointer<ReceiptListScreen> m_screen;
    std::vector<RefundLine> m_lines;
    std::vector<QPixmap> m_pictures;
    bool m_posting = false;
    QVBoxLayout *m_col = nullptr;
};
