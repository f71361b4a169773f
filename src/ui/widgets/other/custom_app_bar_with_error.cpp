/*
 * Shows a red strip for a lost internet or printer connection and, on request, a toolbar with menu
 * button, title and actions. While the bar is shown, a timer calls tick(), which starts a printer
 * check and an internet look-up as coroutines. Both write to global state flags, and flipping
 * state::appBarError() makes the bars redraw from them. A bar shows those flags only once its own
 * m_stripFlag is set. The coroutines may outlast the bar, so they reach it through a QPointer and
 * test that after waiting.
 */
#include "custom_app_bar_with_error.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/scale.h"
#include "services/fm_requests.h"
#include "svg_icon.h"
#include "ui/app/theme.h"
#include "utils/state.h"
#include "utils/tls.h"
#include "utils/util.h"

namespace {

const QColor stripRed{0xE5, 0x39, 0x35};

QLabel *stripLine(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->hide();
    return label;
}

} // namespace

CustomAppBarWithError::CustomAppBarWithError(const QString &title, QList<QWidget *> actions, bool centerTitle,
                                             bool isAuthPage, QWidget *parent)
    : QWidget(parent), m_isAuthPage(isAuthPage)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("statusStrip"));
    m_strip->setAttribute(Qt::WA_StyledBackground);
    m_strip->setStyleSheet(QStringLiteral("#statusStrip { background: %1; }").arg(stripRed.name()));
    auto *stripLayout = new QVBoxLayout(m_strip);
    stripLayout->setSpacing(0);
    m_internetLine = stripLine(m_strip);
    m_printerLine = stripLine(m_strip);
    stripLayout->addWidget(m_internetLine);
    stripLayout->addWidget(m_printerLine);
    m_strip->setAccessibleName(QStringLiteral("Статус"));
    column->addWidget(m_strip);

    // Only this case creates the toolbar, menu button and title label, so code that touches them,
    // such as rescale(), has to test m_toolbar first.
    if (m_isAuthPage) {
        m_toolbar = new QWidget(this);
        m_toolbar->setObjectName(QStringLiteral("appToolbar"));
        m_toolbar->setAttribute(Qt::WA_StyledBackground);
        m_toolbar->setStyleSheet(QStringLiteral("#appToolbar { background: white; }"));
        auto *shadow = new QGraphicsDropShadowEffect(m_toolbar);
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 0x50));
        m_toolbar->setGraphicsEffect(shadow);

        auto *row = new QHBoxLayout(m_toolbar);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(8);

        auto *menu = new QToolButton(m_toolbar);
        m_menuButton = menu;
        menu->setObjectName(QStringLiteral("menuButton"));
        menu->setAutoRaise(true);
        menu->setCursor(Qt::PointingHandCursor);
        menu->setAccessibleName(QStringLiteral("Меню"));
        menu->setToolTip(QStringLiteral("Меню"));
        connect(menu, &QToolButton::clicked, this, &CustomAppBarWithError::menuRequested);
        row->addWidget(menu);

        auto *titleLabel = new QLabel(title, m_toolbar);
        m_title = titleLabel;
        titleLabel->setObjectName(QStringLiteral("appBarTitle"));
        titleLabel->setTextFormat(Qt::PlainText);
        // Equal stretches on both sides centre the title in the space left over; otherwise the
        // title takes that space itself and pushes the actions to the right edge.
        if (centerTitle) {
            row->addStretch(1);
            row->addWidget(titleLabel);
            row->addStretch(1);
        } else {
            row->addWidget(titleLabel, 1);
        }
        for (QWidget *action : actions) {
            if (action)
                row->addWidget(action);
        }
        if (centerTitle && actions.isEmpty()) {
            // As wide as the menu button, so the title sits in the middle of the bar.
            m_balance = new QWidget(m_toolbar);
            // The width is set in rescale(), because it depends on the menu button's scaled icon.
            row->addWidget(m_balance);
        }
        column->addWidget(m_toolbar);
    }
    // Keeps the strip and toolbar packed at the top of the fixed height, so that the toolbar moves
    // up when the strip is hidden.
    column->addStretch(1);

    connect(&state::appBarError(), &BoolNotifier::changed, this, &CustomAppBarWithError::rebuild);
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &CustomAppBarWithError::rescale);
    // The notifiers report only later changes, so both handlers run once by hand to give the bar
    // its first sizes and texts.
    rescale();
    rebuild();
}

void CustomAppBarWithError::rescale()
{
    // The total height is the same with or without the strip, so the page below does not jump when
    // a message appears. Of the 100 design units the toolbar takes 56, which leaves 44 for the
    // strip.
    setFixedHeight(qRound(Scale::h(100)));
    const int side = qRound(Scale::w(16));
    m_strip->layout()->setContentsMargins(side, qRound(Scale::h(4)), side, qRound(Scale::h(4)));
    const QFont lineFont = theme::font(18, QFont::DemiBold);
    m_internetLine->setFont(lineFont);
    m_printerLine->setFont(lineFont);
    if (m_toolbar) {
        m_toolbar->setFixedHeight(qRound(Scale::h(56)));
        const int iconSide = qMax(16, qRound(Scale::h(28)));
        m_menuButton->setIcon(tintedIcon(QStringLiteral("assets/svg/menu.svg"), QColor(0x21, 0x21, 0x21),
                                         QSize(iconSide, iconSide)));
        m_menuButton->setIconSize(QSize(iconSide, iconSide));
        // The button's size hint depends on its icon size, so it is read only after setIconSize().
        if (m_balance)
            m_balance->setFixedWidth(m_menuButton->sizeHint().width());
        m_title->setFont(theme::font(24, QFont::DemiBold));
    }
}

CustomAppBarWithError::~CustomAppBarWithError()
{
    // Its connection is closed now; the check's coroutine sees it abandoned and changes nothing.
    if (m_printerCheck)
        m_printerCheck->abort();
}

QSize CustomAppBarWithError::sizeHint() const
{
    return QSize(qRound(Scale::windowSize().width()), qRound(Scale::h(100)));
}

QStringList CustomAppBarWithError::stripLines() const
{
    // Applies the same conditions as rebuild(), which uses the result for the strip's accessible
    // description; a change to one must be made in the other.
    QStringList lines;
    if (!m_stripFlag)
        return lines;
    if (state::isOffline)
        lines << trls(QStringLiteral("notConnectedToInternet"));
    if (state::printerError)
        lines << trls(QStringLiteral("notConnectedToPrinter"));
    return lines;
}

void CustomAppBarWithError::rebuild()
{
    const bool internet = m_stripFlag && state::isOffline;
    const bool printer = m_stripFlag && state::printerError;
    m_internetLine->setText(trls(QStringLiteral("notConnectedToInternet")));
    m_printerLine->setText(trls(QStringLiteral("notConnectedToPrinter")));
    m_internetLine->setVisible(internet);
    m_printerLine->setVisible(printer);
    // The strip has its own red background and margins, so it must be hidden as a whole or an
    // empty red band would remain.
    m_strip->setVisible(internet || printer);
    const QStringList lines = stripLines();
    m_strip->setAccessibleDescription(lines.join(QLatin1Char('\n')));
}

void CustomAppBarWithError::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer is made at the first showing and then reused, which keeps the timeout connected
    // just once.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &CustomAppBarWithError::tick);
    }
    // The first tick comes one period after the bar appears.
    if (!m_timer->isActive()) {
        // The period is read anew at each start. A timer that kept running through a minimise
        // skips this and is not set back to the beginning of its period.
        m_timer->setInterval(timing::statusCheck.get());
        m_timer->start();
    }
}

void CustomAppBarWithError::hideEvent(QHideEvent *event)
{
    // Qt marks a hide event as spontaneous when it comes from the window system, as with
    // minimising, and not from a hide() in the program.
    QWidget::hideEvent(event);
    // A minimised window still shows this page; a covered or closed page checks nothing.
    if (!event->spontaneous() && m_timer)
        m_timer->stop();
}

void CustomAppBarWithError::tick()
{
    if (HttpAbort *stalled = m_printerCheck.data()) {
        // No answer since the last tick: the check is given up (its connection closed, a late
        // reply ignored) and the printer counts as not connected.
        m_printerCheck = nullptr;
        // The member is already cleared at this point, so the check no longer counts as current if
        // abort() resumes the waiting coroutine at once.
        stalled->abort();
        stalled->deleteLater();
        state::printerError = true;
        m_stripFlag = true;
    }
    // At most one check is registered at a time: a stalled one was dropped above, and
    // printerStatus() stores its successor before it first waits.
    printerStatus();
    // A look-up still waiting is not started again; the resolver ends every look-up itself.
    if (!m_internetPending)
        asyncMethod();
    // Bars and the drawer's connection badge re-read the flags on this change. Results that arrive
    // after it show at the next tick, unless the coroutine calls rebuild() itself.
    state::appBarError().flip();
}

QCoro::Task<void> CustomAppBarWithError::printerStatus()
{
    QPointer<CustomAppBarWithError> self(this);
    // The handle is a child of the bar and goes away with it; the QPointer then turns null, which
    // the test after the wait relies on.
    QPointer<HttpAbort> check(new HttpAbort(this));
    m_printerCheck = check;
    // Starting from Failed means that a reply which is not a boolean counts the same as a request
    // that threw.
    enum class Outcome { Connected, NotConnected, Failed } outcome = Outcome::Failed;
    try {
        const Json connect = co_await getPrinterStatus(check);
        if (connect.is_boolean())
            outcome = connect.get<bool>() ? Outcome::Connected : Outcome::NotConnected;
    } catch (...) {
        outcome = Outcome::Failed;
    }
    // Abandoned at a tick or with the bar: that tick has already counted it.
    if (!check || check->isAborted())
        co_return;
    check->deleteLater();
    // Clears the member only if it still refers to this check, so that a newer one is not
    // forgotten.
    if (self && self->m_printerCheck == check)
        self->m_printerCheck = nullptr;

    switch (outcome) {
    case Outcome::Connected:
        // m_stripFlag stays as it is and nothing is redrawn here; the printer line disappears at
        // the next flip of the notifier.
        state::printerError = false;
        break;
    case Outcome::NotConnected:
        // Shown at the next tick.
        state::printerError = true;
        if (self)
            self->m_stripFlag = true;
        break;
    case Outcome::Failed:
        if (!self)
            break;
        // A failed request redraws the strip at once, whereas a clear "not connected" answer waits
        // for the next tick.
        self->m_stripFlag = true;
        state::printerError = true;
        self->rebuild();
        break;
    }
}

QCoro::Task<void> CustomAppBarWithError::asyncMethod()
{
    QPointer<CustomAppBarWithError> self(this);
    // Set before the first wait, so a tick that comes meanwhile does not start a second look-up.
    m_internetPending = true;
    // Three outcomes are possible: true, false, or empty when the look-up threw and nothing is
    // known.
    std::optional<bool> reachable;
    try {
        reachable = co_await checkInternetConnectivity();
    } catch (...) {
        reachable.reset(); // not a resolution failure: the flags stay as they are
    }
    // Must be cleared before the early return below; otherwise, after one exception, tick() would
    // never look up again.
    if (self)
        self->m_internetPending = false;
    if (!reachable)
        co_return;
    // Success updates the global flag even when the bar is gone. A failure counts only while the
    // bar exists, since it also sets and redraws that bar's strip.
    if (*reachable) {
        state::isOffline = false;
    } else if (self) {
        self->m_stripFlag = true;
        state::isOffline = true;
        self->rebuild();
    }
}
