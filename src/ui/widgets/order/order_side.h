#pragma once

// The cart panel beside the product picker: the receipt kind, the comment, the parked receipts and
// the clear button; the cart lines, newest first; the totals and the pay button. It keeps no cart
// of its own: everything it shows belongs to the root Receipt.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "models/product.h"
#include "ui/widgets/dropdown/drop_down_icon.h"
#include "ui/widgets/dropdown/popover.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class CartList;
class DropDownText;
class PrimaryBtn;

class OrderSide : public QWidget
{
    Q_OBJECT
public:
    explicit OrderSide(QWidget *parent = nullptr);
    ~OrderSide() override;

    // The panel drawn again from the root receipt.
    void build();

    // Header actions.
    void onCommentPressed();
    void saveComment();
    void park();
    void restore(int position); // position in state::leftReceipts, from 0
    void onClearPressed();
    // The delete action of a line: the first equal line of the receipt goes.
    void deleteLine(const ProductPtr &line);

    QString commentText() const { return m_commentText; }
    bool commentOpen() const { return m_commentOpen; }
    double receiptTotal() const { return m_receiptTotal; }

    DropDownText *kindDropDown() const { return m_kind; }
    PrimaryBtn *commentButton() const { return m_commentBtn; }
    DropDownIcon *parkedMenu() const { return m_parked; }
    PrimaryBtn *clearButton() const { return m_clearBtn; }
    CartList *cartList() const { return m_list; }
    QWidget *emptyView() const { return m_empty; }
    QWidget *totalsView() const { return m_totals; }
    QAbstractButton *payButton() const { return m_pay; }
    // The totals' amounts: НДС, Итого, Итого с НДС.
    QStringList totalsTexts() const;
    QWidget *commentPopover() const;
    QPlainTextEdit *commentField() const { return m_commentField; }

signals:
    // The pay button was pressed.
    void payRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildParkedMenu(bool force);
    void refreshTotals();
    void refreshLines();

    QPixmap m_cardPicture; // the card's corners and edges, drawn once

    QString m_commentText;
    bool m_commentOpen = false;
    double m_receiptTotal = 0;
    bool m_menuEnabled = false;
    int m_parkedCount = -1;

    QWidget *m_card = nullptr;
    DropDownText *m_kind = nullptr;
    PrimaryBtn *m_commentBtn = nullptr;
    QPointer<DropDownIcon> m_parked;
    QHBoxLayout *m_header = nullptr;
    PrimaryBtn *m_clearBtn = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_empty = nullptr;
    CartList *m_list = nullptr;
    QWidget *m_totals = nullptr;
    QLabel *m_vat = nullptr;
    QLabel *m_sum = nullptr;
    QLabel *m_sumWithVat = nullptr;
    QAbstractButton *m_pay = nullptr;
    QWidget *m_payGap = nullptr;
    QPointer<Popover> m_commentPopover;
    QPlainTextEdit *m_commentField = nullptr;
};
