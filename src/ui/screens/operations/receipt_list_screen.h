#pragma once

// The body shared by the two receipt lists: the list panel (heading, search, refresh, the card list
// loaded page by page) and the detail panel of the chosen receipt with its actions.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

#include "models/receipt_pages.h"
#include "platform/timing.h"

namespace timing {
inline Duration receiptListScroll{std::chrono::milliseconds(2000)}; // before a scroll-end load
} // namespace timing

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;
class OperationListModel;

class ReceiptListScreen : public QWidget
{
    Q_OBJECT
public:
    ReceiptListScreen(bool unsentList, QWidget *parent = nullptr);
    ~ReceiptListScreen() override;

    const ReceiptPages &pages() const { return m_pages; }
    QListView *listView() const { return m_list; }
    OperationListModel *listModel() const { return m_model; }
    // The receipt card at that row chosen, as a tap on it does.
    void chooseRow(int row);
    void refresh();
    // A posted receipt put first in the list.
    void putFirst(Operation op);

    // The refund sheet's payout tile chosen last ("cash" or "card"), for as long as the screen lives.
    QString refundPaymentType = QStringLiteral("cash");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> fetch(ReceiptPages::Request request);
    QCoro::Task<void> search(QString text, quint64 token);
    QCoro::Task<void> printDuplicate();
    QCoro::Task<void> sendWaiting();
    void scrolled(int value);
    void showRows();
    void rebuildDetail();
    void openRefund();

    bool m_unsent;
    double m_wheelRest = 0; // the part of a card that high-resolution wheels have moved so far
    ReceiptPages m_pages;
    OperationListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_failed = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_progress = nullptr; // the loading row
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QAction *m_searchIcon = nullptr;
    QLabel *m_detailClock = nullptr;
    QLabel *m_detailHeading = nullptr;
    QLabel *m_detailDate = nullptr;
    QWidget *m_detailBody = nullptr;
    QVBoxLayout *m_detailBodyLayout = nullptr;
    QWidget *m_buttons = nullptr;
    QHBoxLayout *m_buttonsLayout = nullptr;
};
