#include "products_provider.h"

#include <QDebug>
#include <QHash>

#include "fetch_error.h"
#include "platform/http_client.h"
#include "utils/env.h"
#include "utils/state.h"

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

// The reply's "data": a list of objects, or ConversionError.
Json catalogueItems(const HttpResponse &response)
{
    const Json body = parseJsonOrDiscarded(response.charsetText().toUtf8());
    if (!body.is_object())
        throw ConversionError("the catalogue reply is not a JSON object");
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array())
        throw ConversionError("the catalogue reply holds no \"data\" list");
    for (const Json &entry : *data)
        if (!entry.is_object())
            throw ConversionError("a catalogue entry is not an object");
    return *data;
}

// The favourite marks live only in the store's copy; the service knows nothing of them, so a
// reload would otherwise drop every star.
void carryFavouriteMarks(Json &items)
{
    const auto stored = storage().read("products");
    if (!stored || !stored->is_array())
        return;
    QHash<QString, bool> marks;
    for (const Json &entry : *stored) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("product_id");
        const auto mark = entry.find("is_favourite");
        if (id != entry.end() && id->is_string() && mark != entry.end() && mark->is_boolean())
            marks.insert(qs(id->get_ref<const std::string &>()), mark->get<bool>());
    }
    if (marks.isEmpty())
        return;
    for (Json &item : items) {
        const auto id = item.find("product_id");
        if (id == item.end() || !id->is_string())
            continue;
        const auto mark = marks.constFind(qs(id->get_ref<const std::string &>()));
        if (mark != marks.constEnd())
            item["is_favourite"] = *mark;
    }
}

Lines toProducts(const Json &items)
{
    Lines out;
    out.reserve(items.size());
    for (const Json &item : items)
        out.push_back(Product::fromJsonPtr(item));
    return out;
}

// Reads the catalogue of a 200 reply with the stored marks carried over. Every item is read
// before anything is stored, so a reply the screens could not read never replaces a good copy.
std::pair<Json, Lines> readCatalogue(const HttpResponse &response)
{
    Json items = catalogueItems(response);
    carryFavouriteMarks(items);
    Lines products = toProducts(items);
    return {std::move(items), std::move(products)};
}

} // namespace

QCoro::Task<Lines> ProductsProvider::getProducts()
{
    const HttpResponse response = co_await httpSend(catalogueRequest(false));
    if (response.status != 200)
        throw FetchRecordsError();
    auto [items, products] = readCatalogue(response);
    storage().write("products", std::move(items));
    co_return std::move(products);
}

QCoro::Task<void> ProductsProvider::syncProducts()
{
    const HttpResponse response = co_await httpSend(catalogueRequest(true));
    qInfo() << response.status;
    if (response.status != 200)
        throw FetchRecordsError();
    qInfo().noquote() << response.charsetText();
    auto [items, products] = readCatalogue(response);
    storage().write("products", std::move(items));
    state::dataProducts() = *storage().read("products");
    state::itemsLoaded() = std::move(products);
}
