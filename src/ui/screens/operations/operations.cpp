#include "operations.h"

#include "ui/screens/stand_in_frame.h"
#include "utils/state.h"

Operations::Operations(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Operations"));
    state::currentPageTitle = QStringLiteral("Чеки и возвраты");
    buildStandInFrame(this, QStringLiteral("Чеки и возвраты"), AppBarKind::StripOnly, DrawerKind::SignedIn);
}

Operations::~Operations() = default;
