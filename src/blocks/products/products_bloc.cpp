#include "products_bloc.h"

#include <QDebug>
#include <QPointer>

#include "services/products_repository.h"
#include "utils/env.h"

ProductsBloc::ProductsBloc(std::unique_ptr<ProductsRepository> repository, QObject *parent)
    : QObject(parent), m_repository(std::move(repository))
{
}

ProductsBloc::~ProductsBloc() = default;

void ProductsBloc::add(const ProductsEvent &event)
{
    const quint64 ticket = ++m_latestEvent;
    if (std::holds_alternative<ProductsLoadEvent>(event))
        fetch(ticket); // runs on by itself; the task is not awaited
    else
        readStore();
}

QCoro::Task<> ProductsBloc::fetch(quint64 ticket)
{
    // The handler is detached: nothing may escape it, and it must not touch a holder that is gone.
    QPointer<ProductsBloc> self(this);
    try {
        emitState(ProductsLoadingState{});
        ProductsState next = ProductsErrorState{};
        try {
            Lines products = co_await m_repository->getAllProducts();
            next = ProductsLoadedState{std::make_shared<Lines>(std::move(products))};
        } catch (...) {
            // Every failure of the fetch ends in the error state, without a message.
        }
        // A reply to an event that a newer one has overtaken never replaces the newer catalogue.
        if (self && self->m_latestEvent == ticket)
            self->emitState(std::move(next));
    } catch (const std::exception &e) {
        qWarning() << "catalogue fetch:" << e.what();
    } catch (...) {
        qWarning() << "catalogue fetch failed";
    }
}

void ProductsBloc::readStore()
{
    try {
        const auto stored = storage().read("products");
        if (!stored || !stored->is_array())
            throw ConversionError("the store holds no catalogue list");
        auto products = std::make_shared<Lines>();
        products->reserve(stored->size());
        for (const Json &entry : *stored)
            products->push_back(Product::fromJsonPtr(entry));
        emitState(ProductsLoadedState{std::move(products)});
    } catch (const std::exception &e) {
        qWarning() << "catalogue from the store:" << e.what();
    } catch (...) {
        qWarning() << "catalogue from the store failed";
    }
}

void ProductsBloc::emitState(ProductsState s)
{
    m_state = std::move(s);
    emit stateChanged(m_state);
}
