/*
 * Sets up the page for unsent receipts: it names the widget, stores the global page title and has
 * the shared frame built around it.
 */
#include "offline_operations.h"

#include "ui/screens/stand_in_frame.h"
#include "utils/state.h"

OfflineOperations::OfflineOperations(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OfflineOperations"));
    state::currentPageTitle = QStringLiteral("Неотправленные чеки");
    buildStandInFrame(this, QStringLiteral("Неотправленные чеки"), AppBarKind::StripOnly,
                      DrawerKind::SignedIn);
}

OfflineOperations::~OfflineOperations() = default;
