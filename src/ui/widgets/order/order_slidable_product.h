#pragma once

// One cart line (OrderSlidableProduct): picture, name, amounts, details and the counter, on a row
// that swipes towards its start to uncover a red delete button. CartList shows the lines through
// a small pool of such rows that it binds to whichever lines are in view, so a long cart costs no
// more widgets than a short one.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "models/product.h"
#include "platform/timing.h"

namespace timing {
inline Duration orderLineTap{std::chrono::milliseconds(200)}; // before a plus, and before a tapped row shuts
} // namespace timing

class ElidedLabel;
class QLabel;
class QAbstractButton;
class QTimer;
class LinePicture;

class OrderSlidableProduct : public QWidget
{
    Q_OBJECT
public:
    explicit OrderSlidableProduct(QWidget *parent = nullptr);

    // Shows `line`; a different line than before starts with the row shut.
    void bind(const ProductPtr &line, std::function<void()> onDelete);
    const ProductPtr &line() const { return m_line; }
    // Writes the line's texts again (after a change made in place).
    void refresh();

    // The swipe: 0 shut, up to a tenth of the width open.
    int slideOffset() const { return m_offset; }
    int maxSlide() const { return width() / 10; }
    void setSlideOffset(int offset);
    void closeSlide() { setSlideOffset(0); }

    QAbstractButton *plusButton() const { return m_plus; }
    QAbstractButton *minusButton() const { return m_minus; }
    QAbstractButton *deleteButton() const { return m_delete; }
    QWidget *content() const { return m_content; }
    // Visible texts top to bottom (tests and the accessible name).
    QStringList texts() const;

    // The height this row takes for a line with or without a discount.
    int preferredHeight() const;

signals:
    void tapped(const ProductPtr &line);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onPlus();
    void onMinus();
    void placeParts();

    ProductPtr m_line;
    std::function<void()> m_onDelete;
    int m_offset = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    int m_pressX = 0;
    int m_pressOffset = 0;

    QWidget *m_content = nullptr;
    LinePicture *m_picture = nullptr;
    ElidedLabel *m_name = nullptr;
    QLabel *m_struck = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_discount = nullptr;
    QLabel *m_vat = nullptr;
    QLabel *m_details = nullptr;
    QLabel *m_ikpu = nullptr;
    QLabel *m_count = nullptr;
    QAbstractButton *m_minus = nullptr;
    QAbstractButton *m_plus = nullptr;
    QAbstractButton *m_delete = nullptr;
};

// The scrolling list of cart lines, newest first.
class CartList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit CartList(QWidget *parent = nullptr);

    // The lines to show, in the order shown, and the action that deletes one of them.
    void setLines(Lines lines, std::function<void(const ProductPtr &)> onDelete);
    const Lines &lines() const { return m_lines; }
    int rowCount() const { return int(m_lines.size()); }
    // Writes the texts of the rows in view again.
    void refresh();
    // The row showing line `index` when it is in view (after scrolling to it), else null.
    OrderSlidableProduct *rowFor(int index);
    // Brings line `index` into view.
    void scrollToRow(int index);
    // Rows made so far (the pool).
    int pooledRows() const { return int(m_pool.size()); }

signals:
    void lineTapped(const ProductPtr &line);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void placeRows();
    int heightOf(const Product &line);
    void showScrollbar();

    Lines m_lines;
    std::function<void(const ProductPtr &)> m_onDelete;
    std::vector<int> m_tops; // top of each line, plus the total height at the end
    std::vector<OrderSlidableProduct *> m_pool;
    OrderSlidableProduct *m_probe = nullptr;
    int m_plainHeight = -1;
    int m_discountHeight = -1;
    QTimer *m_barTimer = nullptr;
};
