/*
 * Lays a status strip, a drawer and a body stack into a screen's page and maps the products state
 * to the stack's visible page. The constructor creates the spinner and the error page;
 * showNotLoaded() chooses between them, while the loaded view is a page the screen adds through
 * stack(). A press on retry goes straight to loadCatalogue(), which only adds an event to the
 * products bloc and changes nothing on screen itself.
 */
#include "catalogue_page_frame.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"

namespace {
const QString kGeneralError = QStringLiteral("Ошибка загрузки!");
}

CataloguePageFrame::CataloguePageFrame(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new Scaffold(page);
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
        m_errorText = new QLabel(kGeneralError, m_error);
        m_errorText->setObjectName(QStringLiteral("loadError"));
        // The message may come from the service's reply size: shown as it is, never as markup.
        m_errorText->setTextFormat(Qt::PlainText);
        m_errorText->setWordWrap(true);
        m_errorText->setAlignment(Qt::AlignCenter);
        m_errorText->setFont(theme::font(20));
        col->addWidget(m_errorText); // the whole width, so a wrapped text gets its height
        auto *retry = new QToolButton(m_error);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setAccessibleName(QStringLiteral("Обновить"));
        retry->setToolTip(QStringLiteral("Обновить"));
        retry->setAutoRaise(true);
        retry->setIconSize(QSize(32, 32));
        retry->setIcon(tintedIcon(QStringLiteral("assets/svg/refresh.svg"), theme::primary, QSize(32, 32)));
        // The frame is no QObject, so `page` is the connection's context; the slot is static and
        // keeps no pointer to the frame.
        QObject::connect(retry, &QToolButton::clicked, page, &CataloguePageFrame::loadCatalogue);
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
    }
    // QStackedWidget makes its first page current, so the spinner shows until something switches
    // the stack.
    m_stack->addWidget(m_spinner);
    m_stack->addWidget(m_error);
    scaffold->setBody(m_stack);
}

// Meant for states without a catalogue: whatever is not loading ends on the error page, and a
// state that carries no error leaves the text there as it was.
void CataloguePageFrame::showNotLoaded(const ProductsState &state)
{
    if (const auto *error = std::get_if<ProductsErrorState>(&state)) {
        // An empty message falls back to the general text, so the words of an earlier error don't
        // stay.
        m_errorText->setText(error->message.isEmpty() ? kGeneralError : error->message);
        m_errorText->setAccessibleName(m_errorText->text());
    }
    m_stack->setCurrentWidget(std::holds_alternative<ProductsLoadingState>(state) ? m_spinner : m_error);
}

// Looks only at whether the key exists, not at what is stored under it.
void CataloguePageFrame::loadCatalogue()
{
    if (storage().contains("products"))
        productsBloc().add(ProductsLoadedEvent{});
    else
        productsBloc().add(ProductsLoadEvent{});
}
