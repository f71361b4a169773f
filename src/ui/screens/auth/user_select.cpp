/*
 * Lists the cashiers the service returns and leads the chosen one to the login or PIN page.
 * Showing the page starts load(), which fills a three-part stack with the spinner, an error text
 * or the rows. Clicking a row runs selectCashier(), which records the choice in shared state and
 * storage, reloads the list and asks whether that cashier has a PIN; the reply picks the next
 * page. Two counters, m_fetch and m_choice, let a late reply recognise that a newer request has
 * replaced it.
 */
#include "user_select.h"

#include <QDebug>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/logging.h"
#include "platform/scale.h"
#include "services/sign_in_requests.h"
#include "sign_in_parts.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/state.h"

namespace {
const QColor lightGrey{0xD9, 0xDD, 0xE3};

// Moves each channel in a straight line from a to b: t 0 gives a, t 1 gives b, and a channel going
// from 200 to 100 stands at 175 for t 0.25.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A name part as text: absent or null is empty, a number or flag its JSON text.
QString namePart(const Json &v)
{
    if (v.is_null())
        return {};
    // A part made of spaces alone becomes empty here, and fullNameOf() then leaves it out.
    return jsonRead::textForm(v).trimmed();
}
} // namespace

// ---- row ----------------------------------------------------------------------------------------

CashierRow::CashierRow(const QString &fullName, QWidget *parent)
    : QAbstractButton(parent), m_arrow(new QToolButton(this)), m_anim(new QVariantAnimation(this))
{
    setText(fullName);
    setAccessibleName(fullName);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes the layout ask heightForWidth(), so a row grows when a long name wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(signIn::font(18, QFont::Medium));
    m_arrow->setAccessibleName(QStringLiteral("Выбрать: ") + fullName);
    m_arrow->setToolTip(QStringLiteral("Выбрать"));
    m_arrow->setCursor(Qt::PointingHandCursor);
    m_arrow->setAutoRaise(true);
    m_arrow->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 10px; }")
            .arg(theme::primary.name()));
    m_arrow->hide();
    // The arrow is a child button and takes its own clicks; passing them on as the row's click
    // means the page needs to connect to one signal per row.
    connect(m_arrow, &QToolButton::clicked, this, &QAbstractButton::click);
    m_anim->setDuration(300);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_borderMix = v.toDouble();
        update();
    });
}

QSize CashierRow::sizeHint() const
{
    const int width = qRound(Scale::w(420));
    return QSize(width, heightForWidth(width));
}

namespace {
int iconSide()
{
    // Used for both measuring and painting, so the name starts clear of the icon. At scale 1 it is
    // 28 pixels.
    return qRound(Scale::h(70) * 0.4);
}
} // namespace

QRect CashierRow::nameRectFor(int width, int height) const
{
    // The person icon at the left; at the right the arrow square's 70 and its 15 of space, held
    // whether or not the square shows, so hovering never moves the name.
    const int left = qRound(Scale::w(20)) + iconSide() + qRound(Scale::w(15));
    // At scale 1 the left side takes 20 + 28 + 15 = 63 and the right 85, so a 420-pixel row leaves
    // 272 for the name. The lower limit of 1 keeps the rectangle valid in a very narrow row.
    const int right = qRound(Scale::w(70)) + qRound(Scale::w(15));
    return QRect(left, 0, std::max(1, width - left - right), height);
}

QRect CashierRow::nameRect() const
{
    return nameRectFor(width(), height());
}

int CashierRow::heightForWidth(int width) const
{
    // The huge height leaves the wrapped text unrestricted, so the rectangle that comes back gives
    // its real height at this width.
    const QRect box = nameRectFor(width, 1 << 20);
    const int lines =
        fontMetrics().boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text()).height();
    // At scale 1 a 22-pixel line needs 22 + 24 = 46 and the row stays at 70, while three such
    // lines need 66 + 24 = 90 and the row grows to 90.
    return std::max(qRound(Scale::h(70)), lines + 2 * qRound(Scale::h(12)));
}

void CashierRow::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_arrow->setVisible(hover);
    m_anim->stop();
    // Starts from the mix reached so far: a pointer that leaves at 0.4 fades from 0.4 to 0 instead
    // of jumping to the full colour first.
    m_anim->setStartValue(m_borderMix);
    m_anim->setEndValue(hover ? 1.0 : 0.0);
    m_anim->start();
}

void CashierRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void CashierRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    // Moving onto the arrow does not bring the row here, because Qt sends a parent no leave event
    // when the pointer enters its child; the arrow therefore stays visible under the pointer.
    setHover(false);
}

void CashierRow::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // At scale 1 a 420 by 70 row gives h = min(62, 54) = 54 and w = 55, placed at x 361 and y 8.
    // That lies inside the 85 pixels nameRectFor() keeps free on the right.
    const int h = std::min(height() - 8, qRound(Scale::h(54)));
    const int w = qRound(std::min<qreal>(Scale::w(55), h * 1.02));
    m_arrow->setGeometry(width() - w - 4, (height() - h) / 2, w, h);
    const int icon = qRound(h * 0.45);
    m_arrow->setIconSize(QSize(icon, icon));
    m_arrow->setIcon(
        tintedIcon(QStringLiteral("assets/icons/order/arrow-rigth.svg"), Qt::white, QSize(icon, icon)));
}

void CashierRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath box;
    box.addRoundedRect(r, 10, 10);
    p.fillPath(box, Qt::white);
    p.setPen(QPen(mix(lightGrey, theme::primary, m_borderMix), 1.5));
    p.drawPath(box);
    const int icon = iconSide();
    const qreal left = Scale::w(20);
    p.drawPixmap(QPointF(left, r.top() + (r.height() - icon) / 2),
                 tintedSvg(QStringLiteral("assets/svg/person.svg"), theme::secondary, QSize(icon, icon),
                           devicePixelRatioF()));
    p.setFont(font());
    p.setPen(m_hover ? QColor(Qt::black) : QColor(0x9A, 0xA1, 0xAB));
    // Same rectangle width and wrapping as in heightForWidth(), so the lines break where they were
    // measured and fit the row.
    p.drawText(nameRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

// ---- page ---------------------------------------------------------------------------------------

UserSelect::UserSelect(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UserSelect"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, qRound(Scale::h(120)), 0, 0);
    m_title = signIn::plainLabel(QStringLiteral("Выбор пользователя"), this);
    col->addWidget(m_title);
    col->addSpacing(qRound(Scale::h(30)));

    // The spinner's holder has to be added first: load() and loading() know it by index 0.
    m_box = new QStackedWidget(this);
    auto *spinnerHolder = new QWidget;
    auto *sl = new QVBoxLayout(spinnerHolder);
    m_spinner = new Spinner(spinnerHolder);
    sl->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_box->addWidget(spinnerHolder);
    m_error = signIn::plainLabel(QString());
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_box->addWidget(m_error);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(qRound(Scale::h(15)));
    // This stretch stays last, as showRows() inserts the rows before it, and it keeps a short list
    // at the top.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the list's background filling on.
    m_list->setAutoFillBackground(false);
    m_box->addWidget(m_scroll);
    col->addWidget(m_box);
    col->addStretch(1);

    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, [this] {
        rescale();
        for (CashierRow *row : rows())
            row->setFont(signIn::font(18, QFont::Medium)); // the row's height follows its name
    });
}

UserSelect::~UserSelect() = default;

void UserSelect::rescale()
{
    // The heading keeps to the sign-in column: where its design size runs a few pixels past it,
    // the size gives way rather than the word being cut.
    QFont title = signIn::font(40, QFont::Bold);
    const int room = qRound(Scale::w(420));
    // Starts again from the design size on each call, so the heading can grow back when there is
    // room. The limit of 1 ends the loop, and a font sized in points reports -1 and skips it.
    while (title.pixelSize() > 1 && QFontMetrics(title).horizontalAdvance(m_title->text()) > room)
        title.setPixelSize(title.pixelSize() - 1);
    m_title->setFont(title);
    m_error->setFont(signIn::font(16));
    // Until the window height is known, the page's own height stands in, which is one reason
    // resizeEvent() calls this again. At scale 1 a height of 1080 gives 540 - 140 = 400, and
    // heights of 600 or less give the minimum of 160.
    const qreal window = Scale::windowSize().height() > 0 ? Scale::windowSize().height() : height();
    m_box->setFixedHeight(std::max(qRound(window / 2 - Scale::h(140)), qRound(Scale::h(160))));
}

void UserSelect::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rescale();
}

QString UserSelect::fullNameOf(const Cashier &cashier)
{
    QStringList parts;
    // Joins first, last and middle name in this order; skipping empty parts avoids double spaces,
    // so "A", null and "C" give "A C".
    for (const Json *v : {&cashier.user_first_name, &cashier.user_last_name, &cashier.user_middle_name}) {
        const QString part = namePart(*v);
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

QList<CashierRow *> UserSelect::rows() const
{
    // Rows taken out of m_list no longer count, even while they still wait for deletion.
    return m_list->findChildren<CashierRow *>(QString(), Qt::FindDirectChildrenOnly);
}

QString UserSelect::errorText() const
{
    // The label keeps its last text after the list has come back, so the text counts just while
    // the label is the current part.
    return m_box->currentWidget() == m_error ? m_error->text() : QString();
}

bool UserSelect::loading() const
{
    return m_box->currentIndex() == 0;
}

void UserSelect::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fetchData();
}

void UserSelect::fetchData()
{
    load();
}

QCoro::Task<void> UserSelect::load()
{
    QPointer<UserSelect> self(this);
    // Numbers this request. If load 2 starts before load 1 is answered, the first reply finds mine
    // 1 against m_fetch 2 and is dropped, so an older list cannot replace a newer one.
    const quint64 mine = ++m_fetch;
    // The rows already shown stay while a reload runs; a first load shows the spinner.
    if (rows().isEmpty())
        m_box->setCurrentIndex(0);
    std::vector<Cashier> cashiers;
    QString failure;
    try {
        cashiers = co_await signIn::getCashiers();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        // An empty failure means success below, so an exception without a message needs some text
        // or it would be shown as an empty list.
        if (failure.isEmpty())
            failure = QStringLiteral("unknown failure");
    }
    if (!self || mine != m_fetch)
        co_return; // a later request has the word
    if (!failure.isEmpty())
        showError(QStringLiteral("Error: ") + failure);
    else
        showRows(cashiers);
}

void UserSelect::showError(const QString &text)
{
    for (CashierRow *row : rows()) {
        // Detaching takes the row out of rows() and the layout at once, so the next load() finds
        // no rows and shows the spinner. Deletion waits for the event loop, because a row whose
        // click led here may still be sending its signal.
        row->setParent(nullptr);
        row->deleteLater();
    }
    signIn::setPlainText(m_error, text);
    m_box->setCurrentWidget(m_error);
}

void UserSelect::showRows(const std::vector<Cashier> &cashiers)
{
    for (CashierRow *row : rows()) {
        row->setParent(nullptr);
        row->deleteLater();
    }
    int at = 0;
    for (const Cashier &c : cashiers) {
        const QString name = fullNameOf(c);
        auto *row = new CashierRow(name, m_list);
        // The cashier and name are copied into the handler, since the vector belongs to load() and
        // is gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, c, name] { selectCashier(c, name); });
        m_listLayout->insertWidget(at++, row);
    }
    m_box->setCurrentWidget(m_scroll);
}

void UserSelect::selectCashier(const Cashier &cashier, const QString &fullName)
{
    // Reading a null or a number as std::string would throw, so a cashier without a text id and
    // login cannot be chosen and the click does nothing.
    if (!cashier.profile_id.is_string() || !cashier.login.is_string())
        return;
    const QString profileId = toQString(cashier.profile_id.get<std::string>());
    const QString login = toQString(cashier.login.get<std::string>());
    // A reference to the shared map, so UserLogin sees the new id and login when it is next shown;
    // the same three values are then stored under "cashier".
    QMap<QString, QString> &current = state::cashier();
    current[QStringLiteral("profileId")] = profileId;
    current[QStringLiteral("logIn")] = login;
    current[QStringLiteral("fullName")] = fullName;
    Json stored = Json::object();
    stored["profileId"] = toStdString(profileId);
    stored["logIn"] = toStdString(login);
    stored["fullName"] = toStdString(fullName);
    storage().write("cashier", std::move(stored));
    fetchData();
    state::selectedCashierName = fullName;
    // The raised counter makes the reply for an earlier choice outdated: clicking A and then B
    // leaves A's answer with number 1 against 2.
    askPinState(profileId, ++m_choice);
}

QCoro::Task<void> UserSelect::askPinState(QString profileId, quint64 choice)
{
    QPointer<UserSelect> self(this);
    // Keeps three outcomes apart: empty after a failed request, which leaves the user on the list,
    // or a definite no or yes.
    std::optional<bool> hasPin;
    try {
        hasPin = co_await signIn::hasPin(profileId);
    } catch (const std::exception &e) {
        qCInfo(lcAuth) << "PIN state request failed:" << e.what();
    }
    // A reply about an earlier choice is not this cashier's.
    if (!self || choice != m_choice)
        co_return;
    if (!hasPin)
        co_return;
    if (!*hasPin) {
        state::authPageController().animateToPage(2);
    } else {
        // The fixed text "set" marks that a PIN exists and is not the PIN itself. It and the title
        // are written before the pager turns to page 3, while a cashier without a PIN goes to the
        // login on page 2.
        state::expectedPin = QStringLiteral("set");
        state::pinScreenTitle = QStringLiteral("Введите ваш пин-код");
        state::authPageController().jumpToPage(3);
    }
}
