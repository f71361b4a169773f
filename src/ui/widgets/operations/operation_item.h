#pragma once

// The card of one row of the receipt lists: a receipt card, or a shift card for an opening or a
// closing. The texts are worked out apart from the painting so that they can be checked alone; the
// list paints them through a delegate, one model row per card, never one widget per row.

#include <QAbstractListModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <vector>

#include "models/receipt.h"

// "Безналичная" when no cash came, "Смешанная" for cash and card, else "Наличные".
QString operationPaymentType(double cash, double card);
// The card's date parts of a row's time: "05", "мая" and "14:30" (hours 00-23).
struct CardDate
{
    QString day;
    QString month;
    QString time;
};
CardDate cardDate(const QString &timeText);

struct OperationCardTexts
{
    bool shift = false;   // a shift card
    bool closing = false; // a shift card of a closing, with its totals
    QString title;
    // Receipt card.
    QString amount; // "+ 75 000" or "- 75 000"
    QString time;   // "05 мая, 14:30"
    QString paymentType;
    QString seller;
    // Shift card.
    QString date;   // "Дата: 05 мая"
    QString opened; // "5.03.2024 | 08:00:00"
    QString closed;
    QString user;
    QStringList saleCells;   // "Общаяя сумма: (+) ...", card, cash
    QStringList refundCells; // "(-) ... :Общаяя сумма", card, cash

    // Every visible text of the card, in reading order: its accessible name.
    QString accessibleText() const;
};

// type: the card's type (0 for a shift record of the page list).
OperationCardTexts operationCardTexts(const Operation &op, int type);

// What a tap on a receipt card makes the selection: the receipt number or "####", and the date
// as "05 мая | 14:30".
QString selectionSeq(const Operation &op);
QString selectionDate(const Operation &op);

class OperationListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TextsRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    // The rows shown; the card texts are made once per row here, not at every paint.
    void setRows(const std::vector<Operation> &rows, bool searchList);
    const Operation *operationAt(int row) const;
    const OperationCardTexts *textsAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Operation> m_rows;
    std::vector<OperationCardTexts> m_texts;
    bool m_searchList = false;
};

// Cards in one or two columns: two when the view is wide enough for two cards of at least 400,
// 16 apart; a card spans its column.
int operationColumns(int viewWidth);

class OperationItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // `view` is the list the cards are laid out in; its width decides the columns.
    explicit OperationItemDelegate(QWidget *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int viewWidth() const;
    QWidget *m_view;
};
