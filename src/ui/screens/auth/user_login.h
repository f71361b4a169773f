#pragma once

// Page 2 of the sign-in pager: the chosen cashier's login and password, checked by the service;
// an accepted login leads to creating a PIN. The password is emptied when the page is left and
// when another cashier has been chosen.

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class UserLogin : public QWidget
{
    Q_OBJECT
public:
    explicit UserLogin(QWidget *parent = nullptr);
    ~UserLogin() override;

    // The address "Забыли пароль?" opens.
    static const QString passwordRecoveryUrl;

    QLineEdit *loginField() const { return m_login; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *loginButton() const { return m_send; }
    QToolButton *eyeButton() const { return m_eye; }
    QString errorText() const;

    void sendAuthData(const QString &profileId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<void> send(QString profileId);
    void refill();
    void setError(const QString &text);
    void setPasswordVisible(bool visible);
    void rescale();

    QLabel *m_title = nullptr;
    QLabel *m_loginLabel = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QPushButton *m_forgot = nullptr;
    QLineEdit *m_login = nullptr;
    QLineEdit *m_password = nullptr;
    QToolButton *m_eye = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_send = nullptr;
    QString m_shownFor; // the profile id the fields were last filled for
    bool m_passwordVisible = false;
    bool m_sending = false;
};
