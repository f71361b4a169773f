#include "products_bloc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <optional>

#include "models/product_picture.h"
#include "models/products_state.h"
#include "platform/file_writer.h"
#include "platform/logging.h"
#include "platform/memory_release.h"
#include "services/products_provider.h"
#include "services/products_reader.h"
#include "services/products_repository.h"
#include "utils/env.h"
#include "utils/state.h"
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
        std::optional<ProductsLoadedState> loaded;
        QString message;
        try {
            Lines fetched = co_await m_repository->getAllProducts();
            auto products = std::make_shared<Lines>(std::move(fetched));
            // Made apart from the co_await: GCC 12 destroys a capturing temporary of a co_await
            // expression twice.
            QCoro::Task<std::shared_ptr<const CatalogueIndex>> indexing =
                onWorker([products] { return CatalogueIndex::of(products); });
            std::shared_ptr<const CatalogueIndex> index = co_await indexing;
            loaded = ProductsLoadedState{std::move(products), std::move(index)};
        } catch (const CatalogueTooLargeError &e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            // Every other failure of the fetch ends in the error state without a message of its own.
        }
        // In the order the replies come: a fetched list is what the store holds from now on, and
        // a failed fetch is never left showing "loading".
        if (self && loaded)
            self->emitLoaded(storage().version("products"), std::move(*loaded));
        else if (self)
            self->emitState(ProductsErrorState{message});
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "catalogue fetch:" << e.what();
    } catch (...) {
        qCWarning(lcCatalogue) << "catalogue fetch failed";
    }
}

QCoro::Task<> ProductsBloc::readStore()
{
    QPointer<ProductsBloc> self(this);
    // The records in hand are the store's present list: read again, they would only be held twice
    // while every screen moved over to the copy.
    if (const auto *loaded = std::get_if<ProductsLoadedState>(&m_state);
        loaded && storage().stillHolds("products", m_loadedVersion)) {
        emitLoaded(m_loadedVersion, *loaded);
        co_return;
    }
    try {
        // The list is converted on a pool thread; should the store's copy change meanwhile (a
        // fetch, a favourite star), the newer copy is read instead, so the screen never shows a
        // catalogue older than the store's.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Read there too: at start the store's file may still be loading.
            // Straight from the stored text: the catalogue is never decoded as JSON on the way.
            auto [stored, products] = co_await onWorker([] {
                StoredText stored = storage().readTextAndVersion("products");
                if (!stored.text)
                    throw ConversionError("the store holds no catalogue list");
                auto out = std::make_shared<Lines>(catalogue::readStored(*stored.text));
                return std::make_pair(stored.version, ProductsLoadedState{out, CatalogueIndex::of(out)});
            });
            if (!self)
                co_return;
            if (storage().stillHolds("products", stored)) {
                self->emitLoaded(stored, std::move(products));
                co_return;
            }
        }
        qCWarning(lcCatalogue) << "catalogue from the store: it kept changing while it was read";
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "catalogue from the store:" << e.what();
    } catch (...) {
        qCWarning(lcCatalogue) << "catalogue from the store failed";
    }
}

void ProductsBloc::emitLoaded(StoreVersion stored, ProductsLoadedState loaded)
{
    // The search text is made meanwhile, so that it is ready (or nearly) when a screen asks.
    workerPool().start([index = loaded.index] { index->substrings(); });
    m_loadedVersion = stored;
    state::offerItemsLoaded(std::move(stored), loaded.products);
    emitState(std::move(loaded));
    if (!std::exchange(m_watchingStore, true))
        connect(&storage(), &Storage::valuesInFile, this, [this] { readPicturesFromFile(); });
    readPicturesFromFile();
}

void ProductsBloc::readPicturesFromFile()
{
    if (m_movingPictures) {
        m_movePicturesAgain = true; // the file may have changed since the walk under way began
        return;
    }
    m_movePicturesAgain = false;
    const auto *loaded = std::get_if<ProductsLoadedState>(&m_state);
    std::shared_ptr<const storeFile::DiskText> list = storage().inFile("products");
    // A star changes the list in the journal, not in the file: the same file need not be walked
    // again for the same records.
    if (!loaded || !list ||
        (m_walked.first.lock() == loaded->products && m_walked.second.lock() == list->file))
        return;
    m_movingPictures = true;
    QPointer<ProductsBloc> self(this);
    workerPool().start([self, products = loaded->products, list = std::move(list)]() mutable {
        size_t moved = 0;
        try {
            moved = ::readPicturesFromFile(*products, *list);
        } catch (const std::exception &e) {
            // The pictures stay in memory: nothing is lost, only not saved.
            qCWarning(lcCatalogue) << "catalogue pictures left in memory:" << e.what();
        }
        if (moved > 0)
            qCInfo(lcCatalogue) << moved << "catalogue pictures are read back from the store file";
        std::pair<std::weak_ptr<Lines>, std::weak_ptr<const storeFile::DiskFile>> walked{products,
                                                                                         list->file};
        products.reset(); // freed here, not on the UI thread
        list.reset();
        if (moved > 0)
            returnFreedMemory();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, walked = std::move(walked)] {
                if (!self)
                    return;
                self->m_movingPictures = false;
                self->m_walked = walked;
                emit self->picturesWalked();
                if (self && self->m_movePicturesAgain)
                    self->readPicturesFromFile();
            },
            Qt::QueuedConnection);
    });
}

void ProductsBloc::emitState(ProductsState s)
{
    // The list shown before may be the last copy of a large catalogue.
    releaseOffThread(std::exchange(m_state, std::move(s)));
    emit stateChanged(m_state);
}
