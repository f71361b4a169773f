#pragma once

// Page 3 of the sign-in pager: checks the PIN of a cashier who has one (state::expectedPin not
// empty) or creates one, entered twice, after an accepted login. An accepted or created PIN opens
// the sale screen on top of the sign-in screen. Refusals count down PinLockout's attempts; while
// none is left the page shows the lock view with the count-down instead.

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class PinField;
class QLabel;
class QPushButton;
class QStackedWidget;

class CreatePin : public QWidget
{
    Q_OBJECT
public:
    explicit CreatePin(QWidget *parent = nullptr);
    ~CreatePin() override;

    PinField *pinField() const { return m_field; }
    QString heading() const;
    bool lockViewShown() const;
    QString lockText() const;
    // "Или создайте новый пин-код" (verification mode only).
    QPushButton *createNewButton() const { return m_createNew; }
    QWidget *backButton() const { return m_back; }
    bool firstEntryHeld() const { return !m_firstEntry.isEmpty(); }
    bool requestPending() const { return m_pending; }

    // The handler of the sixth character.
    void onPinCompleted(const QString &entry);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<void> verify(QString entry);
    QCoro::Task<void> create(QString entry);
    void afterAttempt();
    void openSaleScreen();
    void rebuild();
    void showLockText(int seconds);
    void newField();
    void rescale();

    QStackedWidget *m_views = nullptr;
    QWidget *m_pinView = nullptr;
    QWidget *m_back = nullptr;
    QLabel *m_heading = nullptr;
    QWidget *m_fieldSlot = nullptr;
    PinField *m_field = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_createNew = nullptr;
    QLabel *m_oops = nullptr;
    QLabel *m_lockText = nullptr;
    QWidget *m_lockPicture = nullptr;
    QString m_firstEntry; // a new PIN waiting for its confirmation
    bool m_pending = false;
};
