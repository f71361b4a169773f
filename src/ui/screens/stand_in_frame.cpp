/*
 * Assembles a page's scaffold, app bar, drawer and body in one call and keeps their lengths in
 * step with the window. The first layout and later scale changes both go through rescale(), so the
 * sizes are set in one place. The menu button and heading are made only for a bar without the
 * toolbar; otherwise their pointers stay null and rescale() skips them.
 */
#include "stand_in_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/burger_menu_auth.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"

namespace {

// Design lengths follow the window.
void rescale(QVBoxLayout *col, QToolButton *menu, QLabel *heading)
{
    const int margin = qRound(Scale::w(30));
    col->setContentsMargins(margin, qRound(Scale::h(20)), margin, qRound(Scale::h(20)));
    if (menu) {
        const int icon = qRound(Scale::h(32));
        menu->setIconSize(QSize(icon, icon));
        menu->setIcon(
            tintedIcon(QStringLiteral("assets/svg/menu.svg"), QColor(0x1F, 0x1F, 0x1F), QSize(icon, icon)));
    }
    if (heading)
        heading->setFont(theme::font(28, QFont::DemiBold));
}

} // namespace

Scaffold *buildStandInFrame(QWidget *page, const QString &title, AppBarKind bar, DrawerKind drawer,
                            QWidget *body)
{
    // The page must not have a layout yet, because Qt does not install a second one on the same
    // widget.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new Scaffold(page);
    outer->addWidget(scaffold);

    if (bar != AppBarKind::None) {
        // Only the sign-in and help screens have the toolbar: the first with no title, the second
        // with its title centred.
        const bool toolbar = bar == AppBarKind::WithToolbar;
        scaffold->setAppBar(new CustomAppBarWithError(title, {}, toolbar, toolbar));
    }

    switch (drawer) {
    case DrawerKind::SignedIn:
        scaffold->setDrawerBuilder([] { return new BurgerMenu; });
        break;
    case DrawerKind::SignIn:
        scaffold->setDrawerBuilder([] { return new BurgerMenuAuth; });
        break;
    case DrawerKind::ByLogin:
        // The login flag is read when the builder runs, not when the frame is built, so a page
        // that outlives a sign-in gets the matching menu. The return type is spelled out because
        // the two branches return different classes.
        scaffold->setDrawerBuilder([]() -> QWidget * {
            if (state::isLoggedIn)
                return new BurgerMenu;
            return new BurgerMenuAuth;
        });
        break;
    }

    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    auto *col = new QVBoxLayout(content);
    QToolButton *menu = nullptr;
    QLabel *heading = nullptr;
    if (bar != AppBarKind::WithToolbar) {
        auto *row = new QHBoxLayout;
        menu = new QToolButton(content);
        menu->setAccessibleName(QStringLiteral("Меню"));
        menu->setToolTip(QStringLiteral("Меню"));
        menu->setAutoRaise(true);
        QObject::connect(menu, &QToolButton::clicked, scaffold, &Scaffold::openDrawer);
        row->addWidget(menu);
        heading = new QLabel(title, content);
        heading->setTextFormat(Qt::PlainText);
        row->addWidget(heading);
        row->addStretch(1);
        col->addLayout(row);
    }
    if (body)
        col->addWidget(body, 1);
    else
        col->addStretch(1);
    rescale(col, menu, heading);
    // content is the context of this connection and the parent of the captured objects, so the
    // connection ends with them and the lambda cannot run on deleted pointers.
    QObject::connect(&Scale::notifier(), &ScaleNotifier::changed, content,
                     [col, menu, heading] { rescale(col, menu, heading); });
    scaffold->setBody(content);
    return scaffold;
}
