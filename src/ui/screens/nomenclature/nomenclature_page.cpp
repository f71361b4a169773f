#include "nomenclature_page.h"

#include "blocks/products/products_bloc.h"
#include "ui/app/providers.h"
#include "ui/screens/stand_in_frame.h"
#include "utils/env.h"
#include "utils/state.h"

NomenclaturePage::NomenclaturePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NomenclaturePage"));
    state::currentPageTitle = QStringLiteral("Номенклатура");
    // The stored catalogue when there is one, else the service's.
    if (storage().contains("products"))
        productsBloc().add(ProductsLoadedEvent{});
    else
        productsBloc().add(ProductsLoadEvent{});
    buildStandInFrame(this, QStringLiteral("Номенклатура"), AppBarKind::StripOnly, DrawerKind::SignedIn);
}

NomenclaturePage::~NomenclaturePage() = default;
