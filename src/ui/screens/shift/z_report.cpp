#include "z_report.h"

#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "ui/app/providers.h"
#include "ui/screens/stand_in_frame.h"
#include "utils/state.h"

ZReport::ZReport(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ZReport"));
    state::currentPageTitle = QStringLiteral("Смена");
    gnkXReportBloc().add(GnkXReportLoadEvent{});
    buildStandInFrame(this, QStringLiteral("Смена"), AppBarKind::None, DrawerKind::SignedIn);
}

ZReport::~ZReport() = default;
