#pragma once

// The catalogue: fetched from the service or read from the store's copy. States follow the order
// in which the replies come; the store's copy is converted, and every list indexed, off the UI
// thread.

#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

#include "models/catalogue_index.h"
#include "models/product.h"
#include "utils/env.h"

class ProductsRepository;
namespace storeFile {
class DiskFile;
}

struct ProductsLoadEvent
{
};
struct ProductsLoadedEvent
{
};
using ProductsEvent = std::variant<ProductsLoadEvent, ProductsLoadedEvent>;

struct ProductsLoadingState
{
};
struct ProductsLoadedState
{
    // The live catalogue of the screens: the favourite star changes these records in place.
    std::shared_ptr<Lines> products;
    // Its index, built on a worker before the state is emitted; the screens find it by the list.
    std::shared_ptr<const CatalogueIndex> index;
};
struct ProductsErrorState
{
    // Why, in words for the shop, when the failure has its own message (a catalogue too large for
    // this machine); empty for every other failure, which the screens show in their general words.
    QString message;
};
using ProductsState = std::variant<ProductsLoadingState, ProductsLoadedState, ProductsErrorState>;

class ProductsBloc : public QObject
{
    Q_OBJECT
public:
    explicit ProductsBloc(std::unique_ptr<ProductsRepository> repository, QObject *parent = nullptr);
    ~ProductsBloc() override;
    const ProductsState &state() const { return m_state; }
    void add(const ProductsEvent &event);

signals:
    void stateChanged(const ProductsState &state);
    // After a walk of the store's file has pointed the shown records' pictures at it, as far as
    // it holds them (benchmarks and tests).
    void picturesWalked();

private:
    QCoro::Task<> fetch();
    QCoro::Task<> readStore();
    void emitState(ProductsState s);
    void emitLoaded(StoreVersion stored, ProductsLoadedState loaded);
    // Lets the shown records' pictures be read back from the store's file once it holds them.
    void readPicturesFromFile();
    std::unique_ptr<ProductsRepository> m_repository;
    ProductsState m_state = ProductsLoadingState{};
    // The store's write of "products" that the loaded state's records are.
    StoreVersion m_loadedVersion;
    bool m_watchingStore = false;
    bool m_movingPictures = false;
    bool m_movePicturesAgain = false;
    // The records and the file last walked.
    std::pair<std::weak_ptr<Lines>, std::weak_ptr<const storeFile::DiskFile>> m_walked;
};
