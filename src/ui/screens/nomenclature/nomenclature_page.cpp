#include "nomenclature_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/busy_overlay.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"
#include "utils/state.h"

NomenclaturePage::NomenclaturePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NomenclaturePage"));
    state::currentPageTitle = QStringLiteral("Номенклатура");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new Scaffold(this);
    outer->addWidget(scaffold);
    scaffold->setAppBar(new CustomAppBarWithError(QString(), {}, false, false));
    scaffold->setDrawerBuilder([] { return new BurgerMenu; });

    m_stack = new QStackedWidget;
    m_spinner = new QWidget;
    {
        auto *col = new QVBoxLayout(m_spinner);
        auto *bar = new QProgressBar(m_spinner);
        bar->setRange(0, 0); // turns while the catalogue loads
        bar->setTextVisible(false);
        bar->setFixedWidth(160);
        bar->setAccessibleName(QStringLiteral("Загрузка"));
        col->addWidget(bar, 0, Qt::AlignCenter);
    }
    m_error = new QWidget;
    {
        auto *col = new QVBoxLayout(m_error);
        col->addStretch(1);
        auto *text = new QLabel(QStringLiteral("Ошибка загрузки!"), m_error);
        text->setFont(theme::font(20));
        col->addWidget(text, 0, Qt::AlignCenter);
        auto *retry = new QToolButton(m_error);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setAccessibleName(QStringLiteral("Обновить"));
        retry->setToolTip(QStringLiteral("Обновить"));
        retry->setAutoRaise(true);
        retry->setIconSize(QSize(32, 32));
        retry->setIcon(tintedIcon(QStringLiteral("assets/svg/refresh.svg"), theme::primary, QSize(32, 32)));
        connect(retry, &QToolButton::clicked, this, &NomenclaturePage::loadCatalogue);
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
    }
    m_stack->addWidget(m_spinner);
    m_stack->addWidget(m_error);
    scaffold->setBody(m_stack);

    connect(&productsBloc(), &ProductsBloc::stateChanged, this, &NomenclaturePage::showState);
    showState(productsBloc().state());
    loadCatalogue();
}

NomenclaturePage::~NomenclaturePage() = default;

void NomenclaturePage::setDeleteProduct(NomenclatureProductList::DeleteProduct deleteProduct)
{
    m_deleteProduct = std::move(deleteProduct);
    if (m_list)
        m_list->setDeleteProduct(m_deleteProduct);
}

QString NomenclaturePage::shownView() const
{
    if (m_busy && m_stack->currentWidget() == m_busy)
        return QStringLiteral("grid");
    return m_stack->currentWidget() == m_spinner ? QStringLiteral("loading") : QStringLiteral("error");
}

void NomenclaturePage::loadCatalogue()
{
    // The stored catalogue when there is one, else the service's.
    if (storage().contains("products"))
        productsBloc().add(ProductsLoadedEvent{});
    else
        productsBloc().add(ProductsLoadEvent{});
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
    m_stack->setCurrentWidget(std::holds_alternative<ProductsLoadingState>(state) ? m_spinner : m_error);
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
