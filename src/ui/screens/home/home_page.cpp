#include "home_page.h"

#include "ui/screens/stand_in_frame.h"
#include "utils/state.h"

HomePage::HomePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePage"));
    state::currentPageTitle = QStringLiteral("Продажи");
    buildStandInFrame(this, QStringLiteral("Продажи"), AppBarKind::StripOnly, DrawerKind::SignedIn);
}

HomePage::~HomePage() = default;
