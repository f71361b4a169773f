#include "products_provider.h"

#include <QDebug>
#include <QHash>
#include <QLoggingCategory>

#include "fetch_error.h"
#include "models/products_state.h"
#include "platform/http_client.h"
#include "platform/logging.h"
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

// The reply's "data": a list of objects, or ConversionError. Read straight from the UTF-8 bytes
// and taken out of the reply without a copy.
Json catalogueItems(const QByteArray &body)
{
    Json parsed = parseJsonOrDiscarded(body);
    if (!parsed.is_object())
        throw ConversionError("the catalogue reply is not a JSON object");
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_array())
        throw ConversionError("the catalogue reply holds no \"data\" list");
    for (const Json &entry : *data)
        if (!entry.is_object())
            throw ConversionError("a catalogue entry is not an object");
    Json items = std::move(*data);
    releaseOffThread(std::move(parsed)); // the rest of the reply
    return items;
}

// The favourite marks live only in the store's copy; the service knows nothing of them, so a
// reload would otherwise drop every star.
void carryFavouriteMarks(Json &items, const Json *stored)
{
    if (!stored || !stored->is_array())
        return;
    QHash<QString, bool> marks;
    for (const Json &entry : *stored) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("product_id");
        const auto mark = entry.find("is_favourite");
        if (id != entry.end() && id->is_string() && mark != entry.end() && mark->is_boolean())
            marks.insert(toQString(id->get_ref<const std::string &>()), mark->get<bool>());
    }
    if (marks.isEmpty())
        return;
    for (Json &item : items) {
        const auto id = item.find("product_id");
        if (id == item.end() || !id->is_string())
            continue;
        const auto mark = marks.constFind(toQString(id->get_ref<const std::string &>()));
        if (mark != marks.constEnd())
            item["is_favourite"] = *mark;
    }
}

struct Catalogue
{
    Json items;
    Lines products;
};

// Reads the catalogue of a 200 reply with the stored marks carried over, on a pool thread. Every
// item is read before anything is stored, so a reply the screens could not read never replaces a
// good copy.
QCoro::Task<Catalogue> readCatalogue(QByteArray body)
{
    return onWorker([body = std::move(body)]() mutable {
        Catalogue out;
        out.items = catalogueItems(body);
        body = QByteArray();
        const StoredValue stored = storage().read("products");
        carryFavouriteMarks(out.items, stored ? &*stored : nullptr);
        out.products.reserve(out.items.size());
        for (const Json &item : out.items)
            out.products.push_back(Product::fromJsonPtr(item));
        return out;
    });
}

} // namespace

QCoro::Task<Lines> ProductsProvider::getProducts()
{
    HttpResponse response = co_await httpSend(catalogueRequest(false));
    if (response.status != 200)
        throw FetchRecordsError();
    Catalogue catalogue = co_await readCatalogue(std::move(response.body));
    storage().write("products", std::move(catalogue.items));
    co_return std::move(catalogue.products);
}

QCoro::Task<void> ProductsProvider::syncProducts()
{
    HttpResponse response = co_await httpSend(catalogueRequest(true));
    qCInfo(lcCatalogue) << response.status;
    if (response.status != 200)
        throw FetchRecordsError();
    qCInfo(lcCatalogue) << "catalogue reply:" << response.body.size() << "bytes";
    qCDebug(lcCatalogueReply).noquote() << response.utf8Text();
    Catalogue catalogue = co_await readCatalogue(std::move(response.body));
    storage().write("products", std::move(catalogue.items));
    state::setDataProducts(storage().read("products").shared());
    releaseOffThread(std::exchange(state::itemsLoaded(), std::move(catalogue.products)));
}
