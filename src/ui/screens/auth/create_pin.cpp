/*
 * Runs one PIN page in two modes chosen by state::expectedPin: checking an existing PIN, or taking
 * a new one twice. A full PinField reaches onPinCompleted(), which keeps a first entry for
 * confirmation or starts verify() or create(). Both wait for the server's status and end in
 * afterAttempt(), unless no answer came or the page is gone. Mode, title and attempts left live in
 * shared state, so rebuild() derives the view from them when the attempts or the typed text change
 * and when the page is shown.
 */
#include "create_pin.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "pin_field.h"
#include "pin_lockout.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "services/sign_in_requests.h"
#include "sign_in_parts.h"
#include "ui/app/navigator.h"
#include "ui/app/theme.h"
#include "ui/screens/home/home_page.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"

namespace {
const QString kVerifyTitle = QStringLiteral("Введите ваш пин-код");
const QString kCreateTitle = QStringLiteral("Создайте\nпин-код");
// hideEvent() compares state::pinScreenTitle with this exact text to recognise an unfinished
// confirmation.
const QString kConfirmTitle = QStringLiteral("Подтвердите\nпин-код:");

// Only emptiness is tested. The entry is not compared with this value on the page; the status of
// the server's reply decides.
bool verificationMode()
{
    return !state::expectedPin.isEmpty();
}

// A word joiner after each hyphen: the heading wraps between words, never inside "пин-код".
constexpr QChar kWordJoiner(0x2060);

QString unbrokenWords(QString text)
{
    return text.replace(QLatin1Char('-'), QStringLiteral("-") + kWordJoiner);
}
} // namespace

CreatePin::CreatePin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CreatePin"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    outer->addWidget(m_views);

    m_pinView = new QWidget;
    auto *col = new QVBoxLayout(m_pinView);
    col->setContentsMargins(0, qRound(Scale::h(70)), 0, 0);
    col->setSpacing(0);
    auto *back = new BackButton(m_pinView);
    m_back = back;
    connect(back, &QAbstractButton::clicked, this, [] { state::authPageController().jumpToPage(1); });
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(qRound(Scale::h(22)));
    m_heading = signIn::plainLabel(QString(), m_pinView);
    m_heading->setWordWrap(true);
    col->addWidget(m_heading);
    col->addSpacing(qRound(Scale::h(35)));
    // A separate holder lets newField() replace the field without disturbing its place in the
    // column.
    m_fieldSlot = new QWidget(m_pinView);
    auto *slotLayout = new QVBoxLayout(m_fieldSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_fieldSlot);
    col->addSpacing(qRound(Scale::h(20)));
    m_hint = signIn::plainLabel(
        QStringLiteral("Пожалуйста введите новый пин-код\nдля дальнейшего входа в систему"), m_pinView);
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::secondary.name()));
    col->addWidget(m_hint);
    m_createNew = new QPushButton(QStringLiteral("Или создайте новый пин-код"), m_pinView);
    m_createNew->setAccessibleName(m_createNew->text());
    m_createNew->setFlat(true);
    m_createNew->setCursor(Qt::PointingHandCursor);
    m_createNew->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }")
                                   .arg(theme::primary.name()));
    // Clearing the expected PIN switches the page to creation mode, so the next rebuild() hides
    // this button.
    connect(m_createNew, &QPushButton::clicked, this, [] {
        state::expectedPin.clear();
        state::authPageController().jumpToPage(2);
    });
    col->addWidget(m_createNew, 0, Qt::AlignLeft);
    col->addStretch(1);
    m_views->addWidget(m_pinView);

    auto *lockView = new QWidget;
    auto *lockCol = new QVBoxLayout(lockView);
    lockCol->addStretch(1);
    auto *picture = new QLabel(lockView);
    picture->setAccessibleName(QStringLiteral("Слишком много попыток"));
    picture->setAlignment(Qt::AlignCenter);
    m_lockPicture = picture;
    lockCol->addWidget(picture, 0, Qt::AlignHCenter);
    m_oops = signIn::plainLabel(QStringLiteral("Oops!"), lockView);
    m_oops->setAlignment(Qt::AlignCenter);
    lockCol->addWidget(m_oops);
    lockCol->addSpacing(qRound(Scale::h(30)));
    m_lockText = signIn::plainLabel(QString(), lockView);
    m_lockText->setAlignment(Qt::AlignCenter);
    m_lockText->setStyleSheet(QStringLiteral("color: %1;").arg(theme::primary.name()));
    lockCol->addWidget(m_lockText);
    // With one part of stretch above and two below, the content sits above the middle: 300 spare
    // pixels split into 100 and 200.
    lockCol->addStretch(2);
    // The order of insertion fixes the indexes: 0 is the PIN view, 1 the lock view. rebuild() and
    // lockViewShown() rely on them.
    m_views->addWidget(lockView);

    newField();
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &CreatePin::rescale);

    // The first call to instance() restores the stored attempts into state::loggingCount(), so it
    // has to come before the closing rebuild() reads that count.
    PinLockout &lockout = PinLockout::instance();
    connect(&lockout, &PinLockout::tick, this, &CreatePin::showLockText);
    // A new field starts the next round without the old text or red borders. Deleting the old one
    // also cancels a completion it had scheduled.
    connect(&lockout, &PinLockout::ended, this, [this] {
        newField();
        rebuild();
    });
    connect(&state::loggingCount(), &IntNotifier::changed, this, &CreatePin::rebuild);
    rebuild();
}

CreatePin::~CreatePin() = default;

// Needs every label and the picture to exist, so the constructor calls it after building both
// views; later calls follow scale changes.
void CreatePin::rescale()
{
    m_heading->setFont(signIn::font(40, QFont::Bold));
    m_hint->setFont(signIn::font(16, QFont::Medium));
    m_createNew->setFont(signIn::font(16, QFont::Medium));
    m_oops->setFont(signIn::font(90, QFont::Bold));
    m_lockText->setFont(signIn::font(23, QFont::Medium));
    const QSize picture(qRound(Scale::w(320)), qRound(Scale::w(200)));
    m_lockPicture->setFixedSize(picture);
    // The cast holds because the constructor stores a QLabel in m_lockPicture. The picture is
    // rendered again for each size instead of stretching an old pixmap.
    static_cast<QLabel *>(m_lockPicture)
        ->setPixmap(svgPixmap(QStringLiteral("assets/icons/404-img.svg"), picture, devicePixelRatioF()));
}

// On the first call m_field is null and the delete does nothing. Do not call this from a slot of
// the field's textChanged: setText() goes on using the object after that signal.
void CreatePin::newField()
{
    delete m_field;
    m_field = new PinField(m_fieldSlot);
    m_fieldSlot->layout()->addWidget(m_field);
    connect(m_field, &PinField::completed, this, &CreatePin::onPinCompleted);
    connect(m_field, &PinField::textChanged, this, &CreatePin::rebuild);
}

// Gives the title without the word joiners that rebuild() put in, so it can be compared with the
// plain text. The copy is needed because remove() changes the string in place.
QString CreatePin::heading() const
{
    return QString(m_heading->text()).remove(kWordJoiner);
}

bool CreatePin::lockViewShown() const
{
    return m_views->currentIndex() == 1;
}

QString CreatePin::lockText() const
{
    return m_lockText->text();
}

void CreatePin::showLockText(int seconds)
{
    // Two digits padded with zero: 9 gives "00:09". The minutes can be fixed text because
    // secondsShown() does not exceed 59.
    signIn::setPlainText(m_lockText, QStringLiteral("Слишком много попыток!\nПопробуйте еще раз через 00:%1")
                                         .arg(seconds, 2, 10, QLatin1Char('0')));
}

// Safe to repeat, as it only reads the state and sets the widgets. While locked it stops after the
// count-down text, and the PIN view is brought up to date once attempts are available again.
void CreatePin::rebuild()
{
    const bool locked = state::loggingCount().value() < 1;
    m_views->setCurrentIndex(locked ? 1 : 0);
    if (locked) {
        showLockText(PinLockout::instance().secondsShown());
        return;
    }
    m_heading->setText(unbrokenWords(state::pinScreenTitle));
    // Screen readers get the title without the joiners.
    m_heading->setAccessibleName(state::pinScreenTitle);
    const bool verify = verificationMode();
    // The hint asks for a new PIN, so it goes once a first entry is waiting for its confirmation.
    m_hint->setVisible(!verify && m_firstEntry.isEmpty());
    m_createNew->setVisible(verify);
}

void CreatePin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Other pages may have changed the expected PIN or the title while this one was hidden, and no
    // signal connected here reports that.
    rebuild();
    if (!lockViewShown() && m_field)
        m_field->setFocus(Qt::OtherFocusReason);
}

void CreatePin::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nothing keeps a PIN once the page is left: the cells and a first entry go.
    if (m_field && !m_pending)
        m_field->clear();
    // This happens even during a request, since create() works on its own copy of the entry. The
    // title is put back only if it still asks for confirmation, so a title set elsewhere survives.
    if (!m_firstEntry.isEmpty()) {
        m_firstEntry.clear();
        if (state::pinScreenTitle == kConfirmTitle)
            state::pinScreenTitle = kCreateTitle;
    }
}

void CreatePin::onPinCompleted(const QString &entry)
{
    // One PIN request at a time, and none while locked.
    if (m_pending || state::loggingCount().value() < 1)
        return;
    // The returned task is dropped here and for create(). A QCoro task starts at once and runs on
    // without its handle.
    if (verificationMode()) {
        verify(entry);
        return;
    }
    if (m_firstEntry.isEmpty()) {
        m_firstEntry = entry;
        state::pinScreenTitle = kConfirmTitle;
        afterAttempt();
        return;
    }
    // The first entry stays after a mismatch: with 123456 held, typing 123457 shakes the field and
    // the next entry is again compared with 123456.
    if (entry != m_firstEntry) {
        m_field->shake();
        snackBarError(QStringLiteral("Пин-коды отличаются!"), this);
        afterAttempt();
        return;
    }
    create(entry);
}

// Uses clearEntry() so that the red borders of a shake remain. Focus must be given back because
// the sixth character took it away, but not on a hidden page or behind the lock view.
void CreatePin::afterAttempt()
{
    if (!m_field)
        return;
    m_field->clearEntry();
    rebuild();
    if (isVisible() && !lockViewShown())
        m_field->setFocus(Qt::OtherFocusReason);
}

namespace {

// Posts the chosen cashier's PIN and gives the reply's status, or 0 when no answer came. The PIN
// text is dropped as soon as the body holds it and never reaches the log.
QCoro::Task<int> postPin(QCoro::Task<int> (*call)(QString, QString), QString profileId, QString entry,
                         const char *what)
{
    // The await sits inside the try so that a failure arriving after suspension is caught as well.
    // Callers then have one result to test, with 0 standing apart from real statuses.
    try {
        co_return co_await call(std::move(profileId), std::move(entry));
    } catch (const std::exception &e) {
        qCInfo(lcAuth) << what << "no answer:" << e.what();
    }
    co_return 0;
}

} // namespace

void CreatePin::openSaleScreen()
{
    // Set before HomePage is constructed, so the new page already finds the user logged in.
    state::isLoggedIn = true;
    if (Navigator *nav = appNavigator())
        nav->push(new HomePage);
}

QCoro::Task<void> CreatePin::verify(QString entry)
{
    // The page can be destroyed while the reply is awaited, so no member may be touched after the
    // await until this pointer has been checked.
    QPointer<CreatePin> self(this);
    // Remembered before the await, because another cashier may be chosen by the time the reply
    // comes.
    const QString profileId = state::cashier().value(QStringLiteral("profileId"));
    m_pending = true;
    m_field->setInputBlocked(true);
    const int status = co_await postPin(&signIn::usePin, profileId, std::move(entry), "PIN check");
    if (!self)
        co_return;
    // Released before the outcome is handled, so a hideEvent() caused by opening the sale screen
    // can clear the cells.
    m_pending = false;
    m_field->setInputBlocked(false);
    if (status == 0)
        co_return; // no answer: the cells keep the entry, nothing counts
    const bool sameCashier = profileId == state::cashier().value(QStringLiteral("profileId"));
    if (status == 200) {
        // An acceptance for a cashier who is no longer the chosen one opens nothing.
        if (sameCashier) {
            PinLockout::instance().accepted();
            state::expectedPin.clear();
            openSaleScreen();
        }
    } else {
        // The shake comes before afterAttempt(), whose clearEntry() preserves the error. With one
        // attempt left, refused() brings the count to 0, and afterAttempt() then shows the lock
        // view without giving focus.
        m_field->shake();
        PinLockout::instance().refused();
        snackBarError(QStringLiteral("Введен неверный пин-код"), this);
    }
    afterAttempt();
}

// Same guards as verify(), but a rejected creation does not take one of the PinLockout attempts.
QCoro::Task<void> CreatePin::create(QString entry)
{
    QPointer<CreatePin> self(this);
    const QString profileId = state::cashier().value(QStringLiteral("profileId"));
    m_pending = true;
    m_field->setInputBlocked(true);
    const int status = co_await postPin(&signIn::setPin, profileId, std::move(entry), "PIN creation");
    if (!self)
        co_return;
    m_pending = false;
    m_field->setInputBlocked(false);
    // The cells stay full here. Unless the page was hidden meanwhile, the first entry stays too,
    // so erasing and retyping the last character sends the request again.
    if (status == 0)
        co_return;
    // On any other outcome the first entry and the confirmation title remain, and afterAttempt()
    // empties the cells for another confirmation.
    if (status == 200 && profileId == state::cashier().value(QStringLiteral("profileId"))) {
        m_firstEntry.clear();
        state::pinScreenTitle = kCreateTitle;
        openSaleScreen();
    }
    afterAttempt();
}
