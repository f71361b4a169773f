#include "help_page.h"

#include "ui/screens/stand_in_frame.h"
#include "utils/state.h"

Help::Help(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Help"));
    state::currentPageTitle = QStringLiteral("Помощь");
    buildStandInFrame(this, QStringLiteral("Помощь"), AppBarKind::WithToolbar, DrawerKind::ByLogin);
}

Help::~Help() = default;
