#include "products_bloc.h"

#include <QDebug>
#include <QPointer>

#include "services/products_reader.h"
#include "services/products_repository.h"
#include "utils/env.h"
#include "utils/worker.h"

ProductsBloc::ProductsBloc(std::unique_ptr<ProductsRepository> repository, QObject *parent)
    : QObject(parent), m_repository(std::move(repository))
{
}

ProductsBloc::~ProductsBloc() = default;

void ProductsBloc::add(const ProductsEvent &event)
{
    // Each handler runs on by itself; the tasks are not awaited.
    if (std::holds_alternative<ProductsLoadEvent>(event))
        fetch();
    else
        readStore();
}

QCoro::Task<> ProductsBloc::fetch()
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
        // In the order the replies come: a fetched list is what the store holds from now on, and
        // a failed fetch is never left showing "loading".
        if (self)
            self->emitState(std::move(next));
    } catch (const std::exception &e) {
        qWarning() << "catalogue fetch:" << e.what();
    } catch (...) {
        qWarning() << "catalogue fetch failed";
    }
}

QCoro::Task<> ProductsBloc::readStore()
{
    QPointer<ProductsBloc> self(this);
    try {
        // The list is converted on a pool thread; should the store's copy change meanwhile (a
        // fetch, a favourite star), the newer copy is read instead, so the screen never shows a
        // catalogue older than the store's.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Read there too: at start the store's file may still be loading.
            // Straight from the stored text: the catalogue is never decoded as JSON on the way.
            auto [stored, products] = co_await onWorker([] {
                const std::shared_ptr<const std::string> text = storage().readText("products");
                if (!text)
                    throw ConversionError("the store holds no catalogue list");
                return std::make_pair(text, std::make_shared<Lines>(catalogue::readStored(*text)));
            });
            if (!self)
                co_return;
            if (storage().stillHolds("products", stored)) {
                self->emitState(ProductsLoadedState{std::move(products)});
                co_return;
            }
        }
        qWarning() << "catalogue from the store: it kept changing while it was read";
    } catch (const std::exception &e) {
        qWarning() << "catalogue from the store:" << e.what();
    } catch (...) {
        qWarning() << "catalogue from the store failed";
    }
}

void ProductsBloc::emitState(ProductsState s)
{
    // The list shown before may be the last copy of a large catalogue.
    releaseOffThread(std::exchange(m_state, std::move(s)));
    emit stateChanged(m_state);
}
