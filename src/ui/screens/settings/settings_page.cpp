#include "settings_page.h"

#include "ui/screens/stand_in_frame.h"
#include "utils/state.h"

SettingsPage::SettingsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsPage"));
    state::currentPageTitle = QStringLiteral("Настройки");
    buildStandInFrame(this, QStringLiteral("Настройки"), AppBarKind::StripOnly, DrawerKind::ByLogin);
}

SettingsPage::~SettingsPage() = default;
