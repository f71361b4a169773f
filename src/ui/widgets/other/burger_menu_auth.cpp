/*
 * Builds the drawer for a user who has not signed in, out of the same rows and captions as the
 * signed-in drawer. Two of its rows open the same sign-in page and differ only in the pager index
 * they set first. Unlike the signed-in drawer, this one adjusts its width when the scale changes.
 */
#include "burger_menu_auth.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "burger_menu.h"
#include "platform/scale.h"
#include "ui/app/navigator.h"
#include "ui/app/pages.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

// A new sign-in page whose pager opens at `page` (0 module search, 1 cashier choice).
void openAuthAt(int page)
{
    // The controller is replaced before the page, so that the page opens at the requested index
    // and not at a position left from earlier use.
    state::replaceAuthPageController(page);
    replacePage(Page::Auth);
}

} // namespace

BurgerMenuAuth::BurgerMenuAuth(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("burgerMenuAuth"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#burgerMenuAuth { background: white; }"));
    setFixedWidth(qRound(Scale::w(480)));
    // Passing the drawer as context ends the connection with it, so the lambda does not run on a
    // deleted object.
    connect(&Scale::notifier(), &ScaleNotifier::changed, this,
            [this] { setFixedWidth(qRound(Scale::w(480))); });
    setAccessibleName(QStringLiteral("Меню"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // With no header above, the list fills the whole drawer and gets a larger top margin.
    QVBoxLayout *rows = addDrawerRows(this, column, 16);

    const QString menu = QStringLiteral("assets/icons/menu/");
    rows->addWidget(buildSect(QStringLiteral("Вход")));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Вход в систему"),
                                      menu + QStringLiteral("contragents_ico_4.svg"), [] { openAuthAt(1); }));
    rows->addWidget(new BuildMenuItem(trls(QStringLiteral("settings")),
                                      menu + QStringLiteral("settings_ico_6.svg"),
                                      [] { replacePage(Page::Settings); }));
    rows->addWidget(buildSect(QStringLiteral("Прочее")));
    rows->addWidget(new BuildMenuItem(trls(QStringLiteral("help")), menu + QStringLiteral("help_ico_7.svg"),
                                      [] { replacePage(Page::Help); }));
    rows->addWidget(new BuildMenuItem(QStringLiteral("Смена ФМ"), menu + QStringLiteral("smena_ico_5.svg"),
                                      [] { openAuthAt(0); }));
    // "Выйти" has no action before sign-in.
    rows->addWidget(
        new BuildMenuItem(QStringLiteral("Выйти"), menu + QStringLiteral("logout_ico_8.svg"), {}));
    rows->addStretch(1);
}
