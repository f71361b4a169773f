#include "products_state.h"

#include <optional>
#include <utility>

#include "product.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

namespace state {

namespace {

struct Loaded
{
    std::optional<std::vector<std::shared_ptr<Product>>> items;
    // Offered by the catalogue state holder, until itemsLoaded is made.
    std::shared_ptr<const Json> offeredData;
    std::shared_ptr<const std::vector<std::shared_ptr<Product>>> offeredItems;
};

Loaded &loaded()
{
    static Loaded l;
    return l;
}

} // namespace

void offerItemsLoaded(std::shared_ptr<const Json> stored,
                      std::shared_ptr<const std::vector<std::shared_ptr<Product>>> records)
{
    Loaded &c = loaded();
    const std::shared_ptr<const Json> held = dataProductsIfMade();
    if (c.items || !stored || !records || (held && held != stored))
        return;
    releaseOffThread(std::make_pair(std::exchange(c.offeredData, std::move(stored)),
                                    std::exchange(c.offeredItems, std::move(records))));
}

std::vector<std::shared_ptr<Product>> &itemsLoaded()
{
    Loaded &c = loaded();
    if (!c.items) {
        // The records the catalogue state holder read from the very snapshot dataProducts holds
        // (or will hold: the store's present one) stand for the conversion.
        const std::shared_ptr<const Json> held = dataProductsIfMade();
        const std::shared_ptr<const Json> now = held ? held : storage().read("products").shared();
        if (c.offeredItems && c.offeredData == now) {
            if (!held)
                setDataProducts(c.offeredData);
            c.items.emplace(*c.offeredItems);
        } else {
            c.items.emplace();
            const Json &raw = dataProducts();
            if (raw.is_array())
                for (const auto &entry : raw)
                    c.items->push_back(Product::fromJsonPtr(entry));
        }
        releaseOffThread(
            std::make_pair(std::exchange(c.offeredData, nullptr), std::exchange(c.offeredItems, nullptr)));
    }
    return *c.items;
}

} // namespace state
