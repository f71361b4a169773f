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
    StoreVersion offeredVersion;
    std::shared_ptr<const std::vector<std::shared_ptr<Product>>> offeredItems;
};

Loaded &loaded()
{
    static Loaded l;
    return l;
}

} // namespace

void offerItemsLoaded(StoreVersion stored,
                      std::shared_ptr<const std::vector<std::shared_ptr<Product>>> records)
{
    Loaded &c = loaded();
    if (c.items || !stored || !records)
        return;
    releaseOffThread(std::make_pair(std::exchange(c.offeredVersion, std::move(stored)),
                                    std::exchange(c.offeredItems, std::move(records))));
}

std::vector<std::shared_ptr<Product>> &itemsLoaded()
{
    Loaded &c = loaded();
    if (!c.items) {
        // The records the catalogue state holder read from the store's present text stand for the
        // conversion, unless dataProducts was made from another snapshot. The store decodes its
        // value once, so comparing with the snapshot dataProducts was made from costs nothing.
        const std::shared_ptr<const Json> held = dataProductsIfMade();
        const bool offeredIsPresent = c.offeredItems && storage().stillHolds("products", c.offeredVersion) &&
                                      (!held || held == storage().read("products").shared());
        if (offeredIsPresent) {
            c.items.emplace(*c.offeredItems);
        } else {
            c.items.emplace();
            const Json &raw = dataProducts();
            if (raw.is_array())
                for (const auto &entry : raw)
                    c.items->push_back(Product::fromJsonPtr(entry));
        }
        releaseOffThread(
            std::make_pair(std::exchange(c.offeredVersion, nullptr), std::exchange(c.offeredItems, nullptr)));
    }
    return *c.items;
}

} // namespace state
