/*
 * Shows the login form for the cashier held in state::cashier() and sends what was typed to the
 * sign-in service. Showing the page refills the login and clears the old error; hiding it empties
 * and masks the password. Enter in the password field and the send button both go through
 * sendAuthData(), which lets one request run at a time, and send() awaits the answer. Status 200
 * prepares the PIN page's shared state and turns to page 3; other outcomes leave the user here
 * with a message.
 */
#include "user_login.h"

#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "auth_page.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "services/sign_in_requests.h"
#include "sign_in_parts.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"

const QString UserLogin::passwordRecoveryUrl = QStringLiteral("https://zelvano.uz/oauth/forgotpassword");

namespace {
const QString kWrongPassword =
    QStringLiteral("Вы ввели неправильный пароль.\nПожалуйста, введите правильный пароль...");

QString fieldStyle(bool error)
{
    const QString fill = error ? QStringLiteral("#FDECEC") : QStringLiteral("#FAFAFB");
    const QString border = error ? QStringLiteral("#E53935") : QStringLiteral("#D0D5DC");
    // For an error the focus border takes the same red as the normal one, so putting the cursor in
    // the field does not hide the mark; otherwise focus shows the primary colour.
    return QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 10px;"
                          " padding: 0 14px; color: #1F1F1F; lineedit-password-character: 8226; } "
                          "QLineEdit:focus { border: 1px solid %3; }")
        .arg(fill, border, error ? border : theme::primary.name());
}
} // namespace

UserLogin::UserLogin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UserLogin"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, qRound(Scale::h(70)), 0, 0);
    col->setSpacing(0);
    auto *back = new BackButton(this);
    connect(back, &QAbstractButton::clicked, this, [] { state::authPageController().jumpToPage(1); });
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(qRound(Scale::h(22)));
    m_title = signIn::plainLabel(QStringLiteral("Вход в кассу"), this);
    col->addWidget(m_title);
    col->addSpacing(qRound(Scale::h(35)));

    m_loginLabel = signIn::plainLabel(QStringLiteral("Логин"), this);
    col->addWidget(m_loginLabel);
    col->addSpacing(qRound(Scale::h(8)));
    m_login = new QLineEdit(this);
    m_login->setPlaceholderText(QStringLiteral("Введите логин"));
    m_login->setAccessibleName(QStringLiteral("Логин"));
    col->addWidget(m_login);
    col->addSpacing(qRound(Scale::h(20)));

    auto *row = new QHBoxLayout;
    m_passwordLabel = signIn::plainLabel(QStringLiteral("Пароль"), this);
    row->addWidget(m_passwordLabel);
    row->addStretch(1);
    m_forgot = new QPushButton(QStringLiteral("Забыли пароль?"), this);
    m_forgot->setAccessibleName(m_forgot->text());
    m_forgot->setFlat(true);
    m_forgot->setCursor(Qt::PointingHandCursor);
    m_forgot->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(theme::primary.name()));
    connect(m_forgot, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(passwordRecoveryUrl)); });
    row->addWidget(m_forgot);
    col->addLayout(row);
    col->addSpacing(qRound(Scale::h(8)));

    m_password = new QLineEdit(this);
    m_password->setPlaceholderText(QStringLiteral("Введите пароль"));
    m_password->setAccessibleName(QStringLiteral("Пароль"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    m_eye = new QToolButton(m_password);
    m_eye->setCursor(Qt::PointingHandCursor);
    m_eye->setAutoRaise(true);
    m_eye->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_eye, &QToolButton::clicked, this, [this] { setPasswordVisible(!m_passwordVisible); });
    // The layout belongs to the line edit itself, and its stretch pushes the eye button to the
    // right edge inside the field.
    auto *pwRow = new QHBoxLayout(m_password);
    pwRow->setContentsMargins(0, 0, 8, 0);
    pwRow->addStretch(1);
    pwRow->addWidget(m_eye);
    // The profile id is looked up when Enter is pressed, not when the page is built, because
    // another cashier may have been chosen since.
    connect(m_password, &QLineEdit::returnPressed, this,
            [this] { sendAuthData(state::cashier().value(QStringLiteral("profileId"))); });
    col->addWidget(m_password);
    col->addSpacing(qRound(Scale::h(8)));
    m_error = signIn::plainLabel(QString(), this);
    m_error->setStyleSheet(QStringLiteral("color: #E53935;"));
    m_error->setWordWrap(true);
    m_error->hide();
    col->addWidget(m_error);
    col->addSpacing(qRound(Scale::h(30)));

    m_send = signIn::primaryButton(QStringLiteral("Войти"), this);
    connect(m_send, &QPushButton::clicked, this,
            [this] { sendAuthData(state::cashier().value(QStringLiteral("profileId"))); });
    col->addWidget(m_send);
    col->addStretch(1);

    setPasswordVisible(false);
    setError(QString());
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &UserLogin::rescale);
}

UserLogin::~UserLogin() = default;

void UserLogin::rescale()
{
    m_title->setFont(signIn::font(40, QFont::Bold));
    m_loginLabel->setFont(signIn::font(16));
    m_passwordLabel->setFont(signIn::font(16));
    m_forgot->setFont(signIn::font(16, QFont::Medium));
    m_login->setFont(signIn::font(18));
    m_password->setFont(signIn::font(18));
    m_error->setFont(signIn::font(14, QFont::Medium));
    m_send->setFont(signIn::font(18, QFont::Bold));
    const int h = qRound(Scale::h(60));
    m_login->setFixedHeight(h);
    m_password->setFixedHeight(h);
    m_send->setFixedHeight(qRound(Scale::h(64)));
    const int icon = qRound(Scale::h(26));
    m_eye->setIconSize(QSize(icon, icon));
    // The icon is rendered for a given size, so it is made again after the icon size changes;
    // passing the current flag keeps the password as visible or masked as it was.
    setPasswordVisible(m_passwordVisible);
}

QString UserLogin::errorText() const
{
    // isHidden() reports the label's own flag, so the text can be read even while the page around
    // it is not on screen, where isVisible() would be false.
    return m_error->isHidden() ? QString() : m_error->text();
}

void UserLogin::setError(const QString &text)
{
    // An empty text means no error: it hides the label and gives the password field its normal
    // look. Just the password field is marked red; the login keeps the plain style in both cases.
    signIn::setPlainText(m_error, text);
    m_error->setVisible(!text.isEmpty());
    m_password->setStyleSheet(fieldStyle(!text.isEmpty()));
    m_login->setStyleSheet(fieldStyle(false));
}

void UserLogin::setPasswordVisible(bool visible)
{
    m_passwordVisible = visible;
    m_password->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    // The name and tooltip say what the next click will do, while the icon shows the present
    // state: a visible password has the open eye and the text for hiding it.
    const QString name = visible ? QStringLiteral("Скрыть пароль") : QStringLiteral("Показать пароль");
    m_eye->setAccessibleName(name);
    m_eye->setToolTip(name);
    const QSize size = m_eye->iconSize();
    m_eye->setIcon(
        tintedIcon(visible ? QStringLiteral("assets/svg/eye.svg") : QStringLiteral("assets/svg/eye-off.svg"),
                   QColor(0xB8, 0xBE, 0xC6), size));
}

void UserLogin::refill()
{
    // Puts back the chosen cashier's login over whatever was typed; if the map has no such key,
    // value() returns an empty string and the field is emptied.
    m_login->setText(state::cashier().value(QStringLiteral("logIn")));
}

void UserLogin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QString profileId = state::cashier().value(QStringLiteral("profileId"));
    // m_shownFor starts empty, so the first showing with a chosen cashier counts as a change.
    if (profileId != m_shownFor) {
        m_password->clear();
        m_shownFor = profileId;
    }
    setError(QString());
    refill();
}

void UserLogin::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_password->clear();
    setPasswordVisible(false);
}

void UserLogin::sendAuthData(const QString &profileId)
{
    // Enter and the button can both fire while a request is out. send() runs at once up to its
    // first co_await, so m_sending is already set when this call returns and a second one is
    // dropped.
    if (m_sending)
        return;
    send(profileId);
}

// The id is taken by value because the coroutine outlives its caller: the lambdas pass a
// temporary, and a reference to it would dangle after the first suspension.
QCoro::Task<void> UserLogin::send(QString profileId)
{
    QPointer<UserLogin> self(this);
    m_sending = true;
    AuthPage *shell = AuthPage::of(this);
    // The shell is guarded apart from the page, since either may be gone when the answer arrives;
    // it may also be null from the start, which just leaves out the busy mark.
    QPointer<AuthPage> shellGuard(shell);
    if (shell)
        shell->setBusy(true);
    setError(QString());
    int status = 0;
    bool answered = false;
    try {
        // The login goes out as it stands in the field, edits included, while the profile id still
        // names the chosen cashier.
        status = co_await signIn::login(m_login->text(), m_password->text(), profileId);
        answered = true;
    } catch (const std::exception &e) {
        qCInfo(lcAuth) << "login request: no answer:" << e.what();
    }
    // Comes before the check of self, so the shell does not stay busy when this page was destroyed
    // during the wait.
    if (shellGuard)
        shellGuard->setBusy(false);
    if (!self)
        co_return;
    // A member may be touched only after the check of self. Resetting the flag ahead of the
    // branches allows a new attempt after each outcome.
    m_sending = false;
    if (!answered) {
        snackBarError(QStringLiteral("Ошибка ответа от сервера"), this);
        refill();
        co_return;
    }
    if (status == 200) {
        // The PIN page's title and expectedPin are set before the pager turns. Page 3 is reached
        // with an empty expectedPin from here, and with "set" from UserSelect for a cashier who
        // has a PIN.
        state::pinScreenTitle = QStringLiteral("Создайте\nпин-код");
        state::expectedPin.clear();
        state::authPageController().animateToPage(3);
        co_return;
    }
    // 400 and 408 appear in a snack bar with their number; a remaining status, 401 for example,
    // puts the wrong-password text under the field and marks it red.
    if (status == 400 || status == 408)
        snackBarError(QStringLiteral("Ошибка ответа от сервера: ") + QString::number(status), this);
    else
        setError(kWrongPassword);
    refill();
}
