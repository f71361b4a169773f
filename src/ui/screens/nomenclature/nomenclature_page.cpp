/*
 * Switches the catalogue body between the frame's loading and error views and a product grid under
 * a busy cover. The constructor subscribes to the products state, shows the present one and asks
 * for a load; showState() then builds, keeps or drops the grid as states arrive.
 */
#include "nomenclature_page.h"

#include <QStackedWidget>

#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/catalogue/catalogue_page_frame.h"
#include "ui/widgets/other/busy_overlay.h"
#include "utils/env.h"
#include "utils/state.h"

NomenclaturePage::NomenclaturePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NomenclaturePage"));
    state::currentPageTitle = QStringLiteral("Номенклатура");

    m_frame = std::make_unique<CataloguePageFrame>(this);
    m_stack = m_frame->stack();

    // The signal brings later changes only, so the present state is shown by hand.
    connect(&productsBloc(), &ProductsBloc::stateChanged, this, &NomenclaturePage::showState);
    showState(productsBloc().state());
    loadCatalogue();
}

// Defined here because the header only forward-declares CataloguePageFrame, and unique_ptr needs
// the full type to delete it.
NomenclaturePage::~NomenclaturePage() = default;

void NomenclaturePage::setDeleteProduct(NomenclatureProductList::DeleteProduct deleteProduct)
{
    // Kept as well as passed on, because each new grid receives it in buildGrid().
    m_deleteProduct = std::move(deleteProduct);
    if (m_list)
        m_list->setDeleteProduct(m_deleteProduct);
}

QString NomenclaturePage::shownView() const
{
    if (m_busy && m_stack->currentWidget() == m_busy)
        return QStringLiteral("grid");
    return m_stack->currentWidget() == m_frame->spinner() ? QStringLiteral("loading")
                                                          : QStringLiteral("error");
}

void NomenclaturePage::loadCatalogue()
{
    CataloguePageFrame::loadCatalogue();
}

void NomenclaturePage::showState(const ProductsState &state)
{
    if (std::holds_alternative<ProductsLoadedState>(state)) {
        // A loaded state after another keeps the grid with its search and filter.
        if (!m_busy)
            buildGrid();
        m_stack->setCurrentWidget(m_busy);
        return;
    }
    // The grid lives only under the loaded state: the next one starts a new grid.
    if (m_busy)
        m_busy->deleteLater();
    m_busy = nullptr;
    m_list = nullptr;
    m_frame->showNotLoaded(state);
}

void NomenclaturePage::buildGrid()
{
    auto *list = new NomenclatureProductList;
    m_list = list;
    list->setDeleteProduct(m_deleteProduct);
    m_busy = new BusyOverlay(list);
    m_stack->addWidget(m_busy);
    connect(list, &NomenclatureProductList::busyChanged, m_busy, &BusyOverlay::setBusy);
    connect(list, &NomenclatureProductList::createProductRequested, this,
            &NomenclaturePage::createProductRequested);
    connect(list, &NomenclatureProductList::editProductRequested, this,
            &NomenclaturePage::editProductRequested);
    connect(list, &NomenclatureProductList::createGroupRequested, this,
            &NomenclaturePage::createGroupRequested);
    connect(list, &NomenclatureProductList::editGroupRequested, this, &NomenclaturePage::editGroupRequested);
}
