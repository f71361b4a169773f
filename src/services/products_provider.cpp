#include "products_provider.h"

#include <QDebug>
#include <QLoggingCategory>

#include "fetch_error.h"
#include "models/products_state.h"
#include "platform/http_client.h"
#include "platform/logging.h"
#include "products_reader.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

namespace {

HttpRequest catalogueRequest(bool refresh)
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/products");
    request.query = {{QStringLiteral("node"), QStringLiteral("root")}};
    if (refresh)
        request.query.append({QStringLiteral("refresh"), QStringLiteral("1")});
    return request;
}

// The whole reply goes to the console only when asked for: it runs to tens of megabytes.
Q_LOGGING_CATEGORY(lcCatalogueReply, "kassa.catalogue.reply", QtWarningMsg)

// Reads the catalogue of a 200 reply with the stored marks carried over, on a pool thread. Every
// item is read before anything is stored, so a reply the screens could not read never replaces a
// good copy. With `decoded`, the items are also decoded as JSON there, for the holders of the raw
// list.
QCoro::Task<catalogue::Read> readCatalogue(QByteArray body, std::shared_ptr<const Json> *decoded = nullptr)
{
    return onWorker([body = std::move(body), decoded]() mutable {
        const std::shared_ptr<const std::string> stored = storage().readText("products");
        const catalogue::Marks marks = stored ? catalogue::marksOf(*stored) : catalogue::Marks();
        catalogue::Read out = catalogue::readReply(body, marks);
        body = QByteArray();
        if (decoded)
            *decoded = std::make_shared<const Json>(Json::parse(out.itemsText));
        return out;
    });
}

} // namespace

QCoro::Task<Lines> ProductsProvider::getProducts()
{
    HttpResponse response = co_await httpSend(catalogueRequest(false));
    if (response.status != 200)
        throw FetchRecordsError();
    catalogue::Read read = co_await readCatalogue(std::move(response.body));
    storage().writeText("products", std::move(read.itemsText));
    co_return std::move(read.products);
}

QCoro::Task<void> ProductsProvider::syncProducts()
{
    HttpResponse response = co_await httpSend(catalogueRequest(true));
    qCInfo(lcCatalogue) << response.status;
    if (response.status != 200)
        throw FetchRecordsError();
    qCInfo(lcCatalogue) << "catalogue reply:" << response.body.size() << "bytes";
    qCDebug(lcCatalogueReply).noquote() << response.utf8Text();
    auto decoded = std::make_shared<std::shared_ptr<const Json>>();
    catalogue::Read read = co_await readCatalogue(std::move(response.body), decoded.get());
    storage().writeText("products", std::move(read.itemsText), *decoded);
    state::setDataProducts(storage().read("products").shared());
    releaseOffThread(std::exchange(state::itemsLoaded(), std::move(read.products)));
}
