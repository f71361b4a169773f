#include "home_page.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "models/receipt.h"
#include "platform/logging.h"
#include "services/company_requests.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/order/order_side.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/payment/pay_flow.h"
#include "ui/widgets/products/product_list.h"
#include "unsent_poll.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/util.h"

namespace {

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
        connect(retry, &QToolButton::clicked, this, &HomePage::loadCatalogue);
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
    }
    m_stack->addWidget(m_spinner);
    m_stack->addWidget(m_error);
    scaffold->setBody(m_stack);

    connect(&productsBloc(), &ProductsBloc::stateChanged, this, &HomePage::showState);
    showState(productsBloc().state());
    loadCatalogue();

    QTimer::singleShot(0, qApp, [] { refreshCompanyData(); });

    unsentPoll::setConnectionWarning([](const QString &text) { snackBarWarning(text, nullptr); });
    unsentPoll::start();
}

HomePage::~HomePage() = default;

void HomePage::loadCatalogue()
{
    if (storage().contains("products"))
        productsBloc().add(ProductsLoadedEvent{});
    else
        productsBloc().add(ProductsLoadEvent{});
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
    m_body = nullptr;
    m_picker = nullptr;
    m_order = nullptr;
    m_stack->setCurrentWidget(std::holds_alternative<ProductsLoadingState>(state) ? m_spinner : m_error);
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
    connect(m_order, &OrderSide::payRequested, pay, &PayFlow::pay);
    m_stack->addWidget(m_body);
}
