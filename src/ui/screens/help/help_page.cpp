/*
 * Builds the whole help screen in the constructor: a scaffold with its bar and drawer, and in its
 * body a fixed-width panel with a scrolling column of titled blocks. The guide button hands its
 * address to makerLinks::launch(). After construction the remaining work is in eventFilter(),
 * which keeps an empty widget in the bar as wide as the menu button.
 */
#include "help_page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "maker_links.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/burger_menu_auth.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

// The text is shown literally, without markup, and wraps within the panel. The parent may be null
// when the label goes to createContainer(), which adopts it.
QLabel *plainLabel(const QString &text, QWidget *parent, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    return label;
}

// A block with an orange border: the icon and the bold title, then the content.
QFrame *createContainer(const QString &title, QWidget *content, const QString &icon)
{
    // Created without a parent: the caller must put the box into a layout, which then gives it an
    // owner.
    auto *box = new QFrame;
    // The style below selects by this name, so the border is drawn on the block and not on the
    // labels inside it.
    box->setObjectName(QStringLiteral("helpBlock"));
    box->setAccessibleName(title);
    box->setStyleSheet(
        QStringLiteral("#helpBlock { border: 1px solid %1; border-radius: 10px; background: white; }")
            .arg(theme::primary.name()));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *iconLabel = new QLabel(box);
    iconLabel->setPixmap(tintedSvg(icon, theme::primary, QSize(32, 32)));
    iconLabel->setAccessibleName(title);
    head->addWidget(iconLabel);
    head->addWidget(plainLabel(title, box, theme::font(20, QFont::Bold)), 1);
    col->addLayout(head);
    // Content may arrive without a parent; from here the box owns it and deletes it.
    content->setParent(box);
    col->addWidget(content);
    return box;
}

} // namespace

Help::Help(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Help"));
    state::currentPageTitle = QStringLiteral("Помощь");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new Scaffold(this);
    outer->addWidget(m_scaffold);
    // An empty action as wide as the menu button keeps the title in the middle of the bar.
    auto *balance = new QWidget;
    auto *bar = new CustomAppBarWithError(trls(QStringLiteral("help")), {balance}, true, true);
    // The button has no final size yet, so its size hint serves until the first resize reaches
    // eventFilter(). If the bar has no such button, m_balance stays null and no filter is
    // installed.
    if (auto *menu = bar->findChild<QWidget *>(QStringLiteral("menuButton"))) {
        balance->setFixedWidth(menu->sizeHint().width());
        menu->installEventFilter(this);
        m_balance = balance;
    }
    m_scaffold->setAppBar(bar);
    // The login state is read when the builder runs, not when the page is built, so a drawer built
    // after a sign-in gets the signed-in menu.
    m_scaffold->setDrawerBuilder([]() -> QWidget * {
        if (state::isLoggedIn)
            return new BurgerMenu;
        return new BurgerMenuAuth;
    });

    auto *body = new QWidget;
    body->setAutoFillBackground(true);
    auto *bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 20, 0, 20);

    auto *panel = new QFrame(body);
    panel->setObjectName(QStringLiteral("helpPanel"));
    panel->setFixedWidth(580);
    panel->setStyleSheet(QStringLiteral("#helpPanel { background: #FAFAFA; border-radius: 10px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    panel->setGraphicsEffect(shadow);
    auto *panelCol = new QVBoxLayout(panel);
    panelCol->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(panel);
    // The column follows the width of the viewport, which makes long labels wrap instead of
    // widening the column.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The viewport and the column would otherwise paint their own background over the panel's
    // colour.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    panelCol->addWidget(scroll);

    auto *column = new QWidget;
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);

    auto *guide = new QPushButton(QStringLiteral("Руководство пользователя"));
    guide->setObjectName(QStringLiteral("userGuide"));
    guide->setAccessibleName(guide->text());
    guide->setCursor(Qt::PointingHandCursor);
    guide->setFont(theme::font(16, QFont::DemiBold));
    guide->setMinimumHeight(44);
    guide->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                       " padding: 0 20px; }")
            .arg(theme::primary.name()));
    // The address is read at the click, so a value set after the page was built is still used. The
    // phone number below is copied into its label once.
    connect(guide, &QPushButton::clicked, this, [] { makerLinks::launch(makerLinks::userGuideUrl); });
    auto *guideBox = new QWidget;
    auto *guideRow = new QHBoxLayout(guideBox);
    guideRow->setContentsMargins(0, 0, 0, 0);
    guideRow->addWidget(guide);
    // The stretch takes the rest of the row, leaving the button at its natural width on the left.
    guideRow->addStretch(1);
    guide->setParent(guideBox);

    const QFont text = theme::font(16);
    auto *about = new QWidget;
    auto *aboutCol = new QVBoxLayout(about);
    aboutCol->setContentsMargins(0, 0, 0, 0);
    aboutCol->addWidget(plainLabel(QStringLiteral("ПО \"Pellimar - Виртуальная касса\""), about, text));
    aboutCol->addWidget(
        plainLabel(QStringLiteral("Версия: ") + QCoreApplication::applicationVersion(), about, text));

    col->addWidget(createContainer(QStringLiteral("Учебные материалы"), guideBox,
                                   QStringLiteral("assets/icons/help/school.svg")));
    col->addWidget(
        createContainer(QStringLiteral("Служба поддержки"),
                        plainLabel(QStringLiteral("Телефон: ") + makerLinks::supportPhone, nullptr, text),
                        QStringLiteral("assets/icons/help/support.svg")));
    col->addWidget(createContainer(QStringLiteral("Телеграм блок"),
                                   plainLabel(QStringLiteral("Содержимое блока Телеграм"), nullptr, text),
                                   QStringLiteral("assets/icons/help/message.svg")));
    col->addWidget(
        createContainer(QStringLiteral("О приложении"), about, QStringLiteral("assets/icons/help/info.svg")));
    // Takes up spare height, so the blocks stay together at the top when the panel is taller than
    // they are.
    col->addStretch(1);
    scroll->setWidget(column);

    // Equal stretches on both sides centre the panel: a body 1000 wide leaves (1000 - 580) / 2 =
    // 210 on each side.
    bodyRow->addStretch(1);
    bodyRow->addWidget(panel);
    bodyRow->addStretch(1);
    m_scaffold->setBody(body);
}

Help::~Help() = default;

// The constructor installs this filter on the menu button alone, which is what makes the cast to
// QWidget valid. When the button grows from 48 to 56, the balancing widget becomes 56 wide as
// well. m_balance turns null if that widget is destroyed first. The event is passed on, so the
// button still handles its own resize.
bool Help::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_balance)
        m_balance->setFixedWidth(static_cast<QWidget *>(watched)->width());
    return QWidget::eventFilter(watched, event);
}
