#pragma once

// Page 1 of the sign-in pager: the station's cashiers as the service lists them. Choosing one makes
// it the cashier of the run and asks whether it has a PIN: without one the login page follows,
// with one the PIN page. Only the reply to the latest list request and to the latest choice counts.

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/cashier.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;
class Spinner;

// One cashier's row: person icon and full name; while hovered an orange arrow square appears. A
// name longer than the row wraps onto more lines and the row grows with it: names are never cut.
class CashierRow : public QAbstractButton
{
    Q_OBJECT
public:
    CashierRow(const QString &fullName, QWidget *parent = nullptr);
    QString fullName() const { return text(); }
    QToolButton *arrowButton() const { return m_arrow; }
    bool hovered() const { return m_hover; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where the name is drawn, at the row's present size, the same hovered or not.
    QRect nameRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHover(bool hover);
    QRect nameRectFor(int width, int height) const;
    bool m_hover = false;
    qreal m_borderMix = 0; // 0 light grey .. 1 orange
    QToolButton *m_arrow;
    QVariantAnimation *m_anim;
};

class UserSelect : public QWidget
{
    Q_OBJECT
public:
    explicit UserSelect(QWidget *parent = nullptr);
    ~UserSelect() override;

    // A cashier's full name: the three name parts that are present, one blank between them.
    static QString fullNameOf(const Cashier &cashier);

    QList<CashierRow *> rows() const;
    // "Error: ..." while the list failed, else empty.
    QString errorText() const;
    bool loading() const;

    // The cashier-list request and its outcome on the page.
    void fetchData();
    void selectCashier(const Cashier &cashier, const QString &fullName);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> askPinState(QString profileId, quint64 choice);
    void showRows(const std::vector<Cashier> &cashiers);
    void showError(const QString &text);
    void rescale();

    QLabel *m_title = nullptr;
    QStackedWidget *m_box = nullptr; // spinner, error, list
    Spinner *m_spinner = nullptr;
    QLabel *m_error = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    quint64 m_fetch = 0;
    quint64 m_choice = 0;
};
