/*
 * Builds the drawer shown after sign-in, plus the rows, captions and scrolling list that the
 * sign-in drawer uses too. A click on a row reaches activate(), which closes the enclosing
 * Scaffold's drawer, emits tapped() and then runs the function given to the row. Header and count
 * badge take their first values from the global state and from storage during construction; later
 * the connection badge and the unsent count follow change notifiers. addDrawerRows() must run
 * before rows are added, since it returns the layout that receives them.
 */
#include "burger_menu.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/logging.h"
#include "platform/scale.h"
#include "scaffold.h"
#include "svg_icon.h"
#include "ui/app/navigator.h"
#include "ui/app/pages.h"
#include "ui/app/theme.h"
#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/navigation_service.h"
#include "utils/state.h"

namespace {

const QColor activeBackground{0xFE, 0xEF, 0xE4};
const QColor onlineGreen{0x2E, 0xA0, 0x4F};
const QColor offlineRed{0xE5, 0x39, 0x35};

// The stored company data's text under `key`, or empty.
QString companyText(const char *key)
{
    // Storage is read on each call, so the header, which asks for two keys, reads it twice. A
    // missing record gives an empty string, and the header then leaves that label out instead of
    // showing a blank line.
    const std::optional<Json> data = storage().read("companyData");
    return data ? jsonRead::decorText(*data, key) : QString();
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel guesses the format by default, so a name containing something like <b> could be
    // rendered as markup; plain text shows it literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void paintBadge(QLabel *badge, bool red)
{
    // The whole style sheet is replaced on each call, so a badge can change colour in either
    // direction. %1 receives the colour's hex name, for example #e53935 for red.
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 4px; padding: 2px 8px; }")
            .arg((red ? offlineRed : onlineGreen).name()));
}

} // namespace

// ---- BuildMenuItem ----

BuildMenuItem::BuildMenuItem(const QString &title, const QString &iconAsset, std::function<void()> onTap,
                             QWidget *trailing, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_iconAsset(iconAsset), m_onTap(std::move(onTap)),
      m_trailing(trailing)
{
    // The inherited button text is not painted, because paintEvent() draws only the highlight; the
    // visible title is the label made below.
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Follows the scale but never drops under 40 pixels: a scaled value of 33 gives 40, one of 72
    // gives 72. It is computed once, so a row already built keeps its height when the scale
    // changes.
    setFixedHeight(qMax(40, qRound(Scale::h(60))));

    m_iconSide = qMax(18, qRound(Scale::h(26)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 20, 0);
    row->setSpacing(16);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(m_iconSide, m_iconSide);
    // Mouse events pass through icon, title and trailing widget to the row itself, so a press on
    // them counts as a click of the button.
    m_iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleLabel = plainLabel(title, this);
    m_titleLabel->setFont(theme::font(20, QFont::Medium));
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_iconLabel);
    row->addWidget(m_titleLabel, 1);
    if (m_trailing) {
        // Reparenting hands the trailing widget to the row, which deletes it along with its other
        // children. That is why BurgerMenu can create the count badge without a parent.
        m_trailing->setParent(this);
        m_trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
    connect(this, &QAbstractButton::clicked, this, &BuildMenuItem::activate);
    // Colours the icon and title for the first time, so both labels must exist by now.
    restyle();
}

bool BuildMenuItem::isActive() const
{
    // Compared afresh at each call, with nothing cached in the row. The match is on the displayed
    // title, so changing a row's title without changing what its page puts in currentPageTitle
    // loses both the highlight and the guard against reopening the page.
    return state::currentPageTitle == m_title;
}

void BuildMenuItem::setHover(bool hover)
{
    // Leaving early here spares rendering the SVG icon again when nothing changed.
    if (hover == m_hover)
        return;
    m_hover = hover;
    restyle();
    update();
}

void BuildMenuItem::restyle()
{
    // An active row keeps the primary colour after the pointer leaves, while an inactive one falls
    // back to the secondary colour. The icon has to be rendered anew for each colour, at the
    // screen's pixel ratio.
    const QColor color = (isActive() || m_hover) ? theme::primary : theme::secondary;
    m_iconLabel->setPixmap(tintedSvg(m_iconAsset, color, QSize(m_iconSide, m_iconSide), devicePixelRatioF()));
    m_titleLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
}

void BuildMenuItem::activate()
{
    if (isActive() || !m_onTap)
        return; // the page shown now, or a row without action: nothing to do
    // The page about to open must not find the drawer still open when it comes back.
    if (Scaffold *scaffold = Scaffold::of(this))
        scaffold->closeDrawer();
    // The function runs from a local copy, which stays valid even if the navigation it starts
    // destroys the row that owns m_onTap. tapped() goes out first, so listeners hear of the tap
    // even when the action then throws.
    const std::function<void()> action = m_onTap;
    emit tapped();
    // An exception must not travel out of a slot into Qt's event handling, so whatever the action
    // throws ends here as a log entry.
    try {
        action();
    } catch (...) {
        qCWarning(lcUi, "drawer row \"%s\": its action failed", qPrintable(m_title));
    }
}

void BuildMenuItem::paintEvent(QPaintEvent *)
{
    // An inactive row paints nothing and lets the white list show through; the labels are child
    // widgets and draw themselves on top of the highlight.
    if (!isActive())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(activeBackground);
    // The highlight is inset by 8 pixels at the sides and 2 above and below: a row of 400 by 60
    // gets a rectangle of 384 by 56.
    p.drawRoundedRect(rect().adjusted(8, 2, -8, -2), 8, 8);
}

void BuildMenuItem::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void BuildMenuItem::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHover(false);
}

// ---- drawer rows ----

QVBoxLayout *addDrawerRows(QWidget *drawer, QVBoxLayout *column, int topMargin)
{
    auto *scroll = new QScrollArea(drawer);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the viewport's width and grow with its rows; otherwise it would stay at
    // its own size and the rows would not fill the drawer.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("drawerList"));
    // The id selector limits the white background to the list itself; a bare rule would also reach
    // the rows, labels and badge inside it.
    list->setStyleSheet(QStringLiteral("#drawerList { background: white; }"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, topMargin, 0, 8);
    rows->setSpacing(0);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return rows;
}

// ---- buildSect ----

QWidget *buildSect(const QString &title)
{
    // Made without a parent: the layout that the caption is added to supplies one, and with it the
    // owner.
    auto *caption = plainLabel(title, nullptr);
    caption->setAccessibleName(title);
    caption->setFont(theme::font(15, QFont::Medium));
    caption->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(theme::secondary.name()));
    caption->setContentsMargins(24, 14, 20, 4);
    return caption;
}

// ---- DrawerHeaderWidget ----

DrawerHeaderWidget::DrawerHeaderWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("drawerHeader"));
    // Qt does not paint a style-sheet background for a plain QWidget subclass unless this
    // attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#drawerHeader { background: %1; } #drawerHeader QLabel { color: white; }")
                      .arg(theme::primary.name()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 28, 20, 20);
    column->setSpacing(8);

    auto *cashierRow = new QHBoxLayout;
    cashierRow->setSpacing(0);
    auto *caption = plainLabel(QStringLiteral("Кассир: "), this);
    QFont bold = theme::font(18, QFont::Bold);
    caption->setFont(bold);
    // A missing name and an empty one both end in the placeholder, so the cashier line is never
    // blank.
    const QString fullName = state::cashier().value(QStringLiteral("fullName"));
    auto *name = plainLabel(fullName.isEmpty() ? QStringLiteral("нет кассира") : fullName, this);
    name->setObjectName(QStringLiteral("cashierName"));
    name->setFont(theme::font(18));
    name->setWordWrap(true);
    cashierRow->addWidget(caption, 0, Qt::AlignTop);
    cashierRow->addWidget(name, 1);
    column->addLayout(cashierRow);

    const QString company = companyText("name");
    if (!company.isEmpty()) {
        auto *label = plainLabel(company, this);
        label->setObjectName(QStringLiteral("companyName"));
        label->setFont(theme::font(16));
        label->setWordWrap(true);
        column->addWidget(label);
    }
    const QString tin = companyText("company_tin");
    if (!tin.isEmpty()) {
        auto *label = plainLabel(tin, this);
        label->setObjectName(QStringLiteral("companyTin"));
        label->setFont(theme::font(16));
        column->addWidget(label);
    }

    auto *badgeRow = new QHBoxLayout;
    auto *kassa = plainLabel(QStringLiteral("Касса: "), this);
    kassa->setFont(theme::font(16));
    m_badge = plainLabel(QString(), this);
    m_badge->setObjectName(QStringLiteral("connectionBadge"));
    m_badge->setFont(theme::font(14, QFont::Bold));
    badgeRow->addWidget(kassa);
    badgeRow->addStretch(1);
    badgeRow->addWidget(m_badge);
    column->addLayout(badgeRow);

    // The badge reads state::isOffline again whenever this notifier changes; CustomAppBarWithError
    // flips it at each tick of its status timer. The direct call afterwards supplies the first
    // text, as the badge was created empty.
    connect(&state::appBarError(), &BoolNotifier::changed, this, &DrawerHeaderWidget::repaintBadge);
    repaintBadge();
}

QString DrawerHeaderWidget::badgeText() const
{
    return m_badge->text();
}

void DrawerHeaderWidget::repaintBadge()
{
    m_badge->setText(state::isOffline ? QStringLiteral("OFFLINE") : QStringLiteral("ONLINE"));
    m_badge->setAccessibleName(m_badge->text());
    paintBadge(m_badge, state::isOffline);
}

// ---- BurgerMenu ----

BurgerMenu::BurgerMenu(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("burgerMenu"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#burgerMenu { background: white; }"));
    setFixedWidth(400); // the signed-in drawer keeps its width whatever the window
    setAccessibleName(QStringLiteral("Меню"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DrawerHeaderWidget(this));

    QVBoxLayout *rows = addDrawerRows(this, column, 8);

    m_badge = plainLabel(QString(), nullptr);
    m_badge->setObjectName(QStringLiteral("unsentBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFont(theme::font(14, QFont::Bold));
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Keeps a one-digit count from shrinking the badge to a sliver, while longer numbers may still
    // widen it.
    m_badge->setMinimumWidth(28);
    auto repaintCount = [badge = m_badge] {
        // Zero is shown as well, in green; from one unsent receipt on the badge is red. So 0 gives
        // a green "0" and 3 a red "3".
        const int count = state::offlineOperationsCount().value();
        badge->setText(QString::number(count));
        badge->setAccessibleName(badge->text());
        paintBadge(badge, count >= 1);
    };
    repaintCount();
    // The badge is the connection's context object, so the connection ends with it and the pointer
    // captured by the lambda is not used afterwards.
    connect(&state::offlineOperationsCount(), &IntNotifier::changed, m_badge, repaintCount);

    const QString menu = QStringLiteral("assets/icons/menu/");
    // The sales, nomenclature and two receipt rows use pushPage(), while shift, settings and help
    // use replacePage(); keep that difference in mind when adding a row.
    rows->addWidget(new BuildMenuItem(QStringLiteral("Продажи"), menu + QStringLiteral("sale_ico_1.svg"),
                                      [] { pushPage(Page::Home); }));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Номенклатура"),
                                      menu + QStringLiteral("nomenclature_ico_9.svg"),
                                      [] { pushPage(Page::Nomenclature); }));
    rows->addWidget(buildSect(QStringLiteral("Отчеты")));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Чеки и возвраты"),
                                      menu + QStringLiteral("check_ico_2.svg"),
                                      [] { pushPage(Page::Operations); }));
    rows->addWidget(new BuildMenuItem(
        QStringLiteral("Неотправленные чеки"), menu + QStringLiteral("nosend_check_ico_3.svg"),
        [] { pushPage(Page::OfflineOperations); }, m_badge));
    rows->addWidget(buildSect(QStringLiteral("Настройки")));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Смена"), menu + QStringLiteral("smena_ico_5.svg"),
                                      [] { replacePage(Page::ZReport); }));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Настройки"),
                                      menu + QStringLiteral("settings_ico_6.svg"),
                                      [] { replacePage(Page::Settings); }));
    rows->addWidget(buildSect(QStringLiteral("Прочее")));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Помощь"), menu + QStringLiteral("help_ico_7.svg"),
                                      [] { replacePage(Page::Help); }));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Выйти из системы"),
                                      menu + QStringLiteral("logout_ico_8.svg"), [] { signOut(); }));
    // Takes up the spare height, so the rows stay together at the top of a tall window.
    rows->addStretch(1);
}

void BurgerMenu::signOut()
{
    // All state is written before navigating, so that the sign-in page opens on the new values: no
    // expected PIN, a title asking to create one, and the pager at index 1.
    state::isLoggedIn = false;
    state::pinScreenTitle = QStringLiteral("Создайте\nпин-код");
    state::expectedPin.clear();
    state::replaceAuthPageController(1);
    // Without a navigator the state is still reset, but no page is opened.
    if (NavigatorHandle *nav = NavigationService::navigatorKey())
        nav->replaceNamed(QStringLiteral("/auth"));
}
