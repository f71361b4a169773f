/*
 * Shows the sale screen by following the state of productsBloc(). showState() is the one place
 * that switches: a loaded state builds the picker and cart if they are absent, and another state
 * discards them and leaves the display to the frame. The constructor also starts the company data
 * request and the unsent-receipt poll.
 */
#include "home_page.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>

#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "models/receipt.h"
#include "platform/logging.h"
#include "services/company_requests.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/catalogue/catalogue_page_frame.h"
#include "ui/widgets/order/order_side.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/payment/pay_flow.h"
#include "ui/widgets/products/product_list.h"
#include "unsent_poll.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/util.h"

namespace {

// Nobody awaits this task, so it catches everything itself; a failure is logged and the page
// carries on.
QCoro::Task<void> refreshCompanyData()
{
    try {
        co_await getCompanyData();
    } catch (const std::exception &e) {
        qCWarning(lcSale) << "company data:" << e.what();
    } catch (...) {
        qCWarning(lcSale) << "company data failed";
    }
}

} // namespace

HomePage::HomePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePage"));
    state::currentPageTitle = QStringLiteral("Продажи");
    gnkXReportBloc().add(GnkXReportLoadEvent{});

    m_frame = std::make_unique<CataloguePageFrame>(this);
    m_stack = m_frame->stack();

    connect(&productsBloc(), &ProductsBloc::stateChanged, this, &HomePage::showState);
    // The signal reports changes only, so the present state is shown by hand. Both steps come
    // before loadCatalogue(), so that changes it causes are not missed.
    showState(productsBloc().state());
    loadCatalogue();

    // Runs from the event loop with the application as context, so it happens even if this page is
    // closed first.
    QTimer::singleShot(0, qApp, [] { refreshCompanyData(); });

    unsentPoll::setConnectionWarning([](const QString &text) { snackBarWarning(text, nullptr); });
    unsentPoll::start();
}

HomePage::~HomePage() = default;

void HomePage::loadCatalogue()
{
    CataloguePageFrame::loadCatalogue();
}

void HomePage::showState(const ProductsState &state)
{
    if (const auto *loaded = std::get_if<ProductsLoadedState>(&state)) {
        // A new catalogue without a loading state in between keeps the picker and the cart.
        if (!m_body)
            buildLoaded(*loaded);
        m_stack->setCurrentWidget(m_body);
        return;
    }
    if (m_body)
        m_body->deleteLater();
    // deleteLater() leaves the widget alive for now, so the pointers are cleared by hand;
    // otherwise a loaded state arriving before the deletion would reuse the dying body.
    m_body = nullptr;
    m_picker = nullptr;
    m_order = nullptr;
    m_frame->showNotLoaded(state);
}

void HomePage::buildLoaded(const ProductsLoadedState &loaded)
{
    m_body = new QWidget;
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignTop);
    m_picker = new ProductList(loaded.products, m_body);
    row->addWidget(m_picker, 1);
    m_order = new OrderSide(m_body);
    row->addWidget(m_order);
    // The flow keeps the amount the cashier typed for as long as the cart panel lives.
    auto *pay = new PayFlow(m_order);
    // The flow is a child of the cart panel, so a rebuilt body gets a new flow and a new
    // connection.
    connect(m_order, &OrderSide::payRequested, pay, &PayFlow::pay);
    m_stack->addWidget(m_body);
}
